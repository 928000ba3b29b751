// The min-ID queue against std::priority_queue with lazy deletion (a key
// lowered pushes a new entry; stale ones are skipped when they surface) on
// random sequences of pushes, pops and key decreases, and its refusals.
#include "routing/veldspire_min_id_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "base/veldspire_result.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using Router::TMinIDQueue;
using VeldspireTest::ErrorOf;

namespace {

// The reference: the current key of each queued id, and a heap of (key,
// id) pairs some of which are stale.
class MinIdQueueReference {
 public:
  explicit MinIdQueueReference(size_t ids) : m_key(ids, KAbsent) {}
  bool Contains(uint32_t id) const { return m_key[id] != KAbsent; }
  uint64_t Key(uint32_t id) const { return m_key[id]; }
  void Set(uint32_t id, uint32_t key) {
    m_key[id] = key;
    m_heap.push({key, id});
  }
  // The smallest current key; the reference must hold an id.
  uint32_t MinKey() {
    while (m_key[m_heap.top().second] != m_heap.top().first) m_heap.pop();
    return uint32_t(m_heap.top().first);
  }
  void Remove(uint32_t id) { m_key[id] = KAbsent; }

 private:
  static constexpr uint64_t KAbsent = ~uint64_t(0);
  std::vector<uint64_t> m_key;
  std::priority_queue<std::pair<uint64_t, uint32_t>, std::vector<std::pair<uint64_t, uint32_t>>, std::greater<>> m_heap;
};

}  // namespace

TEST(MinIdQueueTest, RandomOperationsMatchALazyDeletionHeap) {
  struct Case {
    const char* name;
    uint32_t ids;
    uint32_t keyRange;
    int steps;
  };
  // Few distinct keys make many ties; wide keys reach the top of 32 bits.
  const Case cases[] = {{"ties", 50, 8, 20000}, {"wide keys", 1000, 0xFFFFFFFF, 20000}, {"one id", 1, 100, 500}};
  for (const Case& c : cases) {
    std::mt19937 random(c.ids * 7 + c.keyRange);
    std::uniform_int_distribution<uint32_t> anyId(0, c.ids - 1);
    std::uniform_int_distribution<uint32_t> anyKey(0, c.keyRange);
    std::uniform_int_distribution<int> operation(0, 9);
    TMinIDQueue queue(c.ids);
    MinIdQueueReference reference(c.ids);
    size_t size = 0;
    for (int step = 0; step < c.steps; step++) {
      const uint32_t id = anyId(random);
      const int op = operation(random);
      if (op < 4 && !reference.Contains(id)) {
        const uint32_t key = anyKey(random);
        queue.Push(id, key);
        reference.Set(id, key);
        size++;
      } else if (op < 7 && reference.Contains(id)) {
        const uint32_t key = uint32_t(reference.Key(id) * (anyKey(random) % 4) / 4);
        queue.DecreaseKey(id, key);
        if (key < reference.Key(id)) reference.Set(id, key);
        ASSERT_EQ(queue.Key(id), reference.Key(id)) << c.name << " step " << step;
      } else if (size > 0) {
        const TMinIDQueue::TEntry top = queue.Pop();
        const uint32_t expected = reference.MinKey();
        ASSERT_EQ(top.Key, expected) << c.name << " step " << step;
        // Among equal keys any id may come first, but it must be queued
        // with that key.
        ASSERT_TRUE(reference.Contains(top.Id)) << c.name << " step " << step;
        ASSERT_EQ(reference.Key(top.Id), top.Key) << c.name << " step " << step;
        reference.Remove(top.Id);
        size--;
      }
      ASSERT_EQ(queue.Size(), size) << c.name << " step " << step;
      ASSERT_EQ(queue.Contains(id), reference.Contains(id)) << c.name << " step " << step;
    }
    // Draining gives the keys in order.
    uint32_t last = 0;
    while (!queue.Empty()) {
      const TMinIDQueue::TEntry top = queue.Pop();
      ASSERT_GE(top.Key, last) << c.name;
      ASSERT_EQ(top.Key, reference.MinKey()) << c.name;
      reference.Remove(top.Id);
      last = top.Key;
    }
  }
}

TEST(MinIdQueueTest, RefusesIdsOutOfRangeTwiceQueuedOrAbsent) {
  TMinIDQueue queue(3);
  queue.Push(1, 5);
  EXPECT_EQ(ErrorOf([&] { queue.Push(3, 1); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { queue.Push(1, 1); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { queue.DecreaseKey(2, 1); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { queue.DecreaseKey(7, 1); }), KErrorInvalidArgument);
  // A larger key leaves the entry as it is.
  queue.DecreaseKey(1, 9);
  EXPECT_EQ(queue.Key(1), 5u);
  EXPECT_EQ(queue.Pop().Id, 1u);
  EXPECT_EQ(ErrorOf([&] { queue.Pop(); }), KErrorInvalidArgument);
  // An id popped can be pushed again; Clear empties the queue.
  queue.Push(1, 2);
  queue.Push(0, 3);
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.Contains(0));
  queue.Push(0, 4);
  EXPECT_EQ(queue.Peek().Key, 4u);
}
