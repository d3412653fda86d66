// Names of archive entries arrive as raw bytes: plain ASCII, UTF-8, or a DOS (OEM) or Windows
// (ANSI) code page. These routines guess which, and turn the bytes into the UTF-8 text the
// program holds in memory, or that text into bytes of a code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/code_pages.h"

namespace kovlin {

enum class NameEncoding : std::uint8_t {
  Ascii = 0,     // no byte above 127
  CodePage = 1,  // bytes above 127 that are not well-formed UTF-8
  Utf8 = 2,      // bytes above 127, all in well-formed UTF-8 sequences
};

// Only the lead and continuation structure counts: overlong three-byte forms and encoded
// surrogates pass as UTF-8, so an archiver's loose UTF-8 is still recognised.
NameEncoding NameEncodingKind(std::string_view bytes);

// True when every byte above 127 is a letter of the OEM code page and at least one of them is
// not a letter of the matching ANSI code page: such a name was almost certainly written by a DOS
// program. False for a name without such bytes and for an OEM code page without letter tables.
bool LooksLikeOemName(std::string_view bytes, int oem_code_page);
bool LooksLikeOemName(std::string_view bytes);  // with the current OEM code page

// The text of a name read from an archive: UTF-8 as it is, bytes that look like an OEM name
// decoded from the OEM code page, any others decoded from the ANSI code page.
std::string DecodeName(std::string_view bytes);

// Text in memory to UTF-8 bytes for an archive. Text in memory is already UTF-8, so it passes
// unchanged; the seam stays so the direction of every conversion remains visible at its caller.
std::string AnsiToUtf8Text(std::string_view text);

// UTF-8 bytes from an archive to text in memory. No character is lost; only bytes that are not
// well-formed UTF-8 become U+FFFD, so that what the program holds is always valid text.
std::string Utf8ToAnsiText(std::string_view utf8_bytes);

// The bytes of a name in the code page: success when every character has an exact mapping, or,
// with best fit allowed, at least a substitute other than "?".
EncodedText TryEncodeName(std::string_view text, int code_page, bool best_fit);

}  // namespace kovlin
