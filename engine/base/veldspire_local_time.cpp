#include "base/veldspire_local_time.h"

#include <ctime>

namespace VeldspireCore {

double LocalEpochOffset() {
  // Asked for at every call, so that a change of the time zone takes effect.
  std::tm epoch{};
  epoch.tm_year = 70;
  epoch.tm_mday = 1;
  epoch.tm_isdst = 0;
  return double(std::mktime(&epoch));
}

double LocalEpochSecondsNow() { return double(std::time(nullptr)) - LocalEpochOffset(); }

}  // namespace VeldspireCore
