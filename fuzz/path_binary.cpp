// Reads a path or a contour in the binary forms, writes what was read and
// reads it again: the second reading must give the same path, and writing
// it again the same bytes.
//
// Input: form (even: path, odd: contour), then the data.
#include <cstdint>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"

using namespace VeldspireCore;
using VeldspireFuzz::FuzzInput;

namespace {

template <class P>
void CheckRoundTrip(const P& first, P (*read)(InputStream&)) {
  MemoryOutputStream written;
  first.Write(written);
  MemoryInputStream again(written.Bytes().data(), written.Bytes().size());
  const P second = read(again);
  VELDSPIRE_FUZZ_CHECK(again.AtEnd());
  VELDSPIRE_FUZZ_CHECK(second == first);
  MemoryOutputStream rewritten;
  second.Write(rewritten);
  VELDSPIRE_FUZZ_CHECK(rewritten.Bytes() == written.Bytes());
  // The path's bounds and measures must be computable on anything read.
  second.CBox();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const bool contour = input.TakeByte() & 1;
  MemoryInputStream stream(input.Data(), input.Size());
  try {
    if (contour)
      CheckRoundTrip(Contour::Read(stream), &Contour::Read);
    else
      CheckRoundTrip(Outline::Read(stream), &Outline::Read);
  } catch (const Result&) {
  }
  return 0;
}
