// Reads street-search parameters in their wire form (as the online map
// server receives them), writes what was read and reads it again: the
// texts, the method and a rectangular clip must come back, and the bytes
// too unless the clip's outline was simplified on reading. The parameters
// read then search a small in-memory map of a village, its streets and
// numbered houses.
//
// Input: the wire form.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_find_param.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"

using namespace VeldspireCore;

namespace {

// Upton, a village point, with High Street in two pieces and houses 1 to
// 9 beside it (5 missing), and a post-code area.
CMemoryMapDataBase& VillageMap() {
  static CMemoryMapDataBase* const map = [] {
    auto* db = new CMemoryMapDataBase();
    const auto add = [db](MapObjectType type, const char* layer, std::vector<Point> points, FeatureInfo info,
                          const String& attributes) {
      CBasicMapObject object(RefCountedString(layer), type, nullptr, 0);
      Contour& contour = object.AppendContour();
      for (const Point& p : points) contour.AppendPoint(OutlinePoint(p));
      contour.SetClosed(type == MapObjectType::Polygon);
      uint64_t id = 0;
      db->InsertMapObject(type, String(layer), object, attributes, info, id, false);
    };
    add(MapObjectType::Point, "place/village", {Point(0, 0)}, FeatureInfo(ThreeLetterFeatureType("vil")),
        String("Upton"));
    add(MapObjectType::Polygon, "postcode", {Point(-9000, -9000), Point(9000, -9000), Point(9000, 9000)},
        FeatureInfo(ThreeLetterFeatureType("pco")), String(std::string("UP1 1AA\0pco=UP1 1AA", 19)));
    for (int piece = 0; piece < 2; piece++)
      add(MapObjectType::Line, "road/minor", {Point(-3200 + 3200 * piece, 1000), Point(3200 * piece, 1000)},
          FeatureInfo(FeatureType(10)), String("High Street"));
    for (int number = 1; number < 10; number += 2) {
      if (number == 5) continue;
      const int32_t x = -3000 + 700 * number;
      add(MapObjectType::Polygon, "building", {Point(x, 1400), Point(x + 200, 1400), Point(x + 200, 1600)},
          FeatureInfo(ThreeLetterFeatureType("bui")),
          String(std::string(1, '\0') + "addr:housenumber=" + std::to_string(number)));
    }
    return db;
  }();
  return *map;
}

void CheckReadsBack(const FindStreetsParam& first) {
  const std::vector<uint8_t> written = VeldspireFuzz::Written(first);
  MemoryInputStream again(written.data(), written.size());
  FindStreetsParam second;
  second.Read(again);
  VELDSPIRE_FUZZ_CHECK(again.AtEnd());
  VELDSPIRE_FUZZ_CHECK(second.building == first.building);
  VELDSPIRE_FUZZ_CHECK(second.street == first.street);
  VELDSPIRE_FUZZ_CHECK(second.city == first.city);
  VELDSPIRE_FUZZ_CHECK(second.postCode == first.postCode);
  VELDSPIRE_FUZZ_CHECK(second.method == first.method);
  if (first.clip.IsRectangular()) {
    VELDSPIRE_FUZZ_CHECK(second.clip.IsRectangular());
    VELDSPIRE_FUZZ_CHECK(second.clip.Rect() == first.clip.Rect());
  }
  if (first.clip.Outline().PointCount() <= ClipRegion::KMaxPoints &&
      VeldspireFuzz::Written(ClipRegion(first.clip.Outline()).Outline()) ==
          VeldspireFuzz::Written(first.clip.Outline()))
    VELDSPIRE_FUZZ_CHECK(VeldspireFuzz::Written(second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  FindStreetsParam param;
  try {
    param.Read(stream);
  } catch (const Result&) {
    return 0;
  }
  CheckReadsBack(param);
  const AbbreviationDictionary dictionary;
  size_t budget = 16;
  try {
    VillageMap().FindStreets(
        [&budget](std::unique_ptr<MapObject> object) {
          VELDSPIRE_FUZZ_CHECK(object != nullptr);
          return --budget > 0;
        },
        param, dictionary);
  } catch (const Result&) {
  }
  return 0;
}
