#include "platform/drives.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// The path itself when it is a folder, else the folder it lies in.
std::string FolderOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return path;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

bool LinuxDrives::IsReady(const std::string& folder, bool writing) {
  struct stat info {};
  if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return ::access(folder.c_str(), writing ? W_OK | X_OK : R_OK | X_OK) == 0 && IsRemovable(folder);
}

// The file systems that know the request (and the privilege it needs) relabel themselves; the
// others answer with their error, which callers ignore. Only a removable medium is relabelled:
// a privileged process must never rename the system's own disks.
int LinuxDrives::SetVolumeLabel(const std::string& path, const std::string& label) {
  const std::string folder = FolderOf(path);
  if (!IsRemovable(folder)) return ENOTSUP;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  char text[FSLABEL_MAX] = {};
  label.copy(text, FSLABEL_MAX - 1);
  const int result = ::ioctl(fd, FS_IOC_SETFSLABEL, text) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

Drives& CurrentDrives() { return installed ? *installed : default_drives; }

void SetDrives(Drives* drives) { installed = drives; }

}  // namespace kovlin
