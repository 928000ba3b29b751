// TSlotCache: a direct-mapped cache from 64-bit keys to values. Each key
// has one slot, chosen by a multiplicative hash; putting a key replaces
// whatever that slot held. A look-up is one hash and one comparison, with
// no list to reorder, so it sits in front of slower caches on the hottest
// paths. The slots start few and double while more than half of them are
// taken, up to the most given, so that a cache used little stays small;
// its size never exceeds that most. Not thread-safe: users lock around it.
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
  // At most 2^bits slots, 1 to 30 bits.
  explicit TSlotCache(unsigned bits) : m_maxBits(bits) { Reset(); }

  // The cached value of the key, valid until the next Put or Clear; null
  // when the key's slot holds another key or nothing.
  const Value* Find(int64_t key) const noexcept {
    const TSlot& slot = m_slots[Index(key)];
    return slot.key == key && key != KEmpty ? &slot.value : nullptr;
  }

  // Caches the value under the key, replacing what its slot held.
  void Put(int64_t key, Value value) {
    if (key == KEmpty) return;
    if (m_size * 2 >= m_slots.size() && m_bits < m_maxBits) Grow();
    TSlot& slot = m_slots[Index(key)];
    m_size += slot.key == KEmpty;
    slot.key = key;
    slot.value = std::move(value);
  }

  // Empties the cache, back to its first few slots.
  void Clear() { Reset(); }

  // The keys cached, at most the capacity.
  size_t Size() const noexcept { return m_size; }
  // The most slots the cache grows to.
  size_t Capacity() const noexcept { return size_t(1) << m_maxBits; }

 private:
  // The key no slot caches: it marks an empty slot.
  static constexpr int64_t KEmpty = std::numeric_limits<int64_t>::min();
  struct TSlot {
    int64_t key = KEmpty;
    Value value{};
  };

  static constexpr unsigned KFirstBits = 6;

  size_t Index(int64_t key) const noexcept { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> (64 - m_bits)); }

  void Reset() {
    m_bits = m_maxBits < KFirstBits ? m_maxBits : KFirstBits;
    m_slots.assign(size_t(1) << m_bits, TSlot());
    m_size = 0;
  }

  // Twice the slots, the cached keys put again (one of two keys that meet
  // in a slot is dropped).
  void Grow() {
    std::vector<TSlot> old(size_t(1) << (m_bits + 1));
    old.swap(m_slots);
    m_bits++;
    m_size = 0;
    for (TSlot& slot : old) {
      if (slot.key == KEmpty) continue;
      TSlot& target = m_slots[Index(slot.key)];
      m_size += target.key == KEmpty;
      target = std::move(slot);
    }
  }

  unsigned m_maxBits;
  unsigned m_bits = 0;
  std::vector<TSlot> m_slots;
  size_t m_size = 0;
};

}  // namespace VeldspireCore::Router
