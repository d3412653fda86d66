// The CRC-32 of a text, as archives use it to check names and comments.
#pragma once

#include <cstdint>
#include <string_view>

namespace kovlin {

// The standard CRC-32 of the text's bytes (started with all bits set, complemented at the end).
std::uint32_t Crc32OfText(std::string_view text);

}  // namespace kovlin
