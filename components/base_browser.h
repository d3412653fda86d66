// The component that holds one archive at a time: it decides the kind of the file its FileName
// names, creates the archive object of that kind, hands it the component's settings and event
// bridges, and forwards the archive's events to its own events and progress meters. The
// zipper and the unzipper (zipper.h, unzipper.h) decide what setting FileName opens or creates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "components/base_component.h"
#include "components/kind_detection.h"
#include "components/progress_meter.h"

namespace kovlin {

class TAbBaseBrowser : public TAbBaseComponent {
 public:
  TAbBaseBrowser() = default;
  // Frees the archive without saving it.
  ~TAbBaseBrowser() override;

  // The open archive, or null.
  TAbArchive* Archive() const { return archive_.get(); }
  // Items of the open archive; 0 without one.
  int Count() const;

  const std::string& FileName() const { return file_name_; }
  // Closes the open archive and opens or creates the named one.
  virtual void SetFileName(const std::string& value) = 0;

  // The kind of the open archive; with ForceKind, the kind the next FileName opens as.
  TAbArchiveType ArchiveKind() const { return archive_kind_; }
  void SetArchiveKind(TAbArchiveType kind) { archive_kind_ = kind; }
  bool ForceKind() const { return force_kind_; }
  void SetForceKind(bool value) { force_kind_ = value; }
  // Handed to GZIP and BZIP2 archives: whether a TAR inside them is shown as its entries.
  bool InnerTarHandling() const { return inner_tar_handling_; }
  void SetInnerTarHandling(bool value) { inner_tar_handling_ = value; }

  // With an archive open the archive checks the folder (EAbNoSuchDirectory) and the
  // component takes its normalised form; without one the text waits for the next opening.
  const std::string& BaseDirectory() const { return base_directory_; }
  void SetBaseDirectory(const std::string& value);
  // Setting the log file also turns logging on (or off, for an empty name).
  const std::string& LogFile() const { return log_file_; }
  void SetLogFile(const std::string& value);
  bool Logging() const { return logging_; }
  void SetLogging(bool value);
  const std::string& TempDirectory() const { return temp_directory_; }
  void SetTempDirectory(const std::string& value);
  std::int64_t SpanningThreshold() const { return spanning_threshold_; }
  void SetSpanningThreshold(std::int64_t value);

  const std::shared_ptr<IAbProgressMeter>& ArchiveProgressMeter() const {
    return archive_progress_meter_;
  }
  void SetArchiveProgressMeter(std::shared_ptr<IAbProgressMeter> meter) {
    archive_progress_meter_ = std::move(meter);
  }
  const std::shared_ptr<IAbProgressMeter>& ItemProgressMeter() const {
    return item_progress_meter_;
  }
  void SetItemProgressMeter(std::shared_ptr<IAbProgressMeter> meter) {
    item_progress_meter_ = std::move(meter);
  }

  // Frees the open archive without saving it: its pending changes are dropped and its file
  // stays as it was. What a front end calls after a command failed, so that the next command
  // neither repeats the failed save nor writes what the user was told had failed.
  virtual void DiscardArchive();

  // Handed to the archive as it is.
  const TAbRequestImageEvent& OnRequestImage() const { return on_request_image_; }
  virtual void SetOnRequestImage(TAbRequestImageEvent handler);

  // Raises OnChange once, as after the component was set up.
  void Loaded() { DoChange(); }

  // The item failures the archive reported since the last ForgetItemFailures, whether or not
  // OnProcessItemFailure is handled: a command that ran to its end reads them to tell whether
  // it succeeded, since a failed item is never raised.
  struct ItemFailures {
    int count = 0;
    // The first failure: the item's stored name ("" without an item), its error class and
    // code, and the message of the exception behind it (empty when it came as class and code).
    std::string first_name;
    TAbErrorClass first_class = ecOther;
    int first_code = 0;
    std::string first_message;
  };
  const ItemFailures& ReportedItemFailures() const { return item_failures_; }
  void ForgetItemFailures() { item_failures_ = ItemFailures{}; }

  TAbComponentProgressEvent OnArchiveProgress;
  TAbComponentItemProgressEvent OnArchiveItemProgress;
  TAbComponentEvent OnChange;
  TAbComponentItemConfirmEvent OnConfirmProcessItem;
  TAbComponentEvent OnLoad;
  TAbComponentItemFailureEvent OnProcessItemFailure;

 protected:
  virtual void ResetMeters();
  // The bridges installed on the archive.
  virtual void DoArchiveItemProgress(TAbArchiveItem* item, std::uint8_t progress, bool& abort);
  virtual void DoArchiveProgress(std::uint8_t progress, bool& abort);
  virtual void DoChange();
  virtual void DoConfirmProcessItem(TAbArchiveItem* item, TAbProcessType process_type,
                                    bool& confirm);
  virtual void DoLoad();
  virtual void DoProcessItemFailure(TAbArchiveItem* item, TAbProcessType process_type,
                                    TAbErrorClass error_class, int error_code);
  // Hands the component's settings and bridges to a newly created archive.
  virtual void InitArchive();

  // The first steps of setting FileName: the name is kept and an open archive closed. A zipper
  // lets a failure of the closing save pass (the archive then stays open); an unzipper ignores
  // it.
  void CloseArchive(bool save_failure_passes);
  // Creates the archive object of a kind for the file (EAbUnhandledType for a kind no archive
  // class serves); null never. A GZIP or BZIP2 archive takes InnerTarHandling, and whether the
  // kind says it holds a tar.
  std::unique_ptr<TAbArchive> CreateArchive(TAbArchiveType kind, const std::string& file_name,
                                            FileMode mode) const;
  // Takes the archive, initialises it through init, loads it when asked and notes its kind. A
  // failure leaves no archive open.
  template <typename Init>
  void Adopt(std::unique_ptr<TAbArchive> archive, TAbArchiveType kind, bool load, Init init) {
    archive_ = std::move(archive);
    try {
      init();
      if (load) archive_->Load();
    } catch (...) {
      archive_.reset();
      throw;
    }
    archive_kind_ = kind;
  }
  // The kind the next opening takes for an existing file.
  TAbArchiveType KindOfExistingFile(const std::string& file_name) const;

  static bool IsZipKind(TAbArchiveType kind) {
    return kind == kindZip || kind == kindSpannedZip || kind == kindSelfExtractingZip;
  }

  std::string file_name_;
  std::unique_ptr<TAbArchive> archive_;

 private:
  TAbArchiveType archive_kind_ = kindUnknown;
  bool force_kind_ = false;
  bool inner_tar_handling_ = false;
  std::string base_directory_;
  std::string log_file_;
  bool logging_ = false;
  std::string temp_directory_;
  std::int64_t spanning_threshold_ = 0;
  std::shared_ptr<IAbProgressMeter> archive_progress_meter_;
  std::shared_ptr<IAbProgressMeter> item_progress_meter_;
  TAbRequestImageEvent on_request_image_;
  ItemFailures item_failures_;
};

}  // namespace kovlin
