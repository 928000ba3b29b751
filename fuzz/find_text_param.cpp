// Reads text-search parameters in their wire form (as the online map server
// receives them), writes what was read and reads it again: the texts, the
// lists, the method and a rectangular clip must come back, and the bytes
// too unless the clip's outline was simplified on reading. The parameters
// read then search a small in-memory map and are matched against a sample
// object.
//
// Input: the wire form.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_map_object_match.h"
#include "fuzz_objects.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"

using namespace VeldspireCore;

namespace {

// A map holding the sample road in its own layer and a copy in "road/minor".
CMemoryMapDataBase& SampleMap() {
  static CMemoryMapDataBase* const map = [] {
    auto* db = new CMemoryMapDataBase();
    const CBasicMapObject& road = VeldspireFuzz::SampleRoad();
    for (const char* layer : {"road", "road/minor"}) {
      uint64_t id = 0;
      db->InsertMapObject(road.Type(), String(layer), road, road.StringAttributes(), road.FeatureInfo(), id, false);
    }
    return db;
  }();
  return *map;
}

void CheckReadsBack(const FindTextParam& first) {
  const std::vector<uint8_t> written = VeldspireFuzz::Written(first);
  MemoryInputStream again(written.data(), written.size());
  FindTextParam second;
  second.Read(again);
  VELDSPIRE_FUZZ_CHECK(again.AtEnd());
  VELDSPIRE_FUZZ_CHECK(second.text == first.text);
  VELDSPIRE_FUZZ_CHECK(second.layers == first.layers);
  VELDSPIRE_FUZZ_CHECK(second.attributes == first.attributes);
  VELDSPIRE_FUZZ_CHECK(second.method == first.method);
  if (first.clip.IsRectangular()) {
    VELDSPIRE_FUZZ_CHECK(second.clip.IsRectangular());
    VELDSPIRE_FUZZ_CHECK(second.clip.Rect() == first.clip.Rect());
  }
  // An outline kept as it was read comes back alike, and so do the bytes.
  if (first.clip.Outline().PointCount() <= ClipRegion::KMaxPoints &&
      VeldspireFuzz::Written(ClipRegion(first.clip.Outline()).Outline()) ==
          VeldspireFuzz::Written(first.clip.Outline()))
    VELDSPIRE_FUZZ_CHECK(VeldspireFuzz::Written(second) == written);
}

void Search(const FindTextParam& param) {
  size_t budget = 16;
  SampleMap().FindText([&budget](std::unique_ptr<MapObject>) { return --budget > 0; }, param,
                       std::chrono::system_clock::now() + std::chrono::seconds(1));
  const MapObject& road = VeldspireFuzz::SampleRoad();
  const String attributes = param.attributes.empty() ? String() : param.attributes.front();
  for (const bool inText : {false, true}) {
    const MapObjectMatch match = road.Match(param.text, param.method, &attributes, inText);
    VELDSPIRE_FUZZ_CHECK(match.start <= match.end && match.end <= match.value.Length());
  }
  const int32_t grade = road.MatchType(param.text, nullptr);
  VELDSPIRE_FUZZ_CHECK(grade >= 0 && grade <= 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  FindTextParam param;
  try {
    param.Read(stream);
  } catch (const Result&) {
    return 0;
  }
  CheckReadsBack(param);
  try {
    Search(param);
  } catch (const Result&) {
  }
  return 0;
}
