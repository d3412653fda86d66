#include "cli/commands.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_paths.h"
#include "archive/errors.h"
#include "archive/unix_metadata.h"
#include "archive/utils/date_time.h"
#include "archive/utils/folders.h"
#include "archive/utils/percent.h"
#include "cli/password_prompt.h"
#include "cli/terminal_progress.h"
#include "commands/command_checks.h"
#include "commands/command_runs.h"
#include "commands/dialogs.h"
#include "commands/items_failed.h"
#include "commands/printable_text.h"
#include "commands/selection.h"
#include "commands/window_texts.h"
#include "components/unzipper.h"
#include "components/zipper.h"
#include "containers/tar_item.h"
#include "platform/file_system.h"
#include "zip/aes_field.h"

namespace kovlin::cli {
namespace {

constexpr const char* kProgram = "kovlin-cli";

// The window's message boxes on a terminal: messages go to standard error, and every question
// is answered Yes, since typing the command was the confirmation. Every text is printed with its
// control characters escaped (PrintableText): a message may carry a name, which is data.
class TerminalDialogs : public Dialogs {
 public:
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "%s\n", PrintableText(text).c_str());
  }
  DialogAnswer AskYesNoCancel(const std::string&, const std::string&) override {
    return DialogAnswer::kYes;
  }
  void ShowWarning(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", PrintableText(title).c_str(), PrintableText(text).c_str());
  }
  void ShowError(const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", kProgram, PrintableText(text).c_str());
  }
};

// A wrong password passes the encryption header's one-byte check for about one entry in 256;
// the data it decrypts then fails the CRC-32 check or the decoder.
bool MayBeAWrongPassword(const TAbArchiveItem& item, TAbErrorClass error_class, int error_code) {
  if (!item.IsEncrypted()) return false;
  return (error_class == ecRizozoza && error_code == AbBadCrc) || error_class == ecOther;
}

// The terminal's share of a command: the progress bar when standard error is a terminal, and
// a line for every item that failed. It outlives the component it serves.
class Terminal {
 public:
  Terminal() {
    if (TerminalProgress::Wanted()) progress_.emplace();
  }

  // Each item failure is printed with the engine's message where the archive has one (the
  // system's reason included), else with what its class and code say.
  void Attach(TAbBaseBrowser& component) {
    component.OnProcessItemFailure = [this, &component](TAbBaseComponent*, TAbArchiveItem* item,
                                                        TAbProcessType, TAbErrorClass error_class,
                                                        int error_code) {
      const TAbArchive* archive = component.Archive();
      const std::string message = archive != nullptr ? archive->ItemFailureMessage() : "";
      std::string text = ItemFailureReason(error_class, error_code, message);
      if (item != nullptr && MayBeAWrongPassword(*item, error_class, error_code)) {
        text += " (the password may be wrong)";
      }
      Report(item != nullptr ? item->StoredName() : std::string("?"), text);
    };
  }

  void AttachProgress(TAbZipper& zipper) {
    if (!progress_) return;
    zipper.SetArchiveSaveProgressMeter(progress_->OverallMeter());
    zipper.SetItemProgressMeter(progress_->ItemMeter());
  }

  // Item failures, progress, the given password and the terminal's question when the archive
  // wants another.
  void AttachUnzipper(TAbUnZipper& unzipper, const Options& options) {
    Attach(unzipper);
    if (progress_) {
      unzipper.SetArchiveProgressMeter(progress_->OverallMeter());
      unzipper.SetItemProgressMeter(progress_->ItemMeter());
    }
    if (options.password) unzipper.SetPassword(*options.password);
    unzipper.OnNeedPassword = TerminalPasswordPrompt(unzipper, [this] {
      if (progress_) progress_->Clear();
    });
  }

  // The whole run's share done, for a walk that the engine does not measure itself.
  void ShowOverall(int done, int count) {
    if (progress_) progress_->OverallMeter()->ShowProgress(PercentOf(count, done));
  }

  // The name and the text (which may carry a path) are printed with their control
  // characters escaped: a name from an archive could otherwise retitle or clear the terminal,
  // or fake a line.
  void Report(const std::string& name, const std::string& text) {
    if (progress_) progress_->Clear();
    // A name deeper than any disk allows would fill the screen: its middle is left out.
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, PrintableText(ShortenedForMessage(name)).c_str(),
                 PrintableText(text).c_str());
    failed_ = true;
  }

  // The command as a whole failed.
  int Fail(const std::exception& failure) {
    if (progress_) progress_->Clear();
    std::fprintf(stderr, "%s: %s\n", kProgram, PrintableText(failure.what()).c_str());
    return 1;
  }

  // A command that ran to its end while some of its items failed: each failure has had its
  // line already, and the command prints no result text.
  int FailedItems() {
    const int status = Done();
    return status != 0 ? status : 1;
  }

  // The exit status of a command that ran to its end.
  int Done() {
    if (progress_) progress_->Clear();
    return failed_ ? 1 : 0;
  }

 private:
  std::optional<TerminalProgress> progress_;
  bool failed_ = false;
};

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

struct MethodRow {
  int method;
  const char* name;
};
constexpr MethodRow kMethodNames[] = {
    {0, "Stored"},    {1, "Shrunk"},   {2, "Reduced1"}, {3, "Reduced2"},
    {4, "Reduced3"},  {5, "Reduced4"}, {6, "Imploded"}, {8, "Deflated"},
    {9, "Deflate64"}, {12, "BZip2"},   {14, "LZMA"},    {93, "Zstd"},
    {95, "XZ"},       {97, "WavPack"}, {98, "PPMd"},    {99, "AES"},
};

// An AES entry shows the method its data is compressed with (99 only without a valid field).
const char* MethodName(const TAbArchiveItem& item) {
  const auto* zip = dynamic_cast<const TAbZipItem*>(&item);
  if (zip == nullptr) return "-";
  for (const MethodRow& row : kMethodNames) {
    if (row.method == DataMethodOf(*zip)) return row.name;
  }
  return "Unknown";
}

// The engine's own default is the traditional cipher, which every reader knows; a user who
// types a password on the command line gets AES-256 unless they choose.
ZipEncryption EncryptionOf(const Options& options) {
  return options.encryption.value_or(ZipEncryption::kAes256);
}

}  // namespace

int RunZip(const Options& options) {
  TerminalDialogs dialogs;
  Terminal terminal;
  CommandRuns runs;
  TAbZipper& zipper = runs.Zipper();
  terminal.Attach(zipper);
  terminal.AttachProgress(zipper);
  if (options.password) zipper.SetPassword(*options.password);
  zipper.SetEncryption(EncryptionOf(options));
  zipper.SetThreads(options.threads);
  zipper.SetStoreLinks(options.symlinks);
  zipper.SetWaitForUpdateLock(!options.no_wait);

  if (options.target.empty() || !PathExists(options.target)) {
    dialogs.ShowMessage(std::string(kNothingToZip));
    return 1;
  }
  try {
    const std::string path = WithoutTrailingSlash(ExpandPath(options.target));
    std::string_view result;
    if (FolderExists(path)) {
      if (!CheckZipFolder(dialogs, path)) return 1;
      result = runs.ZipFolder(path);
    } else {
      if (!CheckZipFile(dialogs, path, NamePartOf(path))) return 1;
      result = runs.ZipFile(path);
    }
    const int status = terminal.Done();
    std::printf("%.*s\n", static_cast<int>(result.size()), result.data());
    return status;
  } catch (const ItemsFailedError&) {
    return terminal.FailedItems();
  } catch (const std::exception& failure) {
    return terminal.Fail(failure);
  }
}

int RunAdd(const Options& options) {
  // Only a new archive becomes a set: the engine would save an existing one whole and the
  // user's size would silently not hold.
  if (options.split) {
    const std::optional<FileStatus> existing = FileStatusOf(options.target);
    if (existing && existing->size > 0) {
      std::fprintf(stderr, "kovlin-cli: --split writes a new set, and \"%s\" already exists\n",
                   PrintableText(options.target).c_str());
      return 1;
    }
  }
  Terminal terminal;
  TAbZipper zipper;
  terminal.Attach(zipper);
  terminal.AttachProgress(zipper);
  try {
    TAbStoreOptions store_options = zipper.StoreOptions();
    if (options.recurse) store_options.Include(soRecurse);
    zipper.SetStoreOptions(store_options);
    if (options.method) zipper.SetCompressionMethodToUse(*options.method);
    if (options.level) zipper.SetDeflationOption(*options.level);
    if (options.password) zipper.SetPassword(*options.password);
    zipper.SetEncryption(EncryptionOf(options));
    if (options.split) zipper.SetSpanningThreshold(*options.split);
    zipper.SetThreads(options.threads);
    zipper.SetStoreLinks(options.symlinks);
    zipper.SetWaitForUpdateLock(!options.no_wait);
    zipper.SetBaseDirectory(options.base_folder.empty() ? CurrentFolder() : options.base_folder);
    // A .tgz or .tbz is written as the tar archive it holds.
    zipper.SetInnerTarHandling(true);
    zipper.SetFileName(options.target);
    const std::uint32_t attributes = options.hidden ? kAttrHidden | kAttrSystem : 0;
    for (const std::string& mask : options.masks) zipper.AddFiles(mask, attributes);
    zipper.Save();
    return terminal.Done();
  } catch (const std::exception& failure) {
    return terminal.Fail(failure);
  }
}

int RunExtract(const Options& options) {
  TerminalDialogs dialogs;
  Terminal terminal;
  CommandRuns runs;
  TAbUnZipper& unzipper = runs.UnZipper();
  terminal.AttachUnzipper(unzipper, options);
  unzipper.SetThreads(options.threads);
  try {
    const std::string path = ExpandPath(options.target);
    if (!CheckExtract(dialogs, SelectionExtensionOf(path), /*file_mode=*/true)) return 1;
    const std::string_view result = runs.Extract(path);
    const int status = terminal.Done();
    std::printf("%.*s\n", static_cast<int>(result.size()), result.data());
    return status;
  } catch (const ItemsFailedError&) {
    return terminal.FailedItems();
  } catch (const std::exception& failure) {
    return terminal.Fail(failure);
  }
}

int RunExtractMatching(const Options& options) {
  Terminal terminal;
  TAbUnZipper unzipper;
  terminal.AttachUnzipper(unzipper, options);
  unzipper.SetThreads(options.threads);
  // A compressed tar lists, extracts and tests its entries.
  unzipper.SetInnerTarHandling(true);
  try {
    TAbExtractOptions extract_options{eoCreateDirs, eoRestorePath};
    if (options.keep_broken) extract_options.Include(eoKeepBroken);
    unzipper.SetExtractOptions(extract_options);
    // A new target folder is made with its parents, as the other extractors do.
    if (!options.base_folder.empty()) ForceFolders(options.base_folder);
    unzipper.SetBaseDirectory(options.base_folder.empty() ? CurrentFolder() : options.base_folder);
    // One walk with the masks as one list, so that an item matched by several is extracted
    // once.
    std::string masks;
    for (const std::string& mask : options.masks) masks += (masks.empty() ? "" : ";") + mask;
    unzipper.OpenAndExtract(options.target, options.masks.empty() ? "*.*" : masks);
    return terminal.Done();
  } catch (const std::exception& failure) {
    return terminal.Fail(failure);
  }
}

int RunTest(const Options& options) {
  Terminal terminal;
  TAbUnZipper unzipper;
  terminal.AttachUnzipper(unzipper, options);
  unzipper.SetThreads(options.threads);
  // A compressed tar lists, extracts and tests its entries.
  unzipper.SetInnerTarHandling(true);
  try {
    unzipper.SetFileName(options.target);
    TAbArchive& archive = *unzipper.Archive();
    const int count = archive.Count();
    std::vector<int> every(static_cast<std::size_t>(count));
    std::iota(every.begin(), every.end(), 0);
    // The archive may decode later entries on other cores while this one is tested.
    const PlannedWalk walk(archive, every, TAbPlannedWork::kTest);
    for (int i = 0; i < count; ++i) {
      TAbArchiveItem* item = archive.ItemList().Items(i);
      // Progress and the password question name the archive's current item.
      archive.SetCurrentItem(item);
      try {
        archive.TestEntry(i);
      } catch (const std::exception& failure) {
        terminal.Report(item->StoredName(), failure.what());
      }
      terminal.ShowOverall(i + 1, count);
    }
    archive.SetCurrentItem(nullptr);
    // The items before a damaged place test clean; the archive as a whole does not.
    archive.RaiseReadDamage();
    return terminal.Done();
  } catch (const std::exception& failure) {
    return terminal.Fail(failure);
  }
}

namespace {

// The earlier entry whose file a tar hard link is a second name of; empty for any other entry.
std::string HardLinkTarget(const TAbArchiveItem& item) {
  const auto* tar = dynamic_cast<const TAbTarItem*>(&item);
  return tar != nullptr ? tar->HardLinkTarget() : "";
}

// The type and permission bits as ls shows them ("-rwxr-xr-x", "lrwxrwxrwx", with s, S, t
// and T for the special bits, and "h" for a hard link as tar -tv shows it); an entry of an archive
// that holds no mode shows only its type, "d" or "-", and blanks.
std::string ModeText(const TAbArchiveItem& item) {
  const std::uint32_t mode = item.UnixMode();
  if (mode == 0) return std::string(item.IsFolder() ? "d" : "-") + std::string(9, ' ');
  char type = '?';
  switch (mode & kModeTypeMask) {
    case kModeRegular:
      type = '-';
      break;
    case kModeFolder:
      type = 'd';
      break;
    case kModeSymlink:
      type = 'l';
      break;
    case kModeFifo:
      type = 'p';
      break;
    case kModeCharDevice:
      type = 'c';
      break;
    case kModeBlockDevice:
      type = 'b';
      break;
    case kModeSocket:
      type = 's';
      break;
    default:
      break;
  }
  if (!HardLinkTarget(item).empty()) type = 'h';
  std::string text(1, type);
  const char* const letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400u >> bit)) != 0 ? letters[bit] : '-';
  // Set-user-ID, set-group-ID and sticky show in the execute places.
  const struct {
    std::uint32_t bit;
    std::size_t at;
    char with_execute;
    char without_execute;
  } specials[] = {{04000, 3, 's', 'S'}, {02000, 6, 's', 'S'}, {01000, 9, 't', 'T'}};
  for (const auto& special : specials) {
    if ((mode & special.bit) == 0) continue;
    text[special.at] = text[special.at] == 'x' ? special.with_execute : special.without_execute;
  }
  return text;
}

// The target of a link entry: from the header where the format keeps it there, else the
// entry's data (never more than a path can be), decoded as the name is.
std::string ListedLinkTarget(TAbArchive& archive, int index) {
  const TAbArchiveItem& item = *archive.ItemList().Items(index);
  std::string target = item.LinkTarget();
  if (!target.empty() || item.UnpackedSize() > kMaxLinkTargetLength) return target;
  MemoryStream data;
  try {
    archive.ExtractEntryToStream(index, data);
  } catch (const std::exception&) {
    return "?";  // an encrypted or damaged link shows that its target cannot be told
  }
  return item.DecodeLinkTarget(std::string(data.Data().begin(), data.Data().end()));
}

// The time extraction gives the file, in local time: the exact one where the archive holds
// it, else the DOS fields as they stand.
CivilTime ListedTime(const TAbArchiveItem& item) {
  if (const std::optional<UnixTimestamp> exact = item.ModifiedUnixTime()) {
    if (const std::optional<CivilTime> local = LocalTimeOf(exact->seconds)) return *local;
  }
  return CivilTimeOfDos(item.DosDate(), item.DosTime());
}

}  // namespace

int RunList(const Options& options) {
  Terminal terminal;
  TAbUnZipper unzipper;
  terminal.Attach(unzipper);
  unzipper.SetInnerTarHandling(true);
  try {
    unzipper.SetFileName(options.target);
    for (int i = 0; i < unzipper.Count(); ++i) {
      const TAbArchiveItem& item = *unzipper.GetItem(i);
      const CivilTime time = ListedTime(item);
      std::string name = item.StoredName();
      if (item.IsSymbolicLink()) name += " -> " + ListedLinkTarget(*unzipper.Archive(), i);
      // A second name of an earlier entry's file, as tar -tv shows it.
      if (const std::string first = HardLinkTarget(item); !first.empty()) {
        name += " link to " + first;
      }
      std::printf("%12" PRId64 " %12" PRId64 " %-9s %s %04d-%02d-%02d %02d:%02d:%02d %08" PRIx32
                  " %s\n",
                  item.UnpackedSize(), item.PackedSize(), MethodName(item), ModeText(item).c_str(),
                  time.year, time.month, time.day, time.hour, time.minute, time.second,
                  item.Crc32(), PrintableText(name).c_str());
    }
    // The list ends at a damaged place: say so, and why.
    if (unzipper.Archive() != nullptr) unzipper.Archive()->RaiseReadDamage();
    return terminal.Done();
  } catch (const std::exception& failure) {
    return terminal.Fail(failure);
  }
}

}  // namespace kovlin::cli
