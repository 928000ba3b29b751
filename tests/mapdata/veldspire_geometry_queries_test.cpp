// Geometry objects against map objects: geometries from objects, buffer
// zones, intersection types and information, and clipping, for one object
// and for many.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeObject;
using VeldspireTest::MercatorProjection;

namespace {

// A point in map units of the fixture projection from degrees.
OutlinePoint At(double lon, double lat) {
  // The result is rounded to whole map units. A degree at the equator is about 3.56 million units,
  // so rounding moves a point by roughly 1.4e-7 degrees, well inside the 1e-6 tolerances used
  // below.
  return OutlinePoint(RoundedPoint(MercatorProjection()->Project(PointFP(lon, lat))));
}

// A closed square in degrees of the given half size round (lon, lat).
Geometry SquareInDegrees(double lon, double lat, double half) {
  // Since half is half a side, SquareInDegrees(0.05, 0, 0.02) covers longitudes 0.03 to 0.07 and
  // latitudes -0.02 to 0.02.
  return Geometry(RectFP(lon - half, lat - half, lon + half, lat + half), CoordType::Degree);
}

// The corners are computed with the fixture projection whatever projection is passed; the
// parameter only decides what is attached to the object. Passing nullptr therefore gives the same
// shape without a way back to degrees.
std::unique_ptr<CBasicMapObject> Polygon(double lon, double lat, double half,
                                         std::shared_ptr<Projection> projection = MercatorProjection()) {
  return MakeObject(MapObjectType::Polygon,
                    {{At(lon - half, lat - half), At(lon + half, lat - half), At(lon + half, lat + half),
                      At(lon - half, lat + half)}},
                    "", FeatureInfo(), "area", 1, std::move(projection));
}

// Runs from longitude 0 to 0.1, about 11.1 km, and like Polygon() can be made without a
// projection.
std::unique_ptr<CBasicMapObject> EquatorLine(std::shared_ptr<Projection> projection = MercatorProjection()) {
  return MakeObject(MapObjectType::Line, {{At(0, 0), At(0.1, 0)}}, "", FeatureInfo(), "road", 2, std::move(projection));
}

TEST(GeometryQueriesTest, GeometryOfAnObject) {
  const auto line = EquatorLine();
  // Building from an object keeps its map units and its contours, and takes closed from the kind
  // of object: false for a line, true for a polygon.
  const Geometry g(*line);
  EXPECT_EQ(g.coordType, CoordType::Map);
  EXPECT_FALSE(g.closed);
  ASSERT_EQ(g.contours.size(), 1u);
  EXPECT_EQ(g.contours[0].size(), 2u);
  EXPECT_TRUE(Geometry(*Polygon(0, 0, 0.01)).closed);
}

TEST(GeometryQueriesTest, IntersectionWithOneObject) {
  const auto polygon = Polygon(0.05, 0, 0.01);
  struct Case {
    const char* name;
    Geometry geometry;
    PathIntersectionType expected;
  };
  // The type is told from the geometry's side: Contains means the geometry holds the object. The
  // polygon spans 0.04 to 0.06, so the overlapping square, 0.055 to 0.075, shares only the strip
  // 0.055 to 0.06. Display pixels have no place on the map and give NotSet.
  const Case cases[] = {
      {"round the polygon", SquareInDegrees(0.05, 0, 0.02), PathIntersectionType::Contains},
      {"inside it", SquareInDegrees(0.05, 0, 0.005), PathIntersectionType::Contained},
      {"overlapping", SquareInDegrees(0.065, 0, 0.01), PathIntersectionType::Intersects},
      {"apart", SquareInDegrees(0.2, 0, 0.01), PathIntersectionType::Separate},
      {"display pixels", Geometry(RectFP(0, 0, 10, 10), CoordType::Display), PathIntersectionType::NotSet},
  };
  for (const Case& c : cases) EXPECT_EQ(c.geometry.IntersectionType(*polygon), c.expected) << c.name;
  // The same square gave Contains above. Without the object's projection, degrees and map units
  // cannot be brought together.
  EXPECT_EQ(SquareInDegrees(0.05, 0, 0.02).IntersectionType(*Polygon(0.05, 0, 0.01, nullptr)),
            PathIntersectionType::NotSet)
      << "no projection";
}

TEST(GeometryQueriesTest, IntersectionInfo) {
  // A point 0.01 degrees north of a line along the equator: about 1106 m.
  Geometry point;
  point.coordType = CoordType::Degree;
  // Indexing works because a default geometry already has one empty contour, which is also what
  // failed operations return.
  point.contours[0] = {{0.05, 0.01}};
  const PathIntersectionInfo info = point.IntersectionInfo(*EquatorLine());
  EXPECT_EQ(info.type, PathIntersectionType::Separate);
  // A hundredth of a degree of latitude near the equator is about 1105.7 m on the ellipsoid. A
  // sphere of equatorial radius would give 1113.2 m and miss the tolerance.
  EXPECT_NEAR(info.distance, 1105.7, 2);
  // nearest1 lies on the geometry the call is made on, nearest2 on the object passed in; both come
  // back in degrees.
  EXPECT_NEAR(info.nearest1.x, 0.05, 1e-6);
  EXPECT_NEAR(info.nearest1.y, 0.01, 1e-6);
  EXPECT_NEAR(info.nearest2.x, 0.05, 1e-6);
  EXPECT_NEAR(info.nearest2.y, 0, 1e-6);

  const PathIntersectionInfo none = point.IntersectionInfo(*EquatorLine(nullptr));
  // The distance is 0 here too, so the type has to be looked at before a distance of 0 is read as
  // touching.
  EXPECT_EQ(none.type, PathIntersectionType::NotSet);
  EXPECT_EQ(none.distance, 0);
  EXPECT_EQ(none.nearest1, PointFP());
}

TEST(GeometryQueriesTest, ClipOneObject) {
  // The polygon (0.04..0.06) cut by a square reaching from 0.05 eastwards.
  const auto polygon = Polygon(0.05, 0, 0.01);
  // Covers longitudes 0.05 to 0.09, so the part shared with the polygon is 0.05 to 0.06.
  const Geometry square = SquareInDegrees(0.07, 0, 0.02);
  const Geometry inside = square.Clip(ClipOperation::Intersection, *polygon);
  // The piece comes back in the coordinate type of the clipping geometry, not in the object's map
  // units.
  EXPECT_EQ(inside.coordType, CoordType::Degree);
  EXPECT_TRUE(inside.closed);
  ASSERT_EQ(inside.contours.size(), 1u);
  // Starting values beyond the data on the wrong side let the first point replace both.
  double minLon = 1, maxLon = -1;
  for (const OutlinePointFP& p : inside.contours[0]) {
    minLon = std::min(minLon, p.x);
    maxLon = std::max(maxLon, p.x);
  }
  EXPECT_NEAR(minLon, 0.05, 1e-6);
  EXPECT_NEAR(maxLon, 0.06, 1e-6);

  struct Case {
    const char* name;
    Geometry geometry;
    const MapObject& object;
  };
  Geometry open = square;
  open.closed = false;
  const auto unprojected = Polygon(0.05, 0, 0.01, nullptr);
  const Case empty[] = {
      {"open geometry", open, *polygon},
      {"no projection", square, *unprojected},
      {"nothing in common", SquareInDegrees(1, 1, 0.01), *polygon},
  };
  // All three cases give the same default geometry, so a caller cannot tell a refused clip from an
  // empty one.
  for (const Case& c : empty) {
    const Geometry g = c.geometry.Clip(ClipOperation::Intersection, c.object);
    EXPECT_EQ(g.contours.size(), 1u) << c.name;
    EXPECT_TRUE(g.contours[0].empty()) << c.name;
    EXPECT_EQ(g.coordType, CoordType::Map) << c.name;
  }
}

TEST(GeometryQueriesTest, ManyObjects) {
  // Objects 0 and 2 share the projection; 1 has none and 3 is missing.
  std::vector<std::unique_ptr<MapObject>> objects;
  objects.push_back(Polygon(0.05, 0, 0.01));
  objects.push_back(Polygon(0.05, 0, 0.01, nullptr));
  objects.push_back(Polygon(0.3, 0, 0.01));
  objects.push_back(nullptr);
  const Geometry square = SquareInDegrees(0.05, 0, 0.02);

  // The answer keeps one entry for each object in the same order, so a null object or one without
  // projection takes a NotSet place instead of shifting the rest.
  EXPECT_EQ(square.IntersectionType(objects),
            (std::vector<PathIntersectionType>{PathIntersectionType::Contains, PathIntersectionType::NotSet,
                                               PathIntersectionType::Separate, PathIntersectionType::NotSet}));
  const std::vector<PathIntersectionInfo> infos = square.IntersectionInfo(objects);
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0].type, PathIntersectionType::Contains);
  EXPECT_EQ(infos[1].type, PathIntersectionType::NotSet);
  // The gap runs from the square's edge at 0.07 to the polygon's edge at 0.29: 0.22 degrees, about
  // 24,490 m.
  EXPECT_NEAR(infos[2].distance, 0.22 * 111319.5, 200);

  const std::vector<Geometry> pieces = square.Clip(ClipOperation::Intersection, objects);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].coordType, CoordType::Degree);
  EXPECT_FALSE(pieces[0].contours[0].empty());
  for (size_t i = 1; i < 4; i++) EXPECT_TRUE(pieces[i].contours[0].empty()) << i;

  // A projection change converts again; a geometry that cannot be
  // converted leaves every entry empty.
  const std::shared_ptr<Projection> other = Projection::NewMercator(TMercatorParam());
  std::vector<std::unique_ptr<MapObject>> mixed;
  mixed.push_back(Polygon(0.05, 0, 0.01));
  // The map points are the same as in the first polygon; only the attached projection differs, so
  // the square has to be converted a second time for this entry.
  mixed.push_back(Polygon(0.05, 0, 0.01, other));
  EXPECT_EQ(square.IntersectionType(mixed),
            (std::vector<PathIntersectionType>{PathIntersectionType::Contains, PathIntersectionType::Contains}));
  const Geometry display(RectFP(0, 0, 10, 10), CoordType::Display);
  EXPECT_EQ(display.IntersectionType(mixed),
            (std::vector<PathIntersectionType>{PathIntersectionType::NotSet, PathIntersectionType::NotSet}));

  // The function form, and an open geometry giving no clip entries.
  const auto at = [&objects](size_t i) -> const MapObject* { return objects[i].get(); };
  // The count limits the call to the first two objects although the accessor could reach four.
  EXPECT_EQ(square.IntersectionType(at, 2).size(), 2u);
  Geometry open = square;
  open.closed = false;
  // The vector itself is empty here, unlike the clip above, where entries without a piece kept
  // their place. Check the size before indexing.
  EXPECT_TRUE(open.Clip(ClipOperation::Intersection, at, 4).empty());
}

TEST(GeometryQueriesTest, Envelope) {
  // 100 metres round a line along the equator, in degrees; open, as the
  // line is.
  const Geometry zone = Geometry::Envelope(*EquatorLine(), 100);
  EXPECT_EQ(zone.coordType, CoordType::Degree);
  // Open although the outline runs round the line, so this result cannot be passed to Clip
  // unchanged.
  EXPECT_FALSE(zone.closed);
  ASSERT_EQ(zone.contours.size(), 1u);
  // The box starts inside out, so the first point sets all four edges.
  RectFP box(1, 1, -1, -1);
  for (const OutlinePointFP& p : zone.contours[0]) {
    box.minX = std::min(box.minX, p.x);
    box.maxX = std::max(box.maxX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxY = std::max(box.maxY, p.y);
  }
  const double degrees = 100 / 111319.49;  // 100 m at the equator
  EXPECT_NEAR(box.minX, -degrees, 1e-6);
  EXPECT_NEAR(box.maxX, 0.1 + degrees, 1e-6);
  // North and south use the same degree length as east and west, about 0.000898. The zone thus
  // follows the projection's scale; 100 m along the ellipsoid's meridian would be about 0.000904
  // degrees and fail here.
  EXPECT_NEAR(box.maxY, degrees, 1e-6);
  EXPECT_NEAR(box.minY, -degrees, 1e-6);

  EXPECT_TRUE(Geometry::Envelope(*Polygon(0, 0, 0.01), 10).closed);
  const Geometry none = Geometry::Envelope(*EquatorLine(nullptr), 100);
  EXPECT_TRUE(none.contours[0].empty());
  EXPECT_EQ(none.coordType, CoordType::Map);
}

}  // namespace
