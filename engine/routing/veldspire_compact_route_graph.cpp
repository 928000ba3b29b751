// Reading route table 18 into the compact graph, matching route points to
// its roads, and the polygon test of the dynamic routing information.
// Tables come inside map files from anywhere: every count is bounded by the
// bytes left in the table before anything is reserved, and every index the
// searches follow is checked, so that a damaged table is refused as corrupt
// instead of sending a search out of its arrays.
#include "routing/veldspire_compact_route_graph.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_compact_router.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_road_segment_index.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_table_stream.h"

namespace VeldspireCore::CompactRouting {

namespace {

// The fewest bytes of a node record (x, y and the turn count; the first
// node of a pair adds three more), of a turn record (two varints and a
// byte) and of a road type with its reverse index (two varints, seven
// floats and a byte).
constexpr int64_t KCompactMinNodeBytes = 3;
constexpr int64_t KCompactMinTurnBytes = 3;
constexpr int64_t KCompactMinRoadTypeBytes = 31;
// The seven limits and the flag byte of a road type.
constexpr int64_t KCompactRoadTypeFixedBytes = 29;
// The search numbers its nodes up to N + 2 and keeps 0xFFFFFFFF for "none".
constexpr uint64_t KCompactMaxNodes = 0xFFFFFFFCull;
constexpr uint32_t KCompactVehicularFerry = 14;
constexpr uint32_t KCompactPassengerFerry = 15;
constexpr double KCompactNearDistance = 10;
constexpr double KCompactLargest = std::numeric_limits<double>::max();

// A heading difference in degrees brought into 0..180.
double CompactHeadingDifference(double a, double b) noexcept {
  double d = std::fmod(std::fabs(a - b), 360.0);
  if (d > 180) d = 360 - d;
  return d;
}

// Map units of a ground metre at the point: 32 at the projection's true
// scale, more away from it (Mercator: 32 over the cosine of the latitude).
double CompactUnitsPerMetre(const CMapDataBase& db, const Point& at) {
  if (!db.Projection()) return 32;
  const Point probe[2] = {at, Point(at.x + 3200, at.y)};
  const double metres = Router::ArcDistance(db, probe, probe + 2);
  return metres > 0 ? std::max(32.0, 3200 / metres) : 32;
}

}  // namespace

CRouteGraph::CRouteGraph(CMapDataBase& db, const String& layerName) : m_db(db), m_layerName(layerName) {
  if (db.FileDataIsFullMeters()) throw Result(KErrorUnimplemented);
  InputStream* raw = db.RouteInfoStream(KCompactRouteTable);
  if (!raw) throw Result(KErrorUnimplemented);
  const int64_t tableStart = raw->Position();
  Router::TRouteTableStream table(*raw, db.TableInfo(KCompactRouteTable).end);
  try {
    ReadTable(table, tableStart);
  } catch (const Result& result) {
    // A table that ends early is damaged, whatever the stream calls it.
    if (result == KErrorEndOfData) throw Result(KErrorCorrupt);
    throw;
  }
}

CRouteGraph::~CRouteGraph() {
  // The calculation gives its space back to the graph.
  m_calculation.reset();
}

const CRouteGraph::TNodePrice* CRouteGraph::NodePrices(const Router::TProfileInternal& profile) const {
  if (profile.Id == 0 || profile.DynamicRoutingInfo) return nullptr;
  if (m_nodePricesId != profile.Id || m_nodePrices.size() != NodeCount()) {
    m_nodePrices.resize(NodeCount());
    for (uint32_t node = 0; node < NodeCount(); node++) {
      const uint32_t index = RoadTypeIndex(node);
      TNodePrice& price = m_nodePrices[node];
      price.Cost = profile.ArcCostForIndex(nullptr, index, m_nodePairs[node / 2].Length, true, true);
      price.Restricted = index < profile.RoadTypeWeights.size() && profile.RoadTypeWeights[index].Restricted;
      price.EndLongitude = m_nodes[node].EndLongitude;
      price.EndLatitude = m_nodes[node].EndLatitude;
    }
    m_nodePricesId = profile.Id;
  }
  return m_nodePrices.data();
}

std::unique_ptr<TSearchSpace> CRouteGraph::TakeSearchSpace() const {
  if (m_spareSpace) return std::move(m_spareSpace);
  return std::make_unique<TSearchSpace>(size_t(NodeCount()) + 5);
}

void CRouteGraph::ReturnSearchSpace(std::unique_ptr<TSearchSpace> space) const noexcept {
  if (m_spareSpace || !space) return;
  space->Reset();
  m_spareSpace = std::move(space);
}

void CRouteGraph::ReadTable(InputStream& stream, int64_t tableStart) {
  const uint32_t headerLength = stream.ReadUint32();
  if (headerLength <= 7) throw Result(KErrorUnknownDataFormat);
  if (stream.ReadUint32() != 0) throw Result(KErrorUnknownDataFormat);
  const int64_t rest = int64_t(headerLength) - 4;
  if (rest > Router::BytesLeft(stream)) throw Result(KErrorCorrupt);
  stream.Seek(stream.Position() + rest);

  const uint64_t n = Router::BoundedCount(stream, stream.ReadUint(), KCompactMinNodeBytes);
  if (n % 2 != 0 || n > KCompactMaxNodes) throw Result(KErrorCorrupt);

  // First pass: count the turn arcs so that they are allocated once.
  const int64_t records = stream.Position();
  uint64_t arcCount = 0;
  for (uint64_t i = 0; i < n; i++) {
    stream.ReadIntMax32();
    stream.ReadIntMax32();
    if (i % 2 == 0) {
      stream.ReadUintMax32();
      stream.ReadUintMax32();
      stream.ReadUint();
    }
    const uint64_t m = Router::BoundedCount(stream, stream.ReadUint(), KCompactMinTurnBytes);
    for (uint64_t k = 0; k < m; k++) {
      stream.ReadUintMax32();
      stream.ReadUint();
      Router::ReadByteOrCorrupt(stream);
    }
    arcCount += m;
    if (arcCount > KCompactMaxNodes) throw Result(KErrorCorrupt);
  }

  // Second pass: the records.
  stream.Seek(records);
  m_nodes.assign(size_t(n) + 2, TRoadNode());
  m_nodePairs.assign(size_t(n) / 2 + 1, TRoadNodePair());
  m_turnArcs.clear();
  m_turnArcs.reserve(size_t(arcCount));
  for (uint64_t i = 0; i < n; i++) {
    TRoadNode& node = m_nodes[size_t(i)];
    node.FirstArc = uint32_t(m_turnArcs.size());
    node.End.x = stream.ReadIntMax32();
    node.End.y = stream.ReadIntMax32();
    const PointFP degrees = m_db.MapCoordinatesToDegrees(PointFP(node.End.x, node.End.y));
    node.EndLongitude = float(degrees.x);
    node.EndLatitude = float(degrees.y);
    m_maxLatitude = std::max(m_maxLatitude, std::fabs(double(node.EndLatitude)));
    if (i % 2 == 0) {
      TRoadNodePair& pair = m_nodePairs[size_t(i / 2)];
      pair.Length = stream.ReadUintMax32();
      pair.RoadTypeIndex = stream.ReadUintMax32();
      const uint64_t offset = stream.ReadUint();
      if (offset > std::numeric_limits<uint64_t>::max() - uint64_t(tableStart)) throw Result(KErrorCorrupt);
      pair.ObjectId = uint64_t(tableStart) + offset;
      // The nearest-road search finds a road's pair by binary search.
      if (i >= 2 && pair.ObjectId <= m_nodePairs[size_t(i / 2) - 1].ObjectId) throw Result(KErrorCorrupt);
    }
    const uint64_t m = stream.ReadUint();
    if (m > arcCount - m_turnArcs.size()) throw Result(KErrorCorrupt);
    for (uint64_t k = 0; k < m; k++) {
      TTurnArc turn;
      turn.Flags = stream.ReadUintMax32();
      const uint64_t to = stream.ReadUint();
      if (to > 0xFFFFFFFFull) throw Result(KErrorOverflow);
      if (to >= n) throw Result(KErrorCorrupt);
      turn.To = uint32_t(to);
      turn.TurnFlags = Router::ReadByteOrCorrupt(stream);
      m_turnArcs.push_back(turn);
    }
  }
  m_nodes[size_t(n)].FirstArc = uint32_t(m_turnArcs.size());
  m_nodes[size_t(n) + 1].FirstArc = uint32_t(m_turnArcs.size());

  const uint64_t r = Router::BoundedCount(stream, stream.ReadUint(), KCompactMinRoadTypeBytes);
  auto roadTypes = std::make_shared<Router::TRoadTypeArray>();
  roadTypes->reserve(size_t(r));
  const DataVersion version(m_db.FormatVersionMajor(), m_db.FormatVersionMinor());
  for (uint64_t i = 0; i < r; i++) {
    // The road type's last byte is read as 0 where the table ends: its
    // fixed part must be there whole.
    const int64_t start = stream.Position();
    stream.ReadUintMax32();
    stream.ReadUintMax32();
    if (Router::BytesLeft(stream) < KCompactRoadTypeFixedBytes) throw Result(KErrorCorrupt);
    stream.Seek(start);
    roadTypes->emplace_back(stream, true, version);
    if (roadTypes->back().ReverseIndex >= r) throw Result(KErrorCorrupt);
  }
  for (size_t k = 0; k + 1 < m_nodePairs.size(); k++)
    if (m_nodePairs[k].RoadTypeIndex >= r) throw Result(KErrorCorrupt);
  m_roadTypes = std::move(roadTypes);
}

uint32_t CRouteGraph::RoadTypeIndex(uint32_t node) const noexcept {
  const uint32_t index = m_nodePairs[node / 2].RoadTypeIndex;
  return (node & 1) ? (*m_roadTypes)[index].ReverseIndex : index;
}

FeatureInfo CRouteGraph::RouteInfo(uint32_t node) const noexcept {
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, RoadType(node).RouteInfo);
  return info;
}

uint32_t CRouteGraph::NodeIndexForMapObject(uint64_t objectId) const noexcept {
  const auto begin = m_nodePairs.begin();
  const auto end = m_nodePairs.end() - 1;
  const auto it =
      std::lower_bound(begin, end, objectId, [](const TRoadNodePair& p, uint64_t id) { return p.ObjectId < id; });
  if (it == end || it->ObjectId != objectId) return KNoNode;
  return uint32_t(it - begin) * 2;
}

Contour CRouteGraph::RoadContour(uint32_t node) const {
  m_geometryLoads++;
  std::unique_ptr<MapObject> object;
  try {
    object = m_db.LoadObjectById(m_nodePairs[node / 2].ObjectId);
  } catch (const Result& error) {
    // The table names an object that is not there.
    if (error == KErrorNotFound || error == KErrorEndOfData) throw Result(KErrorCorrupt);
    throw;
  }
  if (!object || object->Contours() == 0) throw Result(KErrorCorrupt);
  const ContourView view = object->ContourByIndex(0);
  Contour contour;
  contour.AppendContour(view);
  return contour;
}

Router::CRoadSegmentIndex* CRouteGraph::RoadIndex() const {
  const uint64_t state = m_db.CombinedHandleAndState();
  if (m_roadIndex && m_roadIndexState == state) return m_roadIndex.get();
  m_roadIndex.reset();
  if (m_layerMatches < KCompactMatchesBeforeIndex) {
    m_layerMatches++;
    return nullptr;
  }
  auto index = std::make_unique<Router::CRoadSegmentIndex>();
  index->Add(m_db, 0, m_layerName, [this](MapObject& object, Router::CRoadSegmentIndex::TRoad& road) {
    // A road without a node pair is refused when a match meets it.
    road.Data[0] = NodeIndexForMapObject(object.Id());
    return true;
  });
  index->Finish();
  m_roadIndex = std::move(index);
  m_roadIndexState = state;
  return m_roadIndex.get();
}

double CRouteGraph::GroundMetres(uint32_t node, const Contour& line) const {
  if (m_groundMetres.empty()) m_groundMetres.assign(NodeCount(), -1);
  double& metres = m_groundMetres[node];
  if (metres < 0) {
    const std::vector<OutlinePoint>& points = line.PointVector();
    metres = Router::ArcDistance(m_db, points.data(), points.data() + points.size());
  }
  return metres;
}

Contour CRouteGraph::KeptRoadContour(uint32_t node) const {
  const uint64_t state = m_db.CombinedHandleAndState();
  if (state != m_keptContoursState) {
    m_keptContours.Clear();
    m_keptContoursState = state;
  }
  const int64_t key = int64_t(node / 2);
  if (const Contour* kept = m_keptContours.Find(key)) return *kept;
  Contour road = RoadContour(node);
  m_keptContours.Put(key, road);
  return road;
}

CRouteGraph::TNearestNodeInfo CRouteGraph::NearestNode(const Router::TProfileInternal& profile,
                                                       const RoutePointInternal& point, bool isStart) const {
  LocationMatchParam match = point.LocationMatch;
  match.Normalize();
  const int64_t r = int64_t(match.MaxRoadDistance * 32);
  const Rect area = Rect::Clamped(int64_t(point.Point.x) - r, int64_t(point.Point.y) - r, int64_t(point.Point.x) + r,
                                  int64_t(point.Point.y) + r);
  const auto unusable = [&](uint32_t node) {
    const Router::TExtendedRoadType& type = RoadType(node);
    FeatureInfo word;
    word.SetField(FeatureInfo::Field::RawValue, type.RouteInfo);
    const uint32_t code = uint32_t(word.Type());
    return code == KCompactVehicularFerry || code == KCompactPassengerFerry ||
           profile.Weights[type.WeightIndex()].BaseWeight == Router::KForbiddenWeight;
  };
  uint32_t bestNode = KNoNode;
  double bestRating = KCompactLargest;
  bool bestClosed = true;
  const auto closedTo = [&](uint32_t n) {
    return Router::ClosedToProfile(RoadType(n), profile) || Router::ClosedToProfile(RoadType(n + 1), profile);
  };
  if (Router::CRoadSegmentIndex* const index = RoadIndex()) {
    // Of equal ratings an open road wins over a closed one and, of those
    // alike, the last in the layer's order, as over a search of the map.
    // The rings of cells about the point are rated nearest first, until a
    // road not yet rated lies so far away that even its least rating is
    // worse than the best found: it can neither win nor tie.
    uint32_t bestRoad = 0;
    int64_t clearance = 0;
    for (int32_t ring = 0; index->RoadsInRing(point.Point, area, ring, m_candidates, clearance); ring++) {
      for (const uint32_t road : m_candidates) {
        const uint32_t n = uint32_t(index->Road(road).Data[0]);
        if (n == KNoNode) throw Result(KErrorCorrupt);
        if (unusable(n) || unusable(n + 1)) continue;
        const double rating = Router::RoadDistanceRating(point, index->Line(road), nullptr, nullptr, nullptr);
        if (!(rating < KCompactLargest) || rating > bestRating) continue;
        const bool closed = closedTo(n);
        if (rating == bestRating && bestNode != KNoNode && (closed != bestClosed ? closed : road < bestRoad)) continue;
        bestRating = rating;
        bestClosed = closed;
        bestNode = n;
        bestRoad = road;
      }
      if (bestNode != KNoNode && bestRating < Router::LeastRoadDistanceRating(point, double(clearance) / 32)) break;
    }
  } else {
    std::vector<std::unique_ptr<MapObject>> objects;
    const_cast<CMapDataBase&>(m_db).FindInLayer(m_layerName, ClipRegion(area), objects, nullptr);
    for (const auto& object : objects) {
      if (object->Contours() == 0) continue;
      const uint32_t n = NodeIndexForMapObject(object->Id());
      if (n == KNoNode) throw Result(KErrorCorrupt);
      if (unusable(n) || unusable(n + 1)) continue;
      const double rating = Router::RoadDistanceRating(point, object->ContourByIndex(0), nullptr, nullptr, nullptr);
      const bool closed = closedTo(n);
      if (rating < KCompactLargest && Router::BetterRoadMatch(rating, closed, bestRating, bestClosed)) {
        bestRating = rating;
        bestClosed = closed;
        bestNode = n;
      }
    }
  }
  if (bestNode == KNoNode) throw Result(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);

  // The found copy may be clipped to the area: the fraction and the
  // heading are those of the whole road.
  const Contour road = KeptRoadContour(bestNode);
  const ContourView view = road.ContourByIndex(0);
  Router::TRoadDistanceRatingInfo rating;
  Router::RoadDistanceRating(point, view, nullptr, nullptr, &rating);
  TNearestNodeInfo info;
  info.Node = bestNode;
  info.PointOnLeft = rating.Left;
  PointFP nearest = rating.NearestPoint;
  double along = 0;
  size_t segment = 0;
  if (!(nearest.x < KCompactLargest)) {
    view.DistanceFromPoint(PointFP(point.Point.x, point.Point.y), &nearest, &along, &info.PointOnLeft, &segment,
                           nullptr, true);
  } else {
    view.DistanceFromPoint(nearest, nullptr, &along, nullptr, &segment, nullptr, true);
  }
  info.NearestPoint = nearest;
  const Point rounded(int32_t(std::lround(nearest.x)), int32_t(std::lround(nearest.y)));
  const Point ends[2] = {point.Point, rounded};
  info.Distance = rounded == point.Point ? 0 : Router::ArcDistance(m_db, ends, ends + 2);
  double whole = 0;
  for (size_t i = 1; i < view.Points(); i++) {
    const OutlinePoint a = view.Point(i - 1);
    const OutlinePoint b = view.Point(i);
    whole += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
  }
  info.Fraction = whole > 0 ? std::clamp(along / whole, 0.0, 1.0) : 0;
  const Projection* projection = m_db.Projection().get();
  if (projection && view.Points() >= 2) {
    const size_t s = std::min(segment, view.Points() - 2);
    const OutlinePoint a = view.Point(s);
    const OutlinePoint b = view.Point(s + 1);
    info.RoadHeading = Router::HeadingInDegrees(*projection, a.x, a.y, b.x, b.y, CoordType::Map);
  }
  const bool hasHeading = point.HeadingVector.x != 0 || point.HeadingVector.y != 0;
  if (info.Distance >= KCompactNearDistance) {
    info.HeadingDifference = 90;
    if (projection)
      info.ApproachHeading =
          Router::HeadingInDegrees(*projection, point.Point.x, point.Point.y, nearest.x, nearest.y, CoordType::Map);
  } else if (hasHeading) {
    info.ApproachHeading = point.Heading;
    info.HeadingDifference = CompactHeadingDifference(info.RoadHeading, point.Heading);
  } else {
    info.ApproachHeading = 0;
    info.HeadingDifference = -1;
  }
  return info;
}

std::vector<Router::TArcAndDirection> CRouteGraph::NearestArcs(const Router::TProfileInternal& profile,
                                                               const RoutePointInternal& point) const {
  const TNearestNodeInfo info = NearestNode(profile, point, true);
  // Each node is one direction of its road, and the search looks its
  // limits up travelling it: both keys say forward, so that a limit put
  // on these arcs applies to routes in both directions.
  return {{Identity(info.Node), true}, {Identity(info.Node + 1), true}};
}

bool CRouteGraph::NodeIntersects(uint32_t node, const Router::CPolygonSpeedLimit& limit) const {
  const Rect& bounds = limit.Bounds();
  const Point a = m_nodes[node].End;
  const Point b = m_nodes[node ^ 1].End;
  if (bounds.Contains(a) || bounds.Contains(b)) return true;
  int64_t minX = std::min(a.x, b.x);
  int64_t maxX = std::max(a.x, b.x);
  int64_t minY = std::min(a.y, b.y);
  int64_t maxY = std::max(a.y, b.y);
  // Every point of the road lies within its length of both ends. Map units
  // are 32 to the projected metre, which is shorter than a ground metre
  // away from the projection's true scale (Mercator: by the cosine of the
  // latitude), so the length is scaled by the map units of a ground metre
  // measured at the road.
  const double unitsPerMetre = std::max(CompactUnitsPerMetre(m_db, a), CompactUnitsPerMetre(m_db, b));
  const int64_t m = int64_t(std::ceil((double(m_nodePairs[node / 2].Length) + 1) * unitsPerMetre * 1.01));
  if (const int64_t e = m - (maxX - minX); e > 0) {
    minX -= e;
    maxX += e;
  }
  if (const int64_t e = m - (maxY - minY); e > 0) {
    minY -= e;
    maxY += e;
  }
  if (maxX < bounds.minX || minX > bounds.maxX || maxY < bounds.minY || minY > bounds.maxY) return false;
  const Contour road = RoadContour(node);
  return limit.Polygon().DistanceFrom(road) <= 0;
}

bool CRouteGraph::ArcIntersects(const void* arc, const Router::CPolygonSpeedLimit& limit) const {
  const uintptr_t id = reinterpret_cast<uintptr_t>(arc);
  if (id == 0 || id > NodeCount()) return false;
  return NodeIntersects(uint32_t(id - 1), limit);
}

void CRouteGraph::ClearRoute() noexcept { m_calculation.reset(); }

}  // namespace VeldspireCore::CompactRouting
