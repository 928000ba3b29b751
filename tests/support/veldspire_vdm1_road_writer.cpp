/*
 * Turns plain descriptions of roads and points into a VDM1 writer for a whole road map. Each
 * feature becomes an object record, then an item tagged with its index, and a layer's items are
 * laid out as a tree over the map's extent. The road layer comes first, even when empty, followed
 * by junctions and terrain if there are some. Route tables are passed on as the caller gave them,
 * so an empty one made here reaches a file only through the spec.
 */
#include "support/veldspire_vdm1_road_writer.h"

#include <stdexcept>
#include <utility>

namespace VeldspireTest {

namespace {

// One point gives type 0, two or more give type 1, and the points form a single contour either
// way.
Vdm1Object FeatureObject(const MapFeature& feature) {
  if (feature.points.empty()) throw std::logic_error("a feature has at least one point");
  Vdm1Object object;
  object.type = feature.points.size() == 1 ? 0 : 1;
  object.contours = {feature.points};
  object.integerAttribute = feature.featureWord;
  object.attributes = Vdm1Attributes(feature.label, feature.attributes);
  return object;
}

}  // namespace

std::vector<Vdm1Item> Vdm1FeatureItems(const std::vector<MapFeature>& features) {
  std::vector<Vdm1Item> items;
  for (size_t i = 0; i < features.size(); i++) items.push_back(Vdm1MakeItem(int32_t(i), FeatureObject(features[i])));
  return items;
}

Vdm1Layer Vdm1ItemLayer(const std::string& name, std::vector<Vdm1Item> items, const VeldspireCore::Rect& extent,
                        size_t leafSize) {
  Vdm1Layer layer;
  layer.name = name;
  layer.data = Vdm1BuildTree(std::move(items), extent, leafSize, false);
  return layer;
}

Vdm1RawTable Vdm1EmptyRouteTable(uint16_t kind, int positionWidth) {
  Vdm1RouteSubTable sub;
  sub.profile = Vdm1ProfileXml("car");
  switch (kind) {
    case 11:
    case 14:
    case 16:
      return {kind, Vdm1RouteTableCH({sub}, positionWidth, kind == 16)};
    case 15:
    case 17:
      return {kind, Vdm1RouteTableTECH({sub}, positionWidth, 0, 1, kind == 17)};
    case 18:
      return {kind, Vdm1RouteTableCompact(8, 0, std::nullopt, positionWidth)};
    default:
      // Kinds without a case above get 16 filler bytes, whatever the position width.
      return {kind, std::vector<uint8_t>(16, 0xDD)};
  }
}

Vdm1Writer Vdm1RoadMapWriter(const RoadMapSpec& spec) {
  Vdm1Writer writer;
  if (spec.extent) writer.global->extent = *spec.extent;
  // Read back after the override, so that the trees of all layers span the same rectangle as the
  // global table states.
  const VeldspireCore::Rect extent = writer.global->extent;
  writer.layers.push_back(Vdm1ItemLayer(spec.roadLayer, Vdm1FeatureItems(spec.roads), extent, spec.leafSize));
  if (!spec.points.empty())
    writer.layers.push_back(Vdm1ItemLayer(KJunctionLayer, Vdm1FeatureItems(spec.points), extent, spec.leafSize));
  if (!spec.terrain.empty()) {
    std::vector<Vdm1Item> items;
    for (size_t i = 0; i < spec.terrain.size(); i++) items.push_back(Vdm1MakeItem(int32_t(i), spec.terrain[i]));
    writer.layers.push_back(Vdm1ItemLayer("terrain-height-metres", std::move(items), extent, spec.leafSize));
  }
  writer.extraTables = spec.routeTables;
  // Header flag bit 0: the roads' drive-on-the-left bits are meaningful.
  if (spec.drivingSideKnown) writer.flags |= 1;
  return writer;
}

}  // namespace VeldspireTest
