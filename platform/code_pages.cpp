#include "platform/code_pages.h"

#include <errno.h>
#include <iconv.h>
#include <locale.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>

namespace kovlin {
namespace {

// --- Code pages of a locale -------------------------------------------------------------------

constexpr CodePagePair kTurkish{1254, 857};
constexpr CodePagePair kWestern{1252, 437};
constexpr CodePagePair kCentralEuropean{1250, 852};
constexpr CodePagePair kCyrillic{1251, 866};
constexpr CodePagePair kSerbianCyrillic{1251, 855};
constexpr CodePagePair kGreek{1253, 737};
constexpr CodePagePair kBaltic{1257, 775};
constexpr CodePagePair kArabic{1256, 720};
constexpr CodePagePair kHebrew{1255, 862};
constexpr CodePagePair kVietnamese{1258, 1258};
constexpr CodePagePair kThai{874, 874};
constexpr CodePagePair kJapanese{932, 932};
constexpr CodePagePair kSimplifiedChinese{936, 936};
constexpr CodePagePair kTraditionalChinese{950, 950};
constexpr CodePagePair kKorean{949, 949};

struct LanguagePages {
  std::string_view language;
  CodePagePair pages;
};

// Languages whose Windows pair is not the Western one. Languages written in Latin or Cyrillic
// letters alike follow the locale's "@latin" / "@cyrillic" modifier below.
constexpr LanguagePages kLanguagePages[] = {
    {"tr", kTurkish},          {"az", kTurkish},
    {"uz", kTurkish},          {"cs", kCentralEuropean},
    {"sk", kCentralEuropean},  {"pl", kCentralEuropean},
    {"hu", kCentralEuropean},  {"sl", kCentralEuropean},
    {"hr", kCentralEuropean},  {"ro", kCentralEuropean},
    {"sq", kCentralEuropean},  {"bs", kCentralEuropean},
    {"hsb", kCentralEuropean}, {"dsb", kCentralEuropean},
    {"ru", kCyrillic},         {"uk", kCyrillic},
    {"be", kCyrillic},         {"bg", kCyrillic},
    {"mk", kCyrillic},         {"kk", kCyrillic},
    {"ky", kCyrillic},         {"tt", kCyrillic},
    {"mn", kCyrillic},         {"ba", kCyrillic},
    {"sr", kSerbianCyrillic},  {"el", kGreek},
    {"et", kBaltic},           {"lv", kBaltic},
    {"lt", kBaltic},           {"ar", kArabic},
    {"fa", kArabic},           {"ur", kArabic},
    {"he", kHebrew},           {"iw", kHebrew},
    {"vi", kVietnamese},       {"th", kThai},
    {"ja", kJapanese},
};

struct LocaleParts {
  std::string language;
  std::string territory;
  std::string modifier;
};

// "language[_territory][.codeset][@modifier]", with the letters lower-cased.
LocaleParts SplitLocaleName(std::string_view name) {
  LocaleParts parts;
  std::string* field = &parts.language;
  for (char c : name) {
    if (c == '_' && field == &parts.language) {
      field = &parts.territory;
    } else if (c == '.' && field != &parts.modifier) {
      field = nullptr;  // the codeset says nothing about the language
    } else if (c == '@') {
      field = &parts.modifier;
    } else if (field != nullptr) {
      *field += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return parts;
}

const char* EnvironmentLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// --- The current pair -------------------------------------------------------------------------

struct CurrentPages {
  std::atomic<int> ansi;
  std::atomic<int> oem;
  CurrentPages() {
    CodePagePair pages = CodePagesFromEnvironment();
    ansi = pages.ansi;
    oem = pages.oem;
  }
};

CurrentPages& Current() {
  static CurrentPages current;
  return current;
}

// --- Unicode helpers --------------------------------------------------------------------------

constexpr char32_t kReplacementCharacter = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence that starts the bytes, 0 when none does. The
// second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
std::size_t WellFormedUtf8Length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < second_low || byte(1) > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

char32_t DecodeWellFormedUtf8(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  switch (sequence.size()) {
    case 1:
      return byte(0);
    case 2:
      return (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (char32_t{byte(0)} & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (char32_t{byte(0)} & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
  }
}

// A byte that its code page leaves undefined becomes a character that no code page here uses
// for text, so that nothing is lost and encoding gives the byte back. Bytes 0x80..0x9F become
// the C1 control of their value, as Windows decodes the holes of 1252. Higher bytes cannot take
// the Latin-1 character of their value, which is a real letter of many pages (0xD5 is undefined
// in 857, whose Õ is 0xE5), so they become the private-use characters U+F7A0..U+F7FF.
char32_t UndefinedByteCharacter(unsigned char b) { return b < 0xA0 ? b : 0xF700 + b; }

std::optional<unsigned char> UndefinedByteOf(char32_t c) {
  if (c < 0xA0) return static_cast<unsigned char>(c);
  if (c >= 0xF7A0 && c <= 0xF7FF) return static_cast<unsigned char>(c - 0xF700);
  return std::nullopt;
}

// --- Code page 720 ----------------------------------------------------------------------------

// Arabic DOS (code page 720), bytes 0x80..0xFF. The bytes the page leaves undefined (all below
// 0xA0) map to their C1 controls, as undefined bytes do everywhere in this file.
constexpr std::array<char16_t, 128> kCodePage720{{
    0x0080, 0x0081, 0x00E9, 0x00E2, 0x0084, 0x00E0, 0x0086, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x008D, 0x008E, 0x008F,  // 0x88
    0x0090, 0x0651, 0x0652, 0x00F4, 0x00A4, 0x0640, 0x00FB, 0x00F9,  // 0x90
    0x0621, 0x0622, 0x0623, 0x0624, 0x00A3, 0x0625, 0x0626, 0x0627,  // 0x98
    0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,  // 0xA0
    0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x0636, 0x0637, 0x0638, 0x0639, 0x063A, 0x0641, 0x00B5, 0x0642,  // 0xE0
    0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x0649, 0x064A,  // 0xE8
    0x2261, 0x064B, 0x064C, 0x064D, 0x064E, 0x064F, 0x0650, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
}};

constexpr int kBuiltInCodePage = 720;

std::optional<char> EncodeCodePage720(char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  for (std::size_t i = 0; i < kCodePage720.size(); ++i) {
    if (kCodePage720[i] == c) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// --- iconv ------------------------------------------------------------------------------------

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kIconvFailed = static_cast<std::size_t>(-1);

enum class Direction { Decode, Encode, EncodeWithSubstitutes };

std::string IconvName(int code_page) { return "CP" + std::to_string(code_page); }

// Opening a descriptor reads glibc's module configuration, which is slow next to converting one
// name, so each thread keeps the descriptors it opened (including failed opens, so an
// unsupported page is not looked up again).
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [key, descriptor] : descriptors_) {
      if (descriptor != kNoDescriptor) iconv_close(descriptor);
    }
  }
  // A descriptor in its initial state, or kNoDescriptor.
  iconv_t Get(int code_page, Direction direction) {
    auto [it, inserted] = descriptors_.try_emplace({code_page, direction}, kNoDescriptor);
    if (inserted) it->second = Open(code_page, direction);
    if (it->second != kNoDescriptor) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

 private:
  static iconv_t Open(int code_page, Direction direction) {
    if (code_page <= 0) return kNoDescriptor;
    if (code_page == kBuiltInCodePage) {
      // The built-in page converts by its table; its substitutes are ASCII, which it holds.
      if (direction != Direction::EncodeWithSubstitutes) return kNoDescriptor;
      return iconv_open("ASCII//TRANSLIT", "UTF-8");
    }
    const std::string name = IconvName(code_page);
    switch (direction) {
      case Direction::Decode:
        return iconv_open("UTF-8", name.c_str());
      case Direction::Encode:
        return iconv_open(name.c_str(), "UTF-8");
      case Direction::EncodeWithSubstitutes:
        return iconv_open((name + "//TRANSLIT").c_str(), "UTF-8");
    }
    return kNoDescriptor;
  }

  std::map<std::pair<int, Direction>, iconv_t> descriptors_;
};

iconv_t Descriptor(int code_page, Direction direction) {
  thread_local IconvCache cache;
  return cache.Get(code_page, direction);
}

// glibc's transliteration takes its substitutes from the LC_CTYPE of the calling thread, and the
// plain "C" locale knows almost none ("ş" stays unmapped). Best fit must not depend on whether
// the program called setlocale, so transliteration runs under C.UTF-8, whose table carries the
// usual Latin substitutes. Without that locale the thread's own applies.
class TransliterationLocale {
 public:
  TransliterationLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (locale != static_cast<locale_t>(0)) previous_ = uselocale(locale);
  }
  ~TransliterationLocale() {
    if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
  }
  TransliterationLocale(const TransliterationLocale&) = delete;
  TransliterationLocale& operator=(const TransliterationLocale&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

// Converts the whole input; nullopt when any part of it has no exact mapping.
std::optional<std::string> ConvertExactly(iconv_t descriptor, std::string_view input) {
  if (descriptor == kNoDescriptor) return std::nullopt;
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  std::string out;
  char buffer[256];
  for (bool flushing = false;; flushing = in_left == 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    std::size_t result = in_left == 0 ? iconv(descriptor, nullptr, nullptr, &o, &o_left)
                                      : iconv(descriptor, &in, &in_left, &o, &o_left);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (result == kIconvFailed) {
      if (errno == E2BIG) continue;
      return std::nullopt;
    }
    // A count of irreversible conversions means a substitute was used.
    if (result != 0) return std::nullopt;
    if (flushing) return out;
  }
}

std::string DecodeWithIconv(iconv_t descriptor, std::string_view bytes) {
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::string out;
  char buffer[256];
  const auto flush = [&] {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    iconv(descriptor, nullptr, nullptr, &o, &o_left);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
  };
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    std::size_t result = iconv(descriptor, &in, &in_left, &o, &o_left);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (result != kIconvFailed || errno == E2BIG) continue;
    // An undefined byte (EILSEQ) or a lead byte cut off at the end (EINVAL). The pages that
    // compose letters (1255, 1258) may still hold the previous letter back: flush it first so
    // the order stays.
    flush();
    AppendUtf8(out, UndefinedByteCharacter(static_cast<unsigned char>(*in)));
    ++in;
    --in_left;
  }
  flush();
  return out;
}

// An unsupported page leaves every byte above 127 undefined.
std::string DecodeUndefinedBytes(std::string_view bytes) {
  std::string out;
  for (char b : bytes) AppendUtf8(out, UndefinedByteCharacter(static_cast<unsigned char>(b)));
  return out;
}

// The bytes for one character (a well-formed UTF-8 sequence) of the code page.
std::optional<std::string> EncodeCharacterExactly(std::string_view character, int code_page) {
  const char32_t c = DecodeWellFormedUtf8(character);
  if (code_page == kBuiltInCodePage) {
    if (auto b = EncodeCodePage720(c)) return std::string(1, *b);
    return std::nullopt;
  }
  if (auto bytes = ConvertExactly(Descriptor(code_page, Direction::Encode), character)) {
    return bytes;
  }
  // The character of a byte the page leaves undefined gives that byte back.
  if (auto b = UndefinedByteOf(c)) {
    const std::string byte(1, static_cast<char>(*b));
    if (DecodeFromCodePage(byte, code_page) == character) return byte;
  }
  return std::nullopt;
}

std::optional<std::string> EncodeCharacterBestFit(std::string_view character, int code_page) {
  iconv_t descriptor = Descriptor(code_page, Direction::EncodeWithSubstitutes);
  if (descriptor == kNoDescriptor) return std::nullopt;

  TransliterationLocale transliteration;
  char* in = const_cast<char*>(character.data());
  std::size_t in_left = character.size();
  char buffer[64];
  char* o = buffer;
  std::size_t o_left = sizeof buffer;
  if (iconv(descriptor, &in, &in_left, &o, &o_left) == kIconvFailed) return std::nullopt;
  if (iconv(descriptor, nullptr, nullptr, &o, &o_left) == kIconvFailed) return std::nullopt;
  std::string substitute(buffer, static_cast<std::size_t>(o - buffer));
  // glibc writes "?" for a character it has no substitute for.
  if (substitute.empty() || substitute == "?") return std::nullopt;
  return substitute;
}

}  // namespace

CodePagePair CodePagesForLocale(std::string_view locale_name) {
  const LocaleParts parts = SplitLocaleName(locale_name);
  if (parts.language.empty() || parts.language == "c" || parts.language == "posix") {
    return kTurkish;
  }
  if (parts.modifier == "latin") {
    if (parts.language == "sr") return kCentralEuropean;
    if (parts.language == "az" || parts.language == "uz") return kTurkish;
  }
  if (parts.modifier == "cyrillic") {
    if (parts.language == "sr") return kSerbianCyrillic;
    if (parts.language == "az" || parts.language == "uz") return kCyrillic;
  }
  if (parts.language == "zh") {
    const bool traditional =
        parts.territory == "tw" || parts.territory == "hk" || parts.territory == "mo";
    return traditional ? kTraditionalChinese : kSimplifiedChinese;
  }
  if (parts.language == "ko") return kKorean;
  for (const LanguagePages& row : kLanguagePages) {
    if (row.language == parts.language) return row.pages;
  }
  return kWestern;
}

CodePagePair CodePagesFromEnvironment() { return CodePagesForLocale(EnvironmentLocaleName()); }

int AnsiCodePage() { return Current().ansi; }
int OemCodePage() { return Current().oem; }
CodePagePair CurrentCodePages() { return {AnsiCodePage(), OemCodePage()}; }

bool IsSupportedCodePage(int code_page) {
  if (code_page == kBuiltInCodePage) return true;
  if (code_page <= 0) return false;
  return Descriptor(code_page, Direction::Decode) != kNoDescriptor &&
         Descriptor(code_page, Direction::Encode) != kNoDescriptor;
}

bool SetCodePages(CodePagePair pages) {
  if (!IsSupportedCodePage(pages.ansi) || !IsSupportedCodePage(pages.oem)) return false;
  Current().ansi = pages.ansi;
  Current().oem = pages.oem;
  return true;
}

ScopedCodePages::ScopedCodePages(CodePagePair pages) : previous_(CurrentCodePages()) {
  SetCodePages(pages);
}

ScopedCodePages::~ScopedCodePages() { SetCodePages(previous_); }

std::string DecodeFromCodePage(std::string_view bytes, int code_page) {
  if (code_page == kBuiltInCodePage) {
    std::string out;
    for (char b : bytes) {
      const auto byte = static_cast<unsigned char>(b);
      AppendUtf8(out, byte < 0x80 ? char32_t{byte} : char32_t{kCodePage720[byte - 0x80]});
    }
    return out;
  }
  iconv_t descriptor = Descriptor(code_page, Direction::Decode);
  if (descriptor == kNoDescriptor) return DecodeUndefinedBytes(bytes);
  return DecodeWithIconv(descriptor, bytes);
}

EncodedText EncodeToCodePage(std::string_view text, int code_page, bool best_fit) {
  if (auto whole = ConvertExactly(Descriptor(code_page, Direction::Encode), text)) {
    return {true, std::move(*whole)};
  }
  // Character by character: the whole text did not map exactly, or the page is built in.
  EncodedText result{true, {}};
  while (!text.empty()) {
    const std::size_t length = WellFormedUtf8Length(text);
    std::optional<std::string> bytes;
    if (length > 0) {
      const std::string_view character = text.substr(0, length);
      bytes = EncodeCharacterExactly(character, code_page);
      if (!bytes && best_fit) bytes = EncodeCharacterBestFit(character, code_page);
    }
    if (bytes) {
      result.bytes += *bytes;
    } else {
      result.bytes += '?';
      result.success = false;
    }
    text.remove_prefix(length > 0 ? length : 1);
  }
  return result;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, kReplacementCharacter);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::string ReplaceInvalidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = WellFormedUtf8Length(bytes);
    if (length > 0) {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    } else {
      AppendUtf8(out, kReplacementCharacter);
      bytes.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace kovlin
