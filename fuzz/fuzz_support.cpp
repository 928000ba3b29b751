/*
 * Gives fuzz targets a drawing engine, an aborting check, a bounded search loop, cuts from the
 * front of the input, and bytes readable through a file name. For the last, a MemoryFile is filled
 * first and a DescriptorFileName then duplicates its descriptor, so that a reader can close the
 * duplicate while the MemoryFile keeps its own.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_engine.h"
#include "graphics/veldspire_freetype_accessor.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_test_data.h"

namespace VeldspireFuzz {

std::shared_ptr<VeldspireCore::CEngine> FreeTypeEngine() {
  using namespace VeldspireCore;
  auto engine = std::make_shared<CEngine>();
  engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
  if (VeldspireTest::FileExists(VeldspireTest::KDejaVuSans)) {
    // A typeface that fails with a Result is passed over; the engine is still returned with its
    // accessor.
    try {
      engine->LoadTypefaceResource(String(VeldspireTest::KDejaVuSans));
    } catch (const Result&) {
    }
  }
  return engine;
}

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", condition, file, line);
  // Aborting, unlike throwing, cannot be swallowed by the catch blocks around a target's checks.
  std::abort();
}

void ReadFound(VeldspireCore::CMapDataContext& context, const VeldspireCore::LayerDataParam& request, size_t& budget,
               const std::function<void(const VeldspireCore::MapObject&)>& visit) {
  // The try covers `visit` too, so a Result thrown there also ends the reading quietly.
  try {
    if (!context.Search(request)) return;
    while (budget > 0) {
      std::unique_ptr<VeldspireCore::MapObject> object = context.Next();
      if (!object) break;
      // The caller's own counter drops, so searches can share it: from 5, finding 3 objects leaves
      // 2 for the next call.
      budget--;
      if (visit) visit(*object);
    }
  } catch (const VeldspireCore::Result&) {
  }
}

std::string FuzzInput::TakeText(size_t count) {
  // Keeps m_size from wrapping below zero: asking for 10 with 4 left takes 4.
  if (count > m_size) count = m_size;
  std::string text(reinterpret_cast<const char*>(m_data), count);
  m_data += count;
  m_size -= count;
  return text;
}

std::string FuzzInput::TakeUntil(uint8_t end) {
  size_t n = 0;
  while (n < m_size && m_data[n] != end) n++;
  std::string text = TakeText(n);
  // Drops the end byte, or does nothing at the input's end: "ab,c" cut at ',' gives "ab" and
  // leaves "c".
  TakeByte();
  return text;
}

MemoryFile::MemoryFile(const uint8_t* data, size_t size) {
  m_descriptor = ::memfd_create("veldspire_fuzz", 0);
  if (m_descriptor < 0) throw std::runtime_error("cannot make a memory file");
  size_t done = 0;
  // A write may take only part of the bytes, so each pass resumes at `done`; size 0 leaves the
  // file empty.
  while (done < size) {
    ssize_t n = ::write(m_descriptor, data + done, size - done);
    if (n <= 0) throw std::runtime_error("cannot write a memory file");
    done += static_cast<size_t>(n);
  }
}

MemoryFile::~MemoryFile() { ::close(m_descriptor); }

DescriptorFileName::DescriptorFileName(const MemoryFile& file, const std::string& suffix)
    : m_descriptor(::dup(file.Descriptor())) {
  if (m_descriptor < 0) throw std::runtime_error("cannot duplicate a descriptor");
  // Descriptor 5 with suffix ",0,10" gives ":5,0,10". The duplicate shares its file offset with
  // the original.
  m_text = ":" + std::to_string(m_descriptor) + suffix;
}

DescriptorFileName::~DescriptorFileName() {
  // Nothing else opens descriptors while a target runs, so an open number
  // is still the duplicate.
  if (::fcntl(m_descriptor, F_GETFD) != -1) ::close(m_descriptor);
}

}  // namespace VeldspireFuzz
