// What extraction makes besides regular files and folders: symbolic links, second names of a
// file (hard links), FIFOs and devices. Each is made under a new hidden name beside its target
// and renamed onto it, so what stands at the target (a file, another link) is replaced in one
// step and never followed; a real folder there is refused. Whatever a link points to, nothing is
// ever written through it: the archive base refuses every later entry whose way passes a link
// (see TAbArchive::PrepareTargetPath), and a file extracted onto a link replaces the link.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "archive/archive_item.h"
#include "archive/unix_metadata.h"

namespace kovlin {

// Creates the link at path with the target text as stored (absolute or leading out of the
// target folder, too: it is created, never followed). The link gets the modification time when
// one is given (failures ignored). An empty target or one that holds a NUL or is longer than
// kMaxLinkTargetLength raises FileCreateError, as does a failure to create or rename the link;
// nothing is left behind then.
void PlaceSymbolicLink(const std::string& path, const std::string& target,
                       const std::optional<UnixTimestamp>& modified);

// Makes a FIFO or a device (by the item's Unix mode, with the device number) at path, with the
// item's permission bits (never set-user-ID, set-group-ID or sticky), owner (when running as
// root) and time. FileCreateError when the system refuses, a device included when not running
// as root; nothing is left behind then.
void PlaceFifoOrDevice(const std::string& path, const TAbArchiveItem& item, dev_t device);

// Makes path a second name of the existing file. False when the system refuses the link
// (another file system, no permission), leaving nothing behind: the caller writes a copy then.
bool PlaceHardLink(const std::string& existing, const std::string& path);

}  // namespace kovlin
