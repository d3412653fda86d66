// The numbers of the deflate format (RFC 1951) and of its 64 KiB variant, shared by the encoder and
// the decoder.
#pragma once

#include <array>
#include <cstdint>

namespace kovlin {

// Block types, the two bits after a block's final bit.
inline constexpr int kStoredBlock = 0;
inline constexpr int kFixedBlock = 1;
inline constexpr int kDynamicBlock = 2;
inline constexpr int kInvalidBlock = 3;

// History sizes: the farthest a back-reference may reach.
inline constexpr int kWindowSize = 32768;
inline constexpr int kWindowSize64 = 65536;

// Match lengths. In Deflate64 symbol 285 carries 16 extra bits over a base of 3, so a match may
// be 3 + 65535 bytes long.
inline constexpr int kMinMatchLength = 3;
inline constexpr int kMaxMatchLength = 258;
inline constexpr int kMaxMatchLength64 = 3 + 65535;

// Literal/length alphabet: 0-255 literals, 256 end of block, 257-285 lengths. 286 and 287 exist
// only to complete the fixed code and never occur in valid data.
inline constexpr int kEndOfBlockSymbol = 256;
inline constexpr int kFirstLengthSymbol = 257;
inline constexpr int kLastLengthSymbol = 285;
inline constexpr int kMaxLiteralLengthCodes = 286;  // HLIT is at most this
inline constexpr int kFixedLiteralLengthCodes = 288;

// Distance alphabet: codes 0-29, and 30-31 in Deflate64 only.
inline constexpr int kMaxDistanceCodes = 30;
inline constexpr int kMaxDistanceCodes64 = 32;

// Code lengths of literal/length and distance codes, and of the code-length code.
inline constexpr int kMaxCodeLength = 15;
inline constexpr int kMaxCodeLengthCodeLength = 7;

// The code-length alphabet of dynamic block headers: 0-15 are lengths, 16-18 repeat codes.
inline constexpr int kCodeLengthCodes = 19;
inline constexpr int kRepeatPreviousSymbol = 16;   // previous length 3-6 times (2 extra bits)
inline constexpr int kRepeatZeroShortSymbol = 17;  // zero 3-10 times (3 extra bits)
inline constexpr int kRepeatZeroLongSymbol = 18;   // zero 11-138 times (7 extra bits)

// The order in which a dynamic block header lists the code-length code's lengths (HCLEN of them).
inline constexpr std::array<std::uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The array a dynamic block's literal/length and distance code lengths are read into: 286 + 32.
inline constexpr int kCodeLengthArraySize = kMaxLiteralLengthCodes + kMaxDistanceCodes64;

// Extra bits of the literal/length symbols 257-287, indexed from 257. 285 has the Deflate64 count
// (16); plain deflate treats 285 as length 258 with no extra bits. 286 and 287 are never valid.
inline constexpr int kLengthExtraBitsFirstSymbol = kFirstLengthSymbol;
inline constexpr std::array<std::uint8_t, 31> kLengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 99, 99};

// Base lengths of the symbols 257-285, indexed from 257: plain deflate's. Deflate64 gives 285 the
// base kLengthBase285Deflate64 instead.
inline constexpr std::array<std::uint16_t, 29> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr int kLengthBase285Deflate64 = 3;

// Extra bits of the distance codes 0-31 (30 and 31 are Deflate64's): code c >= 2 has c / 2 - 1.
inline constexpr int kDistanceExtraBitsFirstSymbol = 0;
inline constexpr std::array<std::uint8_t, 32> kDistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Base distances of the codes 0-31.
inline constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};

// The last codes reach exactly the longest length and the window size of each variant (284 with
// all extra bits set already gives 258, as in every decoder).
static_assert(kLengthBase[27] + (1 << kLengthExtraBits[27]) - 1 == kMaxMatchLength);
static_assert(kLengthBase285Deflate64 + (1 << kLengthExtraBits[28]) - 1 == kMaxMatchLength64);
static_assert(kDistanceBase[29] + (1u << kDistanceExtraBits[29]) - 1 == kWindowSize);
static_assert(kDistanceBase[31] + (1u << kDistanceExtraBits[31]) - 1 == kWindowSize64);

// Fixed-code lengths of RFC 1951: literal/length 0-143 -> 8, 144-255 -> 9, 256-279 -> 7,
// 280-287 -> 8; all 32 distance codes -> 5.
inline constexpr int kFixedDistanceCodeLength = 5;
constexpr int FixedLiteralLengthCodeLength(int symbol) {
  return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}

}  // namespace kovlin
