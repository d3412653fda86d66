// What a directory walk shares among the entries it reads: the arena of its item list, which
// keeps their names back to back, the owner names that most entries repeat (each distinct one
// kept once), and the blocks each entry's headers are read into and parsed from before the
// next entry reuses them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/item_arena.h"
#include "containers/tar_header.h"

namespace kovlin {

enum class TarBlockKind : std::uint8_t;

class TarReadContext {
 public:
  // The arena must outlive every item read through this context.
  explicit TarReadContext(TAbItemArena& arena) : arena_(arena) {}

  TAbItemArena& Arena() { return arena_; }
  // The bytes of an owner name, kept once per distinct name in the arena; null for none.
  std::uint8_t* InternOwner(std::string_view name);

  std::vector<tar::Block> blocks;
  std::vector<TarBlockKind> kinds;

 private:
  TAbItemArena& arena_;
  std::unordered_map<std::string, std::uint8_t*> owners_;
};

}  // namespace kovlin
