// The kinds of archive the engine tells apart. What names and what content make a file of a
// kind belongs to the formats, which stand above this folder: the table of formats in
// components/archive_formats.h.
#pragma once

#include <cstdint>

namespace kovlin {

// The order of the values is fixed: callers store them.
enum TAbArchiveType : std::uint8_t {
  kindUnknown = 0,
  kindZip = 1,
  kindSpannedZip = 2,
  kindSelfExtractingZip = 3,
  kindTar = 4,
  kindGzip = 5,
  kindGzippedTar = 6,
  kindCab = 7,
  kindBzip2 = 8,
  kindBzippedTar = 9,
  kindXz = 10,
  kindXzTar = 11,
  kindZstd = 12,
  kindZstdTar = 13,
};

}  // namespace kovlin
