// The search side of the hierarchy router: joining route points to the
// graph, the bidirectional search and the road pieces of the route.
//
// Costs. A forward search cost is the cost from the start point to the end
// of a road piece, a backward one the cost from the end of a piece to the
// end point: an arc adds its own cost and that of the piece at its far end
// in travel order (its to node). The start virtual arcs charge the share of
// the start piece still to travel; the end virtual arcs charge the share of
// the end piece travelled, which in the backward convention is that share
// less the whole piece. Every backward cost therefore carries a fixed offset
// (the dearest end piece), so that it never goes below 0; the offset is
// taken off the search total. Each end piece is charged once.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_road_segment_index.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_table_stream.h"
#include "routing/veldspire_stored_profile_router_impl.h"
#include "routing/veldspire_tech_router.h"

namespace VeldspireCore::Router {

namespace {

// A point within this many metres of its road joins the road where it is.
constexpr double KTechNearRoad = 10.0;
// Headings at least this far (three quarters of pi) from a node's
// direction make its virtual arc a u-turn.
constexpr double KTechUTurnAngle = 2.356194490192345;
constexpr int32_t KTechTiledKind = 17;

uint32_t TechRound(double value) {
  if (!(value < double(KNoCost))) return KNoCost;
  return uint32_t(std::round(value));
}

uint32_t TechSum(uint64_t a, uint64_t b) { return uint32_t(std::min<uint64_t>(a + b, KNoCost)); }

// The angle brought into -pi..pi by one turn at most, made absolute.
double TechAngleDifference(double a, double b) {
  double d = a - b;
  if (d > std::numbers::pi) d -= 2 * std::numbers::pi;
  if (d < -std::numbers::pi) d += 2 * std::numbers::pi;
  return std::fabs(d);
}

// The share of a node's piece travelled: from the point to its end at the
// start, from its start to the point at the end.
double TechShare(double fraction, bool isStart, uint8_t flags) {
  double q = isStart ? 1 - fraction : fraction;
  if (flags & CTECHRouterForProfile::KReversed) q = 1 - q;
  return q;
}

// The two node references of a road's "_p" attribute: two decimal numbers
// with one character between them; a missing second one is 0.
std::pair<int64_t, int64_t> TechParseNodes(const std::string& text) {
  int64_t first = 0;
  int64_t second = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto parsed = std::from_chars(begin, end, first);
  if (parsed.ec != std::errc()) return {0, 0};
  if (end - parsed.ptr >= 2 && std::from_chars(parsed.ptr + 1, end, second).ec != std::errc()) second = 0;
  return {first, second};
}

}  // namespace

// The router over all stored profiles.

template class TStoredProfileRouter<TTechInputInfo, CTECHRouterForProfile>;

CTECHRouter::~CTECHRouter() = default;

std::unique_ptr<CTECHRouterForProfile> CTECHRouter::MakeRouter(uint64_t index) {
  const TInputInfo& first = m_inputs.front();
  int32_t width = 0;
  if (m_tableKind == KTechTiledKind) width = first.Stream->FilePosBytes() == 5 ? 56 : 48;
  return std::make_unique<CTECHRouterForProfile>(m_map, m_inputs, m_version, first.Profiles[index].Profile, index,
                                                 width);
}

// The router of one profile.

CTECHRouterForProfile::CTECHRouterForProfile(std::shared_ptr<CMap> map,
                                             const std::vector<CTECHRouter::TInputInfo>& inputs, uint32_t version,
                                             const RouteProfile& profile, uint64_t profileIndex, int32_t referenceWidth)
    : CRouter(std::move(map)),
      m_mainDatabase(inputs.front().Database),
      m_inputs(&inputs),
      m_version(version),
      m_layerName(profileIndex == 0 ? std::string("_route") : "_route" + std::to_string(profileIndex)),
      m_profileIndex(profileIndex),
      m_referenceWidth(referenceWidth),
      m_degreeSquareShift(referenceWidth ? referenceWidth - 16 : 0),
      m_positionMask(referenceWidth == 56 ? 0xFFFFFFFFFFull : 0xFFFFFFFFull) {
  SetProfile(profile);
  SetProfileInternal();
  // An arc record holds two references, a cost and a flag byte at least.
  uint64_t arcs = 0;
  for (const CTECHRouter::TInputInfo& input : inputs) {
    const int64_t width = input.Stream->FilePosBytes() + (referenceWidth ? 2 : 0);
    arcs += uint64_t(input.Stream->StreamLength()) / uint64_t(2 * width + 2);
  }
  m_expansionLimit = 2 * arcs + 2;
}

CTECHRouterForProfile::~CTECHRouterForProfile() = default;

bool CTECHRouterForProfile::DrivingSideKnown() { return m_mainDatabase->DrivingSideKnown(); }

void CTECHRouterForProfile::AppendRouteGeometry(Contour&, std::vector<TArcAndDirection>*, const LRPoint*) {
  throw Result(KErrorUnimplemented);
}

double CTECHRouterForProfile::SphericalLength(const MPath& path) const {
  const std::shared_ptr<Projection>& projection = m_mainDatabase->Projection();
  if (!projection) throw Result(KErrorNoProjection);
  double length = 0;
  path.GetSphericalAreaAndLength(*projection, nullptr, &length);
  return length;
}

// Matching.

CRoadSegmentIndex& CTECHRouterForProfile::RoadIndex() {
  if (m_roadIndex) return *m_roadIndex;
  auto index = std::make_unique<CRoadSegmentIndex>();
  const std::vector<CTECHRouter::TInputInfo>& inputs = *m_inputs;
  for (size_t i = 0; i < inputs.size(); i++) {
    const CTECHRouter::TInputInfo& input = inputs[i];
    const auto withSquare = [&](int64_t reference) {
      if (reference == 0 || m_referenceWidth == 0) return reference;
      return int64_t(uint64_t(reference) | (uint64_t(uint16_t(input.DegreeSquare)) << m_degreeSquareShift));
    };
    index->Add(*input.Database, uint32_t(i), m_layerName, [&](MapObject& object, CRoadSegmentIndex::TRoad& road) {
      ConvertFeatureWord(object);
      road.Type = TExtendedRoadType(object);
      const auto [first, second] = TechParseNodes(object.StringAttributeForLocale(Text(u"_p"), "").CreateUtf8String());
      road.Data[0] = withSquare(first);
      road.Data[1] = withSquare(second);
      return true;
    });
  }
  index->Finish();
  m_roadLengths.assign(index->Roads(), -1);
  // Each road by the reference a node's record gives it: its position
  // relative to the profile's record, with the degree square in a tiled
  // table.
  size_t slots = 16;
  while (slots < 2 * index->Roads()) slots *= 2;
  m_roadSlots.assign(slots, TRoadSlot());
  for (uint32_t road = 0; road < index->Roads(); road++) {
    const CRoadSegmentIndex::TRoad& r = index->Road(road);
    const CTECHRouter::TInputInfo& input = inputs[r.Input];
    if (m_profileIndex >= input.Profiles.size()) continue;
    const int64_t relative = int64_t(r.Id) - input.TableStart - input.Profiles[m_profileIndex].Start;
    if (relative <= 0) continue;
    int64_t reference = relative;
    if (m_referenceWidth) {
      if (uint64_t(relative) > m_positionMask) continue;
      reference = int64_t(uint64_t(relative) | (uint64_t(uint16_t(input.DegreeSquare)) << m_degreeSquareShift));
    }
    size_t k = TechSlotOf(reference, slots - 1);
    while (m_roadSlots[k].Reference != 0 && m_roadSlots[k].Reference != reference) k = (k + 1) & (slots - 1);
    // The first road of a reference is the one its position names.
    if (m_roadSlots[k].Reference == 0) m_roadSlots[k] = {reference, road};
  }
  m_roadIndex = std::move(index);
  return *m_roadIndex;
}

uint32_t CTECHRouterForProfile::IndexedRoad(int64_t road) const {
  if (!m_roadIndex || road == 0) return KNoIndexRoad;
  const size_t mask = m_roadSlots.size() - 1;
  for (size_t k = TechSlotOf(road, mask); m_roadSlots[k].Reference != 0; k = (k + 1) & mask) {
    if (m_roadSlots[k].Reference != road) continue;
    // The road the record's position names in the input that holds it.
    const uint32_t found = m_roadSlots[k].Road;
    const auto [input, position] = InputAndFilePos(road);
    const CRoadSegmentIndex::TRoad& r = m_roadIndex->Road(found);
    if (!input || input != &(*m_inputs)[r.Input] || uint64_t(input->TableStart + position) != r.Id) return KNoIndexRoad;
    return found;
  }
  return KNoIndexRoad;
}

double CTECHRouterForProfile::RoadLength(uint32_t road) {
  double& length = m_roadLengths[road];
  if (length < 0) length = SphericalLength(RoadIndex().Line(road));
  return length;
}

double CTECHRouterForProfile::RoadLength(const TNearestNodes& nearest) {
  return nearest.Road == KNoIndexRoad ? SphericalLength(nearest.Line) : RoadLength(nearest.Road);
}

CTECHRouterForProfile::TNearestNodes CTECHRouterForProfile::NearestNodes(const RoutePointInternal& point,
                                                                         bool isStart) {
  const Result notFound(isStart ? KErrorNoRoadsNearStartOfRoute : KErrorNoRoadsNearEndOfRoute);
  LocationMatchParam match = point.LocationMatch;
  match.Normalize();
  const int64_t r = int64_t(32 * match.MaxRoadDistance);
  const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const Rect area(clamp(int64_t(point.Point.x) - r), clamp(int64_t(point.Point.y) - r),
                  clamp(int64_t(point.Point.x) + r), clamp(int64_t(point.Point.y) + r));
  const std::vector<CTECHRouter::TInputInfo>& inputs = *m_inputs;
  const auto withSquare = [&](const CTECHRouter::TInputInfo& input, int64_t reference) {
    if (reference == 0 || m_referenceWidth == 0) return reference;
    return int64_t(uint64_t(reference) | (uint64_t(uint16_t(input.DegreeSquare)) << m_degreeSquareShift));
  };
  if (!m_roadIndex && m_matches < KTechMatchesBeforeIndex) {
    m_matches++;
    // A search of each map's route layer; the road found is loaded whole.
    std::vector<std::unique_ptr<MapObject>> objects;
    for (size_t i = 0; i < inputs.size(); i++) {
      const size_t before = objects.size();
      inputs[i].Database->FindInLayer(m_layerName, ClipRegion(area), objects, nullptr);
      for (size_t k = before; k < objects.size(); k++) objects[k]->SetUserData(UserData(i));
    }
    TNearestNodes best;
    const MapObject* chosen = nullptr;
    double bestRating = std::numeric_limits<double>::max();
    for (const std::unique_ptr<MapObject>& object : objects) {
      if (object->Contours() == 0) continue;
      TRoadDistanceRatingInfo info;
      const double rating = RoadDistanceRating(point, object->ContourByIndex(0), nullptr, nullptr, &info);
      if (!(rating <= bestRating && rating < std::numeric_limits<double>::max())) continue;
      bestRating = rating;
      chosen = object.get();
      best.NearestPoint = info.NearestPoint;
    }
    if (!chosen) throw notFound;
    const CTECHRouter::TInputInfo& input = inputs[size_t(chosen->UserData())];
    best.Object = input.Database->LoadObjectById(chosen->Id());
    if (!best.Object || best.Object->Contours() == 0) throw notFound;
    ConvertFeatureWord(*best.Object);
    const auto [first, second] =
        TechParseNodes(best.Object->StringAttributeForLocale(Text(u"_p"), "").CreateUtf8String());
    best.FirstNode = withSquare(input, first);
    best.SecondNode = withSquare(input, second);
    best.Line = best.Object->ContourByIndex(0);
    best.Type = TExtendedRoadType(*best.Object);
    return best;
  }
  CRoadSegmentIndex& index = RoadIndex();
  // Of equal ratings the last road in the layer's order wins, as over a
  // search of the map. The rings of cells about the point are rated
  // nearest first, until a road not yet rated lies so far away that even
  // its least rating is worse than the best found: it can neither win nor
  // tie.
  TNearestNodes best;
  bool chosen = false;
  double bestRating = std::numeric_limits<double>::max();
  int64_t clearance = 0;
  for (int32_t ring = 0; index.RoadsInRing(point.Point, area, ring, m_candidates, clearance); ring++) {
    for (const uint32_t road : m_candidates) {
      TRoadDistanceRatingInfo info;
      const double rating = RoadDistanceRating(point, index.Line(road), nullptr, nullptr, &info);
      if (!(rating < std::numeric_limits<double>::max()) || rating > bestRating ||
          (rating == bestRating && road < best.Road))
        continue;
      bestRating = rating;
      chosen = true;
      best.Road = road;
      best.NearestPoint = info.NearestPoint;
    }
    if (chosen && bestRating < LeastRoadDistanceRating(point, double(clearance) / 32)) break;
  }
  if (!chosen) throw notFound;
  best.FirstNode = index.Road(best.Road).Data[0];
  best.SecondNode = index.Road(best.Road).Data[1];
  best.Line = index.Line(best.Road);
  best.Type = index.Road(best.Road).Type;
  return best;
}

const std::vector<int64_t>& CTECHRouterForProfile::JunctionPieces(const PointFP& at, bool leaving) {
  const Point j(int32_t(std::round(at.x)), int32_t(std::round(at.y)));
  std::unordered_map<uint64_t, std::vector<int64_t>>& known = m_junctionPieces[leaving ? 1 : 0];
  const uint64_t key = (uint64_t(uint32_t(j.x)) << 32) | uint32_t(j.y);
  if (const auto found = known.find(key); found != known.end()) return found->second;
  const Rect area(j.x - 1, j.y - 1, j.x + 1, j.y + 1);
  std::vector<int64_t> pieces;
  const auto add = [&](const ContourView& line, const int64_t(&references)[2]) {
    if (line.Points() < 2) return;
    const bool first = line.Point(0).ToPoint() == j;
    const bool last = line.Point(line.Points() - 1).ToPoint() == j;
    if (!first && !last) return;
    for (const int64_t reference : references) {
      if (reference == 0) continue;
      const TNodeRef node = Node(reference, true);
      if (!node) continue;
      // A piece along the road's points leaves its first point and
      // reaches its last.
      const bool along = !(node->Flags & KReversed);
      if ((first && along == leaving) || (last && along != leaving)) pieces.push_back(reference);
    }
  };
  if (m_roadIndex) {
    m_roadIndex->RoadsIn(area, m_candidates);
    for (const uint32_t road : m_candidates) add(m_roadIndex->Line(road), m_roadIndex->Road(road).Data);
  } else {
    const std::vector<CTECHRouter::TInputInfo>& inputs = *m_inputs;
    for (size_t i = 0; i < inputs.size(); i++) {
      std::vector<std::unique_ptr<MapObject>> objects;
      inputs[i].Database->FindInLayer(m_layerName, ClipRegion(area), objects, nullptr);
      for (const std::unique_ptr<MapObject>& object : objects) {
        // The object found by area may be cut to the area.
        const std::unique_ptr<MapObject> road = inputs[i].Database->LoadObjectById(object->Id());
        if (!road || road->Contours() == 0) continue;
        const auto [a, b] = TechParseNodes(road->StringAttributeForLocale(Text(u"_p"), "").CreateUtf8String());
        const int64_t references[2] = {a, b};
        int64_t squared[2] = {0, 0};
        for (int k = 0; k < 2; k++)
          squared[k] = references[k] && m_referenceWidth
                           ? int64_t(uint64_t(references[k]) |
                                     (uint64_t(uint16_t(inputs[i].DegreeSquare)) << m_degreeSquareShift))
                           : references[k];
        add(road->ContourByIndex(0), squared);
      }
    }
  }
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  if (known.size() >= KJunctionCacheSize) known.clear();
  return known.emplace(key, std::move(pieces)).first->second;
}

std::unique_ptr<CTECHRouterForProfile::TSearchNode> CTECHRouterForProfile::InitialiseVirtualNode(
    const RoutePointInternal& point, bool isStart) {
  TVirtualNode& record = isStart ? m_startPoint : m_endPoint;
  const TNearestNodes nearest = NearestNodes(point, isStart);
  record.RoutePoint = PointFP(point.Point.x, point.Point.y);
  const ContourView road = nearest.Line;
  PointFP position;
  size_t segment = 0;
  double index = 0;
  road.DistanceFromPoint(record.RoutePoint, &position, nullptr, nullptr, &segment, &index, false);
  record.Position = position;
  const double whole = RoadLength(nearest);
  const double along = SphericalLength(road.SubContourBetweenFractionalPoints(0, index));
  record.Fraction = whole > 0 ? std::clamp(along / whole, 0.0, 1.0) : 0;

  Contour link;
  link.AppendPoint(record.RoutePoint.x, record.RoutePoint.y, PointType::OnCurve);
  link.AppendPoint(std::round(position.x), std::round(position.y), PointType::OnCurve);
  const double away = SphericalLength(link);
  // The road's direction at the point, as stored; a node that travels
  // against the stored direction runs the other way.
  double storedDirection = 0;
  if (road.Points() >= 2) {
    const size_t s = std::min(segment, road.Points() - 2);
    const OutlinePoint a = road.Point(s);
    const OutlinePoint b = road.Point(s + 1);
    storedDirection = std::atan2(double(b.y) - a.y, double(b.x) - a.x);
  }
  bool headingCheck = false;
  double heading = 0;
  if (away <= KTechNearRoad) {
    record.ConnectionCost = 0;
    record.Position = record.RoutePoint;
    headingCheck = point.HeadingVector.x != 0 || point.HeadingVector.y != 0;
    heading = std::atan2(double(point.HeadingVector.y), double(point.HeadingVector.x));
  } else {
    const TExtendedRoadType service{FeatureInfo(FeatureType(12))};
    record.ConnectionCost = m_profileInternal.ArcCost(nullptr, service, uint32_t(away + 0.5), true, true);
  }
  const auto virtualCost = [&](int64_t reference, int64_t partner) {
    const TNodeRef node = Node(reference, false);
    const double share = TechShare(record.Fraction, isStart, node->Flags);
    // A piece that may not be travelled, of no length here (the point is
    // on the junction where its one-way road begins or ends), moves
    // nowhere: where the road may be travelled the other way the route
    // leaves or reaches the junction by it, through the junction's turns.
    if (node->Cost == KNoCost || m_standing.count(reference)) {
      if (!partner || Node(partner, false)->Cost == KNoCost || share * whole >= 0.5) return KNoCost;
      node->Cost = 0;
      m_standing.insert(reference);
    }
    uint32_t cost = TechSum(TechRound(node->Cost * share), record.ConnectionCost);
    const double direction = storedDirection + ((node->Flags & KReversed) ? std::numbers::pi : 0);
    if (headingCheck && TechAngleDifference(direction, heading) >= KTechUTurnAngle)
      cost = TechSum(cost, m_profileInternal.UTurnCost);
    return cost;
  };
  record.FirstNode = nearest.FirstNode;
  record.SecondNode = nearest.SecondNode;
  if (record.FirstNode) record.FirstCost = virtualCost(record.FirstNode, record.SecondNode);
  if (record.SecondNode) record.SecondCost = virtualCost(record.SecondNode, record.FirstNode);
  // On a junction: every road of it, whole, without a turn (the pieces of
  // the matched road there are priced as if the leg arrived along it).
  record.JunctionNodes.clear();
  record.OnPublicJunction = false;
  if (away <= KTechNearRoad && road.Points() >= 2 && (index <= 0 || index >= double(road.Points() - 1))) {
    const PointFP end = ToPointFP(road.Point(index <= 0 ? 0 : road.Points() - 1).ToPoint());
    for (const int64_t reference : JunctionPieces(end, isStart)) {
      const TNodeRef node = Node(reference, false);
      if (node->Cost == KNoCost) continue;
      if (!(node->Flags & KRestricted)) record.OnPublicJunction = true;
      record.JunctionNodes.emplace_back(reference, TechSum(node->Cost, record.ConnectionCost));
    }
  }
  auto node = std::make_unique<TSearchNode>();
  TNode& own = m_virtualNodes[isStart ? 0 : 1];
  own = TNode();
  own.Ref = isStart ? KStartNode : KEndNode;
  node->NodeRef = &own;
  node->Cost = 0;
  return node;
}

// Restricted areas.

void CTECHRouterForProfile::AuthoriseNodeRecursively(int64_t reference) {
  if (reference == 0) return;
  auto found = m_areas.find(reference);
  if (found == m_areas.end()) {
    // The restricted pieces joined to the node through restricted pieces,
    // as the table marks them (those this leg opened count as restricted).
    TArea area;
    const uint32_t nodeRequests = m_nodeRequests;
    const uint32_t arcRequests = m_arcRequests;
    std::vector<int64_t> stack{reference};
    std::unordered_set<int64_t> seen;
    while (!stack.empty()) {
      const int64_t r = stack.back();
      stack.pop_back();
      if (!seen.insert(r).second) continue;
      const TNodeRef node = Node(r, false);
      if (!(node->Flags & KRestricted) && !m_authorised.count(r)) continue;
      area.Nodes.push_back(r);
      for (int64_t a : node->InArcs)
        if (const TArcRef arc = Arc(a, true); arc && arc->From) stack.push_back(arc->From);
      for (int64_t a : node->OutArcs)
        if (const TArcRef arc = Arc(a, true); arc && arc->To) stack.push_back(arc->To);
    }
    area.NodeRequests = m_nodeRequests - nodeRequests;
    area.ArcRequests = m_arcRequests - arcRequests;
    // A bounded memory: every area forgotten past KAreaNodes pieces.
    if (m_areaNodes + area.Nodes.size() > KAreaNodes) {
      m_areas.clear();
      m_areaNodes = 0;
    }
    m_areaNodes += area.Nodes.size();
    found = m_areas.emplace(reference, std::move(area)).first;
  } else {
    // The statistics count what the walk asked for.
    m_nodeRequests += found->second.NodeRequests;
    m_arcRequests += found->second.ArcRequests;
  }
  for (const int64_t r : found->second.Nodes) {
    if (!m_authorised.insert(r).second) continue;
    if (TNode* node = KeptNode(r)) node->Flags &= uint8_t(~KRestricted);
  }
}

// The search nodes of one direction.

size_t CTECHRouterForProfile::TSearchNodes::FindSlot(const std::vector<TSlot>& slots,
                                                     int64_t reference) const noexcept {
  const size_t mask = slots.size() - 1;
  size_t slot = TechSlotOf(reference, mask);
  while (slots[slot].Generation == m_generation && slots[slot].Reference != reference) slot = (slot + 1) & mask;
  return slot;
}

CTECHRouterForProfile::TSearchNode* CTECHRouterForProfile::TSearchNodes::Find(int64_t reference) const noexcept {
  if (m_slots.empty()) return nullptr;
  const TSlot& slot = m_slots[FindSlot(m_slots, reference)];
  // The records are the router's to change; the index only finds them.
  return slot.Generation == m_generation ? const_cast<TSearchNode*>(&m_nodes[slot.Index]) : nullptr;
}

CTECHRouterForProfile::TSearchNode* CTECHRouterForProfile::TSearchNodes::Add(int64_t reference) {
  if (2 * (m_count + 1) > m_slots.size()) {
    // Twice the slots (at least 1,024), every node of this leg placed again.
    std::vector<TSlot> grown(std::max<size_t>(1024, 2 * m_slots.size()));
    for (const TSlot& kept : m_slots)
      if (kept.Generation == m_generation) grown[FindSlot(grown, kept.Reference)] = kept;
    m_slots = std::move(grown);
  }
  const uint32_t index = uint32_t(m_count++);
  m_slots[FindSlot(m_slots, reference)] = {reference, index, m_generation};
  if (index < m_nodes.size())
    m_nodes[index] = TSearchNode();
  else
    m_nodes.emplace_back();
  TSearchNode* node = &m_nodes[index];
  node->Cost = 0;
  return node;
}

void CTECHRouterForProfile::TSearchNodes::Clear() {
  m_count = 0;
  if (++m_generation == 0) {
    std::fill(m_slots.begin(), m_slots.end(), TSlot());
    m_generation = 1;
  }
  // A leg that reached very many nodes does not keep their room.
  if (m_nodes.size() > KStoreSize) {
    m_nodes.clear();
    m_slots.clear();
  }
}

// Arc iteration.

CTECHRouterForProfile::TArcIterator::TArcIterator(CTECHRouterForProfile& router, TSearchNode* node, bool forward)
    : m_router(router), m_node(node), m_forward(forward) {
  const int64_t ref = node->NodeRef->Ref;
  if (ref == KStartNode || ref == KEndNode)
    m_virtual = ref;
  else
    m_arcs = forward ? &node->NodeRef->OutArcs : &node->NodeRef->InArcs;
}

CTECHRouterForProfile::TSearchNode* CTECHRouterForProfile::TArcIterator::Reach(int64_t reference,
                                                                               const TNodeRef* known) {
  TSearchNodes& nodes = m_router.SearchMap(m_forward);
  if (TSearchNode* found = nodes.Find(reference)) return (found->Flags & TSearchNode::KClosed) ? nullptr : found;
  TNodeRef node = known ? *known : m_router.Node(reference, true);
  if (!node || (node->Flags & KRestricted)) return nullptr;
  TSearchNode* created = nodes.Add(reference);
  created->NodeRef = node;
  return created;
}

bool CTECHRouterForProfile::TArcIterator::NextVirtual() {
  const TVirtualNode& record = m_virtual == KStartNode ? m_router.m_startPoint : m_router.m_endPoint;
  while (size_t(m_virtualDone) < 2 + record.JunctionNodes.size()) {
    const size_t k = size_t(m_virtualDone++);
    const int64_t reference = k == 0   ? record.FirstNode
                              : k == 1 ? record.SecondNode
                                       : record.JunctionNodes[k - 2].first;
    const uint32_t cost = k == 0 ? record.FirstCost : k == 1 ? record.SecondCost : record.JunctionNodes[k - 2].second;
    if (reference == 0 || cost == KNoCost) continue;
    const TNodeRef node = m_router.Node(reference, false);
    if (node->Cost == KNoCost || (node->Flags & KRestricted)) continue;
    TSearchNode* destination = Reach(reference, &node);
    if (!destination) continue;
    uint64_t step = cost;
    // Backward costs run from the end of a piece, less the offset.
    if (m_virtual == KEndNode) step = uint64_t(m_router.m_backwardOffset) + cost - node->Cost;
    m_destination = destination;
    m_arc = 0;
    m_cost = uint32_t(std::min<uint64_t>(step, KNoCost));
    return true;
  }
  return false;
}

bool CTECHRouterForProfile::TArcIterator::Next() {
  if (m_virtual) return NextVirtual();
  while (m_position < m_arcs->size()) {
    const int64_t reference = (*m_arcs)[m_position++];
    const TArcRef arc = m_router.Arc(reference, true);
    if (!arc) continue;
    const int64_t other = m_forward ? arc->To : arc->From;
    if (other == 0) continue;
    TSearchNode* destination = Reach(other, nullptr);
    if (!destination) continue;
    const uint32_t toCost = m_forward ? destination->NodeRef->Cost : m_node->NodeRef->Cost;
    m_destination = destination;
    m_arc = reference;
    m_cost = TechSum(arc->Cost, toCost);
    return true;
  }
  return false;
}

uint32_t CTECHRouterForProfile::NodeCostInQuery(const TSearchNode* node, bool forward) const {
  const TSearchNode* found = (forward ? m_forwardNodes : m_backwardNodes).Find(node->NodeRef->Ref);
  if (!found) return KNoCost;
  const TSearchNode& other = *found;
  if (!(other.Flags & TSearchNode::KClosed)) return KNoCost;
  // A piece reached by virtual arcs from both ends is the direct route,
  // which is priced apart (and does not exist when the end lies behind
  // the start).
  if (other.ParentArc == 0 && node->ParentArc == 0) return KNoCost;
  return other.Cost;
}

// The search.

void CTECHRouterForProfile::CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool,
                                           uint64_t* routeCost, RouteCreationData* statistics) {
  if (routeCost) *routeCost = 0;
  if (statistics) *statistics = RouteCreationData();
  ClearRoute();
  std::unique_ptr<TSearchNode> startNode = InitialiseVirtualNode(start, true);
  std::unique_ptr<TSearchNode> endNode = InitialiseVirtualNode(end, false);
  // The restricted area round a point, unless it stands on a junction that
  // an ordinary road serves: then whichever of the junction's roads it was
  // matched to, the leg is an ordinary one there. Otherwise the area round
  // every road of its junction (the matched road may be an ordinary one
  // that the leg cannot travel).
  for (const TVirtualNode* record : {&m_startPoint, &m_endPoint}) {
    if (record->OnPublicJunction) continue;
    for (const int64_t reference : {record->FirstNode, record->SecondNode}) AuthoriseNodeRecursively(reference);
    for (const auto& piece : record->JunctionNodes) AuthoriseNodeRecursively(piece.first);
  }
  m_backwardOffset = 0;
  for (int64_t reference : {m_endPoint.FirstNode, m_endPoint.SecondNode}) {
    if (!reference) continue;
    const uint32_t cost = Node(reference, false)->Cost;
    if (cost != KNoCost) m_backwardOffset = std::max(m_backwardOffset, cost);
  }
  m_startNode = m_forwardNodes.Add(KStartNode);
  *m_startNode = *startNode;
  m_endNode = m_backwardNodes.Add(KEndNode);
  *m_endNode = *endNode;

  uint64_t direct = UINT64_MAX;
  int64_t directNode = 0;
  const auto tryDirect = [&](int64_t s, int64_t e) {
    if (s == 0 || s != e) return;
    const TNodeRef node = Node(s, false);
    if (node->Cost == KNoCost) return;
    double fs = m_startPoint.Fraction;
    double fe = m_endPoint.Fraction;
    if (node->Flags & KReversed) {
      fs = 1 - fs;
      fe = 1 - fe;
    }
    if (fe < fs) return;
    const uint64_t cost =
        TechSum(TechSum(TechRound((fe - fs) * node->Cost), m_startPoint.ConnectionCost), m_endPoint.ConnectionCost);
    if (cost < direct) {
      direct = cost;
      directNode = s;
    }
  };
  tryDirect(m_startPoint.FirstNode, m_endPoint.FirstNode);
  tryDirect(m_startPoint.SecondNode, m_endPoint.SecondNode);
  // A piece that begins on the start's junction and holds the end, or
  // holds the start and ends on the end's junction (or both): its part
  // between the points, as the other point's virtual arc prices it, or
  // whole.
  const auto tryJunctionDirect = [&](int64_t s, uint32_t startCost, int64_t e, uint32_t endCost, bool startWhole,
                                     bool endWhole) {
    if (s == 0 || s != e || startCost == KNoCost || endCost == KNoCost) return;
    uint64_t cost = 0;
    if (startWhole && endWhole)
      cost = TechSum(startCost, m_endPoint.ConnectionCost);
    else if (startWhole)
      cost = TechSum(endCost, m_startPoint.ConnectionCost);
    else
      cost = TechSum(startCost, m_endPoint.ConnectionCost);
    if (cost < direct) {
      direct = cost;
      directNode = s;
    }
  };
  for (const auto& [s, startCost] : m_startPoint.JunctionNodes) {
    for (const auto& [e, endCost] : m_endPoint.JunctionNodes) tryJunctionDirect(s, startCost, e, endCost, true, true);
    tryJunctionDirect(s, startCost, m_endPoint.FirstNode, m_endPoint.FirstCost, true, false);
    tryJunctionDirect(s, startCost, m_endPoint.SecondNode, m_endPoint.SecondCost, true, false);
  }
  for (const auto& [e, endCost] : m_endPoint.JunctionNodes) {
    tryJunctionDirect(m_startPoint.FirstNode, m_startPoint.FirstCost, e, endCost, false, true);
    tryJunctionDirect(m_startPoint.SecondNode, m_startPoint.SecondCost, e, endCost, false, true);
  }

  // Start and end on one piece: the way that leaves the piece and comes
  // back onto it through lower pieces only is the piece's shortcut to
  // itself, which the searches (meeting above the piece) do not see.
  uint64_t round = UINT64_MAX;
  int64_t roundArc = 0;
  for (const auto& [s, startCost] : {std::pair{m_startPoint.FirstNode, m_startPoint.FirstCost},
                                     std::pair{m_startPoint.SecondNode, m_startPoint.SecondCost}}) {
    if (s == 0 || startCost == KNoCost) continue;
    uint32_t endCost = KNoCost;
    if (s == m_endPoint.FirstNode) endCost = m_endPoint.FirstCost;
    if (s == m_endPoint.SecondNode) endCost = std::min(endCost, m_endPoint.SecondCost);
    if (endCost == KNoCost) continue;
    const TNodeRef node = Node(s, false);
    if (node->Cost == KNoCost) continue;
    for (const int64_t reference : node->OutArcs) {
      const TArcRef arc = Arc(reference, true);
      if (!arc || arc->From != s || arc->To != s) continue;
      const uint64_t cost = uint64_t(startCost) + arc->Cost + endCost;
      if (cost < round) {
        round = cost;
        roundArc = reference;
      }
    }
  }

  TSearchNode* meeting = nullptr;
  TSearch::CalculateRoutesBidirectionally(*this, m_startNode, m_endNode, meeting);
  bool searched = false;
  if (meeting) {
    const int64_t reference = meeting->NodeRef->Ref;
    m_forwardMeeting = m_forwardNodes.Find(reference);
    m_backwardMeeting = m_backwardNodes.Find(reference);
    if (!m_forwardMeeting || !m_backwardMeeting) throw Result(KErrorCorrupt);
    const uint64_t total = uint64_t(m_forwardMeeting->Cost) + m_backwardMeeting->Cost - m_backwardOffset;
    if (direct >= total && round >= total) {
      if (routeCost) *routeCost = total;
      CreateRouteArcArray();
      m_directRoute = false;
      searched = true;
    }
  }
  if (!searched && roundArc && round < direct) {
    if (routeCost) *routeCost = round;
    m_routeNodes.clear();
    ExpandArc(roundArc);
    m_directRoute = false;
    searched = true;
  }
  if (!searched) {
    if (!directNode) throw Result(KErrorRouteStartAndEndNotConnected);
    if (routeCost) *routeCost = direct;
    m_routeNodes = {Node(directNode, false)};
    m_directRoute = true;
  }
  if (statistics) {
    statistics->NodeRequests = m_nodeRequests;
    statistics->NodesLoaded = m_nodesLoaded;
    statistics->ArcRequests = m_arcRequests;
    statistics->ArcsLoaded = m_arcsLoaded;
  }
}

void CTECHRouterForProfile::CreateRouteArcArray() {
  m_routeNodes.clear();
  if (!m_forwardMeeting || !m_backwardMeeting) throw Result(KErrorCorrupt);
  std::vector<int64_t>& arcs = m_pathArcs;
  arcs.clear();
  // Each walk visits every search node at most once; a longer one runs in
  // a cycle.
  const auto walk = [&](const TSearchNode* node, bool forward) {
    const auto& nodes = SearchMap(forward);
    size_t steps = 0;
    while (node->ParentArc != 0) {
      if (++steps > nodes.size()) throw Result(KErrorCorrupt);
      arcs.push_back(node->ParentArc);
      const TArcRef arc = Arc(node->ParentArc, false);
      node = nodes.Find(forward ? arc->From : arc->To);
      if (!node) throw Result(KErrorCorrupt);
    }
  };
  walk(m_forwardMeeting, true);
  std::reverse(arcs.begin(), arcs.end());
  walk(m_backwardMeeting, false);
  if (arcs.empty()) {
    m_routeNodes.push_back(Node(m_forwardMeeting->NodeRef->Ref, false));
    return;
  }
  for (int64_t arc : arcs) ExpandArc(arc);
}

void CTECHRouterForProfile::ExpandArc(int64_t reference) {
  std::vector<int64_t>& stack = m_expansion;
  stack.assign(1, reference);
  uint64_t pieces = 0;
  while (!stack.empty()) {
    if (++pieces > m_expansionLimit) throw Result(KErrorCorrupt);
    const TArcRef arc = Arc(stack.back(), false);
    stack.pop_back();
    if (arc->FirstPart) {
      stack.push_back(arc->SecondPart);
      stack.push_back(arc->FirstPart);
      continue;
    }
    if (m_routeNodes.empty())
      m_routeNodes.push_back(Node(arc->From, false));
    else if (m_routeNodes.back()->Ref != arc->From)
      throw Result(KErrorCorrupt);  // the pieces of a shortcut do not join
    m_routeNodes.push_back(Node(arc->To, false));
  }
}

void CTECHRouterForProfile::ClearRoute() {
  m_forwardNodes.Clear();
  m_backwardNodes.Clear();
  m_routeNodes.clear();
  m_startPoint = TVirtualNode();
  m_endPoint = TVirtualNode();
  m_startNode = nullptr;
  m_endNode = nullptr;
  m_forwardMeeting = nullptr;
  m_backwardMeeting = nullptr;
  for (int64_t reference : m_authorised)
    if (TNode* node = reference >= 0 ? KeptNode(reference) : nullptr) node->Flags |= KRestricted;
  m_authorised.clear();
  for (int64_t reference : m_standing)
    if (TNode* node = KeptNode(reference)) node->Cost = KNoCost;
  m_standing.clear();
  TrimStores();
  m_nodeRequests = 0;
  m_nodesLoaded = 0;
  m_arcRequests = 0;
  m_arcsLoaded = 0;
}

}  // namespace VeldspireCore::Router
