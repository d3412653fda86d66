/*
 * Makes the corpus folder from the fixed text folder and binary, and holds the work folder: the
 * given one, kept, or a new temporary one removed on destruction.
 */
#include "bench/corpus_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/corpus_paths.h"

namespace bench {

namespace fs = std::filesystem;

fs::path MakeCorpusFolder(const fs::path& parent) {
  const fs::path corpus = parent / "corpus";
  fs::create_directories(corpus);
  fs::copy(kTextFolder, corpus / "cxx", fs::copy_options::recursive);
  fs::copy_file(kBinaryPath, corpus / "cc1plus");
  return corpus;
}

WorkFolder::WorkFolder(const char* given, const char* prefix) {
  if (given) {
    path_ = given;
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp fills in the trailing six X's in place, so `pattern` then holds the name of the folder
  // it made.
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "cannot make a folder like %s\n", pattern.c_str());
    std::exit(1);
  }
  path_ = pattern;
  temporary_ = true;
}

WorkFolder::~WorkFolder() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  if (temporary_) fs::remove_all(path_, ignored);
}

}  // namespace bench
