// The entries of a tar archive that are no plain files: FIFOs and devices, and second names of
// a file (hard links). Each is made under a new name beside its target and renamed onto it, so
// whatever stood there (a file, a link) is replaced in one step and never followed.
#pragma once

#include <sys/types.h>

#include <string>

#include "archive/archive_item.h"

namespace kovlin {

// Makes a FIFO or a device (by the item's Unix mode, with the device number) at path, with the
// item's permission bits (never set-user-ID, set-group-ID or sticky), owner (when running as
// root) and time. FileCreateError when the system refuses, a device included when not running
// as root; nothing is left behind then.
void PlaceSpecialFile(const std::string& path, const TAbArchiveItem& item, dev_t device);

// Makes path a second name of the existing file. False when the system refuses the link
// (another file system, no permission), leaving nothing behind: the caller writes a copy then.
bool PlaceHardLink(const std::string& existing, const std::string& path);

}  // namespace kovlin
