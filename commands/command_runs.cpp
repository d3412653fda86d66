#include "commands/command_runs.h"

#include "commands/items_failed.h"
#include "commands/window_texts.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

constexpr std::string_view kArchiveExtension = ".zip";
constexpr std::string_view kEveryFile = "*.*";
// Normal files only: hidden and system files and folder entries are not added.
constexpr std::uint32_t kNormalFiles = 0;

// Runs a command; when it fails, the component lets go of the archive and of every change
// still pending in it before the failure goes on to the front end. A failed save would
// otherwise be repeated by the next command, as the closing save of this archive, or succeed
// there and write what the user was told had failed. A command that ran to its end while some
// of its items failed fails too, once its work is done (the archive saved with the items that
// did not fail, or the other entries extracted): its success text would tell the user that
// everything went in, or came out.
template <typename Command>
std::string_view ReleasingOnFailure(TAbBaseBrowser& component, Command command) {
  component.ForgetItemFailures();
  try {
    const std::string_view result = command();
    if (component.ReportedItemFailures().count > 0)
      throw ItemsFailedError(component.ReportedItemFailures());
    return result;
  } catch (...) {
    component.DiscardArchive();
    throw;
  }
}

}  // namespace

CommandRuns::CommandRuns() {
  zipper_.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
  // Zipping a folder or file again renews the entries whose files changed since.
  zipper_.SetUpdateEntries(true);
  zipper_.SetAutoSave(false);
  zipper_.SetDOSMode(false);
  unzipper_.SetExtractOptions({eoCreateDirs, eoRestorePath});
}

std::string_view CommandRuns::ZipFolder(const std::string& folder) {
  return ReleasingOnFailure(zipper_, [&] {
    zipper_.SetBaseDirectory(folder);
    zipper_.SetFileName(folder + std::string(kArchiveExtension));
    zipper_.AddFiles(std::string(kEveryFile), kNormalFiles);
    zipper_.Save();
    return kFolderZipped;
  });
}

std::string_view CommandRuns::ZipFile(const std::string& file) {
  return ReleasingOnFailure(zipper_, [&] {
    zipper_.SetBaseDirectory(FolderPartOf(file));
    zipper_.SetFileName(file + std::string(kArchiveExtension));
    // Not AddFiles with the name as a mask: with recursion on, the mask would also find files
    // of the same name in subfolders, and ';' or wildcards in the name would be read as a mask.
    zipper_.AddSingleFile(NamePartOf(file));
    zipper_.Save();
    return kFileZipped;
  });
}

std::string_view CommandRuns::Extract(const std::string& archive) {
  return ReleasingOnFailure(unzipper_, [&] {
    // The folder with its trailing separator; the component drops it once the archive is open.
    unzipper_.SetBaseDirectory(FolderPartOf(archive));
    unzipper_.OpenAndExtract(archive, std::string(kEveryFile));
    return kExtracted;
  });
}

}  // namespace kovlin
