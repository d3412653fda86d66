/*
 * Maps Windows attribute bits to Unix mode bits and back; across a round trip only the read-only
 * and folder bits survive.
 */
#include "archive/utils/attributes.h"

namespace kovlin {

std::uint32_t AttributesToUnixMode(std::uint32_t attributes) {
  std::uint32_t mode = 0444;
  if ((attributes & kAttrReadOnly) == 0) mode |= kModeOwnerWrite;
  // A writable folder becomes 0x4000 | 0755 (040755 in octal), while a read-only file stays 0444.
  if ((attributes & kAttrFolder) != 0) mode |= kModeFolder | 0111;
  return mode;
}

std::uint32_t UnixModeToAttributes(std::uint32_t mode) {
  std::uint32_t attributes = 0;
  switch (mode & kModeTypeMask) {
    case kModeFolder:
      attributes = kAttrFolder;
      break;
    case kModeFifo:
    case kModeCharDevice:
    case kModeBlockDevice:
    case kModeSymlink:
    case kModeSocket:
      attributes = kAttrSystem;
      break;
    default:
      break;
  }
  // Only the owner's write bit decides read-only; group and other bits are ignored.
  if ((mode & kModeOwnerWrite) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

}  // namespace kovlin
