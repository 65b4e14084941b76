// The process's time zone set for one test and given back after it (POSIX
// only: Windows takes its zone from the system, and the Windows test runner
// is started with TZ=UTC). Zones are given in the POSIX TZ form, which needs
// no zone database: "EST5EDT,M3.2.0,M11.1.0" is New York's.
#pragma once

#ifndef _WIN32
#include <stdlib.h>
#include <time.h>

#include <string>

namespace ziptest {

class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (hadZone_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  bool hadZone_ = false;
  std::string old_;
};

}  // namespace ziptest
#endif
