// Nearby-object warnings: warning ids, the nearest objects kept per
// database, objects found twice, the search square at the edges of the
// plane, conditions that do not compile, and the warning of roads the
// vehicle may not use.
#include "navigation/veldspire_nearby_object_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

// The centre of the test area, in map units.
const Point KNearbyCentre(160000, 160000);

// One object to insert. The attributes are written as the Attributes fixture takes them, for
// example "Low Bridge|_maxheight=3.0". The feature word is the raw value of the object's feature
// info, and 0 serves for objects that are not roads.
struct NearbyFixtureObject {
  MapObjectType type;
  const char* layer;
  std::vector<Point> points;
  std::string attributes;
  uint32_t featureWord = 0;
};

// A map whose main database is an in-memory one holding the objects; their
// ids are given back in order.
std::shared_ptr<CMap> NearbyMap(const std::vector<NearbyFixtureObject>& objects, std::vector<uint64_t>* ids = nullptr) {
  CWritableDataBaseParam param;
  param.projection = VeldspireTest::MercatorProjection();
  auto db = std::make_unique<CMemoryMapDataBase>(param);
  for (const NearbyFixtureObject& object : objects) {
    Outline path;
    // All points go into a single contour: one point for a camera, two for a straight road.
    Contour& contour = path.AppendContour();
    for (const Point& p : object.points) contour.AppendPoint(OutlinePoint(p.x, p.y));
    FeatureInfo info;
    info.SetField(FeatureInfo::Field::RawValue, object.featureWord);
    // InsertMapObject fills this in with the id the database gave the object. Collected in
    // insertion order, ids[i] belongs to objects[i], which the tests rely on.
    uint64_t id = 0;
    db->InsertMapObject(object.type, String(object.layer), path, VeldspireTest::Attributes(object.attributes.c_str()),
                        info, id, false);
    if (ids) ids->push_back(id);
  }
  // Ownership of the database passes to the map here, so everything has to be inserted before this
  // line.
  return VeldspireTest::RoadMap(std::move(db));
}

// 50 cameras around the centre at distances 100, 137, 174 ... map units,
// inserted in a shuffled order, with the distance of each id.
std::shared_ptr<CMap> NearbyCameraMap(std::vector<std::pair<double, uint64_t>>& distanceAndId) {
  std::vector<NearbyFixtureObject> cameras;
  std::vector<double> distances;
  for (int i = 0; i < 50; i++) {
    // 17 and 50 have no common factor, so k takes each value from 0 to 49 once, in the order 0,
    // 17, 34, 1, 18 and so on. Insertion order therefore says nothing about distance.
    const int k = (i * 17) % 50;  // shuffled
    const double angle = k * 0.7;
    const double d = 100 + 37.0 * k;
    const Point p(KNearbyCentre.x + int32_t(std::lround(d * std::cos(angle))),
                  KNearbyCentre.y + int32_t(std::lround(d * std::sin(angle))));
    cameras.push_back({MapObjectType::Point, "camera", {p}, "Camera"});
    // Measured from the rounded point and not taken from d, so that it is the distance of the
    // stored object. The steps of 37 units are far larger than the rounding, so no two cameras
    // tie.
    distances.push_back(std::hypot(p.x - KNearbyCentre.x, p.y - KNearbyCentre.y));
  }
  std::vector<uint64_t> ids;
  std::shared_ptr<CMap> map = NearbyMap(cameras, &ids);
  for (size_t i = 0; i < ids.size(); i++) distanceAndId.emplace_back(distances[i], ids[i]);
  // Pairs sort by distance first, so the first n entries are the n nearest cameras.
  std::sort(distanceAndId.begin(), distanceAndId.end());
  return map;
}

// The distance is in metres, while points are in map units. A count of 0 asks for the default
// number of objects, and an empty condition sets no further test.
CNearbyObjectWarning NearbyWarning(const char* layers, double metres, uint64_t count, const char* condition = "") {
  CNearbyObjectWarning warning;
  warning.Layers = String(layers);
  warning.Condition = String(condition);
  warning.MaxDistance = metres;
  warning.MaxObjectCount = count;
  return warning;
}

// A set hides order and duplicates. A test that cares about an object listed twice must look at
// the size of the list as well.
std::set<uint64_t> NearbyIds(const CNearbyObjectManager& manager) {
  std::set<uint64_t> ids;
  for (const std::unique_ptr<MapObject>& object : *manager.Objects()) ids.insert(object->Id());
  return ids;
}

}  // namespace

TEST(NearbyObjectManagerTest, WarningIdsAreNewUnusedAndKept) {
  CNearbyObjectManager manager(NearbyMap({}));
  // Id 0 asks for a new one, and the result is the lowest that is free. With 1, 2, 3 and 5 taken
  // the next is 4, and after that 6.
  EXPECT_EQ(manager.SetWarning(0, NearbyWarning("camera", 100, 0)), 1u);
  EXPECT_EQ(manager.SetWarning(0, NearbyWarning("camera", 100, 0)), 2u);
  EXPECT_EQ(manager.SetWarning(2, NearbyWarning("hazard", 300, 4)), 2u);
  EXPECT_EQ(manager.Warnings().at(2).Layers.CreateUtf8String(), "hazard") << "replaced in place";
  EXPECT_EQ(manager.SetWarning(0, NearbyWarning("camera", 100, 0)), 3u);
  EXPECT_EQ(manager.SetWarning(5, NearbyWarning("camera", 100, 0)), 5u) << "a free id is taken as given";
  EXPECT_EQ(manager.SetWarning(0, NearbyWarning("camera", 100, 0)), 4u);
  EXPECT_EQ(manager.SetWarning(0, NearbyWarning("camera", 100, 0)), 6u) << "5 is in use";
  EXPECT_TRUE(manager.DeleteWarning(5));
  // The second call returns false because the warning is already gone.
  EXPECT_FALSE(manager.DeleteWarning(5));

  const uint32_t vehicle = manager.SetVehicleTypeWarning(0, 10);
  const CNearbyObjectWarning& made = manager.Warnings().at(vehicle);
  EXPECT_TRUE(made.VehicleTypeWarning);
  EXPECT_EQ(made.MaxDistance, 1000);
  EXPECT_EQ(made.MaxObjectCount, 10u);
  EXPECT_EQ(made.Layers.CreateUtf8String(), "road/");
  // There is one vehicle-type warning at most: setting it again changes its distance and count and
  // gives back the same id.
  EXPECT_EQ(manager.SetVehicleTypeWarning(300, 4), vehicle);
  EXPECT_EQ(manager.Warnings().at(vehicle).MaxDistance, 300);
  EXPECT_EQ(manager.Warnings().at(vehicle).MaxObjectCount, 4u);
  EXPECT_EQ(manager.SetVehicleTypeWarning(-5, 4), vehicle);
  EXPECT_EQ(manager.Warnings().at(vehicle).MaxDistance, 1000) << "0 or less means 1000";

  // A condition that does not compile is refused before it is stored:
  // kept, it would make every later search throw.
  const size_t before = manager.Warnings().size();
  EXPECT_EQ(ErrorOf([&] { manager.SetWarning(0, NearbyWarning("camera", 100, 0, "@type == (")); }), KErrorCorrupt);
  // Id 1 exists already, so this tries to replace a good warning with a bad one. The refusal has
  // to come before anything is overwritten, which the checks below confirm by the count and by the
  // empty condition of warning 1.
  EXPECT_EQ(ErrorOf([&] { manager.SetWarning(1, NearbyWarning("camera", 100, 0, "speed >>> 3")); }), KErrorCorrupt);
  EXPECT_EQ(manager.Warnings().size(), before);
  EXPECT_EQ(manager.Warnings().at(1).Condition.CreateUtf8String(), "") << "warning 1 unchanged";
  EXPECT_NO_THROW(manager.Update(KNearbyCentre, VehicleType()));
}

TEST(NearbyObjectManagerTest, KeepsTheNearestObjectsOfEachWarning) {
  std::vector<std::pair<double, uint64_t>> byDistance;
  std::shared_ptr<CMap> map = NearbyCameraMap(byDistance);
  // Gives the ids of the n nearest cameras from the sorted list, as the expected answer for a
  // warning that keeps n objects.
  auto nearest = [&byDistance](size_t n) {
    std::set<uint64_t> ids;
    for (size_t i = 0; i < n; i++) ids.insert(byDistance[i].second);
    return ids;
  };
  struct Case {
    uint64_t count;
    size_t expected;
  };
  // A count of 0 means 32, and a count above the number of cameras returns all 50.
  for (const Case c : {Case{0, 32}, Case{3, 3}, Case{50, 50}, Case{1000, 50}}) {
    CNearbyObjectManager manager(map);
    // 100 m is 3200 map units, and the farthest camera is about 1913 away, so here the count alone
    // limits the result.
    manager.SetWarning(0, NearbyWarning("camera", 100, c.count));
    EXPECT_TRUE(manager.Update(KNearbyCentre, VehicleType())) << c.count;
    EXPECT_EQ(NearbyIds(manager), nearest(c.expected)) << c.count;
    for (const std::unique_ptr<MapObject>& object : *manager.Objects())
      EXPECT_EQ(object->UserData(), 0) << "the main database's index, no vehicle flag";
  }

  // Only objects within the distance (58 metres: 1856 map units) count.
  CNearbyObjectManager near(map);
  near.SetWarning(0, NearbyWarning("camera", 58, 0));
  near.Update(KNearbyCentre, VehicleType());
  for (const std::unique_ptr<MapObject>& object : *near.Objects()) {
    const auto it = std::find_if(byDistance.begin(), byDistance.end(),
                                 [&object](const auto& entry) { return entry.second == object->Id(); });
    ASSERT_NE(it, byDistance.end());
    // The area searched is a square, whose corners are farther from the centre than its sides by
    // the square root of 2: about 2625 units instead of 1856.
    EXPECT_LE(it->first, 1856 * std::sqrt(2.0));
  }
  EXPECT_LT(near.Objects()->size(), 50u);
  EXPECT_GT(near.Objects()->size(), 10u);
}

TEST(NearbyObjectManagerTest, ListsEachObjectOnceAndReportsChanges) {
  std::vector<std::pair<double, uint64_t>> byDistance;
  CNearbyObjectManager manager(NearbyCameraMap(byDistance));
  manager.SetWarning(0, NearbyWarning("camera", 100, 5));
  // Overlaps with the warning above. If objects were listed once for each warning that finds them,
  // the list could grow to 8 entries.
  manager.SetWarning(0, NearbyWarning("camera", 100, 3, "@type == 0"));
  EXPECT_TRUE(manager.Update(KNearbyCentre, VehicleType()));
  EXPECT_EQ(manager.Objects()->size(), 5u) << "the 3 nearest are the 5 nearest's first three";
  std::set<uint64_t> ids = NearbyIds(manager);
  // As many different ids as list entries means that no object is in the list twice.
  EXPECT_EQ(ids.size(), 5u);

  // Holds on to the current list so that it can be compared with the one the next Update makes.
  // Callers may keep such a list while the manager goes on.
  const std::shared_ptr<CNearbyObjectManager::TObjectList> held = manager.Objects();
  EXPECT_FALSE(manager.Update(KNearbyCentre, VehicleType())) << "the same objects again";
  EXPECT_NE(manager.Objects(), held) << "a new list each time";
  EXPECT_EQ(held->size(), 5u) << "a list handed out stays as it was";

  // Drops the found objects but keeps the warnings, so the next Update finds the same cameras and
  // reports a change from the empty list.
  manager.ClearObjects();
  EXPECT_TRUE(manager.Objects()->empty());
  EXPECT_TRUE(manager.Update(KNearbyCentre, VehicleType()));
  // Clear removes the warnings too, and returns whether there was anything to remove, hence false
  // the second time.
  EXPECT_TRUE(manager.Clear());
  EXPECT_TRUE(manager.Warnings().empty());
  EXPECT_FALSE(manager.Clear());
}

TEST(NearbyObjectManagerTest, TheSearchSquareStaysInThePlane) {
  // Ten units from the largest x and the smallest y. Even a radius of 1 m, 32 units, would leave
  // the 32-bit range on both axes, so the square has to be cut off at the plane's edge.
  const Point corner(std::numeric_limits<int32_t>::max() - 10, std::numeric_limits<int32_t>::min() + 10);
  std::vector<uint64_t> ids;
  // Two objects of another layer widen the database's extent round the
  // camera.
  std::shared_ptr<CMap> map = NearbyMap({{MapObjectType::Point, "camera", {KNearbyCentre}, "Centre"},
                                         {MapObjectType::Point, "other", {Point(100000, 100000)}, "West"},
                                         {MapObjectType::Point, "other", {Point(220000, 220000)}, "East"}},
                                        &ids);
  struct Case {
    const char* name;
    Point position;
    double metres;
    std::set<uint64_t> found;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // The square includes its edge: the point 32 units off on both axes is about 45 units away, yet
  // a radius of 1 m finds the camera. A radius of 0 still finds an object exactly at the position.
  // Negative, infinite and not-a-number radii find nothing, while a huge finite one covers the
  // plane.
  const Case cases[] = {
      {"on the object, radius 0", KNearbyCentre, 0, {ids[0]}},
      {"beside it, radius 0", Point(KNearbyCentre.x + 3, KNearbyCentre.y), 0, {}},
      {"within 1 m", Point(KNearbyCentre.x + 32, KNearbyCentre.y - 32), 1, {ids[0]}},
      {"negative radius", KNearbyCentre, -1, {}},
      {"radius not a number", KNearbyCentre, nan, {}},
      {"infinite radius", KNearbyCentre, infinity, {}},
      {"radius beyond the plane", KNearbyCentre, 1e12, {ids[0]}},
      {"from the corner of the plane", corner, 1e12, {ids[0]}},
      {"near the corner of the plane", corner, 1, {}},
  };
  // Each case has a manager of its own, so no warning or object carries over from the one before.
  for (const Case& c : cases) {
    CNearbyObjectManager manager(map);
    manager.SetWarning(0, NearbyWarning("camera", c.metres, 0));
    manager.Update(c.position, VehicleType());
    EXPECT_EQ(NearbyIds(manager), c.found) << c.name;
  }
}

TEST(NearbyObjectManagerTest, WarnsOfRoadsTheVehicleMayNotUse) {
  // The same road type as the open road, plus the flag for restricted access. That flag is what
  // sets the first and third roads apart from the second.
  const uint32_t restricted = VeldspireTest::RoadWord(9, FeatureInfo::KOtherAccessRestricted);
  // The ends lie 100 m to either side of the centre. The first road runs through the centre and
  // the other two pass within about 10 m of it, so all three are well inside the 200 m searched.
  const Point a(KNearbyCentre.x - 3200, KNearbyCentre.y);
  const Point b(KNearbyCentre.x + 3200, KNearbyCentre.y);
  std::vector<uint64_t> ids;
  std::shared_ptr<CMap> map = NearbyMap(
      {
          {MapObjectType::Line, "road/minor", {a, b}, "Low Bridge|_maxheight=3.0", restricted},
          {MapObjectType::Line,
           "road/minor",
           {a, Point(b.x, b.y + 640)},
           "Open Road|_maxheight=3.0",
           VeldspireTest::RoadWord(9)},
          {MapObjectType::Line, "road/minor", {Point(a.x, a.y + 640), b}, "Heavy Lane|_maxweight=7.5", restricted},
      },
      &ids);
  struct Case {
    double height;
    double weight;
    std::set<uint64_t> found;
  };
  // A vehicle 4 m high exceeds the limit of 3.0, and one of 12 t exceeds 7.5; a weight of 0
  // exceeds nothing. The open road, ids[1], is never expected although it has the same height
  // limit, because it lacks the restricted flag.
  const Case cases[] = {{4, 0, {ids[0]}}, {2, 0, {}}, {2, 12, {ids[2]}}, {4, 12, {ids[0], ids[2]}}};
  for (const Case& c : cases) {
    CNearbyObjectManager manager(map);
    manager.SetVehicleTypeWarning(200, 0);
    VehicleType vehicle;
    vehicle.Height = c.height;
    vehicle.Weight = c.weight;
    manager.Update(KNearbyCentre, vehicle);
    EXPECT_EQ(NearbyIds(manager), c.found) << c.height << " m, " << c.weight << " t";
    // The low 32 bits hold the index of the database, here 0, and the bit above them marks the
    // vehicle-type warning. The 1 is converted to UserData before the shift, since shifting a
    // 32-bit int by 32 is undefined.
    for (const std::unique_ptr<MapObject>& object : *manager.Objects())
      EXPECT_EQ(object->UserData(), UserData(1) << 32) << "found by the vehicle-type warning in database 0";
  }
}
