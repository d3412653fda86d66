// Extracting tar entries to disk, each as what it is.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string_view>

#include "archive/archive_paths.h"
#include "archive/errors.h"
#include "archive/extract_target_file.h"
#include "archive/utils/folders.h"
#include "containers/tar_archive.h"
#include "platform/exceptions.h"
#include "unzip/extract_nodes.h"

namespace kovlin {

namespace {

[[noreturn]] void FailCreate(const std::string& path, const std::string& reason) {
  throw FileCreateError("Cannot create file \"" + path + "\". " + reason);
}

// Whether a link's target can only lie outside the target folder: absolute, or stepping up.
bool LeavesTheTarget(std::string_view target) {
  if (target.empty() || target.front() == '/' || target.front() == '\\') return true;
  for (std::size_t start = 0; start <= target.size();) {
    const std::size_t end = target.find_first_of("/\\", start);
    const std::string_view element =
        target.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (element == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

bool HoldsFileData(const TAbTarItem& item) {
  const char flag = item.Typeflag();
  return (flag == 0 || flag == '0' || flag == '7' || flag == 'S') && !item.IsFolder();
}

}  // namespace

void TAbTarArchive::PlanEntries(const std::vector<int>&, TAbPlannedWork) {
  extracted_.clear();
  DropTestView();
}

void TAbTarArchive::NoteExtractedFile(const TAbTarItem& item, const std::string& file_name) {
  if (!holds_hard_links_) return;  // a look-up per file that nothing would ask for
  struct stat info {};
  if (::lstat(file_name.c_str(), &info) != 0) return;
  NoteExtractedFile(
      item, file_name,
      {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
}

void TAbTarArchive::NoteExtractedFile(const TAbTarItem& item, const std::string& file_name,
                                      const ExtractedFileIdentity& identity) {
  const std::optional<std::string> place = PlaceableRelativePath(item.StoredName(), true);
  if (!place) return;
  extracted_[*place] = {file_name, identity.device, identity.inode};
}

void TAbTarArchive::ExtractFile(TAbTarItem& item, TAbTarItem& content,
                                const std::string& file_name) {
  std::unique_ptr<ExtractTargetFile> target;
  try {
    target = std::make_unique<ExtractTargetFile>(file_name, TakeTargetFoundAbsent(file_name));
    ExtractEntryContent(content, *target, /*holes=*/true);
    // The file may get its name on the second thread: it is known by its inode meanwhile. A
    // hard link to it finishes the waiting files first, and finds it only if its commit held.
    const std::optional<ExtractedFileIdentity> identity =
        holds_hard_links_ ? target->Identity() : std::nullopt;
    FinishExtractedFile(std::move(target), content);
    if (identity) NoteExtractedFile(item, file_name, *identity);
  } catch (const EAbUserAbort&) {
    SetStatus(statInvalid);
    throw;
  } catch (const std::exception&) {
    SetAsideBrokenFile(std::move(target), content);
    throw;
  }
}

void TAbTarArchive::ExtractHardLink(TAbTarItem& item, const std::string& file_name) {
  // The link names an earlier entry, which may be a hard link itself: the chain is followed
  // towards the entry that holds the data, each step to an entry before the last, so it ends.
  const TAbTarItem* link = &item;
  int before = ItemList().IndexOf(&item);
  for (;;) {
    const std::string& target = link->LinkName();
    const std::optional<std::string> place = PlaceableRelativePath(target, true);
    if (LeavesTheTarget(target) || !place) {
      FailCreate(file_name,
                 "The hard link's target \"" + target + "\" lies outside the target folder");
    }
    // The file that entry made in this walk, if it is still the one made then.
    if (const auto found = extracted_.find(*place); found != extracted_.end()) {
      struct stat info {};
      const ExtractedFile& file = found->second;
      if (::lstat(file.path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          static_cast<std::uint64_t>(info.st_dev) == file.device &&
          static_cast<std::uint64_t>(info.st_ino) == file.inode &&
          PlaceHardLink(file.path, file_name)) {
        NoteExtractedFile(item, file_name);
        return;
      }
    }
    // Not extracted (left out by the masks, failed) or not linkable: the content of that
    // entry, from the archive. The last file or hard link of that name before the link is it.
    TAbTarItem* named = nullptr;
    while (named == nullptr && --before >= 0) {
      TAbTarItem& candidate = TarItemAt(before);
      if ((HoldsFileData(candidate) || candidate.Typeflag() == '1') &&
          PlaceableRelativePath(candidate.StoredName(), true) == place) {
        named = &candidate;
      }
    }
    if (named == nullptr) {
      FailCreate(file_name,
                 "The hard link's target \"" + target + "\" is no file the archive holds");
    }
    if (named->Typeflag() != '1') {
      ExtractableItem(before);
      ExtractFile(item, *named, file_name);
      return;
    }
    link = named;
  }
}

void TAbTarArchive::CheckEntryExtracts(int index) const {
  const TAbTarItem& item = ExtractableItem(index);
  const std::string& name = item.StoredName();
  // A folder that has no place is passed over (ConfirmProcessItem), never failed.
  if (item.IsFolder() || item.Typeflag() == 'D') return;
  if (!PlaceableRelativePath(name, true)) {
    FailCreate(name, "The name has no place inside the target folder");
  }
  if (item.Typeflag() == 'M') {
    FailCreate(name, std::string("Entries of type 'M' are not extracted"));
  }
  if (item.Typeflag() != '1') return;
  // The chain of hard links as extraction follows it (ExtractHardLink), each step to an entry
  // before the last: it must end at an earlier file whose content extracts.
  const TAbTarItem* link = &item;
  int before = index;
  for (;;) {
    const std::string& target = link->LinkName();
    const std::optional<std::string> place = PlaceableRelativePath(target, true);
    if (LeavesTheTarget(target) || !place) {
      FailCreate(name, "The hard link's target \"" + target + "\" lies outside the target folder");
    }
    const TAbTarItem* named = nullptr;
    while (named == nullptr && --before >= 0) {
      const TAbTarItem& candidate = TarItemAt(before);
      if ((HoldsFileData(candidate) || candidate.Typeflag() == '1') &&
          PlaceableRelativePath(candidate.StoredName(), true) == place) {
        named = &candidate;
      }
    }
    if (named == nullptr) {
      FailCreate(name, "The hard link's target \"" + target + "\" is no file the archive holds");
    }
    if (named->Typeflag() != '1') {
      ExtractableItem(before);
      return;
    }
    link = named;
  }
}

void TAbTarArchive::ExtractEntryToFile(int index, const std::string& file_name) {
  TAbTarItem& item = ExtractableItem(index);
  const char flag = item.Typeflag();
  // Only regular files are finished on the second thread; the files before are in place before
  // anything else is made (a hard link among them may name one).
  if (!HoldsFileData(item)) FinishPendingFiles();
  if (item.IsFolder() || flag == 'D') {
    ForceFolders(file_name);
    StampFolder(file_name, item);
    return;
  }
  switch (flag) {
    case '1':
      ExtractHardLink(item, file_name);
      return;
    case '2':
      PlaceSymbolicLink(file_name, item.LinkName(), item.ModifiedUnixTime());
      NoteLinkCreated();
      return;
    case '3':
    case '4':
    case '6':
      PlaceFifoOrDevice(
          file_name, item,
          makedev(static_cast<unsigned>(item.DevMajor()), static_cast<unsigned>(item.DevMinor())));
      return;
    case 0:
    case '0':
    case '7':
    case 'S':
      ExtractFile(item, item, file_name);
      return;
    case 'V':
      // A volume label names the archive, not a file: there is nothing to extract, and tar
      // programs pass over it.
      return;
    default:
      FailCreate(file_name, std::string("Entries of type '") + flag + "' are not extracted");
  }
}

}  // namespace kovlin
