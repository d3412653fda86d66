// A seekable read-write stream that behaves like a memory stream but keeps at most 8 MiB in
// memory: its content lives in 4 KiB pages, the least recently used page gives way when a new
// one is needed, and a page that was written goes to a swap file first. The swap file is created
// on the first such eviction and deleted with the stream, so content that fits in memory never
// touches the disk.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/file_stream.h"
#include "platform/stream.h"

namespace kovlin {

class TAbVirtualMemoryStream : public Stream {
 public:
  static constexpr std::int64_t kPageSize = 4096;
  static constexpr std::int64_t kMemoryLimit = 0x800000;  // 8 MiB
  static constexpr int kMaxPages = static_cast<int>(kMemoryLimit / kPageSize);
  static_assert(kMaxPages == 2048);

  TAbVirtualMemoryStream();
  // Closes and deletes the swap file.
  ~TAbVirtualMemoryStream() override;

  // Shrinking drops the pages past the new end and forgets what the swap file holds beyond it;
  // growing reads as zeros. The position moves back to the new end when it lay beyond.
  void SetSize(std::int64_t new_size) override;
  // At most up to the end; nothing at or past it, nor before position 0.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Always the full count (none before position 0); a gap left past the old end reads as zeros.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Origins 0, 1 and 2; any other raises EAbVMSInvalidOrigin. The position may go before 0 or
  // past the end.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;

  // Where the swap file goes; the system's temporary folder when empty or missing. Set it
  // before the first write.
  const std::string& SwapFolder() const { return swap_folder_; }
  void SetSwapFolder(const std::string& folder) { swap_folder_ = folder; }

  // Keeps at most the bytes given in memory from now on (in whole pages, 1 to kMaxPages),
  // evicting pages until that holds.
  void LimitMemory(std::uint32_t bytes);

  // For the curious (and the tests): the name the swap file had when it was made (empty until
  // then; the name is removed at once, the open file stays), the bytes of it that hold pages,
  // and the pages in memory.
  const std::string& SwapFileName() const { return swap_file_name_; }
  std::int64_t SwapSize() const { return swap_size_; }
  int PagesInMemory() const { return static_cast<int>(pages_.size()); }

 private:
  struct Page {
    std::int64_t offset = 0;  // a multiple of kPageSize
    std::int32_t stamp = 0;   // use stamp: larger is more recent
    bool written = false;     // differs from what the swap file (or zeros) would give back
    // The use order: neighbours by (stamp, offset), least recently used first.
    Page* older = nullptr;
    Page* newer = nullptr;
    std::array<std::uint8_t, kPageSize> data{};
  };

  // Gives the page the next use stamp, which makes it the most recently used.
  void Touch(Page& page);
  std::int32_t NextStamp();
  void Unlink(Page& page);
  void AppendNewest(Page& page);
  // Drops the page from the list and the use order; returns it.
  std::unique_ptr<Page> Remove(std::size_t index);
  // The page with the smallest stamp, the first in the list among equal ones.
  std::size_t LeastRecentlyUsed() const;
  // The page for an offset: the current one when it matches, else found or brought in.
  Page& PageAt(std::int64_t offset);
  Page& BringIn(std::int64_t offset, std::size_t insert_at);
  void WriteToSwap(const Page& page);
  void ReadFromSwap(Page& page);
  void OpenSwap();

  // Sorted by offset, never empty. A deque, because sequential writes past the limit evict at
  // the front and insert at the back of it.
  std::deque<std::unique_ptr<Page>> pages_;
  Page* current_ = nullptr;
  // The use order as a list, so that finding the page to evict costs nothing: a scan of the
  // stamps took 60% of the time of a 512 MiB write through the swap file.
  Page* oldest_ = nullptr;
  Page* newest_ = nullptr;
  std::int32_t use_counter_ = 0;
  std::uint32_t memory_limit_ = 0;
  int page_limit_ = kMaxPages;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  std::string swap_folder_;
  std::string swap_file_name_;
  std::int64_t swap_size_ = 0;
  std::unique_ptr<FileStream> swap_file_;
};

// A new stream whose swap file goes to swap_folder: the scratch stream of WriteArchiveContent.
std::unique_ptr<Stream> NewVirtualMemoryStream(const std::string& swap_folder);

}  // namespace kovlin
