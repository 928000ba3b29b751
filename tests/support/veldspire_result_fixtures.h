// Failure codes for tests: the Result an action throws.
#pragma once

#include <cstdint>
#include <functional>

#include "base/veldspire_result.h"

namespace VeldspireTest {

// The code of the Result the action throws; KErrorNone when it throws none.
inline uint32_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const VeldspireCore::Result& r) {
    return r.Code();
  }
  return VeldspireCore::KErrorNone;
}

}  // namespace VeldspireTest
