#include "zip/span_base_stream.h"

#include <cstdio>

#include "archive/errors.h"

namespace kovlin {

std::string SpanVolumeName(const std::string& archive_name, std::uint32_t number) {
  // The extension starts at the last dot of the name part, never at a dot in a folder's name.
  const std::size_t slash = archive_name.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = archive_name.rfind('.');
  if (dot == std::string::npos || dot < name_start) dot = archive_name.size();
  const std::string extension = archive_name.substr(dot);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%.2u", static_cast<unsigned>(number));
  const std::string stem = archive_name.substr(0, dot);
  if (extension.size() >= 2) return stem + extension.substr(0, 2) + digits;
  return stem + "." + digits;
}

std::string TAbSpanBaseStream::ImageName(std::uint32_t image_number) {
  std::string name = SpanVolumeName(archive_name_, image_number);
  if (OnRequestImage) {
    bool abort = false;
    OnRequestImage(static_cast<int>(image_number), name, abort);
    if (abort) throw EAbUserAbort();
  }
  return name;
}

}  // namespace kovlin
