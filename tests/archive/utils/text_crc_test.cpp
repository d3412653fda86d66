/*
 * Checks Crc32OfText against the standard CRC-32 check values, and against zero for empty text.
 */
#include "archive/utils/text_crc.h"

#include <gtest/gtest.h>

namespace kovlin {
namespace {

TEST(Crc32OfText, IsTheStandardCrc32) {
  EXPECT_EQ(Crc32OfText(""), 0u);
  EXPECT_EQ(Crc32OfText("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32OfText("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

}  // namespace
}  // namespace kovlin
