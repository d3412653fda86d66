/*
 * Converts between a set of split-archive volumes and the single fuzz input that carries them, and
 * writes such a set to a folder. JoinVolumeInput builds the layout, and SplitVolumeInput parses it
 * back without ever failing on short data. WriteVolumes and the naming helper give the volumes the
 * names a split set uses, so the last volume is the archive that gets opened.
 */
#include "fuzz/volume_set_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kovlin::fuzz {
namespace {

constexpr char kMagic[] = "VSET";
constexpr std::size_t kMagicLength = 4;
constexpr std::size_t kMostVolumes = 16;

// The last index is named set.zip and the others are numbered from 1. For example, with count 3,
// index 0 gives set.z01 and index 2 gives set.zip.
std::string VolumePath(const std::string& folder, std::size_t index, std::size_t count) {
  if (index + 1 == count) return folder + "/set.zip";
  char name[32];
  std::snprintf(name, sizeof name, "/set.z%02zu", index + 1);
  return folder + name;
}

}  // namespace

std::optional<std::vector<std::string>> SplitVolumeInput(const std::uint8_t* data,
                                                         std::size_t size) {
  // The input must hold at least the magic and the count byte.
  if (size < kMagicLength + 1 || std::memcmp(data, kMagic, kMagicLength) != 0) return std::nullopt;
  const std::size_t count = data[kMagicLength];
  if (count == 0 || count > kMostVolumes) return std::nullopt;
  std::size_t at = kMagicLength + 1;
  // This cannot underflow, because size is at least at (5) here. It checks that all count - 1
  // length fields are present; for example, count 3 needs 8 bytes.
  if (size - at < 4 * (count - 1)) return std::nullopt;
  std::vector<std::size_t> lengths;
  for (std::size_t i = 0; i + 1 < count; ++i, at += 4) {
    lengths.push_back(static_cast<std::size_t>(data[at]) |
                      static_cast<std::size_t>(data[at + 1]) << 8 |
                      static_cast<std::size_t>(data[at + 2]) << 16 |
                      static_cast<std::size_t>(data[at + 3]) << 24);
  }
  std::vector<std::string> volumes;
  for (const std::size_t length : lengths) {
    // A declared length beyond the input is clamped to what remains. Any later volumes then come
    // out empty.
    const std::size_t taken = std::min(length, size - at);
    volumes.emplace_back(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
  }
  // The last volume takes whatever remains, which may be nothing.
  volumes.emplace_back(reinterpret_cast<const char*>(data + at), size - at);
  return volumes;
}

std::vector<std::uint8_t> JoinVolumeInput(const std::vector<std::string>& volumes) {
  std::vector<std::uint8_t> out(kMagic, kMagic + kMagicLength);
  out.push_back(static_cast<std::uint8_t>(volumes.size()));
  for (std::size_t i = 0; i + 1 < volumes.size(); ++i) {
    // Each length is written low byte first, the order SplitVolumeInput reads it back in.
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(volumes[i].size() >> shift));
  }
  for (const std::string& volume : volumes) out.insert(out.end(), volume.begin(), volume.end());
  return out;
}

std::string WriteVolumes(const std::string& folder, const std::vector<std::string>& volumes) {
  // Passing a count of 17 maps indices 0 to 15 to set.z01 through set.z16 and index 16 to set.zip,
  // so every name a set can use is removed.
  for (std::size_t i = 0; i <= kMostVolumes; ++i) {
    std::remove(VolumePath(folder, i, kMostVolumes + 1).c_str());
  }
  if (volumes.empty()) return {};
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    std::ofstream(VolumePath(folder, i, volumes.size()), std::ios::binary | std::ios::trunc)
        .write(volumes[i].data(), static_cast<std::streamsize>(volumes[i].size()));
  }
  return VolumePath(folder, volumes.size() - 1, volumes.size());
}

}  // namespace kovlin::fuzz
