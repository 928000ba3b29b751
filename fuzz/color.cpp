// Parses a colour text, as UTF-8 and as raw UTF-16 units, and checks that
// both readings agree and that the count of units used stays within the
// text.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/veldspire_string.h"
#include "fuzz_support.h"
#include "graphics/veldspire_color.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text(reinterpret_cast<const char*>(data), size);
  Color color;
  const size_t used = color.Set(text);
  VELDSPIRE_FUZZ_CHECK(used <= text.Length());
  Color fromUnits;
  VELDSPIRE_FUZZ_CHECK(fromUnits.Set(text.Data(), text.Length()) == used);
  VELDSPIRE_FUZZ_CHECK(fromUnits == color);
  VELDSPIRE_FUZZ_CHECK(Color(text) == color);

  // The input's bytes as UTF-16 units, unpaired surrogates included.
  std::vector<uint16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  Color raw;
  VELDSPIRE_FUZZ_CHECK(raw.Set(units.data(), units.size()) <= units.size());
  return 0;
}
