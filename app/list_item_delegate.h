// Draws the rows of the window's lists at a fixed height, indented by a level kept in each
// item (the folder list shows its tree that way).
#pragma once

#include <QStyledItemDelegate>

namespace kovlin {

// The item data role that holds an item's indentation level.
inline constexpr int kIndentLevelRole = Qt::UserRole + 1;

class ListItemDelegate : public QStyledItemDelegate {
 public:
  ListItemDelegate(QObject* parent, int item_height, int indent_step = 0);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  int item_height_;
  int indent_step_;
};

}  // namespace kovlin
