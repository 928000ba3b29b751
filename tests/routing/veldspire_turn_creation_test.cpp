// Turn creation: the arms of a junction from the roads of in-memory and
// VDM1 maps, the arriving and leaving arms found by the route's geometry,
// junction names and traffic lights, routers' overrides, and the cache of
// tiles' roads and junction points, with its loads counted, its following
// of the map set and its behaviour when a database fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_junction_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_router.h"
#include "routing/veldspire_turn_classification.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_road_writer.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::ErrorOf;
using VeldspireTest::MapFeature;
using VeldspireTest::RoadListRouter;
using VeldspireTest::RoadMapSpec;
using VeldspireTest::RoadWord;

namespace {

constexpr double KHalfTurnRadians = std::numbers::pi;
constexpr uint32_t KArmResidential = 10;
constexpr uint32_t KArmService = 12;
// The words of arms that come from the route alone.
const uint32_t KUnknownRoute = FeatureInfo(FeatureType(31)).RawValue();
const uint32_t KGenericRoad = FeatureInfo(FeatureType(22)).RawValue();

// The junction most cases analyse, and its roads: Main Street passes
// through it west to east, Side Road ends there from the north, and Loop
// Lane passes through it from the south-west to the south-east and comes
// back to end there from the south.
const Point J(40000, 40000);
const MapFeature KMain{"Main Street", {{10000, 40000}, J, {64000, 40000}}, {}, RoadWord(KArmResidential)};
const MapFeature KSide{"Side Road", {{40000, 64000}, J}, {}, RoadWord(KArmResidential)};
const MapFeature KLoop{"Loop Lane", {{20000, 20000}, J, {60000, 20000}, {40000, 10000}, J}, {}, RoadWord(KArmService)};
// Long roads that cross the tile diagonally, with no point near the
// junction: one through it, one passing it at the corner of the rectangle
// a road must meet (a map unit off on each axis), one just beyond.
const MapFeature KThrough{"Through Road", {{10000, 10000}, {64000, 64000}}, {}, RoadWord(KArmResidential)};
const MapFeature KCorner{"Corner Road", {{10000, 10002}, {64000, 64002}}, {}, RoadWord(KArmResidential)};
const MapFeature KBeside{"Beside Road", {{10000, 10003}, {64000, 64003}}, {}, RoadWord(KArmResidential)};
// Route geometry arriving from the west or leaving to the north or east
// along the roads, and off them.
const std::vector<Point> KFromWest = {{10000, 40000}, J};
const std::vector<Point> KFromNorth = {{40000, 64000}, J};
const std::vector<Point> KToNorth = {J, {40000, 64000}};
const std::vector<Point> KToEast = {J, {64000, 40000}};
const std::vector<Point> KToWest = {J, {10000, 40000}};
const std::vector<Point> KFromOffRoad = {{30000, 50000}, J};
const std::vector<Point> KToOffRoad = {J, {50000, 60000}};

// The junction and traffic-light points of the map.
MapFeature Junction(const char* label, Point at, std::vector<std::string> attributes = {}) {
  return {label, {at}, std::move(attributes), FeatureInfo(ThreeLetterFeatureType("jct")).RawValue()};
}
MapFeature TrafficLight(Point at) { return {"", {at}, {}, FeatureInfo(ThreeLetterFeatureType("trf")).RawValue()}; }

std::unique_ptr<CMapDataBase> MakeMap(int kind, const RoadMapSpec& spec) {
  return kind == 0 ? VeldspireTest::MemoryRoadMapFrom(spec) : VeldspireTest::Vdm1RoadMapFrom(spec, 64);
}
const char* KindName(int kind) { return kind == 0 ? "in-memory" : "VDM1"; }

struct TurnResult {
  Turn turn;
  TJunctionInfo junction;
  const MapObject* leaving = nullptr;
};

TurnResult CreateTurnAt(CRouter& router, const Point& junction, const std::vector<Point>* previous,
                        const std::vector<Point>& next, const CRouter::TSplitPoints* splitPoints = nullptr,
                        const CRouter::TurnContextOverrides* overrides = nullptr) {
  TurnResult result;
  const ContourView previousView = previous ? ContourView(previous->data(), previous->size(), false) : ContourView();
  router.CreateTurn(result.turn, result.junction, junction, previous ? &previousView : nullptr,
                    ContourView(next.data(), next.size(), false), &result.leaving, splitPoints, overrides);
  return result;
}

std::string Label(const MapObject* object) {
  return object ? String(object->Label()).CreateUtf8String() : std::string("(none)");
}

TEST(TurnCreationTest, ArmsOfTheRoadsAtTheJunction) {
  struct Case {
    const char* name;
    std::vector<MapFeature> roads;
    const std::vector<Point>* previous;
    const std::vector<Point>* next;
    uint32_t choices;
    uint32_t left;
    uint32_t right;
    uint32_t arriving;  // the junction info's words
    uint32_t leaving;
    const char* leavingRoad;
  };
  const uint32_t road = RoadWord(KArmResidential);
  const Case cases[] = {
      {"a road through the junction gives two arms", {KMain}, &KFromWest, &KToEast, 1, 0, 0, road, road, "Main Street"},
      {"a road ending there gives one", {KMain, KSide}, &KFromWest, &KToEast, 2, 1, 0, road, road, "Main Street"},
      {"turning into the road that ends there",
       {KMain, KSide},
       &KFromWest,
       &KToNorth,
       2,
       0,
       1,
       road,
       road,
       "Side Road"},
      {"a road visiting twice gives arms at each visit",
       {KMain, KLoop},
       &KFromWest,
       &KToEast,
       4,
       0,
       3,
       road,
       road,
       "Main Street"},
      {"every road", {KMain, KSide, KLoop}, &KFromWest, &KToNorth, 5, 0, 4, road, road, "Side Road"},
      {"arriving off the roads adds an arm of unknown route",
       {KMain, KSide, KLoop},
       &KFromOffRoad,
       &KToEast,
       6,
       1,
       4,
       KUnknownRoute,
       road,
       "Main Street"},
      {"leaving off the roads adds an arm of the generic road",
       {KMain, KSide, KLoop},
       &KFromWest,
       &KToOffRoad,
       6,
       1,
       4,
       road,
       KGenericRoad,
       "(none)"},
      {"neither arm among the roads leaves the route's two",
       {KMain, KSide, KLoop},
       &KFromOffRoad,
       &KToOffRoad,
       1,
       0,
       0,
       KUnknownRoute,
       KGenericRoad,
       "(none)"},
      {"no roads at all", {}, &KFromWest, &KToEast, 1, 0, 0, KUnknownRoute, KGenericRoad, "(none)"},
      {"the only road leaves even off its geometry",
       {KSide},
       &KFromWest,
       &KToEast,
       1,
       0,
       0,
       KUnknownRoute,
       road,
       "Side Road"},
      {"a road meeting the junction between its points",
       {KThrough},
       &KFromWest,
       &KToEast,
       1,
       0,
       0,
       KUnknownRoute,
       road,
       "Through Road"},
      {"a road touching the corner of the junction's rectangle",
       {KCorner},
       &KFromWest,
       &KToEast,
       1,
       0,
       0,
       KUnknownRoute,
       road,
       "Corner Road"},
      {"a road passing just beyond it",
       {KBeside},
       &KFromWest,
       &KToEast,
       1,
       0,
       0,
       KUnknownRoute,
       KGenericRoad,
       "(none)"},
      {"turning back along the arriving road",
       {KMain, KSide, KLoop},
       &KFromWest,
       &KToWest,
       6,
       0,
       5,
       road,
       road,
       "Main Street"},
  };
  for (int kind = 0; kind < 2; kind++) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + ", " + KindName(kind);
      RoadMapSpec spec;
      spec.roads = c.roads;
      RoadListRouter router(VeldspireTest::RoadMap(MakeMap(kind, spec)));
      const TurnResult r = CreateTurnAt(router, J, c.previous, *c.next);
      EXPECT_EQ(r.junction.Choices, c.choices) << name;
      EXPECT_EQ(r.junction.LeftAlternatives, c.left) << name;
      EXPECT_EQ(r.junction.RightAlternatives, c.right) << name;
      EXPECT_EQ(r.junction.ArrivingRouteInfo, c.arriving) << name;
      EXPECT_EQ(r.junction.LeavingRouteInfo, c.leaving) << name;
      EXPECT_EQ(Label(r.leaving), c.leavingRoad) << name;
      EXPECT_FALSE(r.junction.TrafficLight) << name;
      // The turn itself is the route builder's; only its junction texts are
      // written here.
      EXPECT_EQ(r.turn.Type, TurnType::None) << name;
      EXPECT_TRUE(r.turn.JunctionName.IsEmpty()) << name;
    }
  }
}

TEST(TurnCreationTest, ArmsAreMeasuredAwayFromTheJunction) {
  // A U-turn: the route arrives and leaves by the same arm, which needs two
  // arms of its own; the angle between them is a whole reversal.
  const uint32_t road = RoadWord(KArmResidential);
  // Roads that bend within 10 m of the junction are measured further out;
  // a road shorter than 10 m is measured to its end.
  const MapFeature bent{"Bent Road", {J, {40100, 40100}, {50000, 40000}}, {}, road};
  const MapFeature stub{"Stub", {J, {40100, 40100}}, {}, road};
  const MapFeature west{"West Road", {{10000, 40000}, J}, {}, road};
  // One-way roads: along the geometry the arm can be driven away, against
  // it not, and the other way round for a road stored backwards.
  const MapFeature oneWayOut{"One Way Out", {J, {40000, 64000}}, {}, RoadWord(KArmResidential, FeatureInfo::KOneWay)};
  const MapFeature oneWayIn{"One Way In",
                            {J, {40000, 10000}},
                            {},
                            RoadWord(KArmResidential, FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward)};
  struct Case {
    const char* name;
    std::vector<MapFeature> roads;
    std::vector<Point> previous;
    std::vector<Point> next;
    double absTurnAngle;
    uint32_t choices;
  };
  const Case cases[] = {
      {"turning back", {KMain}, KFromWest, KToWest, KHalfTurnRadians, 2},
      {"straight on past a bend near the junction", {west, bent}, KFromWest, {J, {40100, 40100}, {50000, 40000}}, 0, 1},
      {"onto a road shorter than 10 m", {west, stub}, KFromWest, {J, {40100, 40100}}, KHalfTurnRadians / 4, 1},
      {"a one-way road leaving counts as a choice", {KMain, oneWayOut}, KFromWest, KToEast, 0, 2},
      {"a one-way road arriving does not", {KMain, oneWayIn}, KFromWest, KToEast, 0, 1},
  };
  for (int kind = 0; kind < 2; kind++) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + ", " + KindName(kind);
      RoadMapSpec spec;
      spec.roads = c.roads;
      RoadListRouter router(VeldspireTest::RoadMap(MakeMap(kind, spec)));
      TurnResult r;
      ASSERT_EQ(ErrorOf([&] { r = CreateTurnAt(router, J, &c.previous, c.next); }), KErrorNone) << name;
      EXPECT_NEAR(r.junction.AbsTurnAngle, c.absTurnAngle, 1e-6) << name;
      EXPECT_EQ(r.junction.Choices, c.choices) << name;
      EXPECT_EQ(r.junction.LeavingRouteInfo, RoadWord(KArmResidential)) << name;
    }
  }
}

TEST(TurnCreationTest, ControlPointsAndSplitPoints) {
  // A road through the junction's position with a control point there does
  // not meet the junction: it adds no arm. The in-memory map keeps curves.
  RoadMapSpec spec;
  spec.roads = {KMain};
  std::unique_ptr<CMapDataBase> db = VeldspireTest::MemoryRoadMapFrom(spec);
  Outline curve;
  Contour& contour = curve.AppendContour();
  contour.AppendPoint(OutlinePoint(40000, 10000));
  contour.AppendPoint(OutlinePoint(40000, 40000, PointType::Quadratic));
  contour.AppendPoint(OutlinePoint(40000, 64000));
  FeatureInfo word;
  word.SetField(FeatureInfo::Field::RawValue, RoadWord(KArmResidential));
  uint64_t id = 0;
  db->GetWritableDataBaseInterface()->InsertMapObject(MapObjectType::Line, String(VeldspireTest::KRoadLayer), curve,
                                                      String("Curve"), word, id, false);
  {
    RoadListRouter router(VeldspireTest::RoadMap(std::move(db)));
    ASSERT_EQ(router.Roads().size(), 2u);
    const TurnResult r = CreateTurnAt(router, J, &KFromWest, KToEast);
    EXPECT_EQ(r.junction.Choices, 1u);
    // Nor does a route geometry whose point at the junction is a control
    // point start there: it is taken to end there, and its leaving arm to
    // point back west.
    const std::vector<OutlinePoint> next = {OutlinePoint(J, PointType::Quadratic), OutlinePoint(64000, 40000)};
    TurnResult s;
    const ContourView previous(KFromWest.data(), KFromWest.size(), false);
    router.CreateTurn(s.turn, s.junction, J, &previous, ContourView(next.data(), next.size(), false), &s.leaving,
                      nullptr, nullptr);
    EXPECT_NEAR(s.junction.AbsTurnAngle, KHalfTurnRadians, 1e-6);
    EXPECT_EQ(Label(s.leaving), "Main Street");
  }

  // A road whose geometry lacks the point a router put in at the junction
  // gains it from the split points, with its arms on both sides.
  const MapFeature longRoad{"Long Road", {{10000, 40000}, {64000, 40000}}, {}, RoadWord(KArmResidential)};
  const CRouter::TSplitPoints split = {{OutlinePoint(1, 1), OutlinePoint(2, 2), OutlinePoint(3, 3)},  // matches no road
                                       {OutlinePoint(64000, 40000), OutlinePoint(J), OutlinePoint(10000, 40000)}};
  for (int kind = 0; kind < 2; kind++) {
    RoadMapSpec roads;
    roads.roads = {longRoad, KSide};
    RoadListRouter router(VeldspireTest::RoadMap(MakeMap(kind, roads)));
    const TurnResult without = CreateTurnAt(router, J, &KFromWest, KToEast);
    EXPECT_EQ(without.junction.Choices, 1u) << KindName(kind);
    EXPECT_EQ(without.junction.ArrivingRouteInfo, KUnknownRoute) << KindName(kind);
    EXPECT_EQ(Label(without.leaving), "Long Road") << KindName(kind);
    const TurnResult with = CreateTurnAt(router, J, &KFromWest, KToEast, &split);
    EXPECT_EQ(with.junction.Choices, 2u) << KindName(kind);
    EXPECT_EQ(with.junction.LeftAlternatives, 1u) << KindName(kind);
    EXPECT_EQ(with.junction.ArrivingRouteInfo, RoadWord(KArmResidential)) << KindName(kind);
    EXPECT_EQ(Label(with.leaving), "Long Road") << KindName(kind);
  }
}

// The arms a router keeps for a junction, from the tile's roads or from
// the roads a router names there, are cut without split points: a split
// point that bends a road near the junction changes its arm, whether the
// junction was met before without it or not, and a junction met with it
// is the same as before when met again without it.
TEST(TurnCreationTest, KeptArmsDoNotHoldSplitPoints) {
  const auto same = [](const TurnResult& a, const TurnResult& b) {
    return a.junction.Choices == b.junction.Choices && a.junction.LeftAlternatives == b.junction.LeftAlternatives &&
           a.junction.RightAlternatives == b.junction.RightAlternatives &&
           a.junction.AbsTurnAngle == b.junction.AbsTurnAngle &&
           a.junction.ArrivingRouteInfo == b.junction.ArrivingRouteInfo &&
           a.junction.LeavingRouteInfo == b.junction.LeavingRouteInfo && Label(a.leaving) == Label(b.leaving);
  };
  // A point 424 map units from the junction, within an arm's heading
  // distance: north-east of it between it and Main Street's east end (the
  // way out turns), or south-east of it between it and Side Road's north
  // end (the side road's arm swings to the right). Either road may be the
  // one a split lies on.
  const CRouter::TSplitPoints bends[] = {
      {{OutlinePoint(J), OutlinePoint(J.x + 300, J.y + 300), OutlinePoint(64000, 40000)}},
      {{OutlinePoint(J), OutlinePoint(J.x + 300, J.y - 300), OutlinePoint(40000, 64000)}}};
  for (int kind = 0; kind < 2; kind++)
    for (const bool named : {false, true})
      for (const CRouter::TSplitPoints& bend : bends) {
        const std::string name = std::string(KindName(kind)) + (named ? ", roads named by id" : "") +
                                 (&bend == bends ? ", Main Street bent" : ", Side Road bent");
        RoadMapSpec roads;
        roads.roads = {KMain, KSide};
        // A router of its own map, and the overrides naming the map's roads.
        const auto routerOf = [&](CRouter::TurnContextOverrides& overrides) {
          std::unique_ptr<CMapDataBase> db = MakeMap(kind, roads);
          for (const auto& road : VeldspireTest::RoadObjects(*db)) overrides.RoadObjectIds.push_back(road->Id());
          return std::make_unique<RoadListRouter>(VeldspireTest::RoadMap(std::move(db)));
        };
        CRouter::TurnContextOverrides freshNames;
        CRouter::TurnContextOverrides warmNames;
        const std::unique_ptr<RoadListRouter> fresh = routerOf(freshNames);
        const std::unique_ptr<RoadListRouter> warm = routerOf(warmNames);
        ASSERT_EQ(freshNames.RoadObjectIds.size(), 2u) << name;
        const CRouter::TurnContextOverrides* freshContext = named ? &freshNames : nullptr;
        const CRouter::TurnContextOverrides* warmContext = named ? &warmNames : nullptr;
        const TurnResult bentFirst = CreateTurnAt(*fresh, J, &KFromWest, KToEast, &bend, freshContext);
        const TurnResult straightAfter = CreateTurnAt(*fresh, J, &KFromWest, KToEast, nullptr, freshContext);
        const TurnResult straightFirst = CreateTurnAt(*warm, J, &KFromWest, KToEast, nullptr, warmContext);
        const TurnResult bentAfter = CreateTurnAt(*warm, J, &KFromWest, KToEast, &bend, warmContext);
        EXPECT_TRUE(same(bentFirst, bentAfter)) << name;
        EXPECT_TRUE(same(straightFirst, straightAfter)) << name;
        EXPECT_FALSE(same(bentFirst, straightFirst)) << name << ": the bend changes nothing";
      }
}

// Junction points: J has a name, a reference and traffic lights; J2 has a
// junction and traffic lights one map unit off; J3 has an unnamed junction
// before a named one.
const Point J2(20000, 50000);
const Point J3(20000, 60000);
const std::vector<Point> KThroughJ2 = {{10000, 50000}, J2};
const std::vector<Point> KOnFromJ2 = {J2, {30000, 50000}};
const std::vector<Point> KThroughJ3 = {{10000, 60000}, J3};
const std::vector<Point> KOnFromJ3 = {J3, {30000, 60000}};

RoadMapSpec JunctionMap() {
  RoadMapSpec spec;
  spec.roads = {KMain, KSide, KLoop};
  spec.points = {Junction("Kreuz", J, {"name:en=Cross", "_jr=12"}),
                 TrafficLight(J),
                 Junction("Off By One", {J2.x - 1, J2.y}, {"_jr=7"}),
                 TrafficLight({J2.x, J2.y - 1}),
                 Junction("", J3),
                 Junction("Second", J3)};
  return spec;
}

// Every fact of a junction's turn a route takes from turn creation.
struct FullTurn {
  TurnResult result;
  TJunctionHeadings headings;
};

FullTurn CreateFullTurnAt(CRouter& router, const Point& junction, const std::vector<Point>& previous,
                          const std::vector<Point>& next) {
  FullTurn full;
  const ContourView previousView(previous.data(), previous.size(), false);
  router.CreateTurn(full.result.turn, full.result.junction, junction, &previousView,
                    ContourView(next.data(), next.size(), false), &full.result.leaving, nullptr, nullptr,
                    &full.headings);
  return full;
}

// The differences between two turns, empty when they are the same to the
// bit.
std::string TurnDifferences(const FullTurn& a, const FullTurn& b) {
  std::string out;
  const auto check = [&out](bool same, const char* what) {
    if (!same) out += std::string(" ") + what;
  };
  const TJunctionInfo& x = a.result.junction;
  const TJunctionInfo& y = b.result.junction;
  check(x.ArrivingRouteInfo == y.ArrivingRouteInfo && x.LeavingRouteInfo == y.LeavingRouteInfo, "words");
  check(x.MinOtherType == y.MinOtherType && x.Choices == y.Choices, "choices");
  check(x.LeftAlternatives == y.LeftAlternatives && x.RightAlternatives == y.RightAlternatives, "alternatives");
  check(x.CrossTrafficCount == y.CrossTrafficCount && x.IsFork == y.IsFork && x.TurnOff == y.TurnOff, "flags");
  check(x.TrafficLight == y.TrafficLight && x.TwoWayArmPresent == y.TwoWayArmPresent, "lights");
  check(x.AbsTurnAngle == y.AbsTurnAngle, "angle");
  check(x.JunctionCost == y.JunctionCost && x.JunctionTime == y.JunctionTime, "cost");
  check(Label(a.result.leaving) == Label(b.result.leaving), "leaving road");
  check(a.result.turn.JunctionName == b.result.turn.JunctionName, "name");
  check(a.result.turn.JunctionRef == b.result.turn.JunctionRef, "reference");
  const Turn& s = a.result.turn;
  const Turn& t = b.result.turn;
  check(s.Type == t.Type && s.Continue == t.Continue && s.Roundabout == t.Roundabout, "turn type");
  check(s.TurnAngle == t.TurnAngle && s.InDirection == t.InDirection && s.OutDirection == t.OutDirection,
        "turn angles");
  check(s.ExitNumber == t.ExitNumber && s.Choices == t.Choices && s.LeftAlternatives == t.LeftAlternatives &&
            s.RightAlternatives == t.RightAlternatives && s.IsFork == t.IsFork && s.TurnOff == t.TurnOff,
        "turn counts");
  const auto sameHeading = [](const TKnownHeading& p, const TKnownHeading& q) {
    return p.Known == q.Known && p.From == q.From && p.Toward == q.Toward &&
           std::memcmp(&p.Angle, &q.Angle, sizeof p.Angle) == 0;
  };
  check(sameHeading(a.headings.Arriving, b.headings.Arriving), "arriving heading");
  check(sameHeading(a.headings.Leaving, b.headings.Leaving), "leaving heading");
  const auto sameBits = [](float p, float q) { return std::memcmp(&p, &q, sizeof p) == 0; };
  check(sameBits(a.headings.ArcArriving, b.headings.ArcArriving) &&
            sameBits(a.headings.ArcLeaving, b.headings.ArcLeaving),
        "arcs' headings");
  return out;
}

TEST(TurnCreationTest, AJunctionPassedAgainGivesTheTurnOfItsWayThrough) {
  // Twin roads leave the junction by the same first point and part beyond
  // it: a route leaving there takes the first's road and the second's
  // heading, arriving there the second's arm.
  const Point twinPoint(50000, 50000);
  const MapFeature twinNorth{"Twin North", {J, twinPoint, {56000, 64000}}, {}, RoadWord(KArmService)};
  const MapFeature twinEast{"Twin East", {J, twinPoint, {64000, 56000}}, {}, RoadWord(KArmResidential)};
  RoadMapSpec spec;
  spec.roads = {KMain, KSide, KLoop, twinNorth, twinEast};
  spec.points = {Junction("Kreuz", J), TrafficLight(J)};
  const std::vector<Point> fromTwins = {twinPoint, J};
  const std::vector<Point> toTwins = {J, twinPoint};
  // Ways through the junction in turn, some again at once, some again
  // after others: each must give what it gives a router that never passed
  // the junction.
  struct Way {
    const char* name;
    const std::vector<Point>* previous;
    const std::vector<Point>* next;
  };
  const Way ways[] = {
      {"west to east", &KFromWest, &KToEast},
      {"west to north", &KFromWest, &KToNorth},
      {"west to east after west to north", &KFromWest, &KToEast},
      {"west to east again", &KFromWest, &KToEast},
      {"north to east, leaving as before", &KFromNorth, &KToEast},
      {"west to north, arriving as before", &KFromWest, &KToNorth},
      {"west into the twins", &KFromWest, &toTwins},
      {"west into the twins again", &KFromWest, &toTwins},
      {"north into the twins", &KFromNorth, &toTwins},
      {"out of the twins to the west", &fromTwins, &KToWest},
      {"out of the twins to the west again", &fromTwins, &KToWest},
      {"turning back to the west", &KFromWest, &KToWest},
      {"turning back to the west again", &KFromWest, &KToWest},
      {"west to east at last", &KFromWest, &KToEast},
      {"arriving off the roads", &KFromOffRoad, &KToEast},
      {"arriving off the roads again", &KFromOffRoad, &KToEast},
      {"west to east after arriving off the roads", &KFromWest, &KToEast},
  };
  for (int kind = 0; kind < 2; kind++) {
    RoadListRouter warm(VeldspireTest::RoadMap(MakeMap(kind, spec)));
    for (const Way& way : ways) {
      const std::string name = std::string(way.name) + ", " + KindName(kind);
      RoadListRouter fresh(VeldspireTest::RoadMap(MakeMap(kind, spec)));
      const FullTurn expected = CreateFullTurnAt(fresh, J, *way.previous, *way.next);
      const FullTurn got = CreateFullTurnAt(warm, J, *way.previous, *way.next);
      EXPECT_EQ(TurnDifferences(got, expected), "") << name;
      EXPECT_TRUE(expected.result.junction.TrafficLight) << name;
    }
  }
}

// CreateArcTurn at the junction with arcs named by the caller, every fact
// of its turn as a route takes it. The turn handed in holds another
// junction's facts and texts, as a route's turn does from one junction to
// the next: none of them may stay.
FullTurn CreateArcTurnAt(CRouter& router, uint64_t previousArc, uint64_t nextArc, const Point& junction,
                         const std::vector<Point>& previous, const std::vector<Point>& next,
                         const CRouter::TSplitPoints* splitPoints = nullptr) {
  FullTurn full;
  Turn& stale = full.result.turn;
  stale.Type = TurnType::SharpLeft;
  stale.Continue = false;
  stale.Roundabout = RoundaboutState::Exit;
  stale.TurnAngle = -120;
  stale.InDirection = 10;
  stale.OutDirection = 250;
  stale.ExitNumber = 3;
  stale.Choices = 4;
  stale.LeftAlternatives = 2;
  stale.RightAlternatives = 1;
  stale.IsFork = true;
  stale.TurnOff = true;
  stale.JunctionName = String("Old Junction");
  stale.JunctionRef = String("Old Ref");
  router.CreateArcTurn(previousArc, nextArc, full.result.turn, full.result.junction, junction,
                       ContourView(previous.data(), previous.size(), false),
                       ContourView(next.data(), next.size(), false), &full.result.leaving, splitPoints, &full.headings);
  return full;
}

TEST(TurnCreationTest, TurnsKeptBetweenArcsAreTheTurnsOfThoseArcs) {
  // The arcs by the names the router gives them, each one geometry in one
  // direction.
  const std::vector<Point> toTwin = {J, {50000, 50000}};
  const MapFeature twin{"Twin", {J, {50000, 50000}}, {}, RoadWord(KArmService)};
  RoadMapSpec spec = JunctionMap();
  spec.roads.push_back(twin);
  // A split point on Side Road, near its end at the junction (within the
  // junction's roads), and one far off every road of the junction.
  const CRouter::TSplitPoints nearSplit = {{OutlinePoint(40000, 64000), OutlinePoint(40000, 40300), OutlinePoint(J)}};
  const CRouter::TSplitPoints farSplit = {
      {OutlinePoint(1000, 65000), OutlinePoint(2000, 65000), OutlinePoint(3000, 65000)}};
  struct Step {
    const char* name;
    uint64_t previousArc;
    uint64_t nextArc;
    const std::vector<Point>* previous;
    const std::vector<Point>* next;
    const CRouter::TSplitPoints* split;
  };
  // Arcs 1 (from the west), 2 (to the east), 3 (to the north), 4 (to the
  // twin), 5 (from the north); the same arcs again under names beyond 32
  // bits (from KFar on) and under a name that leads to the slot of another
  // turn kept (2 + 2^18 after 1).
  constexpr uint64_t KFar = uint64_t(1) << 40;
  const Step steps[] = {
      {"west to east", 1, 2, &KFromWest, &KToEast, nullptr},
      {"west to east again", 1, 2, &KFromWest, &KToEast, nullptr},
      {"west to north", 1, 3, &KFromWest, &KToNorth, nullptr},
      {"west to east after west to north", 1, 2, &KFromWest, &KToEast, nullptr},
      {"west to north by a name that shares west to east's slot", 1, 2 + (KFar >> 22), &KFromWest, &KToNorth, nullptr},
      {"west to east after its slot was taken", 1, 2, &KFromWest, &KToEast, nullptr},
      {"west to east by names beyond 32 bits", KFar + 1, KFar + 2, &KFromWest, &KToEast, nullptr},
      {"west to north by names beyond 32 bits", KFar + 1, KFar + 3, &KFromWest, &KToNorth, nullptr},
      {"west to east by names beyond 32 bits again", KFar + 1, KFar + 2, &KFromWest, &KToEast, nullptr},
      {"north to east", 5, 2, &KFromNorth, &KToEast, nullptr},
      {"west to the twin", 1, 4, &KFromWest, &toTwin, nullptr},
      {"west to east with a split far off", 1, 2, &KFromWest, &KToEast, &farSplit},
      {"west to north with a split near", 1, 3, &KFromWest, &KToNorth, &nearSplit},
      {"west to north with a split near again", 1, 3, &KFromWest, &KToNorth, &nearSplit},
      {"west to north without the split", 1, 3, &KFromWest, &KToNorth, nullptr},
      {"north to east with a split near", 5, 2, &KFromNorth, &KToEast, &nearSplit},
      {"north to east at last", 5, 2, &KFromNorth, &KToEast, nullptr},
  };
  for (int kind = 0; kind < 2; kind++) {
    RoadListRouter warm(VeldspireTest::RoadMap(MakeMap(kind, spec)));
    for (const Step& step : steps) {
      const std::string name = std::string(step.name) + ", " + KindName(kind);
      RoadListRouter fresh(VeldspireTest::RoadMap(MakeMap(kind, spec)));
      FullTurn expected;
      const ContourView previousView(step.previous->data(), step.previous->size(), false);
      const ContourView nextView(step.next->data(), step.next->size(), false);
      fresh.CreateTurn(expected.result.turn, expected.result.junction, J, &previousView, nextView,
                       &expected.result.leaving, step.split, nullptr, &expected.headings);
      // The arcs' own headings come with the turn between named arcs.
      expected.headings.ArcArriving = GetArcEndAngle(previousView, true, KTurnHeadingDistanceSquared);
      expected.headings.ArcLeaving = GetArcStartAngle(nextView, true, KTurnHeadingDistanceSquared);
      const FullTurn got =
          CreateArcTurnAt(warm, step.previousArc, step.nextArc, J, *step.previous, *step.next, step.split);
      EXPECT_EQ(TurnDifferences(got, expected), "") << name;
      EXPECT_EQ(got.result.turn.JunctionRef, expected.result.turn.JunctionRef) << name;
      EXPECT_EQ(got.result.turn.JunctionName.CreateUtf8String(), "Kreuz") << name;
    }
  }
  // The split near the junction bends Side Road's arm: the turn kept
  // without it must not serve the route that has it.
  RoadListRouter router(VeldspireTest::RoadMap(MakeMap(1, spec)));
  const FullTurn straight = CreateArcTurnAt(router, 1, 3, J, KFromWest, KToNorth);
  const FullTurn bent = CreateArcTurnAt(router, 1, 3, J, KFromWest, KToNorth, &nearSplit);
  EXPECT_NE(TurnDifferences(straight, bent), "") << "the split changes nothing";
}

// A short road in each of 129 tiles along a row, one more than the turn
// context cache keeps, each passing its tile's junction.
constexpr int32_t KTileRowTiles = 129;
Point TileRowJunction(int32_t tile) { return Point(tile * 65536 + 2000, 1000); }
RoadMapSpec TileRowSpec() {
  RoadMapSpec spec;
  for (int32_t k = 0; k < KTileRowTiles; k++)
    spec.roads.push_back({"Tile Road",
                          {{k * 65536 + 1000, 1000}, TileRowJunction(k), {k * 65536 + 3000, 1000}},
                          {},
                          RoadWord(KArmResidential)});
  spec.extent = Rect(0, 0, KTileRowTiles * 65536, 65536);
  return spec;
}

TEST(TurnCreationTest, TurnsKeptBetweenArcsGoWithTheirTile) {
  // Arc k + 1 arrives at tile k's junction and arc k + 1001 leaves it.
  constexpr int32_t KTiles = KTileRowTiles;
  const auto middle = TileRowJunction;
  RoadListRouter router(VeldspireTest::RoadMap(VeldspireTest::Vdm1RoadMapFrom(TileRowSpec(), 64)));
  // Whether the turn at the tile's junction loaded the tile.
  const auto visit = [&](int32_t tile) {
    const Point at = middle(tile);
    const std::vector<Point> previous = {{at.x - 1000, at.y}, at};
    const std::vector<Point> next = {at, {at.x + 1000, at.y}};
    const uint64_t generation = router.TurnRoadsGeneration();
    const FullTurn r = CreateArcTurnAt(router, uint64_t(tile) + 1, uint64_t(tile) + 1001, at, previous, next);
    EXPECT_EQ(Label(r.result.leaving), "Tile Road") << tile;
    EXPECT_EQ(r.result.junction.Choices, 1u) << tile;
    // No junction object names these junctions: the texts of the turn
    // handed in go, kept turn or not.
    EXPECT_TRUE(r.result.turn.JunctionName.IsEmpty()) << tile;
    EXPECT_TRUE(r.result.turn.JunctionRef.IsEmpty()) << tile;
    return router.TurnRoadsGeneration() != generation;
  };
  struct Step {
    int32_t tile;
    bool load;
  };
  std::vector<Step> steps;
  for (int32_t k = 0; k < KTiles - 1; k++) steps.push_back({k, true});
  // Tile 0's kept turn, given again, uses the tile: it stays when the last
  // tile comes in, and tile 1 goes. Tile 1's turn, kept with the tile that
  // went, is made again from the tile loaded anew (its road a new object).
  const Step rest[] = {{0, false}, {KTiles - 1, true}, {0, false}, {1, true}, {1, false}, {0, false}};
  steps.insert(steps.end(), std::begin(rest), std::end(rest));
  for (size_t k = 0; k < steps.size(); k++) EXPECT_EQ(visit(steps[k].tile), steps[k].load) << "step " << k;
}

TEST(TurnCreationTest, TurnsKeptBetweenArcsFollowTheMapSet) {
  const Point a(5000, 1000);
  RoadMapSpec mainSpec;
  mainSpec.roads = {{"A Road", {{1000, 1000}, a, {9000, 1000}}, {}, RoadWord(KArmResidential)}};
  VeldspireTest::MultiRoadMap maps(VeldspireTest::Vdm1RoadMapFrom(mainSpec, 64));
  RoadListRouter router(maps.map);
  const std::vector<Point> intoA = {{1000, 1000}, a};
  const std::vector<Point> outOfA = {a, {9000, 1000}};
  EXPECT_EQ(CreateArcTurnAt(router, 1, 2, a, intoA, outOfA).result.junction.Choices, 1u);
  // A map loaded after the turn was kept brings a branch at the junction,
  // outside a route's pass and within one.
  RoadMapSpec more;
  more.roads = {{"A Branch", {a, {5000, 9000}}, {}, RoadWord(KArmResidential)}};
  VeldspireTest::Vdm1Writer writer;
  writer.layers.push_back(VeldspireTest::Vdm1ItemLayer(
      VeldspireTest::KRoadLayer, VeldspireTest::Vdm1FeatureItems(more.roads), writer.global->extent, 1));
  maps.Load(writer);
  const FullTurn branched = CreateArcTurnAt(router, 1, 2, a, intoA, outOfA);
  EXPECT_EQ(branched.result.junction.Choices, 2u) << "the branch of the loaded map";
  EXPECT_EQ(Label(branched.result.leaving), "A Road");
  RoadMapSpec later;
  later.roads = {{"A Lane", {a, {5000, 0}}, {}, RoadWord(KArmResidential)}};
  VeldspireTest::Vdm1Writer laterWriter;
  laterWriter.layers.push_back(VeldspireTest::Vdm1ItemLayer(
      VeldspireTest::KRoadLayer, VeldspireTest::Vdm1FeatureItems(later.roads), laterWriter.global->extent, 1));
  maps.Load(laterWriter);
  const CRouter::TurnPass pass(router);
  EXPECT_EQ(CreateArcTurnAt(router, 1, 2, a, intoA, outOfA).result.junction.Choices, 3u)
      << "the lane of the map loaded before the pass";
}

TEST(TurnCreationTest, JunctionNamesAndTrafficLights) {
  for (int kind = 0; kind < 2; kind++) {
    const std::string name = KindName(kind);
    RoadListRouter router(VeldspireTest::RoadMap(MakeMap(kind, JunctionMap())));
    TurnResult r = CreateTurnAt(router, J, &KFromWest, KToNorth);
    EXPECT_EQ(r.turn.JunctionName, String("Kreuz")) << name;
    EXPECT_EQ(r.turn.JunctionRef, String("12")) << name;
    EXPECT_TRUE(r.junction.TrafficLight) << name;
    // Junction names in the router's locale.
    router.SetLocale("en");
    r = CreateTurnAt(router, J, &KFromWest, KToNorth);
    EXPECT_EQ(r.turn.JunctionName, String("Cross")) << name;
    router.SetLocale("");

    // The cached points must lie exactly at the junction.
    r = CreateTurnAt(router, J2, &KThroughJ2, KOnFromJ2);
    EXPECT_TRUE(r.turn.JunctionName.IsEmpty()) << name;
    EXPECT_TRUE(r.turn.JunctionRef.IsEmpty()) << name;
    EXPECT_FALSE(r.junction.TrafficLight) << name;
    // The first junction at the point is the junction, named or not.
    r = CreateTurnAt(router, J3, &KThroughJ3, KOnFromJ3);
    EXPECT_TRUE(r.turn.JunctionName.IsEmpty()) << name;

    // At the start of a route only the leaving road and the junction's
    // texts are found; the junction info stays as it was made.
    r = CreateTurnAt(router, J, nullptr, KToNorth);
    EXPECT_EQ(Label(r.leaving), "Side Road") << name;
    EXPECT_EQ(r.turn.JunctionName, String("Kreuz")) << name;
    EXPECT_EQ(r.junction.Choices, 0u) << name;
    EXPECT_EQ(r.junction.ArrivingRouteInfo, 0x800u) << name;
    EXPECT_EQ(r.junction.MinOtherType, 31u) << name;
    EXPECT_FALSE(r.junction.TrafficLight) << name;

    // Geometries of fewer than two points: everything reset, nothing found.
    const std::vector<Point> single = {J};
    r.turn.JunctionName = String("stale");
    r = CreateTurnAt(router, J, &single, KToNorth);
    EXPECT_TRUE(r.turn.JunctionName.IsEmpty()) << name;
    EXPECT_EQ(r.leaving, nullptr) << name;
    r = CreateTurnAt(router, J, &KFromWest, single);
    EXPECT_EQ(r.junction.Choices, 0u) << name;
  }
  // A router without a map finds nothing.
  RoadListRouter withoutMap(VeldspireTest::MemoryRoadMapFrom(JunctionMap()));
  const TurnResult r = CreateTurnAt(withoutMap, J, &KFromWest, KToNorth);
  EXPECT_TRUE(r.turn.JunctionName.IsEmpty());
  EXPECT_EQ(r.junction.Choices, 0u);
  EXPECT_EQ(r.leaving, nullptr);
}

TEST(TurnCreationTest, OverridesNameTheRoadsAtTheJunction) {
  for (int kind = 0; kind < 2; kind++) {
    const std::string name = KindName(kind);
    std::unique_ptr<CMapDataBase> db = MakeMap(kind, JunctionMap());
    const auto objects = VeldspireTest::RoadObjects(*db);
    ASSERT_EQ(objects.size(), 3u) << name;
    RoadListRouter router(VeldspireTest::RoadMap(std::move(db)));

    // Main Street and Side Road are listed; Loop Lane, though it passes the
    // junction, is not, and the traffic lights are the overrides' flag.
    CRouter::TurnContextOverrides overrides;
    overrides.RoadObjectIds = {objects[0]->Id(), objects[1]->Id()};
    TurnResult r = CreateTurnAt(router, J, &KFromWest, KToNorth, nullptr, &overrides);
    EXPECT_EQ(r.junction.Choices, 2u) << name;
    EXPECT_FALSE(r.junction.TrafficLight) << name;
    EXPECT_EQ(r.turn.JunctionName, String("Kreuz")) << name;
    EXPECT_EQ(r.turn.JunctionRef, String("12")) << name;
    // The leaving road the call loaded stays readable after it returns.
    EXPECT_EQ(Label(r.leaving), "Side Road") << name;
    EXPECT_EQ(r.leaving->ContourByIndex(0).Points(), 2u) << name;

    overrides.TrafficLight = true;
    overrides.RoadObjectIds = {objects[0]->Id(), objects[1]->Id(), objects[2]->Id()};
    r = CreateTurnAt(router, J, &KFromWest, KToNorth, nullptr, &overrides);
    EXPECT_EQ(r.junction.Choices, 5u) << name;
    EXPECT_TRUE(r.junction.TrafficLight) << name;

    // Any junction within the near rectangle names the junction.
    overrides.RoadObjectIds.clear();
    r = CreateTurnAt(router, J2, &KThroughJ2, KOnFromJ2, nullptr, &overrides);
    EXPECT_EQ(r.turn.JunctionName, String("Off By One")) << name;
    EXPECT_EQ(r.turn.JunctionRef, String("7")) << name;
    EXPECT_EQ(r.junction.Choices, 1u) << name;
  }
}

TEST(TurnCreationTest, OverridesFollowChangesOfTheMainMap) {
  // Roads named by id and the junction object at the point are kept from
  // one call to the next; a change of the main map shows at the next call.
  RoadMapSpec spec;
  spec.roads = {KMain, KSide};
  std::unique_ptr<CMapDataBase> owned = VeldspireTest::MemoryRoadMapFrom(spec);
  CMapDataBase& db = *owned;
  const auto objects = VeldspireTest::RoadObjects(db);
  ASSERT_EQ(objects.size(), 2u);
  RoadListRouter router(VeldspireTest::RoadMap(std::move(owned)));
  CRouter::TurnContextOverrides overrides;
  overrides.RoadObjectIds = {objects[0]->Id(), objects[1]->Id()};
  TurnResult r = CreateTurnAt(router, J, &KFromWest, KToNorth, nullptr, &overrides);
  EXPECT_EQ(Label(r.leaving), "Side Road");
  EXPECT_TRUE(r.turn.JunctionName.IsEmpty());
  r = CreateTurnAt(router, J, &KFromWest, KToNorth, nullptr, &overrides);
  EXPECT_EQ(Label(r.leaving), "Side Road") << "a second call alike";

  // The side road renamed in place (same id) and a junction object added;
  // kept objects must not outlive the change.
  auto& writable = dynamic_cast<MWritableMapDataBase&>(db);
  const auto insert = [&writable](MapObjectType type, const char* layer, const std::vector<Point>& points,
                                  const std::string& text, uint32_t word, uint64_t id) {
    Outline path;
    Contour& contour = path.AppendContour();
    for (const Point& p : points) contour.AppendPoint(OutlinePoint(p.x, p.y));
    FeatureInfo info;
    info.SetField(FeatureInfo::Field::RawValue, word);
    writable.InsertMapObject(type, String(layer), path, String(text), info, id, id != 0);
  };
  insert(MapObjectType::Line, VeldspireTest::KRoadLayer, KSide.points, "Side Lane", KSide.featureWord,
         objects[1]->Id());
  insert(MapObjectType::Point, VeldspireTest::KJunctionLayer, {J}, std::string("Kreuz") + '\0' + "_jr=12",
         FeatureInfo(ThreeLetterFeatureType("jct")).RawValue(), 0);
  // The framework's data set advances a map's change counter after an edit.
  db.AdvanceState();
  r = CreateTurnAt(router, J, &KFromWest, KToNorth, nullptr, &overrides);
  EXPECT_EQ(Label(r.leaving), "Side Lane");
  EXPECT_EQ(r.turn.JunctionName, String("Kreuz"));
  EXPECT_EQ(r.turn.JunctionRef, String("12"));
  EXPECT_EQ(r.junction.Choices, 2u);
}

TEST(TurnCreationTest, RoadsNamedAtManyJunctionsStayTheirOwn) {
  // An avenue with forty side streets, each ending on it at a junction of
  // its own: more roads, junctions and arms than the kept notes start with
  // room for, so they grow while routes pass; each turn must be the one a
  // router new to the map makes.
  constexpr int KStreets = 40;
  RoadMapSpec spec;
  MapFeature avenue{"Avenue", {}, {}, RoadWord(KArmResidential)};
  std::vector<Point> junctions;
  for (int i = 0; i <= KStreets + 1; i++) avenue.points.push_back({10000 + i * 1000, 40000});
  spec.roads.push_back(avenue);
  for (int i = 1; i <= KStreets; i++) {
    junctions.push_back({10000 + i * 1000, 40000});
    spec.roads.push_back({"Street " + std::to_string(i),
                          {junctions.back(), {10000 + i * 1000, 40000 + 300 + 20 * i}},
                          {},
                          RoadWord(i % 2 ? KArmResidential : KArmService)});
  }
  std::unique_ptr<CMapDataBase> owned = VeldspireTest::MemoryRoadMapFrom(spec);
  const auto objects = VeldspireTest::RoadObjects(*owned);
  ASSERT_EQ(objects.size(), size_t(KStreets + 1));
  std::vector<uint64_t> all;
  for (const auto& object : objects) all.push_back(object->Id());
  RoadListRouter router(VeldspireTest::RoadMap(std::move(owned)));

  struct Case {
    const char* name;
    bool allNamed;  // every road named at each junction, else the two there
    bool reversed;  // the junctions passed from the last
  };
  const Case cases[] = {
      {"the two roads, in order", false, false},
      {"the two roads, again from the last", false, true},
      {"every road at once", true, false},
      {"every road at once, again from the last", true, true},
  };
  // A split point away from every road: the bounds of each named road are
  // read to rule it out, and the arms are kept as without one.
  const CRouter::TSplitPoints farSplit = {
      {OutlinePoint(90000, 90000), OutlinePoint(90001, 90001), OutlinePoint(90002, 90002)}};
  for (const Case& c : cases) {
    for (int k = 0; k < KStreets; k++) {
      const int i = c.reversed ? KStreets - 1 - k : k;
      const Point& at = junctions[size_t(i)];
      const std::vector<Point> from = {{at.x - 1000, at.y}, at};
      const std::vector<Point> to = {at, {at.x, at.y + 300 + 20 * (i + 1)}};
      CRouter::TurnContextOverrides overrides;
      overrides.RoadObjectIds = c.allNamed ? all : std::vector<uint64_t>{all[0], all[size_t(i) + 1]};
      const TurnResult kept = CreateTurnAt(router, at, &from, to, &farSplit, &overrides);
      RoadListRouter freshRouter(VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMapFrom(spec)));
      const TurnResult fresh = CreateTurnAt(freshRouter, at, &from, to, &farSplit, &overrides);
      const std::string where = std::string(c.name) + ", junction " + std::to_string(i + 1);
      EXPECT_EQ(Label(kept.leaving), "Street " + std::to_string(i + 1)) << where;
      EXPECT_EQ(Label(kept.leaving), Label(fresh.leaving)) << where;
      EXPECT_EQ(kept.junction.Choices, fresh.junction.Choices) << where;
      EXPECT_EQ(kept.junction.Choices, 2u) << where;
      EXPECT_EQ(kept.turn.TurnAngle, fresh.turn.TurnAngle) << where;
    }
  }
}

// The cache: roads and junction points are loaded once per tile of 65,536
// map units and profile. Loads are counted by the reads and seeks of the
// VDM1 map's stream.
class LoadCounter {
 public:
  explicit LoadCounter(CMapDataBase& db) : m_stream(VeldspireTest::Vdm1RoadMapStream(db)) {}
  // Whether the database was read since the last call.
  bool Loaded() {
    const int now = m_stream.m_reads + m_stream.m_seeks;
    const bool loaded = now != m_last;
    m_last = now;
    return loaded;
  }

 private:
  VeldspireTest::ChunkedInputStream& m_stream;
  int m_last = 0;
};

TEST(TurnCreationTest, RoadsAreLoadedOncePerTileAndProfile) {
  // A street with a junction every 62.5 m along the first tile's row, and
  // roads across the tile border at x = 65,536.
  RoadMapSpec spec;
  MapFeature street{"Long Street", {}, {}, RoadWord(KArmResidential)};
  for (int32_t x = 2000; x <= 62000; x += 2000) street.points.push_back({x, 20000});
  spec.roads = {
      street,
      {"Border Road", {{60000, 40000}, {65535, 40000}, {65536, 40000}, {70000, 40000}}, {}, RoadWord(KArmResidential)}};
  spec.points = {Junction("Half Way", {32000, 20000})};
  std::unique_ptr<CMapDataBase> db = VeldspireTest::Vdm1RoadMapFrom(spec, 64);
  LoadCounter loads(*db);
  RoadListRouter router(VeldspireTest::RoadMap(std::move(db)));
  loads.Loaded();

  int loadCount = 0;
  int junctions = 0;
  for (size_t i = 1; i + 1 < street.points.size(); i++) {
    const std::vector<Point> previous = {street.points[i - 1], street.points[i]};
    const std::vector<Point> next = {street.points[i], street.points[i + 1]};
    const TurnResult r = CreateTurnAt(router, street.points[i], &previous, next);
    EXPECT_EQ(r.junction.Choices, 1u) << i;
    EXPECT_EQ(Label(r.leaving), "Long Street") << i;
    EXPECT_EQ(r.turn.JunctionName.IsEmpty(), street.points[i].x != 32000) << i;
    loadCount += loads.Loaded();
    junctions++;
  }
  EXPECT_EQ(junctions, 29);
  EXPECT_EQ(loadCount, 1) << "one load for every junction of the tile";

  // A new profile loads again, once.
  router.SetProfile(RouteProfile(RouteProfileType::Cycle));
  router.SetProfileInternal();
  for (int k = 0; k < 3; k++) {
    const std::vector<Point> previous = {{30000, 20000}, {32000, 20000}};
    const std::vector<Point> next = {{32000, 20000}, {34000, 20000}};
    CreateTurnAt(router, {32000, 20000}, &previous, next);
    EXPECT_EQ(loads.Loaded(), k == 0) << k;
  }

  // Junctions on either side of the tile border at x = 65,536.
  const std::vector<Point> toWest = {{65535, 40000}, {60000, 40000}};
  const std::vector<Point> toEast = {{65536, 40000}, {70000, 40000}};
  const std::vector<Point> border = {{65535, 40000}, {65536, 40000}};
  const std::vector<Point> borderBack = {{65536, 40000}, {65535, 40000}};
  struct Step {
    Point junction;
    const std::vector<Point>* previous;
    const std::vector<Point>* next;
    bool load;
  };
  const Step steps[] = {
      {{65535, 40000}, &toWest, &border, false},  // the tile of the street
      {{65536, 40000}, &borderBack, &toEast, true},
      // Both tiles stay cached.
      {{65535, 40000}, &toWest, &border, false},
      {{65536, 40000}, &borderBack, &toEast, false},
  };
  for (const Step& s : steps) {
    const TurnResult r = CreateTurnAt(router, s.junction, s.previous, *s.next);
    EXPECT_EQ(loads.Loaded(), s.load) << s.junction.x;
    EXPECT_EQ(r.junction.Choices, 1u) << s.junction.x;
    EXPECT_EQ(r.junction.ArrivingRouteInfo, RoadWord(KArmResidential)) << s.junction.x;
    EXPECT_EQ(Label(r.leaving), "Border Road") << s.junction.x;
  }
  // Overrides neither read nor change the cache.
  CRouter::TurnContextOverrides overrides;
  CreateTurnAt(router, {65536, 40000}, &borderBack, toEast, nullptr, &overrides);
  loads.Loaded();
  CreateTurnAt(router, {65535, 40000}, &toWest, border);
  EXPECT_FALSE(loads.Loaded());
}

TEST(TurnCreationTest, TheTilesUsedLeastLatelyAreDroppedFirst) {
  constexpr int32_t KTiles = KTileRowTiles;
  const auto middle = TileRowJunction;
  RoadListRouter router(VeldspireTest::RoadMap(VeldspireTest::Vdm1RoadMapFrom(TileRowSpec(), 64)));
  // A tile loaded counts the generation of the roads up (the database
  // itself keeps what it read).
  const auto visit = [&](int32_t tile) {
    const Point at = middle(tile);
    const std::vector<Point> previous = {{at.x - 1000, at.y}, at};
    const std::vector<Point> next = {at, {at.x + 1000, at.y}};
    const uint64_t generation = router.TurnRoadsGeneration();
    const TurnResult r = CreateTurnAt(router, at, &previous, next);
    EXPECT_EQ(Label(r.leaving), "Tile Road") << tile;
    return router.TurnRoadsGeneration() != generation;
  };
  struct Step {
    int32_t tile;
    bool load;
  };
  std::vector<Step> steps;
  for (int32_t k = 0; k < KTiles - 1; k++) steps.push_back({k, true});
  // Tile 0, used again, is kept when the last tile comes in; tile 1, used
  // least lately, goes, and bringing it back drops tile 2, and so on. Using
  // the same tile again changes nothing.
  const Step rest[] = {{0, false}, {0, false}, {KTiles - 1, true}, {0, false}, {1, true},
                       {2, true},  {0, false}, {3, true},          {0, false}, {KTiles - 1, false}};
  steps.insert(steps.end(), std::begin(rest), std::end(rest));
  for (size_t k = 0; k < steps.size(); k++) EXPECT_EQ(visit(steps[k].tile), steps[k].load) << "step " << k;
}

TEST(TurnCreationTest, TheCachedTilesFollowTheMapSet) {
  // A long diagonal road through the tile (in the grid cells of its whole
  // bounds) passes the junction without a point there: a candidate that
  // gives no arm.
  const Point a(5000, 1000);
  RoadMapSpec mainSpec;
  mainSpec.roads = {{"A Road", {{1000, 1000}, a, {9000, 1000}}, {}, RoadWord(KArmResidential)},
                    {"Diagonal", {{0, 2001}, {60000, 0}}, {}, RoadWord(KArmResidential)}};
  VeldspireTest::MultiRoadMap maps(VeldspireTest::Vdm1RoadMapFrom(mainSpec, 64));
  RoadListRouter router(maps.map);
  const std::vector<Point> intoA = {{1000, 1000}, a};
  const std::vector<Point> outOfA = {a, {9000, 1000}};
  TurnResult r = CreateTurnAt(router, a, &intoA, outOfA);
  EXPECT_EQ(r.junction.Choices, 1u);
  EXPECT_EQ(Label(r.leaving), "A Road");

  // A map loaded after the tile was cached brings a branch at the junction.
  RoadMapSpec more;
  more.roads = {{"A Branch", {a, {5000, 9000}}, {}, RoadWord(KArmResidential)}};
  VeldspireTest::Vdm1Writer writer;
  writer.layers.push_back(VeldspireTest::Vdm1ItemLayer(
      VeldspireTest::KRoadLayer, VeldspireTest::Vdm1FeatureItems(more.roads), writer.global->extent, 1));
  maps.Load(writer);
  r = CreateTurnAt(router, a, &intoA, outOfA);
  EXPECT_EQ(r.junction.Choices, 2u) << "the branch of the loaded map";
  EXPECT_EQ(Label(r.leaving), "A Road");

  // A route's pass reads the map set once: a map loaded during it shows in
  // the turns after it ends. While no tile is loaded, the leaving road
  // stays the same object.
  RoadMapSpec later;
  later.roads = {{"A Lane", {a, {5000, 0}}, {}, RoadWord(KArmResidential)}};
  VeldspireTest::Vdm1Writer laterWriter;
  laterWriter.layers.push_back(VeldspireTest::Vdm1ItemLayer(
      VeldspireTest::KRoadLayer, VeldspireTest::Vdm1FeatureItems(later.roads), laterWriter.global->extent, 1));
  uint64_t generation = 0;
  {
    const CRouter::TurnPass pass(router);
    const MapObject* leaving = CreateTurnAt(router, a, &intoA, outOfA).leaving;
    generation = router.TurnRoadsGeneration();
    maps.Load(laterWriter);
    for (int nested = 0; nested < 2; nested++) {
      const std::optional<CRouter::TurnPass> inner =
          nested ? std::optional<CRouter::TurnPass>(std::in_place, router) : std::nullopt;
      r = CreateTurnAt(router, a, &intoA, outOfA);
      EXPECT_EQ(r.junction.Choices, 2u) << "the map set as the pass began, " << nested;
      EXPECT_EQ(r.leaving, leaving) << nested;
      EXPECT_EQ(router.TurnRoadsGeneration(), generation) << nested;
    }
    EXPECT_EQ(CreateTurnAt(router, a, &intoA, outOfA).junction.Choices, 2u) << "an inner pass ends alone";
  }
  r = CreateTurnAt(router, a, &intoA, outOfA);
  EXPECT_EQ(r.junction.Choices, 3u) << "the lane of the map loaded during the pass";
  EXPECT_EQ(Label(r.leaving), "A Road");
  EXPECT_NE(router.TurnRoadsGeneration(), generation);
}

TEST(TurnCreationTest, AFailedLoadLeavesNoPartOfTheTileBehind) {
  // The main map is sound. The second map fails on its record in the tile
  // of B, at the load of that tile only: its records lie in separate
  // branches of its tree.
  const Point a(5000, 1000);
  const Point b(145000, 200000);
  RoadMapSpec mainSpec;
  mainSpec.roads = {{"A Road", {{1000, 1000}, a, {9000, 1000}}, {}, RoadWord(KArmResidential)},
                    {"B Road", {{140000, 200000}, b, {150000, 200000}}, {}, RoadWord(KArmResidential)}};
  VeldspireTest::MultiRoadMap maps(VeldspireTest::Vdm1RoadMapFrom(mainSpec, 64));
  RoadListRouter router(maps.map);

  RoadMapSpec failing;
  failing.roads = {{"A Branch", {a, {5000, 9000}}, {}, RoadWord(KArmResidential)},
                   {"B Branch", {b, {145000, 209000}}, {}, RoadWord(KArmResidential)}};
  std::vector<VeldspireTest::Vdm1Item> items = VeldspireTest::Vdm1FeatureItems(failing.roads);
  // The record of B Branch claims to run far beyond its data.
  items[1].record[0] = 0x7F;
  VeldspireTest::Vdm1Writer writer;
  writer.layers.push_back(
      VeldspireTest::Vdm1ItemLayer(VeldspireTest::KRoadLayer, std::move(items), writer.global->extent, 1));
  maps.Load(writer);

  const std::vector<Point> intoA = {{1000, 1000}, a};
  const std::vector<Point> outOfA = {a, {9000, 1000}};
  const std::vector<Point> intoB = {{140000, 200000}, b};
  const std::vector<Point> outOfB = {b, {150000, 200000}};
  TurnResult r = CreateTurnAt(router, a, &intoA, outOfA);
  EXPECT_EQ(r.junction.Choices, 2u) << "A Branch from the second map";
  for (int attempt = 0; attempt < 2; attempt++)
    EXPECT_EQ(ErrorOf([&] { CreateTurnAt(router, b, &intoB, outOfB); }), KErrorCorrupt)
        << "every attempt loads the tile again, " << attempt;
  r = CreateTurnAt(router, a, &intoA, outOfA);
  EXPECT_EQ(r.junction.Choices, 2u);
  EXPECT_EQ(Label(r.leaving), "A Road");
}

}  // namespace
