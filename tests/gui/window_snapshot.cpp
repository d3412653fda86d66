// Pictures of the window for review: window_snapshot FILE_MODE.png [FOLDER_MODE.png]. Opens
// the real window over a sample folder, takes it as it starts (folder mode), then selects an
// archive (file mode, both command pictures shown). On an X display (Xvfb) the pictures are
// read back from the screen, so they show what the X server really drew.
#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <cstdio>

#include "app/main_window.h"
#include "app/qt_dialogs.h"
#include "commands/mounted_volumes.h"
#include "tests/support/temp_dir.h"

namespace {

void MakeSampleFolder(const kovlin::test::TempDir& dir) {
  for (const char* folder : {"Belgeler", "Fotoğraflar", "Müşteri Dosyaları", "Şablonlar",
                             "Yedekler", "İndirilenler", "Çizimler"})
    dir.MakeFolder(std::string("Projeler/") + folder);
  for (const char* file : {"Bütçe 2024.xlsx", "rapor.txt", "sunum.pdf", "yedek.zip", "arşiv.rar",
                           "çizelge.csv", "öğrenci listesi.docx", "kurulum.exe"})
    dir.WriteFile(std::string("Projeler/") + file, file);
}

bool Save(QWidget& window, const char* path) {
  QApplication::processEvents();
  QTest::qWait(300);  // let the X server finish drawing
  QPixmap picture = window.screen()->grabWindow(window.winId());
  if (picture.isNull() || picture.size() != window.size()) picture = window.grab();
  if (!picture.save(QString::fromLocal8Bit(path), "PNG")) {
    std::fprintf(stderr, "window_snapshot: cannot write %s\n", path);
    return false;
  }
  std::printf("window_snapshot: %s (%d x %d)\n", path, picture.width(), picture.height());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_snapshot FILE_MODE.png [FOLDER_MODE.png]\n");
    return 2;
  }
  QApplication::setApplicationDisplayName(QStringLiteral("kovlin"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  kovlin::test::TempDir dir;
  MakeSampleFolder(dir);
  kovlin::QtDialogs dialogs;
  kovlin::TForm1 form(dialogs, dir / "Projeler", kovlin::MountedVolumes());
  dialogs.SetParent(&form);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    std::fprintf(stderr, "window_snapshot: the window was not shown\n");
    return 1;
  }
  if (argc > 2 && !Save(form, argv[2])) return 1;

  auto* files = form.findChild<QListWidget*>(QStringLiteral("FileListBox1"));
  const auto items = files->findItems(QStringLiteral("yedek.zip"), Qt::MatchExactly);
  if (items.isEmpty()) return 1;
  QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                    files->visualItemRect(items.front()).center());
  return Save(form, argv[1]) ? 0 : 1;
}
