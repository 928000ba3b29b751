// The GPX reader: its rules on small documents, coordinates under any
// locale, refused input (deep nesting, bad coordinates, broken XML), the
// map objects it inserts, and every shared GPX file against what GDAL's
// GPX driver reads from it.
#include "import/veldspire_gpx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_user_data_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The reader calls and the expected points both go through this one projection, so exact
// comparison of map points is fair: the same degrees give the same rounded units on both sides.
const Projection& Mercator() { return *WebMercatorProjection(); }

// Takes longitude first, the reverse of the order the documents below write their attributes in:
// lat='49.5' lon='8.25' is expected as GpxMapPoint(8.25, 49.5). Swapping the two still compiles,
// so keep an eye on it when adding cases.
Point GpxMapPoint(double longitude, double latitude) {
  return RoundedPoint(Mercator().Project(PointFP(longitude, latitude)));
}

// Turns the outcome of a read into an error code, KErrorNone for success, so tests can compare it
// directly. The location is copied out after a failed read too, which is when its byte offset is
// of interest.
uint32_t ReadText(CGpxData& data, const std::string& text, FileLocation* where = nullptr) {
  FileLocation location;
  const uint32_t code = VeldspireTest::ErrorOf([&] { ReadGpx(data, Mercator(), text, location); });
  if (where) *where = location;
  return code;
}

// The root declares no namespace, so each test built on this also relies on the reader accepting a
// plain gpx element. The prologue adds bytes before the body; a test that checks byte offsets has
// to build its text itself.
std::string Gpx(const std::string& body) { return "<?xml version='1.0'?>\n<gpx version='1.1'>" + body + "</gpx>"; }

std::vector<std::string> Names(const std::vector<CTrack>& tracks) {
  std::vector<std::string> names;
  for (const CTrack& track : tracks) names.push_back(track.name.CreateUtf8String());
  return names;
}

}  // namespace

TEST(GpxTest, ReadsWaypointsTracksAndRoutes) {
  CGpxData data;
  // Leftover entries stand in for an earlier read. The empty document after this must leave all
  // three lists empty, which holds only if the reader clears what it was given instead of
  // appending.
  data.waypoints.resize(3);
  ASSERT_EQ(ReadText(data, Gpx("")), KErrorNone);
  EXPECT_TRUE(data.waypoints.empty() && data.tracks.empty() && data.routes.empty());

  // Holds several traps: a name under metadata belongs to no item, a trkpt inside extensions is no
  // track point, a point repeated in a row stays, and both segments of a track run into one list.
  // The first track therefore has 3 + 3 = 6 points, with the one at 9, 9 left out.
  ASSERT_EQ(ReadText(data, Gpx("<metadata><name>not a point</name></metadata>"
                               "<wpt lat='49.5' lon='8.25'><ele>120</ele><name>Summit &amp; cross</name></wpt>"
                               "<wpt lat='-33.9' lon='151.2'/>"
                               "<trk><name> Morning </name><trkseg><trkpt lat='1' lon='2'/><trkpt lat='1' lon='2'/>"
                               "<trkpt lat='1.5' lon='2.5'/></trkseg><extensions><trkpt lat='9' lon='9'/></extensions>"
                               "<trkseg><trkpt lat='3' lon='4'><time>2020</time></trkpt><trkpt lat='5' lon='6'/>"
                               "<trkpt lat='7' lon='8'/></trkseg></trk>"
                               "<rte><name><![CDATA[Route <1>]]></name><rtept lat='10' lon='20'/>"
                               "<rtept lat='11' lon='21'/></rte>"
                               "<trk><trkseg/></trk>")),
            KErrorNone);
  ASSERT_EQ(data.waypoints.size(), 2u);
  EXPECT_EQ(data.waypoints[0].point, GpxMapPoint(8.25, 49.5));
  EXPECT_EQ(data.waypoints[0].name, String("Summit & cross"));
  EXPECT_EQ(data.waypoints[1].point, GpxMapPoint(151.2, -33.9));
  EXPECT_TRUE(data.waypoints[1].name.IsEmpty());
  // The blanks around "Morning" are part of the name, as the reader trims nothing. The second
  // track has neither name nor points and is still listed here; only inserting into a map drops
  // it.
  EXPECT_EQ(Names(data.tracks), (std::vector<std::string>{" Morning ", ""}));
  EXPECT_EQ(data.tracks[0].points, (std::vector<Point>{GpxMapPoint(2, 1), GpxMapPoint(2, 1), GpxMapPoint(2.5, 1.5),
                                                       GpxMapPoint(4, 3), GpxMapPoint(6, 5), GpxMapPoint(8, 7)}));
  EXPECT_TRUE(data.tracks[1].points.empty());
  // CDATA text is taken literally, so "<1>" is part of the name and not markup, while the waypoint
  // above had its &amp; entity decoded.
  EXPECT_EQ(Names(data.routes), (std::vector<std::string>{"Route <1>"}));
  EXPECT_EQ(data.routes[0].points, (std::vector<Point>{GpxMapPoint(20, 10), GpxMapPoint(21, 11)}));

  // A byte-order mark changes nothing.
  CGpxData marked;
  ASSERT_EQ(ReadText(marked, "\xEF\xBB\xBF" + Gpx("<wpt lat='1' lon='2'><name>x</name></wpt>")), KErrorNone);
  ASSERT_EQ(marked.waypoints.size(), 1u);
  EXPECT_EQ(marked.waypoints[0].point, GpxMapPoint(2, 1));
}

TEST(GpxTest, ReadsCoordinatesAsTheCLocaleDoesUnderAnyLocale) {
  struct TCase {
    const char* lat;
    const char* lon;
    Point point;
  };
  // A coordinate is the number its text starts with: blanks and a plus sign in front are skipped,
  // "12abc" gives 12, and text with no number, such as "north" or an empty value, gives 0 and is
  // no error. The expected points are worked out here, before any locale is switched.
  const TCase cases[] = {
      {"49.5", "8.125", GpxMapPoint(8.125, 49.5)},
      {" +49.50 ", "-8.1e0", GpxMapPoint(-8.1, 49.5)},
      {"north", "8", GpxMapPoint(8, 0)},
      {"12abc", ".5", GpxMapPoint(0.5, 12)},
      {"", "1E1", GpxMapPoint(10, 0)},
      {"-0", "180", GpxMapPoint(180, 0)},
  };
  // German numerals use a comma for the decimal point. A conversion that followed the locale would
  // stop at the '.' of "49.5" and give 49, so the same cases must hold under both locales.
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    TNumericLocale numeric(locale);
    ASSERT_TRUE(numeric.Set()) << "the locale " << locale << " is missing; scripts/setup.sh installs locales-all";
    for (const TCase& c : cases) {
      CGpxData data;
      ASSERT_EQ(ReadText(data, Gpx(std::string("<wpt lat='") + c.lat + "' lon='" + c.lon + "'/>")), KErrorNone)
          << c.lat << " " << c.lon;
      EXPECT_EQ(data.waypoints.at(0).point, c.point) << locale << ": " << c.lat << " " << c.lon;
    }
  }
}

TEST(GpxTest, RefusesWhatItCannotRead) {
  struct TCase {
    const char* name;
    std::string text;
    uint32_t code;
  };
  // Input with no bytes has a code of its own; the rest counts as corrupt. A missing lat or lon is
  // refused, although one that is present without a number reads as 0. 1e400 overflows a double
  // and is refused too, as are values outside 90 and 180 degrees. A prefixed root is refused even
  // with the prefix bound to the GPX namespace.
  const TCase cases[] = {
      {"empty", "", KErrorInvalidArgument},
      {"another document element", "<kml><wpt lat='1' lon='2'/></kml>", KErrorCorrupt},
      {"prefixed document element", "<g:gpx xmlns:g='http://www.topografix.com/GPX/1/1'/>", KErrorCorrupt},
      {"waypoint without lon", Gpx("<wpt lat='1'/>"), KErrorCorrupt},
      {"track point without lon", Gpx("<trk><trkseg><trkpt lat='1' lon='2'/><trkpt lat='1'/></trkseg></trk>"),
       KErrorCorrupt},
      {"route point without lat", Gpx("<rte><rtept lon='1'/></rte>"), KErrorCorrupt},
      {"latitude beyond 90", Gpx("<wpt lat='90.01' lon='1'/>"), KErrorCorrupt},
      {"longitude beyond -180", Gpx("<wpt lat='1' lon='-181'/>"), KErrorCorrupt},
      {"infinite", Gpx("<wpt lat='1e400' lon='1'/>"), KErrorCorrupt},
      {"not closed", Gpx("<wpt lat='1' lon='2'>"), KErrorCorrupt},
  };
  for (const TCase& c : cases) {
    CGpxData data;
    EXPECT_EQ(ReadText(data, c.text), c.code) << c.name;
  }

  // Broken XML: the location holds the byte offset of the error.
  CGpxData data;
  FileLocation location;
  // The waypoint is still open when </gpx> comes, so the error lies in that end tag. The tag
  // starts at byte 26 of 32, and the byte-order mark counts as well, which makes the accepted
  // range 29 to 35. The range leaves open where within the tag the parser notices the mismatch.
  const std::string broken = "<gpx><wpt lat='1' lon='2'></gpx>";
  ASSERT_EQ(ReadText(data, "\xEF\xBB\xBF" + broken, &location), KErrorCorrupt);
  // Line and column stay at -1: for broken XML the byte offset alone tells the place.
  EXPECT_EQ(location.lineNumber, -1);
  EXPECT_EQ(location.columnNumber, -1);
  EXPECT_GE(location.byteIndex, 3 + int64_t(broken.find("</gpx>")));
  EXPECT_LE(location.byteIndex, 3 + int64_t(broken.size()));
}

TEST(GpxTest, RefusesDeepNesting) {
  // The loops start at 1 because the gpx element is itself the first level: a depth of 3 gives gpx
  // and two nested elements. The opening tag may carry attributes; in "<e a='>'>" the quoted '>'
  // does not end the tag, and a level count that thought so would go wrong.
  auto nested = [](size_t depth, const char* open, const char* close) {
    std::string text = "<gpx>";
    for (size_t i = 1; i < depth; i++) text += open;
    text += "<wpt lat='1' lon='2'/>";
    for (size_t i = 1; i < depth; i++) text += close;
    return text + "</gpx>";
  };
  CGpxData data;
  // Deep, but within the limit (the empty waypoint opens no level).
  EXPECT_EQ(ReadText(data, nested(KMaxGpxNesting, "<e a='>'>", "</e>")), KErrorNone);
  EXPECT_EQ(ReadText(data, nested(KMaxGpxNesting + 1, "<e>", "</e>")), KErrorCorrupt);
  // A million levels are refused as well, without running out of stack.
  EXPECT_EQ(ReadText(data, nested(1000000, "<e>", "</e>")), KErrorCorrupt);
  // What only looks like elements opens no level.
  std::string decoys = "<!DOCTYPE gpx [<!ELEMENT a ANY>]><gpx>";
  // None of these pieces leaves an element open: a comment, a processing instruction, CDATA and an
  // empty element with a tag in its attribute. Were one of them counted as a level, the count
  // would never come down again and would add up over the 2000 rounds.
  for (size_t i = 0; i < 2000; i++) decoys += "<!-- <e> --><?pi <e>?><![CDATA[<e>]]><e a=\"<e>\"/>";
  EXPECT_EQ(ReadText(data, decoys + "</gpx>"), KErrorNone);
}

namespace {

// A memory stream that reports a length of its own (0: none), as a stream
// whose length is unknown or wrong would.
class TMisreportingStream final : public MemoryInputStream {
 public:
  // The reported length is free of the real one, which still goes to the base class with the
  // bytes.
  TMisreportingStream(const std::string& bytes, int64_t reported)
      : MemoryInputStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), m_reported(reported) {}
  // Only the stated length is changed. Reading stays with the base class, so the stream still
  // delivers its whole text whatever it claims.
  int64_t StreamLength() const override { return m_reported; }

 private:
  int64_t m_reported;
};

}  // namespace

// The text is read into memory of the reader's own, sized from the stream's
// length and grown where the stream holds more than it said; a text of
// more than one huge page gives what the same text gives.
TEST(GpxTest, ReadsStreamsOfAnyReportedLength) {
  std::string body = "<wpt lat='1' lon='2'><name>w</name></wpt><trk><name>t</name><trkseg>";
  // Each point has its own coordinates, so a block lost, doubled or put in the wrong place while
  // the buffer grows shows up in the comparison. A line takes 94 bytes, about 2.8 million in all.
  for (int i = 0; i < 30000; i++)
    body += "<trkpt lat='" + std::to_string(49 + i * 1e-5) + "' lon='" + std::to_string(8 + i * 2e-5) +
            "'><ele>100</ele><time>2024-05-01T00:00:00Z</time></trkpt>\n";
  body += "</trkseg></trk>";
  const std::string text = "\xEF\xBB\xBF" + Gpx(body);
  // 2 << 20 is 2097152 bytes, one huge page of 2 MiB. The check keeps the test meaningful if
  // somebody shortens the document.
  ASSERT_GT(text.size(), size_t{2} << 20);
  CGpxData expected;
  ASSERT_EQ(ReadText(expected, text), KErrorNone);
  ASSERT_EQ(expected.tracks.size(), 1u);
  ASSERT_EQ(expected.tracks[0].points.size(), 30000u);
  // The lengths are the true one, none, a negative one, and two that are too small, 100 bytes and
  // a third of the text. With the small ones the reader has to go on past the stated end. The
  // result expected comes from the overload that takes the text directly.
  for (const int64_t reported :
       {int64_t(text.size()), int64_t(0), int64_t(-1), int64_t(100), int64_t(text.size() / 3)}) {
    TMisreportingStream stream(text, reported);
    CGpxData data;
    FileLocation location;
    ASSERT_EQ(ErrorOf([&] { ReadGpx(data, Mercator(), stream, location); }), KErrorNone) << reported;
    ASSERT_EQ(data.waypoints.size(), 1u) << reported;
    EXPECT_EQ(data.waypoints[0].point, expected.waypoints[0].point) << reported;
    ASSERT_EQ(data.tracks.size(), 1u) << reported;
    EXPECT_EQ(data.tracks[0].name, expected.tracks[0].name) << reported;
    EXPECT_EQ(data.tracks[0].points, expected.tracks[0].points) << reported;
  }
}

TEST(GpxTest, InsertsItsItemsAsMapObjects) {
  auto db = NewUserMap();
  uint64_t id = 0;
  // An object that is there before the read must survive it. It takes index 0 in the state below,
  // so the GPX items start at index 1.
  db->InsertPointMapObject(String("pushpin"), Point(1, 1), String("mine"), FeatureInfo(), id, false);
  const std::string text =
      Gpx("<wpt lat='49' lon='8'/><wpt lat='50' lon='9'><name>B</name></wpt>"
          "<trk><name>T</name><trkseg><trkpt lat='1' lon='1'/><trkpt lat='1' lon='1'/><trkpt lat='2' lon='2'/>"
          "</trkseg><trkseg><trkpt lat='3' lon='3'/></trkseg></trk><trk><name>empty</name></trk>"
          "<rte><name>R</name><rtept lat='5' lon='5'/><rtept lat='6' lon='6'/></rte>");
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Ten bytes in, the text continues in the middle of the XML declaration, at "ion='1.0'". The
  // read can succeed only if the database goes back to the start of the stream first.
  stream.Seek(10);
  FileLocation location;
  db->ReadGpx(stream, location);

  // The feature word an inserted item should carry: the type looked up by its name, with the level
  // field set to 4. Comparing raw values also catches any other field being set.
  auto info = [](const char* type) {
    FeatureInfo word(FeatureTypeFromName(String(type)));
    word.SetField(FeatureInfo::Field::Level, 4);
    return word.RawValue();
  };
  const TUserMapState state = UserMapState(*db);
  // The existing layer stays first, and each kind of item gets its own layer, in the order
  // waypoints, tracks, routes.
  EXPECT_EQ(state.layers, (std::vector<std::string>{"pushpin", "gpx/wpt", "gpx/trk", "gpx/rte"}));
  // The track without points has nothing to show.
  ASSERT_EQ(state.objects.size(), 5u);
  const TObjectRecord& waypoint = state.objects[1];
  EXPECT_EQ(waypoint.attributes, "");
  EXPECT_EQ(waypoint.type, int32_t(MapObjectType::Point));
  EXPECT_EQ(waypoint.info, info("waypoint"));
  EXPECT_EQ(waypoint.contours, (std::vector<std::vector<Point>>{{GpxMapPoint(8, 49)}}));
  EXPECT_EQ(state.objects[2].attributes, "B");
  const TObjectRecord& track = state.objects[3];
  EXPECT_EQ(track.attributes, "T");
  EXPECT_EQ(track.info, info("trackpoint"));
  // The track becomes a single contour across both segments, and the repeated point at 1, 1 is
  // kept once. CGpxData holds such repeats, so they are dropped on the way into the map.
  EXPECT_EQ(track.contours,
            (std::vector<std::vector<Point>>{{GpxMapPoint(1, 1), GpxMapPoint(2, 2), GpxMapPoint(3, 3)}}));
  EXPECT_EQ(state.objects[4].info, info("route"));
  EXPECT_EQ(state.objects[4].contours.at(0).size(), 2u);

  // A failed read inserts nothing.
  const std::string bad = Gpx("<wpt lat='1' lon='1'/><trk><trkseg><trkpt lat='1'/></trkseg></trk>");
  // The waypoint is valid and comes before the track point that lacks its lon. Finding the state
  // unchanged shows that nothing is inserted until the whole document has been read.
  MemoryInputStream badStream(reinterpret_cast<const uint8_t*>(bad.data()), bad.size());
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { db->ReadGpx(badStream, location); }), KErrorCorrupt);
  EXPECT_EQ(UserMapState(*db), state);

  // A database that cannot be written reads nothing.
  FixtureMapDataBase readOnly(WebMercatorProjection(), {});
  MemoryInputStream again(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The same text was read without error above, so the code can only come from the database
  // refusing to be written.
  EXPECT_EQ(VeldspireTest::ErrorOf([&] { readOnly.ReadGpx(again, location); }), KErrorReadOnlyMapDataBase);
}

namespace {

// What GDAL's GPX driver reads from a file: for each of its layers
// "waypoints", "routes" and "tracks" the features' names and points
// (longitude, latitude), the segments of a track one after another.
struct TGdalItem {
  // Stays empty when ogrinfo prints no name line for the feature, which matches the empty name our
  // reader gives an unnamed item.
  std::string name;
  std::vector<PointFP> points;
};
using TGdalLayers = std::map<std::string, std::vector<TGdalItem>>;

// Works through ogrinfo's printed text line by line: a feature line opens an item, and the name
// and geometry lines after it fill that item. Error output is discarded, so a failed run looks
// like a file without features; the caller has to tell the two apart.
TGdalLayers GdalGpx(const std::string& path) {
  TGdalLayers layers;
  std::istringstream output(
      CommandOutput("LC_ALL=C ogrinfo -ro -al -q '" + path + "' waypoints routes tracks 2>/dev/null"));
  std::string line;
  TGdalItem* item = nullptr;
  while (std::getline(output, line)) {
    if (line.rfind("OGRFeature(", 0) == 0) {
      // The prefix "OGRFeature(" is 11 characters long, so "OGRFeature(waypoints):0" gives
      // "waypoints".
      const std::string layer = line.substr(11, line.find(')') - 11);
      // Growing the vector may move its earlier items, but the pointer is renewed with every
      // feature and so always refers to the newest one.
      item = &layers[layer].emplace_back();
    } else if (item && line.rfind("  name (String) = ", 0) == 0) {
      item->name = line.substr(18);
    } else if (item && (line.rfind("  POINT", 0) == 0 || line.rfind("  LINESTRING", 0) == 0 ||
                        line.rfind("  MULTILINESTRING", 0) == 0)) {
      // Collects the numbers of the geometry and skips keywords, brackets and commas, which is
      // what joins the segments of a MULTILINESTRING into one list. std::from_chars ignores the
      // locale. Where it fails, as on a lone '-', the scan moves on by one character.
      std::vector<double> numbers;
      const char* p = line.data();
      const char* end = p + line.size();
      while (p < end) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
          double value = 0;
          const auto read = std::from_chars(p, end, value);
          if (read.ec == std::errc()) {
            numbers.push_back(value);
            p = read.ptr;
            continue;
          }
        }
        p++;
      }
      // Expects two numbers a point, longitude first: "POINT (8.25 49.5)" gives one point. A third
      // coordinate would shift every pair after it.
      for (size_t i = 0; i + 1 < numbers.size(); i += 2) item->points.emplace_back(numbers[i], numbers[i + 1]);
    }
  }
  return layers;
}

void ExpectSameAsGdal(const std::string& file, const std::vector<TGdalItem>& gdal,
                      const std::vector<std::pair<std::string, std::vector<Point>>>& ours, const char* layer) {
  // A failed ASSERT leaves only this helper, so the caller still goes on to compare the remaining
  // layers of the file.
  ASSERT_EQ(gdal.size(), ours.size()) << file << ": " << layer;
  for (size_t i = 0; i < gdal.size(); i++) {
    SCOPED_TRACE(file + ": " + layer + " " + std::to_string(i));
    EXPECT_EQ(ours[i].first, gdal[i].name);
    ASSERT_EQ(ours[i].second.size(), gdal[i].points.size());
    for (size_t j = 0; j < gdal[i].points.size(); j++) {
      const Point expected = GpxMapPoint(gdal[i].points[j].x, gdal[i].points[j].y);
      // GDAL's degrees arrive as printed decimals and are projected here, so rounding may fall one
      // map unit to either side. The difference is taken in 64 bits to leave room for coordinates
      // far apart.
      EXPECT_LE(std::abs(int64_t(expected.x) - ours[i].second[j].x), 1) << "point " << j;
      EXPECT_LE(std::abs(int64_t(expected.y) - ours[i].second[j].y), 1) << "point " << j;
    }
  }
}

}  // namespace

TEST(GpxTest, ReadsEverySharedFileAsGdalDoes) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "gpx_kml");
  VELDSPIRE_REQUIRE_TOOL("ogrinfo");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".gpx") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  // Guards against an incomplete data folder, with which the loop below would pass after comparing
  // little or nothing.
  ASSERT_GE(files.size(), 29u);

  size_t itemsCompared = 0;
  size_t pointsCompared = 0;
  for (const std::string& file : files) {
    // Not const, because the lookups by layer name below create an empty list for a layer GDAL did
    // not report. Our reader must then have found nothing of that kind either.
    TGdalLayers gdal = GdalGpx(file);
    for (const auto& [layer, items] : gdal) {
      // Counted once a file, before the locale loop, so the minimums at the end do not depend on
      // how many locales are tried.
      itemsCompared += items.size();
      for (const TGdalItem& item : items) pointsCompared += item.points.size();
    }
    // No layers at all from a file that contains a waypoint means that ogrinfo failed, not that
    // the file is empty.
    ASSERT_FALSE(gdal.empty() && ReadFileBytes(file).find("<wpt") != std::string::npos) << file;
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
      TNumericLocale numeric(locale);
      ASSERT_TRUE(numeric.Set()) << "the locale " << locale << " is missing; scripts/setup.sh installs locales-all";
      CGpxData data;
      ASSERT_EQ(ReadText(data, ReadFileBytes(file)), KErrorNone) << file;
      std::vector<std::pair<std::string, std::vector<Point>>> waypoints;
      for (const CWayPoint& w : data.waypoints) waypoints.push_back({w.name.CreateUtf8String(), {w.point}});
      auto lines = [](const std::vector<CTrack>& tracks) {
        std::vector<std::pair<std::string, std::vector<Point>>> result;
        for (const CTrack& t : tracks) result.push_back({t.name.CreateUtf8String(), t.points});
        return result;
      };
      ExpectSameAsGdal(file, gdal["waypoints"], waypoints, "waypoints");
      ExpectSameAsGdal(file, gdal["tracks"], lines(data.tracks), "tracks");
      ExpectSameAsGdal(file, gdal["routes"], lines(data.routes), "routes");

      // Into a map: an object for every item with points.
      auto db = NewUserMap();
      const std::string bytes = ReadFileBytes(file);
      MemoryInputStream fileStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      FileLocation location;
      ASSERT_EQ(VeldspireTest::ErrorOf([&] { db->ReadGpx(fileStream, location); }), KErrorNone) << file;
      // Each waypoint has its point and counts; a track or route adds 1 only if it has points,
      // since one without any leaves no object in the map.
      size_t items = data.waypoints.size();
      for (const CTrack& t : data.tracks) items += !t.points.empty();
      for (const CTrack& t : data.routes) items += !t.points.empty();
      EXPECT_EQ(db->MapObjectCount(), items) << file;
    }
  }
  // GDAL found what there is to compare.
  EXPECT_GE(itemsCompared, 120u);
  EXPECT_GE(pointsCompared, 2000u);
}
