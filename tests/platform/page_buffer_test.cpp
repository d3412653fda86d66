// PageBuffer: content survives growth and moves; clearing keeps the memory.
#include "platform/page_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kovlin {
namespace {

std::string ContentOf(const PageBuffer& buffer) {
  return {reinterpret_cast<const char*>(buffer.Data()), buffer.Size()};
}

TEST(PageBuffer, KeepsItsContentThroughGrowthAndMoves) {
  PageBuffer buffer;
  EXPECT_EQ(buffer.Size(), 0u);
  std::string expected;
  // Pieces that cross the 2 MiB steps of growth, one of them larger than a step.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{1} << 20, std::size_t{3} << 20, std::size_t{12345}}) {
    const std::string bytes(piece, static_cast<char>('a' + expected.size() % 26));
    buffer.Append(bytes.data(), bytes.size());
    expected += bytes;
    ASSERT_EQ(ContentOf(buffer), expected);
    EXPECT_GE(buffer.Capacity(), buffer.Size());
  }
  PageBuffer moved = std::move(buffer);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(ContentOf(moved), expected);

  const std::size_t capacity = moved.Capacity();
  moved.Clear();
  EXPECT_EQ(moved.Size(), 0u);
  EXPECT_EQ(moved.Capacity(), capacity);
  moved.Reserve(10);  // less than it holds: nothing moves
  EXPECT_EQ(moved.Capacity(), capacity);
  moved.Append("xyz", 3);
  EXPECT_EQ(ContentOf(moved), "xyz");
}

}  // namespace
}  // namespace kovlin
