/*
 * Maps a file name to an archive kind by its last extension alone, upper-cased and looked up in a
 * fixed table; a name without a dot, or with an extension not in the table, gives kindUnknown.
 */
#include "archive/archive_kind.h"

#include <array>

#include "archive/utils/wildcard.h"

namespace kovlin {
namespace {

struct ExtensionKind {
  const char* extension;
  TAbArchiveType kind;
};

constexpr std::array<ExtensionKind, 15> kExtensions = {{
    {".ZIP", kindZip},
    {".JAR", kindZip},
    {".EXE", kindSelfExtractingZip},
    {".TAR", kindTar},
    {".GZ", kindGzip},
    {".TGZ", kindGzippedTar},
    {".CAB", kindCab},
    {".BZ2", kindBzip2},
    {".TBZ", kindBzippedTar},
    {".TBZ2", kindBzippedTar},
    {".XZ", kindXz},
    {".TXZ", kindXzTar},
    {".ZST", kindZstd},
    {".TZST", kindZstdTar},
    {".TZS", kindZstdTar},
}};

}  // namespace

TAbArchiveType KindFromExtension(const std::string& file_name) {
  // The last dot decides: "a.tar.gz" yields ".GZ", so kindGzip rather than kindGzippedTar.
  const std::size_t dot = file_name.find_last_of('.');
  if (dot == std::string::npos) return kindUnknown;
  const std::string extension = AsciiUpperCase(file_name.substr(dot));
  for (const ExtensionKind& row : kExtensions) {
    if (extension == row.extension) return row.kind;
  }
  return kindUnknown;
}

}  // namespace kovlin
