// File attributes (the bits of platform/file_system.h) and Unix modes, as archives exchange them.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace kovlin {

inline constexpr std::uint32_t kModeTypeMask = 0xF000;
inline constexpr std::uint32_t kModeFifo = 0x1000;
inline constexpr std::uint32_t kModeCharDevice = 0x2000;
inline constexpr std::uint32_t kModeFolder = 0x4000;
inline constexpr std::uint32_t kModeBlockDevice = 0x6000;
inline constexpr std::uint32_t kModeRegular = 0x8000;
inline constexpr std::uint32_t kModeSymlink = 0xA000;
inline constexpr std::uint32_t kModeSocket = 0xC000;
inline constexpr std::uint32_t kModeOwnerWrite = 0200;

// 0444, plus 0200 unless read-only, plus the folder type and 0111 for a folder. Files get no
// type bits.
std::uint32_t AttributesToUnixMode(std::uint32_t attributes);

// Folder flag for a folder; system flag for pipes, devices, links and sockets; nothing for
// regular files and unknown types; read-only when the owner-write bit is clear.
std::uint32_t UnixModeToAttributes(std::uint32_t mode);

}  // namespace kovlin
