/*
 * Helpers that let the interop tests drive other programs and compare what they leave behind. A
 * shell line runs through popen with its output collected, and quoting keeps paths with spaces or
 * quotes whole. A Python program is written to a temporary file and run the same way. Directory
 * walks turn extracted trees into maps and sets that compare directly.
 */
#include "tests/interop/peers.h"

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace kovlin::test {

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // The export comes before the command, so the commands of the line run under C.UTF-8.
  FILE* pipe = ::popen(("export LC_ALL=C.UTF-8; " + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit status and gives -1, the same as the default kept when
  // popen fails.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote cannot appear inside single quotes, so the quoting is closed, an escaped quote is
      // added, and the quoting is reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // The keys are relative and '/'-separated, so trees in different temporary folders compare
    // equal as maps.
    files[std::filesystem::relative(entry.path(), folder).generic_string()] =
        ReadFile(entry.path().string());
  }
  return files;
}

std::set<std::string> FoldersBelow(const std::string& folder) {
  std::set<std::string> folders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_directory()) {
      folders.insert(std::filesystem::relative(entry.path(), folder).generic_string());
    }
  }
  return folders;
}

CommandResult RunPython(const std::string& program, const std::vector<std::string>& arguments) {
  // The script lives only as long as dir; RunCommand waits for Python to finish before this
  // returns.
  TempDir dir;
  const std::string script = dir.WriteFile("script.py", program);
  std::string command = "python3 " + Quoted(script);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  return RunCommand(command);
}

}  // namespace kovlin::test
