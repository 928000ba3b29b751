// The framework's traffic calls over a grid town with its A* graph: areas,
// lines and closed lines matched to the roads, shown in "traffic" and
// obeyed by routing; traffic events by kind; DATEX II updates skipping what
// cannot be matched, with GML lines and with OpenLR binary lines made by
// openlr-js; traffic messages written whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/veldspire_stream.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "navigation/veldspire_openlr.h"
#include "navigation/veldspire_traffic.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_grid_town.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_openlr_peer.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::TempFile;

namespace {

VeldspireTest::GridTownOptions TrafficTownOptions() {
  VeldspireTest::GridTownOptions options;
  options.junctions = 8;
  options.seed = 5;
  options.fast = 0;
  return options;
}

}  // namespace

class FrameworkTrafficTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The roads in a layer where the location matcher looks for them.
    VeldspireTest::RoadMapSpec town = VeldspireTest::GridTown(TrafficTownOptions());
    town.roadLayer = "road/minor";
    s_town = new TempFile(VeldspireTest::StoredRoadMapFileBytes(town));
  }
  static void TearDownTestSuite() {
    delete s_town;
    s_town = nullptr;
  }
  void SetUp() override {
    Framework::Param param;
    param.MapFileName = String(s_town->Path());
    Result error;
    framework = Framework::New(error, param);
    ASSERT_EQ(error, KErrorNone);
  }

  // The junction at column x and row y, in degrees.
  PointFP Junction(double x, double y) const {
    const Point a = VeldspireTest::GridJunction(TrafficTownOptions(), int32_t(std::floor(x)), int32_t(std::floor(y)));
    const Point b =
        VeldspireTest::GridJunction(TrafficTownOptions(), int32_t(std::floor(x)) + 1, int32_t(std::floor(y)) + 1);
    const PointFP map(a.x + (b.x - a.x) * (x - std::floor(x)), a.y + (b.y - a.y) * (y - std::floor(y)));
    return framework->ConvertPointInternal(map, CoordType::Map, CoordType::Degree);
  }
  // The point of the road nearest to (x, y), in map units.
  PointFP RoadPoint(double x, double y) {
    const PointFP near = Junction(x, y);
    NearestRoadInfo info;
    EXPECT_EQ(framework->FindNearestRoad(info, near.x, near.y, CoordType::Degree, -1, false), KErrorNone);
    return framework->ConvertPointInternal(PointFP(info.NearestPoint.x, info.NearestPoint.y), CoordType::Map,
                                           CoordType::Degree);
  }
  // A location point in degrees with the bearing of the line leaving it
  // (for the last point, of the line looking back).
  LRPoint Lrp(double x, double y, double bearing = 0) const {
    LRPoint p;
    const PointFP d = Junction(x, y);
    p.Position = Point2<double>(d.x, d.y);
    p.Bearing = bearing;
    p.BearingKnown = true;
    return p;
  }
  std::vector<std::unique_ptr<MapObject>> TrafficObjects() {
    return VeldspireTest::LayerObjects(*framework->MapDataSet()->MapDb(0, false), "traffic");
  }
  // The sub-type of the only traffic object.
  uint32_t OnlySubType() {
    const std::vector<std::unique_ptr<MapObject>> objects = TrafficObjects();
    EXPECT_EQ(objects.size(), 1u);
    return objects.empty() ? 0xFFFFFFFF : objects[0]->FeatureInfo().SubType();
  }
  Geometry Square(double x, double y, double size) const {
    Geometry square;
    square.coordType = CoordType::Degree;
    square.closed = true;
    for (const PointFP& p :
         {Junction(x, y), Junction(x + size, y), Junction(x + size, y + size), Junction(x, y + size)})
      square.contours[0].push_back(OutlinePointFP(p.x, p.y));
    return square;
  }

  static TempFile* s_town;
  std::unique_ptr<Framework> framework;
};

TempFile* FrameworkTrafficTest::s_town = nullptr;

TEST_F(FrameworkTrafficTest, AreasKeepTheirSpeedInTheObjectAndRefuseWhatIsNoArea) {
  // An open geometry changes nothing, not even the navigator.
  uint64_t id = 0;
  Geometry open = Square(2, 2, 1);
  open.closed = false;
  EXPECT_EQ(framework->AddForbiddenArea(id, open), KErrorInvalidArgument);
  EXPECT_EQ(framework->Navigator(), nullptr);
  EXPECT_EQ(framework->TrafficInfoSpeed(0, 0, CoordType::Degree, 0), 255);

  struct Case {
    double speed;
    Result code;
    uint32_t subType;
  } cases[] = {{-5, KErrorNone, 0},
               {300, KErrorNone, 255},
               {49.5, KErrorNone, 50},
               {std::numeric_limits<double>::quiet_NaN(), KErrorInvalidArgument, 0},
               {std::numeric_limits<double>::infinity(), KErrorInvalidArgument, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ASSERT_EQ(framework->ClearTrafficInfo(), KErrorNone);
    id = 0;
    EXPECT_EQ(framework->AddPolygonSpeedLimit(id, Square(2, 2, 1), c.speed, 0), c.code);
    if (c.code) {
      EXPECT_TRUE(TrafficObjects().empty());
      continue;
    }
    EXPECT_NE(id, 0u);
    EXPECT_EQ(OnlySubType(), c.subType);
  }

  // A forbidden area closes the roads inside to every vehicle once traffic
  // is on; clearing opens them again and empties the layer.
  ASSERT_EQ(framework->ClearTrafficInfo(), KErrorNone);
  id = 0;
  ASSERT_EQ(framework->AddForbiddenArea(id, Square(2.2, 2.2, 1.6)), KErrorNone);
  EXPECT_EQ(OnlySubType(), 0u);
  framework->EnableTrafficInfo(false);
  EXPECT_FALSE(framework->TrafficInfoEnabled());
  EXPECT_FALSE(framework->EnableTrafficInfo(true));
  EXPECT_TRUE(framework->TrafficInfoEnabled());
  const PointFP inside = RoadPoint(3, 3.5);
  EXPECT_EQ(framework->TrafficInfoSpeed(inside.x, inside.y, CoordType::Degree, 0x20000000), 0);
  ASSERT_EQ(framework->ClearTrafficInfo(), KErrorNone);
  EXPECT_TRUE(TrafficObjects().empty());
  EXPECT_EQ(framework->TrafficInfoSpeed(inside.x, inside.y, CoordType::Degree, 0x20000000), 255);
  // Deleting what does not exist is no failure.
  EXPECT_EQ(framework->DeleteTrafficEvent(123456), KErrorNone);
}

TEST_F(FrameworkTrafficTest, LinesFollowTheRoadsBetweenTheirPoints) {
  uint64_t id = 0;
  EXPECT_EQ(framework->AddLineSpeedLimit(id, {Lrp(1, 1.5)}, 30, 0), KErrorInvalidArgument);
  EXPECT_EQ(framework->AddClosedLineSpeedLimit(id, {Lrp(1, 1.5), Lrp(3, 1.5)}, 30, 0), KErrorInvalidArgument);

  // Along column 1 from the middle of one block to the middle of the
  // third, the way a route between them goes: the roads drive on the right.
  // Closed, a route along it in its direction takes another way; deleted,
  // the old route comes back.
  const std::vector<PointFP> ends = {RoadPoint(1, 1.5), RoadPoint(1, 3.5)};
  auto routeLength = [&] {
    Result error;
    const std::unique_ptr<VeldspireCore::Route> route =
        framework->CreateRoute(error, VeldspireCore::RouteProfile(RouteProfileType::Car),
                               RouteCoordSet(ends, CoordType::Degree, LocationMatchParam()));
    EXPECT_EQ(error, KErrorNone);
    return route ? route->Distance : 0.0;
  };
  framework->EnableTrafficInfo(true);
  const double open = routeLength();
  ASSERT_GT(open, 150);
  ASSERT_EQ(framework->AddLineSpeedLimit(id, {Lrp(1, 1.5, 0), Lrp(1, 3.5, 180)}, 0, 0x20000000), KErrorNone);
  EXPECT_EQ(OnlySubType(), 0u + 256u);
  // The middle of the closure's longest piece has speed 0 for cars, none
  // for pedestrians.
  PointFP middle;
  {
    const std::vector<std::unique_ptr<MapObject>> objects = TrafficObjects();
    ASSERT_EQ(objects.size(), 1u);
    const ContourView closure = objects[0]->ContourByIndex(0);
    double longest = 0;
    for (size_t i = 1; i < closure.Points(); i++) {
      const Point a = closure.Point(i - 1).ToPoint();
      const Point b = closure.Point(i).ToPoint();
      if (std::hypot(b.x - a.x, b.y - a.y) > longest) {
        longest = std::hypot(b.x - a.x, b.y - a.y);
        middle = PointFP((a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
      }
    }
  }
  EXPECT_EQ(framework->TrafficInfoSpeed(middle.x, middle.y, CoordType::Map, 0x20000000), 0);
  EXPECT_EQ(framework->TrafficInfoSpeed(middle.x, middle.y, CoordType::Map, 0x08000000), 255);
  EXPECT_GT(routeLength(), open + 10);
  // A second line along the same stretch is matched without the traffic
  // known already: it follows the closed roads, not a way round them.
  uint64_t second = 0;
  ASSERT_EQ(framework->AddLineSpeedLimit(second, {Lrp(1, 1.5, 0), Lrp(1, 3.5, 180)}, 30, 0x20000000), KErrorNone);
  ASSERT_EQ(TrafficObjects().size(), 2u);
  EXPECT_EQ(Geometry(*TrafficObjects()[0]).contours, Geometry(*TrafficObjects()[1]).contours);
  EXPECT_TRUE(framework->TrafficInfoEnabled());
  EXPECT_EQ(framework->DeleteTrafficEvent(second), KErrorNone);
  EXPECT_EQ(framework->DeleteTrafficEvent(id), KErrorNone);
  EXPECT_TRUE(TrafficObjects().empty());
  EXPECT_NEAR(routeLength(), open, 1);
  id = 0;
  ASSERT_EQ(framework->AddLineSpeedLimit(id, {Lrp(1, 1.5, 0), Lrp(1, 3.5, 180)}, 30, 0x20000000), KErrorNone);
  EXPECT_EQ(OnlySubType(), 30u + 256u);
  ASSERT_EQ(framework->ClearTrafficInfo(), KErrorNone);

  // A closed line round a block returns to its first point: the speed
  // alone in the object.
  id = 0;
  ASSERT_EQ(framework->AddClosedLineSpeedLimit(id, {Lrp(4, 4.5, 0), Lrp(4.5, 5, 90), Lrp(5, 4.5, 180), Lrp(4.5, 4, 90)},
                                               0, 0),
            KErrorNone);
  EXPECT_EQ(OnlySubType(), 0u);

  // A point far out in the country matches no road: nothing is added.
  id = 0;
  LRPoint away = Lrp(1, 1.5);
  away.Position.x += 1;
  EXPECT_EQ(framework->AddLineSpeedLimit(id, {Lrp(1, 1.5), away}, 30, 0), KErrorTrafficRouteNotMatched);
  EXPECT_EQ(TrafficObjects().size(), 1u);
}

TEST_F(FrameworkTrafficTest, EventsByKindOfLocation) {
  TrafficEvent event;
  event.TrafficInfo.Speed = 255;
  event.Location.Type = LocationRefType::Circle;
  event.Location.Points = {Lrp(3, 3)};
  event.Location.Radius = 100;
  uint64_t id = 0;
  EXPECT_EQ(framework->AddTrafficEvent(id, event), KErrorUnimplemented);
  event.TrafficInfo.Speed = 20;
  event.Location.Orientation = RoadOrientation::Both;
  EXPECT_EQ(framework->AddTrafficEvent(id, event), KErrorUnimplemented);
  event.Location.Orientation = RoadOrientation::WithLineDirection;
  for (const double radius : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e9}) {
    event.Location.Radius = radius;
    EXPECT_EQ(framework->AddTrafficEvent(id, event), KErrorInvalidArgument) << radius;
  }
  EXPECT_TRUE(TrafficObjects().empty());

  // Circles: 8 sides up to 4499 m round, then one side per 500 m.
  for (const auto& [radius, sides] : {std::pair<double, size_t>{100, 8}, {1000, 12}}) {
    ASSERT_EQ(framework->ClearTrafficInfo(), KErrorNone);
    event.Location.Radius = radius;
    id = 0;
    ASSERT_EQ(framework->AddTrafficEvent(id, event), KErrorNone);
    const std::vector<std::unique_ptr<MapObject>> objects = TrafficObjects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->ContourByIndex(0).Points(), sides) << radius;
  }

  // A rectangle from its corners in either order; a point location is not
  // for routing.
  ASSERT_EQ(framework->ClearTrafficInfo(), KErrorNone);
  event.Location.Type = LocationRefType::Rectangle;
  event.Location.Points = {Lrp(4, 1), Lrp(2, 3)};
  id = 0;
  ASSERT_EQ(framework->AddTrafficEvent(id, event), KErrorNone);
  EXPECT_EQ(OnlySubType(), 20u);
  event.Location.Points.pop_back();
  EXPECT_EQ(framework->AddTrafficEvent(id, event), KErrorInvalidArgument);
  event.Location.Type = LocationRefType::GeoCoordinate;
  EXPECT_EQ(framework->AddTrafficEvent(id, event), KErrorUnimplemented);
}

namespace {

// A DATEX II publication of closures along GML lines (latitude, longitude).
std::string TrafficPublication(const std::vector<std::vector<PointFP>>& lines) {
  std::string records;
  int n = 0;
  for (const std::vector<PointFP>& line : lines) {
    std::string posList;
    for (const PointFP& p : line) posList += std::to_string(p.y) + " " + std::to_string(p.x) + " ";
    records += "<situationRecord id='r" + std::to_string(n++) +
               "'><networkManagementType>roadClosed</networkManagementType><groupOfLocations>"
               "<locationContainedInItinerary><locLinearLocation><gmlLineString><locGmlLineString><posList>" +
               posList +
               "</posList></locGmlLineString></gmlLineString></locLinearLocation></locationContainedInItinerary>"
               "</groupOfLocations></situationRecord>";
  }
  return "<?xml version='1.0' encoding='UTF-8'?>\n<d2LogicalModel><payloadPublication><situation>" + records +
         "</situation></payloadPublication></d2LogicalModel>";
}

}  // namespace

TEST_F(FrameworkTrafficTest, Datex2UpdatesReplaceTheTrafficAndSkipWhatCannotBeMatched) {
  uint64_t id = 0;
  ASSERT_EQ(framework->AddForbiddenArea(id, Square(2, 2, 1)), KErrorNone);
  // Text that does not read clears nothing.
  for (const std::string& bad :
       {std::string("<d2LogicalModel><payloadPublication>"), std::string("<d2LogicalModel><payloadPublication")}) {
    const Framework::Datex2UpdateResult result = framework->UpdateTrafficFromDatex2(bad);
    EXPECT_NE(result.Code, KErrorNone);
    EXPECT_EQ(result.EventsAdded, 0u);
  }
  EXPECT_EQ(TrafficObjects().size(), 1u);

  PointFP away = Junction(6, 1.5);
  away.x += 1;
  const std::string publication = TrafficPublication(
      {{Junction(1, 1.5), Junction(1, 3.5)}, {Junction(6, 1.5), away}, {Junction(2.5, 5), Junction(4.5, 5)}});
  const Framework::Datex2UpdateResult result = framework->UpdateTrafficFromDatex2(publication);
  EXPECT_EQ(result.Code, KErrorNone);
  EXPECT_EQ(result.EventsFound, 3u);
  EXPECT_EQ(result.EventsAdded, 2u);
  const std::vector<std::unique_ptr<MapObject>> objects = TrafficObjects();
  ASSERT_EQ(objects.size(), 2u);
  for (const std::unique_ptr<MapObject>& object : objects) EXPECT_EQ(object->FeatureInfo().SubType(), 256u);
}

TEST_F(FrameworkTrafficTest, TrafficMessagesReachTheStreamOnlyWhole) {
  TrafficInfo info;
  info.Speed = 0;
  LocationRef location;
  location.Type = LocationRefType::Rectangle;
  location.Id = String("r1");
  location.Points = {Lrp(1, 1), Lrp(2, 2)};
  MemoryOutputStream stream;
  ASSERT_EQ(framework->WriteTrafficMessageAsXml(stream, info, location), KErrorNone);
  const std::string text(stream.Bytes().begin(), stream.Bytes().end());
  EXPECT_EQ(text.rfind("<VeldspireTrafficMessage>\n<TrafficInfo blocked='yes'>\n", 0), 0u) << text;
  EXPECT_NE(text.find("<Location>"), std::string::npos);
  EXPECT_NE(text.find("RectangleLocationReference"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 38), "</Location></VeldspireTrafficMessage>\n");

  // A location that fails half-way leaves the stream as it was.
  location.Points.pop_back();
  MemoryOutputStream untouched;
  EXPECT_EQ(framework->WriteTrafficMessageAsXml(untouched, info, location), KErrorInvalidArgument);
  EXPECT_TRUE(untouched.Bytes().empty());
}

// A closure whose location is an OpenLR binary line in a DATEX II linear
// location extension, encoded by openlr-js from points on column 1 with the
// class and form of way of the road there: read from the publication and
// matched to the roads the same points match when given directly.
TEST_F(FrameworkTrafficTest, Datex2LinearLocationExtensionsInBinaryOpenLrAreMatched) {
  VELDSPIRE_REQUIRE_OPENLR_PEER();
  std::vector<LRPoint> points = {Lrp(1, 1.5, 0), Lrp(1, 3.5, 180)};
  for (LRPoint& p : points) {
    NearestRoadInfo road;
    ASSERT_EQ(framework->FindNearestRoad(road, p.Position.x, p.Position.y, CoordType::Degree, -1, false), KErrorNone);
    std::tie(p.FunctionalRoadClass, p.FormOfWay) = OpenLR::RoadClassAndFormOfWayFromFeatureInfo(road.FeatureInfo);
    p.LowestFunctionalRoadClassToNextPoint = LRFunctionalRoadClass::FRC7;
  }
  // The distance to the next point along the roads, as an encoder measures
  // it on its own map.
  {
    Result error;
    const std::unique_ptr<VeldspireCore::Route> route = framework->CreateRoute(
        error, VeldspireCore::RouteProfile(RouteProfileType::Car),
        RouteCoordSet(
            {PointFP(points[0].Position.x, points[0].Position.y), PointFP(points[1].Position.x, points[1].Position.y)},
            CoordType::Degree, LocationMatchParam()));
    ASSERT_EQ(error, KErrorNone);
    points[0].DistanceToNextPoint = route->Distance;
  }
  const std::vector<std::string> answers = VeldspireTest::RunOpenLrPeer({VeldspireTest::PeerLineJob(points, 0, 0)});
  ASSERT_EQ(answers.size(), 1u);
  const std::string binary = VeldspireTest::PeerBinary(answers[0]);
  ASSERT_FALSE(binary.empty()) << answers[0];

  // The roads the points match when given directly.
  uint64_t id = 0;
  ASSERT_EQ(framework->AddLineSpeedLimit(id, points, 0, 0x70000000), KErrorNone);
  std::vector<std::unique_ptr<MapObject>> objects = TrafficObjects();
  ASSERT_EQ(objects.size(), 1u);
  const Geometry direct(*objects[0]);

  for (const char* extension : {"_linearLocationExtension", "linearLocationExtension"}) {
    SCOPED_TRACE(extension);
    const std::string publication =
        std::string(
            "<?xml version='1.0' encoding='UTF-8'?>\n<d2:d2LogicalModel><d2:payloadPublication>"
            "<d2:situation><d2:situationRecord id='closure'><d2:validity><d2:validityStatus>active"
            "</d2:validityStatus></d2:validity><d2:networkManagementType>roadClosed"
            "</d2:networkManagementType><d2:groupOfLocations><d2:locationContainedInGroup><d2:") +
        extension + "><d2:linearLocationExtended><d2:openLrLinearAsBinary>" + binary +
        "</d2:openLrLinearAsBinary></d2:linearLocationExtended></d2:" + extension +
        "></d2:locationContainedInGroup></d2:groupOfLocations></d2:situationRecord></d2:situation>"
        "</d2:payloadPublication></d2:d2LogicalModel>";
    const Framework::Datex2UpdateResult result = framework->UpdateTrafficFromDatex2(publication);
    EXPECT_EQ(result.Code, KErrorNone);
    EXPECT_EQ(result.EventsFound, 1u);
    EXPECT_EQ(result.EventsAdded, 1u);
    objects = TrafficObjects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->FeatureInfo().SubType(), 256u);
    // The same roads: the binary line's points lie within a few metres of
    // the given ones.
    const Geometry read(*objects[0]);
    ASSERT_EQ(read.contours.size(), direct.contours.size());
    for (size_t c = 0; c < read.contours.size(); c++) {
      ASSERT_EQ(read.contours[c].size(), direct.contours[c].size());
      for (size_t i = 0; i < read.contours[c].size(); i++) {
        EXPECT_NEAR(read.contours[c][i].x, direct.contours[c][i].x, 3 * 32) << i;
        EXPECT_NEAR(read.contours[c][i].y, direct.contours[c][i].y, 3 * 32) << i;
      }
    }
  }
}
