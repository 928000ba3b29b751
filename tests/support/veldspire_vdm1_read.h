// Reading VDM1 test files back: opening the bytes of a writer, loading the
// objects of one layer request, and the geometry of an object as plain
// points for comparisons.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_stack_allocator.h"
#include "vdm1/veldspire_vdm1_writer.h"

namespace VeldspireCore {
class CType1MapDataBase;
class MapDataCondition;
class MapObject;
}  // namespace VeldspireCore

namespace VeldspireTest {

std::unique_ptr<VeldspireCore::CType1MapDataBase> OpenVdm1(const Vdm1File& file);
std::unique_ptr<VeldspireCore::CType1MapDataBase> OpenVdm1(const Vdm1Writer& writer);

// One layer named `layer` holding the objects, in order, in one leaf.
Vdm1Writer Vdm1ObjectWriter(const std::vector<Vdm1Object>& objects, const std::string& layer = "test");

// What one layer request asks for.
struct Vdm1Request {
  std::string layer = "test";
  VeldspireCore::Rect clip;  // empty: the whole layer
  uint32_t purpose = 0;
  uint32_t clipOperation = 0;
  int32_t scaleDenominator = 0;
  std::shared_ptr<VeldspireCore::MapDataCondition> condition;
  std::function<bool(const VeldspireCore::MapObject&)> headerTest;
  VeldspireCore::Rect drawnArea;  // empty: every object
  bool labelsBeyond = true;
};

// The objects the request yields, through a search context; with an
// allocator the database makes stack objects in it, which must not outlive
// it.
std::vector<std::unique_ptr<VeldspireCore::MapObject>> Vdm1Load(
    VeldspireCore::CType1MapDataBase& db, const Vdm1Request& request = {},
    std::shared_ptr<VeldspireCore::MapDataStackAllocator> allocator = nullptr);
// A request for the objects of the layer that meet the rectangle.
Vdm1Request Vdm1ClipRequest(const VeldspireCore::Rect& clip, const std::string& layer = "test");

// For each layer of the map, its objects other than points, and how many
// objects the loader gives map tiles (purpose 1, the whole map), which
// read every line and polygon and no point.
struct Vdm1TileLayerCount {
  size_t shapes = 0;
  size_t forTiles = 0;
  friend bool operator==(const Vdm1TileLayerCount&, const Vdm1TileLayerCount&) = default;
};
void PrintTo(const Vdm1TileLayerCount& count, std::ostream* out);
std::map<std::string, Vdm1TileLayerCount> Vdm1TileLayerCounts(VeldspireCore::CType1MapDataBase& db);

// Every contour's points.
std::vector<std::vector<VeldspireCore::Point>> Vdm1Geometry(const VeldspireCore::MapObject& object);
// The label of each object as UTF-8, in order.
std::vector<std::string> Vdm1Labels(const std::vector<std::unique_ptr<VeldspireCore::MapObject>>& objects);

}  // namespace VeldspireTest
