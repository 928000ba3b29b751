// The address of a point on the map from the objects around it, and
// finding the map's objects through find parameters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "draw/veldspire_map.h"
#include "find/veldspire_address_helper.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int32_t KMetre = 32;

// A line in map units from metres.
Outline MetreLine(double x1, double y1, double x2, double y2) {
  Outline line;
  Contour& c = line.AppendContour();
  c.AppendPoint(Point(static_cast<int32_t>(x1 * KMetre), static_cast<int32_t>(y1 * KMetre)));
  c.AppendPoint(Point(static_cast<int32_t>(x2 * KMetre), static_cast<int32_t>(y2 * KMetre)));
  return line;
}

Outline MetreSquare(double x, double y, double half) {
  return Outline(Rect(static_cast<int32_t>((x - half) * KMetre), static_cast<int32_t>((y - half) * KMetre),
                      static_cast<int32_t>((x + half) * KMetre), static_cast<int32_t>((y + half) * KMetre)));
}

Outline MetrePoint(double x, double y) {
  Outline point;
  point.AppendContour().AppendPoint(Point(static_cast<int32_t>(x * KMetre), static_cast<int32_t>(y * KMetre)));
  return point;
}

std::string Labelled(const Address& address) { return address.ToStringWithLabels().CreateUtf8String(); }

}  // namespace

// A map over an in-memory main map in Mercator, objects given in metres
// about the origin.
class MapAddressTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dataSet = MakeMemoryMapDataSet(MercatorProjection());
    m_map = std::make_unique<CMap>(m_dataSet, 256, 256);
  }

  void Insert(MapObjectType type, const char* layer, const Outline& geometry, const char* attributes, FeatureInfo info,
              uint32_t handle = FrameworkMapDataSet::KMainMapHandle) {
    // Attributes are written with '|' for NUL.
    std::string text(attributes);
    for (char& c : text)
      if (c == '|') c = '\0';
    uint64_t id = 0;
    m_dataSet->InsertMapObject(handle, type, String(layer), geometry, String(text.data(), text.size()), info, id,
                               false);
  }
  void Road(double y, const char* name, uint32_t handle = FrameworkMapDataSet::KMainMapHandle) {
    Insert(MapObjectType::Line, "road", MetreLine(-500, y, 500, y), name, RoadOf(10), handle);
  }
  Address AddressAt(bool full, double x = 0, double y = 0) {
    return m_map->GetAddress(x, y, CoordType::Map, nullptr, nullptr, full);
  }

  std::shared_ptr<FrameworkMapDataSet> m_dataSet;
  std::unique_ptr<CMap> m_map;
};

TEST_F(MapAddressTest, TheNearestNamedRoadGivesTheStreet) {
  Road(0, "Mill Lane");
  EXPECT_EQ(Labelled(AddressAt(false)), "street=Mill Lane");
}

TEST_F(MapAddressTest, ANamedRoadWithinFiftyMetresStandsForANearerUnnamedOne) {
  const struct {
    double namedRoadAt;
    const char* address;
  } cases[] = {
      {40, "street=Station Road"},
      {60, "street=[unnamed residential road] near Station Road"},
  };
  for (const auto& c : cases) {
    SetUp();
    Road(10, "");
    Road(c.namedRoadAt, "Station Road");
    EXPECT_EQ(Labelled(AddressAt(false)), c.address) << c.namedRoadAt;
  }
}

TEST_F(MapAddressTest, NoObjectsGiveAnEmptyAddress) {
  EXPECT_EQ(Labelled(AddressAt(true)), "");
  // Far from every object loaded.
  Road(0, "Mill Lane");
  EXPECT_EQ(Labelled(AddressAt(true, 0, 40000 * KMetre)), "");
}

TEST_F(MapAddressTest, ALargeParkIsTheFeatureOnlyOfTheFullAddress) {
  // About 200,000 square metres round the point.
  Insert(MapObjectType::Polygon, "land", MetreSquare(0, 0, 223.6), "Green Park", FeatureOf("par"));
  EXPECT_EQ(Labelled(AddressAt(true)), "feature=Green Park");
  EXPECT_EQ(Labelled(AddressAt(false)), "");
}

TEST_F(MapAddressTest, ABuildingWithItsNumberAndTheStreetOfItsAddress) {
  Insert(MapObjectType::Polygon, "building", MetreSquare(0, 0, 5), "|addr:housenumber=12|addr:street=Mill Lane",
         FeatureOf("bui"));
  Road(20, "Mill Lane");
  const Address address = AddressAt(false);
  EXPECT_EQ(address.Building.CreateUtf8String(), "12");
  EXPECT_EQ(address.Street.CreateUtf8String(), "Mill Lane");
}

// A building 8 m away is given up when two roads lie nearer, whichever
// order the databases deliver them in; with one nearer road it stays.
TEST_F(MapAddressTest, TheBuildingGivenUpForTheRoadsDoesNotDependOnTheirOrder) {
  std::string addresses[2];
  for (int order = 0; order < 2; order++) {
    SetUp();
    Insert(MapObjectType::Polygon, "building", MetreSquare(0, 13, 5), "|addr:housenumber=7|addr:street=Mill Lane",
           FeatureOf("bui"));
    const uint32_t first = order == 0 ? FrameworkMapDataSet::KMainMapHandle : FrameworkMapDataSet::KInMemoryMapHandle;
    const uint32_t second = order == 0 ? FrameworkMapDataSet::KInMemoryMapHandle : FrameworkMapDataSet::KMainMapHandle;
    Road(-3, "Station Road", first);
    Road(-5, "Mill Lane", second);
    addresses[order] = Labelled(AddressAt(false));
  }
  EXPECT_EQ(addresses[0], "street=Station Road");
  EXPECT_EQ(addresses[1], addresses[0]);

  SetUp();
  Insert(MapObjectType::Polygon, "building", MetreSquare(0, 13, 5), "|addr:housenumber=7|addr:street=Mill Lane",
         FeatureOf("bui"));
  Road(-5, "Mill Lane");
  EXPECT_EQ(Labelled(AddressAt(false)), "building=7, street=Mill Lane");
}

// A database that delivers, besides its own objects, a land polygon without
// projection, whose area cannot be measured.
class UnmeasurableParkDataBase : public CMemoryMapDataBase {
 public:
  using CMemoryMapDataBase::CMemoryMapDataBase;
  void LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                   const std::set<String>* layersToLeaveOut,
                   std::shared_ptr<MapDataStackAllocator> allocator) override {
    // No projection: its area cannot be measured.
    auto park = AddressObject(MapObjectType::Polygon, {{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}}, FeatureOf("par"),
                              "Lost Park", "land", nullptr);
    if (!callback(std::move(park))) return;
    CMemoryMapDataBase::LoadObjects(std::move(callback), request, layersToLeaveOut, std::move(allocator));
  }
};

TEST(MapAddress, AFeatureWhoseAreaFailsIsLeftOutInsteadOfFailingTheAddress) {
  CWritableDataBaseParam param;
  param.projection = MercatorProjection();
  auto db = std::make_unique<UnmeasurableParkDataBase>(param);
  auto dataSet = std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), std::move(db));
  uint64_t id = 0;
  dataSet->InsertMapObject(FrameworkMapDataSet::KMainMapHandle, MapObjectType::Line, String("road"),
                           MetreLine(-100, 2, 100, 2), String("Mill Lane"), RoadOf(10), id, false);
  CMap map(dataSet, 256, 256);
  const Address address = map.GetAddress(0, 0, CoordType::Map, nullptr, nullptr, false);
  EXPECT_EQ(Labelled(address), "street=Mill Lane");
}

TEST_F(MapAddressTest, LoadedObjectsAreTaggedAndThoseThatCanGiveNothingLeftOut) {
  // An unnamed road is kept, an unnamed footpath left out.
  Road(10, "");
  Insert(MapObjectType::Line, "path", MetreLine(-50, 20, 50, 20), "", FeatureInfo(FeatureType(18)));
  Insert(MapObjectType::Line, "path", MetreLine(-50, 30, 50, 30), "Long Walk", FeatureInfo(FeatureType(18)));
  const auto objects = m_map->LoadObjectsNeededToGetAddress(Point(0, 0));
  std::vector<std::string> seen;
  for (const auto& object : objects) {
    const AddressObjectInfo info(*object);
    seen.push_back(object->Label().CreateUtf8String() + "@" + std::to_string(info.distance) + "/" +
                   std::to_string(static_cast<int>(info.type)) + (info.named ? "n" : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"@10/14", "Long Walk@30/5n"}));
}

TEST_F(MapAddressTest, FindParametersSelectLayersWithinTheClip) {
  Insert(MapObjectType::Point, "pushpin", MetrePoint(0, 0), "Home", FeatureInfo());
  Insert(MapObjectType::Point, "pushpin", MetrePoint(100, 0), "Far away", FeatureInfo());
  Insert(MapObjectType::Point, "poi", MetrePoint(1, 0), "Cafe", FeatureInfo());
  FindParam param;
  param.Layers = String("pushpin waypoint");
  param.Clip = Geometry(RectFP(-800, -800, 800, 800), CoordType::Map);
  const auto found = m_map->Find(param, nullptr);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->Label().CreateUtf8String(), "Home");

  // Clips: nothing for an empty geometry, a one-unit square for a point
  // when a box is wanted.
  EXPECT_EQ(m_map->GetClip(Geometry(), nullptr, true).Contours(), 0u);
  Geometry point;
  point.contours[0].push_back(OutlinePointFP(5, 7));
  const Outline box = m_map->GetClip(point, nullptr, true);
  EXPECT_EQ(box.CBox(), Rect(5, 7, 6, 8));
  EXPECT_EQ(m_map->GetClip(point, nullptr, false).CBox(), Rect(5, 7, 5, 7));
}
