/*
 * Copies the graph of a turn-expanded router into plain structures and writes such a graph as a
 * compact route table. CompactGraphFrom checks that the nodes come in pairs, so that road k
 * belongs to nodes 2k and 2k+1, and the writer relies on that numbering. Vdm1CompactGraphTable
 * builds one object record for each road, then calls CompactRouteData repeatedly, because the
 * route data holds the offsets of records that lie behind it. The options can replace counts and
 * one offset with other values, while the graph's own entries are still written in full.
 */
#include "vdm1/veldspire_compact_table_writer.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_turn_expanded_router.h"

namespace VeldspireTest {

using namespace VeldspireCore;

CompactGraph CompactGraphFrom(TurnExpanded::CTurnExpandedRouter& router) {
  const auto& nodes = router.Nodes();
  const Router::TRoadTypeArray& types = *router.RoadTypeArray();
  if (nodes.size() % 2 != 0) throw std::logic_error("a turn-expanded graph has pairs of nodes");
  CompactGraph graph;
  graph.roadTypes = types;
  for (size_t k = 0; k < nodes.size() / 2; k++) {
    const TurnExpanded::CRoadNode& a = nodes[2 * k];
    const TurnExpanded::CRoadNode& b = nodes[2 * k + 1];
    // The second node must travel the same road backwards, since its length and road type are not
    // kept.
    if (types[a.RoadTypeIndex].ReverseIndex != b.RoadTypeIndex)
      throw std::logic_error("the nodes of a pair travel one road type both ways");
    Contour line = router.NodeContour(a, nullptr);
    if (line.Points() < 2) throw std::logic_error("a road piece has two points");
    // The contour may run against node a. It is turned round so that the points lead from a's
    // start to b's start, which the writer needs to find each node's end.
    if (line.Point(0).ToPoint() != a.Start)
      std::reverse(line.OutlinePointData(), line.OutlinePointData() + line.Points());
    CompactGraph::Road road;
    for (size_t i = 0; i < line.Points(); i++) road.points.push_back(line.Point(i).ToPoint());
    if (road.points.front() != a.Start || road.points.back() != b.Start)
      throw std::logic_error("the nodes of a pair start at the two ends of their road");
    road.featureWord = types[a.RoadTypeIndex].RouteInfo;
    road.length = a.Length;
    road.roadTypeIndex = a.RoadTypeIndex;
    // Without a database or a loadable object the label stays empty.
    if (a.Db) {
      const std::unique_ptr<MapObject> object = a.Db->LoadObjectById(a.ObjectId);
      if (object) road.label = object->Label().CreateUtf8String();
    }
    graph.roads.push_back(std::move(road));
  }
  for (const TurnExpanded::CRoadNode& node : nodes) {
    CompactGraph::Node out;
    // Arcs holds indices into the router's shared turn array; here each node gets its own copies.
    for (uint32_t t : node.Arcs) {
      const TurnExpanded::CTurnArc& turn = router.TurnArcs()[t];
      out.turns.push_back({turn.Flags, turn.To, turn.TurnFlags});
    }
    graph.nodes.push_back(std::move(out));
  }
  return graph;
}

namespace {

std::vector<uint8_t> CompactRouteData(const CompactGraph& graph, const CompactTableOptions& options,
                                      const std::vector<uint64_t>& offsets, size_t& dataEnd) {
  MemoryOutputStream out;
  // Counting starts at 8, so a header length of 12 gives four filler bytes and one of 8 or less
  // gives none.
  for (uint32_t i = 8; i < options.headerLength; i++) out.WriteUint8(options.headerFiller);
  out.WriteUint(options.nodeCount.value_or(uint64_t(graph.nodes.size())));
  for (size_t i = 0; i < graph.nodes.size(); i++) {
    const CompactGraph::Road& road = graph.roads.at(i / 2);
    // The even node runs from front to back and the odd one from back to front, so each stores the
    // point where its travel ends.
    const Point end = i % 2 == 0 ? road.points.back() : road.points.front();
    out.WriteInt(int64_t(end.x));
    out.WriteInt(int64_t(end.y));
    // Only the even node carries the length, road type and object offset, which the pair shares.
    if (i % 2 == 0) {
      out.WriteUint(uint64_t(road.length));
      out.WriteUint(uint64_t(road.roadTypeIndex));
      uint64_t offset = offsets[i / 2];
      if (options.objectOffset && options.objectOffset->first == i / 2) offset = options.objectOffset->second;
      out.WriteUint(offset);
    }
    const auto& turns = graph.nodes[i].turns;
    // A given turn count replaces that of every node, but the turns that follow are still the
    // graph's.
    out.WriteUint(options.turnCount.value_or(uint64_t(turns.size())));
    for (const CompactGraph::Turn& turn : turns) {
      out.WriteUint(uint64_t(turn.flags));
      out.WriteUint(turn.to);
      out.WriteUint8(turn.turnFlags);
    }
  }
  out.WriteUint(options.roadTypeCount.value_or(uint64_t(graph.roadTypes.size())));
  for (const auto& type : graph.roadTypes) type.WriteSerialized(out, true);
  // Taken before the closing zero, so the reported end excludes it.
  dataEnd = out.Bytes().size();
  out.WriteUint(uint64_t(0));
  return out.TakeBytes();
}

}  // namespace

Vdm1RawTable Vdm1CompactGraphTable(const CompactGraph& graph, const CompactTableOptions& options,
                                   size_t* routeDataEnd) {
  std::vector<uint8_t> records;
  std::vector<uint64_t> recordStarts;
  for (size_t k = 0; k < graph.roads.size(); k++) {
    const CompactGraph::Road& road = graph.roads[k];
    Vdm1Object object;
    object.type = 1;
    object.contours = {road.points};
    object.integerAttribute = road.featureWord;
    object.attributes = Vdm1Attributes(road.label);
    const Vdm1Item item = Vdm1MakeItem(int32_t(k), object);
    // Starts are relative to the first record; the loop below adds what lies before it.
    recordStarts.push_back(records.size());
    records.insert(records.end(), item.record.begin(), item.record.end());
  }
  // The header's three words and the leaf's child count and record count.
  constexpr uint64_t KHeaderBytes = 12;
  constexpr uint64_t KLeafHeaderBytes = 6;
  // The offsets are varints that change the size of the data before the
  // objects: write until the objects stay where the offsets say.
  std::vector<uint64_t> offsets(graph.roads.size(), 0);
  std::vector<uint8_t> data;
  size_t dataEnd = 0;
  // With 200 bytes of data the first record is at 12 + 200 + 6 = 218. If that offset takes one
  // byte more than the initial 0, the next pass gives 219, and a further pass that yields 219
  // again ends the loop.
  for (int pass = 0;; pass++) {
    if (pass == 16) throw std::logic_error("the object offsets do not settle");
    data = CompactRouteData(graph, options, offsets, dataEnd);
    std::vector<uint64_t> next;
    for (size_t start : recordStarts) next.push_back(KHeaderBytes + data.size() + KLeafHeaderBytes + start);
    if (next == offsets) break;
    offsets = std::move(next);
  }
  // Counted from the start of the header, like the object offsets.
  if (routeDataEnd) *routeDataEnd = size_t(KHeaderBytes) + dataEnd;
  Vdm1TreeNode leaf = Vdm1TreeNode::Leaf(uint32_t(graph.roads.size()), std::move(records));
  return {18, Vdm1RouteTableCompact(options.headerLength, options.format, leaf, 4, data)};
}

}  // namespace VeldspireTest
