/*
 * Picks the locale that names are ordered by and sorts names with a QCollator for it.
 */
#include "app/display_order.h"

#include <QCollator>
#include <algorithm>

#include "app/qt_conversions.h"

namespace kovlin {

QLocale DisplayLocale() {
  const QLocale system = QLocale::system();
  return system.language() == QLocale::C ? QLocale(QLocale::Turkish, QLocale::Turkey) : system;
}

void SortForDisplay(std::vector<std::string>& names, const QLocale& locale) {
  const QCollator collator(locale);
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const int order = collator.compare(ToQString(a), ToQString(b));
    // std::sort is not stable; falling back to byte order for names that collate as equal keeps a
    // strict order, so those names always land the same way.
    return order != 0 ? order < 0 : a < b;
  });
}

}  // namespace kovlin
