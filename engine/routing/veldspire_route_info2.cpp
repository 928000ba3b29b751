// The A* road graph built from a map's roads: nodes where roads meet or
// end (and at summits and dips when terrain heights are known), arcs
// between them, restriction sets from the roads' "_R" attributes, traffic
// lights from traffic-signal points, and arc geometry, costs and area
// tests.
#include "routing/veldspire_route_info2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "find/veldspire_height.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_dynamic_routing_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_turn_classification.h"

namespace VeldspireCore::AStar {

namespace {

constexpr float KGraphPi = std::numbers::pi_v<float>;
// A restriction value is an id times 8 plus a kind in the low three bits, and the arcs of one
// restriction carry the same id. For id 5, 44 and 46 are the two sides of a mandatory turn, 40 and
// 42 those of a prohibited one, and 43 is the kind put on both arcs.
constexpr uint32_t KKindMask = 7;
constexpr uint32_t KMandatoryFrom = 4;
constexpr uint32_t KToBit = 2;
constexpr uint32_t KBothKind = 3;
// Road types 0, 1, 3 and 5: motorway and the motorway, trunk and primary
// links, whose sharp one-way turns are forbidden.
constexpr uint32_t KSharpTurnRoadTypes = 0x2B;

// The layer names and keys are function-local statics, built on the first call, so they do not
// depend on the order in which other globals are constructed.
const String& TrafficLightLayer() {
  static const String text("amenity/minor");
  return text;
}
const String& TrafficLightCondition() {
  static const String text("(@feature_type=='trf')");
  return text;
}
const String& RestrictionKey() {
  static const String text("_R");
  return text;
}
const String& TerrainLayer() {
  static const String text("terrain-height-metres");
  return text;
}

// The heading turned round by single-precision pi: added to a negative
// angle, subtracted from any other.
float Reversed(float angle) noexcept { return angle < 0 ? angle + KGraphPi : angle - KGraphPi; }

// Brings a difference of two headings into -π..π. At most one turn is added or taken off, so the
// input must lie within ±3π: 6.0 becomes about -0.283.
double Reduced(double d) noexcept {
  if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
  if (d < -std::numbers::pi) d += 2 * std::numbers::pi;
  return d;
}

bool IsSharpTurnRoad(uint32_t word) noexcept {
  // The road type picks one bit of the mask 101011: type 3 shifts it to 101, whose low bit is set,
  // while type 2 shifts it to 1010, whose low bit is clear.
  return (word & FeatureInfo::KRouteMask) && (word & FeatureInfo::KOneWay) &&
         ((KSharpTurnRoadTypes >> ((word & FeatureInfo::KRouteTypeMask) >> FeatureInfo::KTypeShift)) & 1);
}

bool Holds(const std::vector<uint32_t>& set, uint32_t value) noexcept {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// The arc's place among the node's arcs; the size when absent.
size_t PlaceOf(const CNode& node, const TArc* arc) noexcept {
  size_t i = 0;
  while (i < node.Arcs.Size() && node.Arcs[i] != arc) i++;
  return i;
}

}  // namespace

// TArc.

template <class TPoint>
void TArc::Measure(const CMapDataBase& db, const TPoint* points, double angleDistance) {
  const TPoint* first = points + FirstPoint;
  const TPoint* last = first + PointCount;
  Length = PointCount ? uint32_t(std::lround(Router::ArcDistance(db, first, last))) : 0;
  // One point has no heading, so both angles keep their default of 0; the check also makes
  // last[-1] below valid.
  if (PointCount < 2) return;
  const TPoint& lastPoint = last[-1];
  // Compared by exact coordinates: the flag is true only when the points finish precisely on the
  // end node.
  const bool forward = EndNode && lastPoint.x == EndNode->Point.x && lastPoint.y == EndNode->Point.y;
  Router::GetArcAngles(first, last, forward, angleDistance, StartAngle, EndAngle);
}

// RoadType takes the raw feature word here; CreateNodes later replaces it with an index into the
// road types.
TArc::TArc(CMapDataBase& db, CNode& start, CNode& end, const MapObject& object, uint32_t routeInfo, uint32_t firstPoint,
           uint32_t pointCount, double angleDistance, uint32_t restrictionSet)
    : StartNode(&start),
      EndNode(&end),
      RoadType(routeInfo),
      Database(&db),
      ObjectId(object.Id()),
      FirstPoint(firstPoint),
      PointCount(pointCount),
      RestrictionSet(restrictionSet) {
  if (object.Contours() == 0) throw Result(KErrorCorrupt);
  const ContourView view = object.ContourByIndex(0);
  // Added in 64 bits: in 32 bits a first point of 4294967295 and a count of 2 would wrap to 1 and
  // pass the check.
  if (uint64_t(firstPoint) + pointCount > view.Points()) throw Result(KErrorCorrupt);
  if (view.HasOutlinePoints())
    Measure(db, view.OutlinePoints(), angleDistance);
  else
    Measure(db, view.PlainPoints(), angleDistance);
}

TArc::TArc(CMapDataBase& db, CNode& start, CNode& end, uint64_t objectId, uint32_t roadType, const Contour& contour,
           uint32_t firstPoint, uint32_t pointCount, double angleDistance, uint32_t restrictionSet)
    : StartNode(&start),
      EndNode(&end),
      RoadType(roadType),
      Database(&db),
      ObjectId(objectId),
      FirstPoint(firstPoint),
      PointCount(pointCount),
      RestrictionSet(restrictionSet),
      OwnContour(&contour) {
  if (uint64_t(firstPoint) + pointCount > contour.Points()) throw Result(KErrorCorrupt);
  Measure(db, contour.PointVector().data(), angleDistance);
}

// Measures nothing and reads no object, so the database may be null; length and angles are taken
// as given.
TArc::TArc(CMapDataBase* db, CNode& start, CNode& end, uint32_t length, uint32_t roadType, uint64_t objectId,
           uint32_t firstPoint, uint32_t pointCount, float startAngle, float endAngle, uint32_t restrictionSet)
    : StartNode(&start),
      EndNode(&end),
      Length(length),
      RoadType(roadType),
      Database(db),
      ObjectId(objectId),
      FirstPoint(firstPoint),
      PointCount(pointCount),
      StartAngle(startAngle),
      EndAngle(endAngle),
      RestrictionSet(restrictionSet) {}

// Must run while RoadType is still a feature word. Once CreateNodes has stored an index there, the
// mask would test and overwrite bits of that index.
void TArc::SetGradient(int16_t startHeight, int16_t endHeight) {
  if (!(RoadType & FeatureInfo::KRouteMask)) return;
  // The length is capped before the signed cast, so that a huge value cannot turn negative.
  const uint32_t code = uint32_t(GradientCode(startHeight, endHeight, int32_t(std::min<uint32_t>(Length, INT32_MAX))));
  RoadType =
      (RoadType & ~FeatureInfo::KGradientMask) | ((code << FeatureInfo::KGradientShift) & FeatureInfo::KGradientMask);
}

// The nodes keep this arc's address, so the arc must not move or be destroyed while it is
// attached.
void TArc::AttachToNodes() {
  StartNode->Arcs.Append(this);
  if (EndNode != StartNode) EndNode->Arcs.Append(this);
}

void TArc::DetachFromNodes() {
  // A default-constructed arc has no nodes, so there is nothing to detach.
  if (!StartNode) return;
  for (CNode* node : {StartNode, EndNode}) {
    const size_t i = PlaceOf(*node, this);
    // PlaceOf gives the size for an absent arc, so detaching an arc that is not attached changes
    // nothing.
    if (i < node->Arcs.Size()) node->Arcs.Delete(i);
    // AttachToNodes entered a loop once, so a second pass over the same node is not wanted.
    if (EndNode == StartNode) break;
  }
}

std::unique_ptr<MapObject> TArc::LoadMapObject() const {
  if (!ObjectId || !Database) return nullptr;
  return Database->LoadObjectById(ObjectId);
}

Contour TArc::GetContour() const {
  // Exactly the arc's points, repeats kept: a point's index in the contour
  // is its index in the arc (splitting an arc relies on it), also for an
  // arc whose two nodes lie at one place.
  Contour contour;
  const auto append = [&contour](const OutlinePoint& p) { contour.AppendPoint(p.x, p.y, p.type); };
  if (OwnContour) {
    if (uint64_t(FirstPoint) + PointCount > OwnContour->Points()) throw Result(KErrorCorrupt);
    for (uint32_t i = 0; i < PointCount; i++) append(OwnContour->PointVector()[FirstPoint + i]);
    return contour;
  }
  // With two points the nodes are the whole geometry, which spares loading the object from the
  // database.
  if (PointCount == 2) {
    append(OutlinePoint(StartNode->Point));
    append(OutlinePoint(EndNode->Point));
    return contour;
  }
  const std::unique_ptr<MapObject> object = LoadMapObject();
  if (!object || object->Contours() == 0) throw Result(KErrorCorrupt);
  const ContourView view = object->ContourByIndex(0);
  if (uint64_t(FirstPoint) + PointCount > view.Points()) throw Result(KErrorCorrupt);
  for (uint32_t i = 0; i < PointCount; i++) append(view.Point(FirstPoint + i));
  return contour;
}

// Runs the cheap box tests first, because GetContour may have to load the map object.
bool TArc::Intersects(const Router::CPolygonSpeedLimit& limit) const {
  if (OwnContour && !OwnContour->Intersects(limit.Bounds())) return false;
  // Held in 64 bits, so that widening the box by the scaled length cannot overflow.
  int64_t minX = std::min(StartNode->Point.x, EndNode->Point.x);
  int64_t maxX = std::max(StartNode->Point.x, EndNode->Point.x);
  int64_t minY = std::min(StartNode->Point.y, EndNode->Point.y);
  int64_t maxY = std::max(StartNode->Point.y, EndNode->Point.y);
  if (Database && Database->Projection()) {
    // The road between the nodes is at most its length away from them.
    const int64_t l = int64_t(Length) * 32;
    // Each axis grows on both sides by the part of l that the gap between the nodes does not use
    // up. Nodes at x 1000 and 1200 with length 10 give l = 320 and e = 120, so the box runs from
    // 880 to 1320.
    if (const int64_t e = l - (maxX - minX); e > 0) {
      minX -= e;
      maxX += e;
    }
    if (const int64_t e = l - (maxY - minY); e > 0) {
      minY -= e;
      maxY += e;
    }
  }
  const Rect& b = limit.Bounds();
  // The comparisons are strict, so boxes that merely touch go on to the exact test.
  if (maxX < b.minX || minX > b.maxX || maxY < b.minY || minY > b.maxY) return false;
  const Contour geometry = GetContour();
  return limit.Polygon().DistanceFrom(geometry) <= 0;
}

// CNode.

TArc* CNode::HasRestriction(uint32_t value, const TArc& except, const Router::TRestrictionSets& sets) const {
  for (TArc* arc : Arcs) {
    // The arc itself is passed over, so a value in its own set is not taken for its partner's. Set
    // numbers are 1-based, hence a number equal to the size is still valid.
    if (arc == &except || !arc->RestrictionSet || arc->RestrictionSet > sets.size()) continue;
    if (Holds(sets[arc->RestrictionSet - 1], value)) return arc;
  }
  return nullptr;
}

// CreateNodes finds shared points as runs of equal neighbours, so position has to be compared
// before anything else; the route info only orders points within such a run.
bool CandidateNodeLessThan(const TCandidateNode* a, const TCandidateNode* b) noexcept {
  if (a->Point.x != b->Point.x) return a->Point.x < b->Point.x;
  if (a->Point.y != b->Point.y) return a->Point.y < b->Point.y;
  return a->RouteInfo < b->RouteInfo;
}

// CRouteInfo.

CRouteInfo::CExtraNode::CExtraNode() = default;
// Defined here because the header only forward-declares CBasicMapObject, and the unique_ptr to it
// needs the complete type when it is destroyed.
CRouteInfo::CExtraNode::~CExtraNode() = default;

CRouteInfo::CRouteInfo(std::shared_ptr<CMap> map, const std::vector<CMapDataBase*>& databases, bool useStoredTable,
                       bool buildFromObjects, const Rect* clip, const Router::TProfileInternal* profile)
    : m_map(std::move(map)), m_databases(databases), m_allocator(std::make_shared<MapDataStackAllocator>()) {
  // Only the first database must be present: it is used without a null check for the coordinate
  // conversion and as the fallback owner of arcs. Later null entries are skipped.
  if (m_databases.empty() || !m_databases.front()) throw Result(KErrorInvalidArgument);
  // The stored graph is read whole: neither the clip rectangle nor the profile has an effect on
  // this path.
  if (useStoredTable && !buildFromObjects && m_databases.front()->RouteInfoStream(10)) {
    ReadSerialized(*m_databases.front());
    return;
  }
  Rect rect;
  bool first = true;
  for (CMapDataBase* db : m_databases) {
    if (!db) continue;
    const Rect& e = db->Extent();
    // The union starts from the first real extent, so it does not depend on what a default Rect
    // holds.
    if (first) {
      rect = e;
      first = false;
    } else {
      rect = Rect(std::min(rect.minX, e.minX), std::min(rect.minY, e.minY), std::max(rect.maxX, e.maxX),
                  std::max(rect.maxY, e.maxY));
    }
  }
  if (clip)
    rect = Rect(std::max(rect.minX, clip->minX), std::max(rect.minY, clip->minY), std::min(rect.maxX, clip->maxX),
                std::min(rect.maxY, clip->maxY));
  LoadData(rect, profile);
  // Needs attached arcs and finished road types, so it follows LoadData. LoadData does not do this
  // itself, which matters to anyone who calls it directly to rebuild the graph.
  FixRestrictions();
}

CRouteInfo::~CRouteInfo() = default;

void CRouteInfo::Clear() {
  m_restrictionSets.clear();
  m_extraNodes.clear();
  m_splitPoints.clear();
  m_arcs.clear();
  m_nodes.clear();
  // The objects are released before the allocator they were loaded with is replaced.
  m_loadedObjects.clear();
  m_allocator = std::make_shared<MapDataStackAllocator>();
  m_roadTypes = Router::TRoadTypeSet().Array();
}

CNode CRouteInfo::MakeNode(const VeldspireCore::Point& point) const {
  CNode node;
  node.Point = point;
  const PointFP degrees = MapCoordinatesToDegrees(ToPointFP(point));
  // The narrowing to single precision is one of the errors that the 1/32 margin in
  // KEstimateMetresPerDegree allows for.
  node.Longitude = float(degrees.x);
  node.Latitude = float(degrees.y);
  return node;
}

PointFP CRouteInfo::MapCoordinatesToDegrees(const PointFP& point) const {
  // The first database converts every point, whichever database its road came from.
  return m_databases.front()->MapCoordinatesToDegrees(point);
}

uint32_t CRouteInfo::NodeIndex(const CNode& node) const {
  // Nodes of the graph lie in one vector, so the index is a difference of addresses. A temporary
  // node is allocated on its own and falls outside the range.
  if (m_nodes.empty() || &node < m_nodes.data() || &node >= m_nodes.data() + m_nodes.size())
    throw Result(KErrorInvalidArgument);
  return uint32_t(&node - m_nodes.data());
}

void CRouteInfo::LoadData(const Rect& rect, const Router::TProfileInternal* profile) {
  Clear();
  try {
    Router::LoadData(m_databases, m_loadedObjects, rect, profile, true, true, m_allocator);
    size_t n = 0;
    for (const auto& object : m_loadedObjects)
      if (object->Contours()) n += object->ContourByIndex(0).Points();
    // No roads in the rectangle is not an error: the graph simply stays empty after Clear.
    if (n == 0) {
      m_loadedObjects.clear();
      return;
    }
    std::vector<TCandidateNode> candidates;
    candidates.reserve(n);
    for (const auto& object : m_loadedObjects) {
      if (!object->Contours()) continue;
      const ContourView view = object->ContourByIndex(0);
      // Checked before the narrowing below, because PointIndex has only 32 bits.
      if (view.Points() > std::numeric_limits<uint32_t>::max()) throw Result(KErrorCorrupt);
      if (view.Points() && (view.HasOutlinePoints() ? !view.OutlinePoints() : !view.PlainPoints()))
        throw Result(KErrorInvalidOutline);
      for (size_t i = 0; i < view.Points(); i++) {
        const OutlinePoint p = view.Point(i);
        // Arcs are straight segments between points, so a curve's control point cannot be accepted
        // as part of a road.
        if (p.type != PointType::OnCurve) throw Result(KErrorInvalidOutline);
        TCandidateNode candidate;
        candidate.Object = object.get();
        candidate.PointIndex = uint32_t(i);
        candidate.Point = p.ToPoint();
        candidate.RouteInfo = object->FeatureInfo().RawValue();
        candidates.push_back(candidate);
      }
    }
    // Two views of the same candidates: the vector stays in road order, the pointers go into
    // position order. Node numbers written through the pointers are then read in road order, so
    // nothing may be appended to the vector from here on.
    std::vector<TCandidateNode*> sorted;
    sorted.reserve(candidates.size());
    for (TCandidateNode& c : candidates) sorted.push_back(&c);
    std::stable_sort(sorted.begin(), sorted.end(), CandidateNodeLessThan);
    CreateNodes(candidates, sorted);
    AddTrafficLights();
    m_bounds = rect;
  } catch (...) {
    m_loadedObjects.clear();
    m_allocator = std::make_shared<MapDataStackAllocator>();
    throw;
  }
  // The finished arcs name their objects by id and keep no pointers to them, so the source objects
  // can go.
  m_loadedObjects.clear();
  m_allocator = std::make_shared<MapDataStackAllocator>();
}

void CRouteInfo::CreateNodes(std::vector<TCandidateNode>& candidates, std::vector<TCandidateNode*>& sorted) {
  // Heights, for nodes at summits and dips and the arcs' gradients.
  m_hasHeights = false;
  for (CMapDataBase* db : m_databases)
    if (db && db->LayerIndex(TerrainLayer()) != -1) m_hasHeights = true;
  if (m_hasHeights) {
    THeightGetter heights(m_databases);
    for (TCandidateNode& c : candidates) {
      const double h = heights.Height(ToPointFP(c.Point));
      // The negated range test also catches NaN. -32768 itself is excluded because it stands for
      // unknown, and fractions are cut towards zero: 12.9 becomes 12.
      c.Height = (h == KNoHeight || !(h > -32768.0 && h < 32768.0)) ? int16_t(-32768) : int16_t(h);
    }
  }

  // Nodes: a point shared by several candidates, a road's end, and with
  // heights a point higher or lower than both its neighbours.
  m_nodes.clear();
  const TCandidateNode* base = candidates.data();
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i + 1;
    while (j < sorted.size() && sorted[j]->Point == sorted[i]->Point) j++;
    // Two candidates at one place are enough, even when both belong to the same road, so a road
    // that crosses itself at a shared point gets a node there.
    bool node = j - i >= 2;
    if (!node) {
      const TCandidateNode& c = *sorted[i];
      const size_t count = c.Object->ContourByIndex(0).Points();
      node = c.PointIndex == 0 || c.PointIndex + 1 == count;
      if (!node && m_hasHeights) {
        // Points of a road are adjacent in the vector and its two ends were dealt with above, so k
        // - 1 and k + 1 exist and belong to the same road.
        const size_t k = size_t(&c - base);
        const int16_t before = candidates[k - 1].Height;
        const int16_t after = candidates[k + 1].Height;
        // Strict on both sides, so a flat top makes no node: with heights 100, 105, 105, 100
        // neither middle point is higher than both its neighbours.
        node = c.Height != -32768 && before != -32768 && after != -32768 &&
               ((c.Height > before && c.Height > after) || (c.Height < before && c.Height < after));
      }
    }
    if (node) {
      m_nodes.push_back(MakeNode(sorted[i]->Point));
      // An index is stored rather than a pointer, since m_nodes may still reallocate as it grows.
      for (size_t k = i; k < j; k++) sorted[k]->NodeIndex = int64_t(m_nodes.size() - 1);
    }
    i = j;
  }

  // Arcs between consecutive nodes of each road; the source object travels
  // with each arc until its road type is known.
  std::vector<std::pair<TArc, const MapObject*>> made;
  const TCandidateNode* q = nullptr;
  const MapObject* lookedUp = nullptr;
  uint32_t set = 0;
  for (const TCandidateNode& k : candidates) {
    if (k.NodeIndex < 0) continue;
    // A new road starts here. Its first point always has a node, so no piece of it is lost.
    if (!q || q->Object != k.Object) {
      q = &k;
      continue;
    }
    // A repeated point would make an empty loop, so it is skipped. If points 4 and 5 share a node
    // no arc results; if points 4 and 9 do, the road really returns and a loop of six points is
    // made.
    if (k.NodeIndex == q->NodeIndex && k.PointIndex <= q->PointIndex + 1) {
      q = &k;
      continue;
    }
    // Arcs of one road share one restriction set, which is therefore appended once per road and
    // not once per arc.
    if (k.Object != lookedUp) {
      set = RestrictionIndex(*k.Object);
      lookedUp = k.Object;
    }
    // UserData is read as the address of the object's database; 0 falls back to the first one.
    auto* db = reinterpret_cast<CMapDataBase*>(static_cast<intptr_t>(k.Object->UserData()));
    // Both ends count: nodes at points 2 and 5 give four points, and point 5 is also the first of
    // the next arc. Node addresses are final here, as m_nodes no longer grows.
    TArc arc(db ? *db : *m_databases.front(), m_nodes[size_t(q->NodeIndex)], m_nodes[size_t(k.NodeIndex)], *k.Object,
             k.RouteInfo, q->PointIndex, k.PointIndex - q->PointIndex + 1, m_angleDistance, set);
    if (m_hasHeights) arc.SetGradient(q->Height, k.Height);
    made.emplace_back(arc, k.Object);
    q = &k;
  }
  // Sorted by object id; stability keeps the pieces of a road in their order along it.
  std::stable_sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  Router::TRoadTypeSet roadTypes;
  m_arcs.clear();
  m_arcs.reserve(made.size());
  for (auto& [arc, object] : made) {
    FeatureInfo info;
    info.SetField(FeatureInfo::Field::RawValue, arc.RoadType);
    // The feature word, gradient included, is exchanged for a road type index, so the gradient had
    // to be set before this.
    arc.RoadType = roadTypes.AddRouteInfo(*object, info);
    m_arcs.push_back(arc);
  }
  // Attached only once m_arcs is full: the nodes store addresses of its elements, which copying or
  // growth would leave dangling.
  for (TArc& arc : m_arcs) arc.AttachToNodes();
  // This is the node's index, not a cost; the field means a cost only when Generation is that of
  // the running search.
  for (size_t i = 0; i < m_nodes.size(); i++) m_nodes[i].Cost = uint32_t(i);
  m_roadTypes = roadTypes.Array();
}

uint32_t CRouteInfo::RestrictionIndex(const MapObject& object) {
  const Text value = object.StringAttributes().Attribute(RestrictionKey());
  if (value.Length() < 2) return 0;
  std::vector<uint32_t> set;
  // An odd character at the end is ignored.
  for (size_t i = 0; i + 1 < value.Length(); i += 2) {
    // Two characters make one value, each losing its lowest bit: 3 and 89 give 1 × 32768 + 44 =
    // 32812, which is id 4101 with kind 4, and the next free id becomes 4102.
    const uint32_t v = ((uint32_t(value[i]) >> 1) << 15) | (uint32_t(value[i + 1]) >> 1);
    set.push_back(v);
    // Ids made later by FixRestrictions start above every id of the map.
    m_nextRestrictionId = std::max(m_nextRestrictionId, (v >> 3) + 1);
  }
  m_restrictionSets.push_back(std::move(set));
  return uint32_t(m_restrictionSets.size());
}

// The set may be shared by other arcs of the same road, which then get the value too. A new set
// can make m_restrictionSets reallocate, so pointers to sets taken earlier must not be used
// afterwards.
void CRouteInfo::AddRestriction(TArc& arc, uint32_t value) {
  if (!arc.RestrictionSet || arc.RestrictionSet > m_restrictionSets.size()) {
    m_restrictionSets.emplace_back();
    arc.RestrictionSet = uint32_t(m_restrictionSets.size());
  }
  m_restrictionSets[arc.RestrictionSet - 1].push_back(value);
}

void CRouteInfo::DeleteRestriction(TArc& arc, uint32_t value) {
  if (!arc.RestrictionSet || arc.RestrictionSet > m_restrictionSets.size()) return;
  std::vector<uint32_t>& set = m_restrictionSets[arc.RestrictionSet - 1];
  const auto found = std::find(set.begin(), set.end(), value);
  if (found == set.end()) return;
  set.erase(found);
  if (set.empty()) {
    // The slot is kept because sets are addressed by position and removal would shift those after
    // it. It holds a single 0, which other arcs with this number still see.
    set.push_back(0);
    arc.RestrictionSet = 0;
  }
}

void CRouteInfo::ChangeRestriction(TArc& arc, uint32_t oldValue, uint32_t newValue) {
  if (!arc.RestrictionSet || arc.RestrictionSet > m_restrictionSets.size()) return;
  std::vector<uint32_t>& set = m_restrictionSets[arc.RestrictionSet - 1];
  const auto found = std::find(set.begin(), set.end(), oldValue);
  if (found != set.end()) *found = newValue;
}

void CRouteInfo::FixRestrictions() {
  // The pointer returned is good only until the next AddRestriction.
  auto setOf = [this](const TArc& arc) -> const std::vector<uint32_t>* {
    if (!arc.RestrictionSet || arc.RestrictionSet > m_restrictionSets.size()) return nullptr;
    return &m_restrictionSets[arc.RestrictionSet - 1];
  };
  for (CNode& node : m_nodes) {
    // Mandatory turns become prohibitions of every other arm.
    for (size_t a = 0; a < node.Arcs.Size(); a++) {
      TArc& arcA = *node.Arcs[a];
      const std::vector<uint32_t>* set = setOf(arcA);
      if (!set) continue;
      for (size_t i = 0; i < set->size(); i++) {
        // Copied, because ChangeRestriction overwrites the very entry it came from.
        const uint32_t v = (*set)[i];
        if ((v & KKindMask) != KMandatoryFrom) continue;
        TArc* arcB = node.HasRestriction(v | KToBit, arcA, m_restrictionSets);
        // Without a partner here the value is left alone, since the turn may belong to the node at
        // the arc's other end.
        if (!arcB) continue;
        // Traced for id 5: this arc's 44 becomes 40, the required arm loses its 46, and every
        // other arm gets 42, so only the required arm stays open.
        ChangeRestriction(arcA, v, v & ~KMandatoryFrom);
        for (size_t x = 0; x < node.Arcs.Size(); x++) {
          TArc& arcX = *node.Arcs[x];
          if (&arcX == &arcA) continue;
          if (&arcX == arcB)
            DeleteRestriction(arcX, v | KToBit);
          else
            AddRestriction(arcX, (v & ~KMandatoryFrom) | KToBit);
        }
        // Leaving the loop is necessary: AddRestriction may have reallocated the sets, and `set`
        // would then dangle.
        break;
      }
    }

    // Sharp turns between one-way motorways and links.
    if (node.Arcs.Size() <= 2) continue;
    for (size_t a = 0; a < node.Arcs.Size(); a++) {
      TArc& arcA = *node.Arcs[a];
      if (!IsSharpTurnRoad((*m_roadTypes)[arcA.RoadType].RouteInfo)) continue;
      // The heading of travel arriving at the node. An arc that starts here is travelled
      // backwards, so its start heading is turned round; a loop arrives by its end.
      const float h = (arcA.StartNode == &node && arcA.EndNode != &node) ? Reversed(arcA.StartAngle) : arcA.EndAngle;
      for (size_t b = 0; b < node.Arcs.Size(); b++) {
        TArc& arcB = *node.Arcs[b];
        if (!IsSharpTurnRoad((*m_roadTypes)[arcB.RoadType].RouteInfo)) continue;
        // The heading of travel leaving the node, the mirror of the case above; a loop leaves by
        // its start.
        const float m = arcB.StartNode == &node ? arcB.StartAngle : Reversed(arcB.EndAngle);
        // The turn angle, 0 being straight on. Arriving at 3.0 and leaving at -3.0 differ by -6.0,
        // which reduces to about 0.283, a gentle bend rather than a sharp one.
        const double d = Reduced(double(m) - double(h));
        if (!(std::fabs(d) > std::numbers::pi / 2)) continue;
        // Two sets that already share a value of kind 3 forbid every turn
        // between their arcs; another id would change nothing, so a graph
        // read back from its own table stays as it was written.
        const std::vector<uint32_t>* setA = setOf(arcA);
        // Both sets are looked up afresh for each pair, because the additions below can move them.
        const std::vector<uint32_t>* setB = setOf(arcB);
        bool shared = false;
        if (setA && setB)
          for (uint32_t v : *setA)
            if ((v & KKindMask) == KBothKind && Holds(*setB, v)) shared = true;
        if (shared) continue;
        // Id 6, for example, puts 6 × 8 + 3 = 51 on both arcs.
        const uint32_t id = m_nextRestrictionId++;
        AddRestriction(arcA, id * 8 + KBothKind);
        AddRestriction(arcB, id * 8 + KBothKind);
      }
    }
  }
}

void CRouteInfo::AddTrafficLights() {
  std::vector<CNode*> nodes;
  nodes.reserve(m_nodes.size());
  // Pointers are sorted instead of the nodes, because arcs hold node addresses and node indices
  // must not change.
  for (CNode& node : m_nodes) nodes.push_back(&node);
  // Different points give different keys, and the keys sort by x and then y even for negative y:
  // (1, -1) gives 4294967295, just below (1, 0). The merge below relies on this matching the order
  // of the nodes.
  auto key = [](const VeldspireCore::Point& p) { return (int64_t(p.x) << 32) + int64_t(p.y); };
  std::stable_sort(nodes.begin(), nodes.end(), [&](const CNode* a, const CNode* b) {
    if (a->Point.x != b->Point.x) return a->Point.x < b->Point.x;
    return a->Point.y < b->Point.y;
  });
  std::vector<std::unique_ptr<MapObject>> objects;
  for (CMapDataBase* db : m_databases) {
    if (!db) continue;
    // Searches the whole extent of the database and not the clipped rectangle; signals that hit no
    // node drop out in the merge.
    db->FindInLayer(TrafficLightLayer(), ClipRegion(db->Extent()), objects, &TrafficLightCondition());
  }
  std::vector<int64_t> keys;
  for (const auto& object : objects) {
    if (object->Contours() != 1 || object->ContourByIndex(0).Points() != 1) continue;
    keys.push_back(key(object->ContourByIndex(0).Point(0).ToPoint()));
  }
  std::stable_sort(keys.begin(), keys.end());
  size_t i = 0;
  size_t j = 0;
  // Walks both sorted lists once. A signal has to lie exactly on a node: with nodes at keys 10 and
  // 20 and signals at 10, 10 and 15, the first node is flagged and the other two signals are
  // passed over.
  while (i < nodes.size() && j < keys.size()) {
    const int64_t k = key(nodes[i]->Point);
    if (k == keys[j]) {
      nodes[i]->Flags |= CNode::KFlagTrafficLight;
      i++;
      j++;
    } else if (k < keys[j]) {
      i++;
    } else {
      j++;
    }
  }
}

uint32_t CRouteInfo::RoadTypeFrom(const TArc& arc, const CNode* from) const noexcept {
  // A loop has the same node at both ends, so it is always read in its forward direction.
  if (from == arc.StartNode) return arc.RoadType;
  return (*m_roadTypes)[arc.RoadType].ReverseIndex;
}

void CRouteInfo::AddArcCost(Router::TRouteCost& cost, const Router::TProfileInternal& profile, const TArc& arc,
                            const CNode* from, bool authorised) const {
  const bool forward = from == arc.StartNode;
  // The road type is the one seen in the direction of travel. A forbidden arc turns the total into
  // KNoCost, and later additions leave it there.
  cost += profile.ArcCostForIndex(&arc, RoadTypeFrom(arc, from), arc.Length, authorised, forward);
}

}  // namespace VeldspireCore::AStar
