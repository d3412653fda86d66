// The keys of pax extended headers that change how an entry is read: its path, link path,
// size and modification time, and GNU tar's keys of a sparse file. An 'x' record holds them for
// the entry it precedes, a 'g' record for every entry after it (sparse keys excepted).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "containers/tar_sparse.h"

namespace kovlin::tar {

struct PaxKeys {
  std::optional<std::string> path;
  std::optional<std::string> link_path;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> mtime;    // whole seconds (rounded down)
  std::uint32_t mtime_nanoseconds = 0;  // the fraction of the second, when mtime holds one

  // A sparse file: its real name (GNU.sparse.name, which wins over path) and size
  // (GNU.sparse.size or GNU.sparse.realsize), the map of the 0.x layouts
  // (GNU.sparse.offset/numbytes pairs, or GNU.sparse.map), and the major version of the layout
  // (1: the map begins the data).
  std::optional<std::string> sparse_name;
  std::optional<std::int64_t> sparse_real_size;
  std::optional<std::int64_t> sparse_major;
  bool has_sparse_map = false;
  bool sparse_map_malformed = false;
  SparseMap sparse_map;

  bool Sparse() const { return sparse_real_size.has_value(); }
  // Keys of the other set replace these (the sparse ones are never global).
  void Merge(const PaxKeys& other);
};

// A record that cannot be read: where it begins in the data area, and why.
struct PaxFault {
  std::size_t offset = 0;
  std::string cause;
};

// Applies the records of a pax data area ("LEN key=value\n" each) to the keys. A malformed
// record (a length that is no number, 0, too short for the record's own text or beyond the
// data; no newline at its end; no "="; a size or time that is no number) ends the parse and
// is returned: what comes after it cannot be trusted, the entry's size included.
std::optional<PaxFault> ParsePaxRecords(std::string_view data, PaxKeys& keys);

}  // namespace kovlin::tar
