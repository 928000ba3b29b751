// Reading VDM1 test files back.
#include "support/veldspire_vdm1_read.h"

#include <ostream>

#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"

using namespace VeldspireCore;

namespace VeldspireTest {

std::unique_ptr<CType1MapDataBase> OpenVdm1(const Vdm1File& file) {
  return std::make_unique<CType1MapDataBase>(file.Stream());
}

std::unique_ptr<CType1MapDataBase> OpenVdm1(const Vdm1Writer& writer) { return OpenVdm1(writer.Write()); }

// Records are joined end to end with nothing between them, so the leaf's count is what says how
// many there are. With no objects the layer is still written, as a leaf of count 0.
Vdm1Writer Vdm1ObjectWriter(const std::vector<Vdm1Object>& objects, const std::string& layer) {
  Vdm1Writer writer;
  std::vector<uint8_t> records;
  for (const Vdm1Object& object : objects) {
    const std::vector<uint8_t> record = Vdm1ObjectRecord(object);
    records.insert(records.end(), record.begin(), record.end());
  }
  Vdm1Layer entry;
  entry.name = layer;
  entry.data = Vdm1TreeNode::Leaf(static_cast<uint32_t>(objects.size()), std::move(records));
  writer.layers.push_back(std::move(entry));
  return writer;
}

// Without an allocator the objects are pulled from a search context until it yields null; with one
// the same item goes to LoadObjects as a list of one, and the callback collects what arrives.
std::vector<std::unique_ptr<MapObject>> Vdm1Load(CType1MapDataBase& db, const Vdm1Request& request,
                                                 std::shared_ptr<MapDataStackAllocator> allocator) {
  LayerDataParam item;
  item.layer = String(request.layer);
  // Only a non-empty rectangle sets a clip region. Vdm1TileLayerCounts passes Rect() and relies on
  // this to count a whole layer.
  if (!request.clip.IsEmpty()) item.clipRegion = ClipRegion(request.clip);
  // The request keeps this and the purpose as plain integers, cast here unchecked, so a caller
  // must pass values the enums know.
  item.clipOperation = static_cast<TMapDataClipOperation>(request.clipOperation);
  item.scaleDenominator = request.scaleDenominator;
  item.purpose = static_cast<MapObjectPurpose>(request.purpose);
  item.condition = request.condition;
  item.headerTest = request.headerTest;
  item.drawnArea = request.drawnArea;
  item.labelsBeyond = request.labelsBeyond;
  std::vector<std::unique_ptr<MapObject>> objects;
  if (allocator) {
    MultiLayerDataParam multi;
    multi.items.push_back(std::move(item));
    db.LoadObjects(
        [&objects](std::unique_ptr<MapObject> object) {
          objects.push_back(std::move(object));
          return true;
        },
        multi, nullptr, std::move(allocator));
    // The item has been moved from by now, so this branch must not fall through to the search
    // below.
    return objects;
  }
  std::unique_ptr<CMapDataContext> context = db.NewContext();
  // A search that reports false gives an empty result, which a caller cannot tell from a layer
  // where nothing matched.
  if (!context->Search(item)) return objects;
  while (std::unique_ptr<MapObject> object = context->Next()) objects.push_back(std::move(object));
  return objects;
}

Vdm1Request Vdm1ClipRequest(const Rect& clip, const std::string& layer) {
  Vdm1Request request;
  request.layer = layer;
  request.clip = clip;
  return request;
}

// Each layer is read twice: once through Vdm1Load without a clip, counting what is not a point,
// and once with the vector tile purpose, counting whatever arrives. For three roads and two points
// the counts agree at 3 when the tile load leaves out just the points.
std::map<std::string, Vdm1TileLayerCount> Vdm1TileLayerCounts(CType1MapDataBase& db) {
  std::map<std::string, Vdm1TileLayerCount> counts;
  const std::unique_ptr<MapMetaData> meta = db.MetaData();
  for (const std::string& layer : meta->layerNames) {
    // Looking the layer up creates its entry at zero, so a layer without objects is still in the
    // result. The reference stays valid while later layers are added, as std::map does not move
    // its elements.
    Vdm1TileLayerCount& count = counts[layer];
    for (const std::unique_ptr<MapObject>& object : Vdm1Load(db, Vdm1ClipRequest(Rect(), layer)))
      count.shapes += object->Type() != MapObjectType::Point ? 1 : 0;
    MultiLayerDataParam request;
    LayerDataParam& item = request.items.emplace_back();
    item.layer = String(layer);
    item.purpose = KPurposeVectorTiles;
    db.LoadObjects(
        [&count](std::unique_ptr<MapObject>) {
          count.forTiles++;
          return true;
        },
        request, nullptr, nullptr);
  }
  return counts;
}

void PrintTo(const Vdm1TileLayerCount& count, std::ostream* out) {
  *out << count.shapes << " lines and polygons, " << count.forTiles << " for map tiles";
}

// The points are copied out as values, so the result can be compared after the object is gone.
// Closed flags are not kept: a line and a polygon with the same points give equal geometry.
std::vector<std::vector<Point>> Vdm1Geometry(const MapObject& object) {
  std::vector<std::vector<Point>> geometry;
  for (size_t i = 0; i < object.Contours(); i++) {
    const ContourView contour = object.ContourByIndex(i);
    std::vector<Point>& points = geometry.emplace_back();
    for (size_t j = 0; j < contour.Points(); j++) points.push_back(contour.Point(j).ToPoint());
  }
  return geometry;
}

// An object without a label still takes an entry, so entry i belongs to object i.
std::vector<std::string> Vdm1Labels(const std::vector<std::unique_ptr<MapObject>>& objects) {
  std::vector<std::string> labels;
  for (const auto& object : objects) labels.push_back(object->Label().CreateUtf8String());
  return labels;
}

}  // namespace VeldspireTest
