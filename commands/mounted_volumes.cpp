/*
 * Reads the process's mount table and picks the volumes the drive selector shows.
 * ParseMountedVolumes takes the first three fields of each line and unescapes them. It keeps the
 * "/" line aside and filters the other lines by type and source, by the /proc, /sys and /dev
 * exclusion and by the folder test. VolumeOf then maps a path to the longest mount point that
 * contains it.
 */
#include "commands/mounted_volumes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "platform/file_system.h"

namespace kovlin {
namespace {

// The mount table writes blanks, tabs, newlines and backslashes of names as "\ooo".
std::string Unescaped(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto is_octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    // All three digits must lie inside the field, so "a\040b" becomes "a b", while a backslash
    // near the end is kept as it stands.
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(i + 1) && is_octal(i + 2) &&
        is_octal(i + 3)) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

bool IsInside(const std::string& path, const std::string& folder) {
  // The appended "/" keeps "/devices" from counting as inside "/dev".
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

bool HoldsUserFiles(const MountedVolume& volume) {
  static const std::set<std::string> kNetworkTypes = {"nfs",  "nfs4",  "cifs",
                                                      "smb3", "smbfs", "fuse.sshfs"};
  // Network and zfs volumes are kept whatever their source names.
  if (kNetworkTypes.count(volume.type) != 0 || volume.type == "zfs") return true;
  return volume.source.rfind("/dev/", 0) == 0 && volume.type != "squashfs";
}

}  // namespace

std::vector<MountedVolume> ParseMountedVolumes(
    std::string_view mounts, const std::function<bool(const std::string&)>& is_folder) {
  // This root, with empty source and type, is the one listed when no line mounts "/", as with an
  // empty table.
  MountedVolume root{"/", "", ""};
  std::map<std::string, MountedVolume> others;  // by mount point: sorted, each once
  std::istringstream lines{std::string(mounts)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source, mount_point, type;
    // Lines with fewer than three fields are skipped.
    if (!(fields >> source >> mount_point >> type)) continue;
    MountedVolume volume{Unescaped(mount_point), Unescaped(source), type};
    if (volume.mount_point == "/") {
      // When "/" appears on several lines, the last one wins.
      root = volume;
      continue;
    }
    if (!HoldsUserFiles(volume)) continue;
    if (IsInside(volume.mount_point, "/proc") || IsInside(volume.mount_point, "/sys") ||
        IsInside(volume.mount_point, "/dev"))
      continue;
    if (!is_folder(volume.mount_point)) continue;
    // Keying by mount point gives one entry per point and the name order of the result.
    others[volume.mount_point] = volume;  // a later mount hides an earlier one
  }
  std::vector<MountedVolume> volumes{root};
  for (auto& [mount_point, volume] : others) volumes.push_back(std::move(volume));
  return volumes;
}

std::vector<MountedVolume> MountedVolumes() {
  std::ifstream table("/proc/self/mounts");
  const std::string text{std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>()};
  // A table that cannot be opened gives empty text, and so a list with only "/".
  return ParseMountedVolumes(text, [](const std::string& path) { return FolderExists(path); });
}

std::string VolumeOf(const std::vector<MountedVolume>& volumes, const std::string& path) {
  // With mount points "/", "/home" and "/home/u/usb", the path "/home/u/usb/x" gives
  // "/home/u/usb"; a path that no longer mount point contains stays at "/".
  std::string best = "/";
  for (const MountedVolume& volume : volumes) {
    if (volume.mount_point.size() > best.size() && IsInside(path, volume.mount_point))
      best = volume.mount_point;
  }
  return best;
}

}  // namespace kovlin
