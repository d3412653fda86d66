// Compares two folder trees, so that a benchmark never times a run that wrote wrong files.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// Empty when `copy` holds the same folders and files as `original`, each file with the same
// bytes (names compared exactly; times and permissions not compared); otherwise a line naming
// the first difference found. The entry `ignored` directly under `copy` (such as the archive the
// copy was extracted from) is left out of the comparison.
std::string FirstDifference(const std::filesystem::path& original,
                            const std::filesystem::path& copy,
                            const std::filesystem::path& ignored = {});

}  // namespace bench
