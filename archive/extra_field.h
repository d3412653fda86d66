// The extra-field block of ZIP headers: sub-fields of a 16-bit little-endian ID, a 16-bit
// little-endian data size and that many data bytes, back to back.
//
// Blocks come from archives and may be malformed. Nothing here raises on their content: every
// look-up walks the block, and a last sub-field that claims more bytes than remain has its size
// field rewritten to what remains, in place, so all later look-ups agree with the first one.
// A tail of 1 to 3 bytes, too short for a sub-field header, is left alone and never visited.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/stream.h"

namespace kovlin {

class TAbExtraField {
 public:
  TAbExtraField() = default;
  virtual ~TAbExtraField() = default;
  TAbExtraField(const TAbExtraField&) = delete;
  TAbExtraField& operator=(const TAbExtraField&) = delete;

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
  // Overwrites the data in place when the first sub-field of the ID has exactly this size;
  // otherwise removes it (when present) and appends the new sub-field after the last one.
  void Put(std::uint16_t id, const void* data, std::uint16_t size);

  // The raw block, for writing headers.
  const std::vector<std::uint8_t>& Buffer() const { return buffer_; }

 private:
  // Where the walk found a sub-field: the offset of its header and its (repaired) data size.
  struct SubField {
    std::size_t offset;
    std::uint16_t size;
  };
  // The first sub-field of the ID, repairing the block on the way.
  bool Find(std::uint16_t id, SubField& found) const;
  // Walks the block (repairing it) and returns where the visited sub-fields end.
  std::size_t WalkedEnd() const;
  void Remove(const SubField& field);

  // Mutable because a look-up repairs a malformed size field in place: the block then says what
  // every look-up has seen from the start, which is not a change its owner must hear about.
  mutable std::vector<std::uint8_t> buffer_;
};

}  // namespace kovlin
