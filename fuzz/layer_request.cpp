// Reads layer requests in their wire forms (several layers, one layer, or
// the grid record of older data), writes what was read and reads it again:
// writing the second reading must give the same bytes. The condition of
// each request is matched against a sample object.
//
// Input: form (0: several layers, 1: one layer, 2: grid record), then data.
#include <cstdint>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "fuzz_objects.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"

using namespace VeldspireCore;
using VeldspireFuzz::FuzzInput;

namespace {

void Match(const LayerDataParam& request) {
  if (!request.condition) return;
  const MapObject& road = VeldspireFuzz::SampleRoad();
  request.condition->MatchedStyleIndex(road, nullptr, road.Projection().get());
  request.condition->AllTestsFail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t form = input.TakeByte() % 3;
  MemoryInputStream stream(input.Data(), input.Size());
  try {
    if (form == 0) {
      MultiLayerDataParam requests;
      requests.Read(stream);
      for (const LayerDataParam& request : requests.items) Match(request);
      VeldspireFuzz::CheckWrittenReadsBack(requests);
    } else if (form == 1) {
      const LayerDataParam request(stream);
      Match(request);
      VeldspireFuzz::CheckWrittenReadsBack(request);
    } else {
      OLD::TMapGrid grid;
      grid.Read(stream);
      VeldspireFuzz::CheckWrittenReadsBack(grid);
    }
  } catch (const Result&) {
  }
  return 0;
}
