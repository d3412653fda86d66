#include "commands/command_runs.h"

#include "commands/window_texts.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

constexpr std::string_view kArchiveExtension = ".zip";
constexpr std::string_view kEveryFile = "*.*";
// Normal files only: hidden and system files and folder entries are not added.
constexpr std::uint32_t kNormalFiles = 0;

}  // namespace

CommandRuns::CommandRuns() {
  zipper_.SetStoreOptions({soStripDrive, soRemoveDots, soRecurse});
  zipper_.SetAutoSave(false);
  zipper_.SetDOSMode(false);
  unzipper_.SetExtractOptions({eoCreateDirs, eoRestorePath});
}

std::string_view CommandRuns::ZipFolder(const std::string& folder) {
  zipper_.SetBaseDirectory(folder);
  zipper_.SetFileName(folder + std::string(kArchiveExtension));
  zipper_.AddFiles(std::string(kEveryFile), kNormalFiles);
  zipper_.Save();
  return kFolderZipped;
}

std::string_view CommandRuns::ZipFile(const std::string& file) {
  zipper_.SetBaseDirectory(FolderPartOf(file));
  zipper_.SetFileName(file + std::string(kArchiveExtension));
  // Not AddFiles with the name as a mask: with recursion on, the mask would also find files of
  // the same name in subfolders, and ';' or wildcards in the name would be read as a mask.
  zipper_.AddSingleFile(NamePartOf(file));
  zipper_.Save();
  return kFileZipped;
}

std::string_view CommandRuns::Extract(const std::string& archive) {
  // The folder with its trailing separator; the component drops it once the archive is open.
  unzipper_.SetBaseDirectory(FolderPartOf(archive));
  unzipper_.SetFileName(archive);
  unzipper_.ExtractFiles(std::string(kEveryFile));
  return kExtracted;
}

}  // namespace kovlin
