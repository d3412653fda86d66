#include "cli/options.h"

#include <charconv>

namespace kovlin::cli {
namespace {

bool ParseInteger(const std::string& text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

std::optional<CodePagePair> ParseCodePages(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  std::int64_t ansi = 0;
  std::int64_t oem = 0;
  if (!ParseInteger(text.substr(0, comma), ansi) || !ParseInteger(text.substr(comma + 1), oem))
    return std::nullopt;
  if (ansi <= 0 || oem <= 0 || ansi > 65535 || oem > 65535) return std::nullopt;
  return CodePagePair{static_cast<int>(ansi), static_cast<int>(oem)};
}

std::optional<TAbZipSupportedMethod> ParseMethod(const std::string& text) {
  if (text == "stored") return smStored;
  if (text == "deflated") return smDeflated;
  if (text == "best") return smBestMethod;
  return std::nullopt;
}

std::optional<TAbZipDeflationOption> ParseLevel(const std::string& text) {
  if (text == "normal") return doNormal;
  if (text == "maximum") return doMaximum;
  if (text == "fast") return doFast;
  if (text == "superfast") return doSuperFast;
  return std::nullopt;
}

std::optional<ZipEncryption> ParseEncryption(const std::string& text) {
  if (text == "aes128") return ZipEncryption::kAes128;
  if (text == "aes192") return ZipEncryption::kAes192;
  if (text == "aes256") return ZipEncryption::kAes256;
  if (text == "zipcrypto") return ZipEncryption::kTraditional;
  return std::nullopt;
}

// More threads than this would only cost memory: each holds an entry's data.
constexpr std::int64_t kMaxThreads = 256;

constexpr std::int64_t kMinimumSplitSize = 64 * 1024;

ParseResult Refused(std::string why) { return {std::nullopt, std::move(why)}; }

bool TakesValue(const std::string& option) {
  for (const char* name : {"--password", "--encryption", "--codepages", "-C", "--method", "--level",
                           "--split", "--threads"}) {
    if (option == name) return true;
  }
  return false;
}

// --help or --version among the options before "--" (not as the value of another option, so a
// password may read "-h"); the first one found counts.
std::optional<Command> InformationAsked(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") return Command::kHelp;
    if (argument == "--version") return Command::kVersion;
    if (TakesValue(argument)) ++i;
  }
  return std::nullopt;
}

}  // namespace

const char kUsage[] =
    "usage:\n"
    "  kovlin-cli zip PATH [--password P [--encryption E]] [--threads N] [--symlinks]\n"
    "  kovlin-cli extract ARCHIVE [--password P] [--threads N]\n"
    "  kovlin-cli add ARCHIVE [-C DIR] [-r] [--hidden] [--method stored|deflated|best]\n"
    "             [--level normal|maximum|fast|superfast] [--password P [--encryption E]]\n"
    "             [--split BYTES] [--threads N] [--symlinks] MASK...\n"
    "  kovlin-cli x ARCHIVE [-C DIR] [--password P] [--threads N] [MASK...]\n"
    "  kovlin-cli list ARCHIVE\n"
    "  kovlin-cli test ARCHIVE [--password P] [--threads N]\n"
    "  kovlin-cli --help | -h | --version\n"
    "every command also takes --codepages ANSI,OEM\n"
    "--encryption E: aes256 (the default with a password), aes192, aes128, or zipcrypto, the\n"
    "  traditional cipher: weak, but the only one that Info-ZIP's unzip 6.0 reads\n";

ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  Options options;
  const std::optional<Command> asked = InformationAsked(arguments);
  if (asked) {
    options.command = *asked;
    return {options, {}};
  }
  if (arguments.empty()) return Refused("no command given");
  const std::string& command = arguments[0];
  if (command == "zip") {
    options.command = Command::kZip;
  } else if (command == "extract") {
    options.command = Command::kExtract;
  } else if (command == "add") {
    options.command = Command::kAdd;
  } else if (command == "x") {
    options.command = Command::kExtractMatching;
  } else if (command == "list") {
    options.command = Command::kList;
  } else if (command == "test") {
    options.command = Command::kTest;
  } else {
    return Refused("unknown command \"" + command + "\"");
  }
  const bool add = options.command == Command::kAdd;
  // add and x name a folder and take masks after the archive.
  const bool with_masks = add || options.command == Command::kExtractMatching;

  std::vector<std::string> positional;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The value of an option that takes one; refuses the line when it is missing.
    auto value = [&](std::string& out) {
      if (i + 1 >= arguments.size()) return false;
      out = arguments[++i];
      return true;
    };
    std::string text;
    if (argument == "--password" && options.command != Command::kList) {
      if (!value(text)) return Refused("--password needs a value");
      options.password = text;
    } else if ((add || options.command == Command::kZip) && argument == "--encryption") {
      options.encryption = value(text) ? ParseEncryption(text) : std::nullopt;
      if (!options.encryption)
        return Refused("--encryption takes aes128, aes192, aes256 or zipcrypto");
    } else if (argument == "--codepages") {
      if (!value(text)) return Refused("--codepages needs a value");
      options.code_pages = ParseCodePages(text);
      if (!options.code_pages) return Refused("--codepages takes two numbers: ANSI,OEM");
    } else if (with_masks && argument == "-C") {
      if (!value(options.base_folder)) return Refused("-C needs a folder");
    } else if (add && argument == "-r") {
      options.recurse = true;
    } else if ((add || options.command == Command::kZip) && argument == "--symlinks") {
      options.symlinks = true;
    } else if (add && argument == "--hidden") {
      options.hidden = true;
    } else if (add && argument == "--method") {
      options.method = value(text) ? ParseMethod(text) : std::nullopt;
      if (!options.method) return Refused("--method takes stored, deflated or best");
    } else if (add && argument == "--level") {
      options.level = value(text) ? ParseLevel(text) : std::nullopt;
      if (!options.level) return Refused("--level takes normal, maximum, fast or superfast");
    } else if (add && argument == "--split") {
      std::int64_t bytes = 0;
      if (!value(text) || !ParseInteger(text, bytes) || bytes <= 0)
        return Refused("--split takes a number of bytes");
      // Smaller volumes help no one and make sets of thousands of files.
      if (bytes < kMinimumSplitSize)
        return Refused("--split needs at least 65536 bytes (64 KiB) per volume");
      options.split = bytes;
    } else if (options.command != Command::kList && argument == "--threads") {
      std::int64_t count = 0;
      if (!value(text) || !ParseInteger(text, count) || count <= 0 || count > kMaxThreads)
        return Refused("--threads takes a number from 1 to " + std::to_string(kMaxThreads));
      options.threads = static_cast<int>(count);
    } else if (argument == "--") {
      positional.insert(positional.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        arguments.end());
      break;
    } else if (argument.size() > 1 && argument[0] == '-') {
      return Refused("unknown option \"" + argument + "\" for " + command);
    } else {
      positional.push_back(argument);
    }
  }

  if (options.encryption && !options.password) return Refused("--encryption needs --password");
  const bool zip = options.command == Command::kZip;
  const std::string what = zip ? "path" : "archive";
  if (positional.empty()) return Refused(command + (zip ? " needs a " : " needs an ") + what);
  options.target = positional[0];
  if (with_masks) {
    options.masks.assign(positional.begin() + 1, positional.end());
    if (add && options.masks.empty()) return Refused("add needs at least one mask");
  } else if (positional.size() > 1) {
    return Refused(command + " takes one " + what);
  }
  return {options, {}};
}

}  // namespace kovlin::cli
