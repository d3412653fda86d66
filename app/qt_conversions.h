// Between the window's plain values (UTF-8 text, colours as Rgb) and Qt's.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>
#include <string_view>

#include "commands/window_texts.h"

namespace kovlin {

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStdString(const QString& text) { return text.toUtf8().toStdString(); }

inline QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

// A font by family and pixel height. Families that are not installed (Verdana, MS Sans Serif
// on most Linux systems) are resolved by fontconfig, which substitutes a metric-alike face.
inline QFont FontOf(const char* family, int pixel_size, bool bold = false) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

}  // namespace kovlin
