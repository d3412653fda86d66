// Writing one block of buffered tokens: with the fixed codes, with dynamic codes, or as whichever
// of stored, fixed and dynamic is smallest.
#pragma once

#include <cstdint>
#include <vector>

namespace kovlin {

class TAbDfLZStream;
class TAbDfOutBitStream;
class TAbLogger;

// The block header's 3 bits: the final flag in bit 0, the block type above it.
inline constexpr std::uint32_t kStoredBlockHeader = 0;
inline constexpr std::uint32_t kFixedBlockHeader = 2;
inline constexpr std::uint32_t kDynamicBlockHeader = 4;

// Header, the tokens in the fixed codes, end-of-block symbol.
void WriteFixedBlock(TAbDfLZStream& tokens, TAbDfOutBitStream& out, bool final, bool deflate64);

// Builds the block's dynamic codes; writes the block with them or, when choose_smallest, as
// whichever of stored, fixed and dynamic costs the fewest bits. stored_buffer serves to re-read
// a stored block's data; it grows on first use.
void WriteDynamicBlock(TAbDfLZStream& tokens, TAbDfOutBitStream& out, bool final, bool deflate64,
                       bool choose_smallest, std::vector<std::uint8_t>& stored_buffer,
                       TAbLogger* log);

// The block's input, re-read from the source, as stored blocks of at most 65535 bytes; only the
// last of them carries the final flag, and only when final.
void WriteStoredBlock(TAbDfLZStream& tokens, TAbDfOutBitStream& out, bool final,
                      std::vector<std::uint8_t>& stored_buffer);

}  // namespace kovlin
