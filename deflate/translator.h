// Maps match lengths and distances to their deflate symbols (RFC 1951, section 3.2.5, with the
// Deflate64 distance codes 30 and 31) through small lookup tables.
#pragma once

#include <array>
#include <cstdint>

#include "deflate/deflate_constants.h"
#include "platform/exceptions.h"

namespace kovlin {
namespace translator_detail {

// Gives every entry the larger of its own value and its predecessor's.
template <std::size_t N>
constexpr void Sweep(std::array<std::uint8_t, N>& table) {
  for (std::size_t i = 1; i < N; ++i)
    if (table[i] < table[i - 1]) table[i] = table[i - 1];
}

}  // namespace translator_detail

class TAbDfTranslator {
 public:
  // The tables are built at compile time, so the shared instance below is ready before any code
  // runs and never changes.
  constexpr TAbDfTranslator() { BuildTables(); }

  // The distance code (0-31) of a distance 1..65536; anything else is a precondition failure.
  int TranslateDistance(int distance) const {
    Assert(distance >= 1 && distance <= 65536,
           "TAbDfTranslator.Translate: distance should be 1..65536");
    return DistanceCode(static_cast<std::uint32_t>(distance));
  }
  // The literal/length symbol (257-285) of a length 3..65536; lengths above 258 give 285.
  // Anything else is a precondition failure.
  int TranslateLength(int length) const {
    Assert(length >= 3 && length <= 65536, "TAbDfTranslator.Translate: length should be 3..65536");
    return LengthSymbol(static_cast<std::uint32_t>(length));
  }

  // The same without the checks, for the encoder's inner loops.
  constexpr int DistanceCode(std::uint32_t distance) const {
    if (distance <= 256) return short_distance_[distance - 1];
    if (distance <= 32768) return medium_distance_[((distance - 1) >> 7) - 2];
    return long_distance_[((distance - 1) >> 14) - 2];
  }
  constexpr int LengthSymbol(std::uint32_t length) const {
    return kFirstLengthSymbol + (length <= kMaxMatchLength ? length_[length - 3] : 28);
  }

 private:
  // Each base value's entry gets its code; a sweep then gives every entry the larger of its own
  // value and its predecessor's, so the entries between two bases take the lower base's code.
  constexpr void BuildTables() {
    for (int symbol = 0; symbol < 28; ++symbol) length_[kLengthBase[symbol] - 3] = symbol;
    length_[255] = 28;  // length 258 is symbol 285
    for (int code = 0; code < 32; ++code) {
      const std::uint32_t base = kDistanceBase[code];
      if (base <= 256)
        short_distance_[base - 1] = code;
      else if (base <= 32768)
        medium_distance_[((base - 1) >> 7) - 2] = code;
      else
        long_distance_[((base - 1) >> 14) - 2] = code;
    }
    translator_detail::Sweep(length_);
    translator_detail::Sweep(long_distance_);
    translator_detail::Sweep(medium_distance_);
    translator_detail::Sweep(short_distance_);
  }

  std::array<std::uint8_t, 256> length_{};           // [length - 3]: symbol - 257
  std::array<std::uint8_t, 2> long_distance_{};      // [(distance - 1) / 16384 - 2]: codes 30, 31
  std::array<std::uint8_t, 256> medium_distance_{};  // [(distance - 1) / 128 - 2]: 257..32768
  std::array<std::uint8_t, 256> short_distance_{};   // [distance - 1]: 1..256
};

// The one translator the encoder uses.
inline constexpr TAbDfTranslator SymbolTranslator{};

}  // namespace kovlin
