#include "archive/name_charsets.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_pages.h"

namespace kovlin {
namespace {

TEST(NameEncodingKind, TellsAsciiFromUtf8FromCodePageBytes) {
  const struct {
    std::string bytes;
    NameEncoding kind;
  } cases[] = {
      {"", NameEncoding::Ascii},
      {"dir/file.txt", NameEncoding::Ascii},
      {"\xC3\xA9", NameEncoding::Utf8},           // é
      {"a\xE2\x82\xAC.txt", NameEncoding::Utf8},  // €
      {"\xF0\x9F\x98\x80", NameEncoding::Utf8},   // four bytes
      {"\xE0\x80\x80", NameEncoding::Utf8},       // overlong, but the structure holds
      {"\xED\xA0\x80", NameEncoding::Utf8},       // encoded surrogate, likewise
      {"\xE9", NameEncoding::CodePage},           // é in 1252
      {"\xC3", NameEncoding::CodePage},           // cut off at the end
      {"\xE2\x82", NameEncoding::CodePage},       // cut off at the end
      {"\xC3"
       "A",
       NameEncoding::CodePage},                      // lead byte without continuation
      {"\x80", NameEncoding::CodePage},              // stray continuation byte
      {"\xC0\x80", NameEncoding::CodePage},          // lead bytes 192 and 193 never occur
      {"\xF5\x80\x80\x80", NameEncoding::CodePage},  // lead bytes above 244 never occur
      {"\xC3\xA9\xE9", NameEncoding::CodePage},      // one bad byte spoils the whole name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameEncodingKind(c.bytes), c.kind) << ::testing::PrintToString(c.bytes);
  }
}

TEST(LooksLikeOemName, NeedsOnlyOemLettersAndOneThatIsNoAnsiLetter) {
  const struct {
    int oem_code_page;
    std::string bytes;
    bool expected;
  } cases[] = {
      {437, "caf\x82", true},      // é in 437, a control position in 1252
      {437, "caf\xE9", false},     // é in 1252, also Θ in 437: an ANSI letter throughout
      {437, "\x82\xE9", true},     // both OEM letters, 130 is no ANSI letter
      {437, "\x82\xB0", false},    // 176 is box drawing in 437
      {437, "readme.txt", false},  // no high bytes at all
      {437, "", false},
      {857, "\x8D\x9F\xA7\x98", true},   // ı ş ğ İ in 857
      {857, "\xFD\xFE\xF0\xDD", false},  // ı ş ğ İ in 1254: 253.. are no 857 letters
      {857, "\xA8", false},              // ¿ in 857
      {866, "\xAC\xA8\xE0", true},       // мир in 866: 172 is ¬ in 1251
      {866, "\xEC\xE8\xF0", false},      // мир in 1251: 236 and 240 are no 866 letters
      // Привет in 866: each of its bytes is a letter in 1251 as well (Џ а Ё ў Ґ в).
      {866, "\x8F\xE0\xA8\xA2\xA5\xE2", false},
      {866, "\xE0\xE2", false},  // р т in 866, а в in 1251: letters in both
      {1252, "caf\x82", false},  // no letter tables for an ANSI code page
      {850, "\x82", true},
      {720, "\xA0\xE9", true},   // ب ل in 720: 160 is no letter in 1256
      {720, "\x98\xE9", false},  // ء ل in 720: both are letters in 1256 too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LooksLikeOemName(c.bytes, c.oem_code_page), c.expected)
        << c.oem_code_page << " " << ::testing::PrintToString(c.bytes);
  }
}

TEST(LooksLikeOemName, UsesTheCurrentOemCodePage) {
  // 155 is ø in 850 but ¢ in 437.
  {
    ScopedCodePages pages({1252, 850});
    EXPECT_TRUE(LooksLikeOemName("\x9B"));
  }
  {
    ScopedCodePages pages({1252, 437});
    EXPECT_FALSE(LooksLikeOemName("\x9B"));
  }
}

TEST(DecodeName, DecodesEachKindOfNameToUtf8) {
  const struct {
    CodePagePair pages;
    std::string bytes;
    std::string text;
  } cases[] = {
      {{1252, 437}, "caf\x82.txt", "café.txt"},      // OEM
      {{1252, 437}, "caf\xE9.txt", "café.txt"},      // ANSI
      {{1252, 437}, "caf\xC3\xA9.txt", "café.txt"},  // UTF-8
      {{1252, 437}, "dir/a.txt", "dir/a.txt"},
      {{1254, 857}, "\x8D\x9F\xA7\x98.txt", "ışğİ.txt"},  // written by a Turkish DOS program
      {{1254, 857}, "\xFD\xFE\xF0\xDD.txt", "ışğİ.txt"},  // written by Turkish Windows
      {{1254, 857}, "\x80\x99\x9A", "ÇÖÜ"},
      {{1251, 866}, "\xAC\xA8\xE0", "мир"},
      {{1251, 866}, "\xEC\xE8\xF0", "мир"},
      {{1251, 866}, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      // The letters of this 866 name are all letters in 1251 too, so it reads as 1251.
      {{1251, 866}, "\x8F\xE0\xA8\xA2\xA5\xE2", "ЏаЁўҐв"},
      // A Cyrillic UTF-8 name on a Turkish machine keeps its letters.
      {{1254, 857}, "\xD0\x9F\xD1\x80\xD0\xB8", "При"},
      // Loose UTF-8 counts as UTF-8 but what it encodes is no character.
      {{1254, 857}, "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    ScopedCodePages pages(c.pages);
    EXPECT_EQ(DecodeName(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

TEST(DecodeName, KeepsEveryByteOfAnAnsiName) {
  ScopedCodePages pages({1252, 437});
  // 0x9D is undefined in 1252: it becomes U+009D and encodes back to the same byte.
  const std::string text = DecodeName("a\x9D\xE9");
  EXPECT_EQ(text, "a\xC2\x9D\xC3\xA9");
  const EncodedText encoded = TryEncodeName(text, 1252, false);
  EXPECT_TRUE(encoded.success);
  EXPECT_EQ(encoded.bytes, "a\x9D\xE9");
}

TEST(Utf8Text, ConversionsKeepEveryCharacter) {
  EXPECT_EQ(AnsiToUtf8Text("Привет ışğ 中"), "Привет ışğ 中");
  EXPECT_EQ(Utf8ToAnsiText("Привет ışğ 中"), "Привет ışğ 中");
  EXPECT_EQ(Utf8ToAnsiText(""), "");
  // Bytes that are not UTF-8 cannot reach the program's text as they are.
  EXPECT_EQ(Utf8ToAnsiText("a\xFF"
                           "b\xC3"),
            "a\uFFFDb\uFFFD");
}

TEST(TryEncodeName, StrictNeedsExactMappingsBestFitAcceptsSubstitutes) {
  const struct {
    std::string text;
    int code_page;
    bool best_fit;
    bool success;
    std::string bytes;
  } cases[] = {
      {"café.txt", 437, false, true, "caf\x82.txt"},
      {"café.txt", 1252, false, true, "caf\xE9.txt"},
      {"ışğİ", 857, false, true, "\x8D\x9F\xA7\x98"},
      {"ışğİ", 1254, false, true, "\xFD\xFE\xF0\xDD"},
      {"Привет", 866, false, true, "\x8F\xE0\xA8\xA2\xA5\xE2"},
      {"why?", 437, false, true, "why?"},  // a real "?" is a mapping
      {"", 437, false, true, ""},
      // ş has no exact mapping in 437, only a substitute.
      {"kuş", 437, false, false, "ku?"},
      {"kuş", 437, true, true, "kus"},
      {"İzmir", 1252, true, true, "Izmir"},
      // 中 has no mapping at all in 437.
      {"中", 437, false, false, "?"},
      {"中", 437, true, false, "?"},
      {"aş中", 437, true, false, "as?"},
      // The built-in page behaves alike.
      {"ءل", 720, false, true, "\x98\xE9"},
      {"ş", 720, false, false, "?"},
      {"ş", 720, true, true, "s"},
      // Bytes that are not UTF-8 have no mapping.
      {"a\xFF"
       "b",
       437, true, false, "a?b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " to " + std::to_string(c.code_page) +
                 (c.best_fit ? " with best fit" : " strictly"));
    const EncodedText encoded = TryEncodeName(c.text, c.code_page, c.best_fit);
    EXPECT_EQ(encoded.success, c.success);
    EXPECT_EQ(encoded.bytes, c.bytes);
  }
}

}  // namespace
}  // namespace kovlin
