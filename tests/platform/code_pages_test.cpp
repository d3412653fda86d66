/*
 * Checks the code-page layer. It covers how a locale name picks a pair of Windows code pages (ANSI
 * and OEM), and which locale variable wins. It also covers the process-wide pair with its scoped
 * replacement, and the converters between those pages, UTF-16 and UTF-8. The LocaleEnvironment
 * fixture saves LC_ALL, LC_CTYPE and LANG when it is built and restores them when it is destroyed,
 * so its tests can set them freely. The conversion tests check single bytes, round trips,
 * undefined bytes, unsupported pages and malformed input.
 */
#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kovlin {
namespace {

// The language code decides, in any letter case. The encoding after the dot does not, so KOI8-U
// still gives 1251/866. A modifier can change the pair, as @latin does for Serbian, while @euro
// does not.
TEST(CodePagesForLocale, PairsPagesAsWindowsDoesForTheLanguage) {
  const struct {
    const char* locale;
    CodePagePair pages;
  } cases[] = {
      {"tr_TR.UTF-8", {1254, 857}},
      {"tr_TR", {1254, 857}},
      {"TR_tr.utf8", {1254, 857}},
      {"az_AZ", {1254, 857}},
      {"ru_RU.UTF-8", {1251, 866}},
      {"uk_UA.KOI8-U", {1251, 866}},
      {"bg_BG", {1251, 866}},
      {"el_GR.UTF-8", {1253, 737}},
      {"en_US.UTF-8", {1252, 437}},
      {"de_DE@euro", {1252, 437}},
      {"fr", {1252, 437}},
      {"cs_CZ.UTF-8", {1250, 852}},
      {"pl_PL", {1250, 852}},
      {"hu_HU", {1250, 852}},
      {"lt_LT", {1257, 775}},
      {"lv_LV", {1257, 775}},
      {"ar_EG.UTF-8", {1256, 720}},
      {"fa_IR", {1256, 720}},
      {"he_IL.UTF-8", {1255, 862}},
      {"sr_RS", {1251, 855}},
      {"sr_RS@latin", {1250, 852}},
      {"uz_UZ@cyrillic", {1251, 866}},
      {"vi_VN", {1258, 1258}},
      {"th_TH", {874, 874}},
      {"ja_JP.UTF-8", {932, 932}},
      {"ko_KR.EUC-KR", {949, 949}},
      {"zh_CN.GB18030", {936, 936}},
      {"zh_TW.UTF-8", {950, 950}},
      {"zh_HK", {950, 950}},
      // No language named: the Turkish pair.
      {"C", {1254, 857}},
      {"POSIX", {1254, 857}},
      {"C.UTF-8", {1254, 857}},
      {"", {1254, 857}},
  };
  for (const auto& c : cases) {
    const CodePagePair pages = CodePagesForLocale(c.locale);
    EXPECT_EQ(pages.ansi, c.pages.ansi) << c.locale;
    EXPECT_EQ(pages.oem, c.pages.oem) << c.locale;
    // Whatever pair is chosen must be one the converters support.
    EXPECT_TRUE(IsSupportedCodePage(pages.ansi)) << pages.ansi;
    EXPECT_TRUE(IsSupportedCodePage(pages.oem)) << pages.oem;
  }
}

// Sets or clears the locale variables for one test and restores them afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // The index into this array is also the index into saved_.
  static constexpr const char* kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};

  LocaleEnvironment() {
    for (int i = 0; i < 3; ++i) {
      // An unset variable leaves its slot empty, so the destructor unsets it again rather than
      // setting it to empty text.
      const char* value = std::getenv(kVariables[i]);
      if (value != nullptr) saved_[i] = value;
    }
  }
  ~LocaleEnvironment() override {
    for (int i = 0; i < 3; ++i) Set(kVariables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  // A null value unsets the variable; otherwise setenv overwrites any existing value.
  static void Set(const char* variable, const char* value) {
    if (value == nullptr) {
      unsetenv(variable);
    } else {
      setenv(variable, value, 1);
    }
  }

 private:
  std::optional<std::string> saved_[3];
};

TEST_F(LocaleEnvironment, LcAllComesBeforeLcCtypeBeforeLang) {
  Set("LC_ALL", "ru_RU.UTF-8");
  Set("LC_CTYPE", "el_GR.UTF-8");
  Set("LANG", "en_US.UTF-8");
  EXPECT_EQ(CodePagesFromEnvironment(), (CodePagePair{1251, 866}));
  // With LC_ALL empty, the Greek locale in LC_CTYPE decides.
  Set("LC_ALL", "");  // empty counts as unset
  EXPECT_EQ(CodePagesFromEnvironment(), (CodePagePair{1253, 737}));
  Set("LC_CTYPE", nullptr);
  EXPECT_EQ(CodePagesFromEnvironment(), (CodePagePair{1252, 437}));
  Set("LANG", nullptr);
  // With none of the three set, the pair falls back to the Turkish one, as for the C locale.
  EXPECT_EQ(CodePagesFromEnvironment(), (CodePagePair{1254, 857}));
}

TEST(CodePages, SettingReplacesThePairAndRefusesUnsupportedPages) {
  const CodePagePair before = CurrentCodePages();
  {
    // ScopedCodePages puts back the earlier pair when it leaves scope, which the last check
    // verifies.
    ScopedCodePages scoped({1251, 866});
    EXPECT_EQ(AnsiCodePage(), 1251);
    EXPECT_EQ(OemCodePage(), 866);
    // Both pages must be supported, and a refused pair leaves the current one unchanged.
    EXPECT_FALSE(SetCodePages({1252, 12345}));
    EXPECT_FALSE(SetCodePages({0, 437}));
    EXPECT_EQ(CurrentCodePages(), (CodePagePair{1251, 866}));
    EXPECT_TRUE(SetCodePages({1250, 852}));
    EXPECT_EQ(CurrentCodePages(), (CodePagePair{1250, 852}));
  }
  EXPECT_EQ(CurrentCodePages(), before);
}

// Every byte of every single-byte page the locales use decodes to one character and encodes
// back to the same byte, holes included.
TEST(CodePages, SingleBytePagesRoundTripEveryByte) {
  for (int code_page : {437, 720,  737,  775,  850,  852,  855,  857,  862,  866,
                        874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
    ASSERT_TRUE(IsSupportedCodePage(code_page)) << code_page;
    for (int b = 0; b < 256; ++b) {
      // Each of the 256 byte values is tried on its own.
      const std::string byte(1, static_cast<char>(b));
      const std::string text = DecodeFromCodePage(byte, code_page);
      const EncodedText encoded = EncodeToCodePage(text, code_page, false);
      EXPECT_TRUE(encoded.success) << code_page << " byte " << b;
      EXPECT_EQ(encoded.bytes, byte) << code_page << " byte " << b;
    }
  }
}

TEST(CodePages, DecodesBytesOfEachPage) {
  const struct {
    int code_page;
    std::string bytes;
    std::string text;
  } cases[] = {
      {437, "caf\x82", "café"},
      {857, "\x8D\x9F\xA7\x98\x9E\xA6", "ışğİŞĞ"},
      {1254, "\xFD\xFE\xF0\xDD", "ışğİ"},
      {866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
      {737, "\x84\xA2\xA2\xE1\x9B\x98", "Ελλάδα"},
      {1253, "\xC5\xEB\xEB\xDC\xE4\xE1", "Ελλάδα"},
      {720, "\x98\xE9\x82", "ءلé"},
      {932, "\x93\xFA\x96\x7B", "日本"},
      // Undefined bytes become C1 controls or private-use characters, in their place.
      {1252, "\x81", "\u0081"},
      {1258,
       "a\x81"
       "b",
       "a\u0081b"},             // 1258 holds "a" back to compose it with an accent
      {857, "\xD5", "\uF7D5"},  // not Õ, which is 0xE5 in 857
      {1253, "\xAA\xC1", "\uF7AAΑ"},
      {932, "\x93", "\u0093"},  // a lead byte cut off at the end
      {1252, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeFromCodePage(c.bytes, c.code_page), c.text)
        << c.code_page << " " << ::testing::PrintToString(c.bytes);
  }
}

TEST(CodePages, LongTextsConvertWhole) {
  // 1,000 repetitions give 2,000 bytes and characters, and all of them must convert in both
  // directions.
  std::string bytes;
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    bytes += "\x8D\x9F";
    text += "ış";
  }
  EXPECT_EQ(DecodeFromCodePage(bytes, 857), text);
  const EncodedText encoded = EncodeToCodePage(text, 857, false);
  EXPECT_TRUE(encoded.success);
  EXPECT_EQ(encoded.bytes, bytes);
}

TEST(CodePages, UnsupportedPageLeavesHighBytesUndefined) {
  EXPECT_FALSE(IsSupportedCodePage(12345));
  // On an unsupported page ASCII passes through, 0x81 becomes U+0081, and 0xE9 becomes U+F7E9,
  // which is U+F700 plus the byte. Undefined bytes in supported pages are treated the same way.
  EXPECT_EQ(DecodeFromCodePage("a\x81\xE9", 12345), "a\u0081\uF7E9");
  // Encoding maps both characters back to their bytes. é has no byte here, so it becomes ? and
  // success is false.
  const EncodedText encoded = EncodeToCodePage("a\u0081\uF7E9é", 12345, true);
  EXPECT_FALSE(encoded.success);
  EXPECT_EQ(encoded.bytes, "a\x81\xE9?");
}

TEST(Utf16ToUtf8, EncodesPairsAndReplacesLoneSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\u0131"), "aéı");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\U0001F600");
  // A high surrogate followed by x stands alone, so it becomes U+FFFD and the x is kept; a lone
  // low surrogate is replaced the same way.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'x'}), "\uFFFDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDE00}), "\uFFFD");
  EXPECT_EQ(Utf16ToUtf8(u""), "");
}

TEST(ReplaceInvalidUtf8, ReplacesEveryByteOutsideAWellFormedSequence) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"Привет €\U0001F600", "Привет €\U0001F600"},
      {"\x80", "\uFFFD"},
      {"a\xC3", "a\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},  // overlong "/"
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82"
       "a",
       "\uFFFD\uFFFDa"},
  };
  for (const auto& c : cases) {
    // Each byte outside a well-formed sequence gets its own U+FFFD: the cut-off E2 82 before a
    // gives two replacements, then the a.
    EXPECT_EQ(ReplaceInvalidUtf8(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace kovlin
