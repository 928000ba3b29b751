// Following real routes: Vaduz to Schaan on Liechtenstein, converted from
// the shared OpenStreetMap extract by the converter program, driven one fix
// a second at the route's own speeds, with and without seeded noise; the
// turn sides are checked against GeographicLib's GeodSolve. A trace that
// leaves the route at a junction is re-routed, and GPX tracks made by
// Routino's router from the same extract are rebuilt on the map's roads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "mapdata/veldspire_map_data.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_route.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_navigator_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using VeldspireTest::NavigatorTestLog;

// The Liechtenstein map with route data, converted once for every test of
// the suite.
class NavigatorOsmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string path = VeldspireTest::SharedDataPath("osm/liechtenstein-latest.osm.pbf");
    if (path.empty()) return;
    s_osmPath = path;
    // Converted once a process, however often the tests are repeated, into
    // a file of the process's own: the test binary may run twice at once.
    static const VeldspireTest::TempPath mapFile;
    const std::string& mapPath = mapFile.Path();
    if (s_conversion.empty()) {
      s_conversion = VeldspireTest::CommandOutput("'" + std::string(VELDSPIRE_OSM2VDM1) + "' '" + path + "' '" +
                                                  mapPath + "' --route 2>&1; echo status=$?");
    }
    if (s_conversion.find("status=0") == std::string::npos) return;
    Framework::Param param;
    param.MapFileName = String(mapPath);
    Result result;
    s_framework = Framework::New(result, param);
    if (result != KErrorNone) s_framework.reset();
  }
  static void TearDownTestSuite() { s_framework.reset(); }

  void SetUp() override {
    VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
    ASSERT_NE(s_framework, nullptr) << s_conversion;
    m_map = s_framework->Map();
  }

  const CMapDataBase& Db() const { return *m_map->Db(); }
  RoutePointInternal PointAt(double longitude, double latitude) const {
    RoutePointInternal point;
    point.Point = RoundedPoint(Db().DegreesToMapCoordinates(PointFP(longitude, latitude)));
    return point;
  }
  // Vaduz (Städtle) and Schaan (Landstrasse near the church).
  RoutePointInternal Vaduz() const { return PointAt(9.5215, 47.1393); }
  RoutePointInternal Schaan() const { return PointAt(9.5095, 47.1660); }

  static std::unique_ptr<Framework> s_framework;
  static std::string s_conversion;
  static std::string s_osmPath;
  std::shared_ptr<CMap> m_map;
};

std::unique_ptr<Framework> NavigatorOsmTest::s_framework;
std::string NavigatorOsmTest::s_conversion;
std::string NavigatorOsmTest::s_osmPath;

namespace {

// What one fix of a drive gave.
struct TNavigatorOsmFix {
  double time = 0;
  PointFP position;  // map units
  NavigationState state = NavigationState::None;
  bool spoken = false;
  bool turned = false;
  NavigatorTurn turn;
  int band = -1;
  // The segment of the sampled route the fix was taken on.
  int32_t sampledSegment = -1;
};

// A fix at the position (map units) with its time and course (the heading
// of the line, anticlockwise from east in radians), noise added.
NavigationData NavigatorOsmFix(const CMapDataBase& db, PointFP p, double time, double heading, double noiseMetres,
                               double noiseDegrees, std::mt19937& random) {
  std::uniform_real_distribution<double> unit(-1, 1);
  // Noise in map units (a little more than 32 a metre here).
  p.x += unit(random) * noiseMetres * 32;
  p.y += unit(random) * noiseMetres * 32;
  NavigationData fix;
  fix.Validity = NavigationData::KPositionValid | NavigationData::KTimeValid | NavigationData::KCourseValid;
  fix.Time = time;
  fix.Position = db.MapCoordinatesToDegrees(p);
  fix.Course = std::fmod(450 - heading * 180 / 3.141592653589793, 360) + unit(random) * noiseDegrees;
  return fix;
}

// Navigates one fix and records what it gave.
TNavigatorOsmFix NavigatorOsmStep(CNavigator& navigator, NavigatorTestLog& log, const CMap& map,
                                  const NavigationData& fix) {
  TNavigatorOsmFix record;
  record.time = fix.Time;
  record.position = map.Db()->DegreesToMapCoordinates(fix.Position);
  const size_t turns = log.TurnCount();
  bool accepted = false;
  bool reckoned = false;
  bool nearby = false;
  navigator.Navigate(fix, true, accepted, reckoned, nearby);
  record.state = navigator.State();
  record.spoken = !navigator.VoiceInstruction().IsEmpty();
  record.turned = log.TurnCount() != turns;
  if (record.turned) {
    record.turn = log.LastTurn();
    // The band the instruction was given in.
    const std::shared_ptr<Route> route = navigator.Route();
    record.turn.CreateInstructions(map.Engine(), route->Profile, "en", true, false, &record.band, NavigationState::Turn,
                                   nullptr, 0, 0);
  }
  return record;
}

// Follows the route from start to end, a fix a second at its speeds.
std::vector<TNavigatorOsmFix> NavigatorOsmDrive(CNavigator& navigator, NavigatorTestLog& log, const CMap& map,
                                                const Route& route, double noiseMetres, double noiseDegrees,
                                                uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<TNavigatorOsmFix> fixes;
  for (double t = 0; t <= route.Time + 1; t += 1) {
    const RoutePositionInfo at = route.PointAtTime(std::min(t, route.Time));
    const NavigationData fix =
        NavigatorOsmFix(*map.Db(), at.NearestPoint, 1000 + t, at.Heading, noiseMetres, noiseDegrees, random);
    fixes.push_back(NavigatorOsmStep(navigator, log, map, fix));
    fixes.back().sampledSegment = at.SegmentIndex;
  }
  return fixes;
}

bool NavigatorOsmIsTurn(const VeldspireCore::Turn& turn) {
  return turn.Type != TurnType::None && turn.Type != TurnType::Ahead && !turn.Continue;
}

bool NavigatorOsmIsLeft(TurnType type) {
  return type == TurnType::BearLeft || type == TurnType::Left || type == TurnType::SharpLeft;
}

// The bearing changes (degrees, clockwise positive) of the route at the
// distances along it, from GeodSolve: the azimuth from 20 m before to the
// point and from the point to 20 m after.
std::vector<double> NavigatorOsmBearingChanges(const Route& route, const CMapDataBase& db,
                                               const std::vector<double>& distances) {
  std::string input;
  for (double d : distances) {
    const PointFP before = db.MapCoordinatesToDegrees(route.PointAtDistance(d - 20).NearestPoint);
    const PointFP at = db.MapCoordinatesToDegrees(route.PointAtDistance(d).NearestPoint);
    const PointFP after = db.MapCoordinatesToDegrees(route.PointAtDistance(d + 20).NearestPoint);
    char line[256];
    std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.9f\n%.9f %.9f %.9f %.9f\n", before.y, before.x, at.y, at.x, at.y,
                  at.x, after.y, after.x);
    input += line;
  }
  const VeldspireTest::TempFile file(input);
  std::istringstream output(VeldspireTest::CommandOutput("GeodSolve -i -p 9 < '" + file.Path() + "'"));
  std::vector<double> changes;
  for (size_t i = 0; i < distances.size(); i++) {
    double inAzimuth1 = 0, inAzimuth2 = 0, inLength = 0, outAzimuth1 = 0, outAzimuth2 = 0, outLength = 0;
    if (!(output >> inAzimuth1 >> inAzimuth2 >> inLength >> outAzimuth1 >> outAzimuth2 >> outLength)) break;
    changes.push_back(std::remainder(outAzimuth1 - inAzimuth2, 360.0));
  }
  return changes;
}

}  // namespace

TEST_F(NavigatorOsmTest, VaduzToSchaanIsFollowedFromDepartureToArrival) {
  VELDSPIRE_REQUIRE_TOOL("GeodSolve");
  struct Case {
    const char* name;
    RoutePointInternal from;
    RoutePointInternal to;
    double noiseMetres;
    double noiseDegrees;
  };
  // Back from Schaan, and across Schaan's side streets, for more turns.
  const Case cases[] = {{"Vaduz to Schaan without noise", Vaduz(), Schaan(), 0, 0},
                        {"Vaduz to Schaan with noise", Vaduz(), Schaan(), 8, 10},
                        {"Schaan to Vaduz", Schaan(), Vaduz(), 0, 0},
                        {"across Schaan", PointAt(9.5040, 47.1700), PointAt(9.5185, 47.1665), 0, 0}};
  size_t unmergedTurns = 0;
  for (const Case& c : cases) {
    CNavigator navigator(m_map, m_map, RouterType::AStar);
    NavigatorTestLog log;
    navigator.SetObserver(&log);
    navigator.Start(c.from, c.to);
    const std::shared_ptr<Route> route = navigator.Route();
    ASSERT_NE(route, nullptr);
    ASSERT_GT(route->Distance, 1000) << c.name;
    ASSERT_GT(route->Segments.size(), 4u) << c.name;
    log.Clear();

    const std::vector<TNavigatorOsmFix> fixes =
        NavigatorOsmDrive(navigator, log, *m_map, *route, c.noiseMetres, c.noiseDegrees, 82);
    std::vector<NavigationState> states;
    for (const TNavigatorOsmFix& fix : fixes)
      if (states.empty() || states.back() != fix.state) states.push_back(fix.state);
    ASSERT_FALSE(states.empty()) << c.name;
    EXPECT_EQ(states.front(), NavigationState::Departure) << c.name;
    EXPECT_EQ(states.back(), NavigationState::Arrival) << c.name;
    for (NavigationState state : states) {
      EXPECT_NE(state, NavigationState::OffRoute) << c.name;
      EXPECT_NE(state, NavigationState::TurnRound) << c.name;
    }

    // Announced turns come in route order; each spoken announcement of a
    // turn is recorded with its band.
    int32_t lastIndex = -1;
    size_t turns = 0;
    std::map<int32_t, std::vector<int>> spokenBands;
    for (const TNavigatorOsmFix& fix : fixes) {
      if (!fix.turned) continue;
      turns++;
      // Turns of no type stand for the road ahead to the destination.
      if (fix.turn.Turn.Type == TurnType::None) continue;
      EXPECT_GE(fix.turn.Index, lastIndex) << c.name << " at " << fix.time;
      lastIndex = fix.turn.Index;
      if (fix.spoken && fix.state == NavigationState::Turn) spokenBands[fix.turn.Index].push_back(fix.band);
    }
    EXPECT_GT(turns, 60u) << c.name;
    if (c.noiseMetres > 0) continue;

    // Without noise every turn that merges with no turn beside it is
    // announced on its own once per band, far to near, when a fix falls
    // on the segment before it; its side agrees with the bearing change
    // of the route there.
    std::set<int32_t> sampled;
    for (const TNavigatorOsmFix& fix : fixes) sampled.insert(fix.sampledSegment);
    const std::vector<std::shared_ptr<RouteSegment>>& segments = route->Segments;
    std::vector<NavigatorTurn> junctions;
    std::vector<double> junctionDistances;
    double along = 0;
    for (size_t k = 0; k + 1 < segments.size(); k++) {
      along += segments[k]->Distance;
      junctions.emplace_back(int32_t(k), segments[k].get(), *segments[k + 1], segments[k]->Distance, segments[k]->Time);
      junctionDistances.push_back(along);
    }
    std::vector<size_t> unmerged;
    for (size_t j = 0; j < junctions.size(); j++) {
      if (!NavigatorOsmIsTurn(junctions[j].Turn) || !sampled.count(int32_t(j))) continue;
      // A turn after a junction where the road simply continues is
      // announced as itself.
      if (j > 0 && !junctions[j - 1].Turn.Continue && junctions[j - 1].CanMerge(junctions[j], route->Profile)) continue;
      if (j + 1 < junctions.size() && junctions[j].CanMerge(junctions[j + 1], route->Profile)) continue;
      unmerged.push_back(j);
    }
    unmergedTurns += unmerged.size();
    std::vector<double> distances;
    for (size_t j : unmerged) distances.push_back(junctionDistances[j]);
    const std::vector<double> changes = NavigatorOsmBearingChanges(*route, Db(), distances);
    ASSERT_EQ(changes.size(), unmerged.size());
    for (size_t u = 0; u < unmerged.size(); u++) {
      const size_t j = unmerged[u];
      const std::vector<int>& bands = spokenBands[int32_t(j)];
      ASSERT_FALSE(bands.empty()) << "turn " << j << " is announced";
      for (size_t b = 1; b < bands.size(); b++) EXPECT_LT(bands[b - 1], bands[b]) << "turn " << j;
      EXPECT_EQ(bands.back(), 2) << "turn " << j << " is announced near";
      EXPECT_EQ(NavigatorOsmIsLeft(junctions[j].Turn.Type), changes[u] < 0)
          << "turn " << j << " of type " << int(junctions[j].Turn.Type) << ", bearing change " << changes[u];
    }
  }
  EXPECT_GT(unmergedTurns, 4u);
}

TEST_F(NavigatorOsmTest, LeavingTheRouteAtAJunctionReRoutesToTheSameDestination) {
  CNavigator navigator(m_map, m_map, RouterType::AStar);
  NavigatorTestLog log;
  navigator.SetObserver(&log);
  navigator.Start(Vaduz(), Schaan());
  const std::shared_ptr<Route> route = navigator.Route();
  ASSERT_NE(route, nullptr);
  // The trace: the route to the Mühleholz side of Vaduz, which shares the
  // road north with the route to Schaan, then turns off at a junction.
  CNavigator planner(m_map, m_map, RouterType::AStar);
  planner.Start(Vaduz(), PointAt(9.5240, 47.1480));
  const std::shared_ptr<Route> trace = planner.Route();
  ASSERT_NE(trace, nullptr);
  auto offRoute = [&](const PointFP& p) { return route->NearestSegment(RoundedPoint(p), 0, 0).DistanceFromRoute; };
  double leaves = -1;
  for (double s = 0; s < trace->Distance && leaves < 0; s += 1)
    if (offRoute(trace->PointAtDistance(s).NearestPoint) > 1) leaves = s;
  ASSERT_GT(leaves, 300) << "the trace follows the route first";
  const double end = leaves + 500;
  ASSERT_LT(end, trace->Distance);
  EXPECT_GT(offRoute(trace->PointAtDistance(end).NearestPoint), 100) << "the other road leads away";
  log.Clear();

  std::mt19937 random(83);
  std::vector<std::string> states;
  PointFP asked;
  bool askedFound = false;
  for (double t = 0;; t += 1) {
    const RoutePositionInfo at = trace->PointAtTime(t);
    if (at.DistanceAlongRoute > end) break;
    const NavigationData fix = NavigatorOsmFix(Db(), at.NearestPoint, 1000 + t, at.Heading, 0, 0, random);
    const TNavigatorOsmFix record = NavigatorOsmStep(navigator, log, *m_map, fix);
    if (record.state == NavigationState::Routing && !askedFound) {
      asked = record.position;
      askedFound = true;
      // The next fix takes the new route over.
      ASSERT_TRUE(log.WaitForAsync(1));
    }
  }
  for (const std::string& event : log.Events())
    if (event.rfind("state ", 0) == 0 && (states.empty() || states.back() != event)) states.push_back(event);
  const std::vector<std::string> rerouted = {"state OffRoute", "state Routing", "state NewRoute", "state Departure"};
  ASSERT_GE(states.size(), rerouted.size());
  EXPECT_EQ(states.front(), "state Departure");
  const auto found = std::search(states.begin(), states.end(), rerouted.begin(), rerouted.end());
  ASSERT_NE(found, states.end()) << ::testing::PrintToString(states);
  for (auto i = states.begin(); i != found; ++i) EXPECT_NE(*i, "state OffRoute") << "only after leaving the route";
  ASSERT_TRUE(askedFound);

  const std::shared_ptr<Route> rerouteRoute = navigator.Route();
  ASSERT_NE(rerouteRoute, nullptr);
  ASSERT_NE(rerouteRoute, route);
  // Where the roads of the routes begin and end.
  auto first = [](const Route& r) {
    const OutlinePoint p = r.Segments.front()->Path.Point(0);
    return Point(p.x, p.y);
  };
  auto last = [](const Route& r) {
    const auto& path = r.Segments.back()->Path;
    const OutlinePoint p = path.Point(path.Points() - 1);
    return Point(p.x, p.y);
  };
  EXPECT_LT(Db().DistanceInMetersBetweenMapPoints(first(*rerouteRoute), RoundedPoint(asked)), 25);
  EXPECT_LT(Db().DistanceInMetersBetweenMapPoints(last(*rerouteRoute), last(*route)), 1);
  EXPECT_EQ(navigator.RoutePoints().size(), 2u);
  EXPECT_EQ(navigator.RoutePoints().back().Point, Schaan().Point);
}

namespace {

// A private temporary folder, removed with its files.
class TNavigatorOsmFolder {
 public:
  TNavigatorOsmFolder() {
    char pattern[] = "/tmp/veldspire-routino-XXXXXX";
    if (::mkdtemp(pattern)) m_path = pattern;
  }
  ~TNavigatorOsmFolder() {
    if (!m_path.empty()) VeldspireTest::CommandOutput("rm -rf '" + m_path + "'");
  }
  TNavigatorOsmFolder(const TNavigatorOsmFolder&) = delete;
  TNavigatorOsmFolder& operator=(const TNavigatorOsmFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The track points of a GPX text, in degrees (longitude, latitude).
std::vector<PointFP> NavigatorOsmTrackPoints(const std::string& gpx) {
  std::vector<PointFP> points;
  for (size_t at = gpx.find("<trkpt"); at != std::string::npos; at = gpx.find("<trkpt", at + 1)) {
    const size_t lat = gpx.find("lat=\"", at);
    const size_t lon = gpx.find("lon=\"", at);
    if (lat == std::string::npos || lon == std::string::npos) break;
    points.emplace_back(std::stod(gpx.substr(lon + 5)), std::stod(gpx.substr(lat + 5)));
  }
  return points;
}

}  // namespace

TEST_F(NavigatorOsmTest, RoutinoTracksAreRebuiltOnTheRoads) {
  VELDSPIRE_REQUIRE_TOOL("planetsplitter");
  VELDSPIRE_REQUIRE_TOOL("routino-router");
  const std::string share = "/usr/share/routino";
  const TNavigatorOsmFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string built =
      VeldspireTest::CommandOutput("planetsplitter --dir='" + folder.Path() + "' --tagging='" + share +
                                   "/tagging.xml' '" + s_osmPath + "' >/dev/null 2>&1; echo status=$?");
  ASSERT_NE(built.find("status=0"), std::string::npos) << built;

  struct Case {
    const char* name;
    std::vector<PointFP> points;  // degrees
  };
  // The via point lies on the hillside east of the road north, so that the
  // track climbs there and comes back down.
  const Case cases[] = {{"direct", {{9.5215, 47.1393}, {9.5095, 47.1660}}},
                        {"through a via point", {{9.5215, 47.1393}, {9.5240, 47.1480}, {9.5095, 47.1660}}}};
  double directLength = 0;
  for (const Case& c : cases) {
    std::string command = "cd '" + folder.Path() + "' && routino-router --dir=. --profiles='" + share +
                          "/profiles.xml' --translations='" + share +
                          "/translations.xml' --transport=motorcar --shortest --output-gpx-track --quiet";
    for (size_t i = 0; i < c.points.size(); i++) {
      char text[96];
      std::snprintf(text, sizeof text, " --lon%zu=%.6f --lat%zu=%.6f", i + 1, c.points[i].x, i + 1, c.points[i].y);
      command += text;
    }
    const std::string routed = VeldspireTest::CommandOutput(command + " 2>&1; echo status=$?");
    ASSERT_NE(routed.find("status=0"), std::string::npos) << c.name << ": " << routed;
    const std::string gpxPath = folder.Path() + "/shortest-track.gpx";
    const std::vector<PointFP> track = NavigatorOsmTrackPoints(VeldspireTest::ReadFileBytes(gpxPath));
    ASSERT_GT(track.size(), 20u) << c.name;
    std::vector<Point> trackPoints;
    for (const PointFP& p : track) trackPoints.push_back(RoundedPoint(Db().DegreesToMapCoordinates(p)));
    double trackLength = 0;
    for (size_t i = 1; i < trackPoints.size(); i++)
      trackLength += Db().DistanceInMetersBetweenMapPoints(trackPoints[i - 1], trackPoints[i]);

    CNavigator navigator(m_map, m_map, RouterType::AStar);
    const std::unique_ptr<Route> route =
        navigator.CreateRouteFromXml(RouteProfile(RouteProfileType::Car), String(gpxPath));
    ASSERT_NE(route, nullptr) << c.name;
    ASSERT_FALSE(route->Segments.empty()) << c.name;
    for (const auto& segment : route->Segments) EXPECT_EQ(segment->Section, 0) << c.name;
    double farthest = 0;
    for (const Point& p : trackPoints) farthest = std::max(farthest, route->NearestSegment(p, 0, 0).DistanceFromRoute);
    EXPECT_LT(farthest, 35) << c.name;
    EXPECT_NEAR(route->Distance, trackLength, trackLength * 0.02) << c.name;
    if (directLength == 0)
      directLength = trackLength;
    else
      EXPECT_GT(trackLength, directLength + 300) << c.name << ": the via point forces a detour";
  }
}
