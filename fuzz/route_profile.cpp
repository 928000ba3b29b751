// Reads a route profile in its XML form, then writes and reads it back
// twice: from the second reading on the profile must write the same text
// (the first reading may drop what the form cannot hold, such as overrides
// on the unknown route type).
#include <cstdint>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_support.h"
#include "routing/veldspire_route_profile.h"

using namespace VeldspireCore;

namespace {

std::vector<uint8_t> WrittenProfile(const RouteProfile& profile) {
  MemoryOutputStream stream;
  VELDSPIRE_FUZZ_CHECK(profile.WriteAsXml(stream) == KErrorNone);
  return stream.TakeBytes();
}

RouteProfile ReadProfile(const std::vector<uint8_t>& bytes) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  RouteProfile profile;
  VELDSPIRE_FUZZ_CHECK(profile.ReadFromXml(stream) == KErrorNone);
  return profile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  try {
    const RouteProfile first(stream);
    const std::vector<uint8_t> written = WrittenProfile(first);
    const std::vector<uint8_t> second = WrittenProfile(ReadProfile(written));
    VELDSPIRE_FUZZ_CHECK(WrittenProfile(ReadProfile(second)) == second);
  } catch (const Result&) {
  }
  return 0;
}
