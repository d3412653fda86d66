#include "platform/page_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kovlin {
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kSmallStep = 64 * 1024;

}  // namespace

PageBuffer::~PageBuffer() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void PageBuffer::Reserve(std::size_t bytes) {
  if (bytes <= capacity_) return;
  // Whole huge pages, which the system can back with them, once a buffer is that large; small
  // ones take small pages in steps of 64 KiB.
  const std::size_t step = bytes >= kHugePage ? kHugePage : kSmallStep;
  const std::size_t capacity = (bytes + step - 1) / step * step;
  void* mapped =
      ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  // Only a request: without huge pages the buffer works on small ones.
  if (step == kHugePage) static_cast<void>(::madvise(mapped, capacity, MADV_HUGEPAGE));
  auto* data = static_cast<std::uint8_t*>(mapped);
  if (size_ > 0) std::memcpy(data, data_, size_);
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = data;
  capacity_ = capacity;
}

void PageBuffer::Append(const void* bytes, std::size_t count) {
  if (count == 0) return;
  if (count > capacity_ - size_) Reserve(std::max(size_ + count, capacity_ * 2));
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
}

}  // namespace kovlin
