// kovlin: the window of the ZIP utility.
#include <QApplication>
#include <QStyleFactory>
#include <cstdlib>
#include <string>

#include "app/main_window.h"
#include "app/qt_dialogs.h"
#include "commands/mounted_volumes.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace {

// The folder list starts in the current folder; one that was deleted under the program leaves
// the home folder, and failing that the root.
std::string StartFolder() {
  try {
    return kovlin::CurrentFolder();
  } catch (const kovlin::Exception&) {
    const char* home = std::getenv("HOME");
    return home && kovlin::FolderExists(home) ? home : "/";
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The name only, no display name: with one set, Qt appends " — <display name>" to every
  // window title it hands the window system, and the caption must stand exactly as it is. The
  // message boxes are titled with the application name all the same.
  QApplication::setApplicationName(QStringLiteral("kovlin"));
  // One look everywhere: the window's colours and bevels are its own.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  kovlin::QtDialogs dialogs;
  kovlin::TForm1 form(dialogs, StartFolder(), kovlin::MountedVolumes());
  dialogs.SetParent(&form);
  kovlin::QtPrompter prompter;
  prompter.SetParent(&form);
  const kovlin::ScopedPrompter installed(prompter);
  form.show();
  return QApplication::exec();
}
