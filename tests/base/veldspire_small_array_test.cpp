/*
 * Exercises a small array that keeps up to its inline count of elements inside its own object and
 * moves them to the heap beyond it. One helper finds out where the elements live, the other copies
 * them out for comparison. The tests cross the boundary in both directions by appending, inserting
 * and deleting, then copy and move arrays of strings at sizes on either side of it.
 */
#include "base/veldspire_small_array.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace VeldspireCore;

namespace {

// Tells inline from heap storage by testing whether the data pointer falls within the bytes of the
// array object itself.
template <typename T, size_t N>
bool UsesInlineStorage(const CSmallArray<T, N>& array) {
  auto data = reinterpret_cast<const char*>(array.Data());
  auto self = reinterpret_cast<const char*>(&array);
  return data >= self && data < self + sizeof(array);
}

template <typename T, size_t N>
std::vector<T> Contents(const CSmallArray<T, N>& array) {
  return std::vector<T>(array.begin(), array.end());
}

TEST(SmallArrayTest, MovesToHeapPastInlineCountAndBack) {
  CSmallArray<uint32_t, 4> a;
  EXPECT_TRUE(a.IsEmpty());
  for (uint32_t i = 1; i <= 4; i++) a.Append(i * 10);
  EXPECT_TRUE(UsesInlineStorage(a));
  EXPECT_EQ(Contents(a), (std::vector<uint32_t>{10, 20, 30, 40}));

  a.Append(50);
  EXPECT_FALSE(UsesInlineStorage(a));
  EXPECT_EQ(Contents(a), (std::vector<uint32_t>{10, 20, 30, 40, 50}));

  a.Delete(1);
  EXPECT_TRUE(UsesInlineStorage(a));
  EXPECT_EQ(Contents(a), (std::vector<uint32_t>{10, 30, 40, 50}));

  // Positions shift after each deletion: {10, 30, 40, 50} becomes {30, 40, 50}, so position 2 now
  // names 50.
  a.Delete(0);
  a.Delete(2);
  EXPECT_EQ(Contents(a), (std::vector<uint32_t>{30, 40}));
  a.Delete(0);
  a.Delete(0);
  EXPECT_TRUE(a.IsEmpty());
  a.Append(7);
  EXPECT_EQ(a[0], 7u);
}

TEST(SmallArrayTest, DeleteFromLargerHeapVectorStaysOnHeap) {
  CSmallArray<int, 4> a;
  for (int i = 0; i < 7; i++) a.Append(i);
  // Seven elements less two leaves five, still one too many for inline storage; the third deletion
  // below reaches four.
  a.Delete(6);
  a.Delete(0);
  EXPECT_FALSE(UsesInlineStorage(a));
  EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3, 4, 5}));
  a.Delete(2);
  EXPECT_TRUE(UsesInlineStorage(a));
  EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 4, 5}));
}

// Inserting puts an element back where a deletion took it from, inline and
// across the move to the heap.
TEST(SmallArrayTest, InsertRestoresTheOrderADeletionChanged) {
  CSmallArray<std::string, 4> a;
  for (const char* text : {"a", "b", "c", "d", "e"}) a.Append(text);
  // Each deletion leaves four elements and each insertion makes five again. Position 4 then equals
  // the count, so Insert must accept the end.
  for (size_t position : {0u, 2u, 4u}) {
    const std::string removed = a[position];
    a.Delete(position);
    a.Insert(position, removed);
    EXPECT_EQ(Contents(a), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  }
  CSmallArray<int, 4> b;
  b.Insert(0, 2);
  b.Insert(0, 1);
  b.Insert(2, 4);
  b.Insert(2, 3);
  EXPECT_TRUE(UsesInlineStorage(b));
  b.Insert(4, 5);
  EXPECT_FALSE(UsesInlineStorage(b));
  EXPECT_EQ(Contents(b), (std::vector<int>{1, 2, 3, 4, 5}));
}

// Elements that own memory: a missed destruction or a double one shows up
// under the sanitizer.
TEST(SmallArrayTest, OwningElementsAreCopiedMovedAndDestroyed) {
  const std::string long1(100, 'a'), long2(100, 'b');
  // Below, at and above the inline count of 4, so both storage forms get copied, moved and
  // assigned.
  for (size_t count : {2u, 4u, 6u}) {
    CSmallArray<std::string, 4> a;
    for (size_t i = 0; i < count; i++) a.Append(i % 2 ? long1 : long2);
    std::vector<std::string> expected(a.begin(), a.end());

    CSmallArray<std::string, 4> copy(a);
    EXPECT_EQ(Contents(copy), expected) << count;
    CSmallArray<std::string, 4> assigned;
    // Gives the assignment an existing element to replace.
    assigned.Append("old");
    assigned = copy;
    EXPECT_EQ(Contents(assigned), expected) << count;

    CSmallArray<std::string, 4> moved(std::move(a));
    EXPECT_EQ(Contents(moved), expected) << count;
    EXPECT_TRUE(a.IsEmpty()) << count;
    assigned = std::move(moved);
    EXPECT_EQ(Contents(assigned), expected) << count;

    // Appending an element of the array itself while it moves to the heap.
    copy.Append(copy[0]);
    EXPECT_EQ(copy[count], expected[0]) << count;
  }
}

}  // namespace
