/*
 * Tests how a mount table is turned into the list of volumes worth showing, and how the volume
 * holding a path is found. ParseMountedVolumes takes the table's text and a predicate that tells
 * whether a mount point is a folder. The tests give it either a fixed table or, through
 * MountedVolumes, the running system's own mounts. VolumeOf then works on any such list.
 */
#include "commands/mounted_volumes.h"

#include <gtest/gtest.h>

#include <set>

namespace kovlin {
namespace {

// A container's table: an overlay at the root, the kernel's pseudo file systems, files
// bind-mounted from the host's disk, and a few real volumes.
constexpr const char* kMounts =
    "overlay / overlay rw,relatime,lowerdir=/l,upperdir=/u,workdir=/w 0 0\n"
    "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
    "tmpfs /dev tmpfs rw,nosuid,size=65536k,mode=755 0 0\n"
    "devpts /dev/pts devpts rw,nosuid,noexec,relatime 0 0\n"
    "sysfs /sys sysfs ro,nosuid,nodev,noexec,relatime 0 0\n"
    "cgroup /sys/fs/cgroup/cpu cgroup ro,nosuid,nodev,noexec,relatime,cpu 0 0\n"
    "mqueue /dev/mqueue mqueue rw,nosuid,nodev,noexec,relatime 0 0\n"
    "shm /dev/shm tmpfs rw,nosuid,nodev,noexec,relatime,size=65536k 0 0\n"
    "/dev/vda1 /etc/hosts ext4 rw,relatime 0 0\n"
    "/dev/vda1 /etc/resolv.conf ext4 rw,relatime 0 0\n"
    "tmpfs /tmp tmpfs rw,nosuid,nodev 0 0\n"
    "/dev/sdb1 /media/usb\\040disk vfat rw,relatime 0 0\n"
    "/dev/loop3 /snap/core/1 squashfs ro,nodev,relatime 0 0\n"
    "server:/export /mnt/nfs nfs4 rw,relatime 0 0\n"
    "//server/share /mnt/share cifs rw,relatime 0 0\n"
    "tank/home /tank/home zfs rw,xattr,noacl 0 0\n"
    "gvfsd-fuse /run/user/1000/gvfs fuse.gvfsd-fuse rw,nosuid,nodev,relatime 0 0\n"
    "/dev/sdc1 /data ext4 rw,relatime 0 0\n"
    "/dev/sdd1 /data xfs rw,relatime 0 0\n"
    "/dev/sde1 /dev/odd ext4 rw,relatime 0 0\n"
    "broken line\n";

// Reports every path as a folder except the two bind-mounted files, so only those two can be
// dropped for not being folders.
bool IsFolder(const std::string& path) {
  static const std::set<std::string> kFiles = {"/etc/hosts", "/etc/resolv.conf"};
  return kFiles.count(path) == 0;
}

TEST(ParseMountedVolumesTest, KeepsTheRootAndRealVolumes) {
  const std::vector<MountedVolume> volumes = ParseMountedVolumes(kMounts, IsFolder);
  std::vector<std::string> mount_points;
  for (const MountedVolume& volume : volumes) mount_points.push_back(volume.mount_point);
  // Dropped here: the kernel's pseudo file systems, every tmpfs, the squashfs and fuse mounts, the
  // two files, the ext4 mount under /dev and the broken last line. The rest come sorted with the
  // root first, and the octal \040 in the table becomes a space.
  EXPECT_EQ(mount_points, (std::vector<std::string>{"/", "/data", "/media/usb disk", "/mnt/nfs",
                                                    "/mnt/share", "/tank/home"}));
  EXPECT_EQ(volumes[0].type, "overlay");
  EXPECT_EQ(volumes[1].source, "/dev/sdd1");  // the later mount hides the earlier
  EXPECT_EQ(volumes[1].type, "xfs");
}

TEST(ParseMountedVolumesTest, TheRootIsThereWhateverTheTable) {
  // An empty table, or one holding only a pseudo file system, still yields exactly one entry, the
  // root.
  for (const char* table : {"", "proc /proc proc rw 0 0\n"}) {
    const std::vector<MountedVolume> volumes = ParseMountedVolumes(table, IsFolder);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].mount_point, "/");
  }
}

TEST(ParseMountedVolumesTest, ThisProcessHasARoot) {
  // Reads the real table of the running system, so only the root's presence in first place can be
  // checked.
  const std::vector<MountedVolume> volumes = MountedVolumes();
  ASSERT_FALSE(volumes.empty());
  EXPECT_EQ(volumes[0].mount_point, "/");
}

TEST(VolumeOfTest, TheLongestMountPointHoldingThePath) {
  const std::vector<MountedVolume> volumes = {
      {"/", "", ""}, {"/data", "", ""}, {"/data/inner", "", ""}, {"/dat", "", ""}};
  EXPECT_EQ(VolumeOf(volumes, "/data"), "/data");
  EXPECT_EQ(VolumeOf(volumes, "/data/x/y"), "/data");
  EXPECT_EQ(VolumeOf(volumes, "/data/inner/x"), "/data/inner");
  // A match needs the whole mount point followed by a slash or the end of the path. Neither /dat
  // nor /data holds /database in that sense, so only the root does.
  EXPECT_EQ(VolumeOf(volumes, "/database"), "/");
  EXPECT_EQ(VolumeOf(volumes, "/"), "/");
}

}  // namespace
}  // namespace kovlin
