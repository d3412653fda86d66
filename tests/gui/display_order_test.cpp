/*
 * Checks that SortForDisplay orders names by the Turkish alphabet under a Turkish locale, with
 * upper and lower case mixed and extensions treated as part of the name.
 */
#include "app/display_order.h"

#include <gtest/gtest.h>

namespace kovlin {
namespace {

TEST(SortForDisplayTest, TurkishAlphabeticalOrder) {
  std::vector<std::string> names = {"Yedekler",     "şablon", "Çizimler", "sunum",
                                    "İndirilenler", "Işık",   "dosya",    "ılık",
                                    "Belgeler",     "B.RAR",  "a.zip"};
  SortForDisplay(names, QLocale(QLocale::Turkish, QLocale::Turkey));
  EXPECT_EQ(names,
            (std::vector<std::string>{"a.zip", "B.RAR", "Belgeler", "Çizimler", "dosya", "ılık",
                                      "Işık", "İndirilenler", "sunum", "şablon", "Yedekler"}));
}

}  // namespace
}  // namespace kovlin
