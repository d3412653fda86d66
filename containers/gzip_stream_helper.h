// Walks the gzip members of a stream: reads a member's header and trailer, inflates its data,
// and writes a new member (header, deflate data, trailer).
#pragma once

#include <cstdint>
#include <functional>

#include "archive/archive_stream_helper.h"
#include "containers/gzip_item.h"

namespace kovlin {

struct GzipTrailer {
  std::uint32_t crc32 = 0;
  std::uint32_t size = 0;  // the uncompressed size modulo 2^32
};

class TAbGzipStreamHelper : public TAbArchiveStreamHelper {
 public:
  using TAbArchiveStreamHelper::TAbArchiveStreamHelper;

  // Inflates the first member's data into the destination (decoding without writing when it is
  // a bit bucket); the member takes the CRC-32 and size of what came out.
  void CopyItemData(Stream& destination) override;
  // Whether the stream begins with a deflate member; its fixed header bytes go to the member.
  // The stream is left at position 0.
  bool FirstItem() override;
  bool NextItem() override { return false; }
  void ReadItemHeader() override;
  // The 8 bytes at the stream's position; EAbGzipInvalid when they are not all there.
  void ReadItemTail() override;
  bool GoToItem(int n) override { return n < 1 && FirstItem(); }
  void WriteItemHeader() override { member_.WriteHeader(HelperStream()); }
  // Deflates the source from its position to its end; the member takes its CRC-32 and size.
  void WriteItemData(Stream& source) override;
  void WriteTrailer() override;
  int CountItems() override { return 1; }

  // Moves to position 0 and reads the first member's header, leaving the stream on its data.
  // EAbGzipInvalid when the stream does not begin with a member.
  void SeekToItemData();

  TAbGzipItem& Member() { return member_; }
  const GzipTrailer& Tail() const { return tail_; }

 private:
  TAbGzipItem member_;
  GzipTrailer tail_;
};

// Inflates every member of the stream, from position 0, into the destination as one content,
// as gzip -d does with concatenated files; each member's CRC-32 and size are checked against
// its trailer (EAbGzipBadCRC, then EAbGzipBadFileSize). Bytes after the last member that do not
// begin another one are ignored. EAbGzipInvalid when the stream does not begin with a member
// or a member lacks its trailer; inflate errors pass through. progress gets each member's
// percentage. Returns the bytes produced.
std::int64_t InflateGzipMembers(Stream& source, Stream& destination,
                                const std::function<void(int)>& progress = nullptr);

struct GzipContentSummary {
  std::int64_t size = 0;
  std::uint32_t crc32 = 0;
};

// The size and CRC-32 of what InflateGzipMembers writes, found by inflating every member
// without writing. Damage ends the count quietly with what came before it (extraction and the
// test report it); bytes after the last member count for nothing. The position is restored.
GzipContentSummary MeasureGzipMembers(Stream& source);

}  // namespace kovlin
