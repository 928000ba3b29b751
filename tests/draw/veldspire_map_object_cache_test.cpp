// The map store: which databases are read, how objects are filed by level,
// layer, object style and type, sorted for display, reversed, ordered and
// oriented; the map's forms of the store; and stores built by four threads
// at once from one set of databases and one compiled style.
#include "draw/veldspire_map_object_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_map_transform.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_type1_accessor.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_style_compile.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Layer 0 "area": two conditional styles; layer 1 "building": extruded
// polygons; layer 2 "poi": combining icons, turned by 90 degrees for cafes;
// layer 3 "label": no icon.
const char KStoreStyle[] =
    "<defs><icon id=\"dot\" width=\"10\" height=\"10\"><svg width=\"10\" height=\"10\">"
    "<rect width=\"10\" height=\"10\"/></svg></icon></defs>"
    "<layer name=\"area\">"
    "<condition exp=\"kind == 'park'\"><shape fill=\"green\"/></condition>"
    "<condition exp=\"kind == 'school'\"><shape fill=\"red\"/></condition></layer>"
    "<layer name=\"building\"><shape fill=\"gray\" height=\"yes\"/></layer>"
    "<layer name=\"poi\" enableDefault=\"yes\"><icon ref=\"dot\" canCombine=\"yes\"/>"
    "<condition exp=\"kind == 'cafe'\"><icon ref=\"dot\" canCombine=\"yes\" angle=\"90\"/></condition></layer>"
    "<layer name=\"label\"><label/></layer>";

// The values are the positions of the layers in KStoreStyle, so a layer added or moved in the
// sheet has to be added or moved here too. The enum is unscoped over size_t, so its names compare
// directly with LayerIndex(); user data takes int32_t, hence the casts in the tests below.
enum : size_t { KArea = 0, KBuilding = 1, KPoi = 2, KLabel = 3 };

const std::shared_ptr<CMapStyle>& StoreStyle() {
  // The sheet is compiled on the first call and the result is shared from then on; the language
  // runs this initialisation once even if threads race to it. A test must not modify the style,
  // since the change would leak into the tests that run after it.
  static const std::shared_ptr<CMapStyle> style = CompileSheet(KStoreStyle);
  return style;
}

Outline PointPath(int32_t x, int32_t y) { return MakeOutline({MakeContour({OutlinePoint(x, y)}, false)}); }
Outline Square(int32_t x, int32_t y, int32_t size) { return MakeOutline({MakeRectangle(x, y, x + size, y + size)}); }
Outline Line(int32_t x, int32_t y) {
  return MakeOutline({MakeContour({OutlinePoint(x, y), OutlinePoint(x + 50, y), OutlinePoint(x + 90, y + 30)}, false)});
}

FeatureInfo AtLevel(int level) {
  FeatureInfo info;
  // Negative levels go through the unsigned cast: -8 becomes 0xFFFFFFF8, whose low four bits 1000
  // are what has to end up in bits 5 to 2, giving 0x20. Four bits in two's complement hold -8 to
  // 7, the two extremes the first test uses.
  info.SetField(FeatureInfo::Field::Level, static_cast<uint32_t>(level));
  return info;
}

// An in-memory map in Web Mercator.
std::shared_ptr<CMemoryMapDataBase> MemoryMap() {
  CWritableDataBaseParam param;
  // FlattenUnprojectAndProject reads this projection back from the database to work out the
  // coordinates it expects.
  param.projection = std::make_shared<Projection>(String(KWebMercatorDefinition));
  return std::make_shared<CMemoryMapDataBase>(param);
}

uint64_t Insert(CMemoryMapDataBase& db, MapObjectType type, const MPath& path, const char* layer,
                const char* attributes = "", FeatureInfo info = FeatureInfo(), uint64_t id = 0) {
  // In the attribute string the text before the first '|' is the label and the rest are key=value
  // tags, so "|kind=park" is an object with a tag and no label. Tests that check sorting or have
  // to tell objects apart pass ids of their own; the others leave the id at 0.
  db.InsertMapObject(type, String(layer), path, Attributes(attributes), info, id, false);
  return id;
}

std::shared_ptr<CMapDataBaseArray> Array(std::initializer_list<std::shared_ptr<CMapDataBase>> databases) {
  return std::make_shared<CMapDataBaseArray>(databases);
}

// Wide enough for the coordinates inserted by the tests that use it, the largest of which is
// 3,200,000, so the area leaves out no object there.
const RectFP KWorld(-1e9, -1e9, 1e9, 1e9);

// A store of the whole plane for the style, drawing purpose.
CMapStore Store(std::shared_ptr<CMapDataBaseArray> databases, MapObjectPurpose purpose = MapObjectPurpose{0},
                std::shared_ptr<CMapDrawParam> drawParam = nullptr, const RectFP& rect = KWorld) {
  // The 7 is the generation that the first test reads back. Of the three flags at the end, the
  // first puts the loaded objects on the store's own allocator, the second admits read-only
  // databases and the third writable ones; WhichDatabasesAreRead switches the last two off in
  // turn.
  return CMapStore(std::move(databases), 7, std::move(drawParam), StoreStyle(), purpose, rect, false, true, true);
}

// The layer store of the level and layer, or null.
const CMapLayerStore* Find(const CMapStore& store, int level, size_t layer) {
  // Null means that the store has no such level, or no store for the layer at that level. The
  // pointer returned belongs to the store and dies with it. Several tests dereference the result
  // at once, which holds only because they have just inserted an object of that level and layer.
  for (const CMapLevelStore& l : store.Levels()) {
    if (l.Level() != level) continue;
    for (const auto& s : l.Layers())
      if (s->LayerIndex() == layer) return s.get();
  }
  return nullptr;
}

std::vector<uint64_t> Ids(const MapObjectList& list) {
  std::vector<uint64_t> ids;
  for (const auto& object : list) ids.push_back(object->Id());
  return ids;
}

std::vector<Point> PointsOf(const MapObject& object, size_t contour = 0) {
  std::vector<Point> points;
  // ToPoint drops the type of the point, so a curve's control point and a corner at the same place
  // compare equal here. A test that cares about the type, such as the one for flattening, has to
  // look at it separately.
  const ContourView view = object.ContourByIndex(contour);
  for (size_t i = 0; i < view.Points(); i++) points.push_back(view.Point(i).ToPoint());
  return points;
}

// The points arrive at levels 7, -8, 0 and again 7, so keeping the order of arrival would fail.
// The last one shares level 7 with the first but lies in another layer: it must join the existing
// level store, leaving three levels for four objects.
TEST(MapStoreTest, LevelsAscendWhateverTheOrderOfArrival) {
  auto db = MemoryMap();
  Insert(*db, MapObjectType::Point, PointPath(10, 10), "label", "a", AtLevel(7));
  Insert(*db, MapObjectType::Point, PointPath(20, 10), "label", "b", AtLevel(-8));
  Insert(*db, MapObjectType::Point, PointPath(30, 10), "label", "c", AtLevel(0));
  Insert(*db, MapObjectType::Point, PointPath(40, 10), "area", "|kind=park", AtLevel(7));
  const CMapStore store = Store(Array({db}));

  std::vector<int> levels;
  for (const CMapLevelStore& level : store.Levels()) levels.push_back(level.Level());
  EXPECT_EQ(levels, (std::vector<int>{-8, 0, 7}));
  // The level is bits 5 to 2 of the feature info: 1,0,0,0 and 0,1,1,1.
  EXPECT_EQ(AtLevel(-8).RawValue() & 0x3C, 0x20u);
  EXPECT_EQ(AtLevel(7).RawValue() & 0x3C, 0x1Cu);
  const CMapLevelStore& top = store.Levels().back();
  ASSERT_EQ(top.Layers().size(), 2u);
  // The area point was inserted after the label point of this level, so finding it first shows
  // that layer stores are placed by index and not by arrival. Layers without objects at the level
  // get no store, which is why there are two here and not four.
  EXPECT_EQ(top.Layers()[0]->LayerIndex(), KArea) << "layer stores ascend by layer index";
  EXPECT_EQ(top.Layers()[1]->LayerIndex(), KLabel);
  EXPECT_EQ(top.Layers()[1]->Level(), 7);
  EXPECT_EQ(store.ObjectCount(), 4u);
  EXPECT_EQ(store.Generation(), 7u);
}

TEST(MapStoreTest, ObjectsAreFiledByObjectStyleAndType) {
  auto db = MemoryMap();
  Insert(*db, MapObjectType::Point, PointPath(10, 10), "area", "|kind=park");
  Insert(*db, MapObjectType::Polygon, Square(100, 100, 50), "area", "|kind=park");
  Insert(*db, MapObjectType::Polygon, Square(300, 100, 50), "area", "|kind=school");
  Insert(*db, MapObjectType::Line, Line(300, 300), "area", "|kind=school");
  Insert(*db, MapObjectType::Polygon, Square(500, 100, 50), "area", "|kind=pond");
  const CMapStore store = Store(Array({db}));

  const CMapLayerStore* area = Find(store, 0, KArea);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->ObjectStyleCount(), 2u);
  // A list is found at 4 * object style + type, with points as 0, lines as 1 and polygons as 2.
  // The school polygon is thus at 4 * 1 + 2 = 6 and the school line at 4 * 1 + 1 = 5. Two styles
  // make eight lists, empty ones included, so that the index needs no search.
  ASSERT_EQ(area->Lists().size(), 8u) << "four lists per object style, all made";
  std::vector<size_t> sizes;
  for (const MapObjectList& list : area->Lists()) sizes.push_back(list.size());
  // A point and a polygon of style 0 in lists 0 and 2; a polygon and a line
  // of style 1 in lists 6 and 5; the pond matches no style.
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 0, 1, 0, 0, 1, 1, 0}));
  // Comparing addresses shows that ObjectList returns a reference to the stored list and not a
  // copy of it.
  EXPECT_EQ(&area->ObjectList(1, MapObjectType::Polygon), &area->Lists()[6]);
}

TEST(MapStoreTest, ListsAreSortedForDisplayThenById) {
  auto db = MemoryMap();
  // A lambda lets the info be filled in and still be const. It has the same feature type as the
  // road below and differs from it by the BridgeTunnel field alone.
  const FeatureInfo bridge = [] {
    FeatureInfo info(FeatureType(10));
    info.SetField(FeatureInfo::Field::BridgeTunnel, 1);
    return info;
  }();
  const FeatureInfo road(FeatureType(10));
  // A precondition for the sort check: if bridge and road compared as equal, the list could be
  // sorted by id alone and the loop below might still pass.
  ASSERT_NE(road.CompareForDisplay(bridge), 0);
  Insert(*db, MapObjectType::Line, Line(10, 10), "label", "x", FeatureInfo(), 5);
  Insert(*db, MapObjectType::Line, Line(20, 10), "label", "x", bridge, 9);
  Insert(*db, MapObjectType::Line, Line(30, 10), "label", "x", road, 4);
  Insert(*db, MapObjectType::Line, Line(40, 10), "label", "x", FeatureInfo(), 3);
  const CMapStore store = Store(Array({db}));
  const MapObjectList& lines = Find(store, 0, KLabel)->ObjectList(0, MapObjectType::Line);
  ASSERT_EQ(lines.size(), 4u);
  // Neighbours must be strictly ordered: either the display order rises, or it is equal and the id
  // rises. Two equal neighbours with the same id would fail, so the ids inserted above have to
  // differ.
  for (size_t i = 1; i < lines.size(); i++) {
    const int32_t order = lines[i - 1]->FeatureInfo().CompareForDisplay(lines[i]->FeatureInfo());
    EXPECT_TRUE(order < 0 || (order == 0 && lines[i - 1]->Id() < lines[i]->Id())) << i;
  }
  // The two lines with a default feature info arrive as id 5 and then 3. Finding 3 before 5 shows
  // that ties are broken by id and not by arrival.
  std::vector<uint64_t> plain;
  for (const auto& line : lines)
    if (line->FeatureInfo().RawValue() == FeatureInfo().RawValue()) plain.push_back(line->Id());
  EXPECT_EQ(plain, (std::vector<uint64_t>{3, 5})) << "equal display order: by id";
}

TEST(MapStoreTest, LabelsOnlyDropsObjectsWithoutTextOrIcon) {
  auto db = MemoryMap();
  // Object 1 has neither text nor icon, object 2 has a label, object 3 has a tag but no label, and
  // object 4 has no text but a style with an icon. For KPurposeLabels object 1 alone drops out: a
  // tag is enough to count as text, and an icon makes up for having none.
  Insert(*db, MapObjectType::Point, PointPath(10, 10), "label", "", FeatureInfo(), 1);
  Insert(*db, MapObjectType::Point, PointPath(20, 10), "label", "Name", FeatureInfo(), 2);
  Insert(*db, MapObjectType::Point, PointPath(30, 10), "label", "|ref=7", FeatureInfo(), 3);
  Insert(*db, MapObjectType::Point, PointPath(40, 10), "poi", "", FeatureInfo(), 4);
  struct TCase {
    MapObjectPurpose purpose;
    std::vector<uint64_t> labels;
    size_t icons;
  } cases[] = {{MapObjectPurpose{0}, {1, 2, 3}, 1}, {KPurposeVectorTiles, {1, 2, 3}, 1}, {KPurposeLabels, {2, 3}, 1}};
  for (const TCase& c : cases) {
    const CMapStore store = Store(Array({db}), c.purpose);
    EXPECT_EQ(Ids(Find(store, 0, KLabel)->ObjectList(0, MapObjectType::Point)), c.labels) << c.purpose;
    EXPECT_EQ(Find(store, 0, KPoi)->ObjectList(0, MapObjectType::Point).size(), c.icons) << c.purpose;
  }
}

// A database that delivers given objects with user data as given: a map
// from outside that names layers and object styles the style lacks.
class TScriptedDataBase final : public FixtureMapDataBase {
 public:
  // The extent overlaps the areas used in the tests, so the store does not pass over this database
  // as being outside.
  TScriptedDataBase() : FixtureMapDataBase(nullptr, {"label"}) { m_extent = Rect(0, 0, 1000, 1000); }
  // The requested layers and the allocator are ignored, so objects reach the store whatever it
  // asked for. Ownership of each object goes to the callback; when that returns false, loading
  // stops and the remaining entries are not delivered.
  void LoadObjects(ObjectCallback callback, const MultiLayerDataParam&, const std::set<String>*,
                   std::shared_ptr<MapDataStackAllocator>) override {
    for (const auto& [type, data] : objects) {
      auto object = MakeObject(type, {{OutlinePoint(5, 5), OutlinePoint(9, 5), OutlinePoint(9, 9)}}, "x");
      // The user data is set last, just before delivery, so that indexes which fit no layer or
      // style arrive at the store unchanged.
      object->SetUserData(data);
      if (!callback(std::move(object))) return;
    }
  }
  // Empty unless a test fills it. An empty database is still read and still listed among the
  // states, which WhichDatabasesAreRead relies on.
  std::vector<std::pair<MapObjectType, UserData>> objects;
};

TEST(MapStoreTest, WhichDatabasesAreRead) {
  auto first = MemoryMap();
  Insert(*first, MapObjectType::Point, PointPath(10, 10), "label", "a");
  auto disabled = MemoryMap();
  Insert(*disabled, MapObjectType::Point, PointPath(10, 10), "label", "b");
  disabled->SetEnabled(false);
  disabled->SetHandle(2);
  auto far = MemoryMap();
  Insert(*far, MapObjectType::Point, PointPath(900000, 900000), "label", "c");
  far->SetHandle(3);
  auto readOnly = std::make_shared<TScriptedDataBase>();
  readOnly->SetHandle(4);
  // The first map in the array gets the highest handle. The expected states therefore list the
  // read-only map, handle 4, before this one, handle 5, which would not hold if the states were
  // kept in the order of the array.
  first->SetHandle(5);
  const auto databases = Array({first, disabled, far, readOnly});

  const CMapStore store =
      CMapStore(databases, 0, nullptr, StoreStyle(), MapObjectPurpose{0}, RectFP(0, 0, 1000, 1000), false, true, true);
  // Four databases give one object: the point at (900000, 900000) lies outside the area of 1000 by
  // 1000, the disabled map is passed over, and the scripted map is read but delivers nothing. It
  // still appears in the states below, while the disabled and the distant map do not.
  EXPECT_EQ(store.ObjectCount(), 1u) << "the disabled map and the map outside the area add nothing";
  EXPECT_EQ(store.DataBaseStates(),
            (std::vector<uint64_t>{readOnly->CombinedHandleAndState(), first->CombinedHandleAndState()}))
      << "the states of the maps read, ascending";

  const CMapStore onlyReadOnly(databases, 0, nullptr, StoreStyle(), MapObjectPurpose{0}, KWorld, false, true, false);
  EXPECT_EQ(onlyReadOnly.DataBaseStates(), (std::vector<uint64_t>{readOnly->CombinedHandleAndState()}));
  const CMapStore onlyWritable(databases, 0, nullptr, StoreStyle(), MapObjectPurpose{0}, KWorld, false, false, true);
  // The area is now the whole plane, so the distant map counts as well: its point and the point of
  // the first map make two. The disabled map stays out although it is writable.
  EXPECT_EQ(onlyWritable.ObjectCount(), 2u) << "the enabled writable maps";

  auto param = std::make_shared<CMapDrawParam>();
  param->DisableLayer(String("label"));
  EXPECT_EQ(Store(databases, MapObjectPurpose{0}, param).ObjectCount(), 0u) << "disabled layers are not read";
}

// Label has the single style 0, area has styles 0 and 1, and the sheet has layers 0 to 3, so the
// first and the last entry are the ones that fit. The type must be checked by itself: with style 1
// and type -1 the list index 4 * 1 - 1 = 3 still lies within the eight lists of area, and the
// object would be filed under another style.
TEST(MapStoreTest, ObjectsNamingNoLayerOrStyleOfTheStyleAreDropped) {
  auto db = std::make_shared<TScriptedDataBase>();
  db->objects = {{MapObjectType::Point, MakeUserData(0, int32_t(KLabel))},
                 {MapObjectType::Point, MakeUserData(1, int32_t(KLabel))},
                 {MapObjectType::Point, MakeUserData(2, int32_t(KArea))},
                 {MapObjectType::Point, MakeUserData(-1, int32_t(KArea))},
                 {MapObjectType::Point, MakeUserData(0, 4)},
                 {MapObjectType::Point, MakeUserData(0, -1)},
                 {MapObjectType::Point, MakeUserData(0x7FFFFFFF, 0x7FFFFFFF)},
                 {static_cast<MapObjectType>(4), MakeUserData(0, int32_t(KLabel))},
                 {static_cast<MapObjectType>(-1), MakeUserData(1, int32_t(KArea))},
                 {MapObjectType::Polygon, MakeUserData(1, int32_t(KArea))}};
  const CMapStore store = Store(Array({db}));
  EXPECT_EQ(store.ObjectCount(), 2u) << "only the point of label style 0 and the polygon of area style 1";
  EXPECT_EQ(Find(store, 0, KLabel)->ObjectList(0, MapObjectType::Point).size(), 1u);
  EXPECT_EQ(Find(store, 0, KArea)->ObjectList(1, MapObjectType::Polygon).size(), 1u);
}

// A VDM1 file of the version with one extruded building, one line in the
// building layer and one plain polygon.
std::shared_ptr<CMapDataBase> Vdm1Map(uint16_t major, uint16_t minor) {
  Vdm1Writer writer;
  writer.majorVersion = major;
  writer.minorVersion = minor;
  std::vector<Vdm1Item> buildings;
  Vdm1Object building;
  building.type = 2;
  // The order of these corners is what the version test compares: it expects them either as
  // written here or exactly backwards.
  building.contours = {{{100, 100}, {200, 100}, {200, 180}, {100, 180}}};
  buildings.push_back(Vdm1MakeItem(0, building));
  Vdm1Object line;
  line.type = 1;
  line.contours = {{{300, 300}, {400, 300}, {450, 350}}};
  buildings.push_back(Vdm1MakeItem(1, line));
  Vdm1Layer layer;
  // The names have to match layers of the style. "building" has a height in KStoreStyle and "area"
  // has none, which separates the polygon that may be reversed from the one that must stay.
  layer.name = "building";
  layer.data = Vdm1BuildTree(std::move(buildings), writer.global->extent, 8, true);
  writer.layers.push_back(std::move(layer));
  std::vector<Vdm1Item> areas;
  Vdm1Object park;
  park.type = 2;
  park.contours = {{{500, 500}, {600, 500}, {600, 600}}};
  park.attributes = Vdm1Attributes("", {"kind=park"});
  areas.push_back(Vdm1MakeItem(2, park));
  Vdm1Layer area;
  area.name = "area";
  area.data = Vdm1BuildTree(std::move(areas), writer.global->extent, 8, true);
  writer.layers.push_back(std::move(area));
  return CType1MapDataAccessor().NewDataBase(writer.Write().Stream());
}

// The versions lie on both sides of the boundary: 8.0 is still reversed, 8.1 no longer. 7.9 shows
// that the major number is compared first, since its minor number 9 alone would look newer than
// 8.1.
TEST(MapStoreTest, ExtrudedPolygonsOfOldVdm1DataAreReversed) {
  const std::vector<Point> asStored = {{100, 100}, {200, 100}, {200, 180}, {100, 180}};
  std::vector<Point> reversed = asStored;
  std::reverse(reversed.begin(), reversed.end());
  struct TCase {
    const char* name;
    std::shared_ptr<CMapDataBase> db;
    bool reverse;
  } cases[] = {{"VDM1 7.9", Vdm1Map(7, 9), true},
               {"VDM1 8.0", Vdm1Map(8, 0), true},
               {"VDM1 8.1", Vdm1Map(8, 1), false},
               {"VDM1 8.3", Vdm1Map(8, 3), false}};
  for (const TCase& c : cases) {
    const CMapStore store = Store(Array({c.db}));
    const CMapLayerStore* buildings = Find(store, 0, KBuilding);
    ASSERT_NE(buildings, nullptr) << c.name;
    const MapObjectList& polygons = buildings->ObjectList(0, MapObjectType::Polygon);
    ASSERT_EQ(polygons.size(), 1u) << c.name;
    EXPECT_EQ(PointsOf(*polygons[0]), c.reverse ? reversed : asStored) << c.name;
    const MapObjectList& lines = buildings->ObjectList(0, MapObjectType::Line);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(PointsOf(*lines[0]), (std::vector<Point>{{300, 300}, {400, 300}, {450, 350}}))
        << c.name << ": lines are never reversed";
    EXPECT_EQ(PointsOf(*Find(store, 0, KArea)->ObjectList(0, MapObjectType::Polygon)[0]),
              (std::vector<Point>{{500, 500}, {600, 500}, {600, 600}}))
        << c.name << ": polygons without height stay";
  }
  // Polygons from another kind of map are not reversed.
  auto db = MemoryMap();
  // The control case: the same corners in the same layer, but from a map that is not VDM1, must
  // come out as they were inserted.
  Insert(*db, MapObjectType::Polygon,
         MakeOutline({MakeContour({{100, 100}, {200, 100}, {200, 180}, {100, 180}}, true)}), "building");
  const CMapStore store = Store(Array({db}));
  EXPECT_EQ(PointsOf(*Find(store, 0, KBuilding)->ObjectList(0, MapObjectType::Polygon)[0]), asStored);
}

// Three of the seven buildings have a top height: 12, 8 and 30. The other four, among them one
// with just a bottom height and one with an empty "_t", fill places 0 to 3, hence the limit of 4
// in the loop. The order within the two groups is not checked.
TEST(MapStoreTest, BuildingsWithATopHeightComeLast) {
  auto db = MemoryMap();
  const char* attributes[] = {"|_t=12", "", "|_b=3", "|_t=8", "|_t=", "|_t=30|_b=2", ""};
  for (int i = 0; i < 7; i++) Insert(*db, MapObjectType::Polygon, Square(100 * i, 0, 50), "building", attributes[i]);
  const CMapStore store = Store(Array({db}));
  const MapObjectList& polygons = Find(store, 0, KBuilding)->ObjectList(0, MapObjectType::Polygon);
  ASSERT_EQ(polygons.size(), 7u);
  for (size_t i = 0; i < 7; i++) {
    const bool hasTop = !polygons[i]->StringAttributes().Attribute(Text(u"_t")).IsEmpty();
    EXPECT_EQ(hasTop, i >= 4) << i << ": those with a top height last, an empty one counting as none";
  }
}

// A turned point gets a second point 1024 units away that carries the direction, measured
// clockwise from the positive y axis: 90 degrees adds 1024 to x, 180 degrees takes 1024 from y. An
// angle of 0 leaves the single point. The object's own "_angle" wins over the angle of the style,
// so a cafe with "_angle=0" is not turned.
TEST(MapStoreTest, IconPointsAreTurnedByTheirAngle) {
  auto db = MemoryMap();
  const Point at(3200000, 1600000);
  struct TCase {
    const char* attributes;
    std::vector<Point> points;
  } cases[] = {
      {"|_angle=90", {at, Point(at.x + 1024, at.y)}},  {"|_angle=0", {at}},
      {"|_angle=180", {at, Point(at.x, at.y - 1024)}}, {"", {at}},
      {"|kind=cafe", {at, Point(at.x + 1024, at.y)}},  {"|kind=cafe|_angle=0", {at}},
  };
  for (size_t i = 0; i < std::size(cases); i++)
    Insert(*db, MapObjectType::Point, PointPath(at.x, at.y), "poi", cases[i].attributes, FeatureInfo(), i + 1);
  Insert(*db, MapObjectType::Point, PointPath(at.x, at.y), "label", "|_angle=90", FeatureInfo(), 100);
  const CMapStore store = Store(Array({db}));
  const CMapLayerStore* poi = Find(store, 0, KPoi);
  std::vector<const MapObject*> objects;
  // Cafes are filed under style 1 and the rest under style 0, so the objects come back in another
  // order than the cases. The ids, which are the case index plus one, lead back to the right case.
  for (size_t s = 0; s < 2; s++)
    for (const auto& object : poi->ObjectList(s, MapObjectType::Point)) objects.push_back(object.get());
  ASSERT_EQ(objects.size(), std::size(cases));
  for (const MapObject* object : objects) {
    const TCase& c = cases[object->Id() - 1];
    EXPECT_EQ(PointsOf(*object), c.points) << c.attributes;
    // A turned point must keep its attributes and its user data, or it could no longer be styled
    // or traced to its layer.
    EXPECT_EQ(object->StringAttributes(), Attributes(c.attributes)) << c.attributes;
    EXPECT_EQ(UserDataLayerRequestIndex(object->UserData()), int32_t(KPoi)) << c.attributes;
  }
  EXPECT_EQ(Find(store, 0, KLabel)->ObjectList(0, MapObjectType::Point)[0]->ContourByIndex(0).Points(), 1u)
      << "a style without icon turns nothing";
}

TEST(MapStoreTest, StoresOfAMapAreProjectedToTheDisplay) {
  auto dataSet = WebMercatorMapDataSet();
  uint64_t first = 0, second = 0;
  dataSet->InsertPointMapObject(FrameworkMapDataSet::KInMemoryMapHandle, String("label"), Point(32000, 64000),
                                Attributes("One"), FeatureInfo(), first, false);
  dataSet->InsertPointMapObject(FrameworkMapDataSet::KInMemoryMapHandle, String("label"), Point(48000, 80000), String(),
                                FeatureInfo(), second, false);
  CMap map(dataSet, 400, 300);
  const auto sheets = StyleSheets({Sheet(KStoreStyle)});
  ASSERT_EQ(map.SetStyleSheetData(&sheets, nullptr, nullptr, nullptr), KErrorNone);
  // The view has to be set before the store is built, because the constructor that takes a map
  // projects the objects with the view transform of that moment. The test calls the same transform
  // below for its expected points.
  map.SetViewCenter(PointFP(40000, 72000), CoordType::Map, PointFP(), false);
  const RectFP area(0, 0, 100000, 100000);

  const CMapStore store(map, nullptr, area, false, true);
  EXPECT_EQ(store.Generation(), 0u);
  EXPECT_EQ(store.Style(), map.Style());
  const MapObjectList& points = Find(store, 0, KLabel)->ObjectList(0, MapObjectType::Point);
  ASSERT_EQ(points.size(), 2u);
  for (const auto& point : points) {
    Point expected;
    map.ViewTransform().Project(point->Id() == first ? Point(32000, 64000) : Point(48000, 80000), expected, true);
    EXPECT_EQ(PointsOf(*point), std::vector<Point>{expected}) << point->Id();
  }

  auto labelsOnly = std::make_shared<CMapDrawParam>();
  labelsOnly->drawMapObjects = false;
  // The second point has an empty string for text and the label layer has no icon, so with
  // drawMapObjects off just "One" remains. With a default parameter, in the next check, both
  // points are there.
  EXPECT_EQ(CMapStore(map, labelsOnly, ClipRegion(area.Rounded()), true).ObjectCount(), 1u)
      << "without map objects only what has text or icon";
  EXPECT_EQ(CMapStore(map, std::make_shared<CMapDrawParam>(), area, true, false).ObjectCount(), 2u);
}

TEST(MapStoreTest, TheStoreHandsItsAllocatorToTheDatabases) {
  auto db = Vdm1Map(8, 3);
  const CMapStore onAllocator(Array({db}), 0, nullptr, StoreStyle(), MapObjectPurpose{0}, KWorld, true, true, true);
  const CMapStore onHeap(Array({db}), 0, nullptr, StoreStyle(), MapObjectPurpose{0}, KWorld, false, true, true);
  // The building, the line and the park polygon make three. Both ways of allocating must give the
  // same count.
  EXPECT_EQ(onAllocator.ObjectCount(), 3u);
  EXPECT_EQ(onHeap.ObjectCount(), 3u);
  EXPECT_EQ(db->StackAllocator(), nullptr) << "the database lets go of it after loading";
}

TEST(MapStoreTest, FlattenUnprojectAndProject) {
  auto db = MemoryMap();
  Outline curved;
  // The control point at (500, 1000) lifts the middle of the curve to (500, 500), far from the
  // straight line between its ends, so flattening has to insert points and more than three must
  // result.
  curved.AppendContour(
      MakeContour({OutlinePoint(0, 0), OutlinePoint(500, 1000, PointType::Quadratic), OutlinePoint(1000, 0)}, false));
  Insert(*db, MapObjectType::Line, curved, "label", "curve");
  Insert(*db, MapObjectType::Point, PointPath(32000, 32000), "label", "point");
  CMapStore store = Store(Array({db}));
  store.Flatten(10);
  const MapObjectList& lines = Find(store, 0, KLabel)->ObjectList(0, MapObjectType::Line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(lines[0]->ContourByIndex(0).Points(), 3u) << "the curve is flattened";
  for (size_t i = 0; i < lines[0]->ContourByIndex(0).Points(); i++)
    EXPECT_EQ(lines[0]->ContourByIndex(0).Point(i).type, PointType::OnCurve);
  EXPECT_EQ(UserDataLayerRequestIndex(lines[0]->UserData()), int32_t(KLabel));

  const Projection& projection = *db->Projection();
  store.UnProject(projection);
  // The reference is kept across Project and read again after it, so the check also relies on
  // Project changing the objects in place and not replacing them.
  const MapObject& point = *Find(store, 0, KLabel)->ObjectList(0, MapObjectType::Point)[0];
  const Point scaled = projection.InverseToScaledDegrees(PointFP(32000, 32000));
  EXPECT_EQ(PointsOf(point)[0], scaled) << "scaled degrees";

  store.Project(MapTransform(AffineTransform(2, 0, 0, 2, 10, 20)));
  // Each coordinate is doubled and then shifted by 10 or 20. With whole numbers throughout, the
  // comparison needs no tolerance for rounding.
  EXPECT_EQ(PointsOf(point)[0], Point(scaled.x * 2 + 10, scaled.y * 2 + 20));
}

// ---------------------------------------------------------------------------
// Threads

// A VDM1 file of a small town of buildings, roads and points, written once.
const std::string& TownFilePath() {
  static TempPath path;
  // The initialiser of this static writes the file on the first call; later calls go straight to
  // the return. The path is static as well, so the TempPath object lives until the program ends
  // and its name stays valid for tests that open the file later.
  static const bool written = [] {
    Vdm1Writer writer;
    writer.global->extent = Rect(0, 0, 64000, 64000);
    std::vector<Vdm1Item> buildings, points;
    int32_t tag = 0;
    for (int i = 0; i < 400; i++) {
      // The town is a grid of 20 by 20 with a step of 150: building 21 is in column 1 and row 1
      // and so starts at (250, 250). The farthest corner is at (3050, 3030).
      const int32_t x = 150 * (i % 20) + 100, y = 150 * (i / 20) + 100;
      Vdm1Object b;
      b.type = 2;
      b.contours = {{{x, y}, {x + 100, y}, {x + 100, y + 80}, {x, y + 80}}};
      if (i % 3 == 0) b.attributes = Vdm1Attributes("", {"_t=" + std::to_string(i % 20 + 3)});
      // One counter serves both layers, so a building and its point get different tags, as do
      // items in different layers.
      buildings.push_back(Vdm1MakeItem(tag++, b));
      Vdm1Object p;
      p.type = 0;
      p.contours = {{{x + 7 * (i % 5), y + 5}}};
      p.attributes = Vdm1Attributes("", {i % 2 ? "kind=cafe" : "kind=shop"});
      points.push_back(Vdm1MakeItem(tag++, p));
    }
    for (auto [name, items] : {std::pair{"building", &buildings}, std::pair{"poi", &points}}) {
      Vdm1Layer layer;
      layer.name = name;
      layer.data = Vdm1BuildTree(std::move(*items), writer.global->extent, 16, true);
      writer.layers.push_back(std::move(layer));
    }
    const Vdm1File file = writer.Write();
    WriteFileBytes(path.Path(), file.bytes.data(), file.bytes.size());
    return true;
  }();
  (void)written;
  return path.Path();
}

// What one thread does with its own copies of the databases: build stores
// of moving areas, project them, combine their points and index their
// labels; the object counts of the stores in order.
std::vector<size_t> BuildStores(const CMapDataBaseArray& shared, const std::shared_ptr<CMapStyle>& style) {
  auto own = std::make_shared<CMapDataBaseArray>();
  // Each thread loads through its own copies, so the state that a database keeps while it loads is
  // not shared. The style, by contrast, is shared and has to stay unchanged.
  for (const auto& db : shared) own->push_back(db->ThreadSafeCopy(false));
  const MapTransform transform(AffineTransform(64.0 / 10, 0, 0, 64.0 / 10, 0, 0));
  std::vector<size_t> counts;
  std::vector<TMapObjectGroup> index;
  for (int step = 0; step < 12; step++) {
    // The window moves by (250, 200) at each step, so that the stores differ. The last one, step
    // 11, covers (2750, 2200) to (4750, 4000) and still touches the corner of the town.
    const RectFP area(250.0 * step, 200.0 * step, 250.0 * step + 2000, 200.0 * step + 1800);
    CMapStore store(own, 3, nullptr, style, KPurposeVectorTiles, area, step % 2 == 0, true, true);
    // The order matters: CombinePoints expects points that are already projected, and uses the
    // transform to find their cells in map units. The label index comes last, when the lists no
    // longer change.
    store.Project(transform);
    store.CombinePoints(area, transform);
    store.CreateLabelIndex(index, 0, style->layers.size() - 1, *style);
    // Two counts are packed into one number: 25 objects and 3 label groups give 25003. This stays
    // unambiguous as long as there are fewer than 1000 groups.
    counts.push_back(store.ObjectCount() * 1000 + index.size());
  }
  return counts;
}

// Four threads build stores at once from one set of databases (a VDM1 file
// and an in-memory map) and one compiled style, as the vector-tile workers
// do, each through its own copies of the databases; run under
// ThreadSanitizer by the test command.
TEST(MapStoreThreadTest, FourThreadsBuildStoresFromOneSetOfDatabases) {
  auto memory = MemoryMap();
  for (int i = 0; i < 200; i++) {
    Insert(*memory, MapObjectType::Point, PointPath(130 * (i % 15) + 40, 170 * (i / 15) + 40), "poi",
           i % 4 ? "|kind=cafe" : "|_angle=45");
    Insert(*memory, MapObjectType::Polygon, Square(130 * (i % 15), 170 * (i / 15), 60), "area",
           i % 2 ? "|kind=park" : "|kind=school", AtLevel(i % 3));
  }
  const CMapDataBaseArray shared = {CType1MapDataAccessor().NewDataBase(String(TownFilePath().c_str())), memory};
  const std::shared_ptr<CMapStyle> style = StoreStyle();
  // The same work done on one thread first gives the reference. The check after it makes sure that
  // the first store holds objects, since four threads agreeing on empty stores would prove
  // nothing.
  const std::vector<size_t> expected = BuildStores(shared, style);
  ASSERT_GT(expected.front(), 1000u);

  // The vector gets its full size before the threads start, because each thread holds a reference
  // to its own element and growing the vector would move them. The results are read after the
  // joins, so they need no lock.
  std::vector<std::vector<size_t>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results)
    threads.emplace_back([&shared, &style, &result] { result = BuildStores(shared, style); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
