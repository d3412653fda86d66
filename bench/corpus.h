// The benchmark corpus and the in-memory streams the codec benchmarks time against.
//
// Text: every file under /usr/include/c++/12, concatenated in sorted path order. Binary:
// /usr/lib/gcc/x86_64-linux-gnu/12/cc1plus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/corpus_paths.h"
#include "platform/stream.h"

namespace bench {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline Bytes HeaderText() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kTextFolder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  Bytes text;
  for (const auto& file : files) {
    const Bytes content = ReadFile(file);
    text.insert(text.end(), content.begin(), content.end());
  }
  return text;
}

// A read-only view of a buffer, so that copying the input is not timed.
class InputStream : public kovlin::Stream {
 public:
  explicit InputStream(const Bytes& data) : data_(data) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    const std::int64_t n =
        std::min<std::int64_t>(count, static_cast<std::int64_t>(data_.size()) - position_);
    if (n <= 0) return 0;
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, kovlin::SeekOrigin origin) override {
    if (origin == kovlin::soBeginning) position_ = offset;
    if (origin == kovlin::soCurrent) position_ += offset;
    if (origin == kovlin::soEnd) position_ = static_cast<std::int64_t>(data_.size()) + offset;
    return position_;
  }

 private:
  const Bytes& data_;
  std::int64_t position_ = 0;
};

// Writes into a preallocated buffer, so that growing the output is not timed; a write that
// would run past the buffer takes nothing.
class OutputStream : public kovlin::Stream {
 public:
  explicit OutputStream(Bytes& data) : data_(data) {}
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (position_ + count > static_cast<std::int64_t>(data_.size())) return 0;
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, kovlin::SeekOrigin origin) override {
    if (origin == kovlin::soBeginning) position_ = offset;
    if (origin == kovlin::soCurrent) position_ += offset;
    if (origin == kovlin::soEnd) position_ = static_cast<std::int64_t>(data_.size()) + offset;
    return position_;
  }

 private:
  Bytes& data_;
  std::int64_t position_ = 0;
};

}  // namespace bench
