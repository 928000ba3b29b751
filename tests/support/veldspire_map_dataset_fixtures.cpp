/*
 * Builds small map data sets and map files for tests and reads a layer back in a fixed order.
 * MakeMemoryMapDataSet joins a new engine to an in-memory database, LayerObjects lists what a
 * layer of a map holds, and Vdm1MapFile writes a one-polygon map to a temporary file.
 */
#include "support/veldspire_map_dataset_fixtures.h"

#include <algorithm>

#include "base/veldspire_string.h"
#include "framework/veldspire_framework_engine.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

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
  // Sorting by id lets tests compare by position without depending on the order in which the
  // search delivers objects.
  std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a->Id() < b->Id(); });
  return objects;
}

std::unique_ptr<TempFile> Vdm1MapFile(const std::string& layer, const Rect& extent, const std::string& dataSetName,
                                      const Vdm1Projection* projection) {
  Vdm1Object polygon;
  polygon.type = 2;
  polygon.contours = {
      {{extent.minX, extent.minY}, {extent.maxX, extent.minY}, {extent.maxX, extent.maxY}, {extent.minX, extent.maxY}}};
  Vdm1Writer writer = Vdm1ObjectWriter({polygon}, layer);
  // The file's own extent is set to the polygon's, so the polygon fills the map exactly.
  writer.global->extent = extent;
  writer.global->name = dataSetName;
  // Without a projection the writer keeps the one it starts with.
  if (projection) writer.projection = *projection;
  return std::make_unique<TempFile>(writer.Write().bytes);
}

}  // namespace VeldspireTest
