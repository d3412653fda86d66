#include "components/zipper.h"

#include <sys/stat.h>

#include "archive/archive_paths.h"
#include "archive/errors.h"
#include "components/archive_formats.h"
#include "platform/file_system.h"
#include "zip/compress_item.h"

namespace kovlin {
TAbCustomZipper::~TAbCustomZipper() { DiscardArchive(); }

void TAbCustomZipper::SetFileName(const std::string& value) {
  file_name_ = value;
  CloseArchive(/*save_failure_passes=*/true);
  RemoveEmptyCreatedFile();
  if (!value.empty()) {
    // Only a regular file holds an archive: opening a pipe or a device would wait for its other
    // end for ever, or write into it.
    const std::optional<FileStatus> status = FileStatusOf(value);
    if (status && (status->attributes & kAttrFolder) == 0 && !S_ISREG(status->mode)) {
      throw EAbBadStream();
    }
    if (FileExists(value)) {
      const TAbArchiveType kind = KindOfExistingFile(value);
      const bool zip = IsZipKind(kind);
      // Other kinds are updated where they stand; a ZIP archive is rewritten into a new file.
      auto archive =
          CreateArchive(kind, value, zip ? FileMode::kOpenRead : FileMode::kOpenReadWrite);
      archive->LockForUpdate(wait_for_update_lock_);
      Adopt(std::move(archive), kind, /*load=*/true, [this] {
        // Every kind takes the zipper's store options and save events; the ZIP-only settings
        // apply to ZIP alone.
        InitArchive();
      });
    } else {
      const TAbArchiveType kind = ForceKind() ? ArchiveKind() : KindForNewFile(value);
      // A new archive is one plain file: the table says which kinds can be made from nothing.
      const ArchiveFormat* format = FormatOfKind(kind);
      if (format == nullptr || !format->creatable) throw EAbUnhandledType();
      std::unique_ptr<TAbArchive> created = CreateArchive(kind, value, FileMode::kCreate);
      // The file really created: a name that was a dangling link made its target, and removing
      // the name would take the user's link away and leave that file behind.
      const std::string created_path = ResolvedPath(created->ArchivePath());
      try {
        Adopt(std::move(created), kind, /*load=*/false, [this] {
          // Every kind takes the zipper's store options and save events; the ZIP-only settings
          // apply to ZIP alone.
          InitArchive();
        });
      } catch (...) {
        // The file was created a moment ago, and nothing of it is left open.
        DeleteFile(created_path);
        throw;
      }
      created_file_ = created_path;
    }
  }
  DoChange();
}

void TAbCustomZipper::DiscardArchive() {
  TAbCustomZipBrowser::DiscardArchive();
  RemoveEmptyCreatedFile();
}

void TAbCustomZipper::RemoveEmptyCreatedFile() {
  if (!created_file_.empty()) {
    const std::optional<FileStatus> status = FileStatusOf(created_file_);
    if (status && (status->attributes & kAttrFolder) == 0 && status->size == 0)
      DeleteFile(created_file_);
  }
  created_file_.clear();
}

void TAbCustomZipper::AddFiles(const std::string& mask, std::uint32_t search_attributes) {
  if (!archive_) throw EAbNoArchive();
  archive_->AddFiles(mask, search_attributes);
  DoChange();
}

void TAbCustomZipper::AddSingleFile(const std::string& file_name) {
  if (!archive_) throw EAbNoArchive();
  archive_->EnsureValid();
  std::unique_ptr<TAbArchiveItem> item;
  {
    // A relative name means a file below the base folder, as for the add search.
    CurrentFolderSwitch in_base(archive_->BaseDirectory());
    item = archive_->NewItemForFile(file_name);
  }
  archive_->AddItem(std::move(item));
  DoChange();
}

void TAbCustomZipper::Save() {
  if (!archive_) return;
  archive_->Save();
  DoChange();
}

void TAbCustomZipper::SetComment(const std::string& text) {
  TAbZipArchive* zip = ZipArchive();
  if (zip == nullptr) throw EAbNoArchive();
  zip->SetArchiveComment(text);
}

void TAbCustomZipper::SetAutoSave(bool value) {
  auto_save_ = value;
  if (archive_) archive_->SetAutoSave(value);
}

void TAbCustomZipper::SetDOSMode(bool value) {
  dos_mode_ = value;
  if (archive_) archive_->SetDOSMode(value);
}

void TAbCustomZipper::SetStoreOptions(TAbStoreOptions value) {
  store_options_ = value;
  if (archive_) archive_->SetStoreOptions(value);
}

void TAbCustomZipper::SetStoreLinks(bool value) {
  store_links_ = value;
  if (archive_ && value) archive_->SetStoreLinks(true);
}

void TAbCustomZipper::SetCompressionMethodToUse(TAbZipSupportedMethod value) {
  compression_method_to_use_ = value;
  if (TAbZipArchive* zip = ZipArchive()) zip->SetCompressionMethodToUse(value);
}

void TAbCustomZipper::SetDeflationOption(TAbZipDeflationOption value) {
  deflation_option_ = value;
  if (TAbZipArchive* zip = ZipArchive()) zip->SetDeflationOption(value);
}

void TAbCustomZipper::SetOnRequestBlankDisk(TAbRequestDiskEvent handler) {
  on_request_blank_disk_ = std::move(handler);
  if (TAbZipArchive* zip = ZipArchive()) zip->OnRequestBlankDisk = on_request_blank_disk_;
}

void TAbCustomZipper::ResetMeters() {
  TAbCustomZipBrowser::ResetMeters();
  if (archive_save_progress_meter_) archive_save_progress_meter_->ResetMeter();
}

void TAbCustomZipper::InitArchive() {
  TAbCustomZipBrowser::InitArchive();
  if (!archive_) return;
  TAbArchive& archive = *archive_;
  archive.SetAutoSave(auto_save_);
  archive.SetDOSMode(dos_mode_);
  archive.SetStoreOptions(store_options_);
  if (store_links_) archive.SetStoreLinks(true);
  archive.OnArchiveSaveProgress = [this](TAbArchive*, std::uint8_t progress, bool& abort) {
    DoArchiveSaveProgress(progress, abort);
  };
  archive.OnConfirmSave = [this](TAbArchive*, bool& confirm) { DoConfirmSave(confirm); };
  archive.OnSave = [this](TAbArchive*) { DoSave(); };
  if (TAbZipArchive* zip = ZipArchive()) {
    zip->SetCompressionMethodToUse(compression_method_to_use_);
    zip->SetDeflationOption(deflation_option_);
    zip->OnRequestBlankDisk = on_request_blank_disk_;
    zip->InsertHelper = [](TAbZipArchive& owner, TAbZipItem& item, kovlin::Stream& output) {
      CompressZipItem(owner, item, output);
    };
    zip->InsertFromStreamHelper = [](TAbZipArchive& owner, TAbZipItem& item, kovlin::Stream& output,
                                     kovlin::Stream* input) {
      if (input == nullptr) throw EAbZipNoInsertion();
      CompressZipItemFromStream(owner, item, output, *input);
    };
  }
}

void TAbCustomZipper::DoArchiveSaveProgress(std::uint8_t progress, bool& abort) {
  abort = false;
  if (archive_save_progress_meter_) archive_save_progress_meter_->ShowProgress(progress);
  if (OnArchiveSaveProgress) OnArchiveSaveProgress(this, progress, abort);
}

void TAbCustomZipper::DoConfirmSave(bool& confirm) {
  confirm = true;
  if (OnConfirmSave) OnConfirmSave(this, confirm);
}

void TAbCustomZipper::DoSave() {
  if (OnSave) OnSave(this);
}

bool TAbCustomZipper::FreshensEntry(const TAbArchiveItem& item) const {
  const int index = archive_->FindItemIndex(&item);
  if (index < 0) return false;
  const TAbArchiveItem& listed = *archive_->ItemList().Items(index);
  // An entry with a change pending was filed by this add, or changed otherwise since the last
  // save: freshening it would first save the archive in the middle of the add.
  return listed.Action() == actNone && listed.StoredName() == item.StoredName();
}

// The engine reports the duplicate while the rejected item still lives, with its absolute disk
// path: the freshen takes that path as the entry's source.
void TAbCustomZipper::DoProcessItemFailure(TAbArchiveItem* item, TAbProcessType process_type,
                                           TAbErrorClass error_class, int error_code) {
  if (update_entries_ && archive_ && item != nullptr && process_type == ptAdd &&
      error_class == ecRizozoza && error_code == AbDuplicateName && FreshensEntry(*item)) {
    archive_->FreshenItem(item);
    return;
  }
  TAbCustomZipBrowser::DoProcessItemFailure(item, process_type, error_class, error_code);
}

}  // namespace kovlin
