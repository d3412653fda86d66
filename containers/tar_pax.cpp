/*
 * Parses the records of a pax extended header into PaxKeys, and merges one set of keys into
 * another. ParsePaxRecords walks the data area one length-prefixed record at a time, checks each
 * record's frame, and stores only the keys it knows; other keys are skipped. The helpers turn
 * values into numbers: WholeNumber for sizes and sparse fields, DecimalPrefix for times,
 * ParseSparseMapList for a GNU.sparse.map list. Merge takes only the keys the other set holds, and
 * none of the sparse ones.
 */
#include "containers/tar_pax.h"

#include <charconv>
#include <vector>

namespace kovlin::tar {
namespace {

// Only the leading integer counts, and a sign is allowed: "12.5" gives 12, while "12x" and ".5"
// give nothing.
std::optional<std::int64_t> DecimalPrefix(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop == text.data()) return std::nullopt;
  // A time may carry a fraction: only the whole seconds count.
  if (stop != end && *stop != '.') return std::nullopt;
  return value;
}

// "offset,size,offset,size,...": the regions of GNU.sparse.map.
bool ParseSparseMapList(std::string_view value, SparseMap& map) {
  // Cleared first, so a later GNU.sparse.map record replaces the map instead of adding to it.
  map.clear();
  std::vector<std::int64_t> numbers;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view field = value.substr(0, comma);
    std::int64_t number = 0;
    const auto [stop, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    // Each field must be a non-negative number that fills it entirely: "0,,10" fails on its empty
    // field.
    if (error != std::errc{} || stop != field.data() + field.size() || field.empty() || number < 0)
      return false;
    numbers.push_back(number);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  // An odd count leaves an offset with no size: "0,10,20" is rejected.
  if (numbers.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < numbers.size(); i += 2) map.push_back({numbers[i], numbers[i + 1]});
  return true;
}

// The number must fill the whole text and not be negative: "-1" and "5 " both give nothing.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
  std::int64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || stop != text.data() + text.size() || text.empty() || value < 0)
    return std::nullopt;
  return value;
}

}  // namespace

void PaxKeys::Merge(const PaxKeys& other) {
  if (other.path) path = other.path;
  if (other.link_path) link_path = other.link_path;
  if (other.size) size = other.size;
  // Seconds and fraction move together, so a fraction never pairs with another set's seconds.
  if (other.mtime) mtime = other.mtime, mtime_nanoseconds = other.mtime_nanoseconds;
}

std::optional<PaxFault> ParsePaxRecords(std::string_view data, PaxKeys& keys) {
  const std::size_t whole = data.size();
  // A NUL ends the records: the rest of the area is padding.
  while (!data.empty() && data.front() != '\0') {
    const auto fault = [&](std::string cause) {
      return PaxFault{whole - data.size(), std::move(cause)};
    };
    std::size_t length = 0;
    const auto [stop, error] = std::from_chars(data.data(), data.data() + data.size(), length);
    if (error != std::errc{} || stop == data.data() || stop == data.data() + data.size() ||
        *stop != ' ') {
      return fault("does not begin with its length");
    }
    // The length digits plus the space: "12 path=a/b\n" gives head 3 and length 12.
    const std::size_t head = static_cast<std::size_t>(stop - data.data()) + 1;
    if (length > data.size()) {
      return fault("claims " + std::to_string(length) + " bytes where " +
                   std::to_string(data.size()) + " remain");
    }
    // The length counts itself, the space, the key, "=" and the newline.
    if (length <= head) {
      return fault("claims " + std::to_string(length) + " bytes, fewer than its own length holds");
    }
    // Safe to index: the checks above put length - 1 inside the data and past head.
    if (data[length - 1] != '\n') return fault("does not end with a newline");
    // For "12 path=a/b\n", substr(3, 8) gives "path=a/b".
    const std::string_view record = data.substr(head, length - 1 - head);
    // The first "=" splits, so a value may itself hold "=".
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) return fault("has no \"=\"");
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    // A size or time that is no number would put the next header anywhere: nothing after it
    // can be trusted.
    const auto bad_value = [&] {
      return fault("gives " + std::string(key) + " the value \"" + std::string(value) + "\"");
    };
    if (key == "path") {
      keys.path = std::string(value);
    } else if (key == "linkpath") {
      keys.link_path = std::string(value);
    } else if (key == "size") {
      const std::optional<std::int64_t> number = WholeNumber(value);
      if (!number) return bad_value();
      keys.size = number;
    } else if (key == "mtime") {
      const std::optional<std::int64_t> number = DecimalPrefix(value);
      if (!number) return bad_value();
      keys.mtime = number;
      // Reset, so a fraction from an earlier mtime record does not linger.
      keys.mtime_nanoseconds = 0;
      // "-1.25" is 1.25 seconds before 1970: whole seconds round down, the fraction counts up.
      const std::size_t dot = value.find('.');
      if (dot != std::string_view::npos) {
        std::uint32_t nanoseconds = 0;
        int digits = 0;
        // At most nine digits count; the loop stops at the first non-digit.
        for (std::size_t i = dot + 1; i < value.size() && digits < 9; ++i, ++digits) {
          if (value[i] < '0' || value[i] > '9') break;
          nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(value[i] - '0');
        }
        // Scales to nanoseconds: ".25" gives 25, then 250000000.
        for (; digits < 9; ++digits) nanoseconds *= 10;
        if (value.front() == '-' && nanoseconds != 0) {
          // For "-1.25": number is -1, so mtime becomes -2 and nanoseconds 750000000, together
          // -1.25.
          keys.mtime = *number - 1;
          nanoseconds = 1'000'000'000 - nanoseconds;
        }
        keys.mtime_nanoseconds = nanoseconds;
      }
    } else if (key == "GNU.sparse.name") {
      keys.sparse_name = std::string(value);
    } else if (key == "GNU.sparse.size" || key == "GNU.sparse.realsize") {
      // A bad value empties sparse_real_size, so Sparse() turns false, and marks the map
      // malformed.
      keys.sparse_real_size = WholeNumber(value);
      if (!keys.sparse_real_size) keys.sparse_map_malformed = true;
    } else if (key == "GNU.sparse.major") {
      keys.sparse_major = WholeNumber(value);
    } else if (key == "GNU.sparse.map") {
      keys.has_sparse_map = true;
      if (!ParseSparseMapList(value, keys.sparse_map)) keys.sparse_map_malformed = true;
    } else if (key == "GNU.sparse.offset") {
      // Each offset opens a region; the numbytes after it closes that region.
      keys.has_sparse_map = true;
      const std::optional<std::int64_t> offset = WholeNumber(value);
      if (!offset) keys.sparse_map_malformed = true;
      // A bad offset still adds a region, at 0, so the next numbytes pairs with it and not with
      // the region before.
      keys.sparse_map.push_back({offset.value_or(0), 0});
    } else if (key == "GNU.sparse.numbytes") {
      const std::optional<std::int64_t> size = WholeNumber(value);
      // A numbytes with no offset before it is malformed; a second numbytes in a row overwrites
      // the last region's size.
      if (!size || keys.sparse_map.empty()) {
        keys.sparse_map_malformed = true;
      } else {
        keys.sparse_map.back().size = *size;
      }
    }
    data.remove_prefix(length);
  }
  return std::nullopt;
}

}  // namespace kovlin::tar
