#include "archive/item_arena.h"

#include <cstring>

namespace kovlin {

std::uint8_t* TAbItemArena::Allocate(std::size_t size) {
  if (size == 0) return nullptr;
  if (size > left_) {
    // Bytes too large to share a chunk get one of their own, and the current chunk stays in
    // use for the shorter bytes after them.
    const std::size_t chunk = size > kChunkSize / 4 ? size : kChunkSize;
    chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(chunk));
    capacity_ += chunk;
    if (chunk == size) return chunks_.back().get();
    next_ = chunks_.back().get();
    left_ = chunk;
  }
  std::uint8_t* room = next_;
  next_ += size;
  left_ -= size;
  return room;
}

std::uint8_t* TAbItemArena::Store(const void* data, std::size_t size) {
  std::uint8_t* stored = Allocate(size);
  if (size != 0) std::memcpy(stored, data, size);
  return stored;
}

void TAbItemArena::Reset() {
  chunks_.clear();
  next_ = nullptr;
  left_ = 0;
  capacity_ = 0;
}

}  // namespace kovlin
