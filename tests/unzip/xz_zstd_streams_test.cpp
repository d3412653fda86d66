// The xz and Zstandard streams against the real programs: what xz, zstd, pzstd and Python's lzma
// write reads back byte for byte (every integrity check, concatenated streams and frames,
// skippable frames); damage, a cut-short stream, trailing garbage and a header that asks for too
// much memory fail; what we write passes `xz -t` and `zstd -t` and does not depend on the
// thread count.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/xz_streams.h"
#include "unzip/zstd_streams.h"

namespace kovlin {
namespace {

using test::Quoted;
using test::TempDir;

enum class Codec { kXz, kZstd };

// Text and incompressible bytes, large enough for several of xz's 64 KiB test blocks.
std::string Content() {
  std::mt19937 random(7);
  std::string bytes(300000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return test::SampleText(700000) + bytes + std::string(50000, '\0');
}

std::string Decode(Codec codec, const std::string& compressed) {
  MemoryStream source(std::vector<std::uint8_t>(compressed.begin(), compressed.end()));
  std::unique_ptr<DecompressingStream> decoded;
  if (codec == Codec::kXz) {
    decoded = std::make_unique<XzDecompressionStream>(source);
  } else {
    decoded = std::make_unique<ZstdDecompressionStream>(source);
  }
  MemoryStream output;
  CopyDecodedContent(*decoded, output);
  return {output.Data().begin(), output.Data().end()};
}

// The error text decoding raises, "" when it raises none.
std::string DecodeError(Codec codec, const std::string& compressed) {
  try {
    Decode(codec, compressed);
  } catch (const ECodecError& error) {
    return error.what();
  }
  return "";
}

std::string Encode(Codec codec, const std::string& content, int threads) {
  MemoryStream target;
  {
    std::unique_ptr<CompressingStream> stream;
    if (codec == Codec::kXz) {
      stream = std::make_unique<XzCompressionStream>(target, 6, threads);
    } else {
      stream = std::make_unique<ZstdCompressionStream>(target, 3, threads);
    }
    // Uneven writes, as an archive's writer makes them.
    for (std::size_t at = 0; at < content.size(); at += 70001) {
      stream->WriteBuffer(content.data() + at, static_cast<std::int64_t>(std::min<std::size_t>(
                                                   70001, content.size() - at)));
    }
    stream->Finish();
  }
  return {target.Data().begin(), target.Data().end()};
}

// What a shell command makes of the content in "in" (its standard output).
std::string PeerOutput(const TempDir& dir, const std::string& command) {
  const auto run = test::RunCommand("cd " + Quoted(dir.Path()) + " && " + command + " > out");
  EXPECT_EQ(run.status, 0) << command << ": " << run.output;
  return test::ReadFile(dir / "out");
}

TEST(XzZstdStreams, ReadWhatThePeersWrite) {
  TempDir dir;
  const std::string content = Content();
  dir.WriteFile("in", content);
  dir.WriteFile("half", content.substr(0, content.size() / 2));
  dir.WriteFile("rest", content.substr(content.size() / 2));
  struct Case {
    Codec codec;
    std::string command;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Codec::kXz, "xz -T1 -c in", content},
      {Codec::kXz, "xz -T1 -C crc32 -c in", content},
      {Codec::kXz, "xz -T1 -C sha256 -c in", content},
      {Codec::kXz, "xz -T1 -C none -c in", content},
      // Blocks that carry their sizes: the threaded decoder's case.
      {Codec::kXz, "xz -T2 --block-size=65536 -c in", content},
      {Codec::kXz, "(xz -c half; xz -c rest)", content},
      {Codec::kXz, "(xz -c half; printf '\\0\\0\\0\\0'; xz -c rest)", content},
      {Codec::kXz,
       "python3 -c 'import lzma,sys; "
       "sys.stdout.buffer.write(lzma.compress(open(\"in\",\"rb\").read()))'",
       content},
      {Codec::kXz, "xz -c /dev/null", ""},
      {Codec::kZstd, "zstd -q -c in", content},
      {Codec::kZstd, "zstd -q --no-check -c in", content},
      {Codec::kZstd, "zstd -q -19 --long=27 -c in", content},
      {Codec::kZstd, "(zstd -q -c half; zstd -q -c rest)", content},
      {Codec::kZstd, "pzstd -q -p 2 -c in", content},
      {Codec::kZstd, "cat in | zstd -q -c", content},
      {Codec::kZstd, "zstd -q -c < /dev/null", ""},
      // A skippable frame (magic 0x184D2A5E, 4 bytes of length, then that much) in front.
      {Codec::kZstd, "(printf '\\136\\52\\115\\30\\3\\0\\0\\0abc'; zstd -q -c in)", content},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string compressed = PeerOutput(dir, c.command);
    std::string decoded;
    ASSERT_NO_THROW(decoded = Decode(c.codec, compressed));
    EXPECT_TRUE(decoded == c.expected) << decoded.size() << " bytes against " << c.expected.size();
  }
}

TEST(XzZstdStreams, DamageFails) {
  TempDir dir;
  dir.WriteFile("in", Content());
  for (const Codec codec : {Codec::kXz, Codec::kZstd}) {
    const std::string good =
        PeerOutput(dir, codec == Codec::kXz ? "xz -T1 -c in" : "zstd -q -c in");
    SCOPED_TRACE(codec == Codec::kXz ? "xz" : "zstd");
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x55;
    EXPECT_NE(DecodeError(codec, flipped), "") << "a flipped byte in the middle";
    std::string check = good;
    check[check.size() - (codec == Codec::kXz ? 20 : 2)] ^= 0x01;
    EXPECT_NE(DecodeError(codec, check), "") << "the integrity check itself altered";
    EXPECT_NE(DecodeError(codec, good.substr(0, good.size() - 1)), "") << "the last byte cut";
    EXPECT_NE(DecodeError(codec, good.substr(0, good.size() / 3)), "") << "a third left";
    EXPECT_NE(DecodeError(codec, good + "garbage!"), "") << "trailing garbage";
    EXPECT_NE(DecodeError(codec, ""), "") << "nothing at all";
  }
  EXPECT_EQ(DecodeError(Codec::kXz, PeerOutput(dir, "xz -T1 -c in").substr(0, 100)),
            "xz: unexpected end of input");
  EXPECT_EQ(DecodeError(Codec::kZstd, PeerOutput(dir, "zstd -q -c in").substr(0, 100)),
            "zstd: unexpected end of input");
}

// A header that asks for more memory than the limits fails before the memory is taken.
TEST(XzZstdStreams, HugeDictionariesAndWindowsAreRefused) {
  TempDir dir;
  dir.WriteFile("in", "a little text\n");
  // xz: the single block's header (after the 12-byte stream header) has no sizes, so its LZMA2
  // property byte stands at offset 16; 40 asks for a 4 GiB dictionary. The header's CRC-32
  // (offsets 20 to 23, over 12 to 19) is made again, so only the size is wrong.
  std::string xz = PeerOutput(dir, "xz -T1 -c in");
  ASSERT_EQ(xz[13], 0) << "a block header without sizes";
  xz[16] = 40;
  const std::uint32_t crc = test::Crc32Of(std::string_view(xz).substr(12, 8));
  for (int i = 0; i < 4; ++i) xz[20 + i] = static_cast<char>(crc >> (8 * i));
  EXPECT_EQ(DecodeError(Codec::kXz, xz), "xz: the data needs more memory than the decoder's limit");
  // zstd: a frame from a pipe keeps the window it was made with; 2^28 is past the limit, as the
  // zstd program itself refuses without --memory.
  const std::string zstd = PeerOutput(dir, "cat in | zstd -q --long=28 -c");
  EXPECT_NE(DecodeError(Codec::kZstd, zstd), "");
  EXPECT_NE(test::RunCommand("cd " + Quoted(dir.Path()) + " && zstd -q -t out").status, 0);
}

TEST(XzZstdStreams, WhatWeWritePassesThePeersAndIgnoresTheThreadCount) {
  TempDir dir;
  const std::string content = Content() + Content();
  for (const Codec codec : {Codec::kXz, Codec::kZstd}) {
    const bool xz = codec == Codec::kXz;
    SCOPED_TRACE(xz ? "xz" : "zstd");
    const std::string one = Encode(codec, content, 1);
    EXPECT_TRUE(one == Encode(codec, content, 2)) << "one thread against two";
    EXPECT_TRUE(one == Encode(codec, content, 4)) << "one thread against four";
    const std::string path = dir.WriteFile(xz ? "ours.xz" : "ours.zst", one);
    const auto tested =
        test::RunCommand(std::string(xz ? "xz" : "zstd -q") + " -t " + Quoted(path));
    EXPECT_EQ(tested.status, 0) << tested.output;
    const auto decoded = test::RunCommand(std::string(xz ? "xz" : "zstd -q") + " -dc " +
                                          Quoted(path) + " > " + Quoted(dir / "back"));
    EXPECT_EQ(decoded.status, 0) << decoded.output;
    EXPECT_TRUE(test::ReadFile(dir / "back") == content);
    EXPECT_TRUE(Decode(codec, one) == content);
    EXPECT_TRUE(Decode(codec, Encode(codec, "", 2)).empty()) << "an empty content";
  }
  // The integrity checks are there: xz names CRC-64, zstd's frame carries its checksum.
  const auto listed = test::RunCommand("xz -lv " + Quoted(dir / "ours.xz"));
  EXPECT_NE(listed.output.find("CRC64"), std::string::npos) << listed.output;
  const auto framed = test::RunCommand("zstd -lv " + Quoted(dir / "ours.zst"));
  EXPECT_NE(framed.output.find("Check: XXH64"), std::string::npos) << framed.output;
}

TEST(XzZstdStreams, SeekingForwardSkipsAndZeroStartsAgain) {
  const std::string content = Content();
  for (const Codec codec : {Codec::kXz, Codec::kZstd}) {
    SCOPED_TRACE(codec == Codec::kXz ? "xz" : "zstd");
    const std::string packed = Encode(codec, content, 2);
    MemoryStream source(std::vector<std::uint8_t>(packed.begin(), packed.end()));
    std::unique_ptr<DecompressingStream> decoded;
    if (codec == Codec::kXz) {
      decoded = std::make_unique<XzDecompressionStream>(source);
    } else {
      decoded = std::make_unique<ZstdDecompressionStream>(source);
    }
    std::string piece(10, '\0');
    decoded->Seek(500000, soBeginning);
    decoded->ReadBuffer(piece.data(), 10);
    EXPECT_EQ(piece, content.substr(500000, 10));
    EXPECT_EQ(decoded->Position(), 500010);
    decoded->Seek(0, soBeginning);
    decoded->ReadBuffer(piece.data(), 10);
    EXPECT_EQ(piece, content.substr(0, 10));
    EXPECT_THROW(decoded->Seek(2, soBeginning), ECodecError) << "backwards";
  }
}

}  // namespace
}  // namespace kovlin
