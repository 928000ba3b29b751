// The process's time zone set for a test's scope.
#pragma once

#include <string>

namespace VeldspireTest {

// Sets TZ (and tzset) for the life of the object; the previous setting, or
// its absence, comes back at the end.
class TScopedTimeZone {
 public:
  explicit TScopedTimeZone(const char* zone);
  ~TScopedTimeZone();
  TScopedTimeZone(const TScopedTimeZone&) = delete;
  TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

 private:
  std::string m_old;
  bool m_hadOld = false;
};

}  // namespace VeldspireTest
