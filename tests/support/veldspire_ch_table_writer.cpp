/*
 * Graphs of nodes, roads and shortcuts become route-table bytes, served by in-memory databases
 * that also hold the matching road objects. A graph can be made by the random grid, priced by the
 * arc costs and given shortcuts by the contraction, in that order, since contraction needs one
 * cost for each road. The map constructor then lays the table out twice, because records refer to
 * positions that are known only after a first layout. Arc numbers tie it all together: roads come
 * first, shortcuts follow, so adding a road after contraction would renumber every shortcut.
 */
#include "support/veldspire_ch_table_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <random>
#include <stdexcept>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_cost.h"
#include "support/veldspire_map_object_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

// Filler before the table keeps its start away from position 0, so a position counted from the
// start of the bytes differs from one counted from the table.
constexpr int64_t KCHTablePad = 5;
// The header's fields take 4 + 4 + 2 + 1 + 1 = 12 bytes, and three filler bytes bring it to 15.
constexpr uint32_t KCHTileHeaderSize = 15;
constexpr uint64_t KCHRoadIdBase = 1000000;
constexpr uint64_t KCHLayerIdBase = 2000000;

// A map database whose route table of one kind is the given bytes.
class CHTestDataBase final : public CMemoryMapDataBase {
 public:
  CHTestDataBase(const CWritableDataBaseParam& param, std::vector<uint8_t> bytes, int64_t tableStart, int kind,
                 int width, uint16_t major)
      : CMemoryMapDataBase(param),
        m_param(param),
        m_bytes(std::move(bytes)),
        m_stream(m_bytes.data(), m_bytes.size()),
        m_tableStart(tableStart),
        m_kind(kind),
        m_major(major) {
    m_stream.SetFilePosBytes(width);
  }
  // A copy over the same table bytes holding copies of the objects under
  // their ids, so that map copies keep the route data.
  std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool) override {
    // The constructor takes the bytes by value, so the copy has its own buffer and its own stream
    // position.
    auto copy =
        std::make_unique<CHTestDataBase>(m_param, m_bytes, m_tableStart, m_kind, m_stream.FilePosBytes(), m_major);
    for (size_t layer = 0; layer < Layers(); layer++) {
      LayerDataParam request;
      request.layer = *LayerName(layer);
      for (const std::unique_ptr<MapObject>& object : LoadLayerObjects(request)) {
        uint64_t id = object->Id();
        copy->InsertMapObject(object->Type(), *object->LayerName(), *object, object->StringAttributes(),
                              object->FeatureInfo(), id, true);
      }
    }
    return copy;
  }
  InputStream* RouteInfoStream(int kind) override {
    if (kind != m_kind) return nullptr;
    // One stream serves every call and is set back to the table's start each time, so a second
    // call moves the position under a caller still reading. The database keeps ownership of it.
    m_stream.Seek(m_tableStart);
    return &m_stream;
  }
  TTableInfo TableInfo(int kind) const override {
    if (kind != m_kind) return {};
    // The second value counts all the bytes from position 0, the filler before the table included.
    return {m_tableStart, int64_t(m_bytes.size())};
  }
  std::unique_ptr<MapMetaData> MetaData() override {
    auto meta = std::make_unique<MapMetaData>();
    meta->fileVersion = DataVersion(m_major, 3);
    return meta;
  }

 private:
  CWritableDataBaseParam m_param;
  // Must stay declared before m_stream, which is built over this buffer; members are initialised
  // in declaration order. The buffer must not be resized afterwards.
  std::vector<uint8_t> m_bytes;
  MemoryInputStream m_stream;
  int64_t m_tableStart;
  int m_kind;
  uint16_t m_major;
};

std::unique_ptr<CHTestDataBase> NewCHTestDataBase(std::vector<uint8_t> bytes, int64_t tableStart, int kind, int width,
                                                  uint16_t major) {
  CWritableDataBaseParam param;
  param.projection = MercatorProjection();
  return std::make_unique<CHTestDataBase>(param, std::move(bytes), tableStart, kind, width, major);
}

void CHInsertLine(CMapDataBase& db, const std::string& layer, const std::vector<Point>& points, uint32_t word,
                  const std::string& attributes, uint64_t id) {
  Outline path;
  Contour& contour = path.AppendContour();
  for (const Point& p : points) contour.AppendPoint(p.x, p.y, PointType::OnCurve);
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, word);
  db.GetWritableDataBaseInterface()->InsertMapObject(MapObjectType::Line, String(layer), path, String(attributes), info,
                                                     id, true);
}

// Profile 0 has no number in its layer name: the names run "_route", "_route1", "_route2".
std::string CHLayerName(size_t profile) { return profile == 0 ? "_route" : "_route" + std::to_string(profile); }

}  // namespace

std::vector<std::vector<uint32_t>> CHAllArcLists(const CHGraph& g) {
  std::vector<std::vector<uint32_t>> lists(g.nodes.size());
  for (uint32_t a = 0; a < g.ArcCount(); a++) {
    const bool road = a < g.roads.size();
    const uint32_t from = road ? g.roads[a].from : g.shortcuts[a - g.roads.size()].from;
    const uint32_t to = road ? g.roads[a].to : g.shortcuts[a - g.roads.size()].to;
    lists[from].push_back(a);
    // An arc from a node to itself is listed once, not twice.
    if (to != from) lists[to].push_back(a);
  }
  return lists;
}

uint16_t CHGraph::ArcTile(uint32_t arc) const {
  const uint32_t from = arc < roads.size() ? roads[arc].from : shortcuts[arc - roads.size()].from;
  return nodes[from].tile;
}

std::unique_ptr<CMapDataBase> CHRawDataBase(std::vector<uint8_t> bytes, int64_t tableStart, int kind, int positionWidth,
                                            uint16_t major) {
  return NewCHTestDataBase(std::move(bytes), tableStart, kind, positionWidth, major);
}

// Works in three stages: collect the degree squares, one tile each; write every tile's bytes in
// two passes; then derive the references and build one database a tile. Kinds other than 16 put
// every node in a single tile with square 0.
CHTestMap::CHTestMap(const std::vector<CHGraph>& graphs, const CHTableOptions& options) {
  const bool tiled = options.kind == 16;
  const bool plain = options.kind == 11;
  const int w = options.positionWidth;
  const int refWidth = tiled ? w + 2 : w;
  // A tiled reference is two bytes wider than a position and holds the square in its top 16 bits.
  // With 4-byte positions the shift is 48 - 16 = 32, so square 3 and offset 100 give (3 << 32) +
  // 100. With 5-byte positions it is 40.
  const int shift = (w == 4 ? 48 : 56) - 16;
  std::vector<uint16_t> squares;
  for (const CHGraph& g : graphs)
    for (const CHGraph::Node& n : g.nodes) squares.push_back(tiled ? n.tile : 0);
  // Graphs without nodes still get one tile, so a table with empty records can be written.
  if (squares.empty()) squares.push_back(tiled ? 1 : 0);
  std::sort(squares.begin(), squares.end());
  squares.erase(std::unique(squares.begin(), squares.end()), squares.end());
  const auto tileOf = [&](uint16_t square) {
    return size_t(std::lower_bound(squares.begin(), squares.end(), tiled ? square : 0) - squares.begin());
  };
  const size_t profiles = graphs.size();
  m_nodeRefs.assign(profiles, {});
  m_arcRefs.assign(profiles, {});
  // Absolute positions of each node, arc and road placeholder, per profile.
  std::vector<std::vector<int64_t>> nodePos(profiles), arcPos(profiles), objectPos(profiles);
  m_tiles.assign(squares.size(), {});
  // The first pass finds where every node, arc and placeholder falls; the second writes the same
  // layout with the real references. Both passes must therefore write the same number of bytes, or
  // references to later items would be off. All tiles finish the first pass before the second
  // starts, because arcs and shortcuts may refer to other tiles.
  for (int pass = 0; pass < 2; pass++) {
    for (size_t t = 0; t < squares.size(); t++) {
      CHTile& tile = m_tiles[t];
      tile.degreeSquare = squares[t];
      tile.recordStarts.assign(profiles, 0);
      MemoryOutputStream out;
      for (int64_t k = 0; k < KCHTablePad; k++) out.WriteUint8(0xEE);
      tile.tableStart = KCHTablePad;
      if (tiled) {
        out.WriteUint32(KCHTileHeaderSize);
        out.WriteUint32(options.tileSetId);
        out.WriteUint16(squares[t]);
        out.WriteUint8(0xAB);
        out.WriteUint8(0xCD);
        for (uint32_t k = 12; k < KCHTileHeaderSize; k++) out.WriteUint8(0xCC);
      }
      std::vector<std::pair<size_t, int64_t>> nextFields;
      for (size_t p = 0; p < profiles; p++) {
        const CHGraph& g = graphs[p];
        // Sized only once, since the second pass reads the positions that the first one stored.
        if (pass == 0 && t == 0) {
          nodePos[p].assign(g.nodes.size(), 0);
          arcPos[p].assign(g.ArcCount(), 0);
          objectPos[p].assign(g.roads.size(), 0);
        }
        const int64_t r = int64_t(out.Bytes().size());
        // Must be set before the first use of `ref` for this profile: the starts of this tile were
        // reset to 0 above, and references within the tile are measured from here.
        tile.recordStarts[p] = r;
        const auto ref = [&](int64_t absolute, uint16_t square) -> uint64_t {
          const size_t owner = tileOf(square);
          // Offsets count from the record of the same profile in the tile that owns the target.
          // During the first pass later tiles have no record starts to read yet, so the absolute
          // position stands in; the second pass overwrites it.
          const int64_t rel = absolute - (pass == 0 ? 0 : m_tiles[owner].recordStarts[p]);
          if (!tiled) return uint64_t(rel);
          return (uint64_t(square) << shift) | uint64_t(std::max<int64_t>(rel, 0));
        };
        // Header.
        MemoryOutputStream xml;
        const RouteProfile profile = p < options.profiles.size() ? options.profiles[p] : RouteProfile();
        profile.WriteAsXml(xml);
        const Vdm1CHHeaderFields header =
            Vdm1CHRecordHeader(out, options.version, std::string(xml.Bytes().begin(), xml.Bytes().end()), w);
        // The next field can be filled only when the following record's start is known, so its
        // place is kept until the tile is complete.
        if (options.version >= 2) nextFields.push_back({header.next, r});
        Vdm1CHRestrictionLists(out, g.restrictionLists);
        // Nodes.
        const auto lists = g.nodeArcs.size() == g.nodes.size() ? g.nodeArcs : CHAllArcLists(g);
        for (uint32_t n = 0; n < g.nodes.size(); n++) {
          if (tileOf(g.nodes[n].tile) != t) continue;
          nodePos[p][n] = int64_t(out.Bytes().size());
          Vdm1CHNode(out, g.nodes[n].position, lists[n].size());
          for (uint32_t a : lists[n]) Vdm1CHPosition(out, ref(arcPos[p][a], g.ArcTile(a)), refWidth);
        }
        // Arcs; a road arc ends in a byte the router passes over.
        for (uint32_t a = 0; a < g.ArcCount(); a++) {
          // An arc is stored once, in the tile of its from node. When its to node lies in another
          // square, the reference to that node carries the other square.
          if (tileOf(g.ArcTile(a)) != t) continue;
          arcPos[p][a] = int64_t(out.Bytes().size());
          const bool road = a < g.roads.size();
          const uint32_t from = road ? g.roads[a].from : g.shortcuts[a - g.roads.size()].from;
          const uint32_t to = road ? g.roads[a].to : g.shortcuts[a - g.roads.size()].to;
          Vdm1CHArc arc;
          arc.from = ref(nodePos[p][from], g.nodes[from].tile);
          arc.to = ref(nodePos[p][to], g.nodes[to].tile);
          if (road) {
            const CHGraph::RoadArc& ra = g.roads[a];
            arc.length = ra.length;
            arc.restrictionList = ra.restrictionList;
            arc.word = ra.word;
            arc.objectId = KCHRoadIdBase + a;
            // The "roads" objects of kind 11 have one extra point at each end, so the arc starts
            // at point 1. A road of 3 points is stored as 5, and its arc covers points 1 to 3.
            arc.firstPoint = 1;
            arc.pointCount = uint32_t(ra.points.size());
            arc.objectPosition = uint64_t(objectPos[p][a] - (pass == 0 ? 0 : r));
            arc.last = 0x5A;
          } else {
            const CHGraph::Shortcut& s = g.shortcuts[a - g.roads.size()];
            arc.shortcut = true;
            arc.length = s.length;
            arc.word = s.word;
            arc.firstPart = ref(arcPos[p][s.firstPart], g.ArcTile(s.firstPart));
            arc.secondPart = ref(arcPos[p][s.secondPart], g.ArcTile(s.secondPart));
            arc.cost = s.cost;
          }
          Vdm1CHWriteArc(out, arc, plain, w, refWidth);
        }
        // Placeholders for the road objects of kinds 14 and 16.
        const int64_t objects = int64_t(out.Bytes().size());
        for (uint32_t a = 0; a < g.roads.size(); a++) {
          if (plain || tileOf(g.ArcTile(a)) != t) continue;
          objectPos[p][a] = int64_t(out.Bytes().size());
          out.WriteUint8(0x0B);
        }
        std::vector<uint8_t> bytes = out.TakeBytes();
        // Where the objects begin is known only after the arcs are written, so the bytes are taken
        // out, patched and put back whole. Their count does not change, so the positions already
        // noted still hold.
        Vdm1CHPutPosition(bytes, header.objects, uint64_t(objects - r), w);
        out.Write(bytes.data(), bytes.size());
      }
      tile.bytes = out.TakeBytes();
      // Each record links to the next.
      for (size_t k = 0; k + 1 < nextFields.size(); k++)
        Vdm1CHPutPosition(tile.bytes, nextFields[k].first, uint64_t(nextFields[k + 1].second - nextFields[k].second),
                          w);
    }
  }
  for (size_t p = 0; p < profiles; p++) {
    const CHGraph& g = graphs[p];
    for (uint32_t n = 0; n < g.nodes.size(); n++) {
      const size_t t = tileOf(g.nodes[n].tile);
      const int64_t rel = nodePos[p][n] - m_tiles[t].recordStarts[p];
      // Built like the references in the table, so tests can compare the two directly.
      m_nodeRefs[p].push_back(tiled ? int64_t((uint64_t(g.nodes[n].tile) << shift) | uint64_t(rel)) : rel);
    }
    for (uint32_t a = 0; a < g.ArcCount(); a++) {
      const size_t t = tileOf(g.ArcTile(a));
      const int64_t rel = arcPos[p][a] - m_tiles[t].recordStarts[p];
      m_arcRefs[p].push_back(tiled ? int64_t((uint64_t(g.ArcTile(a)) << shift) | uint64_t(rel)) : rel);
    }
  }
  // The databases with their route layers (and, for kind 11, the roads).
  for (size_t t = 0; t < squares.size(); t++) {
    // Patches and truncation act on a copy, so Tiles() still shows the bytes as written. Patches
    // come first, and one at or past the end is ignored.
    std::vector<uint8_t> bytes = m_tiles[t].bytes;
    for (const auto& [at, value] : options.patches)
      if (at < bytes.size()) bytes[at] = value;
    if (bytes.size() > options.truncateAt) bytes.resize(options.truncateAt);
    auto db = NewCHTestDataBase(std::move(bytes), m_tiles[t].tableStart, options.kind, w, options.majorVersion);
    for (size_t p = 0; p < profiles; p++) {
      const CHGraph& g = graphs[p];
      for (uint32_t a = 0; a < g.roads.size(); a++) {
        if (tileOf(g.ArcTile(a)) != t) continue;
        const CHGraph::RoadArc& ra = g.roads[a];
        const int64_t ref = m_arcRefs[p][a];
        // The mask drops the square and leaves the offset within the record, because each database
        // holds a single tile.
        const uint64_t relative = tiled ? uint64_t(ref) & ((uint64_t(1) << shift) - 1) : uint64_t(ref);
        std::string attributes = ra.label;
        // The zero byte is added as a one-character string, since a literal beginning with it
        // would be taken as empty. A given layerReference wins over referenceInAttribute, and
        // either one leaves the feature word at 0.
        if (ra.layerReference)
          attributes += std::string(1, '\0') + "_p=" + *ra.layerReference;
        else if (ra.referenceInAttribute)
          attributes += std::string(1, '\0') + "_p=" + std::to_string(relative);
        const uint32_t word = ra.referenceInAttribute || ra.layerReference ? 0 : uint32_t(relative);
        // For kind 11, road 7 of profile 1 gets 2000000 + 7 + 100000 = 2100007, so ids stay
        // distinct while a profile has at most 100000 roads. For the other kinds the id is the
        // position of the road's placeholder byte.
        const uint64_t id = plain ? KCHLayerIdBase + a + p * 100000 : uint64_t(objectPos[p][a]);
        CHInsertLine(*db, CHLayerName(p), ra.points, word, attributes, id);
        // Arcs of every profile name road objects by arc number alone, so one set is enough and
        // profile 0 supplies it. The graphs of further profiles must therefore number the same
        // roads alike. Each road needs at least one point here.
        if (plain && p == 0) {
          std::vector<Point> padded = ra.points;
          padded.insert(padded.begin(), Point(ra.points.front().x - 64, ra.points.front().y - 64));
          padded.push_back(Point(ra.points.back().x + 64, ra.points.back().y + 64));
          CHInsertLine(*db, "roads", padded, ra.word, ra.label, KCHRoadIdBase + a);
        }
      }
    }
    m_dbs.push_back(std::move(db));
  }
}

// Defined here because the header only declares CMapDataBase, and deleting the owned databases
// needs the full type.
CHTestMap::~CHTestMap() = default;

// Moves the list out, so a second call returns an empty one.
std::vector<std::unique_ptr<CMapDataBase>> CHTestMap::TakeDataBases() { return std::move(m_dbs); }

uint32_t CHRoadArcCost(const RouteProfile& profile, const CHGraph::RoadArc& arc) {
  CHGraph g;
  g.roads = {arc};
  return CHRoadArcCosts(profile, g)[0];
}

bool CHTravelAllowed(uint32_t word, uint32_t /*from*/, uint32_t to, uint32_t start) {
  // One-way bits count only in a word that has route bits; any other word may be travelled both
  // ways.
  if (!(word & FeatureInfo::KRouteMask) || !(word & FeatureInfo::KOneWay)) return true;
  const bool backward = (word & FeatureInfo::KOneWayBackward) != 0;
  // For an arc from 4 to 7 with KOneWay alone, starting at 4 is allowed and starting at 7 is not;
  // adding KOneWayBackward swaps the two. An arc from a node to itself counts as started at its to
  // node.
  return start == to ? backward : !backward;
}

// Plain remainders of the generator's output are used, so a seed gives the same town with any
// standard library. Each road takes four draws in a fixed order: bend, type, direction and kind of
// reference. Another draw in between would change all that follows.
CHGraph CHRandomGrid(uint32_t seed, uint32_t side, int32_t spacing, Point origin) {
  std::mt19937 random(seed);
  CHGraph g;
  for (uint32_t j = 0; j < side; j++)
    for (uint32_t i = 0; i < side; i++)
      g.nodes.push_back({Point(origin.x + int32_t(i) * spacing, origin.y + int32_t(j) * spacing), 1});
  const uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 12};
  const auto add = [&](uint32_t a, uint32_t b) {
    CHGraph::RoadArc arc;
    arc.from = a;
    arc.to = b;
    const Point pa = g.nodes[a].position;
    const Point pb = g.nodes[b].position;
    // Needs a spacing of at least 2, or the remainder would divide by zero. A spacing of 400 gives
    // bends from -100 to 99.
    const int32_t bend = int32_t(random() % uint32_t(spacing / 2)) - spacing / 4;
    // The middle point moves across the road: a horizontal road bends in y, a vertical one in x.
    const Point mid((pa.x + pb.x) / 2 + (pa.y != pb.y ? bend : 0), (pa.y + pb.y) / 2 + (pa.x != pb.x ? bend : 0));
    arc.points = {pa, mid, pb};
    uint32_t word = FeatureInfo(FeatureType(types[random() % 10])).RawValue();
    const uint32_t direction = random() % 10;
    if (direction == 0) word |= FeatureInfo::KOneWay;
    if (direction == 1) word |= FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward;
    arc.word = word;
    const double l1 = std::hypot(double(mid.x - pa.x), double(mid.y - pa.y));
    const double l2 = std::hypot(double(pb.x - mid.x), double(pb.y - mid.y));
    arc.length = uint32_t(std::lround((l1 + l2) / 32));
    arc.label = "r";
    arc.label += std::to_string(g.roads.size());
    arc.referenceInAttribute = random() % 4 == 0;
    g.roads.push_back(arc);
  };
  for (uint32_t j = 0; j < side; j++)
    for (uint32_t i = 0; i < side; i++) {
      // Nodes are numbered row by row. Joining each node only to the next in its row and in its
      // column gives every road once: a side of 3 has 12 roads.
      const uint32_t n = j * side + i;
      if (i + 1 < side) add(n, n + 1);
      if (j + 1 < side) add(n, n + side);
    }
  return g;
}

namespace {

struct CHArcEnds {
  uint32_t from, to, word, cost, length;
};

// Returns the ends by value, so they stay valid when a new shortcut makes g.shortcuts reallocate.
// For a road, roadCosts must have an entry at its number.
CHArcEnds CHEnds(const CHGraph& g, uint32_t a, const std::vector<uint32_t>& roadCosts) {
  if (a < g.roads.size()) {
    const CHGraph::RoadArc& r = g.roads[a];
    return {r.from, r.to, r.word, roadCosts[a], r.length};
  }
  const CHGraph::Shortcut& s = g.shortcuts[a - g.roads.size()];
  return {s.from, s.to, s.word, s.cost, s.length};
}

}  // namespace

// Takes nodes out one at a time and bridges each with shortcuts where the way through it is
// needed. The seed fixes the order only within one standard library, since std::shuffle does not
// promise the same result in all of them.
void CHContract(CHGraph& g, uint32_t seed, const std::vector<uint32_t>& roadCosts, size_t maxDegree) {
  std::mt19937 random(seed);
  // A shortcut has no restriction list of its own, so one laid over a restricted arc would lose
  // the restriction. The ends of such arcs are therefore never contracted.
  std::vector<bool> restricted(g.nodes.size(), false);
  for (const CHGraph::RoadArc& r : g.roads)
    if (r.restrictionList) restricted[r.from] = restricted[r.to] = true;
  std::vector<uint32_t> order(g.nodes.size());
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), random);
  // The highest possible rank, so a core node counts as above every contracted one when the arcs
  // are listed.
  constexpr uint32_t core = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> rank(g.nodes.size(), core);
  uint32_t contractedCount = 0;
  // The arcs between nodes not yet contracted.
  std::vector<std::vector<uint32_t>> live(g.nodes.size());
  for (uint32_t a = 0; a < g.roads.size(); a++) {
    if (g.roads[a].to == g.roads[a].from) continue;
    live[g.roads[a].from].push_back(a);
    live[g.roads[a].to].push_back(a);
  }
  const uint32_t twoWayBits = FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward;
  // A way from a to b over the remaining arcs, avoiding v, of at most
  // `limit`, found by a small search.
  const auto witness = [&](uint32_t a, uint32_t b, uint32_t v, uint64_t limit) {
    std::map<uint32_t, uint64_t> best{{a, 0}};
    using Entry = std::pair<uint64_t, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    open.push({0, a});
    // Stops after 64 entries taken from the queue, outdated ones included. Giving up early only
    // costs a shortcut that was not needed; it never drops one that was.
    for (int settled = 0; !open.empty() && settled < 64; settled++) {
      const auto [c, n] = open.top();
      open.pop();
      if (c != best[n]) continue;
      if (n == b) return c <= limit;
      for (const uint32_t arc : live[n]) {
        const CHArcEnds e = CHEnds(g, arc, roadCosts);
        const uint32_t m = e.from == n ? e.to : e.from;
        if (m == v || e.cost == Router::KNoCost || !CHTravelAllowed(e.word, e.from, e.to, n)) continue;
        const uint64_t reached = c + e.cost;
        if (reached > limit) continue;
        const auto it = best.find(m);
        if (it != best.end() && it->second <= reached) continue;
        best[m] = reached;
        open.push({reached, m});
      }
    }
    return false;
  };
  const auto contract = [&](uint32_t v) {
    const std::vector<uint32_t> arcs = live[v];
    for (size_t i = 0; i < arcs.size(); i++)
      for (size_t j = i + 1; j < arcs.size(); j++) {
        const uint32_t a1 = arcs[i];
        const uint32_t a2 = arcs[j];
        const CHArcEnds e1 = CHEnds(g, a1, roadCosts);
        const CHArcEnds e2 = CHEnds(g, a2, roadCosts);
        const uint32_t u = e1.from == v ? e1.to : e1.from;
        const uint32_t x = e2.from == v ? e2.to : e2.from;
        // Both arcs lead to the same neighbour, so a shortcut would only circle back to it.
        if (u == x) continue;
        if (e1.cost == Router::KNoCost || e2.cost == Router::KNoCost) continue;
        // Added in 64 bits, since two 32-bit costs may exceed 32 bits.
        const uint64_t sum = uint64_t(e1.cost) + e2.cost;
        if (sum >= Router::KMaxSearchCost) continue;
        // From u to x, the first arc is entered at u and the second at v; the other direction
        // enters the second at x and the first at v.
        bool ux = CHTravelAllowed(e1.word, e1.from, e1.to, u) && CHTravelAllowed(e2.word, e2.from, e2.to, v);
        bool xu = CHTravelAllowed(e2.word, e2.from, e2.to, x) && CHTravelAllowed(e1.word, e1.from, e1.to, v);
        // No shortcut where another way as cheap is found.
        if (ux && witness(u, x, v, sum)) ux = false;
        if (xu && witness(x, u, v, sum)) xu = false;
        if (!ux && !xu) continue;
        CHGraph::Shortcut s;
        s.from = u;
        s.to = x;
        s.firstPart = a1;
        s.secondPart = a2;
        s.cost = uint32_t(sum);
        s.length = e1.length + e2.length;
        s.word = FeatureInfo(FeatureType(0)).RawValue();
        // Both bits together leave only travel from x to u open, and KOneWay alone only from u to
        // x. The two tests cannot both hold, as that case was skipped above.
        if (!ux) s.word |= twoWayBits;
        if (!xu) s.word |= FeatureInfo::KOneWay;
        // Read before the push, when the count equals the number the new shortcut will get: with
        // 12 roads and no shortcuts it is 12.
        const uint32_t number = g.ArcCount();
        g.shortcuts.push_back(s);
        live[u].push_back(number);
        live[x].push_back(number);
      }
    rank[v] = contractedCount++;
    // Taking v's arcs out of its neighbours' lists keeps later searches away from v and lowers the
    // neighbours' degrees.
    for (const uint32_t a : arcs) {
      const CHArcEnds e = CHEnds(g, a, roadCosts);
      auto& list = live[e.from == v ? e.to : e.from];
      list.erase(std::remove(list.begin(), list.end(), a), list.end());
    }
    live[v].clear();
  };
  // Nodes of few arcs first, then more as the passes go on.
  for (size_t degree = 1; degree <= maxDegree; degree++) {
    // A contraction changes the degrees around it, so the pass repeats until it finds no node to
    // take. Each repeat needs at least one contraction, so the loop ends.
    for (bool progress = true; progress;) {
      progress = false;
      for (const uint32_t v : order) {
        if (rank[v] != core || restricted[v] || live[v].size() > degree) continue;
        contract(v);
        progress = true;
      }
    }
  }
  // Each node lists the arcs that climb from it.
  g.nodeArcs.assign(g.nodes.size(), {});
  for (uint32_t a = 0; a < g.ArcCount(); a++) {
    const CHArcEnds e = CHEnds(g, a, roadCosts);
    if (e.from == e.to) continue;
    const bool bothCore = rank[e.from] == core && rank[e.to] == core;
    // An arc between core nodes is listed at both ends, any other only at the end contracted
    // first. Arcs from a node to itself are in no list.
    if (bothCore || rank[e.to] > rank[e.from]) g.nodeArcs[e.from].push_back(a);
    if (bothCore || rank[e.from] > rank[e.to]) g.nodeArcs[e.to].push_back(a);
  }
}

std::vector<uint32_t> CHRoadArcCosts(const RouteProfile& profile, const CHGraph& graph) {
  const Router::TProfileInternal internal(profile, nullptr, nullptr);
  std::vector<uint32_t> costs;
  for (const CHGraph::RoadArc& arc : graph.roads) {
    FeatureInfo word;
    word.SetField(FeatureInfo::Field::RawValue, arc.word);
    const uint32_t against = FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward;
    // A route arc open only from its to node is costed by the word that ArcRouteInfo(false) gives.
    // An arc from a node to itself keeps its own word.
    if (word.IsRoute() && (arc.word & against) == against && arc.from != arc.to) word = word.ArcRouteInfo(false);
    costs.push_back(internal.ArcCost(nullptr, Router::TExtendedRoadType(word), arc.length, false, true));
  }
  return costs;
}

}  // namespace VeldspireTest
