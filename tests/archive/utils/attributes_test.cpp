/*
 * Checks the mapping between archive attribute flags and Unix mode bits in both directions. Going
 * to a mode, only the read-only and folder flags count. Coming back, the file-type bits choose
 * folder, system or plain file, and a missing owner-write bit sets read-only.
 */
#include "archive/utils/attributes.h"

#include <gtest/gtest.h>

namespace kovlin {
namespace {

// 0x416D is 0x4000 | 0555: read-only clears the write bits of a folder's 0755, just as it does for
// a file's 0644.
TEST(AttributesToUnixMode, ReadOnlyAndFolderDecideTheMode) {
  struct Case {
    std::uint32_t attributes, expected;
  } cases[] = {
      {0, 0644},
      {kAttrArchive, 0644},
      {kAttrReadOnly, 0444},
      {kAttrFolder, 0x4000 | 0755},
      {kAttrReadOnly | kAttrFolder, 0x416D},
      {kAttrHidden | kAttrSystem | kAttrVolumeLabel, 0644},  // no meaning in a mode
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttributesToUnixMode(c.attributes), c.expected) << std::hex << c.attributes;
  }
}

// Only the owner write bit 0200 is read for read-only, so mode 0 and 0x3000 | 0444 both come back
// read-only. Types the table does not name, such as 0xE000 and 0x3000, count as plain files.
TEST(UnixModeToAttributes, TypeBitsAndOwnerWriteDecideTheAttributes) {
  struct Case {
    std::uint32_t mode, expected;
  } cases[] = {
      {0x8124, kAttrReadOnly},  // 0100444
      {0x81A4, 0},              // 0100644
      {0x41ED, kAttrFolder},    // 040755
      {0x416D, kAttrFolder | kAttrReadOnly},
      {0x1000 | 0644, kAttrSystem},  // pipe
      {0x2000 | 0644, kAttrSystem},  // character device
      {0x6000 | 0644, kAttrSystem},  // block device
      {0xA000 | 0777, kAttrSystem},  // symbolic link
      {0xC000 | 0755, kAttrSystem},  // socket
      {0x0000 | 0644, 0},            // no type bits: a file
      {0xE000 | 0644, 0},            // an unknown type
      {0x3000 | 0444, kAttrReadOnly},
      {0, kAttrReadOnly},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnixModeToAttributes(c.mode), c.expected) << std::hex << c.mode;
  }
}

TEST(UnixModeToAttributes, RoundTripsTheAttributesAModeCanCarry) {
  for (std::uint32_t attributes : {0u, kAttrReadOnly, kAttrFolder, kAttrFolder | kAttrReadOnly}) {
    EXPECT_EQ(UnixModeToAttributes(AttributesToUnixMode(attributes)), attributes);
  }
}

}  // namespace
}  // namespace kovlin
