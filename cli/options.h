// kovlin-cli's command line, parsed into what the commands need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_pages.h"
#include "zip/zip_archive.h"

namespace kovlin::cli {

// kHelp and kVersion: --help (-h) and --version, anywhere before "--", ask for the usage or
// the version instead of running a command.
enum class Command { kZip, kExtract, kAdd, kExtractMatching, kList, kTest, kHelp, kVersion };

struct Options {
  Command command = Command::kList;
  // PATH of zip, ARCHIVE of the others.
  std::string target;
  std::optional<std::string> password;
  // zip and add: how new entries are encrypted; with a password and no choice, AES-256.
  std::optional<ZipEncryption> encryption;
  std::optional<CodePagePair> code_pages;
  // add and x.
  std::string base_folder;         // -C DIR; empty: the current folder; x creates it
  std::vector<std::string> masks;  // add: at least one; x: none means every item
  // zip and add: store symbolic links as links instead of the files they point to.
  bool symlinks = false;
  // add only.
  bool recurse = false;
  bool hidden = false;
  std::optional<TAbZipSupportedMethod> method;
  std::optional<TAbZipDeflationOption> level;
  std::optional<std::int64_t> split;
  // x only: a failed entry's decoded bytes are kept as NAME.broken.
  bool keep_broken = false;
  // zip and add: fail at once instead of waiting while another process updates the archive.
  bool no_wait = false;
  // Every command but list: the threads that compress, or that decode a ZIP archive's
  // entries; 0 means one per core.
  int threads = 0;
};

struct ParseResult {
  std::optional<Options> options;
  std::string error;  // why the line was refused, when options is empty
};

ParseResult ParseArguments(const std::vector<std::string>& arguments);

extern const char kUsage[];

}  // namespace kovlin::cli
