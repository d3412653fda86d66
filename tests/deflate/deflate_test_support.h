// What the codec's tests share: sample data of the kinds that stress a deflate encoder
// differently, running Deflate over memory, and zlib as the reference deflater and inflater.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deflate/deflate_helper.h"
#include "tests/support/bytes.h"

namespace kovlin::test {

// Optimised builds run the data-heavy comparisons in full. Debug builds (the sanitizer run among
// them) are many times slower and take a cross-section, which is what finding memory faults needs.
#ifdef NDEBUG
inline constexpr bool kFullVolume = true;
#else
inline constexpr bool kFullVolume = false;
#endif

enum class DataKind {
  kRandom,   // incompressible: stored blocks win
  kText,     // words and lines: many short and medium matches, no zero byte
  kBinary,   // machine-code-like records with small fields and zero bytes
  kLongRuns  // long runs of a few values: maximal matches at distance 1 and beyond
};
const char* DataKindName(DataKind kind);
Bytes MakeData(DataKind kind, std::size_t size, std::uint32_t seed);

// The first bytes of the benchmark corpus: the C++ headers (concatenated in sorted path order)
// and the compiler binary; empty when they are not installed.
Bytes CorpusText(std::size_t size);
Bytes CorpusBinary(std::size_t offset, std::size_t size);

// A helper as the ZIP writer makes one: preset '0', then the letter.
TAbDeflateHelper PresetHelper(char letter);

struct DeflateOutput {
  Bytes compressed;
  std::uint32_t checksum = 0;
};
// Deflate over memory streams; helper may be null.
DeflateOutput DeflateBytes(const Bytes& input, TAbDeflateHelper* helper);

// zlib's raw deflate at a level (a failure is a test failure), and zlib's CRC-32.
Bytes ZlibDeflateRaw(const Bytes& data, int level);
std::uint32_t ZlibCrc(const Bytes& data);

// zlib's raw inflate; nullopt when zlib rejects the stream or it does not end where the data ends.
std::optional<Bytes> ZlibInflate(const Bytes& compressed, std::size_t expected_size);

std::string Hex(const Bytes& bytes, std::size_t limit = 64);

}  // namespace kovlin::test
