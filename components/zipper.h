// The zipper: creates and updates archives. Setting FileName opens an existing archive (saving
// and closing the previous one first) or creates a new empty one; AddFiles files the additions
// and Save writes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/zip_browser.h"

namespace kovlin {

class TAbCustomZipper : public TAbCustomZipBrowser {
 public:
  TAbCustomZipper() = default;
  // Lets the archive go without saving, as DiscardArchive does.
  ~TAbCustomZipper() override;

  // An existing file opens as the kind its extension and content show (read-only: a save
  // writes a new file in its place); a new name creates an empty archive of the kind its
  // extension names, at once. EAbUnhandledType for a kind the engine cannot write (".exe",
  // ".cab", unknown) or a file of no kind it reads; no archive is open then. When saving the
  // previous archive fails, the failure passes and that archive stays open. A new file that
  // the opening created is removed again when the opening fails, or when it is still empty
  // once the archive is closed (a save that had nothing to write leaves no empty file).
  void SetFileName(const std::string& value) override;
  // As the browser's; a file that opening this archive created and that no save has written
  // since (it is still empty) is removed too.
  void DiscardArchive() override;

  // The archive's AddFiles (EAbNoArchive without an archive), then OnChange.
  void AddFiles(const std::string& mask, std::uint32_t search_attributes);
  // Adds exactly the one file (relative to BaseDirectory, or absolute) under its name as the
  // store options make it: no search, so neither wildcards, ';' nor subfolders come into play.
  // A name the archive already holds is reported through OnProcessItemFailure.
  void AddSingleFile(const std::string& file_name);
  // The archive's Save, then OnChange; nothing without an archive.
  void Save();
  // Sets the ZIP archive's comment; EAbNoArchive for no archive or another kind.
  void SetComment(const std::string& text) override;

  // Whether an add brings the archive's entries up to date: a file whose stored name is exactly
  // that of an entry the archive held when it was opened (or last saved) freshens that entry,
  // which is replaced when the file's size or time differs from it and else stays as it stands,
  // instead of failing as a duplicate. Any other duplicate still fails: a name that differs
  // from an entry only in the case of its letters (the list's look-up folds them, and the
  // freshen would put the file's content under the entry's other name), and a name this same
  // add filed already. Off by default. The store option soFreshen differs in taking every such
  // duplicate for a freshen, the pending additions of the same add included.
  bool UpdateEntries() const { return update_entries_; }
  void SetUpdateEntries(bool value) { update_entries_ = value; }

  bool AutoSave() const { return auto_save_; }
  void SetAutoSave(bool value);
  bool DOSMode() const { return dos_mode_; }
  void SetDOSMode(bool value);
  TAbStoreOptions StoreOptions() const { return store_options_; }
  void SetStoreOptions(TAbStoreOptions value);
  // Whether symbolic links are added as links (see TAbArchive::StoreLinks). Off by default, and
  // then each format keeps its own default.
  bool StoreLinks() const { return store_links_; }
  void SetStoreLinks(bool value);
  // Whether opening an existing archive waits while another process updates it (see
  // TAbArchive::LockForUpdate); on by default.
  void SetWaitForUpdateLock(bool value) { wait_for_update_lock_ = value; }
  TAbZipSupportedMethod CompressionMethodToUse() const { return compression_method_to_use_; }
  void SetCompressionMethodToUse(TAbZipSupportedMethod value);
  TAbZipDeflationOption DeflationOption() const { return deflation_option_; }
  void SetDeflationOption(TAbZipDeflationOption value);

  const std::shared_ptr<IAbProgressMeter>& ArchiveSaveProgressMeter() const {
    return archive_save_progress_meter_;
  }
  void SetArchiveSaveProgressMeter(std::shared_ptr<IAbProgressMeter> meter) {
    archive_save_progress_meter_ = std::move(meter);
  }

  const TAbRequestDiskEvent& OnRequestBlankDisk() const { return on_request_blank_disk_; }
  void SetOnRequestBlankDisk(TAbRequestDiskEvent handler);

  TAbComponentProgressEvent OnArchiveSaveProgress;
  TAbComponentConfirmEvent OnConfirmSave;
  TAbComponentEvent OnSave;

 protected:
  void ResetMeters() override;
  void InitArchive() override;
  virtual void DoArchiveSaveProgress(std::uint8_t progress, bool& abort);
  virtual void DoConfirmSave(bool& confirm);
  virtual void DoSave();
  // A duplicate that UpdateEntries turns into a freshen is no failure; every other failure
  // goes on as the browser's.
  void DoProcessItemFailure(TAbArchiveItem* item, TAbProcessType process_type,
                            TAbErrorClass error_class, int error_code) override;

 private:
  bool auto_save_ = false;
  bool dos_mode_ = false;
  TAbStoreOptions store_options_{soStripDrive, soRemoveDots};
  bool store_links_ = false;
  bool wait_for_update_lock_ = true;
  bool update_entries_ = false;
  TAbZipSupportedMethod compression_method_to_use_ = smBestMethod;
  TAbZipDeflationOption deflation_option_ = doNormal;
  std::shared_ptr<IAbProgressMeter> archive_save_progress_meter_;
  TAbRequestDiskEvent on_request_blank_disk_;
  // Removes the file that opening the archive created when it is still empty (an empty file is
  // no archive: left behind, it would only fail the next extraction), and forgets it.
  void RemoveEmptyCreatedFile();
  // Whether the rejected new item is a file of an entry UpdateEntries freshens: an entry of
  // exactly its name, with no change pending.
  bool FreshensEntry(const TAbArchiveItem& item) const;

  // The file that opening the open archive created, empty when it existed before.
  std::string created_file_;
};

class TAbZipper : public TAbCustomZipper {};

}  // namespace kovlin
