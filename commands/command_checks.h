// The checks and confirmations each command makes before it runs. They need no window: they
// are given what the window shows and ask through the dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/dialogs.h"

namespace kovlin {

inline constexpr std::int64_t kSmallestFolderBytes = 1;
inline constexpr std::int64_t kLargestFolderBytes = 1'000'000'000;

// Whether a counted folder total (see CountFolderBytes) may be zipped.
bool FolderSizeAccepted(std::int64_t bytes);

// Whether the extract command takes a selection with this extension: "zip", "rar" or "exe",
// exactly and in lower case.
bool ExtensionAccepted(std::string_view extension);

// The question the zip command asks before it runs.
std::string ZipFileQuestion(const std::string& shown_name);
std::string ZipFolderQuestion(const std::string& folder);

// The zip command in file mode: refuses when no file is selected, then asks. True only when
// the user answered Yes.
bool CheckZipFile(Dialogs& dialogs, const std::string& selected_path,
                  const std::string& shown_name);

// The zip command in folder mode: counts the folder's bytes, refuses a total out of range,
// then asks. True only when the user answered Yes.
bool CheckZipFolder(Dialogs& dialogs, const std::string& folder);

// The extract command: refuses an extension it does not take, then, silently, folder mode
// (its button is hidden there, so only a direct call gets this far).
bool CheckExtract(Dialogs& dialogs, const std::string& extension, bool file_mode);

}  // namespace kovlin
