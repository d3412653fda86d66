#include "containers/tar_sparse.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kovlin::tar {

void ReadGnuSparseEntries(const Block& block, int offset, int count, SparseMap& map) {
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* entry = block.data() + offset + i * 2 * kSparseNumberWidth;
    if (entry[0] == 0) return;
    map.push_back({ReadNumber(entry, kSparseNumberWidth),
                   ReadNumber(entry + kSparseNumberWidth, kSparseNumberWidth)});
  }
}

SparseMapText::State SparseMapText::Feed(const Block& block) {
  if (state_ != State::kMore) return state_;
  ++blocks_;
  for (const std::uint8_t byte : block) {
    if (byte != '\n') {
      // Twenty digits hold any 64-bit number: a longer line is no number of the map.
      if (byte < '0' || byte > '9' || line_.size() >= 20) return state_ = State::kMalformed;
      line_.push_back(static_cast<char>(byte));
      continue;
    }
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(line_.data(), line_.data() + line_.size(), value);
    if (line_.empty() || error != std::errc{} || stop != line_.data() + line_.size()) {
      return state_ = State::kMalformed;
    }
    line_.clear();
    if (TakeNumber(value) != State::kMore) return state_;
  }
  // The map may end inside this block: the rest of it is padding.
  return state_;
}

SparseMapText::State SparseMapText::TakeNumber(std::int64_t value) {
  if (count_ < 0) {
    // Every region takes at least four bytes of map ("0\n0\n"): a count beyond that is a lie.
    if (value > data_size_ / 4) return state_ = State::kMalformed;
    count_ = value;
  } else if (pending_offset_ < 0) {
    pending_offset_ = value;
    return state_;
  } else {
    map_.push_back({pending_offset_, value});
    pending_offset_ = -1;
  }
  if (static_cast<std::int64_t>(map_.size()) == count_) state_ = State::kDone;
  return state_;
}

std::string SparseMapFault(const SparseMap& map, std::int64_t real_size, std::int64_t available) {
  std::int64_t end = 0;
  std::int64_t stored = 0;
  for (const SparseRegion& region : map) {
    if (region.offset < end || region.size < 0) return "its regions overlap or are out of order";
    if (region.size > real_size || region.offset > real_size - region.size) {
      return "a region lies beyond the file's size";
    }
    end = region.offset + region.size;
    stored += region.size;  // no overflow: every region lies inside the real size, in order
  }
  if (stored > available) return "its regions hold more than the archive stores";
  return {};
}

void ExpandSparse(Stream& archive, std::int64_t data_position, const SparseMap& map,
                  std::int64_t real_size, Stream& destination, bool holes) {
  static constexpr Block kZeros{};
  std::int64_t written = 0;  // the destination's end so far
  const auto fill_to = [&](std::int64_t offset) {
    if (holes) {
      destination.SetPosition(offset);
    } else {
      for (; written < offset; written += std::min<std::int64_t>(kBlockSize, offset - written)) {
        destination.WriteBuffer(kZeros.data(),
                                std::min<std::int64_t>(kBlockSize, offset - written));
      }
    }
  };
  std::int64_t packed = 0;
  for (const SparseRegion& region : map) {
    if (region.size == 0) continue;
    fill_to(region.offset);
    archive.SetPosition(data_position + packed);
    destination.CopyFrom(archive, region.size);
    packed += region.size;
    written = region.offset + region.size;
  }
  if (holes) {
    // A hole at the end is made by the size alone.
    if (written < real_size) destination.SetSize(real_size);
  } else {
    fill_to(real_size);
  }
}

}  // namespace kovlin::tar
