/*
 * Sorts a name's bytes into ASCII, well-formed UTF-8 or something else. Only in the last case does
 * it use per-code-page letter tables to choose between the OEM and ANSI code page, then hands the
 * bytes to the platform decoder. The tables are 256-bit sets built at compile time and pinned by
 * static assertions, so a slip in a range fails the build. In DecodeName, NameEncodingKind runs
 * first, and LooksLikeOemName is reached only for bytes that are not UTF-8, using the running
 * system's OEM code page.
 */
#include "archive/name_charsets.h"

#include <array>
#include <initializer_list>

namespace kovlin {
namespace {

// One byte value or an inclusive range of them.
struct ByteRange {
  // Being implicit, this lets a table entry be a bare number such as 138 instead of {138, 138}.
  constexpr ByteRange(unsigned value) : first(value), last(value) {}
  constexpr ByteRange(unsigned first_value, unsigned last_value)
      : first(first_value), last(last_value) {}
  unsigned first;
  unsigned last;
};

// A set of byte values held as 256 bits in four 64-bit words, filled during constant evaluation so
// the tables below are built at compile time.
class ByteSet {
 public:
  constexpr ByteSet(std::initializer_list<ByteRange> ranges) {
    for (const ByteRange& range : ranges) {
      // Both ends are inclusive, and a range whose last is below its first adds nothing; bounds
      // must stay within 0 to 255, the span words_ covers.
      for (unsigned b = range.first; b <= range.last; ++b) {
        words_[b / 64] |= std::uint64_t{1} << (b % 64);
      }
    }
  }
  // The word is b / 64 and the bit is b % 64, so byte 130 is bit 2 of word 2.
  constexpr bool Contains(unsigned char b) const { return (words_[b / 64] >> (b % 64)) & 1; }

 private:
  std::array<std::uint64_t, 4> words_{};
};

// For each OEM code page, the bytes from 128 up that are letters in it, and those that are
// letters in the ANSI code page Windows pairs with it.
struct OemLetterTables {
  int oem_code_page;
  ByteSet ansi_letters;
  ByteSet oem_letters;
};

// One code page a row reads better than one number a line.
// clang-format off
constexpr OemLetterTables kOemLetterTables[] = {
    {437,
     {138, 140, 142, 154, 156, 158, 159, 181, {192, 214}, {216, 246}, {248, 255}},
     {{128, 154}, {160, 165}, {224, 235}, 237, 238}},
    {720,
     {129, 138, {140, 144}, 152, 154, 156, 159, 170, 181, {192, 214}, {216, 239}, 244, 249, 251,
      252, 255},
     {130, 131, 133, {135, 140}, 147, {149, 155}, {157, 173}, {224, 239}}},
    {737,
     {162, 181, {184, 186}, 188, {190, 209}, {211, 254}},
     {{128, 175}, {224, 240}, 244, 245}},
    {775,
     {168, 170, 175, 184, 186, {191, 214}, {216, 246}, {248, 254}},
     {{128, 149}, {151, 155}, 157, {160, 165}, 173, {181, 184}, 189, 190, 198, 199, {207, 216},
      {224, 238}}},
    {850,
     {138, 140, 142, 154, 156, 158, 159, {192, 214}, {216, 246}, {248, 255}},
     {{128, 155}, 157, {160, 165}, {181, 183}, 198, 199, {208, 216}, 222, {224, 237}}},
    {852,
     {138, {140, 143}, 154, {156, 159}, 163, 165, 170, 175, 179, 185, 186, 188, {190, 214},
      {216, 246}, {248, 254}},
     {{128, 157}, {159, 169}, {171, 173}, {181, 184}, 189, 190, 198, 199, {208, 216}, 221, 222,
      {224, 238}, {251, 253}}},
    {855,
     {128, 129, 131, 138, {140, 144}, 154, {156, 159}, {161, 163}, 165, 168, 170, 175,
      {178, 180}, 184, 186, {188, 255}},
     {{128, 173}, {181, 184}, 189, 190, 198, 199, {208, 216}, 221, 222, {224, 238}, {241, 252}}},
    {857,
     {138, 140, 154, 156, 159, {192, 214}, {216, 246}, {248, 255}},
     {{128, 155}, {157, 167}, {181, 183}, 198, 199, {210, 212}, {214, 216}, 222, {224, 230},
      {233, 237}}},
    {862,
     {181, {212, 214}, {224, 250}},
     {{128, 154}, {160, 165}, {224, 235}, 237, 238}},
    {866,
     {128, 129, 131, 138, {140, 144}, 154, {156, 159}, {161, 163}, 165, 168, 170, 175,
      {178, 181}, 184, 186, {188, 255}},
     {{128, 175}, {224, 247}}},
};
// clang-format on

// Pins a few members so a slip in the ranges above shows at compile time: é is 130 in 437 and
// 233 in 1252, box-drawing ░ is 176 in 437; ı is 141 in 857 and 253 in 1254, ¿ is 168 in 857;
// Cyrillic а is 160 in 866 and 224 in 1251, ░ is 176 in 866.
static_assert(kOemLetterTables[0].oem_code_page == 437);
static_assert(kOemLetterTables[0].oem_letters.Contains(130));
static_assert(!kOemLetterTables[0].oem_letters.Contains(176));
static_assert(kOemLetterTables[0].ansi_letters.Contains(233));
static_assert(!kOemLetterTables[0].ansi_letters.Contains(130));
static_assert(kOemLetterTables[7].oem_code_page == 857);
static_assert(kOemLetterTables[7].oem_letters.Contains(141));
static_assert(kOemLetterTables[7].ansi_letters.Contains(253));
static_assert(!kOemLetterTables[7].oem_letters.Contains(168));
static_assert(kOemLetterTables[9].oem_code_page == 866);
static_assert(kOemLetterTables[9].oem_letters.Contains(160));
static_assert(kOemLetterTables[9].ansi_letters.Contains(224));
static_assert(!kOemLetterTables[9].oem_letters.Contains(176));

// Linear scan over the ten rows; a code page without a row gives nullptr, which LooksLikeOemName
// turns into false.
const OemLetterTables* FindOemLetterTables(int oem_code_page) {
  for (const OemLetterTables& tables : kOemLetterTables) {
    if (tables.oem_code_page == oem_code_page) return &tables;
  }
  return nullptr;
}

}  // namespace

NameEncoding NameEncodingKind(std::string_view bytes) {
  bool high = false;
  // Continuation bytes still owed by the last lead byte.
  int pending = 0;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 128) high = true;
    if (pending > 0) {
      // A continuation must be 128 to 191, and anything else, an ASCII byte included, breaks the
      // sequence.
      if (b < 128 || b > 191) return NameEncoding::CodePage;
      --pending;
    } else if (b >= 194 && b <= 223) {
      pending = 1;
    } else if (b >= 224 && b <= 239) {
      pending = 2;
    } else if (b >= 240 && b <= 244) {
      pending = 3;
    } else if (b >= 128) {
      return NameEncoding::CodePage;
    }
  }
  // A sequence cut off at the end also fails. Latin-1 é alone, byte 233, leaves pending at 2,
  // while UTF-8 é, bytes 195 169, ends at 0 and gives Utf8.
  if (pending != 0) return NameEncoding::CodePage;
  return high ? NameEncoding::Utf8 : NameEncoding::Ascii;
}

bool LooksLikeOemName(std::string_view bytes, int oem_code_page) {
  const OemLetterTables* tables = FindOemLetterTables(oem_code_page);
  if (tables == nullptr) return false;
  // Each flag stays true only while every high byte seen so far is a letter in that code page.
  bool all_ansi_letters = true;
  bool all_oem_letters = true;
  bool any_high = false;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 128) continue;
    any_high = true;
    all_ansi_letters = all_ansi_letters && tables->ansi_letters.Contains(b);
    all_oem_letters = all_oem_letters && tables->oem_letters.Contains(b);
    // Once both flags are false the answer can no longer change, so the rest of the name is
    // skipped.
    if (!all_ansi_letters && !all_oem_letters) break;
  }
  // For 866, byte 160 is in the OEM set but not the ANSI one, so a name whose only high byte is
  // 160 gives true. A name whose high bytes are letters in both pages gives false, and DecodeName
  // then reads it as ANSI.
  return any_high && all_oem_letters && !all_ansi_letters;
}

bool LooksLikeOemName(std::string_view bytes) { return LooksLikeOemName(bytes, OemCodePage()); }

std::string DecodeName(std::string_view bytes) {
  switch (NameEncodingKind(bytes)) {
    case NameEncoding::Ascii:
      return std::string(bytes);
    case NameEncoding::Utf8:
      return Utf8ToAnsiText(bytes);
    case NameEncoding::CodePage:
      break;
  }
  // Only bytes that failed the UTF-8 check get here; the OEM page is chosen only on
  // LooksLikeOemName's strict test, and every other name goes to the ANSI page.
  const int code_page = LooksLikeOemName(bytes) ? OemCodePage() : AnsiCodePage();
  return DecodeFromCodePage(bytes, code_page);
}

std::string AnsiToUtf8Text(std::string_view text) { return std::string(text); }

std::string Utf8ToAnsiText(std::string_view utf8_bytes) { return ReplaceInvalidUtf8(utf8_bytes); }

// A direct pass-through to the platform encoder, with best_fit forwarded as given.
EncodedText TryEncodeName(std::string_view text, int code_page, bool best_fit) {
  return EncodeToCodePage(text, code_page, best_fit);
}

}  // namespace kovlin
