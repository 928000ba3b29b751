// The turn-aware oracle: a Dijkstra over the directed pieces of the road
// graph (one state a piece, direction of travel and access state), written
// apart from every router, that gives the cheapest leg between two
// junctions under the shared cost model: each piece's cost for its road
// type as travelled (one-way rules, access, restricted roads, shortest or
// fastest mode, whole-metre lengths), each turn's cost from the junction's
// facts (every other arm, traffic lights, turn restrictions, the motorway
// U-turn penalty) at every node the leg passes, no turn back onto the
// piece a leg arrives by, and no turn at the leg's ends: a leg starts on
// its junction and may leave by any arm, and ends on arriving there.
//
// The graph is the road graph built from the map's roads (the nodes,
// pieces, angles, restriction sets and traffic lights of the map), which
// every router's own graph is made from. Besides the cheapest leg the
// oracle prices a given leg (a route's path read back onto the pieces
// from its points), so that the route of any router can be checked
// against the cheapest one, and gives the leg's length along the pieces'
// geometry in full precision and its time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore::AStar {
class CRouteInfo;
}

namespace VeldspireTest {

inline constexpr uint64_t KTurnOracleNoLeg = std::numeric_limits<uint64_t>::max();

// What a router's design makes it minimise, where routers differ.
struct TurnOracleModel {
  // Whose facts decide a turn's flags. The routed profile's: an arm counts
  // as a choice when the profile may leave by it (the A* router's
  // junctions, turn creation). The stored turn graph's: the flags a
  // turn-expanded graph fixes when it is built, under the default internal
  // profile, for every profile it is routed with.
  enum class Facts { RoutedProfile, StoredTurnGraph };
  // How the flags are priced: with the choice rule and the shortest
  // distance's penalty-only turns (TTurnFlags::CostAndTime); by the flags
  // alone (TTurnFlags::Cost, the compact router's rule); with the choice
  // rule at junctions of three or more roads only, where alone a turn is
  // priced or restricted (the A* router's junctions: a node of
  // two roads costs nothing and restricts nothing, and in the shortest
  // distance no turn costs anything); or not at all, only turn
  // restrictions applying (the contraction hierarchy's arcs).
  enum class Pricing { ChoiceRule, FlagsOnly, JunctionsOfThreeRoads, RestrictionsOnly };
  // Where restricted roads (private, destination only) may be used: only
  // in the areas of them that hold an end (a junction that only such roads
  // reach) and lead out of it, or, from a start that no public road
  // leaves, before the first public road, and after the last into an end
  // that no public road reaches (the turn-expanded graph's access states).
  enum class Access { AreasOfTheEnds, BeforeFirstAndAfterLastPublic };
  // How a piece is priced: by the profile's weight for its road type
  // (TProfileInternal::ArcCostForIndex), under which a road closed to the
  // vehicle by its access tags keeps the speed bonus of its route type; or
  // from the road's word alone (TProfileInternal::ArcCost, the contraction
  // hierarchy's arcs), under which such a road is priced at its route
  // type's base weight.
  enum class Weights { RoadTypeIndex, RoadWord };
  Facts facts = Facts::StoredTurnGraph;
  Pricing pricing = Pricing::ChoiceRule;
  Access access = Access::AreasOfTheEnds;
  Weights weights = Weights::RoadTypeIndex;
  // A short name for messages.
  std::string Name() const;
};

// A leg: its cost (KTurnOracleNoLeg when there is none), its pieces (piece
// 2k + 0 travels arc k of the graph along its points, 2k + 1 against
// them), its length in metres along the pieces' geometry, its time in
// seconds (pieces at their speeds, turns in whole seconds) and its cost in
// turns alone.
struct TurnOracleLeg {
  uint64_t cost = KTurnOracleNoLeg;
  std::vector<uint32_t> pieces;
  double length = 0;
  double time = 0;
  uint64_t turnCost = 0;
  // Another leg reaches some piece of this one, or the end, at the same
  // cost: a router may take either.
  bool tied = false;
  bool Found() const noexcept { return cost != KTurnOracleNoLeg; }
};

// A place part-way along a road: a point of an arc other than its ends
// (by its index among the arc's points, in the arc's direction) and the
// share of the arc's length, along its geometry, before it. A leg from it
// leaves along the arc either way, paying the share of the piece still to
// travel; a leg to it arrives along the arc either way, paying the share
// travelled.
struct TurnOracleSpot {
  uint32_t arc = 0;
  uint32_t point = 0;
  double fraction = 0;
};

class TurnOracle {
 public:
  // The graph must outlive the oracle; the profile is compiled with the
  // graph's road types.
  TurnOracle(const VeldspireCore::AStar::CRouteInfo& graph, const VeldspireCore::RouteProfile& profile,
             TurnOracleModel model);
  ~TurnOracle();
  TurnOracle(const TurnOracle&) = delete;
  TurnOracle& operator=(const TurnOracle&) = delete;

  // The cheapest leg between two nodes of the graph (by index).
  TurnOracleLeg Leg(size_t from, size_t to) const;
  // The leg along the given pieces from node `from` to node `to`, priced
  // under the model; its cost is KTurnOracleNoLeg, with `why` saying so,
  // when the pieces do not join up or break a rule (a forbidden piece or
  // turn, a restricted road outside where the model allows it).
  TurnOracleLeg Price(size_t from, size_t to, const std::vector<uint32_t>& pieces, std::string* why) const;
  // The pieces a route's path (map units) takes from node `from` to node
  // `to`, read from its points; false, with `why`, when the path leaves
  // the pieces of the graph. Points repeated one after the other count
  // once; where two pieces share all their points the cheaper is taken.
  bool PiecesOf(size_t from, size_t to, const std::vector<VeldspireCore::Point>& path, std::vector<uint32_t>& pieces,
                std::string* why) const;

  // The cheapest leg between two places along roads, its first and last
  // pieces partial (one piece when the leg runs along a single arc from one
  // place to the other), and the price under the model of a leg along the
  // given pieces between them; each partial piece costs its share of the
  // whole piece's cost, rounded to a whole unit.
  TurnOracleLeg Leg(const TurnOracleSpot& from, const TurnOracleSpot& to) const;
  TurnOracleLeg Price(const TurnOracleSpot& from, const TurnOracleSpot& to, const std::vector<uint32_t>& pieces,
                      std::string* why) const;
  // The pieces a route's path (map units) takes between two places along
  // roads, the partial first and last among them; false, with `why`, when
  // the path leaves the pieces.
  bool PiecesOf(const TurnOracleSpot& from, const TurnOracleSpot& to, const std::vector<VeldspireCore::Point>& path,
                std::vector<uint32_t>& pieces, std::string* why) const;
  // The places along roads a route may start and end at without doubt
  // about its road: the points of arcs other than their ends that no other
  // arc has, at least `clearance` map units from both ends of their arc,
  // on roads the profile may use one way at least without restriction,
  // other than ferries.
  std::vector<TurnOracleSpot> Spots(double clearance) const;
  VeldspireCore::Point SpotPoint(const TurnOracleSpot& spot) const;
  // The share of piece `piece` (of the spot's arc) that a leg travels
  // leaving the spot along it (`leaving`) or arriving there along it.
  static double SpotShare(const TurnOracleSpot& spot, uint32_t piece, bool leaving) noexcept;

  // The node at a position, or SIZE_MAX.
  size_t NodeAt(const VeldspireCore::Point& point) const;
  // Nodes of three or more arcs at which a leg can start and end: a road
  // the profile may use, other than a ferry, leaves them, and (with
  // `publicOnly`) one it may use without restriction.
  std::vector<size_t> Junctions(bool publicOnly) const;
  const VeldspireCore::Router::TProfileInternal& Profile() const noexcept { return m_profile; }
  const VeldspireCore::AStar::CRouteInfo& Graph() const noexcept { return m_graph; }
  const TurnOracleModel& Model() const noexcept { return m_model; }
  // The turn's cost from piece `in` (arriving at its far node) onto piece
  // `out`; KTurnOracleNoLeg when forbidden or not a turn of that node.
  uint64_t TurnCost(uint32_t in, uint32_t out) const;
  // The turn's time in whole seconds, as route building reports it (the
  // junction as the routed profile sees it).
  uint32_t TurnTime(uint32_t in, uint32_t out) const;
  // The cost of a metre of the piece (its whole cost over its length in
  // whole metres), unrestricted; 0 when the piece may not be travelled.
  double MetreCost(uint32_t piece) const;
  // A piece's points in travel order (map units).
  const std::vector<VeldspireCore::Point>& PiecePoints(uint32_t piece) const;

 private:
  class TData;
  uint64_t PieceCost(uint32_t piece, bool allowRestricted) const;
  // The nodes of the restricted areas of a leg's ends (with the areas of
  // the ends; else none).
  std::vector<uint8_t> Authorised(size_t from, size_t to) const;
  // The access state a leg from the node begins in (the turn-expanded
  // graph's): 1 when a road the profile may use without restriction
  // leaves it, else 0.
  uint32_t StartState(size_t from) const;
  // Whether a road the profile may use without restriction reaches the
  // node: a leg along restricted roads entered from public ones may not
  // end there (the turn-expanded graph's access states).
  bool PublicEnd(size_t to) const;

  const VeldspireCore::AStar::CRouteInfo& m_graph;
  TurnOracleModel m_model;
  VeldspireCore::Router::TProfileInternal m_profile;
  std::unique_ptr<TData> m_data;
};

}  // namespace VeldspireTest
