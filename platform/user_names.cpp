#include "platform/user_names.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace kovlin {
namespace {

// The reentrant look-ups want a buffer for the record's strings; its size is what the system
// suggests, grown while it answers ERANGE.
std::vector<char> LookupBuffer(int which) {
  const long suggested = ::sysconf(which);
  return std::vector<char>(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
}

// The record's strings point into buffer, so the caller keeps it while it reads them.
template <typename Record, typename Lookup>
bool LookUp(int size_hint, std::vector<char>& buffer, Record& record, Lookup lookup) {
  buffer = LookupBuffer(size_hint);
  Record* found = nullptr;
  for (;;) {
    const int error = lookup(&record, buffer.data(), buffer.size(), &found);
    if (error != ERANGE) return error == 0 && found != nullptr;
    if (buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// The last answers of one kind of look-up, on this thread. The entries of an archive mostly
// share one or two owners: asked for each of 100,000 files, the system read /etc/passwd and
// /etc/group (six system calls each) every time.
template <typename Key, typename Value>
class RecentAnswers {
 public:
  template <typename Ask>
  Value Get(const Key& key, Ask ask) {
    for (const auto& [known, value] : answers_) {
      if (known == key) return value;
    }
    Value value = ask();
    if (answers_.size() == kKept) answers_.erase(answers_.begin());
    answers_.emplace_back(key, value);
    return value;
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::vector<std::pair<Key, Value>> answers_;
};

std::optional<unsigned> AskUserIdOfName(const std::string& name);
std::optional<unsigned> AskGroupIdOfName(const std::string& name);
std::string AskUserNameOf(unsigned uid);
std::string AskGroupNameOf(unsigned gid);

}  // namespace

std::optional<unsigned> UserIdOfName(const std::string& name) {
  thread_local RecentAnswers<std::string, std::optional<unsigned>> recent;
  return recent.Get(name, [&] { return AskUserIdOfName(name); });
}

std::optional<unsigned> GroupIdOfName(const std::string& name) {
  thread_local RecentAnswers<std::string, std::optional<unsigned>> recent;
  return recent.Get(name, [&] { return AskGroupIdOfName(name); });
}

std::string UserNameOf(unsigned uid) {
  thread_local RecentAnswers<unsigned, std::string> recent;
  return recent.Get(uid, [&] { return AskUserNameOf(uid); });
}

std::string GroupNameOf(unsigned gid) {
  thread_local RecentAnswers<unsigned, std::string> recent;
  return recent.Get(gid, [&] { return AskGroupNameOf(gid); });
}

namespace {

std::optional<unsigned> AskUserIdOfName(const std::string& name) {
  if (name.empty()) return std::nullopt;
  passwd record{};
  std::vector<char> buffer;
  if (!LookUp(_SC_GETPW_R_SIZE_MAX, buffer, record,
              [&](passwd* r, char* b, std::size_t n, passwd** f) {
                return ::getpwnam_r(name.c_str(), r, b, n, f);
              }))
    return std::nullopt;
  return record.pw_uid;
}

std::optional<unsigned> AskGroupIdOfName(const std::string& name) {
  if (name.empty()) return std::nullopt;
  group record{};
  std::vector<char> buffer;
  if (!LookUp(_SC_GETGR_R_SIZE_MAX, buffer, record,
              [&](group* r, char* b, std::size_t n, group** f) {
                return ::getgrnam_r(name.c_str(), r, b, n, f);
              }))
    return std::nullopt;
  return record.gr_gid;
}

std::string AskUserNameOf(unsigned uid) {
  passwd record{};
  std::vector<char> buffer;
  if (!LookUp(_SC_GETPW_R_SIZE_MAX, buffer, record,
              [&](passwd* r, char* b, std::size_t n, passwd** f) {
                return ::getpwuid_r(uid, r, b, n, f);
              }))
    return {};
  return record.pw_name;
}

std::string AskGroupNameOf(unsigned gid) {
  group record{};
  std::vector<char> buffer;
  if (!LookUp(_SC_GETGR_R_SIZE_MAX, buffer, record,
              [&](group* r, char* b, std::size_t n, group** f) {
                return ::getgrgid_r(gid, r, b, n, f);
              }))
    return {};
  return record.gr_name;
}

}  // namespace
}  // namespace kovlin
