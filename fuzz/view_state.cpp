// Reads a saved view state (as from an application's settings file): the
// reader either refuses it with Result 10, leaving the record as it was,
// or gives a record of bounded size and finite centre whose own text
// reads back equal.
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_view_state.h"
#include "fuzz_support.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ViewState before;
  before.Width = 77;
  ViewState state = before;
  const Result result = state.ReadFromXml(text.c_str());
  if (result) {
    VELDSPIRE_FUZZ_CHECK(result == KErrorCorrupt);
    VELDSPIRE_FUZZ_CHECK(state == before);
    return 0;
  }
  VELDSPIRE_FUZZ_CHECK(state.Width >= 1 && state.Width <= Framework::KMaxViewSize);
  VELDSPIRE_FUZZ_CHECK(state.Height >= 1 && state.Height <= Framework::KMaxViewSize);
  VELDSPIRE_FUZZ_CHECK(std::isfinite(state.ViewCenterDegrees.x) && std::isfinite(state.ViewCenterDegrees.y));
  VELDSPIRE_FUZZ_CHECK(std::isfinite(state.ScaleDenominator) && std::isfinite(state.RotationDegrees));
  const std::string again = state.ToXml();
  VELDSPIRE_FUZZ_CHECK(ViewState(again.c_str()) == state);
  VELDSPIRE_FUZZ_CHECK(!(state < state));
  return 0;
}
