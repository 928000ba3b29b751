/*
 * Checks how recorded tracks become GPX, first through the free writer function and then through
 * the framework that owns a track. The writer tests build a geometry by hand, serialise it and
 * compare text, or hand the file to gpsbabel and ogrinfo as independent readers. Point times
 * depend on the process time zone, so stamping and writing have to happen under the same scoped
 * zone. The framework tests start from a fresh instance and look at its empty track, its display
 * layer and its file output, including a write that fails part way.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_track.h"
#include "mapdata/veldspire_map_data.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_time_zone.h"

using namespace VeldspireCore;
using VeldspireTest::CommandOutput;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::LayerObjects;
using VeldspireTest::NewFramework;
using VeldspireTest::TempFile;

namespace {

std::string TrackTestGpx(const GeneralGeometry<TrackPoint>& track) {
  MemoryOutputStream stream;
  WriteTrackAsXmlHelper(track, stream);
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// The assignment replaces the whole contour list, so an empty argument gives a track with no
// contour at all, which differs from a track with one empty contour.
GeneralGeometry<TrackPoint> TrackTestGeometry(std::vector<std::vector<TrackPoint>> segments) {
  GeneralGeometry<TrackPoint> track;
  track.coordType = CoordType::Degree;
  track.contours = std::move(segments);
  return track;
}

// Binary mode keeps the bytes as stored, so the result can be compared exactly. A file that cannot
// be opened reads as an empty string.
std::string TrackTestFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Seconds since 1970-01-01 00:00:00 local time of a UTC instant, as the
// engine stamps its fixes.
double TrackTestLocalEpochSeconds(std::time_t utc) {
  // mktime reads the current time zone, so a caller must set its scoped zone first. In Berlin,
  // local midnight of 1 January 1970 is -3600 in UTC seconds, so 1714564800 becomes 1714568400.
  // The offset is the one of January 1970, even for an instant in summer.
  std::tm epoch{};
  epoch.tm_year = 70;
  // Days of the month count from 1; a zero here would mean 31 December 1969.
  epoch.tm_mday = 1;
  // A negative value lets mktime work out from the zone's rules whether summer time applied.
  epoch.tm_isdst = -1;
  return double(utc - std::mktime(&epoch));
}

}  // namespace

// ---------------------------------------------------------------------------
// The GPX writer

TEST(TrackWriterTest, WritesOneTrackWithASegmentPerContour) {
  const std::string start =
      "<gpx creator='Veldspire' version='1.1' xmlns='http://www.topografix.com/GPX/1/1' "
      "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
      "xsi:schemaLocation='http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd'>\n";
  // Under UTC the local epoch is the Unix epoch, so the cases can give plain Unix seconds.
  VeldspireTest::TScopedTimeZone zone("UTC");
  struct Case {
    const char* name;
    // Points are given as longitude, latitude, time, while the output puts lat first. A time of 0
    // means no time and yields no time element.
    std::vector<std::vector<TrackPoint>> segments;
    std::string body;
  } cases[] = {
      {"one empty segment", {{}}, "<trkseg>\n</trkseg>\n"},
      {"no segment at all", {}, ""},
      {"points without time, ten digits",
       {{{9.5209876543219, 47.1412345678901, 0}, {-0.000012345678912, -89.5, 0}}},
       "<trkseg>\n<trkpt lat='47.14123457' lon='9.520987654'>\n</trkpt>\n"
       "<trkpt lat='-89.5' lon='-1.234567891e-05'>\n</trkpt>\n</trkseg>\n"},
      {"12:00:00 UTC on 1 May 2024, fractions truncated",
       {{{8, 50, 1714564800.75}}},
       "<trkseg>\n<trkpt lat='50' lon='8'>\n<time>2024-05-01T12:00:00Z</time>\n</trkpt>\n</trkseg>\n"},
      {"times that are no instant get no element",
       {{{1, 2, std::numeric_limits<double>::quiet_NaN()},
         {1, 2, std::numeric_limits<double>::infinity()},
         {1, 2, 1e300}}},
       "<trkseg>\n<trkpt lat='2' lon='1'>\n</trkpt>\n<trkpt lat='2' lon='1'>\n</trkpt>\n"
       "<trkpt lat='2' lon='1'>\n</trkpt>\n</trkseg>\n"},
      {"an empty segment between two",
       {{{1, 2, 0}}, {}, {{3, 4, 0}}},
       "<trkseg>\n<trkpt lat='2' lon='1'>\n</trkpt>\n</trkseg>\n<trkseg>\n</trkseg>\n"
       "<trkseg>\n<trkpt lat='4' lon='3'>\n</trkpt>\n</trkseg>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole document is compared, so a stray line or a changed digit count fails too.
    // Coordinates keep ten significant digits, not ten decimals: 47.1412345678901 becomes
    // 47.14123457.
    EXPECT_EQ(TrackTestGpx(TrackTestGeometry(c.segments)), start + "<trk>\n" + c.body + "</trk>\n</gpx>\n");
  }
}

TEST(TrackWriterTest, TimesAreLocalEpochSecondsWrittenAsUtc) {
  // 1 May 2024 12:00:00 UTC, stamped in local-epoch seconds in each zone.
  const std::time_t instant = 1714564800;
  // Berlin and New York are on summer time at this instant but were not in January 1970, so a
  // writer applying the offset of the fix's own date would be an hour off. Kolkata adds an offset
  // of five and a half hours.
  for (const char* name : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
    SCOPED_TRACE(name);
    VeldspireTest::TScopedTimeZone zone(name);
    const std::string gpx = TrackTestGpx(TrackTestGeometry({{{8, 50, TrackTestLocalEpochSeconds(instant)}}}));
    EXPECT_NE(gpx.find("<time>2024-05-01T12:00:00Z</time>"), std::string::npos) << gpx;
  }
}

// ---------------------------------------------------------------------------
// The peers read the same segments, points and instants

TEST(TrackWriterTest, GpsbabelAndOgrinfoReadTheSegmentsPointsAndInstants) {
  VELDSPIRE_REQUIRE_TOOL("gpsbabel");
  VELDSPIRE_REQUIRE_TOOL("ogrinfo");
  // Two segments: fixes without time, then fixes a minute apart from
  // 2024-05-01 12:00:00 UTC.
  const std::time_t instant = 1714564800;
  for (const char* name : {"UTC", "Europe/Berlin"}) {
    SCOPED_TRACE(name);
    // Declared outside the inner block because the file must outlive the zone and the stream for
    // the peers to read it.
    TempFile file{std::string()};
    {
      VeldspireTest::TScopedTimeZone zone(name);
      const double base = TrackTestLocalEpochSeconds(instant);
      const GeneralGeometry<TrackPoint> track =
          TrackTestGeometry({{{9.520987654321, 47.141234567891, 0}, {9.5212, 47.1415, 0}},
                             {{9.6, 47.2, base}, {9.6011, 47.2012, base + 60}, {9.6022, 47.2024, base + 120}}});
      FileOutputStream stream(file.Path());
      WriteTrackAsXmlHelper(track, stream);
      // The peers open the file by its path, so the stream is closed before they run.
      stream.Close();
    }
    const std::string csv =
        CommandOutput("gpsbabel -t -i gpx -f '" + file.Path() + "' -o unicsv,utc=0 -F - 2>/dev/null");
    // gpsbabel numbers the points and names the columns; what matters is
    // one line per point in order with its coordinates and instant.
    std::istringstream lines(csv);
    std::string header;
    std::getline(lines, header);
    EXPECT_NE(header.find("Latitude"), std::string::npos) << csv;
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);)
      if (!row.empty()) rows.push_back(row);
    // Two points plus three; the fixed indices below need exactly this count.
    ASSERT_EQ(rows.size(), 5u) << csv;
    EXPECT_NE(rows[0].find("47.141235"), std::string::npos) << rows[0];
    // Row 2 is the first point of the second segment, and row 4 lies 120 seconds later.
    EXPECT_NE(rows[2].find("2024/05/01,12:00:00"), std::string::npos) << rows[2];
    EXPECT_NE(rows[4].find("2024/05/01,12:02:00"), std::string::npos) << rows[4];

    // ogrinfo: the track as one multi-line of two parts, and the points
    // with their segment numbers and times.
    const std::string tracks = CommandOutput("ogrinfo -ro -al -q '" + file.Path() + "' tracks 2>/dev/null");
    // The coordinates show the writer's ten digits: 9.520987654321 arrives as 9.520987654.
    EXPECT_NE(tracks.find("MULTILINESTRING ((9.520987654 47.14123457,9.5212 47.1415),(9.6 47.2,"), std::string::npos)
        << tracks;
    const std::string points = CommandOutput("ogrinfo -ro -al -q '" + file.Path() + "' track_points 2>/dev/null");
    // Segment numbers count from 0, so 1 is the second, timed segment.
    EXPECT_NE(points.find("track_seg_id (Integer) = 1"), std::string::npos) << points;
    EXPECT_NE(points.find("time (DateTime) = 2024/05/01 12:01:00+00"), std::string::npos) << points;
  }
}

// ---------------------------------------------------------------------------
// The framework's track

struct FrameworkTrackTest : testing::Test {
  void SetUp() override {
    framework = NewFramework(map);
    ASSERT_TRUE(framework);
  }
  size_t TrackObjects() { return LayerObjects(*framework->MapDataSet()->MapDb(0, false), "track").size(); }
  // Members are destroyed in reverse order, so the framework goes before the map file it was
  // created from.
  FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
};

TEST_F(FrameworkTrackTest, ANewFrameworkHasOneEmptySegmentAndRecordsNothing) {
  EXPECT_FALSE(framework->Tracking());
  EXPECT_FALSE(framework->TrackIsDisplayed());
  const GeneralGeometry<TrackPoint> track = framework->Track();
  ASSERT_EQ(track.contours.size(), 1u);
  EXPECT_TRUE(track.contours[0].empty());
  EXPECT_EQ(track.coordType, CoordType::Degree);
  EXPECT_FALSE(track.closed);
  EXPECT_EQ(framework->TrackLengthInMeters(), 0);

  // Old content shows whether the call replaces the string or appends to it.
  std::string text = "old";
  ASSERT_EQ(framework->WriteTrackAsXmlString(text), KErrorNone);
  EXPECT_NE(text.find("<trk>\n<trkseg>\n</trkseg>\n</trk>\n</gpx>\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("old"), std::string::npos);

  // Starting twice without positions keeps one empty segment; so does
  // deleting the empty track.
  framework->StartTracking();
  framework->StartTracking();
  EXPECT_TRUE(framework->Tracking());
  EXPECT_EQ(framework->Track().contours.size(), 1u);
  framework->EndTracking();
  EXPECT_FALSE(framework->Tracking());
  framework->DeleteTrack();
  EXPECT_EQ(framework->Track().contours.size(), 1u);
}

TEST_F(FrameworkTrackTest, ShowingAnEmptyTrackInsertsNothing) {
  EXPECT_EQ(framework->DisplayTrack(true), KErrorNone);
  EXPECT_EQ(framework->DisplayTrack(true), KErrorNone);
  EXPECT_TRUE(framework->TrackIsDisplayed());
  // The displayed state is on although the layer holds no object, so the two must not be taken for
  // one another.
  EXPECT_EQ(TrackObjects(), 0u);
  EXPECT_EQ(framework->DisplayTrack(false), KErrorNone);
  EXPECT_FALSE(framework->TrackIsDisplayed());
  EXPECT_EQ(TrackObjects(), 0u);
}

TEST_F(FrameworkTrackTest, WritingAFileReplacesItOnlyWhenComplete) {
  TempFile file(std::string("the earlier track"));
  // A file-size limit stops the writing part way, in a child process: the
  // earlier file stays as it was.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with an error that the
    // framework can report.
    signal(SIGXFSZ, SIG_IGN);
    // Ten bytes are fewer than the GPX header needs, and the limit binds only the child.
    rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips destructors and exit handlers, so the forked copy does not clean up objects the
    // parent still uses.
    _exit(framework->WriteTrackAsXml(String(file.Path().c_str())) == KErrorNone ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(TrackTestFileText(file.Path()), "the earlier track");

  ASSERT_EQ(framework->WriteTrackAsXml(String(file.Path().c_str())), KErrorNone);
  std::string text;
  ASSERT_EQ(framework->WriteTrackAsXmlString(text), KErrorNone);
  // The file and string forms must give identical bytes.
  EXPECT_EQ(TrackTestFileText(file.Path()), text);

  EXPECT_EQ(framework->WriteTrackAsXml(String()), KErrorInvalidArgument);
  EXPECT_NE(framework->WriteTrackAsXml(String("/nonexistent-folder/track.gpx")), KErrorNone);
}
