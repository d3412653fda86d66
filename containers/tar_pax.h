// The keys of pax extended headers that change how an entry is read: its path, link path,
// size and modification time. An 'x' record holds them for the entry it precedes, a 'g' record
// for every entry after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovlin::tar {

struct PaxKeys {
  std::optional<std::string> path;
  std::optional<std::string> link_path;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> mtime;  // whole seconds; a fraction is dropped

  // Keys of the other set replace these.
  void Merge(const PaxKeys& other);
};

// Applies the records of a pax data area ("LEN key=value\n" each) to the keys. A malformed
// record ends the parse; the records before it stand.
void ParsePaxRecords(std::string_view data, PaxKeys& keys);

}  // namespace kovlin::tar
