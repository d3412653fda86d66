#include "commands/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kovlin {
namespace {

TEST(PrintableTextTest, EscapesControlCharactersAsLsDashBDoes) {
  struct Case {
    std::string text;
    std::string printed;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"", ""},
      // A title-setting sequence: ESC ] 0 ; X BEL.
      {"\x1b]0;X\x07rest", "\\033]0;X\\arest"},
      {"two\nlines", "two\\nlines"},
      {"cr\rtab\tvt\vff\fbs\b", "cr\\rtab\\tvt\\vff\\fbs\\b"},
      {std::string("nul\0x", 5), "nul\\000x"},
      {"\x01\x1f\x7f", "\\001\\037\\177"},
      // The backslash is doubled, so that an escape cannot be mistaken for a name's own text.
      {"a\\033b", "a\\\\033b"},
      {"dir\\file", "dir\\\\file"},
      // UTF-8 stays; a C1 control (U+009B, the one-byte CSI) and bytes of no UTF-8 do not.
      {"тест klasör ÜCRETSİZ 𝄞", "тест klasör ÜCRETSİZ 𝄞"},
      {"\xc2\x9bJ", "\\302\\233J"},
      {"\xc2\xa0", "\xc2\xa0"},                      // U+00A0, past the C1 range
      {"\xff\xfe", "\\377\\376"},                    // no UTF-8 lead bytes
      {"\x80x", "\\200x"},                           // a stray continuation byte
      {"\xc3", "\\303"},                             // a sequence cut short
      {"\xc0\xaf", "\\300\\257"},                    // an overlong "/"
      {"\xed\xa0\x80", "\\355\\240\\200"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.text), c.printed) << c.printed;
}

}  // namespace
}  // namespace kovlin
