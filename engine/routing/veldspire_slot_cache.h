// TSlotCache: a direct-mapped cache from 64-bit keys to values. Each key
// has one slot, chosen by a multiplicative hash; putting a key replaces
// whatever that slot held. A look-up is one hash and one comparison, with
// no list to reorder and nothing allocated after construction, so it sits
// in front of slower caches on the hottest paths. Its size never exceeds
// the slot count. Not thread-safe: users lock around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace VeldspireCore::Router {

template <typename Value>
class TSlotCache {
 public:
  // 2^bits slots, 1 to 30 bits.
  explicit TSlotCache(unsigned bits) : m_shift(64 - bits), m_slots(size_t(1) << bits) {}

  // The cached value of the key, valid until the next Put or Clear; null
  // when the key's slot holds another key or nothing.
  const Value* Find(int64_t key) const noexcept {
    const TSlot& slot = m_slots[Index(key)];
    return slot.key == key && key != KEmpty ? &slot.value : nullptr;
  }

  // Caches the value under the key, replacing what its slot held.
  void Put(int64_t key, Value value) {
    if (key == KEmpty) return;
    TSlot& slot = m_slots[Index(key)];
    m_size += slot.key == KEmpty;
    slot.key = key;
    slot.value = std::move(value);
  }

  void Clear() {
    for (TSlot& slot : m_slots) slot = TSlot();
    m_size = 0;
  }

  // The keys cached, at most the slot count.
  size_t Size() const noexcept { return m_size; }
  size_t Capacity() const noexcept { return m_slots.size(); }

 private:
  // The key no slot caches: it marks an empty slot.
  static constexpr int64_t KEmpty = std::numeric_limits<int64_t>::min();
  struct TSlot {
    int64_t key = KEmpty;
    Value value{};
  };

  size_t Index(int64_t key) const noexcept {
    return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> m_shift);
  }

  unsigned m_shift;
  std::vector<TSlot> m_slots;
  size_t m_size = 0;
};

}  // namespace VeldspireCore::Router
