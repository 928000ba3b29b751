// TDrawInterrupt: the flag that stops a map drawing. Any thread may set it;
// the drawing clears it when it starts and checks it before every object
// it draws.
#pragma once

#include <atomic>

#include "base/veldspire_result.h"

namespace VeldspireCore {

class TDrawInterrupt {
 public:
  void Set(bool interrupt) noexcept { m_flag.store(interrupt, std::memory_order_relaxed); }
  bool IsSet() const noexcept { return m_flag.load(std::memory_order_relaxed); }
  // Throws KErrorInterrupted when the flag is set.
  void Check() const {
    if (IsSet()) throw Result(KErrorInterrupted);
  }

 private:
  std::atomic<bool> m_flag{false};
};

}  // namespace VeldspireCore
