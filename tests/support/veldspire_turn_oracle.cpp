// The turn-aware oracle over the directed pieces of the road graph.
#include "support/veldspire_turn_oracle.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <tuple>
#include <utility>

#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_info2.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

namespace Router = VeldspireCore::Router;

// Stands for "none" in three places: an arm or piece that was not found, a state with no
// predecessor, and an access state not yet begun. The searches stop walking back over predecessors
// when they meet it, so no real state number may reach this value.
constexpr uint32_t KNoPiece = 0xFFFFFFFF;

// The open states of a leg's search, a binary heap of the cheapest first,
// the lower state first at one cost (each state is in it at most once at a
// cost, so every heap pops in the same order). A heap of its own: the
// standard heap functions are templates that the test code, compiled
// without optimisation, makes too, and the linker may keep that copy for
// this file's calls, which then took half of a leg's time.
class TOpenStates {
 public:
  struct TEntry {
    uint64_t cost = 0;
    uint32_t state = 0;
  };

  // Only the count is reset. The storage stays at its largest size, so a heap reused from leg to
  // leg soon stops allocating.
  void Clear() noexcept { m_size = 0; }
  bool Empty() const noexcept { return m_size == 0; }
  void Push(uint64_t cost, uint32_t state) {
    // The vector's size is the capacity and m_size the number of live entries. The capacity grows
    // from 0 to 64, then 128, 256 and so on, and entries past m_size are leftovers that must not
    // be read.
    if (m_size == m_entries.size()) m_entries.resize(std::max<size_t>(64, 2 * m_size));
    TEntry* heap = m_entries.data();
    const TEntry entry{cost, state};
    size_t i = m_size++;
    // Parents dearer than the new entry move down one level, and the entry is written once, into
    // the gap that remains. For an entry placed at index 5 the parents looked at are 2 and then 0.
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!Before(entry, heap[parent])) break;
      heap[i] = heap[parent];
      i = parent;
    }
    heap[i] = entry;
  }
  // The heap must not be empty: the count is unsigned and would wrap round on decrement. Both
  // searches test Empty() before each call.
  TEntry Pop() noexcept {
    TEntry* heap = m_entries.data();
    const TEntry top = heap[0];
    const TEntry last = heap[--m_size];
    size_t i = 0;
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= m_size) break;
      // Picks the cheaper of the two children, testing first that the right one exists. The gap
      // left by the top sinks along these children until the former last entry fits into it.
      if (child + 1 < m_size && Before(heap[child + 1], heap[child])) child++;
      if (!Before(heap[child], last)) break;
      heap[i] = heap[child];
      i = child;
    }
    heap[i] = last;
    return top;
  }

 private:
  static bool Before(const TEntry& a, const TEntry& b) noexcept {
    return a.cost < b.cost || (a.cost == b.cost && a.state < b.state);
  }

  std::vector<TEntry> m_entries;
  size_t m_size = 0;
};

// The heading arriving at a node turned round into the heading leaving it,
// in single precision as the graph holds its angles.
float TurnedRound(float angle) noexcept {
  // An angle between -pi and pi gives a result in the same range: -pi/2 becomes pi/2, and 0
  // becomes -pi. Adding pi in both cases would leave the range for positive angles.
  return angle < 0 ? angle + std::numbers::pi_v<float> : angle - std::numbers::pi_v<float>;
}

// Bicycles, motor vehicles and emergency vehicles obey turn restrictions.
constexpr uint32_t KRestrictedVehicles = 0x70000000;

}  // namespace

// Joins one label for each choice of the model, so that results of different models can be told
// apart. The weights add a label only when they are RoadWord; any other setting leaves the name
// without a word on them.
std::string TurnOracleModel::Name() const {
  std::string name = facts == Facts::RoutedProfile ? "routed-profile facts" : "stored turn-graph facts";
  name += pricing == Pricing::ChoiceRule              ? ", choice rule"
          : pricing == Pricing::FlagsOnly             ? ", flags only"
          : pricing == Pricing::JunctionsOfThreeRoads ? ", choice rule at junctions of three roads"
                                                      : ", restrictions only";
  name += access == Access::AreasOfTheEnds ? ", restricted areas of the ends" : ", restricted before and after public";
  if (weights == Weights::RoadWord) name += ", priced by the road's word";
  return name;
}

// The pieces, the arms of every node and the turn prices.
class TurnOracle::TData {
 public:
  // One direction of travel along an arc. Arc k gives piece 2k from its StartNode to its EndNode
  // and piece 2k + 1 back again, so p ^ 1 is the same road the other way and p & 1 tells the
  // direction. The code below relies on this numbering throughout. The points run from `from` to
  // `to`. Of the two costs, `cost` is the price with restricted roads refused and `restrictedCost`
  // the price with them allowed.
  struct TPiece {
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t arc = 0;
    uint32_t roadType = 0;
    uint32_t length = 0;
    double exactLength = 0;
    double time = 0;
    uint64_t cost = KTurnOracleNoLeg;
    uint64_t restrictedCost = KTurnOracleNoLeg;
    std::vector<Point> points;
  };
  // A road as it leaves a node: the piece starts at that node. To get the piece that arrives along
  // the same road, flip the lowest bit of the piece.
  struct TArm {
    uint32_t piece = 0;
    uint32_t arc = 0;
  };
  // The cost follows the model's pricing, while the time comes from the routed profile whatever
  // the model is. A turn that is never filled in keeps the "no leg" cost and so counts as
  // forbidden.
  struct TTurn {
    uint64_t cost = KTurnOracleNoLeg;
    uint32_t time = 0;
  };
  std::vector<TPiece> pieces;
  // Arms of node n: arms[armStart[n] .. armStart[n + 1]).
  std::vector<uint32_t> armStart;
  std::vector<TArm> arms;
  // Turns of node n from arm i (arriving, as seen leaving) to arm j: at
  // turnStart[n] + i × count + j.
  std::vector<size_t> turnStart;
  std::vector<TTurn> turns;
  // Arcs restricted in either direction.
  std::vector<bool> restrictedArc;
  std::map<std::pair<int32_t, int32_t>, size_t> nodeAt;

  uint32_t ArmCount(size_t node) const { return armStart[node + 1] - armStart[node]; }
  // The arm of node n whose arc is `arc` (the last one, as the turn graph
  // takes it).
  uint32_t ArmOf(size_t node, uint32_t arc) const {
    // The result counts from the node's first arm, not from the start of `arms`, because the turn
    // table is indexed by such local positions.
    uint32_t found = KNoPiece;
    for (uint32_t i = armStart[node]; i < armStart[node + 1]; i++)
      if (arms[i].arc == arc) found = i - armStart[node];
    return found;
  }
  // The arriving side is found by its arc, since the arms hold leaving pieces and the arriving
  // piece is not among them; the leaving side is found by the piece itself. Null means that the
  // pieces do not meet or that the second goes back along the first. A forbidden turn is not null:
  // it is returned with the "no leg" cost.
  const TTurn* Turn(uint32_t in, uint32_t out) const {
    const TPiece& a = pieces[in];
    const TPiece& b = pieces[out];
    if (b.from != a.to) return nullptr;
    const size_t node = a.to;
    const uint32_t i = ArmOf(node, a.arc);
    uint32_t j = KNoPiece;
    for (uint32_t k = armStart[node]; k < armStart[node + 1]; k++)
      if (arms[k].piece == out) j = k - armStart[node];
    if (i == KNoPiece || j == KNoPiece || i == j) return nullptr;
    // Each node has a square table, one row for each arriving arm. With three arms, a table
    // starting at 40, i = 2 and j = 1, the entry is 40 + 2 × 3 + 1 = 47.
    return &turns[turnStart[node] + size_t(i) * ArmCount(node) + j];
  }
};

// Works everything out in advance: first both pieces of every arc with their prices, then the arms
// of each node and the price of each pair of arms. The turns need the arms in their final order,
// because the positions in the table, in `arms` and in the junction's list are the same. After
// this the queries only read the data.
TurnOracle::TurnOracle(const AStar::CRouteInfo& graph, const RouteProfile& profile, TurnOracleModel model)
    : m_graph(graph),
      m_model(model),
      m_profile(profile, nullptr, graph.RoadTypes()),
      m_data(std::make_unique<TData>()) {
  TData& d = *m_data;
  const std::vector<AStar::CNode>& nodes = graph.Nodes();
  const std::vector<AStar::TArc>& arcs = graph.Arcs();
  const Router::TRoadTypeArray& types = *graph.RoadTypes();
  // The arcs point into the graph's node array, so the distance from the start of that array is
  // the node's number.
  const auto index = [&](const AStar::CNode* n) { return uint32_t(n - nodes.data()); };
  // If two nodes share a point, the later one replaces the earlier, and NodeAt finds the later
  // one.
  for (size_t n = 0; n < nodes.size(); n++) d.nodeAt[{nodes[n].Point.x, nodes[n].Point.y}] = n;

  // The pieces, with their points loaded once an object.
  d.pieces.resize(2 * arcs.size());
  d.restrictedArc.resize(arcs.size());
  uint64_t loadedId = 0;
  const CMapDataBase* loadedDb = nullptr;
  std::unique_ptr<MapObject> object;
  for (size_t k = 0; k < arcs.size(); k++) {
    const AStar::TArc& arc = arcs[k];
    std::vector<Point> points;
    // An arc of two points is fully given by its end nodes, so no object is loaded for it. An arc
    // without a database has nowhere to load from and gets the same straight line.
    if (arc.PointCount == 2 || !arc.Database) {
      points = {arc.StartNode->Point, arc.EndNode->Point};
    } else {
      // Successive arcs cut from one object reuse it. The database is compared as well as the id,
      // because an id by itself does not say which database it belongs to.
      if (!object || loadedId != arc.ObjectId || loadedDb != arc.Database) {
        object = arc.Database->LoadObjectById(arc.ObjectId);
        loadedId = arc.ObjectId;
        loadedDb = arc.Database;
      }
      const ContourView line = object->ContourByIndex(0);
      for (uint32_t i = 0; i < arc.PointCount; i++) points.push_back(line.Point(arc.FirstPoint + i).ToPoint());
      // The object's points may run against the arc. They are turned so that they begin at
      // StartNode, which piece 2k, the spot fractions and the path matching depend on. An arc that
      // starts and ends at one point already passes this test and keeps the object's order.
      if (points.front() != arc.StartNode->Point) std::reverse(points.begin(), points.end());
    }
    const double exact = arc.Database ? Router::ArcDistance(*arc.Database, points.data(), points.data() + points.size())
                                      : double(arc.Length);
    for (uint32_t side = 0; side < 2; side++) {
      TData::TPiece& p = d.pieces[2 * k + side];
      p.arc = uint32_t(k);
      p.from = index(side ? arc.EndNode : arc.StartNode);
      p.to = index(side ? arc.StartNode : arc.EndNode);
      // Travelled backwards, the road takes the reverse entry of its type, so a road can have a
      // price in one direction and none in the other.
      p.roadType = side ? types[arc.RoadType].ReverseIndex : arc.RoadType;
      p.length = arc.Length;
      p.exactLength = exact;
      p.points = points;
      if (side) std::reverse(p.points.begin(), p.points.end());
      const bool byWord = m_model.weights == TurnOracleModel::Weights::RoadWord;
      Router::TExtendedRoadType word;
      word.RouteInfo = types[p.roadType].RouteInfo;
      // Each piece is priced twice with the same arguments except the one that lets restricted
      // roads through. A piece refused here but priced by the second call is what the searches
      // call restricted.
      const uint32_t free = byWord ? m_profile.ArcCost(nullptr, word, p.length, false, true)
                                   : m_profile.ArcCostForIndex(nullptr, p.roadType, p.length, false, true);
      const uint32_t any = byWord ? m_profile.ArcCost(nullptr, word, p.length, true, true)
                                  : m_profile.ArcCostForIndex(nullptr, p.roadType, p.length, true, true);
      // The router's 32-bit "no cost" is turned into the oracle's own mark before any sum is made.
      // Added up as a number it would look like a very dear road rather than a closed one.
      p.cost = free == Router::KNoCost ? KTurnOracleNoLeg : free;
      p.restrictedCost = any == Router::KNoCost ? KTurnOracleNoLeg : any;
      p.time = m_profile.ArcTime(nullptr, types[p.roadType], exact, true);
    }
    // Set when either direction is restricted, so both pieces of an arc share one answer, unlike
    // the test by prices, which looks at a single direction.
    d.restrictedArc[k] = m_profile.RoadTypeWeights[arc.RoadType].Restricted ||
                         m_profile.RoadTypeWeights[types[arc.RoadType].ReverseIndex].Restricted;
  }

  // The arms of each node: the road leaving it along each of its arcs, a
  // loop once, as it leaves along its points.
  d.armStart.assign(nodes.size() + 1, 0);
  d.turnStart.assign(nodes.size() + 1, 0);
  std::vector<Router::TRoadArcInfo> infos;
  // The facts of the stored turn graph are those of the default internal
  // profile, under which the graph is built.
  const Router::TProfileInternal stored;
  const Router::TProfileInternal& facts = m_model.facts == TurnOracleModel::Facts::RoutedProfile ? m_profile : stored;
  // The vehicle tested is that of the chosen facts, not necessarily the routed one. With stored
  // facts, the default profile's vehicle decides whether the restriction sets are consulted for
  // the costs.
  const Router::TRestrictionSets* sets =
      (facts.Vehicle.AccessFlags & KRestrictedVehicles) ? &graph.RestrictionSets() : nullptr;
  // `arms` and `infos` are filled side by side, so position i means the same road in both.
  // Skipping or reordering an entry in one of them would attach turn prices to the wrong roads.
  for (size_t n = 0; n < nodes.size(); n++) {
    d.armStart[n] = uint32_t(d.arms.size());
    d.turnStart[n] = d.turns.size();
    const AStar::CNode& node = nodes[n];
    infos.clear();
    for (const AStar::TArc* b : node.Arcs) {
      const uint32_t k = uint32_t(b - arcs.data());
      Router::TRoadArcInfo arm;
      if (b->StartNode == &node) {
        arm.Angle = b->StartAngle;
        arm.RoadType = types[b->RoadType];
        d.arms.push_back({2 * k, k});
      } else {
        // The arc ends here, so leaving means travelling it backwards: its arriving angle is
        // turned round, its reverse type is used and the piece is the odd one.
        arm.Angle = TurnedRound(b->EndAngle);
        arm.RoadType = types[types[b->RoadType].ReverseIndex];
        d.arms.push_back({2 * k + 1, k});
      }
      arm.RestrictionSetIndex = int32_t(b->RestrictionSet);
      infos.push_back(arm);
    }
    const size_t count = infos.size();
    // Makes room for every ordered pair of arms. Three arms take nine entries, of which six are
    // priced; the three on the diagonal, turning back onto the same road, keep the default and
    // stay forbidden.
    d.turns.resize(d.turns.size() + count * count);
    for (size_t i = 0; i < count; i++)
      for (size_t j = 0; j < count; j++) {
        if (i == j) continue;
        const Router::TJunctionInfo junction(facts, sets, infos.data(), count, i, j, node.TrafficLight());
        const Router::TTurnFlags flags = junction.TurnFlags();
        uint32_t cost = 0;
        switch (m_model.pricing) {
          case TurnOracleModel::Pricing::ChoiceRule:
            cost = flags.CostAndTime(m_profile).first;
            break;
          case TurnOracleModel::Pricing::FlagsOnly:
            cost = flags.Cost(m_profile);
            break;
          case TurnOracleModel::Pricing::JunctionsOfThreeRoads:
            // With one or two arms the cost stays 0 and the junction is not asked at all, so this
            // model neither charges nor refuses a turn there.
            if (count > 2) {
              cost = flags.CostAndTime(m_profile).first;
              // In shortest-distance mode a permitted turn costs nothing, but a refused one must
              // stay refused, hence the test before the cost is cleared.
              if (cost != Router::KNoCost && m_profile.ShortestMode == Router::TProfileInternal::KShortestDistance)
                cost = 0;
            }
            break;
          case TurnOracleModel::Pricing::RestrictionsOnly:
            // Keeps just the yes or no of the choice rule: permitted turns are free and refused
            // ones remain refused.
            cost = flags.CostAndTime(m_profile).first == Router::KNoCost ? Router::KNoCost : 0;
            break;
        }
        TData::TTurn& turn = d.turns[d.turnStart[n] + i * count + j];
        turn.cost = cost == Router::KNoCost ? KTurnOracleNoLeg : cost;
        // The time a route reports for the turn: its junction as the
        // routed profile sees it.
        const Router::TJunctionInfo seen(m_profile, &graph.RestrictionSets(), infos.data(), count, i, j,
                                         node.TrafficLight());
        turn.time = seen.JunctionTime;
      }
  }
  // The closing entries let the range of the last node be read as [n, n + 1) like that of every
  // other node.
  d.armStart[nodes.size()] = uint32_t(d.arms.size());
  d.turnStart[nodes.size()] = d.turns.size();
}

TurnOracle::~TurnOracle() = default;

uint64_t TurnOracle::PieceCost(uint32_t piece, bool allowRestricted) const {
  const TData::TPiece& p = m_data->pieces[piece];
  return allowRestricted ? p.restrictedCost : p.cost;
}

// Pieces that do not join, a turn back and a forbidden turn all give the same "no leg" answer
// here. Price tells them apart in its reasons.
uint64_t TurnOracle::TurnCost(uint32_t in, uint32_t out) const {
  const TData::TTurn* turn = m_data->Turn(in, out);
  return turn ? turn->cost : KTurnOracleNoLeg;
}

// A forbidden turn still has the time its junction reports, and 0 may mean either no delay or no
// turn. Ask TurnCost whether the turn can be made.
uint32_t TurnOracle::TurnTime(uint32_t in, uint32_t out) const {
  const TData::TTurn* turn = m_data->Turn(in, out);
  return turn ? turn->time : 0;
}

// The price divided by the arc's whole-number length: a cost of 500 over a length of 250 gives 2.
// A length of 0 is taken as 1 to avoid dividing by zero, and a piece closed to ordinary travel
// gives 0.
double TurnOracle::MetreCost(uint32_t piece) const {
  const TData::TPiece& p = m_data->pieces[piece];
  return p.cost == KTurnOracleNoLeg ? 0 : double(p.cost) / double(std::max<uint32_t>(p.length, 1));
}

const std::vector<Point>& TurnOracle::PiecePoints(uint32_t piece) const { return m_data->pieces[piece].points; }

// Finds exact coordinates only; a point one unit away from a node gives SIZE_MAX.
size_t TurnOracle::NodeAt(const Point& point) const {
  const auto found = m_data->nodeAt.find({point.x, point.y});
  return found == m_data->nodeAt.end() ? SIZE_MAX : found->second;
}

std::vector<size_t> TurnOracle::Junctions(bool publicOnly) const {
  const TData& d = *m_data;
  const Router::TRoadTypeArray& types = *m_graph.RoadTypes();
  std::vector<size_t> junctions;
  for (size_t n = 0; n + 1 < d.armStart.size(); n++) {
    // Every arm counts toward the three, including those of the route types passed over below.
    // Those types merely cannot make the junction usable or free.
    if (d.ArmCount(n) < 3) continue;
    bool usable = false;
    bool free = false;
    for (uint32_t i = d.armStart[n]; i < d.armStart[n + 1]; i++) {
      const TData::TArm& arm = d.arms[i];
      const Router::TExtendedRoadType& type = types[d.pieces[arm.piece].roadType];
      const uint32_t routeType = type.RouteType();
      if (routeType == 14 || routeType == 15) continue;
      // Usable leaving or arriving: a one-way road counts.
      if (d.pieces[arm.piece].restrictedCost != KTurnOracleNoLeg ||
          d.pieces[arm.piece ^ 1].restrictedCost != KTurnOracleNoLeg)
        usable = true;
      // A free arm needs an arc restricted in neither direction and an ordinary price in at least
      // one. With publicOnly, a junction must have such an arm besides a usable one.
      if (!d.restrictedArc[arm.arc] &&
          (d.pieces[arm.piece].cost != KTurnOracleNoLeg || d.pieces[arm.piece ^ 1].cost != KTurnOracleNoLeg))
        free = true;
    }
    if (usable && (free || !publicOnly)) junctions.push_back(n);
  }
  return junctions;
}

namespace {

// The nodes of the restricted areas of the ends: a start that no ordinary
// road leaves, an end that none reaches (not restricted, and travelled
// away from the start or toward the end), and every node joined to it by
// restricted roads: 1 a node of those areas. Bytes rather than bits: the
// searches read them for every piece they enter, and the bit vector's
// element access is a template that the unoptimised test code instantiates
// too, whose copy the linker may keep.
std::vector<uint8_t> TurnOracleAuthorised(const AStar::CRouteInfo& graph, const std::vector<bool>& restrictedArc,
                                          const std::function<bool(uint32_t)>& usable, size_t start, size_t end) {
  const std::vector<AStar::CNode>& nodes = graph.Nodes();
  const AStar::TArc* base = graph.Arcs().data();
  std::vector<uint8_t> authorised(nodes.size(), 0);
  for (const size_t node : {start, end}) {
    const AStar::CNode& n = nodes[node];
    bool ordinary = false;
    for (const AStar::TArc* a : n.Arcs) {
      const uint32_t k = uint32_t(a - base);
      if (restrictedArc[k]) continue;
      // Picks the direction that matters at each end. At the start it is the piece leaving the
      // node: 2k if the arc starts there, else 2k + 1. At the end it is the piece arriving: 2k + 1
      // if the arc starts there, else 2k.
      const bool along = (a->StartNode == &n) == (node == start);
      ordinary |= usable(2 * k + (along ? 0 : 1));
    }
    // One ordinary road is enough for this end to have no area, and then not even the node itself
    // is marked.
    if (ordinary) continue;
    std::vector<size_t> stack{node};
    authorised[node] = 1;
    // Spreads over restricted arcs without regard to their direction; whether a piece can be
    // driven is left to its price. The mark is set when a node is put on the stack, so rings of
    // restricted roads end and no node is stacked twice by the spreading.
    while (!stack.empty()) {
      const AStar::CNode& x = nodes[stack.back()];
      stack.pop_back();
      for (const AStar::TArc* a : x.Arcs) {
        if (!restrictedArc[size_t(a - base)]) continue;
        const size_t other = size_t((a->StartNode == &x ? a->EndNode : a->StartNode) - nodes.data());
        if (authorised[other]) continue;
        authorised[other] = 1;
        stack.push_back(other);
      }
    }
  }
  return authorised;
}

// The access state after entering a piece (the turn-expanded graph's): 0
// restricted pieces since the start, 1 on public pieces, 2 restricted
// pieces after public ones, which the leg may not leave; 3 refused. A leg
// begins in state 0 at a junction that no public road leaves, else in 1,
// and ends in state 2 only at a junction that no public road reaches.
uint32_t TurnOracleNextState(uint32_t state, bool restricted) noexcept {
  // From state 0, entering restricted, public, restricted and public pieces in turn gives 0, 1, 2
  // and 3. Callers turn 3 into "no leg" and do not store it, which is why three states a piece are
  // enough.
  if (state == 0) return restricted ? 0 : 1;
  if (state == 1) return restricted ? 2 : 1;
  return restricted ? 2 : 3;
}

}  // namespace

// Empty under the other access rule, so the result may be indexed only when the model uses the
// areas of the ends.
std::vector<uint8_t> TurnOracle::Authorised(size_t from, size_t to) const {
  if (m_model.access != TurnOracleModel::Access::AreasOfTheEnds) return {};
  const TData& d = *m_data;
  return TurnOracleAuthorised(
      m_graph, d.restrictedArc, [&d](uint32_t piece) { return d.pieces[piece].cost != KTurnOracleNoLeg; }, from, to);
}

// One leaving piece with an ordinary price makes the start public. The test goes by price and
// direction, so a one-way road that only arrives here does not count.
uint32_t TurnOracle::StartState(size_t from) const {
  const TData& d = *m_data;
  for (uint32_t i = d.armStart[from]; i < d.armStart[from + 1]; i++)
    if (d.pieces[d.arms[i].piece].cost != KTurnOracleNoLeg) return 1;
  return 0;
}

// Mirrors StartState for the end: flipping the lowest bit of each leaving piece gives the piece
// that arrives, and its price is the one tested.
bool TurnOracle::PublicEnd(size_t to) const {
  const TData& d = *m_data;
  for (uint32_t i = d.armStart[to]; i < d.armStart[to + 1]; i++)
    if (d.pieces[d.arms[i].piece ^ 1].cost != KTurnOracleNoLeg) return true;
  return false;
}

// A cheapest-first search over pieces rather than nodes, since the price of a turn depends on the
// road one arrives by. The cost of a state includes its whole piece, so an arrival is final as
// soon as its state is taken from the heap. Price then goes over the pieces found and supplies
// length, time and turn cost.
TurnOracleLeg TurnOracle::Leg(size_t from, size_t to) const {
  TurnOracleLeg leg;
  if (from == to) {
    leg.cost = 0;
    return leg;
  }
  const TData& d = *m_data;
  const bool areas = m_model.access == TurnOracleModel::Access::AreasOfTheEnds;
  const std::vector<uint8_t> authorisedNodes = Authorised(from, to);
  const uint8_t* const authorised = authorisedNodes.data();
  const uint32_t startState = StartState(from);
  // Restricted roads entered from public ones lead only to an end that no
  // public road reaches.
  const bool publicEnd = !areas && PublicEnd(to);
  // State 3p + s: piece p entered in access state s (always 1 with the
  // areas of the ends).
  const size_t states = 3 * d.pieces.size();
  // The search's arrays, kept by each thread from leg to leg: the checks
  // ask for thousands of legs on a town, and arrays of a whole town's
  // states, made afresh, cost more than the search. They are read through
  // plain pointers: the containers' element access (the bit vector's most
  // of all) is template code that the unoptimised test code instantiates
  // too, and the linker may keep that copy.
  struct TScratch {
    std::vector<uint64_t> cost;
    std::vector<uint32_t> previous;
    std::vector<uint8_t> tie;
    std::vector<uint8_t> done;
    TOpenStates open;
  };
  thread_local TScratch scratch;
  // Each array is reset in full, because the last leg on this thread left its values behind. The
  // heap needs clearing too, as a search usually stops with entries still open. Nothing called
  // while the search runs may use the same scratch on this thread.
  scratch.cost.assign(states, KTurnOracleNoLeg);
  scratch.previous.assign(states, KNoPiece);
  scratch.tie.assign(states, 0);
  scratch.done.assign(states, 0);
  uint64_t* const cost = scratch.cost.data();
  uint32_t* const previous = scratch.previous.data();
  uint8_t* const tie = scratch.tie.data();
  uint8_t* const done = scratch.done.data();
  TOpenStates& open = scratch.open;
  open.Clear();
  // Entering piece p in access state s (or at its cost with the areas of
  // the ends): the piece's cost, or none.
  const auto enter = [&](uint32_t p, uint32_t before, uint32_t& state) -> uint64_t {
    const TData::TPiece& piece = d.pieces[p];
    if (areas) {
      state = 1;
      // A restricted piece is open when the node it leads to lies in an end's area; the node it
      // comes from is not looked at.
      return PieceCost(p, authorised[piece.to]);
    }
    // A piece with neither price is not restricted but closed. It passes through the states as if
    // public and is then refused by its missing restrictedCost.
    const bool restricted = piece.cost == KTurnOracleNoLeg && piece.restrictedCost != KTurnOracleNoLeg;
    state = TurnOracleNextState(before == KNoPiece ? startState : before, restricted);
    return state == 3 ? KTurnOracleNoLeg : piece.restrictedCost;
  };
  const auto relax = [&](uint32_t state, uint64_t c, uint32_t from) {
    // A lower cost wipes an earlier tie, since that tie was between dearer ways. An equal cost
    // from another predecessor keeps the first way and notes that the choice was not unique.
    // Entries already in the heap are not removed when a state gets cheaper.
    if (c < cost[state]) {
      cost[state] = c;
      previous[state] = from;
      tie[state] = 0;
      open.Push(c, state);
    } else if (c == cost[state] && from != previous[state]) {
      tie[state] = 1;
    }
  };
  // Each road leaving the start is a first piece. No turn is charged, because nothing arrives
  // there.
  for (uint32_t i = d.armStart[from]; i < d.armStart[from + 1]; i++) {
    const uint32_t p = d.arms[i].piece;
    uint32_t s = 0;
    const uint64_t c = enter(p, KNoPiece, s);
    if (c != KTurnOracleNoLeg) relax(3 * p + s, c, KNoPiece);
  }
  uint32_t best = KNoPiece;
  while (!open.Empty()) {
    const auto [c, state] = open.Pop();
    // Skips entries left over from before a state became cheaper. If a state was opened at 900 and
    // later at 850, the entry at 900 no longer matches its cost.
    if (done[state] || c != cost[state]) continue;
    if (best != KNoPiece) {
      // Another arrival at the end at the same cost.
      if (c > cost[best]) break;
      if (d.pieces[state / 3].to == to) leg.tied = true;
      continue;
    }
    done[state] = 1;
    const uint32_t p = state / 3;
    const size_t node = d.pieces[p].to;
    if (node == to) {
      // An arrival over restricted roads entered from public ones is dropped when a public road
      // reaches the end, and the search goes on for another. Price refuses the same case, so the
      // two must change together.
      if (!(publicEnd && state % 3 == 2)) best = state;
      continue;
    }
    const uint32_t arriving = d.ArmOf(node, d.pieces[p].arc);
    const uint32_t count = d.ArmCount(node);
    for (uint32_t j = 0; j < count; j++) {
      // The turn back along the arriving road is left out here. The table holds it as forbidden
      // too, so skipping it saves a look-up and does not alter the result.
      if (j == arriving) continue;
      const TData::TTurn& turn = d.turns[d.turnStart[node] + size_t(arriving) * count + j];
      if (turn.cost == KTurnOracleNoLeg) continue;
      const uint32_t q = d.arms[d.armStart[node] + j].piece;
      uint32_t s = 0;
      const uint64_t enterCost = enter(q, state % 3, s);
      if (enterCost == KTurnOracleNoLeg) continue;
      relax(3 * q + s, c + turn.cost + enterCost, state);
    }
  }
  if (best == KNoPiece) return leg;
  leg.cost = cost[best];
  // Follows the predecessors from the end to the first piece, so the list comes out backwards and
  // is reversed. A tie at any state on the way marks the whole leg as tied.
  for (uint32_t state = best; state != KNoPiece; state = previous[state]) {
    leg.pieces.push_back(state / 3);
    leg.tied = leg.tied || tie[state];
  }
  std::reverse(leg.pieces.begin(), leg.pieces.end());
  std::string why;
  const TurnOracleLeg priced = Price(from, to, leg.pieces, &why);
  leg.length = priced.length;
  leg.time = priced.time;
  leg.turnCost = priced.turnCost;
  return leg;
}

// Adds up a given list of pieces by the same rules as the search but without searching, so a route
// found elsewhere can be priced or its refusal explained. The first broken rule ends it. A refused
// leg still holds the pieces and the sums reached so far, so its cost is what must be tested.
TurnOracleLeg TurnOracle::Price(size_t from, size_t to, const std::vector<uint32_t>& pieces, std::string* why) const {
  const TData& d = *m_data;
  TurnOracleLeg leg;
  leg.pieces = pieces;
  const auto refuse = [&](const std::string& text) {
    if (why) *why = text;
    leg.cost = KTurnOracleNoLeg;
    return leg;
  };
  if (pieces.empty()) {
    if (from != to) return refuse("no pieces between different nodes");
    leg.cost = 0;
    return leg;
  }
  const bool areas = m_model.access == TurnOracleModel::Access::AreasOfTheEnds;
  const std::vector<uint8_t> authorised = Authorised(from, to);
  const Router::TRoadTypeArray& types = *m_graph.RoadTypes();
  uint64_t total = 0;
  uint32_t state = KNoPiece;
  for (size_t i = 0; i < pieces.size(); i++) {
    const uint32_t p = pieces[i];
    if (p >= d.pieces.size()) return refuse("a piece the graph does not hold");
    const TData::TPiece& piece = d.pieces[p];
    // The first piece must leave the start and each later one must begin where the one before it
    // ended. The bounds test above has already been passed by the previous piece, so it can be
    // indexed here.
    if (i == 0 ? piece.from != from : piece.from != d.pieces[pieces[i - 1]].to)
      return refuse("pieces that do not join at piece " + std::to_string(i));
    if (i > 0) {
      const TData::TTurn* turn = d.Turn(pieces[i - 1], p);
      if (!turn) return refuse("no turn at piece " + std::to_string(i) + " (back onto the piece it arrives by)");
      if (turn->cost == KTurnOracleNoLeg) return refuse("a forbidden turn at piece " + std::to_string(i));
      total += turn->cost;
      leg.turnCost += turn->cost;
      leg.time += turn->time;
    }
    uint64_t c = 0;
    if (areas) {
      c = PieceCost(p, authorised[piece.to]);
    } else {
      const bool restricted = piece.cost == KTurnOracleNoLeg && piece.restrictedCost != KTurnOracleNoLeg;
      // KNoPiece means that no piece has been entered yet; the first one takes the start's state,
      // and later ones carry on from the state before.
      state = TurnOracleNextState(state == KNoPiece ? StartState(from) : state, restricted);
      c = state == 3 ? KTurnOracleNoLeg : piece.restrictedCost;
    }
    if (c == KTurnOracleNoLeg) {
      const bool restricted = piece.cost == KTurnOracleNoLeg && piece.restrictedCost != KTurnOracleNoLeg;
      return refuse(std::string(restricted ? "a restricted road outside the ends' areas" : "a forbidden road") +
                    " at piece " + std::to_string(i) + " (route type " +
                    std::to_string(types[piece.roadType].RouteType()) + ")");
    }
    total += c;
    leg.length += piece.exactLength;
    leg.time += piece.time;
  }
  if (d.pieces[pieces.back()].to != to) return refuse("the pieces end elsewhere");
  // This can be judged only after the last piece: state 2 is allowed on the way and matters just
  // at the end.
  if (!areas && state == 2 && PublicEnd(to))
    return refuse("restricted roads entered from public ones into an end that a public road reaches");
  leg.cost = total;
  return leg;
}

// Turns a line of points back into pieces by trying roads node by node and going back from dead
// ends. It matches shape alone: closed roads and forbidden turns are not refused here, but by
// Price when it is given the pieces. On failure the list is left empty.
bool TurnOracle::PiecesOf(size_t from, size_t to, const std::vector<Point>& path, std::vector<uint32_t>& pieces,
                          std::string* why) const {
  const TData& d = *m_data;
  std::vector<Point> points;
  // Repeated points are dropped from the path, and the matching below passes over repeats within a
  // piece, so a point stored twice on one side does not spoil the comparison.
  for (const Point& p : path)
    if (points.empty() || points.back() != p) points.push_back(p);
  pieces.clear();
  const auto fail = [&](const std::string& text) {
    if (why) *why = text;
    pieces.clear();
    return false;
  };
  const std::vector<AStar::CNode>& nodes = m_graph.Nodes();
  if (points.empty()) return from == to ? true : fail("an empty path");
  if (points.front() != nodes[from].Point) return fail("a path that does not begin at its start");
  // Depth first over (node, point index), the cheapest matching piece
  // first; a state once failed is not tried again.
  std::vector<std::pair<size_t, size_t>> failed;
  std::function<bool(size_t, size_t)> walk = [&](size_t node, size_t at) -> bool {
    // Reaching the end node is not enough: the path must also be used up, so a route that passes
    // through its end and comes back later is followed to its last point.
    if (node == to && at + 1 == points.size()) return true;
    if (std::find(failed.begin(), failed.end(), std::make_pair(node, at)) != failed.end()) return false;
    std::vector<std::pair<uint64_t, uint32_t>> candidates;
    for (uint32_t i = d.armStart[node]; i < d.armStart[node + 1]; i++) {
      const uint32_t p = d.arms[i].piece;
      const std::vector<Point>& line = d.pieces[p].points;
      size_t k = at;
      bool match = true;
      // The piece's first point is not compared, as it is the node already matched at `at`. A
      // piece of three different points tried from index 4 must find its others at 5 and 6, and
      // leaves k at 6.
      for (size_t j = 1; j < line.size() && match; j++) {
        if (line[j] == line[j - 1]) continue;
        match = k + 1 < points.size() && points[k + 1] == line[j];
        k++;
      }
      // A piece whose points all coincide matches without moving on. Requiring progress keeps it
      // out and stops the walk from calling itself endlessly.
      if (match && k > at) candidates.emplace_back(d.pieces[p].restrictedCost, p);
    }
    // Orders by price with restricted roads allowed, then by piece number, so the choice between
    // roads of identical shape is the same on every run.
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [c, p] : candidates) {
      size_t k = at;
      const std::vector<Point>& line = d.pieces[p].points;
      for (size_t j = 1; j < line.size(); j++)
        if (line[j] != line[j - 1]) k++;
      pieces.push_back(p);
      if (walk(d.pieces[p].to, k)) return true;
      // Takes the piece off again before the next candidate, so that the list holds just the way
      // from the start to the current node.
      pieces.pop_back();
    }
    failed.emplace_back(node, at);
    return false;
  };
  if (walk(from, 0)) return true;
  return fail("a path that leaves the graph's pieces");
}

// The fraction is measured along piece 2k, from the arc's StartNode. For a spot at 0.25, leaving
// along 2k has 0.75 of the piece ahead and leaving along 2k + 1 has 0.25; arriving along 2k covers
// 0.25 and along 2k + 1 covers 0.75.
double TurnOracle::SpotShare(const TurnOracleSpot& spot, uint32_t piece, bool leaving) noexcept {
  const bool along = (piece & 1) == 0;
  return along == leaving ? 1 - spot.fraction : spot.fraction;
}

Point TurnOracle::SpotPoint(const TurnOracleSpot& spot) const {
  return m_data->pieces[2 * spot.arc].points[spot.point];
}

// Offers inner points of unrestricted roads that have an ordinary price in at least one direction.
// A spot's point belongs to a single place in the graph and keeps the asked clearance from both
// ends of its arc.
std::vector<TurnOracleSpot> TurnOracle::Spots(double clearance) const {
  const TData& d = *m_data;
  const Router::TRoadTypeArray& types = *m_graph.RoadTypes();
  std::map<std::pair<int32_t, int32_t>, uint32_t> uses;
  // Goes over the even pieces alone, since the odd ones hold the same points and would count each
  // of them twice.
  for (size_t k = 0; 2 * k < d.pieces.size(); k++) {
    const std::vector<Point>& line = d.pieces[2 * k].points;
    for (size_t i = 0; i < line.size(); i++)
      if (i == 0 || line[i] != line[i - 1]) uses[{line[i].x, line[i].y}]++;
  }
  std::vector<TurnOracleSpot> spots;
  for (size_t k = 0; 2 * k < d.pieces.size(); k++) {
    const TData::TPiece& piece = d.pieces[2 * k];
    const AStar::TArc& arc = m_graph.Arcs()[k];
    const std::vector<Point>& line = piece.points;
    if (line.size() < 3 || d.restrictedArc[k] || !arc.Database) continue;
    if (piece.cost == KTurnOracleNoLeg && d.pieces[2 * k + 1].cost == KTurnOracleNoLeg) continue;
    const uint32_t routeType = types[piece.roadType].RouteType();
    if (routeType == 14 || routeType == 15) continue;
    const double whole = Router::ArcDistance(*arc.Database, line.data(), line.data() + line.size());
    // Written as a negation so that a length that is not a number is passed over as well as zero.
    // The length is a divisor below.
    if (!(whole > 0)) continue;
    double along = 0;
    for (size_t i = 1; i + 1 < line.size(); i++) {
      // Adds the step from the previous point before any test is made. Points rejected below still
      // belong to the distance, and adding it later would make the fractions after them too small.
      along += Router::ArcDistance(*arc.Database, line.data() + i - 1, line.data() + i + 1);
      const Point& p = line[i];
      // A point that another arc uses, or that the same arc passes twice, would not tell on which
      // road or at which place the spot lies.
      if (uses[{p.x, p.y}] != 1) continue;
      // The clearance is measured straight to each end in map units, not along the road, so a
      // winding arc may be long and still offer no spots.
      const double toStart = std::hypot(double(p.x) - line.front().x, double(p.y) - line.front().y);
      const double toEnd = std::hypot(double(p.x) - line.back().x, double(p.y) - line.back().y);
      if (toStart < clearance || toEnd < clearance) continue;
      spots.push_back({uint32_t(k), uint32_t(i), std::clamp(along / whole, 0.0, 1.0)});
    }
  }
  return spots;
}

// Searches from a place within one arc to a place within another. Both directions of the first arc
// are seeded with the part that remains ahead, and an arrival is priced as soon as a turn leads
// onto the last arc, with just the part up to the place. Its arrays are made afresh, apart from
// those of the search between nodes.
TurnOracleLeg TurnOracle::Leg(const TurnOracleSpot& from, const TurnOracleSpot& to) const {
  TurnOracleLeg leg;
  const TData& d = *m_data;
  const bool areas = m_model.access == TurnOracleModel::Access::AreasOfTheEnds;
  const size_t states = 3 * d.pieces.size();
  std::vector<uint64_t> cost(states, KTurnOracleNoLeg);
  std::vector<uint32_t> previous(states, KNoPiece);
  std::vector<uint8_t> done(states, 0);
  TOpenStates open;
  // Entering piece p after access state `before` (KNoPiece at the start,
  // a public road); the places lie on public roads, so no restricted area
  // surrounds them.
  const auto enter = [&](uint32_t p, uint32_t before, uint32_t& state) -> uint64_t {
    const TData::TPiece& piece = d.pieces[p];
    if (areas) {
      state = 1;
      return piece.cost;
    }
    const bool restricted = piece.cost == KTurnOracleNoLeg && piece.restrictedCost != KTurnOracleNoLeg;
    state = TurnOracleNextState(before == KNoPiece ? 1 : before, restricted);
    return state == 3 ? KTurnOracleNoLeg : piece.restrictedCost;
  };
  // Rounds to the nearest whole cost: a quarter of 1001 is 250.25 and becomes 250. Price rounds
  // each partial piece in the same way, which the comparison of the two totals at the end
  // requires.
  const auto share = [](uint64_t whole, double part) { return uint64_t(std::llround(double(whole) * part)); };
  uint64_t bestCost = KTurnOracleNoLeg;
  uint32_t bestFrom = KNoPiece;
  uint32_t bestLast = KNoPiece;
  for (uint32_t side = 0; side < 2; side++) {
    const uint32_t p = 2 * from.arc + side;
    uint32_t s = 0;
    const uint64_t c = enter(p, KNoPiece, s);
    if (c == KTurnOracleNoLeg) continue;
    const double part = SpotShare(from, p, true);
    const uint64_t partial = share(c, part);
    if (partial < cost[3 * p + s]) {
      cost[3 * p + s] = partial;
      open.Push(partial, 3 * p + s);
    }
    // Along the arc straight to the other place.
    if (to.arc == from.arc && (side ? to.fraction < from.fraction : to.fraction > from.fraction)) {
      const uint64_t direct = share(c, std::fabs(to.fraction - from.fraction));
      if (direct < bestCost) {
        bestCost = direct;
        bestFrom = KNoPiece;
        bestLast = p;
      }
    }
  }
  while (!open.Empty()) {
    const auto [c, state] = open.Pop();
    // Costs do not fall along a way, so once the cheapest open state is no cheaper than the best
    // arrival, nothing left can improve on it.
    if (c >= bestCost) break;
    if (done[state] || c != cost[state]) continue;
    done[state] = 1;
    const uint32_t p = state / 3;
    const size_t node = d.pieces[p].to;
    const uint32_t arriving = d.ArmOf(node, d.pieces[p].arc);
    const uint32_t count = d.ArmCount(node);
    for (uint32_t j = 0; j < count; j++) {
      if (j == arriving) continue;
      const TData::TTurn& turn = d.turns[d.turnStart[node] + size_t(arriving) * count + j];
      if (turn.cost == KTurnOracleNoLeg) continue;
      const uint32_t q = d.arms[d.armStart[node] + j].piece;
      uint32_t s = 0;
      const uint64_t enterCost = enter(q, state % 3, s);
      if (enterCost == KTurnOracleNoLeg) continue;
      // The arrival is only a candidate. The same piece is also entered whole below, because the
      // cheapest way may run past the place to the far node and return along the arc from the
      // other side.
      if (d.pieces[q].arc == to.arc) {
        const uint64_t end = c + turn.cost + share(enterCost, SpotShare(to, q, false));
        if (end < bestCost) {
          bestCost = end;
          bestFrom = state;
          bestLast = q;
        }
      }
      const uint64_t next = c + turn.cost + enterCost;
      if (next < cost[3 * q + s]) {
        cost[3 * q + s] = next;
        previous[3 * q + s] = state;
        open.Push(next, 3 * q + s);
      }
    }
  }
  if (bestLast == KNoPiece) return leg;
  leg.pieces.push_back(bestLast);
  // For the direct way bestFrom is KNoPiece, so the loop does not run and the last piece is the
  // only one.
  for (uint32_t state = bestFrom; state != KNoPiece; state = previous[state]) leg.pieces.push_back(state / 3);
  std::reverse(leg.pieces.begin(), leg.pieces.end());
  std::string why;
  leg = Price(from, to, leg.pieces, &why);
  // The pieces are priced a second time by the separate rules of Price, whose result replaces the
  // leg. If the two totals differ, the answer is "no leg" instead of a cost that the pieces do not
  // bear out.
  if (leg.cost != bestCost) leg.cost = KTurnOracleNoLeg;
  return leg;
}

TurnOracleLeg TurnOracle::Price(const TurnOracleSpot& from, const TurnOracleSpot& to,
                                const std::vector<uint32_t>& pieces, std::string* why) const {
  const TData& d = *m_data;
  TurnOracleLeg leg;
  leg.pieces = pieces;
  const auto refuse = [&](const std::string& text) {
    if (why) *why = text;
    leg.cost = KTurnOracleNoLeg;
    return leg;
  };
  if (pieces.empty()) return refuse("no pieces");
  // All numbers are checked before the loop because the first and last pieces are looked up right
  // after this.
  for (const uint32_t p : pieces)
    if (p >= d.pieces.size()) return refuse("a piece the graph does not hold");
  if (d.pieces[pieces.front()].arc != from.arc) return refuse("a first piece off the start's road");
  if (d.pieces[pieces.back()].arc != to.arc) return refuse("a last piece off the end's road");
  const bool areas = m_model.access == TurnOracleModel::Access::AreasOfTheEnds;
  const Router::TRoadTypeArray& types = *m_graph.RoadTypes();
  uint64_t total = 0;
  uint32_t state = KNoPiece;
  for (size_t i = 0; i < pieces.size(); i++) {
    const uint32_t p = pieces[i];
    const TData::TPiece& piece = d.pieces[p];
    if (i > 0) {
      if (piece.from != d.pieces[pieces[i - 1]].to)
        return refuse("pieces that do not join at piece " + std::to_string(i));
      const TData::TTurn* turn = d.Turn(pieces[i - 1], p);
      if (!turn) return refuse("no turn at piece " + std::to_string(i) + " (back onto the piece it arrives by)");
      if (turn->cost == KTurnOracleNoLeg) return refuse("a forbidden turn at piece " + std::to_string(i));
      total += turn->cost;
      leg.turnCost += turn->cost;
      leg.time += turn->time;
    }
    uint64_t c = 0;
    if (areas) {
      c = piece.cost;
    } else {
      const bool restricted = piece.cost == KTurnOracleNoLeg && piece.restrictedCost != KTurnOracleNoLeg;
      // Before the first piece the state counts as public, since a spot is taken to lie on an
      // ordinary road; a restricted piece entered later gives state 2, and a public one after that
      // is refused.
      state = TurnOracleNextState(state == KNoPiece ? 1 : state, restricted);
      c = state == 3 ? KTurnOracleNoLeg : piece.restrictedCost;
    }
    if (c == KTurnOracleNoLeg)
      return refuse("a forbidden or restricted road at piece " + std::to_string(i) + " (route type " +
                    std::to_string(types[piece.roadType].RouteType()) + ")");
    double part = 1;
    // A lone piece counts the stretch between the two places, so 0.2 to 0.7 along piece 2k is half
    // of it. Of several pieces the first counts what lies beyond the start, the last what lies
    // before the end, and those between count whole.
    if (pieces.size() == 1) {
      const bool ahead = p & 1 ? to.fraction < from.fraction : to.fraction > from.fraction;
      if (!ahead) return refuse("a single piece that does not lead from the start to the end");
      part = std::fabs(to.fraction - from.fraction);
    } else if (i == 0) {
      part = SpotShare(from, p, true);
    } else if (i + 1 == pieces.size()) {
      part = SpotShare(to, p, false);
    }
    // A whole piece adds its exact integer cost without passing through floating point. Turns are
    // added in full above, as a turn has no partial share.
    total += part == 1 ? c : uint64_t(std::llround(double(c) * part));
    leg.length += part * piece.exactLength;
    leg.time += part * piece.time;
  }
  leg.cost = total;
  return leg;
}

// Like the match between nodes, but the path begins and ends inside pieces. The stretch along one
// arc is tried first; otherwise each direction out of the start is followed to its node and the
// walk goes on from there. The outcome depends on shape alone, and the list is empty on failure.
bool TurnOracle::PiecesOf(const TurnOracleSpot& from, const TurnOracleSpot& to, const std::vector<Point>& path,
                          std::vector<uint32_t>& pieces, std::string* why) const {
  const TData& d = *m_data;
  std::vector<Point> points;
  for (const Point& p : path)
    if (points.empty() || points.back() != p) points.push_back(p);
  pieces.clear();
  const auto fail = [&](const std::string& text) {
    if (why) *why = text;
    pieces.clear();
    return false;
  };
  if (points.empty()) return fail("an empty path");
  // Where the line's points first..last (repeats once) follow the path from
  // its point `at` on: the index of the path's point at the line's last, or
  // SIZE_MAX.
  const auto follow = [&](const std::vector<Point>& line, size_t first, size_t last, size_t at) -> size_t {
    // The first point is compared too, unlike in the match between nodes, because a path starting
    // at a place has not been checked against it.
    if (at >= points.size() || points[at] != line[first]) return SIZE_MAX;
    size_t k = at;
    for (size_t j = first + 1; j <= last; j++) {
      if (line[j] == line[j - 1]) continue;
      if (k + 1 >= points.size() || points[k + 1] != line[j]) return SIZE_MAX;
      k++;
    }
    return k;
  };
  // The index of a place's point among a piece's points.
  const auto placeIn = [&](const TurnOracleSpot& spot, uint32_t p) -> size_t {
    // The spot's index counts along piece 2k. In the reversed points of 2k + 1 it is mirrored:
    // with six points, index 1 becomes 6 - 1 - 1 = 4.
    return p & 1 ? d.pieces[p].points.size() - 1 - spot.point : spot.point;
  };
  const size_t lastPoint = points.size() - 1;
  // Straight along the arc from one place to the other.
  if (from.arc == to.arc)
    for (uint32_t side = 0; side < 2; side++) {
      const uint32_t p = 2 * from.arc + side;
      const size_t a = placeIn(from, p);
      const size_t b = placeIn(to, p);
      // The order of the two places picks the direction, and the path must end exactly at the
      // second place. A path that goes on past it is left to the walk.
      if (a < b && follow(d.pieces[p].points, a, b, 0) == lastPoint) {
        pieces = {p};
        return true;
      }
    }
  std::vector<std::pair<size_t, size_t>> failed;
  std::function<bool(size_t, size_t)> walk = [&](size_t node, size_t at) -> bool {
    if (std::find(failed.begin(), failed.end(), std::make_pair(node, at)) != failed.end()) return false;
    std::vector<std::tuple<bool, uint64_t, uint32_t, size_t>> candidates;
    for (uint32_t i = d.armStart[node]; i < d.armStart[node + 1]; i++) {
      const uint32_t p = d.arms[i].piece;
      const std::vector<Point>& line = d.pieces[p].points;
      // A piece on the last arc can play two parts: it may finish the path at the place, or be
      // passed in full on the way to its far node. Both are noted as separate candidates.
      if (d.pieces[p].arc == to.arc) {
        const size_t k = follow(line, 0, placeIn(to, p), at);
        if (k == lastPoint) candidates.emplace_back(false, d.pieces[p].restrictedCost, p, k);
      }
      const size_t k = follow(line, 0, line.size() - 1, at);
      // Passing a piece whole must move on along the path and leave points over, since the path
      // still has to finish within a later piece.
      if (k != SIZE_MAX && k > at && k < lastPoint) candidates.emplace_back(true, d.pieces[p].restrictedCost, p, k);
    }
    // False sorts before true, so pieces that finish the path are tried ahead of those that go on;
    // within each kind the cheaper comes first.
    std::sort(candidates.begin(), candidates.end());
    for (const auto& [through, c, p, k] : candidates) {
      pieces.push_back(p);
      if (!through) return true;
      if (walk(d.pieces[p].to, k)) return true;
      pieces.pop_back();
    }
    failed.emplace_back(node, at);
    return false;
  };
  for (uint32_t side = 0; side < 2; side++) {
    const uint32_t p = 2 * from.arc + side;
    const std::vector<Point>& line = d.pieces[p].points;
    const size_t k = follow(line, placeIn(from, p), line.size() - 1, 0);
    // A path used up at the first node has no stretch left to lead to the end's place, so this
    // direction is given up.
    if (k == SIZE_MAX || k >= lastPoint) continue;
    // Starts the list again for each direction. The failed pairs are kept from one to the other,
    // as they do not depend on how a node was reached.
    pieces = {p};
    if (walk(d.pieces[p].to, k)) return true;
  }
  return fail("a path that leaves the graph's pieces");
}

}  // namespace VeldspireTest
