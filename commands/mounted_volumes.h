// The volumes the drive selector offers. On Linux every volume hangs below "/", the one root;
// the selector lists the file systems that hold the user's files (disks, removable media,
// network shares) and leaves out what the kernel and container runtimes mount for themselves.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kovlin {

struct MountedVolume {
  std::string mount_point;
  std::string source;  // the device or share
  std::string type;    // the file system
};

// Picks the volumes out of a mount table in the format of /proc/self/mounts ("source mount
// point type options dump pass", octal escapes for blanks). A volume is kept when:
// - its source is a block device ("/dev/..."), except read-only images (squashfs), or its
//   type is a pooled disk file system (zfs), or a network file system (nfs, nfs4, cifs, smb3,
//   smbfs, fuse.sshfs); pseudo file systems (proc, sysfs, tmpfs, devtmpfs, devpts, cgroup,
//   overlay, fuse helpers, ...) have no device and are left out;
// - its mount point is not inside /proc, /sys or /dev;
// - its mount point is a folder (a container bind-mounts single files such as /etc/hosts from
//   a disk).
// "/" is always the first volume, whatever is mounted there (an overlay in a container).
// A mount point mounted twice is listed once. The rest follow in name order.
std::vector<MountedVolume> ParseMountedVolumes(
    std::string_view mounts, const std::function<bool(const std::string&)>& is_folder);

// The volumes of this process's mount table; just "/" when it cannot be read.
std::vector<MountedVolume> MountedVolumes();

// The mount point of the volume the path lies on: the longest mount point that is the path or
// one of its parents ("/" at worst).
std::string VolumeOf(const std::vector<MountedVolume>& volumes, const std::string& path);

}  // namespace kovlin
