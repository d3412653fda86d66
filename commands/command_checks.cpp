/*
 * Checks run before a zip or extract action, with questions and messages going through a Dialogs
 * object. The zip checks refuse with a message an empty selection, or a folder whose byte count
 * lies outside the accepted range. Otherwise they ask for confirmation with a text built from the
 * subject and fixed phrases, and only Yes counts. CheckExtract accepts only zip, rar or exe
 * extensions, and only in file mode.
 */
#include "commands/command_checks.h"

#include "commands/folder_size.h"
#include "commands/window_texts.h"

namespace kovlin {
namespace {

// The subject comes first, then the chosen phrase, the break and the question.
std::string Question(const std::string& subject, std::string_view chosen) {
  std::string text = subject;
  text += chosen;
  text += kConfirmBreak;
  text += kConfirmQuestion;
  return text;
}

bool Confirmed(Dialogs& dialogs, const std::string& question) {
  // No and Cancel both count as refusal.
  return dialogs.AskYesNoCancel(std::string(kConfirmTitle), question) == DialogAnswer::kYes;
}

}  // namespace

bool FolderSizeAccepted(std::int64_t bytes) {
  // Both bounds are inclusive.
  return bytes >= kSmallestFolderBytes && bytes <= kLargestFolderBytes;
}

bool ExtensionAccepted(std::string_view extension) {
  // Exact, case-sensitive match without a dot: "ZIP" and ".zip" are refused.
  return extension == "zip" || extension == "rar" || extension == "exe";
}

std::string ZipFileQuestion(const std::string& shown_name) {
  return Question(shown_name, kConfirmFileChosen);
}

std::string ZipFolderQuestion(const std::string& folder) {
  return Question(folder, kConfirmFolderChosen);
}

bool CheckZipFile(Dialogs& dialogs, const std::string& selected_path,
                  const std::string& shown_name) {
  if (selected_path.empty()) {
    dialogs.ShowMessage(std::string(kNothingToZip));
    return false;
  }
  return Confirmed(dialogs, ZipFileQuestion(shown_name));
}

bool CheckZipFolder(Dialogs& dialogs, const std::string& folder) {
  if (!FolderSizeAccepted(CountFolderBytes(folder))) {
    dialogs.ShowMessage(std::string(kFolderSizeRefused));
    return false;
  }
  return Confirmed(dialogs, ZipFolderQuestion(folder));
}

bool CheckExtract(Dialogs& dialogs, const std::string& extension, bool file_mode) {
  if (!ExtensionAccepted(extension)) {
    dialogs.ShowWarning(std::string(kWarningTitle), std::string(kExtensionRefused));
    return false;
  }
  // An accepted extension still gives false, without any dialog, unless file_mode is set.
  return file_mode;
}

}  // namespace kovlin
