// Matching points to roads: loading roads for a profile from in-memory and
// VDM1 databases, the rating of a road against a route point, the
// nearest-road search, the heading between two points against GeodSolve,
// and degree squares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_degree_square.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_matching.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::ErrorOf;
using VeldspireTest::RoadSpec;
using VeldspireTest::RoadWord;

namespace {

constexpr uint32_t KResidentialCode = 10;
constexpr uint32_t KFootway = 19;
constexpr uint32_t KVehicularFerry = 14;
constexpr uint32_t KPassengerFerry = 15;
constexpr uint32_t KOneWayFlag = FeatureInfo::KOneWay;
constexpr uint32_t KBackward = FeatureInfo::KOneWayBackward;
constexpr uint32_t KNoMotorVehiclesFlag = FeatureInfo::KNoMotorVehicles;
constexpr double KLargest = std::numeric_limits<double>::max();

// One database of each kind over the same roads.
std::vector<std::unique_ptr<CMapDataBase>> BothKinds(const std::vector<RoadSpec>& roads) {
  std::vector<std::unique_ptr<CMapDataBase>> dbs;
  dbs.push_back(VeldspireTest::MemoryRoadMap(roads));
  dbs.push_back(VeldspireTest::Vdm1RoadMap(roads));
  return dbs;
}

std::vector<std::string> Labels(const std::vector<std::unique_ptr<MapObject>>& objects) {
  std::vector<std::string> labels;
  for (const auto& object : objects) labels.push_back(String(object->Label()).CreateUtf8String());
  return labels;
}

TEST(RoadMatchingTest, LoadDataKeepsTheRoadsTheProfileMayUse) {
  // Every road runs east through the area; the car may use the first three.
  const std::vector<RoadSpec> roads = {
      {"open", {{1000, 1000}, {9000, 1000}}, {}, RoadWord(KResidentialCode)},
      {"one-way stored backwards",
       {{9000, 2000}, {1000, 2000}},
       {},
       RoadWord(KResidentialCode, KOneWayFlag | KBackward)},
      {"vehicular ferry", {{1000, 3000}, {9000, 3000}}, {}, RoadWord(KVehicularFerry)},
      {"footway", {{1000, 4000}, {9000, 4000}}, {}, RoadWord(KFootway)},
      {"passenger ferry", {{1000, 5000}, {9000, 5000}}, {}, RoadWord(KPassengerFerry)},
      {"no motor vehicles", {{1000, 6000}, {9000, 6000}}, {}, RoadWord(KResidentialCode, KNoMotorVehiclesFlag)},
      {"elsewhere", {{100000, 100000}, {109000, 100000}}, {}, RoadWord(KResidentialCode)}};
  RouteProfile overriding(RouteProfileType::Car);
  overriding.RestrictionOverride[KResidentialCode] = KNoMotorVehiclesFlag;
  const TProfileInternal car(RouteProfile(RouteProfileType::Car), nullptr, nullptr);
  const TProfileInternal carOverriding(overriding, nullptr, nullptr);
  struct Case {
    const char* name;
    const TProfileInternal* profile;
    bool ferries;
    bool restricted;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"no profile, no ferries",
       nullptr,
       false,
       false,
       {"open", "one-way stored backwards", "footway", "no motor vehicles"}},
      {"no profile, ferries",
       nullptr,
       true,
       false,
       {"open", "one-way stored backwards", "vehicular ferry", "footway", "passenger ferry", "no motor vehicles"}},
      {"car, no ferries, no restricted roads", &car, false, false, {"open", "one-way stored backwards"}},
      {"car, ferries", &car, true, false, {"open", "one-way stored backwards", "vehicular ferry"}},
      {"car, restricted roads", &car, false, true, {"open", "one-way stored backwards", "no motor vehicles"}},
      {"car ignoring the restriction",
       &carOverriding,
       false,
       false,
       {"open", "one-way stored backwards", "no motor vehicles"}},
  };
  const auto dbs = BothKinds(roads);
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<MapObject>> out;
    LoadData({dbs[0].get(), dbs[1].get()}, out, Rect(0, 0, 20000, 20000), c.profile, c.ferries, c.restricted, nullptr);
    std::vector<std::string> expected = c.labels;
    expected.insert(expected.end(), c.labels.begin(), c.labels.end());
    EXPECT_EQ(Labels(out), expected) << c.name;
    // Each object knows its database.
    for (size_t i = 0; i < out.size(); i++)
      EXPECT_EQ(out[i]->UserData(), reinterpret_cast<intptr_t>(dbs[i < c.labels.size() ? 0 : 1].get()))
          << c.name << ' ' << i;
  }

  // With an allocator the VDM1 objects are made in it; they go before it.
  std::vector<std::unique_ptr<MapObject>> out;
  auto allocator = std::make_shared<MapDataStackAllocator>();
  LoadData({dbs[1].get()}, out, Rect(0, 0, 20000, 20000), &car, false, false, allocator);
  EXPECT_EQ(Labels(out), (std::vector<std::string>{"open", "one-way stored backwards"}));
  EXPECT_GE(allocator->Chunks(), 1u);
  out.clear();
}

// RoadDistanceRating. The road runs east from (0, 0) to (32000, 0); the
// point lies 5 m or 20 m north of its middle.
struct RatingCase {
  const char* name;
  uint32_t word;
  const char* label;
  int32_t distance;        // map units north of the road
  Point heading;           // the point's heading vector
  const char16_t* name16;  // the name looked for, or null
  double rating;
  double bonus;
  Point direction;
};

TEST(RoadMatchingTest, RatingTakesDistanceHeadingAndName) {
  const Point west(-1024, 0);
  const Point east(1024, 0);
  const Point none(0, 0);
  const uint32_t twoWay = RoadWord(KResidentialCode);
  const uint32_t forward = RoadWord(KResidentialCode, KOneWayFlag);
  const uint32_t backward = RoadWord(KResidentialCode, KOneWayFlag | KBackward);
  const uint32_t leftHand = RoadWord(KResidentialCode, FeatureInfo::KDriveOnLeft);
  const Point along(32000, 0);
  const Point against(-32000, 0);
  const RatingCase cases[] = {
      {"two-way road running against the heading", twoWay, "High Street", 160, west, nullptr, 0.25, -4.75, against},
      {"two-way road along the heading", twoWay, "High Street", 160, east, nullptr, 0.25, -4.75, against},
      {"left-hand traffic on the point's side runs along", leftHand, "", 160, east, nullptr, 0.25, -4.75, along},
      {"one-way road against the heading", forward, "", 160, west, nullptr, 5, 0, along},
      {"one-way road along the heading", forward, "", 160, east, nullptr, 0.25, -4.75, along},
      {"one-way road stored backwards", backward, "", 160, west, nullptr, 0.25, -4.75, against},
      {"a heading across the road", twoWay, "", 160, Point(0, 1024), nullptr, 5, 0, against},
      {"name differing in case", twoWay, "High Street", 640, none, u"HIGH street", 10, -10, against},
      {"another name", twoWay, "High Street", 640, none, u"Low Street", 30, 10, against},
      {"no name", twoWay, "High Street", 640, none, nullptr, 20, 0, against},
      {"an empty name counts as none", twoWay, "High Street", 640, none, u"", 20, 0, against},
      {"a road without label", twoWay, "", 640, none, u"High Street", 20, 0, against},
      {"names count beyond the heading-match distance", twoWay, "High Street", 640, east, u"High Street", 10, -10,
       against},
      {"within the heading-match distance names do not count", twoWay, "High Street", 160, none, u"Low", 5, 0, against},
  };
  for (const RatingCase& c : cases) {
    const auto road = VeldspireTest::MakeObject(MapObjectType::Line, {{{0, 0}, {32000, 0}}}, c.label,
                                                FeatureInfo(FeatureType(KResidentialCode)));
    FeatureInfo word;
    word.SetField(FeatureInfo::Field::RawValue, c.word);
    road->SetFeatureInfo(word);
    RoutePointInternal point;
    point.Point = Point(16000, c.distance);
    point.HeadingVector = c.heading;
    const String name(c.name16 ? c.name16 : u"");
    TRoadDistanceRatingInfo info;
    const double rating =
        RoadDistanceRating(point, road->ContourByIndex(0), road.get(), c.name16 ? &name : nullptr, &info);
    EXPECT_DOUBLE_EQ(rating, c.rating) << c.name;
    EXPECT_DOUBLE_EQ(info.Bonus, c.bonus) << c.name;
    EXPECT_EQ(info.Direction, c.direction) << c.name;
    EXPECT_EQ(info.NearestPoint, PointFP(16000, 0)) << c.name;
    EXPECT_TRUE(info.Left) << c.name;
  }
}

TEST(RoadMatchingTest, RatingOfRoadsOutOfReachAndOfTheirSegments) {
  RoutePointInternal point;
  point.Point = Point(16000, 160);
  point.LocationMatch.MaxRoadDistance = 4;  // clamped to 5 m
  TRoadDistanceRatingInfo info;
  info.Bonus = 3;

  // 6 m away: no segment qualifies and the record is reset.
  const std::vector<Point> far = {{0, 192}, {32000, 192}};
  point.Point = Point(16000, 0);
  EXPECT_EQ(RoadDistanceRating(point, ContourView(far.data(), far.size(), false), nullptr, nullptr, &info), KLargest);
  EXPECT_EQ(info.NearestPoint.x, KLargest);
  EXPECT_EQ(info.Bonus, 0);
  EXPECT_EQ(info.Direction, Point());

  // Exactly 5 m qualifies; zero-length segments are skipped; of two equal
  // segments the first is kept; without an object the direction is the
  // segment's own.
  const std::vector<Point> road = {{0, 160}, {0, 160}, {16000, 160}, {32000, 160}, {16000, 160}};
  EXPECT_DOUBLE_EQ(RoadDistanceRating(point, ContourView(road.data(), road.size(), false), nullptr, nullptr, &info),
                   5.0);
  EXPECT_EQ(info.Direction, Point(16000, 0));
  EXPECT_FALSE(info.Left);
  // Outline points are read the same way.
  const std::vector<OutlinePoint> outline(road.begin(), road.end());
  EXPECT_DOUBLE_EQ(
      RoadDistanceRating(point, ContourView(outline.data(), outline.size(), false), nullptr, nullptr, nullptr), 5.0);
  // A single point is no road.
  EXPECT_EQ(RoadDistanceRating(point, ContourView(road.data(), 1, false), nullptr, nullptr, nullptr), KLargest);
}

// StreetNameMatters: where it says a name cannot change the match, the road
// chosen (the lowest rating, ties to an open road, then to the last) is the
// same with every name as with none. Random roads about a point that lies
// on a road's point (a junction) or anywhere near, with and without a
// heading; the checks must also meet points where a name does change the
// choice, so that the answer is not simply always "matters".
TEST(RoadMatchingTest, StreetNameMattersOnlyWhereANameCanChangeTheMatch) {
  std::mt19937 random(20261216);
  const char* const labels[] = {"", "Mill Lane", "High Street"};
  const char16_t* const streets[] = {u"Mill Lane", u"High Street", u"Low Road"};
  const auto chosen = [](const std::vector<double>& ratings, const std::vector<bool>& closed) {
    size_t best = ratings.size();
    double bestRating = KLargest;
    bool bestClosed = true;
    for (size_t i = 0; i < ratings.size(); i++)
      if (ratings[i] < KLargest && BetterRoadMatch(ratings[i], closed[i], bestRating, bestClosed)) {
        best = i;
        bestRating = ratings[i];
        bestClosed = closed[i];
      }
    return best;
  };
  int skipped = 0;
  int changedByName = 0;
  for (int trial = 0; trial < 3000; trial++) {
    std::uniform_int_distribution<int32_t> coordinate(-3200, 3200);
    std::uniform_int_distribution<int> pick(0, 2);
    const int roadCount = 1 + int(random() % 5);
    std::vector<std::unique_ptr<MapObject>> roads;
    std::vector<bool> closed;
    for (int r = 0; r < roadCount; r++) {
      std::vector<OutlinePoint> points;
      const int pointCount = 2 + int(random() % 3);
      for (int k = 0; k < pointCount; k++) points.emplace_back(Point(coordinate(random), coordinate(random)));
      roads.push_back(VeldspireTest::MakeObject(MapObjectType::Line, {points}, labels[pick(random)],
                                                FeatureInfo(FeatureType(KResidentialCode))));
      closed.push_back(random() % 4 == 0);
    }
    RoutePointInternal point;
    const ContourView first = roads.front()->ContourByIndex(0);
    point.Point = random() % 2 ? first.Point(0).ToPoint() : Point(coordinate(random), coordinate(random));
    if (random() % 3 == 0) point.HeadingVector = Point(coordinate(random), coordinate(random));
    const auto rateAll = [&](const MString* name) {
      std::vector<double> ratings;
      for (const auto& road : roads)
        ratings.push_back(RoadDistanceRating(point, road->ContourByIndex(0), road.get(), name, nullptr));
      return ratings;
    };
    const std::vector<double> unnamed = rateAll(nullptr);
    const size_t withoutName = chosen(unnamed, closed);
    const bool matters = StreetNameMatters(point, unnamed);
    for (const char16_t* street : streets) {
      const String name(street);
      const size_t withName = chosen(rateAll(&name), closed);
      if (!matters) {
        EXPECT_EQ(withName, withoutName) << "trial " << trial;
      }
      if (withName != withoutName) changedByName++;
    }
    if (!matters && roadCount > 1 && withoutName < roads.size()) skipped++;
  }
  EXPECT_GT(skipped, 300);
  EXPECT_GT(changedByName, 30);

  // Cases by hand: the road under the point and another through it; roads
  // 20 and 25 m away, which a name can swap; one 2 m away and the other
  // 40 m, which no name can; a single road in reach; nothing in reach.
  RoutePointInternal point;
  const struct {
    const char* name;
    std::vector<double> ratings;
    bool matters;
  } cases[] = {
      {"a junction", {0, 0, 37.5}, false},
      {"two roads near each other beyond the heading-match distance", {20, 25}, true},
      {"a near road and a far one", {2, 40}, false},
      {"one road only, beyond the heading-match distance", {20}, false},
      {"no road in reach", {KLargest, KLargest}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(StreetNameMatters(point, c.ratings), c.matters) << c.name;
}

// The nearest-road search over a map of each kind. Roads run east-west,
// 3,000 m long, in bands of their own.
const std::vector<RoadSpec>& NearestRoadMap() {
  static const std::vector<RoadSpec> roads = {
      {"Hauptstraße", {{16000, 64000}, {112000, 64000}}, {"name:en=Main Street", "ref=B1"}, RoadWord(KResidentialCode)},
      {"One Way", {{112000, 128000}, {16000, 128000}}, {}, RoadWord(KResidentialCode, KOneWayFlag | KBackward)},
      {"Closed Lane", {{16000, 192000}, {112000, 192000}}, {}, RoadWord(KResidentialCode, KNoMotorVehiclesFlag)},
      {"Open Lane", {{16000, 192640}, {112000, 192640}}, {}, RoadWord(KResidentialCode)},
      {"Ferry", {{16000, 256000}, {112000, 256000}}, {}, RoadWord(KPassengerFerry)},
      {"Shore Road", {{16000, 256640}, {112000, 256640}}, {}, RoadWord(KResidentialCode)}};
  return roads;
}

TEST(RoadMatchingTest, NearestRoadDescribesTheRoadTheProfileMayUse) {
  const RouteProfile car(RouteProfileType::Car);
  const RouteProfile walk(RouteProfileType::Walk);
  struct Case {
    const char* name;
    const RouteProfile* profile;
    PointFP point;
    double heading;
    const char* locale;
    const char* expectedName;
    int32_t roadY;
    double distance;
    int32_t side;
    double compass;  // the road's heading in degrees
  };
  const Case cases[] = {
      {"no heading", &car, {64000, 63840}, -1, "", "Hauptstraße", 64000, 5, 0, 90},
      {"the name in the locale", &car, {64000, 63840}, -1, "en", "Main Street", 64000, 5, 0, 90},
      {"a heading with the road on the left", &car, {64000, 63840}, 90, "", "Hauptstraße", 64000, 5, 1, 90},
      {"a heading with the road on the right", &car, {64000, 63840}, 270, "", "Hauptstraße", 64000, 5, 2, 90},
      {"north of a two-way road traffic runs west", &car, {64000, 64160}, -1, "", "Hauptstraße", 64000, 5, 0, 270},
      {"a one-way road stored backwards", &car, {64000, 128160}, -1, "", "One Way", 128000, 5, 0, 90},
      {"a road closed to cars", &car, {64000, 191840}, -1, "", "Open Lane", 192640, 25, 0, 90},
      {"a road open to walkers", &walk, {64000, 191840}, -1, "", "Closed Lane", 192000, 5, 0, 90},
      {"a ferry the car may not take", &car, {64000, 255840}, -1, "", "Shore Road", 256640, 25, 0, 90},
      {"a ferry for walkers", &walk, {64000, 255840}, -1, "", "Ferry", 256000, 5, 0, 90},
  };
  for (int kind = 0; kind < 2; kind++) {
    const std::shared_ptr<CMap> map = VeldspireTest::RoadMap(kind == 0 ? VeldspireTest::MemoryRoadMap(NearestRoadMap())
                                                                       : VeldspireTest::Vdm1RoadMap(NearestRoadMap()));
    const Projection& projection = *map->Db()->Projection();
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (kind == 0 ? ", in-memory" : ", VDM1");
      NearestRoadInfo info;
      GetNearestRoad(*map, c.locale, info, *c.profile, c.point, c.heading, LocationMatchParam());
      EXPECT_EQ(info.Name, String(c.expectedName)) << name;
      // Metres on the ground: the projection's sphere makes a metre north
      // at the equator 0.7 % longer than the ground's.
      const PointFP from = projection.Inverse(c.point);
      const PointFP to = projection.Inverse(PointFP(info.NearestPoint.x, info.NearestPoint.y));
      EXPECT_NEAR(info.Distance, GreatCircleDistanceInMetersUsingEllipsoid(from.x, from.y, to.x, to.y), 0.02) << name;
      EXPECT_NEAR(info.Distance, c.distance, 0.01 * c.distance) << name;
      EXPECT_EQ(info.Side, c.side) << name;
      EXPECT_EQ(info.NearestPoint, Point(64000, c.roadY)) << name;
      // The heading of the direction vector at the nearest point, which
      // lies on a line of latitude: east or west within the convergence of
      // the meridians over the vector's length.
      const PointFP end(info.NearestPoint.x + info.HeadingVector.x, info.NearestPoint.y + info.HeadingVector.y);
      EXPECT_DOUBLE_EQ(info.HeadingInDegrees, HeadingInDegrees(projection, info.NearestPoint.x, info.NearestPoint.y,
                                                               end.x, end.y, CoordType::Map))
          << name;
      EXPECT_NEAR(std::fmod(info.HeadingInDegrees + 360, 360), c.compass, 0.1) << name;
      ASSERT_EQ(info.Path.Points(), 2u) << name;
      // One-way roads come in their direction of travel, with bit 26 clear.
      EXPECT_EQ(info.Path.Point(0).x, 16000) << name;
      EXPECT_EQ(info.FeatureInfo.RawValue() & KBackward, 0u) << name;
    }
    NearestRoadInfo info;
    GetNearestRoad(*map, "", info, car, {64000, 63840}, -1, LocationMatchParam());
    EXPECT_EQ(info.Ref, String("B1"));
    EXPECT_EQ(info.FeatureInfo.RawValue(), RoadWord(KResidentialCode));
    GetNearestRoad(*map, "", info, car, {64000, 128160}, -1, LocationMatchParam());
    EXPECT_EQ(info.FeatureInfo.RawValue(), RoadWord(KResidentialCode, KOneWayFlag));
    EXPECT_EQ(info.HeadingVector, PointFP(96000, 0));

    // Nothing within 100 m: not found, and the record left empty.
    info.Name = String("stale");
    info.Side = 2;
    EXPECT_EQ(ErrorOf([&] {
                GetNearestRoad(*map, "", info, car, {64000, 67300}, 90, LocationMatchParam());
              }),
              KErrorNotFound);
    EXPECT_TRUE(info.Name.IsEmpty());
    EXPECT_EQ(info.Side, 0);
    EXPECT_EQ(info.Path.Points(), 0u);
    // A larger reach finds the road.
    LocationMatchParam far;
    far.MaxRoadDistance = 200;
    GetNearestRoad(*map, "", info, car, {64000, 67300}, 90, far);
    EXPECT_EQ(info.Name, String("Hauptstraße"));
  }
}

// The nearest-road search reaches as far on the ground at every latitude:
// a road 80 m away (on the ground, north or east of the point) is found at
// 80 m, one 120 m away is not, within the default reach of 100 m, though
// at 60 degrees north a metre on the ground is two metres of the map.
TEST(RoadMatchingTest, NearestRoadReachesMetresOnTheGroundAtEveryLatitude) {
  const std::shared_ptr<Projection> mercator = VeldspireTest::MercatorProjection();
  const RouteProfile car(RouteProfileType::Car);
  for (const double latitude : {0.5, 45.0, 60.0, -60.0, 70.0}) {
    // A point, and roads through the points that lie `metres` north and
    // east of it, running east-west and north-south.
    const PointFP centre(9.5, latitude);
    const auto mapPoint = [&](double azimuth, double metres) {
      const PointFP degrees = PointAtAzimuth(centre, azimuth, metres);
      const PointFP p = mercator->Project(degrees);
      return Point(int32_t(std::lround(p.x)), int32_t(std::lround(p.y)));
    };
    const PointFP point = mercator->Project(centre);
    for (const double azimuth : {0.0, 90.0}) {
      for (const double metres : {80.0, 120.0}) {
        const Point on = mapPoint(azimuth, metres);
        // 1,000 map units either way along the road.
        const Point a = azimuth == 0 ? Point(on.x - 1000, on.y) : Point(on.x, on.y - 1000);
        const Point b = azimuth == 0 ? Point(on.x + 1000, on.y) : Point(on.x, on.y + 1000);
        const std::shared_ptr<CMap> map =
            VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMap({{"Road", {a, b}, {}, RoadWord(KResidentialCode)}}));
        SCOPED_TRACE(std::to_string(latitude) + " degrees, azimuth " + std::to_string(azimuth) + ", " +
                     std::to_string(metres) + " m");
        NearestRoadInfo info;
        const uint32_t error = ErrorOf([&] { GetNearestRoad(*map, "", info, car, point, -1, LocationMatchParam()); });
        if (metres > 100) {
          EXPECT_EQ(error, KErrorNotFound);
          continue;
        }
        ASSERT_EQ(error, KErrorNone);
        EXPECT_NEAR(info.Distance, metres, 0.5);
        EXPECT_NEAR(info.NearestPoint.x, on.x, 2);
        EXPECT_NEAR(info.NearestPoint.y, on.y, 2);
      }
    }
  }
}

TEST(RoadMatchingTest, NearestRoadNeedsAProjection) {
  const std::shared_ptr<CMap> map = VeldspireTest::RoadMap(VeldspireTest::MemoryRoadMap(NearestRoadMap()));
  map->Db()->SetProjection(nullptr);
  NearestRoadInfo info;
  EXPECT_EQ(
      ErrorOf([&] {
        GetNearestRoad(*map, "", info, RouteProfile(RouteProfileType::Car), {64000, 63840}, -1, LocationMatchParam());
      }),
      KErrorNoProjection);
}

// HeadingInDegrees against GeodSolve over random pairs of points, given in
// degrees and in map units of a Mercator map.
TEST(RoadMatchingTest, HeadingEqualsGeodSolve) {
  VELDSPIRE_REQUIRE_TOOL("GeodSolve");
  const std::shared_ptr<Projection> projection = VeldspireTest::MercatorProjection();
  std::mt19937_64 random(680103);
  std::uniform_real_distribution<double> latitude(-80, 80);
  std::uniform_real_distribution<double> longitude(-180, 180);
  std::uniform_real_distribution<double> offset(-60, 60);
  struct Pair {
    PointFP a, b;                // degrees
    PointFP mapA, mapB;          // map units
    PointFP degreesA, degreesB;  // the map points back in degrees
  };
  std::vector<Pair> pairs(1000);
  const std::string input = VeldspireTest::BuildDir() + "/heading_pairs.txt";
  {
    std::ofstream file(input);
    file.precision(17);
    for (Pair& p : pairs) {
      p.a = PointFP(longitude(random), latitude(random));
      p.b = PointFP(p.a.x + offset(random), std::clamp(p.a.y + offset(random), -80.0, 80.0));
      p.mapA = projection->Project(p.a);
      p.mapB = projection->Project(p.b);
      p.degreesA = projection->Inverse(p.mapA);
      p.degreesB = projection->Inverse(p.mapB);
      file << p.a.y << ' ' << p.a.x << ' ' << p.b.y << ' ' << p.b.x << '\n';
      file << p.degreesA.y << ' ' << p.degreesA.x << ' ' << p.degreesB.y << ' ' << p.degreesB.x << '\n';
    }
  }
  std::istringstream output(VeldspireTest::CommandOutput("GeodSolve -i -p 9 < '" + input + "'"));
  for (size_t i = 0; i < pairs.size(); i++) {
    const Pair& p = pairs[i];
    double azimuth = 0, azimuth2 = 0, length = 0;
    output >> azimuth >> azimuth2 >> length;
    ASSERT_TRUE(output) << i;
    EXPECT_NEAR(HeadingInDegrees(*projection, p.a.x, p.a.y, p.b.x, p.b.y, CoordType::Degree), azimuth, 1e-9) << i;
    output >> azimuth >> azimuth2 >> length;
    ASSERT_TRUE(output) << i;
    EXPECT_NEAR(HeadingInDegrees(*projection, p.mapA.x, p.mapA.y, p.mapB.x, p.mapB.y, CoordType::Map), azimuth, 1e-9)
        << i;
  }
  // Display pixels and projected metres are not headings' coordinates.
  EXPECT_EQ(HeadingInDegrees(*projection, 0, 0, 10, 10, CoordType::Display), 0);
  EXPECT_EQ(HeadingInDegrees(*projection, 0, 0, 10, 10, CoordType::MapMeter), 0);
}

TEST(RoadMatchingTest, DegreeSquaresOfTheWholeGlobe) {
  EXPECT_EQ(DegreeSquareSWCorner(-0.5, 51.2, 1), Point(-1, 51));
  EXPECT_EQ(DegreeSquareSWCorner(-0.5, 51.2, 2), Point(-2, 50));
  EXPECT_EQ(DegreeSquareSWCorner(-180, -90, 1), Point(-180, -90));
  EXPECT_EQ(DecodeDegreeSquare(1), Point(-180, -90));
  EXPECT_EQ(DecodeDegreeSquare(64800), Point(179, 89));
  EXPECT_EQ(DegreeSquareSuffix(-1, 51, 1), String("N51W001"));
  EXPECT_EQ(DegreeSquareSuffix(-2, 50, 2), String("N50W002_2x2"));
  EXPECT_EQ(DegreeSquareSuffix(0, -1, 1), String("S01E000"));
  EXPECT_EQ(DegreeSquareSuffix(179, 89, 1), String("N89E179"));

  // Every square of sizes 1 and 2 round trips through its code, from any
  // point inside it.
  for (int size : {1, 2}) {
    std::vector<bool> seen(360 * 180 + 1);
    for (int y = -90; y < 90; y += size)
      for (int x = -180; x < 180; x += size) {
        for (const PointFP& inside :
             {PointFP(x, y), PointFP(x + size - 0.001, y + size - 0.001), PointFP(x + 0.5 * size, y + 0.25 * size)}) {
          const int code = EncodeDegreeSquare(inside.x, inside.y, size);
          ASSERT_EQ(DecodeDegreeSquare(code), Point(x, y)) << size << ' ' << inside.x << ' ' << inside.y;
          ASSERT_EQ(DegreeSquareSWCorner(inside.x, inside.y, size), Point(x, y));
        }
        const int code = EncodeDegreeSquare(x, y, size);
        ASSERT_FALSE(seen[size_t(code)]) << "one code per square";
        seen[size_t(code)] = true;
      }
    // The edges of the range of corners: the meridian 180 is that of -180,
    // the north pole lies in the last row.
    EXPECT_EQ(DecodeDegreeSquare(EncodeDegreeSquare(180, 0, size)), Point(-180, 0)) << size;
    EXPECT_EQ(DecodeDegreeSquare(EncodeDegreeSquare(0, 90, size)), Point(0, 90 - size)) << size;
    EXPECT_EQ(DecodeDegreeSquare(EncodeDegreeSquare(-181, 0, size)), Point(180 - size, 0)) << size;
    EXPECT_EQ(DecodeDegreeSquare(EncodeDegreeSquare(540.5, 0, size)), Point(-180, 0)) << size;
  }
  EXPECT_EQ(EncodeDegreeSquare(-0.5, 51.2, 1), 360 * 141 + 179 + 1);
  for (auto bad : {std::make_pair(0.0, 0), std::make_pair(std::nan(""), 1), std::make_pair(0.0, -2)})
    EXPECT_EQ(ErrorOf([&] { EncodeDegreeSquare(bad.first, 0, bad.second); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { EncodeDegreeSquare(0, 90.5, 1); }), KErrorInvalidArgument);
  EXPECT_EQ(ErrorOf([&] { DegreeSquareSWCorner(0, std::numeric_limits<double>::infinity(), 1); }),
            KErrorInvalidArgument);
}

}  // namespace
