// Hub labels and the time-and-distance matrix of the hierarchy router.
// A node's label is read from the table once and kept with its cost and
// flags (and, at a junction, its road's length); a matrix matches each
// distinct point once and then meets label lists per pair.
//
// An entry is priced as the router prices the same route: the share of
// the start piece from the point to the piece's end, the meeting (from the
// end of the start piece to the end of the destination piece), less the
// share of the destination piece beyond the point, plus the connectors of
// points more than 10 m from their roads. The cheapest of the node pairs
// wins; along one piece from a point to one further on, the direct way
// competes with the meetings. A point behind another on the same piece is
// reached by the cheapest way round through other roads.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_road_segment_index.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_table_stream.h"
#include "routing/veldspire_tech_router.h"

namespace VeldspireCore::Router {

namespace {

constexpr double KTechLabelNearRoad = 10.0;
// Cost units per second of travel.
constexpr double KTechLabelCostPerSecond = 569.0;
// Up to this many pairs of start and end pieces are met pair by pair; more
// through a table of the starts' hubs.
constexpr size_t KTechLabelPairsMetOneByOne = 4;

uint32_t TechLabelSaturated(uint64_t a, uint64_t b) { return uint32_t(std::min<uint64_t>(a + b, KNoCost)); }

// To the nearest whole number (halves away from zero), kept below
// KNoCost, which means no route.
uint32_t TechLabelRound(double value) {
  if (!(value > 0)) return 0;
  if (!(value < double(KNoCost - 1))) return KNoCost - 1;
  return uint32_t(std::round(value));
}

// Where a forward and a backward list meet cheapest: the summed cost
// (KNoCost for no common hub) and the hub's position in each list. Of equal
// costs the first hub wins; `skipEmpty` leaves out meetings of cost 0.
struct TechLabelMeeting {
  uint64_t cost = KNoCost;
  uint32_t forward = 0;
  uint32_t backward = 0;
};

template <class Entry>
TechLabelMeeting TechLabelMeet(const Entry* forward, uint32_t forwardSize, const Entry* backward, uint32_t backwardSize,
                               bool skipEmpty) {
  TechLabelMeeting best;
  const Entry* f = forward;
  const Entry* b = backward;
  const Entry* const fEnd = f + forwardSize;
  const Entry* const bEnd = b + backwardSize;
  // The lists step on without a branch; only a common hub is compared.
  while (f != fEnd && b != bEnd) {
    const uint32_t hf = f->Hub;
    const uint32_t hb = b->Hub;
    if (hf == hb) {
      const uint64_t cost = uint64_t(f->Cost) + b->Cost;
      if (cost < best.cost && !(skipEmpty && cost == 0)) best = {cost, uint32_t(f - forward), uint32_t(b - backward)};
    }
    f += hf <= hb;
    b += hb <= hf;
  }
  return best;
}

THubLabelEntry TechLabelMeetVectors(const std::vector<THubLabelEntry>& forward,
                                    const std::vector<THubLabelEntry>& backward, bool skipEmpty) {
  const TechLabelMeeting m =
      TechLabelMeet(forward.data(), uint32_t(forward.size()), backward.data(), uint32_t(backward.size()), skipEmpty);
  if (m.cost == KNoCost) return {0, KNoCost, KNoCost, KNoCost};
  const THubLabelEntry& f = forward[m.forward];
  const THubLabelEntry& b = backward[m.backward];
  return {f.Hub, uint32_t(m.cost), TechLabelSaturated(f.Time, b.Time), TechLabelSaturated(f.Distance, b.Distance)};
}

// The same over kept labels: the forward list of `from`, the backward list
// of `to`; only the winning hub's time and distance are read.
THubLabelEntry TechLabelMeetKept(const CHubLabelLists& from, const CHubLabelLists& to, bool skipEmpty) {
  const CHubLabelLists::THubCost* f = from.Entries(true);
  const CHubLabelLists::THubCost* b = to.Entries(false);
  const TechLabelMeeting m = TechLabelMeet(f, from.Size(true), b, to.Size(false), skipEmpty);
  if (m.cost == KNoCost) return {0, KNoCost, KNoCost, KNoCost};
  const CHubLabelLists::TPayload& fp = from.Payload(f + m.forward);
  const CHubLabelLists::TPayload& bp = to.Payload(b + m.backward);
  return {f[m.forward].Hub, uint32_t(m.cost), TechLabelSaturated(fp.Time, bp.Time),
          TechLabelSaturated(fp.Distance, bp.Distance)};
}

// Starts reading the lists a point's pieces will meet (forward lists at a
// start, backward at an end): they lie apart in memory, and each meeting
// would otherwise wait for its lists alone.
template <class Ends>
void TechLabelPrefetch(const Ends& ends, bool forward) {
  for (const auto& end : ends) {
    const char* const bytes = reinterpret_cast<const char*>(end.label->Entries(forward));
    const size_t size = std::min<size_t>(end.label->Size(forward) * sizeof(CHubLabelLists::THubCost), 4096);
    for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(bytes + offset);
  }
}

// A table's value read as an unsigned varint; values past 32 bits are
// damage.
uint32_t TechLabelValue(InputStream& stream) {
  const uint64_t value = stream.ReadUint();
  if (value > 0xFFFFFFFFull) throw Result(KErrorCorrupt);
  return uint32_t(value);
}

using TechLabelInfo = CTECHRouterForProfile::THubLabelInfo;

// The share of a node's piece travelled: from the point to the piece's
// end at the start, from the piece's start to the point at the end.
double TechLabelShare(double fraction, bool isStart, uint8_t flags) {
  double q = isStart ? 1 - fraction : fraction;
  if (flags & CTECHRouterForProfile::KReversed) q = 1 - q;
  return q;
}

// One piece at which a way starts or ends, as the matrix sees it: its
// node, cost and label, the share of it travelled, and the time and length
// of that share (at a start) or of the rest of the piece beyond the point
// (at an end, whose label runs to the piece's end). `whole`: a piece of
// the junction the point stands on.
struct TechLabelEnd {
  int64_t node = 0;
  uint32_t cost = KNoCost;
  const CHubLabelLists* label = nullptr;
  double share = 1;
  double time = 0;
  double length = 0;
  bool whole = false;
};

void TechLabelEnds(const TechLabelInfo& info, bool isStart, std::vector<TechLabelEnd>& ends) {
  ends.clear();
  const auto matched = [&](int64_t node, uint32_t cost, uint8_t flags, const CHubLabelLists* label) {
    if (!node || cost == KNoCost || !label) return;
    const double q = TechLabelShare(info.Fraction, isStart, flags);
    const double part = isStart ? q : 1 - q;
    ends.push_back({node, cost, label, q, part * info.RoadTime, part * info.RoadLength, false});
  };
  matched(info.FirstNode, info.FirstCost, info.FirstFlags, info.FirstLabel);
  matched(info.SecondNode, info.SecondCost, info.SecondFlags, info.SecondLabel);
  for (const auto& piece : isStart ? info.Leaving : info.Arriving)
    if (piece.Cost != KNoCost && piece.Label)
      ends.push_back(
          {piece.Node, piece.Cost, piece.Label, 1, isStart ? piece.Time : 0, isStart ? piece.Length : 0, true});
}

struct TechLabelWay {
  int64_t cost = INT64_MAX;
  double time = 0;
  double distance = 0;
};

// The cheapest meeting of the start pieces with the end pieces, pair by
// pair; cost INT64_MAX for none.
TechLabelWay TechLabelPairMeetings(const std::vector<TechLabelEnd>& starts, const std::vector<TechLabelEnd>& ends,
                                   int64_t connections) {
  TechLabelWay best;
  // A node stands at both ends of a point (its road's piece, and a piece
  // of the junction): each pair of nodes is met once.
  thread_local std::vector<std::pair<std::pair<int64_t, int64_t>, THubLabelEntry>> met;
  met.clear();
  for (const TechLabelEnd& s : starts)
    for (const TechLabelEnd& e : ends) {
      const std::pair<int64_t, int64_t> nodes{s.node, e.node};
      const auto known = std::find_if(met.begin(), met.end(), [&](const auto& m) { return m.first == nodes; });
      // A piece met with itself is left and come back to; the way along
      // it is the direct one below.
      const THubLabelEntry meeting =
          known != met.end() ? known->second : TechLabelMeetKept(*s.label, *e.label, s.node == e.node);
      if (known == met.end()) met.emplace_back(nodes, meeting);
      if (meeting.Cost == KNoCost) continue;
      const int64_t cost = int64_t(std::llround(s.cost * s.share)) + int64_t(meeting.Cost) - int64_t(e.cost) +
                           int64_t(std::llround(e.cost * e.share)) + connections;
      if (cost >= best.cost) continue;
      best.cost = cost;
      best.time = s.time + meeting.Time - e.time;
      best.distance = s.length + meeting.Distance - e.length;
    }
  return best;
}
// A hub's least value over the starts' forward lists in the table of
// TechLabelSpreadMeeting: the start and its entry (hub 0: an empty slot).
struct TechLabelHubSlot {
  uint32_t hub = 0;
  uint32_t start = 0;
  int64_t value = 0;
  const CHubLabelLists::THubCost* entry = nullptr;
};

// The same as TechLabelPairMeetings, each list read once: the starts'
// forward lists are spread into a small table by hub, each hub keeping its
// least value (the start's share plus the entry's cost; the first start of
// equal ones), and each end's backward list is looked up in it, instead of
// meeting every pair of lists. Of equal costs the pair met first by
// TechLabelPairMeetings (by start, then end, then hub) wins here too.
// Where the least of a hub is a piece met with itself at no cost, or
// passes the largest cost, the pairs are met one by one.
TechLabelWay TechLabelSpreadMeeting(const std::vector<TechLabelEnd>& starts, const std::vector<TechLabelEnd>& ends,
                                    int64_t connections) {
  // The table stays with the thread, emptied again after each meeting.
  thread_local std::vector<TechLabelHubSlot> table;
  thread_local std::vector<uint32_t> used;
  size_t entries = 0;
  for (const TechLabelEnd& s : starts) entries += s.label->Size(true);
  unsigned bits = 6;
  while ((size_t(1) << bits) < 2 * entries) bits++;
  if (table.size() < (size_t(1) << bits)) table.assign(size_t(1) << bits, TechLabelHubSlot());
  const uint32_t mask = (uint32_t(1) << bits) - 1;
  const auto home = [bits](uint32_t hub) { return uint32_t((uint64_t(hub) * 0x9E3779B97F4A7C15ull) >> (64 - bits)); };
  used.clear();
  for (uint32_t k = 0; k < starts.size(); k++) {
    const TechLabelEnd& s = starts[k];
    const int64_t share = std::llround(s.cost * s.share);
    const CHubLabelLists::THubCost* e = s.label->Entries(true);
    for (const CHubLabelLists::THubCost* const eEnd = e + s.label->Size(true); e != eEnd; e++) {
      const int64_t value = share + e->Cost;
      uint32_t h = home(e->Hub);
      while (table[h].hub && table[h].hub != e->Hub) h = (h + 1) & mask;
      TechLabelHubSlot& slot = table[h];
      if (!slot.hub) {
        slot = {e->Hub, k, value, e};
        used.push_back(h);
      } else if (value < slot.value) {
        slot.start = k;
        slot.value = value;
        slot.entry = e;
      }
    }
  }
  const TechLabelHubSlot* best = nullptr;
  const CHubLabelLists::THubCost* bestEntry = nullptr;
  uint32_t bestEnd = 0;
  int64_t bestValue = INT64_MAX;
  bool pairByPair = false;
  for (uint32_t j = 0; j < ends.size() && !pairByPair; j++) {
    const TechLabelEnd& t = ends[j];
    const int64_t share = std::llround(t.cost * t.share) - int64_t(t.cost);
    const CHubLabelLists::THubCost* e = t.label->Entries(false);
    for (const CHubLabelLists::THubCost* const eEnd = e + t.label->Size(false); e != eEnd; e++) {
      uint32_t h = home(e->Hub);
      while (table[h].hub && table[h].hub != e->Hub) h = (h + 1) & mask;
      const TechLabelHubSlot& slot = table[h];
      if (!slot.hub) continue;
      const uint64_t meeting = uint64_t(slot.entry->Cost) + e->Cost;
      if (meeting >= KNoCost || (meeting == 0 && starts[slot.start].node == t.node)) {
        pairByPair = true;
        break;
      }
      const int64_t value = slot.value + int64_t(e->Cost) + share;
      if (value < bestValue || (value == bestValue && slot.start < best->start)) {
        bestValue = value;
        best = &slot;
        bestEntry = e;
        bestEnd = j;
      }
    }
  }
  TechLabelWay way;
  if (!pairByPair && best) {
    const TechLabelEnd& s = starts[best->start];
    const TechLabelEnd& t = ends[bestEnd];
    const CHubLabelLists::TPayload& fp = s.label->Payload(best->entry);
    const CHubLabelLists::TPayload& tp = t.label->Payload(bestEntry);
    way.cost = bestValue + connections;
    way.time = s.time + TechLabelSaturated(fp.Time, tp.Time) - t.time;
    way.distance = s.length + TechLabelSaturated(fp.Distance, tp.Distance) - t.length;
  }
  for (const uint32_t h : used) table[h] = TechLabelHubSlot();
  return pairByPair ? TechLabelPairMeetings(starts, ends, connections) : way;
}

// The least of several labels' lists, hub by hub: for each hub the end
// whose offset plus entry cost is least, the first of equal ones.
struct TechLabelMinimum {
  uint32_t hub = 0;
  uint32_t end = 0;
  int64_t value = 0;
  const CHubLabelLists::THubCost* entry = nullptr;
};

// Folds list `entries` of end `end` (after every end already in `into`)
// into the minima `into`, through `spare`.
void TechLabelFold(std::vector<TechLabelMinimum>& into, std::vector<TechLabelMinimum>& spare,
                   const CHubLabelLists::THubCost* entries, uint32_t size, uint32_t end, int64_t offset) {
  spare.resize(into.size() + size);
  TechLabelMinimum* out = spare.data();
  const TechLabelMinimum* m = into.data();
  const TechLabelMinimum* const mEnd = m + into.size();
  const CHubLabelLists::THubCost* e = entries;
  const CHubLabelLists::THubCost* const eEnd = e + size;
  // The lists step on without a branch: the hubs are in no order a branch
  // could learn.
  while (m != mEnd && e != eEnd) {
    const TechLabelMinimum entry{e->Hub, end, offset + e->Cost, e};
    const uint32_t hm = m->hub;
    const uint32_t he = e->Hub;
    const bool kept = hm < he || (hm == he && m->value <= entry.value);
    *out++ = *(kept ? m : &entry);
    m += hm <= he;
    e += he <= hm;
  }
  out = std::copy(m, mEnd, out);
  for (; e != eEnd; e++) *out++ = {e->Hub, end, offset + e->Cost, e};
  spare.resize(size_t(out - spare.data()));
  into.swap(spare);
}

// The pieces a way may start at (or end at) from one point, and their
// lists folded hub by hub.
struct TechLabelSide {
  std::vector<TechLabelEnd> ends;
  std::vector<TechLabelMinimum> minima;
};

void TechLabelSideOf(const TechLabelInfo& info, bool isStart, bool fold, TechLabelSide& side) {
  TechLabelEnds(info, isStart, side.ends);
  side.minima.clear();
  TechLabelPrefetch(side.ends, isStart);
  if (!fold) return;
  std::vector<TechLabelMinimum> spare;
  for (uint32_t k = 0; k < side.ends.size(); k++) {
    const TechLabelEnd& end = side.ends[k];
    const int64_t share = std::llround(end.cost * end.share);
    TechLabelFold(side.minima, spare, end.label->Entries(isStart), end.label->Size(isStart), k,
                  isStart ? share : share - int64_t(end.cost));
  }
}

// The same as TechLabelPairMeetings in one walk: the starts' forward lists
// and the ends' backward lists, each folded into their least values per
// hub, are met once. Of equal costs the pair met first by
// TechLabelPairMeetings (by start, then end, then hub) wins here too. Where
// the least of a hub is a piece met with itself at no cost, or no cost at
// all, the pairs are met one by one.
TechLabelWay TechLabelBestMeeting(const TechLabelSide& start, const TechLabelSide& end, int64_t connections) {
  TechLabelWay best;
  const std::vector<TechLabelEnd>& starts = start.ends;
  const std::vector<TechLabelEnd>& ends = end.ends;
  const std::vector<TechLabelMinimum>& from = start.minima;
  const std::vector<TechLabelMinimum>& to = end.minima;
  const TechLabelMinimum* f = from.data();
  const TechLabelMinimum* t = to.data();
  const TechLabelMinimum* const fEnd = f + from.size();
  const TechLabelMinimum* const tEnd = t + to.size();
  const TechLabelMinimum* bestFrom = nullptr;
  const TechLabelMinimum* bestTo = nullptr;
  int64_t bestValue = INT64_MAX;
  while (f != fEnd && t != tEnd) {
    const uint32_t hf = f->hub;
    const uint32_t ht = t->hub;
    if (hf == ht) {
      const uint64_t meeting = uint64_t(f->entry->Cost) + t->entry->Cost;
      if (meeting >= KNoCost || (meeting == 0 && starts[f->end].node == ends[t->end].node))
        return TechLabelPairMeetings(starts, ends, connections);
      const int64_t value = f->value + t->value;
      if (value < bestValue ||
          (value == bestValue && (f->end < bestFrom->end || (f->end == bestFrom->end && t->end < bestTo->end)))) {
        bestValue = value;
        bestFrom = f;
        bestTo = t;
      }
    }
    f += hf <= ht;
    t += ht <= hf;
  }
  if (!bestFrom) return best;
  const TechLabelEnd& s = starts[bestFrom->end];
  const TechLabelEnd& e = ends[bestTo->end];
  best.cost = bestValue + connections;
  const CHubLabelLists::TPayload& fp = s.label->Payload(bestFrom->entry);
  const CHubLabelLists::TPayload& tp = e.label->Payload(bestTo->entry);
  best.time = s.time + TechLabelSaturated(fp.Time, tp.Time) - e.time;
  best.distance = s.length + TechLabelSaturated(fp.Distance, tp.Distance) - e.length;
  return best;
}

// The cheapest way from point a to point b; cost INT64_MAX for none.
TechLabelWay TechLabelBestWay(const TechLabelInfo& a, const TechLabelSide& start, const TechLabelInfo& b,
                              const TechLabelSide& end) {
  const int64_t connections = int64_t(a.ConnectionCost) + b.ConnectionCost;
  const std::vector<TechLabelEnd>& starts = start.ends;
  const std::vector<TechLabelEnd>& ends = end.ends;
  // A few pairs of pieces are met pair by pair.
  const TechLabelWay best = !start.minima.empty() && !end.minima.empty() ? TechLabelBestMeeting(start, end, connections)
                            : starts.size() * ends.size() <= KTechLabelPairsMetOneByOne
                                ? TechLabelPairMeetings(starts, ends, connections)
                                : TechLabelSpreadMeeting(starts, ends, connections);
  // Along one piece to a point further on; the meetings win a tie, as the
  // search does in a route.
  TechLabelWay direct;
  const auto along = [&](int64_t cost, double time, double distance) {
    if (cost >= direct.cost) return;
    direct.cost = cost;
    direct.time = time;
    direct.distance = distance;
  };
  for (int k = 0; k < 2; k++) {
    const int64_t s = k == 0 ? a.FirstNode : a.SecondNode;
    const int64_t e = k == 0 ? b.FirstNode : b.SecondNode;
    const uint32_t cost = k == 0 ? a.FirstCost : a.SecondCost;
    const uint8_t flags = k == 0 ? a.FirstFlags : a.SecondFlags;
    if (!s || s != e || cost == KNoCost) continue;
    double fs = a.Fraction;
    double fe = b.Fraction;
    if (flags & CTECHRouterForProfile::KReversed) {
      fs = 1 - fs;
      fe = 1 - fe;
    }
    if (fe < fs) continue;
    along(int64_t(std::llround((fe - fs) * cost)) + connections, (fe - fs) * a.RoadTime, (fe - fs) * a.RoadLength);
  }
  // A piece from the start's junction that holds the end, or that holds the
  // start and reaches the end's junction: the share the other point's end
  // of it takes, or the whole.
  for (const TechLabelEnd& s : starts)
    for (const TechLabelEnd& e : ends) {
      if (s.node != e.node || (!s.whole && !e.whole)) continue;
      if (s.whole && e.whole) {
        along(int64_t(s.cost) + connections, s.time, s.length);
      } else if (s.whole) {
        along(int64_t(std::llround(e.cost * e.share)) + connections, e.share * b.RoadTime, e.share * b.RoadLength);
      } else {
        along(int64_t(std::llround(s.cost * s.share)) + connections, s.time, s.length);
      }
    }
  return direct.cost < best.cost ? direct : best;
}

}  // namespace

CHubLabelLists::CHubLabelLists(const CHubLabel& label) : m_forward(uint32_t(label.Forward.size())) {
  m_costs.reserve(label.Forward.size() + label.Backward.size());
  m_payloads.reserve(m_costs.capacity());
  for (const std::vector<THubLabelEntry>* list : {&label.Forward, &label.Backward})
    for (const THubLabelEntry& entry : *list) {
      m_costs.push_back({entry.Hub, entry.Cost});
      m_payloads.push_back({entry.Time, entry.Distance});
    }
}

THubLabelEntry FindBestRoute(const std::vector<THubLabelEntry>& forward, const std::vector<THubLabelEntry>& backward) {
  return TechLabelMeetVectors(forward, backward, false);
}

THubLabelEntry FindBestLoop(const std::vector<THubLabelEntry>& forward, const std::vector<THubLabelEntry>& backward) {
  return TechLabelMeetVectors(forward, backward, true);
}

void CTECHRouterForProfile::ReadHubPiece(const CTECHRouter::TInputInfo& input, int64_t position, THubPiece& piece,
                                         CHubLabel* label) const {
  TRouteTableStream& s = *input.Stream;
  try {
    s.Seek(position);
    piece.Road = int64_t(s.ReadFilePos());
    if (m_referenceWidth) piece.Road |= int64_t(uint64_t(uint16_t(input.DegreeSquare)) << m_degreeSquareShift);
    piece.Cost = s.ReadUintMax32();
    if (piece.Cost == KNoCost) return;
    piece.Flags = ReadByteOrCorrupt(s) & (KRestricted | KReversed);
    if (!label || !input.HasLabels) return;
    const int64_t width = s.FilePosBytes() + (m_referenceWidth ? 2 : 0);
    for (int list = 0; list < 2; list++) {
      const uint64_t count = BoundedCount(s, s.ReadUint(), width);
      s.Seek(s.Position() + int64_t(count) * width);
    }
    const uint64_t relative = s.ReadFilePos();
    const uint64_t start = uint64_t(input.Profiles[m_profileIndex].Start);
    const uint64_t length = uint64_t(s.StreamLength());
    if (relative >= length || start + relative >= length) throw Result(KErrorCorrupt);
    s.Seek(int64_t(start + relative));
    for (std::vector<THubLabelEntry>* entries : {&label->Forward, &label->Backward}) {
      // An entry is four varints of a byte at least.
      const uint64_t count = BoundedCount(s, s.ReadUint(), 4);
      entries->resize(size_t(count));
      for (size_t k = 0; k < entries->size(); k++) {
        THubLabelEntry& entry = (*entries)[k];
        entry.Hub = TechLabelValue(s);
        entry.Cost = TechLabelValue(s);
        entry.Time = TechLabelValue(s);
        entry.Distance = TechLabelValue(s);
        // The meeting of two lists walks them in ascending hub order.
        if (k > 0 && entry.Hub <= (*entries)[k - 1].Hub) throw Result(KErrorCorrupt);
      }
    }
  } catch (const Result& result) {
    if (result == KErrorEndOfData) throw Result(KErrorCorrupt);
    throw;
  }
}

CHubLabel CTECHRouterForProfile::ReadHubLabel(int64_t reference) {
  CHubLabel label;
  const auto [input, position] = InputAndFilePos(reference);
  if (!input || !input->HasLabels) return label;
  THubPiece piece;
  ReadHubPiece(*input, position, piece, &label);
  return label;
}

CTECHRouterForProfile::THubPiece* CTECHRouterForProfile::HubPiece(int64_t reference) {
  if (reference == 0) return nullptr;
  const size_t mask = 2 * m_hubPieceCapacity - 1;
  const auto home = [&] { return size_t((uint64_t(reference) * 0x9E3779B97F4A7C15ull) >> 40) & mask; };
  if (m_hubPieceSlots.empty()) {
    // Pieces never move: a piece handed out stays where it is until the
    // table is emptied.
    m_hubPieceSlots.resize(mask + 1);
    m_hubPieces.reserve(m_hubPieceCapacity);
  }
  for (size_t h = home(); m_hubPieceSlots[h].Reference; h = (h + 1) & mask)
    if (m_hubPieceSlots[h].Reference == reference) return &m_hubPieces[m_hubPieceSlots[h].Piece];
  const auto [input, position] = InputAndFilePos(reference);
  if (!input) return nullptr;
  THubPiece piece;
  CHubLabel label;
  ReadHubPiece(*input, position, piece, &label);
  piece.Label = CHubLabelLists(label);
  if (m_hubPieces.size() >= m_hubPieceCapacity) {
    // The points matched so far keep their labels.
    m_retiredHubPieces.push_back(std::move(m_hubPieces));
    m_hubPieces.clear();
    m_hubPieces.reserve(m_hubPieceCapacity);
    std::fill(m_hubPieceSlots.begin(), m_hubPieceSlots.end(), THubPieceSlot());
  }
  size_t h = home();
  while (m_hubPieceSlots[h].Reference) h = (h + 1) & mask;
  m_hubPieceSlots[h] = {reference, uint32_t(m_hubPieces.size())};
  m_hubPieces.push_back(std::move(piece));
  return &m_hubPieces.back();
}

void CTECHRouterForProfile::SetHubPieceCapacity(size_t pieces) {
  size_t capacity = 1;
  while (capacity < pieces) capacity *= 2;
  m_hubPieceCapacity = capacity;
  m_retiredHubPieces.clear();
  m_hubPieces.clear();
  m_hubPieceSlots.clear();
}

CTECHRouterForProfile::THubLabelInfo CTECHRouterForProfile::HubLabel(RoutePointInternal point, bool leaving,
                                                                     bool arriving) {
  m_retiredHubPieces.clear();
  THubLabelInfo info;
  MatchHubLabel(point, leaving, arriving, info);
  return info;
}

void CTECHRouterForProfile::MatchHubLabel(const RoutePointInternal& point, bool leaving, bool arriving,
                                          THubLabelInfo& info) {
  if (!m_map) throw Result(KErrorGeneral);
  const TNearestNodes nearest = NearestNodes(point, true);
  // The junction's lists keep their room from one point to the next.
  std::vector<THubLabelInfo::TJunctionPiece> leavingPieces = std::move(info.Leaving);
  std::vector<THubLabelInfo::TJunctionPiece> arrivingPieces = std::move(info.Arriving);
  leavingPieces.clear();
  arrivingPieces.clear();
  info = THubLabelInfo();
  info.Leaving = std::move(leavingPieces);
  info.Arriving = std::move(arrivingPieces);
  const ContourView road = nearest.Line;
  const PointFP routePoint(point.Point.x, point.Point.y);
  PointFP position;
  double index = 0;
  road.DistanceFromPoint(routePoint, &position, nullptr, nullptr, nullptr, &index, false);
  const double whole = RoadLength(nearest);
  // At either end the share is the whole road or a point of no length.
  const double last = double(road.Points()) - 1;
  const double along = index <= 0 ? 0
                       : index >= last
                           ? whole
                           : std::min(SphericalLength(road.SubContourBetweenFractionalPoints(0, index)), whole);
  info.Fraction = whole > 0 ? std::clamp(along / whole, 0.0, 1.0) : 0;
  info.RoadLength = whole;
  const int32_t metres = int32_t(std::min(std::round(whole), 2147483647.0));
  if (metres >= 1) info.RoadTime = m_profileInternal.ArcTime(nullptr, nearest.Type, metres, true);
  info.TimeToPoint = TechLabelRound(info.Fraction * info.RoadTime);
  info.TimeFromPoint = TechLabelRound(info.RoadTime - info.Fraction * info.RoadTime);
  info.DistanceToPoint = TechLabelRound(along);
  info.DistanceFromPoint = TechLabelRound(whole - along);

  // The connector a route would have: none within 10 m, where the route
  // joins the road at the point itself.
  const PointFP joined(std::round(position.x), std::round(position.y));
  double away = 0;
  if (joined != routePoint) {
    Contour link;
    link.AppendPoint(routePoint.x, routePoint.y, PointType::OnCurve);
    link.AppendPoint(joined.x, joined.y, PointType::OnCurve);
    away = SphericalLength(link);
  }
  if (away > KTechLabelNearRoad) {
    const TExtendedRoadType service{FeatureInfo(FeatureType(12))};
    info.ConnectionCost = m_profileInternal.ArcCost(nullptr, service, uint32_t(away + 0.5), true, true);
    info.OffRoadLength = away;
    info.OffRoadTimeExact = info.ConnectionCost / KTechLabelCostPerSecond;
    info.OffRoadDistance = TechLabelRound(away);
    info.OffRoadTime = TechLabelRound(info.OffRoadTimeExact);
  }

  info.FirstNode = nearest.FirstNode;
  info.SecondNode = nearest.SecondNode;
  info.Node = info.FirstNode ? info.FirstNode : info.SecondNode;
  const auto fill = [&](int64_t& reference, uint32_t& cost, uint8_t& flags, const CHubLabelLists*& label) {
    if (!reference) return;
    const THubPiece* piece = HubPiece(reference);
    if (!piece) {
      reference = 0;
      return;
    }
    cost = piece->Cost;
    flags = piece->Flags;
    label = &piece->Label;
  };
  fill(info.FirstNode, info.FirstCost, info.FirstFlags, info.FirstLabel);
  fill(info.SecondNode, info.SecondCost, info.SecondFlags, info.SecondLabel);
  // On a junction (within 10 m, nearest at an end of the road) the point
  // stands on every road of it, as in a route.
  if (away <= KTechLabelNearRoad && road.Points() >= 2 && (index <= 0 || index >= double(road.Points() - 1))) {
    const PointFP end = ToPointFP(road.Point(index <= 0 ? 0 : road.Points() - 1).ToPoint());
    for (const bool leaves : {true, false}) {
      if (!(leaves ? leaving : arriving)) continue;
      for (const int64_t reference : JunctionPieces(end, leaves)) {
        THubPiece* piece = HubPiece(reference);
        if (!piece || piece->Cost == KNoCost) continue;
        if (!piece->Measured) {
          const std::unique_ptr<MapObject> pieceRoad = LoadRoad(piece->Road);
          if (pieceRoad && pieceRoad->Contours() > 0) {
            piece->Length = SphericalLength(pieceRoad->ContourByIndex(0));
            piece->Time = m_profileInternal.ArcTime(nullptr, TExtendedRoadType(*pieceRoad), piece->Length, true);
          }
          piece->Measured = true;
        }
        THubLabelInfo::TJunctionPiece junction;
        junction.Node = reference;
        junction.Cost = piece->Cost;
        junction.Label = &piece->Label;
        junction.Length = piece->Length;
        junction.Time = piece->Time;
        (leaves ? info.Leaving : info.Arriving).push_back(std::move(junction));
      }
    }
  }
  // The lists the point will meet are read from memory while the next
  // point is matched.
  for (const bool forward : {true, false}) {
    if (!(forward ? leaving : arriving)) continue;
    const auto fetch = [forward](const CHubLabelLists* label) {
      if (!label) return;
      const char* const bytes = reinterpret_cast<const char*>(label->Entries(forward));
      const size_t size = std::min<size_t>(label->Size(forward) * sizeof(CHubLabelLists::THubCost), 4096);
      for (size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(bytes + offset);
    };
    fetch(info.FirstLabel);
    fetch(info.SecondLabel);
    for (const THubLabelInfo::TJunctionPiece& piece : forward ? info.Leaving : info.Arriving) fetch(piece.Label);
  }
}

std::vector<uint32_t> CTECHRouterForProfile::TimeAndDistanceMatrix(const std::vector<Point>& from,
                                                                   const std::vector<Point>& to,
                                                                   const LocationMatchParam& match,
                                                                   const std::function<void(double, double)>*) {
  // Without labels every entry would say that no route exists anywhere.
  for (const CTECHRouter::TInputInfo& input : *m_inputs)
    if (!input.HasLabels) throw Result(KErrorUnimplemented);
  m_retiredHubPieces.clear();
  std::vector<uint32_t> matrix(2 * from.size() * to.size(), KNoCost);
  if (from.size() == 1 && to.size() == 1) {
    OnePairDistance(from[0], to[0], match, matrix.data());
    return matrix;
  }
  using Key = std::pair<int32_t, int32_t>;
  std::map<Key, THubLabelInfo> infos;
  std::set<Key> unmatched;
  // A way starts on the pieces that leave a point's junction and ends on
  // those that reach one: each point reads the pieces its role needs.
  std::set<Key> origins;
  std::set<Key> destinations;
  for (const Point& p : from) origins.emplace(p.x, p.y);
  for (const Point& p : to) destinations.emplace(p.x, p.y);
  const auto infoOf = [&](const Point& p) -> const THubLabelInfo* {
    const Key key{p.x, p.y};
    if (const auto found = infos.find(key); found != infos.end()) return &found->second;
    if (unmatched.count(key)) return nullptr;
    RoutePointInternal routePoint;
    routePoint.Point = p;
    routePoint.LocationMatch = match;
    try {
      THubLabelInfo info;
      MatchHubLabel(routePoint, origins.count(key) > 0, destinations.count(key) > 0, info);
      return &infos.emplace(key, std::move(info)).first->second;
    } catch (const Result&) {
      unmatched.insert(key);
      return nullptr;
    }
  };
  // Each distinct point's pieces and, when it is met with several others,
  // its folded lists, once for its role. One pair of points is met pair of
  // pieces by pair: folding costs as much as it saves.
  const bool fold = from.size() > 1 || to.size() > 1;
  std::map<const THubLabelInfo*, TechLabelSide> startSides;
  std::map<const THubLabelInfo*, TechLabelSide> endSides;
  std::vector<std::pair<const THubLabelInfo*, const TechLabelSide*>> sources;
  std::vector<std::pair<const THubLabelInfo*, const TechLabelSide*>> targets;
  for (const Point& p : from) {
    const THubLabelInfo* info = infoOf(p);
    const auto [side, added] = startSides.try_emplace(info);
    if (added && info) TechLabelSideOf(*info, true, fold, side->second);
    sources.emplace_back(info, &side->second);
  }
  for (const Point& p : to) {
    const THubLabelInfo* info = infoOf(p);
    const auto [side, added] = endSides.try_emplace(info);
    if (added && info) TechLabelSideOf(*info, false, fold, side->second);
    targets.emplace_back(info, &side->second);
  }
  for (size_t i = 0; i < from.size(); i++) {
    const THubLabelInfo* a = sources[i].first;
    if (!a) continue;
    for (size_t j = 0; j < to.size(); j++) {
      const THubLabelInfo* b = targets[j].first;
      if (!b) continue;
      uint32_t* entry = &matrix[2 * (i * to.size() + j)];
      if (a == b) {
        entry[0] = 0;
        entry[1] = 0;
        continue;
      }
      const TechLabelWay way = TechLabelBestWay(*a, *sources[i].second, *b, *targets[j].second);
      if (way.cost == INT64_MAX) continue;
      entry[0] = TechLabelRound(way.time + a->OffRoadTimeExact + b->OffRoadTimeExact);
      entry[1] = TechLabelRound(way.distance + a->OffRoadLength + b->OffRoadLength);
    }
  }
  return matrix;
}

void CTECHRouterForProfile::OnePairDistance(const Point& from, const Point& to, const LocationMatchParam& match,
                                            uint32_t* entry) {
  // As a matrix of one origin and one destination, without its maps: the
  // same point is matched once, for both roles.
  RoutePointInternal point;
  point.LocationMatch = match;
  const bool same = from == to;
  THubLabelInfo& a = m_pairInfos[0];
  THubLabelInfo& b = m_pairInfos[1];
  // Both points' roads asked for at once: matching waits mostly on first
  // loads.
  if (m_roadIndex) {
    m_roadIndex->Prefetch(from);
    if (!same) m_roadIndex->Prefetch(to);
  }
  point.Point = from;
  bool matchedA = true;
  try {
    MatchHubLabel(point, true, same, a);
  } catch (const Result&) {
    matchedA = false;
  }
  if (same) {
    if (matchedA) entry[0] = entry[1] = 0;
    return;
  }
  point.Point = to;
  try {
    MatchHubLabel(point, false, true, b);
  } catch (const Result&) {
    return;
  }
  if (!matchedA) return;
  thread_local TechLabelSide start;
  thread_local TechLabelSide end;
  TechLabelSideOf(a, true, false, start);
  TechLabelSideOf(b, false, false, end);
  const TechLabelWay way = TechLabelBestWay(a, start, b, end);
  if (way.cost == INT64_MAX) return;
  entry[0] = TechLabelRound(way.time + a.OffRoadTimeExact + b.OffRoadTimeExact);
  entry[1] = TechLabelRound(way.distance + a.OffRoadLength + b.OffRoadLength);
}

std::vector<uint32_t> CTECHRouter::TimeAndDistanceMatrix(const std::vector<Point>& from, const std::vector<Point>& to,
                                                         const LocationMatchParam& match,
                                                         const std::function<void(double, double)>* progress) {
  return m_current->TimeAndDistanceMatrix(from, to, match, progress);
}

}  // namespace VeldspireCore::Router
