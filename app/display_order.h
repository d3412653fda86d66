// The order the lists show names in: alphabetical as a reader of the user's language expects
// it (in Turkish, "Çizimler" between "Belgeler" and "Dosyalar", not after "Yedekler").
#pragma once

#include <QLocale>
#include <string>
#include <vector>

namespace kovlin {

// The system's locale, or Turkish when it names no language (C, POSIX): the program speaks
// Turkish.
QLocale DisplayLocale();

// Sorts by the locale's collation; names equal under it keep a fixed order.
void SortForDisplay(std::vector<std::string>& names, const QLocale& locale = DisplayLocale());

}  // namespace kovlin
