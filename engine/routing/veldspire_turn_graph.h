// The records of the turn-expanded graph. A node (CRoadNode) is one
// direction of travel along one road piece, from the junction where it
// starts to the junction where it ends; an arc (CTurnArc) is a permitted
// turn at a junction from the end of one node onto the start of another.
// Road costs live on the nodes, turn costs on the arcs, so that turn
// restrictions, u-turns and turn costs are ordinary arc costs. A label
// (CRoadNodeLabel) holds one node's state in the current search.
#pragma once

#include <cstdint>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_small_array.h"

namespace VeldspireCore {

class CMapDataBase;
class InputStream;
class OutputStream;

namespace Router {
class TProfileInternal;
}  // namespace Router

namespace TurnExpanded {

// The route table of the turn-expanded graph.
constexpr uint16_t KTurnExpandedTable = 13;
// The route table of the compact turn-expanded graph.
constexpr uint16_t KCompactTurnExpandedTable = 18;
// No node, no arc.
constexpr uint32_t KNoIndex = 0xFFFFFFFF;
// Turn flag bits: a turn restriction bars the turn; the turn enters a road
// with bit 26 of its feature word (the one-way bit) from one without.
constexpr uint32_t KTurnBarredByRestriction = 0x20000000;
constexpr uint32_t KTurnEntersOneWay = 0x4000000;

class CTurnArc;

class CRoadNode {
 public:
  // Cost, Restricted and Time under the profile, whose road types the
  // node's RoadTypeIndex indexes. A node forbidden even with restricted
  // access costs KNoCost.
  void Precompute(const Router::TProfileInternal& profile);
  // Reads one node record of route table 13 into this node (index
  // `index`), appending its turns to `turnArcs`. Counts are bounded by the
  // bytes left in the stream; a count too large for them, or data ending
  // early, gives KErrorCorrupt.
  void ReadSerialized(InputStream& stream, uint32_t index, std::vector<CTurnArc>& turnArcs, CMapDataBase& db);
  // Writes the node record of route table 13 (other table types: the
  // compact record without positions, with `Length`, `RoadTypeIndex` and
  // `ObjectId` only on the first node of a pair, turn targets renumbered
  // through `newIndex` when given).
  void WriteSerialized(OutputStream& stream, const std::vector<CTurnArc>& turnArcs, uint16_t tableType,
                       bool firstOfPair, const std::vector<uint32_t>* newIndex) const;
  // The arc identity of the node for the dynamic routing information: the
  // ArcId as an address; null for a connector.
  const void* Identity() const noexcept { return reinterpret_cast<const void*>(uintptr_t(ArcId)); }

  // Indices into the turn arcs of the turns leaving this node at its end,
  // in creation order.
  CSmallArray<uint32_t, 4> Arcs;
  // Node index + 1; 0 for a connector.
  uint32_t ArcId = 0;
  // Where the node begins (map units) and the same in degrees.
  Point Start;
  float StartLongitude = 0;
  float StartLatitude = 0;
  // Metres.
  uint32_t Length = 0;
  // The road type as travelled in this node's direction.
  uint32_t RoadTypeIndex = 0;
  // Not owned; null for a connector.
  CMapDataBase* Db = nullptr;
  // 0 for a connector.
  uint64_t ObjectId = 0;
  // Fractional point indices along contour 0 of the object, StartPos <=
  // EndPos for both directions.
  float StartPos = 0;
  float EndPos = 0;
  // Cost units, KNoCost forbidden; 0 until computed.
  uint32_t Cost = 0;
  // Seconds.
  uint32_t Time = 0;
  // Usable only where restricted access is allowed.
  bool Restricted = false;
};

class CTurnArc {
 public:
  // The vehicle access bits for which the turn is barred (restriction and
  // one-way entry bits above); kept for the stored forms.
  uint32_t Flags = 0;
  uint32_t From = 0;
  uint32_t To = 0;
  // Router::TTurnFlags of the turn.
  uint8_t TurnFlags = 0;
  // Under the current profile; KNoCost forbidden.
  uint32_t Cost = 0;
  // Whole seconds.
  uint32_t Time = 0;
};

class CRoadNodeLabel {
 public:
  static constexpr uint8_t KClosed = 1;
  static constexpr uint8_t KTarget = 2;
  static constexpr uint8_t KReached = 4;
  static constexpr int KAccessShift = 3;
  static constexpr uint8_t KAccessMask = 0x18;
  // What a new opening keeps of the flags: bit 1 and bits 5-7.
  static constexpr uint8_t KKeptOnOpen = 0xE2;

  // The access state: 0 the search began on restricted nodes and has not
  // left them; 1 on unrestricted nodes; 2 entered restricted nodes from
  // unrestricted ones.
  uint32_t AccessState() const noexcept { return uint32_t(Flags & KAccessMask) >> KAccessShift; }

  // The search generation of the last opening or closing.
  uint32_t Generation = 0;
  // The turn by which the node was best reached; KNoIndex at a start.
  uint32_t PrevArc = KNoIndex;
  // Cost up to the start of the node.
  uint32_t Cost = 0;
  // Cost plus the estimate of the route search; equal to Cost elsewhere.
  uint32_t Estimate = 0;
  // Rank of the connected part (1 the largest); 0 unmarked.
  uint32_t Component = 0;
  uint8_t Flags = 0;
};

// The access state after entering a node from a node in state `state`.
constexpr uint32_t NextAccessState(uint32_t state, bool restrictedTarget) noexcept {
  return (state + (((state & 1) == 0 ? 1u : 0u) ^ (restrictedTarget ? 1u : 0u))) & 3;
}

// The access state of the node a route came from, entering a node in
// state `state`: 1 on an unrestricted node; on a restricted one 2 when the
// route entered restricted nodes from unrestricted ones before, else 0.
constexpr uint32_t PreviousAccessState(uint32_t state, bool restrictedSource) noexcept {
  return restrictedSource ? (state == 2 ? 2u : 0u) : 1u;
}

}  // namespace TurnExpanded
}  // namespace VeldspireCore
