#include "platform/user_names.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

std::optional<unsigned> UserIdOfName(const std::string& name) {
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

std::optional<unsigned> GroupIdOfName(const std::string& name) {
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

std::string UserNameOf(unsigned uid) {
  passwd record{};
  std::vector<char> buffer;
  if (!LookUp(_SC_GETPW_R_SIZE_MAX, buffer, record,
              [&](passwd* r, char* b, std::size_t n, passwd** f) {
                return ::getpwuid_r(uid, r, b, n, f);
              }))
    return {};
  return record.pw_name;
}

std::string GroupNameOf(unsigned gid) {
  group record{};
  std::vector<char> buffer;
  if (!LookUp(_SC_GETGR_R_SIZE_MAX, buffer, record,
              [&](group* r, char* b, std::size_t n, group** f) {
                return ::getgrgid_r(gid, r, b, n, f);
              }))
    return {};
  return record.gr_name;
}

}  // namespace kovlin
