#include "archive/extra_field.h"

#include <cstring>

namespace kovlin {
namespace {

constexpr std::size_t kHeaderSize = 4;  // ID and data size, 16 bits each

std::uint16_t ReadU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

void WriteU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Visits every sub-field of the block in order, calling visit(offset, id, size) until it answers
// true. The size is cut to what remains for a sub-field that claims more (Repair has written
// that into the block already). The result is the offset where the walk stopped: after the last
// visited sub-field, or at the sub-field for which visit answered true.
template <typename Visit>
std::size_t Walk(std::span<const std::uint8_t> block, Visit visit) {
  std::size_t offset = 0;
  while (block.size() - offset >= kHeaderSize) {
    const std::size_t remaining = block.size() - offset;
    std::uint16_t size = ReadU16(block.data() + offset + 2);
    if (size + kHeaderSize > remaining) size = static_cast<std::uint16_t>(remaining - kHeaderSize);
    if (visit(offset, ReadU16(block.data() + offset), size)) return offset;
    offset += kHeaderSize + size;
  }
  return offset;
}

}  // namespace

void TAbExtraField::Repair() {
  std::uint8_t* block = bytes_.MutableData();
  Walk(Bytes(), [&](std::size_t offset, std::uint16_t, std::uint16_t size) {
    if (ReadU16(block + offset + 2) != size) WriteU16(block + offset + 2, size);
    return false;
  });
}

bool TAbExtraField::Find(std::uint16_t id, SubField& found) const {
  bool hit = false;
  Walk(Bytes(), [&](std::size_t offset, std::uint16_t field_id, std::uint16_t size) {
    if (field_id != id) return false;
    found = {offset, size};
    hit = true;
    return true;
  });
  return hit;
}

std::size_t TAbExtraField::WalkedEnd() const {
  return Walk(Bytes(), [](std::size_t, std::uint16_t, std::uint16_t) { return false; });
}

void TAbExtraField::Store(const std::vector<std::uint8_t>& block) {
  bytes_.Assign(block.data(), block.size());
}

void TAbExtraField::Assign(const TAbExtraField& other) {
  if (&other != this) bytes_.Assign(other.bytes_.Data(), other.bytes_.Size());
  Changed();
}

void TAbExtraField::Clear() {
  bytes_.Clear();
  Changed();
}

void TAbExtraField::CopyFieldFrom(const TAbExtraField& other, std::uint16_t id) {
  const std::uint8_t* data = nullptr;
  std::uint16_t size = 0;
  if (other.Get(id, data, size)) {
    Put(id, data, size);  // Put copies the data before the block changes
  } else {
    Delete(id);
  }
}

void TAbExtraField::Delete(std::uint16_t id) {
  SubField field{};
  if (!Find(id, field)) return;
  std::vector<std::uint8_t> block = Buffer();
  const auto first = block.begin() + static_cast<std::ptrdiff_t>(field.offset);
  block.erase(first, first + static_cast<std::ptrdiff_t>(kHeaderSize + field.size));
  Store(block);
  Changed();
}

bool TAbExtraField::Get(std::uint16_t id, const std::uint8_t*& data, std::uint16_t& size) const {
  SubField field{};
  if (!Find(id, field)) {
    data = nullptr;
    size = 0;
    return false;
  }
  data = bytes_.Data() + field.offset + kHeaderSize;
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
  Walk(Bytes(), [&](std::size_t, std::uint16_t, std::uint16_t) {
    ++count;
    return false;
  });
  return count;
}

void TAbExtraField::LoadFromStream(Stream& stream, std::uint16_t size) {
  std::vector<std::uint8_t> block(size);
  stream.ReadBuffer(block.data(), size);
  Store(block);
  Repair();
}

void TAbExtraField::Load(std::span<const std::uint8_t> bytes) {
  bytes_.Assign(bytes.data(), bytes.size());
  Repair();
}

void TAbExtraField::Refer(std::uint8_t* data, std::uint16_t size) {
  bytes_.Refer(data, size);
  Repair();
}

void TAbExtraField::Put(std::uint16_t id, const void* data, std::uint16_t size) {
  SubField field{};
  const bool found = Find(id, field);
  // The data may point into this very block (a caller copying one sub-field over another), so
  // it is copied before the block changes.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::vector<std::uint8_t> copy(bytes, bytes + size);
  std::vector<std::uint8_t> block = Buffer();
  if (found && field.size == size) {
    if (size != 0) std::memcpy(block.data() + field.offset + kHeaderSize, copy.data(), size);
  } else {
    if (found) {
      const auto first = block.begin() + static_cast<std::ptrdiff_t>(field.offset);
      block.erase(first, first + static_cast<std::ptrdiff_t>(kHeaderSize + field.size));
    }
    // A 1-3 byte tail the walk never visits is dropped: appended after it, the new sub-field
    // would be read from the wrong offset by every reader.
    block.resize(Walk(block, [](std::size_t, std::uint16_t, std::uint16_t) { return false; }));
    const std::size_t offset = block.size();
    block.resize(offset + kHeaderSize + size);
    WriteU16(block.data() + offset, id);
    WriteU16(block.data() + offset + 2, size);
    if (size != 0) std::memcpy(block.data() + offset + kHeaderSize, copy.data(), size);
  }
  Store(block);
  Changed();
}

}  // namespace kovlin
