// Following a route and rebuilding a GPX track on a real country:
// Liechtenstein (../shared/data/osm/liechtenstein-latest.osm.pbf) converted
// with its roads and route tables by the OSM converter's library when the
// benchmark starts. The route is the longest of the car routes between the
// country's outlying villages (Balzers, Malbun, Ruggell, Schaanwald).
// - BM_NavigateLongestOsmRoute: CNavigator::Navigate per fix, one fix a
//   second along the route at its own speeds, with position, time and
//   course; at the end the route state is reset and the drive starts again.
// - BM_CreateRouteFromGpxTrack: CNavigator::CreateRouteFromGpx on a GPX
//   track of 2,000 points spread evenly along the same route, each moved by
//   up to 10 m of seeded noise; the counters are the routes it calculated
//   and the rebuilt route's length against the route's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "navigation/veldspire_navigator.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "routing/veldspire_route.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr size_t KNavigateOsmTrackPoints = 2000;
constexpr double KNavigateOsmNoiseMetres = 10;

struct TNavigateOsmCountry {
  std::string error;
  Vdm1File file;
  std::shared_ptr<CMap> map;
  std::shared_ptr<Route> route;
  std::string routeName;
  std::vector<NavigationData> fixes;
  std::string gpx;
};

const TNavigateOsmCountry& NavigateOsmCountry() {
  static const TNavigateOsmCountry* country = [] {
    auto c = new TNavigateOsmCountry;
    const char* shared = std::getenv("VELDSPIRE_SHARED_DATA");
    const std::string extract =
        std::string(shared ? shared : VELDSPIRE_DEFAULT_SHARED_DATA) + "/osm/liechtenstein-latest.osm.pbf";
    if (!std::filesystem::exists(extract)) {
      c->error = "the shared test data's Liechtenstein extract is missing";
      return c;
    }
    Vdm1MapBuilder builder = OsmMapBuilder(OsmMapName(extract));
    ReadOsmFile(extract, builder, true);
    TOsmRoadFigures figures;
    ReadOsmRoads(extract, builder, false, &figures);
    c->file = WriteOsmRoutableMap(builder, &figures);
    auto engine = std::make_shared<FrameworkEngine>(String());
    auto db = std::make_unique<CType1MapDataBase>(c->file.Stream(1 << 16));
    c->map = std::make_shared<CMap>(std::make_shared<FrameworkMapDataSet>(engine, std::move(db)), 256, 256);
    const CMapDataBase& mapDb = *c->map->Db();

    // The longest route between the outlying villages.
    struct Village {
      const char* name;
      double longitude;
      double latitude;
    };
    const Village villages[] = {{"Balzers", 9.4990, 47.0660},
                                {"Malbun", 9.6090, 47.1020},
                                {"Ruggell", 9.5260, 47.2420},
                                {"Schaanwald", 9.5640, 47.2150}};
    CNavigator navigator(c->map, c->map, RouterType::AStar);
    for (const Village& from : villages) {
      for (const Village& to : villages) {
        if (&from == &to) continue;
        RoutePointInternal start;
        start.Point = RoundedPoint(mapDb.DegreesToMapCoordinates(PointFP(from.longitude, from.latitude)));
        RoutePointInternal end;
        end.Point = RoundedPoint(mapDb.DegreesToMapCoordinates(PointFP(to.longitude, to.latitude)));
        try {
          navigator.Start(start, end);
        } catch (const Result&) {
          continue;
        }
        const std::shared_ptr<Route> route = navigator.Route();
        if (route && (!c->route || route->Distance > c->route->Distance)) {
          c->route = route;
          c->routeName = std::string(from.name) + " to " + to.name;
        }
      }
    }
    if (!c->route) {
      c->error = "no route between the villages";
      return c;
    }
    const Route& route = *c->route;

    // A fix a second, with the course of the line (the heading runs
    // anticlockwise from east).
    for (double t = 0; t <= route.Time; t += 1) {
      const RoutePositionInfo at = route.PointAtTime(t);
      NavigationData fix;
      fix.Validity = NavigationData::KPositionValid | NavigationData::KTimeValid | NavigationData::KCourseValid;
      fix.Time = 1000 + t;
      fix.Position = mapDb.MapCoordinatesToDegrees(at.NearestPoint);
      fix.Course = std::fmod(450 - at.Heading * 180 / 3.141592653589793, 360);
      c->fixes.push_back(fix);
    }

    // The noisy track: up to 10 m in a random direction (a little more than
    // 32 map units a metre here).
    std::mt19937 random(83);
    std::uniform_real_distribution<double> unit(0, 1);
    c->gpx = "<?xml version='1.0'?><gpx version='1.1' creator='bench'><trk><trkseg>";
    for (size_t i = 0; i < KNavigateOsmTrackPoints; i++) {
      PointFP p = route.PointAtDistance(route.Distance * double(i) / double(KNavigateOsmTrackPoints - 1)).NearestPoint;
      const double radius = KNavigateOsmNoiseMetres * 32 * std::sqrt(unit(random));
      const double angle = 2 * 3.141592653589793 * unit(random);
      p.x += radius * std::cos(angle);
      p.y += radius * std::sin(angle);
      const PointFP degrees = mapDb.MapCoordinatesToDegrees(p);
      char text[96];
      std::snprintf(text, sizeof text, "<trkpt lat='%.7f' lon='%.7f'/>", degrees.y, degrees.x);
      c->gpx += text;
    }
    c->gpx += "</trkseg></trk></gpx>";
    return c;
  }();
  return *country;
}

void BM_NavigateLongestOsmRoute(benchmark::State& state) {
  const TNavigateOsmCountry& country = NavigateOsmCountry();
  if (!country.error.empty()) {
    state.SkipWithError(country.error.c_str());
    return;
  }
  CNavigator navigator(country.map, country.map, RouterType::AStar);
  navigator.UseRoute(country.route);
  size_t next = 0;
  size_t accepted = 0;
  for (auto _ : state) {
    if (next == country.fixes.size()) {
      state.PauseTiming();
      navigator.ResetRoutingState();
      next = 0;
      state.ResumeTiming();
    }
    bool positionChanged = false;
    bool deadReckoned = false;
    bool nearby = false;
    navigator.Navigate(country.fixes[next++], false, positionChanged, deadReckoned, nearby);
    accepted += positionChanged;
  }
  state.SetLabel(country.routeName);
  state.counters["km"] = country.route->Distance / 1000;
  state.counters["segments"] = double(country.route->Segments.size());
  state.counters["accepted"] = benchmark::Counter(double(accepted) / double(state.iterations()));
}
BENCHMARK(BM_NavigateLongestOsmRoute)->Unit(benchmark::kMicrosecond);

void BM_CreateRouteFromGpxTrack(benchmark::State& state) {
  const TNavigateOsmCountry& country = NavigateOsmCountry();
  if (!country.error.empty()) {
    state.SkipWithError(country.error.c_str());
    return;
  }
  CNavigator navigator(country.map, country.map, RouterType::AStar);
  double length = 0;
  for (auto _ : state) {
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(country.gpx.data()), country.gpx.size());
    const std::unique_ptr<Route> route = navigator.CreateRouteFromGpx(RouteProfile(RouteProfileType::Car), stream);
    length = route->Distance;
  }
  state.SetLabel(country.routeName);
  state.counters["routes"] = double(navigator.GpxRoutesCalculated());
  state.counters["length_ratio"] = length / country.route->Distance;
}
BENCHMARK(BM_CreateRouteFromGpxTrack)->Unit(benchmark::kMillisecond);

}  // namespace
