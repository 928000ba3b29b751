/*
 * Builds small road maps and route tables for tests and turns route graphs into text that can be
 * compared. A RoadMapSpec becomes a map through SourceMap or StoredMap, a CRouteInfo is made on
 * that map, and WrittenTables splits its serialised form into two tables. Those can go back into a
 * map through StoredMap or StoredRoadMapFileBytes. GraphDump prints arcs between the graph's own
 * nodes in one direction, so that graphs can be compared as strings, and TableBytes assembles
 * table bytes by hand.
 */
#include "support/veldspire_route_info2_fixtures.h"

#include <algorithm>
#include <numbers>
#include <sstream>

#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "routing/veldspire_road_type.h"

using namespace VeldspireCore;
using namespace VeldspireCore::AStar;

namespace VeldspireTest {

RoadMapSpec RouteTableTown() {
  constexpr int32_t b = 100000;
  constexpr int32_t h = 3200;
  // The junction (103200, 100000): A ends here, B and Heavy start here, and the point object lies
  // on it. Heavy's far end (109600, 100000) is the second meeting place, where Link starts and
  // Back ends. The coordinates have to stay exactly equal for the ends to coincide.
  const Point j{b + h, b};
  const uint32_t residential = FeatureInfo(FeatureType(9)).RawValue();
  const uint32_t link = FeatureInfo(FeatureType(1)).RawValue() | FeatureInfo::KOneWay;
  RoadMapSpec spec;
  // A and B carry the same id 3 with the kinds 0 and 2, so their _R texts differ only in the
  // second unit.
  spec.roads = {{"A", {{b, b}, {b + h / 2, b + 50}, j}, {"_R=" + Restriction(3, 0)}, residential},
                {"B", {j, {b + h, b + h}}, {"_R=" + Restriction(3, 2)}, residential},
                {"Heavy",
                 {j, {b + 2 * h, b + 10}, {b + 3 * h, b}},
                 {"_maxweight=7.5"},
                 residential | FeatureInfo::KOtherAccessRestricted},
                {"Link", {{b + 3 * h, b}, {b + 3 * h, b - h}}, {}, link},
                {"Back", {{b + 3 * h, b + h}, {b + 3 * h, b}}, {}, residential}};
  spec.points = {{"", {j}, {}, FeatureInfo(ThreeLetterFeatureType("trf")).RawValue()}};
  return spec;
}

std::vector<uint8_t> RouteTableFuzzInput(const std::vector<uint8_t>& table10,
                                         const std::optional<std::vector<uint8_t>>& table12) {
  // Reserved first: gcc's optimiser warns of a copy past the three bytes of
  // the header (-Warray-bounds) when the insert grows it.
  std::vector<uint8_t> input;
  input.reserve(3 + table10.size() + (table12 ? table12->size() : 0));
  // The flag tells an absent table12 from one that is present but empty, as both add no bytes at
  // the end.
  input.push_back(uint8_t(table12 ? 1 : 0));
  // The length of table10, high byte first, marks where table12 begins: 300 bytes give 1 and 44.
  // Two bytes hold at most 65535, so table10 must not be longer.
  input.push_back(uint8_t(table10.size() >> 8));
  input.push_back(uint8_t(table10.size()));
  input.insert(input.end(), table10.begin(), table10.end());
  if (table12) input.insert(input.end(), table12->begin(), table12->end());
  return input;
}

// Encodes each unit as UTF-8 in one to three bytes, for example 0x35 as "5" and 0x80 as C2 80.
// Units must stay below 0x10000, as there is no four-byte form here, and surrogate values are
// encoded like other units.
std::string Units(const std::vector<uint32_t>& units) {
  std::string text;
  for (uint32_t u : units) {
    if (u < 0x80) {
      text += char(u);
    } else if (u < 0x800) {
      text += char(0xC0 | (u >> 6));
      text += char(0x80 | (u & 0x3F));
    } else {
      text += char(0xE0 | (u >> 12));
      text += char(0x80 | ((u >> 6) & 0x3F));
      text += char(0x80 | (u & 0x3F));
    }
  }
  return text;
}

// Packs the id above the three bits of the kind and spreads the value over two units of 15 bits
// each, high part first. The lowest bit of both units is set, so neither is zero and the text
// holds no null character. Id 3 with kind 2 gives 26, hence the units 1 and 53. The kind must be
// below 8, or it runs into the id, and the whole value below 2^30, so that the first unit fits 16
// bits.
std::string Restriction(uint32_t id, uint32_t kind) {
  const uint32_t value = id * 8 + kind;
  return Units({((value >> 15) << 1) | 1, ((value & 0x7FFF) << 1) | 1});
}

Vdm1Object TerrainRaster(const Rect& bounds, const std::vector<int>& heights) {
  Vdm1Object raster;
  raster.type = 3;
  raster.bounds = bounds;
  raster.array.bytesPerValue = 2;
  raster.array.width = int(heights.size());
  raster.array.height = 2;
  // Both rows hold the same heights, so the values change only along the width. Each height takes
  // two bytes, high byte first, with negative ones in two's complement: 300 becomes 1 and 44, -1
  // becomes 255 and 255.
  for (int row = 0; row < 2; row++) {
    for (int h : heights) {
      raster.array.values.push_back(uint8_t(uint16_t(h) >> 8));
      raster.array.values.push_back(uint8_t(h & 0xFF));
    }
  }
  return raster;
}

StoredTables WrittenTables(const CRouteInfo& graph) {
  MemoryOutputStream stream;
  int64_t offset = 0;
  // Both tables go into one stream; offset receives the position at which the second begins and is
  // the split point below.
  graph.WriteSerialized(stream, offset);
  const std::vector<uint8_t>& bytes = stream.Bytes();
  return {std::vector<uint8_t>(bytes.begin(), bytes.begin() + offset),
          std::vector<uint8_t>(bytes.begin() + offset, bytes.end())};
}

std::unique_ptr<CMapDataBase> StoredMap(RoadMapSpec spec, const std::vector<uint8_t>& table10,
                                        const std::optional<std::vector<uint8_t>>& table12, uint16_t major,
                                        uint16_t minor) {
  // Always two tables, so that the objects keep their places (their ids)
  // whatever the tables hold.
  spec.routeTables.push_back({10, table10});
  // An absent table12 puts the empty table of type 13 in its place, while a present but empty one
  // is still stored as type 12.
  spec.routeTables.push_back(table12 ? Vdm1RawTable{12, *table12} : Vdm1EmptyRouteTable(13));
  Vdm1Writer writer = Vdm1RoadMapWriter(spec);
  writer.majorVersion = major;
  writer.minorVersion = minor;
  return std::make_unique<CType1MapDataBase>(writer.Write().Stream());
}

std::unique_ptr<CMapDataBase> SourceMap(const RoadMapSpec& spec, uint16_t major, uint16_t minor) {
  // One zero byte stands in each table, so the map has the same two table objects as one from
  // StoredMap, and its objects have the same ids for the same spec.
  return StoredMap(spec, {0}, std::vector<uint8_t>{0}, major, minor);
}

std::unique_ptr<CRouteInfo> StoredGraph(CMapDataBase& db) {
  return std::make_unique<CRouteInfo>(nullptr, std::vector<CMapDataBase*>{&db}, true, false, nullptr, nullptr);
}

TableBytes& TableBytes::U(uint64_t value) {
  m_stream.WriteUint(value);
  return *this;
}
TableBytes& TableBytes::I(int64_t value) {
  m_stream.WriteInt(value);
  return *this;
}
TableBytes& TableBytes::F(float value) {
  m_stream.WriteFloat(value);
  return *this;
}
TableBytes& TableBytes::Arc(uint32_t end, uint32_t length, uint32_t routeInfo, uint64_t id, uint32_t first,
                            uint32_t count, uint32_t set) {
  // Appends the fields in exactly this order, with two zero floats between count and set. Each
  // call returns the same object, so the bytes follow the order of the chain.
  return U(end).U(length).U(routeInfo).U(id).U(first).U(count).F(0).F(0).U(set);
}

namespace {

// Turns an angle by half a circle rather than rounding it. Input from -pi to pi stays in that
// range: 0 becomes -pi, and -pi / 2 becomes pi / 2.
float Round(float angle) { return angle < 0 ? angle + std::numbers::pi_v<float> : angle - std::numbers::pi_v<float>; }

std::string NodeName(const CRouteInfo& graph, const CNode* node) {
  const auto& nodes = graph.Nodes();
  // A node's number is its distance from the start of the node array. Extra nodes live outside
  // that array and are searched one by one, giving names such as x0; a node found in neither place
  // prints as "?".
  if (node >= nodes.data() && node < nodes.data() + nodes.size()) return std::to_string(node - nodes.data());
  for (size_t i = 0; i < graph.ExtraNodes().size(); i++)
    if (graph.ExtraNodes()[i]->Node.get() == node) return std::string("x").append(std::to_string(i));
  return "?";
}

std::string ArcText(const CRouteInfo& graph, const TArc& arc) {
  // Seen from the lower-numbered node, as the table stores it.
  const CNode* first = graph.Nodes().data();
  const CNode* last = first + graph.Nodes().size();
  auto inGraph = [&](const CNode* node) { return node >= first && node < last; };
  // An arc from node 5 to node 2 is printed as 2-5, with the reverse road type and with its two
  // angles swapped and turned by half a circle. Arcs that touch an extra node, and loops, keep
  // their own direction.
  const bool turned = inGraph(arc.StartNode) && inGraph(arc.EndNode) && arc.EndNode < arc.StartNode;
  const auto& types = *graph.RoadTypes();
  const Router::TExtendedRoadType& type = types[turned ? types[arc.RoadType].ReverseIndex : arc.RoadType];
  const Router::TExtendedRoadType& reverse = types[type.ReverseIndex];
  // The stream's default precision shows floating values with six significant digits, so smaller
  // differences do not appear in the text.
  std::ostringstream text;
  text << NodeName(graph, turned ? arc.EndNode : arc.StartNode) << "-"
       << NodeName(graph, turned ? arc.StartNode : arc.EndNode) << " len " << arc.Length << " word " << type.RouteInfo
       << " reverse " << reverse.RouteInfo << " weight " << type.MaxWeight << " flags " << int(type.Flags) << " id "
       << arc.ObjectId << " points " << arc.FirstPoint << "+" << arc.PointCount << " angles "
       << (turned ? Round(arc.EndAngle) : arc.StartAngle) << " " << (turned ? Round(arc.StartAngle) : arc.EndAngle)
       << " set " << arc.RestrictionSet;
  return text.str();
}

}  // namespace

std::string GraphDump(const CRouteInfo& graph, bool attachmentOrder) {
  std::ostringstream text;
  for (size_t i = 0; i < graph.Nodes().size(); i++) {
    const CNode& node = graph.Nodes()[i];
    text << "node " << i << " " << node.Point.x << "," << node.Point.y << " " << node.Longitude << "," << node.Latitude
         << " flags " << int(node.Flags) << ":";
    std::vector<std::string> arcs;
    for (const TArc* arc : node.Arcs) arcs.push_back(ArcText(graph, *arc));
    // Sorting hides the order in which arcs were attached to the node, so graphs that differ only
    // in that give the same text; attachmentOrder keeps the order visible.
    if (!attachmentOrder) std::sort(arcs.begin(), arcs.end());
    for (const std::string& arc : arcs) text << " [" << arc << "]";
    text << "\n";
  }
  std::vector<std::string> arcs;
  for (const TArc& arc : graph.Arcs()) arcs.push_back(ArcText(graph, arc));
  std::sort(arcs.begin(), arcs.end());
  for (const std::string& arc : arcs) text << "arc " << arc << "\n";
  // Sets keep their stored order, because the arcs above refer to them by number.
  for (const auto& set : graph.RestrictionSets()) {
    text << "set";
    for (uint32_t v : set) text << " " << v;
    text << "\n";
  }
  text << "extra " << graph.ExtraNodes().size() << " split " << graph.SplitPoints().size() << "\n";
  return text.str();
}

std::vector<uint8_t> StoredRoadMapFileBytes(RoadMapSpec spec) {
  // The source map is made before any table is added to spec. The two tables then take the places
  // that SourceMap filled with its own, so object ids taken from the source map still fit the
  // written file.
  auto source = SourceMap(spec);
  VeldspireCore::AStar::CRouteInfo graph(nullptr, std::vector<VeldspireCore::CMapDataBase*>{source.get()}, false, true,
                                         nullptr, nullptr);
  const StoredTables tables = WrittenTables(graph);
  spec.routeTables.push_back({10, tables.table10});
  spec.routeTables.push_back({12, tables.table12});
  return Vdm1RoadMapWriter(spec).Write().bytes;
}

}  // namespace VeldspireTest
