// Bytes an item keeps (a name, an extra block, a comment): either a view of bytes that outlive
// the item, in the arena of the list that read it (archive/item_arena.h), or a block of the
// item's own, made when the bytes are first set or changed. The view costs the item nothing
// but the pointer and the length; a change never writes into the shared arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovlin {

class TAbItemBytes {
 public:
  TAbItemBytes() = default;
  ~TAbItemBytes() { Release(); }
  TAbItemBytes(const TAbItemBytes&) = delete;
  TAbItemBytes& operator=(const TAbItemBytes&) = delete;
  TAbItemBytes(TAbItemBytes&& other) noexcept;
  TAbItemBytes& operator=(TAbItemBytes&& other) noexcept;

  const std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(data_), static_cast<std::size_t>(size_)};
  }
  std::string Text() const { return std::string(View()); }
  // Writable bytes: the arena's when viewed. Only the owner of the list's bytes may write there
  // (the extra block repairs a malformed size field once, when it is read).
  std::uint8_t* MutableData() { return data_; }

  // A copy of the item's own; the source may lie inside the current bytes.
  void Assign(const void* data, std::size_t size);
  void Assign(std::string_view bytes) { Assign(bytes.data(), bytes.size()); }
  // Views bytes that outlive the item; they are never freed through it.
  void Refer(std::uint8_t* data, std::size_t size);
  void Clear();

 private:
  void Release();

  std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
  bool owned_ = false;
};

}  // namespace kovlin
