// Adding files found on disk, adding one item with its duplicate check, and moving an item to a
// new name.
#include <optional>
#include <unordered_set>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_paths.h"
#include "archive/utils/file_search.h"
#include "archive/utils/wildcard.h"
#include "platform/file_system.h"

namespace kovlin {

void TAbArchive::AddFiles(const std::string& mask, std::uint32_t search_attributes) {
  AddFilesExcept(mask, "", search_attributes);
}

void TAbArchive::AddFilesExcept(const std::string& mask, const std::string& exclusion,
                                std::uint32_t search_attributes) {
  if (!SupportsEmptyFolders()) search_attributes &= ~kAttrFolder;
  EnsureValid();
  if (DiskPathKind(mask) == kPathAbsolute) {
    AddFound(mask, exclusion, search_attributes);
    return;
  }
  // Relative masks are searched from the base folder, and the entries found stay relative to
  // it; the current folder is restored on every exit.
  CurrentFolderSwitch in_base(base_directory_);
  AddFound(mask, exclusion, search_attributes);
}

namespace {

// A file as the system knows it, whatever name reaches it: relative or absolute, through a
// symbolic link or a second hard link.
struct FileIdentity {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  const std::optional<FileStatus> status = FileStatusOf(path);
  if (!status) return std::nullopt;
  return FileIdentity{status->device, status->inode};
}

}  // namespace

void TAbArchive::AddFound(const std::string& mask, const std::string& exclusion,
                          std::uint32_t search_attributes) {
  const bool recurse = store_options_.Has(soRecurse);

  const LinkListing links = store_links_ ? LinkListing::kAsLinks : LinkListing::kFollow;
  std::unordered_set<std::string> excluded;  // upper-cased: the comparison ignores a-z case
  if (!exclusion.empty()) {
    std::vector<FoundEntry> found_excluded;
    SearchFilesMulti(exclusion, search_attributes, found_excluded, recurse, links);
    for (const FoundEntry& entry : found_excluded) excluded.insert(AsciiUpperCase(entry.path));
  }
  std::vector<FoundEntry> found;
  SearchFilesMulti(mask, search_attributes, found, recurse, links);

  // The archive file is never added into itself, whether a wildcard swept it in or its name
  // was given: it is recognised as the same file, under any name. The search saw each entry's
  // identity; a save (AutoSave) puts a new file in the archive's place, so after one both
  // identities are taken again.
  const std::uint64_t searched_at = write_count_;
  std::optional<FileIdentity> archive_file = IdentityOf(archive_path_);
  std::uint64_t identity_taken_at = write_count_;
  for (const FoundEntry& entry : found) {
    if (excluded.count(AsciiUpperCase(entry.path)) != 0) continue;
    if (write_count_ != identity_taken_at) {
      archive_file = IdentityOf(archive_path_);
      identity_taken_at = write_count_;
    }
    if (archive_file) {
      const std::optional<FileIdentity> identity =
          write_count_ == searched_at ? FileIdentity{entry.status.device, entry.status.inode}
                                      : IdentityOf(entry.path);
      if (identity == archive_file) continue;
    } else {
      // No such file (an archive on a caller's stream): the names are compared, both absolute.
      if (ExpandPath(DiskPathFromBase(base_directory_, entry.path)) == archive_path_) continue;
    }
    AddItem(NewItemForFile(entry.path));
  }
}

void TAbArchive::AddItem(std::unique_ptr<TAbArchiveItem> item) {
  EnsureValid();
  if (item_list_.HasActiveName(item->StoredName())) {
    if (store_options_.Has(soFreshen))
      FreshenItem(item.get());
    else if (store_options_.Has(soReplace))
      ReplaceItem(item.get());
    else
      ReportItemFailure(item.get(), ptAdd, ecRizozoza, AbDuplicateName);
    return;  // the given item never enters the list
  }
  bool confirm = true;
  ConfirmProcessItem(item.get(), ptAdd, confirm);
  if (!confirm) return;
  item->SetAction(actAdd);
  item_list_.Add(std::move(item));
  is_dirty_ = true;
  if (auto_save_) Save();
}

void TAbArchive::MoveItem(TAbArchiveItem* item, const std::string& new_name) {
  EnsureValid();
  const std::string fixed = MakeStoredName(new_name);
  if (item_list_.HasActiveName(fixed, item)) {
    ReportItemFailure(item, ptMove, ecRizozoza, AbDuplicateName);
    return;
  }
  int index = -1;
  if (!SaveIfPending(item, index)) return;
  bool confirm = true;
  ConfirmProcessItem(item, ptMove, confirm);
  if (!confirm) return;
  const std::string old_name = item->StoredName();
  item->SetStoredName(fixed);
  item_list_.Rehash(item, old_name);
  MarkChanged(item, actMove);
}

void TAbArchive::MarkChanged(TAbArchiveItem* item, TAbArchiveAction action) {
  item->SetAction(action);
  is_dirty_ = true;
  if (auto_save_) Save();
}

}  // namespace kovlin
