/*
 * Builds the folder list as an indented tree: the chain of folders from the root down to the
 * current one, each a level deeper, then the current folder's subfolders one level below that.
 * Each row keeps its full path in the item data, which is how a double-click or Enter hands a row
 * back to SetDirectory. A change of folder runs BuildList and then Changed, which points the
 * linked file list at the new folder before emitting `changed`. Paths are kept in NormalFolderPath
 * form, so the same folder written differently compares equal.
 */
#include "app/directory_list_box.h"

#include <QKeyEvent>
#include <QStyle>

#include "app/display_order.h"
#include "app/file_list_box.h"
#include "app/list_item_delegate.h"
#include "app/qt_conversions.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

// Holds the row's full path as raw bytes, apart from the shown name; kIndentLevelRole is UserRole
// + 1, so the two roles never collide.
constexpr int kPathRole = Qt::UserRole;
// Pixels of indentation per tree level.
constexpr int kIndentStep = 8;

// The folders that hold the path, from the root down, the path itself last.
std::vector<std::string> FoldersDownTo(const std::string& path) {
  // For "/usr/share/doc" this gives "/", "/usr", "/usr/share", then "/usr/share/doc". The search
  // starts at index 1 so the leading slash adds no empty entry, and for "/" the result is "/"
  // alone. The path must have no trailing slash, as NormalFolderPath ensures.
  std::vector<std::string> folders{"/"};
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    folders.push_back(path.substr(0, slash));
  if (path != "/") folders.push_back(path);
  return folders;
}

// Subfolders a listing with the folder flag shows: hidden and system ones stay out.
std::vector<std::string> SubfolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : ListFolder(folder, kAttrFolder)) {
    // Only entries whose own attributes carry the folder bit are kept, so the list holds folders
    // alone.
    if ((entry.status.attributes & kAttrFolder) != 0) names.push_back(entry.name);
  }
  SortForDisplay(names);
  return names;
}

}  // namespace

// Trailing slashes are stripped but a lone "/" is kept, and an empty result becomes "/". For
// example "/tmp//" becomes "/tmp".
std::string NormalFolderPath(const std::string& folder) {
  std::string path = ExpandPath(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? std::string("/") : path;
}

// The folder is normalised but not checked for existence. The list is built without Changed,
// because no file list is linked yet; SetFileList points one at the folder later.
DirectoryListBox::DirectoryListBox(QWidget* parent, const std::string& folder, int item_height)
    : QListWidget(parent), folder_(NormalFolderPath(folder)) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new ListItemDelegate(this, item_height, kIndentStep));
  setUniformItemSizes(true);
  setIconSize(QSize(item_height - 2, item_height - 2));
  connect(this, &QListWidget::itemDoubleClicked, this, &DirectoryListBox::Enter);
  BuildList();
}

// The existence check comes first, so a bad path leaves folder_ and the rows untouched. The
// comparison is made after normalising, so "/tmp/" for a current "/tmp" returns true with no
// rebuild and no signal.
bool DirectoryListBox::SetDirectory(const std::string& folder) {
  const std::string path = NormalFolderPath(folder);
  if (!FolderExists(path)) return false;
  if (path == folder_) return true;
  folder_ = path;
  BuildList();
  Changed();
  return true;
}

// Unlike SetDirectory, this emits `changed` even when nothing on disk changed.
void DirectoryListBox::Rebuild() {
  BuildList();
  Changed();
}

void DirectoryListBox::SetFileList(FileListBox* file_list) {
  file_list_ = file_list;
  // Linking points the file list at the current folder at once; no `changed` is emitted.
  if (file_list_) file_list_->SetDirectory(folder_);
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  // With no current row, Return and Enter fall through to the base class.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
    Enter(currentItem());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void DirectoryListBox::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // A resize can push the current row out of view, so the list scrolls again.
  ScrollToCurrent();
}

// The chain rows get the open-folder icon and the subfolder rows the closed one. For "/usr", "/"
// is at level 0, "usr" at level 1 and its subfolders at level 2. The last chain row, the current
// folder, becomes the current item.
void DirectoryListBox::BuildList() {
  clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const auto add = [&](const std::string& path, const std::string& shown, const QIcon& icon,
                       int level) {
    auto* item = new QListWidgetItem(icon, ToQString(shown), this);
    item->setData(kPathRole, QByteArray::fromStdString(path));
    item->setData(kIndentLevelRole, level);
    return item;
  };

  const std::vector<std::string> parents = FoldersDownTo(folder_);
  QListWidgetItem* current = nullptr;
  int level = 0;
  for (const std::string& path : parents) {
    // The root row shows "/" itself; every other chain row shows only its last name part.
    const std::string shown = path == "/" ? path : NamePartOf(path);
    current = add(path, shown, open_icon, level++);
  }
  for (const std::string& name : SubfolderNames(folder_))
    add(WithTrailingSlash(folder_) + name, name, closed_icon, level);
  setCurrentItem(current);
  ScrollToCurrent();
}

void DirectoryListBox::ScrollToCurrent() {
  // Starting from the top means scrollToItem moves down only as far as the current row needs, so
  // the parents above it stay in view where they fit.
  scrollToTop();
  if (currentItem()) scrollToItem(currentItem());
}

void DirectoryListBox::Changed() {
  // The file list is repointed before the signal, so listeners of `changed` already see the new
  // folder's files.
  if (file_list_) file_list_->SetDirectory(folder_);
  emit changed();
}

void DirectoryListBox::Enter(QListWidgetItem* item) {
  // Entering the row of the current folder gives the same path, so SetDirectory returns true and
  // nothing is rebuilt.
  const std::string path = item->data(kPathRole).toByteArray().toStdString();
  // A folder removed since the list was read: show what is there now.
  if (!SetDirectory(path)) Rebuild();
}

}  // namespace kovlin
