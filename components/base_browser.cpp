/*
 * Keeps the browser's settings and bridges an open archive's events to the component. Each setter
 * stores its value and, when an archive is open, passes it on. InitArchive hands every stored
 * setting to a newly adopted archive and installs lambdas that route its events to the Do*
 * methods. Those methods update the progress meters, record item failures and raise the
 * component's events. CreateArchive picks the factory from the format table, and CloseArchive
 * saves and frees the archive.
 */
#include "components/base_browser.h"

#include "archive/errors.h"
#include "components/archive_formats.h"

namespace kovlin {

TAbBaseBrowser::~TAbBaseBrowser() = default;

int TAbBaseBrowser::Count() const { return archive_ ? archive_->Count() : 0; }

// With an archive open, its setter checks the folder; if that throws, base_directory_ keeps its
// old value.
void TAbBaseBrowser::SetBaseDirectory(const std::string& value) {
  if (archive_) {
    archive_->SetBaseDirectory(value);
    // Takes the archive's normalised form, not the text that was passed in.
    base_directory_ = archive_->BaseDirectory();
  } else {
    base_directory_ = value;
  }
}

void TAbBaseBrowser::SetLogFile(const std::string& value) {
  log_file_ = value;
  if (archive_) archive_->SetLogFile(value);
  // An empty name turns logging off, any other name turns it on.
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
  // The handler is copied to the archive directly, without a bridge, so its events name the
  // archive.
  if (archive_) archive_->OnRequestImage = on_request_image_;
}

void TAbBaseBrowser::ResetMeters() {
  if (archive_progress_meter_) archive_progress_meter_->ResetMeter();
  if (item_progress_meter_) item_progress_meter_->ResetMeter();
}

void TAbBaseBrowser::DoArchiveItemProgress(TAbArchiveItem* item, std::uint8_t progress,
                                           bool& abort) {
  // Cleared before the meter and the handler, so no handler means the work goes on.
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
  // Defaults to processing the item, and the item meter is reset at the start of each item.
  confirm = true;
  if (item_progress_meter_) item_progress_meter_->ResetMeter();
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, process_type, confirm);
}

void TAbBaseBrowser::DoLoad() {
  if (OnLoad) OnLoad(this);
}

void TAbBaseBrowser::DoProcessItemFailure(TAbArchiveItem* item, TAbProcessType process_type,
                                          TAbErrorClass error_class, int error_code) {
  // The post-increment counts every failure but records only the first; after three failures count
  // is 3 and the first_* fields describe the first one.
  if (item_failures_.count++ == 0) {
    item_failures_.first_name = item != nullptr ? item->StoredName() : std::string();
    item_failures_.first_class = error_class;
    item_failures_.first_code = error_code;
    // Asked of the archive at the moment of the failure, before a later item can replace the
    // message.
    item_failures_.first_message = archive_ ? archive_->ItemFailureMessage() : std::string();
  }
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, process_type, error_class, error_code);
}

void TAbBaseBrowser::InitArchive() {
  // Meters are reset even when no archive is open.
  ResetMeters();
  if (!archive_) return;
  TAbArchive& archive = *archive_;
  archive.SetSpanningThreshold(spanning_threshold_);
  archive.SetLogFile(log_file_);
  archive.SetLogging(logging_);
  archive.SetTempDirectory(temp_directory_);
  // Goes through SetBaseDirectory so the archive checks and normalises the stored folder; a throw
  // here happens inside Adopt, which then frees the archive.
  SetBaseDirectory(base_directory_);
  // The lambdas capture this; the archive is owned by archive_ and is freed with the component.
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
  // When passing, a failed save throws before the reset, so the archive stays open.
  if (save_failure_passes) {
    archive_->Save();
  } else {
    try {
      archive_->Save();
    } catch (const std::exception&) {
      // The archive is let go all the same.
    }
  }
  // Reached only after a save that returned, or one whose failure was swallowed.
  archive_.reset();
}

void TAbBaseBrowser::DiscardArchive() { archive_.reset(); }

// A kind whose row has no archive class (a cabinet is recognised, but nothing opens it) raises
// EAbUnhandledType.
std::unique_ptr<TAbArchive> TAbBaseBrowser::CreateArchive(TAbArchiveType kind,
                                                          const std::string& file_name,
                                                          FileMode mode) const {
  const ArchiveFormat* format = FormatOfKind(kind);
  // A null row (kindUnknown or a value without a row) and a row without a factory (the cabinet
  // row) both end here.
  if (format == nullptr || format->create == nullptr) throw EAbUnhandledType();
  // The ZIP and TAR factories ignore the third argument.
  return format->create(file_name, mode, inner_tar_handling_);
}

TAbArchiveType TAbBaseBrowser::KindOfExistingFile(const std::string& file_name) const {
  // ForceKind skips detection: the stored kind is used without a look at the name or the content.
  return force_kind_ ? archive_kind_ : DetectArchiveKind(file_name, kindUnknown);
}

}  // namespace kovlin
