// The route model: waypoints, position queries, the copy without
// restricted segments and the merging of segments into instruction steps.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

// Road types.
constexpr int KMotorwayType = 0;
constexpr int KTrunkRoad = 2;
constexpr int KPrimaryRoad = 4;
constexpr int KSecondaryRoad = 6;
constexpr int KResidentialRoad = 10;
constexpr int KServiceRoad = 12;
constexpr int KPath = 18;

// Private roads: closed to pedestrians, bicycles and motor vehicles.
constexpr uint32_t KPrivate = FeatureInfo::KNoPedestrians | FeatureInfo::KNoCycles | FeatureInfo::KNoMotorVehicles;

// The extra bits are OR-ed into the raw value, so the road type already held there stays intact.
// RoadInfo(KServiceRoad, KPrivate), for example, is still a service road with the three access
// bits added.
FeatureInfo RoadInfo(int type, uint32_t extraBits = 0) {
  FeatureInfo info{FeatureType(type)};
  info.SetField(FeatureInfo::Field::RawValue, info.RawValue() | extraBits);
  return info;
}

// The tests fill this aggregate by position, so the order of the fields is part of how each table
// reads: points, section, distance in metres, time in seconds, name, ref, road, turn. Moving a
// field would shift values in every route below, and distance and time could swap without a
// compile error. Omitted trailing fields give an unnamed residential road with a default turn.
struct TSegmentSpec {
  Points points;
  int section = 0;
  double distance = 0;
  double time = 0;
  const char* name = "";
  const char* ref = "";
  FeatureInfo featureInfo = RoadInfo(KResidentialRoad);
  Turn turn = {};
};

// The points live in a local vector that ends with this function, so the segment has to hold its
// own copy of what the view shows. The turn time is passed as 0.0, which makes the segment's Time
// equal to spec.time. Each segment carries the same instruction text, so a test can tell whether
// merging clears it.
std::shared_ptr<RouteSegment> MakeSegment(const TSegmentSpec& spec) {
  std::vector<OutlinePoint> points;
  for (auto [x, y] : spec.points) points.emplace_back(x, y);
  return std::make_shared<RouteSegment>(spec.featureInfo, String(spec.name), String(spec.ref), String("towards"),
                                        spec.distance, spec.time, 0.0, ContourView(points.data(), points.size(), false),
                                        spec.section, spec.turn, String("online text"));
}

// A route of the segments, with totals and path as a router makes them.
Route MakeRoute(std::initializer_list<TSegmentSpec> specs) {
  Route route(RouteProfile(RouteProfileType::Car), nullptr);
  for (const TSegmentSpec& spec : specs) {
    route.Segments.push_back(MakeSegment(spec));
    route.Distance += spec.distance;
    route.Time += spec.time;
    // A joining point is offered twice, as the end of one segment and the start of the next.
    // ThreeSegments passes 2 + 3 + 2 = 7 points, yet the geometry test expects 5 in the path, so
    // this relies on AppendPoint dropping a point equal to the last one.
    for (auto [x, y] : spec.points) route.Path.AppendPoint(OutlinePoint(x, y));
  }
  return route;
}

// Fields other than these three keep their defaults; a test that needs a junction name, an exit
// number or the turn-off flag sets it on the returned turn.
Turn MakeTurn(TurnType type, bool continues = false, RoundaboutState roundabout = RoundaboutState::None) {
  Turn turn;
  turn.Type = type;
  turn.Continue = continues;
  turn.Roundabout = roundabout;
  return turn;
}

// Three segments along the x axis, 100 m (3200 map units) each, the second
// bending up: 10 s, 20 s, 30 s.
Route ThreeSegments() {
  // With 3200 units to 100 m, one metre is 32 units. The middle segment has two lines of 1600
  // units, 50 m each, and the third segment starts section 1. The expected positions further down
  // are worked out from these numbers, so a change here has to be carried through to them.
  return MakeRoute({{{{0, 0}, {3200, 0}}, 0, 100, 10},
                    {{{3200, 0}, {4800, 0}, {4800, 1600}}, 0, 100, 20},
                    {{{4800, 1600}, {8000, 1600}}, 1, 100, 30}});
}

}  // namespace

TEST(RouteTest, SegmentConstructorCopiesAndAddsTheTurnTime) {
  // The first point is repeated on purpose: three points must come out, so the constructor may not
  // drop duplicates the way the route's path does.
  const std::vector<Point> points = {{1, 2}, {1, 2}, {5, 6}};
  Turn turn = MakeTurn(TurnType::Left);
  turn.JunctionName = String("Cross");
  const RouteSegment s(RoadInfo(KPrimaryRoad), String("High Street"), String("A1"), String("North"), 250, 30, 4,
                       ContourView(points.data(), points.size(), true), 2, turn, String("Turn left"));
  // The driving time of 30 s and the turn time of 4 s are summed into Time, while TurnTime still
  // holds the 4 s on its own.
  EXPECT_EQ(s.Time, 34);
  EXPECT_EQ(s.TurnTime, 4);
  EXPECT_EQ(s.Path.Points(), 3u) << "points are copied as they are";
  EXPECT_TRUE(s.Path.Closed());
  EXPECT_EQ(s.Section, 2);
  EXPECT_EQ(s.Turn.JunctionName, "Cross");
  EXPECT_EQ(s.Destination, "North");
  EXPECT_EQ(s.Instructions, "Turn left");
}

TEST(RouteTest, WaypointsAreTheStartsOfSectionsAndTheEnd) {
  const Route route = MakeRoute({{{{0, 0}, {10, 0}}, 0},
                                 {{{10, 0}, {20, 0}}, 0},
                                 {{{20, 0}, {30, 5}}, 1},
                                 {{{30, 5}, {40, 5}}, 2},
                                 {{{40, 5}, {50, 9}}, 2}});
  // Five segments in three sections give four waypoints: the first point of sections 0, 1 and 2,
  // then the last point of the route. The second and fifth segments continue a section and add no
  // start of their own.
  EXPECT_EQ(route.RoutePoints(), (std::vector<Point>{{0, 0}, {20, 0}, {30, 5}, {50, 9}}));
  EXPECT_TRUE(MakeRoute({}).RoutePoints().empty());
  // Section 1 begins with a segment that has no points, so there is no start to report for it. The
  // query must fail with an error instead of returning a list that is one waypoint short.
  const Route broken = MakeRoute({{{{0, 0}, {10, 0}}, 0}, {{}, 1}});
  EXPECT_EQ(ErrorOf([&] { broken.RoutePoints(); }), KErrorCorrupt);
}

TEST(RouteTest, PositionAtDistanceAndTime) {
  const Route route = ThreeSegments();
  struct Case {
    const char* name;
    RoutePositionInfo info;
    int32_t segment;
    int32_t line;
    PointFP point;
    double along;
    double time;
    double heading;
  };
  const double up = std::numbers::pi / 2;
  // Positions are interpolated within the segment. At 175 m, 75 m of the second segment are used:
  // 50 m on its first line, then 25 m or 800 units up the second, giving (4800, 800) and 10 + 20 *
  // 0.75 = 25 s. At 45 s, 15 of the third segment's 30 s have passed, which is 50 m into it and
  // 250 m along. Values outside the route are clamped to its start or to its end at 300 m and 60
  // s.
  const Case cases[] = {
      {"before the start", route.PointAtDistance(-5), 0, 0, {0, 0}, 0, 0, 0},
      {"on the first segment", route.PointAtDistance(25), 0, 0, {800, 0}, 25, 2.5, 0},
      {"round the bend", route.PointAtDistance(175), 1, 1, {4800, 800}, 175, 25, up},
      {"beyond the end", route.PointAtDistance(1e9), 2, 0, {8000, 1600}, 300, 60, 0},
      {"at a time", route.PointAtTime(45), 2, 0, {6400, 1600}, 250, 45, 0},
      {"before time", route.PointAtTime(-1), 0, 0, {0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.info.SegmentIndex, c.segment) << c.name;
    EXPECT_EQ(c.info.LineIndex, c.line) << c.name;
    EXPECT_NEAR(c.info.NearestPoint.x, c.point.x, 1e-9) << c.name;
    EXPECT_NEAR(c.info.NearestPoint.y, c.point.y, 1e-9) << c.name;
    EXPECT_NEAR(c.info.DistanceAlongRoute, c.along, 1e-9) << c.name;
    EXPECT_NEAR(c.info.TimeAlongRoute, c.time, 1e-9) << c.name;
    // The point is computed on the route itself, so its distance from the route is exactly zero
    // and needs no tolerance.
    EXPECT_EQ(c.info.DistanceFromRoute, 0) << c.name;
    EXPECT_NEAR(c.info.Heading, c.heading, 1e-12) << c.name;
  }
  const RoutePositionInfo far = route.PointAtDistance(1e9);
  // The values along the segment count from the start of the last segment, so the clamped end is
  // 100 m and 30 s here against 300 m and 60 s along the route.
  EXPECT_NEAR(far.DistanceAlongSegment, 100, 1e-9);
  EXPECT_NEAR(far.TimeAlongSegment, 30, 1e-9);

  // A segment of one point has no line: its line index stays 0.
  const Route single = MakeRoute({{{{7, 7}}, 0, 0, 0}});
  // Distance and time of this segment are both zero, so there is no length to interpolate over.
  // The position has to be the one point itself, with heading 0.
  const RoutePositionInfo onPoint = single.PointAtDistance(0);
  EXPECT_EQ(onPoint.SegmentIndex, 0);
  EXPECT_EQ(onPoint.LineIndex, 0);
  EXPECT_EQ(onPoint.NearestPoint, PointFP(7, 7));
  EXPECT_EQ(onPoint.Heading, 0);
  EXPECT_EQ(single.NearestSegment(Point(7, 10), 0, 0).LineIndex, 0);

  // An empty route gives a position with segment index -1 and zeros elsewhere, not an error. Code
  // that uses the index to reach into Segments has to check for -1 first.
  for (const RoutePositionInfo& none : {MakeRoute({}).PointAtDistance(10), MakeRoute({}).PointAtTime(0)}) {
    EXPECT_EQ(none.SegmentIndex, -1);
    EXPECT_EQ(none.LineIndex, 0);
    EXPECT_EQ(none.NearestPoint, PointFP(0, 0));
    EXPECT_EQ(none.DistanceAlongRoute, 0);
    EXPECT_EQ(none.Heading, 0);
  }
}

TEST(RouteTest, NearestSegmentWeighsTheExpectedDistance) {
  // Out along y = 0 and back along y = 640 (20 m away): a point at y = 320
  // is 10 m from both ways, 100 m from the start and 300 m along.
  const Route loop = MakeRoute(
      {{{{0, 0}, {6400, 0}}, 0, 200, 20}, {{{6400, 0}, {6400, 640}}, 0, 20, 2}, {{{6400, 640}, {0, 640}}, 1, 200, 20}});
  // The way out passes this point 100 m along the route, the way back at 200 + 20 + 100 = 320 m.
  // Both are 10 m away, so the expected distance alone decides between them, at 0.002 per metre
  // before it and 0.001 per metre after it.
  const Point middle(3200, 320);
  struct Case {
    const char* name;
    int section;
    double expected;
    int32_t segment;
  };
  const Case cases[] = {
      // 110 m before the expected point costs 0.22, 110 m after it 0.11.
      {"as far before as after", 0, 210, 2},
      // The way out is nearer the expected point (90 m before, 130 m
      // after), yet costs more: 0.18 against 0.13.
      {"before counts double", 0, 190, 2},
      // 50 m before costs 0.10, 170 m after costs 0.17.
      {"nearer before", 0, 150, 0},
      {"no earlier section", 1, 0, 2},
  };
  // The last case expects 0 m, which would favour the way out, but asking for section 1 rules out
  // the first two segments. The reported distance stays the real 10 m in each case: the weight
  // affects the choice, not the result.
  for (const Case& c : cases) {
    const RoutePositionInfo info = loop.NearestSegment(middle, c.section, c.expected);
    EXPECT_EQ(info.SegmentIndex, c.segment) << c.name;
    EXPECT_NEAR(info.DistanceFromRoute, 10, 1e-9) << c.name;
  }
  // Both passes lie far before an expected distance of 1e6, and the way back is 220 m closer to
  // it, so it wins. Its time is 20 + 2 + half of 20 = 32 s, and its heading is pi because the line
  // runs towards negative x.
  const RoutePositionInfo back = loop.NearestSegment(middle, 0, 1e6);
  EXPECT_EQ(back.SegmentIndex, 2);
  EXPECT_NEAR(back.DistanceAlongRoute, 320, 1e-9);
  EXPECT_NEAR(back.DistanceAlongSegment, 100, 1e-9);
  EXPECT_NEAR(back.TimeAlongRoute, 32, 1e-9);
  EXPECT_EQ(back.NearestPoint, PointFP(3200, 640));
  EXPECT_NEAR(back.Heading, std::numbers::pi, 1e-12);

  // The heading is that of the line holding the nearest point, not of the
  // segment's first line.
  const Route bend = ThreeSegments();
  // The point lies 100 units to the right of the upright line at x = 4800 and 600 units below the
  // third segment, so the nearest point is (4800, 1000) on the second line of segment 1.
  const RoutePositionInfo info = bend.NearestSegment(Point(4900, 1000), 0, 0);
  EXPECT_EQ(info.SegmentIndex, 1);
  EXPECT_EQ(info.LineIndex, 1);
  EXPECT_EQ(info.NearestPoint, PointFP(4800, 1000));
  EXPECT_NEAR(info.Heading, std::numbers::pi / 2, 1e-12);
  EXPECT_EQ(MakeRoute({}).NearestSegment(Point(0, 0), 0, 0).SegmentIndex, -1);
}

TEST(RouteTest, GeometryInMapUnitsAndDegrees) {
  Route route = ThreeSegments();
  const Geometry mapUnits = route.Geometry();
  ASSERT_EQ(mapUnits.contours.size(), 1u);
  EXPECT_EQ(mapUnits.contours[0].size(), 5u);
  EXPECT_EQ(mapUnits.coordType, CoordType::Map);
  EXPECT_FALSE(mapUnits.closed);

  Result result;
  // Without a projection the call reports the error through the result and still returns the
  // geometry, unchanged in map units. A caller that ignores the result can tell the two apart by
  // coordType.
  const Geometry unconverted = route.GeometryInDegrees(result);
  EXPECT_EQ(result, KErrorNoProjection);
  EXPECT_EQ(unconverted.coordType, CoordType::Map);
  EXPECT_EQ(unconverted.contours[0][1].x, 3200);

  route.Projection = std::make_shared<Projection>(String(KWebMercatorDefinition));
  // The same result object still holds the error of the call before, so this also checks that
  // success overwrites it.
  const Geometry degrees = route.GeometryInDegrees(result);
  EXPECT_EQ(result, KErrorNone);
  EXPECT_EQ(degrees.coordType, CoordType::Degree);
  // 100 m east of the origin on the sphere of radius 6378137 m.
  EXPECT_NEAR(degrees.contours[0][1].x, 100 / 6378137.0 * 180 / std::numbers::pi, 1e-12);
  EXPECT_NEAR(degrees.contours[0][1].y, 0, 1e-12);
}

TEST(RouteTest, TollDistance) {
  const Route route = MakeRoute({{{{0, 0}, {1, 0}}, 0, 120, 0, "", "", RoadInfo(KMotorwayType, FeatureInfo::KToll)},
                                 {{{1, 0}, {2, 0}}, 0, 80},
                                 {{{2, 0}, {3, 0}}, 0, 30, 0, "", "", RoadInfo(KTrunkRoad, FeatureInfo::KToll)}});
  // The tolled motorway and the tolled trunk road count, 120 + 30 = 150 m; the 80 m without the
  // toll bit are left out. The road type plays no part.
  EXPECT_EQ(route.TollRoadDistance(), 150);
}

TEST(RouteTest, CopyWithoutRestrictedSegments) {
  // Private segments sit at both ends, the case where the copy gets a new start and a new end. The
  // third segment has one of the three private bits, which shows that a segment is dropped when
  // all three are set and not for a single one.
  Route route =
      MakeRoute({{{{0, 0}, {10, 0}}, 0, 10, 1, "", "", RoadInfo(KServiceRoad, KPrivate)},
                 {{{10, 0}, {20, 0}, {20, 10}}, 0, 20, 2},
                 {{{20, 10}, {30, 10}}, 1, 10, 1, "", "", RoadInfo(KServiceRoad, FeatureInfo::KNoMotorVehicles)},
                 {{{30, 10}, {30, 20}}, 1, 10, 1, "", "", RoadInfo(KServiceRoad, KPrivate)}});
  // These stretches lead to the ends of the original route. Once the first and last segments are
  // gone they no longer join the copy, so both distances must be back at 0 there.
  route.StartPathToJunction.Distance = 5;
  route.EndPathToJunction.Distance = 6;
  route.Projection = std::make_shared<Projection>(String(KWebMercatorDefinition));
  const std::unique_ptr<Route> copy = route.CopyWithoutRestrictedSegments();
  ASSERT_EQ(copy->Segments.size(), 2u);
  // Pointers are compared here, not contents. A change made through a segment of the copy
  // therefore shows in the original route too.
  EXPECT_EQ(copy->Segments[0], route.Segments[1]) << "kept segments are shared";
  EXPECT_EQ(copy->Segments[1], route.Segments[2]) << "closed to motor vehicles alone is not private";
  // The totals are those of the kept segments, 20 + 10 m and 2 + 1 s, and the path is likewise
  // built from them with the joining point (20, 10) once.
  EXPECT_EQ(copy->Distance, 30);
  EXPECT_EQ(copy->Time, 3);
  EXPECT_EQ(copy->Path.PointVector(), (std::vector<Point>{{10, 0}, {20, 0}, {20, 10}, {30, 10}}));
  EXPECT_EQ(copy->StartPathToJunction.Distance, 0);
  EXPECT_EQ(copy->EndPathToJunction.Distance, 0);
  EXPECT_EQ(copy->Projection, route.Projection);
  EXPECT_EQ(copy->Profile, route.Profile);

  // When the first kept segment has no points, the next one gives the
  // path its start.
  const Route gap = MakeRoute({{{{0, 0}, {10, 0}}, 0, 10, 1, "", "", RoadInfo(KServiceRoad, KPrivate)},
                               {{}, 0, 0, 0},
                               {{{10, 0}, {20, 0}}, 0, 10, 1}});
  EXPECT_EQ(gap.CopyWithoutRestrictedSegments()->Path.PointVector(), (std::vector<Point>{{10, 0}, {20, 0}}));

  const std::unique_ptr<Route> whole = ThreeSegments().CopyWithoutRestrictedSegments();
  EXPECT_EQ(whole->Path.PointVector(), ThreeSegments().Path.PointVector());
  Route open = ThreeSegments();
  open.StartPathToJunction.Distance = 5;
  open.EndPathToJunction.Distance = 6;
  // Nothing is removed from this route, so its ends are unchanged and the stretches to the
  // junctions must be kept, unlike in the copy above.
  EXPECT_EQ(open.CopyWithoutRestrictedSegments()->StartPathToJunction.Distance, 5);
  EXPECT_EQ(open.CopyWithoutRestrictedSegments()->EndPathToJunction.Distance, 6);
}

TEST(RouteTest, MergeKeepsOnlyWhatBothSegmentsShare) {
  // The first segment is the same in each case, Main Street with ref B12. The table varies the
  // second: its name, its ref and the roundabout state of its turn.
  struct Case {
    const char* name;
    const char* nameB;
    const char* refB;
    RoundaboutState roundabout;
    const char* mergedName;
    const char* mergedRef;
  };
  const Case cases[] = {
      {"same road", "Main Street", "B12", RoundaboutState::None, "Main Street", "B12"},
      {"another name", "Side Street", "B12", RoundaboutState::None, "", "B12"},
      {"another ref", "Main Street", "", RoundaboutState::None, "Main Street", ""},
      {"roundabout part keeps both", "Circus", "", RoundaboutState::Continue, "Main Street", "B12"},
  };
  // Name and ref are judged separately: a difference in one blanks that one and leaves the other.
  // When the second segment is a continuing roundabout part, its own name and ref are ignored, so
  // Main Street and B12 survive Circus and an empty ref.
  for (const Case& c : cases) {
    const auto a = MakeSegment({{{0, 0}, {10, 0}}, 0, 10, 1, "Main Street", "B12"});
    const auto b = MakeSegment({{{10, 0}, {10, 10}},
                                0,
                                5,
                                2,
                                c.nameB,
                                c.refB,
                                RoadInfo(KPath),
                                MakeTurn(TurnType::Left, false, c.roundabout)});
    // Merge changes its first argument, so it works on a copy; the original is needed below to
    // show that road and turn still come from the first segment.
    RouteSegment merged = *a;
    RouteSegment::Merge(merged, *b);
    EXPECT_EQ(merged.Name, c.mergedName) << c.name;
    EXPECT_EQ(merged.Ref, c.mergedRef) << c.name;
    EXPECT_EQ(merged.Distance, 15) << c.name;
    EXPECT_EQ(merged.Time, 3) << c.name;
    EXPECT_EQ(merged.Path.Points(), 3u) << c.name << ": the joining point once";
    // Both segments hold the same text, and it is cleared all the same: instructions written for
    // one segment do not describe the merged one.
    EXPECT_TRUE(merged.Instructions.IsEmpty()) << c.name;
    EXPECT_EQ(merged.FeatureInfo, a->FeatureInfo) << c.name;
    EXPECT_EQ(merged.Turn.Type, a->Turn.Type) << c.name;
  }
}

TEST(RouteTest, SegmentsMergeIntoInstructionSteps) {
  const FeatureInfo residential = RoadInfo(KResidentialRoad);
  const FeatureInfo primary = RoadInfo(KPrimaryRoad);
  struct Case {
    const char* name;
    Route route;
    // The lengths add up to the number of segments in the route, since each segment belongs to
    // exactly one step.
    std::vector<size_t> stepLengths;  // segments in each step
  };
  // The cases also show which rule wins. A new section splits even with the same name and the
  // continue flag set. In the last case the third segment is named A like the first, yet starts a
  // step: joining A with X leaves no shared name, and B2 differs from B1.
  Case cases[] = {
      {"unnamed: ahead merges, a bend does not",
       MakeRoute({{{{0, 0}, {1, 0}}},
                  {{{1, 0}, {2, 0}}, 0, 0, 0, "", "", residential, MakeTurn(TurnType::Ahead)},
                  {{{2, 0}, {3, 1}}, 0, 0, 0, "", "", residential, MakeTurn(TurnType::BearLeft)}}),
       {2, 1}},
      {"continue flag merges whatever the name",
       MakeRoute({{{{0, 0}, {1, 0}}, 0, 0, 0, "A"},
                  {{{1, 0}, {2, 0}}, 0, 0, 0, "B", "", residential, MakeTurn(TurnType::Right, true)}}),
       {1 + 1}},
      {"same name, other road type: a step per road type, joined by name",
       MakeRoute(
           {{{{0, 0}, {1, 0}}, 0, 0, 0, "A"}, {{{1, 0}, {2, 0}}, 0, 0, 0, "A", "", primary, MakeTurn(TurnType::Left)}}),
       {2}},
      {"another section always starts a step",
       MakeRoute({{{{0, 0}, {1, 0}}, 0, 0, 0, "A"},
                  {{{1, 0}, {2, 0}}, 1, 0, 0, "A", "", residential, MakeTurn(TurnType::Ahead, true)}}),
       {1, 1}},
      {"same ref joins, another ref does not",
       MakeRoute({{{{0, 0}, {1, 0}}, 0, 0, 0, "A", "B1"},
                  {{{1, 0}, {2, 0}}, 0, 0, 0, "X", "B1", residential, MakeTurn(TurnType::Left)},
                  {{{2, 0}, {3, 0}}, 0, 0, 0, "A", "B2", residential, MakeTurn(TurnType::Left)}}),
       {2, 1}},
  };
  for (Case& c : cases) {
    std::vector<size_t> lengths;
    size_t index = 0;
    while (index < c.route.Segments.size()) {
      const size_t start = index;
      // The index goes in as the first segment of a step and comes out one past its last. The loop
      // ends because each call moves it forward by at least one segment.
      RouteSegment::MergeRouteSegments(c.route, index);
      lengths.push_back(index - start);
    }
    EXPECT_EQ(lengths, c.stepLengths) << c.name;
  }

  // A turn off at a named junction is a step of its own.
  Turn turnOff = MakeTurn(TurnType::BearRight);
  turnOff.TurnOff = true;
  Route junction =
      MakeRoute({{{{0, 0}, {1, 0}}, 0, 0, 0, "A"}, {{{1, 0}, {2, 0}}, 0, 0, 0, "A", "", residential, turnOff}});
  // The ref is set on the segment because the route holds its own copy of the turn; changing
  // turnOff at this point would have no effect.
  junction.Segments[1]->Turn.JunctionRef = String("12");
  size_t index = 0;
  RouteSegment::MergeRouteSegments(junction, index);
  // Both segments are named A and would otherwise join, so the step ending after one segment is
  // due to the turn off at the junction.
  EXPECT_EQ(index, 1u);
  // Index 2 equals the number of segments, so one past the end is already refused. The assignment
  // yields index itself, which lets it be set and passed by reference in one expression.
  EXPECT_EQ(ErrorOf([&] { RouteSegment::MergeRouteSegments(junction, index = 2); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { RouteSegment::MergeRouteSegmentsHelper(junction, index = 5); }), KErrorInvalidArgument);
}

TEST(RouteTest, RoundaboutBecomesOneStepWithTheLeavingRoad) {
  const FeatureInfo ring = RoadInfo(KPrimaryRoad, FeatureInfo::KRoundabout);
  const FeatureInfo leaving = RoadInfo(KSecondaryRoad);
  Turn exit = MakeTurn(TurnType::Right, false, RoundaboutState::Exit);
  exit.ExitNumber = 2;
  // The approach and the road named Other frame the roundabout, so a step that reaches too far in
  // either direction shows up in the index, the distance or the points.
  const Route route = MakeRoute(
      {{{{0, 0}, {10, 0}}, 0, 10, 1, "Approach"},
       {{{10, 0}, {15, 5}}, 0, 7, 1, "Circus", "", ring, MakeTurn(TurnType::BearLeft, false, RoundaboutState::Enter)},
       {{{15, 5}, {10, 10}}, 0, 7, 1, "Circus", "", ring, MakeTurn(TurnType::Ahead, false, RoundaboutState::Continue)},
       {{{10, 10}, {5, 5}}, 0, 7, 1, "Circus", "", ring, exit},
       {{{5, 5}, {0, 20}}, 0, 50, 5, "Mill Lane", "B3", leaving, MakeTurn(TurnType::Right)},
       {{{0, 20}, {0, 30}}, 0, 10, 1, "Mill Lane", "B3", leaving, MakeTurn(TurnType::Left)},
       {{{0, 30}, {9, 30}}, 0, 10, 1, "Other", "", leaving, MakeTurn(TurnType::Left)}});
  size_t index = 1;
  // The helper does the first stage alone: segments 1 to 3 become one group that still carries the
  // name of the ring.
  const RouteSegment group = RouteSegment::MergeRouteSegmentsHelper(route, index);
  EXPECT_EQ(index, 4u) << "the roundabout group takes the continue and exit parts";
  EXPECT_EQ(group.Name, "Circus");

  // The helper call moved the index to 4, so it has to go back to the entering segment before the
  // whole merge is tried.
  index = 1;
  const RouteSegment step = RouteSegment::MergeRouteSegments(route, index);
  EXPECT_EQ(index, 6u) << "the roundabout, the road leaving it and its continuation by ref";
  EXPECT_EQ(step.Name, "Mill Lane");
  EXPECT_EQ(step.Ref, "B3");
  // Name, ref and road all come from the leaving road, where a plain merge of Circus with Mill
  // Lane would have blanked the name and kept the ring's road.
  EXPECT_EQ(step.FeatureInfo, leaving);
  EXPECT_EQ(step.Turn.Roundabout, RoundaboutState::Enter) << "the step keeps the entering turn";
  EXPECT_EQ(step.Distance, 7 + 7 + 7 + 50 + 10);
  // Five segments of two points each share four joining points, so 10 - 4 = 6 remain.
  EXPECT_EQ(step.Path.Points(), 6u);
}

TEST(RouteTest, IteratorNeedsARoute) {
  EXPECT_EQ(ErrorOf([] { RouteIterator iterator(nullptr); }), KErrorInvalidArgument);
  const auto route = std::make_shared<Route>(ThreeSegments());
  RouteIterator iterator(route);
  EXPECT_EQ(iterator.Iterator.Position(), Point(0, 0));
  // Forward takes map units, not metres: 50 m at 32 units per metre is 1600, half of the first
  // segment.
  EXPECT_TRUE(iterator.Iterator.Forward(50 * 32));
  EXPECT_EQ(iterator.Iterator.Position(), Point(1600, 0));
}
