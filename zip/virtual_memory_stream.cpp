#include "zip/virtual_memory_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "archive/errors.h"
#include "archive/utils/folders.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

constexpr std::int64_t kPageSize = TAbVirtualMemoryStream::kPageSize;

std::int64_t PageStart(std::int64_t position) { return position - position % kPageSize; }

// The folder of a path, without the trailing "/".
std::string FolderOf(const std::string& path) {
  std::string folder = FolderPartOf(path);
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

TAbVirtualMemoryStream::TAbVirtualMemoryStream() {
  auto first = std::make_unique<Page>();
  current_ = first.get();
  pages_.push_back(std::move(first));
  Touch(*current_);
  LimitMemory(static_cast<std::uint32_t>(kMemoryLimit));
}

TAbVirtualMemoryStream::~TAbVirtualMemoryStream() = default;

void TAbVirtualMemoryStream::Unlink(Page& page) {
  if (page.older != nullptr) page.older->newer = page.newer;
  if (page.newer != nullptr) page.newer->older = page.older;
  if (oldest_ == &page) oldest_ = page.newer;
  if (newest_ == &page) newest_ = page.older;
  page.older = page.newer = nullptr;
}

void TAbVirtualMemoryStream::AppendNewest(Page& page) {
  page.older = newest_;
  page.newer = nullptr;
  if (newest_ != nullptr) newest_->newer = &page;
  newest_ = &page;
  if (oldest_ == nullptr) oldest_ = &page;
}

std::int32_t TAbVirtualMemoryStream::NextStamp() {
  if (use_counter_ == std::numeric_limits<std::int32_t>::max()) {
    // Restarting the clock forgets the order of use; it happens once in two billion accesses.
    // All stamps are equal then, so the use order becomes the list order.
    oldest_ = newest_ = nullptr;
    for (auto& page : pages_) {
      page->stamp = 0;
      AppendNewest(*page);
    }
    use_counter_ = 0;
  }
  return ++use_counter_;
}

void TAbVirtualMemoryStream::Touch(Page& page) {
  page.stamp = NextStamp();
  if (newest_ == &page) return;
  Unlink(page);
  AppendNewest(page);
}

std::unique_ptr<TAbVirtualMemoryStream::Page> TAbVirtualMemoryStream::Remove(std::size_t index) {
  std::unique_ptr<Page> page = std::move(pages_[index]);
  pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(index));
  Unlink(*page);
  return page;
}

void TAbVirtualMemoryStream::LimitMemory(std::uint32_t bytes) {
  const std::int64_t pages = std::max<std::int64_t>(1, (bytes + kPageSize - 1) / kPageSize);
  page_limit_ = static_cast<int>(std::min<std::int64_t>(pages, kMaxPages));
  while (static_cast<int>(pages_.size()) > page_limit_) {
    const std::size_t victim = LeastRecentlyUsed();
    if (pages_[victim]->written) WriteToSwap(*pages_[victim]);
    Remove(victim);
    current_ = pages_.front().get();
  }
  memory_limit_ = static_cast<std::uint32_t>(page_limit_ * kPageSize);
}

std::size_t TAbVirtualMemoryStream::LeastRecentlyUsed() const {
  // Its place in the list, which is sorted by offset.
  const auto at = std::lower_bound(
      pages_.begin(), pages_.end(), oldest_->offset,
      [](const std::unique_ptr<Page>& page, std::int64_t value) { return page->offset < value; });
  return static_cast<std::size_t>(at - pages_.begin());
}

TAbVirtualMemoryStream::Page& TAbVirtualMemoryStream::PageAt(std::int64_t offset) {
  // Sequential access stays on the current page and searches only at page boundaries.
  if (current_->offset == offset) return *current_;
  const auto at = std::lower_bound(
      pages_.begin(), pages_.end(), offset,
      [](const std::unique_ptr<Page>& page, std::int64_t value) { return page->offset < value; });
  if (at != pages_.end() && (*at)->offset == offset) {
    current_ = at->get();
    Touch(*current_);
    return *current_;
  }
  return BringIn(offset, static_cast<std::size_t>(at - pages_.begin()));
}

TAbVirtualMemoryStream::Page& TAbVirtualMemoryStream::BringIn(std::int64_t offset,
                                                              std::size_t insert_at) {
  std::unique_ptr<Page> page;
  if (static_cast<int>(pages_.size()) < page_limit_) {
    page = std::make_unique<Page>();
  } else {
    const std::size_t victim = LeastRecentlyUsed();
    // Saved before it leaves the list: if the swap file fails, nothing is lost.
    if (pages_[victim]->written) WriteToSwap(*pages_[victim]);
    page = Remove(victim);
    if (victim < insert_at) --insert_at;
    if (current_ == page.get()) current_ = pages_.front().get();
  }
  page->offset = offset;
  page->written = false;
  if (swap_file_ && offset < swap_size_)
    ReadFromSwap(*page);  // on failure the page is freed and the error reaches the caller
  else
    page->data.fill(0);
  current_ = page.get();
  pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(page));
  Touch(*current_);
  return *current_;
}

void TAbVirtualMemoryStream::OpenSwap() {
  const std::string folder =
      ExpandPath(!swap_folder_.empty() && FolderExists(swap_folder_) ? swap_folder_ : TempFolder());
  // Without a name from the start where the file system allows: a kill at any moment leaves
  // nothing in the folder.
  if (const int fd = OpenUnnamedFile(folder, 0600); fd >= 0) {
    // The name only tells messages which folder holds the file.
    swap_file_name_ = WithTrailingSlash(folder) + "VMS.tmp";
    swap_file_ = std::make_unique<FileStream>(fd, swap_file_name_);
    swap_size_ = 0;
    return;
  }
  // Elsewhere a named file, its name removed at once.
  std::string name;
  try {
    name = TempFileName(swap_folder_, true);
    swap_file_ = std::make_unique<FileStream>(name, FileMode::kOpenReadWrite);
  } catch (const Exception&) {
    if (name.empty()) {
      // Not even a name could be made: name the folder that refused it.
      throw EAbVMSErrorOpenSwap(WithTrailingSlash(folder) + "VMS*.tmp");
    }
    DeleteFile(name);
    throw EAbVMSErrorOpenSwap(name);
  }
  // No other process needs the file: without its name it goes with the last descriptor.
  DeleteFile(name);
  swap_file_name_ = name;
  swap_size_ = 0;
}

// Pages go to and come from their own offset in the swap file with positioned transfers: one
// system call per page instead of a seek and a transfer (the seeks alone were a tenth of the
// time of a 512 MiB write through the swap file). The system refuses a position only with
// EINVAL, which is what a failed seek was.
void TAbVirtualMemoryStream::WriteToSwap(const Page& page) {
  if (!swap_file_) OpenSwap();
  std::int64_t done = 0;
  while (done < kPageSize) {
    const ssize_t n = ::pwrite(swap_file_->Handle(), page.data.data() + done,
                               static_cast<std::size_t>(kPageSize - done), page.offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL) throw EAbVMSSeekFail(swap_file_name_);
    // A full folder (or a file size limit) is the system's to tell, with the folder it is in.
    if (n < 0) {
      throw IoError(errno, "Cannot write the swap file in \"" + FolderOf(swap_file_name_) + "\"");
    }
    if (n == 0) throw EAbVMSWriteFail(kPageSize, swap_file_name_);
    done += n;
  }
  swap_size_ = std::max(swap_size_, page.offset + kPageSize);
}

void TAbVirtualMemoryStream::ReadFromSwap(Page& page) {
  std::int64_t done = 0;
  while (done < kPageSize) {
    const ssize_t n = ::pread(swap_file_->Handle(), page.data.data() + done,
                              static_cast<std::size_t>(kPageSize - done), page.offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL) throw EAbVMSSeekFail(swap_file_name_);
    if (n <= 0) throw EAbVMSReadFail(kPageSize, swap_file_name_);
    done += n;
  }
}

std::int64_t TAbVirtualMemoryStream::Read(void* buffer, std::int64_t count) {
  if (position_ < 0) return 0;
  count = std::min(count, size_ - position_);
  if (count <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t in_page = position_ % kPageSize;
    const std::int64_t n = std::min(count - done, kPageSize - in_page);
    const Page& page = PageAt(position_ - in_page);
    std::memcpy(out + done, page.data.data() + in_page, static_cast<std::size_t>(n));
    done += n;
    position_ += n;
  }
  return count;
}

std::int64_t TAbVirtualMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t in_page = position_ % kPageSize;
    const std::int64_t n = std::min(count - done, kPageSize - in_page);
    Page& page = PageAt(position_ - in_page);
    std::memcpy(page.data.data() + in_page, in + done, static_cast<std::size_t>(n));
    page.written = true;
    done += n;
    position_ += n;
    // Kept up to date page by page: if a later page fails, what was written still counts.
    if (position_ > size_) size_ = position_;
  }
  return count;
}

std::int64_t TAbVirtualMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      position_ += offset;
      break;
    case soEnd:
      position_ = size_ + offset;
      break;
    default:
      throw EAbVMSInvalidOrigin(static_cast<int>(origin));
  }
  return position_;
}

void TAbVirtualMemoryStream::SetSize(std::int64_t new_size) {
  new_size = std::max<std::int64_t>(new_size, 0);
  if (new_size < size_) {
    // Every page from the second on that starts at or past the new end goes; the first stays
    // (the list is never empty) but holds nothing of value then.
    while (pages_.size() > 1 && pages_.back()->offset >= new_size) Remove(pages_.size() - 1);
    Page& first = *pages_.front();
    if (first.offset >= new_size) {
      first.data.fill(0);
      first.written = false;
    }
    current_ = &first;
    const std::int64_t rounded = (new_size + kPageSize - 1) / kPageSize * kPageSize;
    if (rounded < swap_size_) swap_size_ = rounded;
    // The page holding the new end keeps bytes past it; cleared, so that growing the stream
    // again shows zeros there and not the old content.
    const std::int64_t in_page = new_size % kPageSize;
    if (in_page != 0) {
      Page& last = PageAt(PageStart(new_size));
      std::fill(last.data.begin() + in_page, last.data.end(), std::uint8_t{0});
      last.written = true;
    }
  }
  size_ = new_size;
  if (position_ > size_) position_ = size_;
}

std::unique_ptr<Stream> NewVirtualMemoryStream(const std::string& swap_folder) {
  auto stream = std::make_unique<TAbVirtualMemoryStream>();
  stream->SetSwapFolder(swap_folder);
  return stream;
}

}  // namespace kovlin
