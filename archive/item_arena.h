// Where an item list keeps the bytes of the items it read: names, extra blocks and comments
// copied back to back into large chunks, instead of one heap block per string. An archive of a
// million entries then costs a million short copies in a few hundred chunks, not a million
// allocations with their headers and rounding.
//
// Bytes stored here never move and live until the arena is reset or destroyed; nothing is freed
// one by one. An item that changes its bytes takes a copy of its own (archive/item_bytes.h) and
// leaves the old ones here unused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kovlin {

class TAbItemArena {
 public:
  TAbItemArena() = default;
  TAbItemArena(const TAbItemArena&) = delete;
  TAbItemArena& operator=(const TAbItemArena&) = delete;

  // Room for size bytes, valid until Reset; null for none.
  std::uint8_t* Allocate(std::size_t size);
  // A copy of the bytes, valid until Reset; null for no bytes.
  std::uint8_t* Store(const void* data, std::size_t size);
  std::uint8_t* Store(std::string_view bytes) { return Store(bytes.data(), bytes.size()); }
  // Frees every chunk: only once nothing refers to the bytes any more.
  void Reset();
  // The bytes the chunks hold, used or not.
  std::size_t Capacity() const { return capacity_; }

 private:
  static constexpr std::size_t kChunkSize = 64 * 1024;

  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::uint8_t* next_ = nullptr;  // free space of the last chunk
  std::size_t left_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kovlin
