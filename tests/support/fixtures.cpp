/*
 * Finds the fixtures folder fixed at build time by KOVLIN_FIXTURES_DIR and reads whether the
 * environment demands it; FixturePath yields empty when it is absent.
 */
#include "tests/support/fixtures.h"

#include <cstdlib>
#include <filesystem>

namespace kovlin::test {

bool FixturesPresent() { return std::filesystem::is_directory(KOVLIN_FIXTURES_DIR); }

bool FixturesRequired() {
  const char* value = std::getenv("KOVLIN_REQUIRE_FIXTURES");
  return value && std::string(value) == "1";
}

std::string FixturePath(const std::string& relative) {
  if (!FixturesPresent()) return {};
  return std::string(KOVLIN_FIXTURES_DIR) + "/" + relative;
}

}  // namespace kovlin::test
