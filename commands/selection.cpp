/*
 * Splits a selected path into parent and name and derives its extension. Selection stores the path
 * and these pieces; SelectFile also refreshes the extension, while SelectFolder leaves the old
 * one.
 */
#include "commands/selection.h"

#include <utility>

namespace kovlin {

PathSplit SplitSelectionPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return {std::string(), std::string(path.empty() ? path : path.substr(1))};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::string SelectionExtensionOf(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // "/a/b.zip" gives "zip", but "/a.d/b" gives "d/b".
  if (dot != std::string_view::npos) return std::string(path.substr(dot + 1));
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ParentFolderOf(std::string_view parent) {
  return parent.empty() ? std::string("/") : std::string(parent);
}

void Selection::SelectFolder(std::string path) { Split(std::move(path)); }

void Selection::SelectFile(std::string path) {
  Split(std::move(path));
  // This reads path_, because the parameter has been moved into it.
  extension_ = SelectionExtensionOf(path_);
}

void Selection::Split(std::string path) {
  path_ = std::move(path);
  PathSplit split = SplitSelectionPath(path_);
  parent_ = std::move(split.parent);
  name_ = std::move(split.name);
}

}  // namespace kovlin
