// TMinIDQueue: a priority queue of ids 0..n-1 with 32-bit keys, as a 4-ary
// heap with an index from id to heap slot, so that a queued id's key can be
// lowered in place. Each id is in the queue at most once. The search of the
// compact turn-expanded router keeps its open nodes in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/veldspire_result.h"

namespace VeldspireCore::Router {

class TMinIDQueue {
 public:
  // An id and its key.
  class TEntry {
   public:
    uint32_t Id = 0;
    uint32_t Key = 0;
  };

  // A queue for ids below `idCount`; allocates its index at once.
  explicit TMinIDQueue(size_t idCount = 0) : m_slot(idCount, KAbsent) { m_heap.reserve(idCount < 64 ? idCount : 64); }

  size_t IdCount() const noexcept { return m_slot.size(); }
  bool Empty() const noexcept { return m_heap.empty(); }
  size_t Size() const noexcept { return m_heap.size(); }
  bool Contains(uint32_t id) const noexcept { return id < m_slot.size() && m_slot[id] != KAbsent; }
  // The key of a queued id.
  uint32_t Key(uint32_t id) const noexcept { return m_heap[m_slot[id]].Key; }
  // The entry with the smallest key; the queue must not be empty.
  TEntry Peek() const noexcept { return m_heap.front(); }

  // Adds an id that is not queued; KErrorInvalidArgument for an id out of
  // range or already queued.
  void Push(uint32_t id, uint32_t key) {
    if (id >= m_slot.size() || m_slot[id] != KAbsent) throw Result(KErrorInvalidArgument);
    m_heap.push_back({id, key});
    m_slot[id] = uint32_t(m_heap.size() - 1);
    MoveUp(m_heap.size() - 1);
  }

  // Removes and returns the entry with the smallest key (among equal keys,
  // any one); KErrorInvalidArgument when empty.
  TEntry Pop() {
    if (m_heap.empty()) throw Result(KErrorInvalidArgument);
    const TEntry top = m_heap.front();
    m_slot[top.Id] = KAbsent;
    const TEntry last = m_heap.back();
    m_heap.pop_back();
    if (!m_heap.empty()) {
      m_heap.front() = last;
      m_slot[last.Id] = 0;
      MoveDown(0);
    }
    return top;
  }

  // Lowers the key of a queued id; a key not below the current one changes
  // nothing. KErrorInvalidArgument for an id that is not queued.
  void DecreaseKey(uint32_t id, uint32_t key) {
    if (!Contains(id)) throw Result(KErrorInvalidArgument);
    const uint32_t slot = m_slot[id];
    if (key >= m_heap[slot].Key) return;
    m_heap[slot].Key = key;
    MoveUp(slot);
  }

  // Removes every entry; the index keeps its size.
  void Clear() noexcept {
    for (const TEntry& e : m_heap) m_slot[e.Id] = KAbsent;
    m_heap.clear();
  }

 private:
  static constexpr uint32_t KAbsent = 0xFFFFFFFF;
  static constexpr size_t KArity = 4;

  void Place(size_t slot, const TEntry& entry) noexcept {
    m_heap[slot] = entry;
    m_slot[entry.Id] = uint32_t(slot);
  }

  void MoveUp(size_t slot) noexcept {
    const TEntry entry = m_heap[slot];
    while (slot > 0) {
      const size_t parent = (slot - 1) / KArity;
      if (m_heap[parent].Key <= entry.Key) break;
      Place(slot, m_heap[parent]);
      slot = parent;
    }
    Place(slot, entry);
  }

  void MoveDown(size_t slot) noexcept {
    const TEntry entry = m_heap[slot];
    const size_t n = m_heap.size();
    for (;;) {
      const size_t first = slot * KArity + 1;
      if (first >= n) break;
      const size_t end = first + KArity < n ? first + KArity : n;
      size_t best = first;
      for (size_t c = first + 1; c < end; c++)
        if (m_heap[c].Key < m_heap[best].Key) best = c;
      if (m_heap[best].Key >= entry.Key) break;
      Place(slot, m_heap[best]);
      slot = best;
    }
    Place(slot, entry);
  }

  std::vector<TEntry> m_heap;
  // The heap slot of each id; KAbsent when it is not queued.
  std::vector<uint32_t> m_slot;
};

}  // namespace VeldspireCore::Router
