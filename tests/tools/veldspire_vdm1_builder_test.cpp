// The VDM1 writer's record choices (count widths, deltas) and the map
// builder: ring orientation for the non-zero fill, shared attributes in the
// string table, the extent, the Web Mercator projection and the trees, all
// read back through the engine's VDM1 reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_builder.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Bit in a record's flags byte that is set when the points are stored as steps from the point
// before. The flags are the byte at offset 4 of a record; the width of the counts takes the top
// two bits of the same byte.
constexpr uint8_t KDeltaFlag = 0x04;

// The points zigzag between y = 0 and y = step: 3 points with step 10 are (0,0), (10,10), (20,0).
// With a step other than 0 no two points coincide, so a lost or swapped point shows up when the
// geometry is compared.
std::vector<Point> LinePoints(size_t count, int32_t step) {
  std::vector<Point> points;
  for (size_t i = 0; i < count; i++) points.push_back({int32_t(i) * step, int32_t(i % 2) * step});
  return points;
}

// The empty rectangle stands for no clipping: the request returns every object of the layer, which
// the counts checked below depend on.
Vdm1Request LayerRequest(const std::string& layer) { return Vdm1ClipRequest(Rect(), layer); }

// The winding number of the contours around the point: the non-zero fill
// covers the point when it is not 0.
int Winding(const std::vector<std::vector<Point>>& contours, PointFP p) {
  // Counts the edges that a ray from the point towards larger x meets: +1 for an edge going up, -1
  // for one going down. Anticlockwise rings therefore add 1 to the points inside them and
  // clockwise ones subtract 1.
  int winding = 0;
  for (const auto& ring : contours)
    for (size_t i = 0; i < ring.size(); i++) {
      const Point& a = ring[i];
      // The modulo joins the last point to the first, as the rings do not repeat their first
      // point.
      const Point& b = ring[(i + 1) % ring.size()];
      // Positive when the point lies left of the edge from a to b. The differences are taken in
      // double, so that far apart 32-bit coordinates cannot overflow.
      const double cross = (double(b.x) - a.x) * (p.y - a.y) - (double(b.y) - a.y) * (p.x - a.x);
      // One end is compared with <= and the other with >, so a vertex at exactly the point's
      // height is not counted for both of its edges. For (100,100) in the anticlockwise square
      // from 0 to 1000, the right edge gives cross = 900,000 and adds 1; the left edge goes down
      // with cross = 100,000 and adds nothing.
      if (a.y <= p.y && b.y > p.y && cross > 0) winding++;
      if (a.y > p.y && b.y <= p.y && cross < 0) winding--;
    }
  return winding;
}

// A single contour, anticlockwise with y pointing up, so its area is already positive and
// orienting it has nothing to turn.
std::vector<std::vector<Point>> Square(int32_t x, int32_t y, int32_t size) {
  return {{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}};
}

// The attribute entries of an object as a set (the builder moves shared
// ones to the end as string references).
std::set<std::string> Entries(const MapObject& object) {
  // A set drops the order of the entries, which sharing may change, but also hides an entry that
  // occurs twice.
  std::set<std::string> entries;
  size_t position = 0;
  Text key;
  Text value;
  const Text attributes = object.StringAttributes();
  // The call moves the position on and refills key and value, so the position must start at 0 and
  // be left alone between calls.
  while (attributes.NextAttribute(position, key, value)) {
    if (key.Length() > 0) entries.insert(key.CreateUtf8String() + "=" + value.CreateUtf8String());
  }
  return entries;
}

}  // namespace

// Each case either must be refused when its record is made, or must give the expected width and
// come back from the reader with the same contours.
TEST(Vdm1WriterTest, CountWidthIsChosenFromTheCountsAndTooWideCountsAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::vector<Point>> contours;
    bool multiple;
    int width;     // 0: chosen
    int expected;  // 0: refused
  };
  // With several contours the stored counts are running end indexes, so the total decides the
  // width: 200 + 55 = 255 still fits one byte, while 200 + 56 = 256 does not, though each contour
  // alone is short.
  const std::vector<std::vector<Point>> holes255 = {LinePoints(200, 10), LinePoints(55, 10)};
  const std::vector<std::vector<Point>> holes256 = {LinePoints(200, 10), LinePoints(56, 10)};
  // The cases sit on both sides of the limits 255 and 65,535. The last one shows that a width
  // given by the caller is kept even when a smaller one would do.
  const Case cases[] = {
      {"255 points", {LinePoints(255, 10)}, false, 0, 1},
      {"256 points", {LinePoints(256, 10)}, false, 0, 2},
      {"65,536 points", {LinePoints(65536, 10)}, false, 0, 4},
      {"end index 255", holes255, true, 0, 1},
      {"end index 256", holes256, true, 0, 2},
      {"256 points in 1 byte", {LinePoints(256, 10)}, false, 1, 0},
      {"end index 256 in 1 byte", holes256, true, 1, 0},
      {"65,536 points in 2 bytes", {LinePoints(65536, 10)}, false, 2, 0},
      {"3 points in 4 bytes", {LinePoints(3, 10)}, false, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vdm1Object object;
    object.contours = c.contours;
    object.multiple = c.multiple;
    object.countWidth = c.width;
    if (c.expected == 0) {
      EXPECT_THROW(Vdm1ObjectRecord(object), std::logic_error);
      continue;
    }
    if (c.width == 0) {
      EXPECT_EQ(Vdm1CountWidth(object), c.expected);
    }
    const std::vector<uint8_t> record = Vdm1ObjectRecord(object);
    // The top two bits of the flags hold the width: 0 for 1 byte, 0x40 for 2 and 0x80 for 4.
    EXPECT_EQ(record[4] & 0xC0, c.expected == 1 ? 0 : c.expected == 2 ? 0x40 : 0x80);
    auto db = OpenVdm1(Vdm1ObjectWriter({object}));
    const auto objects = Vdm1Load(*db);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Vdm1Geometry(*objects[0]), c.contours);
  }
}

// Both counts are one more than their field holds: 65,536 layers for 16 bits and 256 attributes of
// a layer for 8 bits. Writing has to throw, as a count cut to its field would become 0.
TEST(Vdm1WriterTest, TableCountsBeyondTheirFieldsAreRefused) {
  Vdm1Writer layers;
  layers.layers.resize(65536);
  EXPECT_THROW(layers.Write(), std::logic_error);
  Vdm1Writer attributes = SimpleVdm1Writer({"a"});
  attributes.layers[0].attributes.resize(256);
  EXPECT_THROW(attributes.Write(), std::logic_error);
}

TEST(Vdm1BuilderTest, DeltasAreChosenPerObjectWhereEveryStepFits16Bits) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<std::vector<Point>> contours;
    bool deltas;
  };
  // The short steps reach exactly 32,767 and -32,767. Steps also run from the end of one contour
  // to the start of the next: (10,10) to (50000,0) is 49,990 in x, which rules out deltas although
  // both contours are short. A single point has no step, so it is stored without deltas.
  const Case cases[] = {
      {"short steps", 1, {{{1000000, 1000000}, {1032767, 967233}, {1000000, 1000000}}}, true},
      {"a step of 32,768", 1, {{{0, 0}, {32768, 0}}}, false},
      {"a step of -32,769 in y", 1, {{{0, 0}, {5, -32769}}}, false},
      {"long step between contours", 1, {{{0, 0}, {10, 10}}, {{50000, 0}, {50010, 0}}}, false},
      {"polygon with a hole", 2, {{{0, 0}, {900, 0}, {900, 900}}, {{100, 50}, {200, 50}, {200, 100}}}, true},
      {"several points", 0, {{{0, 0}, {7, 7}, {-9, 3}}}, true},
      {"single point", 0, {{{123456789, -98765432}}}, false},
  };
  Vdm1MapBuilder builder;
  for (const Case& c : cases) {
    Vdm1Object object;
    object.type = c.type;
    object.contours = c.contours;
    // The name of the case becomes the object's label, by which the loaded object is matched to
    // its case below, whatever the order of loading.
    object.attributes = Vdm1Attributes(c.name);
    builder.Add("objects", object);
  }
  const Vdm1Writer writer = builder.Writer();
  auto db = OpenVdm1(writer);
  const auto objects = Vdm1Load(*db, LayerRequest("objects"));
  ASSERT_EQ(objects.size(), std::size(cases));
  for (const auto& object : objects) {
    const std::string label = object->Label().CreateUtf8String();
    const Case& c = *std::find_if(std::begin(cases), std::end(cases), [&](const Case& k) { return label == k.name; });
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = writer.Write().bytes;
    // The object's id is used as the offset of its record in the written file, and the flags
    // follow 4 bytes later.
    const uint8_t flags = bytes[static_cast<size_t>(object->Id()) + 4];
    EXPECT_EQ((flags & KDeltaFlag) != 0, c.deltas);
    auto expected = c.contours;
    // The builder may reverse the rings of a polygon, so the expected ones are oriented the same
    // way before the comparison.
    if (c.type == 2) Vdm1OrientRings(expected);
    EXPECT_EQ(Vdm1Geometry(*object), expected);
  }
  // A writer asked for deltas that do not fit refuses the object.
  Vdm1Object far;
  // Unlike the builder, which chooses, the record function takes the flag as a demand: the step of
  // 40,000 is above 32,767 and makes it throw.
  far.deltas = true;
  far.contours = {{{0, 0}, {40000, 0}}};
  EXPECT_THROW(Vdm1ObjectRecord(far), std::logic_error);
}

TEST(Vdm1BuilderTest, RingsAreOrientedForTheNonZeroFill) {
  // An outer ring given clockwise, a hole given anticlockwise (so that both
  // wound the same way the hole would be filled), an island inside the
  // hole, a second outer ring, and a hole touching its outer ring at a
  // corner.
  std::vector<std::vector<Point>> rings = {
      {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}},
      {{200, 200}, {800, 200}, {800, 800}, {200, 800}},
      {{400, 400}, {400, 600}, {600, 600}, {600, 400}},
      {{2000, 0}, {3000, 0}, {3000, 1000}, {2000, 1000}},
      {{2000, 0}, {2500, 0}, {2500, 500}},
  };
  Vdm1OrientRings(rings);
  // The sign of the area follows the nesting depth: positive for an outer ring, negative for a
  // hole in it, positive again for an island in the hole.
  EXPECT_GT(Vdm1RingArea2(rings[0]), 0);
  EXPECT_LT(Vdm1RingArea2(rings[1]), 0);
  EXPECT_GT(Vdm1RingArea2(rings[2]), 0);
  EXPECT_GT(Vdm1RingArea2(rings[3]), 0);
  EXPECT_LT(Vdm1RingArea2(rings[4]), 0);
  struct Probe {
    PointFP at;
    bool filled;
  };
  // At (500,500) the rings add up to 1 - 1 + 1 = 1, filled; at (300,300) to 1 - 1 = 0, empty.
  // (2400,100) lies in the triangular hole and (1500,500) between the two outer rings.
  const Probe probes[] = {{{100, 100}, true},  {{300, 300}, false},  {{500, 500}, true},
                          {{2900, 100}, true}, {{2400, 100}, false}, {{1500, 500}, false}};
  for (const Probe& p : probes) EXPECT_EQ(Winding(rings, p.at) != 0, p.filled) << p.at.x << " " << p.at.y;

  // The builder orients the rings of the polygons it files, and leaves
  // lines as they are.
  Vdm1MapBuilder builder;
  Vdm1Object polygon;
  polygon.type = 2;
  polygon.contours = {{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}, {{200, 200}, {800, 200}, {800, 800}}};
  builder.Add("land", polygon);
  // The line has the same contours as the polygon, so only the type can make the builder treat
  // them differently.
  Vdm1Object line = polygon;
  line.type = 1;
  builder.Add("road", line);
  auto db = OpenVdm1(builder.Writer());
  const auto polygons = Vdm1Load(*db, LayerRequest("land"));
  ASSERT_EQ(polygons.size(), 1u);
  const auto geometry = Vdm1Geometry(*polygons[0]);
  EXPECT_GT(Vdm1RingArea2(geometry[0]), 0);
  EXPECT_LT(Vdm1RingArea2(geometry[1]), 0);
  const auto lines = Vdm1Load(*db, LayerRequest("road"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Vdm1Geometry(*lines[0]), line.contours);
}

TEST(Vdm1BuilderTest, BuildsAMapThatTheReaderOpensWithItsLayersExtentAndProjection) {
  Vdm1MapBuilder builder;
  builder.name = "Vaduz";
  builder.copyright = "Test data";
  builder.leafSize = 8;
  // Declared layers come first and in this order, and stay in the map even without objects. A
  // layer first named when an object is added, such as amenity/minor below, follows them.
  builder.DeclareLayers({"road/major", "empty", "building"});
  // A grid of 30 x 30 buildings around Vaduz, all with the same use, a
  // few names repeated, and a road across them.
  const Point vaduz = Vdm1WebMercatorPoint(9.52, 47.14);
  for (int row = 0; row < 30; row++)
    for (int column = 0; column < 30; column++) {
      Vdm1Object building;
      building.type = 2;
      building.contours = Square(vaduz.x + column * 1000, vaduz.y + row * 1000, 600);
      building.attributes = Vdm1Attributes("House " + std::to_string(row * 30 + column),
                                           {"building=house", "street=Street " + std::to_string(row % 3)});
      builder.Add("building", building);
    }
  // The road fixes three sides of the extent: the buildings start at 0 and end at 29 x 1000 + 600
  // = 29,600, inside its -500 to 30,000. The station below fixes the fourth, at y - 2000.
  Vdm1Object road;
  road.contours = {{{vaduz.x - 500, vaduz.y - 500}, {vaduz.x + 30000, vaduz.y + 30000}}};
  road.attributes = Vdm1Attributes("Landstrasse", {"ref=28"});
  builder.Add("road/major", road);
  Vdm1Object station;
  station.type = 0;
  station.contours = {{{vaduz.x + 100, vaduz.y - 2000}}};
  builder.Add("amenity/minor", station);

  EXPECT_EQ(builder.Count("building"), 900u);
  EXPECT_EQ(builder.Count("empty"), 0u);
  EXPECT_EQ(builder.LayerNames(), (std::vector<std::string>{"road/major", "empty", "building", "amenity/minor"}));
  const Rect extent = builder.Extent();
  EXPECT_EQ(extent, Rect(vaduz.x - 500, vaduz.y - 2000, vaduz.x + 30000, vaduz.y + 30000));

  const Vdm1Writer writer = builder.Writer();
  // Attributes of several objects are shared; those of one object are not.
  ASSERT_TRUE(writer.strings.has_value());
  // This entry belongs to 900 buildings and each street to 300, and the most used one is expected
  // in front. The whole table is compared as a set, since the three streets are used equally
  // often.
  EXPECT_EQ(writer.strings->front(), "building=house");
  EXPECT_EQ(std::set<std::string>(writer.strings->begin(), writer.strings->end()),
            (std::set<std::string>{"building=house", "street=Street 0", "street=Street 1", "street=Street 2"}));

  auto db = OpenVdm1(writer);
  const std::unique_ptr<MapMetaData> meta = db->MetaData();
  EXPECT_EQ(meta->dataSetName, "Vaduz");
  EXPECT_EQ(meta->layerNames, builder.LayerNames());
  EXPECT_EQ(meta->extentMin, Point(extent.minX, extent.minY));
  EXPECT_EQ(meta->extentMax, Point(extent.maxX, extent.maxY));
  // The extent in degrees holds Vaduz, and maps back to the extent in map
  // units, rounded outwards to the file's 2^-21 degrees (a few units).
  const RectFP degrees = db->ExtentInDegrees();
  EXPECT_LE(degrees.minX, 9.52);
  EXPECT_GE(degrees.maxX, 9.52);
  EXPECT_LE(degrees.minY, 47.14);
  EXPECT_GE(degrees.maxY, 47.14);
  const Point min = Vdm1WebMercatorPoint(degrees.minX, degrees.minY);
  const Point max = Vdm1WebMercatorPoint(degrees.maxX, degrees.maxY);
  // The comparisons allow an error in one direction only: each side may lie up to 3 units outside
  // the extent but not inside it, or objects at the border would fall out of the stated range.
  EXPECT_TRUE(min.x <= extent.minX && min.x > extent.minX - 4) << min.x;
  EXPECT_TRUE(min.y <= extent.minY && min.y > extent.minY - 4) << min.y;
  EXPECT_TRUE(max.x >= extent.maxX && max.x < extent.maxX + 4) << max.x;
  EXPECT_TRUE(max.y >= extent.maxY && max.y < extent.maxY + 4) << max.y;
  // The projection is exactly the Web Mercator definition.
  ASSERT_TRUE(db->Projection());
  EXPECT_TRUE(db->Projection()->IsWebMercator());
  EXPECT_EQ(db->Projection()->ParameterString().CreateUtf8String(), KWebMercatorDefinition);
  EXPECT_EQ(meta->projectionName, "Web Mercator");

  // Every object comes back once with its attributes; a clip request
  // through the tree finds exactly the buildings it meets.
  const auto buildings = Vdm1Load(*db, LayerRequest("building"));
  ASSERT_EQ(buildings.size(), 900u);
  std::set<std::string> labels;
  for (const auto& b : buildings) {
    labels.insert(b->Label().CreateUtf8String());
    const std::string label = b->Label().CreateUtf8String();
    // The number follows the 6 characters of "House ". Divided by 30 it gives the row, and the row
    // modulo 3 the street: House 64 is in row 2, on Street 2.
    const int number = std::stoi(label.substr(6));
    EXPECT_EQ(Entries(*b),
              (std::set<std::string>{"building=house", "street=Street " + std::to_string(number / 30 % 3)}));
  }
  // 900 objects with 900 different labels: none is missing and none came back twice.
  EXPECT_EQ(labels.size(), 900u);
  // In x the clip from 2500 to 4500 meets columns 2 (2000 to 2600), 3 and 4 (4000 to 4600); in y,
  // from 2500 to 3500, rows 2 and 3. Row 2 gives the houses 62 to 64 and row 3 those from 92 to
  // 94.
  const Rect clip(vaduz.x + 2500, vaduz.y + 2500, vaduz.x + 4500, vaduz.y + 3500);
  std::set<std::string> clipped;
  for (const auto& b : Vdm1Load(*db, Vdm1ClipRequest(clip, "building"))) clipped.insert(b->Label().CreateUtf8String());
  EXPECT_EQ(clipped, (std::set<std::string>{"House 62", "House 63", "House 64", "House 92", "House 93", "House 94"}));
  const auto roads = Vdm1Load(*db, LayerRequest("road/major"));
  ASSERT_EQ(roads.size(), 1u);
  EXPECT_EQ(Entries(*roads[0]), std::set<std::string>{"ref=28"});
  EXPECT_EQ(Vdm1Load(*db, LayerRequest("amenity/minor")).size(), 1u);
  EXPECT_TRUE(Vdm1Load(*db, LayerRequest("empty")).empty());
}

TEST(Vdm1BuilderTest, RefusesObjectsThatNoRecordHolds) {
  struct Case {
    const char* name;
    Vdm1Object object;
  };
  auto object = [](uint32_t type, std::vector<std::vector<Point>> contours, std::string attributes) {
    Vdm1Object o;
    o.type = type;
    o.contours = std::move(contours);
    // Empty text leaves the attributes unset, so those cases can be refused only for their
    // contours, type or references.
    if (!attributes.empty()) o.attributes = attributes;
    return o;
  };
  // The line itself is valid. It is refused for its references, which index the string table that
  // the builder makes itself from the shared attributes.
  Vdm1Object referenced = object(1, {{{0, 0}, {1, 1}}}, "");
  referenced.stringReferences = {0};
  const Case cases[] = {
      {"point without points", object(0, {{}}, "")},
      {"points in two contours", object(0, {{{0, 0}}, {{1, 1}}}, "")},
      {"line without contours", object(1, {}, "")},
      {"line of one point", object(1, {{{0, 0}}}, "")},
      {"array", object(3, {}, "")},
      {"attribute without key", object(1, {{{0, 0}, {1, 1}}}, Vdm1Attributes("a", {"=b"}))},
      {"attribute without value sign", object(1, {{{0, 0}, {1, 1}}}, Vdm1Attributes("a", {"b"}))},
      {"string references given", referenced},
  };
  // Each case gets a new builder, and the throw is expected from adding the object, before
  // anything is written.
  for (const Case& c : cases) {
    Vdm1MapBuilder builder;
    EXPECT_THROW(builder.Add("layer", c.object), std::logic_error) << c.name;
  }
  Vdm1MapBuilder builder;
  EXPECT_THROW(builder.DeclareLayers({"a", "a"}), std::logic_error);
}
