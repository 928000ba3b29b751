// The A* road graph stored in route table 10 (nodes, restriction sets,
// arcs), followed by route table 12 (traffic lights, extended road types
// and the road type of each arc). Tables come inside map files from
// anywhere: every count is bounded by the bytes left in its table before
// anything is reserved, every index is checked, and no byte after the end
// of a table is read.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <numbers>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_table_stream.h"

namespace VeldspireCore::AStar {

namespace {

constexpr int KTableAStar = 10;
constexpr int KTableExtra = 12;
// The fewest bytes of a node record (two varints), of an arc record (seven
// varints and two floats) and of a road type with its reverse index (two
// varints, seven floats and a byte).
constexpr int64_t KMinNodeBytes = 2;
constexpr int64_t KMinArcBytes = 15;
constexpr int64_t KMinRoadTypeBytes = 31;
constexpr uint32_t KAllNoAccess = FeatureInfo::KNoPedestrians | FeatureInfo::KNoCycles | FeatureInfo::KNoMotorVehicles;

// A stream that counts the bytes written through it.
class TCountingStream final : public OutputStream {
 public:
  // The target is held by reference and must outlive this object. Bytes are counted after the
  // target's Write returns, so a write that throws is not counted.
  explicit TCountingStream(OutputStream& target) : m_target(target) {}
  void Write(const uint8_t* data, size_t length) override {
    m_target.Write(data, length);
    m_count += int64_t(length);
  }
  int64_t Count() const noexcept { return m_count; }

 private:
  OutputStream& m_target;
  int64_t m_count = 0;
};

// Turns an angle in radians by half a turn, picking the direction that keeps a value from -pi to
// pi inside that range: pi/2 becomes -pi/2, and 0 becomes -pi.
float TurnedRound(float angle) noexcept {
  return angle < 0 ? angle + std::numbers::pi_v<float> : angle - std::numbers::pi_v<float>;
}

}  // namespace

// ReadTables fills the members directly, so after an exception the nodes, sets and arcs read up to
// then are still there.
void CRouteInfo::ReadSerialized(CMapDataBase& database) {
  try {
    ReadTables(database);
  } catch (const Result& result) {
    // A table that ends early is damaged, whatever the stream calls it.
    if (result == KErrorEndOfData) throw Result(KErrorCorrupt);
    throw;
  }
}

void CRouteInfo::ReadTables(CMapDataBase& database) {
  Clear();
  m_nodes.clear();
  m_nextRestrictionId = 1;
  m_bounds = Rect(0, 0, 0, 0);
  m_hasHeights = database.RouteDataHasGradients();

  bool extra = false;
  // Table 12 is opened before the graph is read only to learn whether it exists, and to fail early
  // if it ends within its first two values. It is opened again once the arcs are known.
  if (std::unique_ptr<Router::TRouteTableStream> table = Router::OpenRouteTable(database, KTableExtra)) {
    table->ReadUintMax32();
    table->ReadUintMax32();
    extra = true;
  }

  std::unique_ptr<Router::TRouteTableStream> table = Router::OpenRouteTable(database, KTableAStar);
  if (!table) throw Result(KErrorInvalidArgument);
  // Coordinates stored in whole metres become map units of 1/32 metre, so 100 is read as 3200. The
  // product is made in 64 bits, so that the range check below sees the true value.
  const int64_t scale = database.FileDataIsFullMeters() ? 32 : 1;
  const uint32_t n = table->Count(KMinNodeBytes);
  m_nodes.reserve(n);
  for (uint32_t i = 0; i < n; i++) {
    const int64_t x = int64_t(table->ReadIntMax32()) * scale;
    const int64_t y = int64_t(table->ReadIntMax32()) * scale;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) throw Result(KErrorCorrupt);
    m_nodes.push_back(MakeNode(VeldspireCore::Point(int32_t(x), int32_t(y))));
  }

  const uint32_t s = table->Count(1);
  m_restrictionSets.reserve(s);
  for (uint32_t i = 0; i < s; i++) {
    const uint32_t count = table->Count(1);
    std::vector<uint32_t> set;
    set.reserve(count);
    for (uint32_t k = 0; k < count; k++) {
      const uint32_t v = table->ReadUintMax32();
      set.push_back(v);
      // Ids made by FixRestrictions start above every stored one.
      m_nextRestrictionId = std::max(m_nextRestrictionId, (v >> 3) + 1);
    }
    m_restrictionSets.push_back(std::move(set));
  }

  const uint16_t major = database.FormatVersionMajor();
  const uint16_t minor = database.FormatVersionMinor();
  const bool accessFix = database.DataFormatCode() == 3 && (major <= 6 || (major == 7 && minor == 0));
  CMapDataBase* first = m_databases.front();
  for (uint32_t k = 0; k < n; k++) {
    // Arc records are grouped by the node they leave, so the start node k is implied by position
    // and only the other end is stored.
    const uint32_t m = table->Count(KMinArcBytes);
    for (uint32_t a = 0; a < m; a++) {
      const uint32_t end = table->ReadUintMax32();
      const uint32_t length = table->ReadUintMax32();
      const uint32_t routeInfo = table->ReadUintMax32();
      const uint64_t objectId = table->ReadUint();
      const uint32_t firstPoint = table->ReadUintMax32();
      const uint32_t pointCount = table->ReadUintMax32();
      const float startAngle = table->ReadFloat();
      const float endAngle = table->ReadFloat();
      const uint32_t set = table->ReadUintMax32();
      // A set number may equal the count of sets: with s sets the accepted values run from 0 to s.
      if (end >= n || set > s) throw Result(KErrorCorrupt);
      // An arc belongs under its lower-numbered node, so a record leading to a lower one is passed
      // over, but only after all its fields are read, which keeps the stream in step. A loop, with
      // both ends the same node, is kept.
      if (end < k) continue;
      // The nodes are complete by now and m_nodes must not grow from here on, because arcs refer
      // to its elements by address. The route info word goes in as the road type for the time
      // being, until an index replaces it below.
      m_arcs.emplace_back(first, m_nodes[k], m_nodes[end], length, routeInfo, objectId, firstPoint, pointCount,
                          startAngle, endAngle, set);
    }
  }
  table.reset();

  bool roadTypesRead = false;
  if (extra) {
    std::unique_ptr<Router::TRouteTableStream> table12 = Router::OpenRouteTable(database, KTableExtra);
    table12->ReadUintMax32();
    table12->ReadUintMax32();
    const uint32_t t = table12->Count(1);
    uint64_t index = 0;
    for (uint32_t i = 0; i < t; i++) {
      // The first value is a node index and each later one the number of nodes skipped since the
      // last light: 3, 1, 0 marks nodes 3, 5 and 6.
      index += table12->ReadUintMax32() + (i ? 1 : 0);
      if (index >= n) throw Result(KErrorCorrupt);
      m_nodes[size_t(index)].Flags |= CNode::KFlagTrafficLight;
    }
    // The table may end after the traffic lights. The road types are then built from the map
    // objects further down.
    if (table12->BytesLeft() > 0) {
      if (table12->ReadUintMax32() == 0) throw Result(KErrorCorrupt);
      const uint64_t r = table12->ReadUint();
      if (r * KMinRoadTypeBytes > uint64_t(table12->BytesLeft())) throw Result(KErrorCorrupt);
      const DataVersion version(major, minor);
      auto roadTypes = std::make_shared<Router::TRoadTypeArray>();
      roadTypes->reserve(size_t(r));
      for (uint64_t i = 0; i < r; i++) {
        roadTypes->emplace_back(*table12, true, version);
        // Compared with the full count, not with the types read so far, because a reverse type may
        // come later in the list.
        if (roadTypes->back().ReverseIndex >= r) throw Result(KErrorCorrupt);
      }
      // The indices are stored in the order of the arc records in table 10, so they must be handed
      // out before the arcs are sorted.
      for (TArc& arc : m_arcs) {
        arc.RoadType = table12->ReadUintMax32();
        if (arc.RoadType >= r) throw Result(KErrorCorrupt);
      }
      m_roadTypes = std::move(roadTypes);
      roadTypesRead = true;
    }
  } else {
    AddTrafficLights();
  }

  // Arc() finds arcs by a binary search on the object id, which needs this order. Sorting moves
  // arcs about in the vector, so it has to be finished before nodes take their addresses in
  // AttachToNodes.
  std::sort(m_arcs.begin(), m_arcs.end());
  if (!roadTypesRead) {
    Router::TRoadTypeSet set;
    std::unique_ptr<MapObject> object;
    for (TArc& arc : m_arcs) {
      uint32_t word = arc.RoadType;
      if (major <= 7) word = FeatureInfo::FromKArcFlags(word).RawValue();
      // In these formats the pedestrian ban is dropped unless cyclists and motor vehicles are
      // banned too: a road closed to pedestrians and motor vehicles stays closed to motor vehicles
      // only, while one closed to all three is left alone.
      if (accessFix && (word & KAllNoAccess) != KAllNoAccess) word &= ~FeatureInfo::KNoPedestrians;
      // The arcs of one object follow each other: it is loaded once.
      if (!object || object->Id() != arc.ObjectId) object = arc.LoadMapObject();
      if (!object) throw Result(KErrorCorrupt);
      FeatureInfo info;
      info.SetField(FeatureInfo::Field::RawValue, word);
      arc.RoadType = set.AddRouteInfo(*object, info);
    }
    m_roadTypes = set.Array();
  }
  for (TArc& arc : m_arcs) arc.AttachToNodes();
  FixRestrictions();
}

void CRouteInfo::WriteSerialized(OutputStream& output, int64_t& extraInfoOffset) const {
  // While temporary nodes exist, split arcs are detached and their halves lie outside m_arcs, so
  // the graph can't be written. ClearTemporaryData has to run first.
  if (!m_extraNodes.empty()) throw Result(KErrorInvalidArgument);
  TCountingStream stream(output);
  stream.WriteUint(uint64_t(m_nodes.size()));
  for (const CNode& node : m_nodes) {
    stream.WriteInt(node.Point.x);
    stream.WriteInt(node.Point.y);
  }
  stream.WriteUint(uint64_t(m_restrictionSets.size()));
  for (const std::vector<uint32_t>& set : m_restrictionSets) {
    stream.WriteUint(uint64_t(set.size()));
    for (uint32_t v : set) stream.WriteUint(uint64_t(v));
  }
  std::vector<uint32_t> arcRoadTypes;
  arcRoadTypes.reserve(m_arcs.size());
  std::vector<const TArc*> arcs;
  for (size_t i = 0; i < m_nodes.size(); i++) {
    const CNode& node = m_nodes[i];
    arcs.clear();
    for (const TArc* arc : node.Arcs) {
      const CNode* other = arc->StartNode == &node ? arc->EndNode : arc->StartNode;
      // An arc hangs on both its nodes but is written once, under the lower index: one between
      // nodes 2 and 7 appears under 2, whichever is its start. The arcs are gathered first because
      // their count precedes them.
      if (NodeIndex(*other) >= i) arcs.push_back(arc);
    }
    stream.WriteUint(uint64_t(arcs.size()));
    for (const TArc* arc : arcs) {
      const bool fromStart = arc->StartNode == &node;
      const CNode& other = fromStart ? *arc->EndNode : *arc->StartNode;
      // When the arc is written from its end node, the road type, the angles and the other end
      // must all be given as seen from there. The two angles then swap places and turn by half a
      // turn.
      const uint32_t roadType = RoadTypeFrom(*arc, &node);
      stream.WriteUint(uint64_t(NodeIndex(other)));
      stream.WriteUint(uint64_t(arc->Length));
      stream.WriteUint(uint64_t((*m_roadTypes)[roadType].RouteInfo));
      stream.WriteUint(arc->ObjectId);
      stream.WriteUint(uint64_t(arc->FirstPoint));
      stream.WriteUint(uint64_t(arc->PointCount));
      stream.WriteFloat(fromStart ? arc->StartAngle : TurnedRound(arc->EndAngle));
      stream.WriteFloat(fromStart ? arc->EndAngle : TurnedRound(arc->StartAngle));
      stream.WriteUint(uint64_t(arc->RestrictionSet));
      // Kept in the order of writing, which is the order in which ReadTables gives the indices
      // back to the arcs.
      arcRoadTypes.push_back(roadType);
    }
  }
  extraInfoOffset = stream.Count();
  WriteExtraInfoSerialized(stream, arcRoadTypes);
}

void CRouteInfo::WriteSerialized(FileOutputStream& stream, int64_t& extraInfoPosition) const {
  const int64_t start = stream.Position();
  int64_t offset = 0;
  // The cast selects the other overload; without it this method would call itself. The offset
  // counts from the first byte written here, so a start at 100 and an offset of 40 give position
  // 140.
  WriteSerialized(static_cast<OutputStream&>(stream), offset);
  extraInfoPosition = start + offset;
}

void CRouteInfo::WriteExtraInfoSerialized(OutputStream& stream, const std::vector<uint32_t>& arcRoadTypes) const {
  // ReadTables reads this value and the arc count after it without using them, but both must be
  // present.
  stream.WriteUint(uint64_t(0));
  stream.WriteUint(uint64_t(arcRoadTypes.size()));
  uint64_t lights = 0;
  for (const CNode& node : m_nodes) lights += node.TrafficLight() ? 1 : 0;
  stream.WriteUint(lights);
  uint64_t without = 0;
  for (const CNode& node : m_nodes) {
    if (node.TrafficLight()) {
      // Writes the run of unlit nodes before each light, the form ReadTables adds up again. Unlit
      // nodes after the last light are not recorded.
      stream.WriteUint(without);
      without = 0;
    } else {
      without++;
    }
  }
  // ReadTables rejects a zero here as damage.
  stream.WriteUint(uint64_t(1));
  const size_t r = m_roadTypes ? m_roadTypes->size() : 0;
  stream.WriteUint(uint64_t(r));
  for (size_t i = 0; i < r; i++) (*m_roadTypes)[i].WriteSerialized(stream, true);
  for (uint32_t index : arcRoadTypes) stream.WriteUint(uint64_t(index));
}

}  // namespace VeldspireCore::AStar
