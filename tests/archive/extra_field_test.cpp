/*
 * Tests TAbExtraField, a block of sub-fields, each a little-endian 16-bit id, a 16-bit data size
 * and that many data bytes. Blocks are loaded from raw bytes through a MemoryStream, read back
 * with Get, Has, Count and Buffer, and edited with Put, Delete, CopyFieldFrom, Assign and Clear.
 * CountingField counts Changed calls to show which edits notify and which do not.
 */
#include "archive/extra_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A block from raw bytes, as read from a header.
void Load(TAbExtraField& field, const Bytes& bytes) {
  MemoryStream stream(bytes);
  // The vector's length is passed as the size to read, so the whole vector becomes the block.
  field.LoadFromStream(stream, static_cast<std::uint16_t>(bytes.size()));
}

// Overrides the Changed hook, which the block calls after an edit, and counts its calls.
class CountingField : public TAbExtraField {
 public:
  void Changed() override { ++changes; }
  int changes = 0;
};

// An absent id yields the single byte 0xEE, while a present empty sub-field yields an empty
// vector, so the two cases stay distinct.
Bytes Data(const TAbExtraField& field, std::uint16_t id) {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (!field.Get(id, data, size)) return {0xEE};  // marks "absent"
  return Bytes(data, data + size);
}

// A duplicate id still counts as its own sub-field, so Count is 3, but Get returns the data of the
// first match.
TEST(ExtraFieldTest, WalksSubFieldsInOrder) {
  TAbExtraField field;
  Load(field, {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB,  // 0x0001: AA BB
               0x75, 0x70, 0x00, 0x00,              // 0x7075: empty
               0x01, 0x00, 0x01, 0x00, 0xCC});      // 0x0001 again: only the first counts
  EXPECT_EQ(field.Count(), 3);
  EXPECT_EQ(Data(field, 0x0001), (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(Data(field, 0x7075), Bytes{});
  EXPECT_TRUE(field.Has(0x7075));
  EXPECT_FALSE(field.Has(0x5455));
  // data and size are preset to non-null and nonzero values, so the test shows that a failed Get
  // resets both.
  const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(1);
  std::uint16_t size = 9;
  EXPECT_FALSE(field.Get(0x5455, data, size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);
}

// The declared size of 100 exceeds the 6 bytes that follow, so the size word is rewritten to 6 and
// the data is kept.
TEST(ExtraFieldTest, AnOverlongLastSubFieldIsRepairedInPlace) {
  CountingField field;
  // Declares 100 data bytes, holds 6.
  Load(field, {0x0A, 0x00, 100, 0x00, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(field.Count(), 1);
  EXPECT_EQ(field.Buffer(), (Bytes{0x0A, 0x00, 6, 0x00, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Data(field, 0x000A), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(field.changes, 0);  // neither loading nor repairing is a change
}

// Fewer than four trailing bytes cannot hold an id and a size. They are not counted as a sub-field
// but remain in Buffer, and a three-byte block therefore has no sub-fields.
TEST(ExtraFieldTest, AShortTailIsNoSubFieldAndStays) {
  TAbExtraField field;
  Load(field, {0x01, 0x00, 0x00, 0x00, 0x99, 0x98});
  EXPECT_EQ(field.Count(), 1);
  EXPECT_FALSE(field.Has(0x9899));
  EXPECT_EQ(field.Buffer().size(), 6u);

  TAbExtraField tail_only;
  Load(tail_only, {0x01, 0x00, 0x05});
  EXPECT_EQ(tail_only.Count(), 0);
  EXPECT_FALSE(tail_only.Has(0x0001));
}

// When the new data has the same size, only the data bytes are overwritten; the order is kept and
// Changed fires once.
TEST(ExtraFieldTest, PutOverwritesInPlaceWhenTheSizeIsTheSame) {
  CountingField field;
  Load(field, {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x02, 0x00, 0x00, 0x00});
  const std::uint8_t data[] = {0x11, 0x22};
  field.Put(0x0001, data, 2);
  EXPECT_EQ(field.Buffer(), (Bytes{0x01, 0x00, 0x02, 0x00, 0x11, 0x22, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(field.changes, 1);
}

// When the size differs, the old sub-field is removed and the new one is appended, so 0x0002 moves
// to the front.
TEST(ExtraFieldTest, PutWithAnotherSizeMovesTheSubFieldToTheEnd) {
  CountingField field;
  Load(field, {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x02, 0x00, 0x00, 0x00});
  const std::uint8_t data[] = {0x11, 0x22, 0x33};
  field.Put(0x0001, data, 3);
  EXPECT_EQ(field.Buffer(),
            (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x11, 0x22, 0x33}));
  EXPECT_EQ(field.changes, 1);
}

TEST(ExtraFieldTest, PutAppendsBeforeAShortTailWhichIsDropped) {
  // Appended after an unvisited tail, the new sub-field would be read from the wrong place.
  TAbExtraField field;
  // Here the tail is the two zero bytes after the empty 0x0001. Put replaces them with the new
  // sub-field, which gives exactly 9 bytes.
  Load(field, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
  const std::uint8_t data[] = {7};
  field.Put(0x0002, data, 1);
  EXPECT_EQ(field.Buffer(), (Bytes{0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 7}));
  EXPECT_EQ(Data(field, 0x0002), Bytes{7});
}

// Deleting an absent id neither changes the block nor notifies. Removing 0x0001 shifts 0x0002 to
// the start.
TEST(ExtraFieldTest, DeleteClosesTheGapAndNotifiesOnlyWhenFound) {
  CountingField field;
  Load(field, {0x01, 0x00, 0x01, 0x00, 0xAA, 0x02, 0x00, 0x01, 0x00, 0xBB});
  field.Delete(0x0003);
  EXPECT_EQ(field.changes, 0);
  field.Delete(0x0001);
  EXPECT_EQ(field.changes, 1);
  EXPECT_EQ(field.Buffer(), (Bytes{0x02, 0x00, 0x01, 0x00, 0xBB}));
}

// CopyFieldFrom copies the sub-field's data when the source has the id and deletes it here
// otherwise, so only 0x7075 remains.
TEST(ExtraFieldTest, CopyFieldFromPutsOrDeletes) {
  TAbExtraField source;
  Load(source, {0x75, 0x70, 0x02, 0x00, 0x01, 0x02});
  TAbExtraField target;
  Load(target, {0x4E, 0x55, 0x01, 0x00, 0x09});
  target.CopyFieldFrom(source, 0x7075);
  EXPECT_EQ(Data(target, 0x7075), (Bytes{0x01, 0x02}));
  target.CopyFieldFrom(source, 0x554E);  // absent in the source: deleted here
  EXPECT_FALSE(target.Has(0x554E));
  EXPECT_EQ(target.Count(), 1);
  // Copying a block's own sub-field onto itself keeps it.
  target.CopyFieldFrom(target, 0x7075);
  EXPECT_EQ(Data(target, 0x7075), (Bytes{0x01, 0x02}));
}

// Assign copies the buffer and notifies once. GetFieldStream returns a new stream at position 0
// over the data, or null when the id is absent. Clear empties the block and notifies again.
TEST(ExtraFieldTest, AssignClearAndFieldStream) {
  CountingField field;
  TAbExtraField other;
  Load(other, {0x01, 0x00, 0x03, 0x00, 1, 2, 3});
  field.Assign(other);
  EXPECT_EQ(field.Buffer(), other.Buffer());
  EXPECT_EQ(field.changes, 1);

  auto stream = field.GetFieldStream(0x0001);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(stream->Data(), (Bytes{1, 2, 3}));
  EXPECT_EQ(field.GetFieldStream(0x0002), nullptr);

  field.Clear();
  EXPECT_TRUE(field.Buffer().empty());
  EXPECT_EQ(field.changes, 2);
}

// The stream holds 3 bytes but 10 are requested, so StreamError is raised and the block loaded
// earlier stays unchanged.
TEST(ExtraFieldTest, LoadFromAShortStreamRaisesAndKeepsTheBlock) {
  TAbExtraField field;
  Load(field, {0x01, 0x00, 0x00, 0x00});
  MemoryStream stream(Bytes{1, 2, 3});
  try {
    field.LoadFromStream(stream, 10);
    FAIL() << "no exception";
  } catch (const StreamError& error) {
    EXPECT_STREQ(error.what(), "Stream read error");
  }
  EXPECT_EQ(field.Buffer(), (Bytes{0x01, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace kovlin
