// The ANSI and OEM code pages, and conversions between their bytes and the UTF-8 text that the
// program holds in memory.
//
// The two numbers come from the locale's language, paired as Windows pairs them (a Turkish
// locale gives ANSI 1254 and OEM 857), so that names written by DOS and Windows archivers decode
// to the letters their authors saw. A locale that names no language (C, POSIX, C.UTF-8, unset)
// gives the Turkish pair, since the program speaks Turkish. Tests and the command line may set
// other numbers.
//
// Conversions go through iconv, except for code page 720 (Arabic DOS), which glibc lacks; a
// built-in table stands in for it.
#pragma once

#include <string>
#include <string_view>

namespace kovlin {

struct CodePagePair {
  int ansi = 0;
  int oem = 0;
  friend bool operator==(const CodePagePair&, const CodePagePair&) = default;
};

// The pair for a locale name such as "tr_TR.UTF-8", "sr_RS@latin" or "C".
CodePagePair CodePagesForLocale(std::string_view locale_name);

// The pair for the process's locale: the first of LC_ALL, LC_CTYPE and LANG that is set.
CodePagePair CodePagesFromEnvironment();

// The current pair; from the environment until SetCodePages changes it.
int AnsiCodePage();
int OemCodePage();
CodePagePair CurrentCodePages();

// True when bytes of the code page can be converted here.
bool IsSupportedCodePage(int code_page);

// Replaces the current pair; refuses (false, nothing changed) when either page is unsupported.
bool SetCodePages(CodePagePair pages);

// Sets a pair for the lifetime of the object and restores the previous one afterwards.
class ScopedCodePages {
 public:
  explicit ScopedCodePages(CodePagePair pages);
  ~ScopedCodePages();
  ScopedCodePages(const ScopedCodePages&) = delete;
  ScopedCodePages& operator=(const ScopedCodePages&) = delete;

 private:
  CodePagePair previous_;
};

// Decodes bytes of the code page into UTF-8. Nothing is lost: a byte that the code page leaves
// undefined, or a stray byte of a double-byte page, becomes a character that no code page uses
// for text: U+0080..U+009F for bytes 0x80..0x9F (as Windows decodes the holes of 1252: 0x81
// gives U+0081), U+F7A0..U+F7FF (private use) for bytes 0xA0..0xFF. Encoding that character
// back into the same page gives the byte again. An unsupported page leaves every byte above 127
// undefined.
std::string DecodeFromCodePage(std::string_view bytes, int code_page);

struct EncodedText {
  bool success = false;  // every character found a mapping
  std::string bytes;     // characters without one are "?"
};

// Encodes UTF-8 text into the code page. Strictly, only exact mappings count. With best fit, a
// character without one may take a substitute ("ş" becomes "s" in 437), but never "?". Bytes
// that are not UTF-8 have no mapping.
EncodedText EncodeToCodePage(std::string_view text, int code_page, bool best_fit);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The UTF-8 text with every byte that is not part of a well-formed sequence (stray continuation
// bytes, truncated, overlong or surrogate forms, values above U+10FFFF) replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view bytes);

}  // namespace kovlin
