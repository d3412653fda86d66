// The abstract archive: what every archive kind shares. It owns the item list and (when it
// opened the file itself) the archive's stream, keeps the options that shape stored names and
// extraction, and implements every operation that does not depend on the format: adding files
// by mask, duplicate handling, freshening, replacing and moving items, extracting by mask,
// deciding when to write, loading, progress, events and the optional text log. A format enters
// through the pure virtual operations and may override the others.
//
// Disk paths are native ("/" separates folders). Stored names of the base rule use "/" as well;
// a name read from an archive is split at both "/" and "\" when it is placed on disk, and it
// always lands inside BaseDirectory (see PrepareTargetPath).
//
// Inside a class derived from TAbArchive the accessor Stream() hides the stream class of the
// same name: write kovlin::Stream there.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/archive_item.h"
#include "archive/archive_list.h"
#include "archive/archive_types.h"
#include "archive/errors.h"
#include "archive/folder_stamps.h"
#include "platform/file_stream.h"
#include "platform/stream.h"

namespace kovlin {

class TAbArchive;
class ExtractTargetFile;
class FileCommitQueue;

// What a walk over the items will do with each of them.
enum class TAbPlannedWork : std::uint8_t { kExtract, kTest };

// Every event may be unset. Confirmations start from true, abort flags from false; an unset
// event leaves them so.
using TAbArchiveItemFailureEvent =
    std::function<void(TAbArchive* sender, TAbArchiveItem* item, TAbProcessType process_type,
                       TAbErrorClass error_class, int error_code)>;
using TAbArchiveProgressEvent =
    std::function<void(TAbArchive* sender, std::uint8_t progress, bool& abort)>;
using TAbArchiveItemProgressEvent = std::function<void(TAbArchive* sender, TAbArchiveItem* item,
                                                       std::uint8_t progress, bool& abort)>;
using TAbArchiveItemConfirmEvent = std::function<void(TAbArchive* sender, TAbArchiveItem* item,
                                                      TAbProcessType process_type, bool& confirm)>;
using TAbConfirmOverwriteEvent = std::function<void(std::string& name, bool& confirm)>;
using TAbArchiveConfirmEvent = std::function<void(TAbArchive* sender, bool& confirm)>;
using TAbArchiveEvent = std::function<void(TAbArchive* sender)>;
using TAbProgressEvent = std::function<void(std::uint8_t progress, bool& abort)>;
using TAbRequestImageEvent =
    std::function<void(TAbArchive* sender, int image_number, std::string& image_name, bool& abort)>;

class TAbArchive {
 public:
  // Opens the file in the mode and owns the stream. FileOpenError or FileCreateError when the
  // file cannot be opened; no archive exists then.
  TAbArchive(const std::string& file_name, FileMode mode);
  // Works on the caller's stream, which stays the caller's.
  TAbArchive(kovlin::Stream* stream, const std::string& archive_name);
  // Frees the items, the stream when owned and the log stream. Pending changes are not saved.
  virtual ~TAbArchive();
  TAbArchive(const TAbArchive&) = delete;
  TAbArchive& operator=(const TAbArchive&) = delete;

  // --- What a format provides ---

  // A new item for a disk file as the add search found it (relative to BaseDirectory, or
  // absolute), with its disk path and its stored name (through MakeStoredName) set.
  virtual std::unique_ptr<TAbArchiveItem> NewItemForFile(const std::string& file_name) = 0;
  // Writes the item's content to the full path; failures raise.
  virtual void ExtractEntryToFile(int index, const std::string& file_name) = 0;
  virtual void ExtractEntryToStream(int index, kovlin::Stream& stream) = 0;
  // Reads the directory from Stream() into ItemList() (items with action actNone); sets
  // statInvalid when the data is no valid archive of the format.
  virtual void ReadDirectory() = 0;
  // Writes the whole archive with every pending action applied, then removes the actDelete
  // items and sets every other item but the actFailed ones to actNone.
  virtual void WriteArchive() = 0;
  // Decodes the item without writing it; failures raise.
  virtual void TestEntry(int index) = 0;
  // Tells the format which items the caller is about to extract or test, in the order it will
  // ask for them, so that it may prepare them ahead (the base does nothing). The caller may
  // still pass any of them by; an empty list ends the plan, and with it any work begun for it.
  virtual void PlanEntries(const std::vector<int>& indices, TAbPlannedWork work);

  // --- Overridable behaviour with a base body ---

  // OnProcessItemFailure, when set.
  virtual void ReportItemFailure(TAbArchiveItem* item, TAbProcessType process_type,
                                 TAbErrorClass error_class, int error_code);
  virtual void ReportSaveProgress(std::uint8_t progress, bool& abort);
  virtual void ReportArchiveProgress(std::uint8_t progress, bool& abort);
  virtual void ReportItemProgress(TAbArchiveItem* item, std::uint8_t progress, bool& abort);
  // The handler may change the name.
  virtual void ConfirmOverwrite(std::string& name, bool& confirm);
  // Logs the item when confirmed and logging is on.
  virtual void ConfirmProcessItem(TAbArchiveItem* item, TAbProcessType process_type, bool& confirm);
  virtual void ConfirmSave(bool& confirm);
  virtual void NotifyLoad();
  // Item progress for CurrentItem(): the progress sink of codecs (OnProgress is bound to it).
  virtual void ReportProgress(std::uint8_t progress, bool& abort);
  virtual void NotifySave();
  // The stored name for a disk path. The base rule: with DOSMode a relative path is taken below
  // BaseDirectory and every element must exist; soStripDrive drops a "C:" or "//server/share"
  // prefix; one leading "/" goes; soStripPath keeps the file name; soRemoveDots drops leading
  // "../" steps. The result is "/"-separated ("\" is an ordinary character on disk).
  virtual std::string MakeStoredName(const std::string& disk_name);
  virtual std::int64_t SpanningThreshold() const;
  // Whether the format stores folder entries; when not, adding never searches for folders.
  virtual bool SupportsEmptyFolders() const;
  virtual void SetSpanningThreshold(std::int64_t value);
  // Files the item with action actAdd, or, when an active item of the same name exists,
  // freshens or replaces that one (soFreshen, soReplace) or reports the duplicate (ptAdd,
  // ecRizozoza, AbDuplicateName). The item is freed on every path on which it does not enter
  // the list.
  virtual void AddItem(std::unique_ptr<TAbArchiveItem> item);
  // ReadDirectory, then statIdle; NotifyLoad in every case.
  virtual void Load();
  virtual void MoveItem(TAbArchiveItem* item, const std::string& new_name);
  // Writes when changes are pending, or when the list is empty, and the save is confirmed.
  virtual void Save();
  // ReportProgress; raise EAbAbortProgress "Process aborted by user" when asked to abort (an
  // abort of the whole run, EAbUserAbort, when a stopping signal asked for it).
  virtual void ReportInflateProgress(std::uint8_t progress);
  virtual void ReportDeflateProgress(std::uint8_t progress);
  // Base: raises EAbSpanningNotSupported.
  virtual bool RequestSpanningMedia();

  // --- Operations ---

  // Adds every file the ';'-separated masks find on disk (relative masks below BaseDirectory,
  // searched recursively with soRecurse) that the exclusion masks do not find. The archive file
  // itself is never added, found through a wildcard or named, under any name that reaches it.
  // search_attributes: the attribute mask of the file search (platform/file_system.h).
  void AddFiles(const std::string& mask, std::uint32_t search_attributes);
  void AddFilesExcept(const std::string& mask, const std::string& exclusion,
                      std::uint32_t search_attributes);
  // Extracts every item whose stored name matches the masks and not the exclusion masks.
  void ExtractFiles(const std::string& mask);
  void ExtractFilesExcept(const std::string& mask, const std::string& exclusion);
  // Load, then ExtractFilesExcept. An archive whose content is read in one pass (a compressed
  // tar) extracts each item as that pass reaches it instead, so the content is read once.
  virtual void LoadAndExtract(const std::string& mask, const std::string& exclusion);
  // Extracts one item; an empty new name derives the target from the stored name. A failure
  // of the content is reported through OnProcessItemFailure; a failure to prepare the target
  // folder raises.
  void ExtractOne(int index, const std::string& new_name);
  // The index of the item with the same stored name (letters a-z in either case), or -1.
  int FindItemIndex(const TAbArchiveItem* item) const;
  // Marks the listed item of the same name for freshening (when its disk file changed) or
  // replacing; an absolute disk path of the given item becomes the listed item's source.
  void FreshenItem(const TAbArchiveItem* item);
  void FreshenIndex(int index);
  void ReplaceItem(const TAbArchiveItem* item);
  void ReplaceIndex(int index);
  // Raises EAbNoArchive ("Archive does not exist - Filename is blank") on statInvalid.
  void EnsureValid() const;
  // Reports a caught exception as the item's failure: ReportItemFailure with its converted
  // class and code, while ItemFailureMessage() gives its message.
  void ReportItemException(TAbArchiveItem* item, TAbProcessType process_type,
                           const std::exception& failure);
  // During OnProcessItemFailure, the message of the exception behind the failure, with the
  // system's reason where there is one; empty when the failure came as class and code alone.
  const std::string& ItemFailureMessage() const { return item_failure_message_; }
  // Gives an extracted folder the item's time and mode; while ExtractFiles runs, once every
  // item is written, so that the entries written into the folder later neither move its time
  // nor meet a folder restored without write permission.
  void StampExtractedFolder(const std::string& folder, const TAbArchiveItem& item) {
    folder_stamps_.Stamp(folder, FolderStampOf(item));
  }
  // Whether the overwrite check of the item being extracted found nothing at the path, so that the
  // extractor need not look again; answers once per look (a second extraction to the path looks
  // itself).
  bool TakeTargetFoundAbsent(const std::string& path) {
    if (absent_target_.empty() || absent_target_ != path) return false;
    absent_target_.clear();
    return true;
  }
  // Stamps an extracted file with the item's metadata and gives it its name. Inside a walk
  // that extracts items, on a second thread when the archive may use one: the file then waits
  // (see FileCommitQueue), and a failure to commit it is reported as the item's failure later,
  // on this thread, from FinishPendingFiles or the walk. Elsewhere at once; the failure raises.
  void FinishExtractedFile(std::unique_ptr<ExtractTargetFile> file, TAbArchiveItem& item);
  // The file of an entry that failed (a check, its length, its decoder, its authentication):
  // discarded, so that nothing stands under the entry's name and what stood there stays; with
  // eoKeepBroken, what was decoded is kept as the entry's name plus ".broken" instead. Never
  // raises: the entry's own failure is what the caller reports.
  void SetAsideBrokenFile(std::unique_ptr<ExtractTargetFile> file, TAbArchiveItem& item) noexcept;
  // Gives every waiting extracted file its name (or its failure): a format calls it before it
  // makes anything on disk but a regular file (a folder, a link, a device), and before it asks
  // the user something.
  void FinishPendingFiles();
  // Whether extracted files may be finished on a second thread (by default when there are two
  // cores or more); the result on disk is the same either way.
  bool FinishFilesOnThread() const { return finish_files_on_thread_; }
  void SetFinishFilesOnThread(bool value) { finish_files_on_thread_ = value; }
  // A format that made a symbolic link while extracting tells the archive so: the folders the
  // walk checked for links on the way are checked again.
  void NoteLinkCreated() {
    if (checked_folders_) checked_folders_->clear();
  }
  // Writes one log line when the log is open.
  void WriteLogEntry(const std::string& name, TAbLogType log_type);
  // What made ReadDirectory stop before the archive's end, null when it read the archive whole.
  // The items before the damage stay listed and can be extracted and tested, but the archive is
  // not whole: ExtractFiles raises the damage once its walk is done, and a format refuses to
  // save over it (the save would drop whatever stands after the damage).
  const std::exception_ptr& ReadDamage() const { return read_damage_; }
  // Records the damage and writes its cause to the log when the log is open; null clears it.
  void SetReadDamage(std::exception_ptr damage);
  // Raises the recorded damage, when there is one.
  void RaiseReadDamage() const;

  int Count() const { return item_list_.Count(); }
  TAbArchiveList& ItemList() { return item_list_; }
  const TAbArchiveList& ItemList() const { return item_list_; }

  // --- Properties ---

  kovlin::Stream* Stream() const { return stream_; }
  bool OwnsStream() const { return owned_stream_ != nullptr; }
  // Replace the archive's stream, freeing an owned one: a borrowed stream, or one the archive
  // owns from now on.
  void SetStream(kovlin::Stream* stream);
  void SetOwnedStream(std::unique_ptr<kovlin::Stream> stream);
  // Hands the owned stream to the caller (null when the stream is borrowed) and clears the
  // archive's reference.
  std::unique_ptr<kovlin::Stream> ReleaseStream();

  TAbArchiveStatus Status() const { return status_; }
  void SetStatus(TAbArchiveStatus status) { status_ = status; }
  const std::string& ArchiveName() const { return archive_name_; }
  // The archive's name made absolute when the archive was created: the file a save writes,
  // whatever the current folder is by then.
  const std::string& ArchivePath() const { return archive_path_; }
  bool AutoSave() const { return auto_save_; }
  void SetAutoSave(bool value) { auto_save_ = value; }
  const std::string& BaseDirectory() const { return base_directory_; }
  // One trailing "/" is dropped (not from "/" itself) and a relative folder is made absolute,
  // so that paths built on it mean the same folder while the current folder changes. Raises
  // EAbNoSuchDirectory and keeps the old value when the folder does not exist. Empty means
  // "the current folder".
  void SetBaseDirectory(const std::string& value);
  TAbArchiveItem* CurrentItem() const { return current_item_; }
  void SetCurrentItem(TAbArchiveItem* item) { current_item_ = item; }
  bool DOSMode() const { return dos_mode_; }
  void SetDOSMode(bool value) { dos_mode_ = value; }
  TAbExtractOptions ExtractOptions() const { return extract_options_; }
  void SetExtractOptions(TAbExtractOptions value) { extract_options_ = value; }
  kovlin::Stream* InStream() const { return in_stream_; }
  void SetInStream(kovlin::Stream* stream) { in_stream_ = stream; }
  bool IsDirty() const { return is_dirty_; }
  void SetIsDirty(bool value) { is_dirty_ = value; }
  const std::string& LogFile() const { return log_file_; }
  void SetLogFile(const std::string& value) { log_file_ = value; }
  bool Logging() const { return logging_; }
  // Closes an open log; when on and LogFile is set, creates the log anew and writes its first
  // line. Raises EAbException "Error creating Log File" when that fails (the log then stays
  // closed).
  void SetLogging(bool value);
  FileStream* LogStream() const { return log_stream_.get(); }
  FileMode Mode() const { return mode_; }
  // Takes the update lock on the archive's file, before its directory is read: an exclusive
  // flock, held until the save has put the new content in its place (the old file closes
  // then). A second writer waits for it (or, when wait is false, raises EAbArchiveLocked), and
  // reads the archive that the first one left; readers take no lock and are never held up.
  // While it waits, the archive's progress event is polled, so an abort (or a signal that
  // asks the program to stop) ends the wait with EAbUserAbort. Nothing happens for an archive
  // over a caller's stream.
  void LockForUpdate(bool wait);
  // A new archive (opened with FileMode::kCreate where nothing stood) has no name on disk until
  // its content is complete: a save puts it in place by a rename, and a run that fails, is
  // aborted or is killed leaves nothing under the archive's name. A writer that must write the
  // file under its name as it goes (the volumes of a split set) gives it its name first.
  // Raises IoError when something took the name meanwhile.
  void NameNewFile();
  // Whether the archive is such a new file and no save has put it in place yet: the save
  // then never replaces what another process made under the name meanwhile.
  bool IsUnsavedNewFile() const { return created_unnamed_ && write_count_ == 0; }
  // Whether adding stores a symbolic link as the link itself (its target, not the file it
  // points to; links to folders too, never followed). Off by default: the add search then
  // follows links to files and passes links to folders by.
  bool StoreLinks() const { return store_links_; }
  void SetStoreLinks(bool value) { store_links_ = value; }
  TAbStoreOptions StoreOptions() const { return store_options_; }
  void SetStoreOptions(TAbStoreOptions value) { store_options_ = value; }
  const std::string& TempDirectory() const { return temp_directory_; }
  void SetTempDirectory(const std::string& value) { temp_directory_ = value; }

  // --- Events ---

  TAbArchiveItemFailureEvent OnProcessItemFailure;
  TAbArchiveProgressEvent OnArchiveProgress;
  TAbArchiveProgressEvent OnArchiveSaveProgress;
  TAbArchiveItemProgressEvent OnArchiveItemProgress;
  TAbArchiveItemConfirmEvent OnConfirmProcessItem;
  TAbConfirmOverwriteEvent OnConfirmOverwrite;
  TAbArchiveConfirmEvent OnConfirmSave;
  TAbArchiveEvent OnLoad;
  // Bound at construction to ReportProgress; handed to codecs as their progress sink.
  TAbProgressEvent OnProgress;
  TAbRequestImageEvent OnRequestImage;
  TAbArchiveEvent OnSave;

 protected:
  // For as long as it lives, a walk that extracts items keeps the folders it found free of links
  // (see checked_folders_), so each folder is looked at once per walk.
  class CheckedFolderScope {
   public:
    explicit CheckedFolderScope(TAbArchive& archive) : checked_(archive.checked_folders_) {
      checked_.emplace();
    }
    ~CheckedFolderScope() { checked_.reset(); }
    CheckedFolderScope(const CheckedFolderScope&) = delete;
    CheckedFolderScope& operator=(const CheckedFolderScope&) = delete;

   private:
    std::optional<std::unordered_set<std::string>>& checked_;
  };

  // For as long as it lives, a walk that extracts items may finish its files on a second thread
  // (see FinishExtractedFile). The walk ends with FinishPendingFiles; whichever way it ends,
  // no file is left waiting once the scope is gone.
  class PendingFilesScope {
   public:
    explicit PendingFilesScope(TAbArchive& archive);
    ~PendingFilesScope();
    PendingFilesScope(const PendingFilesScope&) = delete;
    PendingFilesScope& operator=(const PendingFilesScope&) = delete;

   private:
    TAbArchive& archive_;
    bool owns_queue_ = false;  // the outermost scope of a walk
  };

  // The target of an item on disk. False when the item is not extracted: a folder item without
  // both eoCreateDirs and eoRestorePath, a folder item whose name stands for BaseDirectory
  // itself ("./"), a declined overwrite, or a stored name that cannot be placed inside
  // BaseDirectory (reported as ptExtract, ecFileCreateError, 0).
  //
  // A path derived from the stored name always lies inside BaseDirectory: "\" and "/" both
  // separate, a drive or share prefix, leading separators and "." and ".." elements are
  // dropped, and a name that still holds ":" is refused. A new name is the caller's and is
  // used as given (made relative to BaseDirectory unless it begins with "/").
  //
  // The folder of the path exists afterwards (created with eoCreateDirs, else
  // EAbNoSuchDirectory). The final element may name an existing file, or a symbolic link (also
  // a dangling one, which counts as an existing file for the overwrite confirmation): the
  // extractor must replace what stands there without following a link, by removing it and
  // creating a new file.
  bool PrepareTargetPath(TAbArchiveItem* item, const std::string& new_name, std::string& path);
  // Finishes the waiting files when one of them is to take the path or a folder on its way.
  void FinishFilesOnTheWayTo(const std::string& path);
  // The target's folder made where options allow (else EAbNoSuchDirectory).
  void EnsureTargetFolder(const std::string& path);
  // Whether an item may be written at the path: asks the overwrite question where a file is
  // (whose handler may give another path).
  bool ConfirmOverwriteAt(std::string& path, bool folder_item);
  // Sets the item's disk path to the file it came from: with soRecurse a bare disk path is
  // looked for below BaseDirectory (the first file found, or nothing); otherwise
  // BaseDirectory/stored name, else the absolute disk path, else the stored name.
  void ResolveDiskPath(TAbArchiveItem* item);
  // Whether the item's disk file differs from the item in DOS date, time or size. Raises when
  // the file cannot be opened.
  bool NeedsFreshen(TAbArchiveItem* item);
  // Saves first when a change to the item is pending, so that no item is extracted or examined
  // while it waits for one. False when the save removed the item (it was to be deleted, or
  // failed); otherwise true, with index updated to the item's place after a write (an index of
  // -1 stands for "not known" and is looked up then too).
  bool SaveIfPending(TAbArchiveItem* item, int& index);

 private:
  void Initialize(kovlin::Stream* stream, const std::string& archive_name);
  void AddFound(const std::string& mask, const std::string& exclusion,
                std::uint32_t search_attributes);
  void FreshenAt(int index, bool resolve_disk_path);
  void ReplaceAt(int index, bool resolve_disk_path);
  void MarkChanged(TAbArchiveItem* item, TAbArchiveAction action);

  kovlin::Stream* stream_ = nullptr;
  std::unique_ptr<kovlin::Stream> owned_stream_;
  // The owned stream while it is a new file without a name (see NameNewFile).
  const kovlin::Stream* unnamed_new_file_ = nullptr;
  bool created_unnamed_ = false;
  TAbArchiveStatus status_ = statIdle;
  std::string archive_name_;
  // The archive's name made absolute at construction: what the add search compares with.
  std::string archive_path_;
  bool auto_save_ = false;
  std::string base_directory_;
  TAbArchiveItem* current_item_ = nullptr;
  bool dos_mode_ = false;
  TAbExtractOptions extract_options_;
  kovlin::Stream* in_stream_ = nullptr;
  bool is_dirty_ = false;
  std::int64_t spanning_threshold_ = 0;
  TAbArchiveList item_list_{true};
  std::string log_file_;
  bool logging_ = false;
  std::unique_ptr<FileStream> log_stream_;
  FileMode mode_ = FileMode::kOpenRead;
  TAbStoreOptions store_options_;
  bool store_links_ = false;
  std::string temp_directory_;
  // Counts the archive's writes, so that a walk over the items notices when a save in its
  // middle removed some of them.
  std::uint64_t write_count_ = 0;
  std::string item_failure_message_;
  std::exception_ptr read_damage_;
  ExtractedFolderStamps folder_stamps_;
  // During one walk over the items: the folders that items placed below the base went to,
  // known to exist with no link on their way. Items of those folders need not be checked again
  // until the walk ends or a link is made (NoteLinkCreated empties the set); an archive whose
  // entries take turns between folders costs one look per folder, not one per entry.
  std::optional<std::unordered_set<std::string>> checked_folders_;
  // The target that ConfirmOverwriteAt last found free (see TakeTargetFoundAbsent).
  std::string absent_target_;
  // During a walk that extracts items on two threads: the files waiting for their name.
  std::unique_ptr<FileCommitQueue> commit_queue_;
  bool finish_files_on_thread_;
  // Reports the failures of files finished on the second thread, as their items' failures.
  void ReportCommitFailures(bool wait);
};

// A walk over planned items: plans them when made and ends the plan when it goes, whichever
// way the walk ends.
class PlannedWalk {
 public:
  PlannedWalk(TAbArchive& archive, const std::vector<int>& indices, TAbPlannedWork work)
      : archive_(archive), work_(work) {
    archive_.PlanEntries(indices, work_);
  }
  ~PlannedWalk() { archive_.PlanEntries({}, work_); }
  PlannedWalk(const PlannedWalk&) = delete;
  PlannedWalk& operator=(const PlannedWalk&) = delete;

 private:
  TAbArchive& archive_;
  TAbPlannedWork work_;
};

}  // namespace kovlin
