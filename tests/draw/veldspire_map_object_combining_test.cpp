// Point combining and the label index of the map store: the cases of one
// list, the result checked against a plain grid of every cell on random
// points, memory that follows the points on grids of millions of cells,
// the styles that combine and the object styles of combined points, and
// the order of the label index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "draw/veldspire_map_object_cache.h"
#include "geometry/veldspire_map_transform.h"
#include "graphics/veldspire_icon.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "support/veldspire_allocation_probe.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_style_compile.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// One map unit is one pixel (64 display units): a cell is as many map
// units as the icon has pixels.
const MapTransform KPixelPerMapUnit(AffineTransform(64, 0, 0, 64, 0, 0));

// A point given in map units, stored as the store holds it: projected.
struct TPointSpec {
  double x = 0;
  double y = 0;
  // The default is also the value that a combined point takes when its members differ, so a test
  // that wants to see an info preserved has to use another one, such as 0x1A40.
  uint32_t info = 0x800;
  // An empty string means that the point gets no "_color" attribute.
  const char* colour = "";
};

// The ids count from 1 in the order of the specs, so an id in a test's expected list names the
// spec at that position. The projected coordinates are rounded to whole display units, as a map
// object stores integers.
MapObjectList MakePoints(const std::vector<TPointSpec>& specs, const MapTransform& transform = KPixelPerMapUnit) {
  MapObjectList points;
  uint64_t id = 1;
  for (const TPointSpec& spec : specs) {
    PointFP display;
    transform.Project(PointFP(spec.x, spec.y), display, true);
    auto point = std::make_unique<CBasicMapObject>(RoundedPoint(display), RefCountedString("poi"), nullptr, 0, id++);
    FeatureInfo info;
    info.SetField(FeatureInfo::Field::RawValue, spec.info);
    point->SetFeatureInfo(info);
    if (*spec.colour) point->SetStringAttribute(Text(u"_color"), String(spec.colour));
    points.push_back(std::move(point));
  }
  return points;
}

std::vector<uint64_t> PointIds(const MapObjectList& list) {
  std::vector<uint64_t> ids;
  for (const auto& object : list) ids.push_back(object->Id());
  return ids;
}

// What a combined point carries.
struct TCombined {
  // The defaults let a case leave out the info and the colour where they play no part.
  TCombined(Point aPoint, std::string aCount, uint32_t aInfo = 0x800, std::string aColour = "")
      : point(aPoint), count(std::move(aCount)), info(aInfo), colour(std::move(aColour)) {}
  Point point;
  std::string count;
  uint32_t info;
  std::string colour;
  friend bool operator==(const TCombined&, const TCombined&) = default;
  friend std::ostream& operator<<(std::ostream& out, const TCombined& c) {
    return out << "(" << c.point.x << "," << c.point.y << " x" << c.count << " " << std::hex << c.info << std::dec
               << " '" << c.colour << "')";
  }
};

std::vector<TCombined> Describe(const MapObjectList& combined) {
  std::vector<TCombined> result;
  for (const auto& object : combined) {
    const Text attributes = object->StringAttributes();
    result.push_back({object->ContourByIndex(0).Point(0).ToPoint(),
                      attributes.Attribute(Text(u"_combined")).CreateUtf8String(), object->FeatureInfo().RawValue(),
                      attributes.Attribute(Text(u"_color")).CreateUtf8String()});
    // A combined point stands for several objects and so has none of their ids. These checks run
    // for each point described, in the random test as well as in the table.
    EXPECT_EQ(object->Id(), 0u);
    EXPECT_EQ(object->Type(), MapObjectType::Point);
    EXPECT_EQ(*object->LayerName(), String("poi"));
  }
  return result;
}

// Turns pixels into display units: (14.5, 15.5), the middle of (12, 13) and (17, 18), becomes
// (928, 992).
Point At64ths(double x, double y) { return Point(RoundToInt32(x * 64), RoundToInt32(y * 64)); }

TEST(CombinePointArrayTest, Cases) {
  const RectFP rect(0, 0, 100, 100);
  // The cells are 10 map units wide, so (12, 13) and (17, 18) share the cell in column 1, row 1.
  // Rounding happens after each point: 10, 11 and 11 in x give 672 for the first two, then (672 *
  // 2 + 704) / 3, rounded to 683. Neighbouring cells join when their points are closer than 10;
  // exactly 10, as from (5, 5) to (5, 15), is too far.
  struct TCase {
    const char* name;
    std::vector<TPointSpec> points;
    std::vector<TCombined> combined;
    // The ids still in the input list afterwards: lone points and those outside the rectangle, in
    // their old order.
    std::vector<uint64_t> left;
  } cases[] = {
      {"two points in one cell", {{12, 13}, {17, 18}}, {{At64ths(14.5, 15.5), "2"}}, {}},
      {"a lone point", {{12, 13}, {55, 55}}, {}, {1, 2}},
      {"three in one cell, mean rounded at each step",
       {{10, 10}, {11, 10}, {11, 11}},
       {{Point(RoundToInt32((RoundToInt32(10.5 * 64) * 2 + 11 * 64) / 3.0),
               RoundToInt32((10 * 64 * 2 + 11 * 64) / 3.0)),
         "3"}},
       {}},
      {"adjacent cells closer than the icon", {{19, 5}, {21, 5}}, {{At64ths(20, 5), "2"}}, {}},
      {"adjacent cells farther than the icon", {{11, 5}, {29, 5}}, {}, {1, 2}},
      {"the cell below and to the left", {{20.5, 19}, {19, 21}}, {{At64ths(19.75, 20), "2"}}, {}},
      {"differing feature infos", {{12, 13}, {17, 18, 0x1A40}}, {{At64ths(14.5, 15.5), "2", 0x800}}, {}},
      {"the same feature info", {{12, 13, 0x1A40}, {17, 18, 0x1A40}}, {{At64ths(14.5, 15.5), "2", 0x1A40}}, {}},
      {"the same colour",
       {{12, 13, 0x800, "red"}, {17, 18, 0x800, "red"}},
       {{At64ths(14.5, 15.5), "2", 0x800, "red"}},
       {}},
      {"differing colours", {{12, 13, 0x800, "red"}, {17, 18, 0x800, "blue"}}, {{At64ths(14.5, 15.5), "2"}}, {}},
      {"a colour and none", {{12, 13, 0x800, "red"}, {17, 18}}, {{At64ths(14.5, 15.5), "2"}}, {}},
      {"a point outside the rectangle",
       {{12, 13}, {-3, 13}, {17, 18}, {12, 101}},
       {{At64ths(14.5, 15.5), "2"}},
       {2, 4}},
      {"the next cell down, closer than the icon", {{5, 5}, {5, 14}}, {{At64ths(5, 9.5), "2"}}, {}},
      {"the next cell down, as far as the icon", {{5, 5}, {5, 15}}, {}, {1, 2}},
      {"combined points come by row, then by column",
       {{5, 55}, {6, 56}, {75, 5}, {76, 6}, {45, 45}},
       {{At64ths(75.5, 5.5), "2"}, {At64ths(5.5, 55.5), "2"}},
       {5}},
  };
  for (const TCase& c : cases) {
    MapObjectList points = MakePoints(c.points);
    MapObjectList combined;
    // The call changes both lists: points that were merged leave the first one, and the points
    // that replace them are added to the second.
    CombinePointArray(points, combined, rect, KPixelPerMapUnit, 10);
    EXPECT_EQ(Describe(combined), c.combined) << c.name;
    EXPECT_EQ(PointIds(points), c.left) << c.name;
  }
}

TEST(CombinePointArrayTest, NothingWithoutACellSize) {
  // Zero, a negative size and NaN give no usable cell. Both lists must stay as they are; a
  // division by such a size would yield meaningless cell indexes.
  for (double size : {0.0, -4.0, std::nan("")}) {
    MapObjectList points = MakePoints({{12, 13}, {17, 18}});
    MapObjectList combined;
    CombinePointArray(points, combined, RectFP(0, 0, 100, 100), KPixelPerMapUnit, size);
    EXPECT_TRUE(combined.empty()) << size;
    EXPECT_EQ(points.size(), 2u) << size;
  }
}

// Combining as the grid of every cell does it, for comparison.
void DenseCombine(MapObjectList& points, MapObjectList& combined, const RectFP& rect, const MapTransform& transform,
                  double iconSize) {
  const double c = iconSize / transform.Scale() * 32;
  // Written as a negated comparison so that NaN, for which c > 0 is false, returns here too.
  if (!(c > 0)) return;
  // Floor and ceil make the grid cover the rectangle with whole cells. From -133.5 to 207.75 with
  // cells of 7.5 the columns run from -18 up to but not including 28, which is 46 columns.
  const auto x0 = int32_t(std::floor(rect.minX / c)), x1 = int32_t(std::ceil(rect.maxX / c));
  const auto y0 = int32_t(std::floor(rect.minY / c)), y1 = int32_t(std::ceil(rect.maxY / c));
  const int64_t width = x1 - x0, height = y1 - y0;
  // While a cell holds a single point, source is that point's index in the input list. It is
  // cleared once the cell has merged, because its points are then already gone from the list.
  struct TCell {
    Point point;
    uint32_t count = 0;
    uint32_t info = 0x800;
    std::string colour;
    std::optional<size_t> source;
  };
  std::vector<TCell> grid(size_t(width * height));
  // Taken before the loop, since the first point may be merged and released there. The list must
  // not be empty.
  const RefCountedString layer = points.front()->LayerName();
  // The mean is weighted by the counts and rounded at each step, so the result depends on the
  // order of merging. A change to the order in one implementation can shift points by a unit
  // against the other.
  const auto mean = [](const Point& a, uint32_t n, const Point& b, uint32_t m) {
    return Point(RoundToInt32((double(a.x) * n + double(b.x) * m) / (n + m)),
                 RoundToInt32((double(a.y) * n + double(b.y) * m) / (n + m)));
  };
  for (size_t i = 0; i < points.size(); i++) {
    const Point p = points[i]->ContourByIndex(0).Point(0).ToPoint();
    PointFP q;
    transform.Inverse(PointFP(p.x, p.y), q, true);
    // Floor puts negative coordinates into the cell below zero: with cells of 10, -3 belongs to
    // cell -1. A plain cast would cut it to 0 and draw an outside point into the grid.
    const int64_t x = int64_t(std::floor(q.x / c)) - x0, y = int64_t(std::floor(q.y / c)) - y0;
    // A point outside the grid is skipped without being released, so it stays in the input list.
    if (x < 0 || x >= width || y < 0 || y >= height) continue;
    TCell& cell = grid[size_t(y * width + x)];
    const uint32_t info = points[i]->FeatureInfo().RawValue();
    const std::string colour = points[i]->StringAttributes().Attribute(Text(u"_color")).CreateUtf8String();
    if (cell.count == 0) {
      cell = {p, 1, info, colour, i};
      continue;
    }
    // The mean needs the count from before this point, so it has to come ahead of the increment.
    cell.point = mean(cell.point, cell.count, p, 1);
    cell.count++;
    // Once the infos have differed the cell stays at 0x800, even if later points agree with each
    // other. The colour behaves in the same way: after it has been cleared, a further coloured
    // point differs from the empty string and clears it again.
    if (info != cell.info) cell.info = 0x800;
    if (colour != cell.colour) cell.colour.clear();
    // The first point of the cell is released when the second arrives. Released entries stay in
    // the list as nulls, so the indexes held by other cells remain right until DeleteNulls runs at
    // the end.
    if (cell.source) points[*cell.source].reset();
    points[i].reset();
    cell.source.reset();
  }
  // Cells are visited column by column, and this order is part of the result: a merge moves the
  // cell's point and raises its weight before the next neighbour is tested.
  for (int64_t x = 0; x < width; x++) {
    for (int64_t y = 0; y < height; y++) {
      TCell& cell = grid[size_t(y * width + x)];
      if (cell.count == 0) continue;
      // Right, below left, below and below right: with these four, two touching cells are compared
      // from one side and not from both.
      for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y + 1}, {x, y + 1}, {x + 1, y + 1}}) {
        if (nx < 0 || nx >= width || ny >= height) continue;
        TCell& other = grid[size_t(ny * width + nx)];
        if (other.count == 0) continue;
        const double d = std::hypot(double(other.point.x) - cell.point.x, double(other.point.y) - cell.point.y);
        // The distance is brought from display units back to map units and has to be strictly
        // smaller than a cell, so points exactly one icon apart stay separate.
        if (!(d / 64 / transform.Scale() * 32 < c)) continue;
        cell.point = mean(cell.point, cell.count, other.point, other.count);
        cell.count += other.count;
        if (other.info != cell.info) cell.info = 0x800;
        if (other.colour != cell.colour) cell.colour.clear();
        for (std::optional<size_t>* source : {&cell.source, &other.source}) {
          if (*source) points[**source].reset();
          source->reset();
        }
        // A count of zero marks the other cell as empty, so that it is neither merged a second
        // time nor written out below.
        other.count = 0;
      }
    }
  }
  // The output goes by row and then by column, unlike the merging above. A cell with a count of
  // one is passed over, as its point is still in the input list.
  for (int64_t y = 0; y < height; y++) {
    for (int64_t x = 0; x < width; x++) {
      const TCell& cell = grid[size_t(y * width + x)];
      if (cell.count < 2) continue;
      auto point = std::make_unique<CBasicMapObject>(cell.point, layer, nullptr, 0, 0);
      FeatureInfo info;
      info.SetField(FeatureInfo::Field::RawValue, cell.info);
      point->SetFeatureInfo(info);
      point->SetStringAttribute(Text(u"_combined"), String(std::to_string(cell.count)));
      if (!cell.colour.empty()) point->SetStringAttribute(Text(u"_color"), String(cell.colour));
      combined.push_back(std::move(point));
    }
  }
  // Closes the gaps left by the merged points, so that the remaining ids can be compared one by
  // one with those of the other list.
  DeleteNulls(points);
}

TEST(CombinePointArrayTest, TheSameAsAGridOfEveryCell) {
  struct TCase {
    RectFP rect;
    double iconSize;
    MapTransform transform;
  } cases[] = {
      {RectFP(0, 0, 400, 300), 10, KPixelPerMapUnit},
      {RectFP(-133.5, -71.25, 207.75, 190.5), 7.5, KPixelPerMapUnit},
      {RectFP(-500, -500, 500, 500), 24, MapTransform(AffineTransform(20, 0, 0, -20, 3000, 4000))},
      {RectFP(0, 0, 60, 60), 3, MapTransform(AffineTransform(48, 36, -36, 48, 100, 100))},
  };
  const char* colours[] = {"", "", "red", "blue"};
  for (unsigned seed = 1; seed <= 12; seed++) {
    // Twelve seeds over four cases give each case three runs: plain, fractional and negative
    // bounds, a flipped y axis with an offset, and a rotation.
    const TCase& c = cases[seed % std::size(cases)];
    std::mt19937 random(seed);
    std::vector<TPointSpec> specs;
    const int count = 50 + int(random() % 800);
    for (int i = 0; i < count; i++) {
      // Some points outside the rectangle, some on top of each other.
      std::uniform_real_distribution<double> x(c.rect.minX - 20, c.rect.maxX + 20);
      std::uniform_real_distribution<double> y(c.rect.minY - 20, c.rect.maxY + 20);
      TPointSpec spec{x(random), y(random), random() % 3 ? 0x800u : 0x1A40u, colours[random() % 4]};
      // About one point in ten repeats an earlier one with its info and colour, which puts points
      // at a distance of zero into the same cell.
      if (i > 0 && random() % 10 == 0) spec = specs[random() % specs.size()];
      specs.push_back(spec);
    }
    // Combining consumes its input, so each implementation gets a list of its own, built from the
    // same specs and hence with the same ids.
    MapObjectList sparsePoints = MakePoints(specs, c.transform), densePoints = MakePoints(specs, c.transform);
    MapObjectList sparse, dense;
    CombinePointArray(sparsePoints, sparse, c.rect, c.transform, c.iconSize);
    DenseCombine(densePoints, dense, c.rect, c.transform, c.iconSize);
    // Guards against a comparison of two empty results, which would pass without testing anything.
    EXPECT_FALSE(dense.empty()) << "seed " << seed;
    EXPECT_EQ(Describe(sparse), Describe(dense)) << "seed " << seed;
    EXPECT_EQ(PointIds(sparsePoints), PointIds(densePoints)) << "seed " << seed;
  }
}

// A one-pixel icon over a 4,000 x 4,000 view is a grid of 16 million
// cells; a huge rectangle over a tiny cell one whose indexes pass 32 bits.
// The memory of combining follows the points.
TEST(CombinePointArrayTest, MemoryFollowsThePointsNotTheGrid) {
  struct TCase {
    const char* name;
    RectFP rect;
    MapTransform transform;
    double spread;
  } cases[] = {
      {"one-pixel icon, 4000 x 4000 view", RectFP(0, 0, 4000, 4000), KPixelPerMapUnit, 4000},
      {"a rectangle of the whole plane over cells of a thousandth of a map unit",
       RectFP(-2147483648.0, -2147483648.0, 2147483647.0, 2147483647.0),
       MapTransform(AffineTransform(64000, 0, 0, 64000, 0, 0)), 30},
  };
  for (const TCase& c : cases) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0, c.spread);
    std::vector<TPointSpec> specs;
    for (int i = 0; i < 2000; i++) specs.push_back({coordinate(random), coordinate(random)});
    // Two points one display unit apart share a cell.
    specs.push_back({c.spread / 2, c.spread / 2});
    MapObjectList points = MakePoints(specs, c.transform);
    {
      PointFP display;
      c.transform.Project(PointFP(c.spread / 2, c.spread / 2), display, true);
      // The twin lies one display unit to the right of the point added last. In the first case
      // that is 128001 against 128000, both in column 2000, so at least one merge is certain
      // whatever the random points do. Its id, 9999, lies outside the range of the others and
      // makes it easy to find.
      auto twin = std::make_unique<CBasicMapObject>(Point(RoundedPoint(display).x + 1, RoundedPoint(display).y),
                                                    RefCountedString("poi"), nullptr, 0, 9999);
      points.push_back(std::move(twin));
    }
    MapObjectList combined;
    // The optional limits the measurement to the one call: the probe starts here, is read after
    // combining and ends before the expectations, whose own allocations must not count.
    std::optional<AllocationProbe> probe(std::in_place);
    CombinePointArray(points, combined, c.rect, c.transform, 1);
    const size_t total = probe->Total();
    probe.reset();
    EXPECT_FALSE(combined.empty()) << c.name;
    EXPECT_TRUE(std::none_of(points.begin(), points.end(), [](const auto& p) { return p->Id() == 9999; })) << c.name;
    if (AllocationProbe::Available()) {
      // The limit is 500,500 bytes for 2,002 points. A grid with a single byte per cell would
      // already need 16 million bytes in the first case, so a table of all cells cannot pass.
      EXPECT_LT(total, 2002u * 250) << c.name << ": bytes allocated while combining 2,002 points";
    }
  }
  // The skip comes after the loop, so the checks on the result run in builds without a probe too.
  if (!AllocationProbe::Available()) GTEST_SKIP() << "allocations are measured only in sanitized builds";
}

// Layer 0 "poi": combining icons by default, cafes too; layer 1 "shop":
// combining icons for shops only; layer 2 "fixed": icons that do not
// combine; layer 3 "missing": combining without an icon.
const char KCombineStyle[] =
    "<defs><icon id=\"dot\" width=\"10\" height=\"10\"><svg width=\"10\" height=\"10\">"
    "<rect width=\"10\" height=\"10\"/></svg></icon></defs>"
    "<layer name=\"poi\" enableDefault=\"yes\"><icon ref=\"dot\" canCombine=\"yes\"/>"
    "<condition exp=\"kind == 'cafe'\"><icon ref=\"dot\" canCombine=\"yes\"/></condition></layer>"
    "<layer name=\"shop\"><condition exp=\"kind == 'shop'\"><icon ref=\"dot\" canCombine=\"yes\"/></condition></layer>"
    "<layer name=\"fixed\"><icon ref=\"dot\"/></layer>"
    "<layer name=\"missing\"><icon ref=\"nothing\" canCombine=\"yes\"/></layer>";

// Points of the style in the layer store, in map units.
void AddPoints(CMapLayerStore& layer, size_t style, const std::vector<TPointSpec>& specs, const char* attributes) {
  for (auto& point : MakePoints(specs)) {
    // MakePoints leaves the points without user data and without the attributes wanted here, so a
    // copy is made and both are set on it. The user data has to name this layer and style, as
    // Append files the point by it.
    auto copy = std::make_unique<CBasicMapObject>(*point, 0, 0);
    copy->SetStringAttributes(Attributes(attributes));
    copy->SetUserData(MakeUserData(int32_t(style), int32_t(layer.LayerIndex())));
    ASSERT_TRUE(layer.Append(std::move(copy)));
  }
}

TEST(MapStoreCombineTest, CombiningStylesAndTheStylesOfCombinedPoints) {
  const std::shared_ptr<CMapStyle> style = CompileSheet(KCombineStyle);
  ASSERT_TRUE(style);
  Rect bounds;
  style->layers[0]->styles[0]->style.icon->GetBounds(bounds);
  // The size is read from the compiled icon and not assumed to be 10, so the distances below
  // follow whatever units its bounds are in.
  const double iconSize = double(std::max(bounds.Width(), bounds.Height()));
  ASSERT_GT(iconSize, 2);
  CMapStore store(std::make_shared<CMapDataBaseArray>(), 0, nullptr, style, MapObjectPurpose{0}, RectFP(), false, true,
                  true);
  CMapLayerStore* layers[4];
  // The store has no databases and starts empty. LevelStore and LayerStore make what they are
  // asked for on first use and return references into the store.
  for (size_t i = 0; i < 4; i++) layers[i] = &store.LevelStore(0).LayerStore(*style->layers[i], i);
  // Confirms the premise of the last layer: its style asks for combining but has no icon, so there
  // is no size from which to make a cell.
  ASSERT_FALSE(style->layers[3]->styles[0]->style.icon);
  ASSERT_TRUE(style->layers[3]->styles[0]->style.canCombine);

  // The two points of the crowd are a quarter of an icon apart and both lie in the first cell,
  // while the point at 50 * d is 12.5 icon sizes away and stays alone.
  const double d = iconSize / 4;
  const std::vector<TPointSpec> crowd = {{d, d}, {2 * d, d}};
  AddPoints(*layers[0], 1, crowd, "Cafe|kind=cafe");
  AddPoints(*layers[0], 0, {{50 * d, 50 * d}}, "One");
  AddPoints(*layers[1], 0, crowd, "|kind=shop");
  AddPoints(*layers[2], 0, crowd, "");
  AddPoints(*layers[3], 0, crowd, "");
  store.CombinePoints(RectFP(0, 0, 100 * d, 100 * d), KPixelPerMapUnit);

  const MapObjectList& cafes = layers[0]->ObjectList(1, MapObjectType::Point);
  EXPECT_TRUE(cafes.empty()) << "the cafes are combined";
  const MapObjectList& plain = layers[0]->ObjectList(0, MapObjectType::Point);
  // A combined point does not carry over "kind", so the conditions of the layer are tested afresh.
  // The cafe condition fails and the default style 0 takes the point, which is appended after
  // "One". The shop layer has no default style, so its combined point finds no style and is
  // dropped.
  ASSERT_EQ(plain.size(), 2u) << "the lone point, and the combined point, which the tests give style 0";
  EXPECT_EQ(plain[0]->Label(), String("One"));
  EXPECT_EQ(plain[1]->StringAttributes().Attribute(Text(u"_combined")), String("2"));
  EXPECT_EQ(UserDataStyleIndex(plain[1]->UserData()), 0);
  EXPECT_TRUE(layers[1]->ObjectList(0, MapObjectType::Point).empty())
      << "a combined point that no test of its layer selects is dropped";
  EXPECT_EQ(layers[2]->ObjectList(0, MapObjectType::Point).size(), 2u) << "icons that do not combine";
  EXPECT_EQ(layers[3]->ObjectList(0, MapObjectType::Point).size(), 2u) << "no icon";

  // A single point, with or without a combining icon, is left alone.
  CMapStore single(std::make_shared<CMapDataBaseArray>(), 0, nullptr, style, MapObjectPurpose{0}, RectFP(), false, true,
                   true);
  CMapLayerStore& layer = single.LevelStore(0).LayerStore(*style->layers[0], 0);
  AddPoints(layer, 1, {{d, d}}, "|kind=cafe");
  single.CombinePoints(RectFP(0, 0, 100 * d, 100 * d), KPixelPerMapUnit);
  EXPECT_EQ(layer.ObjectList(1, MapObjectType::Point).size(), 1u);
}

// ---------------------------------------------------------------------------
// The label index

TEST(MapStoreLabelIndexTest, LayersOfARangeAtEveryLevelByPriorityThenOrder) {
  const std::shared_ptr<CMapStyle> style = CompileSheet(
      "<layer name=\"a\"><label priority=\"0\"/></layer>"
      "<layer name=\"b\"><label priority=\"2\"/></layer>"
      "<layer name=\"c\" enableDefault=\"yes\"><label priority=\"5\"/>"
      "<condition exp=\"kind == 'x'\"><label priority=\"1\"/></condition></layer>"
      "<layer name=\"d\"><label priority=\"3\"/></layer>"
      "<layer name=\"e\"><label priority=\"4\"/></layer>");
  ASSERT_TRUE(style);
  ASSERT_EQ(style->layers[2]->styles.size(), 2u);
  CMapStore store(std::make_shared<CMapDataBaseArray>(), 0, nullptr, style, MapObjectPurpose{0}, RectFP(), false, true,
                  true);
  // The references are kept while further layers and a second level are added, which works because
  // a level holds its layer stores by pointer. Layers b and e are there to be left out of the
  // first range, and layer a gets no store at all.
  CMapLayerStore& c0 = store.LevelStore(0).LayerStore(*style->layers[2], 2);
  CMapLayerStore& d0 = store.LevelStore(0).LayerStore(*style->layers[3], 3);
  store.LevelStore(0).LayerStore(*style->layers[1], 1);
  store.LevelStore(0).LayerStore(*style->layers[4], 4);
  CMapLayerStore& c1 = store.LevelStore(1).LayerStore(*style->layers[2], 2);

  // The index starts with three empty groups to show that CreateLabelIndex replaces the contents
  // and does not add to them.
  std::vector<TMapObjectGroup> index(3);
  store.CreateLabelIndex(index, 2, 3, *style);
  // Priority, order and object style of each group.
  std::vector<std::tuple<int32_t, int32_t, uint64_t>> groups;
  for (const TMapObjectGroup& g : index) groups.emplace_back(g.priority, g.order, g.objectStyleIndex);
  // The order is the layer index times 65536 plus the object style, so style 1 of layer 2 gives
  // 131073. Priority decides first: c's conditional style with 1, d with 3, then c's default style
  // with 5. Groups of the two levels tie in both values, so the check below accepts them either
  // way round.
  const std::vector<std::tuple<int32_t, int32_t, uint64_t>> expected = {
      {1, 2 * 65536 + 1, 1}, {1, 2 * 65536 + 1, 1}, {3, 3 * 65536, 0}, {5, 2 * 65536, 0}, {5, 2 * 65536, 0}};
  EXPECT_EQ(groups, expected);
  // Layer 2's styles once for each of its two level stores.
  EXPECT_TRUE((index[0].layerStore == &c0 && index[1].layerStore == &c1) ||
              (index[0].layerStore == &c1 && index[1].layerStore == &c0));
  EXPECT_EQ(index[2].layerStore, &d0);
  EXPECT_TRUE(std::is_sorted(index.begin(), index.end(), MapObjectGroupLessThan));

  store.CreateLabelIndex(index, 3, 2, *style);
  EXPECT_TRUE(index.empty()) << "a range whose last layer is below its first";
  // The largest possible last layer must be cut to the layers that exist, without overflowing. At
  // level 0 there is one group for b, two for c and one each for d and e, at level 1 two more for
  // c: seven in all.
  store.CreateLabelIndex(index, 0, SIZE_MAX, *style);
  EXPECT_EQ(index.size(), 1u + 2 + 1 + 1 + 2);
}

}  // namespace
