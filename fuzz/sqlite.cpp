// Opens an SQLite map database from the input's bytes and reads it back:
// layers, extent, objects by id, a spatial search over every layer with and
// without a condition, and a second connection for another thread.
#include <cstdint>
#include <memory>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "fuzz_support.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_sqlite_accessor.h"

using namespace VeldspireCore;
using VeldspireFuzz::MemoryFile;

namespace {

void Query(CMapDataBase& database) {
  database.Extent();
  for (uint64_t id : {uint64_t(1), uint64_t(2), uint64_t(3), uint64_t(1) << 40, ~uint64_t(0)}) {
    try {
      std::unique_ptr<MapObject> object = database.LoadObjectById(id);
      VELDSPIRE_FUZZ_CHECK(object != nullptr);
    } catch (const Result&) {
    }
  }
  std::unique_ptr<CMapDataContext> context = database.NewContext();
  static const auto condition =
      std::make_shared<MapDataCondition>(std::vector<MapObjectTest>{MapObjectTest(String("@type == 1"), 0, 0)});
  size_t budget = 300;
  for (size_t layer = 0; layer < database.Layers() && budget > 0; layer++) {
    for (bool conditional : {false, true}) {
      LayerDataParam request;
      request.layer = *database.LayerName(layer);
      request.clipRegion = ClipRegion(database.MapBorderExtent());
      if (conditional) request.condition = condition;
      try {
        if (!context->Search(request)) continue;
        while (budget > 0) {
          std::unique_ptr<MapObject> object = context->Next();
          if (!object) break;
          budget--;
        }
      } catch (const Result&) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CSqliteAccessor accessor;
  MemoryFile file(data, size);
  std::unique_ptr<CMapDataBase> database;
  try {
    database = accessor.NewDataBase(file.Path().c_str());
  } catch (const Result& result) {
    VELDSPIRE_FUZZ_CHECK(result.Code() != KErrorNone);
    return 0;
  }
  VELDSPIRE_FUZZ_CHECK(database != nullptr);
  try {
    Query(*database);
  } catch (const Result&) {
  }
  try {
    std::unique_ptr<CMapDataBase> copy = database->ThreadSafeCopy(false);
    VELDSPIRE_FUZZ_CHECK(copy && copy->Layers() == database->Layers());
  } catch (const Result&) {
  }
  return 0;
}
