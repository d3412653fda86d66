/*
 * Walks a tar stream entry by entry, and between calls it keeps the stream on the current entry's
 * first header block. FindItem measures the entry's header block count and data size, then returns
 * the stream to where it started. NextItem skips those header blocks and the data rounded up to
 * whole blocks. CopyItemData reads forward and then steps back, so the position stays on the
 * header. Writing appends data with zero padding, and the trailer is two zero blocks.
 */
#include "containers/tar_stream_helper.h"

#include "containers/tar_header.h"
#include "containers/tar_item.h"

namespace kovlin {

using namespace tar;

void WriteTarPadding(Stream& stream, std::int64_t size) {
  static constexpr Block kZeros{};
  // With 512-byte blocks, a size of 1000 leaves 488 and writes 24 zeros; a size that is an exact
  // multiple writes nothing.
  const std::int64_t rest = size % kBlockSize;
  if (rest != 0) stream.WriteBuffer(kZeros.data(), kBlockSize - rest);
}

bool TAbTarStreamHelper::FindItem() {
  Stream& stream = HelperStream();
  const std::int64_t start = stream.Position();
  header_blocks_ = 0;
  data_size_ = 0;
  // Reading the headers as an entry does steps over the records in front and measures the
  // data as the records (a pax size) and the type flag say. A damaged header ends the walk.
  TAbTarItem item;
  PaxKeys global_keys;
  bool found = false;
  try {
    found = item.ReadHeaders(stream, global_keys);
  } catch (const std::exception&) {
    found = false;
  }
  // The rewind happens on failure too, so a failed find leaves the stream where the search began.
  stream.SetPosition(start);
  if (!found) return false;
  header_blocks_ = item.HeaderCount();
  data_size_ = item.DataSize();
  return true;
}

void TAbTarStreamHelper::CopyItemData(Stream& destination) {
  if (data_size_ > 0) destination.CopyFrom(HelperStream(), data_size_);
  // After the data_size_ bytes are read, stepping back over them and the header blocks lands on
  // the first header again; this holds only if the stream started on the data.
  HelperStream().Seek(-(header_blocks_ * std::int64_t{kBlockSize} + data_size_), soCurrent);
}

bool TAbTarStreamHelper::FirstItem() {
  HelperStream().SetPosition(0);
  return FindItem();
}

bool TAbTarStreamHelper::NextItem() {
  HelperStream().Seek(
      header_blocks_ * std::int64_t{kBlockSize} + BlocksFor(data_size_) * kBlockSize, soCurrent);
  return FindItem();
}

bool TAbTarStreamHelper::GoToItem(int n) {
  bool found = FirstItem();
  // Items count from 1, so an n of 1 or less yields the first item.
  for (int i = 1; i < n && found; ++i) found = NextItem();
  return found;
}

void TAbTarStreamHelper::WriteItemData(Stream& source) {
  const std::int64_t size = source.Size();
  if (size == 0) return;
  source.SetPosition(0);
  HelperStream().CopyFrom(source, size);
  WriteTarPadding(HelperStream(), size);
}

void TAbTarStreamHelper::WriteTrailer() {
  static constexpr Block kZeros{};
  HelperStream().WriteBuffer(kZeros.data(), kBlockSize);
  HelperStream().WriteBuffer(kZeros.data(), kBlockSize);
}

int TAbTarStreamHelper::CountItems() {
  int count = 0;
  for (bool found = FirstItem(); found; found = NextItem()) ++count;
  return count;
}

}  // namespace kovlin
