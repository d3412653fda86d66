#include "archive/utils/short_path.h"

#include <vector>

#include "archive/errors.h"
#include "platform/file_system.h"

namespace kovlin {
namespace {

// What each probe asks for: folders (hidden and system ones too) on the way, then a file that
// may be hidden or system but is not a folder.
constexpr std::uint32_t kFolderProbe = kAttrHidden | kAttrSystem | kAttrFolder;
constexpr std::uint32_t kFileProbe = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

bool Found(const std::string& path, std::uint32_t mask) {
  const std::optional<FileStatus> status = FileStatusOf(path);
  return status && AttributesAdmitted(status->attributes, mask);
}

}  // namespace

std::string ShortPathOf(const std::string& path) {
  std::vector<std::string> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) elements.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  const bool names_a_file = !path.empty() && path.back() != '/' && !elements.empty();

  std::string result = !path.empty() && path.front() == '/' ? "/" : "";
  const std::size_t folder_count = names_a_file ? elements.size() - 1 : elements.size();
  for (std::size_t i = 0; i < folder_count; ++i) {
    result += elements[i];
    if (!Found(result, kFolderProbe)) throw EAbException("Path not found");
    result += '/';
  }
  if (!names_a_file) throw EAbFileNotFound();
  result += elements.back();
  if (!Found(result, kFileProbe)) throw EAbFileNotFound();
  return result;
}

}  // namespace kovlin
