// A growable run of bytes in memory of its own, mapped from the system and not the heap, on huge
// pages where the system grants them and the buffer is large enough. Filling fresh memory costs a
// page fault per page touched; on virtual machines a fault costs as much as decoding the page's
// bytes, and a 2 MiB page takes one fault where 4 KiB pages take 512.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovlin {

class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // Room for at least `bytes` in all, keeping the content; std::bad_alloc when the system
  // refuses the memory.
  void Reserve(std::size_t bytes);
  // Adds the bytes at the end, growing as needed.
  void Append(const void* bytes, std::size_t count);
  // Forgets the content and keeps the memory.
  void Clear() { size_ = 0; }

  const std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kovlin
