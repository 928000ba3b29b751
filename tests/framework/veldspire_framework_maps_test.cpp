/*
 * Exercises the map functions of a Framework: handles, inserting points, pins, circles, envelopes
 * and polygons, saving and reading maps, GPX import, and handing out points in degrees. The
 * fixture gives each test a new framework on a read-only map file with an observer attached, so
 * objects go into the in-memory map unless a test makes another one. Most tests insert, load the
 * object back by its id and compare the stored integer points. Where the data set underneath
 * throws, the calls here mostly return a result code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_file_buffer.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "framework/veldspire_framework_maps.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::CountingObserver;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::LayerObjects;
using VeldspireTest::NewFramework;
using VeldspireTest::TempFile;

namespace {

// The points of an object's first contour.
std::vector<Point> MapsTestPoints(const MapObject& object) {
  std::vector<Point> points;
  const ContourView contour = object.ContourByIndex(0);
  for (size_t i = 0; i < contour.Points(); i++) points.push_back(Point(contour.Point(i).x, contour.Point(i).y));
  return points;
}

// Starts from the first stored point and not from zero, so a shape far from the origin is not
// stretched towards it. The object needs at least one point in its first contour.
Rect MapsTestBounds(const MapObject& object) {
  const std::vector<Point> points = MapsTestPoints(object);
  Rect box(points.at(0).x, points[0].y, points[0].x, points[0].y);
  for (const Point& p : points) {
    box.minX = std::min(box.minX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x);
    box.maxY = std::max(box.maxY, p.y);
  }
  return box;
}

// Attributes holding one key and value.
String MapsTestAttributes(const char* key, const char* value) {
  // A String holds the attributes itself: SetAttribute writes the key and value into it, and
  // Attribute reads them back in the tests.
  String attributes;
  attributes.SetAttribute(String(key), String(value));
  return attributes;
}

}  // namespace

struct FrameworkMapsTest : testing::Test {
  void SetUp() override {
    // If this fails, the fatal check in SetUp keeps the test body from running, so tests may use
    // `framework` without checking it again.
    framework = NewFramework(map);
    ASSERT_TRUE(framework);
    framework->AddObserver(observer);
  }
  // Handle 0 is the in-memory map. An error is recorded but does not stop the test, so callers
  // check the pointer before using it.
  std::unique_ptr<MapObject> Load(uint64_t id, uint32_t handle = 0) {
    Result error;
    std::unique_ptr<MapObject> object = framework->LoadMapObject(error, handle, id);
    EXPECT_EQ(error, KErrorNone);
    return object;
  }

  FrameworkMapFile map;  // Web Mercator, 10 km each way from (0, 0)
  // Declared after the map file, so it is destroyed first, while the file object is still there.
  std::unique_ptr<Framework> framework;
  std::shared_ptr<CountingObserver> observer = std::make_shared<CountingObserver>();
};

TEST_F(FrameworkMapsTest, HandlesLoadingAndEnabling) {
  EXPECT_EQ(Framework::MainMapHandle(), 0x10000u);
  EXPECT_EQ(Framework::MemoryMapHandle(), 0x10001u);
  EXPECT_EQ(framework->MapCount(), 2u);
  EXPECT_EQ(framework->MapHandle(0), 0x10000u);
  // Past the last map the answer is 0, not an error.
  EXPECT_EQ(framework->MapHandle(7), 0u);
  EXPECT_FALSE(framework->MapIsWritable(0));
  EXPECT_TRUE(framework->MapIsWritable(1));
  EXPECT_EQ(framework->MapMetaData(9), nullptr);

  // Unknown handles.
  EXPECT_FALSE(framework->MapIsEnabled(0x12345));
  EXPECT_TRUE(framework->MapIsEmpty(0x12345));
  EXPECT_EQ(framework->EnableMapByHandle(0x12345, true), KErrorInvalidArgument);
  // Unloading an unknown handle gives KErrorNotFound, but the main map gives
  // KErrorInvalidArgument: it exists and may not go.
  EXPECT_EQ(framework->UnloadMapByHandle(0x12345), KErrorNotFound);
  EXPECT_EQ(framework->UnloadMapByHandle(Framework::MainMapHandle()), KErrorInvalidArgument);

  const std::unique_ptr<TempFile> second = VeldspireTest::Vdm1MapFile("water", Rect(0, 0, 64000, 64000));
  // Compared as a difference, because the observer may have been told of changes before this
  // point.
  const int maps = observer->maps;
  ASSERT_EQ(framework->LoadMap(String(second->Path()), nullptr, FilePolicy::Default), KErrorNone);
  EXPECT_EQ(observer->maps, maps + 1);
  EXPECT_EQ(framework->LastMapHandle(), 0x10002u);
  EXPECT_EQ(framework->LoadMap(String(second->Path()), nullptr, FilePolicy::Default), KErrorMapAlreadyLoaded);
  EXPECT_EQ(framework->LoadMap(String(second->Path() + ".missing"), nullptr, FilePolicy::Default), KErrorNotFound);

  EXPECT_EQ(framework->EnableMapByHandle(0x10002, false), KErrorNone);
  EXPECT_FALSE(framework->MapIsEnabled(0x10002));
  // Disabling a map that is already disabled is still a success; the result does not tell whether
  // the flag changed.
  EXPECT_EQ(framework->EnableMapByHandle(0x10002, false), KErrorNone);
  EXPECT_EQ(framework->EnableAllMaps(), KErrorNone);
  EXPECT_TRUE(framework->MapIsEnabled(0x10002));
  EXPECT_EQ(framework->UnloadMapByHandle(0x10002), KErrorNone);
  EXPECT_EQ(framework->MapCount(), 2u);

  EXPECT_EQ(framework->CreateWritableMap(WritableMapType::InMemory, String("notes")), KErrorNone);
  // 0x10002 belonged to the unloaded file and is not given out again.
  EXPECT_EQ(framework->LastMapHandle(), 0x10003u);
  EXPECT_TRUE(framework->MapIsWritable(2));
  EXPECT_EQ(framework->ProjectionAsProj4Param().CreateUtf8String(), framework->MapDataSet()->Proj4Param());
  EXPECT_EQ(framework->MainDb(), framework->MapDataSet()->MainDb());
}

TEST_F(FrameworkMapsTest, PointsAreRoundedHalfAwayFromZeroAndSaturate) {
  // Far beyond the 32-bit range of map coordinates. Such values are held at the largest or
  // smallest int32_t and do not wrap round to the other side of the map.
  const double big = 1e12;
  const struct {
    double x, y;
    Point stored;
  } cases[] = {
      {10.5, -10.5, Point(11, -11)},
      {10.49, -10.49, Point(10, -10)},
      {big, -big, Point(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min())},
  };
  for (const auto& c : cases) {
    uint64_t id = 0;
    ASSERT_EQ(framework->InsertPointMapObject(0, String("points"), c.x, c.y, CoordType::Map, String(), FeatureInfo(),
                                              id, false),
              KErrorNone);
    const std::unique_ptr<MapObject> object = Load(id);
    ASSERT_TRUE(object);
    EXPECT_EQ(MapsTestPoints(*object), std::vector<Point>{c.stored}) << c.x;
  }
  uint64_t id = 0;
  // Not a number has no nearest integer and no side to saturate to, so it is refused.
  EXPECT_EQ(framework->InsertPointMapObject(0, String("points"), std::nan(""), 0, CoordType::Map, String(),
                                            FeatureInfo(), id, false),
            KErrorInvalidArgument);
  // A map read from a file cannot take objects.
  EXPECT_EQ(framework->InsertPointMapObject(Framework::MainMapHandle(), String("points"), 0, 0, CoordType::Map,
                                            String(), FeatureInfo(), id, false),
            KErrorReadOnlyMapDataBase);
}

TEST_F(FrameworkMapsTest, PushPins) {
  uint64_t plain = 0;
  ASSERT_EQ(framework->InsertPushPin(1000, 2000, CoordType::Map, MapsTestAttributes("name", "Hut"), String(), 0, plain),
            KErrorNone);
  std::unique_ptr<MapObject> object = Load(plain);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->LayerName()->CreateUtf8String(), "pushpin");
  EXPECT_EQ(object->FeatureInfo().RawValue(), 2048u);
  String attributes(object->StringAttributes());
  EXPECT_EQ(String(attributes.Attribute(String("name"))).CreateUtf8String(), "Hut");
  // An empty colour and an icon character of 0 leave the two attributes out.
  EXPECT_TRUE(String(attributes.Attribute(String("_color"))).IsEmpty());
  EXPECT_TRUE(String(attributes.Attribute(String("_iconText"))).IsEmpty());

  // The same id replaces the pin, with colour and icon text.
  uint64_t id = plain;
  // `id` goes in as that of the first pin, which asks for replacement. The character code 0x41 is
  // stored as the text A.
  ASSERT_EQ(
      framework->InsertPushPin(3000, 4000, CoordType::Map, MapsTestAttributes("name", "Hut"), String("red"), 0x41, id),
      KErrorNone);
  EXPECT_EQ(id, plain);
  object = Load(plain);
  ASSERT_TRUE(object);
  attributes = String(object->StringAttributes());
  EXPECT_EQ(String(attributes.Attribute(String("_color"))).CreateUtf8String(), "red");
  EXPECT_EQ(String(attributes.Attribute(String("_iconText"))).CreateUtf8String(), "A");
  EXPECT_EQ(MapsTestPoints(*object), std::vector<Point>{Point(3000, 4000)});
  // One object in the layer, not two, shows that the second call replaced the pin and did not add
  // another.
  EXPECT_EQ(LayerObjects(*framework->MapDataSet()->MapDb(0, false), "pushpin").size(), 1u);
}

TEST_F(FrameworkMapsTest, CirclesEllipsesAndEnvelopes) {
  uint64_t id = 0;
  EXPECT_EQ(framework->InsertCircleMapObject(0, String("c"), 0, 0, CoordType::Map, 0, CoordType::MapMeter, String(),
                                             FeatureInfo(), id, false),
            KErrorInvalidArgument);
  // One radius is fine and the other negative: both have to be above zero.
  EXPECT_EQ(framework->InsertEllipseMapObject(0, String("c"), 0, 0, CoordType::Map, 5, -1, CoordType::Map, 0, String(),
                                              FeatureInfo(), id, false),
            KErrorInvalidArgument);
  // 100 map metres: radii of 3,200 map units.
  ASSERT_EQ(framework->InsertCircleMapObject(0, String("c"), 10000, 20000, CoordType::Map, 100, CoordType::MapMeter,
                                             String(), FeatureInfo(), id, false),
            KErrorNone);
  std::unique_ptr<MapObject> circle = Load(id);
  ASSERT_TRUE(circle);
  // The outline is stored as whole map units, so the box may miss the exact radius slightly; 2
  // units are allowed for that.
  const Rect box = MapsTestBounds(*circle);
  EXPECT_NEAR(box.minX, 10000 - 3200, 2);
  EXPECT_NEAR(box.maxX, 10000 + 3200, 2);
  EXPECT_NEAR(box.minY, 20000 - 3200, 2);
  EXPECT_NEAR(box.maxY, 20000 + 3200, 2);

  // Envelope radii: plus a half, truncated.
  Geometry point;
  point.contours[0].push_back(OutlinePointFP(50000, 50000));
  // Adding a half and truncating gives 2.5 + 0.5 = 3, then 2.4 + 0.5 = 2.9, cut to 2, and 40.5,
  // cut to 40. The bounds show the radius directly because the geometry is a single point.
  for (const auto& [radius, expected] : {std::pair{2.5, 3}, std::pair{2.4, 2}, std::pair{40.0, 40}}) {
    uint64_t envelopeId = 0;
    ASSERT_EQ(framework->InsertEnvelopeMapObject(0, String("e"), point, radius, CoordType::Map, String(), FeatureInfo(),
                                                 envelopeId, false),
              KErrorNone);
    const std::unique_ptr<MapObject> envelope = Load(envelopeId);
    ASSERT_TRUE(envelope);
    const Rect bounds = MapsTestBounds(*envelope);
    EXPECT_EQ(bounds.maxX - 50000, expected) << radius;
    EXPECT_EQ(50000 - bounds.minX, expected) << radius;
  }
  // The limit applies to the radius in map units. 3e9 is above 2,147,483,647 as it stands; 1e8
  // metres would fit, but at 32 units to the metre it becomes 3.2e9.
  const struct {
    const char* name;
    double radius;
    CoordType type;
    bool emptyGeometry;
  } refused[] = {
      {"zero", 0, CoordType::Map, false},
      {"not a number", std::nan(""), CoordType::Map, false},
      {"beyond 32 bits", 3e9, CoordType::Map, false},
      {"beyond 32 bits in metres", 1e8, CoordType::MapMeter, false},
      {"no first point", 10, CoordType::Map, true},
  };
  for (const auto& c : refused) {
    uint64_t envelopeId = 0;
    const Geometry geometry = c.emptyGeometry ? Geometry() : point;
    EXPECT_EQ(framework->InsertEnvelopeMapObject(0, String("e"), geometry, c.radius, c.type, String(), FeatureInfo(),
                                                 envelopeId, false),
              KErrorInvalidArgument)
        << c.name;
  }

  // A copy with an envelope of 10 map metres round a point object.
  uint64_t copyId = 0;
  const std::unique_ptr<MapObject> pointObject = [&] {
    uint64_t pointId = 0;
    EXPECT_EQ(framework->InsertPointMapObject(0, String("p"), 1000, 1000, CoordType::Map, String("x"), FeatureInfo(),
                                              pointId, false),
              KErrorNone);
    return Load(pointId);
  }();
  ASSERT_TRUE(pointObject);
  const String other("y");
  // The label passed by pointer replaces that of the source object, so the copy reads y where the
  // source has x.
  ASSERT_EQ(framework->InsertCopyOfMapObject(0, String("copies"), *pointObject, 10, CoordType::MapMeter, copyId, false,
                                             &other, nullptr),
            KErrorNone);
  const std::unique_ptr<MapObject> copy = Load(copyId);
  ASSERT_TRUE(copy);
  // 10 map metres at 32 units each put the right edge 320 units from the point.
  EXPECT_EQ(MapsTestBounds(*copy).maxX, 1000 + 320);
  EXPECT_EQ(String(copy->Label()).CreateUtf8String(), "y");
  // Back to 0 to ask for a new id; otherwise the first copy's id would be passed in again.
  copyId = 0;
  // A radius of 0 means no envelope here, so the point is stored as it is. InsertEnvelopeMapObject
  // refuses the same radius.
  ASSERT_EQ(framework->InsertCopyOfMapObject(0, String("copies"), *pointObject, 0, CoordType::Map, copyId, false,
                                             nullptr, nullptr),
            KErrorNone);
  EXPECT_EQ(MapsTestPoints(*Load(copyId)), std::vector<Point>{Point(1000, 1000)});
}

TEST_F(FrameworkMapsTest, AClockwisePolygonOnTheDisplayIsStoredReversed) {
  Geometry square;
  square.coordType = CoordType::Display;
  square.closed = true;
  // Clockwise as the display shows it (y runs down).
  square.contours[0] = {OutlinePointFP(10, 10), OutlinePointFP(50, 10), OutlinePointFP(50, 50), OutlinePointFP(10, 50)};
  uint64_t id = 0;
  ASSERT_EQ(framework->InsertMapObject(0, String("areas"), square, String(), FeatureInfo(), id, false), KErrorNone);
  const std::unique_ptr<MapObject> object = Load(id);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->Type(), MapObjectType::Polygon);
  std::vector<Point> expected;
  // Walks the input backwards, since the stored polygon should run (10, 50), (50, 50), (50, 10),
  // (10, 10) in display terms. Converting and rounding the points one by one gives exactly what
  // the insertion should have stored.
  for (auto p = square.contours[0].rbegin(); p != square.contours[0].rend(); ++p) {
    Result result;
    const PointFP m = framework->ConvertPoint(result, PointFP(p->x, p->y), CoordType::Display, CoordType::Map);
    ASSERT_EQ(result, KErrorNone);
    expected.push_back(RoundedPoint(m));
  }
  EXPECT_EQ(MapsTestPoints(*object), expected);

  // The same points as an open line keep their order.
  square.closed = false;
  const Outline line = OutlineInMapCoords(*framework, square);
  ASSERT_EQ(line.Contours(), 1u);
  // The first point of the line is (10, 10), which came last in the reversed list, hence
  // expected.back(). Direction matters for closed shapes alone.
  EXPECT_EQ(Point(line.ContourByIndex(0).Point(0).x, line.ContourByIndex(0).Point(0).y), expected.back());
}

TEST_F(FrameworkMapsTest, SavingToBytesAndReadingBack) {
  // Filled beforehand to show that a failed save empties the vector, so old bytes cannot pass for
  // a saved map.
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(framework->SaveMap(0x12345, bytes, FindParam()), KErrorInvalidArgument);
  EXPECT_TRUE(bytes.empty());

  for (int i = 0; i < 3; i++) {
    uint64_t id = 0;
    ASSERT_EQ(framework->InsertPointMapObject(0, String("spots"), 1000 * i, 2000, CoordType::Map, String("spot"),
                                              FeatureInfo(), id, false),
              KErrorNone);
  }
  ASSERT_EQ(framework->SaveMap(0, bytes, FindParam()), KErrorNone);
  ASSERT_FALSE(bytes.empty());

  // Reading is an edit: a new generation, a new change count of the map,
  // one map change.
  ASSERT_EQ(framework->CreateWritableMap(WritableMapType::InMemory, String("copy")), KErrorNone);
  const uint32_t handle = framework->LastMapHandle();
  // Held directly so that its own change counter can be compared around the read, apart from the
  // framework's generation.
  const std::shared_ptr<CMapDataBase> target = framework->MapDataSet()->MapDb(handle, false);
  const uint32_t generation = framework->MapDataGeneration();
  const uint32_t state = target->State();
  const int maps = observer->maps;
  ASSERT_EQ(framework->ReadMap(handle, bytes), KErrorNone);
  EXPECT_NE(framework->MapDataGeneration(), generation);
  EXPECT_NE(target->State(), state);
  EXPECT_EQ(observer->maps, maps + 1);
  // The three points saved from the in-memory map arrive in the new one, in the layer they came
  // from.
  EXPECT_EQ(LayerObjects(*target, "spots").size(), 3u);

  EXPECT_EQ(framework->ReadMap(Framework::MainMapHandle(), bytes), KErrorReadOnlyMapDataBase);
  EXPECT_EQ(framework->ReadMap(0x12345, bytes), KErrorInvalidArgument);

  uint64_t count = 7;
  // The range spans the whole range of ids, so the 3 objects just read are deleted and counted.
  EXPECT_EQ(framework->DeleteMapObjects(handle, 0, ~uint64_t{0}, count, String()), KErrorNone);
  EXPECT_EQ(count, 3u);
  // `count` still holds 3 from the call before; the refused call must set it to 0.
  EXPECT_EQ(framework->DeleteMapObjects(Framework::MainMapHandle(), 0, 10, count, String()), KErrorReadOnlyMapDataBase);
  EXPECT_EQ(count, 0u);
}

TEST_F(FrameworkMapsTest, AGpxImportIsAnEditThatObserversHear) {
  const TempFile gpx(
      std::string("<?xml version='1.0'?>\n<gpx version='1.1'><wpt lat='0.01' lon='0.02'>"
                  "<name>Well</name></wpt></gpx>"));
  Result result;
  // Made before the import, to have a copy that is behind by exactly this edit.
  const std::unique_ptr<Framework> copy = framework->Copy(result, false, false);
  ASSERT_TRUE(copy);
  const std::shared_ptr<CMapDataBase> memory = framework->MapDataSet()->MapDb(0, false);
  const uint32_t generation = framework->MapDataGeneration();
  const uint32_t state = memory->State();
  const int maps = observer->maps;
  // One import counts as one map change for the observer. The generation and the map's counter
  // must move too, since copies and caches go by them.
  ASSERT_EQ(framework->ReadGpx(0, String(gpx.Path())), KErrorNone);
  EXPECT_NE(framework->MapDataGeneration(), generation);
  EXPECT_NE(memory->State(), state);
  EXPECT_EQ(observer->maps, maps + 1);
  EXPECT_FALSE(framework->MapIsEmpty(0));

  // A copy made before the import catches up with it.
  EXPECT_NE(copy->MapDataGeneration(), framework->MapDataGeneration());
  copy->SyncMapData(*framework);
  EXPECT_EQ(copy->MapDataGeneration(), framework->MapDataGeneration());

  EXPECT_EQ(framework->ReadGpx(Framework::MainMapHandle(), String(gpx.Path())), KErrorReadOnlyMapDataBase);
  EXPECT_EQ(framework->ReadGpx(0, String(gpx.Path() + ".missing")), KErrorNotFound);
}

// The object is called like a function and gives one point at a time, converted to degrees, then
// null when the set is used up. An empty set gives null at the first call.
TEST_F(FrameworkMapsTest, NextPointHandsOutDegrees) {
  const CoordSet empty;
  TNextPoint none(*framework, empty, CoordType::Map);
  EXPECT_EQ(none(), nullptr);

  const double xy[4] = {0, 0, 3200000, 0};
  // x and y are interleaved in one array, so both pointers step by two doubles to reach the next
  // of the 2 points.
  TNextPoint next(*framework, CoordSet(&xy[0], &xy[1], 2 * sizeof(double), 2), CoordType::Map);
  const PointFP* first = next();
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->x, 0, 1e-9);
  const PointFP* second = next();
  ASSERT_NE(second, nullptr);
  // 3,200,000 map units at 32 to the metre are 100,000 m. Divided by the Web Mercator
  // circumference of about 40,075,017 m and multiplied by 360, that is about 0.898 degrees of
  // longitude.
  EXPECT_NEAR(second->x, 100000 * 360 / 40075016.68557849, 1e-6);
  EXPECT_EQ(next(), nullptr);
}
