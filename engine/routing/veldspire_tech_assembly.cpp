// Route assembly of the hierarchy router: the road pieces of a calculated
// leg become route segments. Each piece's geometry is its road object of
// the profile's layer, turned round for a piece that travels against the
// road's stored direction and trimmed at the route's start and end; names,
// references and road types come from the map's own roads, found at each
// junction by turn classification. A route point more than 10 m from its
// road is joined to it by a straight connector.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_road_segment_index.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_tech_router.h"

namespace VeldspireCore::Router {

namespace {

// Cost units per second of travel.
constexpr double KTechAssemblyCostPerSecond = 569.0;
// Tables of this version store current feature words.
constexpr uint32_t KTechAssemblyCurrentWords = 4;

// A straight line between two points, the second left out when it is the
// first in whole map units.
Contour TechAssemblyConnector(const PointFP& a, const PointFP& b) {
  Contour line;
  line.AppendPoint(a.x, a.y, PointType::OnCurve);
  if (std::round(a.x) != std::round(b.x) || std::round(a.y) != std::round(b.y))
    line.AppendPoint(b.x, b.y, PointType::OnCurve);
  return line;
}

// Where on the piece the point nearest to `p` lies, as a fractional point
// index.
double TechAssemblyIndex(const Contour& piece, const PointFP& p) {
  double index = 0;
  piece.DistanceFromPoint(p, nullptr, nullptr, nullptr, nullptr, &index, false);
  return index;
}

// The gradient class of a road of an older table: its "_g" attribute when
// that is one character, else 0.
uint32_t TechAssemblyGradient(const MapObject& road) {
  const std::string text = road.StringAttributes().Attribute(Text(u"_g")).CreateUtf8String();
  if (text.size() != 1) return 0;
  return uint32_t(text[0] - '0') & 7u;
}

// The length table starts with this many slots and doubles up to the
// largest; a full table of the largest size is emptied.
constexpr size_t KTechFirstLengthSlots = 1024;
constexpr size_t KTechMostLengthSlots = size_t(1) << 18;

}  // namespace

double CTECHRouterForProfile::PieceLength(int64_t node, const MPath& piece) {
  if (m_pieceLengths.empty()) m_pieceLengths.resize(KTechFirstLengthSlots);
  size_t mask = m_pieceLengths.size() - 1;
  size_t slot = TechSlotOf(node, mask);
  for (; m_pieceLengths[slot].Node != 0; slot = (slot + 1) & mask)
    if (m_pieceLengths[slot].Node == node) return m_pieceLengths[slot].Length;
  const double length = SphericalLength(piece);
  if (2 * (m_pieceLengthCount + 1) > m_pieceLengths.size()) {
    std::vector<TPieceLength> kept;
    if (m_pieceLengths.size() < KTechMostLengthSlots) kept.swap(m_pieceLengths);
    m_pieceLengths.assign(kept.empty() ? m_pieceLengths.size() : 2 * kept.size(), TPieceLength());
    m_pieceLengthCount = 0;
    mask = m_pieceLengths.size() - 1;
    for (const TPieceLength& entry : kept) {
      if (entry.Node == 0) continue;
      size_t k = TechSlotOf(entry.Node, mask);
      while (m_pieceLengths[k].Node != 0) k = (k + 1) & mask;
      m_pieceLengths[k] = entry;
      m_pieceLengthCount++;
    }
    slot = TechSlotOf(node, mask);
    while (m_pieceLengths[slot].Node != 0) slot = (slot + 1) & mask;
  }
  m_pieceLengths[slot] = {node, length};
  m_pieceLengthCount++;
  return length;
}

void CTECHRouterForProfile::AppendRoute(Route& route) {
  if (m_routeNodes.empty() || !m_startNode) return;
  const FeatureInfo connectorWord{FeatureType(12)};
  const TJunctionInfo noJunction;
  const String none;
  RouteBuilder builder(route);
  const int section = route.Segments.empty() ? 0 : route.Segments.back()->Section + 1;
  Contour previous;
  if (!route.Segments.empty()) previous = route.Segments.back()->Path;

  if (m_startPoint.Position != m_startPoint.RoutePoint) {
    const Contour connector = TechAssemblyConnector(m_startPoint.RoutePoint, m_startPoint.Position);
    builder.AppendSegment(noJunction, none, none, connector, none, none, none, connectorWord,
                          SphericalLength(connector), m_startPoint.ConnectionCost / KTechAssemblyCostPerSecond,
                          section);
    previous = connector;
  }

  const size_t count = m_routeNodes.size();
  for (size_t i = 0; i < count; i++) {
    const TNodeRef& node = m_routeNodes[i];
    // The road from the road index when it holds it (its points and, in a
    // table of current feature words, its word are the object's), else
    // the object loaded.
    const uint32_t indexed = m_version >= KTechAssemblyCurrentWords ? IndexedRoad(node->Road) : KNoIndexRoad;
    std::unique_ptr<MapObject> road;
    if (indexed == KNoIndexRoad) {
      road = LoadRoad(node->Road);
      if (road->Contours() == 0) continue;
    }
    Contour piece;
    piece.AppendContour(road ? road->ContourByIndex(0) : m_roadIndex->Line(indexed));
    if (node->Flags & KReversed) std::reverse(piece.OutlinePointData(), piece.OutlinePointData() + piece.Points());
    const bool trimStart = m_directRoute || i == 0;
    const bool trimEnd = m_directRoute || i + 1 == count;
    if ((trimStart || trimEnd) && piece.Points() >= 2) {
      const double from = trimStart ? TechAssemblyIndex(piece, m_startPoint.Position) : 0;
      const double to = trimEnd ? TechAssemblyIndex(piece, m_endPoint.Position) : double(piece.Points() - 1);
      piece = piece.SubContourBetweenFractionalPoints(from, to);
    }
    // A piece trimmed to nothing (a point at its very end) gives no
    // segment; the next turn is seen from the segment before.
    if (piece.Length() == 0) continue;
    const double distance = trimStart || trimEnd ? SphericalLength(piece) : PieceLength(node->Ref, piece);

    Turn turn;
    TJunctionInfo junction;
    const MapObject* mapRoad = nullptr;
    const ContourView previousView = previous.ContourByIndex(0);
    CreateTurn(turn, junction, piece.Point(0).ToPoint(), previous.Points() ? &previousView : nullptr,
               piece.ContourByIndex(0), &mapRoad, nullptr, nullptr);
    TExtendedRoadType type{FeatureInfo(FeatureType(9))};
    String name;
    String reference;
    String destination;
    if (mapRoad) {
      name = String(mapRoad->StringAttributeForLocale(Text(), m_locale.c_str()));
      const Text attributes = mapRoad->StringAttributes();
      reference = String(attributes.Attribute(Text(u"ref")));
      destination = String(attributes.Attribute(Text(u"_d")));
      type = TExtendedRoadType(*mapRoad);
    }
    if (m_version >= KTechAssemblyCurrentWords) {
      type.RouteInfo = road ? road->FeatureInfo().RawValue() : m_roadIndex->Road(indexed).Type.RouteInfo;
    } else if (type.IsRoad()) {
      type.RouteInfo =
          (type.RouteInfo & ~FeatureInfo::KGradientMask) | (TechAssemblyGradient(*road) << FeatureInfo::KGradientShift);
    }
    FeatureInfo word;
    word.SetField(FeatureInfo::Field::RawValue, type.RouteInfo);
    const double time = m_profileInternal.ArcTime(nullptr, type, distance, true);
    builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, piece, name, reference, destination, word,
                          distance, time, section);
    previous = piece;
  }

  if (m_endPoint.Position != m_endPoint.RoutePoint) {
    const Contour connector = TechAssemblyConnector(m_endPoint.Position, m_endPoint.RoutePoint);
    Turn turn;
    TJunctionInfo junction;
    const ContourView previousView = previous.ContourByIndex(0);
    const Point at(int32_t(std::round(m_endPoint.Position.x)), int32_t(std::round(m_endPoint.Position.y)));
    CreateTurn(turn, junction, at, previous.Points() ? &previousView : nullptr, connector.ContourByIndex(0), nullptr,
               nullptr, nullptr);
    builder.AppendSegment(junction, turn.JunctionName, turn.JunctionRef, connector, none, none, none, connectorWord,
                          SphericalLength(connector), m_endPoint.ConnectionCost / KTechAssemblyCostPerSecond, section);
  }
}

}  // namespace VeldspireCore::Router
