// 3D buildings of a GPU tile: walls, the six roof shapes, their colours
// and shading, and the winding that the culled 3D pass relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry/veldspire_contour.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::MakeObject;

namespace {

using TBuildPoints = std::vector<OutlinePoint>;

// One triangle read back from the flat vertex arrays, with x and y in the plane of the footprint
// and z as the height. The colour is that of the first vertex.
struct TBuildTriangle {
  Point3<double> p[3];
  uint8_t rgb[3];
  // The cross product of the two edges from p[0]. It points to the side from which the corners run
  // counter-clockwise, and its length is twice the area, so callers divide by the length
  // themselves. For (0,0,20), (10,0,20), (10,20,20) it is (0, 0, 200): upward, for an area of 100.
  Point3<double> Normal() const {
    const double ux = p[1].x - p[0].x, uy = p[1].y - p[0].y, uz = p[1].z - p[0].z;
    const double vx = p[2].x - p[0].x, vy = p[2].y - p[0].y, vz = p[2].z - p[0].z;
    return Point3<double>(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
  }
};

// The object is kept with the triangles because the facing check asks it which points lie inside
// the footprint.
struct TBuildResult {
  std::vector<TBuildTriangle> triangles;
  std::unique_ptr<MapObject> object;
};

// One building from the footprint and attributes ('|' between entries),
// one tile unit a metre.
TBuildResult BuildOne(const std::vector<TBuildPoints>& contours, const std::string& attributes,
                      Color style = 0xFF808080, Color blend = 0, double northAzimuth = 0) {
  TBuildResult result;
  // The first contour makes the object, so the list must not be empty; any others are appended
  // below as closed contours.
  result.object = MakeObject(MapObjectType::Polygon, {contours[0]}, ("|" + attributes).c_str());
  auto* basic = static_cast<CBasicMapObject*>(result.object.get());
  for (size_t i = 1; i < contours.size(); i++) {
    Contour& c = basic->AppendContour();
    for (const OutlinePoint& p : contours[i]) c.AppendPoint(p);
    c.SetClosed(true);
  }
  MapObjectList objects;
  // The list owns the object during the build, as the group only points to the list. The object is
  // moved back into the result afterwards.
  objects.push_back(std::move(result.object));
  TVectorObjectGroup group;
  group.objects = &objects;
  group.end = 1;
  group.kind = TVectorObjectGroup::KPolygons;
  group.style.color = style;
  group.style.flags = TVectorObjectStyle::KExtruded;
  TTileVertexData v;
  const TVertexRange range = CPolyhedronDrawGroup::Build(v, group, 1.0, northAzimuth, blend);
  EXPECT_EQ(v.polyhedronPositions.size(), v.polyhedronColors.size());
  // The range counts vertices, and each has three coordinates.
  EXPECT_EQ(range.count * 3, v.polyhedronPositions.size());
  // Nine values make a triangle. The bound keeps the reads inside the array even if the size
  // checks above have failed, since those do not stop the test.
  for (size_t i = 0; i + 9 <= v.polyhedronPositions.size(); i += 9) {
    TBuildTriangle t;
    for (int k = 0; k < 3; k++) {
      t.p[k] = Point3<double>(v.polyhedronPositions[i + k * 3], v.polyhedronPositions[i + k * 3 + 1],
                              v.polyhedronPositions[i + k * 3 + 2]);
    }
    for (int k = 0; k < 3; k++) t.rgb[k] = v.polyhedronColors[i + k];
    result.triangles.push_back(t);
  }
  result.object = std::move(objects[0]);
  return result;
}

// The first point is not repeated at the end. The longer side runs along y, which decides where
// the ridges are expected in the tests below.
const TBuildPoints KBuildRect = {{0, 0}, {10, 0}, {10, 20}, {0, 20}};
const TBuildPoints KBuildRectClockwise = {{0, 0}, {0, 20}, {10, 20}, {10, 0}};
const TBuildPoints KBuildSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const TBuildPoints KBuildL = {{0, 0}, {1200, 0}, {1200, 400}, {400, 400}, {400, 1000}, {0, 1000}};
// The same shape turned by about 17 degrees.
const TBuildPoints KBuildTurnedL = {{0, 0}, {1148, 351}, {1031, 733}, {266, 499}, {91, 1073}, {-292, 956}};

// Whether every triangle of some area faces away from the footprint: roofs
// upward, walls and gables away from the solid.
std::string BuildFacingProblem(const TBuildResult& building) {
  for (const TBuildTriangle& t : building.triangles) {
    const Point3<double> n = t.Normal();
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A triangle without area has no meaningful normal, and its length would be a divisor below.
    if (length < 1e-6) continue;
    const double cx = (t.p[0].x + t.p[1].x + t.p[2].x) / 3, cy = (t.p[0].y + t.p[1].y + t.p[2].y) / 3;
    // The ratio is the cosine of the angle between the normal and the vertical. Anything above
    // 0.001 counts as a roof face, which only has to point upward; the rest are walls and gables.
    if (std::fabs(n.z) / length > 1e-3) {
      if (n.z < 0) return "a downward face at (" + std::to_string(cx) + ", " + std::to_string(cy) + ")";
      continue;
    }
    // Scales the normal to a quarter of a tile unit, whatever the size of the triangle, so that
    // the two probes lie just in front of and just behind the wall. For a wall at x = 0 facing
    // outward they are at x = -0.25, outside, and x = 0.25, inside.
    const double step = 0.25 / length;
    const bool front = building.object->Contains(cx + n.x * step, cy + n.y * step);
    const bool back = building.object->Contains(cx - n.x * step, cy - n.y * step);
    // A wall between two parts of a roof stands inside the solid, unseen.
    if (front && !back) return "a wall facing inwards at (" + std::to_string(cx) + ", " + std::to_string(cy) + ")";
  }
  return "";
}

TEST(TileBuildingGeometryTest, EveryRoofShapeFacesOutward) {
  // Runs the same way round as the outer rectangle, so the builder cannot rely on a hole being
  // given in the opposite direction.
  const TBuildPoints courtyard = {{3, 3}, {7, 3}, {7, 17}, {3, 17}};
  const struct {
    const char* name;
    std::vector<TBuildPoints> footprint;
    const char* attributes;
  } cases[] = {
      {"flat", {KBuildRect}, "_t=20"},
      {"flat, clockwise", {KBuildRectClockwise}, "_t=20"},
      {"flat with a courtyard", {KBuildRect, courtyard}, "_t=20|_b=5"},
      {"skillion", {KBuildRect}, "_t=20|_roof:shape=skillion|_roof:height=4|_roof:direction=ESE"},
      {"skillion, clockwise", {KBuildRectClockwise}, "_t=20|_roof:shape=skillion|_roof:height=4|_roof:direction=45"},
      {"gabled", {KBuildRect}, "_t=20|_roof:shape=gabled|_roof:height=3"},
      {"gabled, clockwise", {KBuildRectClockwise}, "_t=20|_roof:shape=gabled|_roof:height=3"},
      {"gabled across", {KBuildRect}, "_t=20|_roof:shape=gabled|_roof:height=3|_roof:orientation=across"},
      {"hipped", {KBuildRect}, "_t=20|_roof:shape=hipped|_roof:height=3"},
      {"gabled L", {KBuildL}, "_t=20|_roof:shape=gabled|_roof:height=4"},
      {"hipped L", {KBuildL}, "_t=20|_roof:shape=hipped|_roof:height=4"},
      {"gabled turned L", {KBuildTurnedL}, "_t=20|_roof:shape=gabled|_roof:height=4"},
      {"gabled turned L across", {KBuildTurnedL}, "_t=20|_roof:shape=gabled|_roof:height=4|_roof:orientation=across"},
      {"pyramidal", {KBuildRect}, "_t=20|_roof:shape=pyramidal|_roof:height=5"},
      {"dome", {KBuildSquare}, "_t=20|_roof:shape=dome|_roof:height=6"},
      {"dome, clockwise", {KBuildRectClockwise}, "_t=20|_roof:shape=dome|_roof:height=6"},
  };
  for (const auto& c : cases) {
    const TBuildResult building = BuildOne(c.footprint, c.attributes);
    // Without triangles the facing check would find no problem and the case would pass.
    EXPECT_FALSE(building.triangles.empty()) << c.name;
    EXPECT_EQ(BuildFacingProblem(building), "") << c.name;
  }
}

TEST(TileBuildingGeometryTest, FlatRoofAndWalls) {
  const TBuildResult building = BuildOne({KBuildRect}, "_t=20");
  // Two roof triangles and two per wall, the closing edge included.
  ASSERT_EQ(building.triangles.size(), 2u + 4 * 2);
  int roof = 0;
  for (const TBuildTriangle& t : building.triangles) {
    // All three corners must be at the top, which leaves out the wall triangles that only touch
    // it.
    if (t.p[0].z == 20 && t.p[1].z == 20 && t.p[2].z == 20) {
      roof++;
      // The default style has 128 in each channel. The factor is about 0.954, so the product
      // 122.13 is cut to 122.
      EXPECT_EQ(t.rgb[0], static_cast<uint8_t>(128 * (0.5 + 0.25 * (1 + 0.8164965809277261))));
    }
  }
  EXPECT_EQ(roof, 2);
}

// The points of the roof at the top height.
std::vector<Point2<double>> BuildRidge(const TBuildResult& building, double top) {
  // Triangles share corners, so each position is kept once, and sorting makes the result
  // independent of the order of the triangles. Heights are compared exactly, which suits the whole
  // numbers used here.
  std::vector<Point2<double>> ridge;
  for (const TBuildTriangle& t : building.triangles) {
    for (const auto& p : t.p) {
      if (p.z == top && std::find(ridge.begin(), ridge.end(), Point2<double>(p.x, p.y)) == ridge.end())
        ridge.emplace_back(p.x, p.y);
    }
  }
  std::sort(ridge.begin(), ridge.end(),
            [](const auto& a, const auto& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  return ridge;
}

// The rectangle is 10 wide and 20 long, so a ridge along the longer side lies at x = 5 and one
// across it at y = 10. With a total height of 20 and a roof of 3 the walls end at 17.
TEST(TileBuildingGeometryTest, GabledAndHippedRidges) {
  const struct {
    const char* name;
    const char* attributes;
    std::vector<Point2<double>> ridge;
  } cases[] = {
      {"gabled: along the longer side", "_t=20|_roof:shape=gabled|_roof:height=3", {{5, 0}, {5, 20}}},
      {"across", "_t=20|_roof:shape=gabled|_roof:height=3|_roof:orientation=across", {{0, 10}, {10, 10}}},
      {"hipped: shortened by 5 at each end", "_t=20|_roof:shape=hipped|_roof:height=3", {{5, 5}, {5, 15}}},
  };
  const Color wall = 0xFF808080;
  for (const auto& c : cases) {
    const TBuildResult building = BuildOne({KBuildRect}, c.attributes, wall);
    EXPECT_EQ(BuildRidge(building, 20), c.ridge) << c.name;
    double wallTop = 0;
    int gables = 0;
    for (const TBuildTriangle& t : building.triangles) {
      const Point3<double> n = t.Normal();
      const bool vertical = std::fabs(n.z) < 1e-9;
      const bool reachesTop = t.p[0].z == 20 || t.p[1].z == 20 || t.p[2].z == 20;
      // A vertical triangle touching the ridge height belongs to a gable; one that stays below it
      // is an ordinary wall.
      if (vertical && reachesTop) gables++;
      if (vertical && !reachesTop) wallTop = std::max({wallTop, t.p[0].z, t.p[1].z, t.p[2].z});
    }
    EXPECT_EQ(wallTop, 17) << c.name << ": walls up to the eaves";
    // The expected count depends on the case name starting with "hipped", so renaming that row
    // changes what is checked.
    EXPECT_EQ(gables, std::string(c.name).find("hipped") == 0 ? 0 : 2) << c.name;
  }
}

// A gabled roof on any footprint has two halves sloping away from each
// other, also when every edge of the footprint runs along an axis.
TEST(TileBuildingGeometryTest, GabledRoofsOfComplexFootprintsSlopeBothWays) {
  for (const TBuildPoints* footprint : {&KBuildL, &KBuildTurnedL}) {
    const TBuildResult building = BuildOne({*footprint}, "_t=20|_roof:shape=gabled|_roof:height=4");
    std::vector<Point2<double>> slopes;
    for (const TBuildTriangle& t : building.triangles) {
      const Point3<double> n = t.Normal();
      // Keeps the horizontal part of faces that point upward and are not level; this is the
      // direction in which the face falls.
      if (n.z > 1e-9 && std::hypot(n.x, n.y) > 1e-9 * n.z) slopes.emplace_back(n.x, n.y);
    }
    bool opposite = false;
    // A negative dot product means that two faces fall in directions more than 90 degrees apart.
    // One such pair is enough.
    for (const auto& a : slopes)
      for (const auto& b : slopes) opposite |= a.x * b.x + a.y * b.y < 0;
    // Both footprints have six points, so the x of the second point, 1200 or 1148, tells them
    // apart in the message.
    EXPECT_TRUE(opposite) << footprint->size() << " points starting at " << (*footprint)[1].x;
  }
}

TEST(TileBuildingGeometryTest, RoofHeightsAreClippedToTheBuilding) {
  // 0.05 tile units: a flat roof, no gables.
  const TBuildResult low = BuildOne({KBuildRect}, "_t=20|_roof:shape=gabled|_roof:height=0.05");
  EXPECT_EQ(low.triangles.size(), 2u + 4 * 2);
  // Higher than the building: the roof takes the whole height, so the
  // gables stand on the ground and there are no walls.
  const TBuildResult high = BuildOne({KBuildRect}, "_t=5|_roof:shape=gabled|_roof:height=10");
  EXPECT_EQ(BuildRidge(high, 5), (std::vector<Point2<double>>{{5, 0}, {5, 20}}));
  // Each gable is one triangle and each roof face two, six in all. Walls would add to the count.
  EXPECT_EQ(high.triangles.size(), 2u + 2 * 2) << "two gables and two roof faces";
}

// Directions are compass points in either case or numbers of degrees, clockwise from north, and
// -90 means the same as 270. Text that is not entirely a direction, such as "90x", leaves the roof
// flat.
TEST(TileBuildingGeometryTest, SkillionDirections) {
  const struct {
    const char* direction;
    double degrees;  // -1: declined, a flat roof
  } cases[] = {{"ESE", 112.5}, {"nnw", 337.5}, {"-90", 270}, {"north", 0}, {"90x", -1}, {"", -1}};
  for (const auto& c : cases) {
    const TBuildResult building = BuildOne(
        {KBuildSquare}, std::string("_t=20|_roof:shape=skillion|_roof:height=4|_roof:direction=") + c.direction);
    double lowest = 1e9;
    Point2<double> low;
    bool flat = true;
    for (const TBuildTriangle& t : building.triangles) {
      const Point3<double> n = t.Normal();
      // Walls reach down to the ground and would otherwise always supply the lowest point.
      if (std::fabs(n.z) < 1e-9) continue;  // walls
      for (const auto& p : t.p) {
        if (p.z != 20) flat = false;
        // The lowest corner; ties go to the one furthest downhill.
        if (p.z < lowest - 1e-4) {
          lowest = p.z;
          low = Point2<double>(p.x, p.y);
        }
      }
    }
    if (c.degrees < 0) {
      EXPECT_TRUE(flat) << c.direction << " declines";
      continue;
    }
    EXPECT_FALSE(flat) << c.direction;
    // The roof falls towards the direction: the lowest point lies furthest
    // that way.
    const double a = c.degrees * M_PI / 180;
    // North is along y and east along x. For 112.5 degrees this is about (0.92, -0.38), so the
    // corner (10, 0) lies furthest downhill.
    const Point2<double> down(std::sin(a), std::cos(a));
    double best = -1e9;
    for (const OutlinePoint& p : KBuildSquare) best = std::max(best, p.x * down.x + p.y * down.y);
    // Compares distances along the slope instead of corners, because for north the corners (0, 10)
    // and (10, 10) are equally low.
    EXPECT_NEAR(low.x * down.x + low.y * down.y, best, 1e-3) << c.direction;
    // The roof of 4 hangs below the total height of 20.
    EXPECT_NEAR(lowest, 16, 1e-4) << c.direction;
  }
}

// The number of rings grows with the roof height, yet a height of 1e9 still gives just 64, which
// keeps the triangle count bounded. Eight rings make 8 * 7 + 4 + 8 = 68 triangles.
TEST(TileBuildingGeometryTest, DomeRings) {
  const struct {
    const char* attributes;
    int rings;
  } cases[] = {{"_t=100|_roof:shape=dome|_roof:height=6", 8},
               {"_t=100|_roof:shape=dome|_roof:height=60", 20},
               {"_t=2e9|_roof:shape=dome|_roof:height=1e9", 64}};
  for (const auto& c : cases) {
    const TBuildResult building = BuildOne({KBuildSquare}, c.attributes);
    // Per ring above the first four quads, four apex triangles, four walls.
    EXPECT_EQ(building.triangles.size(), size_t(8 * (c.rings - 1) + 4 + 8)) << c.attributes;
  }
}

TEST(TileBuildingGeometryTest, Colours) {
  // Returns the colour of the first triangle lying wholly at the top height, or zero if there is
  // none. Zero cannot equal an expected colour, as those have alpha 255.
  const auto roofColour = [](const char* attributes, Color style, Color blend) {
    const TBuildResult building = BuildOne({KBuildSquare}, attributes, style, blend);
    for (const TBuildTriangle& t : building.triangles)
      if (t.p[0].z == 20 && t.p[1].z == 20 && t.p[2].z == 20) return Color::FromRgba(t.rgb[0], t.rgb[1], t.rgb[2], 255);
    return Color(0);
  };
  const double b = 0.5 + 0.25 * (1 + 0.8164965809277261);
  // Applies the roof's brightness to each channel and cuts the fraction, as the expected value in
  // the flat roof test does.
  const auto shaded = [b](Color c) {
    return Color::FromRgba(uint32_t(c.Red() * b), uint32_t(c.Green() * b), uint32_t(c.Blue() * b), 255);
  };
  // A style colour with alpha 128: opaque, blended with white by 127.
  Color pale = 0xFF204080;
  pale.Blend(0xFFFFFFFF, 127);
  EXPECT_EQ(roofColour("_t=20", 0x80204080, 0), shaded(pale));
  // "red": half with white, then with the building colour.
  Color red = 0xFF0000FF;
  red.Blend(0xFFFFFFFF, 128);
  // Blue with alpha 128, as red is in the lowest byte. It is mixed in after the white, and the
  // order matters because each blend works on the result of the one before.
  const Color blend = 0x80FF0000;
  red.Blend(blend);
  EXPECT_EQ(roofColour("_t=20|_building:colour=red", 0xFF808080, blend), shaded(red));
  // The roof's own colour takes precedence over the building's on the roof, and is mixed with
  // white in the same way.
  EXPECT_EQ(roofColour("_t=20|_building:colour=red|_roof:colour=#00ff00", 0xFF808080, 0), shaded([] {
              Color green = 0xFF00FF00;
              green.Blend(0xFFFFFFFF, 128);
              return green;
            }()));
  EXPECT_EQ(roofColour("_t=20|_building:colour=notacolour", 0xFF808080, 0), shaded(0xFF808080))
      << "an unparsable colour is ignored";
}

TEST(TileBuildingGeometryTest, HeightsThatAreNotFiniteGiveNothing) {
  // 1e999 is beyond the range of a double and is read as infinity. The rows put it in the total
  // height, the base and the roof height in turn.
  for (const char* attributes : {"_t=1e999", "_t=20|_b=-1e999", "_t=20|_roof:shape=dome|_roof:height=1e999"}) {
    const TBuildResult building = BuildOne({KBuildSquare}, attributes);
    EXPECT_TRUE(building.triangles.empty()) << attributes;
  }
  // A skillion contour without extent across its slope stays finite.
  const TBuildResult line =
      BuildOne({{{0, 5}, {10, 5}, {20, 5}}}, "_t=20|_roof:shape=skillion|_roof:height=4|_roof:direction=0");
  // All three points have y = 5 while the slope runs along y, so a height taken as a fraction of
  // the extent would divide zero by zero and give NaN.
  for (const TBuildTriangle& t : line.triangles)
    for (const auto& p : t.p) EXPECT_TRUE(std::isfinite(p.z));
}

}  // namespace
