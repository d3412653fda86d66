// Small encoders for the three oldest ZIP methods, written for tests from the format's public
// description: they make shrunk, reduced and imploded data of any content, and streams that
// reach the corners a decoder must handle (a full code table, partial clears, every follower set
// size, the longest copies, copies reaching before the output's start).
//
// They favour being obviously right over compressing well. The tests, the fuzz seed generator
// and the benchmark share them; they depend on the standard library only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovlin::test {

// Bits packed least significant first, as the three methods read them.
class LsbBitWriter {
 public:
  void Put(std::uint32_t value, int count);
  // The bits written so far, the last byte padded with zeros.
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int used_ = 8;  // bits used in the last byte
};

// ---- Shrinking (method 1) ----

struct ShrinkOptions {
  // Whether a full table is cleared (once the code just written survives the clear); without,
  // a full table stays full.
  bool clear_when_full = true;
  // Besides the partial clear a full table forces: one after every this many codes (0: none).
  int clear_every = 0;
  // Writes escape 256 with sub-code 3, which readers ignore, after every this many codes.
  int ignored_escape_every = 0;
};

struct ShrinkStats {
  int max_code_size = 9;
  int partial_clears = 0;
  int full_table_codes = 0;  // codes written while every code was in use
  int kwkwk_codes = 0;       // codes written that the reader has not defined yet
};

// LZW codes of 9 to 13 bits; the code size grows by escape 256, 1 when a code needs it.
std::string Shrink(std::string_view plain, const ShrinkOptions& options = {},
                   ShrinkStats* stats = nullptr);

// ---- Reducing (methods 2 to 5, factor 1 to 4) ----

// The intermediate stream's tokens: a literal byte, or a copy of earlier output.
struct LzToken {
  int length = 0;  // 0 for a literal
  int distance = 0;
  std::uint8_t literal = 0;
};

// The plain text as tokens a reducer of this factor can code (copies of 3 to 3 + mask + 255
// bytes from at most 256 << factor back; none of 3 bytes from 256 back or closer, whose first
// byte would read as a literal 144).
std::vector<LzToken> ReduceTokens(std::string_view plain, int factor);

// The intermediate bytes of the tokens: literals, 144 0 for a literal 144, and for each copy
// 144, V, an extra length byte when V's length bits are all ones, and the distance's low byte.
std::string ReduceIntermediate(const std::vector<LzToken>& tokens, int factor);

struct FollowerOptions {
  // Each byte's set holds its most frequent successors, at most this many (0 to 32).
  int max_followers = 32;
};

// How many follower sets of each size (0 to 32) the stream carries.
using FollowerSetSizes = std::vector<int>;

// Follower sets chosen from the intermediate bytes, then the bytes coded through them.
std::string Reduce(const std::vector<LzToken>& tokens, int factor,
                   const FollowerOptions& options = {}, FollowerSetSizes* sizes = nullptr);

// ---- Imploding (method 6) ----

struct ImplodeOptions {
  bool large_dictionary = false;  // 8 KiB (7 low distance bits) instead of 4 KiB (6)
  bool literal_tree = false;      // three trees; copies of at least 3 bytes instead of 2
};

// Copies of min to min + 63 + 255 bytes from at most 4096 or 8192 back.
std::vector<LzToken> ImplodeTokens(std::string_view plain, const ImplodeOptions& options);
std::string Implode(const std::vector<LzToken>& tokens, const ImplodeOptions& options);

// The output the tokens stand for; positions before the start read as zeros.
std::string ExpandTokens(const std::vector<LzToken>& tokens);

}  // namespace kovlin::test
