// The time, mode and attributes of extracted folders. A folder's time moves whenever an entry is
// written into it (and every file is written beside its target first, then renamed), and a
// folder restored without write permission would refuse its own entries, so while a walk over
// the items runs, the stamps of its folders wait for the walk's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/unix_metadata.h"

namespace kovlin {

class TAbArchiveItem;

// What an extracted folder gets: its modification time, and its permission bits where the
// archive holds a Unix mode (as kRestoredPermissionBits allow). Its attributes change nothing:
// read-only on a folder never stopped anyone from creating files in it (see ChangeAttributes).
struct FolderStamp {
  std::optional<UnixTimestamp> modified;
  std::uint32_t mode = 0;
};

// The stamp of a folder item, from its Unix metadata.
FolderStamp FolderStampOf(const TAbArchiveItem& item);

class ExtractedFolderStamps {
 public:
  // Stamps the folder now, or, while a hold is in place, when the last hold ends. Failures are
  // ignored. A link that stands at the folder's name by then is left alone.
  void Stamp(const std::string& folder, const FolderStamp& stamp);

  // Holds nest; the outermost one's end applies what waited, in the order it came.
  void Hold() { ++holds_; }
  void Release();

 private:
  struct Pending {
    std::string folder;
    FolderStamp stamp;
  };

  int holds_ = 0;
  std::vector<Pending> pending_;
};

// Holds the stamps for a scope: whatever ends the walk, the folders it made get their stamps.
class HeldFolderStamps {
 public:
  explicit HeldFolderStamps(ExtractedFolderStamps& stamps) : stamps_(stamps) { stamps_.Hold(); }
  ~HeldFolderStamps() { stamps_.Release(); }
  HeldFolderStamps(const HeldFolderStamps&) = delete;
  HeldFolderStamps& operator=(const HeldFolderStamps&) = delete;

 private:
  ExtractedFolderStamps& stamps_;
};

}  // namespace kovlin
