// What the engine asks about the medium a path lies on: whether it is removable, how much room
// it has, and setting its label. Everything goes through one replaceable object, so that tests
// (and a front end that knows better) can stand in for the system: a fake can pretend a path
// lies on a removable disk and simulate changing disks.
#pragma once

#include <cstdint>
#include <string>

namespace kovlin {

class Drives {
 public:
  virtual ~Drives() = default;
  // Whether the path (or, when it does not exist yet, its nearest existing parent) lies on a
  // removable medium.
  virtual bool IsRemovable(const std::string& path) = 0;
  // Bytes the caller may still write on the volume of the folder; -1 when the folder cannot
  // be queried (it does not exist, or its medium is gone).
  virtual std::int64_t FreeSpace(const std::string& folder) = 0;
  // Labels the volume the path lies on (a removable one only); 0 on success, else an errno
  // value.
  virtual int SetVolumeLabel(const std::string& path, const std::string& label) = 0;
  // Whether a medium is in the drive of the folder: the folder lies on a removable medium
  // (not on the file system below an empty mount point) and can be read, or written when
  // `writing` is set.
  virtual bool IsReady(const std::string& folder, bool writing) = 0;
};

// Linux: the block device's "removable" flag in /sys, statvfs() for the free space, the file
// system's own label request for the label (only some file systems take it, and only from a
// privileged process: otherwise the errno says why).
class LinuxDrives : public Drives {
 public:
  bool IsRemovable(const std::string& path) override;
  std::int64_t FreeSpace(const std::string& folder) override;
  int SetVolumeLabel(const std::string& path, const std::string& label) override;
  bool IsReady(const std::string& folder, bool writing) override;
};

// The drives object in use. SetDrives(nullptr) restores the default; the caller keeps ownership
// and keeps the object alive while it is installed.
Drives& CurrentDrives();
void SetDrives(Drives* drives);

}  // namespace kovlin
