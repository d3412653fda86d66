#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace kovlin {
namespace {

LinuxDrives default_drives;
Drives* installed = nullptr;

// The device of the path, or of its nearest existing parent: a file about to be created lies on
// the medium of its folder.
bool DeviceOf(const std::string& path, dev_t& device) {
  std::string probe = path.empty() ? "." : path;
  for (;;) {
    struct stat info {};
    if (::stat(probe.c_str(), &info) == 0) {
      device = info.st_dev;
      return true;
    }
    if (probe == "/" || probe == ".") return false;
    while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
    const std::size_t slash = probe.rfind('/');
    probe = slash == std::string::npos ? "." : slash == 0 ? "/" : probe.substr(0, slash);
  }
}

}  // namespace

// /sys/dev/block/MAJOR:MINOR links to the device's folder; a partition's "removable" flag is
// its parent disk's.
bool LinuxDrives::IsRemovable(const std::string& path) {
  dev_t device = 0;
  if (!DeviceOf(path, device)) return false;
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path sys = fs::canonical(
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)),
      error);
  if (error) return false;  // not a block device (tmpfs, overlay, network...)
  if (fs::exists(sys / "partition", error)) sys = sys.parent_path();
  std::ifstream flag(sys / "removable");
  char value = '0';
  return flag >> value && value == '1';
}

std::int64_t LinuxDrives::FreeSpace(const std::string& folder) {
  struct statvfs info {};
  if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

int LinuxDrives::SetVolumeLabel(const std::string&, const std::string&) { return ENOTSUP; }

Drives& CurrentDrives() { return installed ? *installed : default_drives; }

void SetDrives(Drives* drives) { installed = drives; }

}  // namespace kovlin
