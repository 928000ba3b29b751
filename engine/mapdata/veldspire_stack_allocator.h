// StackAllocatorBase: a bump allocator shared by the objects of one load.
// Memory is taken from chunks in order and never freed one allocation at a
// time; destroying the allocator frees every chunk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

namespace VeldspireCore {

template <size_t ChunkSize>
class StackAllocatorBase {
 public:
  StackAllocatorBase() noexcept = default;
  StackAllocatorBase(const StackAllocatorBase&) = delete;
  StackAllocatorBase& operator=(const StackAllocatorBase&) = delete;
  ~StackAllocatorBase() {
    while (m_head) {
      Link* previous = m_head->previous;
      ::operator delete(m_head);
      m_head = previous;
    }
  }

  // n bytes aligned for any scalar type. A request that does not fit the
  // current chunk starts a new chunk of max(ChunkSize, n) usable bytes,
  // preceded by the link to the chunk before it.
  void* Allocate(size_t n) {
    const size_t size = RoundUp(n ? n : 1);
    if (!m_head || static_cast<size_t>(m_end - m_next) < size) {
      const size_t usable = std::max(ChunkSize, size);
      auto* chunk = static_cast<Link*>(::operator new(sizeof(Link) + usable));
      chunk->previous = m_head;
      m_head = chunk;
      m_next = reinterpret_cast<uint8_t*>(chunk) + sizeof(Link);
      m_end = m_next + usable;
    }
    void* result = m_next;
    m_next += size;
    return result;
  }

  // The number of chunks taken so far.
  size_t Chunks() const noexcept {
    size_t count = 0;
    for (const Link* p = m_head; p; p = p->previous) count++;
    return count;
  }

 private:
  // The head of every chunk; its size keeps the usable bytes aligned.
  struct alignas(std::max_align_t) Link {
    Link* previous;
  };
  static constexpr size_t RoundUp(size_t n) noexcept {
    constexpr size_t a = alignof(std::max_align_t);
    return (n + a - 1) / a * a;
  }

  Link* m_head = nullptr;
  uint8_t* m_end = nullptr;
  uint8_t* m_next = nullptr;
};

// The allocator size used by the map databases.
constexpr size_t KMapDataStackAllocatorChunkSize = 1048576;
using MapDataStackAllocator = StackAllocatorBase<KMapDataStackAllocatorChunkSize>;

}  // namespace VeldspireCore
