// Helpers shared by the fuzz targets: invariant checks that stop the run,
// a reader of the fuzz input's own parameters, checks that what was read
// writes back alike, a reader of search results, and anonymous in-memory
// files for readers that take a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/veldspire_stream.h"

namespace VeldspireCore {
class CEngine;
class CMapDataContext;
class LayerDataParam;
class MapObject;
}  // namespace VeldspireCore

namespace VeldspireFuzz {

// An engine with the FreeType accessor and, when it is installed, the
// DejaVu Sans typeface, so that text and icons are drawn.
std::shared_ptr<VeldspireCore::CEngine> FreeTypeEngine();

// Reports a broken invariant of a reader and aborts, so that the fuzzer
// keeps the input that caused it.
[[noreturn]] void Fail(const char* condition, const char* file, int line);

#define VELDSPIRE_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::VeldspireFuzz::Fail(#condition, __FILE__, __LINE__))

// The bytes of a value's Write.
template <class T>
std::vector<uint8_t> Written(const T& value) {
  VeldspireCore::MemoryOutputStream stream;
  value.Write(stream);
  return stream.TakeBytes();
}

// Writes a value, reads the bytes back as a new value (through the type's
// stream constructor, else its Read) and checks that the new value writes
// the same bytes; returns the new value.
template <class T>
T CheckWrittenReadsBack(const T& value) {
  const std::vector<uint8_t> written = Written(value);
  VeldspireCore::MemoryInputStream again(written.data(), written.size());
  T second = [&again] {
    if constexpr (std::is_constructible_v<T, VeldspireCore::InputStream&>) {
      return T(again);
    } else {
      T read;
      read.Read(again);
      return read;
    }
  }();
  VELDSPIRE_FUZZ_CHECK(Written(second) == written);
  return second;
}

// Reads the objects a search through the context finds, showing each to
// `visit` when given, until the search has no more or `budget` (counted
// down) is spent. A failure ends the search.
void ReadFound(VeldspireCore::CMapDataContext& context, const VeldspireCore::LayerDataParam& request, size_t& budget,
               const std::function<void(const VeldspireCore::MapObject&)>& visit = nullptr);

// Takes parameters from the front of a fuzz input; what is left is the data
// for the reader. Past the end every parameter is 0.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) noexcept : m_data(data), m_size(size) {}

  uint8_t TakeByte() noexcept {
    if (m_size == 0) return 0;
    m_size--;
    return *m_data++;
  }
  // Up to count bytes as text.
  std::string TakeText(size_t count);
  // Bytes up to (not including) the next byte of value `end`, which is
  // consumed; the rest when there is none.
  std::string TakeUntil(uint8_t end);

  const uint8_t* Data() const noexcept { return m_data; }
  size_t Size() const noexcept { return m_size; }
  std::vector<uint8_t> Rest() const { return std::vector<uint8_t>(m_data, m_data + m_size); }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

// An anonymous file in memory holding the given bytes; closed with the
// object.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size);
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile();

  int Descriptor() const noexcept { return m_descriptor; }

 private:
  int m_descriptor = -1;
};

// A duplicate descriptor of a memory file named by a file name text
// (":" and its number, then `suffix`, such as ",start,length"). A reader
// that opens that name owns the descriptor and closes it; one that
// fails before taking it leaves it open, and it is closed here.
class DescriptorFileName {
 public:
  DescriptorFileName(const MemoryFile& file, const std::string& suffix = std::string());
  DescriptorFileName(const DescriptorFileName&) = delete;
  DescriptorFileName& operator=(const DescriptorFileName&) = delete;
  ~DescriptorFileName();

  const std::string& Text() const noexcept { return m_text; }

 private:
  int m_descriptor;
  std::string m_text;
};

}  // namespace VeldspireFuzz
