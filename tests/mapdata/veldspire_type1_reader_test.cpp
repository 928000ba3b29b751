// The VDM1 object reader and object classes: objects of every kind in both
// families, attributes and string references, purposes, style conditions,
// whole-metre files, arrays and damaged records.
#include <gtest/gtest.h>

#include <functional>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_transform.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "mapdata/veldspire_type1_map_object.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

using PointLists = std::vector<std::vector<Point>>;

// Point i lies at x = start.x + i * dx, while y climbs for seven points and then drops back. With
// (300, {5000, 5000}, 13, -9), point 6 is (5078, 4946) and point 7 is (5091, 5000), so the deltas
// change sign along the way.
std::vector<Point> Zigzag(int n, Point start, int dx, int dy) {
  std::vector<Point> points;
  for (int i = 0; i < n; i++) points.emplace_back(start.x + i * dx, start.y + (i % 7) * dy);
  return points;
}

// The code thrown while the request is read, or 0.
uint32_t LoadError(CType1MapDataBase& db, const Vdm1Request& request = {}) {
  return ErrorOf([&] { Vdm1Load(db, request); });
}

// Takes a std::string because attribute texts hold NULs between their parts, where a plain
// character pointer would end.
String Utf16(const std::string& utf8) { return String(utf8); }

}  // namespace

// All the records go into one layer, so an object whose end is misjudged also spoils the ones
// after it. The layer is loaded once as heap objects and once through a stack allocator, and both
// loads must match the source records.
TEST(Type1ReaderTest, ObjectsOfEveryKindReadBackInBothFamilies) {
  struct Case {
    const char* name;
    Vdm1Object object;
    MapObjectType type;
    PointLists geometry;
    std::vector<bool> closed;
  };
  Vdm1Object point;
  point.type = 0;
  point.contours = {{{100, 200}}};
  point.attributes = Vdm1Attributes("Inn", {"amenity=pub", "name:de=Gasthaus"});
  Vdm1Object points;
  points.type = 0;
  points.multiple = true;
  // Three points in a single contour: a multiple point reads back as one object with one contour,
  // not as three objects.
  points.contours = {{{1, 2}, {30, 4}, {5, 60}}};
  // The type is left at its default, which reads back as a line.
  Vdm1Object line;
  line.contours = {{{0, 0}, {1000, 50}, {2000, -30}}};
  line.integerAttribute = 0x00012345;
  Vdm1Object longLine;
  longLine.contours = {Zigzag(300, {5000, 5000}, 13, -9)};
  longLine.deltas = true;
  // 300 points don't fit a one-byte count, so the count needs two bytes.
  longLine.countWidth = 2;
  // Present but empty attributes, unlike the line above, which has none; both read back as an
  // empty text.
  longLine.attributes = Vdm1Attributes("");
  Vdm1Object holes;
  holes.type = 2;
  holes.multiple = true;
  holes.deltas = true;
  // The end indices are written in four bytes here. They are running totals, so contours of 4, 3
  // and 4 points end at 4, 7 and 11.
  holes.countWidth = 4;
  holes.contours = {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}},
                    {{100, 100}, {200, 100}, {200, 200}},
                    {{500, 500}, {600, 500}, {600, 600}, {500, 600}}};
  holes.attributes = Vdm1Attributes("Park", {"leisure=park"});
  Vdm1Object lines;
  lines.multiple = true;
  // Negative coordinates, and a step from x = 9 to 70000 that a 16-bit delta could not hold, so
  // this record keeps full coordinates.
  lines.contours = {{{10, 10}, {20, 20}}, {{-5, 7}, {9, 9}, {70000, 9}}};
  Vdm1Object area;
  area.type = 2;
  area.contours = {{{0, 0}, {40, 0}, {40, 40}}};

  const Case cases[] = {
      {"point", point, MapObjectType::Point, {{{100, 200}}}, {false}},
      {"multiple point", points, MapObjectType::Point, points.contours, {false}},
      {"line", line, MapObjectType::Line, line.contours, {false}},
      {"line with deltas and 2-byte counts", longLine, MapObjectType::Line, longLine.contours, {false}},
      {"polygon with holes", holes, MapObjectType::Polygon, holes.contours, {true, true, true}},
      {"lines", lines, MapObjectType::Line, lines.contours, {false, false}},
      {"polygon", area, MapObjectType::Polygon, area.contours, {true}},
  };
  std::vector<Vdm1Object> objects;
  for (const Case& c : cases) objects.push_back(c.object);
  auto db = OpenVdm1(Vdm1ObjectWriter(objects));

  for (bool stack : {false, true}) {
    // A null allocator gives heap objects. The allocator is declared before the objects because
    // their memory belongs to it.
    auto allocator = stack ? std::make_shared<MapDataStackAllocator>() : nullptr;
    const auto read = Vdm1Load(*db, {}, allocator);
    // The loop below indexes the cases by object, so the counts have to agree first.
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < read.size(); i++) {
      const Case& c = cases[i];
      const std::string name = std::string(c.name) + (stack ? " (stack)" : " (heap)");
      const MapObject& object = *read[i];
      EXPECT_EQ(object.Type(), c.type) << name;
      EXPECT_EQ(Vdm1Geometry(object), c.geometry) << name;
      // Bounded by both sizes: a wrong number of contours is reported by the geometry comparison
      // above instead of being read past here.
      for (size_t k = 0; k < c.closed.size() && k < object.Contours(); k++)
        EXPECT_EQ(object.ContourByIndex(k).Closed(), c.closed[k]) << name << " contour " << k;
      EXPECT_FALSE(object.MayHaveCurves()) << name;
      const std::string text = c.object.attributes.value_or("");
      EXPECT_EQ(String(object.StringAttributes()), Utf16(text)) << name;
      // The label is the attribute text up to its first NUL. When there is no NUL, find returns
      // npos and substr keeps the whole text.
      EXPECT_EQ(String(object.Label()), Utf16(text.substr(0, text.find('\0')))) << name;
      // A record without an integer attribute reads as the raw value 2048, not as 0.
      EXPECT_EQ(object.FeatureInfo().RawValue(), c.object.integerAttribute.value_or(2048u)) << name;
      EXPECT_EQ(UserDataStyleIndex(object.UserData()), 0) << name;
      EXPECT_EQ(*object.LayerName(), String("test")) << name;
      EXPECT_EQ(object.LayerName(), db->LayerName(0)) << name << ": the layer name is shared";
      // Heap objects carry the projection and stack objects do not, so code handling both kinds
      // must expect null.
      EXPECT_EQ(object.Projection() != nullptr, !stack) << name;
      // The id is the record's position, from which the object loads again.
      const auto again = db->LoadObjectById(object.Id());
      EXPECT_EQ(Vdm1Geometry(*again), c.geometry) << name;
      EXPECT_EQ(String(again->StringAttributes()), String(object.StringAttributes())) << name;
    }
  }
}

TEST(Type1ReaderTest, ContoursSplitAtTheirEndIndicesAndDeltasRunAcrossThem) {
  // A polygon record built by hand: end indices 3 and 7, deltas.
  const std::vector<uint8_t> record = {
      0,    0,    0,    0,                                            // length, set below
      0x26,                                                           // polygon, deltas, multiple
      0,    0,    0,    10,   0, 0, 0, 20, 0, 0, 0, 40, 0, 0, 0, 50,  // bounds
      2,    3,    7,                                                  // two contours ending at 3 and 7
      0,    0,    0,    10,   0, 0, 0, 20,                            // (10, 20)
      0,    5,    0,    0,                                            // (15, 20)
      0,    0,    0,    5,                                            // (15, 25)
      0xFF, 0xFF, 0,    1,                                            // (14, 26): second contour starts here
      0,    2,    0,    2,                                            // (16, 28)
      0,    0,    0,    1,                                            // (16, 29)
      0xFF, 0xF6, 0xFF, 0xFF,                                         // (6, 28)
  };
  std::vector<uint8_t> bytes = record;
  // The length counts the whole record, its own four bytes included: 4 + 1 + 16 + 3 + 8 + 24 = 56.
  // It is big-endian, so setting the last byte is enough.
  bytes[3] = static_cast<uint8_t>(bytes.size());
  Vdm1Writer writer;
  Vdm1Layer layer;
  layer.name = "test";
  layer.data = Vdm1TreeNode::Leaf(1, bytes);
  writer.layers.push_back(layer);
  auto db = OpenVdm1(writer);
  for (bool stack : {false, true}) {
    // Stack objects live as long as their allocator.
    const auto allocator = stack ? std::make_shared<MapDataStackAllocator>() : nullptr;
    const auto read = Vdm1Load(*db, {}, allocator);
    ASSERT_EQ(read.size(), 1u);
    // The second contour starts at (14, 26), which is the last point of the first, (15, 25), plus
    // the delta (-1, 1). A reader that restarted the deltas at each contour would misplace its
    // four points.
    const PointLists expected = {{{10, 20}, {15, 20}, {15, 25}}, {{14, 26}, {16, 28}, {16, 29}, {6, 28}}};
    EXPECT_EQ(Vdm1Geometry(*read[0]), expected) << stack;
    EXPECT_TRUE(read[0]->ContourByIndex(1).Closed());
  }
}

TEST(Type1ReaderTest, PointRecordsAndTheBoundsRules) {
  Vdm1Object single;
  single.type = 0;
  single.contours = {{{7, 9}}};
  single.attributes = Vdm1Attributes("point");
  Vdm1Object flat;  // equal x and equal y: widened in x only
  flat.type = 1;
  flat.contours = {{{50, 60}, {50, 60}}};
  flat.attributes = Vdm1Attributes("line");
  Vdm1Object empty;  // a multiple-point record with no points
  empty.type = 0;
  empty.multiple = true;
  // The bounds are set by hand because there are no points to take them from, and the clip cases
  // below rely on them.
  empty.bounds = Rect(1, 1, 2, 2);
  empty.contours = {{}};
  empty.attributes = Vdm1Attributes("empty");
  Vdm1Object noContours;  // a multi-contour record with count 0
  noContours.type = 2;
  noContours.multiple = true;
  noContours.bounds = Rect(3, 3, 4, 4);
  noContours.attributes = Vdm1Attributes("none");
  auto db = OpenVdm1(Vdm1ObjectWriter({single, flat, empty, noContours}));
  const auto read = Vdm1Load(*db);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(Vdm1Geometry(*read[0]), PointLists({{{7, 9}}}));
  // An empty multiple point still has one contour, with no points in it, while a multi-contour
  // record with count 0 has no contours at all.
  EXPECT_EQ(read[2]->Contours(), 1u);
  EXPECT_EQ(read[2]->ContourByIndex(0).Points(), 0u);
  EXPECT_EQ(read[3]->Contours(), 0u);
  // Single-contour classes ignore the index.
  EXPECT_EQ(read[1]->ContourByIndex(5).Points(), 2u);
  EXPECT_EQ(read[0]->ContourByIndex(3).Points(), 1u);

  // Records are read when their bounds overlap the clip by a positive
  // amount: the point's bounds are (7, 9)-(8, 10), the line's
  // (50, 60)-(51, 60).
  struct Case {
    Rect clip;
    std::vector<std::string> labels;
  };
  // Opposite edges are compared strictly, so touching is not enough. The clip starting at x = 8
  // misses the point, whose bounds end there, and the one starting at y = 10 misses it likewise.
  // The line has no height, yet it is read when y = 60 lies strictly inside the clip, as between
  // 59 and 61, and passed over when the clip starts at y = 60. The two records without points are
  // found by their stored bounds alone.
  const Case cases[] = {
      {Rect(8, 0, 100, 100), {"line"}}, {Rect(0, 0, 8, 10), {"point", "empty", "none"}},
      {Rect(0, 10, 8, 20), {}},         {Rect(49, 59, 60, 61), {"line"}},
      {Rect(50, 60, 51, 61), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Vdm1Labels(Vdm1Load(*db, Vdm1ClipRequest(c.clip))), c.labels)
        << c.clip.minX << "," << c.clip.minY << " " << c.clip.maxX << "," << c.clip.maxY;
}

TEST(Type1ReaderTest, WritableContoursEditTheObjectInPlace) {
  Vdm1Object line;
  line.contours = {{{0, 0}, {10, 10}}};
  Vdm1Object lines;
  lines.multiple = true;
  lines.contours = {{{0, 0}, {1, 1}}, {{5, 5}, {6, 6}}};
  auto db = OpenVdm1(Vdm1ObjectWriter({line, lines}));
  auto allocator = std::make_shared<MapDataStackAllocator>();
  // The null entry stands for heap objects. It needs the cast because the list must deduce one
  // pointer type for both entries.
  for (auto* source : {&allocator, static_cast<std::shared_ptr<MapDataStackAllocator>*>(nullptr)}) {
    auto read = Vdm1Load(*db, {}, source ? *source : nullptr);
    ASSERT_EQ(read.size(), 2u);
    read[0]->WritableContour(0).SetPoint(1, OutlinePoint(Point(3, 4)));
    // Editing the second contour must leave the first as it was read, so the writable contour has
    // to begin at the right offset in the shared points.
    read[1]->WritableContour(1).SetPoint(0, OutlinePoint(Point(-1, -2)));
    EXPECT_EQ(Vdm1Geometry(*read[0]), PointLists({{{0, 0}, {3, 4}}}));
    EXPECT_EQ(Vdm1Geometry(*read[1]), PointLists({{{0, 0}, {1, 1}}, {{-1, -2}, {6, 6}}}));
  }
}

TEST(Type1ReaderTest, StringReferencesExpandToTableStrings) {
  Vdm1Writer writer;
  // References count from 0 into this list, so 2 means "x=1" and 4 means "surface=asphalt".
  std::vector<std::string> strings = {"name=High Street", "ref=A1", "x=1", "maxspeed=30", "surface=asphalt"};
  Vdm1Object referring;
  referring.attributes = Vdm1Attributes("Main", {"highway=primary"});
  referring.stringReferences = {2, 4};  // stored as the units 3 and 5
  referring.contours = {{{0, 0}, {5, 5}}};
  Vdm1Object only;
  only.attributes = Vdm1Attributes("");
  // Index 0 is stored as the unit 1, so even the first string can't be mistaken for the NUL
  // between attributes.
  only.stringReferences = {0};
  only.contours = {{{0, 0}, {5, 5}}};
  Vdm1Object many;  // more than 128 references: the first 128 count
  many.attributes = Vdm1Attributes("M");
  many.stringReferences.assign(130, 1);
  many.contours = {{{0, 0}, {5, 5}}};
  writer = Vdm1ObjectWriter({referring, only, many});
  writer.strings = strings;
  auto db = OpenVdm1(writer);
  const auto read = Vdm1Load(*db);
  ASSERT_EQ(read.size(), 3u);
  // The referenced strings follow the record's own attributes in the order of the references, each
  // behind a NUL.
  EXPECT_EQ(String(read[0]->StringAttributes()),
            Utf16(Vdm1Attributes("Main", {"highway=primary", "x=1", "surface=asphalt"})));
  EXPECT_EQ(String(read[0]->Label()), String("Main"));
  EXPECT_EQ(String(read[1]->StringAttributes()), Utf16(Vdm1Attributes("", {"name=High Street"})));
  // With an empty label the text begins with a NUL, so the expanded string must not move up into
  // the label's place.
  EXPECT_TRUE(read[1]->Label().IsEmpty());
  std::string expected = "M";
  // The NUL is built with a count because the literal "\0" would be taken as an empty string. The
  // two references past 128 add nothing and raise no error.
  for (int i = 0; i < 128; i++) expected += std::string(1, '\0') + "ref=A1";
  EXPECT_EQ(String(read[2]->StringAttributes()), Utf16(expected));

  // Without a string table the references stay as they are.
  writer.strings.reset();
  auto plain = OpenVdm1(writer);
  const auto unresolved = Vdm1Load(*plain);
  // One character stands for each expected unit: 20 for the label, a NUL and the attribute, one
  // for the next NUL, and three for the unexpanded references, 24 in all.
  EXPECT_EQ(unresolved[0]->StringAttributes().Length(), std::string("Main|highway=primary|=..").size());
}

TEST(Type1ReaderTest, PurposesPassOverRecordsAndAttributes) {
  Vdm1Object point;
  point.type = 0;
  point.contours = {{{1, 1}}};
  point.attributes = Vdm1Attributes("P");
  Vdm1Object tagged;
  tagged.contours = {{{0, 0}, {9, 9}}};
  // Two of the three attribute names start with an underscore; those are the ones left by purpose
  // 1 below.
  tagged.attributes = Vdm1Attributes("Tower", {"a=1", "_t=30", "_b=2"});
  Vdm1Object untagged;
  untagged.contours = {{{0, 0}, {9, 9}}};
  untagged.attributes = Vdm1Attributes("Shed", {"a=1"});
  // An array with no attributes; its copy below differs in having a label, which decides whether
  // purpose 2 reads it.
  Vdm1Object bareArray;
  bareArray.type = 3;
  bareArray.bounds = Rect(0, 0, 10, 10);
  bareArray.array.width = 1;
  bareArray.array.height = 1;
  bareArray.array.values = {7};
  Vdm1Object namedArray = bareArray;
  namedArray.attributes = Vdm1Attributes("Relief");
  auto db = OpenVdm1(Vdm1ObjectWriter({point, tagged, untagged, bareArray, namedArray}));

  const auto drawing = Vdm1Load(*db);
  EXPECT_EQ(drawing.size(), 5u);

  Vdm1Request tiles;
  // Purpose 1 passes over points and thins the attributes: the label and "a=1" go, and "_t" and
  // "_b" stay behind an empty label.
  tiles.purpose = 1;
  const auto forTiles = Vdm1Load(*db, tiles);
  ASSERT_EQ(forTiles.size(), 4u) << "points are passed over";
  EXPECT_EQ(String(forTiles[0]->StringAttributes()), Utf16(Vdm1Attributes("", {"_t=30", "_b=2"})));
  // Nothing in this record's attributes is kept, so the text is wholly empty, without even the NUL
  // that would follow an empty label.
  EXPECT_TRUE(forTiles[1]->StringAttributes().IsEmpty());
  // A condition on attributes keeps them whole.
  tiles.condition = std::make_shared<MapDataCondition>(String("a == 1 or @type == 3"));
  const auto conditioned = Vdm1Load(*db, tiles);
  ASSERT_EQ(conditioned.size(), 4u);
  EXPECT_EQ(String(conditioned[0]->StringAttributes()), Utf16(*tagged.attributes));

  Vdm1Request labels;
  // Purpose 2 brings the points back and drops the array without attributes, leaving four of the
  // five records.
  labels.purpose = 2;
  EXPECT_EQ(Vdm1Labels(Vdm1Load(*db, labels)), std::vector<std::string>({"P", "Tower", "Shed", "Relief"}))
      << "arrays without attributes are passed over";
}

TEST(Type1ReaderTest, StyleConditionsSetTheStyleIndexOrPassOver) {
  Vdm1Object park;
  park.type = 2;
  // With 32 map units to the metre, 3200 units are 100 m, so this square covers 10000 square
  // metres. The pond's side of 32 units is 1 m, which gives it 1 square metre.
  park.contours = {{{0, 0}, {3200, 0}, {3200, 3200}, {0, 3200}}};
  park.attributes = Vdm1Attributes("Big", {"leisure=park"});
  Vdm1Object pond = park;
  pond.contours = {{{0, 0}, {32, 0}, {32, 32}, {0, 32}}};
  pond.attributes = Vdm1Attributes("Small", {"natural=water"});
  Vdm1Object road;
  road.contours = {{{0, 0}, {100, 0}}};
  road.attributes = Vdm1Attributes("Road");
  auto db = OpenVdm1(Vdm1ObjectWriter({park, pond, road}));

  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, int32_t>> tests;
    std::vector<std::pair<std::string, int32_t>> expected;
  };
  // An object takes the style index of the test it meets and is passed over when it meets none. In
  // the third case the park is neither water nor a line and drops out; in the last, 10000 is above
  // 5000 and the pond's 1 is not. With no tests there is nothing to fail, so the objects stay with
  // style 0.
  const Case cases[] = {
      {"no tests: every object, style 0", {}, {{"Big", 0}, {"Small", 0}, {"Road", 0}}},
      {"object type", {{u"@type == 2", 3}}, {{"Big", 3}, {"Small", 3}}},
      {"attributes", {{u"natural == 'water'", 1}, {u"@type == 1", 2}}, {{"Small", 1}, {"Road", 2}}},
      {"area in square metres", {{u"@type == 2 and @area > 5000", 4}}, {{"Big", 4}}},
  };
  for (const Case& c : cases) {
    std::vector<MapObjectTest> tests;
    for (const auto& [expression, style] : c.tests) tests.emplace_back(Text(expression), style, 0);
    Vdm1Request request;
    // The condition takes over the tests and is then shared by the heap and the stack load.
    request.condition = std::make_shared<MapDataCondition>(std::move(tests));
    for (bool stack : {false, true}) {
      // Stack objects live as long as their allocator.
      const auto allocator = stack ? std::make_shared<MapDataStackAllocator>() : nullptr;
      const auto read = Vdm1Load(*db, request, allocator);
      std::vector<std::pair<std::string, int32_t>> got;
      for (const auto& object : read)
        got.emplace_back(object->Label().CreateUtf8String(), UserDataStyleIndex(object->UserData()));
      EXPECT_EQ(got, c.expected) << c.name << (stack ? " (stack)" : "");
    }
  }
}

// A header test sees each record's kind, layer, id, feature info and
// attributes before its geometry is read; records it refuses are passed over
// whole, so the next one reads right, clipped or not, heap or stack objects;
// the objects kept carry what their headers showed; and a later request
// without a test gets every object again.
TEST(Type1ReaderTest, HeaderTestsPassOverRecordsBeforeTheirGeometry) {
  Vdm1Object named;
  named.type = 2;
  // Twice as wide and high as the clip used below, so the clipped box shows whether the geometry
  // was cut.
  named.contours = {{{0, 0}, {6400, 0}, {6400, 6400}, {0, 6400}}};
  named.attributes = Vdm1Attributes("Wood", {"landuse=forest"});
  named.integerAttribute = 0x1234;
  // A copy, so it keeps the polygon type and the integer attribute; the changes are its many
  // points and its empty label. Being refused, its long geometry has to be stepped over exactly
  // for the road to read right.
  Vdm1Object bare = named;
  bare.contours = {Zigzag(300, Point(0, 0), 20, 15)};
  bare.attributes = Vdm1Attributes("", {"landuse=forest"});
  Vdm1Object road;
  road.contours = {Zigzag(40, Point(0, 100), 200, 10)};
  road.attributes = Vdm1Attributes("Road", {"highway=residential", "ref=R 7"});
  Vdm1Object unnamed = road;
  // No attributes at all, whereas the second record has some behind an empty label. Both give an
  // empty label and are refused.
  unnamed.attributes.reset();
  // The first record is written twice: two equal objects are told apart by their ids alone.
  auto db = OpenVdm1(Vdm1ObjectWriter({named, bare, road, unnamed, named}));

  // Copies the units out, so the comparison after the load does not depend on the object shown to
  // the header test still being there.
  const auto units = [](const Text& text) { return std::vector<uint16_t>(text.Data(), text.Data() + text.Length()); };
  struct THeader {
    uint64_t id;
    uint32_t info;
    std::vector<uint16_t> attributes;
  };
  std::vector<std::string> seen;
  std::vector<THeader> headers;
  Vdm1Request request;
  // Captures the two lists by reference; they are cleared before each load so that one pass can't
  // satisfy the checks of the next.
  request.headerTest = [&](const MapObject& object) {
    seen.push_back(object.Label().CreateUtf8String() + "/" + std::to_string(int(object.Type())) + "/" +
                   object.LayerName()->CreateUtf8String());
    headers.push_back(THeader{object.Id(), object.FeatureInfo().RawValue(), units(object.StringAttributes())});
    // Refuses the second and the fourth record, so a refusal is followed by an accepted record
    // both times.
    return !object.Label().IsEmpty();
  };
  for (bool stack : {false, true}) {
    for (bool clip : {false, true}) {
      seen.clear();
      headers.clear();
      // An empty rectangle with operation 0 means no clipping. The clip used otherwise meets the
      // bounds of all five records, so the same headers are expected in both passes.
      request.clip = clip ? Rect(-100, -100, 3200, 3200) : Rect();
      request.clipOperation = clip ? 1 : 0;
      const auto allocator = stack ? std::make_shared<MapDataStackAllocator>() : nullptr;
      const auto read = Vdm1Load(*db, request, allocator);
      const std::string at = std::string(clip ? "clipped" : "whole") + (stack ? ", stack" : ", heap");
      EXPECT_EQ(Vdm1Labels(read), std::vector<std::string>({"Wood", "Road", "Wood"})) << at;
      // The refused records appear here too: the header test is asked about them before they are
      // dropped.
      EXPECT_EQ(seen, std::vector<std::string>({"Wood/2/test", "/2/test", "Road/1/test", "/1/test", "Wood/2/test"}))
          << at;
      ASSERT_EQ(read.size(), 3u);
      ASSERT_EQ(headers.size(), 5u);
      // Clipping cuts the polygon at 3200, which shows that its geometry went through the clip
      // after the header was accepted.
      EXPECT_EQ(read[0]->CBox(), clip ? Rect(0, 0, 3200, 3200) : Rect(0, 0, 6400, 6400)) << at;
      // The headers of the three labelled records, in file order; the objects must carry the same
      // id, feature info and attributes.
      const THeader* kept[] = {&headers[0], &headers[2], &headers[4]};
      for (size_t i = 0; i < read.size(); i++) {
        EXPECT_EQ(read[i]->Id(), kept[i]->id) << at << " " << i;
        EXPECT_EQ(read[i]->FeatureInfo().RawValue(), kept[i]->info) << at << " " << i;
        EXPECT_EQ(units(read[i]->StringAttributes()), kept[i]->attributes) << at << " " << i;
      }
      EXPECT_NE(headers[0].id, headers[4].id) << at;
      // The length is given because the text holds NULs: 4 + 1 + 19 + 1 + 7 = 32 units.
      EXPECT_EQ(units(read[1]->StringAttributes()), units(Text(u"Road\0highway=residential\0ref=R 7", 32))) << at;
    }
  }
  EXPECT_EQ(Vdm1Load(*db).size(), 5u) << "the test ends with its request";
}

// Beyond the drawn area of a request only objects that may carry a label
// are read: those with string attributes, or none. Objects meeting the
// area are read whole whatever they hold, and a record passed over leaves
// the next one to read right.
TEST(Type1ReaderTest, BeyondTheDrawnAreaOnlyObjectsWithTextAreRead) {
  auto object = [](const char* label, std::vector<Point> points) {
    Vdm1Object o;
    // Three or more points make a polygon, two a line and one a point. The type must be chosen
    // before the next line moves the points away.
    o.type = points.size() > 2 ? 2 : points.size() == 2 ? 1 : 0;
    o.contours = {std::move(points)};
    // An empty label leaves the attributes out altogether, which is what makes an object bare.
    if (*label) o.attributes = Vdm1Attributes(label);
    return o;
  };
  const std::vector<Vdm1Object> objects = {
      object("", {{0, 0}, {50, 0}, {50, 50}}),   // bare inside
      object("", {{500, 500}, {600, 500}}),      // bare beyond
      object("Lane", {{500, 600}, {600, 600}}),  // named beyond
      object("", {{90, 90}, {900, 90}}),         // bare across the edge
      object("", {{700, 700}}),                  // bare point beyond
      object("Hut", {{800, 800}}),               // named point beyond
      object("", {{10, 10}}),                    // bare point inside
  };
  auto db = OpenVdm1(Vdm1ObjectWriter(objects));
  // Objects are told apart by their first x. The bare line and "Lane" both start at 500, so 500
  // appears twice when nothing is left out.
  auto ids = [&db](const Vdm1Request& request) {
    std::vector<int32_t> read;
    for (const auto& o : Vdm1Load(*db, request)) read.push_back(Vdm1Geometry(*o).front().front().x);
    return read;
  };
  struct TCase {
    const char* name;
    Rect drawn;
    bool labels;
    std::vector<int32_t> firstX;  // of the objects read
  };
  // An empty drawn area switches the rule off. With (0, 0)-(100, 100), the line from (90, 90) to
  // (900, 90) meets the area and is read although it is bare, while "Lane" and "Hut" lie beyond it
  // and are read just when labels beyond are wanted.
  const TCase cases[] = {
      {"no drawn area", Rect(), true, {0, 500, 500, 90, 700, 800, 10}},
      {"labels beyond", Rect(0, 0, 100, 100), true, {0, 500, 90, 800, 10}},
      {"nothing beyond", Rect(0, 0, 100, 100), false, {0, 90, 10}},
  };
  for (const TCase& c : cases) {
    for (bool clip : {false, true}) {
      Vdm1Request request;
      // The clip contains all the objects, so it must not change which ones are read.
      request.clip = clip ? Rect(-1000, -1000, 1000, 1000) : Rect();
      request.clipOperation = clip ? 1 : 0;
      request.drawnArea = c.drawn;
      request.labelsBeyond = c.labels;
      EXPECT_EQ(ids(request), c.firstX) << c.name << (clip ? ", clipped" : "");
    }
  }
  EXPECT_EQ(Vdm1Load(*db).size(), objects.size()) << "the area ends with its request";
}

TEST(Type1ReaderTest, OlderFilesConvertTheIntegerAttributeByLayer) {
  Vdm1Object road;
  road.contours = {{{0, 0}, {100, 0}}};
  road.integerAttribute = 3;
  // 7 is the last major version whose value is converted; 8 is the first that is taken as stored.
  for (uint16_t major : {7, 8}) {
    for (const char* layer : {"road/major", "_route"}) {
      Vdm1Writer writer = Vdm1ObjectWriter({road}, layer);
      writer.majorVersion = major;
      writer.minorVersion = 1;
      auto db = OpenVdm1(writer);
      Vdm1Request request;
      // The layer's name changes from pass to pass, so the request has to name it.
      request.layer = layer;
      const auto read = Vdm1Load(*db, request);
      ASSERT_EQ(read.size(), 1u);
      // Both conditions are needed: the "_route" layer keeps its stored value even in a version 7
      // file.
      const bool converted = major <= 7 && std::string(layer) == "road/major";
      // A converted value is rebuilt from the road type that the layer's name gives, together with
      // the stored 3. Otherwise the 3 is put into the raw field unchanged.
      const FeatureInfo expected = converted ? FeatureInfo(RoadTypeMask(String(layer)), Text(), 3) : [] {
        FeatureInfo info;
        info.SetField(FeatureInfo::Field::RawValue, 3);
        return info;
      }();
      EXPECT_EQ(read[0]->FeatureInfo().RawValue(), expected.RawValue()) << major << " " << layer;
    }
  }
}

TEST(Type1ReaderTest, WholeMetreFilesEndInMapUnits) {
  Vdm1Object single;
  single.type = 0;
  single.contours = {{{3, 4}}};
  Vdm1Object points;
  points.type = 0;
  points.multiple = true;
  points.contours = {{{1, 2}, {5, 6}}};
  Vdm1Object line;
  // Deltas are in metres as well: (10, 10) and the step (2, -1) end at (384, 288), the same as
  // scaling the point (12, 9).
  line.deltas = true;
  line.contours = {{{10, 10}, {12, 9}}};
  Vdm1Object park;
  park.type = 2;
  park.contours = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
  park.attributes = Vdm1Attributes("Park");
  Vdm1Writer writer = Vdm1ObjectWriter({single, points, line, park});
  // Marks the coordinates as whole metres, so reading multiplies them by 32: (3, 4) becomes (96,
  // 128).
  writer.global->pointFormat = 2;
  writer.global->extent = Rect(0, 0, 10000, 10000);
  auto db = OpenVdm1(writer);
  ASSERT_TRUE(db->FileDataIsFullMeters());
  for (bool stack : {false, true}) {
    // Stack objects live as long as their allocator.
    const auto allocator = stack ? std::make_shared<MapDataStackAllocator>() : nullptr;
    const auto read = Vdm1Load(*db, {}, allocator);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(Vdm1Geometry(*read[0]), PointLists({{{96, 128}}})) << stack;
    EXPECT_EQ(Vdm1Geometry(*read[1]), PointLists({{{32, 64}, {160, 192}}})) << stack;
    EXPECT_EQ(Vdm1Geometry(*read[2]), PointLists({{{320, 320}, {384, 288}}})) << stack;
  }
  // The area is measured after the scaling: 100 m square, not 100 map
  // units square.
  Vdm1Request request;
  // The park measures 10000 square metres. Taken before the scaling its side would be 100 map
  // units, about 3.1 m, and its area under 10 square metres, so the condition would fail.
  request.condition = std::make_shared<MapDataCondition>(String("@area > 5000"));
  EXPECT_EQ(Vdm1Labels(Vdm1Load(*db, request)), std::vector<std::string>({"Park"}));
  // The clip is in map units too: (0, 0)-(320, 320) meets only the first
  // three objects' metres up to (10, 10).
  request = {};
  // The three objects read are the single point, the multiple point and the park. The line's
  // bounds begin at x = 10 m, which is 320 map units, and so merely touch the clip's edge.
  request.clip = Rect(0, 0, 320, 320);
  EXPECT_EQ(Vdm1Load(*db, request).size(), 3u);
  // Ends one unit short of the single point, which lies at x = 96 after scaling. Comparing the
  // clip with unscaled metres would let that point in.
  request.clip = Rect(0, 0, 95, 95);
  EXPECT_EQ(Vdm1Load(*db, request).size(), 2u) << "the multiple point and the park";
}

TEST(Type1ReaderTest, ArraysReadTheirValuesAndBitmaps) {
  const auto makeArray = [](uint32_t kind, int32_t bytesPerValue, int32_t width, int32_t height,
                            std::vector<uint8_t> values) {
    Vdm1Object object;
    object.type = 3;
    // Sizes the bounds so that a cell is 32 units wide and 64 high for any width and height; the
    // unequal sides show up a swap of the axes.
    object.bounds = Rect(1000, 2000, 1000 + 32 * width, 2000 + 64 * height);
    object.array.kind = kind;
    object.array.bytesPerValue = bytesPerValue;
    object.array.width = width;
    object.array.height = height;
    // Set for arrays of all kinds, though the expected palette is null for kinds 0 and 1: the
    // index must be ignored there.
    object.array.paletteIndex = 1;
    object.array.values = std::move(values);
    return object;
  };
  struct Case {
    const char* name;
    Vdm1Object object;
    std::vector<uint8_t> data;
    int bitmapType;  // 0: no bitmap
    bool palette;
  };
  std::vector<uint8_t> ramp;
  // The largest value is 23 * 11 = 253, so the ramp doesn't wrap in a byte.
  for (int i = 0; i < 24; i++) ramp.push_back(static_cast<uint8_t>(i * 11));
  Vdm1Object reversed = makeArray(0, 1, 2, 2, {1, 2, 3, 4});
  // The left edge, 50, lies beyond the right edge, 40. The values are still read, but no bitmap is
  // made.
  reversed.bounds = Rect(50, 0, 40, 10);
  // Kinds 1 and 3 are stored compressed and must read back as the same bytes that went in. One and
  // two bytes per value give a bitmap of type 8 or 16, and four bytes give none.
  const Case cases[] = {
      {"raw bytes", makeArray(0, 1, 4, 6, ramp), ramp, 8, false},
      {"byte deltas", makeArray(1, 1, 3, 1, {1, 2, 3}), {1, 2, 3}, 8, false},
      {"compressed ramp", makeArray(1, 1, 4, 6, ramp), ramp, 8, false},
      {"two bytes",
       makeArray(0, 2, 2, 3, {0, 1, 0, 2, 0, 3, 1, 0, 1, 1, 1, 2}),
       {0, 1, 0, 2, 0, 3, 1, 0, 1, 1, 1, 2},
       16,
       false},
      {"four bytes: no bitmap", makeArray(0, 4, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}), {1, 2, 3, 4, 5, 6, 7, 8}, 0, false},
      {"palette", makeArray(2, 1, 2, 2, {0, 1, 1, 0}), {0, 1, 1, 0}, 8, true},
      {"compressed palette", makeArray(3, 1, 4, 6, ramp), ramp, 8, true},
      {"reversed bounds: no bitmap", reversed, {1, 2, 3, 4}, 0, false},
  };
  std::vector<Vdm1Object> objects;
  for (const Case& c : cases) objects.push_back(c.object);
  Vdm1Writer writer = Vdm1ObjectWriter(objects);
  // Two palettes of different sizes, with the arrays pointing at the second, so a reader that took
  // the first one would be noticed.
  writer.palettes = std::vector<std::vector<uint32_t>>{{0xFF000000}, {0xFF0000FF, 0xFF00FF00}};
  auto db = OpenVdm1(writer);
  const auto read = Vdm1Load(*db);
  ASSERT_EQ(read.size(), std::size(cases));
  for (size_t i = 0; i < read.size(); i++) {
    const Case& c = cases[i];
    const auto* array = dynamic_cast<const CType1Array*>(read[i].get());
    ASSERT_NE(array, nullptr) << c.name;
    EXPECT_EQ(array->Type(), MapObjectType::Array) << c.name;
    EXPECT_EQ(array->Data(), c.data) << c.name;
    const Rect bounds = Vdm1RecordBounds(c.object);
    // The outline starts at the minimum corner and goes up the left side before crossing to the
    // right.
    EXPECT_EQ(Vdm1Geometry(*array), PointLists({{{bounds.minX, bounds.minY},
                                                 {bounds.minX, bounds.maxY},
                                                 {bounds.maxX, bounds.maxY},
                                                 {bounds.maxX, bounds.minY}}}))
        << c.name;
    EXPECT_TRUE(array->ContourByIndex(0).Closed()) << c.name;
    EXPECT_EQ(array->SharedPalette() != nullptr, c.palette) << c.name;
    if (c.palette) {
      // Compares with the database's own entry: the arrays share the palette instead of holding
      // copies.
      EXPECT_EQ(array->SharedPalette(), (*db->Palettes())[1]) << c.name;
    }
    const BitmapView* bitmap = array->Bitmap();
    if (!c.bitmapType) {
      EXPECT_EQ(bitmap, nullptr) << c.name;
      // Arrays without a bitmap leave here, since the checks below dereference it.
      continue;
    }
    ASSERT_NE(bitmap, nullptr) << c.name;
    EXPECT_EQ(static_cast<int>(bitmap->Type().Value()), c.bitmapType) << c.name;
    EXPECT_EQ(bitmap->Width(), static_cast<uint32_t>(c.object.array.width)) << c.name;
    EXPECT_EQ(bitmap->Height(), static_cast<uint32_t>(c.object.array.height)) << c.name;
    // Rows follow each other without padding: two values of two bytes make a row of 4 bytes.
    EXPECT_EQ(bitmap->RowBytes(), c.object.array.width * c.object.array.bytesPerValue) << c.name;
    // The bitmap points into the array's own data, so it must not be used after the array is gone.
    EXPECT_EQ(bitmap->Data(), array->Data().data()) << c.name;
    // Pixel (1, 1) lies one cell from the minimum corner: cells are 32 by 64.
    PointFP corner(1, 1);
    array->BitmapTransform()->Transform(corner);
    EXPECT_EQ(corner, PointFP(1032, 2064)) << c.name;
  }
}

TEST(Type1ReaderTest, ArrayErrors) {
  // Starts from a sound array of 2 by 2 one-byte values and applies one change, so the error comes
  // from that change.
  const auto array = [](std::function<void(Vdm1Object&)> change) {
    Vdm1Object object;
    object.type = 3;
    object.bounds = Rect(0, 0, 100, 100);
    object.array.width = 2;
    object.array.height = 2;
    object.array.values = {1, 2, 3, 4};
    change(object);
    return object;
  };
  struct Case {
    const char* name;
    Vdm1Object object;
    uint32_t expected;
  };
  const Case cases[] = {
      {"unknown kind", array([](Vdm1Object& o) { o.array.kind = 4; }), KErrorUnimplemented},
      {"palette index beyond the table", array([](Vdm1Object& o) {
         o.array.kind = 2;
         // The file written below has two palettes, with indices 0 and 1, so 2 is the first index
         // beyond them.
         o.array.paletteIndex = 2;
       }),
       KErrorCorrupt},
      {"size mismatch", array([](Vdm1Object& o) { o.array.width = 3; }), KErrorCorrupt},
      {"negative width", array([](Vdm1Object& o) { o.array.width = -2; }), KErrorCorrupt},
      {"no bytes per value", array([](Vdm1Object& o) { o.array.bytesPerValue = 0; }), KErrorCorrupt},
      {"too little palette data", array([](Vdm1Object& o) {
         o.array.kind = 2;
         // 3 by 2 needs 6 bytes, and the record holds 4.
         o.array.width = 3;
       }),
       KErrorCorrupt},
      {"compressed to another size", array([](Vdm1Object& o) {
         o.array.kind = 3;
         // The stored data still expands to 4 bytes while 2 by 3 asks for 6, so the expanded size
         // has to be checked too.
         o.array.height = 3;
       }),
       KErrorCorrupt},
      {"not compressed data", array([](Vdm1Object& o) {
         o.array.kind = 1;
         // Writes the four values without compressing them, though the kind says they are
         // compressed.
         o.array.storeAsGiven = true;
       }),
       KErrorCorrupt},
  };
  for (const Case& c : cases) {
    const Vdm1Object& object = c.object;
    Vdm1Writer writer = Vdm1ObjectWriter({object});
    writer.palettes = std::vector<std::vector<uint32_t>>{{0xFF000000}, {0xFF0000FF}};
    // Opening stands outside the error check: the palettes and the layer are sound, and the fault
    // must appear when the object is read.
    auto db = OpenVdm1(writer);
    EXPECT_EQ(LoadError(*db), c.expected) << c.name;
  }
}

TEST(Type1ReaderTest, StackObjectsTakeTheirMemoryFromTheAllocatorsChunks) {
  std::vector<Vdm1Object> objects;
  for (int i = 0; i < 300; i++) {
    Vdm1Object line;
    line.deltas = true;
    line.contours = {Zigzag(50, {i, i}, 3, 2)};
    line.attributes = Vdm1Attributes("Street " + std::to_string(i), {"highway=residential"});
    objects.push_back(line);
  }
  auto db = OpenVdm1(Vdm1ObjectWriter(objects));
  auto allocator = std::make_shared<MapDataStackAllocator>();
  {
    const auto read = Vdm1Load(*db, {}, allocator);
    ASSERT_EQ(read.size(), 300u);
    EXPECT_EQ(allocator->Chunks(), 1u) << "objects, points and texts of 300 lines fit one chunk";
    EXPECT_EQ(read[299]->Label().CreateUtf8String(), "Street 299");
    // Checks the last line, whose points were placed after those of 299 others in the same chunk.
    EXPECT_EQ(Vdm1Geometry(*read[299]).front(), Zigzag(50, {299, 299}, 3, 2));
  }
  // An array of points larger than a chunk gets a chunk of its own.
  Vdm1Object longLine;
  // 140000 points are more than a two-byte count can hold.
  longLine.countWidth = 4;
  longLine.contours = {Zigzag(140000, {0, 0}, 1, 1)};
  auto big = OpenVdm1(Vdm1ObjectWriter({longLine}));
  auto own = std::make_shared<MapDataStackAllocator>();
  const auto read = Vdm1Load(*big, {}, own);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]->ContourByIndex(0).Points(), 140000u);
  // One chunk for the ordinary requests and one for the points that don't fit into it.
  EXPECT_EQ(own->Chunks(), 2u);
}

namespace {

// A writer whose layer holds the given records as they are.
Vdm1Writer RecordWriter(const std::vector<std::vector<uint8_t>>& records) {
  Vdm1Writer writer;
  std::vector<uint8_t> bytes;
  // The records are laid end to end, so a reader finds the next one by the length stored in the
  // one before. A wrong length therefore misplaces what follows.
  for (const auto& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
  Vdm1Layer layer;
  layer.name = "test";
  layer.data = Vdm1TreeNode::Leaf(static_cast<uint32_t>(records.size()), bytes);
  writer.layers.push_back(layer);
  return writer;
}

void SetLength(std::vector<uint8_t>& record, uint32_t length) {
  // Big-endian, highest byte first: a length of 300 is stored as 0, 0, 1, 44.
  for (int i = 0; i < 4; i++) record[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
}

// The sound record from which the damaged ones are made. It has three points and a label, so both
// the attribute text and the geometry can be harmed.
Vdm1Object Street() {
  Vdm1Object line;
  line.contours = {{{0, 0}, {100, 100}, {200, 0}}};
  line.attributes = Vdm1Attributes("High Street");
  return line;
}

// A layer whose root has two children, the second written with `offset`
// (relative to the layer's data set) in place of its own.
Vdm1Writer TreeWriter(std::function<uint64_t(int64_t root)> offset) {
  Vdm1Item item = Vdm1MakeItem(0, Street());
  auto leaf = std::make_shared<Vdm1TreeNode>(Vdm1TreeNode::Leaf(1, item.record));
  Vdm1TreeNode root;
  // Both children refer to the same sound leaf, so before the override the tree is a valid one.
  root.children = {{160000, leaf}, {320000, leaf}};
  Vdm1Writer writer;
  Vdm1Layer layer;
  layer.name = "test";
  layer.data = root;
  writer.layers.push_back(layer);
  // The root's offset isn't known until the file has been laid out, so the file is written and
  // opened once to learn it.
  const int64_t rootOffset = OpenVdm1(writer)->GetLayerData(0, 0).offset;
  // Changes the offset stored for the second child. The root must keep its place in the next
  // writing, or the self-reference case would point somewhere else.
  writer.layers[0].data->childOffsetOverrides[1] = offset(rootOffset);
  return writer;
}

}  // namespace

TEST(Type1ReaderTest, DamagedRecordsAndTreesAreCorruptAndNeverHang) {
  struct Case {
    const char* name;
    std::function<Vdm1Writer()> make;
  };
  const auto object = [](std::function<void(Vdm1Object&)> change) {
    // Captures the change by value because the returned function runs later, after the table of
    // cases has been built.
    return [change] {
      Vdm1Object o = Street();
      change(o);
      return Vdm1ObjectWriter({o});
    };
  };
  // A damaged record followed by a sound one, or as the layer's last record,
  // where nothing read after it would notice a wrong end.
  const auto record = [](std::function<void(std::vector<uint8_t>&)> change, bool last = false) {
    return [change, last] {
      std::vector<uint8_t> bytes = Vdm1ObjectRecord(Street());
      change(bytes);
      // Puts the sound record first and the damaged one at the end of the layer.
      if (last) return RecordWriter({Vdm1ObjectRecord(Street()), bytes});
      return RecordWriter({bytes, Vdm1ObjectRecord(Street())});
    };
  };
  const auto trailingBytes = [](std::vector<uint8_t>& r) {
    r.insert(r.end(), {1, 2, 3});
    // Raises the stored length to cover the added bytes, so the record's framing stays consistent
    // and the one sign of damage is that the geometry ends before the record does.
    SetLength(r, static_cast<uint32_t>(r.size()));
  };
  // Offsets in a record: 4 length bytes, 1 kind byte and 16 bytes of bounds, 21 in all. A length
  // of 12 thus ends inside the bounds, and byte 21 is where the attributes begin, so 250 there
  // claims more text than the record has. The self-referring node would send a reader that didn't
  // check for it round without end.
  const Case cases[] = {
      {"end index past the points", object([](Vdm1Object& o) {
         o.multiple = true;
         o.contours = {{{0, 0}, {1, 1}, {2, 2}}, {{5, 5}, {6, 6}}};
         // The contours really end at 3 and 5, so 100 claims points that the record doesn't have.
         o.endIndexOverride = {3, 100};
       })},
      {"end index falling back", object([](Vdm1Object& o) {
         o.multiple = true;
         o.contours = {{{0, 0}, {1, 1}, {2, 2}}, {{5, 5}, {6, 6}}};
         // The second end lies before the first, which would give the second contour a negative
         // number of points.
         o.endIndexOverride = {3, 2};
       })},
      {"point count beyond the record", object([](Vdm1Object& o) {
         o.countWidth = 4;
         // The count has to be checked against the bytes left in the record before memory is taken
         // for the points.
         o.countOverride = 0xFFFFFFF0;
       })},
      {"array size wrapping in 32 bits", object([](Vdm1Object& o) {
         o.type = 3;
         o.bounds = Rect(0, 0, 10, 10);
         // 65536 * 65536 is 2 to the power of 32, which becomes 0 in 32 bits and would then agree
         // with the empty values. The size has to be worked out in a wider type.
         o.array.width = 65536;
         o.array.height = 65536;
         o.array.values.clear();
       })},
      {"compressed array of impossible size", object([](Vdm1Object& o) {
         o.type = 3;
         o.bounds = Rect(0, 0, 10, 10);
         o.array.kind = 1;
         // The claimed size is 10000000000 bytes against four stored ones, so it has to be refused
         // and not allocated on trust.
         o.array.width = 100000;
         o.array.height = 100000;
         o.array.values = {0x78, 0x9C, 3, 0};
         o.array.storeAsGiven = true;
       })},
      {"string reference beyond the table", object([](Vdm1Object& o) { o.stringReferences = {7}; })},
      {"bytes after the geometry", record(trailingBytes)},
      {"bytes after the geometry of the layer's last record", record(trailingBytes, true)},
      {"geometry past the record",
       record([](std::vector<uint8_t>& r) { SetLength(r, static_cast<uint32_t>(r.size() - 8)); })},
      {"record shorter than its bounds", record([](std::vector<uint8_t>& r) { SetLength(r, 12); })},
      {"record past the layer's data", record([](std::vector<uint8_t>& r) { SetLength(r, 0x7FFFFFFF); })},
      {"attribute text past the record", record([](std::vector<uint8_t>& r) { r[21] = 250; })},
      {"tree node that is its own child", [] { return TreeWriter([](int64_t root) { return root; }); }},
      {"child outside the layer's data", [] { return TreeWriter([](int64_t) { return 0xFFFFFF; }); }},
  };
  for (const Case& c : cases) {
    Vdm1Writer writer = c.make();
    // Two strings, with indices 0 and 1, so the reference to 7 has no target. The other cases are
    // not affected by the table.
    writer.strings = std::vector<std::string>{"a=1", "b=2"};
    // The opening must succeed, as the damage lies in the layer's data; the error is expected from
    // the load below.
    auto db = OpenVdm1(writer);
    EXPECT_EQ(LoadError(*db), KErrorCorrupt) << c.name;
  }
}
