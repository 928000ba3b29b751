#include "support/veldspire_map_dataset_fixtures.h"

#include <algorithm>

#include "base/veldspire_string.h"
#include "framework/veldspire_framework_engine.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_memory_map_database.h"

using namespace VeldspireCore;

namespace VeldspireTest {

std::shared_ptr<FrameworkEngine> MakeFrameworkEngine() { return std::make_shared<FrameworkEngine>(String()); }

std::shared_ptr<FrameworkMapDataSet> MakeMemoryMapDataSet(std::shared_ptr<Projection> projection) {
  CWritableDataBaseParam param;
  param.projection = std::move(projection);
  return std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), std::make_unique<CMemoryMapDataBase>(param));
}

std::vector<std::unique_ptr<MapObject>> LayerObjects(CMapDataBase& map, const char* layer) {
  std::vector<std::unique_ptr<MapObject>> objects;
  map.FindInLayer(String(layer), ClipRegion(), objects, nullptr);
  std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a->Id() < b->Id(); });
  return objects;
}

}  // namespace VeldspireTest
