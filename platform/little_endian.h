// Cursors that read and write little-endian integers and byte runs field by field: a reader over
// bytes already in memory that never looks outside them, and its twin that appends to a buffer.
//
// Archive records are parsed by reading their fixed part into memory first and then walking it
// with a reader in the order of the record's fields, so no offset arithmetic is scattered through
// the format code and no declared length can move a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

namespace kovlin {

class LittleEndianReader {
 public:
  explicit LittleEndianReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit LittleEndianReader(std::string_view bytes)
      : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}

  std::size_t Offset() const { return offset_; }
  std::size_t Remaining() const { return bytes_.size() - offset_; }
  bool Has(std::size_t count) const { return count <= Remaining(); }

  // Each read takes its bytes or, when fewer remain, raises the stream layer's read error and
  // leaves the cursor where it was: running out of bytes inside a record is a short read.
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
  std::uint64_t U64() { return Take(8); }

  std::span<const std::uint8_t> Bytes(std::size_t count) {
    Require(count);
    const auto run = bytes_.subspan(offset_, count);
    offset_ += count;
    return run;
  }
  std::string String(std::size_t count) {
    const auto run = Bytes(count);
    return std::string(run.begin(), run.end());
  }
  void Skip(std::size_t count) {
    Require(count);
    offset_ += count;
  }

 private:
  void Require(std::size_t count) const {
    if (!Has(count)) throw StreamError("Stream read error");
  }
  std::uint64_t Take(std::size_t width) {
    Require(width);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value |= std::uint64_t{bytes_[offset_ + i]} << (8 * i);
    }
    offset_ += width;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

class LittleEndianWriter {
 public:
  // Appends to the buffer, which must outlive the writer.
  explicit LittleEndianWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void U8(std::uint8_t value) { Put(value, 1); }
  void U16(std::uint16_t value) { Put(value, 2); }
  void U32(std::uint32_t value) { Put(value, 4); }
  void U64(std::uint64_t value) { Put(value, 8); }
  void Bytes(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  void Bytes(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

 private:
  void Put(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::vector<std::uint8_t>& out_;
};

}  // namespace kovlin
