/*
 * Keeps an item's bytes either as a view of outside storage or as its own heap copy; owned_
 * decides whether Release frees them. Moves leave the source empty and not owning.
 */
#include "archive/item_bytes.h"

#include <cstring>
#include <limits>
#include <utility>

#include "platform/exceptions.h"

namespace kovlin {
namespace {

std::uint32_t CheckedSize(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max())
    throw Exception("Item bytes too long (" + std::to_string(size) + ")");
  return static_cast<std::uint32_t>(size);
}

}  // namespace

TAbItemBytes::TAbItemBytes(TAbItemBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      owned_(std::exchange(other.owned_, false)) {}

TAbItemBytes& TAbItemBytes::operator=(TAbItemBytes&& other) noexcept {
  if (&other != this) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

void TAbItemBytes::Assign(const void* data, std::size_t size) {
  // Checked before anything changes, so a size above the 32-bit limit throws with the old bytes
  // intact.
  const std::uint32_t checked = CheckedSize(size);
  std::uint8_t* copy = nullptr;
  if (size != 0) {
    copy = new std::uint8_t[size];
    std::memcpy(copy, data, size);
  }
  // Released only after the copy, since the source may lie inside the bytes being replaced.
  Release();
  data_ = copy;
  size_ = checked;
  owned_ = copy != nullptr;
}

void TAbItemBytes::Refer(std::uint8_t* data, std::size_t size) {
  const std::uint32_t checked = CheckedSize(size);
  Release();
  // A view of no bytes keeps a null pointer, like an empty Assign.
  data_ = size == 0 ? nullptr : data;
  size_ = checked;
  owned_ = false;
}

void TAbItemBytes::Clear() {
  Release();
  data_ = nullptr;
  size_ = 0;
  owned_ = false;
}

void TAbItemBytes::Release() {
  if (owned_) delete[] data_;
}

}  // namespace kovlin
