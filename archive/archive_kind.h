// The kinds of archive the engine tells apart, and the kind a file's name promises. Deciding a
// file's kind from its content needs the formats' checks, which stand above this folder
// (components/kind_detection.h).
#pragma once

#include <cstdint>
#include <string>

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

// The kind the extension names (".ZIP" and ".JAR": ZIP, ".EXE": self-extracting, ".TAR", ".GZ",
// ".TGZ", ".CAB", ".BZ2", ".TBZ", ".TBZ2", ".XZ", ".TXZ", ".ZST", ".TZST", ".TZS"; letters a-z in
// either case); kindUnknown for any other.
TAbArchiveType KindFromExtension(const std::string& file_name);

}  // namespace kovlin
