/*
 * Changes the TZ variable of the whole process and puts it back on destruction, so nested objects
 * must end in reverse order.
 */
#include "support/veldspire_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace VeldspireTest {

TScopedTimeZone::TScopedTimeZone(const char* zone) {
  if (const char* old = std::getenv("TZ")) {
    m_old = old;
    m_hadOld = true;
  }
  setenv("TZ", zone, 1);
  tzset();
}

TScopedTimeZone::~TScopedTimeZone() {
  if (m_hadOld)
    setenv("TZ", m_old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace VeldspireTest
