// The turn-expanded graph: building it from the A* road graph, node and
// turn costs under a profile, the lines of nodes, temporary nodes and
// turns, the relaxing rule of every search and the marking of connected
// parts.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/veldspire_result.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_turn_classification.h"
#include "routing/veldspire_turn_expanded_router.h"

namespace VeldspireCore::TurnExpanded {

namespace {

// Vehicles that obey turn restrictions: bicycles, motor vehicles and
// emergency vehicles.
constexpr uint32_t KTurnGraphRestrictedVehicles = 0x70000000;
// The angle is the change of heading between the end of one road and the start of the next, 0
// being straight on. From 168.75 degrees SetArcTurnFlags marks a u-turn, below 67.5 degrees a
// small angle, and between the two it sets neither flag.
constexpr double KTurnGraphUTurnAngle = 15 * std::numbers::pi / 16;
constexpr double KTurnGraphSmallAngle = 3 * std::numbers::pi / 8;

// The heading of an arc arriving at a junction, turned to point away from
// it (in single precision, as the A* graph stores angles).
float TurnGraphTurnedRound(float angle) noexcept {
  // Choosing the direction of the half turn by sign keeps a heading from -pi to pi within that
  // range: pi/4 becomes -3pi/4, -pi/4 becomes 3pi/4, and 0 becomes -pi.
  return angle < 0 ? angle + std::numbers::pi_v<float> : angle - std::numbers::pi_v<float>;
}

// The one-way entry bit of a road type as travelled: set for a road whose
// word has bit 26.
uint32_t TurnGraphOneWayBit(const Router::TExtendedRoadType& type) noexcept {
  return type.IsRoad() && (type.RouteInfo & KTurnEntersOneWay) ? KTurnEntersOneWay : 0;
}

// The constructors call this while initialising their base class, before any check in their bodies
// has run, so an empty list or a null first database has to yield a null projection here.
std::shared_ptr<Projection> TurnGraphProjection(const std::vector<CMapDataBase*>& databases) {
  return databases.empty() || !databases.front() ? nullptr : databases.front()->Projection();
}

// A split half of no length stands on its route point, on a junction
// where a one-way road begins or ends: it moves nowhere, so it is not
// refused for its direction where its road may be travelled the other
// way, and the route leaves or reaches the junction by any of its roads.
void TurnGraphOpenStandingHalf(CRoadNode& node, const Router::TProfileInternal& profile) {
  // Connectors, pieces with some extent and nodes that already have a cost are left as Precompute
  // set them.
  if (node.ObjectId == 0 || node.StartPos != node.EndPos || node.Cost != Router::KNoCost) return;
  const Router::TRoadTypeArray* types = profile.RoadTypes.get();
  if (!types || node.RoadTypeIndex >= types->size()) return;
  // The two directions of a road piece sit at indices 2k and 2k + 1, and ArcId is the index plus
  // one. So ArcId 7 is index 6, its partner is index 7, and the partner's ArcId is 8.
  const uint32_t reverse = (*types)[node.RoadTypeIndex].ReverseIndex;
  // The other direction of the road is the node paired with this one.
  const void* partner = node.ArcId ? reinterpret_cast<const void*>(uintptr_t(((node.ArcId - 1) ^ 1) + 1)) : nullptr;
  // Unrestricted access is tried first, so the node is marked restricted only when the other
  // direction needs restricted access too. If both tries are forbidden the node keeps KNoCost.
  for (const bool restricted : {false, true})
    if (profile.ArcCostForIndex(partner, reverse, 0, restricted, true) != Router::KNoCost) {
      node.Cost = 0;
      node.Time = 0;
      node.Restricted = restricted;
      return;
    }
}

}  // namespace

// CRoadNode.

void CRoadNode::Precompute(const Router::TProfileInternal& profile) {
  const Router::TRoadTypeArray* types = profile.RoadTypes.get();
  const bool connector = ObjectId == 0;
  Restricted = false;
  Cost = Router::KNoCost;
  Time = 0;
  if (types && RoadTypeIndex < types->size()) {
    const void* id = Identity();
    // The cost is asked for without restricted access first and with it only if that fails.
    // Restricted therefore means that the node is unusable without restricted access, and a node
    // failing both tries ends with KNoCost.
    Cost = profile.ArcCostForIndex(id, RoadTypeIndex, Length, false, true);
    if (Cost == Router::KNoCost) {
      Cost = profile.ArcCostForIndex(id, RoadTypeIndex, Length, true, true);
      Restricted = true;
    }
    if (Cost != Router::KNoCost) {
      // ArcTime is given a signed length, so a larger unsigned one is capped at the largest
      // int32_t instead of turning negative.
      const int32_t length = int32_t(std::min<uint32_t>(Length, uint32_t(std::numeric_limits<int32_t>::max())));
      const double time = std::round(profile.ArcTime(id, (*types)[RoadTypeIndex], length, true));
      Time = time <= 0 ? 0 : uint32_t(std::min(time, double(Router::KNoCost)));
    }
  }
  if (!connector) return;
  // A connector joins a route point to its road: no profile may forbid it,
  // or no route could start or end there. Where the road type it was
  // given is forbidden it costs its length at the profile's smallest
  // weight. It counts as restricted, so that a route may start in a
  // private area and end in one.
  if (Cost == Router::KNoCost) {
    // Raising the weight to at least 1 keeps a connector with some length from being free under a
    // profile whose smallest weight is 0. The time is then derived from this cost, not from a
    // speed.
    const uint32_t weight = std::max<uint32_t>(profile.MinWeight, 1);
    Cost = Router::SaturatingProduct(Length, weight);
    Time = uint32_t(std::lround(double(Cost) / Router::KCostPerSecond));
  }
  Restricted = true;
}

// Construction.

CTurnExpandedRouter::CTurnExpandedRouter(std::shared_ptr<CMap> map, const std::vector<CMapDataBase*>& databases,
                                         const Router::TProfileInternal* profile, bool useStored, TLogFunction log)
    : Router::CRouter(map, TurnGraphProjection(databases)),
      m_databases(databases),
      m_nodes(std::make_shared<std::vector<CRoadNode>>()),
      m_logFunction(std::move(log)) {
  if (m_databases.empty() || !m_databases.front()) throw Result(KErrorGeneral);
  // ReadSerialized returns false only when the first database has no table, and then the graph is
  // built from the roads. A damaged table throws instead of falling back. On success it has
  // already called SetProfileInternal, so only FinishGraph remains.
  if (useStored && ReadSerialized()) {
    FinishGraph();
    return;
  }
  {
    const AStar::CRouteInfo graph(map, m_databases, useStored, true, nullptr, profile);
    BuildFromRouteInfo(graph);
  }
  SetProfileInternal();
  FinishGraph();
}

// The copy shares the node vector and the search graph through their pointers but gets its own
// labels, turns and counts of temporary entries. Each router can thus keep its own search state,
// while a change to a shared node is seen by both.
CTurnExpandedRouter::CTurnExpandedRouter(const CTurnExpandedRouter& other)
    : Router::CRouter(other.m_map, TurnGraphProjection(other.m_databases)),
      m_databases(other.m_databases),
      m_nodes(other.m_nodes),
      m_labels(other.m_labels),
      m_tempNodeCount(other.m_tempNodeCount),
      m_turnArcs(other.m_turnArcs),
      m_tempArcCount(other.m_tempArcCount),
      m_roadTypes(other.m_roadTypes),
      m_savedNodes(other.m_savedNodes),
      m_joinedNodes(other.m_joinedNodes),
      m_search(other.m_search),
      m_searchChanged(other.m_searchChanged),
      m_generation(other.m_generation),
      // The costs on the shared nodes are the other router's: a copy never
      // computes them again.
      m_costsChangeId(other.m_costsChangeId),
      m_connectivityChangeId(other.m_connectivityChangeId),
      m_logFunction(other.m_logFunction),
      m_graphMaxLatitude(other.m_graphMaxLatitude),
      m_matrixWorkerLimit(other.m_matrixWorkerLimit),
      m_matrixRowHook(other.m_matrixRowHook) {
  m_roadIndexWanted = false;
  m_profile = other.m_profile;
  m_profileInternal = other.m_profileInternal;
  m_locale = other.m_locale;
  m_dynamicRoutingInfo = other.m_dynamicRoutingInfo;
  m_dynamicRoutingInfoEnabled = other.m_dynamicRoutingInfoEnabled;
}

std::unique_ptr<CTurnExpandedRouter> CTurnExpandedRouter::Copy() const {
  return std::make_unique<CTurnExpandedRouter>(*this);
}

CTurnExpandedRouter::~CTurnExpandedRouter() = default;

// Takes the greatest distance from the equator, so a latitude of -60 counts as 60. Looking at
// starts is enough: the partner of each node starts where that node ends. An empty graph gives 0.
void CTurnExpandedRouter::FinishGraph() {
  m_graphMaxLatitude = 0;
  for (const CRoadNode& node : *m_nodes)
    m_graphMaxLatitude = std::max(m_graphMaxLatitude, std::fabs(double(node.StartLatitude)));
}

// Start must be set before the call. The conversion goes through the first database, whichever
// database the node's road comes from.
void CTurnExpandedRouter::SetDegrees(CRoadNode& node) const {
  const PointFP degrees = m_databases.front()->MapCoordinatesToDegrees(PointFP(node.Start.x, node.Start.y));
  node.StartLongitude = float(degrees.x);
  node.StartLatitude = float(degrees.y);
}

// Temporary nodes and turns sit at the tails of their vectors: with 1000 nodes of which 3 are
// temporary, the loop covers 997 to 999. Permanent nodes altered for the leg are costed again
// through m_savedNodes. SyncSearchGraph has to come last, because it copies the costs computed
// here.
void CTurnExpandedRouter::PrecomputeTemporary() {
  std::vector<CRoadNode>& nodes = *m_nodes;
  for (size_t i = nodes.size() - m_tempNodeCount; i < nodes.size(); i++) {
    nodes[i].Precompute(m_profileInternal);
    TurnGraphOpenStandingHalf(nodes[i], m_profileInternal);
  }
  for (const auto& saved : m_savedNodes) {
    nodes[saved.second].Precompute(m_profileInternal);
    TurnGraphOpenStandingHalf(nodes[saved.second], m_profileInternal);
  }
  for (size_t i = m_turnArcs.size() - m_tempArcCount; i < m_turnArcs.size(); i++) {
    const auto [cost, time] = Router::TTurnFlags(m_turnArcs[i].TurnFlags).CostAndTime(m_profileInternal);
    m_turnArcs[i].Cost = cost;
    m_turnArcs[i].Time = time;
  }
  SyncSearchGraph();
}

// Builds the compact copy of a node used for searching. FromRecord stays 1 when the turns can't be
// given as one run, that is, for a node changed by the leg, for too many turns for the 16-bit
// count, or for indices with gaps.
TSearchNode CTurnExpandedRouter::SearchNodeOf(uint32_t i, bool changed) const noexcept {
  const CRoadNode& node = (*m_nodes)[i];
  TSearchNode s;
  s.Cost = node.Cost;
  s.Restricted = node.Restricted ? 1 : 0;
  s.Longitude = node.StartLongitude;
  s.Latitude = node.StartLatitude;
  s.FromRecord = 1;
  if (changed) return s;
  // The turns of a node built or read in order are one run of the turns.
  const size_t count = node.Arcs.Size();
  if (count > UINT16_MAX) return s;
  // Turns 40, 41, 42 become FirstTurn 40 and TurnCount 3, while 40, 41, 57 leave FromRecord set. A
  // node without turns becomes an empty run.
  const uint32_t first = count ? node.Arcs[0] : 0;
  for (size_t k = 0; k < count; k++)
    if (node.Arcs[k] != first + k) return s;
  s.FirstTurn = first;
  s.TurnCount = uint16_t(count);
  s.FromRecord = 0;
  return s;
}

void CTurnExpandedRouter::BuildSearchGraph() {
  m_search.reset();
  m_searchChanged.clear();
  // The copy describes the permanent graph alone, so it isn't built while a leg has temporary or
  // altered entries. m_search then stays null, and UpdateGraphCosts tries again at its next call.
  if (m_tempNodeCount || m_tempArcCount || !m_savedNodes.empty() || !m_joinedNodes.empty()) return;
  const std::vector<CRoadNode>& nodes = *m_nodes;
  const size_t count = nodes.size();
  // A turn's target keeps a bit for its restriction.
  if (count >= TSearchTurn::KRestricted) return;
  auto search = std::make_shared<TSearchGraph>();
  // The spare room lets SyncSearchGraph append up to KTemporaryRoom temporary nodes without moving
  // the array.
  search->Nodes.reserve(count + KTemporaryRoom);
  search->Nodes.resize(count);
  for (size_t i = 0; i < count; i++) search->Nodes[i] = SearchNodeOf(uint32_t(i), false);
  search->Turns.resize(m_turnArcs.size());
  for (size_t t = 0; t < m_turnArcs.size(); t++) {
    const uint32_t to = m_turnArcs[t].To;
    search->Turns[t] = {to | (nodes[to].Restricted ? TSearchTurn::KRestricted : 0), m_turnArcs[t].Cost};
  }
  // One bit for each permanent node, rounded up to whole 64-bit words: 130 nodes need 3 words.
  search->Changed.assign((count + 63) / 64, 0);
  search->Permanent = count;
  m_search = std::move(search);
}

// Brings the search graph into step with the current leg: temporary nodes are appended and altered
// permanent ones rewritten with FromRecord set. Calling it again is harmless, since the tail is
// rewritten whole and an index listed twice in m_searchChanged is merely restored twice by
// ClearRoute.
void CTurnExpandedRouter::SyncSearchGraph() {
  if (!m_search || m_search->Nodes.size() < m_search->Permanent) return;
  TSearchGraph& search = *m_search;
  const std::vector<CRoadNode>& nodes = *m_nodes;
  search.Nodes.resize(nodes.size());
  for (size_t i = search.Permanent; i < nodes.size(); i++) search.Nodes[i] = SearchNodeOf(uint32_t(i), true);
  const auto change = [&](uint32_t i) {
    // Temporary nodes were copied by the loop above and have no bit in Changed, which covers
    // permanent nodes only.
    if (i >= search.Permanent) return;
    search.Nodes[i] = SearchNodeOf(i, true);
    search.Changed[i >> 6] |= uint64_t(1) << (i & 63);
    m_searchChanged.push_back(i);
  };
  for (const auto& saved : m_savedNodes) change(saved.second);
  for (const uint32_t joined : m_joinedNodes) change(joined);
}

bool CTurnExpandedRouter::DrivingSideKnown() { return m_databases.front()->DrivingSideKnown(); }

// Arc k becomes nodes 2k, from its start to its end, and 2k + 1, the way back. Arc 5 gives nodes
// 10 and 11 with ArcIds 11 and 12. Code elsewhere finds the partner of a node by flipping the
// lowest bit of its index, so this numbering must hold.
void CTurnExpandedRouter::BuildFromRouteInfo(const AStar::CRouteInfo& graph) {
  const std::vector<AStar::TArc>& arcs = graph.Arcs();
  const size_t n = arcs.size();
  // Node indices and ArcIds are 32-bit, with room for temporary nodes.
  if (n > (size_t(KNoIndex) - KTemporaryRoom) / 2) throw Result(KErrorOverflow);
  std::vector<CRoadNode>& nodes = *m_nodes;
  nodes.reserve(2 * n + KTemporaryRoom);
  m_labels.reserve(2 * n + KTemporaryRoom);
  nodes.resize(2 * n);
  m_labels.resize(2 * n);
  m_roadTypes = graph.RoadTypes();
  const Router::TRoadTypeArray& types = *m_roadTypes;
  for (size_t k = 0; k < n; k++) {
    const AStar::TArc& arc = arcs[k];
    const uint32_t start = graph.NodeIndex(*arc.StartNode);
    const uint32_t end = graph.NodeIndex(*arc.EndNode);
    for (uint32_t side = 0; side < 2; side++) {
      const uint32_t index = uint32_t(2 * k + side);
      const AStar::CNode& from = side == 0 ? *arc.StartNode : *arc.EndNode;
      CRoadNode& node = nodes[index];
      node.ArcId = index + 1;
      node.Start = from.Point;
      node.StartLongitude = from.Longitude;
      node.StartLatitude = from.Latitude;
      node.Length = arc.Length;
      node.RoadTypeIndex = side == 0 ? arc.RoadType : types[arc.RoadType].ReverseIndex;
      node.Db = arc.Database;
      node.ObjectId = arc.ObjectId;
      node.StartPos = float(arc.FirstPoint);
      // Both directions store the same ascending range along the contour: first point 10 with 4
      // points gives 10 to 13. A point count of 0 is kept from wrapping round below zero.
      node.EndPos = float(arc.FirstPoint + (arc.PointCount ? arc.PointCount - 1 : 0));
      // The junction passed is the one where travel along this node ends. The road type must be
      // set by now, as CreateTurns reads it, and handling one node at a time gives its turns
      // consecutive indices, which SearchNodeOf can store as a run.
      CreateTurns(graph, index, k, side == 0 ? end : start);
    }
    if ((k + 1) % KLogInterval == 0)
      Log("creating the turn-expanded router: %d arcs processed out of %d", int(k + 1), int(n));
  }
}

void CTurnExpandedRouter::CreateTurns(const AStar::CRouteInfo& graph, uint32_t from, size_t arc, size_t junction) {
  const AStar::CNode& j = graph.Nodes()[junction];
  const AStar::TArc* base = graph.Arcs().data();
  const Router::TRoadTypeArray& types = *m_roadTypes;
  const size_t count = j.Arcs.Size();
  // Arms of the junction, with the node that leaves along each.
  constexpr size_t KHeld = 8;
  std::array<Router::TRoadArcInfo, KHeld> heldArms;
  std::array<uint32_t, KHeld> heldNodes{};
  std::vector<Router::TRoadArcInfo> manyArms;
  std::vector<uint32_t> manyNodes;
  Router::TRoadArcInfo* arms = heldArms.data();
  uint32_t* armNodes = heldNodes.data();
  // Junctions with up to eight arms use the arrays on the stack, so the heap is needed only for
  // larger ones.
  if (count > KHeld) {
    manyArms.resize(count);
    manyNodes.resize(count);
    arms = manyArms.data();
    armNodes = manyNodes.data();
  }
  size_t arriving = count;
  for (size_t i = 0; i < count; i++) {
    const AStar::TArc* b = j.Arcs[i];
    // The junction holds pointers into the graph's contiguous arc vector, so subtracting its base
    // gives the arc's index, and from that the index of the node leaving along it.
    const uint32_t index = uint32_t(b - base);
    Router::TRoadArcInfo& arm = arms[i];
    // An arc that starts here is left in its own direction, as node 2 * index. One that ends here
    // is left backwards, so it takes the odd node, the reverse road type and its end heading
    // turned round.
    if (b->StartNode == &j) {
      arm.Angle = b->StartAngle;
      arm.RoadType = types[b->RoadType];
      armNodes[i] = 2 * index;
    } else {
      arm.Angle = TurnGraphTurnedRound(b->EndAngle);
      arm.RoadType = types[types[b->RoadType].ReverseIndex];
      armNodes[i] = 2 * index + 1;
    }
    arm.RestrictionSetIndex = int32_t(b->RestrictionSet);
    if (index == arc) arriving = i;
  }
  if (arriving == count) return;
  std::vector<CRoadNode>& nodes = *m_nodes;
  const uint32_t arrivingBit = TurnGraphOneWayBit(types[nodes[from].RoadTypeIndex]);
  const Router::TRestrictionSets* sets =
      (m_profileInternal.Vehicle.AccessFlags & KTurnGraphRestrictedVehicles) ? &graph.RestrictionSets() : nullptr;
  for (size_t x = 0; x < count; x++) {
    // The arm of arrival gets no turn, so the built graph doesn't turn back onto the road just
    // travelled at the junction.
    if (x == arriving) continue;
    const Router::TJunctionInfo info(m_profileInternal, sets, arms, count, arriving, x, j.TrafficLight());
    CTurnArc turn;
    turn.From = from;
    turn.To = armNodes[x];
    turn.TurnFlags = info.TurnFlags().Flags;
    // The one-way bit of the arriving road is added only to a barred turn, whereas entering a
    // one-way road from a two-way one is marked in any case. An unbarred turn of that second kind
    // gets 0x4000000, and a barred one 0x24000000.
    if (turn.TurnFlags & Router::KTurnFlagRestricted) turn.Flags = KTurnBarredByRestriction | arrivingBit;
    if (arrivingBit == 0 && TurnGraphOneWayBit(arms[x].RoadType)) turn.Flags |= KTurnEntersOneWay;
    // The index is taken before the push, so it is the one the new turn is about to get.
    nodes[from].Arcs.Append(uint32_t(m_turnArcs.size()));
    m_turnArcs.push_back(turn);
  }
}

// Costs.

void CTurnExpandedRouter::ComputeGraphCosts() {
  for (CRoadNode& node : *m_nodes) node.Precompute(m_profileInternal);
  for (CTurnArc& arc : m_turnArcs) {
    const auto [cost, time] = Router::TTurnFlags(arc.TurnFlags).CostAndTime(m_profileInternal);
    arc.Cost = cost;
    arc.Time = time;
  }
  // Remembering the profile's id lets UpdateGraphCosts skip this pass until the profile changes.
  // The search graph is built last because it copies the costs and restricted marks of the nodes
  // and the turn costs.
  m_costsChangeId = m_profileInternal.Id;
  m_costComputations++;
  BuildSearchGraph();
}

void CTurnExpandedRouter::UpdateGraphCosts() {
  if (m_costsChangeId != m_profileInternal.Id)
    ComputeGraphCosts();
  else if (!m_search)
    BuildSearchGraph();
}

// Lines.

Contour CTurnExpandedRouter::NodeContour(const CRoadNode& node, const MapObject* object) const {
  // Points come in contour order, not in the order of travel, so both directions of a road give
  // the same line. A connector is a straight line to the start of the node its first turn leads
  // to, and is corrupt without a turn.
  Contour line;
  if (node.ObjectId == 0) {
    if (node.Arcs.IsEmpty()) throw Result(KErrorCorrupt);
    const CRoadNode& next = (*m_nodes)[m_turnArcs[node.Arcs[0]].To];
    line.AppendPoint(node.Start.x, node.Start.y, PointType::OnCurve);
    line.AppendPoint(next.Start.x, next.Start.y, PointType::OnCurve);
    return line;
  }
  // Owns the object when the caller passed none, and has to live until the last point is read
  // through the contour view.
  std::unique_ptr<MapObject> loaded;
  if (!object) {
    if (!node.Db) throw Result(KErrorCorrupt);
    loaded = node.Db->LoadObjectById(node.ObjectId);
    object = loaded.get();
  }
  if (!object || object->Contours() == 0) throw Result(KErrorCorrupt);
  const ContourView k = object->ContourByIndex(0);
  // The comparisons below are written negated so that a position that is not a number fails them
  // too.
  const double last = double(k.Points()) - 1;
  // Positions come from stored tables too: never read past the contour.
  if (!(node.StartPos >= 0) || !(node.EndPos <= last) || node.StartPos > node.EndPos) throw Result(KErrorCorrupt);
  const double end = node.EndPos;
  double p = node.StartPos;
  // The start, every whole point between and the end.
  line.Reserve(size_t(std::ceil(end) - std::floor(p)) + 2);
  OutlinePoint point = k.FractionalPoint(p);
  line.AppendPoint(point.x, point.y, point.type);
  // Positions 2.5 to 4.25 give points at 2.5, 3, 4 and 4.25. The body runs at least once, so a
  // piece of no length still yields two equal points.
  do {
    const double next = p == std::floor(p) ? p + 1 : std::ceil(p);
    p = std::min(end, next);
    point = k.FractionalPoint(p);
    line.AppendPoint(point.x, point.y, point.type);
  } while (p != end);
  return line;
}

// Works out the flags from the geometry alone and replaces whatever the turn held. The angle
// compared is between the heading at the end of the From node and the one at the start of the To
// node.
void CTurnExpandedRouter::SetArcTurnFlags(CTurnArc& arc) {
  const std::vector<CRoadNode>& nodes = *m_nodes;
  float angles[2][2] = {};
  const uint32_t ends[2] = {arc.From, arc.To};
  for (int i = 0; i < 2; i++) {
    const CRoadNode& node = nodes[ends[i]];
    // The road as decoded for the route's other uses of it.
    const MapObject* object = node.ObjectId && node.Db ? KeptRoad(*node.Db, node.ObjectId) : nullptr;
    const Contour line = NodeContour(node, object);
    // NodeContour follows the contour, so travel is forward exactly when the line's first point is
    // the node's start. Otherwise the angles are taken for the opposite direction.
    const bool forward =
        line.Points() && line.Point(0).type == PointType::OnCurve && line.Point(0).ToPoint() == node.Start;
    Router::GetArcAngles(line.ContourByIndex(0), forward, m_angleDistance, angles[i][0], angles[i][1]);
  }
  // The difference of two headings can exceed half a circle and is wrapped back: 3.0 less -3.0 is
  // 6.0, which becomes about -0.28, a small angle rather than a large one.
  double d = double(angles[1][0]) - double(angles[0][1]);
  if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
  if (d < -std::numbers::pi) d += 2 * std::numbers::pi;
  d = std::fabs(d);
  uint8_t flags = 0;
  if (d >= KTurnGraphUTurnAngle) flags |= Router::KTurnFlagUTurn;
  if (d < KTurnGraphSmallAngle) flags |= Router::KTurnFlagSmallAngle;
  arc.TurnFlags = flags;
}

// Temporary nodes and turns.

uint32_t CTurnExpandedRouter::TempNode() {
  std::vector<CRoadNode>& nodes = *m_nodes;
  if (nodes.size() >= size_t(KNoIndex) - 1) throw Result(KErrorOverflow);
  // Node i and label i belong together, so both vectors must grow as one. If the label can't be
  // added, the node is taken off again before the exception goes on.
  nodes.emplace_back();
  try {
    m_labels.emplace_back();
  } catch (...) {
    nodes.pop_back();
    throw;
  }
  m_tempNodeCount++;
  return uint32_t(nodes.size() - 1);
}

uint32_t CTurnExpandedRouter::TempArc() {
  if (m_turnArcs.size() >= size_t(KNoIndex) - 1) throw Result(KErrorOverflow);
  // The new turn has From and To at 0, which are valid node indices, so the caller has to fill in
  // both ends.
  m_turnArcs.emplace_back();
  m_tempArcCount++;
  return uint32_t(m_turnArcs.size() - 1);
}

void CTurnExpandedRouter::ClearRoute() {
  m_startNode = KNoIndex;
  m_endNode = KNoIndex;
  // The open list keeps its room for the next leg.
  m_openList.Clear();
  m_routeNodes.clear();
  // Raising the generation makes the labels of earlier searches stale without touching them; Set
  // opens such a label afresh.
  m_generation++;
  m_done = false;
  m_stepCount = 0;
  m_routeCalculationCost = 0;
  std::vector<CRoadNode>& nodes = *m_nodes;
  const size_t permanentArcs = m_turnArcs.size() - m_tempArcCount;
  // A joined node had a temporary turn appended at the end of its list. It is removed only if its
  // index lies in the temporary range, which is why permanentArcs is worked out before m_turnArcs
  // shrinks.
  for (auto joined = m_joinedNodes.rbegin(); joined != m_joinedNodes.rend(); ++joined) {
    auto& arcs = nodes[*joined].Arcs;
    if (!arcs.IsEmpty() && arcs[arcs.Size() - 1] >= permanentArcs) arcs.Delete(arcs.Size() - 1);
  }
  m_joinedNodes.clear();
  // Going backwards matters when a node was saved twice: the oldest copy, from before the leg, is
  // put back last and stays.
  for (auto saved = m_savedNodes.rbegin(); saved != m_savedNodes.rend(); ++saved)
    nodes[saved->second] = std::move(saved->first);
  m_savedNodes.clear();
  nodes.resize(nodes.size() - m_tempNodeCount);
  m_labels.resize(m_labels.size() - m_tempNodeCount);
  m_tempNodeCount = 0;
  m_turnArcs.resize(m_turnArcs.size() - m_tempArcCount);
  m_tempArcCount = 0;
  m_splitPoints.clear();
  if (m_search) {
    // The nodes the leg changed are the graph's own again.
    m_search->Nodes.resize(std::min(m_search->Nodes.size(), m_search->Permanent));
    // The records were restored above, so SearchNodeOf reads the permanent state here. Running
    // this loop earlier would copy the leg's temporary turns back into the search graph.
    for (const uint32_t i : m_searchChanged) {
      if (i >= m_search->Nodes.size()) continue;
      m_search->Nodes[i] = SearchNodeOf(i, false);
      m_search->Changed[i >> 6] &= ~(uint64_t(1) << (i & 63));
    }
  }
  m_searchChanged.clear();
}

// The relaxing rule.

CTurnExpandedRouter::TArcIterator::TArcIterator(CTurnExpandedRouter& router, CRoadNodeLabel* label, bool) noexcept
    : m_router(router),
      m_node((*router.m_nodes)[router.LabelIndex(label)]),
      m_onlyRestricted(label->AccessState() == 2) {}

// Steps to the next usable turn, passing over forbidden turns and closed targets. m_cost holds the
// cost of the turn alone, without that of either road.
bool CTurnExpandedRouter::TArcIterator::Next() noexcept {
  const std::vector<CRoadNode>& nodes = *m_router.m_nodes;
  while (m_position < m_node.Arcs.Size()) {
    const uint32_t t = m_node.Arcs[m_position++];
    const CTurnArc& turn = m_router.m_turnArcs[t];
    if (turn.Cost == Router::KNoCost) continue;
    CRoadNodeLabel& target = m_router.m_labels[turn.To];
    if (m_router.Closed(target)) continue;
    // A route that entered a restricted area from public roads stays in it.
    if (m_onlyRestricted && !nodes[turn.To].Restricted) continue;
    m_arc = t;
    m_target = &target;
    m_cost = turn.Cost;
    return true;
  }
  return false;
}

void CTurnExpandedRouter::Set(CRoadNodeLabel* label, uint32_t cost, uint32_t arc) noexcept {
  const uint32_t node = uint32_t(LabelIndex(label));
  // The state follows from the node the turn came from. State 1 entering a restricted node gives
  // 2, state 0 entering an unrestricted one gives 1, and state 2 stays 2 among restricted nodes.
  // TArcIterator keeps a route in state 2 from leaving them.
  const uint32_t state =
      arc == KNoIndex ? StartAccessState(node)
                      : NextAccessState(m_labels[m_turnArcs[arc].From].AccessState(), (*m_nodes)[node].Restricted);
  const uint8_t access = uint8_t(state << CRoadNodeLabel::KAccessShift);
  // The first opening in this search discards the old values and the closed bit, but keeps the
  // bits in KKeptOnOpen, among them the target mark.
  if (!Current(*label)) {
    label->Generation = m_generation;
    label->PrevArc = arc;
    label->Cost = cost;
    label->Estimate = cost;
    label->Flags = uint8_t((label->Flags & CRoadNodeLabel::KKeptOnOpen) | CRoadNodeLabel::KReached | access);
    return;
  }
  label->PrevArc = arc;
  // Keeps the estimated remainder while the cost changes: cost 100 with estimate 150, improved to
  // 80, gives 130. It must run before Cost is overwritten.
  label->Estimate = uint32_t(uint64_t(cost) + label->Estimate - label->Cost);
  label->Cost = cost;
  label->Flags = uint8_t((label->Flags & ~CRoadNodeLabel::KAccessMask) | access);
}

void CTurnExpandedRouter::Close(CRoadNodeLabel* label) noexcept {
  label->Generation = m_generation;
  label->Flags |= CRoadNodeLabel::KClosed;
}

// The start cost is 0 because a label counts the cost up to the start of its node, not along it.
// KNoIndex as the turn marks the node as a start and ends the chain of PrevArc.
void CTurnExpandedRouter::Seed(TSearch& search, uint32_t index) {
  CRoadNodeLabel* label = &m_labels[index];
  Set(label, 0, KNoIndex);
  search.Push(label, 0);
}

// Connected parts.

void CTurnExpandedRouter::MarkConnectivity() {
  if (m_connectivityChangeId == m_profileInternal.Id) return;
  // Clearing comes before the costs because BuildSearchGraph refuses to work while temporary
  // entries exist. It also leaves only permanent nodes in m_labels, so the steps of two below meet
  // whole pairs.
  ClearRoute();
  UpdateGraphCosts();
  for (CRoadNodeLabel& label : m_labels) label.Component = 0;
  // (id, size) of every part, ids from 1.
  std::vector<std::pair<uint32_t, uint64_t>> parts;
  TSearch search(*this, true);
  for (size_t i = 0; i + 1 < m_labels.size(); i += 2) {
    // A pair is passed over once either direction belongs to a part. The other direction may then
    // keep Component 0, meaning unmarked.
    if (m_labels[i].Component || m_labels[i + 1].Component) continue;
    // A new generation lets this search open again the labels that an earlier part closed.
    ClearRoute();
    search.Clear(false);
    const uint32_t id = uint32_t(parts.size() + 1);
    Seed(search, uint32_t(i));
    Seed(search, uint32_t(i + 1));
    uint64_t size = 0;
    while (CRoadNodeLabel* label = search.ExtractMin()) {
      // A node already in a part, or one whose cost at its exit is beyond the limit, is closed
      // without being counted or expanded. Parts found earlier thus keep their nodes, and a pair
      // that is forbidden both ways yields a part of size 0.
      if (label->Component || CostAtExit(label) > Router::KMaxSearchCost) {
        Close(label);
        continue;
      }
      label->Component = id;
      search.CalculateRouteStep(label);
      size++;
    }
    parts.emplace_back(id, size);
  }
  search.Clear(true);
  // Parts of equal size keep the order in which they were found, so the ranks are repeatable.
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Ids start at 1, so slot 0 stays 0 and unmarked labels remain unmarked. Sizes 5, 900 and 40 for
  // ids 1, 2 and 3 give ranks 3, 1 and 2.
  std::vector<uint32_t> rank(parts.size() + 1, 0);
  for (size_t r = 0; r < parts.size(); r++) rank[parts[r].first] = uint32_t(r + 1);
  for (CRoadNodeLabel& label : m_labels) label.Component = rank[label.Component];
  m_connectivityChangeId = m_profileInternal.Id;
}

void CTurnExpandedRouter::Log(const char* format, ...) {
  // Without a log function the call does nothing. Otherwise the format and its arguments are
  // handed on as they are, and the formatting is left to that function.
  if (!m_logFunction) return;
  va_list args;
  va_start(args, format);
  m_logFunction(6, 49, format, args);
  va_end(args);
}

}  // namespace VeldspireCore::TurnExpanded
