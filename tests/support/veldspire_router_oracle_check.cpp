// Routes of a router checked against the turn-aware oracle.
#include "support/veldspire_router_oracle_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "routing/veldspire_route.h"
#include "routing/veldspire_route_info2.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

std::string OracleCheckWhere(const TurnOracle& oracle, size_t a, size_t b) {
  const Point p = oracle.Graph().Nodes()[a].Point;
  const Point q = oracle.Graph().Nodes()[b].Point;
  const PointFP dp = oracle.Graph().MapCoordinatesToDegrees(PointFP(p.x, p.y));
  const PointFP dq = oracle.Graph().MapCoordinatesToDegrees(PointFP(q.x, q.y));
  char text[200];
  std::snprintf(text, sizeof text, "(%d, %d) to (%d, %d) [%.6f, %.6f to %.6f, %.6f]", p.x, p.y, q.x, q.y, dp.y, dp.x,
                dq.y, dq.x);
  return text;
}

void OracleCheckCount(std::vector<std::pair<std::string, size_t>>& counts, const std::string& cause, size_t n = 1) {
  for (auto& [c, k] : counts)
    if (c == cause) {
      k += n;
      return;
    }
  counts.emplace_back(cause, n);
}

// Appends the junctions at the far ends of the pieces [first, last).
void OracleCheckFarEnds(const TurnOracle& oracle, const uint32_t* first, const uint32_t* last,
                        std::vector<size_t>& passed) {
  for (; first != last; ++first) {
    const AStar::TArc& arc = oracle.Graph().Arcs()[*first / 2];
    const AStar::CNode* node = *first & 1 ? arc.StartNode : arc.EndNode;
    passed.push_back(size_t(node - oracle.Graph().Nodes().data()));
  }
}

// The junctions a leg passes, from its start on.
std::vector<size_t> OracleCheckPassed(const TurnOracle& oracle, size_t a, const TurnOracleLeg& leg) {
  std::vector<size_t> passed{a};
  OracleCheckFarEnds(oracle, leg.pieces.data(), leg.pieces.data() + leg.pieces.size(), passed);
  return passed;
}

// Whether a leg passes a junction of three or more roads where a turn
// restriction applies.
bool OracleCheckPassesRestriction(const TurnOracle& oracle, const std::vector<size_t>& passed) {
  for (const size_t node : passed)
    for (const AStar::TArc* arc : oracle.Graph().Nodes()[node].Arcs)
      if (arc->RestrictionSet != 0 && oracle.Graph().Nodes()[node].Arcs.Size() > 2) return true;
  return false;
}

// Whether the route leaves a junction by the same piece as the cheapest
// leg after arriving there by another piece: a search that settles each
// junction once, by its cheapest arrival, goes on from there with the turn
// that arrival gives.
bool OracleCheckArrivesOtherwise(const std::vector<uint32_t>& best, const std::vector<uint32_t>& route) {
  std::unordered_map<uint32_t, uint32_t> arrivals;
  for (size_t i = 1; i < best.size(); i++) arrivals.emplace(best[i], best[i - 1]);
  for (size_t i = 1; i < route.size(); i++) {
    const auto found = arrivals.find(route[i]);
    if (found != arrivals.end() && found->second != route[i - 1]) return true;
  }
  return false;
}

// Why a pair the oracle connects is not routed, from the junctions its
// cheapest leg passes.
std::string OracleCheckLegCause(const TurnOracle& oracle, const std::vector<size_t>& passed, Result error) {
  // A leg that must pass a junction twice (round a block, to obey a turn
  // restriction) is none for a search that settles each junction once.
  std::vector<size_t> sorted = passed;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return "the leg passes a junction twice";
  // A turn restriction at a junction of the leg, which a search that
  // settles each junction once by one arrival may be unable to keep.
  if (OracleCheckPassesRestriction(oracle, passed)) return "a turn restriction at a junction settled once";
  return "not connected (error " + std::to_string(uint32_t(error)) + ")";
}

// Why a pair the oracle connects is not routed: the router's code, and
// what the oracle knows of the ends and of the cheapest leg.
std::string OracleCheckUnroutedCause(const TurnOracle& oracle, size_t a, size_t b, const TurnOracleLeg& best,
                                     Result error) {
  if (error == KErrorNoRoadsNearStartOfRoute || error == KErrorNoRoadsNearEndOfRoute)
    return "no road the profile may use near a point";
  // An end that only restricted roads serve: none the profile may use
  // without authorisation leaves the start, or reaches the end.
  const auto& weights = oracle.Profile().RoadTypeWeights;
  const auto& types = *oracle.Graph().RoadTypes();
  for (const size_t end : {a, b}) {
    const AStar::CNode& node = oracle.Graph().Nodes()[end];
    bool ordinary = false;
    for (const AStar::TArc* arc : node.Arcs) {
      const bool along = (arc->StartNode == &node) == (end == a);
      const uint32_t type = along ? arc->RoadType : types[arc->RoadType].ReverseIndex;
      ordinary |= weights[type].ArcWeight != -1 && !weights[type].Restricted;
    }
    if (!ordinary) return "a private-road end";
  }
  return OracleCheckLegCause(oracle, OracleCheckPassed(oracle, a, best), error);
}

// Reads a routed path back onto the oracle's pieces and prices it under the
// oracle's model, counting a route whose length is off its path's. False,
// with the pair counted and noted, where the oracle finds no leg, the path
// leaves its graph or breaks the model's rules.
template <class TEnd>
bool OracleCheckPrice(const TurnOracle& oracle, const TEnd& a, const TEnd& b, const std::vector<Point>& path,
                      const Route& route, const TurnOracleLeg& best, OracleCheckBound bound, const std::string& where,
                      OracleCheckResult& result, TurnOracleLeg& priced) {
  std::vector<uint32_t> pieces;
  std::string why;
  if (!best.Found()) {
    result.routedUnconnected++;
    if (oracle.PiecesOf(a, b, path, pieces, &why)) oracle.Price(a, b, pieces, &why);
    result.notes.push_back("routed but the oracle finds no leg (" + why + "): " + where);
    return false;
  }
  if (!oracle.PiecesOf(a, b, path, pieces, &why)) {
    result.offGraph++;
    result.notes.push_back("route off the graph (" + why + "): " + where);
    return false;
  }
  priced = oracle.Price(a, b, pieces, &why);
  if (!priced.Found()) {
    result.ruleBroken++;
    if (!bound.mayBreakRules) result.different++;
    result.notes.push_back(std::string(bound.mayBreakRules ? "outside the model, as its design allows" : "mismatch") +
                           " (" + why + "): " + where + ", oracle " + std::to_string(best.cost));
    return false;
  }
  const double lengthOff = std::fabs(route.Distance - priced.length);
  if (lengthOff > KOracleCheckLengthTolerance) {
    result.lengthOff++;
    result.worstLength = std::max(result.worstLength, lengthOff);
  }
  return true;
}

// Counts and notes a priced route that is not the cheapest leg's equal:
// cheaper than the oracle, within the row's bound or beyond it, and beyond
// it whether a turn restriction lies on either way (`restricted`, asked only
// then) or the route turns on from another arrival than the cheapest leg's.
template <class TRestricted>
void OracleCheckCountApart(OracleCheckResult& result, OracleCheckBound bound, const TurnOracleLeg& priced,
                           const TurnOracleLeg& best, double share, const std::string& where,
                           const TRestricted& restricted) {
  if (priced.cost < best.cost) {
    result.different++;
    result.notes.push_back("cheaper than the oracle: " + where);
    return;
  }
  result.worstShare = std::max(result.worstShare, share);
  if (share <= bound.share) {
    result.withinBound++;
    return;
  }
  result.different++;
  // A search that settles each junction once may have to go round where
  // a turn restriction bars the way on from its one arrival, or turn
  // dearly from it.
  const bool atRestriction = restricted();
  const bool otherArrival = !atRestriction && OracleCheckArrivesOtherwise(best.pieces, priced.pieces);
  result.beyondAtRestrictions += atRestriction;
  result.beyondByOtherArrival += otherArrival;
  result.notes.push_back(std::string(atRestriction  ? "dearer (a turn restriction on the way): "
                                     : otherArrival ? "dearer (a junction arrived at by another piece): "
                                                    : "dearer: ") +
                         where);
}

}  // namespace

std::string OracleCheckResult::Summary() const {
  std::ostringstream out;
  out << pairs << " pairs, " << connected << " connected, " << routed << " routed; " << equal << " equal (" << ties
      << " ties), " << withinBound << " within bound, " << different << " beyond";
  if (beyondAtRestrictions || beyondByOtherArrival)
    out << " (" << beyondAtRestrictions << " at turn restrictions, " << beyondByOtherArrival
        << " turning from another arrival)";
  if (ruleBroken) out << ", " << ruleBroken << " breaking the model's rules";
  if (offGraph) out << ", " << offGraph << " off the graph";
  if (routedUnconnected) out << ", " << routedUnconnected << " routed but not connected";
  for (const auto& [cause, n] : unrouted) out << "; not routed: " << n << " " << cause;
  if (lengthOff || timeOff)
    out << "; length off " << lengthOff << " (worst " << worstLength << " m), time off " << timeOff << " (worst "
        << worstTime << " s)";
  if (worstShare > 0) out << "; worst " << 100 * worstShare << " % dearer";
  return out.str();
}

void OracleCheckResult::Add(const OracleCheckResult& o) {
  pairs += o.pairs;
  connected += o.connected;
  routed += o.routed;
  equal += o.equal;
  ties += o.ties;
  withinBound += o.withinBound;
  different += o.different;
  beyondAtRestrictions += o.beyondAtRestrictions;
  beyondByOtherArrival += o.beyondByOtherArrival;
  ruleBroken += o.ruleBroken;
  offGraph += o.offGraph;
  for (const auto& [cause, n] : o.unrouted) OracleCheckCount(unrouted, cause, n);
  routedUnconnected += o.routedUnconnected;
  lengthOff += o.lengthOff;
  timeOff += o.timeOff;
  worstLength = std::max(worstLength, o.worstLength);
  worstTime = std::max(worstTime, o.worstTime);
  worstShare = std::max(worstShare, o.worstShare);
  notes.insert(notes.end(), o.notes.begin(), o.notes.end());
  routes.insert(routes.end(), o.routes.begin(), o.routes.end());
}

const std::vector<OracleRouterRow>& OracleRouterRows() {
  using Facts = TurnOracleModel::Facts;
  using Pricing = TurnOracleModel::Pricing;
  using Access = TurnOracleModel::Access;
  static const std::vector<OracleRouterRow> rows = [] {
    // A* searches the arcs in each direction, so that a junction is left
    // with the turn its own arrival gives and may be passed twice, and
    // prices turns only at junctions of three or more roads, with the
    // routed profile's facts: its route is the cheapest leg of that model.
    const TurnOracleModel astar{Facts::RoutedProfile, Pricing::JunctionsOfThreeRoads, Access::AreasOfTheEnds};
    // The turn-expanded graphs fix their turn flags under the default
    // profile; the compact router prices them without the
    // choice rule; the turn-expanded router lets a leg use
    // restricted roads after its last public road into an end that no
    // public road reaches, and before its first from a start that no
    // public road leaves.
    const TurnOracleModel turn{Facts::StoredTurnGraph, Pricing::ChoiceRule, Access::BeforeFirstAndAfterLastPublic};
    const TurnOracleModel compact{Facts::StoredTurnGraph, Pricing::FlagsOnly, Access::AreasOfTheEnds};
    const TurnOracleModel tech{Facts::StoredTurnGraph, Pricing::ChoiceRule, Access::AreasOfTheEnds};
    // The contraction hierarchies price no turn and price their arcs from
    // the roads' words. Their searches keep one arrival a node (each
    // arrival by a restricted road apart) and never turn back onto the arc
    // they arrive by; a leg that must pass a node twice to get round a
    // restriction (out along a road, round a loop and back) is out of
    // their reach where the hierarchy holds no such loop.
    const TurnOracleModel hierarchy{Facts::RoutedProfile, Pricing::RestrictionsOnly, Access::AreasOfTheEnds,
                                    TurnOracleModel::Weights::RoadWord};
    const OracleCheckBound exact{0, false};
    const OracleCheckBound hierarchyBound{0.05, false};
    return std::vector<OracleRouterRow>{
        {10, "A*", astar, exact, false, true},
        {13, "turn-expanded", turn, exact, false, true},
        {18, "compact turn-expanded", compact, exact, false, true},
        {11, "contraction hierarchy", hierarchy, hierarchyBound, true, false},
        {14, "contraction hierarchy (stand-alone)", hierarchy, hierarchyBound, true, false},
        {16, "contraction hierarchy (tiled)", hierarchy, hierarchyBound, true, false},
        {15, "turn-expanded hierarchy", tech, exact, true, true},
        {17, "turn-expanded hierarchy (tiled)", tech, exact, true, true}};
  }();
  return rows;
}

const OracleRouterRow& OracleRouterRowOf(int kind) {
  for (const OracleRouterRow& row : OracleRouterRows())
    if (row.kind == kind) return row;
  throw std::logic_error("no router row for route table " + std::to_string(kind));
}

std::vector<std::pair<size_t, size_t>> OracleCheckPairs(const TurnOracle& oracle, size_t count, uint32_t seed) {
  const std::vector<size_t> junctions = oracle.Junctions(false);
  std::vector<std::pair<size_t, size_t>> pairs;
  if (junctions.empty()) return pairs;
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
  for (size_t i = 0; i < count; i++) {
    const size_t a = junctions[pick(random)];
    const size_t b = junctions[pick(random)];
    pairs.emplace_back(a, b);
  }
  return pairs;
}

OracleCheckResult CheckRoutesAgainstOracle(const TurnOracle& oracle,
                                           const std::vector<std::pair<size_t, size_t>>& pairs,
                                           const OracleCheckRouteFunction& route, OracleCheckBound bound,
                                           int32_t shiftX) {
  OracleCheckResult result;
  const std::vector<AStar::CNode>& nodes = oracle.Graph().Nodes();
  for (const auto& [a, b] : pairs) {
    result.pairs++;
    const TurnOracleLeg best = oracle.Leg(a, b);
    result.connected += best.Found();
    Point from = nodes[a].Point;
    Point to = nodes[b].Point;
    from.x += shiftX;
    to.x += shiftX;
    Result error = KErrorNone;
    std::unique_ptr<Route> r = route(from, to, error);
    const std::string where = OracleCheckWhere(oracle, a, b);
    if (!r) {
      if (!best.Found()) continue;
      const std::string cause = OracleCheckUnroutedCause(oracle, a, b, best, error);
      OracleCheckCount(result.unrouted, cause);
      result.notes.push_back("not routed (" + cause + "): " + where + ", oracle " + std::to_string(best.cost));
      continue;
    }
    result.routed++;
    std::vector<Point> path;
    for (size_t i = 0; i < r->Path.Points(); i++) {
      const OutlinePoint p = r->Path.Point(i);
      path.push_back(Point(int32_t(p.x) - shiftX, int32_t(p.y)));
    }
    {
      char text[120];
      std::snprintf(text, sizeof text, "%zu %zu: %.2f m, %.2f s, %zu points", a, b, r->Distance, r->Time, path.size());
      result.routes.emplace_back(text);
    }
    TurnOracleLeg routeLeg;
    if (!OracleCheckPrice(oracle, a, b, path, *r, best, bound, where, result, routeLeg)) continue;
    const TurnOracleLeg& priced = routeLeg;
    // The route's time against its path's.
    const double timeOff = std::fabs(r->Time - priced.time);
    if (timeOff > KOracleCheckTimeTolerance) {
      result.timeOff++;
      result.worstTime = std::max(result.worstTime, timeOff);
      char text[120];
      std::snprintf(text, sizeof text, ": route %.3f s, its path %.3f s", r->Time, priced.time);
      result.notes.push_back("time off: " + where + text);
    }
    if (priced.cost == best.cost) {
      result.equal++;
      if (priced.pieces != best.pieces) {
        result.ties++;
        char text[160];
        std::snprintf(text, sizeof text, ", cost %llu, lengths %.1f and %.1f m", (unsigned long long)best.cost,
                      priced.length, best.length);
        result.notes.push_back("tie: " + where + text);
      }
      continue;
    }
    const double share = double(priced.cost) / double(best.cost) - 1;
    char text[200];
    std::snprintf(text, sizeof text, ": route %llu (%.1f m, %.1f s), oracle %llu (%.1f m, %.1f s), %+.2f %%",
                  (unsigned long long)priced.cost, priced.length, priced.time, (unsigned long long)best.cost,
                  best.length, best.time, 100 * share);
    OracleCheckCountApart(result, bound, priced, best, share, where + text, [&, start = a] {
      return OracleCheckPassesRestriction(oracle, OracleCheckPassed(oracle, start, best)) ||
             OracleCheckPassesRestriction(oracle, OracleCheckPassed(oracle, start, priced));
    });
  }
  return result;
}

std::vector<std::pair<TurnOracleSpot, TurnOracleSpot>> OracleCheckSpotPairs(const TurnOracle& oracle, size_t count,
                                                                            uint32_t seed) {
  const std::vector<TurnOracleSpot> spots = oracle.Spots(KOracleCheckSpotClearance);
  std::vector<std::pair<TurnOracleSpot, TurnOracleSpot>> pairs;
  if (spots.empty()) return pairs;
  const AStar::CRouteInfo& graph = oracle.Graph();
  const auto& types = *graph.RoadTypes();
  const auto& weights = oracle.Profile().RoadTypeWeights;
  // Places on arcs with two places or more (of the same arc, one after the
  // other), on one-way roads, and on roads to a junction with a
  // restriction.
  std::vector<std::pair<size_t, size_t>> sameArc;
  std::vector<size_t> oneWay;
  std::vector<size_t> nearRestriction;
  for (size_t i = 0; i < spots.size(); i++) {
    const AStar::TArc& arc = graph.Arcs()[spots[i].arc];
    size_t first = i;
    while (first > 0 && spots[first - 1].arc == spots[i].arc) first--;
    if (first < i) sameArc.emplace_back(first, i);
    const bool along = weights[arc.RoadType].ArcWeight != -1;
    const bool against = weights[types[arc.RoadType].ReverseIndex].ArcWeight != -1;
    if (along != against) oneWay.push_back(i);
    bool restricted = false;
    for (const AStar::CNode* node : {arc.StartNode, arc.EndNode})
      if (node->Arcs.Size() > 2)
        for (const AStar::TArc* other : node->Arcs) restricted |= other->RestrictionSet != 0;
    if (restricted) nearRestriction.push_back(i);
  }
  std::mt19937 random(seed);
  const auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (size_t i = 0; i < count; i++) {
    size_t a = pick(spots.size());
    size_t b = pick(spots.size());
    const bool swap = pick(2) == 1;
    if (i % 4 == 1 && !sameArc.empty()) {
      std::tie(a, b) = sameArc[pick(sameArc.size())];
    } else if (i % 4 == 2 && !oneWay.empty()) {
      a = oneWay[pick(oneWay.size())];
    } else if (i % 4 == 3 && !nearRestriction.empty()) {
      a = nearRestriction[pick(nearRestriction.size())];
    }
    if (swap) std::swap(a, b);
    pairs.emplace_back(spots[a], spots[b]);
  }
  return pairs;
}

OracleCheckResult CheckSpotRoutesAgainstOracle(const TurnOracle& oracle,
                                               const std::vector<std::pair<TurnOracleSpot, TurnOracleSpot>>& pairs,
                                               const OracleCheckRouteFunction& route, OracleCheckBound bound,
                                               int32_t shiftX) {
  OracleCheckResult result;
  const AStar::CRouteInfo& graph = oracle.Graph();
  for (const auto& [a, b] : pairs) {
    result.pairs++;
    const TurnOracleLeg best = oracle.Leg(a, b);
    result.connected += best.Found();
    Point from = oracle.SpotPoint(a);
    Point to = oracle.SpotPoint(b);
    std::string where;
    {
      const PointFP dp = graph.MapCoordinatesToDegrees(PointFP(from.x, from.y));
      const PointFP dq = graph.MapCoordinatesToDegrees(PointFP(to.x, to.y));
      char text[240];
      std::snprintf(text, sizeof text,
                    "(%d, %d) to (%d, %d) [%.6f, %.6f to %.6f, %.6f; arc %u point %u to arc %u point %u]", from.x,
                    from.y, to.x, to.y, dp.y, dp.x, dq.y, dq.x, a.arc, a.point, b.arc, b.point);
      where = text;
    }
    from.x += shiftX;
    to.x += shiftX;
    Result error = KErrorNone;
    std::unique_ptr<Route> r = route(from, to, error);
    if (!r) {
      if (!best.Found()) continue;
      // The junctions the cheapest leg passes: the far ends of its pieces
      // but the last, which ends at the place.
      std::vector<size_t> passed;
      OracleCheckFarEnds(oracle, best.pieces.data(), best.pieces.data() + best.pieces.size() - 1, passed);
      const std::string cause = error == KErrorNoRoadsNearStartOfRoute || error == KErrorNoRoadsNearEndOfRoute
                                    ? "no road the profile may use near a point"
                                    : OracleCheckLegCause(oracle, passed, error);
      OracleCheckCount(result.unrouted, cause);
      result.notes.push_back("not routed (" + cause + "): " + where + ", oracle " + std::to_string(best.cost));
      continue;
    }
    result.routed++;
    std::vector<Point> path;
    for (size_t i = 0; i < r->Path.Points(); i++) {
      const OutlinePoint p = r->Path.Point(i);
      path.push_back(Point(int32_t(std::lround(p.x)) - shiftX, int32_t(std::lround(p.y))));
    }
    {
      char text[160];
      std::snprintf(text, sizeof text, "%u.%u %u.%u: %.2f m, %.2f s, %zu points", a.arc, a.point, b.arc, b.point,
                    r->Distance, r->Time, path.size());
      result.routes.emplace_back(text);
    }
    TurnOracleLeg routeLeg;
    if (!OracleCheckPrice(oracle, a, b, path, *r, best, bound, where, result, routeLeg)) continue;
    const TurnOracleLeg& priced = routeLeg;
    // A metre's cost of each partial piece, and a unit of rounding each,
    // of the route's and of the cheapest leg's.
    double slack = 0;
    for (const std::vector<uint32_t>* ps : {&best.pieces, &priced.pieces})
      for (const uint32_t p : {ps->front(), ps->back()}) slack += 1 + oracle.MetreCost(p);
    const uint64_t gap = priced.cost > best.cost ? priced.cost - best.cost : best.cost - priced.cost;
    char text[200];
    const double share = double(priced.cost) / double(std::max<uint64_t>(best.cost, 1)) - 1;
    std::snprintf(text, sizeof text, ": route %llu (%.1f m, %zu pieces), oracle %llu (%.1f m, %zu pieces), %+.2f %%",
                  (unsigned long long)priced.cost, priced.length, priced.pieces.size(), (unsigned long long)best.cost,
                  best.length, best.pieces.size(), 100 * share);
    if (double(gap) <= slack) {
      result.equal++;
      if (priced.pieces != best.pieces) result.ties++;
      continue;
    }
    OracleCheckCountApart(result, bound, priced, best, share, where + text, [&] {
      // The junctions of either way: the far ends of its pieces but the
      // last, which ends at the place.
      std::vector<size_t> passed;
      for (const TurnOracleLeg* leg : {&best, &priced})
        OracleCheckFarEnds(oracle, leg->pieces.data(), leg->pieces.data() + leg->pieces.size() - 1, passed);
      return OracleCheckPassesRestriction(oracle, passed);
    });
  }
  return result;
}

}  // namespace VeldspireTest
