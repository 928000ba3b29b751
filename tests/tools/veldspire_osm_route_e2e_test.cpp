// Routes end to end on a real map: Liechtenstein, converted from the shared
// extract with its roads and route table, opened by a framework. A route
// from Vaduz to Schaan is drawn in the route style, written as GPX that
// gpsbabel reads, and written over an existing file on targets that fail
// (a file-size limit, a read-only folder) without touching that file.
// OpenLR line locations of 100 seeded routes are checked against xmllint,
// GeographicLib's GeodSolve and openlr-js (encoding them as binary, then
// decoded and matched to roads here). The trip is navigated through the
// framework with the view following each fix, and DATEX II closures of
// OpenStreetMap ways, located by openlr-js, are obeyed by routing.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "framework/veldspire_track.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_bitmap.h"
#include "navigation/veldspire_navigator.h"
#include "navigation/veldspire_openlr.h"
#include "navigation/veldspire_openlr_encoder.h"
#include "navigation/veldspire_traffic.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_openlr_peer.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "veldspire_osm_test_extract.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The routable map of the extract as a file; converted once per binary.
const TempFile& OsmE2eLiechtensteinMap(const std::string& path) {
  static std::unique_ptr<TempFile> file;
  if (!file) file = std::make_unique<TempFile>(OsmTestExtractOf(path).File(10).bytes);
  return *file;
}

std::string OsmE2eReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool OsmE2eIsRed(const BitmapView& bitmap, int x, int y) {
  if (x < 0 || y < 0 || x >= int(bitmap.Width()) || y >= int(bitmap.Height())) return false;
  const TPixel c = PixelAt(bitmap, x, y);
  return c.red > 200 && c.green < 60 && c.blue < 60;
}

}  // namespace

TEST(OsmRouteE2eTest, VaduzToSchaanDrawnWrittenAsGpxAndNeverOverAnOldFileOnFailure) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const TempFile& map = OsmE2eLiechtensteinMap(path);
  Framework::Param param;
  param.MapFileName = String(map.Path());
  param.StyleSheetText = FrameworkSheet("<layer name='route'><line width='5' fill='#ff0000'/></layer>");
  param.ViewWidth = 400;
  param.ViewHeight = 400;
  Result error;
  const std::unique_ptr<Framework> framework = Framework::New(error, param);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(framework);

  // Vaduz (Städtle) to Schaan (Landstrasse near the church), by car.
  const std::vector<PointFP> ends = {PointFP(9.5215, 47.1393), PointFP(9.5095, 47.1660)};
  std::shared_ptr<Route> route = framework->CreateRoute(error, RouteProfile(RouteProfileType::Car),
                                                        RouteCoordSet(ends, CoordType::Degree, LocationMatchParam()));
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(route);
  EXPECT_GT(route->Distance, 2000.0);
  EXPECT_LT(route->Distance, 6000.0);
  ASSERT_GT(route->Path.Points(), 10u);
  ASSERT_EQ(framework->UseRoute(route), KErrorNone);

  // The route's colour along its path: every path point in the view has a
  // red pixel within two pixels of it.
  ASSERT_EQ(framework->SetViewToRoute(20, 1000), KErrorNone);
  const BitmapView* bitmap = framework->MapBitmap(error);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(bitmap);
  size_t inView = 0;
  size_t onRed = 0;
  for (size_t i = 0; i < route->Path.Points(); i++) {
    const OutlinePoint p = route->Path.Point(i);
    const PointFP screen = framework->ConvertPointInternal(PointFP(p.x, p.y), CoordType::Map, CoordType::Display);
    const int x = int(std::lround(screen.x));
    const int y = int(std::lround(screen.y));
    if (x < 0 || y < 0 || x >= int(bitmap->Width()) || y >= int(bitmap->Height())) continue;
    inView++;
    bool red = false;
    for (int dy = -2; dy <= 2 && !red; dy++)
      for (int dx = -2; dx <= 2 && !red; dx++) red = OsmE2eIsRed(*bitmap, x + dx, y + dy);
    onRed += red ? 1 : 0;
  }
  EXPECT_EQ(inView, route->Path.Points());
  EXPECT_EQ(onRed, inView);

  // Written as GPX it reads in gpsbabel with the route's points.
  std::string gpx;
  ASSERT_EQ(framework->WriteRouteAsXmlString(*route, gpx, KGpxFileType), KErrorNone);
  TempFile target(std::string("old route\n"));
  ASSERT_EQ(framework->WriteRouteAsXml(*route, String(target.Path()), KGpxFileType), KErrorNone);
  EXPECT_EQ(OsmE2eReadFile(target.Path()), gpx);
  if (ExpectToolInstalled("gpsbabel")) {
    const std::string csv =
        CommandOutput("gpsbabel -r -i gpx -f '" + target.Path() + "' -x transform,wpt=rte -o unicsv -F - 2>&1");
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    size_t index = 0;
    double worst = 0;
    for (; std::getline(lines, line); index++) {
      // unicsv: No,Latitude,Longitude,...
      std::istringstream fields(line);
      std::string no, lat, lon;
      std::getline(fields, no, ',');
      std::getline(fields, lat, ',');
      std::getline(fields, lon, ',');
      if (index >= route->Path.Points()) continue;
      const OutlinePoint p = route->Path.Point(index);
      const PointFP degrees = framework->ConvertPointInternal(PointFP(p.x, p.y), CoordType::Map, CoordType::Degree);
      worst = std::max({worst, std::fabs(std::stod(lat) - degrees.y), std::fabs(std::stod(lon) - degrees.x)});
    }
    EXPECT_EQ(index, route->Path.Points()) << csv;
    EXPECT_LT(worst, 1e-5) << csv;
  }

  // A target that fails: the file-size limit below the GPX's size, in a
  // child process, then a read-only folder. The old file stays as it was.
  const std::string old = "an earlier route, kept\n";
  {
    std::ofstream out(target.Path(), std::ios::binary | std::ios::trunc);
    out << old;
  }
  ASSERT_GT(gpx.size(), 2 * old.size());
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = rlim_t(gpx.size() / 2);
    const struct rlimit rl = {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(2);
    const Result written = framework->WriteRouteAsXml(*route, String(target.Path()), KGpxFileType);
    ::_exit(written == KErrorNone ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the write under a file-size limit did not report its failure";
  EXPECT_EQ(OsmE2eReadFile(target.Path()), old);

  if (::geteuid() != 0) {
    char folder[] = "/tmp/veldspire-e2e-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string file = std::string(folder) + "/route.gpx";
    {
      std::ofstream out(file, std::ios::binary);
      out << old;
    }
    ASSERT_EQ(::chmod(folder, 0555), 0);
    EXPECT_NE(framework->WriteRouteAsXml(*route, String(file), KGpxFileType), KErrorNone);
    EXPECT_EQ(OsmE2eReadFile(file), old);
    ::chmod(folder, 0755);
    std::remove(file.c_str());
    ::rmdir(folder);
  }
}

namespace {

// The texts of the elements <tag>...</tag> of the XML text that hold no
// markup, in order. With `prefix` only those that begin with it, less the
// prefix; with `allowed` only those of one or more of its characters (with
// `single`, of one). (A regular expression did this at a tenth of the
// speed, which the sanitized build's test paid for every line checked.)
std::vector<std::string> OsmE2eElements(const std::string& text, const std::string& tag, const std::string& prefix = "",
                                        const std::string& allowed = "", bool single = false) {
  std::vector<std::string> values;
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    at += open.size();
    const size_t end = text.find('<', at);
    if (end == std::string::npos) break;
    if (text.compare(end, close.size(), close) != 0) continue;
    const std::string content = text.substr(at, end - at);
    if (content.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string value = content.substr(prefix.size());
    if (!allowed.empty() &&
        (value.empty() || (single && value.size() > 1) || value.find_first_not_of(allowed) != std::string::npos))
      continue;
    values.push_back(value);
  }
  return values;
}

// The point `length` map units along the polyline (clamped to its ends).
PointFP OsmE2ePointAt(const std::vector<PointFP>& line, double length) {
  for (size_t i = 0; i + 1 < line.size(); i++) {
    const double d = std::hypot(line[i + 1].x - line[i].x, line[i + 1].y - line[i].y);
    if (length <= d && d > 0) {
      const double t = std::max(length, 0.0) / d;
      return PointFP(line[i].x + (line[i + 1].x - line[i].x) * t, line[i].y + (line[i + 1].y - line[i].y) * t);
    }
    length -= d;
  }
  return line.back();
}

// The segment of the polyline nearest to the point, with its distance.
std::pair<size_t, double> OsmE2eNearestSegment(const std::vector<PointFP>& line, const PointFP& p) {
  std::pair<size_t, double> best(0, 1e300);
  for (size_t i = 0; i + 1 < line.size(); i++) {
    const PointFP a = line[i], b = line[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    const double d = std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
    if (d < best.second) best = {i, d};
  }
  return best;
}

// How far along the polyline (map units) the point lies, searching from
// segment `from` on (a route may pass the same place twice): the first
// segment within a metre, else the nearest. `from` becomes that segment.
double OsmE2eLengthAt(const std::vector<PointFP>& line, const PointFP& p, size_t& from) {
  size_t best = from;
  double bestDistance = 1e300;
  for (size_t i = from; i + 1 < line.size(); i++) {
    const PointFP a = line[i], b = line[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    const double d = std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
    if (d < bestDistance) best = i, bestDistance = d;
    if (d < 32) break;
  }
  from = best;
  double length = 0;
  for (size_t i = 0; i < best; i++) length += std::hypot(line[i + 1].x - line[i].x, line[i + 1].y - line[i].y);
  return length + std::hypot(p.x - line[best].x, p.y - line[best].y);
}

}  // namespace

// OpenLR line locations of seeded routes: well formed, their points on the
// route, their distances summing to the route's geodesic length (offsets
// included), their bearings those of GeographicLib 20 m along the line.
TEST(OsmRouteE2eTest, OpenLrLinesOfSeededRoutesFollowTheirRoutes) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  VELDSPIRE_REQUIRE_TOOL("xmllint");
  VELDSPIRE_REQUIRE_TOOL("GeodSolve");
  const TempFile& map = OsmE2eLiechtensteinMap(path);
  Framework::Param param;
  param.MapFileName = String(map.Path());
  Result error;
  const std::unique_ptr<Framework> framework = Framework::New(error, param);
  ASSERT_EQ(error, KErrorNone);

  std::mt19937 random(84);
  std::uniform_real_distribution<double> lon(9.49, 9.56);
  std::uniform_real_distribution<double> lat(47.06, 47.22);
  struct Line {
    std::string xml;
    std::vector<PointFP> path;  // map units: start stub, route, end stub
    double startStub = 0;
    double endStub = 0;
  };
  std::vector<Line> lines;
  int refused = 0;
  // A seeded point on a road the car may use: the nearest road point of a
  // random point in the Rhine valley that has a road near it.
  const auto roadPoint = [&]() -> PointFP {
    for (int tries = 0; tries < 1000; tries++) {
      NearestRoadInfo road;
      // Drawn one at a time, so that every compiler routes the same pairs
      // (the order of a call's arguments is unspecified): the latitude first.
      const double y = lat(random);
      const double x = lon(random);
      if (framework->FindNearestRoad(road, x, y, CoordType::Degree, -1, false) == KErrorNone)
        return PointFP(road.NearestPoint.x, road.NearestPoint.y);
    }
    ADD_FAILURE() << "no road found";
    return PointFP(0, 0);
  };
  for (int tries = 0; lines.size() < 100 && tries < 400; tries++) {
    const PointFP a = roadPoint(), b = roadPoint();
    const std::vector<double> xy = {a.x, a.y, b.x, b.y};
    const CoordSet coords(xy.data(), xy.data() + 1, 2 * sizeof(double), 2);
    RouteProfile profile(RouteProfileType::Car);
    profile.Shortest = true;
    const std::vector<PointFP> ends = {PointFP(xy[0], xy[1]), PointFP(xy[2], xy[3])};
    std::unique_ptr<Route> route =
        framework->CreateRoute(error, profile, RouteCoordSet(ends, CoordType::Map, LocationMatchParam()));
    if (!route || error != KErrorNone) {
      refused++;
      continue;
    }
    MemoryOutputStream stream;
    OpenLR::CXmlEncoder encoder(*framework, stream, true);
    const Result written = ErrorOf([&] { encoder.WriteLine(String("line"), coords, CoordType::Map); });
    ASSERT_EQ(written, KErrorNone) << xy[0] << " " << xy[1] << " " << xy[2] << " " << xy[3];
    Line line;
    line.xml.assign(stream.Bytes().begin(), stream.Bytes().end());
    const auto append = [&line](const auto& part) {
      for (size_t i = 0; i < part.Points(); i++) {
        const OutlinePoint p = part.Point(i);
        if (line.path.empty() || line.path.back().x != p.x || line.path.back().y != p.y)
          line.path.emplace_back(p.x, p.y);
      }
    };
    append(route->StartPathToJunction.Path);
    append(route->Path);
    append(route->EndPathToJunction.Path);
    // The stubs' lengths on the ground, which the offsets give.
    const auto groundLength = [&](const auto& part) {
      double metres = 0;
      for (size_t i = 1; i < part.Points(); i++) {
        const PointFP p = framework->ConvertPointInternal(PointFP(part.Point(i - 1).x, part.Point(i - 1).y),
                                                          CoordType::Map, CoordType::Degree);
        const PointFP q = framework->ConvertPointInternal(PointFP(part.Point(i).x, part.Point(i).y), CoordType::Map,
                                                          CoordType::Degree);
        metres += GreatCircleDistanceInMetersUsingEllipsoid(p.x, p.y, q.x, q.y);
      }
      return metres;
    };
    line.startStub = groundLength(route->StartPathToJunction.Path);
    line.endStub = groundLength(route->EndPathToJunction.Path);
    if (line.path.size() < 2) {
      refused++;
      continue;
    }
    lines.push_back(std::move(line));
  }
  std::printf("%zu routes, %d pairs of road points without a route between them\n", lines.size(), refused);
  ASSERT_EQ(lines.size(), 100u);

  // GeodSolve's lengths of every polyline edge and azimuths of every
  // bearing, in one run.
  std::string geodInput;
  const auto degrees = [&](const PointFP& p) {
    return framework->ConvertPointInternal(p, CoordType::Map, CoordType::Degree);
  };
  const auto ask = [&](const PointFP& a, const PointFP& b) {
    char text[160];
    std::snprintf(text, sizeof text, "%.9f %.9f %.9f %.9f\n", a.y, a.x, b.y, b.x);
    geodInput += text;
  };
  struct Checks {
    std::vector<PointFP> points;  // map units
    std::vector<double> bearings, distances;
    double pos = 0, neg = 0;
  };
  std::vector<Checks> checks(lines.size());
  for (size_t r = 0; r < lines.size(); r++) {
    const Line& line = lines[r];
    Checks& c = checks[r];
    const std::vector<std::string> lons = OsmE2eElements(line.xml, "Longitude");
    const std::vector<std::string> lats = OsmE2eElements(line.xml, "Latitude");
    for (const std::string& b : OsmE2eElements(line.xml, "BEAR")) c.bearings.push_back(std::stod(b));
    for (const std::string& d : OsmE2eElements(line.xml, "DNP")) c.distances.push_back(std::stod(d));
    for (const std::string& d : OsmE2eElements(line.xml, "PosOff")) c.pos = std::stod(d);
    for (const std::string& d : OsmE2eElements(line.xml, "NegOff")) c.neg = std::stod(d);
    ASSERT_EQ(lons.size(), lats.size());
    ASSERT_GE(lons.size(), 2u) << line.xml;
    ASSERT_EQ(c.bearings.size(), lons.size()) << line.xml;
    for (size_t i = 0; i < lons.size(); i++)
      c.points.push_back(framework->ConvertPointInternal(PointFP(std::stod(lons[i]), std::stod(lats[i])),
                                                         CoordType::Degree, CoordType::Map));
    for (size_t i = 0; i + 1 < line.path.size(); i++) ask(degrees(line.path[i]), degrees(line.path[i + 1]));
    // The bearing's 20 m run along the line towards the next point (back
    // towards the previous one for the last), no further than that point.
    std::vector<double> at;
    size_t from = 0;
    for (const PointFP& p : c.points) at.push_back(OsmE2eLengthAt(line.path, p, from));
    for (size_t i = 0; i < c.points.size(); i++) {
      const PointFP g = degrees(c.points[i]);
      const double run = 20 * 32.0 / std::cos(g.y * M_PI / 180);
      const bool last = i + 1 == c.points.size();
      const double target = last ? std::max(at[i] - run, at[i - 1]) : std::min(at[i] + run, at[i + 1]);
      ask(g, degrees(OsmE2ePointAt(line.path, target)));
    }
  }
  const TempFile geodIn(geodInput);
  std::istringstream answers(CommandOutput("GeodSolve -i < '" + geodIn.Path() + "'"));

  int worstPoint = 0;
  double worstPointDistance = 0, worstSum = 0, worstBearing = 0;
  for (size_t r = 0; r < lines.size(); r++) {
    SCOPED_TRACE("route " + std::to_string(r));
    const Line& line = lines[r];
    const Checks& c = checks[r];
    const TempFile xml(line.xml);
    EXPECT_EQ(CommandOutput("xmllint --noout '" + xml.Path() + "' 2>&1 && echo ok"), "ok\n") << line.xml;
    double length = 0;
    for (size_t i = 0; i + 1 < line.path.size(); i++) {
      double azi1 = 0, azi2 = 0, s12 = 0;
      answers >> azi1 >> azi2 >> s12;
      length += s12;
    }
    for (size_t i = 0; i < c.points.size(); i++) {
      // Within a metre of the line (map units per metre at the latitude).
      const PointFP g = degrees(c.points[i]);
      const double perMetre = 32.0 / std::cos(g.y * M_PI / 180);
      const double metres = OsmE2eNearestSegment(line.path, c.points[i]).second / perMetre;
      if (metres > worstPointDistance) worstPointDistance = metres, worstPoint = int(r);
      EXPECT_LT(metres, 1.0) << "point " << i << "\n" << line.xml;
      double azi1 = 0, azi2 = 0, s12 = 0;
      answers >> azi1 >> azi2 >> s12;
      double difference = std::fabs(std::fmod(c.bearings[i] - azi1 + 720, 360));
      difference = std::min(difference, 360 - difference);
      worstBearing = std::max(worstBearing, difference);
      EXPECT_LT(difference, 1.0) << "point " << i << " bearing " << c.bearings[i] << ", GeodSolve " << azi1 << "\n"
                                 << line.xml;
    }
    double sum = 0;
    for (double d : c.distances) sum += d;
    worstSum = std::max(worstSum, std::fabs(sum - length) / length);
    EXPECT_NEAR(sum, length, 0.01 * length) << line.xml;
    EXPECT_NEAR(c.pos, line.startStub, 0.01 * line.startStub + 1);
    EXPECT_NEAR(c.neg, line.endStub, 0.01 * line.endStub + 1);
    if (testing::Test::HasFailure()) break;
  }
  std::printf("worst point %.2f m (route %d), worst sum %.3f %%, worst bearing %.2f degrees\n", worstPointDistance,
              worstPoint, 100 * worstSum, worstBearing);

  if (testing::Test::HasFailure()) return;

  // The same points encoded as binary by openlr-js, decoded here and each
  // matched to a road again: the match lies within 10 m of the route.
  if (!OpenLrPeerInstalled()) {
    if (RunningUnderCi()) ADD_FAILURE() << "openlr-js is not installed in " << OpenLrPeerDir();
    std::printf("openlr-js is not installed: the lines are not encoded by it\n");
    return;
  }
  static const std::vector<std::string> KFormsOfWay = {"UNDEFINED",          "MOTORWAY",   "MULTIPLE_CARRIAGEWAY",
                                                       "SINGLE_CARRIAGEWAY", "ROUNDABOUT", "TRAFFICSQUARE",
                                                       "SLIPROAD",           "OTHER"};
  std::vector<std::string> jobs;
  for (size_t r = 0; r < lines.size(); r++) {
    const Checks& c = checks[r];
    const std::string& xml = lines[r].xml;
    const std::vector<std::string> frc = OsmE2eElements(xml, "FRC", "FRC", "01234567", true);
    const std::vector<std::string> fow = OsmE2eElements(xml, "FOW", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ_");
    const std::vector<std::string> lfrc = OsmE2eElements(xml, "LFRCNP", "FRC", "01234567", true);
    ASSERT_EQ(frc.size(), c.points.size());
    ASSERT_EQ(fow.size(), c.points.size());
    std::string job = R"({"encode":"line","points":[)";
    for (size_t i = 0; i < c.points.size(); i++) {
      const PointFP g = degrees(c.points[i]);
      const size_t form = size_t(std::find(KFormsOfWay.begin(), KFormsOfWay.end(), fow[i]) - KFormsOfWay.begin());
      char text[200];
      std::snprintf(text, sizeof text, "%s[%.9f,%.9f,%s,%zu,%s,%.1f,%.1f]", i ? "," : "", g.x, g.y, frc[i].c_str(),
                    form, i < lfrc.size() ? lfrc[i].c_str() : "7", c.bearings[i],
                    i < c.distances.size() ? c.distances[i] : 0.0);
      job += text;
    }
    // Without offsets: a stub is a span of its own, so an offset equals the
    // first or last distance, which the binary form cannot hold (it must be
    // shorter) and openlr-js refuses. The points are what is matched back.
    jobs.push_back(job + R"(],"pos":0,"neg":0})");
  }
  const std::vector<std::string> peerAnswers = RunOpenLrPeer(jobs);
  ASSERT_EQ(peerAnswers.size(), jobs.size());
  double worstMatch = 0;
  size_t matched = 0;
  for (size_t r = 0; r < lines.size(); r++) {
    SCOPED_TRACE("route " + std::to_string(r));
    const size_t at = peerAnswers[r].find(R"("binary":")");
    ASSERT_NE(at, std::string::npos) << peerAnswers[r] << "\n" << jobs[r];
    const std::string binary = peerAnswers[r].substr(at + 10, peerAnswers[r].find('"', at + 10) - at - 10);
    double positive = 0, negative = 0;
    const std::vector<LRPoint> decoded = OpenLR::DecodeLineLocation(DecodeBase64(binary), positive, negative);
    ASSERT_EQ(decoded.size(), checks[r].points.size());
    for (size_t i = 0; i < decoded.size(); i++) {
      const LRPoint& p = decoded[i];
      const OpenLR::RoadMatch match =
          OpenLR::BestRoadMatch(*framework, p.Position, p.FunctionalRoadClass, p.FormOfWay, p.Bearing, p.BearingKnown);
      EXPECT_TRUE(match.Object) << "point " << i << " " << jobs[r];
      if (!match.Object) continue;
      const double perMetre = 32.0 / std::cos(p.Position.y * M_PI / 180);
      const double metres =
          OsmE2eNearestSegment(lines[r].path, PointFP(match.NearestPoint.x, match.NearestPoint.y)).second / perMetre;
      worstMatch = std::max(worstMatch, metres);
      matched++;
      EXPECT_LT(metres, 10.0) << "point " << i << " " << jobs[r];
    }
    if (testing::Test::HasFailure()) break;
  }
  std::printf("openlr-js: %zu points matched back, worst %.2f m from the route\n", matched, worstMatch);
}

namespace {

// Map units a metre at the latitude (spherical Mercator, 32 a metre at the
// equator).
double OsmE2eUnitsPerMetre(double latitude) { return 32.0 / std::cos(latitude * M_PI / 180); }

// The fix a device would give at the route position.
NavigationData OsmE2eFixAt(const Framework& framework, const PointFP& map, double time, double headingRadians) {
  NavigationData fix;
  fix.Validity = NavigationData::KPositionValid | NavigationData::KTimeValid | NavigationData::KCourseValid;
  fix.Time = time;
  fix.Position = framework.ConvertPointInternal(map, CoordType::Map, CoordType::Degree);
  // The heading of the line, anticlockwise from east, as a course.
  fix.Course = std::fmod(450 - headingRadians * 180 / M_PI, 360);
  return fix;
}

}  // namespace

// Vaduz to Schaan driven through Framework::Navigate, one fix a second at
// the route's own speeds, in follow mode 7 with the vehicle below the
// centre: after each accepted fix the vehicle is at its place in the view
// within a pixel, the view is turned to its heading and at the scale for its
// speed, and the track has one point more. Half-way the car leaves the
// route; the new route is drawn by the first fix after it arrived. The
// junction amenities near the road appear in "nearby".
TEST(OsmRouteE2eTest, VaduzToSchaanNavigatedThroughTheFramework) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const TempFile& map = OsmE2eLiechtensteinMap(path);
  Framework::Param param;
  param.MapFileName = String(map.Path());
  param.StyleSheetText = FrameworkSheet("<layer name='route'><line width='5' fill='#ff0000'/></layer>");
  param.ViewWidth = 480;
  param.ViewHeight = 360;
  Result error;
  const std::unique_ptr<Framework> framework = Framework::New(error, param);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(framework);
  ASSERT_EQ(framework->FollowMode(), 7u);
  framework->SetVehiclePosOffset(0, 0.25);
  framework->StartTracking();
  ASSERT_EQ(framework->DisplayTrack(true), KErrorNone);

  const std::vector<PointFP> ends = {PointFP(9.5215, 47.1393), PointFP(9.5095, 47.1660)};
  ASSERT_EQ(framework->StartNavigation(RouteCoordSet(ends, CoordType::Degree, LocationMatchParam())), KErrorNone);
  const std::shared_ptr<Route> route = framework->Route();
  ASSERT_TRUE(route);
  ASSERT_GT(route->Distance, 2000);
  const Point end = framework->RouteEnd();
  const uint32_t warning = framework->SetNearbyObjectWarning(error, 0, String("amenity/minor"), String(), 150, 8);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_NE(warning, 0u);

  const double offAt = std::floor(route->Time / 2);
  size_t accepted = 0;
  size_t nearbySeen = 0;
  double worstPixel = 0;
  for (double t = 0; t <= offAt; t += 1) {
    const RoutePositionInfo at = route->PointAtTime(t);
    const NavigationData fix = OsmE2eFixAt(*framework, at.NearestPoint, 1000 + t, at.Heading);
    ASSERT_EQ(framework->Navigate(fix), KErrorNone) << t;
    NavigationData data;
    double heading = 0;
    ASSERT_EQ(framework->GetNavigationData(data, heading), KErrorNone);
    if (data.Time != fix.Time) continue;
    accepted++;
    ASSERT_EQ(framework->Track().contours.back().size(), accepted) << t;
    double mapHeading = 0;
    double speed = 0;
    Point vector;
    const Point position = framework->Navigator()->GetMapPos(mapHeading, speed, &vector);
    const PointFP shown =
        framework->ConvertPointInternal(PointFP(position.x, position.y), CoordType::Map, CoordType::Display);
    const double pixels = std::hypot(shown.x - 240, shown.y - 360 * 0.75);
    worstPixel = std::max(worstPixel, pixels);
    EXPECT_LE(pixels, 1.0) << t;
    EXPECT_EQ(framework->ScaleDenominator(), framework->ScaleForSpeed(speed)) << t;
    if (vector != Point()) {
      EXPECT_NEAR(std::remainder(framework->Rotation() - mapHeading, 360.0), 0, 1e-6) << t;
    }
    if (!VeldspireTest::LayerObjects(*framework->MapDataSet()->MapDb(0, false), "nearby").empty()) nearbySeen++;
  }
  EXPECT_GT(accepted, size_t(offAt * 0.8)) << "most fixes a second apart are accepted";
  EXPECT_GT(nearbySeen, 0u) << "no warning objects in \"nearby\"";
  std::printf("%zu fixes accepted, %zu with nearby objects, worst %.3f px from the vehicle's place\n", accepted,
              nearbySeen, worstPixel);

  // Off the route: 120 m to the side, then the car stands and wobbles
  // until the new route has arrived.
  const RoutePositionInfo left = route->PointAtTime(offAt);
  const double perMetre =
      OsmE2eUnitsPerMetre(framework->ConvertPointInternal(left.NearestPoint, CoordType::Map, CoordType::Degree).y);
  const PointFP side(left.NearestPoint.x - std::sin(left.Heading) * 120 * perMetre,
                     left.NearestPoint.y + std::cos(left.Heading) * 120 * perMetre);
  double t = offAt;
  std::shared_ptr<Route> taken;
  for (int k = 0; k < 400 && !taken; k++) {
    t += 1;
    const PointFP p(side.x + (k % 2) * 6 * perMetre, side.y);
    ASSERT_EQ(framework->Navigate(OsmE2eFixAt(*framework, p, 1000 + t, left.Heading)), KErrorNone);
    if (framework->Route() && framework->Route() != route) taken = framework->Route();
    if (!taken && framework->NavigationState() == NavigationState::Routing) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(taken) << "no new route";
  const std::vector<std::unique_ptr<MapObject>> starts =
      VeldspireTest::LayerObjects(*framework->MapDataSet()->MapDb(0, false), "route/start");
  ASSERT_EQ(starts.size(), 1u);
  const OutlinePoint start = starts[0]->ContourByIndex(0).Point(0);
  EXPECT_EQ(Point(start.x, start.y), framework->RouteStart()) << "the new route is the one drawn";
  EXPECT_LT(std::hypot(start.x - side.x, start.y - side.y), 10 * perMetre) << "it starts where the car stands";
  EXPECT_EQ(framework->RouteEnd(), end);
  // Every accepted fix is in the track, none more.
  size_t points = 0;
  for (const auto& segment : framework->Track().contours) points += segment.size();
  EXPECT_GE(points, accepted + 1);
  EXPECT_LE(points, accepted + size_t(t - offAt));
}

namespace {

// The geometry (degrees) of an OpenStreetMap way of the extract, read by
// osmium.
std::vector<PointFP> OsmE2eWayGeometry(const std::string& extract, const std::string& way) {
  const TempFile file(std::string{});
  const std::string out = file.Path() + ".osm.pbf";
  CommandOutput("osmium getid -O -r '" + extract + "' " + way + " -o '" + out + "' 2>&1");
  const std::string text = CommandOutput("osmium export -f text --geometry-types=linestring '" + out + "' 2>&1");
  std::remove(out.c_str());
  std::vector<PointFP> points;
  const size_t open = text.find("LINESTRING(");
  if (open == std::string::npos) return points;
  const size_t close = text.find(')', open);
  const std::vector<double> numbers = NumbersInText(text.substr(open + 11, close - open - 11));
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) points.emplace_back(numbers[i], numbers[i + 1]);
  return points;
}

// Local metres east and north of `origin`.
PointFP OsmE2eMetres(const PointFP& origin, const PointFP& p) {
  return PointFP((p.x - origin.x) * std::cos(origin.y * M_PI / 180) * 111320.0, (p.y - origin.y) * 110574.0);
}

double OsmE2eLengthInMetres(const std::vector<PointFP>& line) {
  double length = 0;
  for (size_t i = 1; i < line.size(); i++) {
    const PointFP d = OsmE2eMetres(line[i - 1], line[i]);
    length += std::hypot(d.x, d.y);
  }
  return length;
}

// The point `metres` along the line (degrees), clamped to its ends.
PointFP OsmE2ePointAlong(const std::vector<PointFP>& line, double metres) {
  for (size_t i = 1; i < line.size(); i++) {
    const PointFP d = OsmE2eMetres(line[i - 1], line[i]);
    const double length = std::hypot(d.x, d.y);
    if (metres <= length && length > 0) {
      const double t = std::max(metres, 0.0) / length;
      return PointFP(line[i - 1].x + (line[i].x - line[i - 1].x) * t, line[i - 1].y + (line[i].y - line[i - 1].y) * t);
    }
    metres -= length;
  }
  return line.back();
}

// Degrees clockwise from north, from a to b.
double OsmE2eBearing(const PointFP& a, const PointFP& b) {
  const PointFP d = OsmE2eMetres(a, b);
  const double bearing = std::atan2(d.x, d.y) * 180 / M_PI;
  return bearing < 0 ? bearing + 360 : bearing;
}

// Metres from the point to the line (degrees).
double OsmE2eMetresFromLine(const std::vector<PointFP>& line, const PointFP& p) {
  double best = 1e300;
  for (size_t i = 1; i < line.size(); i++) {
    const PointFP a = OsmE2eMetres(p, line[i - 1]);
    const PointFP b = OsmE2eMetres(p, line[i]);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(-(a.x * dx + a.y * dy) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(a.x + t * dx, a.y + t * dy));
  }
  return best;
}

// The openlr-js job of a line location along the whole line: its two ends
// with the bearings of their first and last 20 m, secondary-road class,
// single carriageway, any class of road between them.
std::string OsmE2eLineJob(const std::vector<PointFP>& line) {
  const double length = OsmE2eLengthInMetres(line);
  const PointFP first = line.front();
  const PointFP last = line.back();
  const double startBearing = OsmE2eBearing(first, OsmE2ePointAlong(line, 20));
  const double endBearing = OsmE2eBearing(last, OsmE2ePointAlong(line, length - 20));
  char text[400];
  std::snprintf(text, sizeof text,
                R"({"encode":"line","points":[[%.7f,%.7f,2,3,7,%.1f,%.1f],[%.7f,%.7f,2,3,7,%.1f,0]],"pos":0,"neg":0})",
                first.x, first.y, startBearing, length, last.x, last.y, endBearing);
  return text;
}

// A DATEX II record closing the road of the OpenLR binary location.
std::string OsmE2eClosureRecord(const std::string& id, const std::string& binary) {
  return "<situationRecord id='" + id +
         "'><networkManagementType>roadClosed</networkManagementType><groupOfLocations>"
         "<locationContainedInItinerary><locationExtension><openlr><binary>" +
         binary +
         "</binary></openlr></locationExtension></locationContainedInItinerary></groupOfLocations></situationRecord>";
}

}  // namespace

// Three stretches of OpenStreetMap ways (read with osmium, located as
// binary OpenLR lines by openlr-js) closed by a DATEX II publication whose
// first event lies 15 m from the 180th meridian: that one is skipped, the
// closures are added along the ways, a car route along a closure turns away
// from it while a pedestrian may still pass, and clearing the traffic brings
// the old route back.
TEST(OsmRouteE2eTest, Datex2ClosuresOfOsmWaysLocatedByOpenLrJs) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  VELDSPIRE_REQUIRE_TOOL("osmium");
  VELDSPIRE_REQUIRE_OPENLR_PEER();
  const TempFile& map = OsmE2eLiechtensteinMap(path);
  Framework::Param param;
  param.MapFileName = String(map.Path());
  Result error;
  const std::unique_ptr<Framework> framework = Framework::New(error, param);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(framework);

  // Fürst-Franz-Josef-Strasse (Vaduz), Industriestrasse (Schaan), Benderer
  // Strasse (Schaan): two-way secondary roads.
  const std::vector<std::string> ways = {"w6062305", "w239432094", "w60778958"};
  std::vector<std::vector<PointFP>> lines;
  std::vector<std::string> jobs;
  // An event at longitude 179.9998, 15 m from the 180th meridian.
  jobs.push_back(OsmE2eLineJob({PointFP(179.9998, 47.0), PointFP(179.9998, 47.002)}));
  for (const std::string& way : ways) {
    lines.push_back(OsmE2eWayGeometry(path, way));
    ASSERT_GE(lines.back().size(), 2u) << way;
    jobs.push_back(OsmE2eLineJob(lines.back()));
  }
  const std::vector<std::string> answers = RunOpenLrPeer(jobs);
  ASSERT_EQ(answers.size(), jobs.size());
  std::string records;
  for (size_t i = 0; i < answers.size(); i++) {
    const size_t at = answers[i].find(R"("binary":")");
    ASSERT_NE(at, std::string::npos) << answers[i] << "\n" << jobs[i];
    records += OsmE2eClosureRecord("r" + std::to_string(i),
                                   answers[i].substr(at + 10, answers[i].find('"', at + 10) - at - 10));
  }
  const std::string publication =
      "<?xml version='1.0' encoding='UTF-8'?>\n<d2LogicalModel><payloadPublication>"
      "<situation>" +
      records + "</situation></payloadPublication></d2LogicalModel>";

  // The car route along the middle of the first way, in its direction,
  // before any traffic.
  const std::vector<PointFP>& closed = lines[0];
  const double length = OsmE2eLengthInMetres(closed);
  const std::vector<PointFP> along = {OsmE2ePointAlong(closed, 0.25 * length), OsmE2ePointAlong(closed, 0.75 * length)};
  const RouteCoordSet points(along, CoordType::Degree, LocationMatchParam());
  const RouteProfile car(RouteProfileType::Car);
  const std::shared_ptr<Route> open = framework->CreateRoute(error, car, points);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(open);
  const PointFP middle = OsmE2ePointAlong(closed, 0.5 * length);
  auto passesMiddle = [&](const Route& route) {
    for (size_t i = 0; i < route.Path.Points(); i++) {
      const OutlinePoint p = route.Path.Point(i);
      const PointFP g = framework->ConvertPointInternal(PointFP(p.x, p.y), CoordType::Map, CoordType::Degree);
      const PointFP d = OsmE2eMetres(middle, g);
      if (std::hypot(d.x, d.y) < 0.1 * length) return true;
    }
    return false;
  };
  ASSERT_TRUE(passesMiddle(*open)) << "the open road is the way";

  const Framework::Datex2UpdateResult result = framework->UpdateTrafficFromDatex2(publication);
  EXPECT_EQ(result.Code, KErrorNone);
  EXPECT_EQ(result.EventsFound, 4u);
  EXPECT_EQ(result.EventsAdded, 3u);

  // Every point of every closure lies within 10 m of one of the ways.
  const std::vector<std::unique_ptr<MapObject>> traffic =
      VeldspireTest::LayerObjects(*framework->MapDataSet()->MapDb(0, false), "traffic");
  ASSERT_EQ(traffic.size(), 3u);
  double worst = 0;
  for (const std::unique_ptr<MapObject>& object : traffic) {
    for (size_t c = 0; c < object->Contours(); c++) {
      const ContourView contour = object->ContourByIndex(c);
      for (size_t i = 0; i < contour.Points(); i++) {
        const OutlinePoint p = contour.Point(i);
        const PointFP g = framework->ConvertPointInternal(PointFP(p.x, p.y), CoordType::Map, CoordType::Degree);
        double nearest = 1e300;
        for (const std::vector<PointFP>& line : lines) nearest = std::min(nearest, OsmE2eMetresFromLine(line, g));
        worst = std::max(worst, nearest);
      }
    }
  }
  EXPECT_LT(worst, 10.0);
  std::printf("closures: worst point %.2f m from its way\n", worst);

  ASSERT_TRUE(framework->TrafficInfoEnabled());
  EXPECT_EQ(framework->TrafficInfoSpeed(middle.x, middle.y, CoordType::Degree, 0x20000000), 0);
  EXPECT_EQ(framework->TrafficInfoSpeed(middle.x, middle.y, CoordType::Degree, 0x08000000), 255);
  const std::shared_ptr<Route> around = framework->CreateRoute(error, car, points);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(around);
  EXPECT_FALSE(passesMiddle(*around)) << "the closed road is avoided";
  EXPECT_GT(around->Time, open->Time);

  ASSERT_EQ(framework->ClearTrafficInfo(), KErrorNone);
  const std::shared_ptr<Route> back = framework->CreateRoute(error, car, points);
  ASSERT_EQ(error, KErrorNone);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Path.Points(), open->Path.Points());
  EXPECT_DOUBLE_EQ(back->Distance, open->Distance);
  EXPECT_TRUE(VeldspireTest::LayerObjects(*framework->MapDataSet()->MapDb(0, false), "traffic").empty());
}
