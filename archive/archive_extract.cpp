// Extracting items by mask or one by one, and placing each on disk.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_paths.h"
#include "archive/extract_target_file.h"
#include "archive/file_commit_queue.h"
#include "archive/utils/folders.h"
#include "archive/utils/percent.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace kovlin {

void TAbArchive::ExtractFiles(const std::string& mask) { ExtractFilesExcept(mask, ""); }

void TAbArchive::LoadAndExtract(const std::string& mask, const std::string& exclusion) {
  Load();
  ExtractFilesExcept(mask, exclusion);
}

void TAbArchive::ExtractFilesExcept(const std::string& mask, const std::string& exclusion) {
  EnsureValid();
  if (Count() == 0) {
    RaiseReadDamage();
    return;
  }
  const HeldFolderStamps held(folder_stamps_);
  const CheckedFolderScope checked_folder_scope(*this);
  const PendingFilesScope pending_files(*this);
  // The walk follows the items as they stand now. Extracting an item with a pending change
  // saves the archive first, and that write may remove items (deleted, failed): after a write
  // the items still listed are looked up again by address, and the removed ones are passed by.
  std::vector<TAbArchiveItem*> items;
  items.reserve(static_cast<std::size_t>(Count()));
  for (int i = 0; i < Count(); ++i) items.push_back(item_list_.Items(i));
  const std::uint64_t writes_at_start = write_count_;
  std::uint64_t indexed_at = writes_at_start;
  std::unordered_map<const TAbArchiveItem*, int> index_after_write;

  const auto count = static_cast<std::int64_t>(items.size());
  // The items the walk will try, matched once: the plan and the walk both need them.
  std::vector<bool> wanted(items.size());
  std::vector<int> planned;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TAbArchiveItem* item = items[i];
    wanted[i] = item->MatchesMaskList(mask) && !item->MatchesMaskList(exclusion) &&
                (extract_options_.Has(eoCreateDirs) || !item->IsFolder());
    if (wanted[i]) planned.push_back(static_cast<int>(i));
  }
  const PlannedWalk walk(*this, planned, TAbPlannedWork::kExtract);
  for (std::int64_t n = 0; n < count; ++n) {
    TAbArchiveItem* item = items[static_cast<std::size_t>(n)];
    int index = static_cast<int>(n);
    if (write_count_ != writes_at_start) {
      if (indexed_at != write_count_) {
        index_after_write.clear();
        for (int i = 0; i < Count(); ++i) index_after_write[item_list_.Items(i)] = i;
        indexed_at = write_count_;
      }
      const auto at = index_after_write.find(item);
      index = at == index_after_write.end() ? -1 : at->second;
    }
    if (index >= 0 && wanted[static_cast<std::size_t>(n)]) ExtractOne(index, "");
    bool abort = false;
    ReportArchiveProgress(PercentOf(count, n + 1), abort);
    if (abort) throw EAbUserAbort();
  }
  FinishPendingFiles();
  bool ignored_abort = false;
  ReportArchiveProgress(100, ignored_abort);
  // The items before a damaged place are out; what stood after it is not.
  RaiseReadDamage();
}

void TAbArchive::ExtractOne(int index, const std::string& new_name) {
  EnsureValid();
  TAbArchiveItem* item = item_list_.Items(index);
  if (!SaveIfPending(item, index)) return;
  bool confirm = true;
  ConfirmProcessItem(item, ptExtract, confirm);
  if (!confirm) return;
  std::string path;
  // A folder that is missing or cannot be made ends the whole operation: it raises.
  if (!PrepareTargetPath(item, new_name, path)) return;
  current_item_ = item;
  try {
    ExtractEntryToFile(index, path);
  } catch (const IoError& error) {
    // A full disk would fail every entry after this one the same way: the walk ends here, and
    // the failure (which names the file) is told once, as the run's.
    if (error.ErrorNumber() == ENOSPC || error.ErrorNumber() == EDQUOT) throw;
    ReportItemException(item, ptExtract, error);
  } catch (const std::exception& error) {
    ReportItemException(item, ptExtract, error);
  }
  absent_target_.clear();  // what was found holds for this extraction only
  ReportCommitFailures(false);
}

TAbArchive::PendingFilesScope::PendingFilesScope(TAbArchive& archive) : archive_(archive) {
  if (archive_.commit_queue_ || !archive_.finish_files_on_thread_) return;
  archive_.commit_queue_ = std::make_unique<FileCommitQueue>();
  owns_queue_ = true;
}

TAbArchive::PendingFilesScope::~PendingFilesScope() {
  if (!owns_queue_) return;
  // A walk that ends normally has finished its files; one that raised has them finished here,
  // and their failures still reported, unless reporting itself fails.
  try {
    archive_.ReportCommitFailures(true);
  } catch (...) {
  }
  archive_.commit_queue_.reset();
}

void TAbArchive::FinishExtractedFile(std::unique_ptr<ExtractTargetFile> file,
                                     TAbArchiveItem& item) {
  if (commit_queue_) {
    commit_queue_->Finish(std::move(file), ExtractedFileStampOf(item), &item);
    return;
  }
  file->StampFromItem(item);
  file->Commit();
}

void TAbArchive::SetAsideBrokenFile(std::unique_ptr<ExtractTargetFile> file,
                                    TAbArchiveItem& item) noexcept {
  if (!file || !extract_options_.Has(eoKeepBroken)) return;  // the file goes with `file`
  try {
    file->Retarget(file->Target() + kBrokenSuffix);
    // Stamped and named at once, not on the second thread: the entry's failure is reported
    // now, and the salvage stands when it is.
    file->StampFromItem(item);
    file->Commit();
  } catch (...) {
    // Nothing to salvage then; the entry's failure is reported all the same.
  }
}

void TAbArchive::FinishPendingFiles() {
  if (commit_queue_) ReportCommitFailures(true);
}

void TAbArchive::ReportCommitFailures(bool wait) {
  if (!commit_queue_) return;
  for (const FileCommitQueue::Failure& failure :
       wait ? commit_queue_->Drain() : commit_queue_->TakeFailures()) {
    try {
      std::rethrow_exception(failure.error);
    } catch (const std::exception& error) {
      ReportItemException(failure.item, ptExtract, error);
    }
  }
}

bool TAbArchive::PrepareTargetPath(TAbArchiveItem* item, const std::string& new_name,
                                   std::string& path) {
  const bool folder_item = item->IsFolder();
  if (folder_item && !(extract_options_.Has(eoCreateDirs) && extract_options_.Has(eoRestorePath)))
    return false;

  if (!new_name.empty()) {
    path = DiskPathFromBase(base_directory_, new_name);
  } else {
    // Names come from the archive and are not to be trusted: whatever they say, the target
    // stays inside the base folder.
    const std::optional<std::string> relative =
        PlaceableRelativePath(item->StoredName(), extract_options_.Has(eoRestorePath));
    if (!relative) {
      // A folder entry whose name reduces to nothing ("./", as bsdtar writes for the folder it
      // archived) stands for the base folder, which is there already.
      if (folder_item && NamesNoElement(item->StoredName())) return false;
      ReportItemException(item, ptExtract,
                          FileCreateError("Cannot create file \"" + item->StoredName() +
                                          "\". The name has no place inside the target folder"));
      return false;
    }
    path = JoinDiskPath(base_directory_, *relative);
    // Nothing of a path the system cannot name is made, not even its first folders.
    if (!PathFitsTheSystem(base_directory_, path)) {
      ReportItemException(
          item, ptExtract,
          FileCreateError("Cannot create file \"" + ShortenedForMessage(item->StoredName()) +
                          "\". " + std::strerror(ENAMETOOLONG)));
      return false;
    }
    FinishFilesOnTheWayTo(path);
    const std::string folder = FolderPartOf(path);
    if (checked_folders_ && !FolderPartOf(*relative).empty() && checked_folders_->count(folder)) {
      // An item before went to the same folder, checked then; this walk made no link since.
      return ConfirmOverwriteAt(path, folder_item);
    }
    // A link planted in a folder below the target is never written through.
    if (FolderLinkOnTheWay(base_directory_, *relative)) {
      ReportItemException(item, ptExtract,
                          FileCreateError("Cannot create file \"" + item->StoredName() +
                                          "\". A folder on its way is a symbolic link"));
      return false;
    }
    EnsureTargetFolder(path);
    if (checked_folders_) checked_folders_->insert(folder);
    return ConfirmOverwriteAt(path, folder_item);
  }
  FinishFilesOnTheWayTo(path);
  EnsureTargetFolder(path);
  return ConfirmOverwriteAt(path, folder_item);
}

void TAbArchive::FinishFilesOnTheWayTo(const std::string& path) {
  // A file still waiting for this name, or for a folder on its way, takes it before anything
  // else does: the later entry then meets it exactly as it would have without the wait.
  if (commit_queue_ && commit_queue_->WaitsOnTheWayTo(path)) FinishPendingFiles();
}

void TAbArchive::EnsureTargetFolder(const std::string& path) {
  const std::string folder = FolderPartOf(path);
  if (!folder.empty() && !FolderExists(folder)) {
    if (!extract_options_.Has(eoCreateDirs)) throw EAbNoSuchDirectory();
    ForceFolders(folder);
  }
}

bool TAbArchive::ConfirmOverwriteAt(std::string& path, bool folder_item) {
  absent_target_.clear();
  if (folder_item) return true;
  bool ok = true;
  // A symbolic link at the target counts as an existing file, also when it points nowhere.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    // The extractor need not look again: something that appears there meanwhile is still
    // replaced, never written through (see ExtractTargetFile).
    if (errno == ENOENT) absent_target_ = path;
    return ok;
  }
  if (!S_ISDIR(status.st_mode)) {
    // The user is asked with every file before in place.
    FinishPendingFiles();
    ConfirmOverwrite(path, ok);
  }
  return ok;
}

}  // namespace kovlin
