/*
 * Produces a Deflate or Deflate64 stream from a byte vector as a test reference, together with the
 * CRC-32 or Adler-32 of the input. ReferenceDeflate normalises the helper's settings, then either
 * writes stored blocks itself or runs Encoder. Encoder takes matches from Window, a hash-chain
 * search over a sliding copy of the input that also computes the checksum as it reads. It applies
 * lazy matching and records literals and matches in Tokens, which counts symbol frequencies and
 * asks for block ends. WriteBlock emits each block as fixed, dynamic or stored through BitWriter,
 * and Run ends with the final block.
 */
#include "tests/deflate/reference_deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "deflate/adler32.h"
#include "deflate/code_lengths.h"
#include "deflate/crc32.h"
#include "deflate/deflate_constants.h"
#include "deflate/huffman_tree.h"

namespace kovlin::test {
namespace {

// A broken rule throws std::logic_error carrying the given text.
void Check(bool condition, const char* what) {
  if (!condition) throw std::logic_error(what);
}

// ---- Bit writer: a 32-bit accumulator, words stored little-endian.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // A field that crosses the 32-bit boundary stores the word and starts the next one with its
  // unstored high bits. With 30 bits used, a 4-bit field puts its low 2 bits into the word; used_
  // then becomes 2 and the accumulator holds bits >> 2.
  void WriteBits(std::uint32_t bits, int count) {
    Check(count >= 1 && count <= 16 && (bits >> count) == 0, "WriteBits");
    accumulator_ |= bits << used_;
    used_ += count;
    if (used_ >= 32) {
      StoreWord();
      used_ -= 32;
      accumulator_ = used_ == 0 ? 0 : bits >> (count - used_);
    }
  }
  // Rounds the bit count up to a whole byte. The padding is already zero because only in-range
  // fields are ORed in. Reaching 32 stores the word.
  void AlignToByte() {
    used_ = (used_ + 7) / 8 * 8;
    if (used_ == 32) {
      StoreWord();
      accumulator_ = 0;
      used_ = 0;
    }
  }
  // Flushes the whole bytes held in the accumulator first, so the run follows them in order.
  void WriteBuffer(const std::uint8_t* data, std::size_t count) {
    Check(used_ % 8 == 0, "WriteBuffer alignment");
    for (int i = 0; i < used_ / 8; ++i)
      out_.push_back(static_cast<std::uint8_t>(accumulator_ >> (8 * i)));
    accumulator_ = 0;
    used_ = 0;
    out_.insert(out_.end(), data, data + count);
  }
  // Pads a partial byte, then emits only the bytes in use, not the whole word.
  void Finish() {
    if (used_ > 0) AlignToByte();
    for (int i = 0; i < used_ / 8; ++i)
      out_.push_back(static_cast<std::uint8_t>(accumulator_ >> (8 * i)));
  }

 private:
  void StoreWord() {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(accumulator_ >> (8 * i)));
  }
  std::vector<std::uint8_t>& out_;
  std::uint32_t accumulator_ = 0;
  int used_ = 0;
};

// ---- Symbols by searching the base tables.
int LengthSymbol(int length) {
  // Lengths from 258 up, Deflate64's long ones included, all map to 285. Otherwise the code takes
  // the last of 28 bases not above the length: length 12 falls under base 11 and gives symbol 265.
  if (length >= 258) return 285;
  int symbol = 0;
  for (int i = 0; i < 28; ++i)
    if (kLengthBase[i] <= length) symbol = i;
  return 257 + symbol;
}
// The same search over all 32 distance bases: distance 6 falls under base 5, code 4, with one
// extra bit of value 1.
int DistanceCode(int distance) {
  int code = 0;
  for (int i = 0; i < 32; ++i)
    if (static_cast<int>(kDistanceBase[i]) <= distance) code = i;
  return code;
}
// Literals and the end-of-block symbol have no extra bits.
int LengthExtra(int symbol) { return symbol < 257 ? 0 : kLengthExtraBits[symbol - 257]; }

// ---- Input window: positions are buffer indices, -1 is the empty entry.
class Window {
 public:
  // The buffer holds the history, 16384 bytes of room to slide by, and one maximum match of
  // lookahead. chains_ is indexed by position masked with history - 1, so history must be a power
  // of two. The checksum starts at the CRC-32 or Adler-32 initial value.
  Window(const std::vector<std::uint8_t>& input, int history, int chain_limit, bool deflate64,
         bool crc)
      : input_(input), history_(history), chain_limit_(chain_limit), crc_(crc) {
    max_match_ = deflate64 ? 65536 : 258;
    buffer_.assign(static_cast<std::size_t>(history + 16384 + (deflate64 ? 65536 : 258)), 0);
    heads_.assign(16384, -1);
    chains_.assign(static_cast<std::size_t>(history), -1);
    seen_.assign(buffer_.size(), 0);
    checksum_ = crc ? 0xFFFFFFFF : 1;
    ReadSource();
    // Primes the rolling 14-bit hash with the first two bytes; Insert adds the third.
    if (lookahead_end_ >= 2) hash_ = ((buffer_[0] << 5) ^ buffer_[1]) & 0x3FFF;
  }

  // Capped at 3: the encoder searches only while three bytes remain and codes the rest as
  // literals.
  int LookaheadCount() const { return std::min(lookahead_end_ - current_, 3); }
  // window_start_offset_ minus window_start_ is the total slid off the buffer, so this is the
  // input index of current_.
  std::int64_t ConsumedOffset() const { return current_ - window_start_ + window_start_offset_; }
  std::uint8_t TakeByte() { return buffer_[static_cast<std::size_t>(current_++)]; }
  std::uint32_t FinalChecksum() const { return crc_ ? ~checksum_ : checksum_; }
  void SetChainLimit(int limit) { chain_limit_ = limit; }
  const std::vector<std::uint8_t>& Input() const { return input_; }

  // Inserts current_ into its hash chain, then walks older positions with the same hash. With a
  // pending lazy match the result must beat that match's length; otherwise it needs at least 3
  // bytes. byte always gets the byte at current_, so the caller can emit it as a literal.
  bool FindLongestMatch(int good_enough, int& length, int& distance, std::uint8_t& byte,
                        int pending) {
    Insert(current_);
    int candidate = chains_[static_cast<std::size_t>(current_ & (history_ - 1))];
    const int longest = std::min(lookahead_end_ - current_, max_match_);
    if (good_enough > longest) good_enough = longest;
    byte = At(current_);
    length = 0;
    int best;
    if (pending == 0) {
      best = 2;
    } else {
      // A pending match longer than the bytes left cannot be beaten.
      if (pending > longest) return false;
      best = pending;
    }
    // When the target is already met, only a quarter of the chain budget is spent.
    int budget = best >= good_enough ? chain_limit_ / 4 : chain_limit_;
    int best_distance = 0;
    // A chain may lead back to a candidate seen before, and from there only repeats itself: the
    // walk ends at the first repeat (which gives the same result as going round until the
    // budget is spent).
    ++search_;
    // Stops at the end of the chain, at positions before the window, and at any link not strictly
    // before current_.
    while (candidate != -1 && candidate >= window_start_ && candidate < current_) {
      if (seen_[static_cast<std::size_t>(candidate)] == search_) break;
      seen_[static_cast<std::size_t>(candidate)] = search_;
      // Compares the first two bytes and the two bytes at the current best end before the full
      // compare; a longer match must agree at index best, so this test drops no better candidate.
      if (At(candidate) == At(current_) && At(candidate + 1) == At(current_ + 1) &&
          At(candidate + best - 1) == At(current_ + best - 1) &&
          At(candidate + best) == At(current_ + best)) {
        int matched = 2;
        while (matched < longest && At(candidate + matched) == At(current_ + matched)) ++matched;
        if (matched > best) {
          best = matched;
          best_distance = current_ - candidate;
          if (best >= good_enough) break;
        }
      }
      if (--budget <= 0) break;
      candidate = chains_[static_cast<std::size_t>(candidate & (history_ - 1))];
    }
    // Matches of 2 bytes, or not longer than the pending one, are reported as not found.
    if (best < 3 || best <= pending) return false;
    length = best;
    distance = best_distance;
    return true;
  }

  // Slides only while input remains, so once the input is exhausted the buffer stays put.
  void AdvanceByOne() {
    ++current_;
    Moved(1);
    if (more_input_ && window_start_ >= 16384) Slide();
  }
  // hash_count is count - 1 when the last FindLongestMatch already inserted the first position;
  // insertion then starts one position further.
  void Advance(int count, int hash_count) {
    Check(count <= lookahead_end_ - current_, "Advance into the unknown");
    Check(hash_count == count || hash_count == count - 1, "Advance parameters");
    int position = hash_count == count ? current_ : current_ + 1;
    for (int i = 0; i < hash_count; ++i) Insert(position++);
    current_ += count;
    Moved(count);
    if (window_start_ >= 16384) Slide();
  }

 private:
  std::uint8_t At(int index) const {
    // Past the valid bytes the buffer holds whatever it held; the search never depends on them
    // for a result, but reads them in its quick check.
    return index < static_cast<int>(buffer_.size()) ? buffer_[static_cast<std::size_t>(index)] : 0;
  }
  void Insert(int position) {
    hash_ = ((hash_ << 5) ^ At(position + 2)) & 0x3FFF;
    // The slot for this position keeps the previous head, which links older positions with the
    // same hash.
    chains_[static_cast<std::size_t>(position & (history_ - 1))] =
        heads_[static_cast<std::size_t>(hash_)];
    heads_[static_cast<std::size_t>(hash_)] = position;
  }
  // Until history bytes lie behind current_, the window start stays put; from then on it trails
  // current_ by exactly history. For example, with history 32768, a 3-byte advance from 32767 to
  // 32770 moves the start by 2.
  void Moved(int count) {
    if (!full_) {
      if (current_ - window_start_ >= history_) {
        full_ = true;
        const int moved = current_ - history_ - window_start_;
        window_start_ += moved;
        window_start_offset_ += moved;
      }
    } else {
      window_start_ += count;
      window_start_offset_ += count;
    }
  }
  // Moves the bytes from window_start_ down to index 0 and rebases heads and links by the same
  // shift; a link that would fall below 0 becomes -1. Marks in seen_ go stale without harm because
  // search_ only grows.
  void Slide() {
    const int shift = window_start_;
    std::memmove(buffer_.data(), buffer_.data() + shift,
                 static_cast<std::size_t>(lookahead_end_ - shift));
    window_start_ -= shift;
    current_ -= shift;
    lookahead_end_ -= shift;
    for (int& head : heads_) head = head - shift < 0 ? -1 : head - shift;
    for (int& link : chains_) link = link - shift < 0 ? -1 : link - shift;
    ReadSource();
  }
  // Fills the free tail of the buffer from the input and feeds the same bytes to the checksum, so
  // each input byte is summed once and in order. A read of nothing marks the input as exhausted.
  void ReadSource() {
    const std::size_t room = buffer_.size() - static_cast<std::size_t>(lookahead_end_);
    const std::size_t count = std::min(room, input_.size() - read_);
    if (count == 0) {
      more_input_ = false;
      return;
    }
    std::memcpy(buffer_.data() + lookahead_end_, input_.data() + read_, count);
    if (crc_)
      UpdateCrc32(checksum_, input_.data() + read_, static_cast<std::int64_t>(count));
    else
      UpdateAdler32(checksum_, input_.data() + read_, static_cast<std::int64_t>(count));
    read_ += count;
    lookahead_end_ += static_cast<int>(count);
  }

  const std::vector<std::uint8_t>& input_;
  std::size_t read_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::vector<int> heads_, chains_;
  std::vector<std::uint64_t> seen_;  // the search that last visited each position
  std::uint64_t search_ = 0;
  int history_, chain_limit_, max_match_;
  bool crc_, full_ = false, more_input_ = true;
  std::uint32_t checksum_;
  int hash_ = 0;
  // current_ is the next byte to code, lookahead_end_ is one past the last byte read, and
  // window_start_ is the oldest position a match may reach; all three are buffer indices.
  int current_ = 0, lookahead_end_ = 0, window_start_ = 0;
  std::int64_t window_start_offset_ = 0;
};

// ---- Token buffer: 5-byte tokens as the format describes.
class Tokens {
 public:
  // Room for 32780 tokens of at most 5 bytes each; ShouldEnd asks for a block end by 32768.
  Tokens(Window& window, bool deflate64) : window_(window), deflate64_(deflate64) {
    buffer_.resize(5 * 32780);
    Clear(false);
  }
  // Symbol 256 starts with a count of one so the end-of-block symbol always gets a code. When a
  // lazy match is held, its first byte is already consumed but belongs to the next block, hence
  // the one-byte step back.
  void Clear(bool holding) {
    size_ = 0;
    literals_ = matches_ = 0;
    block_bytes_ = 0;
    literal_counts_.fill(0);
    distance_counts_.fill(0);
    literal_counts_[256] = 1;
    block_start_ = window_.ConsumedOffset() - (holding ? 1 : 0);
  }
  bool AppendLiteral(std::uint8_t byte) {
    buffer_[size_++] = 1;
    buffer_[size_++] = byte;
    ++literals_;
    ++literal_counts_[byte];
    ++block_bytes_;
    return ShouldEnd();
  }
  bool AppendMatch(int length, int distance) {
    // A match token is tag 0, then length - 1 and distance - 1 as 16-bit little-endian values.
    buffer_[size_++] = 0;
    buffer_[size_++] = static_cast<std::uint8_t>(length - 1);
    buffer_[size_++] = static_cast<std::uint8_t>((length - 1) >> 8);
    buffer_[size_++] = static_cast<std::uint8_t>(distance - 1);
    buffer_[size_++] = static_cast<std::uint8_t>((distance - 1) >> 8);
    ++matches_;
    block_bytes_ += length;
    ++literal_counts_[static_cast<std::size_t>(LengthSymbol(length))];
    ++distance_counts_[static_cast<std::size_t>(DistanceCode(distance))];
    return ShouldEnd();
  }
  // Body size under the fixed codes, block header left out. Literals 0-143 take 8 bits and 144-255
  // take 9; 256 takes 7; 257-279 take 7 and 280-284 take 8, each plus its extra bits; 285 takes 8,
  // plus 16 in Deflate64. Each distance takes 5 bits plus its extra bits.
  std::int64_t StaticBitCount() const {
    std::int64_t bits = 0;
    for (int s = 0; s < 286; ++s) {
      int b;
      if (s <= 143)
        b = 8;
      else if (s <= 255)
        b = 9;
      else if (s == 256)
        b = 7;
      else if (s <= 279)
        b = 7 + LengthExtra(s);
      else if (s <= 284)
        b = 8 + LengthExtra(s);
      else
        b = deflate64_ ? 24 : 8;
      bits += std::int64_t{literal_counts_[static_cast<std::size_t>(s)]} * b;
    }
    for (int d = 0; d < 32; ++d)
      bits += std::int64_t{distance_counts_[static_cast<std::size_t>(d)]} *
              (5 + kDistanceExtraBits[static_cast<std::size_t>(d)]);
    return bits;
  }
  void Encode(BitWriter& out, const TAbDfDecodeHuffmanTree& literal_tree,
              const TAbDfDecodeHuffmanTree& distance_tree) const {
    std::size_t i = 0;
    while (i < size_) {
      if (buffer_[i] == 1) {
        Write(out, literal_tree.Encode(buffer_[i + 1]));
        i += 2;
        continue;
      }
      const int length = (buffer_[i + 1] | buffer_[i + 2] << 8) + 1;
      const int distance = (buffer_[i + 3] | buffer_[i + 4] << 8) + 1;
      i += 5;
      const int symbol = LengthSymbol(length);
      Write(out, literal_tree.Encode(symbol));
      if (symbol == 285) {
        // In Deflate64, symbol 285 carries the length minus 3 in 16 extra bits; in Deflate it has
        // no extra bits.
        if (deflate64_) out.WriteBits(static_cast<std::uint32_t>(length - 3), 16);
      } else if (LengthExtra(symbol) > 0) {
        out.WriteBits(static_cast<std::uint32_t>(
                          length - kLengthBase[static_cast<std::size_t>(symbol - 257)]),
                      LengthExtra(symbol));
      }
      const int code = DistanceCode(distance);
      Check(deflate64_ || code < 30,
            "TAbDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
      Write(out, distance_tree.Encode(code));
      const int extra = kDistanceExtraBits[static_cast<std::size_t>(code)];
      if (extra > 0)
        out.WriteBits(
            static_cast<std::uint32_t>(
                distance - static_cast<int>(kDistanceBase[static_cast<std::size_t>(code)])),
            extra);
    }
  }
  // A tree entry holds the code in its low 16 bits and the bit count in bits 16 to 23.
  static void Write(BitWriter& out, std::uint32_t entry) {
    out.WriteBits(entry & 0xFFFF, static_cast<int>((entry >> 16) & 0xFF));
  }
  // Stored blocks copy from the original input, not from the tokens, advancing block_start_ piece
  // by piece.
  void ReadBlockSource(std::uint8_t* destination, std::int64_t count) {
    std::memcpy(destination, window_.Input().data() + block_start_,
                static_cast<std::size_t>(count));
    block_start_ += count;
  }

  // Source bytes covered by the tokens of the current block, read by Encoder together with the
  // counts.
  std::int64_t block_bytes_ = 0;
  std::array<std::uint32_t, 286> literal_counts_{};
  std::array<std::uint32_t, 32> distance_counts_{};

 private:
  // Every 8192 tokens, if literals outnumber matches, estimates the coded size at 13 bits per
  // match, 8 per literal, plus the extra bits of distance codes 4 and up. For example, 8000
  // literals and 192 matches give 66496 bits, or 8312 bytes, so the block ends if it covers at
  // least 16626 bytes. A block also ends at 32768 matches or 32768 tokens.
  bool ShouldEnd() const {
    const int total = literals_ + matches_;
    if (total % 8192 == 0 && matches_ < literals_) {
      std::int64_t estimate = 13LL * matches_ + 8LL * literals_;
      for (int d = 4; d < 32; ++d)
        estimate += std::int64_t{distance_counts_[static_cast<std::size_t>(d)]} *
                    kDistanceExtraBits[static_cast<std::size_t>(d)];
      if (estimate / 8 < block_bytes_ / 2) return true;
    }
    return matches_ >= 32768 || total >= 32768;
  }

  Window& window_;
  bool deflate64_;
  std::vector<std::uint8_t> buffer_;
  std::size_t size_ = 0;
  int literals_ = 0, matches_ = 0;
  std::int64_t block_start_ = 0;
};

// ---- Run-length coding of code lengths, state by state.
struct CodeLengthSymbols {
  std::vector<std::uint8_t> symbols;  // symbol, then its value for 16, 17, 18
  std::array<std::uint32_t, 19> counts{};
  void Emit(int symbol) {
    symbols.push_back(static_cast<std::uint8_t>(symbol));
    ++counts[static_cast<std::size_t>(symbol)];
  }
  void Emit(int symbol, int value) {
    Emit(symbol);
    symbols.push_back(static_cast<std::uint8_t>(value));
  }
  // Turns code lengths into dynamic-header symbols and counts them for the code-length tree; count
  // must be at least 1. A sentinel of 99 ends the last run. Runs of zeros use 18 for 11-138 and 17
  // for 3-10. Other runs give the value once, then 16 for repeats of 3-6, and leftovers go singly.
  // Nine 5s become 5, 16 for six, 5, 5; 140 zeros become 18 for 138, 0, 0.
  void Build(const int* lengths, int count) {
    enum { kOneSeen, kTwoSeen, kRun } state = kOneSeen;
    int previous = lengths[0];
    int run = 0;
    for (int i = 1; i <= count; ++i) {
      const int length = i < count ? lengths[i] : 99;
      switch (state) {
        case kOneSeen:
          if (length == previous) {
            state = kTwoSeen;
          } else {
            Emit(previous);
            previous = length;
          }
          break;
        case kTwoSeen:
          if (length == previous) {
            state = kRun;
            run = 3;
          } else {
            Emit(previous);
            Emit(previous);
            previous = length;
            state = kOneSeen;
          }
          break;
        case kRun:
          if (length == previous) {
            ++run;
          } else {
            if (previous == 0) {
              while (run >= 11) {
                const int n = std::min(run, 138);
                Emit(18, n - 11);
                run -= n;
              }
              if (run >= 3) {
                Emit(17, run - 3);
                run = 0;
              }
              while (run-- > 0) Emit(0);
            } else {
              Emit(previous);
              --run;
              while (run >= 3) {
                const int n = std::min(run, 6);
                Emit(16, n - 3);
                run -= n;
              }
              while (run-- > 0) Emit(previous);
            }
            previous = length;
            state = kOneSeen;
          }
          break;
      }
    }
  }
};

// ---- The encoder.
class Encoder {
 public:
  // Members start in declaration order, so deflate64_ is set before window_ uses it and window_
  // exists before tokens_ refers to it. The checksum is CRC-32 unless OptionAdler32 is set.
  Encoder(const std::vector<std::uint8_t>& input, TAbDeflateHelper& helper, bool fixed_only,
          bool choose_smallest, std::vector<std::uint8_t>& out)
      : helper_(helper),
        deflate64_((helper.Options() & OptionDeflate64) != 0),
        fixed_only_(fixed_only),
        choose_smallest_(choose_smallest),
        window_(input, helper.HistorySize(), helper.ChainSearchLimit(), deflate64_,
                (helper.Options() & OptionAdler32) == 0),
        tokens_(window_, deflate64_),
        out_(out) {}

  // Codes while three bytes of lookahead remain and holds back at most one match for lazy
  // evaluation. A block end asked for by Tokens is carried out at the top of the next pass. Then
  // the tail is coded, the final block is written and the checksum is returned.
  std::uint32_t Run() {
    int pending_length = 0, pending_distance = 0;
    std::uint8_t pending_byte = 0;
    bool request = false, text_check = true;
    while (window_.LookaheadCount() == 3) {
      // Runs once, when the block covers exactly 1024 bytes. With preset letter 'n' and no zero
      // byte coded as a literal, it doubles the good-enough length, the lazy cutoff and the chain
      // limit.
      if (text_check && tokens_.block_bytes_ == 1024) {
        if (helper_.PresetLetter() == 'n' && tokens_.literal_counts_[0] == 0) {
          helper_.SetGoodEnoughLength(helper_.GoodEnoughLength() * 2);
          helper_.SetLazyCutoffLength(helper_.LazyCutoffLength() * 2);
          helper_.SetChainSearchLimit(helper_.ChainSearchLimit() * 2);
          window_.SetChainLimit(helper_.ChainSearchLimit());
        }
        text_check = false;
      }
      if (request) {
        WriteBlock(false);
        // A held match's first byte is already consumed, so the new block starts one byte back.
        tokens_.Clear(pending_length != 0);
      }
      request = false;
      int length, distance;
      std::uint8_t byte;
      bool found = window_.FindLongestMatch(helper_.GoodEnoughLength(), length, distance, byte,
                                            pending_length);
      // A 3-byte match more than 4096 back is coded as literals instead.
      if (found && length == 3 && distance > 4096) found = false;
      if (found) {
        // FindLongestMatch reports only a match longer than the held one, so the held match
        // shrinks to a literal of its first byte and the new match is held.
        if (pending_length != 0) request = tokens_.AppendLiteral(pending_byte);
        pending_length = length;
        pending_distance = distance;
        pending_byte = byte;
        window_.AdvanceByOne();
        // With lazy matching off the cutoff is 0, so every match is emitted at once. Hashing
        // covers the match's positions after the first, which AdvanceByOne passed without
        // inserting.
        if (pending_length >= helper_.LazyCutoffLength()) {
          request = tokens_.AppendMatch(pending_length, pending_distance);
          window_.Advance(pending_length - 1, pending_length - 1);
          pending_length = 0;
        }
      } else if (pending_length != 0) {
        request = tokens_.AppendMatch(pending_length, pending_distance);
        // The held match started one byte back, and the failed search already inserted its second
        // position, so hashing starts one further on.
        window_.Advance(pending_length - 1, pending_length - 2);
        pending_length = 0;
      } else {
        request = tokens_.AppendLiteral(byte);
        window_.AdvanceByOne();
      }
    }
    // Fewer than three bytes remain: a held match is emitted, otherwise the last bytes become
    // literals. A block-end request here is ignored.
    if (pending_length != 0) {
      Check(pending_length == 3, "previous match should be length 3");
      tokens_.AppendMatch(pending_length, pending_distance);
    } else {
      while (window_.LookaheadCount() > 0) tokens_.AppendLiteral(window_.TakeByte());
    }
    WriteBlock(true);
    out_.Finish();
    return window_.FinalChecksum();
  }

 private:
  // lengths holds the literal/length code lengths from index 0 and the distance lengths right
  // after hlit, the count of literal symbols in use; this is the layout the header writes. hclen
  // drops trailing zero entries of the code-length order but never goes below 4.
  void WriteBlock(bool final) {
    if (fixed_only_) {
      WriteFixed(final);
      return;
    }
    std::array<int, 318> lengths{};
    GenerateCodeLengths(15, tokens_.literal_counts_, lengths, 0, nullptr);
    int hlit = 0;
    for (int s = 0; s < 286; ++s)
      if (lengths[static_cast<std::size_t>(s)] != 0) hlit = s + 1;
    GenerateCodeLengths(15, tokens_.distance_counts_, lengths, hlit, nullptr);
    int hdist = 0;
    for (int d = 0; d < 32; ++d)
      if (lengths[static_cast<std::size_t>(hlit + d)] != 0) hdist = d + 1;
    CodeLengthSymbols header;
    header.Build(lengths.data(), hlit + hdist);
    std::array<int, 19> cl_lengths{};
    GenerateCodeLengths(7, header.counts, cl_lengths, 0, nullptr);
    int hclen = 4;
    for (int i = 0; i < 19; ++i)
      if (cl_lengths[kCodeLengthOrder[static_cast<std::size_t>(i)]] != 0)
        hclen = std::max(hclen, i + 1);

    // All three estimates leave out the 3-bit block header. The dynamic estimate counts the 14
    // count bits, 3 bits per code-length code, the header symbols with their extra bits, and the
    // coded body; the order's first three entries are 16, 17 and 18, counted separately with their
    // 2, 3 and 7 extra bits. The stored estimate counts LEN, NLEN and the bytes.
    if (choose_smallest_) {
      std::int64_t dynamic = 14 + 3 * hclen;
      dynamic += std::int64_t{header.counts[16]} * (cl_lengths[16] + 2);
      dynamic += std::int64_t{header.counts[17]} * (cl_lengths[17] + 3);
      dynamic += std::int64_t{header.counts[18]} * (cl_lengths[18] + 7);
      for (int i = 3; i < hclen; ++i) {
        const int s = kCodeLengthOrder[static_cast<std::size_t>(i)];
        dynamic += std::int64_t{header.counts[static_cast<std::size_t>(s)]} *
                   cl_lengths[static_cast<std::size_t>(s)];
      }
      for (int s = 0; s < hlit; ++s)
        if (s != 285)
          dynamic += std::int64_t{tokens_.literal_counts_[static_cast<std::size_t>(s)]} *
                     (lengths[static_cast<std::size_t>(s)] + LengthExtra(s));
      // Symbol 285 is counted apart: it has 16 extra bits in Deflate64 and none in Deflate.
      if (hlit == 286)
        dynamic +=
            std::int64_t{tokens_.literal_counts_[285]} * (lengths[285] + (deflate64_ ? 16 : 0));
      for (int d = 0; d < hdist; ++d)
        dynamic += std::int64_t{tokens_.distance_counts_[static_cast<std::size_t>(d)]} *
                   (lengths[static_cast<std::size_t>(hlit + d)] +
                    kDistanceExtraBits[static_cast<std::size_t>(d)]);
      const std::int64_t fixed = tokens_.StaticBitCount();
      const std::int64_t stored = (tokens_.block_bytes_ + 4) * 8;
      // Ties favour dynamic over the others and fixed over stored.
      if (fixed < dynamic) {
        if (stored < fixed)
          WriteStored(final);
        else
          WriteFixed(final);
        return;
      }
      if (stored < dynamic) {
        WriteStored(final);
        return;
      }
    }

    TAbDfDecodeHuffmanTree cl_tree(19, 7, tuEncode);
    cl_tree.Build(cl_lengths, 0, 19, {}, kNoExtraBits);
    TAbDfDecodeHuffmanTree literal_tree(286, 15, tuEncode);
    literal_tree.Build(lengths, 0, hlit, kLengthExtraBits, 257);
    Check(deflate64_ || hdist <= 30,
          "TAbDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
    TAbDfDecodeHuffmanTree distance_tree(deflate64_ ? 32 : 30, 15, tuEncode);
    distance_tree.Build(lengths, hlit, hdist, kDistanceExtraBits, 0);
    // BFINAL is bit 0 and the block type fills the next two bits: 5 is a final dynamic block, 4 a
    // non-final one.
    out_.WriteBits(final ? 5 : 4, 3);
    // HLIT-257, HDIST-1 and HCLEN-4 take 5, 5 and 4 bits, low first: 286, 30 and 19 give 29 +
    // 29*32 + 15*1024 = 16317.
    out_.WriteBits(static_cast<std::uint32_t>((hlit - 257) + (hdist - 1) * 32 + (hclen - 4) * 1024),
                   14);
    for (int i = 0; i < hclen; ++i)
      out_.WriteBits(
          static_cast<std::uint32_t>(cl_lengths[kCodeLengthOrder[static_cast<std::size_t>(i)]]), 3);
    for (std::size_t i = 0; i < header.symbols.size(); ++i) {
      const int s = header.symbols[i];
      Tokens::Write(out_, cl_tree.Encode(s));
      // A repeat symbol is followed by its value in 2, 3 or 7 bits.
      if (s == 16) out_.WriteBits(header.symbols[++i], 2);
      if (s == 17) out_.WriteBits(header.symbols[++i], 3);
      if (s == 18) out_.WriteBits(header.symbols[++i], 7);
    }
    tokens_.Encode(out_, literal_tree, distance_tree);
    Tokens::Write(out_, literal_tree.Encode(256));
  }

  void WriteFixed(bool final) {
    // 3 is a final fixed block (bit 0 set, type 1); 2 is a non-final one.
    out_.WriteBits(final ? 3 : 2, 3);
    tokens_.Encode(out_, StaticLiteralTree(), StaticDistanceTree());
    Tokens::Write(out_, StaticLiteralTree().Encode(256));
  }

  // Splits the block's source into pieces of at most 65535 bytes, each a stored block of its own;
  // BFINAL is set only on the last piece of a final block. LEN and NLEN follow the padding to a
  // byte boundary.
  void WriteStored(bool final) {
    std::int64_t remaining = tokens_.block_bytes_;
    std::vector<std::uint8_t> piece_data(65536);
    while (remaining > 0) {
      const std::int64_t piece = std::min<std::int64_t>(remaining, 65535);
      remaining -= piece;
      out_.WriteBits(final && remaining == 0 ? 1 : 0, 3);
      out_.AlignToByte();
      const std::uint8_t header[4] = {
          static_cast<std::uint8_t>(piece), static_cast<std::uint8_t>(piece >> 8),
          static_cast<std::uint8_t>(~piece), static_cast<std::uint8_t>(~piece >> 8)};
      out_.WriteBuffer(header, 4);
      tokens_.ReadBlockSource(piece_data.data(), piece);
      out_.WriteBuffer(piece_data.data(), static_cast<std::size_t>(piece));
    }
  }

  TAbDeflateHelper& helper_;
  bool deflate64_, fixed_only_, choose_smallest_;
  Window window_;
  Tokens tokens_;
  BitWriter out_;
};

}  // namespace

ReferenceResult ReferenceDeflate(const std::vector<std::uint8_t>& input,
                                 const TAbDeflateHelper* helper) {
  TAbDeflateHelper settings;
  if (helper != nullptr) settings.CopySettingsFrom(*helper);
  // Without lazy matching the cutoff is 0, so Run emits each match at once; below, -1 means no
  // limit and becomes INT_MAX.
  if ((settings.Options() & OptionLazyMatching) == 0) settings.SetLazyCutoffLength(0);
  if (settings.GoodEnoughLength() == -1) settings.SetGoodEnoughLength(2147483647);
  if (settings.LazyCutoffLength() == -1) settings.SetLazyCutoffLength(2147483647);
  if (settings.ChainSearchLimit() == -1) settings.SetChainSearchLimit(2147483647);

  ReferenceResult result;
  const bool crc = (settings.Options() & OptionAdler32) == 0;
  // The low three option bits choose the mode: 1 writes stored blocks directly, 2 uses fixed codes
  // only, 4 uses dynamic codes only, and any other value picks the smallest encoding for each
  // block.
  switch (settings.Options() & 7) {
    case 1: {
      std::uint32_t checksum = crc ? 0xFFFFFFFF : 1;
      // Empty input still gets one final stored block of length 0.
      if (input.empty()) result.compressed = {0x01, 0x00, 0x00, 0xFF, 0xFF};
      for (std::size_t done = 0; done < input.size();) {
        const std::size_t n = std::min<std::size_t>(65535, input.size() - done);
        // This byte holds BFINAL with stored type 0; no bits come before it, so each block header
        // here is already byte aligned.
        result.compressed.push_back(done + n == input.size() ? 1 : 0);
        result.compressed.push_back(static_cast<std::uint8_t>(n));
        result.compressed.push_back(static_cast<std::uint8_t>(n >> 8));
        result.compressed.push_back(static_cast<std::uint8_t>(~n));
        result.compressed.push_back(static_cast<std::uint8_t>(~n >> 8));
        result.compressed.insert(result.compressed.end(),
                                 input.begin() + static_cast<std::ptrdiff_t>(done),
                                 input.begin() + static_cast<std::ptrdiff_t>(done + n));
        if (crc)
          UpdateCrc32(checksum, input.data() + done, static_cast<std::int64_t>(n));
        else
          UpdateAdler32(checksum, input.data() + done, static_cast<std::int64_t>(n));
        done += n;
      }
      result.checksum = crc ? ~checksum : checksum;
      return result;
    }
    case 2:
      result.checksum = Encoder(input, settings, true, false, result.compressed).Run();
      return result;
    case 4:
      result.checksum = Encoder(input, settings, false, false, result.compressed).Run();
      return result;
    default:
      result.checksum = Encoder(input, settings, false, true, result.compressed).Run();
      return result;
  }
}

}  // namespace kovlin::test
