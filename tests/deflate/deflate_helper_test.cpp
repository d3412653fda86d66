/*
 * Tests TAbDeflateHelper, a settings object that holds three match-search tuning values, an option
 * bit set, a preset letter, sizes, counters and a progress callback, together with the free
 * function ProgressPercent. Each tuning setter clamps values below 4, except -1, and marks the
 * letter '?' when the value changes. SelectPreset writes a row of tuning values and option bits
 * unless its letter, in either case, is already the current one. CopySettingsFrom copies
 * everything except the compressed and uncompressed byte counts.
 */
#include "deflate/deflate_helper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace kovlin {
namespace {

// Snapshot of the three tuning values; the defaulted comparison lets EXPECT_EQ compare them, and
// PrintTo below shows them in failure messages.
struct Tuning {
  std::int32_t good_enough;
  std::int32_t chain_limit;
  std::int32_t lazy_cutoff;
  bool operator==(const Tuning&) const = default;
};

Tuning TuningOf(const TAbDeflateHelper& helper) {
  return {helper.GoodEnoughLength(), helper.ChainSearchLimit(), helper.LazyCutoffLength()};
}

void PrintTo(const Tuning& t, std::ostream* out) {
  *out << "{" << t.good_enough << ", " << t.chain_limit << ", " << t.lazy_cutoff << "}";
}

TEST(TAbDeflateHelper, Defaults) {
  const TAbDeflateHelper helper;
  // The new helper's values differ from the 'n' row (16, 32, 24), yet its letter is already 'n',
  // so selecting 'n' on it leaves them.
  EXPECT_EQ(TuningOf(helper), (Tuning{8, 32, 16}));
  EXPECT_EQ(helper.Options(), 0x0Fu);
  EXPECT_EQ(helper.PresetLetter(), 'n');
  EXPECT_EQ(helper.LogFileName(), "");
  EXPECT_EQ(helper.PartialInflateSize(), 0);
  EXPECT_EQ(helper.CompressedBytes(), 0);
  EXPECT_EQ(helper.UncompressedBytes(), 0);
  EXPECT_EQ(helper.SourceSize(), 0);
  EXPECT_EQ(helper.HistorySize(), 32768);
  EXPECT_FALSE(helper.OnProgressPercent);
}

// The three tuning setters share one rule; each case runs through all three.
struct TuningSetterCase {
  std::int32_t value;
  std::int32_t stored;
  char letter;  // the letter afterwards, starting from a new helper ('n')
};

void PrintTo(const TuningSetterCase& c, std::ostream* out) { *out << "set " << c.value; }

class TuningSetters : public testing::TestWithParam<TuningSetterCase> {};

// Each property is tested on a fresh helper. A value is stored when it is at least 4 or exactly
// -1, and otherwise becomes 4: 0 and -2 both store 4. Every case changes the letter, because no
// default equals a case's value.
TEST_P(TuningSetters, ClampBelowFourExceptMinusOneAndMarkTheLetter) {
  const TuningSetterCase& c = GetParam();
  using Getter = std::int32_t (TAbDeflateHelper::*)() const;
  using Setter = void (TAbDeflateHelper::*)(std::int32_t);
  const std::pair<Getter, Setter> properties[] = {
      {&TAbDeflateHelper::GoodEnoughLength, &TAbDeflateHelper::SetGoodEnoughLength},
      {&TAbDeflateHelper::ChainSearchLimit, &TAbDeflateHelper::SetChainSearchLimit},
      {&TAbDeflateHelper::LazyCutoffLength, &TAbDeflateHelper::SetLazyCutoffLength}};
  for (const auto& [get, set] : properties) {
    TAbDeflateHelper helper;  // 8, 32 and 16: none equals a case's value
    (helper.*set)(c.value);
    EXPECT_EQ((helper.*get)(), c.stored) << c.value;
    EXPECT_EQ(helper.PresetLetter(), c.letter) << c.value;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TuningSetters,
                         testing::Values(TuningSetterCase{1, 4, '?'}, TuningSetterCase{0, 4, '?'},
                                         TuningSetterCase{-1, -1, '?'},
                                         TuningSetterCase{-2, 4, '?'}, TuningSetterCase{4, 4, '?'},
                                         TuningSetterCase{100, 100, '?'}));

TEST(TAbDeflateHelper, SettingTheCurrentValueChangesNothing) {
  TAbDeflateHelper helper;
  helper.SetChainSearchLimit(32);
  helper.SetLazyCutoffLength(16);
  helper.SetGoodEnoughLength(8);
  // 0x0F equals the default options, so the letter stays 'n' through all four calls.
  helper.SetOptions(0x0F);
  EXPECT_EQ(helper.PresetLetter(), 'n');

  // Clamping happens only after the comparison: 1 is not the current 4, so the letter changes.
  helper.SelectPreset('s');
  helper.SetChainSearchLimit(1);
  EXPECT_EQ(helper.ChainSearchLimit(), 4);
  EXPECT_EQ(helper.PresetLetter(), '?');
}

TEST(TAbDeflateHelper, SetOptionsStoresAnyValueAndMarksTheLetter) {
  TAbDeflateHelper helper;
  // 0 differs from the default 0x0F, so the letter becomes '?' even though any value is stored.
  helper.SetOptions(0);
  EXPECT_EQ(helper.Options(), 0u);
  EXPECT_EQ(helper.PresetLetter(), '?');
}

struct PresetCase {
  std::uint32_t options_before;
  char letter;
  std::uint32_t options_after;
  Tuning tuning;
};

void PrintTo(const PresetCase& c, std::ostream* out) {
  *out << "'" << c.letter << "' on options 0x" << std::hex << c.options_before;
}

class Presets : public testing::TestWithParam<PresetCase> {};

// Applied on a helper whose letter is '?', so every preset takes effect.
TEST_P(Presets, SetTheRowAndKeepTheOtherOptionBits) {
  const PresetCase& c = GetParam();
  TAbDeflateHelper helper;
  helper.SetOptions(c.options_before);
  // 200 serves only to make the letter '?', so the selected row is never skipped as current; the
  // row overwrites it.
  helper.SetGoodEnoughLength(200);
  ASSERT_EQ(helper.PresetLetter(), '?');
  helper.SelectPreset(c.letter);
  EXPECT_EQ(helper.Options(), c.options_after);
  EXPECT_EQ(TuningOf(helper), c.tuning);
  EXPECT_EQ(helper.PresetLetter(), c.letter == 'X' ? 'x' : c.letter);
}

// Each row sets some of the low four option bits and keeps the rest. For example, '0' on
// 0x4000003F clears 0x0E and sets 0x01, giving 0x40000031. 'f' sets 0x07 and leaves 0x08 as it
// was; 'X' applies the 'x' row and is stored as 'x'.
INSTANTIATE_TEST_SUITE_P(
    Rows, Presets,
    testing::Values(PresetCase{0x4000003F, '0', 0x40000031, {8, 32, 16}},
                    PresetCase{0x00000000, '0', 0x00000001, {8, 32, 16}},
                    PresetCase{0x40000020, '2', 0x4000002F, {8, 32, 16}},
                    PresetCase{0x00000001, 'f', 0x00000007, {4, 32, 6}},  // lazy matching stays off
                    PresetCase{0x00000009, 'f', 0x0000000F, {4, 32, 6}},  // lazy matching stays on
                    PresetCase{0x00000010, 'n', 0x0000001F, {16, 32, 24}},
                    PresetCase{0x00000002, 's', 0x00000007, {4, 4, 4}},
                    PresetCase{0x00000004, 'x', 0x0000000F, {64, 4096, 258}},
                    PresetCase{0x00000001, 'X', 0x0000000F, {64, 4096, 258}}));

TEST(TAbDeflateHelper, SelectingTheCurrentLetterChangesNothing) {
  TAbDeflateHelper helper;
  helper.SelectPreset('n');
  EXPECT_EQ(TuningOf(helper), (Tuning{8, 32, 16}));  // still the new helper's values
  // An upper-case letter matches the current lower-case one, so nothing is applied.
  helper.SelectPreset('N');
  EXPECT_EQ(TuningOf(helper), (Tuning{8, 32, 16}));
}

TEST(TAbDeflateHelper, UpperCaseLetterAfterAnotherPresetAppliesTheRow) {
  TAbDeflateHelper helper;
  helper.SelectPreset('0');
  // After '0' the options are 0x01; the 'n' row brings them to 0x0F and sets 16, 32, 24.
  helper.SelectPreset('N');
  EXPECT_EQ(helper.PresetLetter(), 'n');
  EXPECT_EQ(helper.Options(), 0x0Fu);
  EXPECT_EQ(TuningOf(helper), (Tuning{16, 32, 24}));
}

TEST(TAbDeflateHelper, FastPresetsKeepLazyMatchingAsItWas) {
  TAbDeflateHelper fresh;
  fresh.SelectPreset('f');
  EXPECT_EQ(fresh.Options(), 0x0Fu);  // a new helper has it on

  // What the ZIP compressor does: '0' first, then the level's letter.
  for (const char letter : {'f', 's'}) {
    TAbDeflateHelper helper;
    helper.SelectPreset('0');
    // '0' clears bit 0x08, and neither 'f' nor 's' sets it again, so the result is 0x07.
    helper.SelectPreset(letter);
    EXPECT_EQ(helper.Options(), 0x07u) << letter;
  }
}

TEST(TAbDeflateHelper, UnknownLettersAreIgnored) {
  // SetOptions has already made the letter '?'. These letters leave options and tuning untouched,
  // and the letter stays '?'.
  for (const char letter : {'1', 'a', 'O', '?', '\0'}) {
    TAbDeflateHelper helper;
    helper.SetOptions(0x21);
    helper.SelectPreset(letter);
    EXPECT_EQ(helper.Options(), 0x21u) << letter;
    EXPECT_EQ(helper.PresetLetter(), '?') << letter;
    EXPECT_EQ(TuningOf(helper), (Tuning{8, 32, 16})) << letter;
  }
}

TEST(TAbDeflateHelper, CopySettingsFromCopiesAllButTheCounts) {
  std::vector<int> reports;
  TAbDeflateHelper source;
  source.SelectPreset('x');
  source.SetLazyCutoffLength(100);  // letter '?'
  source.SetOptions(0x40000035);
  source.SetLogFileName("log.txt");
  source.SetPartialInflateSize(1234);
  source.SetSourceSize(-1);
  source.SetHistorySize(65536);
  source.SetCompressedBytes(11);
  source.SetUncompressedBytes(22);
  // The callback is copied too: calling the copy's callback runs the source's lambda and records
  // into reports.
  source.OnProgressPercent = [&reports](int percent) { reports.push_back(percent); };

  TAbDeflateHelper copy;
  copy.SetCompressedBytes(5);
  copy.SetUncompressedBytes(6);
  copy.CopySettingsFrom(source);

  // 64 and 4096 come from the 'x' row; 100 is the later override.
  EXPECT_EQ(TuningOf(copy), (Tuning{64, 4096, 100}));
  EXPECT_EQ(copy.PresetLetter(), '?');
  EXPECT_EQ(copy.Options(), 0x40000035u);
  EXPECT_EQ(copy.LogFileName(), "log.txt");
  EXPECT_EQ(copy.PartialInflateSize(), 1234);
  EXPECT_EQ(copy.SourceSize(), -1);
  EXPECT_EQ(copy.HistorySize(), 65536);
  EXPECT_EQ(copy.CompressedBytes(), 5);
  EXPECT_EQ(copy.UncompressedBytes(), 6);
  ASSERT_TRUE(copy.OnProgressPercent);
  copy.OnProgressPercent(42);
  EXPECT_EQ(reports, std::vector<int>{42});
}

// count × 100 / total, rounded half to even: 1/8 gives 12.5, so 12; 3/8 gives 37.5, so 38; 3/200
// gives 1.5, so 2; 1/200 and 5/1000 give 0.5, so 0. A total of zero or less yields 0, and operands
// near 2^42 still give 75.
TEST(ProgressPercent, RoundsHalvesToEven) {
  struct Case {
    std::int64_t count, total;
    int percent;
  };
  const Case cases[] = {
      {0, 1000, 0},
      {1000, 1000, 100},
      {1, 8, 12},  // 12.5
      {3, 8, 38},
      {1, 200, 0},
      {3, 200, 2},  // 37.5, 0.5, 1.5
      {1, 3, 33},
      {2, 3, 67},
      {5, 1000, 0},  // 0.5 again
      {std::int64_t{3} << 40, std::int64_t{4} << 40, 75},
      {7, 0, 0},
      {7, -1, 0},  // nothing to measure
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressPercent(c.count, c.total), c.percent) << c.count << " / " << c.total;
}

}  // namespace
}  // namespace kovlin
