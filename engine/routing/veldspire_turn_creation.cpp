// Turn creation: the analysis of one junction of a found path. The roads
// meeting at the junction are cut into arms leaving it, the arms by which
// the route arrives and leaves are found by the route's own neighbouring
// points, and the junction info is built from the arms. The roads and the
// junction and traffic-light points of the 2,048 m tiles used last are
// cached, since routes pass many junctions of one tile, and a grid over
// each tile finds the roads near a junction without testing every road.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_router.h"
#include "routing/veldspire_turn_classification.h"

namespace VeldspireCore::Router {

namespace {

// The side of a cached tile in map units (2,048 m), a power of two, so
// that tile corners are the point with the low bits cleared.
constexpr int64_t KTileSize = 65536;
constexpr size_t KNone = std::numeric_limits<size_t>::max();
// The feature types of arms that come from the route's geometry alone: an
// arriving road that is no map object, and a leaving one.
constexpr FeatureType KUnknownRouteType = FeatureType(31);
constexpr FeatureType KGenericRoadType = FeatureType(22);
constexpr FeatureType KJunctionType = ThreeLetterFeatureType("jct");

// The texts of the junction search, made once for the process.
const String& JunctionLayer() {
  static const String text("amenity/minor");
  return text;
}
const String& JunctionReferenceKey() {
  static const String text("_jr");
  return text;
}
const String& JunctionCondition() {
  static const String text("(@feature_type=='jct')");
  return text;
}
const String& JunctionOrTrafficLightCondition() {
  static const String text("(@feature_type=='jct') or (@feature_type=='trf')");
  return text;
}

// The turn-context cache keeps at most this many tiles (a country of
// 400 km² in all), and drops the tiles used least lately beyond this many
// roads in all (some 60 MB of decoded roads).
constexpr size_t KCachedTiles = 128;
constexpr size_t KCachedRoads = 200'000;
// The grid over a tile's roads: cells of 1,024 map units (32 m).
constexpr int KGridShift = 10;
constexpr size_t KGridCells = size_t(KTileSize >> KGridShift);

bool IsJunctionWord(FeatureInfo info) noexcept { return !info.IsRoute() && info.Type() == KJunctionType; }

// Gives the turn a new turn's facts and empty texts, in place: a route
// passes a kept turn at most of its junctions, and a whole new turn made
// and moved in there costs more than copying one made once.
void ResetTurn(VeldspireCore::Turn& turn) {
  static const VeldspireCore::Turn KNewTurn;
  turn = KNewTurn;
}

int32_t Clamped(int64_t value) noexcept {
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The rectangle from one unit below to one unit above the point on each
// axis, in which a road touching the point lies.
Rect NearRectangle(int32_t x, int32_t y) noexcept {
  return Rect(Clamped(int64_t(x) - 1), Clamped(int64_t(y) - 1), Clamped(int64_t(x) + 1), Clamped(int64_t(y) + 1));
}

// The grid cell of a coordinate in the tile at `corner`, those outside it
// in the nearest cell.
int GridCell(int32_t v, int32_t corner) noexcept {
  return int(std::clamp<int64_t>((int64_t(v) - corner) >> KGridShift, 0, int64_t(KGridCells) - 1));
}

// The position a junction or traffic-light point is found by.
std::pair<int32_t, int32_t> PointKey(const std::pair<int32_t, int32_t>& point) noexcept { return point; }
template <typename TEntry>
std::pair<int32_t, int32_t> PointKey(const TEntry& entry) {
  const Rect box = entry.Object->CBox();
  return {box.minX, box.minY};
}

// The tile corner of a coordinate: its low 16 bits cleared, so that
// negative coordinates round down.
int64_t TileCorner(int32_t v) noexcept { return int64_t(v) & ~(KTileSize - 1); }

bool IsJunctionPoint(const OutlinePoint& p, const Point& junction) noexcept {
  return p.x == junction.x && p.y == junction.y && p.type == PointType::OnCurve;
}

// Whether the geometry starts at the junction (else it ends there).
bool StartsAt(const ContourView& geometry, const Point& junction) {
  return IsJunctionPoint(geometry.Point(0), junction);
}

// The point next to the junction on the geometry.
OutlinePoint Neighbour(const ContourView& geometry, const Point& junction) {
  return StartsAt(geometry, junction) ? geometry.Point(1) : geometry.Point(geometry.Points() - 2);
}

// The direction in which the geometry leaves the junction.
double AngleAway(const ContourView& geometry, const Point& junction) {
  return GetArcStartAngle(geometry, StartsAt(geometry, junction), KTurnHeadingDistanceSquared);
}

// The road's word as seen on an arm leaving the junction: bit 26 then says
// that the arm cannot be driven away from the junction.
uint32_t ArmWord(uint32_t word, bool alongGeometry) noexcept {
  if (!(word & FeatureInfo::KRouteMask)) return word;
  const bool oneWay = word & FeatureInfo::KOneWay;
  const bool backward = word & FeatureInfo::KOneWayBackward;
  word &= ~FeatureInfo::KOneWayBackward;
  if (oneWay && (alongGeometry ? backward : !backward)) word |= FeatureInfo::KOneWayBackward;
  return word;
}

TRoadArcInfo RouteArm(const TExtendedRoadType& roadType, double angle) {
  TRoadArcInfo arm;
  arm.Angle = angle;
  arm.RoadType = roadType;
  return arm;
}

// The key of a junction point in a tile's notes.
uint64_t JunctionKey(const Point& p) noexcept { return (uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y); }
// The first slot tried for a key among a power of two of slots.
size_t JunctionSlot(uint64_t key, size_t slots) noexcept {
  return size_t((key * 0x9E3779B97F4A7C15ULL) >> 32) & (slots - 1);
}

// Whether the point lies within the bounds of a road's points, their
// edges included.
bool WithinBounds(const Rect& bounds, const OutlinePoint& p) noexcept {
  return p.x >= bounds.minX && p.x <= bounds.maxX && p.y >= bounds.minY && p.y <= bounds.maxY;
}

// The bounds of the road's points (min above max for a road without
// points).
Rect PointBounds(const MapObject& road) {
  Rect bounds(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
              std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min());
  for (size_t c = 0; c < road.Contours(); c++) {
    const ContourView view = road.ContourByIndex(c);
    for (size_t i = 0; i < view.Points(); i++) {
      const OutlinePoint p = view.Point(i);
      bounds.minX = std::min(bounds.minX, p.x);
      bounds.minY = std::min(bounds.minY, p.y);
      bounds.maxX = std::max(bounds.maxX, p.x);
      bounds.maxY = std::max(bounds.maxY, p.y);
    }
  }
  return bounds;
}

// The key of the arms kept at a junction point for the roads named there.
uint64_t OverrideArmsKey(const Point& p, const std::vector<uint64_t>& ids) noexcept {
  uint64_t key = JunctionKey(p) * 0x9E3779B97F4A7C15ULL;
  for (const uint64_t id : ids) key = ((key ^ id) * 0x9E3779B97F4A7C15ULL) ^ (key >> 29);
  return key;
}

// Inserts the split points into the copy of a road: each between the first
// pair of consecutive points that it split, in either order.
void InsertSplitPoints(std::vector<OutlinePoint>& points, const CRouter::TSplitPoints& splitPoints) {
  for (const auto& [before, inserted, after] : splitPoints) {
    if (points.size() < 2) return;
    for (size_t i = 0; i + 1 < points.size(); i++) {
      if ((points[i] == before && points[i + 1] == after) || (points[i] == after && points[i + 1] == before)) {
        points.insert(points.begin() + std::ptrdiff_t(i) + 1, inserted);
        break;
      }
    }
  }
}

}  // namespace

uint32_t& CRouter::TKeySlots::Find(uint64_t key) {
  if (Slots.size() < 2 * (Used + 1)) {
    // Twice the slots, the keys placed again.
    std::vector<std::pair<uint64_t, uint32_t>> old(std::max<size_t>(64, Slots.size() * 2), {0, KEmpty});
    old.swap(Slots);
    for (const auto& [oldKey, oldPlace] : old)
      if (oldPlace != KEmpty) {
        size_t k = JunctionSlot(oldKey, Slots.size());
        while (Slots[k].second != KEmpty) k = (k + 1) & (Slots.size() - 1);
        Slots[k] = {oldKey, oldPlace};
      }
  }
  size_t k = JunctionSlot(key, Slots.size());
  while (Slots[k].second != KEmpty) {
    if (Slots[k].first == key) return Slots[k].second;
    k = (k + 1) & (Slots.size() - 1);
  }
  Used++;
  Slots[k].first = key;
  return Slots[k].second;
}

void CRouter::TKeySlots::Clear() noexcept {
  if (Used == 0) return;
  std::fill(Slots.begin(), Slots.end(), std::pair<uint64_t, uint32_t>(0, KEmpty));
  Used = 0;
}

void CRouter::ClearTurnOverrides() noexcept {
  m_turnOverrideRoads.clear();
  m_turnOverrideRoadSlots.Clear();
  m_turnOverrideJunctions.clear();
  m_turnOverrideJunctionSlots.Clear();
  m_turnOverrideArmNotes.clear();
  m_turnOverrideArmSlots.Clear();
  m_turnOverrideArms.clear();
}

CRouter::TurnPass::TurnPass(CRouter& router) : m_router(router) {
  if (m_router.m_turnPassDatabases || !m_router.m_map) return;
  std::shared_ptr<CMapDataBaseArray> all = m_router.m_map->MapDataBaseArray();
  if (!all) return;
  m_router.CheckTurnContext(*all);
  m_router.m_turnPassDatabases = std::move(all);
  m_began = true;
}

CRouter::TurnPass::~TurnPass() {
  if (m_began) m_router.m_turnPassDatabases.reset();
}

void CRouter::CheckTurnContext(const CMapDataBaseArray& all) {
  bool same = m_turnContextProfileId == m_profileInternal.Id && m_turnContextStates.size() == all.size();
  for (size_t k = 0; same && k < all.size(); k++)
    same = all[k] && m_turnContextStates[k] == all[k]->CombinedHandleAndState();
  if (same) return;
  m_turnRoadsGeneration++;
  m_turnContextTiles.clear();
  m_turnContextTileKeys.clear();
  m_turnContextTileUses.clear();
  m_turnContextTileSerials.clear();
  m_turnContextLast = 0;
  ClearTurnOverrides();
  m_turnContextProfileId = m_profileInternal.Id;
  m_turnContextStates.clear();
  for (const std::shared_ptr<CMapDataBase>& db : all)
    m_turnContextStates.push_back(db ? db->CombinedHandleAndState() : 0);
}

CRouter::TTurnContextTile& CRouter::TurnContext(const Point& point) {
  // Within a pass the map set was read and checked when it began.
  const CMapDataBaseArray* all = m_turnPassDatabases.get();
  std::shared_ptr<CMapDataBaseArray> read;
  if (!all) {
    read = m_map->MapDataBaseArray();
    CheckTurnContext(*read);
    all = read.get();
  }
  const int64_t x = TileCorner(point.x);
  const int64_t y = TileCorner(point.y);
  const uint64_t key = JunctionKey(Point(int32_t(x), int32_t(y)));
  // The tile used last holds its count of uses already.
  if (m_turnContextLast < m_turnContextTileKeys.size() && m_turnContextTileKeys[m_turnContextLast] == key)
    return *m_turnContextTiles[m_turnContextLast];
  for (size_t k = m_turnContextTileKeys.size(); k-- > 0;) {
    if (m_turnContextTileKeys[k] != key) continue;
    m_turnContextTileUses[k] = ++m_turnContextUses;
    m_turnContextLast = k;
    return *m_turnContextTiles[k];
  }

  // A failed load leaves nothing behind: a part of the tile must not pass
  // for the whole of it.
  m_turnRoadsGeneration++;
  auto tile = std::make_unique<TTurnContextTile>();
  tile->Tile = Rect(int32_t(x), int32_t(y), Clamped(x + KTileSize), Clamped(y + KTileSize));
  std::vector<CMapDataBase*> databases;
  for (const std::shared_ptr<CMapDataBase>& db : *all) databases.push_back(db.get());
  LoadData(databases, tile->Roads, tile->Tile, &m_profileInternal, true, true, nullptr);
  // The junctions and traffic lights of every database, as the roads:
  // where the roads are split over several maps (one a degree square)
  // each map holds the points of its own part.
  for (CMapDataBase* db : databases) {
    if (!db) continue;
    std::vector<std::unique_ptr<MapObject>> found;
    db->FindInLayer(JunctionLayer(), ClipRegion(tile->Tile), found, &JunctionOrTrafficLightCondition());
    for (std::unique_ptr<MapObject>& object : found) {
      const bool junction = IsJunctionWord(object->FeatureInfo());
      tile->Points.push_back({std::move(object), junction});
    }
  }
  // The bounds of each road's points, which a road must meet to touch a
  // junction.
  tile->RoadBounds.reserve(tile->Roads.size());
  for (const std::unique_ptr<MapObject>& road : tile->Roads) tile->RoadBounds.push_back(PointBounds(*road));
  std::stable_sort(tile->Points.begin(), tile->Points.end(),
                   [](const auto& a, const auto& b) { return PointKey(a) < PointKey(b); });
  // The grid: the roads counted into each cell their bounds meet, then
  // listed there in their order.
  tile->BySegments.assign(tile->Roads.size(), false);
  for (size_t k = 0; k < tile->Roads.size(); k++) {
    const MapObject& road = *tile->Roads[k];
    tile->BySegments[k] =
        road.Contours() == 1 && !road.ContourByIndex(0).Closed() && road.ContourByIndex(0).Points() >= 2;
  }
  std::vector<uint32_t>& start = tile->CellStart;
  start.assign(KGridCells * KGridCells + 1, 0);
  const auto eachCell = [&tile](const MapObject& road, const auto& visit) {
    const Rect box = road.CBox();
    if (box.minX > box.maxX || box.minY > box.maxY) return;
    const int x1 = GridCell(box.maxX, tile->Tile.minX);
    const int y1 = GridCell(box.maxY, tile->Tile.minY);
    for (int cy = GridCell(box.minY, tile->Tile.minY); cy <= y1; cy++)
      for (int cx = GridCell(box.minX, tile->Tile.minX); cx <= x1; cx++) visit(size_t(cy) * KGridCells + size_t(cx));
  };
  for (size_t k = 0; k < tile->Roads.size(); k++)
    if (!tile->BySegments[k]) eachCell(*tile->Roads[k], [&](size_t cell) { start[cell + 1]++; });
  for (size_t k = 1; k < start.size(); k++) start[k] += start[k - 1];
  tile->CellRoads.resize(start.back());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (size_t k = 0; k < tile->Roads.size(); k++)
    if (!tile->BySegments[k])
      eachCell(*tile->Roads[k], [&](size_t cell) { tile->CellRoads[next[cell]++] = uint32_t(k); });

  // The segment grid, filled as the road grid.
  const auto eachSegmentCell = [&tile](const OutlinePoint& a, const OutlinePoint& b, const auto& visit) {
    const int x1 = GridCell(std::max(a.x, b.x), tile->Tile.minX);
    const int y1 = GridCell(std::max(a.y, b.y), tile->Tile.minY);
    for (int cy = GridCell(std::min(a.y, b.y), tile->Tile.minY); cy <= y1; cy++)
      for (int cx = GridCell(std::min(a.x, b.x), tile->Tile.minX); cx <= x1; cx++)
        visit(size_t(cy) * KGridCells + size_t(cx));
  };
  const auto eachSegment = [&tile, &eachSegmentCell](const auto& visit) {
    for (size_t k = 0; k < tile->Roads.size(); k++) {
      if (!tile->BySegments[k]) continue;
      const ContourView view = tile->Roads[k]->ContourByIndex(0);
      OutlinePoint a = view.Point(0);
      for (size_t i = 1; i < view.Points(); i++) {
        const OutlinePoint b = view.Point(i);
        eachSegmentCell(a, b, [&](size_t cell) { visit(cell, uint32_t(k), uint32_t(i - 1), a, b); });
        a = b;
      }
    }
  };
  std::vector<uint32_t>& segmentStart = tile->SegmentStart;
  segmentStart.assign(KGridCells * KGridCells + 1, 0);
  eachSegment(
      [&](size_t cell, uint32_t, uint32_t, const OutlinePoint&, const OutlinePoint&) { segmentStart[cell + 1]++; });
  for (size_t k = 1; k < segmentStart.size(); k++) segmentStart[k] += segmentStart[k - 1];
  tile->CellSegments.resize(segmentStart.back());
  next.assign(segmentStart.begin(), segmentStart.end() - 1);
  eachSegment([&](size_t cell, uint32_t road, uint32_t first, const OutlinePoint& a, const OutlinePoint& b) {
    tile->CellSegments[next[cell]++] = {road, first, Point(a.x, a.y), Point(b.x, b.y)};
  });

  // The tiles used least lately are dropped first.
  size_t roads = tile->Roads.size();
  for (const std::unique_ptr<TTurnContextTile>& kept : m_turnContextTiles) roads += kept->Roads.size();
  const size_t count = m_turnContextTiles.size();
  if (count >= KCachedTiles || roads > KCachedRoads) {
    std::vector<size_t> order(count);
    for (size_t k = 0; k < count; k++) order[k] = k;
    std::sort(order.begin(), order.end(),
              [this](size_t a, size_t b) { return m_turnContextTileUses[a] < m_turnContextTileUses[b]; });
    size_t drop = 0;
    while (drop < count && (count - drop >= KCachedTiles || roads > KCachedRoads)) {
      roads -= m_turnContextTiles[order[drop]]->Roads.size();
      m_turnContextTiles[order[drop++]].reset();
    }
    size_t kept = 0;
    for (size_t k = 0; k < count; k++) {
      if (!m_turnContextTiles[k]) continue;
      m_turnContextTiles[kept] = std::move(m_turnContextTiles[k]);
      m_turnContextTileKeys[kept] = m_turnContextTileKeys[k];
      m_turnContextTileUses[kept] = m_turnContextTileUses[k];
      m_turnContextTileSerials[kept] = m_turnContextTileSerials[k];
      kept++;
    }
    m_turnContextTiles.resize(kept);
    m_turnContextTileKeys.resize(kept);
    m_turnContextTileUses.resize(kept);
    m_turnContextTileSerials.resize(kept);
  }
  m_turnContextTiles.push_back(std::move(tile));
  m_turnContextTileKeys.push_back(key);
  m_turnContextTileUses.push_back(++m_turnContextUses);
  m_turnContextTileSerials.push_back(++m_turnContextSerial);
  m_turnContextLast = m_turnContextTiles.size() - 1;
  return *m_turnContextTiles.back();
}

CRouter::TTurnContextJunction& CRouter::JunctionNote(TTurnContextTile& tile, const Point& point) {
  std::vector<TTurnContextJunction>& slots = tile.Junctions;
  const uint64_t key = JunctionKey(point);
  if (slots.size() < 2 * (tile.JunctionsUsed + 1)) {
    // Twice the slots, the notes placed again in the order of their slots.
    std::vector<TTurnContextJunction> old(std::max<size_t>(64, slots.size() * 2));
    old.swap(slots);
    for (const TTurnContextJunction& note : old)
      if (note.Used) {
        size_t k = JunctionSlot(note.Key, slots.size());
        while (slots[k].Used) k = (k + 1) & (slots.size() - 1);
        slots[k] = note;
      }
  }
  size_t k = JunctionSlot(key, slots.size());
  while (slots[k].Used) {
    if (slots[k].Key == key) return slots[k];
    k = (k + 1) & (slots.size() - 1);
  }
  TTurnContextJunction& note = slots[k];
  note.Used = true;
  note.Key = key;
  tile.JunctionsUsed++;
  FindJunctionRoads(tile, point, note);
  return note;
}

namespace {

// Starts fetching the lines of the bytes from `begin` to `end`.
void FetchLines(const void* begin, const void* end) noexcept {
  constexpr uintptr_t KLine = 64;
  const uintptr_t last = reinterpret_cast<uintptr_t>(end);
  for (uintptr_t line = reinterpret_cast<uintptr_t>(begin) & ~(KLine - 1); line < last; line += KLine)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

}  // namespace

void CRouter::FetchTurnAhead(const Point& point, const Point* further) const noexcept {
  if (m_turnContextLast >= m_turnContextTiles.size()) return;
  const TTurnContextTile& tile = *m_turnContextTiles[m_turnContextLast];
  if (tile.Junctions.empty()) return;
  const size_t mask = tile.Junctions.size() - 1;
  // The next junction's note, where it lies in its first slot.
  if (tile.Tile.minX == TileCorner(point.x) && tile.Tile.minY == TileCorner(point.y)) {
    const uint64_t key = JunctionKey(point);
    const TTurnContextJunction& note = tile.Junctions[JunctionSlot(key, mask + 1)];
    if (note.Used && note.Key == key && note.ArmsCut) {
      const TTurnContextArm* arms = tile.JunctionArms.data() + note.ArmStart;
      FetchLines(arms, arms + note.ArmCount);
      if (note.ArmTurn != KNoPoint)
        FetchLines(&tile.JunctionTurns[note.ArmTurn], &tile.JunctionTurns[note.ArmTurn] + 1);
    }
  }
  if (further && tile.Tile.minX == TileCorner(further->x) && tile.Tile.minY == TileCorner(further->y))
    __builtin_prefetch(&tile.Junctions[JunctionSlot(JunctionKey(*further), mask + 1)]);
}

void CRouter::FindJunctionRoads(TTurnContextTile& tile, const Point& point, TTurnContextJunction& junction) {
  const Rect near = NearRectangle(point.x, point.y);
  // The roads listed whole in the grid cells the rectangle meets, in the
  // tile's order, each once.
  const int x0 = GridCell(near.minX, tile.Tile.minX);
  const int x1 = GridCell(near.maxX, tile.Tile.minX);
  const int y0 = GridCell(near.minY, tile.Tile.minY);
  const int y1 = GridCell(near.maxY, tile.Tile.minY);
  std::vector<uint32_t>& found = m_turnCandidateRoads;
  found.clear();
  for (int cy = y0; cy <= y1; cy++)
    for (int cx = x0; cx <= x1; cx++) {
      const size_t cell = size_t(cy) * KGridCells + size_t(cx);
      found.insert(found.end(), tile.CellRoads.begin() + tile.CellStart[cell],
                   tile.CellRoads.begin() + tile.CellStart[cell + 1]);
    }
  if (x0 != x1 || y0 != y1) {
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
  }
  // The roads listed by segments meet the rectangle where one of their
  // segments in its cells does (a point of the road in the rectangle ends
  // such a segment); the others are tested whole. Together in the tile's
  // order.
  std::vector<uint32_t>& meeting = m_turnMeetingRoads;
  meeting.clear();
  for (int cy = y0; cy <= y1; cy++)
    for (int cx = x0; cx <= x1; cx++) {
      const size_t cell = size_t(cy) * KGridCells + size_t(cx);
      for (uint32_t e = tile.SegmentStart[cell]; e < tile.SegmentStart[cell + 1]; e++) {
        const TTurnContextSegment& segment = tile.CellSegments[e];
        if (!meeting.empty() && meeting.back() == segment.Road) continue;
        if (near.Contains(segment.A) || near.Contains(segment.B) ||
            near.Intersects(segment.A, segment.B, nullptr, nullptr))
          meeting.push_back(segment.Road);
      }
    }
  for (const uint32_t k : found) {
    const Rect& bounds = tile.RoadBounds[k];
    if (bounds.maxX < near.minX || bounds.minX > near.maxX || bounds.maxY < near.minY || bounds.minY > near.maxY)
      continue;
    if (tile.Roads[k]->Intersects(near)) meeting.push_back(k);
  }
  std::sort(meeting.begin(), meeting.end());
  meeting.erase(std::unique(meeting.begin(), meeting.end()), meeting.end());
  junction.RoadStart = uint32_t(tile.JunctionRoads.size());
  junction.RoadCount = uint32_t(meeting.size());
  Rect& bounds = junction.RoadsBounds;
  bounds = Rect(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min());
  for (const uint32_t k : meeting) {
    const Rect& road = tile.RoadBounds[k];
    bounds.minX = std::min(bounds.minX, road.minX);
    bounds.minY = std::min(bounds.minY, road.minY);
    bounds.maxX = std::max(bounds.maxX, road.maxX);
    bounds.maxY = std::max(bounds.maxY, road.maxY);
  }
  tile.JunctionRoads.insert(tile.JunctionRoads.end(), meeting.begin(), meeting.end());
  // The first junction object names it; any traffic light counts.
  const auto equal = std::equal_range(tile.Points.begin(), tile.Points.end(), std::pair(point.x, point.y),
                                      [](const auto& a, const auto& b) { return PointKey(a) < PointKey(b); });
  for (auto it = equal.first; it != equal.second; ++it) {
    if (!it->Junction)
      junction.TrafficLight = true;
    else if (junction.NamePoint == KNoPoint)
      junction.NamePoint = uint32_t(it - tile.Points.begin());
  }
}

void CRouter::CutArms(const Point& point, bool splitAtJunction, const TSplitPoints* splitPoints,
                      const std::function<void(const TTurnContextArm&)>& visit) {
  std::vector<OutlinePoint>& copy = m_turnRoadPoints;
  for (size_t c = 0; c < m_turnCandidates.size(); c++) {
    const MapObject* road = m_turnCandidates[c];
    if (road->Contours() != 1) continue;
    const ContourView view = road->ContourByIndex(0);
    // A road without a point on the junction has no arm there.
    if (!splitAtJunction) {
      bool touches = false;
      for (size_t i = 0; i < view.Points() && !touches; i++) touches = IsJunctionPoint(view.Point(i), point);
      if (!touches) continue;
    }
    // The road's points as they are, or copied with the split points
    // inserted where a split's neighbours may both lie on the road.
    const OutlinePoint* points = view.OutlinePoints();
    size_t n = view.Points();
    bool split = !points;
    if (splitPoints && !split) {
      const Rect* bounds = m_turnCandidateBounds[c];
      for (const auto& [before, inserted, after] : *splitPoints)
        split = split || !bounds || (WithinBounds(*bounds, before) && WithinBounds(*bounds, after));
    }
    if (split) {
      copy.clear();
      for (size_t i = 0; i < view.Points(); i++) copy.push_back(view.Point(i));
      if (splitPoints) InsertSplitPoints(copy, *splitPoints);
      points = copy.data();
      n = copy.size();
    }
    const TExtendedRoadType roadType(*road);
    TTurnContextArm arm;
    arm.Road = road;
    arm.RoadType = roadType;
    OutlinePoint from;
    for (size_t j = 0; j < n; j++) {
      if (!IsJunctionPoint(points[j], point)) continue;
      if (j > 0) {
        GetArcHeadingPoints(points, points + j + 1, false, true, KTurnHeadingDistanceSquared, from, arm.Toward);
        arm.Angle = HeadingBetween(from, arm.Toward, true);
        arm.RoadType.RouteInfo = ArmWord(roadType.RouteInfo, false);
        arm.FirstAway = points[j - 1];
        visit(arm);
      }
      if (j + 1 < n) {
        GetArcHeadingPoints(points + j, points + n, true, true, KTurnHeadingDistanceSquared, from, arm.Toward);
        arm.Angle = HeadingBetween(from, arm.Toward, true);
        arm.RoadType.RouteInfo = ArmWord(roadType.RouteInfo, true);
        arm.FirstAway = points[j + 1];
        visit(arm);
      }
    }
  }
}

void CRouter::CreateTurn(VeldspireCore::Turn& turn, TJunctionInfo& junction, const Point& point,
                         const ContourView* previous, const ContourView& next, const MapObject** leavingRoad,
                         const TSplitPoints* splitPoints, const TurnContextOverrides* overrides,
                         TJunctionHeadings* headings) {
  MakeTurn(turn, junction, point, previous, next, leavingRoad, splitPoints, overrides, headings, nullptr);
}

CRouter::TArcTurnSlots::~TArcTurnSlots() {
  if (m_slots) ::munmap(m_slots, m_count * sizeof(TArcTurn));
}

void CRouter::TArcTurnSlots::Make(size_t count) {
  // The slots live in memory whose zero bytes are their empty state: a
  // kept turn is plain data, begun and ended by its bytes alone.
  static_assert(std::is_trivially_copyable_v<TArcTurn> && std::is_trivially_destructible_v<TArcTurn>);
  static_assert(alignof(TArcTurn) <= 4096);
  if (m_slots) return;
  // An anonymous mapping reads as zeros and gets its pages when first
  // written (aligned to a page, more than a slot asks).
  void* memory = ::mmap(nullptr, count * sizeof(TArcTurn), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  m_slots = static_cast<TArcTurn*>(memory);
  m_count = count;
}

size_t CRouter::ArcTurnSlot(uint64_t previousArc, uint64_t nextArc) const noexcept {
  // A router names the arcs of one stretch of road by numbers near each
  // other (the hierarchy: the arc's place in its store, twice, plus the
  // direction), and a route passes its junctions in turn: their slots lie
  // near each other, so that a route's turns share the table's pages. Each
  // million-odd numbers start at a place of their own; the direction and
  // a bit of the arc before pick among the slots by the arc.
  const uint64_t place = nextArc >> 1;
  const uint64_t start = ((place >> 20) * 0x9E3779B97F4A7C15ULL) >> 40;
  const uint64_t before = (previousArc * 0x9E3779B97F4A7C15ULL) >> 63;
  return size_t((place >> 2) + start + (nextArc & 1) * 2 + before) & (m_arcTurns.size() - 1);
}

bool CRouter::ArcTurnKept(uint64_t previousArc, uint64_t nextArc, const MapObject** leavingRoad) const noexcept {
  if (m_arcTurns.empty()) return false;
  const TArcTurn& kept = m_arcTurns[ArcTurnSlot(previousArc, nextArc)];
  if (kept.PreviousArc != previousArc || kept.NextArc != nextArc || kept.TilePlace >= m_turnContextTiles.size() ||
      m_turnContextTileSerials[kept.TilePlace] != kept.TileSerial)
    return false;
  if (leavingRoad) *leavingRoad = kept.LeavingRoad;
  return true;
}

void CRouter::FetchArcTurn(uint64_t previousArc, uint64_t nextArc) const noexcept {
  if (m_arcTurns.empty()) return;
  const TArcTurn* kept = &m_arcTurns[ArcTurnSlot(previousArc, nextArc)];
  FetchLines(kept, kept + 1);
}

void CRouter::CreateArcTurn(uint64_t previousArc, uint64_t nextArc, VeldspireCore::Turn& turn, TJunctionInfo& junction,
                            const Point& point, const ContourView& previous, const ContourView& next,
                            const MapObject** leavingRoad, const TSplitPoints* splitPoints,
                            TJunctionHeadings* headings) {
  // 2^15 slots (6 MB), made when first asked for.
  constexpr size_t KArcTurnSlots = size_t(1) << 15;
  m_arcTurns.Make(KArcTurnSlots);
  TArcTurn& kept = m_arcTurns[ArcTurnSlot(previousArc, nextArc)];
  // A turn is kept only while its tile is: the roads and the junction
  // object it names belong to the tile. The map set and the profile were
  // checked when the tiles were, or the cache was emptied.
  bool same = m_map && previous.Points() >= 2 && next.Points() >= 2 && kept.PreviousArc == previousArc &&
              kept.NextArc == nextArc && kept.TilePlace < m_turnContextTiles.size() &&
              m_turnContextTileSerials[kept.TilePlace] == kept.TileSerial;
  if (same && !m_turnPassDatabases) {
    // Outside a pass the map set is read and checked as TurnContext does.
    if (const std::shared_ptr<CMapDataBaseArray> all = m_map->MapDataBaseArray()) CheckTurnContext(*all);
    same = kept.TilePlace < m_turnContextTiles.size() && m_turnContextTileSerials[kept.TilePlace] == kept.TileSerial;
  }
  // A split point on the junction or within its roads' bounds may change
  // the arms.
  if (same && splitPoints)
    for (const auto& [before, inserted, after] : *splitPoints)
      if ((inserted.x == point.x && inserted.y == point.y) ||
          (WithinBounds(kept.RoadsBounds, before) && WithinBounds(kept.RoadsBounds, after)))
        same = false;
  if (same) {
    // The tile is used as TurnContext would use it.
    if (m_turnContextLast != kept.TilePlace) {
      m_turnContextTileUses[kept.TilePlace] = ++m_turnContextUses;
      m_turnContextLast = kept.TilePlace;
    }
    ResetTurn(turn);
    if (kept.NameObject) {
      turn.JunctionName = kept.NameObject->StringAttributeForLocale(Text(), m_locale.c_str());
      turn.JunctionRef = kept.NameObject->StringAttributes().Attribute(JunctionReferenceKey());
    }
    junction = kept.Junction;
    if (leavingRoad) *leavingRoad = kept.LeavingRoad;
    if (headings) *headings = kept.Headings;
    return;
  }
  TTurnSource source;
  const MapObject* leaving = nullptr;
  TJunctionHeadings measured;
  MakeTurn(turn, junction, point, &previous, next, &leaving, splitPoints, nullptr, &measured, &source);
  // The arcs' own headings, fixed by their names as the turn is.
  measured.ArcArriving = PathHeading(previous, false, &measured.Arriving);
  measured.ArcLeaving = PathHeading(next, true, &measured.Leaving);
  if (leavingRoad) *leavingRoad = leaving;
  if (headings) *headings = measured;
  if (!source.Kept) return;
  kept.PreviousArc = previousArc;
  kept.NextArc = nextArc;
  kept.TilePlace = m_turnContextLast;
  kept.TileSerial = m_turnContextTileSerials[m_turnContextLast];
  kept.RoadsBounds = source.RoadsBounds;
  kept.NameObject = source.NameObject;
  kept.LeavingRoad = leaving;
  kept.Junction = junction;
  kept.Headings = measured;
}

void CRouter::MakeTurn(VeldspireCore::Turn& turn, TJunctionInfo& junction, const Point& point,
                       const ContourView* previous, const ContourView& next, const MapObject** leavingRoad,
                       const TSplitPoints* splitPoints, const TurnContextOverrides* overrides,
                       TJunctionHeadings* headings, TTurnSource* source) {
  turn = VeldspireCore::Turn();
  junction = TJunctionInfo();
  if (headings) *headings = TJunctionHeadings();
  if (leavingRoad) *leavingRoad = nullptr;
  if (!m_map || (previous && previous->Points() < 2) || next.Points() < 2) return;

  // The candidate roads, and the junction's name, reference and lights.
  const Rect near = NearRectangle(point.x, point.y);
  std::vector<const MapObject*>& candidates = m_turnCandidates;
  candidates.clear();
  // The bounds of each candidate's points, where known.
  std::vector<const Rect*>& candidateBounds = m_turnCandidateBounds;
  candidateBounds.clear();
  // The tile's note of the junction, when the roads came from the tile.
  TTurnContextTile* tile = nullptr;
  TTurnContextJunction* cached = nullptr;
  bool trafficLight = false;
  // The note's roads become candidates only where they are needed: a
  // junction whose arms are kept needs them only when no arm is the
  // route's way out.
  bool listed = true;
  const auto listCandidates = [&] {
    if (listed) return;
    listed = true;
    for (uint32_t e = cached->RoadStart; e < cached->RoadStart + cached->RoadCount; e++) {
      const uint32_t k = tile->JunctionRoads[e];
      candidates.push_back(tile->Roads[k].get());
      candidateBounds.push_back(&tile->RoadBounds[k]);
    }
  };
  if (overrides) {
    // The roads and junction objects loaded before serve while the map set
    // (checked as a tile's would be) and the profile stay.
    if (!m_turnPassDatabases) {
      if (const std::shared_ptr<CMapDataBaseArray> all = m_map->MapDataBaseArray()) CheckTurnContext(*all);
    }
    constexpr size_t KKeptOverrideObjects = 100'000;
    if (m_turnOverrideRoads.size() + m_turnOverrideJunctions.size() + m_turnOverrideArmNotes.size() >
        KKeptOverrideObjects) {
      ClearTurnOverrides();
      m_turnRoadsGeneration++;
    }
    if (CMapDataBase* main = m_map->Db()) {
      // Room for every named road first: the bounds taken below stay put.
      std::vector<TTurnOverrideRoad>& roads = m_turnOverrideRoads;
      const size_t needed = roads.size() + overrides->RoadObjectIds.size();
      if (roads.capacity() < needed) roads.reserve(std::max(needed, 2 * roads.capacity()));
      for (uint64_t id : overrides->RoadObjectIds) {
        uint32_t& place = m_turnOverrideRoadSlots.Find(id);
        if (place == TKeySlots::KEmpty) {
          place = uint32_t(roads.size());
          TTurnOverrideRoad& named = roads.emplace_back();
          named.Road = main->LoadObjectById(id);
          if (named.Road) named.Bounds = PointBounds(*named.Road);
        }
        TTurnOverrideRoad& named = roads[place];
        if (named.Road) {
          candidates.push_back(named.Road.get());
          candidateBounds.push_back(&named.Bounds);
        }
      }
      uint32_t& place = m_turnOverrideJunctionSlots.Find(JunctionKey(point));
      if (place == TKeySlots::KEmpty) {
        place = uint32_t(m_turnOverrideJunctions.size());
        std::vector<std::unique_ptr<MapObject>> found;
        main->FindInLayer(JunctionLayer(), ClipRegion(near), found, &JunctionCondition());
        m_turnOverrideJunctions.push_back(found.empty() ? nullptr : std::move(found.front()));
      }
      if (const MapObject* object = m_turnOverrideJunctions[place].get()) {
        turn.JunctionName = object->StringAttributeForLocale(Text(), m_locale.c_str());
        turn.JunctionRef = object->StringAttributes().Attribute(JunctionReferenceKey());
      }
    }
    trafficLight = overrides->TrafficLight;
  } else {
    tile = &TurnContext(point);
    cached = &JunctionNote(*tile, point);
    listed = false;
    // The kept turn or arms are read below, after the work on the note:
    // fetched now, their lines arrive meanwhile.
    if (cached->ArmTurn != KNoPoint) {
      FetchLines(&tile->JunctionTurns[cached->ArmTurn], &tile->JunctionTurns[cached->ArmTurn] + 1);
    } else if (cached->ArmsCut) {
      const TTurnContextArm* arm = tile->JunctionArms.data() + cached->ArmStart;
      FetchLines(arm, arm + cached->ArmCount);
    }
    if (cached->NamePoint != KNoPoint) {
      const MapObject& object = *tile->Points[cached->NamePoint].Object;
      turn.JunctionName = object.StringAttributeForLocale(Text(), m_locale.c_str());
      turn.JunctionRef = object.StringAttributes().Attribute(JunctionReferenceKey());
    }
    trafficLight = cached->TrafficLight;
  }

  const OutlinePoint nextNeighbour = Neighbour(next, point);
  const OutlinePoint previousNeighbour = previous ? Neighbour(*previous, point) : OutlinePoint();

  // The arms leaving the junction, and which of them the route takes.
  std::vector<TRoadArcInfo>& arms = m_turnArms;
  arms.clear();
  size_t arriving = KNone;
  size_t leaving = KNone;
  const MapObject* leavingObject = nullptr;
  // The headings of the arms taken as the way in and out, measured on the
  // roads' points from the junction.
  TKnownHeading arrivingHeading;
  TKnownHeading leavingHeading;
  // Whether the junction info comes from the kept arms alone, to be kept
  // with them.
  bool keptTurn = false;
  // Whether a split point may lie on one of the junction's roads.
  bool splitNear = false;
  // Notes for CreateArcTurn that the turn came from the junction's note
  // without split points.
  const auto noteSource = [&] {
    if (!source || !cached) return;
    source->Kept = true;
    source->RoadsBounds = cached->RoadsBounds;
    source->NameObject = cached->NamePoint != KNoPoint ? tile->Points[cached->NamePoint].Object.get() : nullptr;
  };
  if (previous) {
    // Whether a split point lies on the junction: a road that one splits
    // may pass the junction only in its copy with the split points.
    bool splitAtJunction = false;
    if (splitPoints)
      for (const auto& split : *splitPoints)
        splitAtJunction = splitAtJunction || (split[1].x == point.x && split[1].y == point.y);
    // The arms are kept with the junction's note (or for the roads named
    // there) unless a split point may lie on one of its roads.
    splitNear = splitAtJunction;
    // The note's roads are listed for the test only where a split lies
    // within the bounds of them all.
    if (splitPoints && !listed) {
      for (const auto& [before, inserted, after] : *splitPoints)
        if (WithinBounds(cached->RoadsBounds, before) && WithinBounds(cached->RoadsBounds, after)) {
          listCandidates();
          break;
        }
    }
    if (splitPoints)
      for (size_t c = 0; c < candidates.size() && !splitNear; c++)
        for (const auto& [before, inserted, after] : *splitPoints)
          splitNear = splitNear || !candidateBounds[c] ||
                      (WithinBounds(*candidateBounds[c], before) && WithinBounds(*candidateBounds[c], after));
    const OutlinePoint junctionPoint(point);
    // Notes whether the route arrives or leaves by the arm of index k.
    const auto match = [&](const TTurnContextArm& arm, size_t k) {
      if (arm.FirstAway == previousNeighbour) {
        arriving = k;
        if (headings) {
          if (std::isnan(arm.ArrivingAngle)) arm.ArrivingAngle = HeadingBetween(junctionPoint, arm.Toward, false);
          arrivingHeading = TKnownHeading{true, junctionPoint, arm.Toward, arm.ArrivingAngle};
        }
      }
      if (arm.FirstAway == nextNeighbour) {
        leaving = k;
        if (!leavingObject) leavingObject = arm.Road;
        if (headings) leavingHeading = TKnownHeading{true, junctionPoint, arm.Toward, float(arm.Angle)};
      }
    };
    const auto take = [&](const TTurnContextArm& arm) {
      // Made in place: a copy made aside first costs more than the arm.
      TRoadArcInfo& taken = arms.emplace_back();
      taken.Angle = arm.Angle;
      taken.RoadType = arm.RoadType;
      match(arm, arms.size() - 1);
    };
    if (splitNear) {
      listCandidates();
      CutArms(point, splitAtJunction, splitPoints, take);
    } else if (!cached) {
      // Another junction's arms under the same key are cut again.
      const std::vector<uint64_t>& ids = overrides->RoadObjectIds;
      uint32_t& place = m_turnOverrideArmSlots.Find(OverrideArmsKey(point, ids));
      if (place == TKeySlots::KEmpty) {
        place = uint32_t(m_turnOverrideArmNotes.size());
        TTurnOverrideArms& note = m_turnOverrideArmNotes.emplace_back();
        note.Junction = point;
        note.RoadObjectIds = ids;
        std::vector<TTurnContextArm>& kept = m_turnOverrideArms;
        note.ArmStart = uint32_t(kept.size());
        CutArms(point, false, nullptr, [&kept](const TTurnContextArm& arm) { kept.push_back(arm); });
        note.ArmCount = uint32_t(kept.size() - note.ArmStart);
      }
      const TTurnOverrideArms& note = m_turnOverrideArmNotes[place];
      if (note.Junction.x == point.x && note.Junction.y == point.y && note.RoadObjectIds == ids) {
        const TTurnContextArm* arm = m_turnOverrideArms.data() + note.ArmStart;
        for (const TTurnContextArm* end = arm + note.ArmCount; arm != end; ++arm) take(*arm);
      } else {
        CutArms(point, false, nullptr, take);
      }
    } else {
      if (!cached->ArmsCut) {
        listCandidates();
        std::vector<TTurnContextArm>& kept = tile->JunctionArms;
        cached->ArmStart = uint32_t(kept.size());
        CutArms(point, false, nullptr, [&kept](const TTurnContextArm& arm) { kept.push_back(arm); });
        cached->ArmCount = uint32_t(kept.size() - cached->ArmStart);
        cached->ArmsCut = true;
      }
      // The route passes as the junction's kept turn did: all follows from
      // it (the arms' points next to the junction are the same, so is the
      // profile while the arms are kept).
      if (cached->ArmTurn != KNoPoint) {
        const TTurnContextTurn& known = tile->JunctionTurns[cached->ArmTurn];
        if (known.ArrivingAway == previousNeighbour && known.LeavingAway == nextNeighbour) {
          if (leavingRoad) *leavingRoad = known.LeavingRoad;
          junction = known.Junction;
          if (headings) {
            headings->Arriving = TKnownHeading{true, junctionPoint, known.ArrivingToward, known.ArrivingAngle};
            headings->Leaving = TKnownHeading{true, junctionPoint, known.LeavingToward, known.LeavingAngle};
          }
          noteSource();
          return;
        }
      }
      const TTurnContextArm* kept = tile->JunctionArms.data() + cached->ArmStart;
      for (size_t k = 0; k < cached->ArmCount; k++) match(kept[k], k);
      keptTurn = arriving != KNone && leaving != KNone && arriving != leaving;
      for (size_t k = 0; k < cached->ArmCount; k++) {
        TRoadArcInfo& taken = arms.emplace_back();
        taken.Angle = kept[k].Angle;
        taken.RoadType = kept[k].RoadType;
      }
    }
  }

  // The leaving road when no arm showed it: the only candidate, or the
  // first that also touches the next geometry's neighbour.
  if (!leavingObject) {
    listCandidates();
    if (candidates.size() == 1) {
      leavingObject = candidates.front();
    } else {
      const Rect nearNeighbour = NearRectangle(nextNeighbour.x, nextNeighbour.y);
      for (const MapObject* road : candidates) {
        if (road->Intersects(nearNeighbour)) {
          leavingObject = road;
          break;
        }
      }
    }
  }
  if (leavingRoad) *leavingRoad = leavingObject;
  if (!previous) return;

  // A route that turns back along the road it came by arrives and leaves by
  // one arm; the leaving side then gets an arm of its own.
  if (arriving != KNone && arriving == leaving) leaving = KNone;
  if (arriving == KNone && leaving == KNone) arms.clear();
  if (arriving == KNone) {
    arms.push_back(RouteArm(TExtendedRoadType(FeatureInfo(KUnknownRouteType)), AngleAway(*previous, point)));
    arriving = arms.size() - 1;
  }
  if (leaving == KNone) {
    // The leaving road's type (its attributes read) only where no arm of
    // the junction is the way out.
    const TExtendedRoadType leavingType =
        leavingObject ? TExtendedRoadType(*leavingObject) : TExtendedRoadType(FeatureInfo(KGenericRoadType));
    arms.push_back(RouteArm(leavingType, AngleAway(next, point)));
    leaving = arms.size() - 1;
  }
  junction = TJunctionInfo(m_profileInternal, nullptr, arms.data(), arms.size(), arriving, leaving, trafficLight);
  if (keptTurn) {
    if (cached->ArmTurn == KNoPoint) {
      cached->ArmTurn = uint32_t(tile->JunctionTurns.size());
      tile->JunctionTurns.emplace_back();
    }
    const TTurnContextArm* kept = tile->JunctionArms.data() + cached->ArmStart;
    const TTurnContextArm& in = kept[arriving];
    const TTurnContextArm& out = kept[leaving];
    if (std::isnan(in.ArrivingAngle)) in.ArrivingAngle = HeadingBetween(OutlinePoint(point), in.Toward, false);
    TTurnContextTurn& known = tile->JunctionTurns[cached->ArmTurn];
    known.ArrivingAway = in.FirstAway;
    known.LeavingAway = out.FirstAway;
    known.ArrivingToward = in.Toward;
    known.LeavingToward = out.Toward;
    known.ArrivingAngle = in.ArrivingAngle;
    known.LeavingAngle = float(out.Angle);
    known.LeavingRoad = leavingObject;
    known.Junction = junction;
  }
  // Each heading stands with the points it was measured between, so that
  // it serves only a path measured between the same points, whichever arm
  // the junction info ended with.
  if (headings) {
    headings->Arriving = arrivingHeading;
    headings->Leaving = leavingHeading;
  }
  if (!splitNear) noteSource();
}

}  // namespace VeldspireCore::Router
