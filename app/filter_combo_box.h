// The filter selector: display texts, each with the mask it stands for.
#pragma once

#include <QComboBox>
#include <string>
#include <string_view>
#include <vector>

#include "commands/file_filter.h"

namespace kovlin {

class FilterComboBox : public QComboBox {
 public:
  // The filter is "text|mask|text|mask..."; the first entry is chosen.
  FilterComboBox(QWidget* parent, std::string_view filter);

  // The mask of the chosen entry ("*.*" when none is chosen).
  std::string Mask() const;
  const std::vector<FilterEntry>& Entries() const { return entries_; }

 private:
  std::vector<FilterEntry> entries_;
};

}  // namespace kovlin
