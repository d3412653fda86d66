// A fresh folder under $TMPDIR (or /tmp) that is removed with everything in it on destruction.
#pragma once

#include <string>
#include <vector>

namespace kovlin::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes a file (creating missing parent folders) and returns its full path.
  std::string WriteFile(const std::string& relative, const std::string& content) const;
  std::string MakeFolder(const std::string& relative) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

// The names in a folder (hidden ones included), sorted.
std::vector<std::string> FolderListing(const std::string& folder);

}  // namespace kovlin::test
