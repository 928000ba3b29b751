// Reads a route request in its wire form, then writes and reads it back
// twice: from the second reading on the request must write the same bytes
// (the profile inside may lose on the first reading what its form cannot
// hold).
#include <cstdint>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "routing/veldspire_route_param.h"

using namespace VeldspireCore;
using VeldspireFuzz::Written;

namespace {

RouteParam ReadParam(const std::vector<uint8_t>& bytes) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  RouteParam param;
  param.Read(stream);
  return param;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  RouteParam first;
  try {
    first.Read(stream);
  } catch (const Result&) {
    return 0;
  }
  try {
    const std::vector<uint8_t> second = Written(ReadParam(Written(first)));
    VELDSPIRE_FUZZ_CHECK(Written(ReadParam(second)) == second);
  } catch (const Result&) {
    // What the writer wrote must read back.
    VeldspireFuzz::Fail("a written request does not read back", __FILE__, __LINE__);
  }
  return 0;
}
