// The time and attributes of extracted folders. A folder's time moves whenever an entry is
// written into it (and every file is written beside its target first, then renamed), so while
// a walk over the items runs, the stamps of its folders wait for the walk's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kovlin {

class ExtractedFolderStamps {
 public:
  // Sets the folder's modification time (at DOS resolution) and attributes now, or, while a
  // hold is in place, when the last hold ends. Failures of either are ignored.
  void Stamp(const std::string& folder, DateTime modified_at, std::uint32_t attributes);

  // Holds nest; the outermost one's end applies what waited, in the order it came.
  void Hold() { ++holds_; }
  void Release();

 private:
  struct Pending {
    std::string folder;
    DateTime modified_at;
    std::uint32_t attributes;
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
