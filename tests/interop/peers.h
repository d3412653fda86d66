// Running the other archivers (unzip, zip, 7zz, bsdtar, python3) from tests, in the C.UTF-8
// locale, and comparing what they see with what we meant.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kovlin::test {

struct CommandResult {
  int status = -1;     // the exit status; -1 when the command could not run or was killed
  std::string output;  // standard output and standard error together
};

// Runs a shell command line with LC_ALL=C.UTF-8.
CommandResult RunCommand(const std::string& command);

// The text in single quotes for the shell.
std::string Quoted(const std::string& text);

std::vector<std::string> Lines(const std::string& text);

// Every regular file below the folder, by its path relative to it ("/"-separated), with its
// content.
std::map<std::string, std::string> FilesBelow(const std::string& folder);

// Every folder below the folder, by its path relative to it ("/"-separated).
std::set<std::string> FoldersBelow(const std::string& folder);

// Runs a Python program (given as text) with the arguments; its standard output is the
// result.
CommandResult RunPython(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace kovlin::test
