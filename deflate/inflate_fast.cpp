#include "deflate/inflate_fast.h"

#include <bit>
#include <cstring>

#include "deflate/cpu_features.h"
#include "deflate/output_window.h"

namespace kovlin {
namespace {

using namespace inflate_entry;

// The bit buffer. A refill loads 8 bytes at the input position and keeps the whole bytes that fit
// above the bits held, so afterwards it holds at least kRefilledBits bits. Bits above the count
// are the following data bits (or zeros shifted in from the top), never garbage, so the next load
// may OR over them, a lookup may use them, and handing the loop's position back to the careful
// decoder needs only the input pointer and the count.
constexpr unsigned kRefilledBits = 56;

// The most bits one field takes: a literal/length code with its extra bits (Deflate64's symbol 285
// has 16), a distance code with its extra bits.
constexpr unsigned kMaxLengthFieldBits = kMaxCodeLength + 16;
constexpr unsigned kMaxDistanceFieldBits = kMaxCodeLength + 14;

// Literals come in runs: after a refill the loop decodes up to kLiteralRun literals before it
// refills again, looking up each next entry before storing the byte before it. The first literal
// of a run may come from a subtable (a code of up to kMaxCodeLength bits), the others only from the
// root table; every lookup has its bits in the buffer, and the entry looked up after the run's
// last literal is still a valid root entry after the refill that follows (a refill adds bits above
// those held and changes none of them).
constexpr unsigned kLiteralRun = 3;
constexpr unsigned kLiteralRunBits =
    kMaxCodeLength + (kLiteralRun - 1) * InflateDecodeTable::kLiteralLengthRootBits;
static_assert(kRefilledBits >= kLiteralRunBits + InflateDecodeTable::kLiteralLengthRootBits);

// A match: one refill covers its length; the distance after it needs a second refill only when
// fewer bits are left than it may take (never in plain deflate, whose lengths take at most 20
// bits, so the branch is never taken there). After the distance the loop refills before it looks
// up the next symbol.
static_assert(kRefilledBits >= kMaxLengthFieldBits);
static_assert(kRefilledBits - (kMaxCodeLength + 5) >= kMaxDistanceFieldBits);

// Input margin. A symbol starts at most two refills; each reads 8 bytes at the input position and
// advances it by at most 7, so an iteration that starts with the input position at most in_last
// reads below in_last + 7 + 8. The careful decoder, which takes the reader over at any symbol,
// must find the reader exactly where it would be had it decoded everything itself, and it refills
// only when a 32-bit word it wants runs past the buffer's end. For a symbol starting at bit p it
// takes words below p/8 + 31/8 + 4 for the length peek and then, after at most kMaxLengthFieldBits
// more bits, for the distance peek; the last literal of a run starts at most kLiteralRunBits -
// kLiteralLengthRootBits bits after the iteration's first symbol, which itself starts at or
// before the input position (p/8 <= in).
constexpr std::size_t kFastInputMargin = 16;
static_assert(kFastInputMargin >= 7 + 8);
static_assert(kFastInputMargin >= (kMaxLengthFieldBits + kMaxDistanceFieldBits + 31) / 8 + 4);
static_assert(kFastInputMargin >=
              (kLiteralRunBits - InflateDecodeTable::kLiteralLengthRootBits + 31) / 8 + 4);

// Match copies move whole pieces of kCopyWord bytes while the distance allows, in steps of four
// pieces, the first step without looking at the length: a copy may store up to kCopyStep - 1 bytes
// past its end. Shorter distances use shorter pieces. On the text corpus, steps of four pieces
// took 5% less time than steps of two (fewer mispredicted loop exits; text matches are long); on
// the binary one both were alike.
constexpr std::size_t kCopyWord = 16;
constexpr std::size_t kCopyStep = 4 * kCopyWord;
static_assert(TAbDfOutputWindow::kOverwriteMargin >= kCopyStep - 1);

#define KOVLIN_ALWAYS_INLINE inline __attribute__((always_inline))

KOVLIN_ALWAYS_INLINE std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

constexpr std::uint64_t LowBits(unsigned count) { return (std::uint64_t{1} << count) - 1; }

// Copies length bytes from distance bytes back, in whole pieces that may run past the end (see
// kCopyStep). A piece never reads bytes it has not written yet: pieces are at most distance long.
KOVLIN_ALWAYS_INLINE void CopyMatch(std::uint8_t* out, std::size_t distance, std::size_t length) {
  const std::uint8_t* from = out - distance;
  std::uint8_t* const end = out + length;
  if (distance >= kCopyWord) {
    do {
      std::memcpy(out, from, kCopyWord);
      std::memcpy(out + kCopyWord, from + kCopyWord, kCopyWord);
      std::memcpy(out + 2 * kCopyWord, from + 2 * kCopyWord, kCopyWord);
      std::memcpy(out + 3 * kCopyWord, from + 3 * kCopyWord, kCopyWord);
      out += kCopyStep;
      from += kCopyStep;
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
      std::memcpy(out + 8, &pattern, 8);
      out += 16;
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

// The extra bits of a length or distance entry: the bits to consume masked, then the code shifted
// out. The mask takes the entry's low byte as its count, as the processor's BZHI does.
KOVLIN_ALWAYS_INLINE std::size_t ExtraValue(std::uint64_t bits, std::uint32_t entry) {
  return static_cast<std::size_t>((bits & LowBits(static_cast<std::uint8_t>(entry))) >>
                                  CodeLength(entry));
}

// The entry a subtable pointer leads to: the pointer holds the root's width and the subtable's.
KOVLIN_ALWAYS_INLINE std::uint32_t SubtableEntry(const std::uint32_t* table, std::uint64_t bits,
                                                 std::uint32_t pointer) {
  return table[Value(pointer) +
               ((bits >> CodeLength(pointer)) & LowBits(static_cast<std::uint8_t>(pointer)))];
}

constexpr std::uint64_t kLiteralLengthRootMask =
    LowBits(InflateDecodeTable::kLiteralLengthRootBits);
constexpr std::uint64_t kDistanceRootMask = LowBits(InflateDecodeTable::kDistanceRootBits);

// The loop itself, compiled once per kernel below with the instruction set of that kernel.
KOVLIN_ALWAYS_INLINE InflateFastResult InflateFastLoop(const TAbDfInBitStream::Cursor& cursor,
                                                       const InflateDecodeTable& literal_length,
                                                       const InflateDecodeTable& distance,
                                                       std::uint8_t* window_begin,
                                                       std::uint8_t* out, std::uint8_t* out_limit) {
  InflateFastResult result;
  result.out = out;
  if (cursor.end - cursor.position < kFastInputMargin || !literal_length.HasStandardRoot() ||
      !distance.HasStandardRoot()) {
    return result;
  }

  const std::uint8_t* in = cursor.data + cursor.position;
  const std::uint8_t* const in_begin = in;
  const std::uint8_t* const in_last = cursor.data + cursor.end - kFastInputMargin;
  // A run of literals must start kLiteralRun - 1 bytes before the limit to stay within it.
  auto room_for_symbol = [&]() __attribute__((always_inline)) {
    return in <= in_last && out + (kLiteralRun - 1) < out_limit;
  };
  std::uint64_t bitbuf = cursor.accumulator;
  unsigned bitsleft = static_cast<unsigned>(cursor.bits_left);
  const std::uint32_t* const lit_table = literal_length.Entries();
  const std::uint32_t* const dist_table = distance.Entries();

  // Only the low byte of bitsleft counts (the count never exceeds 63): consume subtracts the whole
  // entry, whose upper bits only disturb bitsleft's upper bits, and saves masking the entry.
  auto refill = [&]() __attribute__((always_inline)) {
    bitbuf |= LoadLittleEndian64(in) << (bitsleft & 63);
    in += (~bitsleft >> 3) & 7;  // (63 - count) / 8
    bitsleft |= kRefilledBits;
  };
  // The shift takes the whole entry: its count is the entry's low 6 bits, which hold exactly the
  // bits to consume, so no mask is needed on processors whose shifts take the count modulo 64.
  auto consume = [&](std::uint32_t entry) __attribute__((always_inline)) {
    bitbuf >>= entry & 63;
    bitsleft -= entry;
  };

  // Each iteration starts right after a refill with the root entry of the next symbol looked up.
  refill();
  std::uint32_t entry = lit_table[bitbuf & kLiteralLengthRootMask];
  if (!room_for_symbol()) return result;
  for (;;) {
    if (entry & kSubtable) entry = SubtableEntry(lit_table, bitbuf, entry);
    if (entry & kLiteral) {
      std::uint32_t literal = entry;
      consume(literal);
      entry = lit_table[bitbuf & kLiteralLengthRootMask];
      *out++ = static_cast<std::uint8_t>(Value(literal));
      static_assert(kLiteralRun == 3);
      if (entry & kLiteral) {
        literal = entry;
        consume(literal);
        entry = lit_table[bitbuf & kLiteralLengthRootMask];
        *out++ = static_cast<std::uint8_t>(Value(literal));
        if (entry & kLiteral) {
          literal = entry;
          consume(literal);
          entry = lit_table[bitbuf & kLiteralLengthRootMask];
          *out++ = static_cast<std::uint8_t>(Value(literal));
        }
      }
      refill();
      if (room_for_symbol()) continue;
      result.last_literal_bits = static_cast<std::uint8_t>(literal);
      break;
    }
    if (entry & (kEndOfBlock | kInvalid)) {
      // An invalid code is left undecoded for the careful decoder to report.
      if (entry & kEndOfBlock) {
        consume(entry);
        result.end_of_block = true;
      }
      break;
    }

    const std::uint32_t length_entry = entry;
    const std::size_t length = Value(length_entry) + ExtraValue(bitbuf, length_entry);
    consume(length_entry);
    if (static_cast<std::uint8_t>(bitsleft) < kMaxDistanceFieldBits) refill();

    entry = dist_table[bitbuf & kDistanceRootMask];
    if (entry & kSubtable) entry = SubtableEntry(dist_table, bitbuf, entry);
    const std::size_t back = Value(entry) + ExtraValue(bitbuf, entry);
    if ((entry & kInvalid) || back > static_cast<std::size_t>(out - window_begin)) {
      // Handed to the careful decoder undecoded: give the length's bits back.
      bitsleft += length_entry;
      break;
    }
    consume(entry);
    refill();
    entry = lit_table[bitbuf & kLiteralLengthRootMask];
    CopyMatch(out, back, length);
    out += length;
    if (!room_for_symbol()) break;
  }

  result.consumed_bits = static_cast<std::uint32_t>(cursor.bits_left) +
                         static_cast<std::uint32_t>(in - in_begin) * 8 -
                         static_cast<std::uint8_t>(bitsleft);
  result.out = out;
  return result;
}

InflateFastResult InflateFastPortable(const TAbDfInBitStream::Cursor& cursor,
                                      const InflateDecodeTable& literal_length,
                                      const InflateDecodeTable& distance,
                                      std::uint8_t* window_begin, std::uint8_t* out,
                                      std::uint8_t* out_limit) {
  return InflateFastLoop(cursor, literal_length, distance, window_begin, out, out_limit);
}

#if defined(__x86_64__) || defined(__i386__)
// With BMI2 every variable shift and mask is one instruction that takes its count from any
// register: the loop's shifts by the entry, masks of the extra bits and the refill's shift no
// longer queue on the one count register.
__attribute__((target("bmi2"))) InflateFastResult InflateFastBmi2(
    const TAbDfInBitStream::Cursor& cursor, const InflateDecodeTable& literal_length,
    const InflateDecodeTable& distance, std::uint8_t* window_begin, std::uint8_t* out,
    std::uint8_t* out_limit) {
  return InflateFastLoop(cursor, literal_length, distance, window_begin, out, out_limit);
}
#endif

thread_local InflateFastKernel chosen_kernel = nullptr;

}  // namespace

std::vector<InflateFastImplementation> AvailableInflateFastImplementations() {
  std::vector<InflateFastImplementation> found = {{"portable", InflateFastPortable}};
#if defined(__x86_64__) || defined(__i386__)
  if (DetectedCpuFeatures().bmi2) found.push_back({"bmi2", InflateFastBmi2});
#endif
  return found;
}

InflateFastKernel SelectedInflateFastKernel() {
  static const InflateFastKernel fastest = AvailableInflateFastImplementations().back().kernel;
  return chosen_kernel != nullptr ? chosen_kernel : fastest;
}

ScopedInflateFastKernel::ScopedInflateFastKernel(InflateFastKernel kernel)
    : previous_(chosen_kernel) {
  chosen_kernel = kernel;
}

ScopedInflateFastKernel::~ScopedInflateFastKernel() { chosen_kernel = previous_; }

}  // namespace kovlin
