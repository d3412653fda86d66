// The web link in the window's corner: what it shows and where it leads. These are the only
// values of the window that an installation may want to change, so they live here together.
#pragma once

#include <string_view>

namespace kovlin {

struct LinkSettings {
  std::string_view display_text;  // what the label shows
  std::string_view address;       // what a click opens, with its scheme
  std::string_view host;          // the address without its scheme
};

// The address is handed to the desktop's URL handler and to nothing else: no command line is
// ever built from these values, so whatever they hold cannot run a program.
inline constexpr LinkSettings kLinkSettings{
    "www.example.org",
    "https://www.example.org/",
    "www.example.org",
};

}  // namespace kovlin
