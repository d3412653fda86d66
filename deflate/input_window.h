// The encoder's view of its input: a sliding buffer holding the history window behind the current
// position and a lookahead in front of it, hash chains over 3-byte prefixes, and the longest-match
// search made once per position. It also checksums everything it reads, reports progress, and
// re-reads earlier stretches of the source for stored blocks.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "deflate/deflate_helper.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace kovlin {

// What a search found: the match (length 0 when none) and the byte at the searched position.
struct TAbDfMatch {
  int Length = 0;
  int Distance = 0;
  std::uint8_t Byte = 0;
};

// The hash of a position covers its three bytes (the low 4 bits of the first): ((previous hash
// << 5) ^ byte two ahead) & 0x3FFF. Heads hold the latest position per hash, chains the previous
// position with the same hash, in a slot indexed by the position's buffer index & (history - 1).
// A slide moves every position back by an amount that is rarely a multiple of the history, and
// the chain slots are not moved with them: after a slide a walk that reaches older positions
// follows the links of their neighbours. That shapes which candidates a search sees, and so the
// output, which is why the slides happen exactly where they always have.
class TAbDfInputWindow {
 public:
  // The buffer slides by this much (at least) at a time, and this is its size beyond the history
  // and the longest match.
  static constexpr std::uint32_t kSlideSize = 16384;
  static constexpr int kHashBits = 14;
  static constexpr std::uint32_t kHashSize = 1u << kHashBits;
  // The longest match the search reports. Deflate64 could code 3 + 65535, but matches stop at
  // 65536, so a length and a distance each fit 16 bits less one.
  static constexpr std::uint32_t kMaxMatch = 258;
  static constexpr std::uint32_t kMaxMatchDeflate64 = 65536;

  // Fills the buffer from the source at once. window_size (the history, HistorySize) must be a
  // power of two up to 65536. The chain limit is the most candidates a search examines (the
  // encoder passes the largest int for "unlimited").
  TAbDfInputWindow(Stream* source, std::int64_t source_size, int window_size, int chain_limit,
                   bool deflate64, bool use_crc32, std::function<void(int)> on_progress);
  TAbDfInputWindow(const TAbDfInputWindow&) = delete;
  TAbDfInputWindow& operator=(const TAbDfInputWindow&) = delete;

  // Inserts the current position into the hash chains and searches them for a match longer than
  // the pending one (or of at least 3 bytes when pending_length is 0). A match of at least
  // good_enough_length ends the search at once.
  bool FindLongestMatch(int good_enough_length, TAbDfMatch& result, int pending_length);
  // Steps past the current position, which the search inserted already.
  void AdvanceByOne() {
    ++current_;
    Moved(1, more_input_);
  }
  // Steps count bytes on and inserts hash_count of the positions passed: count of them starting
  // at the current one, or count - 1 starting at the next (the search inserted the current one).
  void Advance(int count, int hash_count);

  // min(lookahead, 3): the encoder searches while it is 3.
  int LookaheadCount() const {
    return static_cast<int>(std::min<std::uint32_t>(lookahead_end_ - current_, 3));
  }
  // The byte at the current position, stepping past it without any bookkeeping: for the last one
  // or two bytes of the input only.
  std::uint8_t TakeByte() { return buffer_[current_++]; }
  // The input offset of the current position, counted from where deflating began.
  std::int64_t ConsumedOffset() const { return buffer_offset_ + current_; }
  // CRC-32 (complemented) or Adler-32 of everything read.
  std::uint32_t FinalChecksum() const { return use_crc32_ ? ~checksum_ : checksum_; }
  // Reads count bytes of the input at offset (counted from where deflating began) and puts the
  // source back where it was; a short read is the stream's read error.
  void ReadSourceAt(void* destination, std::int64_t count, std::int64_t offset);

  int ChainLimit() const { return chain_limit_; }
  void SetChainLimit(int value) { chain_limit_ = value; }

 private:
  // Room behind the buffer: the match comparison loads 8 bytes at a time up to the lookahead's
  // end, and the quick check reads one byte past the longest possible match.
  static constexpr std::uint32_t kSlack = 16;

  // Heads and chains hold buffer index + 1; 0 is the empty entry that no position takes.
  void Insert(std::uint32_t position) {
    hash_ = ((hash_ << 5) ^ buffer_[position + 2]) & (kHashSize - 1);
    chains_[position & window_mask_] = heads_[hash_];
    heads_[hash_] = position + 1;
  }
  // Bookkeeping after the current position moved count bytes: the window start follows the
  // current position once the history is full, progress is counted, and the buffer slides when
  // the window start reaches the slide point and may_slide holds.
  void Moved(int count, bool may_slide) {
    if (current_ - window_start_ > window_size_) window_start_ = current_ - window_size_;
    if (on_progress_) CountProgress(count);
    if (window_start_ >= kSlideSize && may_slide) Slide();
  }
  void CountProgress(int count);
  void Slide();
  // Reads from the source into the free space behind the lookahead until it is full or the
  // source is exhausted, checksumming what arrives.
  void ReadSource();

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t buffer_size_;
  std::int64_t progress_count_ = 0;
  int chain_limit_;
  std::unique_ptr<std::uint32_t[]> chains_;  // [position & window_mask_]: previous position
  std::unique_ptr<std::uint32_t[]> heads_;   // [hash]: latest position
  std::uint32_t hash_ = 0;                   // rolling hash of the last position inserted
  std::uint32_t checksum_;
  std::uint32_t current_ = 0;        // buffer index of the current position
  std::uint32_t lookahead_end_ = 0;  // one past the last byte read
  std::uint32_t max_match_;
  bool more_input_ = true;
  std::function<void(int)> on_progress_;
  std::uint32_t window_start_ = 0;  // buffer index of the oldest byte a match may reach
  std::int64_t buffer_offset_ = 0;  // input offset of the buffer's first byte
  Stream* source_;
  std::int64_t source_start_;  // the source's position when deflating began
  std::int64_t source_size_;
  bool use_crc32_;
  std::uint32_t window_mask_;
  std::uint32_t window_size_;
};

inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The length of the common prefix of a and b, at most limit. Both may be read up to 7 bytes past
// the limit.
inline std::uint32_t CommonPrefixLength(const std::uint8_t* a, const std::uint8_t* b,
                                        std::uint32_t limit) {
  std::uint32_t length = 0;
  while (length < limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) {
      length += static_cast<std::uint32_t>(std::countr_zero(x ^ y)) >> 3;
      return std::min(length, limit);
    }
    length += 8;
  }
  return limit;
}

[[gnu::always_inline]] inline bool TAbDfInputWindow::FindLongestMatch(int good_enough_length,
                                                                      TAbDfMatch& result,
                                                                      int pending_length) {
  const std::uint8_t* const buffer = buffer_.get();
  const std::uint32_t current = current_;
  hash_ = ((hash_ << 5) ^ buffer[current + 2]) & (kHashSize - 1);
  std::uint32_t candidate = heads_[hash_];
  chains_[current & window_mask_] = candidate;
  heads_[hash_] = current + 1;

  result.Byte = buffer[current];
  result.Length = 0;
  const std::uint32_t longest = std::min(lookahead_end_ - current, max_match_);
  const std::uint32_t good =
      std::min(static_cast<std::uint32_t>(std::max(good_enough_length, 0)), longest);
  const auto pending = static_cast<std::uint32_t>(pending_length);
  if (pending > longest) return false;
  std::uint32_t best = pending == 0 ? 2 : pending;
  std::uint32_t budget = static_cast<std::uint32_t>(chain_limit_);
  if (best >= good) budget /= 4;
  std::uint32_t distance = 0;

  // Candidates are index + 1: above the window start and not past the current position. A
  // candidate can beat the best only if it agrees on the two bytes at the best length's end (the
  // more telling test, made first) and on the first two.
  const std::uint8_t* const here = buffer + current;
  const std::uint32_t* const chains = chains_.get();
  const std::uint32_t mask = window_mask_;
  const std::uint32_t low = window_start_;
  const std::uint16_t here_start = Load16(here);
  std::uint16_t here_end = Load16(here + best - 1);
  // A chain can lead back to a candidate seen before: the current position's slot is also that
  // of the position a whole history back, and after a slide slots hold their neighbours' links.
  // From a repeated candidate the walk only repeats itself, finding nothing new, so it can stop
  // there without changing the result; with an unlimited chain it would otherwise go round some
  // two billion times. Brent's check: compare each step with a saved candidate, saving afresh
  // after 1, 2, 4, ... steps; a cycle is caught within about twice its length.
  std::uint32_t saved = candidate;
  std::uint32_t lap = 1;
  std::uint32_t steps = 0;
  while (budget != 0 && candidate > low && candidate <= current) {
    const std::uint8_t* const there = buffer + candidate - 1;
    // The next link is loaded first, so the walk along the chain does not wait for the checks.
    const std::uint32_t next = chains[(candidate - 1) & mask];
    if (Load16(there + best - 1) == here_end && Load16(there) == here_start) {
      const std::uint32_t length = 2 + CommonPrefixLength(here + 2, there + 2, longest - 2);
      if (length > best) {
        best = length;
        distance = static_cast<std::uint32_t>(here - there);
        if (best >= good) break;
        here_end = Load16(here + best - 1);
      }
    }
    --budget;
    if (next == saved) break;
    if (++steps == lap) {
      saved = next;
      lap *= 2;
      steps = 0;
    }
    candidate = next;
  }
  if (best < 3 || best <= pending) return false;
  result.Length = static_cast<int>(best);
  result.Distance = static_cast<int>(distance);
  return true;
}

[[gnu::always_inline]] inline void TAbDfInputWindow::Advance(int count, int hash_count) {
  Assert(count >= 0 && static_cast<std::uint32_t>(count) <= lookahead_end_ - current_,
         "TAbDfInputWindow.Advance: seem to be advancing into the unknown");
  Assert(hash_count == count || hash_count == count - 1,
         "TAbDfInputWindow.Advance: the parameters are plain wrong");
  std::uint32_t position = current_ + static_cast<std::uint32_t>(count - hash_count);
  for (int i = 0; i < hash_count; ++i) Insert(position++);
  current_ += static_cast<std::uint32_t>(count);
  Moved(count, true);
}

}  // namespace kovlin
