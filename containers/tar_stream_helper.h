// Walks the entries of a tar stream in place: finds each entry's first header block, copies
// entry data out, and writes data with its padding and the end-of-archive blocks.
#pragma once

#include <cstdint>

#include "archive/archive_stream_helper.h"

namespace kovlin {

class TAbTarStreamHelper : public TAbArchiveStreamHelper {
 public:
  using TAbArchiveStreamHelper::TAbArchiveStreamHelper;

  // Copies the current item's data from the stream's position (its data), then moves back to
  // the item's first header.
  void CopyItemData(Stream& destination) override;
  bool FirstItem() override;
  bool NextItem() override;
  void ReadItemHeader() override {}
  void ReadItemTail() override {}
  bool GoToItem(int n) override;
  void WriteItemHeader() override {}
  // The whole source, then zeros up to the next block boundary.
  void WriteItemData(Stream& source) override;
  void WriteTrailer() override;
  int CountItems() override;

  // The current item's header blocks and data size, as FindItem measured them.
  int HeaderBlocks() const { return header_blocks_; }
  std::int64_t DataSize() const { return data_size_; }

 private:
  // From the stream's position: steps over records to the next entry header and measures the
  // item; the stream is left on its first header block. False at a zero block or the end.
  bool FindItem();

  int header_blocks_ = 0;
  std::int64_t data_size_ = 0;
};

// Writes zero bytes up to the next multiple of the block size after size bytes.
void WriteTarPadding(Stream& stream, std::int64_t size);

}  // namespace kovlin
