// Heap allocations measured while a probe lives, through the sanitizers'
// allocation hook. The hook exists only in sanitized builds (the test
// command builds under AddressSanitizer and ThreadSanitizer); elsewhere a
// probe measures nothing and Available() is false.
#pragma once

#include <cstddef>

namespace VeldspireTest {

class AllocationProbe {
 public:
  // Starts measuring every thread's allocations.
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  static bool Available();
  // The largest single allocation, and the bytes of all allocations, made
  // since the probe was made (frees are not subtracted).
  size_t Largest() const;
  size_t Total() const;
};

}  // namespace VeldspireTest
