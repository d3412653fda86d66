#include "archive/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "archive/archive_paths.h"
#include "archive/file_commit_queue.h"
#include "archive/thread_count.h"
#include "deflate/deflate_exceptions.h"
#include "platform/file_system.h"
#include "platform/interruption.h"

namespace kovlin {
namespace {

// The folder of the running program, without a trailing "/"; empty when it cannot be told.
std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  const std::string folder =
      FolderPartOf(std::string(buffer.data(), static_cast<std::size_t>(length)));
  return folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
}

TAbLogType LogTypeOf(TAbProcessType process_type) {
  switch (process_type) {
    case ptAdd:
      return logAdd;
    case ptDelete:
      return logDelete;
    case ptExtract:
      return logExtract;
    case ptFreshen:
      return logFreshen;
    case ptMove:
      return logMove;
    case ptReplace:
      return logReplace;
    case ptFoundUnhandled:
      break;
  }
  return logUnhandled;
}

// The file of a new archive, without a name in its folder until a save gives it one (see
// NameNewFile); null where something stands at the name (a link to follow, say) or the file
// system cannot make such a file: the archive's file is then created by name as before.
std::unique_ptr<FileStream> OpenUnnamedNewFile(const std::string& file_name) {
  struct stat status {};
  if (::lstat(file_name.c_str(), &status) == 0 || errno != ENOENT) return nullptr;
  std::string folder = FolderPartOf(file_name);
  if (folder.empty()) folder = ".";
  const int fd = OpenLinkableUnnamedFile(folder, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<FileStream>(fd, file_name);
}

}  // namespace

TAbArchive::TAbArchive(const std::string& file_name, FileMode mode) {
  std::unique_ptr<FileStream> file =
      mode == FileMode::kCreate ? OpenUnnamedNewFile(file_name) : nullptr;
  if (file) unnamed_new_file_ = file.get();
  created_unnamed_ = file != nullptr;
  if (!file) file = std::make_unique<FileStream>(file_name, mode);
  Initialize(file.get(), file_name);
  owned_stream_ = std::move(file);
  mode_ = mode;
}

void TAbArchive::NameNewFile() {
  if (unnamed_new_file_ == nullptr || stream_ != unnamed_new_file_) return;
  const auto* file = static_cast<const FileStream*>(unnamed_new_file_);
  const std::string descriptor = "/proc/self/fd/" + std::to_string(file->Handle());
  // linkat never replaces: a file that appeared under the name meanwhile is left alone.
  if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, archive_path_.c_str(), AT_SYMLINK_FOLLOW) !=
      0) {
    throw IoError(errno, "Cannot create file \"" + archive_path_ + "\"");
  }
  unnamed_new_file_ = nullptr;
}

TAbArchive::TAbArchive(kovlin::Stream* stream, const std::string& archive_name) {
  Initialize(stream, archive_name);
}

void TAbArchive::Initialize(kovlin::Stream* stream, const std::string& archive_name) {
  OnProgress = [this](std::uint8_t progress, bool& abort) { ReportProgress(progress, abort); };
  finish_files_on_thread_ = EffectiveThreadCount(0) >= 2;
  try {
    SetBaseDirectory(ProgramFolder());
  } catch (const EAbNoSuchDirectory&) {
    // The program's folder was removed while it runs: start from the current folder.
  }
  archive_name_ = archive_name;
  try {
    archive_path_ = ExpandPath(archive_name);
  } catch (const IoError&) {
    archive_path_ = archive_name;  // the current folder cannot be read: take the name as given
  }
  stream_ = stream;
}

TAbArchive::~TAbArchive() = default;

void TAbArchive::SetStream(kovlin::Stream* stream) {
  if (stream != unnamed_new_file_) unnamed_new_file_ = nullptr;
  if (owned_stream_.get() != stream) owned_stream_.reset();
  stream_ = stream;
}

void TAbArchive::SetOwnedStream(std::unique_ptr<kovlin::Stream> stream) {
  if (stream.get() != unnamed_new_file_) unnamed_new_file_ = nullptr;
  stream_ = stream.get();
  owned_stream_ = std::move(stream);
}

std::unique_ptr<kovlin::Stream> TAbArchive::ReleaseStream() {
  unnamed_new_file_ = nullptr;
  stream_ = nullptr;
  return std::move(owned_stream_);
}

void TAbArchive::SetBaseDirectory(const std::string& value) {
  std::string folder = value;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!folder.empty()) {
    if (!FolderExists(folder)) throw EAbNoSuchDirectory();
    // Absolute, so that a path built on it names the same folder after the add search or the
    // freshen test made it the current folder.
    folder = ExpandPath(folder);
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  }
  base_directory_ = std::move(folder);
}

void TAbArchive::EnsureValid() const {
  if (status_ == statInvalid) throw EAbNoArchive();
}

// --- Events through their overridable reporters ---

void TAbArchive::ReportItemFailure(TAbArchiveItem* item, TAbProcessType process_type,
                                   TAbErrorClass error_class, int error_code) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, process_type, error_class, error_code);
}

void TAbArchive::ReportItemException(TAbArchiveItem* item, TAbProcessType process_type,
                                     const std::exception& failure) {
  const ConvertedException converted = ConvertException(failure);
  item_failure_message_ = failure.what();
  try {
    ReportItemFailure(item, process_type, converted.error_class, converted.error_code);
  } catch (...) {
    item_failure_message_.clear();
    throw;
  }
  item_failure_message_.clear();
}

void TAbArchive::ReportSaveProgress(std::uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveSaveProgress) OnArchiveSaveProgress(this, progress, abort);
  // A signal that asks the program to stop ends the run as an abort would.
  if (InterruptionRequested()) abort = true;
}

void TAbArchive::ReportArchiveProgress(std::uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
  // A signal that asks the program to stop ends the run as an abort would.
  if (InterruptionRequested()) abort = true;
}

void TAbArchive::ReportItemProgress(TAbArchiveItem* item, std::uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
  // A signal that asks the program to stop ends the run as an abort would.
  if (InterruptionRequested()) abort = true;
}

void TAbArchive::ConfirmOverwrite(std::string& name, bool& confirm) {
  confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(name, confirm);
}

void TAbArchive::ConfirmProcessItem(TAbArchiveItem* item, TAbProcessType process_type,
                                    bool& confirm) {
  confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, process_type, confirm);
  if (confirm && logging_) WriteLogEntry(item->StoredName(), LogTypeOf(process_type));
}

void TAbArchive::ConfirmSave(bool& confirm) {
  confirm = true;
  if (OnConfirmSave) OnConfirmSave(this, confirm);
}

void TAbArchive::NotifyLoad() {
  if (OnLoad) OnLoad(this);
}

void TAbArchive::PlanEntries(const std::vector<int>&, TAbPlannedWork) {}

void TAbArchive::ReportProgress(std::uint8_t progress, bool& abort) {
  abort = false;
  ReportItemProgress(current_item_, progress, abort);
}

void TAbArchive::NotifySave() {
  if (OnSave) OnSave(this);
}

std::int64_t TAbArchive::SpanningThreshold() const { return spanning_threshold_; }

bool TAbArchive::SupportsEmptyFolders() const { return false; }

void TAbArchive::SetSpanningThreshold(std::int64_t value) { spanning_threshold_ = value; }

void TAbArchive::ReportInflateProgress(std::uint8_t progress) {
  bool abort = false;
  ReportProgress(progress, abort);
  // A stopping signal ends the whole run, not only the entry in hand.
  if (abort && InterruptionRequested()) throw EAbUserAbort();
  if (abort) throw EAbAbortProgress(ErrorCodeText(AbUserAbort));
}

void TAbArchive::ReportDeflateProgress(std::uint8_t progress) { ReportInflateProgress(progress); }

bool TAbArchive::RequestSpanningMedia() { throw EAbSpanningNotSupported(); }

// --- Loading and saving ---

void TAbArchive::Load() {
  try {
    ReadDirectory();
  } catch (...) {
    NotifyLoad();
    throw;
  }
  status_ = statIdle;
  NotifyLoad();
}

void TAbArchive::Save() {
  if (status_ == statInvalid) return;
  // An archive without items is written even when nothing changed: what that means is the
  // format's choice (the ZIP format writes nothing).
  if (!is_dirty_ && Count() > 0) return;
  bool confirm = true;
  ConfirmSave(confirm);
  if (!confirm) return;
  WriteArchive();
  // A format that wrote nothing for a new archive (nothing to hold) still leaves its file.
  NameNewFile();
  ++write_count_;
  is_dirty_ = false;
  NotifySave();
}

bool TAbArchive::SaveIfPending(TAbArchiveItem* item, int& index) {
  if (item->Action() == actNone) return true;
  const std::uint64_t writes_before = write_count_;
  Save();
  if (write_count_ == writes_before) return true;
  // The write may have removed items, this one among them: find it again by address alone,
  // without touching it.
  index = item_list_.IndexOf(item);
  return index >= 0;
}

}  // namespace kovlin
