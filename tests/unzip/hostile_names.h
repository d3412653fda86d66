// Entry names meant to escape the target folder or to trip an extractor, with where each must
// land below the target. Every archive format runs the same table through its own extraction.
#ifndef KOVLIN_TESTS_UNZIP_HOSTILE_NAMES_H_
#define KOVLIN_TESTS_UNZIP_HOSTILE_NAMES_H_

#include <string>
#include <vector>

namespace kovlin::test {

struct HostileName {
  std::string name;
  std::string placed;  // empty: the entry is refused
};

inline const std::vector<HostileName>& HostileNames() {
  static const std::vector<HostileName> names = {
      {"/tmp/abs.txt", "tmp/abs.txt"},
      {"../../outside/precious.txt", "outside/precious.txt"},
      {"a/../../../x.txt", "a/x.txt"},
      {"C:\\Windows\\x.txt", "Windows/x.txt"},
      {"C:x.txt", "x.txt"},
      {"\\\\server\\share\\x.txt", "x.txt"},
      {"//server/share/x.txt", "x.txt"},
      {"..\\..\\back.txt", "back.txt"},
      {"...", "..."},  // only dots, but neither "." nor ".."
      {"..", ""},
      {".", ""},
      {"ctl\x01\x1b[31m.txt", "ctl\x01\x1b[31m.txt"},
  };
  return names;
}

}  // namespace kovlin::test

#endif  // KOVLIN_TESTS_UNZIP_HOSTILE_NAMES_H_
