/*
 * Defines the xz and Zstandard rows. Each row pairs a first-bytes test, its two kinds, its error
 * text and its tar extensions with factories for the library's decoder and encoder, at the default
 * level. CodecContentName derives a plain file's content name from the archive name and the row's
 * tar extensions.
 */
#include "containers/codec_formats.h"

#include <cstring>

#include "archive/archive_list.h"
#include "unzip/xz_streams.h"
#include "unzip/zstd_streams.h"

namespace kovlin {
namespace {

// What the xz and zstd programs compress with when given no level.
constexpr int kXzLevel = 6;
constexpr int kZstdLevel = 3;

// A start shorter than the magic never matches, so memcmp never reads past the bytes there are.
bool BeginsWith(std::span<const std::uint8_t> start, const char* magic, std::size_t size) {
  return start.size() >= size && std::memcmp(start.data(), magic, size) == 0;
}

bool BeginsXz(std::span<const std::uint8_t> start) {
  // The literal is split so the hex escape does not take the next character as another hex digit.
  // The six bytes compared include the embedded zero.
  return BeginsWith(start,
                    "\xFD"
                    "7zXZ\0",
                    6);
}

// A frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F), which pzstd puts first.
bool BeginsZstd(std::span<const std::uint8_t> start) {
  // The mask frees the first byte's low four bits, which covers the sixteen skippable magics
  // stored low byte first.
  return BeginsWith(start, "\x28\xB5\x2F\xFD", 4) ||
         (start.size() >= 4 && (start[0] & 0xF0) == 0x50 && start[1] == 0x2A && start[2] == 0x4D &&
          start[3] == 0x18);
}

constexpr const char* kXzTarExtensions[] = {".txz"};
constexpr const char* kZstdTarExtensions[] = {".tzst", ".tzs"};

bool EndsWithFolded(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         TAbArchiveList::SameName(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace

// Aggregate initialisation: the values must follow the member order of StreamCodecFormat.
const StreamCodecFormat kXzFormat = {
    "xz",
    kindXz,
    kindXzTar,
    BeginsXz,
    "xz: not in the .xz format",
    kXzTarExtensions,
    [](Stream& source) -> std::unique_ptr<DecompressingStream> {
      return std::make_unique<XzDecompressionStream>(source);
    },
    [](Stream& target, int threads) -> std::unique_ptr<CompressingStream> {
      return std::make_unique<XzCompressionStream>(target, kXzLevel, threads);
    },
};

const StreamCodecFormat kZstdFormat = {
    "zstd",
    kindZstd,
    kindZstdTar,
    BeginsZstd,
    "zstd: not in the .zst format",
    kZstdTarExtensions,
    [](Stream& source) -> std::unique_ptr<DecompressingStream> {
      return std::make_unique<ZstdDecompressionStream>(source);
    },
    [](Stream& target, int threads) -> std::unique_ptr<CompressingStream> {
      return std::make_unique<ZstdCompressionStream>(target, kZstdLevel, threads);
    },
};

std::string CodecContentName(const StreamCodecFormat& format, const std::string& archive_name) {
  const std::size_t slash = archive_name.find_last_of('/');
  const std::string name =
      slash == std::string::npos ? archive_name : archive_name.substr(slash + 1);
  if (name.empty()) return "unknown";
  const std::size_t dot = name.find_last_of('.');
  // A name without a dot is the content's name too: "data" holds "data".
  if (dot == std::string::npos) return name;
  for (const char* extension : format.tar_extensions) {
    // Only the part before the last dot is kept, so "x.tzst" gives "x.tar".
    if (EndsWithFolded(name, extension)) return name.substr(0, dot) + ".tar";
  }
  const std::string stem = name.substr(0, dot);
  // ".xz" leaves an empty stem and gives "unknown", as a name ending in a slash does above.
  return stem.empty() ? "unknown" : stem;
}

}  // namespace kovlin
