// Reads a condition tree in its wire form, matches it against a sample
// object in both ways the engine offers (with the object, and with its
// parts), and checks that writing it and reading it again keeps its tests.
#include <cstdint>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_objects.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_condition.h"

using namespace VeldspireCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  try {
    const MapDataCondition condition(stream);
    const MapObject& road = VeldspireFuzz::SampleRoad();
    try {
      condition.MatchedStyleIndex(road, nullptr, road.Projection().get());
    } catch (const Result&) {
    }
    try {
      condition.MatchedStyleIndex(road.Id(), road.Type(), *road.LayerName(), road.FeatureInfo(),
                                  road.StringAttributes(), Rect(0, 0, 32000, 16000));
    } catch (const Result&) {
    }
    condition.AllTestsFail();

    const MapDataCondition second = VeldspireFuzz::CheckWrittenReadsBack(condition);
    VELDSPIRE_FUZZ_CHECK(second.Tests().size() == condition.Tests().size());
  } catch (const Result&) {
  }
  return 0;
}
