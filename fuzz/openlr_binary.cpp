// Decodes an OpenLR binary line location: it is refused with
// std::invalid_argument, or gives two or more points in range, each with
// its bearing known, and offsets that are numbers no larger than the
// distances they are measured on.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "fuzz_support.h"
#include "navigation/veldspire_openlr.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  double positive = -1;
  double negative = -1;
  std::vector<LRPoint> points;
  try {
    points = OpenLR::DecodeLineLocation(bytes, positive, negative);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  VELDSPIRE_FUZZ_CHECK(size >= 16 && (data[0] & 0x7F) == 0x0B);
  VELDSPIRE_FUZZ_CHECK(points.size() >= 2);
  for (const LRPoint& point : points) {
    VELDSPIRE_FUZZ_CHECK(std::fabs(point.Position.x) <= 180 && std::fabs(point.Position.y) <= 90);
    VELDSPIRE_FUZZ_CHECK(point.BearingKnown && point.Bearing >= 0 && point.Bearing < 360);
  }
  VELDSPIRE_FUZZ_CHECK(positive >= 0 && positive <= points.front().DistanceToNextPoint);
  VELDSPIRE_FUZZ_CHECK(negative >= 0 && negative <= points[points.size() - 2].DistanceToNextPoint);
  return 0;
}
