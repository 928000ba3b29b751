// KML: the document the writer makes, user data written and read back,
// the reader's rules for layers, sub-types, nesting and coordinates, reads
// that fail leaving the map as it was, GDAL's sample files, and the
// written KML as GDAL's KML driver reads it.
#include "import/veldspire_kml.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_user_data_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Degrees are written in full; read back in map units a point moves by
// rounding only.
constexpr int32_t KKmlTolerance = 1;

// Runs the writer into memory and returns the whole document as text, so the tests can search it
// or compare it byte for byte. An error thrown by the writer passes through to the caller.
std::string Kml(CMapDataBase& db) {
  MemoryOutputStream stream;
  db.WriteKml(stream);
  const std::vector<uint8_t>& bytes = stream.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Turns the outcome of a read into a code: KErrorNone when nothing was thrown, otherwise the code
// of the error. The tests can then compare failures as plain numbers, and the map stays at hand to
// be inspected afterwards.
uint32_t ReadKml(CMemoryMapDataBase& db, const std::string& text) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return VeldspireTest::ErrorOf([&] { db.Read(stream, FileType::Kml); });
}

// The body goes in as raw text, with nothing escaped or checked, so a test can pass broken markup
// on purpose. The literal <Document> tag must stay as it is: the test of refused documents
// searches for it to splice in another placemark.
std::string Document(const std::string& body) {
  return "<?xml version='1.0' encoding='UTF-8'?><kml xmlns='http://www.opengis.net/kml/2.2'><Document>" + body +
         "</Document></kml>";
}

// What is passed as `inside` comes before the geometry, so names, style links and extended data
// are met before the point. The coordinates are raw text too, which lets a test hand in malformed
// numbers such as "1,north".
std::string PointPlacemark(const std::string& inside, const char* coordinates = "8.5,49.5") {
  return "<Placemark>" + inside + "<Point><coordinates>" + coordinates + "</coordinates></Point></Placemark>";
}

// The point in map units of a longitude and latitude.
Point KmlMapPoint(double longitude, double latitude) {
  // Longitude is x and latitude is y, the same order as in KML text. The result is rounded to
  // whole map units, so a point read from the same degrees can be compared for equality and not
  // just for nearness.
  return RoundedPoint(WebMercatorProjection()->Project(PointFP(longitude, latitude)));
}

// Expects longitude and latitude pairs (with altitudes after each when
// `withAltitude`) within a millionth of a degree of the expected points.
void ExpectDegrees(const std::vector<double>& numbers, const std::vector<PointFP>& expected, bool withAltitude) {
  // The numbers lie in one flat list, so point i starts at i * step. With altitudes, five points
  // need 15 numbers and point 2 starts at index 6; the altitude at index 8 is stepped over without
  // being compared.
  const size_t step = withAltitude ? 3 : 2;
  // Guards the indexing below. A fatal assertion in a helper leaves just this helper, so the
  // calling test goes on after a wrong count.
  ASSERT_EQ(numbers.size(), expected.size() * step);
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_NEAR(numbers[i * step], expected[i].x, 1e-6) << "point " << i;
    EXPECT_NEAR(numbers[i * step + 1], expected[i].y, 1e-6) << "point " << i;
  }
}

// The text of the coordinates element after the first `open` in the KML.
std::string_view CoordinatesAfter(const std::string& kml, const std::string& open) {
  // Searching starts at the given tag and not at the top of the text, so the coordinates of
  // earlier placemarks are passed over. A tag that is absent gives an empty view, which then fails
  // the count in ExpectDegrees.
  const size_t at = kml.find(open);
  if (at == std::string::npos) return {};
  // 13 is the length of "<coordinates>", so `start` is the first character of the content.
  const size_t start = kml.find("<coordinates>", at) + 13;
  // The view points into `kml`, so that string must outlive the result.
  return std::string_view(kml).substr(start, kml.find("</coordinates>", start) - start);
}

// The rings of the sample's lake as KML has them: closed, the hole turned
// round.
const std::vector<PointFP> KLakeOuter = {{8.60, 49.30}, {8.64, 49.30}, {8.64, 49.33}, {8.60, 49.33}, {8.60, 49.30}};
// Both rings run anticlockwise when longitude grows to the right and latitude upwards: this one
// climbs its eastern side from 49.31 to 49.32, goes west along the top and comes back. Four
// corners make five entries, because the first point is repeated to close the ring.
const std::vector<PointFP> KLakeHole = {{8.62, 49.31}, {8.62, 49.32}, {8.61, 49.32}, {8.61, 49.31}, {8.62, 49.31}};

// The shortest decimal form that reads back to the same double.
std::string Shortest(double value) {
  // 32 characters are enough, since the shortest form of a double takes at most 24. to_chars
  // writes no terminating zero, so the string is built from the range up to the returned end. It
  // also ignores the locale, unlike the printf family.
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

// Compares the complete text, so a change in order, quoting or line breaks shows up here. The
// layer name does double duty: it is the id of the style and the target of the placemark's
// styleUrl.
TEST(KmlTest, WritesADocumentWithItsStylesAndPlacemarks) {
  auto db = NewUserMap("Pins");
  // Filled in by the insertion below; the expected text needs it for the id of the Point element.
  uint64_t id = 0;
  const Point point = KmlMapPoint(8.5, 49.25);
  db->InsertPointMapObject(String("pushpin"), point, String("Home"), FeatureInfo(), id, false);
  // The expected degrees come from the stored point and not from 8.5 and 49.25. Rounding to whole
  // map units has already moved the point a little, and the writer can only give back what the map
  // holds.
  const PointFP degrees = WebMercatorProjection()->Inverse(PointFP(point.x, point.y));
  EXPECT_EQ(Kml(*db),
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<kml xmlns='http://www.opengis.net/kml/2.2'>\n"
            "<Document>\n"
            "<name>Pins</name>"
            "<Style id='pushpin'>\n"
            "<LineStyle><color>80C0C0C0</color><width>2</width></LineStyle>\n"
            "<PolyStyle><color>80808080</color></PolyStyle>\n"
            "</Style>\n"
            "<Placemark>\n"
            "<styleUrl>#pushpin</styleUrl>\n"
            "<name>Home</name>\n"
            "<Point id='" +
                std::to_string(id) +
                "'>\n"
                "<coordinates>" +
                Shortest(degrees.x) + "," + Shortest(degrees.y) +
                ",0 </coordinates>\n"
                "</Point>\n"
                "</Placemark>\n"
                "</Document>\n"
                "</kml>\n");
}

// Checks the parts of a larger document by searching it, where the test above compares everything.
// The sample supplies the cases: a route in two pieces, a polygon with a hole, and texts with
// characters that XML reserves.
TEST(KmlTest, WritesALineOfTwoContoursAsOneMultiGeometryAndHolesTheOtherWayRound) {
  auto db = NewUserMap();
  AddSampleUserData(*db);
  const std::string kml = Kml(*db);
  // The two contours of the route: one placemark with one Type item and a
  // MultiGeometry of two line strings carrying the object's id.
  const size_t multi = kml.find("<MultiGeometry id='");
  // Must stop the test when nothing is found, because the position is the base of the searches and
  // substrings that follow.
  ASSERT_NE(multi, std::string::npos);
  // Searches backwards from the geometry, which finds the opening tag of the placemark around it
  // and not that of an earlier object.
  const size_t placemark = kml.rfind("<Placemark>", multi);
  // The closing tags are matched as a pair, so this also shows that the geometry is the last thing
  // in its placemark.
  const size_t end = kml.find("</MultiGeometry>\n</Placemark>", multi);
  ASSERT_NE(end, std::string::npos);
  // The part between the opening of the placemark and its geometry, where the extended data
  // belongs.
  const std::string route = kml.substr(placemark, multi - placemark);
  EXPECT_NE(route.find("<Data name='Type'><value>5</value></Data>"), std::string::npos);
  // A value with a dash is no plain sub-type: the test of layers and sub-types below sees "7-1"
  // come back as an ordinary attribute. Numbering the contours in this way would therefore change
  // what a reader gets.
  EXPECT_EQ(kml.find("<value>5-"), std::string::npos);
  const std::string inside = kml.substr(multi, end - multi);
  size_t strings = 0;
  for (size_t at = inside.find("<LineString>"); at != std::string::npos; at = inside.find("<LineString>", at + 1))
    strings++;
  EXPECT_EQ(strings, 2u);
  // Every id of the document is its own.
  std::set<std::string> ids;
  // Counts each occurrence while the set keeps distinct values, so the two sizes differ as soon as
  // one id is used twice. The ids of styles are included, since the search is for the attribute
  // and not for an element.
  size_t idCount = 0;
  for (size_t at = kml.find(" id='"); at != std::string::npos; at = kml.find(" id='", at + 1)) {
    // 5 is the length of " id='", leading space included. The space keeps attributes whose names
    // merely end in "id" out of the count.
    const size_t from = at + 5;
    ids.insert(kml.substr(from, kml.find('\'', from) - from));
    idCount++;
  }
  EXPECT_EQ(ids.size(), idCount);
  // Roads carry no sub-type.
  EXPECT_EQ(kml.find("<Data name='Type'><value>0"), std::string::npos);
  // The hole, drawn clockwise, is written the other way round, from its
  // last point.
  ExpectDegrees(NumbersInText(CoordinatesAfter(kml, "<outerBoundaryIs>")), KLakeOuter, true);
  // A wrong direction or another starting corner fails here even when the shape is the same,
  // because points are compared one by one in order.
  ExpectDegrees(NumbersInText(CoordinatesAfter(kml, "<innerBoundaryIs>")), KLakeHole, true);
  // Texts are escaped.
  EXPECT_NE(kml.find("<name>Mill &amp; &lt;Co&gt;</name>"), std::string::npos);
  EXPECT_NE(kml.find("<description>Drop &apos;here&apos;, &quot;now&quot; &amp; &lt;then&gt;</description>"),
            std::string::npos);
  // Within attribute data both kinds of quote are escaped as well as the ampersand and the angle
  // brackets.
  EXPECT_NE(kml.find("<Data name='kind'><value>a&amp;b&lt;c&gt;&apos;d&quot;e</value></Data>"), std::string::npos);
}

// Writes the sample, reads the text into a second map and compares the two states. The expected
// records are first adjusted for what KML does not carry over unchanged, so the remaining
// differences are real losses.
TEST(KmlTest, UserDataReadBackIntoTheSameLayersRingsAndAttributes) {
  auto db = NewUserMap("Sample");
  AddSampleUserData(*db);
  const TUserMapState original = UserMapState(*db);
  // A separate map, so that what is compared below can only have come through the KML text.
  auto read = NewUserMap();
  ASSERT_EQ(ReadKml(*read, Kml(*db)), KErrorNone);
  const TUserMapState state = UserMapState(*read);
  EXPECT_EQ(state.layers, original.layers);

  // A line of two contours comes back as one object.
  std::vector<TObjectRecord> expected = original.objects;
  // KML keeps the sub-type of a feature, not a road's information.
  for (TObjectRecord& record : expected)
    if (record.layer == "road") record.info = FeatureInfo().RawValue();
  // The attributes come back in the order the reader meets them: the
  // description first.
  for (TObjectRecord& record : expected)
    if (record.attributes.rfind("Mill", 0) == 0)
      record.attributes = "Mill & <Co>|desc=Drop 'here', \"now\" & <then>|kind=a&b<c>'d\"e";
  // Coordinates went from map units to degrees and back, which ends in rounding, so a difference
  // of one unit is allowed.
  ExpectSameObjects(expected, state.objects, KKmlTolerance, false);
}

// The longitudes 180 and -180 name the same meridian but lie at opposite ends of the map. A point
// that came back on the other side would be a whole world width away, far outside the tolerance.
TEST(KmlTest, PointsOnTheEdgeOfTheWorldReadBack) {
  auto db = NewUserMap();
  // The latitudes stay at 85 degrees because Web Mercator's square world ends slightly beyond
  // that, at about 85.05. The third longitude lies just inside the edge, where rounding could
  // carry it over.
  for (const PointFP& edge : {PointFP(180, 0), PointFP(-180, -85), PointFP(179.9999999, 85)}) {
    uint64_t id = 0;
    db->InsertPointMapObject(String("edge"), KmlMapPoint(edge.x, edge.y), String(), FeatureInfo(), id, false);
  }
  auto read = NewUserMap();
  ASSERT_EQ(ReadKml(*read, Kml(*db)), KErrorNone);
  ExpectSameObjects(UserMapState(*db).objects, UserMapState(*read).objects, KKmlTolerance, false);
}

// A placemark without a style link takes the layer of the one before it, so "after road" lands in
// "road", while "first" has no predecessor and gets "kml". The link's fragment decides otherwise:
// "#road" is used without its surrounding white space, the msn_ylw-pushpin address gives
// "pushpin", and "other.kml#x" falls back to "kml", which "typed" then inherits.
TEST(KmlTest, PlacemarksFindTheirLayersSubTypesAndAttributes) {
  auto db = NewUserMap();
  ASSERT_EQ(ReadKml(*db, Document(PointPlacemark("<name>first</name>") +
                                  PointPlacemark("<styleUrl>\n  #road\n</styleUrl><name>road</name>") +
                                  PointPlacemark("<name>after road</name>") +
                                  PointPlacemark("<styleUrl>http://maps/icons.kml#msn_ylw-pushpin</styleUrl>"
                                                 "<name>pin</name>") +
                                  PointPlacemark("<styleUrl>other.kml#x</styleUrl><name>no layer</name>") +
                                  PointPlacemark("<name>typed</name><ExtendedData><Data name='Type'><value>7</value>"
                                                 "</Data><Data name='Type'><value>7-1</value></Data>"
                                                 "<Data name='Type'><value>4000</value></Data>"
                                                 "<Data name='empty'><value></value></Data>"
                                                 "<Data name='note'><value>a<b>c</b></value></Data></ExtendedData>"))),
            KErrorNone);
  std::vector<std::string> described;
  // The objects come grouped by layer, in the order the layers first appeared, which is why the
  // list below is not in document order.
  for (const TObjectRecord& record : UserMapState(*db).objects)
    described.push_back(record.layer + ": " + record.attributes + " " + std::to_string(record.info >> 21));
  // For "typed" the first Type item, 7, becomes the sub-type, read here from the bits of the
  // information above the lowest 21. The items 7-1 and 4000 stay attributes, the empty item is
  // dropped, and the text inside the nested element joins its parent's, so the note reads "ac".
  EXPECT_EQ(described,
            (std::vector<std::string>{"kml: first 0", "kml: no layer 0", "kml: typed|Type=7-1|Type=4000|note=ac 7",
                                      "road: road 0", "road: after road 0", "pushpin: pin 0"}));
}

TEST(KmlTest, ReadsCoordinatesOfEveryForm) {
  struct TCase {
    const char* coordinates;
    std::vector<Point> points;
  };
  // The first case mixes a point with an altitude and one without; the altitude is dropped. The
  // second has tabs and both kinds of line end as separators, and exponents: 4e-1 is 0.4 and 5E+1
  // is 50. The third takes the limits of longitude themselves.
  const TCase cases[] = {
      {"1,2,3 4,5", {KmlMapPoint(1, 2), KmlMapPoint(4, 5)}},
      {"\n\t 1.5,-2.25\r\n4e-1,5E+1,7\n", {KmlMapPoint(1.5, -2.25), KmlMapPoint(0.4, 50)}},
      {"-180,-85 180,85", {KmlMapPoint(-180, -85), KmlMapPoint(180, 85)}},
  };
  for (const TCase& c : cases) {
    auto db = NewUserMap();
    ASSERT_EQ(ReadKml(*db, Document("<Placemark><LineString><coordinates>" + std::string(c.coordinates) +
                                    "</coordinates></LineString></Placemark>")),
              KErrorNone)
        << c.coordinates;
    const TUserMapState state = UserMapState(*db);
    ASSERT_EQ(state.objects.size(), 1u);
    // Exact equality works because both sides use the same projection and the same rounding.
    EXPECT_EQ(state.objects[0].contours[0], c.points) << c.coordinates;
  }

  // The same under a locale that writes a decimal comma.
  TNumericLocale german("de_DE.UTF-8");
  // Without the locale the rest would run with a decimal point and prove nothing, so its absence
  // is a failure.
  ASSERT_TRUE(german.Set()) << "the locale de_DE.UTF-8 is missing; scripts/setup.sh installs locales-all";
  auto db = NewUserMap();
  // Number parsing that follows the locale would stop at the point in "8.75" and yield 8.
  ASSERT_EQ(ReadKml(*db, Document(PointPlacemark("", "8.75,49.5"))), KErrorNone);
  EXPECT_EQ(UserMapState(*db).objects.at(0).contours[0][0], KmlMapPoint(8.75, 49.5));
}

// Each case is read into a map that already holds data, and the full state is compared before and
// after. An implementation that inserts while it parses would fail here, since a valid placemark
// precedes the bad one.
TEST(KmlTest, RefusesBadDocumentsAndLeavesTheMapAsItWas) {
  const std::string good = PointPlacemark("<name>good</name>");
  struct TCase {
    const char* name;
    std::string text;
    // Zero stands for an XML error whose exact code does not matter, just that it lies in the
    // range of XML codes.
    uint32_t code;
  };
  // Wrong structure and unreadable or out-of-range numbers count as corrupt. A placemark without
  // geometry is unimplemented instead, and coordinates of nothing but white space are an invalid
  // argument.
  const TCase cases[] = {
      {"placemark in placemark", Document("<Placemark>" + good + "</Placemark>"), KErrorCorrupt},
      {"point outside a placemark", Document("<Point><coordinates>1,2</coordinates></Point>"), KErrorCorrupt},
      {"second document", Document("<Document></Document>"), KErrorCorrupt},
      {"data outside extended data", Document(PointPlacemark("<Data name='a'><value>b</value></Data>")), KErrorCorrupt},
      {"ring outside a boundary",
       Document("<Placemark><Polygon><LinearRing><coordinates>1,2 3,4 5,1</coordinates></LinearRing></Polygon>"
                "</Placemark>"),
       KErrorCorrupt},
      {"boundary in boundary",
       Document("<Placemark><Polygon><outerBoundaryIs><innerBoundaryIs/></outerBoundaryIs></Polygon></Placemark>"),
       KErrorCorrupt},
      {"latitude beyond 90", Document(PointPlacemark("", "1,90.5")), KErrorCorrupt},
      {"longitude beyond 180", Document(PointPlacemark("", "-180.001,1")), KErrorCorrupt},
      {"infinite", Document(PointPlacemark("", "1,1e999")), KErrorCorrupt},
      {"not a number", Document(PointPlacemark("", "1,north")), KErrorCorrupt},
      {"one number", Document(PointPlacemark("", "1")), KErrorCorrupt},
      {"empty number", Document(PointPlacemark("", ",2")), KErrorCorrupt},
      {"no geometry", Document("<Placemark><name>x</name></Placemark>"), KErrorUnimplemented},
      {"empty coordinates", Document(PointPlacemark("", " \n ")), KErrorInvalidArgument},
      {"not XML", Document("<Placemark>"), 0},
  };
  for (const TCase& c : cases) {
    auto db = NewUserMap();
    // Starting from a filled map shows that the old contents survive, which an empty map could
    // not.
    AddSampleUserData(*db);
    const TUserMapState before = UserMapState(*db);
    // The bad placemark follows a good one, which must not be taken in.
    std::string text = c.text;
    // 10 is the length of "<Document>", so the good placemark becomes the first child of the outer
    // document, also in the case that has a second one inside.
    text.insert(text.find("<Document>") + 10, good);
    const uint32_t code = ReadKml(*db, text);
    if (c.code == 0)
      EXPECT_TRUE(code >= KErrorXmlBase && code <= KErrorXmlLast) << c.name << ": " << code;
    else
      EXPECT_EQ(code, c.code) << c.name;
    // The state includes the layers. The good placemark has no style link and would create the
    // layer "kml", so even a layer left behind without objects is noticed.
    EXPECT_EQ(UserMapState(*db), before) << c.name;
  }

  // Writing and reading need a projection.
  CMemoryMapDataBase noProjection;
  MemoryOutputStream stream;
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { noProjection.WriteKml(stream); }), KErrorNoProjection);
  // The missing projection is noticed before the first byte goes out, so a caller is not left with
  // half a document.
  EXPECT_TRUE(stream.Bytes().empty());
  // The document itself is valid, which leaves the projection as the reason for the refusal.
  EXPECT_EQ(ReadKml(noProjection, Document(good)), KErrorNoProjection);
}

TEST(KmlTest, GdalSampleFilesGiveTheirCodesAndInsertNothing) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "gpx_kml/gdal");
  const std::pair<const char*, uint32_t> cases[] = {
      {"gx_track_without_when.kml", KErrorUnimplemented},
      {"kml_with_space_content_in_coordinates.kml", KErrorInvalidArgument}};
  for (const auto& [file, code] : cases) {
    auto db = NewUserMap();
    EXPECT_EQ(ReadKml(*db, ReadFileBytes(folder + "/" + file)), code) << file;
    EXPECT_TRUE(db->IsEmpty()) << file;
    // Looks at layers as well as objects, because a failed read could leave an empty layer behind.
    EXPECT_EQ(db->Layers(), 0u) << file;
  }
}

// Lets an independent reader judge the output, so a mistake shared by the writer and the reader
// here does not go unseen.
TEST(KmlTest, GdalReadsTheWrittenDocument) {
  VELDSPIRE_REQUIRE_TOOL("ogrinfo");
  auto db = NewUserMap("Sample");
  AddSampleUserData(*db);
  TempFile file(Kml(*db));
  // GDAL's own KML reader (not the one over libkml), in the C locale.
  std::istringstream output(
      CommandOutput("LC_ALL=C ogrinfo -ro -al -q --config OGR_SKIP LIBKML '" + file.Path() + "' 2>&1"));
  // Name and numbers of each feature, in the order ogrinfo prints them. A feature without a name
  // line keeps an empty name, as two of the expected entries do.
  std::vector<std::pair<std::string, std::vector<double>>> features;
  std::string line;
  while (std::getline(output, line)) {
    if (line.rfind("OGRFeature(", 0) == 0) features.emplace_back();
    // Lines before the first feature belong to none, and back() on an empty vector would be
    // undefined.
    if (features.empty()) continue;
    // 18 is the length of "  Name (String) = ", so what remains is the name itself.
    if (line.rfind("  Name (String) = ", 0) == 0) features.back().first = line.substr(18);
    if (line.rfind("  POINT", 0) == 0 || line.rfind("  LINESTRING", 0) == 0 || line.rfind("  POLYGON", 0) == 0 ||
        line.rfind("  MULTILINESTRING", 0) == 0)
      features.back().second = NumbersInText(line);
  }
  // ogrinfo prints the rings of a polygon on one line, so its numbers arrive as one list: five
  // outer points, then five of the hole.
  std::vector<PointFP> lake = KLakeOuter;
  lake.insert(lake.end(), KLakeHole.begin(), KLakeHole.end());
  const std::pair<const char*, std::vector<PointFP>> expected[] = {
      {"Mill & <Co>", {{8.6934, 49.4122}}},
      {"", {{8.7001, 49.4099}}},
      {"Track 1", {{8.68, 49.40}, {8.69, 49.405}, {8.70, 49.41}, {8.71, 49.42}, {8.72, 49.425}}},
      {"Hauptstraße", {{8.66, 49.39}, {8.67, 49.395}}},
      {"Lake", lake},
      {"", {{8.50, 49.20}, {8.52, 49.20}, {8.51, 49.22}, {8.50, 49.20}}},
  };
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(features.size(), std::size(expected));
  for (size_t i = 0; i < features.size(); i++) {
    SCOPED_TRACE("feature " + std::to_string(i));
    EXPECT_EQ(features[i].first, expected[i].first);
    // Altitudes are expected, because the writer adds a zero to each point and GDAL prints it.
    ExpectDegrees(features[i].second, expected[i].second, true);
  }
}
