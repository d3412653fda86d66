// Writes the seed corpus of a fuzz target. For the inflate targets: small samples compressed by
// zlib with every kind of block, and for Deflate64 also by our encoder and by hand (length symbol
// 285 with its 16 extra bits, distance codes 30 and 31). For any other target: the samples as
// they are. Nothing is taken from other projects.
//
//   make_seeds TARGET FOLDER

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "deflate/deflate.h"
#include "deflate/deflate_helper.h"
#include "deflate/huffman_tree.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Seeds beyond this size only slow the fuzzer down.
constexpr std::size_t kMaxSeedSize = 8192;

// Eight samples: empty, one byte, a short run, prose, code lines, long runs, noise and
// little-endian squares. main drops empty seeds, so the empty sample survives only in compressed
// form.
std::vector<Bytes> Samples() {
  std::vector<Bytes> samples;
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  samples.push_back({});
  samples.push_back(text("a"));
  samples.push_back(text("aaaaaaaaaa"));
  std::string prose;
  for (int i = 0; i < 40; ++i) {
    prose += "Deflate streams are a sequence of blocks; line " + std::to_string(i * 7) + ".\n";
  }
  samples.push_back(text(prose));
  std::string code;
  for (int i = 0; i < 120; ++i) {
    code += "  for (int i" + std::to_string(i % 9) + " = 0; i < n; ++i) sum += table[i];\n";
  }
  samples.push_back(text(code));
  Bytes runs(3000, 0);
  runs.insert(runs.end(), 700, 'x');
  for (int i = 0; i < 500; ++i) runs.push_back(static_cast<std::uint8_t>("abc"[i % 3]));
  samples.push_back(runs);
  std::mt19937 random(12345);
  Bytes noise(600);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  samples.push_back(noise);
  Bytes numbers;
  // Each square is four little-endian bytes, so i = 3 gives 09 00 00 00, and 3200 bytes in all.
  for (std::uint32_t i = 0; i < 800; ++i) {
    const std::uint32_t v = i * i;
    for (int b = 0; b < 4; ++b) numbers.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  samples.push_back(numbers);
  return samples;
}

// Window bits of -15 give raw deflate with no zlib header or trailer. The deflateBound-sized
// buffer lets one Z_FINISH finish the stream, and total_out trims it. A failed init returns empty,
// which main skips.
Bytes ZlibRaw(const Bytes& data, int level, int strategy) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return {};
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Uses a 64 KiB history. Preset '0' goes first, and the Deflate64 option is added to whatever the
// chosen preset sets. Any exception gives an empty result, which main skips.
Bytes OurDeflate64(const Bytes& data, char preset) {
  try {
    kovlin::MemoryStream source(data);
    kovlin::MemoryStream destination;
    kovlin::TAbDeflateHelper helper;
    helper.SelectPreset('0');
    helper.SelectPreset(preset);
    helper.SetOptions(helper.Options() | kovlin::OptionDeflate64);
    helper.SetHistorySize(65536);
    kovlin::Deflate(&source, &destination, &helper);
    return destination.Data();
  } catch (const std::exception&) {
    return {};
  }
}

// Fixed-code Deflate64 data written by hand.
class BitWriter {
 public:
  // Writes the low count bits, lowest first, from bit bits_ % 8 upward, adding a zero byte at each
  // boundary. The header's Bits(1, 1) and Bits(1, 2) leave 0x03.
  void Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++bits_) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | ((value >> i) & 1) << (bits_ % 8));
    }
  }
  void Code(std::uint32_t entry) {
    Bits(kovlin::HuffmanEntryCode(entry), kovlin::HuffmanEntryCodeLength(entry));
  }
  const Bytes& Data() const { return bytes_; }

 private:
  Bytes bytes_;
  int bits_ = 0;
};

// Copying 60003 bytes from distance 2 repeats "ab" until 60005 bytes exist. The later distances,
// 33769 and 49156, then reach back into written data. Distance code 1 has no extra bits, so no
// Bits call follows it.
Bytes HandMadeDeflate64() {
  const auto& literals = kovlin::StaticLiteralTree();
  const auto& distances = kovlin::StaticDistanceTree();
  BitWriter w;
  w.Bits(1, 1);  // final
  w.Bits(1, 2);  // fixed codes
  w.Code(literals.Encode('a'));
  w.Code(literals.Encode('b'));
  w.Code(literals.Encode(285));  // length 3 + 60000
  w.Bits(60000, 16);
  w.Code(distances.Encode(1));   // distance 2
  w.Code(literals.Encode(285));  // length 3 + 100
  w.Bits(100, 16);
  w.Code(distances.Encode(30));  // distance 32769 + 1000
  w.Bits(1000, 14);
  w.Code(literals.Encode(270));  // length 23 + 2
  w.Bits(2, 2);
  w.Code(distances.Encode(31));  // distance 49153 + 3
  w.Bits(3, 14);
  w.Code(literals.Encode(256));
  return w.Data();
}

}  // namespace

// For a target starting with "inflate", each of the eight samples gets four levels and three
// strategies from zlib, 56 seeds. A name containing "64" adds 32 from our encoder plus the
// hand-made stream.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds TARGET FOLDER\n");
    return 2;
  }
  const std::string target = argv[1];
  const std::string folder = argv[2];
  const bool deflate64 = target.find("64") != std::string::npos;
  std::vector<Bytes> seeds;
  // Targets that compress (the round trip) start from the plain samples themselves.
  const bool compressed = target.rfind("inflate", 0) == 0;
  for (const Bytes& sample : Samples()) {
    if (!compressed) {
      seeds.push_back(sample);
      continue;
    }
    // Level 0 gives stored blocks. Z_FIXED, Z_HUFFMAN_ONLY and Z_RLE give fixed codes,
    // literal-only data and distance-1 matches.
    for (int level : {0, 1, 6, 9}) seeds.push_back(ZlibRaw(sample, level, Z_DEFAULT_STRATEGY));
    for (int strategy : {Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
      seeds.push_back(ZlibRaw(sample, 6, strategy));
    }
    if (deflate64) {
      for (char preset : {'0', 'n', 'x', 's'}) seeds.push_back(OurDeflate64(sample, preset));
    }
  }
  if (compressed && deflate64) seeds.push_back(HandMadeDeflate64());

  int written = 0;
  for (const Bytes& seed : seeds) {
    // written counts only files made, so the names stay contiguous.
    if (seed.empty() || seed.size() > kMaxSeedSize) continue;
    const std::string path = folder + "/seed-" + std::to_string(written++);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()),
               static_cast<std::streamsize>(seed.size()));
  }
  std::printf("%s: %d seeds\n", target.c_str(), written);
  return 0;
}
