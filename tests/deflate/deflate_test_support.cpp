/*
 * Builds the shared inputs for the deflate tests: seeded synthetic data of four kinds, prefixes of
 * the installed C++ headers and compiler binary, and runners that push bytes through Deflate or
 * through zlib. MakeData seeds a Mersenne Twister from its seed, so equal arguments give equal
 * bytes. Each kind's loop may overshoot, and a final resize trims the result to exactly size. The
 * zlib helpers work on raw deflate with no header or trailer, so a test can compress with one
 * side, inflate with the other, and compare Deflate's checksum against ZlibCrc.
 */
#include "tests/deflate/deflate_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "deflate/deflate.h"
#include "platform/stream.h"

namespace kovlin::test {
namespace {

// Vocabulary of the text kind, picked uniformly by index, so adding or reordering words changes
// every seeded sample.
const char* const kWords[] = {"the",    "of",     "and",    "template", "typename", "return",
                              "const",  "std",    "size_t", "value",    "iterator", "namespace",
                              "struct", "class",  "if",     "else",     "for",      "while",
                              "void",   "static", "inline", "noexcept", "operator", "_M_impl"};

// An unopenable path yields an empty buffer, because the iterator over a failed stream is already
// at its end.
Bytes ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

const char* DataKindName(DataKind kind) {
  switch (kind) {
    case DataKind::kRandom:
      return "random";
    case DataKind::kText:
      return "text";
    case DataKind::kBinary:
      return "binary";
    case DataKind::kLongRuns:
      return "long runs";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  return "?";
}

Bytes MakeData(DataKind kind, std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes data;
  // The extra 300 bytes cover the overshoot of one text or binary step, which is at most 11 bytes,
  // so those kinds do not reallocate. A long-run step can overshoot by up to 75000 bytes and still
  // grows the vector.
  data.reserve(size + 300);
  switch (kind) {
    case DataKind::kRandom:
      while (data.size() < size) data.push_back(static_cast<std::uint8_t>(random()));
      break;
    case DataKind::kText:
      while (data.size() < size) {
        // Each word costs one draw. The separator is a newline with chance 1/16, a ';' with chance
        // 1/16, and otherwise a space.
        const char* word = kWords[random() % std::size(kWords)];
        data.insert(data.end(), word, word + std::char_traits<char>::length(word));
        const std::uint32_t r = random() % 16;
        data.push_back(r == 0 ? '\n' : r == 1 ? ';' : ' ');
        // About one word in 64 gets an uppercase letter after its separator, which breaks
        // otherwise exact repeats.
        if (random() % 64 == 0) data.push_back(static_cast<std::uint8_t>('A' + random() % 26));
      }
      break;
    case DataKind::kBinary:
      // Records of an opcode, a small operand and a displacement, with zero padding.
      while (data.size() < size) {
        // One draw supplies every field: bits 0-2 pick the opcode 0x40..0x47, bits 3-7 the operand
        // 0..31, and bits 8 and up a 12-bit displacement written low byte first. Bits 20-21 decide
        // whether four zero bytes follow, which happens for one record in four. Example: r =
        // 0x00012345 gives 0x45, 0x08, 0x23, 0x01, and, since bits 20 and up are zero, four zero
        // bytes.
        const std::uint32_t r = random();
        data.push_back(static_cast<std::uint8_t>(0x40 + (r & 7)));
        data.push_back(static_cast<std::uint8_t>((r >> 3) & 0x1F));
        const std::uint32_t displacement = (r >> 8) % 4096;
        data.push_back(static_cast<std::uint8_t>(displacement));
        data.push_back(static_cast<std::uint8_t>(displacement >> 8));
        if ((r >> 20) % 4 == 0) data.insert(data.end(), 4, 0);
      }
      break;
    case DataKind::kLongRuns:
      while (data.size() < size) {
        const std::uint32_t r = random();
        // One draw in eight makes a run of 70000 to 74999 bytes, far longer than deflate's
        // 258-byte maximum match, so the encoder must chain maximal matches. Every other run is 1
        // to 1000 bytes.
        const std::size_t run = r % 8 == 0 ? 70000 + r % 5000 : 1 + (r >> 4) % 1000;
        // The string literal's four bytes are 'a', 'b', an embedded zero and 0xFF, and the index
        // 0..3 picks one of them.
        const auto value = static_cast<std::uint8_t>("ab\0\xff"[(r >> 16) % 4]);
        data.insert(data.end(), run, value);
        // Half the runs end with one byte taken from the draw's top bits, so neighbouring runs of
        // the same value are not always joined.
        if ((r >> 20) % 2 == 0) data.push_back(static_cast<std::uint8_t>(r >> 24));
      }
      break;
  }
  // Trims the last step's overshoot; a size of 0 still returns an empty buffer.
  data.resize(size);
  return data;
}

Bytes CorpusText(std::size_t size) {
  // A missing directory gives an empty result, so callers can skip instead of failing.
  const std::filesystem::path root = "/usr/include/c++/12";
  if (!std::filesystem::is_directory(root)) return {};
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory iteration order is unspecified, so sorting fixes the concatenation order and makes
  // the returned bytes identical from run to run.
  std::sort(files.begin(), files.end());
  Bytes text;
  for (const auto& file : files) {
    // Reading stops once enough bytes are gathered; the last file read may overshoot and is cut
    // below.
    if (text.size() >= size) break;
    const Bytes content = ReadWholeFile(file);
    text.insert(text.end(), content.begin(), content.end());
  }
  if (text.size() > size) text.resize(size);
  return text;
}

Bytes CorpusBinary(std::size_t offset, std::size_t size) {
  std::ifstream file("/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus", std::ios::binary);
  // A missing binary gives an empty result.
  if (!file) return {};
  file.seekg(static_cast<std::streamoff>(offset));
  Bytes data(size);
  file.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
  // When the file ends before offset + size, gcount gives how many bytes read() delivered, and the
  // buffer shrinks to that count.
  data.resize(static_cast<std::size_t>(file.gcount()));
  return data;
}

TAbDeflateHelper PresetHelper(char letter) {
  TAbDeflateHelper helper;
  // The two calls run in this order so the helper ends in the state that preset '0' followed by
  // the letter leaves, the same sequence the ZIP writer uses.
  helper.SelectPreset('0');
  helper.SelectPreset(letter);
  return helper;
}

DeflateOutput DeflateBytes(const Bytes& input, TAbDeflateHelper* helper) {
  MemoryStream source(input);
  MemoryStream dest;
  DeflateOutput output;
  // Deflate's return value is kept as the checksum, which tests compare with ZlibCrc of the input.
  output.checksum = Deflate(&source, &dest, helper);
  output.compressed = dest.Data();
  return output;
}

Bytes ZlibDeflateRaw(const Bytes& data, int level) {
  z_stream z{};
  // Window bits of -15 select raw deflate with a 32 KiB window and no header or trailer, and
  // memory level 8 is zlib's default. A failed check records a test failure but the function still
  // continues.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case compressed size, so the single Z_FINISH call below can
  // finish; the 16 extra bytes are margin.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // total_out is the byte count written, so the resize drops the unused tail.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::uint32_t ZlibCrc(const Bytes& data) {
  // crc32 started from 0 gives the standard CRC-32 of the whole buffer.
  return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

std::optional<Bytes> ZlibInflate(const Bytes& compressed, std::size_t expected_size) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
  // The spare byte means output one byte longer than expected_size reaches its end and shows up as
  // a size mismatch in the caller. Anything longer cannot end within this single call and yields
  // nullopt.
  Bytes out(expected_size + 1);
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  // Input left unconsumed after the final block means the stream did not end where the data ends.
  const bool consumed_all = stream.avail_in == 0;
  inflateEnd(&stream);
  if (result != Z_STREAM_END || !consumed_all) return std::nullopt;
  out.resize(produced);
  return out;
}

std::string Hex(const Bytes& bytes, std::size_t limit) {
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Every byte except the first is preceded by a space, and digits holds at most three
    // characters plus the terminator. Example: {0x0A, 0xFF} gives "0A FF".
    std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += digits;
  }
  // With the default limit of 64, a 100-byte input prints 64 bytes followed by " ...".
  if (bytes.size() > limit) text += " ...";
  return text;
}

}  // namespace kovlin::test
