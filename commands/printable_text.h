// Names from an archive or a folder are data: shown raw on a terminal, an escape sequence in one
// could retitle or clear the terminal, and a line feed could fake a line of a listing. Before a
// name (or a message that carries one) is printed or shown, its control characters are escaped.
#pragma once

#include <string>
#include <string_view>

namespace kovlin {

// The text with every control character escaped the way `ls -b` escapes it: "\a", "\b", "\t",
// "\n", "\v", "\f" and "\r" for those seven, a backslash and three octal digits for the other
// bytes below 0x20 and for DEL ("\033" for ESC, "\177"), and a backslash doubled, so that the
// escaped form tells every name apart ("a\033b" cannot be a name that held the four characters).
// UTF-8 stays as it is, but for the C1 controls U+0080 to U+009F, which some terminals obey as
// ESC sequences, and bytes that are no valid UTF-8: each of their bytes is written in octal.
// Blanks and other printable characters stay as they are.
std::string PrintableText(std::string_view text);

}  // namespace kovlin
