// What the two commands act on: the current folder (folder mode) or one file of it (file
// mode), kept as the full path and the pieces the window shows and checks.
#pragma once

#include <string>
#include <string_view>

namespace kovlin {

struct PathSplit {
  std::string parent;  // before the last "/", without it; empty when there is none
  std::string name;    // after the last "/"
};

// Splits at the last "/". A path without one has no parent, and its name is the path without
// its first character (a drive letter stood there once); an empty path gives two empty parts.
// "/proj" gives an empty parent: the root, see ParentFolderOf.
PathSplit SplitSelectionPath(std::string_view path);

// The text after the last dot, as spelled on disk; when the path has no dot, the text after
// the last "/" instead. A dot in a folder name with none in the file name gives a text that
// still holds a "/", which no extension check accepts.
std::string SelectionExtensionOf(std::string_view path);

// The folder a split's parent names: the parent itself, or "/" when it is empty.
std::string ParentFolderOf(std::string_view parent);

class Selection {
 public:
  // Folder mode: the extension of the last selected file is left as it was.
  void SelectFolder(std::string path);
  // File mode: an empty path means no file is selected.
  void SelectFile(std::string path);

  const std::string& Path() const { return path_; }
  const std::string& Parent() const { return parent_; }
  const std::string& Name() const { return name_; }
  const std::string& Extension() const { return extension_; }

 private:
  void Split(std::string path);

  std::string path_;
  std::string parent_;
  std::string name_;
  std::string extension_;
};

}  // namespace kovlin
