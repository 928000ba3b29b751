// RouteBuilder: assembles a Route one segment at a time, the same way for
// every router. It keeps the route's totals and path, classifies the turn
// at the start of each segment, tells a turn that merely continues along
// the same road (no instruction needed), numbers roundabout exits, and
// merges a segment into the one before it when nothing happens at the
// junction between them. AppendPartContour cuts an arc at a fraction of
// its length for the range searches.
#pragma once

#include <cstddef>
#include <memory>

#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_route.h"

namespace VeldspireCore {

class Contour;
class ContourView;
class MContour;

namespace Router {
class TJunctionInfo;
struct TJunctionHeadings;
}  // namespace Router

class RouteSegmentBlock;

class RouteBuilder {
 public:
  // The route must outlive the builder.
  explicit RouteBuilder(Route& route) noexcept : m_route(route) {}

  // Appends the arc of a router's path that follows the junction: its
  // geometry (map units; nothing happens for fewer than two points), the
  // road's name, reference, destination and word, the arc's distance
  // (metres) and time (seconds, to which the junction's turn time is added)
  // and the leg of the route (section). The turn at the junction is
  // classified from the previous segment's end and this geometry's start;
  // the first segment of a route gets no turn. Headings the router already
  // measured at the junction (`headings`, may be null) are taken where they
  // were measured between the same points as the route's. Its arcs'
  // headings, where given (both), must be those of the previous call's
  // geometry at its end and of this geometry at its start: the leaving one
  // is taken, the arriving one where the previous call's geometry made a
  // segment of its own that nothing has joined.
  void AppendSegment(const Router::TJunctionInfo& junction, const String& junctionName, const String& junctionRef,
                     const MContour& geometry, const String& name, const String& ref, const String& destination,
                     FeatureInfo featureInfo, double distance, double time, int section,
                     const Router::TJunctionHeadings* headings = nullptr);
  // Appends a finished segment as it is (nothing for fewer than two
  // points): no turn, continuation, roundabout or merge processing.
  void AppendSegment(const RouteSegment& segment);
  // Appends every segment of the other route as one new leg (the section
  // after the last one, or 0), its whole path, its totals, and takes over
  // its paths to the nearest junctions.
  void Append(const Route& other);
  // Makes every segment part of leg 0.
  void SetAllSectionsToZero();
  // Makes room for `arcs` more segments and `points` more points of the
  // route's path, for a router that knows them before it appends.
  void Reserve(size_t arcs, size_t points);

 private:
  // Adds the segment's path to the route's path, leaving out its leading
  // points where the route's path already ends (points on the curve when
  // `compareType`).
  void JoinPath(const ContourView& path, bool compareType);
  // A new segment, made in the current block of segments (a new block when
  // it is full).
  std::shared_ptr<RouteSegment> NewSegment();

  Route& m_route;
  // The block that holds the segments this builder makes; it lives on as
  // long as any of them.
  std::shared_ptr<RouteSegmentBlock> m_block;
  // The segments the next block is made for.
  size_t m_blockSegments = 8;
  // The turn of the arc being appended, kept from one arc to the next.
  Turn m_turn;
  // Whether the route's last segment is the geometry of the last call
  // alone (made by it, nothing joined to it since).
  bool m_previousAlone = false;
};

namespace Router {

// Appends to `result` the part of the arc from its start to the fraction
// `part` / `whole` of its length (clamped to 0..1; a whole of 0 is the
// whole arc): the arc's points before that place, leaving out a point equal
// to the result's last on-curve point, then the place itself, rounded, as
// an on-curve point. KErrorInvalidArgument when `part` or `whole` is not a
// number.
void AppendPartContour(Contour& result, const ContourView& arc, double whole, double part);

}  // namespace Router
}  // namespace VeldspireCore
