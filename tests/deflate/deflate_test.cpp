#include "deflate/deflate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "deflate/crc32.h"
#include "deflate/deflate_blocks.h"
#include "deflate/deflate_exceptions.h"
#include "deflate/input_window.h"
#include "deflate/lz_stream.h"
#include "deflate/out_bit_stream.h"
#include "platform/exceptions.h"
#include "tests/deflate/deflate_test_support.h"
#include "tests/deflate/reference_deflate.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

namespace kovlin {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Concat;
using test::DataKind;

std::uint32_t Crc32Of(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCrc32(crc, data.data(), static_cast<std::int64_t>(data.size()));
  return ~crc;
}

// ---- The smallest cases, byte for byte.

TEST(Deflate, EmptyInputIsOneFixedBlockWithOnlyTheEndSymbol) {
  const auto output = test::DeflateBytes({}, nullptr);
  EXPECT_EQ(output.compressed, (Bytes{0x03, 0x00}));
  EXPECT_EQ(output.checksum, 0u);
}

// A literal 'a', then a match of 9 at distance 1 held back one step by lazy evaluation and
// emitted when the next search fails, then the end symbol: all in one final fixed block.
TEST(Deflate, TenEqualBytesAreALiteralAndOneMatch) {
  const Bytes input(10, 'a');
  const auto output = test::DeflateBytes(input, nullptr);
  EXPECT_EQ(output.compressed, (Bytes{0x4B, 0x84, 0x03, 0x00}));
  EXPECT_EQ(output.checksum, Crc32Of(input));
}

TEST(Deflate, StoredOnlyWritesByteAlignedStoredBlocks) {
  TAbDeflateHelper helper;
  helper.SetOptions(OptionStoredBlocks);
  const Bytes ten(10, 'a');
  EXPECT_EQ(test::DeflateBytes(ten, &helper).compressed,
            Concat({{0x01, 0x0A, 0x00, 0xF5, 0xFF}, ten}));
  EXPECT_EQ(test::DeflateBytes({}, &helper).compressed, (Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}));

  // Blocks of 65535 bytes, only the last one final.
  const Bytes big = test::MakeData(DataKind::kRandom, 65535 * 2 + 7, 1);
  const auto output = test::DeflateBytes(big, &helper);
  ASSERT_EQ(output.compressed.size(), big.size() + 3 * 5);
  EXPECT_EQ(Bytes(output.compressed.begin(), output.compressed.begin() + 5),
            (Bytes{0x00, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(Bytes(output.compressed.begin() + 65540, output.compressed.begin() + 65545),
            (Bytes{0x00, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(Bytes(output.compressed.begin() + 131080, output.compressed.begin() + 131085),
            (Bytes{0x01, 0x07, 0x00, 0xF8, 0xFF}));
  EXPECT_EQ(output.checksum, Crc32Of(big));
  EXPECT_EQ(test::ZlibInflate(output.compressed, big.size()), big);
}

TEST(Deflate, ChecksumIsAdler32WhenAsked) {
  TAbDeflateHelper helper;
  helper.SetOptions(0x0F | OptionAdler32);
  const Bytes input = BytesOf("abc");
  EXPECT_EQ(test::DeflateBytes(input, &helper).checksum, 0x024D0127u);
  helper.SetOptions(OptionStoredBlocks | OptionAdler32);
  EXPECT_EQ(test::DeflateBytes(input, &helper).checksum, 0x024D0127u);
}

// ---- The encoder against its plain transcription.

struct Setting {
  std::string name;
  TAbDeflateHelper helper;
};

std::vector<Setting> AllSettings() {
  std::vector<Setting> settings;
  for (const char letter : {'0', '2', 'f', 'n', 's', 'x'})
    settings.push_back({std::string("preset ") + letter, test::PresetHelper(letter)});
  settings.push_back({"new helper", TAbDeflateHelper()});
  const struct {
    const char* name;
    std::uint32_t options;
  } option_sets[] = {
      {"fixed only, lazy", OptionStaticBlocks | OptionLazyMatching},
      {"fixed only, greedy", OptionStaticBlocks},
      {"dynamic only, lazy", OptionDynamicBlocks | OptionLazyMatching},
      {"dynamic only, greedy", OptionDynamicBlocks},
      {"fixed or dynamic", OptionStaticBlocks | OptionDynamicBlocks},
      {"stored or fixed", OptionStoredBlocks | OptionStaticBlocks},
  };
  for (const auto& set : option_sets) {
    TAbDeflateHelper helper = test::PresetHelper('n');
    helper.SetOptions(set.options);
    settings.push_back({set.name, helper});
  }
  {
    TAbDeflateHelper helper = test::PresetHelper('n');
    helper.SetGoodEnoughLength(-1);
    helper.SetChainSearchLimit(7);
    helper.SetLazyCutoffLength(-1);
    settings.push_back({"unlimited lengths, chain 7", helper});
  }
  {
    TAbDeflateHelper helper = test::PresetHelper('n');
    helper.SetOptions(0x0F | OptionAdler32);
    helper.SetHistorySize(4096);
    settings.push_back({"history 4096, Adler-32", helper});
  }
  for (const int history : {32768, 65536, 1024}) {
    TAbDeflateHelper helper = test::PresetHelper('x');
    helper.SetOptions(0x0F | OptionDeflate64);
    helper.SetHistorySize(history);
    settings.push_back({"Deflate64, history " + std::to_string(history), helper});
  }
  {
    TAbDeflateHelper helper = test::PresetHelper('s');
    helper.SetOptions(OptionStaticBlocks | OptionDeflate64);
    helper.SetHistorySize(65536);
    settings.push_back({"Deflate64 fixed only", helper});
  }
  return settings;
}

void ExpectSameAsReference(const Bytes& input, const Setting& setting, const std::string& what) {
  TAbDeflateHelper helper;
  helper.CopySettingsFrom(setting.helper);
  const auto output = test::DeflateBytes(input, &helper);
  const auto expected = test::ReferenceDeflate(input, &setting.helper);
  ASSERT_EQ(output.compressed, expected.compressed) << setting.name << ", " << what;
  ASSERT_EQ(output.checksum, expected.checksum) << setting.name << ", " << what;
}

// Lengths around the block, buffer and window boundaries, for every setting (every third in a
// debug build), each with two kinds of data in turn (one in a debug build).
TEST(Deflate, MatchesTheReferenceTranscriptionEverywhere) {
  const std::size_t lengths[] = {0, 1, 2, 3, 4, 257, 258, 259, 4097, 16385, 32769, 65537, 70000};
  const std::size_t kinds_per_length = test::kFullVolume ? 2 : 1;
  const auto settings = AllSettings();
  std::uint32_t seed = 100;
  for (std::size_t s = 0; s < settings.size(); s += test::kFullVolume ? 1 : 3) {
    const Setting& setting = settings[s];
    for (const std::size_t length : lengths) {
      for (std::size_t k = 0; k < kinds_per_length; ++k) {
        const auto kind = static_cast<DataKind>((seed + 2 * k) % 4);
        ExpectSameAsReference(
            test::MakeData(kind, length, ++seed), setting,
            std::string(test::DataKindName(kind)) + " of " + std::to_string(length));
      }
    }
  }
}

// Mixtures that change character within a block, in random lengths; and real text and code,
// long enough for the Deflate64 window to slide.
TEST(Deflate, MatchesTheReferenceOnMixedAndRealData) {
  std::mt19937 random(7);
  const auto settings = AllSettings();
  const int rounds = test::kFullVolume ? 18 : 6;
  for (int round = 0; round < rounds; ++round) {
    Bytes input;
    const std::size_t target = random() % 150000;
    while (input.size() < target) {
      const auto kind = static_cast<DataKind>(random() % 4);
      const Bytes part = test::MakeData(kind, random() % 20000, random());
      input.insert(input.end(), part.begin(), part.end());
    }
    ExpectSameAsReference(input, settings[static_cast<std::size_t>(round) % settings.size()],
                          "mixture " + std::to_string(round));
  }
  const std::size_t size = test::kFullVolume ? 200000 : 30000;
  const Bytes text = test::CorpusText(size);
  const Bytes code = test::CorpusBinary(1 << 20, size);
  if (text.empty() || code.empty()) GTEST_SKIP() << "the benchmark corpus is not installed";
  for (std::size_t i = 0; i < settings.size(); i += test::kFullVolume ? 1 : 2) {
    ExpectSameAsReference(i % 2 == 0 ? text : code, settings[i],
                          i % 2 == 0 ? "corpus text" : "corpus binary");
  }
}

// ---- The text check.

// Bytes 1..255 in which no three consecutive bytes occur twice, so nothing in them matches.
Bytes NoRepeats(std::size_t size, std::uint8_t first, std::uint32_t seed) {
  Bytes data;
  std::mt19937 random(seed);
  std::vector<bool> seen(1 << 24);
  data.push_back(first);
  data.push_back(static_cast<std::uint8_t>(1 + random() % 255));
  while (data.size() < size) {
    const auto next = static_cast<std::uint8_t>(1 + random() % 255);
    const std::size_t triple = std::size_t{data[data.size() - 2]} << 16 | data.back() << 8 | next;
    if (seen[triple]) continue;
    seen[triple] = true;
    data.push_back(next);
  }
  return data;
}

// Nothing to match, so a first block passes through exactly 1024 bytes, all literals.
Bytes LiteralPrefix(std::uint8_t first) { return NoRepeats(1024, first, 3); }

// Forty lines that share their first bytes, then the first one again: its full match lies 40
// candidates down the hash chain, found only with the doubled chain limit of 64.
Bytes DeepMatch() {
  Bytes data;
  std::mt19937 random(5);
  std::vector<Bytes> lines;
  for (int i = 0; i < 40; ++i) {
    Bytes line = BytesOf("QQQ");
    for (int j = 0; j < 30; ++j) line.push_back(static_cast<std::uint8_t>('a' + random() % 26));
    lines.push_back(line);
    data.insert(data.end(), line.begin(), line.end());
  }
  data.insert(data.end(), lines[0].begin(), lines[0].end());
  return data;
}

// Tuned by hand, so the letter is '?' (setting a value a helper already holds changes nothing, so
// the values of another preset are replaced).
TAbDeflateHelper HandTuned(int good, int chain, int lazy) {
  TAbDeflateHelper helper = test::PresetHelper('x');
  helper.SetGoodEnoughLength(good);
  helper.SetChainSearchLimit(chain);
  helper.SetLazyCutoffLength(lazy);
  return helper;
}

TEST(Deflate, TextCheckDoublesTheNormalPresetWhenABlockPassesExactly1024Bytes) {
  const Bytes text = Concat({LiteralPrefix('x'), DeepMatch()});
  TAbDeflateHelper normal = test::PresetHelper('n');
  TAbDeflateHelper doubled = HandTuned(32, 64, 48);
  TAbDeflateHelper plain = HandTuned(16, 32, 24);
  const Bytes with_check = test::DeflateBytes(text, &normal).compressed;
  EXPECT_EQ(with_check, test::DeflateBytes(text, &doubled).compressed);
  EXPECT_NE(with_check, test::DeflateBytes(text, &plain).compressed);
  EXPECT_EQ(normal.PresetLetter(), 'n') << "the caller's helper is never tuned";

  // A zero byte among the literals keeps the values.
  const Bytes binary = Concat({LiteralPrefix(0), DeepMatch()});
  normal = test::PresetHelper('n');
  EXPECT_EQ(test::DeflateBytes(binary, &normal).compressed,
            test::DeflateBytes(binary, &plain).compressed);

  // So does a block that jumps over 1024: the prefix ends in a 16-byte match from 1014 to 1030.
  Bytes jumping = LiteralPrefix('x');
  jumping.resize(1014);
  jumping.insert(jumping.end(), jumping.begin() + 500, jumping.begin() + 516);
  jumping = Concat({jumping, DeepMatch()});
  normal = test::PresetHelper('n');
  EXPECT_EQ(test::DeflateBytes(jumping, &normal).compressed,
            test::DeflateBytes(jumping, &plain).compressed);

  // Other presets are never doubled.
  TAbDeflateHelper two = test::PresetHelper('2');
  EXPECT_EQ(test::DeflateBytes(text, &two).compressed,
            test::DeflateBytes(text, &(plain = HandTuned(8, 32, 16))).compressed);
}

// An unlimited chain on periodic data: the current position's chain slot is also that of the
// position a whole history back, so walks come round to candidates they have seen, and would go
// round until two billion candidates were spent. They end at the first repeat instead, with the
// same result.
TEST(Deflate, UnlimitedChainsEndWhenTheyComeRound) {
  // The period divides the history, so a whole history back lies on every chain.
  const Bytes period = test::MakeData(DataKind::kRandom, 128, 16);
  Bytes input;
  for (int copy = 0; copy < 50; ++copy) {
    input.insert(input.end(), period.begin(), period.end());
    input[input.size() - 1 - (copy * 61) % period.size()] ^= static_cast<std::uint8_t>(copy + 1);
  }
  for (const int history : {256, 4096}) {
    TAbDeflateHelper helper;
    helper.SetOptions(0x0F | OptionAdler32);
    helper.SetHistorySize(history);
    helper.SetChainSearchLimit(-1);
    helper.SetGoodEnoughLength(4);
    helper.SetLazyCutoffLength(-1);
    ExpectSameAsReference(input, {"unlimited chain", helper}, "history " + std::to_string(history));
    TAbDeflateHelper copy;
    copy.CopySettingsFrom(helper);
    EXPECT_EQ(test::ZlibInflate(test::DeflateBytes(input, &copy).compressed, input.size()), input);
  }
}

// ---- Stored blocks within the modelling encoder.

// A block of 100,000 input bytes written as stored becomes a block of 65535 bytes and one of the
// rest, re-read from the source; only the last is final, and only in the final block.
TEST(Deflate, StoredBlocksOver65535BytesAreSplit) {
  const Bytes data = test::MakeData(DataKind::kRandom, 100000, 15);
  for (const bool final : {true, false}) {
    MemoryStream source(data);
    TAbDfInputWindow window(&source, 0, 65536, 32, true, true, nullptr);
    TAbDfLZStream tokens(&window, nullptr, true);
    tokens.AppendLiteral(data[0]);
    tokens.AppendMatch(50000, 1);  // the tokens do not matter, only the bytes they cover
    tokens.AppendMatch(49999, 1);
    MemoryStream dest;
    std::vector<std::uint8_t> buffer;
    {
      TAbDfOutBitStream out(&dest);
      out.WriteBits(5, 3);  // something before, so the header is not byte-aligned
      WriteStoredBlock(tokens, out, final, buffer);
    }
    const Bytes expected =
        Concat({{0x05, 0xFF, 0xFF, 0x00, 0x00},
                Bytes(data.begin(), data.begin() + 65535),
                {static_cast<std::uint8_t>(final ? 1 : 0), 0xA1, 0x86, 0x5E, 0x79},
                Bytes(data.begin() + 65535, data.end())});
    ASSERT_EQ(dest.Data().size(), expected.size());
    EXPECT_TRUE(dest.Data() == expected) << test::Hex(dest.Data());
  }
}

// ---- Matches the encoder refuses.

TEST(Deflate, ShortMatchesFarBackAreLiterals) {
  // The first three bytes again 5004 bytes later: a 3-byte match beyond 4096 is not worth it.
  Bytes input = NoRepeats(5004, 'X', 11);
  input.insert(input.end(), {input[0], input[1], input[2]});
  TAbDeflateHelper helper;
  helper.SetOptions(OptionStaticBlocks);
  const Bytes far = test::DeflateBytes(input, &helper).compressed;
  // All literals: 3 header bits, 8 or 9 bits per byte, 7 end bits.
  std::size_t literal_bits = 3 + 7;
  for (const std::uint8_t byte : input) literal_bits += byte < 144 ? 8 : 9;
  EXPECT_EQ(far.size(), (literal_bits + 7) / 8);
  EXPECT_EQ(test::ZlibInflate(far, input.size()), input);
}

TEST(Deflate, FarDistancesWithoutDeflate64AreAPreconditionFailure) {
  const Bytes head = test::MakeData(DataKind::kRandom, 40000, 9);
  const Bytes input = Concat({head, Bytes(head.begin(), head.begin() + 1000)});
  for (const std::uint32_t options : {OptionStaticBlocks, OptionDynamicBlocks}) {
    TAbDeflateHelper helper;
    helper.SetOptions(options | OptionLazyMatching);
    helper.SetHistorySize(65536);
    try {
      test::DeflateBytes(input, &helper);
      ADD_FAILURE() << "no failure with options " << options;
    } catch (const AssertionFailure& failure) {
      EXPECT_STREQ(
          failure.what(),
          "TAbDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
    }
    helper.SetOptions(options | OptionLazyMatching | OptionDeflate64);
    const std::size_t reaching = test::DeflateBytes(input, &helper).compressed.size();
    helper.SetHistorySize(32768);
    const std::size_t short_of_it = test::DeflateBytes(input, &helper).compressed.size();
    EXPECT_LT(reaching + 900, short_of_it) << "the far match is used";
  }
}

// ---- The call itself.

TEST(Deflate, Preconditions) {
  MemoryStream stream;
  const auto expect_failure = [](auto call, const char* message) {
    try {
      call();
      ADD_FAILURE() << "no failure: " << message;
    } catch (const AssertionFailure& failure) {
      EXPECT_STREQ(failure.what(), message);
    }
  };
  expect_failure([&] { Deflate(nullptr, &stream, nullptr); },
                 "Deflate: aSource stream cannot be nil");
  expect_failure([&] { Deflate(&stream, nullptr, nullptr); },
                 "Deflate: aDest stream cannot be nil");
  TAbDeflateHelper helper;
  helper.SetOptions(OptionLazyMatching | OptionDeflate64);
  expect_failure([&] { Deflate(&stream, &stream, &helper); },
                 "Deflate: aHelper.Options must enable some kind of archiving");
  helper.SetOptions(0x0F);
  helper.SetHistorySize(3000);
  expect_failure([&] { Deflate(&stream, &stream, &helper); },
                 "TAbDfInputWindow.Create: the history size must be a power of two up to 65536");
}

TEST(Deflate, ResultCountsCoverOnlyWhatThisCallReadAndWrote) {
  const Bytes input = test::MakeData(DataKind::kText, 50000, 4);
  for (const std::uint32_t options : {0x0Fu, OptionStoredBlocks}) {
    MemoryStream source(Concat({BytesOf("prefix"), input}));
    source.SetPosition(6);
    MemoryStream dest(BytesOf("head"));
    dest.Seek(0, soEnd);
    TAbDeflateHelper helper;
    helper.SetOptions(options);
    Deflate(&source, &dest, &helper);
    EXPECT_EQ(helper.UncompressedBytes(), 50000);
    EXPECT_EQ(helper.CompressedBytes(), static_cast<std::int64_t>(dest.Data().size()) - 4);
    const Bytes compressed(dest.Data().begin() + 4, dest.Data().end());
    EXPECT_EQ(test::ZlibInflate(compressed, input.size()), input) << options;
  }
}

// Stored blocks re-read the source; a source that did not start at offset 0 is re-read where the
// deflated data really lies.
TEST(Deflate, StoredBlocksAreReReadFromWhereTheSourceStarted) {
  const Bytes input = test::MakeData(DataKind::kRandom, 100000, 8);
  MemoryStream source(Concat({test::MakeData(DataKind::kText, 777, 1), input}));
  source.SetPosition(777);
  MemoryStream dest;
  Deflate(&source, &dest, nullptr);
  EXPECT_LT(dest.Data().size(), input.size() + 100) << "stored blocks were chosen";
  EXPECT_EQ(test::ZlibInflate(dest.Data(), input.size()), input);
  EXPECT_EQ(source.Position(), 777 + 100000);
}

// A source that hands out a few bytes per read is read to its end.
class TricklingStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  std::int64_t Read(void* buffer, std::int64_t count) override {
    return MemoryStream::Read(buffer, std::min<std::int64_t>(count, 1000));
  }
};

TEST(Deflate, SourcesThatDeliverLessThanAskedAreReadToTheirEnd) {
  const Bytes input = test::MakeData(DataKind::kText, 200000, 12);
  TricklingStream source(input);
  MemoryStream dest;
  const std::uint32_t checksum = Deflate(&source, &dest, nullptr);
  EXPECT_EQ(dest.Data(), test::DeflateBytes(input, nullptr).compressed);
  EXPECT_EQ(checksum, Crc32Of(input));
}

TEST(Deflate, StoredOnlyTakesSourceSizeBytesWhenProgressIsReported) {
  const Bytes input = test::MakeData(DataKind::kText, 100000, 6);
  TAbDeflateHelper helper;
  helper.SetOptions(OptionStoredBlocks);
  std::vector<int> reports;
  helper.OnProgressPercent = [&](int percent) { reports.push_back(percent); };

  helper.SetSourceSize(70000);
  auto output = test::DeflateBytes(input, &helper);
  EXPECT_EQ(helper.UncompressedBytes(), 70000);
  EXPECT_EQ(test::ZlibInflate(output.compressed, 70000),
            Bytes(input.begin(), input.begin() + 70000));
  EXPECT_EQ(reports, (std::vector<int>{94, 100}));

  // A source shorter than promised ends the stream where its data ends.
  reports.clear();
  helper.SetSourceSize(150000);
  output = test::DeflateBytes(input, &helper);
  EXPECT_EQ(helper.UncompressedBytes(), 100000);
  EXPECT_EQ(test::ZlibInflate(output.compressed, input.size()), input);
  EXPECT_EQ(reports, (std::vector<int>{44, 67}));
  EXPECT_EQ(output.checksum, Crc32Of(input));
}

// Every time the consumed count becomes a multiple of 4096; random data advances one byte at a
// time, so none is stepped over (the last two bytes are taken without counting).
TEST(Deflate, ProgressIsReportedAtEveryMultipleOf4096) {
  const Bytes input = NoRepeats(5 * 4096 + 2, 1, 10);
  for (const std::int64_t size : {std::int64_t{-1}, std::int64_t{40960}, std::int64_t{0}}) {
    TAbDeflateHelper helper;
    helper.SetSourceSize(size);
    std::vector<int> reports;
    helper.OnProgressPercent = [&](int percent) { reports.push_back(percent); };
    test::DeflateBytes(input, &helper);
    if (size == -1)
      EXPECT_EQ(reports, (std::vector<int>{20, 40, 60, 80, 100}));
    else if (size == 0)
      EXPECT_EQ(reports, (std::vector<int>{0, 0, 0, 0, 0}));
    else
      EXPECT_EQ(reports, (std::vector<int>{10, 20, 30, 40, 50}));
  }
  // Without an event SourceSize plays no part.
  TAbDeflateHelper helper;
  helper.SetSourceSize(12345);
  EXPECT_EQ(test::DeflateBytes(input, &helper).compressed,
            test::DeflateBytes(input, nullptr).compressed);
}

TEST(Deflate, AnExceptionFromTheProgressEventPassesThrough) {
  const Bytes input = test::MakeData(DataKind::kRandom, 3 * 65536, 10);
  for (const std::uint32_t options : {0x0Fu, OptionStoredBlocks}) {
    TAbDeflateHelper helper;
    helper.SetOptions(options);
    helper.SetSourceSize(-1);
    helper.OnProgressPercent = [](int percent) {
      if (percent >= 30) throw EAbAbortProgress("stopped");
    };
    EXPECT_THROW(test::DeflateBytes(input, &helper), EAbAbortProgress);
  }
}

class RefusingStream : public MemoryStream {
 public:
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
};

TEST(Deflate, ADestinationThatTakesNothingIsADeflateError) {
  const Bytes input = test::MakeData(DataKind::kText, 1000, 2);
  MemoryStream source(input);
  RefusingStream dest;
  try {
    Deflate(&source, &dest, nullptr);
    ADD_FAILURE() << "no failure";
  } catch (const EAbDeflateError& error) {
    EXPECT_STREQ(error.what(),
                 "Rizozoza deflate error. (Internal cause: could not write to the output stream "
                 "[TAbDfInBitStream.obsEmptyBuffer])");
  }
  // The stored-only writer writes straight to the stream and reports the stream's own error.
  source.SetPosition(0);
  TAbDeflateHelper helper;
  helper.SetOptions(OptionStoredBlocks);
  try {
    Deflate(&source, &dest, &helper);
    ADD_FAILURE() << "no failure";
  } catch (const StreamError& error) {
    EXPECT_STREQ(error.what(), "Stream write error");
  }
}

TEST(Deflate, WritesTheTwoLogLines) {
  test::TempDir folder;
  TAbDeflateHelper helper;
  helper.SetLogFileName(folder / "deflate.log");
  test::DeflateBytes(BytesOf("some text, some text"), &helper);
  EXPECT_EQ(test::ReadFile(folder / "deflate.log"),
            "DEFLATING STREAM...\r\nNeed to recompile the app with UseLogging turned on\r\n");
}

}  // namespace
}  // namespace kovlin
