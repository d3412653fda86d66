#include "commands/printable_text.h"

#include <cstdint>
#include <cstdio>

namespace kovlin {
namespace {

void AppendOctal(std::string& out, unsigned char byte) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "\\%03o", static_cast<unsigned>(byte));
  out += digits;
}

// The escape a byte below 0x80 needs, or nothing when it prints as itself.
const char* ShortEscape(unsigned char byte) {
  switch (byte) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case '\\':
      return "\\\\";
    default:
      return nullptr;
  }
}

// The length of the well-formed UTF-8 sequence at the start of the text and its code point, or
// 0 when the bytes there are no such sequence (a stray continuation byte, a truncated or
// overlong sequence, a surrogate, a value past U+10FFFF).
std::size_t Utf8SequenceAt(std::string_view text, std::uint32_t& code_point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t smallest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  if (code_point < smallest || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) {
      if (const char* escape = ShortEscape(byte)) {
        out += escape;
      } else if (byte < 0x20 || byte == 0x7F) {
        AppendOctal(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      text.remove_prefix(1);
      continue;
    }
    std::uint32_t code_point = 0;
    const std::size_t length = Utf8SequenceAt(text, code_point);
    if (length == 0) {
      AppendOctal(out, byte);
      text.remove_prefix(1);
    } else if (code_point <= 0x9F) {
      // A C1 control: both of its bytes in octal.
      for (std::size_t i = 0; i < length; ++i)
        AppendOctal(out, static_cast<unsigned char>(text[i]));
      text.remove_prefix(length);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace kovlin
