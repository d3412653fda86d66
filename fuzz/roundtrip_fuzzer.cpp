// Deflate, then inflate, with settings taken from the input's first bytes. Checks that the
// encoder's output is byte for byte the plain transcription's, that our Inflate (and, for plain
// deflate, zlib) gives back the input, and that the checksums and counts agree.
//
// Input layout: 4 setting bytes, then the data.
//   byte 0: preset ('0', '2', 'f', 'n', 's', 'x', or a new helper) and the Deflate64 and
//           Adler-32 bits
//   byte 1: the options' block kinds and lazy bit (0: as the preset leaves them)
//   byte 2: the history size (a power of two) and an input expansion
//   byte 3: hand-set tuning values (0: the preset's)
// Fuzzers make short inputs; the expansion repeats the data with small changes so the window
// slides (beyond 49 KiB, or 144 KiB for the 64 KiB window), blocks fill up and matches reach far
// back.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "deflate/adler32.h"
#include "deflate/crc32.h"
#include "deflate/deflate.h"
#include "deflate/inflate.h"
#include "platform/stream.h"
#include "tests/deflate/reference_deflate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "roundtrip_fuzzer: %s\n", what);
  std::abort();
}

kovlin::TAbDeflateHelper Settings(const std::uint8_t* settings) {
  kovlin::TAbDeflateHelper helper;
  static const char kLetters[] = {'0', '2', 'f', 'n', 's', 'x'};
  const int letter = settings[0] % 7;
  if (letter < 6) {
    helper.SelectPreset('0');
    helper.SelectPreset(kLetters[letter]);
  }
  const bool deflate64 = (settings[0] & 0x10) != 0;
  std::uint32_t options = helper.Options();
  if ((settings[1] & 0x0F) != 0 && (settings[1] & 0x07) != 0)
    options = (options & ~0x0Fu) | (settings[1] & 0x0F);
  if (deflate64) options |= kovlin::OptionDeflate64;
  if (settings[0] & 0x20) options |= kovlin::OptionAdler32;
  helper.SetOptions(options);
  // 2^8 .. 2^15, or up to 2^16 with Deflate64.
  const int bits = 8 + (settings[2] & 0x07) + (deflate64 && (settings[2] & 0x08) ? 1 : 0);
  helper.SetHistorySize(1 << bits);
  if (settings[3] != 0) {
    static const int kChains[] = {4, 5, 16, 33, 100, 1000, -1, 7};
    helper.SetGoodEnoughLength((settings[3] & 0x03) == 3 ? -1 : 4 + 20 * (settings[3] & 0x03));
    helper.SetLazyCutoffLength(
        ((settings[3] >> 2) & 0x03) == 3 ? -1 : 4 + 30 * ((settings[3] >> 2) & 0x03));
    helper.SetChainSearchLimit(kChains[(settings[3] >> 4) & 0x07]);
  }
  return helper;
}

// The data repeated with one byte changed per copy, so that long and far matches, slides and
// full blocks occur; up to limit bytes.
Bytes Expand(const std::uint8_t* data, std::size_t size, std::uint8_t how, std::size_t limit) {
  Bytes input(data, data + size);
  const int copies = (how >> 4) * (how >> 4);
  if (size == 0 || copies == 0) return input;
  for (int copy = 0; copy < copies && input.size() < limit; ++copy) {
    input.insert(input.end(), data, data + size);
    input[input.size() - 1 - (copy * 7919u) % size] ^= static_cast<std::uint8_t>(copy + 1);
  }
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const kovlin::TAbDeflateHelper settings = Settings(data);
  // A search may examine up to the chain limit of candidates (no more than there are positions),
  // comparing up to the good-enough length with each, and the plain transcription compares byte
  // by byte: inputs are cut so that this worst case stays near 4e8 byte comparisons.
  const double chain = settings.ChainSearchLimit() == -1 ? 1e9 : settings.ChainSearchLimit();
  const double good =
      settings.GoodEnoughLength() == -1 ? 258 : std::min(settings.GoodEnoughLength(), 258);
  std::size_t limit = 200000;
  while (limit > 1024 &&
         static_cast<double>(limit) * std::min(chain, static_cast<double>(limit)) * good > 4e8)
    limit /= 2;
  Bytes input = Expand(data + 4, size - 4, data[2], limit);
  if (input.size() > limit) input.resize(limit);
  const bool deflate64 = (settings.Options() & kovlin::OptionDeflate64) != 0;
  const bool adler = (settings.Options() & kovlin::OptionAdler32) != 0;

  kovlin::TAbDeflateHelper helper;
  helper.CopySettingsFrom(settings);
  kovlin::MemoryStream source(input);
  kovlin::MemoryStream compressed;
  const std::uint32_t checksum = kovlin::Deflate(&source, &compressed, &helper);
  Require(helper.UncompressedBytes() == static_cast<std::int64_t>(input.size()),
          "uncompressed count");
  Require(helper.CompressedBytes() == static_cast<std::int64_t>(compressed.Data().size()),
          "compressed count");
  std::uint32_t expected = adler ? 1 : 0xFFFFFFFF;
  if (adler) {
    kovlin::UpdateAdler32(expected, input.data(), static_cast<std::int64_t>(input.size()));
  } else {
    kovlin::UpdateCrc32(expected, input.data(), static_cast<std::int64_t>(input.size()));
    expected = ~expected;
  }
  Require(checksum == expected, "checksum of the input");

  const auto reference = kovlin::test::ReferenceDeflate(input, &settings);
  Require(reference.compressed == compressed.Data(), "differs from the plain transcription");
  Require(reference.checksum == checksum, "checksum differs from the plain transcription");

  kovlin::TAbDeflateHelper inflate_helper;
  inflate_helper.SetOptions(settings.Options());
  compressed.SetPosition(0);
  kovlin::MemoryStream plain;
  const std::uint32_t inflated_checksum = kovlin::Inflate(&compressed, &plain, &inflate_helper);
  Require(plain.Data() == input, "Inflate does not give back the input");
  Require(inflated_checksum == checksum, "Inflate's checksum");
  Require(compressed.Position() == static_cast<std::int64_t>(compressed.Data().size()),
          "Inflate stops before the end of the stream");

  if (!deflate64) {
    Bytes out(input.size() + 1);
    z_stream stream{};
    inflateInit2(&stream, -15);
    stream.next_in = const_cast<Bytef*>(compressed.Data().data());
    stream.avail_in = static_cast<uInt>(compressed.Data().size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    Require(result == Z_STREAM_END && out == input, "zlib does not give back the input");
  }
  return 0;
}
