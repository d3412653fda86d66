/*
 * Turns kovlin-cli's argument list into an Options value or a refusal text. ParseArguments first
 * scans for --help or --version, then maps the first argument to a Command and walks the rest.
 * Each argument is looked up in kOptionRows, whose rows carry the mask of commands that accept the
 * option, whether it takes a value, and a function that parses and stores it. Any other argument
 * starting with '-' is refused, "--" makes all later arguments positional, and the positional ones
 * become the target and, for add and x, the masks. Every refusal returns at once, with no options.
 */
#include "cli/options.h"

#include <charconv>

namespace kovlin::cli {
namespace {

// Succeeds only when the whole text is a base-10 number that fits in int64. from_chars takes an
// optional leading minus but no plus or spaces, and the ptr==end test refuses trailing characters,
// so "12x" and "" both fail.
bool ParseInteger(const std::string& text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// Splits at the first comma: "1252,850" gives {1252, 850}, while "1252", "1252," and "0,850" give
// nullopt. A second comma stays in the OEM half, which then fails to parse. The range test comes
// before the casts to int.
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

// Exact lower-case spellings only, here and in ParseLevel and ParseEncryption: "Stored" or " best"
// gives nullopt, which the row turns into its refusal.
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
static_assert(kMaxThreads == 256 && kMinimumSplitSize == 65536, "the refusals' texts name them");

// The failed result: no options, and the text the caller shows.
ParseResult Refused(std::string why) { return {std::nullopt, std::move(why)}; }

// One bit per command in enumerator order: kZip is bit 0 (1) and kAdd is bit 2 (4), so kZipOrAdd
// is 5. kHelp and kVersion have bits, but no row uses them.
constexpr unsigned CommandBit(Command command) { return 1U << static_cast<unsigned>(command); }

constexpr unsigned kZipOrAdd = CommandBit(Command::kZip) | CommandBit(Command::kAdd);
constexpr unsigned kWithMasks = CommandBit(Command::kAdd) | CommandBit(Command::kExtractMatching);
constexpr unsigned kEveryCommand = kZipOrAdd | CommandBit(Command::kExtract) |
                                   CommandBit(Command::kExtractMatching) |
                                   CommandBit(Command::kList) | CommandBit(Command::kTest);
// Used by --password and --threads, which every command but list accepts.
constexpr unsigned kAllButList = kEveryCommand & ~CommandBit(Command::kList);

// Stores an option's value (a flag ignores it); the refusal's text, empty when taken.
using ApplyOption = std::string (*)(Options& options, const std::string& value);

// A row is matched by exact spelling only, so "--threads=4" matches no row and is refused as
// unknown.
struct OptionRow {
  const char* name;
  unsigned commands;  // CommandBit of each command that takes it; others refuse it as unknown
  // The refusal when the line ends where the value should stand; null for a flag.
  const char* value_missing;
  ApplyOption apply;
};

// Every option of every command, once: the parser and the look-out for --help read it.
constexpr OptionRow kOptionRows[] = {
    {"--password", kAllButList, "--password needs a value",
     [](Options& options, const std::string& value) -> std::string {
       options.password = value;
       return {};
     }},
    {"--encryption", kZipOrAdd, "--encryption takes aes128, aes192, aes256 or zipcrypto",
     [](Options& options, const std::string& value) -> std::string {
       // An unknown name leaves encryption empty, but the refusal ends the parse, so that Options
       // is never returned.
       options.encryption = ParseEncryption(value);
       if (!options.encryption) return "--encryption takes aes128, aes192, aes256 or zipcrypto";
       return {};
     }},
    {"--codepages", kEveryCommand, "--codepages needs a value",
     [](Options& options, const std::string& value) -> std::string {
       options.code_pages = ParseCodePages(value);
       if (!options.code_pages) return "--codepages takes two numbers: ANSI,OEM";
       return {};
     }},
    {"-C", kWithMasks, "-C needs a folder",
     [](Options& options, const std::string& value) -> std::string {
       options.base_folder = value;
       return {};
     }},
    {"-r", CommandBit(Command::kAdd), nullptr,
     [](Options& options, const std::string&) -> std::string {
       options.recurse = true;
       return {};
     }},
    {"--symlinks", kZipOrAdd, nullptr,
     [](Options& options, const std::string&) -> std::string {
       options.symlinks = true;
       return {};
     }},
    {"--hidden", CommandBit(Command::kAdd), nullptr,
     [](Options& options, const std::string&) -> std::string {
       options.hidden = true;
       return {};
     }},
    {"--method", CommandBit(Command::kAdd), "--method takes stored, deflated or best",
     [](Options& options, const std::string& value) -> std::string {
       options.method = ParseMethod(value);
       if (!options.method) return "--method takes stored, deflated or best";
       return {};
     }},
    {"--level", CommandBit(Command::kAdd), "--level takes normal, maximum, fast or superfast",
     [](Options& options, const std::string& value) -> std::string {
       options.level = ParseLevel(value);
       if (!options.level) return "--level takes normal, maximum, fast or superfast";
       return {};
     }},
    {"--split", CommandBit(Command::kAdd), "--split takes a number of bytes",
     [](Options& options, const std::string& value) -> std::string {
       std::int64_t bytes = 0;
       // Zero, negative and non-numeric values share the first refusal. A value such as 1000
       // parses but falls below the 65536 floor.
       if (!ParseInteger(value, bytes) || bytes <= 0) return "--split takes a number of bytes";
       // Smaller volumes help no one and make sets of thousands of files.
       if (bytes < kMinimumSplitSize)
         return "--split needs at least 65536 bytes (64 KiB) per volume";
       options.split = bytes;
       return {};
     }},
    {"--keep-broken", CommandBit(Command::kExtractMatching), nullptr,
     [](Options& options, const std::string&) -> std::string {
       options.keep_broken = true;
       return {};
     }},
    {"--no-wait", kZipOrAdd, nullptr,
     [](Options& options, const std::string&) -> std::string {
       options.no_wait = true;
       return {};
     }},
    {"--threads", kAllButList, "--threads takes a number from 1 to 256",  // kMaxThreads
     [](Options& options, const std::string& value) -> std::string {
       std::int64_t count = 0;
       // An explicit 0 is refused even though 0 in Options means one thread per core. That default
       // is reached only by leaving the option out.
       if (!ParseInteger(value, count) || count <= 0 || count > kMaxThreads)
         return "--threads takes a number from 1 to " + std::to_string(kMaxThreads);
       options.threads = static_cast<int>(count);
       return {};
     }},
};

// The row of an option the command takes; null when it takes none of that name.
const OptionRow* OptionOf(const std::string& argument, Command command) {
  // Linear search by exact name. A known option that this command does not accept yields null,
  // like --split on a zip line, and the caller then refuses it as unknown.
  for (const OptionRow& row : kOptionRows) {
    if (argument == row.name && (row.commands & CommandBit(command)) != 0) return &row;
  }
  return nullptr;
}

// Whether some command's option of that name takes a value.
bool TakesValue(const std::string& option) {
  // Ignores the command, because it runs before the command is known. --method therefore counts as
  // taking a value on any line, though only add accepts it.
  for (const OptionRow& row : kOptionRows) {
    if (option == row.name && row.value_missing != nullptr) return true;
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
    // Skips the option's value, so "--password -h" asks for no help. A value-taking option as the
    // last argument simply ends the loop.
    if (TakesValue(argument)) ++i;
  }
  return std::nullopt;
}

}  // namespace

const char kUsage[] =
    "usage:\n"
    "  kovlin-cli zip PATH [--password P [--encryption E]] [--threads N] [--symlinks]\n"
    "             [--no-wait]\n"
    "  kovlin-cli extract ARCHIVE [--password P] [--threads N]\n"
    "  kovlin-cli add ARCHIVE [-C DIR] [-r] [--hidden] [--method stored|deflated|best]\n"
    "             [--level normal|maximum|fast|superfast] [--password P [--encryption E]]\n"
    "             [--split BYTES] [--threads N] [--symlinks] [--no-wait] MASK...\n"
    "  kovlin-cli x ARCHIVE [-C DIR] [--password P] [--threads N] [--keep-broken] [MASK...]\n"
    "  kovlin-cli list ARCHIVE\n"
    "  kovlin-cli test ARCHIVE [--password P] [--threads N]\n"
    "  kovlin-cli --help | -h | --version\n"
    "every command also takes --codepages ANSI,OEM\n"
    "--keep-broken: an entry that fails its check leaves what was decoded as NAME.broken\n"
    "  (otherwise a failed entry leaves nothing, and a file that stood there stays)\n"
    "--no-wait: fail at once when another process is updating the archive, instead of waiting\n"
    "--encryption E: aes256 (the default with a password), aes192, aes128, or zipcrypto, the\n"
    "  traditional cipher: weak, but the only one that Info-ZIP's unzip 6.0 reads\n";

ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  Options options;
  // Checked before the command name, so "kovlin-cli zip x --version" and even "kovlin-cli bogus
  // --help" succeed, with only the command set and every other field left at its default.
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
  const bool with_masks = (CommandBit(options.command) & kWithMasks) != 0;

  std::vector<std::string> positional;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (const OptionRow* option = OptionOf(argument, options.command)) {
      std::string value;
      // A value-taking option consumes the next argument whatever it looks like, so "--password
      // --" sets the password to "--".
      if (option->value_missing != nullptr) {
        if (i + 1 >= arguments.size()) return Refused(option->value_missing);
        value = arguments[++i];
      }
      // A repeated option runs apply again and the later value wins; a repeated flag just sets
      // true again.
      std::string refusal = option->apply(options, value);
      if (!refusal.empty()) return Refused(std::move(refusal));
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

  // Checked after the loop, so --encryption may come before or after --password.
  if (options.encryption && !options.password) return Refused("--encryption needs --password");
  const bool zip = options.command == Command::kZip;
  const std::string what = zip ? "path" : "archive";
  if (positional.empty()) return Refused(command + (zip ? " needs a " : " needs an ") + what);
  options.target = positional[0];
  // For add and x, every positional argument after the first is a mask. The other commands refuse
  // extra ones: "test a.zip b.zip" gives "test takes one archive".
  if (with_masks) {
    options.masks.assign(positional.begin() + 1, positional.end());
    if (add && options.masks.empty()) return Refused("add needs at least one mask");
  } else if (positional.size() > 1) {
    return Refused(command + " takes one " + what);
  }
  return {options, {}};
}

}  // namespace kovlin::cli
