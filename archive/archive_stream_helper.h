// The base of the per-format walkers that read and write the entries of a container stream
// (TAR blocks, the GZIP member) in place.
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace kovlin {

class TAbArchiveStreamHelper {
 public:
  // Raises Exception "nil stream" for a null stream. The stream is not owned.
  explicit TAbArchiveStreamHelper(Stream* stream);
  virtual ~TAbArchiveStreamHelper() = default;
  TAbArchiveStreamHelper(const TAbArchiveStreamHelper&) = delete;
  TAbArchiveStreamHelper& operator=(const TAbArchiveStreamHelper&) = delete;

  // Copies the current item's data into the destination.
  virtual void CopyItemData(Stream& destination) = 0;
  // Moves to the first item, or to the one after the current; false when there is none.
  virtual bool FirstItem() = 0;
  virtual bool NextItem() = 0;
  virtual void ReadItemHeader() = 0;
  virtual void ReadItemTail() = 0;
  // Moves to item number n; false when there is none.
  virtual bool GoToItem(int n) = 0;
  virtual void WriteItemHeader() = 0;
  // Writes the source's data as the current item's data.
  virtual void WriteItemData(Stream& source) = 0;
  virtual void WriteTrailer() = 0;
  virtual int CountItems() = 0;

 protected:
  Stream& HelperStream() const { return *stream_; }

 private:
  Stream* stream_;
};

}  // namespace kovlin
