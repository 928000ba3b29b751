// BestRoadMatch on a real map: Liechtenstein, converted from the shared
// OpenStreetMap extract by the converter program. The ways and their
// junctions are read from the same extract by osmium-tool, and the bearings
// along them come from GeographicLib's GeodSolve.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_geometry.h"
#include "mapdata/veldspire_map_object.h"
#include "navigation/veldspire_openlr.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireCore::OpenLR;

namespace VeldspireTest {

// One highway of the extract: its highway tag and its nodes.
struct OsmHighway {
  std::string highway;
  std::vector<int64_t> nodes;
  std::vector<PointFP> points;  // degrees
};

// The highways of the extract with their node locations (osmium-tool's
// OPL lines: "w<id> ... T<tags> N n<id>x<lon>y<lat>,...").
std::vector<OsmHighway> ReadOsmHighways(const std::string& path) {
  const std::string command = "osmium tags-filter --no-progress -f pbf -o - '" + path +
                              "' w/highway 2>/dev/null | osmium add-locations-to-ways --no-progress -F pbf -f opl "
                              "-o - - 2>/dev/null";
  std::istringstream lines(CommandOutput(command));
  std::vector<OsmHighway> ways;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != 'w') continue;
    OsmHighway way;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
      if (field[0] == 'T') {
        const size_t at = field.find("highway=");
        if (at != std::string::npos && (at == 1 || field[at - 1] == ','))
          way.highway = field.substr(at + 8, field.find(',', at) - at - 8);
      } else if (field[0] == 'N') {
        std::istringstream nodes(field.substr(1));
        for (std::string node; std::getline(nodes, node, ',');) {
          const size_t x = node.find('x');
          const size_t y = node.find('y');
          if (node.size() < 2 || x == std::string::npos || y == std::string::npos) continue;
          way.nodes.push_back(std::stoll(node.substr(1, x - 1)));
          way.points.emplace_back(std::stod(node.substr(x + 1, y - x - 1)), std::stod(node.substr(y + 1)));
        }
      }
    }
    if (way.points.size() >= 2) ways.push_back(std::move(way));
  }
  return ways;
}

// Metres between two points in degrees near each other (equirectangular).
double LocalMetres(const PointFP& a, const PointFP& b) {
  const double k = 6378137.0 * 3.141592653589793 / 180;
  const double dx = (a.x - b.x) * k * std::cos((a.y + b.y) / 2 * 3.141592653589793 / 180);
  const double dy = (a.y - b.y) * k;
  return std::sqrt(dx * dx + dy * dy);
}

// Metres from the point to the nearest segment of the way.
double MetresToWay(const PointFP& point, const std::vector<PointFP>& way) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < way.size(); i++) {
    double low = 0;
    double high = 1;
    // Ternary search on a segment: distance along it is convex.
    for (int step = 0; step < 60; step++) {
      const double a = low + (high - low) / 3;
      const double b = high - (high - low) / 3;
      const PointFP pa(way[i].x + a * (way[i + 1].x - way[i].x), way[i].y + a * (way[i + 1].y - way[i].y));
      const PointFP pb(way[i].x + b * (way[i + 1].x - way[i].x), way[i].y + b * (way[i + 1].y - way[i].y));
      if (LocalMetres(point, pa) < LocalMetres(point, pb))
        high = b;
      else
        low = a;
    }
    const double t = (low + high) / 2;
    best = std::min(best, LocalMetres(point, PointFP(way[i].x + t * (way[i + 1].x - way[i].x),
                                                     way[i].y + t * (way[i + 1].y - way[i].y))));
  }
  return best;
}

// A point inside a way, with what the road class table says of it.
struct WayPoint {
  size_t way = 0;
  PointFP position;
  PointFP ahead;  // the end of its segment
  LRFunctionalRoadClass roadClass = LRFunctionalRoadClass::Unknown;
  double bearing = 0;
};

}  // namespace VeldspireTest

using namespace VeldspireTest;

TEST(OpenLrOsmTest, LiechtensteinPointsMatchTheirWays) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  VELDSPIRE_REQUIRE_TOOL("osmium");
  VELDSPIRE_REQUIRE_TOOL("GeodSolve");

  // The map, from the converter program.
  const std::string dir = BuildDir() + "/tests/navigation";
  ::mkdir(dir.c_str(), 0755);
  const std::string mapPath = dir + "/liechtenstein.vdm1";
  std::remove(mapPath.c_str());
  const std::string converted =
      CommandOutput("'" + std::string(VELDSPIRE_OSM2VDM1) + "' '" + path + "' '" + mapPath + "' 2>&1; echo status=$?");
  ASSERT_NE(converted.find("status=0"), std::string::npos) << converted;
  Framework::Param param;
  param.MapFileName = String(mapPath);
  Result result;
  const std::unique_ptr<Framework> framework = Framework::New(result, param);
  ASSERT_EQ(result, KErrorNone);

  // Junctions: nodes of two or more highways, and the ends of each.
  const std::vector<OsmHighway> ways = ReadOsmHighways(path);
  ASSERT_GT(ways.size(), 3000u);
  std::unordered_map<int64_t, int> uses;
  for (const OsmHighway& way : ways) {
    for (int64_t node : way.nodes) uses[node]++;
    uses[way.nodes.front()] += 2;
    uses[way.nodes.back()] += 2;
  }
  std::vector<PointFP> junctions;
  for (const OsmHighway& way : ways)
    for (size_t i = 0; i < way.nodes.size(); i++)
      if (uses[way.nodes[i]] >= 2) junctions.push_back(way.points[i]);

  // 200 seeded points inside primary, secondary and residential ways, 30 m
  // or more from every junction.
  const std::map<std::string, LRFunctionalRoadClass> classes = {{"primary", LRFunctionalRoadClass::FRC2},
                                                                {"secondary", LRFunctionalRoadClass::FRC3},
                                                                {"residential", LRFunctionalRoadClass::FRC6}};
  std::vector<size_t> candidates;
  for (size_t i = 0; i < ways.size(); i++)
    if (classes.count(ways[i].highway)) candidates.push_back(i);
  ASSERT_GT(candidates.size(), 500u);
  std::mt19937 random(85);
  std::vector<WayPoint> points;
  for (int tries = 0; points.size() < 200 && tries < 100000; tries++) {
    WayPoint point;
    point.way = candidates[random() % candidates.size()];
    const OsmHighway& way = ways[point.way];
    const size_t segment = random() % (way.points.size() - 1);
    const double t = 0.1 + 0.8 * std::uniform_real_distribution<double>(0, 1)(random);
    const PointFP& a = way.points[segment];
    const PointFP& b = way.points[segment + 1];
    point.position = PointFP(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
    point.ahead = b;
    if (LocalMetres(point.position, b) < 2) continue;
    const bool nearJunction = std::any_of(junctions.begin(), junctions.end(), [&](const PointFP& junction) {
      return std::fabs(junction.y - point.position.y) < 0.001 && LocalMetres(junction, point.position) < 30;
    });
    if (nearJunction) continue;
    point.roadClass = classes.at(way.highway);
    points.push_back(point);
  }
  ASSERT_EQ(points.size(), 200u);

  // The bearings along the ways, from GeographicLib.
  std::string input;
  for (const WayPoint& point : points)
    input += std::to_string(point.position.y) + " " + std::to_string(point.position.x) + " " +
             std::to_string(point.ahead.y) + " " + std::to_string(point.ahead.x) + "\n";
  const TempFile file(input);
  std::istringstream bearings(CommandOutput("GeodSolve -i -p 9 < '" + file.Path() + "'"));
  for (WayPoint& point : points) {
    double azimuth2 = 0;
    double distance = 0;
    ASSERT_TRUE(bearings >> point.bearing >> azimuth2 >> distance);
    if (point.bearing < 0) point.bearing += 360;
  }

  size_t far = 0;
  for (const WayPoint& point : points) {
    const RoadMatch match =
        BestRoadMatch(*framework, point.position, point.roadClass, LRFormOfWay::SingleCarriageway, point.bearing, true);
    if (!match.Object) {
      ADD_FAILURE() << "no road for " << point.position.x << " " << point.position.y;
      far++;
      continue;
    }
    const PointFP nearest = framework->Map()->ConvertPoint(match.NearestPoint, CoordType::Map, CoordType::Degree);
    const double metres = MetresToWay(nearest, ways[point.way].points);
    if (metres > 2) {
      ADD_FAILURE() << "the road matched at " << point.position.x << " " << point.position.y << " lies " << metres
                    << " m from the way";
      far++;
    }
  }
  EXPECT_EQ(far, 0u);

  // Near the pole nothing matches; near the 180th meridian the search area
  // would cross it.
  EXPECT_EQ(
      BestRoadMatch(*framework, PointFP(9.52, 89.5), LRFunctionalRoadClass::Unknown, LRFormOfWay::Unknown, 0, false)
          .Object,
      nullptr);
  EXPECT_EQ(ErrorOf([&] {
              BestRoadMatch(*framework, PointFP(180 - 30 / 111320.0, 0), LRFunctionalRoadClass::Unknown,
                            LRFormOfWay::Unknown, 0, false);
            }),
            KErrorUnimplemented);
}
