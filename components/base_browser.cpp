#include "components/base_browser.h"

#include "containers/bzip2_archive.h"
#include "containers/codec_archive.h"
#include "containers/gzip_archive.h"
#include "containers/tar_archive.h"
#include "zip/zip_archive.h"

namespace kovlin {

TAbBaseBrowser::~TAbBaseBrowser() = default;

int TAbBaseBrowser::Count() const { return archive_ ? archive_->Count() : 0; }

void TAbBaseBrowser::SetBaseDirectory(const std::string& value) {
  if (archive_) {
    archive_->SetBaseDirectory(value);
    base_directory_ = archive_->BaseDirectory();
  } else {
    base_directory_ = value;
  }
}

void TAbBaseBrowser::SetLogFile(const std::string& value) {
  log_file_ = value;
  if (archive_) archive_->SetLogFile(value);
  SetLogging(!value.empty());
}

void TAbBaseBrowser::SetLogging(bool value) {
  logging_ = value;
  if (archive_) archive_->SetLogging(value);
}

void TAbBaseBrowser::SetTempDirectory(const std::string& value) {
  temp_directory_ = value;
  if (archive_) archive_->SetTempDirectory(value);
}

void TAbBaseBrowser::SetSpanningThreshold(std::int64_t value) {
  spanning_threshold_ = value;
  if (archive_) archive_->SetSpanningThreshold(value);
}

void TAbBaseBrowser::SetOnRequestImage(TAbRequestImageEvent handler) {
  on_request_image_ = std::move(handler);
  if (archive_) archive_->OnRequestImage = on_request_image_;
}

void TAbBaseBrowser::ResetMeters() {
  if (archive_progress_meter_) archive_progress_meter_->ResetMeter();
  if (item_progress_meter_) item_progress_meter_->ResetMeter();
}

void TAbBaseBrowser::DoArchiveItemProgress(TAbArchiveItem* item, std::uint8_t progress,
                                           bool& abort) {
  abort = false;
  if (item_progress_meter_) item_progress_meter_->ShowProgress(progress);
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TAbBaseBrowser::DoArchiveProgress(std::uint8_t progress, bool& abort) {
  abort = false;
  if (archive_progress_meter_) archive_progress_meter_->ShowProgress(progress);
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TAbBaseBrowser::DoChange() {
  if (OnChange) OnChange(this);
}

void TAbBaseBrowser::DoConfirmProcessItem(TAbArchiveItem* item, TAbProcessType process_type,
                                          bool& confirm) {
  confirm = true;
  if (item_progress_meter_) item_progress_meter_->ResetMeter();
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, process_type, confirm);
}

void TAbBaseBrowser::DoLoad() {
  if (OnLoad) OnLoad(this);
}

void TAbBaseBrowser::DoProcessItemFailure(TAbArchiveItem* item, TAbProcessType process_type,
                                          TAbErrorClass error_class, int error_code) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, process_type, error_class, error_code);
}

void TAbBaseBrowser::InitArchive() {
  ResetMeters();
  if (!archive_) return;
  TAbArchive& archive = *archive_;
  archive.SetSpanningThreshold(spanning_threshold_);
  archive.SetLogFile(log_file_);
  archive.SetLogging(logging_);
  archive.SetTempDirectory(temp_directory_);
  SetBaseDirectory(base_directory_);
  archive.OnArchiveProgress = [this](TAbArchive*, std::uint8_t progress, bool& abort) {
    DoArchiveProgress(progress, abort);
  };
  archive.OnArchiveItemProgress = [this](TAbArchive*, TAbArchiveItem* item, std::uint8_t progress,
                                         bool& abort) {
    DoArchiveItemProgress(item, progress, abort);
  };
  archive.OnConfirmProcessItem = [this](TAbArchive*, TAbArchiveItem* item,
                                        TAbProcessType process_type, bool& confirm) {
    DoConfirmProcessItem(item, process_type, confirm);
  };
  archive.OnLoad = [this](TAbArchive*) { DoLoad(); };
  archive.OnProcessItemFailure = [this](TAbArchive*, TAbArchiveItem* item,
                                        TAbProcessType process_type, TAbErrorClass error_class,
                                        int error_code) {
    DoProcessItemFailure(item, process_type, error_class, error_code);
  };
  archive.OnRequestImage = on_request_image_;
}

void TAbBaseBrowser::CloseArchive(bool save_failure_passes) {
  if (!archive_) return;
  if (save_failure_passes) {
    archive_->Save();
  } else {
    try {
      archive_->Save();
    } catch (const std::exception&) {
      // The archive is let go all the same.
    }
  }
  archive_.reset();
}

void TAbBaseBrowser::DiscardArchive() { archive_.reset(); }

namespace {

template <typename Archive>
std::unique_ptr<TAbArchive> CompressedArchiveOf(const std::string& file_name, FileMode mode,
                                                bool present_tar_entries, bool holds_tar) {
  auto archive = std::make_unique<Archive>(file_name, mode);
  archive->SetPresentTarEntries(present_tar_entries);
  archive->SetHoldsTar(holds_tar);
  return archive;
}

}  // namespace

// The one place that maps a kind to its archive class. A cabinet is recognised but no class
// opens it.
std::unique_ptr<TAbArchive> TAbBaseBrowser::CreateArchive(TAbArchiveType kind,
                                                          const std::string& file_name,
                                                          FileMode mode) const {
  switch (kind) {
    case kindZip:
    case kindSpannedZip:
    case kindSelfExtractingZip:
      return std::make_unique<TAbZipArchive>(file_name, mode);
    case kindTar:
      return std::make_unique<TAbTarArchive>(file_name, mode);
    case kindGzip:
    case kindGzippedTar:
      return CompressedArchiveOf<TAbGzipArchive>(file_name, mode, inner_tar_handling_,
                                                 kind == kindGzippedTar);
    case kindBzip2:
    case kindBzippedTar:
      return CompressedArchiveOf<TAbBzip2Archive>(file_name, mode, inner_tar_handling_,
                                                  kind == kindBzippedTar);
    case kindXz:
    case kindXzTar:
      return CompressedArchiveOf<TAbXzArchive>(file_name, mode, inner_tar_handling_,
                                               kind == kindXzTar);
    case kindZstd:
    case kindZstdTar:
      return CompressedArchiveOf<TAbZstdArchive>(file_name, mode, inner_tar_handling_,
                                                 kind == kindZstdTar);
    case kindUnknown:
    case kindCab:
      break;
  }
  throw EAbUnhandledType();
}

TAbArchiveType TAbBaseBrowser::KindOfExistingFile(const std::string& file_name) const {
  return force_kind_ ? archive_kind_ : DetectArchiveKind(file_name, kindUnknown);
}

}  // namespace kovlin
