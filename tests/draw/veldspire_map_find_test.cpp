// Finding on the map: what the style draws within a radius of a display
// point (lines by their width, polygons by their area with their holes,
// points by their pixel or their icon), the limits of that search, and the
// finds by a path and by find parameters in display pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "draw/veldspire_map.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_geometry_object.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_painter_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KFindWidth = 200;
constexpr int KFindHeight = 100;
// Display pixels per metre of the maps here.
constexpr double KFindScale = 2;

// A road layer drawn 8 pixels wide, areas, plain points, points with an
// icon that may overlap and points with one that may not. The icon is a
// 10-pixel square.
const char KFindStyle[] =
    "<defs><icon id=\"box\" width=\"10\" height=\"10\"><svg width=\"10\" height=\"10\">"
    "<rect width=\"10\" height=\"10\"/></svg></icon></defs>"
    "<layer name=\"road\"><line width=\"8\" fill=\"#808080\"/></layer>"
    "<layer name=\"area\"><shape fill=\"#00ff00\"/></layer>"
    "<layer name=\"spot\"><shape fill=\"#0000ff\"/></layer>"
    "<layer name=\"sign\"><icon ref=\"box\"/></layer>"
    "<layer name=\"flag\"><icon ref=\"box\" canOverlap=\"yes\"/></layer>";

// A map of the layers placed by display pixels: one map to place them by,
// one to find them in.
template <typename F>
std::unique_ptr<PainterMap> FindMap(F objects) {
  PainterMap placing({}, KFindStyle, KFindWidth, KFindHeight, KFindScale);
  return std::make_unique<PainterMap>(objects(placing), KFindStyle, KFindWidth, KFindHeight, KFindScale);
}

// The object with a label.
Vdm1Object Named(Vdm1Object object, const std::string& label) {
  object.attributes = Vdm1Attributes(label);
  return object;
}

std::vector<Point> PixelsAt(PainterMap& m, std::initializer_list<PointFP> pixels) {
  std::vector<Point> points;
  for (const PointFP& p : pixels) points.push_back(m.At(p.x, p.y));
  return points;
}

// The labels of the objects, in order.
std::vector<std::string> LabelsInViewFound(const std::vector<std::unique_ptr<MapObject>>& objects) {
  std::vector<std::string> labels;
  for (const auto& object : objects) labels.push_back(object->Label().CreateUtf8String());
  return labels;
}

std::vector<std::string> FindAt(PainterMap& map, int x, int y, int radius, size_t maxObjects = 100,
                                std::shared_ptr<CMapDrawParam> param = nullptr) {
  return LabelsInViewFound(map.Map().FindInDisplay(Point(x, y), radius, maxObjects, std::move(param), nullptr));
}

TEST(MapFindInDisplayTest, LinesAreFoundByTheirDrawnWidth) {
  // The road's centre line passes 6 pixels below (100, 50); its stroke
  // reaches to 2 pixels from the point. The second road has a first part
  // far away and a second part through the point.
  auto map = FindMap([](PainterMap& m) {
    Vdm1Object twoParts = Named(PainterLine(PixelsAt(m, {{0, 90}, {40, 90}})), "Two parts");
    twoParts.multiple = true;
    twoParts.contours.push_back(PixelsAt(m, {{150, 0}, {150, 100}}));
    return PainterLayers{{"road", {Named(PainterLine(PixelsAt(m, {{0, 56}, {200, 56}})), "High Street"), twoParts}}};
  });
  EXPECT_EQ(FindAt(*map, 100, 50, 3), std::vector<std::string>{"High Street"});
  EXPECT_TRUE(FindAt(*map, 100, 50, 1).empty());
  EXPECT_EQ(FindAt(*map, 150, 30, 1), std::vector<std::string>{"Two parts"}) << "the part through the point";
  EXPECT_EQ(FindAt(*map, 20, 92, 1), std::vector<std::string>{"Two parts"}) << "the part far from the other";
}

TEST(MapFindInDisplayTest, PolygonsAreFoundByTheirAreaWithoutTheirHoles) {
  // A park far larger than the map's view with a pond cut out of it, and a
  // separate pond polygon in the same place.
  auto map = FindMap([](PainterMap& m) {
    Vdm1Object park = Named(
        PainterPolygon({Point(1000, 1000), Point(319000, 1000), Point(319000, 319000), Point(1000, 319000)}), "Park");
    park.multiple = true;
    park.contours.push_back(PixelsAt(m, {{40, 30}, {80, 30}, {80, 70}, {40, 70}}));
    return PainterLayers{
        {"area", {park}},
        {"spot", {Named(PainterPolygon(PixelsAt(m, {{40, 30}, {40, 70}, {80, 70}, {80, 30}})), "Pond")}}};
  });
  EXPECT_EQ(FindAt(*map, 150, 50, 2), std::vector<std::string>{"Park"});
  EXPECT_EQ(FindAt(*map, 60, 50, 2), std::vector<std::string>{"Pond"}) << "the park has a hole there";
  EXPECT_EQ(FindAt(*map, 40, 50, 2), (std::vector<std::string>{"Park", "Pond"})) << "on the pond's edge";
}

TEST(MapFindInDisplayTest, PointsByTheirPixelOrTheirIcon) {
  auto map = FindMap([](PainterMap& m) {
    return PainterLayers{
        {"sign",
         {Named(PainterPoint(m.At(40.5, 50.5)), "Sign here"), Named(PainterPoint(m.At(93.5, 50.5)), "Sign beside")}},
        {"flag",
         {Named(PainterPoint(m.At(140.5, 50.5)), "Flag here"), Named(PainterPoint(m.At(193.5, 50.5)), "Flag beside")}},
    };
  });
  // Each point beside the disc lies 6 or 7 pixels from its centre, the
  // disc reaching 3; the icon, 10 pixels wide around its point, reaches
  // into the disc.
  EXPECT_EQ(FindAt(*map, 40, 50, 3), std::vector<std::string>{"Sign here"});
  EXPECT_TRUE(FindAt(*map, 100, 50, 3).empty()) << "a plain icon counts by its own pixel";
  EXPECT_EQ(FindAt(*map, 140, 50, 3), std::vector<std::string>{"Flag here"});
  EXPECT_EQ(FindAt(*map, 187, 50, 3), std::vector<std::string>{"Flag beside"}) << "an icon that may overlap";
  EXPECT_TRUE(FindAt(*map, 170, 50, 3).empty());
}

TEST(MapFindInDisplayTest, TheMaximumDisabledLayersAndTheRadiusLimits) {
  auto map = FindMap([](PainterMap& m) {
    std::vector<Vdm1Object> areas;
    for (int i = 1; i <= 5; i++)
      areas.push_back(
          Named(PainterPolygon(PixelsAt(m, {{50.0 - i, 30}, {50.0 - i, 70}, {60.0 + i, 70}, {60.0 + i, 30}})),
                "Area " + std::to_string(i)));
    return PainterLayers{{"area", areas},
                         {"spot", {Named(PainterPolygon(PixelsAt(m, {{0, 0}, {0, 4}, {4, 4}, {4, 0}})), "Corner")}},
                         {"sign", {Named(PainterPoint(m.At(103.5, 50.5)), "Near")}}};
  });
  EXPECT_EQ(FindAt(*map, 55, 50, 1, 2), (std::vector<std::string>{"Area 1", "Area 2"})) << "the first two delivered";
  EXPECT_EQ(FindAt(*map, 55, 50, 1, 100).size(), 5u);
  EXPECT_TRUE(FindAt(*map, 55, 50, 1, 0).empty());

  auto param = std::make_shared<CMapDrawParam>();
  param->DisableLayer(String("area"));
  EXPECT_TRUE(FindAt(*map, 55, 50, 1, 100, param).empty());

  // Radius 0 searches with 1: the point's pixel 3 pixels away is beyond
  // it, and the disc left in the label context covers only the pixels
  // around its centre.
  EXPECT_TRUE(FindAt(*map, 100, 50, 0).empty());
  EXPECT_EQ(FindAt(*map, 103, 50, 0), std::vector<std::string>{"Near"});
  const Bitmap& mask = *map->Map().LabelGc()->Bitmap();
  const auto alpha = [&mask](int x, int y) { return mask.ColorFunction()(mask, x, y).Alpha(); };
  EXPECT_GT(alpha(103, 50), 0);
  EXPECT_GT(alpha(102, 49), 0);
  EXPECT_EQ(alpha(105, 50), 0);
  EXPECT_EQ(alpha(103, 47), 0);

  // A radius of 100,000 pixels searches with 32,767: the whole display.
  EXPECT_EQ(FindAt(*map, 100, 50, 100000),
            (std::vector<std::string>{"Area 1", "Area 2", "Area 3", "Area 4", "Area 5", "Corner", "Near"}));
  EXPECT_GT(alpha(0, 0), 0);
  EXPECT_GT(alpha(KFindWidth - 1, KFindHeight - 1), 0);

  // A point far off the display finds nothing and leaves an empty mask.
  EXPECT_TRUE(FindAt(*map, 2000000000, -2000000000, 5).empty());
  EXPECT_EQ(alpha(103, 50), 0);
}

TEST(MapFindInDisplayTest, PiecesOfOneStreetComeBackAsOne) {
  auto map = FindMap([](PainterMap& m) {
    return PainterLayers{{"road",
                          {Named(PainterLine(PixelsAt(m, {{0, 50}, {100, 50}})), "Mill Lane"),
                           Named(PainterLine(PixelsAt(m, {{100, 50}, {200, 50}})), "Mill Lane")}}};
  });
  const auto found = map->Map().FindInDisplay(Point(100, 50), 2, 10, nullptr, nullptr);
  ASSERT_EQ(LabelsInViewFound(found), std::vector<std::string>{"Mill Lane"});
  EXPECT_EQ(found[0]->StringAttributes().Attribute(Text(u"_merged")).CreateUtf8String(), "2");
}

// A map database that delivers polygons over its whole extent with user
// data as given: a map from outside naming layers and object styles that
// the style lacks.
class TFindScriptedDataBase final : public FixtureMapDataBase {
 public:
  TFindScriptedDataBase() : FixtureMapDataBase(nullptr, {"area"}) { m_extent = Rect(0, 0, 1000, 1000); }
  void LoadObjects(ObjectCallback callback, const MultiLayerDataParam&, const std::set<String>*,
                   std::shared_ptr<MapDataStackAllocator>) override {
    for (const auto& [label, data] : objects) {
      auto object =
          MakeObject(MapObjectType::Polygon,
                     {{OutlinePoint(0, 0), OutlinePoint(1000, 0), OutlinePoint(1000, 1000), OutlinePoint(0, 1000)}},
                     label.c_str(), FeatureInfo(), "area");
      object->SetUserData(data);
      if (!callback(std::move(object))) return;
    }
  }
  std::vector<std::pair<std::string, UserData>> objects;
};

TEST(MapFindInDisplayTest, ObjectsNamingNoLayerOrStyleOfTheStyleAreNeverFound) {
  auto db = std::make_unique<TFindScriptedDataBase>();
  db->objects = {{"drawn", MakeUserData(1, 0)},           {"no such style", MakeUserData(2, 0)},
                 {"negative style", MakeUserData(-1, 0)}, {"no such layer", MakeUserData(0, 1)},
                 {"negative layer", MakeUserData(0, -1)}, {"first style", MakeUserData(0, 0)}};
  auto dataSet = std::make_shared<FrameworkMapDataSet>(MakeFrameworkEngine(), std::move(db));
  CMap map(dataSet, 100, 100);
  const auto sheets =
      StyleSheets({"<VeldspireStyleSheet><layer name=\"area\">"
                   "<condition exp=\"kind == 'x'\"><shape fill=\"red\"/></condition>"
                   "<condition exp=\"kind == 'y'\"><shape fill=\"blue\"/></condition>"
                   "</layer></VeldspireStyleSheet>"});
  ASSERT_EQ(map.SetStyleSheetData(&sheets, nullptr, nullptr, nullptr), KErrorNone);
  EXPECT_EQ(LabelsInViewFound(map.FindInDisplay(Point(50, 50), 2, 10, nullptr, nullptr)),
            (std::vector<std::string>{"drawn", "first style"}));
}

// Finds by path and by parameters, with paths in display pixels.
class MapFindInPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_map = FindMap([](PainterMap& m) {
      return PainterLayers{
          {"area", {Named(PainterPolygon(PixelsAt(m, {{20, 20}, {20, 80}, {90, 80}, {90, 20}})), "Meadow")}},
          {"spot", {Named(PainterPolygon(PixelsAt(m, {{110, 20}, {110, 80}, {180, 80}, {180, 20}})), "Lake")}},
          {"sign",
           {Named(PainterPoint(m.At(50, 50)), "Cafe"), Named(PainterPoint(m.At(150, 50)), "Cafe"),
            Named(PainterPoint(m.At(60, 40)), "Bakery")}},
          {"road", {Named(PainterLine(PixelsAt(m, {{0, 50}, {200, 50}})), "Cafe")}},
      };
    });
  }

  static Geometry DisplayPath(std::initializer_list<PointFP> points, bool closed) {
    Geometry path;
    path.coordType = CoordType::Display;
    path.closed = closed;
    for (const PointFP& p : points) path.contours[0].push_back(OutlinePointFP(p.x, p.y));
    return path;
  }

  std::unique_ptr<PainterMap> m_map;
};

TEST_F(MapFindInPathTest, PolygonsContainingAPathWhateverTheCondition) {
  CMap& map = m_map->Map();
  // A single point is a one-unit square; the condition given is replaced.
  FindParam param;
  param.Condition = String("@=0");
  EXPECT_EQ(LabelsInViewFound(map.FindPolygonsContainingPath(DisplayPath({{50, 50}}, false), nullptr, &param)),
            std::vector<std::string>{"Meadow"});
  EXPECT_EQ(LabelsInViewFound(map.FindPolygonsContainingPath(DisplayPath({{50, 50}}, false), nullptr, nullptr)),
            std::vector<std::string>{"Meadow"});
  // A horizontal path across both areas: a strip one unit high along it,
  // not the unit square at its first corner.
  Geometry line;
  line.contours[0] = {OutlinePointFP(100, 7), OutlinePointFP(900, 7)};
  EXPECT_EQ(map.GetClip(line, nullptr, true).CBox(), Rect(100, 7, 900, 8));
  auto both =
      LabelsInViewFound(map.FindPolygonsContainingPath(DisplayPath({{50, 30}, {150, 30}}, false), nullptr, nullptr));
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{"Lake", "Meadow"}));
  EXPECT_TRUE(map.FindPolygonsContainingPath(Geometry(), nullptr, nullptr).empty());
}

TEST_F(MapFindInPathTest, PointsInAPathTakenAsAnArea) {
  CMap& map = m_map->Map();
  // An open line round the meadow's two points: taken as an area.
  auto inside = LabelsInViewFound(
      map.FindPointsInPath(DisplayPath({{30, 30}, {70, 30}, {70, 60}, {30, 60}}, false), nullptr, nullptr));
  std::sort(inside.begin(), inside.end());
  EXPECT_EQ(inside, (std::vector<std::string>{"Bakery", "Cafe"}));
  EXPECT_TRUE(map.FindPointsInPath(Geometry(), nullptr, nullptr).empty());
}

TEST_F(MapFindInPathTest, FindParametersInDisplayPixelsReachTheDriverInMapUnits) {
  CMap& map = m_map->Map();
  FindParam param;
  param.Text = String("Cafe");
  param.Layers = String("sign");
  param.Clip = DisplayPath({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
  const auto found = map.Find(param, nullptr);
  ASSERT_EQ(LabelsInViewFound(found), std::vector<std::string>{"Cafe"})
      << "the cafe of the sign layer in the left half";
  EXPECT_EQ(found[0]->LayerName()->CreateUtf8String(), "sign");
}

}  // namespace
