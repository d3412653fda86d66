// Path forms in the notation archives carry: "\" separates folders, a drive ("C:") or a network
// share ("\\server\share") may lead. These routines work on text alone and never touch the
// disk, so names read from an archive made on Windows split as they did there. "/" counts as a
// separator only where said (PathKind, SplitFileSpec), and a leading "/" is an absolute path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kovlin {

inline constexpr int kPathBareName = 0;
inline constexpr int kPathRelative = 1;
inline constexpr int kPathAbsolute = 2;

// kPathAbsolute when the path has ":" or "\\" anywhere or begins with "/"; else kPathRelative
// when it has "\" or "/"; else kPathBareName.
int PathKind(std::string_view path);

// Appends "\" unless the path is empty or ends with ":" or "\".
std::string WithTrailingBackslash(const std::string& path);

// The number of characters before the n-th backslash (n counts from 1), or the length of the
// text when it has fewer than n. 0 for n < 1.
std::size_t NthBackslashPos(std::string_view text, int n);

struct FileSpec {
  std::string drive;   // "C:", "\\server\share" or empty
  std::string folder;  // with its trailing "\", without the drive and its "\"
  std::string name;
};

// Splits a path (with "/" turned into "\") into drive or share, folder and name.
// "C:\dir\f.txt" gives ("C:", "dir\", "f.txt"); "\\srv\share\dir\f.txt" gives
// ("\\srv\share", "dir\", "f.txt"); "\dir\f.txt" keeps its leading "\" in the folder.
FileSpec SplitFileSpec(const std::string& path);

// Folder and name of SplitFileSpec joined: the path without its drive or share.
std::string StripDrive(const std::string& path);

// Removes "..\" from the start as long as the path begins with it.
std::string RemoveLeadingDots(std::string path);

std::string ToForwardSlashes(std::string path);
std::string ToBackslashes(std::string path);

// The elements of a folder path: one trailing "\" is dropped, then the text before each
// backslash in order and the text after the last one when that is not empty ("a\b\" gives
// a, b; "\a" gives "", a; "\" gives nothing).
std::vector<std::string> SplitPath(const std::string& folder);

}  // namespace kovlin
