#include "containers/tar_pax.h"

#include <charconv>

namespace kovlin::tar {
namespace {

std::optional<std::int64_t> DecimalPrefix(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop == text.data()) return std::nullopt;
  // A time may carry a fraction: only the whole seconds count.
  if (stop != end && *stop != '.') return std::nullopt;
  return value;
}

}  // namespace

void PaxKeys::Merge(const PaxKeys& other) {
  if (other.path) path = other.path;
  if (other.link_path) link_path = other.link_path;
  if (other.size) size = other.size;
  if (other.mtime) mtime = other.mtime;
}

void ParsePaxRecords(std::string_view data, PaxKeys& keys) {
  while (!data.empty() && data.front() != '\0') {
    std::size_t length = 0;
    const auto [stop, error] = std::from_chars(data.data(), data.data() + data.size(), length);
    if (error != std::errc{} || stop == data.data() || *stop != ' ') return;
    if (length == 0 || length > data.size() || data[length - 1] != '\n') return;
    const std::size_t head = static_cast<std::size_t>(stop - data.data()) + 1;
    if (head >= length) return;
    const std::string_view record = data.substr(head, length - 1 - head);
    data.remove_prefix(length);
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    if (key == "path") {
      keys.path = std::string(value);
    } else if (key == "linkpath") {
      keys.link_path = std::string(value);
    } else if (key == "size") {
      if (auto number = DecimalPrefix(value); number && *number >= 0) keys.size = number;
    } else if (key == "mtime") {
      if (auto number = DecimalPrefix(value)) keys.mtime = number;
    }
  }
}

}  // namespace kovlin::tar
