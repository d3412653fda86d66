// Shrunk, reduced and imploded entries made by the test encoders: they decode to their content,
// the real unzip and 7zz accept what the shrink and implode encoders make (neither reads reduce),
// and damaged data that would take a decoder's table beyond its bounds fails the entry.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "tests/interop/peers.h"
#include "tests/support/temp_dir.h"
#include "tests/unzip/old_method_encoders.h"
#include "tests/unzip/zip_builder.h"
#include "unzip/extract_item.h"
#include "unzip/shannon_fano_tree.h"

namespace kovlin {
namespace {

using test::BuildZip;
using test::LoadZip;
using test::LsbBitWriter;
using test::LzToken;
using test::RawEntry;

constexpr std::uint16_t kShrunk = 1;
constexpr std::uint16_t kImploded = 6;
constexpr std::uint16_t kLargeDictionary = 0x0002;  // general purpose bit 1
constexpr std::uint16_t kLiteralTree = 0x0004;      // general purpose bit 2

std::uint16_t ReduceMethod(int factor) { return static_cast<std::uint16_t>(1 + factor); }

RawEntry OldEntry(const std::string& name, const std::string& plain, const std::string& data,
                  std::uint16_t method, std::uint16_t flags = 0) {
  RawEntry entry = test::Entry(name, plain, 0);
  entry.data = data;
  entry.central.version_needed = 10;
  entry.central.method = method;
  entry.central.flags = flags;
  entry.central.compressed = static_cast<std::uint32_t>(data.size());
  entry.local = entry.central;
  return entry;
}

std::string ExtractItem(const test::LoadedZip& zip, int index) {
  MemoryStream out;
  ExtractZipItem(*zip.archive, zip.Item(index), &out);
  return std::string(out.Data().begin(), out.Data().end());
}

std::string ExtractOnly(RawEntry entry) {
  std::vector<RawEntry> entries = {std::move(entry)};
  return ExtractItem(LoadZip(BuildZip(entries)), 0);
}

// Text with long repeats, and bytes of every value with short ones.
std::string Text(std::size_t size) { return test::SampleText(size); }
std::string Binary(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < size) {
    const int run = static_cast<int>(random() % 12);
    const char byte = static_cast<char>(random());
    // Some runs, some repeats of what came shortly before, some noise.
    if (random() % 3 == 0 && bytes.size() > 600) {
      const std::size_t from = bytes.size() - 1 - random() % 600;
      for (int i = 0; i < run + 3; ++i) bytes.push_back(bytes[from + static_cast<std::size_t>(i)]);
    } else {
      bytes.append(static_cast<std::size_t>(run), byte);
      bytes.push_back(static_cast<char>(random()));
    }
  }
  bytes.resize(size);
  return bytes;
}

// Our extraction gives back every entry, and the peers' tests pass the archive.
const std::vector<std::string> kShrinkAndImplodeReaders = {"unzip -t -q", "7zz t -bd"};

void ExpectDecodedByAll(std::vector<RawEntry> entries, const std::vector<std::string>& plains,
                        const std::vector<std::string>& peer_tests) {
  const std::vector<std::uint8_t> bytes = BuildZip(entries);
  const test::LoadedZip zip = LoadZip(bytes);
  for (std::size_t i = 0; i < plains.size(); ++i) {
    EXPECT_EQ(ExtractItem(zip, static_cast<int>(i)), plains[i]) << entries[i].central.name;
  }
  if (peer_tests.empty()) return;
  test::TempDir dir;
  const std::string path = dir.WriteFile("old.zip", std::string(bytes.begin(), bytes.end()));
  for (const std::string& peer : peer_tests) {
    const auto run = test::RunCommand(peer + " " + test::Quoted(path));
    EXPECT_EQ(run.status, 0) << peer << ": " << run.output;
  }
}

TEST(Unshrink, DecodesWhatUnzipAnd7zzAccept) {
  struct Case {
    const char* name;
    std::string plain;
    test::ShrinkOptions options;
    // What the stream must show.
    bool kwkwk = false;
    int max_code_size = 0;  // 0: not checked
    bool full_table = false;
    bool partial_clears = false;
  };
  const std::vector<Case> cases = {
      {"one-byte.txt", "x", {}, false, 9},
      // Each new code is the one written next: the reader meets it before it is defined.
      {"kwkwk.txt", std::string(5000, 'a'), {}, true, 9},
      // 400 KB of text fill all 8192 codes: 13-bit codes, then a partial clear each time the
      // table is full.
      {"full.txt", Text(400000), {}, false, 13, true, true},
      {"binary.bin", Binary(150000, 7), {}, false, 13, true, true},
      // Partial clears long before the table is full.
      {"cleared.txt", Text(60000), {.clear_every = 700}, false, 0, false, true},
  };
  std::vector<RawEntry> entries;
  std::vector<std::string> plains;
  for (const Case& c : cases) {
    test::ShrinkStats stats;
    const std::string data = test::Shrink(c.plain, c.options, &stats);
    if (c.kwkwk) {
      EXPECT_GT(stats.kwkwk_codes, 0) << c.name;
    }
    if (c.max_code_size > 0) {
      EXPECT_EQ(stats.max_code_size, c.max_code_size) << c.name;
    }
    EXPECT_EQ(stats.full_table_codes > 0, c.full_table) << c.name;
    EXPECT_EQ(stats.partial_clears > 0, c.partial_clears) << c.name;
    entries.push_back(OldEntry(c.name, c.plain, data, kShrunk));
    plains.push_back(c.plain);
  }
  ExpectDecodedByAll(entries, plains, kShrinkAndImplodeReaders);
}

TEST(Unshrink, SubCodesOtherThanOneAndTwoChangeNothing) {
  // unzip skips them as well; 7zz refuses them.
  const std::string plain = Text(20000);
  const std::string data = test::Shrink(plain, {.ignored_escape_every = 50});
  ExpectDecodedByAll({OldEntry("ignored.txt", plain, data, kShrunk)}, {plain}, {"unzip -t -q"});
}

TEST(Unshrink, AFullTableTakesNoNewCodeUntilAClear) {
  // Hardly a byte pair repeats, so nearly every code is a literal: the table fills after 7935
  // codes and stays full. unzip refuses such a stream (its writers always clear a full table); 7zz
  // reads it.
  std::string plain;
  for (int a = 0; a < 256 && plain.size() < 12000; ++a) {
    for (int b = a + 1; b < 256 && plain.size() < 12000; ++b) {
      plain.push_back(static_cast<char>(a));
      plain.push_back(static_cast<char>(b));
    }
  }
  test::ShrinkStats stats;
  const std::string data = test::Shrink(plain, {.clear_when_full = false}, &stats);
  EXPECT_GT(stats.full_table_codes, 1000);
  EXPECT_EQ(stats.partial_clears, 0);
  ExpectDecodedByAll({OldEntry("full.bin", plain, data, kShrunk)}, {plain}, {"7zz t -bd"});
}

// Shrunk data carries no end of its own: the decoder runs to the end of the data area. When that
// area decodes to more than the recorded size, the entry lies about its size, and the output is
// stopped at the recorded size instead of growing without bound: a failure of the entry, as a
// CRC-32 mismatch is, not of the archive.
TEST(Unshrink, DataThatDecodesPastTheRecordedSizeFails) {
  const std::string plain = Text(3000);
  RawEntry entry = OldEntry("short.txt", plain, test::Shrink(plain), kShrunk);
  entry.central.uncompressed = entry.local.uncompressed = 1000;
  EXPECT_THROW(ExtractOnly(entry), EAbZipBadCRC);
  entry.central.uncompressed = entry.local.uncompressed = plain.size();
  EXPECT_EQ(ExtractOnly(entry), plain);
}

TEST(Unreduce, DecodesEveryFactorAndFollowerSetSize) {
  std::vector<RawEntry> entries;
  std::vector<std::string> plains;
  const std::string text = Text(70000);
  const std::string binary = Binary(70000, 11);
  for (int factor = 1; factor <= 4; ++factor) {
    // No sets (every byte in 8 bits), sets of one follower (a 1-bit index), and full sets of 32.
    for (int followers : {0, 1, 32}) {
      for (const std::string* plain : {&text, &binary}) {
        const std::string name = "f" + std::to_string(factor) + "-n" + std::to_string(followers) +
                                 (plain == &text ? ".txt" : ".bin");
        test::FollowerSetSizes sizes;
        const std::string data = test::Reduce(test::ReduceTokens(*plain, factor), factor,
                                              {.max_followers = followers}, &sizes);
        EXPECT_GT(sizes[static_cast<std::size_t>(followers)], 0) << name;
        entries.push_back(OldEntry(name, *plain, data, ReduceMethod(factor)));
        plains.push_back(*plain);
      }
    }
  }
  ExpectDecodedByAll(entries, plains, {});  // no peer reads reduce
}

TEST(Unreduce, DecodesTheEscapeAndTheExtremeCopies) {
  for (int factor = 1; factor <= 4; ++factor) {
    SCOPED_TRACE(factor);
    const int mask = 0xFF >> factor;
    const int farthest = 256 << factor;
    std::vector<LzToken> tokens;
    auto literals = [&](const std::string& text) {
      for (char ch : text) tokens.push_back({0, 0, static_cast<std::uint8_t>(ch)});
    };
    // A copy reaching 10 bytes before the output's start writes zeros for them.
    literals("ab");
    tokens.push_back({20, 12, 0});
    literals("\x90x\x90\x90");                 // literal 144s, alone and twice in a row
    tokens.push_back({mask + 3, 5, 0});        // length bits all ones: a zero extra length byte
    tokens.push_back({mask + 3 + 255, 1, 0});  // the longest copy
    tokens.push_back({4, 256, 0});
    literals(Binary(farthest, 3));
    tokens.push_back({40, farthest, 0});  // the farthest copy
    tokens.push_back({3, 257, 0});        // the shortest copy, from beyond 256
    const std::string plain = test::ExpandTokens(tokens);
    const std::string intermediate = test::ReduceIntermediate(tokens, factor);
    ASSERT_NE(intermediate.find(std::string("\x90\0", 2)), std::string::npos);
    for (int followers : {0, 32}) {
      const std::string data = test::Reduce(tokens, factor, {.max_followers = followers});
      EXPECT_EQ(ExtractOnly(OldEntry("edge.bin", plain, data, ReduceMethod(factor))), plain);
    }
  }
}

struct ImplodeVariant {
  const char* name;
  test::ImplodeOptions options;
  std::uint16_t flags;
};
const ImplodeVariant kImplodeVariants[] = {
    {"4k-2trees", {false, false}, 0},
    {"8k-2trees", {true, false}, kLargeDictionary},
    {"4k-3trees", {false, true}, kLiteralTree},
    {"8k-3trees", {true, true}, kLargeDictionary | kLiteralTree},
};

TEST(Explode, DecodesWhatUnzipAnd7zzAcceptInAllFourVariants) {
  std::vector<RawEntry> entries;
  std::vector<std::string> plains;
  const std::string text = Text(120000);
  const std::string binary = Binary(90000, 5);
  for (const ImplodeVariant& variant : kImplodeVariants) {
    for (const std::string* plain : {&text, &binary}) {
      const std::string data =
          test::Implode(test::ImplodeTokens(*plain, variant.options), variant.options);
      entries.push_back(OldEntry(std::string(variant.name) + (plain == &text ? ".txt" : ".bin"),
                                 *plain, data, kImploded, variant.flags));
      plains.push_back(*plain);
    }
  }
  ExpectDecodedByAll(entries, plains, kShrinkAndImplodeReaders);
}

TEST(Explode, DecodesTheLongestAndFarthestCopies) {
  std::vector<RawEntry> entries;
  std::vector<std::string> plains;
  for (const ImplodeVariant& variant : kImplodeVariants) {
    const int min = variant.options.literal_tree ? 3 : 2;
    const int farthest = variant.options.large_dictionary ? 8192 : 4096;
    std::vector<LzToken> tokens;
    for (char ch : Binary(farthest, 9)) tokens.push_back({0, 0, static_cast<std::uint8_t>(ch)});
    tokens.push_back({min + 63 + 255, farthest, 0});  // longest, from farthest
    tokens.push_back({min, 1, 0});                    // shortest, from the byte before
    tokens.push_back({min + 62, 3, 0});               // the longest without an extra byte
    tokens.push_back({min + 63, 100, 0});             // an extra byte of 0
    const std::string plain = test::ExpandTokens(tokens);
    entries.push_back(OldEntry(std::string(variant.name) + ".bin", plain,
                               test::Implode(tokens, variant.options), kImploded, variant.flags));
    plains.push_back(plain);
  }
  ExpectDecodedByAll(entries, plains, kShrinkAndImplodeReaders);
}

TEST(Explode, CopiesFromBeforeTheStartGiveZeros) {
  for (const ImplodeVariant& variant : kImplodeVariants) {
    SCOPED_TRACE(variant.name);
    const std::vector<LzToken> tokens = {
        {20, 4000, 0}, {0, 0, 'a'}, {10, 2, 0}, {5, 30, 0}, {0, 0, 'z'}};
    const std::string plain = test::ExpandTokens(tokens);
    ASSERT_EQ(plain.substr(0, 20), std::string(20, '\0'));
    EXPECT_EQ(ExtractOnly(OldEntry("zeros.bin", plain, test::Implode(tokens, variant.options),
                                   kImploded, variant.flags)),
              plain);
  }
}

TEST(OldMethods, WriteAtTheDestinationsPosition) {
  // Reduce and implode write through a sliding window; their bytes still follow what the
  // destination held, as every other method's do.
  const std::string plain = Text(100000);
  std::vector<RawEntry> entries = {
      OldEntry("r.txt", plain, test::Reduce(test::ReduceTokens(plain, 2), 2), ReduceMethod(2)),
      OldEntry("i.txt", plain, test::Implode(test::ImplodeTokens(plain, {}), {}), kImploded),
      OldEntry("s.txt", plain, test::Shrink(plain), kShrunk)};
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  for (int i = 0; i < 3; ++i) {
    MemoryStream out;
    out.WriteBuffer("XY", 2);
    ExtractZipItem(*zip.archive, zip.Item(i), &out);
    EXPECT_EQ(std::string(out.Data().begin(), out.Data().end()), "XY" + plain) << i;
  }
}

TEST(OldMethods, TruncatedDataFailsTheEntry) {
  // Decoding stops where the data ends and the CRC-32 check refuses the short output; data cut
  // inside the implode trees' descriptions leaves trees that cover too few symbols.
  const std::string plain = Text(50000);
  const test::ImplodeOptions implode = {true, true};
  struct Case {
    std::string data;
    std::uint16_t method;
    std::uint16_t flags;
  };
  const Case cases[] = {{test::Shrink(plain), kShrunk, 0},
                        {test::Reduce(test::ReduceTokens(plain, 3), 3), ReduceMethod(3), 0},
                        {test::Implode(test::ImplodeTokens(plain, implode), implode), kImploded,
                         kLargeDictionary | kLiteralTree}};
  for (const Case& c : cases) {
    for (std::size_t keep :
         {std::size_t{0}, std::size_t{1}, c.data.size() / 2, c.data.size() - 1}) {
      SCOPED_TRACE(std::to_string(c.method) + " cut to " + std::to_string(keep));
      const RawEntry entry = OldEntry("cut", plain, c.data.substr(0, keep), c.method, c.flags);
      if (c.method == kImploded && keep <= 1) {
        EXPECT_THROW(ExtractOnly(entry), EAbReadError);
      } else {
        EXPECT_THROW(ExtractOnly(entry), EAbZipBadCRC);
      }
    }
  }
}

// ---- Hostile data: each bound of a table is an engine error for the entry ----

std::string Bits(const std::vector<std::pair<std::uint32_t, int>>& fields) {
  LsbBitWriter out;
  for (const auto& [value, count] : fields) out.Put(value, count);
  return out.Bytes();
}

TEST(OldMethods, DataBeyondATablesBoundsFailsTheEntry) {
  // Shannon-Fano descriptions: 64 entries of 6 bits are complete; the runs are 16 symbols each.
  const std::vector<std::pair<std::uint32_t, int>> lengths_6x64 = {
      {3, 8}, {0xF5, 8}, {0xF5, 8}, {0xF5, 8}, {0xF5, 8}};
  auto implode = [&](std::vector<std::pair<std::uint32_t, int>> lengths_tree) {
    std::vector<std::pair<std::uint32_t, int>> fields = lengths_tree;
    fields.insert(fields.end(), lengths_6x64.begin(), lengths_6x64.end());  // distance tree
    fields.push_back({0xFFFF, 16});
    return Bits(fields);
  };
  struct Case {
    const char* what;
    std::string data;
    std::uint16_t method;
  };
  const Case cases[] = {
      {"shrink: the code size raised to 14 bits",
       Bits({{'a', 9},
             {256, 9},
             {1, 9},
             {256, 10},
             {1, 10},
             {256, 11},
             {1, 11},
             {256, 12},
             {1, 12},
             {256, 13},
             {1, 13},
             {'b', 14}}),
       kShrunk},
      // Code 300 is not defined: it stands for the previous string and a byte, and the previous
      // code is itself, so the chain never ends.
      {"shrink: a chain of undefined codes", Bits({{300, 9}, {300, 9}, {0, 9}}), kShrunk},
      {"reduce: a follower count of 33", Bits({{33, 6}}), ReduceMethod(1)},
      {"implode: a description of 65 entries",
       implode({{4, 8}, {0xF5, 8}, {0xF5, 8}, {0xF5, 8}, {0xF5, 8}, {0x05, 8}}), kImploded},
      {"implode: a description of 63 entries",
       implode({{3, 8}, {0xF5, 8}, {0xF5, 8}, {0xF5, 8}, {0xE5, 8}}), kImploded},
      // One 5-bit code more than 64 six-bit codes leave room for: two codes would overlap.
      {"implode: lengths whose codes overlap",
       implode({{4, 8}, {0x04, 8}, {0xE5, 8}, {0xF5, 8}, {0xF5, 8}, {0xF5, 8}}), kImploded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(ExtractOnly(OldEntry("hostile", std::string(100, 'x'), c.data, c.method)),
                 EAbReadError);
  }
  // And the same through the item-failure event: the other entries go on.
  std::vector<RawEntry> entries = {OldEntry("bad", "x", Bits({{33, 6}}), ReduceMethod(4)),
                                   test::Entry("good.txt", "good", 0)};
  const test::LoadedZip zip = LoadZip(BuildZip(entries));
  std::vector<int> codes;
  zip.archive->OnProcessItemFailure = [&](TAbArchive*, TAbArchiveItem*, TAbProcessType,
                                          TAbErrorClass, int code) { codes.push_back(code); };
  test::TempDir dir;
  zip.archive->SetBaseDirectory(dir.Path());
  zip.archive->ExtractFiles("*.*");
  EXPECT_EQ(codes, std::vector<int>{AbReadError});
  EXPECT_EQ(test::ReadFile(dir / "good.txt"), "good");
}

TEST(ShannonFanoTree, AssignsCodesByLengthThenSymbolFromTheLongest) {
  // Lengths 2, 2, 3, 3, 2 for symbols 0..4: sorted 0, 1, 4 (2 bits), 2, 3 (3 bits). From the
  // last: 3 -> 000, 2 -> 001, 4 -> 01, 1 -> 10, 0 -> 11 (first bit on the left).
  const std::uint8_t lengths[] = {2, 2, 3, 3, 2};
  ShannonFanoTree tree;
  tree.Build(lengths, 5);
  struct Case {
    std::string bits;  // in reading order
    int symbol;
  };
  const Case cases[] = {{"000", 3}, {"001", 2}, {"01", 4}, {"10", 1}, {"11", 0}};
  for (const Case& c : cases) {
    std::size_t next = 0;
    const int symbol = tree.Decode([&](int) -> std::uint32_t { return c.bits[next++] == '1'; });
    EXPECT_EQ(symbol, c.symbol) << c.bits;
    EXPECT_EQ(next, c.bits.size()) << c.bits;
  }
  // An incomplete tree: 3 bits 000 and 001 for symbols 1 and 0, 01 for symbol 2; codes that
  // begin with 1 read the longest length's bits and give symbol 0.
  const std::uint8_t sparse[] = {3, 3, 2};
  tree.Build(sparse, 3);
  const Case incomplete[] = {{"000", 1}, {"001", 0}, {"01", 2}, {"100", 0}, {"111", 0}};
  for (const Case& c : incomplete) {
    std::size_t next = 0;
    EXPECT_EQ(tree.Decode([&](int) -> std::uint32_t { return c.bits[next++] == '1'; }), c.symbol)
        << c.bits;
    EXPECT_EQ(next, c.bits.size()) << c.bits;
  }
  // Lengths 2, 2, 3: the 3-bit code takes 000, which leaves the next code, 001, inside the
  // 2-bit codes' space; neither 2-bit symbol could ever be decoded.
  const std::uint8_t misaligned[] = {2, 2, 3};
  EXPECT_THROW(tree.Build(misaligned, 3), EAbReadError);
  // More codes than 16 bits hold.
  const std::uint8_t overfull[] = {1, 1, 1};
  EXPECT_THROW(tree.Build(overfull, 3), EAbReadError);
}

}  // namespace
}  // namespace kovlin
