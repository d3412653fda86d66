#include "archive/extra_field.h"

#include <cstring>

#include "platform/little_endian.h"

namespace kovlin {
namespace {

constexpr std::size_t kHeaderSize = 4;  // ID and data size, 16 bits each

std::uint16_t ReadU16(const std::vector<std::uint8_t>& block, std::size_t offset) {
  LittleEndianReader reader(block);
  reader.Skip(offset);
  return reader.U16();
}

void WriteU16(std::vector<std::uint8_t>& block, std::size_t offset, std::uint16_t value) {
  block[offset] = static_cast<std::uint8_t>(value & 0xFF);
  block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Visits every sub-field of the block in order, calling visit(offset, id, size) until it answers
// true. A sub-field that claims more than remains gets its size field cut to what remains. The
// result is the offset where the walk stopped: after the last visited sub-field, or at the
// sub-field for which visit answered true.
template <typename Visit>
std::size_t Walk(std::vector<std::uint8_t>& block, Visit visit) {
  std::size_t offset = 0;
  while (block.size() - offset >= kHeaderSize) {
    const std::size_t remaining = block.size() - offset;
    std::uint16_t size = ReadU16(block, offset + 2);
    if (size + kHeaderSize > remaining) {
      size = static_cast<std::uint16_t>(remaining - kHeaderSize);
      WriteU16(block, offset + 2, size);
    }
    if (visit(offset, ReadU16(block, offset), size)) return offset;
    offset += kHeaderSize + size;
  }
  return offset;
}

}  // namespace

bool TAbExtraField::Find(std::uint16_t id, SubField& found) const {
  bool hit = false;
  Walk(buffer_, [&](std::size_t offset, std::uint16_t field_id, std::uint16_t size) {
    if (field_id != id) return false;
    found = {offset, size};
    hit = true;
    return true;
  });
  return hit;
}

std::size_t TAbExtraField::WalkedEnd() const {
  return Walk(buffer_, [](std::size_t, std::uint16_t, std::uint16_t) { return false; });
}

void TAbExtraField::Remove(const SubField& field) {
  const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(field.offset);
  buffer_.erase(first, first + static_cast<std::ptrdiff_t>(kHeaderSize + field.size));
}

void TAbExtraField::Assign(const TAbExtraField& other) {
  if (&other != this) buffer_ = other.buffer_;
  Changed();
}

void TAbExtraField::Clear() {
  buffer_.clear();
  Changed();
}

void TAbExtraField::CopyFieldFrom(const TAbExtraField& other, std::uint16_t id) {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (other.Get(id, data, size)) {
    // Put may reallocate this block; when other is this block the data must be copied first.
    const std::vector<std::uint8_t> copy(data, data + size);
    Put(id, copy.data(), size);
  } else {
    Delete(id);
  }
}

void TAbExtraField::Delete(std::uint16_t id) {
  SubField field{};
  if (!Find(id, field)) return;
  Remove(field);
  Changed();
}

bool TAbExtraField::Get(std::uint16_t id, const std::uint8_t*& data, std::uint16_t& size) const {
  SubField field{};
  if (!Find(id, field)) {
    data = nullptr;
    size = 0;
    return false;
  }
  data = buffer_.data() + field.offset + kHeaderSize;
  size = field.size;
  return true;
}

std::unique_ptr<MemoryStream> TAbExtraField::GetFieldStream(std::uint16_t id) const {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (!Get(id, data, size)) return nullptr;
  return std::make_unique<MemoryStream>(std::vector<std::uint8_t>(data, data + size));
}

bool TAbExtraField::Has(std::uint16_t id) const {
  SubField field{};
  return Find(id, field);
}

int TAbExtraField::Count() const {
  int count = 0;
  Walk(buffer_, [&](std::size_t, std::uint16_t, std::uint16_t) {
    ++count;
    return false;
  });
  return count;
}

void TAbExtraField::LoadFromStream(Stream& stream, std::uint16_t size) {
  std::vector<std::uint8_t> block(size);
  stream.ReadBuffer(block.data(), size);
  buffer_ = std::move(block);
}

void TAbExtraField::Put(std::uint16_t id, const void* data, std::uint16_t size) {
  SubField field{};
  const bool found = Find(id, field);
  if (found && field.size == size) {
    if (size != 0) std::memmove(buffer_.data() + field.offset + kHeaderSize, data, size);
    Changed();
    return;
  }
  // The data may point into this very block (a caller copying one sub-field over another), so
  // it is copied before the block moves.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::vector<std::uint8_t> copy(bytes, bytes + size);
  if (found) Remove(field);
  // A 1-3 byte tail the walk never visits is dropped: appended after it, the new sub-field
  // would be read from the wrong offset by every reader.
  buffer_.resize(WalkedEnd());
  const std::size_t offset = buffer_.size();
  buffer_.resize(offset + kHeaderSize + size);
  WriteU16(buffer_, offset, id);
  WriteU16(buffer_, offset + 2, size);
  if (size != 0) std::memcpy(buffer_.data() + offset + kHeaderSize, copy.data(), size);
  Changed();
}

}  // namespace kovlin
