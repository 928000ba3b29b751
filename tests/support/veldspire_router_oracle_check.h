// Routes of any router between junction pairs, checked against the
// turn-aware oracle (support/veldspire_turn_oracle.h): each route's path is
// read back onto the road graph's pieces from its points and priced under
// the model the router's design gives it, and that price is compared with the
// oracle's cheapest leg. An exact router's route costs exactly the
// cheapest; another router's route costs at least that and at most its
// bound more. The route's length and time are checked against its path's,
// measured along the pieces in full precision. Pairs that the oracle
// connects and the router does not route are counted with their cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "support/veldspire_turn_oracle.h"

namespace VeldspireCore {
class Route;
}

namespace VeldspireTest {

// A route from one point to another (map units), or null with the code.
using OracleCheckRouteFunction = std::function<std::unique_ptr<VeldspireCore::Route>(
    VeldspireCore::Point, VeldspireCore::Point, VeldspireCore::Result&)>;

struct OracleCheckBound {
  // The route may cost this share more than the cheapest leg (0: exact).
  double share = 0;
  // A route leaving the roads the model allows is counted apart, not as a
  // difference, when the router's design lets it (a node-based search does
  // not price the turns at nodes of two arcs, nor apply their
  // restrictions).
  bool mayBreakRules = false;
};

struct OracleCheckResult {
  size_t pairs = 0;
  // Pairs the oracle connects.
  size_t connected = 0;
  // Pairs the router routes.
  size_t routed = 0;
  // Routes priced exactly at the cheapest leg; of them, those whose path
  // differs from the oracle's (equal cost).
  size_t equal = 0;
  size_t ties = 0;
  // Routes dearer than the cheapest leg within the bound, and beyond it.
  size_t withinBound = 0;
  size_t different = 0;
  // Of the routes beyond the bound, those where the cheapest leg or the
  // route passes a junction with a turn restriction, and of the others
  // those that leave a junction by the cheapest leg's piece after arriving
  // there by another (what a search that keeps one arrival a junction
  // does).
  size_t beyondAtRestrictions = 0;
  size_t beyondByOtherArrival = 0;
  // Routes whose path breaks the model's rules (a turn the model forbids,
  // a restricted road where it allows none); of them within the
  // router's design when the bound says so.
  size_t ruleBroken = 0;
  // Routes whose path leaves the graph's pieces.
  size_t offGraph = 0;
  // Pairs the oracle connects and the router does not route, by cause.
  std::vector<std::pair<std::string, size_t>> unrouted;
  // Pairs the router routes and the oracle does not connect.
  size_t routedUnconnected = 0;
  // Routes whose length or time differs from their path's by more than
  // the tolerance; the largest differences.
  size_t lengthOff = 0;
  size_t timeOff = 0;
  double worstLength = 0;
  double worstTime = 0;
  // The largest share by which a route costs more than the cheapest leg.
  double worstShare = 0;
  // One line per difference, for the log.
  std::vector<std::string> notes;
  // One line per pair the router routes: the two junctions, the route's
  // length and time and its number of points, so that the routes of two
  // builds can be compared pair by pair.
  std::vector<std::string> routes;
  std::string Summary() const;
  void Add(const OracleCheckResult& other);
};

// A router as the oracle checks it: its kind of route data (the route
// table; 10 the A* tables), what its design makes it minimise (the oracle's
// model), the bound its routes keep, whether it holds stored profiles
// (the hierarchies: their own fastest profiles, chosen by index) and
// whether it is exact (every route the cheapest leg of its model).
struct OracleRouterRow {
  int kind = 0;
  const char* router = "";
  TurnOracleModel model;
  OracleCheckBound bound;
  bool storedProfiles = false;
  bool exact = true;
};

// Every router: A* (10), turn-expanded (13), compact (18), the
// contraction hierarchies (11, 14 and the tiled 16) and the turn-expanded
// hierarchies (15 and the tiled 17).
const std::vector<OracleRouterRow>& OracleRouterRows();
const OracleRouterRow& OracleRouterRowOf(int kind);

// Metres and seconds by which a route's length and time may differ from
// its path's.
inline constexpr double KOracleCheckLengthTolerance = 0.01;
inline constexpr double KOracleCheckTimeTolerance = 0.01;

// Seeded pairs of the oracle's junctions (nodes of three or more arcs that
// a road the profile may use leaves).
std::vector<std::pair<size_t, size_t>> OracleCheckPairs(const TurnOracle& oracle, size_t count, uint32_t seed);

// The routes of the pairs against the oracle. `shiftX` moves the points
// (and back the routes' paths) for maps whose roads are moved (the tiled
// hierarchies). A pair not routed is counted by its cause: no road the
// profile may use near a point, a leg that must pass a junction twice, an
// end that only restricted roads serve, or else the router's code.
OracleCheckResult CheckRoutesAgainstOracle(const TurnOracle& oracle,
                                           const std::vector<std::pair<size_t, size_t>>& pairs,
                                           const OracleCheckRouteFunction& route, OracleCheckBound bound,
                                           int32_t shiftX = 0);

// Places along roads a route may start and end at (TurnOracle::Spots), at
// least this far (map units) from the ends of their arc, so that no router
// takes the route from the arc's node instead.
inline constexpr double KOracleCheckSpotClearance = 640;

// Seeded pairs of places along roads, mixed in turn: any two places; two
// places on one road, either first; a place on a one-way road as the start
// or the end; a place on a road that ends at a junction with a turn
// restriction as the start or the end (any two places where there are
// none of a kind).
std::vector<std::pair<TurnOracleSpot, TurnOracleSpot>> OracleCheckSpotPairs(const TurnOracle& oracle, size_t count,
                                                                            uint32_t seed);

// The routes between places along roads against the oracle, as
// CheckRoutesAgainstOracle checks those between junctions. The routers
// price a partial piece each their own way (a share of the whole piece's
// cost, or the cost of the part's length in whole metres), so a route
// counts as equal to the cheapest leg when their costs differ by no more
// than a metre of each partial piece and a unit of rounding each. Times
// are not checked (a partial piece's time is rounded differently by each
// router).
OracleCheckResult CheckSpotRoutesAgainstOracle(const TurnOracle& oracle,
                                               const std::vector<std::pair<TurnOracleSpot, TurnOracleSpot>>& pairs,
                                               const OracleCheckRouteFunction& route, OracleCheckBound bound,
                                               int32_t shiftX = 0);

}  // namespace VeldspireTest
