// Freshening and replacing listed items from their disk files.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_paths.h"
#include "archive/utils/date_time.h"
#include "archive/utils/file_info.h"
#include "archive/utils/file_search.h"
#include "platform/file_system.h"

namespace kovlin {

int TAbArchive::FindItemIndex(const TAbArchiveItem* item) const {
  return item_list_.Find(item->StoredName());
}

// When the given item was made from a file on disk, its absolute disk path names that file
// exactly; deriving the path from the stored name again could name another file (the stored
// name may have lost its folders, drive or leading "../" steps), so the copied path is used as
// it is.
void TAbArchive::FreshenItem(const TAbArchiveItem* item) {
  EnsureValid();
  const int index = FindItemIndex(item);
  if (index < 0) return;
  const bool from_disk = DiskPathKind(item->DiskPath()) == kPathAbsolute;
  if (from_disk) item_list_.Items(index)->SetDiskPath(item->DiskPath());
  FreshenAt(index, !from_disk);
}

void TAbArchive::ReplaceItem(const TAbArchiveItem* item) {
  EnsureValid();
  const int index = FindItemIndex(item);
  if (index < 0) return;
  const bool from_disk = DiskPathKind(item->DiskPath()) == kPathAbsolute;
  if (from_disk) item_list_.Items(index)->SetDiskPath(item->DiskPath());
  ReplaceAt(index, !from_disk);
}

void TAbArchive::FreshenIndex(int index) { FreshenAt(index, true); }

void TAbArchive::ReplaceIndex(int index) { ReplaceAt(index, true); }

void TAbArchive::FreshenAt(int index, bool resolve_disk_path) {
  EnsureValid();
  TAbArchiveItem* item = item_list_.Items(index);
  if (!SaveIfPending(item, index)) return;
  if (resolve_disk_path) ResolveDiskPath(item);
  bool needed = false;
  try {
    needed = NeedsFreshen(item);
  } catch (const std::exception& error) {
    ReportItemException(item, ptFreshen, error);
  }
  if (!needed) return;
  bool confirm = true;
  ConfirmProcessItem(item, ptFreshen, confirm);
  if (confirm) MarkChanged(item, actFreshen);
}

void TAbArchive::ReplaceAt(int index, bool resolve_disk_path) {
  EnsureValid();
  TAbArchiveItem* item = item_list_.Items(index);
  if (!SaveIfPending(item, index)) return;
  if (resolve_disk_path) ResolveDiskPath(item);
  bool confirm = true;
  ConfirmProcessItem(item, ptReplace, confirm);
  if (confirm) MarkChanged(item, actReplace);
}

void TAbArchive::ResolveDiskPath(TAbArchiveItem* item) {
  std::string path;
  if (store_options_.Has(soRecurse) && DiskPathKind(item->DiskPath()) == kPathBareName) {
    // A bare name may stand for a file anywhere below the base folder: the first one found.
    std::vector<std::string> found;
    {
      CurrentFolderSwitch in_base(base_directory_);
      SearchFiles(item->StoredName(), kAttrAllButFolder, found, true);
    }
    if (!found.empty()) path = JoinDiskPath(base_directory_, found.front());
  } else if (!base_directory_.empty()) {
    path = JoinDiskPath(base_directory_, item->StoredName());
  } else if (DiskPathKind(item->DiskPath()) == kPathAbsolute) {
    path = item->DiskPath();
  } else {
    path = item->StoredName();
  }
  item->SetDiskPath(path);
}

namespace {

bool SameAsItem(const TAbArchiveItem& item, DateTime modified, std::int64_t size) {
  const std::uint32_t dos = DateTimeToDos(modified);
  return static_cast<std::uint16_t>(dos >> 16) == item.DosDate() &&
         static_cast<std::uint16_t>(dos & 0xFFFF) == item.DosTime() && size == item.UnpackedSize();
}

}  // namespace

bool TAbArchive::NeedsFreshen(TAbArchiveItem* item) {
  CurrentFolderSwitch in_base(base_directory_);
  // An archive that stores links as links holds a link's own time and its target's length, and
  // the link need not lead anywhere: it is compared as itself, never opened.
  if (StoreLinks()) {
    std::string path = item->DiskPath();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::optional<FolderEntry> link = FindEntry(path, kAttrAll, LinkListing::kAsLinks);
    if (link && S_ISLNK(link->status.mode)) {
      return !SameAsItem(*item, DosResolutionLocalTime(link->status.modified), link->status.size);
    }
  }
  // Opening proves the file is there and readable; a failure raises FileOpenError.
  const FileStream file(item->DiskPath(), FileMode::kOpenRead);
  FileInfo info;
  GetFileInfo(item->DiskPath(), info);
  return !SameAsItem(*item, info.modified, info.size);
}

}  // namespace kovlin
