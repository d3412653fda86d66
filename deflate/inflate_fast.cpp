#include "deflate/inflate_fast.h"

#include <bit>
#include <cstring>

#include "deflate/output_window.h"

namespace kovlin {
namespace {

using namespace inflate_entry;

// The bit buffer. A refill loads 8 bytes at the input position and keeps the whole bytes that fit
// above the bits held, so afterwards it holds at least kRefilledBits bits; bits above the count
// are the following data bits, never garbage, so the next load may OR over them.
constexpr unsigned kRefilledBits = 56;

// The most bits one field takes: a length code with its extra bits (Deflate64's symbol 285 has
// 16), a distance code with its extra bits.
constexpr unsigned kMaxLengthFieldBits = kMaxCodeLength + 16;
constexpr unsigned kMaxDistanceFieldBits = kMaxCodeLength + 14;
// One refill covers a length; the distance after it needs a second refill only when fewer bits
// are left than it may take (never in plain deflate, whose lengths take at most 20 bits).
static_assert(kRefilledBits >= kMaxLengthFieldBits);
static_assert(kRefilledBits - (kMaxCodeLength + 5) >= kMaxDistanceFieldBits);

// Input margin. A symbol starts at most two refills; each reads 8 bytes at the input position and
// advances it by at most 7, so a symbol reads below in + 7 + 8 = in + 15. The careful decoder,
// which takes the reader over at any symbol, must find the reader exactly where it would be had it
// decoded everything itself, and it refills only when a 32-bit word it wants runs past the
// buffer's end: at a symbol starting at bit p it takes words below p/8 + 31/8 + 4 for the length
// peek and then, after at most 60 more bits, below p/8 + 12, which the margin covers too
// (p/8 <= in).
constexpr std::size_t kFastInputMargin = 16;
static_assert(kFastInputMargin >= 7 + 8);
static_assert(kFastInputMargin >= (kMaxLengthFieldBits + kMaxDistanceFieldBits + 31) / 8 + 4);

std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

constexpr std::uint64_t LowBits(unsigned count) { return (std::uint64_t{1} << count) - 1; }

// Copies length bytes from distance bytes back, in whole pieces that may run up to 15 bytes past
// the end. A piece never reads bytes it has not written yet: pieces are at most distance long.
inline void CopyMatch(std::uint8_t* out, std::size_t distance, std::size_t length) {
  static_assert(TAbDfOutputWindow::kOverwriteMargin >= 16 - 1);
  const std::uint8_t* from = out - distance;
  std::uint8_t* const end = out + length;
  if (distance >= 16) {
    do {
      std::memcpy(out, from, 16);
      out += 16;
      from += 16;
    } while (out < end);
  } else if (distance >= 8) {
    do {
      std::memcpy(out, from, 8);
      out += 8;
      from += 8;
    } while (out < end);
  } else if (distance == 1) {
    const std::uint64_t pattern = 0x0101010101010101ull * *from;
    do {
      std::memcpy(out, &pattern, 8);
      out += 8;
    } while (out < end);
  } else {
    // Distances 2 to 7: the first distance bytes repeat; widen the pattern to 8 bytes first.
    for (std::size_t i = 0; i < length && i < 8; ++i) out[i] = from[i];
    if (length <= 8) return;
    std::uint64_t pattern;
    const std::size_t period = 8 - 8 % distance;  // a whole number of repeats within 8 bytes
    std::memcpy(&pattern, out, 8);
    out += period;
    while (out < end) {
      std::memcpy(out, &pattern, 8);
      out += period;
    }
  }
}

}  // namespace

InflateFastResult InflateFast(const TAbDfInBitStream::Cursor& cursor,
                              const InflateDecodeTable& literal_length,
                              const InflateDecodeTable& distance, std::uint8_t* window_begin,
                              std::uint8_t* out, std::uint8_t* out_limit) {
  InflateFastResult result;
  result.out = out;
  if (cursor.end - cursor.position < kFastInputMargin) return result;

  const std::uint8_t* in = cursor.data + cursor.position;
  const std::uint8_t* const in_begin = in;
  const std::uint8_t* const in_last = cursor.data + cursor.end - kFastInputMargin;
  std::uint64_t bitbuf = cursor.accumulator;
  unsigned bitsleft = static_cast<unsigned>(cursor.bits_left);

  const std::uint32_t* const lit_table = literal_length.Entries();
  const std::uint64_t lit_mask = LowBits(static_cast<unsigned>(literal_length.RootBits()));
  const unsigned lit_root = static_cast<unsigned>(literal_length.RootBits());
  const std::uint32_t* const dist_table = distance.Entries();
  const std::uint64_t dist_mask = LowBits(static_cast<unsigned>(distance.RootBits()));
  const unsigned dist_root = static_cast<unsigned>(distance.RootBits());
  std::size_t last_literal_bits = 0;

  auto refill = [&] {
    bitbuf |= LoadLittleEndian64(in) << bitsleft;
    in += (63 - bitsleft) >> 3;
    bitsleft |= kRefilledBits;
  };

  while (in <= in_last && out < out_limit) {
    // Where this symbol starts, to hand it undecoded to the careful decoder.
    const std::uint8_t* const symbol_in = in;
    const unsigned symbol_bitsleft = bitsleft;
    refill();

    std::uint32_t entry = lit_table[bitbuf & lit_mask];
    if (entry & kSubtable) {
      entry = lit_table[Value(entry) + ((bitbuf >> lit_root) & LowBits(ConsumedBits(entry)))];
    }
    if (entry & kLiteral) {
      const unsigned bits = ConsumedBits(entry);
      bitbuf >>= bits;
      bitsleft -= bits;
      *out++ = static_cast<std::uint8_t>(Value(entry));
      last_literal_bits = bits;
      continue;
    }
    last_literal_bits = 0;
    if (entry & (kEndOfBlock | kInvalid)) {
      if (entry & kEndOfBlock) {
        const unsigned bits = ConsumedBits(entry);
        bitbuf >>= bits;
        bitsleft -= bits;
        result.end_of_block = true;
      } else {
        in = symbol_in;
        bitsleft = symbol_bitsleft;
      }
      break;
    }

    unsigned bits = ConsumedBits(entry);
    const std::size_t length = Value(entry) + ((bitbuf & LowBits(bits)) >> CodeLength(entry));
    bitbuf >>= bits;
    bitsleft -= bits;
    if (bitsleft < kMaxDistanceFieldBits) refill();

    entry = dist_table[bitbuf & dist_mask];
    if (entry & kSubtable) {
      entry = dist_table[Value(entry) + ((bitbuf >> dist_root) & LowBits(ConsumedBits(entry)))];
    }
    bits = ConsumedBits(entry);
    const std::size_t back = Value(entry) + ((bitbuf & LowBits(bits)) >> CodeLength(entry));
    if ((entry & kInvalid) || back > static_cast<std::size_t>(out - window_begin)) {
      in = symbol_in;
      bitsleft = symbol_bitsleft;
      break;
    }
    bitbuf >>= bits;
    bitsleft -= bits;
    CopyMatch(out, back, length);
    out += length;
  }

  result.consumed_bits = static_cast<std::size_t>(cursor.bits_left) +
                         static_cast<std::size_t>(in - in_begin) * 8 - bitsleft;
  result.last_literal_bits = last_literal_bits;
  result.out = out;
  return result;
}

}  // namespace kovlin
