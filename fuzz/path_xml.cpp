// Reads a path in the XML form, writes what was read and reads it again:
// writing the second reading must give the same text.
#include <cstdint>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "geometry/veldspire_outline.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  try {
    const Outline first = Outline::ReadFromXml(stream);
    MemoryOutputStream written;
    first.WriteAsXml(written);
    MemoryInputStream again(written.Bytes().data(), written.Bytes().size());
    const Outline second = Outline::ReadFromXml(again);
    MemoryOutputStream rewritten;
    second.WriteAsXml(rewritten);
    VELDSPIRE_FUZZ_CHECK(rewritten.Bytes() == written.Bytes());
    // The binary form holds the same path.
    MemoryOutputStream binary;
    second.Write(binary);
    MemoryInputStream binaryStream(binary.Bytes().data(), binary.Bytes().size());
    VELDSPIRE_FUZZ_CHECK(Outline::Read(binaryStream) == second);
  } catch (const Result&) {
  }
  return 0;
}
