// Reads perspective parameters: the reader either refuses the text with
// Result 10, leaving the record as it was, or gives finite values whose
// own text reads back equal.
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/veldspire_view_state.h"
#include "fuzz_support.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PerspectiveParam before;
  before.AzimuthDegrees = 12;
  PerspectiveParam param = before;
  const Result result = param.ReadFromXml(text.c_str());
  if (result) {
    VELDSPIRE_FUZZ_CHECK(result == KErrorCorrupt);
    VELDSPIRE_FUZZ_CHECK(param == before);
    return 0;
  }
  for (double value : {param.PositionDegrees.x, param.PositionDegrees.y, param.HeightMeters, param.AzimuthDegrees,
                       param.DeclinationDegrees, param.RotationDegrees, param.FieldOfViewDegrees})
    VELDSPIRE_FUZZ_CHECK(std::isfinite(value));
  const std::string again = param.ToXml();
  VELDSPIRE_FUZZ_CHECK(PerspectiveParam(again.c_str()) == param);
  return 0;
}
