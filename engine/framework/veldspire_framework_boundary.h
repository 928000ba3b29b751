// The boundary of the framework's operations that return codes: no
// exception passes it.
#pragma once

#include <type_traits>
#include <utility>

#include "base/veldspire_result.h"

namespace VeldspireCore {

// Runs `action` and gives its Result (0 for an action returning nothing);
// an exception gives its code: a thrown Result its own, std::bad_alloc 2,
// anything else 1.
template <class Action>
Result AtBoundary(Action&& action) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(action())>) {
      std::forward<Action>(action)();
      return KErrorNone;
    } else {
      return Result(std::forward<Action>(action)());
    }
  } catch (...) {
    return CurrentExceptionResult();
  }
}

}  // namespace VeldspireCore
