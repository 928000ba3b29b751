// An array that keeps up to N elements inline and moves them all to a heap
// vector when it grows past N.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace VeldspireCore {

// One tagged word tells the states apart: 0 for an empty array, 2n + 1 for
// n elements held inline, otherwise the address of the heap vector. A
// deletion that leaves a heap vector with N elements moves them back inline.
template <typename T, size_t N>
class CSmallArray {
  static_assert(N > 0, "CSmallArray needs room for at least one inline element");

 public:
  CSmallArray() noexcept = default;
  CSmallArray(const CSmallArray& other) { CopyFrom(other); }
  // A heap vector changes owner without touching its elements, while inline elements are moved one
  // by one. Only the inline case can throw, so noexcept depends on T's move constructor.
  CSmallArray(CSmallArray&& other) noexcept(std::is_nothrow_move_constructible_v<T>) { MoveFrom(other); }
  ~CSmallArray() { Reset(); }

  CSmallArray& operator=(const CSmallArray& other) {
    if (&other != this) {
      // The copy is made before the old elements are destroyed, so a copy that throws leaves this
      // array unchanged.
      CSmallArray copy(other);
      Reset();
      MoveFrom(copy);
    }
    return *this;
  }
  CSmallArray& operator=(CSmallArray&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (&other != this) {
      // MoveFrom overwrites the tag and the storage without destroying anything, so the array has
      // to be emptied first.
      Reset();
      MoveFrom(other);
    }
    return *this;
  }

  size_t Size() const noexcept { return IsHeap() ? Heap()->size() : InlineCount(); }
  bool IsEmpty() const noexcept { return Size() == 0; }

  T& operator[](size_t index) noexcept {
    assert(index < Size());
    return Data()[index];
  }
  const T& operator[](size_t index) const noexcept {
    assert(index < Size());
    return Data()[index];
  }

  T* Data() noexcept { return IsHeap() ? Heap()->data() : Inline(); }
  const T* Data() const noexcept { return IsHeap() ? Heap()->data() : Inline(); }
  T* begin() noexcept { return Data(); }
  T* end() noexcept { return Data() + Size(); }
  const T* begin() const noexcept { return Data(); }
  const T* end() const noexcept { return Data() + Size(); }

  void Append(const T& value) { Emplace(value); }
  void Append(T&& value) { Emplace(std::move(value)); }

  // Inserts the value at position `index` (at most Size()), shifting the
  // later ones up.
  void Insert(size_t index, T value) {
    assert(index <= Size());
    Emplace(std::move(value));
    // The pointer is fetched after Emplace, which may have moved the elements to the heap. The new
    // value is then swapped down from the end: inserting x at 1 in a, b, c goes through a, b, c, x
    // and a, b, x, c to a, x, b, c.
    T* items = Data();
    for (size_t i = Size() - 1; i > index; i--) std::swap(items[i], items[i - 1]);
  }

  // Removes element i, shifting the later ones down.
  void Delete(size_t index) {
    assert(index < Size());
    if (IsHeap()) {
      std::vector<T>* heap = Heap();
      heap->erase(heap->begin() + static_cast<std::ptrdiff_t>(index));
      // With N = 4, deleting from five heap elements leaves four, which go back inline; the next
      // append then needs a new vector.
      if (heap->size() == N) MoveInline(heap);
      return;
    }
    size_t count = InlineCount();
    T* items = Inline();
    for (size_t i = index + 1; i < count; i++) items[i - 1] = std::move(items[i]);
    // After the shift the last slot holds a moved-from element, which still has to be destroyed.
    items[count - 1].~T();
    SetInlineCount(count - 1);
  }

 private:
  // The lowest bit can serve as the mark because a vector's alignment makes its address even.
  bool IsHeap() const noexcept { return m_tag != 0 && (m_tag & 1) == 0; }
  std::vector<T>* Heap() const noexcept { return reinterpret_cast<std::vector<T>*>(m_tag); }
  size_t InlineCount() const noexcept { return static_cast<size_t>(m_tag >> 1); }
  // Three elements give the tag 7, and 7 >> 1 is 3 again. Deleting the last inline element leaves
  // the tag 1, which counts as empty just as 0 does.
  void SetInlineCount(size_t count) noexcept { m_tag = (static_cast<uintptr_t>(count) << 1) | 1; }
  T* Inline() noexcept { return std::launder(reinterpret_cast<T*>(m_storage)); }
  const T* Inline() const noexcept { return std::launder(reinterpret_cast<const T*>(m_storage)); }

  template <typename U>
  void Emplace(U&& value) {
    if (IsHeap()) {
      Heap()->emplace_back(std::forward<U>(value));
      return;
    }
    size_t count = InlineCount();
    if (count < N) {
      ::new (static_cast<void*>(Inline() + count)) T(std::forward<U>(value));
      SetInlineCount(count + 1);
      return;
    }
    // Element N + 1: all of them move to a new heap vector.
    auto* heap = new std::vector<T>();
    try {
      heap->reserve(N * 2);
      // The new value goes in before the inline elements are moved, because it may be a reference
      // to one of them, as in a.Append(a[0]). The reserved 2N places hold all N + 1 elements, so
      // the insert below does not reallocate.
      heap->emplace_back(std::forward<U>(value));
      T* items = Inline();
      heap->insert(heap->begin(), std::make_move_iterator(items), std::make_move_iterator(items + count));
    } catch (...) {
      delete heap;
      throw;
    }
    DestroyInline();
    m_tag = reinterpret_cast<uintptr_t>(heap);
  }

  void MoveInline(std::vector<T>* heap) {
    T* items = Inline();
    size_t count = heap->size();
    for (size_t i = 0; i < count; i++) ::new (static_cast<void*>(items + i)) T(std::move((*heap)[i]));
    delete heap;
    SetInlineCount(count);
  }

  void DestroyInline() noexcept {
    size_t count = InlineCount();
    T* items = Inline();
    for (size_t i = 0; i < count; i++) items[i].~T();
    m_tag = 0;
  }

  void Reset() noexcept {
    if (IsHeap()) {
      delete Heap();
      m_tag = 0;
    } else {
      DestroyInline();
    }
  }

  void CopyFrom(const CSmallArray& other) {
    if (other.IsHeap()) {
      m_tag = reinterpret_cast<uintptr_t>(new std::vector<T>(*other.Heap()));
      return;
    }
    size_t count = other.InlineCount();
    const T* source = other.Inline();
    T* items = Inline();
    try {
      for (size_t i = 0; i < count; i++) {
        ::new (static_cast<void*>(items + i)) T(source[i]);
        // The count grows with each finished element, so that after a throw exactly the
        // constructed ones are destroyed. A failed constructor does not run the destructor, hence
        // the cleanup in the catch block.
        SetInlineCount(i + 1);
      }
    } catch (...) {
      DestroyInline();
      throw;
    }
  }

  void MoveFrom(CSmallArray& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (other.IsHeap()) {
      m_tag = other.m_tag;
      // Clearing the other tag leaves one owner; otherwise both destructors would delete the
      // vector.
      other.m_tag = 0;
      return;
    }
    size_t count = other.InlineCount();
    T* source = other.Inline();
    T* items = Inline();
    for (size_t i = 0; i < count; i++) {
      ::new (static_cast<void*>(items + i)) T(std::move(source[i]));
      SetInlineCount(i + 1);
    }
    other.DestroyInline();
  }

  uintptr_t m_tag = 0;
  // Raw storage: only the first InlineCount() slots hold live objects, and none do while the tag
  // is a heap address.
  alignas(T) unsigned char m_storage[N * sizeof(T)];
};

}  // namespace VeldspireCore
