/*
 * Fills the combo box with the display texts of ParseFilter's entries and maps the current index
 * back to that entry's mask.
 */
#include "app/filter_combo_box.h"

#include "app/qt_conversions.h"

namespace kovlin {

FilterComboBox::FilterComboBox(QWidget* parent, std::string_view filter)
    : QComboBox(parent), entries_(ParseFilter(filter)) {
  for (const FilterEntry& entry : entries_) addItem(ToQString(entry.text));
  // An empty filter leaves nothing chosen, so Mask falls back to "*.*".
  setCurrentIndex(entries_.empty() ? -1 : 0);
}

std::string FilterComboBox::Mask() const {
  const int index = currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return "*.*";
  return entries_[static_cast<std::size_t>(index)].mask;
}

}  // namespace kovlin
