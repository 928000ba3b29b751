// Hub labels of a turn-expanded hierarchy (route tables 15 and 17). Each
// node of the graph (a directed road piece) may carry a label: a forward
// list of hubs it reaches and a backward list of hubs that reach it. The
// cheapest route from node a to node b passes a hub that is in a's forward
// list and in b's backward list, so it follows from the two lists alone.
//
// What a label entry means (the writers of labels keep to this):
// - A route "from the end of a piece" starts where the piece ends and does
//   not travel that piece; a route "to the end of a piece" travels that
//   piece whole. An arc of the graph adds its own cost and the whole cost
//   of the piece it enters.
// - Forward entry of node n for hub h: the cheapest route from the end of
//   n's piece to the end of h's piece. Backward entry of node n for hub h:
//   the cheapest route from the end of h's piece to the end of n's piece.
//   Both lists of n hold n itself as a hub with cost, time and distance 0.
// - cost: cost units of that route (the sum of the arcs' and the entered
//   pieces' costs, as stored in the graph); time: its travel time in
//   seconds, each piece entered timed by the profile over its length in
//   whole metres (turn times included where the writer knows them);
//   distance: its length in metres, each piece measured on the earth along
//   its road's points. Time and distance are summed exactly and rounded to
//   the nearest whole number once per entry.
// - No route of a label enters a piece that is impassable (cost
//   0xFFFFFFFF). A public node's routes enter no restricted piece (flag
//   bit 0); a restricted node's routes may travel its restricted area (the
//   restricted pieces joined to it by turns, which the router opens for a
//   route that starts or ends there), leave it and come back, but enter no
//   other restricted piece. An impassable node has no label.
// - Hubs are numbered once for the whole graph of a profile (across all
//   tiles of a tiled table), never 0; each list is in strictly ascending
//   order of hub number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VeldspireCore::Router {

class THubLabelEntry {
 public:
  uint32_t Hub = 0;
  // Cost units, seconds and metres.
  uint32_t Cost = 0;
  uint32_t Time = 0;
  uint32_t Distance = 0;
};

class CHubLabel {
 public:
  std::vector<THubLabelEntry> Forward;
  std::vector<THubLabelEntry> Backward;
};

// A node's label as a router keeps it: each list's hubs and costs in one
// compact array, which a meeting walks, apart from the times and distances,
// which are read for the winning hub alone.
class CHubLabelLists {
 public:
  struct THubCost {
    uint32_t Hub = 0;
    uint32_t Cost = 0;
  };
  struct TPayload {
    uint32_t Time = 0;
    uint32_t Distance = 0;
  };

  CHubLabelLists() = default;
  explicit CHubLabelLists(const CHubLabel& label);

  const THubCost* Entries(bool forward) const noexcept { return m_costs.data() + (forward ? 0 : m_forward); }
  uint32_t Size(bool forward) const noexcept { return forward ? m_forward : uint32_t(m_costs.size()) - m_forward; }
  // The time and distance of an entry of either list.
  const TPayload& Payload(const THubCost* entry) const noexcept { return m_payloads[size_t(entry - m_costs.data())]; }

 private:
  // The forward list's entries, then the backward list's.
  std::vector<THubCost> m_costs;
  std::vector<TPayload> m_payloads;
  uint32_t m_forward = 0;
};

// The cheapest meeting of a forward list and a backward list (both in
// ascending hub order): the hub and the summed cost, time and distance
// (time and distance saturate at 0xFFFFFFFF). Of equal costs the first
// hub wins. No common hub: hub 0 and 0xFFFFFFFF for the rest.
THubLabelEntry FindBestRoute(const std::vector<THubLabelEntry>& forward, const std::vector<THubLabelEntry>& backward);
// The same, leaving out meetings of summed cost 0: the cheapest way from
// a node round and back to itself, when both lists are the same node's.
THubLabelEntry FindBestLoop(const std::vector<THubLabelEntry>& forward, const std::vector<THubLabelEntry>& backward);

}  // namespace VeldspireCore::Router
