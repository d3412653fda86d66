// Listing and extracting a tar in one walk: each entry is extracted as soon as its headers are
// read, while its data is next in the stream.
#include "archive/folder_stamps.h"
#include "containers/tar_archive.h"

namespace kovlin {

void TAbTarArchive::LoadAndExtractInOneWalk(const std::string& mask, const std::string& exclusion) {
  // The folders get their times once every entry is written, as in any extraction walk.
  const HeldFolderStamps held(listing_stamps_);
  const CheckedFolderScope checked_folder_scope(*this);
  const PendingFilesScope pending_files(*this);
  PlanEntries({}, TAbPlannedWork::kExtract);
  extract_while_listing_ = ExtractionWhileListing{mask, exclusion};
  try {
    Load();
    for (const int index : extract_while_listing_->deferred) ExtractOne(index, "");
    FinishPendingFiles();
  } catch (...) {
    extract_while_listing_.reset();
    PlanEntries({}, TAbPlannedWork::kExtract);
    throw;
  }
  extract_while_listing_.reset();
  PlanEntries({}, TAbPlannedWork::kExtract);
  // The entries before a damaged place are out; what stood after it is not.
  RaiseReadDamage();
}

void TAbTarArchive::StampFolder(const std::string& folder, const TAbTarItem& item) {
  if (extract_while_listing_) {
    listing_stamps_.Stamp(folder, FolderStampOf(item));
  } else {
    StampExtractedFolder(folder, item);
  }
}

void TAbTarArchive::ExtractWhileListing(int index) {
  const TAbTarItem& item = TarItemAt(index);
  if (!item.MatchesMaskList(extract_while_listing_->mask) ||
      item.MatchesMaskList(extract_while_listing_->exclusion) ||
      (item.IsFolder() && !ExtractOptions().Has(eoCreateDirs))) {
    return;
  }
  // Whether such an entry may be extracted depends on the whole archive, which a pax record
  // further on makes read only: it waits for the walk's end.
  if (HasRestrictedLongName(item) && !item.ReadOnly()) {
    extract_while_listing_->deferred.push_back(index);
    return;
  }
  ExtractOne(index, "");
}

}  // namespace kovlin
