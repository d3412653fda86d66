/*
 * Fills the file list with MatchingFileNames for the folder and mask, sorted for display, and
 * reports changes through one `changed` signal. The setters re-read only on a new value, while
 * Reread always emits. While ReadEntries runs, rereading_ mutes SelectionMoved, so clearing and
 * refilling emit nothing of their own; selected_row_ lets SelectionMoved emit only when the
 * selected row really moves.
 */
#include "app/file_list_box.h"

#include <utility>

#include "app/display_order.h"
#include "app/list_item_delegate.h"
#include "app/qt_conversions.h"
#include "commands/file_filter.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

// Each item keeps the name's bytes as read from the disk, whatever its display shows.
constexpr int kNameRole = Qt::UserRole;

}  // namespace

// The first read emits nothing, since no one is connected yet.
FileListBox::FileListBox(QWidget* parent, std::string folder, std::string mask, int item_height)
    : QListWidget(parent), folder_(std::move(folder)), mask_(std::move(mask)) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setItemDelegate(new ListItemDelegate(this, item_height));
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemSelectionChanged, this, &FileListBox::SelectionMoved);
  ReadEntries();
}

void FileListBox::SetDirectory(const std::string& folder) {
  if (folder == folder_) return;
  folder_ = folder;
  Reread();
}

void FileListBox::SetMask(const std::string& mask) {
  if (mask == mask_) return;
  mask_ = mask;
  Reread();
}

void FileListBox::Reread() {
  ReadEntries();
  emit changed();
}

std::string FileListBox::FileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return std::string();
  // The path is built from the item's stored name bytes, not its display text, so it names the
  // file as it was read from the disk.
  return WithTrailingSlash(folder_) + selected.front()->data(kNameRole).toByteArray().toStdString();
}

void FileListBox::ReadEntries() {
  rereading_ = true;
  clear();
  std::vector<std::string> names = MatchingFileNames(folder_, mask_);
  SortForDisplay(names);
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(ToQString(name), this);
    item->setData(kNameRole, QByteArray::fromStdString(name));
  }
  // Clears the selection and the current row; resetting selected_row_ to match means the user's
  // next choice of any row counts as a move.
  setCurrentRow(-1, QItemSelectionModel::Clear);
  selected_row_ = -1;
  rereading_ = false;
}

void FileListBox::SelectionMoved() {
  if (rereading_) return;
  const QList<QListWidgetItem*> selected = selectedItems();
  // With single selection, the first selected item is the only one.
  const int row = selected.isEmpty() ? -1 : this->row(selected.front());
  if (row == selected_row_) return;
  selected_row_ = row;
  emit changed();
}

}  // namespace kovlin
