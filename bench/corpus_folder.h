// The corpus as a folder tree, for the benchmarks that time whole programs: a copy of the text
// folder as cxx/ and of the binary as cc1plus, 47 MB in all.
#pragma once

#include <filesystem>

namespace bench {

// Makes PARENT/corpus holding the copy and returns its path.
std::filesystem::path MakeCorpusFolder(const std::filesystem::path& parent);

// The folder a whole-program benchmark works in: the one named on its command line, which is
// kept, or else a new temporary folder (under $TMPDIR, else /tmp), removed with all it holds when
// this object goes. A benchmark that fails exits without removing it, leaving what went wrong to
// look at.
class WorkFolder {
 public:
  // `given` is the folder named on the command line, or null; `prefix` names the temporary one.
  WorkFolder(const char* given, const char* prefix);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool temporary_ = false;
};

}  // namespace bench
