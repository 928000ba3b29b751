// Opens a VDM1 map file through its accessor and reads everything it
// describes: layers and their data sets at several scales, metadata, the
// extent in map units and degrees, strings, palettes, the route tables and
// a copy for another thread; then queries every layer over the whole map
// and reads its objects, runs exact, prefix and fuzzy text searches
// through the text index, and street searches (by name, in places and post
// codes, with house numbers) through the street index or, without one, the
// generic street search.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_address_relevance.h"
#include "find/veldspire_find_param.h"
#include "fuzz_support.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_accessor.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_string_table.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;

namespace {

// Reads the objects of every layer, at most a few hundred in all, through
// one context.
void QueryLayers(CMapDataBase& database) {
  std::unique_ptr<CMapDataContext> context = database.NewContext();
  const Rect extent = database.MapBorderExtent();
  size_t budget = 300;
  for (size_t layer = 0; layer < database.Layers() && budget > 0; layer++) {
    for (int scale : {0, 1000000}) {
      LayerDataParam request;
      request.layer = *database.LayerName(layer);
      request.clipRegion = ClipRegion(extent);
      request.scaleDenominator = scale;
      VeldspireFuzz::ReadFound(*context, request, budget, [&](const MapObject& object) {
        VELDSPIRE_FUZZ_CHECK(*object.LayerName() == *database.LayerName(layer));
      });
    }
  }
}

void ReadDescription(CType1MapDataBase& database) {
  const size_t layers = database.Layers();
  VELDSPIRE_FUZZ_CHECK(database.Type1Layers().size() == layers);
  for (size_t i = 0; i < layers; i++) {
    for (int scale : {0, 5000, 100000, 2000000000}) {
      const TDataSet set = database.GetLayerData(i, scale);
      if (set.IsEmpty()) continue;
      VELDSPIRE_FUZZ_CHECK(set.offset >= 0 && set.length >= 0);
      VELDSPIRE_FUZZ_CHECK(set.base + set.offset + set.length <= set.end);
    }
    database.LayerMayContainRoutableObjects(i);
    database.LayerContentTypeFlags(i);
  }
  database.GetLayerData(layers, 0);
  std::unique_ptr<MapMetaData> metadata = database.MetaData();
  VELDSPIRE_FUZZ_CHECK(metadata != nullptr);
  database.Extent();
  try {
    database.ExtentInDegrees();
  } catch (const Result&) {
  }
  if (const auto& strings = database.StringTable()) {
    const uint64_t count = strings->Count();
    for (uint64_t index : {uint64_t(0), uint64_t(1), count / 2, count - 1, count, count + 1}) {
      try {
        strings->Find(*database.Stream(), index);
      } catch (const Result&) {
      }
    }
  }
  if (const auto& palettes = database.Palettes()) {
    for (const auto& palette : *palettes) VELDSPIRE_FUZZ_CHECK(palette != nullptr);
  }
  for (int table = KRouteTableAStar; table <= KRouteTableTurnExpandedCompact; table++) {
    const CMapDataBase::TTableInfo info = database.TableInfo(table);
    VELDSPIRE_FUZZ_CHECK(info.start <= info.end);
    if (InputStream* stream = database.RouteInfoStream(table)) {
      try {
        stream->ReadUint32();
      } catch (const Result&) {
      }
    }
  }
}

// Text searches of every kind, each ending after a few dozen objects.
void SearchText(CMapDataBase& database) {
  using F = StringMatchMethodFlag;
  const struct {
    const char* text;
    StringMatchMethod method;
    const char* attribute;
  } searches[] = {
      {"object 1", StringMatchMethod::FoldCase, nullptr},
      {"o", StringMatchMethod(F::Prefix), nullptr},
      {"obiect 12", StringMatchMethod::Fuzzy, nullptr},
      {"objct", StringMatchMethod(F::Fuzzy, F::Prefix, F::FoldCase), nullptr},
      {"b1", StringMatchMethod::Loose, "ref"},
      {"b", StringMatchMethod(F::Prefix), "name:*"},
  };
  for (const auto& search : searches) {
    FindTextParam param;
    param.text = String(search.text);
    param.method = search.method;
    if (search.attribute) param.attributes.emplace_back(search.attribute);
    size_t found = 0;
    try {
      database.FindText(
          [&](std::unique_ptr<MapObject> object) {
            VELDSPIRE_FUZZ_CHECK(object != nullptr);
            return ++found < 40;
          },
          param, std::chrono::system_clock::now() + std::chrono::seconds(1));
    } catch (const Result& result) {
      VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
    }
  }
}

// Street searches of every kind, each ending after a few dozen objects;
// every object reported carries a rating whose unused bits are clear.
void SearchStreets(CMapDataBase& database) {
  const struct {
    const char* street;
    const char* city;
    const char* postCode;
    const char* building;
    StringMatchMethod method;
  } searches[] = {
      {"High Street", "", "", "", StringMatchMethod::Loose},
      {"object 1", "Object 2", "", "", StringMatchMethod::Loose},
      {"Mill Lane", "Upton", "UP0 1N", "7", StringMatchMethod::Loose},
      {"objct", "", "B1", "", StringMatchMethod::Fuzzy},
      {"a", "b", "c", "12a", StringMatchMethod(StringMatchMethodFlag::Prefix)},
  };
  const AbbreviationDictionary dictionary;
  for (const auto& search : searches) {
    FindStreetsParam param;
    param.street = String(search.street);
    param.city = String(search.city);
    param.postCode = String(search.postCode);
    param.building = String(search.building);
    param.method = search.method;
    size_t found = 0;
    try {
      database.FindStreets(
          [&](std::unique_ptr<MapObject> object) {
            VELDSPIRE_FUZZ_CHECK(object != nullptr);
            VELDSPIRE_FUZZ_CHECK((static_cast<uint64_t>(object->UserData()) >> 56) == 0);
            return ++found < 40;
          },
          param, dictionary);
    } catch (const Result& result) {
      VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<CMapDataBase> opened;
  try {
    CType1MapDataAccessor accessor;
    opened = accessor.NewDataBase(std::make_unique<VeldspireTest::ChunkedInputStream>(
        std::vector<uint8_t>(data, data + size), size % 3 == 0 ? 4096 : 61));
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
    return 0;
  }
  auto* database = dynamic_cast<CType1MapDataBase*>(opened.get());
  VELDSPIRE_FUZZ_CHECK(database != nullptr);
  ReadDescription(*database);
  try {
    std::unique_ptr<CMapDataBase> copy = database->ThreadSafeCopy(true);
    VELDSPIRE_FUZZ_CHECK(copy && copy->Layers() == database->Layers());
  } catch (const Result&) {
  }
  SearchText(*database);
  SearchStreets(*database);
  try {
    QueryLayers(*database);
  } catch (const Result&) {
  }
  return 0;
}
