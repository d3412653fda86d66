/*
 * Keeps each distinct owner name once in the arena, so entries sharing an owner share its bytes.
 */
#include "containers/tar_read_context.h"

namespace kovlin {

std::uint8_t* TarReadContext::InternOwner(std::string_view name) {
  if (name.empty()) return nullptr;
  auto [it, added] = owners_.try_emplace(std::string(name), nullptr);
  if (added) it->second = arena_.Store(name);
  return it->second;
}

}  // namespace kovlin
