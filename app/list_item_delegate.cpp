/*
 * Fixes each row's height and shifts its drawing rectangle right by its indentation level times
 * the step.
 */
#include "app/list_item_delegate.h"

namespace kovlin {

ListItemDelegate::ListItemDelegate(QObject* parent, int item_height, int indent_step)
    : QStyledItemDelegate(parent), item_height_(item_height), indent_step_(indent_step) {}

QSize ListItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // The height is fixed whatever the font; the width still comes from the base class.
  size.setHeight(item_height_);
  return size;
}

void ListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem indented = option;
  // Items without the level role read as 0, so they are not shifted, and with the default step of
  // 0 nothing is ever indented. Level 2 at a step of 8 moves the row 16 pixels right.
  indented.rect.adjust(index.data(kIndentLevelRole).toInt() * indent_step_, 0, 0, 0);
  QStyledItemDelegate::paint(painter, indented, index);
}

}  // namespace kovlin
