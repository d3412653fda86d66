// One block's worth of literal and match tokens with their symbol statistics, the rules that end a
// block, and the writing of the tokens with a pair of Huffman codes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "deflate/deflate_constants.h"
#include "deflate/translator.h"
#include "platform/exceptions.h"

namespace kovlin {

class TAbDfDecodeHuffmanTree;
class TAbDfInputWindow;
class TAbDfOutBitStream;
class TAbLogger;

class TAbDfLZStream {
 public:
  // A block ends at this many tokens at the latest.
  static constexpr std::uint32_t kMaxTokens = 32768;
  // The encoder asks for a block end only between its steps, and a step appends at most two
  // tokens; after the last step it appends at most two more. So a block holds at most
  // kMaxTokens + 3 tokens; the buffer has room for a few more.
  static constexpr std::uint32_t kCapacity = kMaxTokens + 8;

  // The window is not owned; it tells where a block starts in the input and re-reads it for
  // stored blocks. The log is accepted and not written to.
  TAbDfLZStream(TAbDfInputWindow* window, TAbLogger* log, bool deflate64);
  TAbDfLZStream(const TAbDfLZStream&) = delete;
  TAbDfLZStream& operator=(const TAbDfLZStream&) = delete;

  // Append a token and count its symbols. The result says whether the block should end now.
  [[gnu::always_inline]] bool AppendLiteral(std::uint8_t byte) {
    Assert(token_count_ < kCapacity, "TAbDfLZStream: the token buffer is full");
    tokens_[token_count_++] = kLiteralTag | byte;
    ++literal_count_;
    ++literal_length_counts_[byte];
    ++block_bytes_;
    return BlockShouldEnd();
  }
  [[gnu::always_inline]] bool AppendMatch(int length, int distance) {
    Assert(token_count_ < kCapacity, "TAbDfLZStream: the token buffer is full");
    tokens_[token_count_++] = (static_cast<std::uint32_t>(length - kMinMatchLength) << 16) |
                              static_cast<std::uint32_t>(distance - 1);
    ++match_count_;
    block_bytes_ += length;
    ++literal_length_counts_[SymbolTranslator.TranslateLength(length)];
    ++distance_counts_[SymbolTranslator.TranslateDistance(distance)];
    return BlockShouldEnd();
  }

  // Empties the buffer for a new block: all counts 0 except the end-of-block symbol's, which is
  // 1. The block starts at the window's position, or one byte before it while the encoder holds
  // back a match found there.
  void Clear(bool holding_back_match = false);

  // Input bytes covered by the tokens.
  std::int64_t BlockBytes() const { return block_bytes_; }
  std::uint32_t LiteralCount() const { return literal_count_; }
  std::uint32_t MatchCount() const { return match_count_; }
  std::uint32_t TokenCount() const { return token_count_; }
  std::int64_t BlockStartOffset() const { return block_start_offset_; }
  const std::array<std::uint32_t, kMaxLiteralLengthCodes>& LiteralLengthCounts() const {
    return literal_length_counts_;
  }
  const std::array<std::uint32_t, kMaxDistanceCodes64>& DistanceCounts() const {
    return distance_counts_;
  }

  // The bits the tokens take with the fixed codes, end-of-block symbol included, block header
  // excluded.
  std::int64_t StaticBitCount() const;

  // Writes every token with the two trees' codes; no end-of-block symbol. Without Deflate64 a
  // distance beyond 32768 is a precondition failure, raised before anything is written.
  void Encode(TAbDfOutBitStream& out, const TAbDfDecodeHuffmanTree& literal_tree, bool deflate64,
              const TAbDfDecodeHuffmanTree& distance_tree) const;
  // The precondition Encode checks first, for writers that must know before a block's header.
  void CheckDistanceCodes(bool deflate64) const;

  // Copies count input bytes from the block's start into the destination (re-read from the
  // source) and moves the block's start on by count: the data of a stored block.
  void ReadBlockSource(void* destination, std::int64_t count);

 private:
  // A token is 32 bits: a literal is kLiteralTag plus the byte; a match holds length - 3 in the
  // high and distance - 1 in the low 16 bits. Lengths reach at most 65536, so the high half of a
  // match is at most 0xFFFD and never the tag's.
  static constexpr std::uint32_t kLiteralTag = 0xFFFF0000;

  // A block ends when, at every 8192nd token, a cheap estimate of its coded size is below half
  // of its input (so it is worth starting afresh), or when it is full.
  bool BlockShouldEnd() const {
    const std::uint32_t tokens = literal_count_ + match_count_;
    if (tokens % 8192 == 0 && match_count_ < literal_count_ && CompressesWell()) return true;
    return match_count_ >= kMaxTokens || tokens >= kMaxTokens;
  }
  bool CompressesWell() const;

  std::unique_ptr<std::uint32_t[]> tokens_;
  std::uint32_t token_count_ = 0;
  std::array<std::uint32_t, kMaxDistanceCodes64> distance_counts_{};
  std::uint32_t match_count_ = 0;
  std::array<std::uint32_t, kMaxLiteralLengthCodes> literal_length_counts_{};
  std::uint32_t literal_count_ = 0;
  TAbDfInputWindow* window_;
  std::int64_t block_start_offset_ = 0;
  std::int64_t block_bytes_ = 0;
  bool deflate64_;
};

}  // namespace kovlin
