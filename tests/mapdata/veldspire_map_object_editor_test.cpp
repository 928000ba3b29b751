/*
 * Drives the map object editor over in-memory map data sets and checks both the editor's state and
 * what layer "edit" then holds. The editor keeps a simple geometry of the points placed, while an
 * edited object is stored along great circles with the simple form packed into the
 * "_simple_geometry" attribute. Geometries are compared as path text, where "[O ...]" is an open
 * contour and "[C ...]" a closed one. Edits need a current object, which comes from a New call or
 * from SelectNearestPoint and is given up by insertion, deletion or a change of map. Map
 * subclasses with forced failures reach the error paths.
 */
#include "mapdata/veldspire_map_object_editor.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_path_text.h"

using namespace VeldspireCore;
using VeldspireTest::Attributes;
using VeldspireTest::LayerObjects;
using VeldspireTest::MakeMemoryMapDataSet;
using VeldspireTest::MercatorProjection;
using VeldspireTest::PathText;

namespace {

// Names the main map, as opposed to handle 0, the in-memory map that a new editor starts on.
constexpr uint32_t KTestHandle = FrameworkMapDataSet::KMainMapHandle;

// An in-memory map that refuses to be written.
class ReadOnlyMemoryMap final : public CMemoryMapDataBase {
 public:
  using CMemoryMapDataBase::CMemoryMapDataBase;
  // A null interface is how the map reports that it cannot be written; SetWritableMap then answers
  // KErrorReadOnlyMapDataBase.
  MWritableMapDataBase* GetWritableDataBaseInterface() override { return nullptr; }
};

// An in-memory map that fails every insertion into the layer "pushpin".
class PushpinFailingMap final : public CMemoryMapDataBase {
 public:
  using CMemoryMapDataBase::CMemoryMapDataBase;
  void InsertMapObject(MapObjectType type, const MString& layer, const MPath& geometry, const MString& stringAttributes,
                       FeatureInfo info, uint64_t& id, bool replace) override {
    // Thrown before the base class is reached, so nothing is stored in "pushpin", while insertions
    // into "edit" go through and editing itself works.
    if (layer == "pushpin") throw Result(KErrorNoMemory);
    CMemoryMapDataBase::InsertMapObject(type, layer, geometry, stringAttributes, info, id, replace);
  }
};

// Builds a data set whose main map is a `Map`, so that a test can put one of the failing maps
// above behind KMainMapHandle. The data set still has its in-memory map under handle 0.
template <class Map>
std::shared_ptr<FrameworkMapDataSet> DataSetWithMainMap(std::shared_ptr<Projection> projection) {
  CWritableDataBaseParam param;
  param.projection = std::move(projection);
  return std::make_shared<FrameworkMapDataSet>(VeldspireTest::MakeFrameworkEngine(), std::make_unique<Map>(param));
}

// The simple geometry an object carries in its "_simple_geometry" attribute.
std::string SimpleGeometryText(const MapObject& object) {
  // Held in a named string because the stream is given a pointer to its bytes, which must stay
  // alive until the outline has been read.
  const std::string xml =
      object.StringAttributes().Attribute(String(CMapObjectEditor::KSimpleGeometryKey)).CreateUtf8String();
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  return PathText(Outline::ReadFromXml(stream));
}

// The members are initialised in the order of their declaration, and both m_map and m_editor are
// made from m_dataSet, so m_dataSet has to stay first.
class MapObjectEditorTest : public ::testing::Test {
 protected:
  MapObjectEditorTest()
      : m_dataSet(MakeMemoryMapDataSet(MercatorProjection())), m_map(m_dataSet->MapDb(0, false)), m_editor(m_dataSet) {}

  // A point in map units from degrees.
  static Point Map(double longitude, double latitude) {
    // Rounded to whole map units, as stored points are, so that tests can compare points and their
    // text exactly.
    return RoundedPoint(MercatorProjection()->Project(PointFP(longitude, latitude)));
  }

  // Inserts an object straight into layer "edit" of the in-memory map.
  uint64_t InsertEditObject(MapObjectType type, std::vector<Point> points, const char* attributes = "") {
    // Bypasses the editor: the object gets no "_simple_geometry" attribute unless the caller
    // passes one, and it does not become the editor's current object. Only polygons get a closed
    // contour.
    Outline outline;
    Contour& contour = outline.AppendContour();
    contour.SetClosed(type == MapObjectType::Polygon);
    for (const Point& p : points) contour.AppendPoint(OutlinePoint(p));
    uint64_t id = 0;
    m_dataSet->InsertMapObject(0, type, String("edit"), outline, Attributes(attributes), FeatureInfo(), id, false);
    return id;
  }

  // Reads the layer anew on each call. A list fetched before an edit does not stand for the map
  // after it, so tests fetch again.
  std::vector<std::unique_ptr<MapObject>> Objects(const char* layer = "edit") { return LayerObjects(*m_map, layer); }

  std::shared_ptr<FrameworkMapDataSet> m_dataSet;
  std::shared_ptr<CMapDataBase> m_map;
  CMapObjectEditor m_editor;
};

// A new polygon starts as three copies of the given point with the last one current, hence index
// 2. The first move then stores it again in its other form, under the same id.
TEST_F(MapObjectEditorTest, NewPolygonThenMoveRewritesTheObject) {
  const Point p = Map(10, 20);
  const Point q = Map(10.001, 20.002);
  m_editor.NewPolygonObject(p);
  EXPECT_EQ(m_editor.CurrentPointIndex(), 2u);
  EXPECT_EQ(m_editor.ObjectType(), MapObjectType::Polygon);
  auto objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  const uint64_t id = objects[0]->Id();
  EXPECT_EQ(id, m_editor.CurrentObjectId());
  EXPECT_EQ(PathText(*objects[0]), PathText(m_editor.Geometry()));
  EXPECT_EQ(m_editor.Geometry().ContourAt(0).Points(), 3u);
  EXPECT_TRUE(m_editor.Geometry().ContourAt(0).Closed());
  // The fresh object is stored just as the editor holds it, without a simple geometry attribute;
  // that attribute appears with the first edit, checked further down.
  EXPECT_EQ(objects[0]->StringAttributes().Length(), 0u);
  EXPECT_EQ(objects[0]->FeatureInfo().RawValue(), 2048u);

  // Set before the move to show that the later rewrite of the object keeps attributes given
  // earlier.
  m_editor.SetCurrentObjectStringAttribute(String("name"), String("Field"));
  m_editor.MoveCurrentPoint(q);
  // The size of 1 and the unchanged id together show that the edit replaced the stored object
  // instead of adding a second one.
  objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->Id(), id);
  EXPECT_EQ(objects[0]->Type(), MapObjectType::Polygon);
  // Two points remain at p and the third, current one has gone to q: "[C p p q]".
  const std::string simple = "[C " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.x) + "," +
                             std::to_string(p.y) + " " + std::to_string(q.x) + "," + std::to_string(q.y) + "]";
  EXPECT_EQ(SimpleGeometryText(*objects[0]), simple);
  EXPECT_EQ(PathText(m_editor.Geometry()), simple);
  EXPECT_TRUE(objects[0]->StringAttributes().Attribute(String("name")) == "Field");
  // The editor's own attributes do not carry the simple geometry.
  EXPECT_EQ(m_editor.StringAttributes().Attribute(String(CMapObjectEditor::KSimpleGeometryKey)).Length(), 0u);
  // What the map stores as the object's own path is the great-circle geometry; the simple one
  // travels in the attribute only.
  EXPECT_EQ(PathText(*objects[0]), PathText(m_editor.GreatCircleGeometry()));
}

// The equator is itself a great circle, so the inserted points must lie evenly on y = 0 and their
// positions can be worked out by hand.
TEST_F(MapObjectEditorTest, LineOnTheEquatorFollowsTheGreatCircle) {
  const Point a = Map(0, 0);
  const Point b = Map(1, 0);
  m_editor.NewLineObject(a);
  EXPECT_EQ(m_editor.CurrentPointIndex(), 1u);
  m_editor.MoveCurrentPoint(b);
  const auto objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  ASSERT_EQ(objects[0]->Contours(), 1u);
  // The view refers to the path of objects[0], so `objects` has to outlive it. With parts of at
  // most 10 km, 111.3 / 10 = 11.13 is rounded up to 12 parts, which have 13 points.
  const ContourView stored = objects[0]->ContourByIndex(0);
  EXPECT_FALSE(stored.Closed());
  // About 111.3 km in 12 equal parts of at most 10 km.
  ASSERT_EQ(stored.Points(), 13u);
  EXPECT_EQ(stored.Point(0).ToPoint(), a);
  EXPECT_EQ(stored.Point(12).ToPoint(), b);
  // One part is about 296,852 map units. Both ends of a part are rounded to whole units, which the
  // tolerance of 2 allows for.
  for (size_t i = 1; i < 13; i++) {
    EXPECT_NEAR(stored.Point(i).x - stored.Point(i - 1).x, (b.x - a.x) / 12.0, 2) << "part " << i;
    EXPECT_EQ(stored.Point(i).y, 0) << "point " << i;
  }
  // The stored path has 13 points, yet the attribute and the editor still hold just the two that
  // were placed.
  EXPECT_EQ(SimpleGeometryText(*objects[0]), PathText(m_editor.Geometry()));
  EXPECT_EQ(m_editor.Geometry().ContourAt(0).Points(), 2u);

  // An open line has no area. One degree of the equator on a radius of 6378137 metres is 6378137 *
  // pi / 180, about 111319.5 metres.
  const auto [area, length] = m_editor.CurrentObjectAreaAndLength();
  EXPECT_EQ(area, 0);
  EXPECT_NEAR(length, 111319.5, 1);
}

// Follows the calls made while a user draws: create, move the last point, add, move again. The
// polygon's text repeats a, because two of its three starting copies stay where they were when the
// third moves to b.
TEST_F(MapObjectEditorTest, DrawingPointByPointWritesEveryPoint) {
  struct Case {
    const char* name;
    bool polygon;
    const char* expected;  // the simple geometry, from points a, b and c
  } cases[] = {
      {"line", false, "[O a b c]"},
      {"polygon", true, "[C a a b c]"},
  };
  // Half a degree here is about 55 km, so with parts of at most 10 km a segment is cut into 6 and
  // gains 5 points. Two such segments add about 10, which clears the margin of 8 used below.
  const Point a = Map(5, 5), b = Map(5.5, 5), c = Map(5.5, 5.5);
  // Turns a pattern into path text by putting coordinates in place of the small letters a, b and
  // c. Other characters are copied, including the capital C that marks a closed contour.
  auto text = [&](const char* pattern) {
    std::string out;
    for (const char* s = pattern; *s; s++) {
      const Point* p = *s == 'a' ? &a : *s == 'b' ? &b : *s == 'c' ? &c : nullptr;
      out += p ? std::to_string(p->x) + "," + std::to_string(p->y) : std::string(1, *s);
    }
    return out;
  };
  for (const Case& k : cases) {
    // A data set of its own for each case, so that the layer holds exactly the one object drawn
    // here.
    auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
    CMapObjectEditor editor(dataSet);
    if (k.polygon)
      editor.NewPolygonObject(a);
    else
      editor.NewLineObject(a);
    // The new object's last point follows the pointer; each further point
    // is added as a copy of the current one and moved.
    editor.MoveCurrentPoint(b);
    // Without this step the next move would shift b instead of placing c, because MoveCurrentPoint
    // changes the current point in place.
    editor.AddCurrentPoint();
    editor.MoveCurrentPoint(c);
    const auto objects = LayerObjects(*dataSet->MapDb(0, false), "edit");
    ASSERT_EQ(objects.size(), 1u) << k.name;
    EXPECT_EQ(SimpleGeometryText(*objects[0]), text(k.expected)) << k.name;
    EXPECT_EQ(PathText(editor.Geometry()), text(k.expected)) << k.name;
    // Half-degree segments are written as great circles with points between.
    EXPECT_GT(objects[0]->PointCount(), editor.Geometry().PointCount() + 8) << k.name;
    // Every point placed is among the points written.
    const ContourView stored = objects[0]->ContourByIndex(0);
    // Searched for by value, since the inserted points shift the indices at which a, b and c are
    // stored.
    for (const Point& p : {a, b, c}) {
      bool found = false;
      for (size_t i = 0; i < stored.Points(); i++) found |= stored.Point(i).ToPoint() == p;
      EXPECT_TRUE(found) << k.name << ": " << p.x << "," << p.y;
    }
  }
}

// The search starts from the centre of the rectangle. A vertex inside the rectangle is picked as
// it is; otherwise the nearest point of a segment becomes a new vertex, provided that it lies
// inside the rectangle.
TEST_F(MapObjectEditorTest, SelectNearestPointPicksOrInsertsAPoint) {
  // In the first case the centre is (5000, 15), the nearest point of the line is (5000, 0), and it
  // is inserted at index 1. In the case that passes an object over, the centre is (500, 0): the
  // line at y = 30 is only 30 away but outside the rectangle, whose upper limit is 11, so the line
  // at x = 900 gains (900, 0). On the closing segment, centre (0, 100) adds a point after the last
  // one, at index 4.
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> lines;  // inserted in this order; all lines unless closed below
    bool closed;
    Rect rect;
    uint64_t pickedIndex;  // index into `lines` of the object expected current
    const char* geometry;
    // The current point after the selection, whether it was found or newly inserted. For the
    // rectangle around (0, 5) it is 0: the first vertex lies inside, so no point is added on the
    // closing segment.
    size_t pointIndex;
  } cases[] = {
      {"new point at the middle of a long segment",
       {{{0, 0}, {10000, 0}}},
       false,
       Rect(4980, -5, 5020, 35),
       0,
       "[O 0,0 5000,0 10000,0]",
       1},
      {"vertex inside the rectangle",
       {{{0, 0}, {10000, 0}, {10000, 10000}}},
       false,
       Rect(9990, -10, 10010, 10),
       0,
       "[O 0,0 10000,0 10000,10000]",
       1},
      {"a nearer object whose nearest point is outside is passed over",
       {{{0, 30}, {1000, 30}}, {{900, -50}, {900, 50}}},
       false,
       Rect(0, -10, 1001, 11),
       1,
       "[O 900,-50 900,0 900,50]",
       1},
      {"closing segment of a polygon",
       {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}},
       true,
       Rect(-10, 90, 10, 111),
       0,
       "[C 0,0 1000,0 1000,1000 0,1000 0,100]",
       4},
      {"closing segment ending at the first point",
       {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}},
       true,
       Rect(-10, -5, 10, 16),
       0,
       "[C 0,0 1000,0 1000,1000 0,1000]",
       0},
      // The centre's coordinate sums exceed 32 bits here.
      {"rectangle at the edge of the coordinate range",
       {{{2147480000, 2147480000}, {2147483000, 2147480000}}},
       false,
       Rect(2147482990, 2147479990, 2147483647, 2147483647),
       0,
       "[O 2147480000,2147480000 2147483000,2147480000]",
       1},
  };
  for (const Case& k : cases) {
    auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
    std::vector<uint64_t> ids;
    for (const std::vector<Point>& points : k.lines) {
      Outline outline;
      Contour& contour = outline.AppendContour();
      contour.SetClosed(k.closed);
      for (const Point& p : points) contour.AppendPoint(OutlinePoint(p));
      uint64_t id = 0;
      dataSet->InsertMapObject(0, k.closed ? MapObjectType::Polygon : MapObjectType::Line, String("edit"), outline,
                               Attributes("Label|ref=7"), FeatureInfo(1089), id, false);
      // Kept in the order of `lines`, so that pickedIndex can be turned into the id the map gave
      // out.
      ids.push_back(id);
    }
    CMapObjectEditor editor(dataSet);
    editor.SelectNearestPoint(k.rect);
    EXPECT_EQ(editor.CurrentObjectId(), ids[k.pickedIndex]) << k.name;
    EXPECT_EQ(PathText(editor.Geometry()), k.geometry) << k.name;
    EXPECT_EQ(editor.CurrentContourIndex(), 0u) << k.name;
    EXPECT_EQ(editor.CurrentPointIndex(), k.pointIndex) << k.name;
    EXPECT_EQ(editor.ObjectType(), k.closed ? MapObjectType::Polygon : MapObjectType::Line) << k.name;
    // Selection also loads the object's description into the editor, so a later rewrite can carry
    // it along.
    EXPECT_EQ(editor.FeatureInfo().RawValue(), FeatureInfo(1089).RawValue()) << k.name;
    EXPECT_TRUE(editor.StringAttributes() == Attributes("Label|ref=7")) << k.name;
  }
}

// The layers hold near misses: a line at y = 30 beyond the rectangle, a point object close to its
// centre, and a line straight through it in layer "roads". None may be picked, and the failed
// search must leave the editor's own object alone.
TEST_F(MapObjectEditorTest, SelectionWithoutAnObjectChangesNothing) {
  InsertEditObject(MapObjectType::Line, {{0, 30}, {1000, 30}});
  // A point object and an object of another layer are never picked.
  uint64_t id = 0;
  Outline point;
  point.AppendContour().AppendPoint(OutlinePoint(500, 0));
  m_dataSet->InsertMapObject(0, MapObjectType::Point, String("edit"), point, String(), FeatureInfo(), id, false);
  Outline other;
  // The vector is a temporary that lives until the end of this statement, so its points have to be
  // appended within the same expression.
  other.AppendContour().AppendContour(ContourView(std::vector<OutlinePoint>{{0, 0}, {1000, 0}}.data(), 2, false));
  // The insertion above wrote to `id`, so it is cleared to start the next one in the same way.
  id = 0;
  m_dataSet->InsertMapObject(0, MapObjectType::Line, String("roads"), other, String(), FeatureInfo(), id, false);

  // Gives the editor a state that could be lost. This line is in layer "edit" as well, but far
  // outside the rectangle searched.
  m_editor.NewLineObject(Point(5000, 5000));
  const uint64_t editing = m_editor.CurrentObjectId();
  const std::string geometry = PathText(m_editor.Geometry());
  try {
    m_editor.SelectNearestPoint(Rect(0, -10, 1001, 11));
    FAIL() << "no object should qualify";
  } catch (const Result& r) {
    EXPECT_EQ(r.Code(), KErrorNotFound);
  }
  // The current object, its geometry and the current point must all be as before the search; a
  // selection takes effect only once an object has been found.
  EXPECT_EQ(m_editor.CurrentObjectId(), editing);
  EXPECT_EQ(PathText(m_editor.Geometry()), geometry);
  EXPECT_EQ(m_editor.CurrentPointIndex(), 1u);
}

// The stored path of the one-degree line has 13 points, but a second editor must see the two that
// were placed, read back from the attribute.
TEST_F(MapObjectEditorTest, SelectionEditsTheSimpleGeometry) {
  const Point a = Map(0, 0), b = Map(1, 0);
  m_editor.NewLineObject(a);
  m_editor.MoveCurrentPoint(b);
  const uint64_t id = m_editor.CurrentObjectId();

  // Another editor picks the line up near the middle of its one segment.
  CMapObjectEditor other(m_dataSet);
  // With 12 equal parts a stored point falls on the very middle. At 300 units from it, and with a
  // rectangle reaching 100 each way, no stored point is inside, so a new one must be made on the
  // simple segment.
  const int32_t mx = (a.x + b.x) / 2 + 300;
  other.SelectNearestPoint(Rect(mx - 100, -100, mx + 100, 100));
  EXPECT_EQ(other.CurrentObjectId(), id);
  const std::string expected =
      "[O " + std::to_string(a.x) + ",0 " + std::to_string(mx) + ",0 " + std::to_string(b.x) + ",0]";
  EXPECT_EQ(PathText(other.Geometry()), expected);
  EXPECT_EQ(other.CurrentPointIndex(), 1u);
  // Selection takes the simple geometry out of the attributes it loads; otherwise the editor would
  // show it as one of the object's own.
  EXPECT_EQ(other.StringAttributes().Attribute(String(CMapObjectEditor::KSimpleGeometryKey)).Length(), 0u);
  EXPECT_EQ(other.StringAttributes().Length(), 0u);

  // Path XML that cannot be read leaves the stored geometry to be edited.
  const uint64_t broken = InsertEditObject(MapObjectType::Line, {{0, 50000}, {1000, 50000}}, "|_simple_geometry=<Veld");
  // Centred on the end (1000, 50000), far from the equator line, so only the object with the
  // unreadable path can qualify. Its attribute is dropped as well, which leaves the attributes
  // empty.
  other.SelectNearestPoint(Rect(990, 49990, 1010, 50010));
  EXPECT_EQ(other.CurrentObjectId(), broken);
  EXPECT_EQ(PathText(other.Geometry()), "[O 0,50000 1000,50000]");
  EXPECT_EQ(other.CurrentPointIndex(), 1u);
  EXPECT_EQ(other.StringAttributes().Length(), 0u);
}

// A line must keep two points and a polygon three; deleting below that fails and changes nothing.
// Otherwise the point before the deleted one becomes current.
TEST_F(MapObjectEditorTest, DeleteCurrentPoint) {
  // Deleting index 2 of the square makes index 1 current. Deleting index 0 has no point before it:
  // the closed polygon wraps round to its new last point, index 2 of three, while the open line
  // stays at 0.
  struct Case {
    const char* name;
    MapObjectType type;
    std::vector<Point> points;
    Rect selection;
    const char* expected;  // null: Result 1
    size_t pointIndex;
  } cases[] = {
      {"line of two points", MapObjectType::Line, {{0, 0}, {1000, 0}}, Rect(990, -10, 1010, 10), nullptr, 1},
      {"polygon of three points",
       MapObjectType::Polygon,
       {{0, 0}, {1000, 0}, {0, 1000}},
       Rect(990, -10, 1010, 10),
       nullptr,
       1},
      {"middle point",
       MapObjectType::Polygon,
       {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}},
       Rect(990, 990, 1010, 1010),
       "[C 0,0 1000,0 0,1000]",
       1},
      {"first point of a polygon",
       MapObjectType::Polygon,
       {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}},
       Rect(-10, -5, 10, 15),
       "[C 1000,0 1000,1000 0,1000]",
       2},
      {"first point of a line",
       MapObjectType::Line,
       {{0, 0}, {1000, 0}, {1000, 1000}},
       Rect(-10, -5, 10, 15),
       "[O 1000,0 1000,1000]",
       0},
  };
  for (const Case& k : cases) {
    auto dataSet = MakeMemoryMapDataSet(MercatorProjection());
    Outline outline;
    Contour& contour = outline.AppendContour();
    contour.SetClosed(k.type == MapObjectType::Polygon);
    for (const Point& p : k.points) contour.AppendPoint(OutlinePoint(p));
    uint64_t id = 0;
    dataSet->InsertMapObject(0, k.type, String("edit"), outline, String(), FeatureInfo(), id, false);
    CMapObjectEditor editor(dataSet);
    // Each rectangle holds one vertex of its object, so selecting picks that vertex and inserts
    // nothing that would alter the point count.
    editor.SelectNearestPoint(k.selection);
    const std::string before = PathText(editor.Geometry());
    const size_t indexBefore = editor.CurrentPointIndex();
    // The failing cases compare with the state after the selection, as that is what a refused
    // deletion has to preserve.
    if (!k.expected) {
      try {
        editor.DeleteCurrentPoint();
        ADD_FAILURE() << k.name << ": no error";
      } catch (const Result& r) {
        EXPECT_EQ(r.Code(), KErrorGeneral) << k.name;
      }
      EXPECT_EQ(PathText(editor.Geometry()), before) << k.name;
      EXPECT_EQ(editor.CurrentPointIndex(), indexBefore) << k.name;
      continue;
    }
    editor.DeleteCurrentPoint();
    EXPECT_EQ(PathText(editor.Geometry()), k.expected) << k.name;
    EXPECT_EQ(editor.CurrentPointIndex(), k.pointIndex) << k.name;
    const auto objects = LayerObjects(*dataSet->MapDb(0, false), "edit");
    ASSERT_EQ(objects.size(), 1u) << k.name;
    // The deletion reaches the map at once, without a separate UpdateCurrentObject call.
    EXPECT_EQ(SimpleGeometryText(*objects[0]), k.expected) << k.name;
  }
}

// Moving an object means that it leaves layer "edit", appears in the target layer under a new id
// and is no longer current.
TEST_F(MapObjectEditorTest, InsertCurrentObjectMovesItIntoTheLayer) {
  m_editor.NewLineObject(Map(1, 1));
  m_editor.MoveCurrentPoint(Map(1.01, 1));
  m_editor.SetCurrentObjectFeatureInfo(FeatureInfo(1089));
  const uint64_t editId = m_editor.CurrentObjectId();
  // The editing layer itself and an empty layer name are refused as targets. Both refusals must
  // keep the object current, because the move further down uses the same one.
  for (const char* layer : {"edit", ""}) {
    uint64_t id = 0;
    try {
      m_editor.InsertCurrentObject(String(layer), id, false);
      ADD_FAILURE() << "layer '" << layer << "' accepted";
    } catch (const Result& r) {
      EXPECT_EQ(r.Code(), KErrorInvalidArgument) << layer;
    }
    EXPECT_EQ(m_editor.CurrentObjectId(), editId) << layer;
  }
  const std::string geometry = PathText(m_editor.Geometry());
  uint64_t id = 0;
  m_editor.InsertCurrentObject(String("pushpin"), id, false);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, editId);
  EXPECT_EQ(m_editor.CurrentObjectId(), 0u);
  // The geometry can still be read after the move, although the editor has no current object any
  // more.
  EXPECT_EQ(PathText(m_editor.Geometry()), geometry);
  EXPECT_TRUE(Objects("edit").empty());
  const auto moved = Objects("pushpin");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0]->Id(), id);
  EXPECT_EQ(moved[0]->FeatureInfo().RawValue(), FeatureInfo(1089).RawValue());
  EXPECT_EQ(SimpleGeometryText(*moved[0]), geometry);
  // Editing has ended.
  EXPECT_THROW(m_editor.MoveCurrentPoint(Point(0, 0)), Result);
}

// With no current object these calls must report KErrorNotFound, and leave the map as it was.
TEST_F(MapObjectEditorTest, OperationsNeedACurrentObject) {
  const std::vector<std::pair<const char*, std::function<void(CMapObjectEditor&)>>> operations = {
      {"AddCurrentPoint", [](CMapObjectEditor& e) { e.AddCurrentPoint(); }},
      {"MoveCurrentPoint", [](CMapObjectEditor& e) { e.MoveCurrentPoint(Point(1, 1)); }},
      {"DeleteCurrentPoint", [](CMapObjectEditor& e) { e.DeleteCurrentPoint(); }},
      {"SetCurrentObjectStringAttribute",
       [](CMapObjectEditor& e) { e.SetCurrentObjectStringAttribute(String("a"), String("b")); }},
      {"SetCurrentObjectFeatureInfo", [](CMapObjectEditor& e) { e.SetCurrentObjectFeatureInfo(FeatureInfo(5)); }},
      {"UpdateCurrentObject", [](CMapObjectEditor& e) { e.UpdateCurrentObject(); }},
      {"InsertCurrentObject",
       [](CMapObjectEditor& e) {
         // A local to receive the new id; the call is expected to throw, so its value is not
         // looked at.
         uint64_t id = 0;
         e.InsertCurrentObject(String("pushpin"), id, false);
       }},
      {"DeleteCurrentObject", [](CMapObjectEditor& e) { e.DeleteCurrentObject(); }},
      {"CurrentObjectAreaAndLength", [](CMapObjectEditor& e) { e.CurrentObjectAreaAndLength(); }},
  };
  for (const auto& [name, operation] : operations) {
    // There are two ways to have no current object: none was ever made, or the last one was
    // deleted.
    for (const bool afterDelete : {false, true}) {
      CMapObjectEditor editor(m_dataSet);
      if (afterDelete) {
        editor.NewPolygonObject(Point(100, 100));
        editor.DeleteCurrentObject();
      }
      try {
        operation(editor);
        ADD_FAILURE() << name << ": no error";
      } catch (const Result& r) {
        EXPECT_EQ(r.Code(), KErrorNotFound) << name;
      }
    }
  }
  // The editors share the fixture's data set, so an object left behind by any of the operations
  // would show up here.
  EXPECT_TRUE(Objects().empty());
}

TEST_F(MapObjectEditorTest, DeleteCurrentObjectRemovesItFromTheMap) {
  m_editor.NewLineObject(Point(100, 100));
  const uint64_t first = m_editor.CurrentObjectId();
  m_editor.NewPolygonObject(Point(200, 200));
  // The former object stays in layer "edit".
  ASSERT_EQ(Objects().size(), 2u);
  m_editor.DeleteCurrentObject();
  const auto objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->Id(), first);
  EXPECT_EQ(m_editor.CurrentObjectId(), 0u);
  // The type falls back to Line although the deleted object was a polygon, and the geometry is
  // emptied with it.
  EXPECT_EQ(m_editor.ObjectType(), MapObjectType::Line);
  EXPECT_TRUE(m_editor.Geometry().IsEmpty());
}

TEST_F(MapObjectEditorTest, AreaOfAPolygonIsPositive) {
  // A clockwise square of 0.01 degrees on the equator.
  InsertEditObject(MapObjectType::Polygon, {Map(0, 0), Map(0, 0.01), Map(0.01, 0.01), Map(0.01, 0)});
  const Point corner = Map(0, 0);
  // Centred on the first vertex, so it is picked and the square stays as inserted before it is
  // measured.
  m_editor.SelectNearestPoint(Rect(corner.x - 10, corner.y - 10, corner.x + 10, corner.y + 10));
  const auto [area, length] = m_editor.CurrentObjectAreaAndLength();
  // On the ellipsoid 0.01 degrees is about 1113.2 metres along the equator and 1105.7 metres
  // northwards. The points run clockwise, so a plain signed area could come out negative.
  EXPECT_NEAR(area, 1113.2 * 1105.7, 1113.2 * 1105.7 * 0.01);
  EXPECT_GT(length, 3 * 1100.0);
}

// A refused map must leave the editor on its former map with its object; an accepted one drops the
// object from the editor.
TEST_F(MapObjectEditorTest, SetWritableMapChecksTheMap) {
  auto dataSet = DataSetWithMainMap<ReadOnlyMemoryMap>(MercatorProjection());
  CMapObjectEditor editor(dataSet);
  editor.NewLineObject(Point(10, 10));
  const uint64_t id = editor.CurrentObjectId();
  // The main map exists but offers no writable interface, while the other handle names no map at
  // all, hence the two different codes.
  struct Case {
    uint32_t handle;
    uint32_t code;
  } cases[] = {{KTestHandle, KErrorReadOnlyMapDataBase}, {0x12345, KErrorInvalidArgument}};
  for (const Case& k : cases) {
    try {
      editor.SetWritableMap(k.handle);
      ADD_FAILURE() << std::hex << k.handle << ": no error";
    } catch (const Result& r) {
      EXPECT_EQ(r.Code(), k.code) << std::hex << k.handle;
    }
    EXPECT_EQ(editor.MapHandle(), 0u);
    EXPECT_EQ(editor.CurrentObjectId(), id);
  }
  editor.SetWritableMap(FrameworkMapDataSet::KInMemoryMapHandle);
  EXPECT_EQ(editor.CurrentObjectId(), 0u);
  EXPECT_TRUE(editor.Geometry().IsEmpty());
  // The dropped object stays in the map.
  EXPECT_EQ(LayerObjects(*dataSet->MapDb(0, false), "edit").size(), 1u);
}

// Edits that cannot be completed must leave the editor and the map as they were, including the
// object's id.
TEST_F(MapObjectEditorTest, FailedEditsKeepTheObject) {
  // Without a projection the great-circle geometry cannot be made.
  auto dataSet = MakeMemoryMapDataSet(nullptr);
  CMapObjectEditor editor(dataSet);
  // Creating works without a projection, since a new object is stored just as it is; the edits
  // below need the great-circle geometry and fail.
  editor.NewLineObject(Point(10, 10));
  const uint64_t id = editor.CurrentObjectId();
  // The lambdas share one editor and run in turn, so a change left behind by one would also be
  // seen in the checks of those after it.
  const std::vector<std::pair<const char*, std::function<void()>>> edits = {
      {"MoveCurrentPoint", [&] { editor.MoveCurrentPoint(Point(500, 500)); }},
      {"SetCurrentObjectStringAttribute", [&] { editor.SetCurrentObjectStringAttribute(String("a"), String("b")); }},
      {"SetCurrentObjectFeatureInfo", [&] { editor.SetCurrentObjectFeatureInfo(FeatureInfo(1089)); }},
      {"InsertCurrentObject",
       [&] {
         uint64_t newId = 0;
         editor.InsertCurrentObject(String("pushpin"), newId, false);
       }},
      {"CurrentObjectAreaAndLength", [&] { editor.CurrentObjectAreaAndLength(); }},
  };
  for (const auto& [name, edit] : edits) {
    try {
      edit();
      ADD_FAILURE() << name << ": no error";
    } catch (const Result& r) {
      EXPECT_EQ(r.Code(), KErrorNoProjection) << name;
    }
    EXPECT_EQ(editor.CurrentObjectId(), id) << name;
    EXPECT_EQ(PathText(editor.Geometry()), "[O 10,10 10,10]") << name;
    EXPECT_EQ(editor.StringAttributes().Length(), 0u) << name;
    // The same value a new object has in the first test, so the failed change to 1089 has been
    // undone.
    EXPECT_EQ(editor.FeatureInfo().RawValue(), 2048u) << name;
    const auto objects = LayerObjects(*dataSet->MapDb(0, false), "edit");
    ASSERT_EQ(objects.size(), 1u) << name;
    EXPECT_EQ(objects[0]->Id(), id) << name;
    EXPECT_TRUE(LayerObjects(*dataSet->MapDb(0, false), "pushpin").empty()) << name;
  }
  // Adding a point writes nothing and so cannot fail.
  editor.AddCurrentPoint();
  EXPECT_EQ(editor.CurrentPointIndex(), 2u);

  // An insertion into the target layer that fails puts the object back.
  auto failing = DataSetWithMainMap<PushpinFailingMap>(MercatorProjection());
  CMapObjectEditor mover(failing);
  // Needed because the editor starts on the in-memory map; the failing map is the main one.
  mover.SetWritableMap(KTestHandle);
  mover.NewLineObject(Point(10, 10));
  // The move makes the editor store the simple geometry, which the check of the restored object
  // reads.
  mover.MoveCurrentPoint(Point(900, 10));
  const uint64_t moving = mover.CurrentObjectId();
  uint64_t newId = 0;
  EXPECT_THROW(mover.InsertCurrentObject(String("pushpin"), newId, false), Result);
  EXPECT_EQ(mover.CurrentObjectId(), moving);
  const auto objects = LayerObjects(*failing->MapDb(KTestHandle, false), "edit");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->Id(), moving);
  EXPECT_EQ(SimpleGeometryText(*objects[0]), "[O 10,10 900,10]");
  // Would fail the test by throwing if the object could no longer be edited after it was put back.
  mover.MoveCurrentPoint(Point(800, 10));
}

}  // namespace
