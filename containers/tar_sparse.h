// Sparse files in tar archives, as GNU tar writes them: the archive holds only the regions of
// the file that carry data, one after another, and a map of where each one belongs. The map
// comes in the old GNU header (type 'S', with extension blocks after the header), in pax keys
// (GNU.sparse.offset/numbytes pairs, or GNU.sparse.map), or at the start of the entry's data
// (pax GNU.sparse.major=1: decimal lines, padded to a whole block).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/tar_header.h"
#include "platform/stream.h"

namespace kovlin::tar {

struct SparseRegion {
  std::int64_t offset = 0;  // where the region begins in the file
  std::int64_t size = 0;    // its bytes, stored in the archive
};
using SparseMap = std::vector<SparseRegion>;

// Fields of the old GNU header of a sparse entry: four map entries (offset and size, 12 bytes
// each), the flag that extension blocks follow, and the file's real size. An extension block
// holds 21 entries and its own flag.
inline constexpr int kGnuSparseOffset = 386, kGnuSparseEntries = 4;
inline constexpr int kGnuIsExtendedOffset = 482, kGnuRealSizeOffset = 483;
inline constexpr int kGnuExtensionEntries = 21, kGnuExtensionIsExtendedOffset = 504;
inline constexpr int kSparseNumberWidth = 12;

// Appends the block's count map entries that begin at offset, up to the first empty one.
void ReadGnuSparseEntries(const Block& block, int offset, int count, SparseMap& map);

// Reads the map at the start of a pax 1.0 entry's data, a block at a time: the number of
// regions, then each region's offset and size, every number on a line of its own, the whole
// padded to full blocks.
class SparseMapText {
 public:
  enum class State { kMore, kDone, kMalformed };

  // data_size: the entry's data, which the map cannot outgrow.
  explicit SparseMapText(std::int64_t data_size) : data_size_(data_size) {}

  // Takes the next block of the data.
  State Feed(const Block& block);
  // Once done: the regions, and the bytes the map takes (whole blocks).
  const SparseMap& Map() const { return map_; }
  std::int64_t Bytes() const { return blocks_ * std::int64_t{kBlockSize}; }

 private:
  State TakeNumber(std::int64_t value);

  std::int64_t data_size_;
  std::int64_t blocks_ = 0;
  std::string line_;
  std::int64_t count_ = -1;  // not yet read
  std::int64_t pending_offset_ = -1;
  SparseMap map_;
  State state_ = State::kMore;
};

// Whether the map can be expanded: regions in order without overlap, inside the real size, and
// their bytes all present in the available data. Empty when it can, else the cause.
std::string SparseMapFault(const SparseMap& map, std::int64_t real_size, std::int64_t available);

// Writes the file the map describes: the regions' bytes, read one after another from the
// archive's data_position, each at its offset, and the file grown to its real size. With holes
// the gaps are skipped (the destination is a file, which the system may leave unallocated
// there); otherwise they are written as zeros.
void ExpandSparse(Stream& archive, std::int64_t data_position, const SparseMap& map,
                  std::int64_t real_size, Stream& destination, bool holes);

}  // namespace kovlin::tar
