#include "support/veldspire_allocation_probe.h"

#include <atomic>
#include <mutex>

// The sanitizers' allocation hook; absent from builds without a sanitizer.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*)) __attribute__((weak));

namespace VeldspireTest {

namespace {

// The hook stays installed once installed (the sanitizers cannot remove
// one); it records only while a probe is active.
std::atomic<bool> TheProbeIsActive{false};
std::atomic<size_t> TheLargestAllocation{0};
std::atomic<size_t> TheTotalAllocation{0};

void RecordAllocation(const volatile void*, size_t size) {
  if (!TheProbeIsActive.load(std::memory_order_relaxed)) return;
  TheTotalAllocation.fetch_add(size, std::memory_order_relaxed);
  size_t seen = TheLargestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !TheLargestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

void IgnoreFree(const volatile void*) {}

}  // namespace

AllocationProbe::AllocationProbe() {
  static std::once_flag installed;
  if (Available())
    std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(RecordAllocation, IgnoreFree); });
  TheLargestAllocation = 0;
  TheTotalAllocation = 0;
  TheProbeIsActive = true;
}

AllocationProbe::~AllocationProbe() { TheProbeIsActive = false; }

bool AllocationProbe::Available() { return __sanitizer_install_malloc_and_free_hooks != nullptr; }

size_t AllocationProbe::Largest() const { return TheLargestAllocation; }

size_t AllocationProbe::Total() const { return TheTotalAllocation; }

}  // namespace VeldspireTest
