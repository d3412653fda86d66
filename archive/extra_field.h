// The extra-field block of ZIP headers: sub-fields of a 16-bit little-endian ID, a 16-bit
// little-endian data size and that many data bytes, back to back.
//
// Blocks come from archives and may be malformed. Nothing here raises on their content: a last
// sub-field that claims more bytes than remain has its size field rewritten to what remains,
// in place, as soon as the block is read, so every look-up walks the same sub-fields and none
// writes (look-ups of one block from several threads are safe). A tail of 1 to 3 bytes, too
// short for a sub-field header, is left alone and never visited.
//
// The bytes are a view of the item list's arena when the block was read with the list's
// directory (Refer), and a block of its own once it changes (archive/item_bytes.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "archive/item_bytes.h"
#include "platform/stream.h"

namespace kovlin {

class TAbExtraField {
 public:
  TAbExtraField() = default;
  virtual ~TAbExtraField() = default;
  TAbExtraField(const TAbExtraField&) = delete;
  TAbExtraField& operator=(const TAbExtraField&) = delete;
  // Moving hands the bytes over (a view stays a view); not a change.
  TAbExtraField(TAbExtraField&&) noexcept = default;
  TAbExtraField& operator=(TAbExtraField&&) noexcept = default;

  // Called after every modification (Assign, Clear, Delete, Put, CopyFieldFrom); the base does
  // nothing. Not called by LoadFromStream, nor by the repair of a malformed block.
  virtual void Changed() {}

  // Copies the other block's bytes.
  void Assign(const TAbExtraField& other);
  void Clear();
  // Puts the other block's sub-field of that ID here, or deletes it here when the other block
  // has none.
  void CopyFieldFrom(const TAbExtraField& other, std::uint16_t id);
  // Removes the first sub-field of the ID and closes the gap; Changed only when one was found.
  void Delete(std::uint16_t id);
  // The data of the first sub-field of the ID. The pointer is valid until the block changes.
  // Without such a sub-field: false, data null and size 0.
  bool Get(std::uint16_t id, const std::uint8_t*& data, std::uint16_t& size) const;
  // A copy of that data in a new memory stream at position 0; null when absent.
  std::unique_ptr<MemoryStream> GetFieldStream(std::uint16_t id) const;
  bool Has(std::uint16_t id) const;
  // The number of sub-fields the walk visits.
  int Count() const;
  // Replaces the block with exactly size bytes from the stream; a short read raises
  // StreamError ("Stream read error") and keeps the old block.
  void LoadFromStream(Stream& stream, std::uint16_t size);
  // Replaces the block with a copy of the bytes; like LoadFromStream, not a change.
  void Load(std::span<const std::uint8_t> bytes);
  // Views bytes that outlive the block (an item list's arena) instead of copying them; they
  // are repaired in place at once. Like LoadFromStream, not a change.
  void Refer(std::uint8_t* data, std::uint16_t size);
  // Overwrites the data in place when the first sub-field of the ID has exactly this size;
  // otherwise removes it (when present) and appends the new sub-field after the last one.
  void Put(std::uint16_t id, const void* data, std::uint16_t size);

  // The raw block, for writing headers.
  std::span<const std::uint8_t> Bytes() const { return {bytes_.Data(), bytes_.Size()}; }
  // A copy of it.
  std::vector<std::uint8_t> Buffer() const {
    return std::vector<std::uint8_t>(bytes_.Data(), bytes_.Data() + bytes_.Size());
  }

 private:
  // Where the walk found a sub-field: the offset of its header and its (repaired) data size.
  struct SubField {
    std::size_t offset;
    std::uint16_t size;
  };
  bool Find(std::uint16_t id, SubField& found) const;
  // Where the visited sub-fields end.
  std::size_t WalkedEnd() const;
  // Takes the edited block as its own.
  void Store(const std::vector<std::uint8_t>& block);
  // Cuts an overlong last size field to what remains (see the top of this file).
  void Repair();

  TAbItemBytes bytes_;
};

}  // namespace kovlin
