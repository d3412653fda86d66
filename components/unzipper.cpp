#include "components/unzipper.h"

#include "platform/file_system.h"
#include "unzip/extract_item.h"

namespace kovlin {

void TAbCustomUnZipper::SetFileName(const std::string& value) { Open(value, /*load=*/true); }

void TAbCustomUnZipper::Open(const std::string& value, bool load) {
  if (!value.empty()) {
    const std::optional<FileStatus> status = FileStatusOf(value);
    if (!status || (status->attributes & kAttrFolder) != 0) throw EAbFileNotFound();
    if (status->size == 0) throw EAbBadStream();
  }
  file_name_ = value;
  CloseArchive(/*save_failure_passes=*/false);
  if (!value.empty()) {
    const TAbArchiveType kind = KindOfExistingFile(value);
    Adopt(CreateArchive(kind, value, FileMode::kOpenRead), kind, load, [this] {
      // Every kind takes the unzipper's extract options and overwrite confirmation, so a TAR
      // re-creates its folders as a ZIP does; the ZIP-only settings apply to ZIP alone.
      InitArchive();
    });
  }
  DoChange();
}

void TAbCustomUnZipper::OpenAndExtract(const std::string& file_name, const std::string& mask) {
  Open(file_name, /*load=*/false);
  if (!archive_) throw EAbNoArchive();
  try {
    archive_->LoadAndExtract(mask, "");
  } catch (...) {
    // An archive this call could not read and extract is not kept open (a one-pass walk that
    // stopped has listed only part of it), as when SetFileName fails.
    DiscardArchive();
    throw;
  }
}

void TAbCustomUnZipper::ExtractFiles(const std::string& mask) {
  if (!archive_) throw EAbNoArchive();
  archive_->ExtractFiles(mask);
}

void TAbCustomUnZipper::SetExtractOptions(TAbExtractOptions value) {
  extract_options_ = value;
  if (archive_) archive_->SetExtractOptions(value);
}

void TAbCustomUnZipper::SetPasswordRetries(std::uint8_t value) {
  password_retries_ = value;
  if (TAbZipArchive* zip = ZipArchive()) zip->SetPasswordRetries(value);
}

void TAbCustomUnZipper::InitArchive() {
  TAbCustomZipBrowser::InitArchive();
  if (!archive_) return;
  archive_->SetExtractOptions(extract_options_);
  archive_->OnConfirmOverwrite = [this](std::string& name, bool& confirm) {
    DoConfirmOverwrite(name, confirm);
  };
  if (TAbZipArchive* zip = ZipArchive()) {
    zip->SetPasswordRetries(password_retries_);
    zip->OnNeedPassword = [this](TAbArchive*, std::string& new_password) {
      DoNeedPassword(new_password);
    };
    InstallExtractionHooks(*zip);
  }
}

void TAbCustomUnZipper::DoConfirmOverwrite(std::string& name, bool& confirm) {
  confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(name, confirm);
}

void TAbCustomUnZipper::DoNeedPassword(std::string& new_password) {
  if (!OnNeedPassword) return;
  OnNeedPassword(this, new_password);
  SetPassword(new_password);
}

void TAbCustomUnZipper::InstallExtractionHooks(TAbZipArchive& archive) {
  InstallZipExtractionHooks(archive);
}

}  // namespace kovlin
