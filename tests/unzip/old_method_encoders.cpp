/*
 * Turns plain text into shrunk, reduced or imploded ZIP data, all written through one
 * least-significant-bit-first bit writer. Shrinking is a self-contained LZW encoder whose code
 * table, escape codes and partial clears follow what the reader does step by step. Reducing and
 * imploding share one path. GreedyTokens first turns the text into literal and copy tokens under
 * each method's length and distance limits, and ExpandTokens can replay them. The method coder
 * then writes those tokens, as follower-set bytes for reduce or through Huffman trees for implode.
 * Callers pass tokens between the two steps, so the tokens can be checked or altered before
 * coding.
 */
#include "tests/unzip/old_method_encoders.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <queue>
#include <unordered_map>

namespace kovlin::test {

// Appends the low count bits of value, bit 0 first, filling each byte from its bit 0 upward; used_
// starting at 8 makes the first bit open a new zero byte. Example: Put(5, 3) then Put(1, 1) on an
// empty writer gives the single byte 0x0D with 4 bits used.
void LsbBitWriter::Put(std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    if (used_ == 8) {
      bytes_.push_back('\0');
      used_ = 0;
    }
    if ((value >> i) & 1u) bytes_.back() = static_cast<char>(bytes_.back() | (1 << used_));
    ++used_;
  }
}

// ---- Shrinking ----

namespace {

// Codes run from 0 to 8191, the most that 13 bits hold; 256 is the escape, so new strings start at
// 257.
constexpr int kShrinkCodes = 8192;
constexpr int kFirstFree = 257;

// The table, code size and output persist across calls, so a second Encode on the same object
// would continue the first stream rather than start a new one.
class ShrinkEncoder {
 public:
  ShrinkEncoder(const ShrinkOptions& options, ShrinkStats& stats)
      : options_(options), stats_(stats) {
    // Codes 0 to 255 get parent 0, so they count as used and are never freed; higher codes start
    // free (-1), and the clear and next-free scans begin at 257, so 256 is never touched.
    parent_.fill(-1);
    for (int c = 0; c < 256; ++c) parent_[static_cast<std::size_t>(c)] = 0;
  }

  // w is the code of the longest known string ending at the current byte. When (w, c) is not in
  // the dictionary, w is written, a clear may follow, and w + c takes the next free code. An empty
  // input gives no bytes at all.
  std::string Encode(std::string_view plain) {
    if (plain.empty()) return {};
    int w = static_cast<std::uint8_t>(plain[0]);
    for (std::size_t i = 1; i < plain.size(); ++i) {
      const std::uint8_t c = static_cast<std::uint8_t>(plain[i]);
      const auto found = dictionary_.find(Key(w, c));
      if (found != dictionary_.end()) {
        w = found->second;
        continue;
      }
      Emit(w);
      MaybeClear();
      Add(w, c);
      w = c;
    }
    Emit(w);
    return out_.Bytes();
  }

 private:
  // Packs a parent code and a suffix byte into one dictionary key; for example, code 300 with byte
  // 97 gives 300 * 256 + 97 = 76897.
  static std::uint32_t Key(int code, std::uint8_t byte) {
    return static_cast<std::uint32_t>(code) << 8 | byte;
  }

  void Emit(int code) {
    // Before a code that does not fit, each step writes escape 256 with sub-code 1 at the old
    // size, then widens by one bit. A code of 600 at size 9 writes one escape and goes out in 10
    // bits. Codes stay below 8192, so the size never passes 13.
    while (code >= (1 << code_size_)) {
      out_.Put(256, code_size_);
      out_.Put(1, code_size_);
      ++code_size_;
    }
    // The reader defines each code one step after the writer, when it reads the next code: the
    // code added last is still unknown to it (KwKwK).
    if (code == last_added_) ++stats_.kwkwk_codes;
    last_added_ = -1;
    // Counts codes written while next_free_ sits at 8192, that is, with no slot left for the
    // string this code starts.
    if (next_free_ == kShrinkCodes) ++stats_.full_table_codes;
    out_.Put(static_cast<std::uint32_t>(code), code_size_);
    stats_.max_code_size = std::max(stats_.max_code_size, code_size_);
    ++emitted_;
    // The ignored escape follows the code it counts, at the current size, so it can land between
    // any two codes.
    if (options_.ignored_escape_every > 0 && emitted_ % options_.ignored_escape_every == 0) {
      out_.Put(256, code_size_);
      out_.Put(3, code_size_);
    }
  }

  int Parent(int code) const { return parent_[static_cast<std::size_t>(code)]; }

  // A partial clear frees every code below the next free one that no code of that range names
  // as its parent. Readers refuse a stream that needs a new code while every code is in use, so
  // a full table is cleared before the next code, as the first ZIP programs did.
  void MaybeClear() {
    // A requested clear and a forced one write the same escape 256, 2 and free codes the same way.
    if (options_.clear_every > 0 && emitted_ % options_.clear_every == 0) clear_due_ = true;
    const bool full = next_free_ == kShrinkCodes && options_.clear_when_full;
    if (!full && !clear_due_) return;
    clear_due_ = false;
    out_.Put(256, code_size_);
    out_.Put(2, code_size_);
    ++stats_.partial_clears;
    // leaf first marks the in-use codes from 257 to next_free_ - 1, then unmarks any that another
    // code of that range names as parent. Only the marked codes are freed, and each loses its
    // dictionary key only while that key still maps to it.
    std::array<bool, kShrinkCodes> leaf{};
    for (int c = kFirstFree; c < next_free_; ++c)
      leaf[static_cast<std::size_t>(c)] = Parent(c) != -1;
    for (int c = kFirstFree; c < next_free_; ++c) {
      if (Parent(c) >= kFirstFree) leaf[static_cast<std::size_t>(Parent(c))] = false;
    }
    for (int c = kFirstFree; c < next_free_; ++c) {
      if (!leaf[static_cast<std::size_t>(c)]) continue;
      const auto found = dictionary_.find(Key(Parent(c), suffix_[static_cast<std::size_t>(c)]));
      if (found != dictionary_.end() && found->second == c) dictionary_.erase(found);
      parent_[static_cast<std::size_t>(c)] = -1;
    }
    // After the clear, next_free_ is the lowest free code from 257 upward, skipping survivors; it
    // stays at 8192 only if the table was full and nothing was freed.
    next_free_ = kFirstFree;
    while (next_free_ < kShrinkCodes && parent_[static_cast<std::size_t>(next_free_)] != -1) {
      ++next_free_;
    }
  }

  // The reader defines the next free code as the code just written followed by c. When a clear
  // has just freed that code, the new code's string is lost to the reader: it takes its slot
  // but is never written.
  void Add(int w, std::uint8_t c) {
    // With every code in use nothing is added, and the string w + c is simply not learned.
    if (next_free_ >= kShrinkCodes) return;
    const int code = next_free_;
    const bool lost = Parent(w) == -1;
    parent_[static_cast<std::size_t>(code)] = w;
    suffix_[static_cast<std::size_t>(code)] = c;
    last_added_ = code;
    if (!lost) dictionary_[Key(w, c)] = code;
    // next_free_ moves past codes still in use, so slots kept by a partial clear are skipped.
    while (next_free_ < kShrinkCodes && parent_[static_cast<std::size_t>(next_free_)] != -1) {
      ++next_free_;
    }
  }

  const ShrinkOptions& options_;
  ShrinkStats& stats_;
  LsbBitWriter out_;
  int code_size_ = 9;
  int next_free_ = kFirstFree;
  int emitted_ = 0;
  int last_added_ = -1;
  bool clear_due_ = false;  // a clear the options ask for, made once the code allows it
  std::array<int, kShrinkCodes> parent_;  // -1 for a free code
  std::array<std::uint8_t, kShrinkCodes> suffix_{};
  // Maps Key(parent, suffix) to the code holding that string; freed codes and lost codes have no
  // entry, so lookups never reach them.
  std::unordered_map<std::uint32_t, int> dictionary_;
};

}  // namespace

// Stats go to a throwaway when the caller passes none, so the encoder can always count.
std::string Shrink(std::string_view plain, const ShrinkOptions& options, ShrinkStats* stats) {
  ShrinkStats local;
  ShrinkEncoder encoder(options, stats != nullptr ? *stats : local);
  return encoder.Encode(plain);
}

// ---- Matching, for reduce and implode ----

namespace {

// Greedy matching through hash chains of three-byte prefixes; accept() may refuse a match.
std::vector<LzToken> GreedyTokens(std::string_view plain, int min_length, int max_length,
                                  int max_distance,
                                  const std::function<bool(int length, int distance)>& accept) {
  // Positions are chained by a 15-bit hash of their first three bytes: head holds the latest
  // position for each hash, and previous links each position to the earlier one with the same
  // hash.
  constexpr int kHashSize = 1 << 15;
  constexpr int kChainDepth = 48;
  std::vector<int> head(kHashSize, -1);
  std::vector<int> previous(plain.size(), -1);
  auto hash = [&](std::size_t at) {
    const auto b = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<std::uint8_t>(plain[i]));
    };
    return ((b(at) << 10) ^ (b(at + 1) << 5) ^ b(at + 2)) & (kHashSize - 1);
  };
  auto insert = [&](std::size_t at) {
    // The last two positions have no three-byte prefix to hash, so they never enter a chain.
    if (at + 2 >= plain.size()) return;
    const std::uint32_t h = hash(at);
    previous[at] = head[h];
    head[h] = static_cast<int>(at);
  };

  std::vector<LzToken> tokens;
  std::size_t at = 0;
  while (at < plain.size()) {
    int best_length = 0;
    int best_distance = 0;
    if (at + 2 < plain.size()) {
      int candidate = head[hash(at)];
      // Chains run from the newest position backward, so distances only grow; the walk stops at
      // the first candidate that is too far, or after 48 steps. Hash collisions cost nothing
      // beyond time, because lengths are counted by comparing bytes.
      for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
        const int distance = static_cast<int>(at) - candidate;
        if (distance > max_distance) break;
        int length = 0;
        // A match may run past at into bytes it is itself copying, which gives overlapping copies
        // that ExpandTokens replays byte by byte.
        while (length < max_length && at + static_cast<std::size_t>(length) < plain.size() &&
               plain[static_cast<std::size_t>(candidate + length)] ==
                   plain[at + static_cast<std::size_t>(length)]) {
          ++length;
        }
        // Only a strictly longer match replaces the best, so among equal lengths the nearest
        // candidate wins.
        if (length > best_length && length >= min_length && accept(length, distance)) {
          best_length = length;
          best_distance = distance;
        }
        candidate = previous[static_cast<std::size_t>(candidate)];
      }
    }
    if (best_length == 0) {
      tokens.push_back({0, 0, static_cast<std::uint8_t>(plain[at])});
      insert(at);
      ++at;
      continue;
    }
    tokens.push_back({best_length, best_distance, 0});
    // Every position the copy covers enters the chains, so later matches can start inside this
    // copy.
    for (int i = 0; i < best_length; ++i) insert(at + static_cast<std::size_t>(i));
    at += static_cast<std::size_t>(best_length);
  }
  return tokens;
}

}  // namespace

std::string ExpandTokens(const std::vector<LzToken>& tokens) {
  std::string out;
  for (const LzToken& token : tokens) {
    if (token.length == 0) {
      out.push_back(static_cast<char>(token.literal));
      continue;
    }
    // from is negative for distances reaching before the start, and those bytes read as zero.
    // Example: literal 'a' followed by a copy of length 4 at distance 1 gives aaaaa.
    const std::int64_t from = static_cast<std::int64_t>(out.size()) - token.distance;
    for (int i = 0; i < token.length; ++i) {
      out.push_back(from + i < 0 ? '\0' : out[static_cast<std::size_t>(from + i)]);
    }
  }
  return out;
}

// ---- Reducing ----

namespace {

// The byte that opens a copy in the intermediate stream; a literal 144 is therefore written as 144
// 0.
constexpr std::uint8_t kReduceEscape = 144;

// The bits of V left for the length: factor 1 gives 127, and factor 4 gives 15.
int LengthMask(int factor) { return 0xFF >> factor; }

}  // namespace

std::vector<LzToken> ReduceTokens(std::string_view plain, int factor) {
  const int mask = LengthMask(factor);
  // A copy of length 3 at distance 256 or less would code as V = 0, and 144 0 reads as a literal
  // 144, so accept refuses it.
  return GreedyTokens(plain, 3, 3 + mask + 255, 256 << factor,
                      [](int length, int distance) { return length > 3 || distance > 256; });
}

std::string ReduceIntermediate(const std::vector<LzToken>& tokens, int factor) {
  const int mask = LengthMask(factor);
  std::string bytes;
  auto put = [&](int byte) { bytes.push_back(static_cast<char>(byte)); };
  for (const LzToken& token : tokens) {
    if (token.length == 0) {
      put(token.literal);
      if (token.literal == kReduceEscape) put(0);
      continue;
    }
    const int length = token.length - 3;
    const int distance = token.distance - 1;
    // The distance's high bits fill V above the length bits. Example at factor 2 (mask 63): length
    // 10 at distance 600 gives length 7 and distance 599, so V = 2 << 6 | 7 = 135 and the bytes
    // are 144 135 87. A length of 76 gives 73, so V's low bits are 63 and an extra byte 10
    // follows.
    const int v = (distance >> 8) << (8 - factor) | std::min(length, mask);
    put(kReduceEscape);
    put(v);
    if (length >= mask) put(length - mask);
    put(distance & 0xFF);
  }
  return bytes;
}

std::string Reduce(const std::vector<LzToken>& tokens, int factor, const FollowerOptions& options,
                   FollowerSetSizes* sizes) {
  const std::string bytes = ReduceIntermediate(tokens, factor);
  // Successor counts, the byte before the first being 0 as for the reader.
  std::vector<std::array<int, 256>> counts(256);
  for (auto& row : counts) row.fill(0);
  std::uint8_t last = 0;
  for (char ch : bytes) {
    const auto byte = static_cast<std::uint8_t>(ch);
    ++counts[last][byte];
    last = byte;
  }
  std::vector<std::vector<std::uint8_t>> sets(256);
  for (int byte = 0; byte < 256; ++byte) {
    std::vector<int> order;
    for (int next = 0; next < 256; ++next) {
      if (counts[static_cast<std::size_t>(byte)][static_cast<std::size_t>(next)] > 0)
        order.push_back(next);
    }
    // Most frequent successors come first; the stable sort keeps ties in ascending byte order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return counts[static_cast<std::size_t>(byte)][static_cast<std::size_t>(a)] >
             counts[static_cast<std::size_t>(byte)][static_cast<std::size_t>(b)];
    });
    order.resize(
        std::min<std::size_t>(order.size(), static_cast<std::size_t>(options.max_followers)));
    for (int next : order)
      sets[static_cast<std::size_t>(byte)].push_back(static_cast<std::uint8_t>(next));
  }

  if (sizes != nullptr) {
    // Indexed by set size from 0 to 32, which holds only while max_followers stays within 32.
    sizes->assign(33, 0);
    for (const auto& set : sets) ++(*sizes)[set.size()];
  }
  LsbBitWriter out;
  // Sets go out from byte 255 down to 0, each as a 6-bit size followed by its members in 8 bits
  // each.
  for (int byte = 255; byte >= 0; --byte) {
    const auto& set = sets[static_cast<std::size_t>(byte)];
    out.Put(static_cast<std::uint32_t>(set.size()), 6);
    for (std::uint8_t follower : set) out.Put(follower, 8);
  }
  last = 0;
  for (char ch : bytes) {
    const auto byte = static_cast<std::uint8_t>(ch);
    const auto& set = sets[last];
    // A byte whose predecessor has an empty set is written in 8 bits with no flag. Otherwise a 1
    // flag precedes a byte outside the set, and a 0 flag precedes its index.
    if (set.empty()) {
      out.Put(byte, 8);
    } else {
      const auto found = std::find(set.begin(), set.end(), byte);
      if (found == set.end()) {
        out.Put(1, 1);
        out.Put(byte, 8);
      } else {
        // index_bits is the fewest bits, at least one, that can number every member: sizes 1 and 2
        // take 1 bit, 5 takes 3, and 32 takes 5.
        int index_bits = 1;
        while ((1u << index_bits) < set.size()) ++index_bits;
        out.Put(0, 1);
        out.Put(static_cast<std::uint32_t>(found - set.begin()), index_bits);
      }
    }
    last = byte;
  }
  return out.Bytes();
}

// ---- Imploding ----

namespace {

// Length codes 0 to 62 stand alone; code 63 takes an extra byte holding the rest, up to 255 more.
constexpr int kLongLength = 63;

int MinLength(const ImplodeOptions& options) { return options.literal_tree ? 3 : 2; }
int LowBits(const ImplodeOptions& options) { return options.large_dictionary ? 7 : 6; }

// Huffman code lengths of at most 16 bits, every symbol present; frequencies are flattened
// until the longest code fits.
std::vector<int> CodeLengths(std::vector<long> frequencies) {
  const std::size_t n = frequencies.size();
  for (;;) {
    std::vector<int> parent(2 * n, -1);
    using Node = std::pair<long, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    // Each weight is frequency + 1, so symbols never used still get a code; ties in the queue go
    // to the lower node number.
    for (std::size_t i = 0; i < n; ++i) queue.push({frequencies[i] + 1, static_cast<int>(i)});
    int next = static_cast<int>(n);
    while (queue.size() > 1) {
      const Node a = queue.top();
      queue.pop();
      const Node b = queue.top();
      queue.pop();
      parent[static_cast<std::size_t>(a.second)] = parent[static_cast<std::size_t>(b.second)] =
          next;
      queue.push({a.first + b.first, next++});
    }
    std::vector<int> lengths(n);
    int longest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      int depth = 0;
      for (int node = static_cast<int>(i); parent[static_cast<std::size_t>(node)] >= 0;
           node = parent[static_cast<std::size_t>(node)])
        ++depth;
      lengths[i] = depth;
      longest = std::max(longest, depth);
    }
    // Halving only flattens the tree. Once all frequencies reach 0, all weights are 1 and 256
    // symbols get 8 bits each, so the loop ends.
    if (longest <= 16) return lengths;
    for (long& f : frequencies) f /= 2;
  }
}

// The codes the reader assigns to these lengths, first bit in bit 0: sorted by (length,
// symbol), handed out from the last entry, each the sum of 2^(16 - length) after it.
struct TreeCode {
  std::uint32_t bits;
  int length;
};
std::vector<TreeCode> AssignCodes(const std::vector<int>& lengths) {
  std::vector<int> order(lengths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return lengths[static_cast<std::size_t>(a)] < lengths[static_cast<std::size_t>(b)];
  });
  std::vector<TreeCode> codes(lengths.size());
  std::uint32_t code = 0;
  // Walking from the last sorted entry, each symbol takes the top length bits of code, then code
  // grows by 2^(16 - length). Example: lengths {1, 2, 2}, read most significant bit first, give
  // symbol 2 the bits 00, symbol 1 the bits 01 and symbol 0 the bit 1; the reversal then puts each
  // code's first bit in bit 0.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int length = lengths[static_cast<std::size_t>(*it)];
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < length; ++bit) reversed |= ((code >> (15 - bit)) & 1u) << bit;
    codes[static_cast<std::size_t>(*it)] = {reversed, length};
    code += 1u << (16 - length);
  }
  return codes;
}

void PutDescription(LsbBitWriter& out, const std::vector<int>& lengths) {
  std::vector<int> runs;
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t run = 1;
    while (i + run < lengths.size() && run < 16 && lengths[i + run] == lengths[i]) ++run;
    // Runs of up to 16 equal lengths, each stored as a byte (run - 1) << 4 | (length - 1); lengths
    // here run from 1 to 16. Example: 64 symbols all of length 6 give the count byte 3, then 0xF5
    // four times.
    runs.push_back(static_cast<int>((run - 1) << 4) | (lengths[i] - 1));
    i += run;
  }
  out.Put(static_cast<std::uint32_t>(runs.size() - 1), 8);
  for (int run : runs) out.Put(static_cast<std::uint32_t>(run), 8);
}

}  // namespace

std::vector<LzToken> ImplodeTokens(std::string_view plain, const ImplodeOptions& options) {
  const int min = MinLength(options);
  // Distances reach at most 64 << low bits, that is 4096 or 8192, so the distance's high part
  // always fits the 64 distance codes.
  return GreedyTokens(plain, min, min + kLongLength + 255, 64 << LowBits(options),
                      [](int, int) { return true; });
}

std::string Implode(const std::vector<LzToken>& tokens, const ImplodeOptions& options) {
  const int min = MinLength(options);
  const int low_bits = LowBits(options);
  std::vector<long> literal_counts(256), length_counts(64), distance_counts(64);
  for (const LzToken& token : tokens) {
    if (token.length == 0) {
      ++literal_counts[token.literal];
    } else {
      ++length_counts[static_cast<std::size_t>(std::min(token.length - min, kLongLength))];
      ++distance_counts[static_cast<std::size_t>((token.distance - 1) >> low_bits)];
    }
  }
  const std::vector<int> literal_lengths = CodeLengths(literal_counts);
  const std::vector<int> length_lengths = CodeLengths(length_counts);
  const std::vector<int> distance_lengths = CodeLengths(distance_counts);
  LsbBitWriter out;
  if (options.literal_tree) PutDescription(out, literal_lengths);
  PutDescription(out, length_lengths);
  PutDescription(out, distance_lengths);
  const auto literal_codes = AssignCodes(literal_lengths);
  const auto length_codes = AssignCodes(length_lengths);
  const auto distance_codes = AssignCodes(distance_lengths);
  auto put = [&](const TreeCode& code) { out.Put(code.bits, code.length); };

  for (const LzToken& token : tokens) {
    if (token.length == 0) {
      out.Put(1, 1);
      if (options.literal_tree) {
        put(literal_codes[token.literal]);
      } else {
        out.Put(token.literal, 8);
      }
      continue;
    }
    // Example with 6 low bits and min 2: length 70 at distance 200 writes a 0 flag, the 6 bits 7
    // (199 & 63), distance code 3, length code 63 and the extra byte 5.
    const int distance = token.distance - 1;
    const int length = token.length - min;
    out.Put(0, 1);
    out.Put(static_cast<std::uint32_t>(distance & ((1 << low_bits) - 1)), low_bits);
    put(distance_codes[static_cast<std::size_t>(distance >> low_bits)]);
    put(length_codes[static_cast<std::size_t>(std::min(length, kLongLength))]);
    if (length >= kLongLength) out.Put(static_cast<std::uint32_t>(length - kLongLength), 8);
  }
  return out.Bytes();
}

}  // namespace kovlin::test
