// Searches written apart from the contraction-hierarchy router, over the
// road arcs of an OsmCHGraph (veldspire_osm_contraction.h), that give the
// cost a leg between two of its nodes should have.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "osm2vdm1/veldspire_osm_contraction.h"

namespace VeldspireTest {

inline constexpr uint64_t KOsmCHUnreachable = std::numeric_limits<uint64_t>::max();

// Junctions of the graph (three or more usable road arcs) whose neighbours
// all lie more than 6 m away, so that a route point on one matches that
// node and no other.
std::vector<uint32_t> OsmCHJunctions(const OsmCHGraph& g);

// A route point part of the way along a road arc, more than 5 m from its
// ends: the arc and the share of its length between its from node and the
// point.
struct OsmCHPlace {
  uint32_t arc = 0;
  double share = 0;
};

// The graph's road arcs at each node, built once for many legs.
class OsmCHOracle {
 public:
  explicit OsmCHOracle(const OsmCHGraph& g);

  // A node-based Dijkstra over the road arcs with the contraction-hierarchy
  // router's rules: each node keeps the arc it was settled by, one-way
  // arcs are followed from their allowed end, forbidden arcs never, and a
  // turn from the arc a node was reached by into an arc that the two
  // restriction lists forbid is not taken (unless `restrictions` is
  // false). KOsmCHUnreachable when there is no way.
  uint64_t Leg(uint32_t from, uint32_t to, bool restrictions);
  // The same from a point on a road arc to a node, or from a node to such a
  // point: the point reaches each end of its arc that the arc's one-way
  // rule lets it travel to (or is reached from it) over the part of the
  // arc between them, at that part's share of the arc's cost, rounded. A
  // private road under the point (an arc the profile may use only with
  // authorisation) is priced with restricted use allowed, and so are the
  // private roads joined to it, node by node, which the leg may then
  // travel too, but only before its first public road or after its last
  // (every node in each access state: an exact search); no other private
  // road is. Turns at the arc's ends keep the restrictions like
  // those between two arcs.
  uint64_t Leg(const OsmCHPlace& from, uint32_t to, bool restrictions);
  uint64_t Leg(uint32_t from, const OsmCHPlace& to, bool restrictions);

  // The exact cheapest cost under the same rules, searching arcs instead of
  // nodes (each arc arrived by is a state of its own), so that no cheaper
  // arrival at a node hides a turn that a dearer one could make: a lower
  // bound of every leg that keeps the restrictions. A leg may turn back
  // along the arc it came by (at a dead end, to get round a forbidden
  // turn), which the router never does, so the bound may lie below its
  // legs.
  uint64_t ArcLeg(uint32_t from, uint32_t to);

 private:
  // Where a leg starts or ends: a node, the cost of reaching it from the
  // start (or the end from it), and the arc the leg leaves the start by or
  // arrives at the end by, whose turns the restrictions bind.
  struct TEnd {
    uint32_t node = 0;
    uint64_t cost = 0;
    uint32_t arc = 0;
  };
  std::vector<TEnd> PlaceEnds(const OsmCHPlace& place, bool start) const;
  // Opens the private roads joined to the place's arc (m_opened).
  void OpenArea(const OsmCHPlace& place);
  uint64_t Search(const std::vector<TEnd>& starts, const std::vector<TEnd>& ends, bool restrictions);

  const OsmCHGraph& m_graph;
  std::vector<std::vector<uint32_t>> m_at;
  // The private roads at each node, and those open to the current leg.
  std::vector<std::vector<uint32_t>> m_restrictedAt;
  std::vector<bool> m_opened;
  std::vector<uint64_t> m_cost;
  std::vector<uint32_t> m_previous;
  std::vector<bool> m_settled;
};

}  // namespace VeldspireTest
