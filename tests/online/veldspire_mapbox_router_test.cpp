// The Mapbox directions router: the request of a leg as the service
// receives it, the reading of answers (turns, road classes, driving side,
// codes, weights, malformed answers), the decoding of step geometries, and
// routes through the route server on a vector-tile map.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "online/veldspire_mapbox_router.h"
#include "online/veldspire_mapbox_service.h"
#include "online/veldspire_mvt_database.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_server.h"
#include "support/veldspire_mapbox_test_service.h"
#include "support/veldspire_mvt_test_server.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::MapboxPath;
using VeldspireTest::MapboxQueryPairs;

namespace {

// One value of an encoded polyline (precision 1e5), written the way the
// service writes it.
void MapboxEncodeValue(int64_t value, std::string& out) {
  // The sign moves to the lowest bit: a value v >= 0 becomes 2v and a negative one -2v - 1, so -1
  // gives 1. The shift is done unsigned, because the complement then yields the right bits without
  // shifting a negative number.
  uint64_t bits = value < 0 ? ~(uint64_t(value) << 1) : uint64_t(value) << 1;
  // Five bits are written at a time, lowest first, with 0x20 marking that more follow. Adding 63
  // keeps the characters between '?' and '~'. For 100, the bits are 200: the first group is 8,
  // written as 8 + 32 + 63 = 'g', the second is 6, written as 6 + 63 = 'E', giving "gE".
  while (bits >= 0x20) {
    out += char((0x20 | (bits & 0x1F)) + 63);
    bits >>= 5;
  }
  out += char(bits + 63);
}

// Points as (longitude, latitude) in degrees.
std::string MapboxEncodePolyline(const std::vector<PointFP>& points) {
  // Each point is written as its difference from the one before, the first as its difference from
  // zero. The differences are taken between rounded integers, so rounding errors do not add up
  // along the line.
  std::string out;
  int64_t lastLat = 0;
  int64_t lastLon = 0;
  for (const PointFP& p : points) {
    const int64_t lat = std::llround(p.y * 1e5);
    const int64_t lon = std::llround(p.x * 1e5);
    // Latitude is written before longitude, the reverse of the x, y order of PointFP.
    MapboxEncodeValue(lat - lastLat, out);
    MapboxEncodeValue(lon - lastLon, out);
    lastLat = lat;
    lastLon = lon;
  }
  return out;
}

// The defaults describe a plain, valid step, so a test sets just the fields it is about. The
// values are written into the JSON as they are, without escaping.
struct MapboxStep {
  int bearingBefore = 0;
  int bearingAfter = 0;
  // Empty: no "mapbox_streets_v8" class.
  std::string roadClass = "street";
  std::string drivingSide = "right";
  std::string maneuverType = "turn";
  double distance = 100;
  double duration = 10;
  std::string name = "Main Street";
};

// A directions answer whose steps run one after another eastwards from
// (13.4, 52.5), each 0.001 degrees long.
std::string MapboxAnswer(const std::vector<MapboxStep>& steps, const std::string& weight = "123") {
  std::string items;
  for (size_t i = 0; i < steps.size(); i++) {
    const MapboxStep& s = steps[i];
    // Step i ends at the longitude where step i + 1 begins, so the decoded paths share their
    // boundary points.
    const std::string geometry =
        MapboxEncodePolyline({PointFP(13.4 + 0.001 * double(i), 52.5), PointFP(13.4 + 0.001 * double(i + 1), 52.5)});
    // The polyline alphabet includes the backslash, which would start an escape sequence in a JSON
    // string and spoil the geometry.
    std::string escaped;
    for (char c : geometry) {
      if (c == '\\' || c == '"') escaped += '\\';
      escaped += c;
    }
    // The class is added to the second of the two intersections, after its bearings, hence the
    // leading comma. An empty class leaves the whole object out instead of sending an empty name.
    const std::string streets =
        s.roadClass.empty() ? "" : fmt::format(R"(,"mapbox_streets_v8":{{"class":"{}"}})", s.roadClass);
    // Doubled braces are literal braces for fmt. The instructions count from zero, so the first
    // segment is expected to say "Step 0".
    items +=
        fmt::format(R"({}{{"duration":{},"distance":{},"geometry":"{}","name":"{}","driving_side":"{}",)"
                    R"("intersections":[{{"bearings":[0,90]}},{{"bearings":[0,90,180]{}}}],)"
                    R"("maneuver":{{"bearing_before":{},"bearing_after":{},"type":"{}","instruction":"Step {}"}}}})",
                    i ? "," : "", s.duration, s.distance, escaped, s.name, s.drivingSide, streets, s.bearingBefore,
                    s.bearingAfter, s.maneuverType, i);
  }
  // The weight is inserted as raw JSON, which lets a test send a fraction, a negative number or a
  // quoted text through the same function.
  return fmt::format(R"({{"code":"Ok","routes":[{{"weight":{},"legs":[{{"steps":[{}]}}]}}],"waypoints":[]}})", weight,
                     items);
}

// Whether the profile is the engine's built-in profile of the type with
// the service's name.
bool MapboxProfileIs(const RouteProfile& profile, RouteProfileType type, const char* name) {
  // Starts from the type's defaults and changes the name alone, so the comparison also fails if
  // the router altered another setting that operator== looks at.
  RouteProfile expected(type);
  expected.Name = name;
  return profile == expected;
}

}  // namespace

// A vector-tile map on a loopback tile service, with the Mapbox services
// on another loopback server.
class MapboxRouterTest : public ::testing::Test {
 protected:
  // m_tiles has to be running before its address is given to the database, which the declaration
  // order below ensures. The slash in the token makes missing percent-encoding visible in the
  // requests.
  MapboxRouterTest()
      : m_map(VeldspireTest::RoadMap(std::make_unique<Mvt::DataBase>(m_tiles.Url("tiles"), "pk.secret/token"))) {}

  // The position is rounded to whole map units, so a request carries a longitude and latitude that
  // differ slightly from the arguments. The heading stays unset.
  RoutePointInternal PointAt(double longitude, double latitude) const {
    RoutePointInternal point;
    point.Point = RoundedPoint(m_map->DegreesToMapCoordinates(PointFP(longitude, latitude)));
    return point;
  }

  // Expected positions go through the same projection and rounding as the route points, so decoded
  // geometry can be compared for equality.
  Point MapPoint(double longitude, double latitude) const {
    return RoundedPoint(m_map->DegreesToMapCoordinates(PointFP(longitude, latitude)));
  }

  // The order matters: m_map is built from the address of m_tiles. The routers are given no
  // address of their own; creating the test service is enough for their requests to reach it.
  VeldspireTest::MvtTestServer m_tiles;
  VeldspireTest::MapboxTestService m_service;
  std::shared_ptr<CMap> m_map;
};

TEST_F(MapboxRouterTest, RequestsCarryTheProfileThePointsTheOptionsAndTheToken) {
  MapboxRouter router(m_map, "pk.secret/token");
  // Index 1 is "mapbox/driving", not the default at index 0, so the path shows that the choice was
  // applied.
  router.SetBuiltInProfile(1);
  router.SetLocale("en");
  // CalculateRoute also parses the answer, so a valid one has to be in place even though this test
  // looks mostly at the request.
  m_service.SetAnswer(MapboxAnswer({MapboxStep()}));
  router.CalculateRoute(PointAt(13.4, 52.5), PointAt(13.5, 52.6), false, nullptr, nullptr);

  const std::string target = m_service.LastTarget();
  const std::string path = MapboxPath(target);
  const std::string prefix = "/directions/v5/mapbox/driving/";
  ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
  double lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0;
  char end = 0;
  // The final %c would match any character after the fourth number and raise the result to 5. A
  // result of 4 therefore shows that the path ends there.
  ASSERT_EQ(std::sscanf(path.c_str() + prefix.size(), "%lf,%lf;%lf,%lf%c", &lon1, &lat1, &lon2, &lat2, &end), 4)
      << path;
  EXPECT_NEAR(lon1, 13.4, 1e-6);
  EXPECT_NEAR(lat1, 52.5, 1e-6);
  EXPECT_NEAR(lon2, 13.5, 1e-6);
  EXPECT_NEAR(lat2, 52.6, 1e-6);
  // The vectors are compared in order and with the values still encoded, so both the sequence of
  // the fields and the encoding are fixed. With no heading at either end there is no "bearings"
  // field; a point without a set road distance gets a radius of 100.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"overview", "full"},    {"annotations", "distance,duration,maxspeed"}, {"steps", "true"}, {"language", "en"},
      {"radiuses", "100;100"}, {"access_token", "pk.secret%2Ftoken"}};
  EXPECT_EQ(MapboxQueryPairs(target), expected);

  // A start heading of 90 and an end without one; the walking profile; a
  // locale that would otherwise add to the query; set tolerances.
  RoutePointInternal start = PointAt(13.4, 52.5);
  // The heading is set both as an angle and as a vector, here pointing east. The missing heading
  // at the end leaves the text after the semicolon empty, and a tolerance that is not set is sent
  // as 22.5.
  start.Heading = 90;
  start.HeadingVector = Point(1024, 0);
  RoutePointInternal finish = PointAt(13.5, 52.6);
  finish.LocationMatch.MaxRoadDistance = 250;
  router.SetBuiltInProfile(2);
  // Unencoded, this would add a field "x" to the query; it has to arrive as a single language
  // value.
  router.SetLocale("en&x=1");
  router.CalculateRoute(start, finish, false, nullptr, nullptr);
  const std::string walking = m_service.LastTarget();
  EXPECT_EQ(MapboxPath(walking).rfind("/directions/v5/mapbox/walking/", 0), 0u) << walking;
  const std::vector<std::pair<std::string, std::string>> withBearings = {{"overview", "full"},
                                                                         {"annotations", "distance,duration,maxspeed"},
                                                                         {"steps", "true"},
                                                                         {"language", "en%26x%3D1"},
                                                                         {"radiuses", "100;250"},
                                                                         {"bearings", "90,22.5;"},
                                                                         {"access_token", "pk.secret%2Ftoken"}};
  EXPECT_EQ(MapboxQueryPairs(walking), withBearings);
  // Both the computed route and the router itself have to report the chosen profile.
  EXPECT_TRUE(MapboxProfileIs(router.CurrentRoute().Profile, RouteProfileType::Walk, "mapbox/walking"));
  EXPECT_TRUE(MapboxProfileIs(router.Profile(), RouteProfileType::Walk, "mapbox/walking"));

  // An end heading only: nothing before the semicolon; no locale.
  router.SetLocale("");
  RoutePointInternal back = PointAt(13.5, 52.6);
  back.Heading = 180;
  back.HeadingVector = Point(0, -1024);
  back.LocationMatch.HeadingTolerance = 45;
  router.CalculateRoute(PointAt(13.4, 52.5), back, false, nullptr, nullptr);
  const auto pairs = MapboxQueryPairs(m_service.LastTarget());
  // With an empty locale the language field is gone, which leaves six: overview, annotations,
  // steps, radiuses, bearings and the token. The radiuses therefore move to index 3 and the
  // bearings to index 4.
  ASSERT_EQ(pairs.size(), 6u);
  EXPECT_EQ(pairs[3], std::make_pair(std::string("radiuses"), std::string("100;100")));
  EXPECT_EQ(pairs[4], std::make_pair(std::string("bearings"), std::string(";180,45")));
}

TEST_F(MapboxRouterTest, BuiltInProfilesAreTheFourServiceProfiles) {
  MapboxRouter router(m_map, "k");
  EXPECT_EQ(router.RouterType(), RouterType::Mapbox);
  EXPECT_FALSE(router.CanSetProfile());
  EXPECT_FALSE(router.HandlesTrafficInfo());
  EXPECT_TRUE(router.DrivingSideKnown());
  ASSERT_EQ(router.BuiltInProfileCount(), 4u);
  // The order is part of the contract, because RouteParam::ProfileIndex and SetBuiltInProfile
  // select by position.
  const std::pair<RouteProfileType, const char*> expected[] = {{RouteProfileType::Car, "mapbox/driving-traffic"},
                                                               {RouteProfileType::Car, "mapbox/driving"},
                                                               {RouteProfileType::Walk, "mapbox/walking"},
                                                               {RouteProfileType::Cycle, "mapbox/cycling"}};
  for (uint64_t i = 0; i < 4; i++) {
    ASSERT_NE(router.BuiltInProfile(i), nullptr);
    EXPECT_TRUE(MapboxProfileIs(*router.BuiltInProfile(i), expected[i].first, expected[i].second)) << i;
  }
  // Reading one past the last profile gives null, while selecting it throws KErrorNotFound and
  // leaves the selection at 0.
  EXPECT_EQ(router.BuiltInProfile(4), nullptr);
  EXPECT_EQ(ErrorOf([&] { router.SetBuiltInProfile(4); }), KErrorNotFound);
  EXPECT_EQ(router.BuiltInProfileIndex(), 0u);
  router.SetBuiltInProfile(3);
  EXPECT_EQ(router.BuiltInProfileIndex(), 3u);
  EXPECT_TRUE(MapboxProfileIs(router.Profile(), RouteProfileType::Cycle, "mapbox/cycling"));
  Contour contour;
  EXPECT_EQ(ErrorOf([&] { router.AppendRouteGeometry(contour, nullptr, nullptr); }), KErrorUnimplemented);

  // Without a map nothing can be asked or decoded.
  MapboxRouter mapless(nullptr, "k");
  EXPECT_EQ(
      ErrorOf([&] { mapless.CalculateRoute(RoutePointInternal(), RoutePointInternal(), false, nullptr, nullptr); }),
      KErrorGeneral);
  EXPECT_EQ(ErrorOf([&] { mapless.DecodePolyline("_p~iF~ps|U"); }), KErrorGeneral);
  EXPECT_EQ(m_service.Http().RequestCount(), 0u);
}

TEST_F(MapboxRouterTest, ManeuverBearingsGiveTheTurn) {
  struct Case {
    int before;
    int after;
    TurnType type;
    double angle;
  };
  // The angle is after minus before, with both first reduced to 0..359 and the result brought into
  // -180..180: 350 to 10 gives -340 + 360 = 20, and 720 to 1070 gives 350 - 360 = -10. Each class
  // includes its upper limit, so 15 is Ahead and 16 BearRight, but -15 is already BearLeft;
  // likewise 45 is BearRight and -45 Left. A half turn keeps the sign of the reduced difference: 0
  // to 180 is SharpRight, 180 to 0 SharpLeft.
  const Case cases[] = {
      {350, 10, TurnType::BearRight, 20},   {10, 350, TurnType::BearLeft, -20},   {0, 120, TurnType::Right, 120},
      {0, 121, TurnType::SharpRight, 121},  {0, 180, TurnType::SharpRight, 180},  {180, 0, TurnType::SharpLeft, -180},
      {0, -180, TurnType::SharpRight, 180}, {90, -90, TurnType::SharpRight, 180}, {200, 20, TurnType::SharpLeft, -180},
      {20, 200, TurnType::SharpRight, 180}, {0, 15, TurnType::Ahead, 15},         {0, 16, TurnType::BearRight, 16},
      {0, 45, TurnType::BearRight, 45},     {0, 46, TurnType::Right, 46},         {0, -15, TurnType::BearLeft, -15},
      {0, -44, TurnType::BearLeft, -44},    {0, -45, TurnType::Left, -45},        {0, -119, TurnType::Left, -119},
      {0, -120, TurnType::SharpLeft, -120}, {181, 1, TurnType::SharpLeft, -180},  {720, 1070, TurnType::Ahead, -10},
      {720, 1060, TurnType::BearLeft, -20}, {-90, 0, TurnType::Right, 90}};
  MapboxRouter router(m_map, "k");
  for (const Case& c : cases) {
    // The first step's own bearings differ by 170, which would be a sharp right anywhere else. It
    // must still give None, so the case under test goes into the second step.
    MapboxStep first;
    first.bearingBefore = 0;
    first.bearingAfter = 170;
    MapboxStep second;
    second.bearingBefore = c.before;
    second.bearingAfter = c.after;
    router.ParseRoute(MapboxAnswer({first, second}), nullptr);
    const Route& route = router.CurrentRoute();
    ASSERT_EQ(route.Segments.size(), 2u);
    EXPECT_EQ(route.Segments[0]->Turn.Type, TurnType::None) << "the first step never turns";
    const Turn& turn = route.Segments[1]->Turn;
    EXPECT_EQ(turn.Type, c.type) << c.before << " to " << c.after;
    EXPECT_EQ(turn.TurnAngle, c.angle) << c.before << " to " << c.after;
    // The remainder of a negative number is negative in C++, so 360 is added before the second
    // remainder: -90 becomes 270.
    EXPECT_EQ(turn.InDirection, ((c.before % 360) + 360) % 360);
    EXPECT_FALSE(turn.Continue);
    EXPECT_EQ(turn.Choices, 3);
  }
}

TEST_F(MapboxRouterTest, StepsBecomeSegmentsWithRoadTypeDrivingSideAndTexts) {
  struct Case {
    std::string roadClass;
    std::string drivingSide;
    int featureType;
    bool left;
  };
  // The driving side varies independently of the road class, so the flag cannot have been derived
  // from the class. The last case has no class at all and still needs a feature type and a side.
  const Case cases[] = {
      {"motorway", "right", 0, false},      {"motorway_link", "right", 1, false},   {"trunk", "right", 2, false},
      {"trunk_link", "left", 3, true},      {"primary", "right", 4, false},         {"primary_link", "right", 5, false},
      {"secondary", "left", 31, true},      {"secondary_link", "right", 31, false}, {"tertiary", "right", 8, false},
      {"tertiary_link", "right", 8, false}, {"street", "left", 10, true},           {"pedestrian", "right", 13, false},
      {"path", "right", 18, false},         {"service", "right", 31, false},        {"", "left", 31, true}};
  MapboxRouter router(m_map, "k");
  for (const Case& c : cases) {
    MapboxStep first;
    first.roadClass = c.roadClass;
    first.drivingSide = c.drivingSide;
    // Marks one step as a fork to show that the flag belongs to its own segment. It is kept on the
    // first step even though that step's turn type is None.
    first.maneuverType = "fork";
    // The sums are exact in binary floating point, 70.5 + 29.5 = 100 and 12 + 3 = 15, so the
    // totals below can be compared with EXPECT_EQ.
    first.distance = 70.5;
    first.duration = 12;
    MapboxStep second;
    second.distance = 29.5;
    second.duration = 3;
    router.ParseRoute(MapboxAnswer({first, second}), nullptr);
    const Route& route = router.CurrentRoute();
    ASSERT_EQ(route.Segments.size(), 2u) << c.roadClass;
    const RouteSegment& segment = *route.Segments[0];
    EXPECT_TRUE(segment.FeatureInfo.IsRoute());
    EXPECT_EQ(int(segment.FeatureInfo.Type()), c.featureType) << c.roadClass;
    EXPECT_EQ(segment.FeatureInfo.DriveOnLeft(), c.left) << c.roadClass << " " << c.drivingSide;
    EXPECT_EQ(segment.Name.CreateUtf8String(), "Main Street");
    EXPECT_EQ(segment.Instructions.CreateUtf8String(), "Step 0");
    EXPECT_TRUE(segment.Turn.IsFork);
    EXPECT_FALSE(route.Segments[1]->Turn.IsFork);
    EXPECT_EQ(segment.Distance, 70.5);
    EXPECT_EQ(segment.Time, 12);
    EXPECT_EQ(route.Distance, 100);
    EXPECT_EQ(route.Time, 15);
    // The segments join at the step boundary: three points in all.
    EXPECT_EQ(segment.Path.Points(), 2u);
    EXPECT_EQ(route.Path.Points(), 3u);
    EXPECT_EQ(route.Path.Point(0), OutlinePoint(MapPoint(13.4, 52.5)));
    // Two steps of 0.001 degrees from 13.4 end at 13.402.
    EXPECT_EQ(route.Path.Point(2), OutlinePoint(MapPoint(13.402, 52.5)));
  }

  // No intersections: no roads and an unknown route.
  router.ParseRoute(
      R"({"code":"Ok","routes":[{"legs":[{"steps":[{"duration":1,"distance":2,"geometry":"_p~iF~ps|U_ulLnnqC",)"
      R"("driving_side":"right","intersections":[],"maneuver":{"bearing_before":0,"bearing_after":0,)"
      R"("type":"depart","instruction":"Go"}}]}]}]})",
      nullptr);
  // The segment is still created; an empty intersection list merely gives zero choices and the
  // same feature type as a missing class.
  ASSERT_EQ(router.CurrentRoute().Segments.size(), 1u);
  EXPECT_EQ(int(router.CurrentRoute().Segments[0]->FeatureInfo.Type()), 31);
  EXPECT_EQ(router.CurrentRoute().Segments[0]->Turn.Choices, 0);
  EXPECT_TRUE(router.CurrentRoute().Segments[0]->Name.IsEmpty());

  // No steps: an empty route.
  router.ParseRoute(R"({"code":"Ok","routes":[{"legs":[{"steps":[]}]}]})", nullptr);
  EXPECT_TRUE(router.CurrentRoute().Segments.empty());
}

// The service ends a leg with an arrival step whose geometry is the last
// point twice: it is kept as the route's last segment, of no length, with
// its instruction; the route's path does not repeat the point.
TEST_F(MapboxRouterTest, TheArrivalStepKeepsItsInstruction) {
  MapboxRouter router(m_map, "k");
  const std::string arrival = MapboxEncodePolyline({PointFP(13.401, 52.5), PointFP(13.401, 52.5)});
  const std::string answer = fmt::format(
      R"({{"code":"Ok","routes":[{{"weight":5,"legs":[{{"steps":[)"
      R"({{"duration":10,"distance":68,"geometry":"{}","name":"Main Street","driving_side":"right",)"
      R"("intersections":[{{"bearings":[90]}}],)"
      R"("maneuver":{{"bearing_before":0,"bearing_after":90,"type":"depart","instruction":"Drive east."}}}},)"
      R"({{"duration":0,"distance":0,"geometry":"{}","name":"Main Street","driving_side":"right",)"
      R"("intersections":[{{"bearings":[270]}}],)"
      R"("maneuver":{{"bearing_before":90,"bearing_after":0,"type":"arrive","instruction":"You have arrived."}}}})"
      R"(]}}]}}]}})",
      MapboxEncodePolyline({PointFP(13.4, 52.5), PointFP(13.401, 52.5)}), arrival);
  router.ParseRoute(answer, nullptr);
  const Route& route = router.CurrentRoute();
  ASSERT_EQ(route.Segments.size(), 2u);
  const RouteSegment& last = *route.Segments.back();
  EXPECT_EQ(last.Instructions.CreateUtf8String(), "You have arrived.");
  EXPECT_EQ(last.Distance, 0);
  ASSERT_GE(last.Path.Points(), 1u);
  EXPECT_EQ(last.Path.Point(0), OutlinePoint(MapPoint(13.401, 52.5)));
  // The first step gives two points and the arrival step repeats the second of them, so the
  // route's path stays at two.
  EXPECT_EQ(route.Path.Points(), 2u);
  EXPECT_EQ(route.Distance, 68);

  // The same through the route server: the arrival text is the route's
  // last instruction.
  Route appended(router.Profile(), nullptr);
  router.AppendRoute(appended);
  ASSERT_EQ(appended.Segments.size(), 2u);
  EXPECT_EQ(appended.Segments.back()->Instructions.CreateUtf8String(), "You have arrived.");
}

TEST_F(MapboxRouterTest, CodesWeightsAndMalformedAnswersGiveTheirResults) {
  struct Case {
    const char* name;
    std::string json;
    bool askCost;
    uint32_t error;
    uint64_t cost;
  };
  const std::string ok = MapboxAnswer({MapboxStep()});
  // The brackets are balanced, so this is well-formed JSON that has to be refused for its depth. A
  // parser that recursed once per level could run out of stack here instead of returning an error.
  std::string deep = R"({"code":"Ok","routes":)";
  deep += std::string(1000000, '[') + std::string(1000000, ']') + "}";
  // The weight is rounded to the nearest whole number, so 123.5 gives 124 and 123.49 gives 123,
  // and may not exceed 2147483647, that is 2^31 - 1. It is looked at only when the caller asks for
  // the cost: the same text weight is KErrorCorrupt when asked for and ignored when not.
  const Case cases[] = {
      {"no route", R"({"code":"NoRoute"})", false, KErrorRouteStartAndEndNotConnected, 0},
      {"no segment", R"({"code":"NoSegment","routes":[]})", false, KErrorNoRoadForRoutePoint, 0},
      {"other code", R"({"code":"InvalidInput","message":"x"})", false, KErrorGeneral, 0},
      {"fractional weight", MapboxAnswer({MapboxStep()}, "123.5"), true, KErrorNone, 124},
      {"fraction below a half", MapboxAnswer({MapboxStep()}, "123.49"), true, KErrorNone, 123},
      {"integer weight", MapboxAnswer({MapboxStep()}, "77"), true, KErrorNone, 77},
      {"largest weight", MapboxAnswer({MapboxStep()}, "2147483647"), true, KErrorNone, 2147483647},
      {"weight too large", MapboxAnswer({MapboxStep()}, "2147483648"), true, KErrorCorrupt, 0},
      {"negative weight", MapboxAnswer({MapboxStep()}, "-1"), true, KErrorCorrupt, 0},
      {"text weight", MapboxAnswer({MapboxStep()}, "\"5\""), true, KErrorCorrupt, 0},
      {"text weight not asked", MapboxAnswer({MapboxStep()}, "\"5\""), false, KErrorNone, 0},
      {"not json", "<html>", false, KErrorCorrupt, 0},
      {"array root", "[]", false, KErrorCorrupt, 0},
      {"code not text", R"({"code":1})", false, KErrorCorrupt, 0},
      {"no routes", R"({"code":"Ok"})", false, KErrorCorrupt, 0},
      {"empty routes", R"({"code":"Ok","routes":[]})", false, KErrorCorrupt, 0},
      {"route not object", R"({"code":"Ok","routes":[1]})", false, KErrorCorrupt, 0},
      {"empty legs", R"({"code":"Ok","routes":[{"legs":[]}]})", false, KErrorCorrupt, 0},
      {"steps not array", R"({"code":"Ok","routes":[{"legs":[{"steps":{}}]}]})", false, KErrorCorrupt, 0},
      {"fractional bearing",
       [&] {
         // The malformed cases edit a good answer at one place, so the error has a single cause.
         // The replaced length has to match the text found: here 18 characters, the key with its
         // quotes, the colon and the digit.
         std::string s = ok;
         s.replace(s.find("\"bearing_before\":0"), 18, "\"bearing_before\":0.5");
         return s;
       }(),
       false, KErrorCorrupt, 0},
      {"name not text",
       [&] {
         std::string s = ok;
         s.replace(s.find("\"Main Street\""), 13, "7");
         return s;
       }(),
       false, KErrorCorrupt, 0},
      {"no maneuver",
       [&] {
         // Renaming the key keeps the JSON valid, so the error comes from the missing object and
         // not from the syntax.
         std::string s = ok;
         s.replace(s.find("\"maneuver\""), 10, "\"other\"");
         return s;
       }(),
       false, KErrorCorrupt, 0},
      {"bad geometry",
       [&] {
         // Adding 12, the length of the searched text, gives the first character of the geometry.
         // The space put there lies outside the polyline alphabet.
         std::string s = ok;
         const size_t g = s.find("\"geometry\":\"") + 12;
         s.insert(g, " ");
         return s;
       }(),
       false, KErrorCorrupt, 0},
      {"zero in a geometry",
       [&] {
         // The first point takes ten characters, five for each coordinate, so the zero lands
         // exactly between two points. Reading the text as a C string would end there and accept a
         // line of one point; the answer has to be refused instead.
         std::string s = ok;
         const size_t g = s.find("\"geometry\":\"") + 12;
         s.insert(g + 10, "\\u0000");
         return s;
       }(),
       false, KErrorCorrupt, 0},
      {"invalid utf-8", "{\"code\":\"Ok\xff\"}", false, KErrorCorrupt, 0},
      {"nested a million deep", deep, false, KErrorCorrupt, 0},
  };
  MapboxRouter router(m_map, "k");
  for (const Case& c : cases) {
    // Starts with a value that no case expects, so a cost that was never written is noticed.
    uint64_t cost = 99;
    EXPECT_EQ(ErrorOf([&] { router.ParseRoute(c.json, c.askCost ? &cost : nullptr); }), c.error) << c.name;
    if (c.askCost && c.error == KErrorNone) {
      EXPECT_EQ(cost, c.cost) << c.name;
    }
  }
}

TEST_F(MapboxRouterTest, PolylinesDecodeIntoMapUnits) {
  MapboxRouter router(m_map, "k");
  // The format's published example.
  const OnCurveContour example = router.DecodePolyline("_p~iF~ps|U_ulLnnqC_mqNvxq`@");
  // Listed as longitude, latitude, although the encoded text holds the latitude first.
  const PointFP degrees[] = {{-120.2, 38.5}, {-120.95, 40.7}, {-126.453, 43.252}};
  ASSERT_EQ(example.Points(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_EQ(example.Point(i), OutlinePoint(MapPoint(degrees[i].x, degrees[i].y))) << i;
  // Null and empty text mean a line without points and are not errors.
  EXPECT_EQ(router.DecodePolyline(nullptr).Points(), 0u);
  EXPECT_EQ(router.DecodePolyline("").Points(), 0u);

  // Random lines written by the encoder above decode back.
  std::mt19937 random(87);
  std::uniform_real_distribution<double> lon(-179.9, 179.9);
  std::uniform_real_distribution<double> lat(-84, 84);
  for (int line = 0; line < 50; line++) {
    std::vector<PointFP> points;
    // The lines have 1 to 7 points. Coordinates are rounded to five decimals first, the precision
    // of the format, so encoding loses nothing and the decoded points can be compared exactly.
    for (int k = 0; k < 1 + line % 7; k++)
      points.emplace_back(std::round(lon(random) * 1e5) / 1e5, std::round(lat(random) * 1e5) / 1e5);
    const OnCurveContour decoded = router.DecodePolyline(MapboxEncodePolyline(points).c_str());
    ASSERT_EQ(decoded.Points(), points.size()) << line;
    for (size_t k = 0; k < points.size(); k++)
      EXPECT_EQ(decoded.Point(k), OutlinePoint(MapPoint(points[k].x, points[k].y))) << line << " " << k;
  }

  // Text that is not a polyline.
  const std::string corrupt[] = {
      "_p~iF",                                                   // a latitude without its longitude
      "_p~iF~ps|U_ulL",                                          // the same after a whole point
      "_p~iF~ps|",                                               // a value cut short
      "_p~iF~ps|U>",                                             // below '?'
      "_p~iF~ps|U\x7f?",                                         // above '~'
      "_p~iF~ps|U ?",                                            // a space
      "~~~~~~~??",                                               // eight groups
      std::string(20, '~') + "?",                                // groups past 64 bits
      MapboxEncodePolyline({PointFP(0, 91)}),                    // latitude 91
      MapboxEncodePolyline({PointFP(0, 1), PointFP(180.5, 1)}),  // longitude 180.5
  };
  for (const std::string& text : corrupt)
    EXPECT_EQ(ErrorOf([&] { router.DecodePolyline(text.c_str()); }), KErrorCorrupt) << text;
}

TEST_F(MapboxRouterTest, RoutesThroughTheRouteServerComeFromTheService) {
  // The server starts without a router type; after the first request it reports Mapbox, so the
  // type was settled while handling the request on this map.
  RouteServer server(m_map, RouterType::None);
  RouteParam request;
  request.RoutePoints = {PointAt(13.4, 52.5), PointAt(13.403, 52.5)};
  request.ProfileIndex = 1;
  MapboxStep second;
  // From 90 to 180 is a turn of 90 degrees, expected below as Right on the middle segment. The
  // three steps have the default distance of 100, which makes the route 300 long.
  second.bearingBefore = 90;
  second.bearingAfter = 180;
  m_service.SetAnswer(MapboxAnswer({MapboxStep(), second, MapboxStep()}));
  std::unique_ptr<Route> route = server.CreateRoute(request, nullptr);
  EXPECT_EQ(server.RouterType(), RouterType::Mapbox);
  ASSERT_NE(route, nullptr);
  ASSERT_EQ(route->Segments.size(), 3u);
  EXPECT_EQ(route->Segments[1]->Turn.Type, TurnType::Right);
  EXPECT_EQ(route->Profile.Name, "mapbox/driving");
  EXPECT_EQ(route->Projection, m_map->Db()->Projection());
  EXPECT_EQ(route->Distance, 300);
  EXPECT_EQ(MapboxPath(m_service.LastTarget()).rfind("/directions/v5/mapbox/driving/", 0), 0u);

  // Three legs: one section each.
  request.RoutePoints.push_back(PointAt(13.41, 52.51));
  request.RoutePoints.push_back(PointAt(13.42, 52.52));
  route = server.CreateRoute(request, nullptr);
  ASSERT_EQ(route->Segments.size(), 9u);
  EXPECT_EQ(route->Segments[8]->Section, 2);
  // The via points leave the way the route arrived: eastwards.
  const std::vector<VeldspireTest::HttpTestRequest> legs = m_service.Http().Requests();
  ASSERT_GE(legs.size(), 3u);
  // No locale is set, so the five fields are overview, annotations, steps, radiuses and the token.
  // On the later legs the bearings come after the radiuses, at index 4.
  EXPECT_EQ(MapboxQueryPairs(legs[legs.size() - 3].target).size(), 5u) << "no bearings on the first leg";
  for (size_t k = legs.size() - 2; k < legs.size(); k++)
    EXPECT_EQ(MapboxQueryPairs(legs[k].target)[4], std::make_pair(std::string("bearings"), std::string("90,22.5;")));

  // The best order asks for the cost of every pair; fractional weights
  // are costs too.
  request.BestOrder = true;
  request.Iterations = 10;
  // One step per answer makes the three legs of the final route three segments. The fraction
  // checks that a weight which is not whole does not fail the cost requests.
  m_service.SetAnswer(MapboxAnswer({MapboxStep()}, "1234.25"));
  route = server.CreateRoute(request, nullptr);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->Segments.size(), 3u);

  // The service's failures.
  request.BestOrder = false;
  // The errors of the router and of the service pass through the route server unchanged: a code
  // inside the answer, an HTTP status of 401, and a profile index one past the last of the four.
  m_service.SetAnswer(R"({"code":"NoRoute"})");
  EXPECT_EQ(ErrorOf([&] { server.CreateRoute(request, nullptr); }), KErrorRouteStartAndEndNotConnected);
  m_service.SetAnswer("", 401);
  EXPECT_EQ(ErrorOf([&] { server.CreateRoute(request, nullptr); }), KErrorInternetIo);
  request.ProfileIndex = 4;
  EXPECT_EQ(ErrorOf([&] { server.CreateRoute(request, nullptr); }), KErrorNotFound);
}

TEST(MapboxService, TheAddressIsOneSettingThatCarriesTheTokenSafely) {
  // The address is shared by the whole process, so this check also depends on earlier tests having
  // left the default in place.
  EXPECT_EQ(Mapbox::ServiceUrl(), "https://api.mapbox.com");
  // Plain HTTP is refused for a host that is not loopback, since the requests carry the access
  // token in the URL; other schemes and a missing scheme are refused as well. A refused address
  // leaves the current one unchanged.
  const char* const refused[] = {"http://api.example.com", "ftp://127.0.0.1", "file:///tmp/x", "api.mapbox.com"};
  for (const char* url : refused) {
    EXPECT_EQ(ErrorOf([&] { Mapbox::SetServiceUrl(url); }), KErrorInvalidArgument) << url;
    EXPECT_EQ(Mapbox::ServiceUrl(), "https://api.mapbox.com") << url;
  }
  // The trailing slash is dropped, because the paths appended to the address begin with one.
  Mapbox::SetServiceUrl("https://mapbox.example.org/");
  EXPECT_EQ(Mapbox::ServiceUrl(), "https://mapbox.example.org");
  // Plain HTTP is accepted for a loopback address, which the test services rely on.
  Mapbox::SetServiceUrl("http://127.0.0.1:9");
  EXPECT_EQ(Mapbox::ServiceUrl(), "http://127.0.0.1:9");
  // An empty address restores the default.
  Mapbox::SetServiceUrl("");
  EXPECT_EQ(Mapbox::ServiceUrl(), "https://api.mapbox.com");

  // A service that does not answer, and one whose answer is too large.
  const uint16_t closed = VeldspireTest::ClosedLoopbackPort();
  Mapbox::SetServiceUrl(fmt::format("http://127.0.0.1:{}", closed));
  EXPECT_EQ(ErrorOf([] { Mapbox::ReadService("/x?access_token=t"); }), KErrorInternetIo);
  Mapbox::SetServiceUrl("");
  VeldspireTest::MapboxTestService service;
  // One byte above the limit is enough for the answer to be refused; the error is the same as for
  // a service that cannot be reached.
  service.SetAnswer(std::string(Mapbox::KMaxAnswerBytes + 1, ' '));
  EXPECT_EQ(ErrorOf([] { Mapbox::ReadService("/x"); }), KErrorInternetIo);
  service.SetAnswer("{}");
  EXPECT_EQ(Mapbox::ReadService("/x"), "{}");
  EXPECT_EQ(service.Http().Requests().back().Header("Accept"), "application/json");
}

TEST_F(MapboxRouterTest, AsynchronousRequestsRunOnTheRouteServersWorker) {
  RouteServer server(m_map, RouterType::None);
  // Two steps, so each finished request should report two segments.
  m_service.SetAnswer(MapboxAnswer({MapboxStep(), MapboxStep()}));
  RouteParam request;
  request.RoutePoints = {PointAt(13.4, 52.5), PointAt(13.402, 52.5)};
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::pair<Result, size_t>> results;
  // Three requests are queued without waiting in between. The results are counted and compared as
  // a set, so the order in which they finish does not matter.
  for (int i = 0; i < 3; i++)
    server.CreateRouteAsync(
        request,
        [&](Result result, std::unique_ptr<Route> route) {
          // The callback runs on the worker's thread while the test thread reads the same vector,
          // so the lock is taken before adding a result.
          std::lock_guard<std::mutex> lock(mutex);
          // A null route is recorded as zero segments instead of being dereferenced, so a failed
          // request shows up in the checks below.
          results.emplace_back(result, route ? route->Segments.size() : 0);
          done.notify_one();
        },
        false, false);
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate covers results that arrived before the wait began and wake-ups without a new
  // result. The time limit turns a lost callback into a test failure instead of a hang, and the
  // lock is still held when the results are read.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return results.size() == 3; }));
  for (const auto& [result, segments] : results) {
    EXPECT_EQ(result, KErrorNone);
    EXPECT_EQ(segments, 2u);
  }
}
