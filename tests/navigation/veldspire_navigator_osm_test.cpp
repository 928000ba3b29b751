// Following a real route: Vaduz to Schaan on Liechtenstein, converted from
// the shared OpenStreetMap extract by the converter program, driven one fix
// a second at the route's own speeds, with and without seeded noise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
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
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using VeldspireTest::NavigatorTestLog;

TEST(NavigatorOsmTest, VaduzToSchaanIsFollowedFromDepartureToArrival) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/liechtenstein-latest.osm.pbf");
  const std::string dir = VeldspireTest::BuildDir() + "/tests/navigation";
  ::mkdir(dir.c_str(), 0755);
  const std::string mapPath = dir + "/liechtenstein-navigator.vdm1";
  std::remove(mapPath.c_str());
  const std::string converted = VeldspireTest::CommandOutput("'" + std::string(VELDSPIRE_OSM2VDM1) + "' '" + path +
                                                             "' '" + mapPath + "' --route 2>&1; echo status=$?");
  ASSERT_NE(converted.find("status=0"), std::string::npos) << converted;
  Framework::Param param;
  param.MapFileName = String(mapPath);
  Result result;
  const std::unique_ptr<Framework> framework = Framework::New(result, param);
  ASSERT_EQ(result, KErrorNone);
  const std::shared_ptr<CMap> map = framework->Map();
  const CMapDataBase& db = *map->Db();

  // Vaduz (Städtle) to Schaan (Landstrasse near the church), by car.
  RoutePointInternal start;
  start.Point = RoundedPoint(db.DegreesToMapCoordinates(PointFP(9.5215, 47.1393)));
  RoutePointInternal end;
  end.Point = RoundedPoint(db.DegreesToMapCoordinates(PointFP(9.5095, 47.1660)));

  struct Case {
    const char* name;
    double noiseMetres;
    double noiseDegrees;
  };
  for (const Case c : {Case{"without noise", 0, 0}, Case{"with noise", 8, 10}}) {
    CNavigator navigator(map, map, RouterType::AStar);
    NavigatorTestLog log;
    navigator.SetObserver(&log);
    navigator.Start(start, end);
    const std::shared_ptr<Route> route = navigator.Route();
    ASSERT_NE(route, nullptr);
    ASSERT_GT(route->Distance, 2000) << "about 3.5 km";
    ASSERT_GT(route->Segments.size(), 4u);
    log.Clear();

    std::mt19937 random(82);
    std::uniform_real_distribution<double> unit(-1, 1);
    int32_t lastIndex = -1;
    bool inOrder = true;
    std::vector<NavigationState> states;
    size_t turns = 0;
    for (double t = 0; t <= route->Time + 1; t += 1) {
      const RoutePositionInfo at = route->PointAtTime(std::min(t, route->Time));
      PointFP p = at.NearestPoint;
      // Noise in map units (a little more than 32 a metre here).
      p.x += unit(random) * c.noiseMetres * 32;
      p.y += unit(random) * c.noiseMetres * 32;
      NavigationData fix;
      fix.Validity = NavigationData::KPositionValid | NavigationData::KTimeValid | NavigationData::KCourseValid;
      fix.Time = 1000 + t;
      fix.Position = db.MapCoordinatesToDegrees(p);
      // The heading of the line, anticlockwise from east, as a course.
      fix.Course = std::fmod(450 - at.Heading * 180 / 3.141592653589793, 360) + unit(random) * c.noiseDegrees;
      bool accepted = false;
      bool reckoned = false;
      bool nearby = false;
      navigator.Navigate(fix, true, accepted, reckoned, nearby);
      if (states.empty() || states.back() != navigator.State()) states.push_back(navigator.State());
      if (log.TurnCount() != turns) {
        turns = log.TurnCount();
        // Turns of no type stand for the road ahead to the destination.
        const NavigatorTurn turn = log.LastTurn();
        if (turn.Turn.Type != TurnType::None) {
          if (turn.Index < lastIndex) {
            inOrder = false;
            ADD_FAILURE() << c.name << " at " << t << " s: turn " << turn.Index << " after " << lastIndex;
          }
          lastIndex = turn.Index;
        }
      }
    }
    ASSERT_FALSE(states.empty()) << c.name;
    EXPECT_EQ(states.front(), NavigationState::Departure) << c.name;
    EXPECT_EQ(states.back(), NavigationState::Arrival) << c.name;
    for (NavigationState state : states) {
      EXPECT_NE(state, NavigationState::OffRoute) << c.name;
      EXPECT_NE(state, NavigationState::TurnRound) << c.name;
    }
    EXPECT_TRUE(inOrder) << c.name << ": turns are announced in route order";
    EXPECT_GT(turns, 100u) << c.name;
  }
}
