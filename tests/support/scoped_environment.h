// Process-wide settings a test changes for its own duration: the time zone, an environment
// variable, the current folder. Each puts the old state back when it goes.
#pragma once

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/file_system.h"

namespace kovlin::test {

class ScopedEnv {
 public:
  // A null value removes the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
      had_old_ = true;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_old_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_old_ = false;
};

// POSIX zone strings name the offset west of Greenwich: "UTC-1" is one hour east, a bias of
// -60 minutes.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : env_("TZ", zone) { ::tzset(); }

 private:
  struct TzsetOnExit {
    ~TzsetOnExit() { ::tzset(); }
  };
  TzsetOnExit tzset_on_exit_;  // destroyed last, once env_ has put TZ back
  ScopedEnv env_;
};

class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder) : old_(CurrentFolder()) {
    SetCurrentFolder(folder);
  }
  ~ScopedCurrentFolder() { static_cast<void>(::chdir(old_.c_str())); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::string old_;
};

}  // namespace kovlin::test
