// The address of a point on the map from the objects around it, and
// finding the map's objects through find parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "draw/veldspire_map.h"
#include "find/veldspire_address_helper.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_vdm1_read.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Map units per metre. The factor holds near the equator, where Mercator does not stretch lengths,
// so the tests stay close to the origin when distances matter. The helpers cut fractions of a
// unit: 223.6 m is 7155.2 units and becomes 7155.
constexpr int32_t KMetre = 32;

// A line in map units from metres.
Outline MetreLine(double x1, double y1, double x2, double y2) {
  Outline line;
  Contour& c = line.AppendContour();
  c.AppendPoint(Point(static_cast<int32_t>(x1 * KMetre), static_cast<int32_t>(y1 * KMetre)));
  c.AppendPoint(Point(static_cast<int32_t>(x2 * KMetre), static_cast<int32_t>(y2 * KMetre)));
  return line;
}

// The third argument is half the side, so the near edge lies closer than the centre: a square at y
// = 13 with half 5 starts 8 m from the origin.
Outline MetreSquare(double x, double y, double half) {
  return Outline(Rect(static_cast<int32_t>((x - half) * KMetre), static_cast<int32_t>((y - half) * KMetre),
                      static_cast<int32_t>((x + half) * KMetre), static_cast<int32_t>((y + half) * KMetre)));
}

// A point object is an outline with one contour that holds a single point.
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
  // Some tests call this again to start a new case with an empty map. Data set and map are
  // replaced together, because a map goes on reading the data set it was built with.
  void SetUp() override {
    m_dataSet = MakeMemoryMapDataSet(MercatorProjection());
    m_map = std::make_unique<CMap>(m_dataSet, 256, 256);
  }

  // The text before the first '|' is the label and the parts after it are key=value attributes.
  // "|addr:housenumber=12" therefore describes an object without a label.
  void Insert(MapObjectType type, const char* layer, const Outline& geometry, const char* attributes, FeatureInfo info,
              uint32_t handle = FrameworkMapDataSet::KMainMapHandle) {
    // Attributes are written with '|' for NUL.
    std::string text(attributes);
    for (char& c : text)
      if (c == '|') c = '\0';
    uint64_t id = 0;
    // The length is passed explicitly because the text now contains NULs, and a String made from
    // the bare pointer would end at the first of them. The id that comes back is not needed.
    m_dataSet->InsertMapObject(handle, type, String(layer), geometry, String(text.data(), text.size()), info, id,
                               false);
  }
  // The road runs along the x axis from -500 to 500 m, so its distance from the origin is simply
  // the absolute value of y. An empty name makes an unnamed road.
  void Road(double y, const char* name, uint32_t handle = FrameworkMapDataSet::KMainMapHandle) {
    Insert(MapObjectType::Line, "road", MetreLine(-500, y, 500, y), name, RoadOf(10), handle);
  }
  // Unlike the helpers that insert objects, this takes the point in map units, not metres. The
  // default is the origin.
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

// An unnamed road lies 10 m away in both cases. A named road at 40 m replaces it outright; at 60 m
// it is past the limit, so the street describes the unnamed road and adds the other one after
// "near".
TEST_F(MapAddressTest, ANamedRoadWithinFiftyMetresStandsForANearerUnnamedOne) {
  const struct {
    double namedRoadAt;
    const char* address;
  } cases[] = {
      {40, "street=Station Road"},
      {60, "street=[unnamed residential road] near Station Road"},
  };
  for (const auto& c : cases) {
    // Starts the case with an empty map; otherwise the road at 40 m would still be there in the
    // second case and decide its result.
    SetUp();
    Road(10, "");
    Road(c.namedRoadAt, "Station Road");
    EXPECT_EQ(Labelled(AddressAt(false)), c.address) << c.namedRoadAt;
  }
}

TEST_F(MapAddressTest, NoObjectsGiveAnEmptyAddress) {
  EXPECT_EQ(Labelled(AddressAt(true)), "");
  // Far from every object loaded, and at the edges of the plane, where the
  // squares loaded must not wrap round to the other side.
  Road(0, "Mill Lane");
  // The first distance is 40 km. The others reach or pass the ends of the 32-bit range, where
  // adding a search radius to a coordinate could overflow and bring back the road at the origin.
  for (const double far : {40000.0 * KMetre, 1e12, -1e12, 2147483647.0, -2147483648.0}) {
    EXPECT_EQ(Labelled(AddressAt(true, 0, far)), "") << far;
    EXPECT_EQ(Labelled(AddressAt(true, far, far)), "") << far;
  }
  // A point that is not a number stands for no place.
  for (const double bad : {std::nan(""), HUGE_VAL})
    EXPECT_EQ(ErrorOf([&] { AddressAt(true, bad, 0); }), uint32_t(KErrorInvalidArgument)) << bad;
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
  // The point lies inside the building, which supplies the number. The short address is enough for
  // this: buildings do not need the full one.
  const Address address = AddressAt(false);
  EXPECT_EQ(address.Building.CreateUtf8String(), "12");
  EXPECT_EQ(address.Street.CreateUtf8String(), "Mill Lane");
}

// A building 8 m away is given up when two roads lie nearer, whichever
// order the databases deliver them in; with one nearer road it stays.
TEST_F(MapAddressTest, TheBuildingGivenUpForTheRoadsDoesNotDependOnTheirOrder) {
  // Keeps the result of both orders, so that they can be compared with each other as well as with
  // the expected text.
  std::string addresses[2];
  for (int order = 0; order < 2; order++) {
    SetUp();
    Insert(MapObjectType::Polygon, "building", MetreSquare(0, 13, 5), "|addr:housenumber=7|addr:street=Mill Lane",
           FeatureOf("bui"));
    // The two databases swap roles between the rounds, so the nearer road comes from the main map
    // in one and from the in-memory map in the other.
    const uint32_t first = order == 0 ? FrameworkMapDataSet::KMainMapHandle : FrameworkMapDataSet::KInMemoryMapHandle;
    const uint32_t second = order == 0 ? FrameworkMapDataSet::KInMemoryMapHandle : FrameworkMapDataSet::KMainMapHandle;
    Road(-3, "Station Road", first);
    Road(-5, "Mill Lane", second);
    addresses[order] = Labelled(AddressAt(false));
  }
  // With roads at 3 and 5 m both nearer than the building at 8 m, the building is dropped along
  // with its address. The street is then the nearest road, not the Mill Lane named in the
  // building's attributes.
  EXPECT_EQ(addresses[0], "street=Station Road");
  EXPECT_EQ(addresses[1], addresses[0]);

  SetUp();
  Insert(MapObjectType::Polygon, "building", MetreSquare(0, 13, 5), "|addr:housenumber=7|addr:street=Mill Lane",
         FeatureOf("bui"));
  // Just one road is nearer than the building now, 5 m against 8 m, so the building keeps its
  // place and its number.
  Road(-5, "Mill Lane");
  EXPECT_EQ(Labelled(AddressAt(false)), "building=7, street=Mill Lane");
}

// A database that delivers, besides its own objects, a land polygon without
// projection, whose area cannot be measured.
class UnmeasurableParkDataBase : public CMemoryMapDataBase {
 public:
  using CMemoryMapDataBase::CMemoryMapDataBase;
  // Delivers the park ahead of the stored objects, so a failure while measuring it would come
  // before the road is seen. The callback is moved only in the last call, after its own use here.
  void LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                   const std::set<String>* layersToLeaveOut,
                   std::shared_ptr<MapDataStackAllocator> allocator) override {
    // No projection: its area cannot be measured.
    auto park = AddressObject(MapObjectType::Polygon, {{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}}, FeatureOf("par"),
                              "Lost Park", "land", nullptr);
    // A false result from the callback asks for no more objects, so the stored ones must not be
    // delivered either.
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
  // Mill Lane passes 2 m from the point and is the one object that can still give an address once
  // the park is left out.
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
    // The info is read back from the loaded object. The text built from it is the label, '@', the
    // distance in metres, '/', the kind as a number, and 'n' if the object is named: "Long
    // Walk@30/5n" is a named path 30 m away.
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
  // Layer names are separated by spaces. An object is found if it is in one of them; "waypoint"
  // has no objects here and does no harm.
  param.Layers = String("pushpin waypoint");
  // 800 units are 25 m either way. "Home" at the origin is inside and "Far away" at 100 m, or 3200
  // units, is outside. "Cafe" at 1 m is inside the clip too, but its layer was not asked for.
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
  // Without the wish for a box the point stays a point, and its bounds have no width or height.
  EXPECT_EQ(m_map->GetClip(point, nullptr, false).CBox(), Rect(5, 7, 5, 7));
}

// An in-memory map that reverse-geocodes by itself: it notes each point it
// is asked for and each load.
class GeocodingDataBase : public CMemoryMapDataBase {
 public:
  using CMemoryMapDataBase::CMemoryMapDataBase;
  bool CanReverseGeocode() const override { return true; }
  // Notes the point and locale, then returns a fixed street that no stored object carries, so a
  // result shows at once which way it was found. A null locale is noted as text because a
  // std::string must not be built from a null pointer.
  Address ReverseGeocode(double longitude, double latitude, const char* locale) override {
    asked.push_back({PointFP(longitude, latitude), locale ? locale : "(null)"});
    Address address;
    address.Street = String("Geocoded Street");
    return address;
  }
  void LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                   const std::set<String>* layersToLeaveOut,
                   std::shared_ptr<MapDataStackAllocator> allocator) override {
    // Counts the request before passing it on, so even a load that delivers nothing is noticed.
    loads++;
    CMemoryMapDataBase::LoadObjects(std::move(callback), request, layersToLeaveOut, std::move(allocator));
  }

  std::vector<std::pair<PointFP, std::string>> asked;
  int loads = 0;
};

TEST(MapAddress, AMainDatabaseThatGeocodesGetsThePointInDegrees) {
  CWritableDataBaseParam param;
  param.projection = MercatorProjection();
  auto owned = std::make_unique<GeocodingDataBase>(param);
  // Ownership moves to the data set below, and this reference keeps the counters within reach. It
  // is valid for as long as the map holds that data set.
  GeocodingDataBase& db = *owned;
  uint64_t id = 0;
  db.InsertMapObject(MapObjectType::Line, String("road"), MetreLine(-100, 2, 100, 2), String("Mill Lane"), RoadOf(10),
                     id, false);
  CMap map(std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), std::move(owned)), 256, 256);

  const PointFP degrees(10, 50);
  // The same place in both coordinate types. Whichever the caller uses, the geocoder must be asked
  // in degrees; going through map units costs a little precision, hence the tolerance of 1e-6.
  const PointFP mapUnits = MercatorProjection()->Project(degrees);
  const struct {
    PointFP point;
    CoordType type;
    bool full;
  } cases[] = {{mapUnits, CoordType::Map, false}, {mapUnits, CoordType::Map, true}, {degrees, CoordType::Degree, true}};
  for (const auto& c : cases) {
    // Emptied for each case, so that a size of 1 means exactly one question per address.
    db.asked.clear();
    const Address address = map.GetAddress(c.point.x, c.point.y, c.type, nullptr, "de", c.full);
    EXPECT_EQ(Labelled(address), "street=Geocoded Street");
    ASSERT_EQ(db.asked.size(), 1u);
    EXPECT_NEAR(db.asked[0].first.x, 10, 1e-6);
    EXPECT_NEAR(db.asked[0].first.y, 50, 1e-6);
    EXPECT_EQ(db.asked[0].second, "de");
  }
  // A geocoded address reads no objects at all, not even when the full address is wanted.
  EXPECT_EQ(db.loads, 0);

  // An object's address comes from the objects around it, never from the
  // database's geocoder.
  db.asked.clear();
  const auto building = AddressSquare(0, 20, 5, FeatureOf("bui"), "|addr:housenumber=4", "building");
  EXPECT_EQ(Labelled(map.GetAddress(*building, nullptr)), "building=4, street=Mill Lane");
  EXPECT_TRUE(db.asked.empty());
  // The single load belongs to the building's address, since the count was still 0 after the
  // geocoded ones.
  EXPECT_EQ(db.loads, 1);
}

TEST_F(MapAddressTest, TheAddressOfAnObjectComesFromItsOwnAttributesAndTheObjectsAroundIt) {
  Road(30, "Mill Lane");
  struct Case {
    const char* name;
    std::unique_ptr<CBasicMapObject> object;
    const char* address;
  };
  // The objects are handed straight to GetAddress and are never inserted into the map; the road is
  // all it contains. A building without a street of its own takes the road's name, one with a
  // street keeps it, and one too far from the road is left with its number.
  Case cases[] = {
      {"a numbered building beside a road", AddressSquare(0, 0, 5, FeatureOf("bui"), "|addr:housenumber=4", "building"),
       "building=4, street=Mill Lane"},
      {"its own street wins",
       AddressSquare(0, 0, 5, FeatureOf("bui"), "|addr:housenumber=9|addr:street=Church Road", "building"),
       "building=9, street=Church Road"},
      {"far from every road", AddressSquare(0, 5000, 5, FeatureOf("bui"), "|addr:housenumber=4", "building"),
       "building=4"},
  };
  for (const Case& c : cases) EXPECT_EQ(Labelled(m_map->GetAddress(*c.object, nullptr)), c.address) << c.name;
}

TEST_F(MapAddressTest, TheQuickAddressSaysWhetherTheObjectsOwnAttributesSuffice) {
  // Loads nothing: the road beside the objects is never used.
  Road(5, "Mill Lane");
  struct Case {
    const char* name;
    std::unique_ptr<CBasicMapObject> object;
    bool have;
    const char* address;
  };
  // The address is filled in as far as the attributes go even when the answer is false. Street and
  // city are not enough; with the country added they are. The country code "GB" is written out as
  // a name.
  Case cases[] = {
      {"no address attributes", AddressSquare(0, 0, 5, FeatureOf("bui"), "Old Mill", "building"), false,
       "building=Old Mill"},
      {"street and city but no area",
       AddressSquare(0, 0, 5, FeatureOf("bui"), "|addr:housenumber=4|addr:street=Mill Lane|addr:city=Ashford",
                     "building"),
       false, "building=4, street=Mill Lane, locality=Ashford"},
      {"street, city and country",
       AddressSquare(0, 0, 5, FeatureOf("bui"), "|addr:housenumber=4|addr:street=Mill Lane|addr:city=Ashford|_c=GB",
                     "building"),
       true, "building=4, street=Mill Lane, locality=Ashford, country=Great Britain"},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the check fails if GetAddressFast leaves
    // the flag untouched.
    bool have = !c.have;
    const Address address = m_map->GetAddressFast(have, *c.object, nullptr);
    EXPECT_EQ(have, c.have) << c.name;
    EXPECT_EQ(Labelled(address), c.address) << c.name;
  }
}

TEST(MapAddress, WideLayersAreLoadedFromTheCoarseDataTheirScalesAllow) {
  // Three layers, each with one object about the origin in its full data
  // and in levels from threshold 4 (scale 24,000) and 41 (246,000).
  const auto leaf = [](FeatureInfo info, const std::string& label) {
    Vdm1Object o;
    o.type = 2;
    o.contours = {{{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}};
    o.integerAttribute = info.RawValue();
    o.attributes = Vdm1Attributes(label);
    return Vdm1TreeNode::Leaf(1, Vdm1ObjectRecord(o));
  };
  const struct {
    const char* layer;
    FeatureInfo info;
  } layers[] = {{"building", FeatureOf("bui")}, {"land", FeatureOf("par")}, {"boundary/minor", FeatureOf("bou", 8)}};
  Vdm1Writer writer;
  // The extent reaches 320,000 units, or 10 km, from the origin on each side.
  writer.global->extent = Rect(-320000, -320000, 320000, 320000);
  writer.lowResolutionTable = true;
  // One step of the threshold stands for a scale of 6000: 4 * 6000 = 24,000 and 41 * 6000 =
  // 246,000.
  Vdm1Level coarse{4, {}};
  Vdm1Level coarser{41, {}};
  for (const auto& l : layers) {
    Vdm1Layer layer;
    layer.name = l.layer;
    layer.data = leaf(l.info, std::string(l.layer) + " full");
    writer.layers.push_back(layer);
    // Both levels receive their layers in the same order as the writer's own list.
    coarse.layers.push_back({0, leaf(l.info, std::string(l.layer) + " 4")});
    coarser.layers.push_back({0, leaf(l.info, std::string(l.layer) + " 41")});
  }
  // The list copies both levels, so this has to come after the loop that fills them.
  writer.levels = {coarse, coarser};
  CMap map(std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), OpenVdm1(writer)), 256, 256);
  std::vector<std::string> labels;
  for (const auto& object : map.LoadObjectsNeededToGetAddress(Point(0, 0)))
    labels.push_back(object->Label().CreateUtf8String());
  // Each layer comes from the coarsest data it may use: buildings need the full data, land goes as
  // far as the level at 24,000 but not the one at 246,000, and minor boundaries accept even that.
  // Each object appears once, not once per level.
  EXPECT_EQ(labels, (std::vector<std::string>{"building full", "land 4", "boundary/minor 41"}));
}
