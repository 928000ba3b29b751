// The framework's navigation on a real country: Liechtenstein converted
// with its roads when the benchmark starts. Framework::Navigate per fix
// while a track of 100,000 points is shown (its object is inserted again at
// every fix), and DATEX II updates of closures along the Vaduz-Schaan route.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/veldspire_string.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_track.h"
#include "geometry/veldspire_geometry_object.h"
#include "navigation/veldspire_navigation_data.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "osm2vdm1/veldspire_osm_roads.h"
#include "routing/veldspire_route.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr size_t KNavigateBenchTrackPoints = 100000;

// The country's map file, written once and removed at exit.
struct TNavigateBenchCountry {
  std::string error;
  std::string path;
  ~TNavigateBenchCountry() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

const TNavigateBenchCountry& NavigateBenchCountry() {
  static TNavigateBenchCountry country = [] {
    TNavigateBenchCountry c;
    const std::string extract = std::string(VELDSPIRE_DEFAULT_SHARED_DATA) + "/osm/liechtenstein-latest.osm.pbf";
    if (!std::filesystem::exists(extract)) {
      c.error = "the shared test data's Liechtenstein extract is missing";
      return c;
    }
    Vdm1MapBuilder builder = OsmMapBuilder(OsmMapName(extract));
    ReadOsmFile(extract, builder, true);
    TOsmRoadFigures figures;
    ReadOsmRoads(extract, builder, false, &figures);
    const Vdm1File file = WriteOsmRoutableMap(builder, &figures);
    c.path = (std::filesystem::temp_directory_path() / fmt::format("bench-navigate-{}.vdm1", ::getpid())).string();
    std::ofstream out(c.path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
    if (!out) c.error = "the map could not be written";
    return c;
  }();
  return country;
}

std::unique_ptr<Framework> NavigateBenchFramework(benchmark::State& state) {
  const TNavigateBenchCountry& country = NavigateBenchCountry();
  if (!country.error.empty()) {
    state.SkipWithError(country.error.c_str());
    return nullptr;
  }
  Framework::Param param;
  param.MapFileName = String(country.path);
  param.ViewWidth = 640;
  param.ViewHeight = 480;
  Result error;
  std::unique_ptr<Framework> framework = Framework::New(error, param);
  if (!framework) state.SkipWithError("the framework could not be made");
  return framework;
}

// Vaduz (Städtle) to Schaan (Landstrasse near the church).
const std::vector<PointFP> KNavigateBenchEnds = {PointFP(9.5215, 47.1393), PointFP(9.5095, 47.1660)};

NavigationData NavigateBenchFix(const Framework& framework, const PointFP& map, double time) {
  NavigationData fix;
  fix.Validity = NavigationData::KPositionValid | NavigationData::KTimeValid;
  fix.Time = time;
  fix.Position = framework.ConvertPointInternal(map, CoordType::Map, CoordType::Degree);
  return fix;
}

// One iteration is one fix a second along the route, there and back, in
// follow mode 7 with the track shown: the track's object (100,000 points
// and more) is inserted again at every fix.
void BM_FrameworkNavigateWithTrack(benchmark::State& state) {
  const std::unique_ptr<Framework> framework = NavigateBenchFramework(state);
  if (!framework) return;
  if (framework->StartNavigation(RouteCoordSet(KNavigateBenchEnds, CoordType::Degree, LocationMatchParam())) != 0 ||
      !framework->Route()) {
    state.SkipWithError("no route");
    return;
  }
  const std::shared_ptr<Route> route = framework->Route();
  // The track is recorded first without following a route or showing it:
  // fixes 10 m apart round a small square near the start.
  framework->EnableNavigation(false);
  framework->StartTracking();
  const RoutePositionInfo origin = route->PointAtTime(0);
  double time = 0;
  for (size_t i = 0; i < KNavigateBenchTrackPoints; i++) {
    const double dx = (i % 4 == 1 || i % 4 == 2) ? 320 : 0;
    const double dy = (i % 4 >= 2) ? 320 : 0;
    framework->Navigate(
        NavigateBenchFix(*framework, PointFP(origin.NearestPoint.x + dx, origin.NearestPoint.y + dy), time += 1));
  }
  framework->EnableNavigation(true);
  framework->DisplayTrack(true);

  double t = 0;
  double step = 1;
  size_t points = 0;
  for (auto _ : state) {
    t += step;
    if (t >= route->Time || t <= 0) step = -step;
    const RoutePositionInfo at = route->PointAtTime(t);
    const Result result = framework->Navigate(NavigateBenchFix(*framework, at.NearestPoint, time += 1));
    if (result) {
      state.SkipWithError("Navigate failed");
      break;
    }
  }
  for (const auto& segment : framework->Track().contours) points += segment.size();
  state.counters["track_points"] = double(points);
}
BENCHMARK(BM_FrameworkNavigateWithTrack)->Unit(benchmark::kMicrosecond);

// One iteration is one DATEX II update replacing all traffic by 20
// closures, each about 150 m of the Vaduz-Schaan route as a GML line
// (matched to the roads and routed along them); events per second.
void BM_UpdateTrafficFromDatex2(benchmark::State& state) {
  const std::unique_ptr<Framework> framework = NavigateBenchFramework(state);
  if (!framework) return;
  Result error;
  const std::shared_ptr<Route> route =
      framework->CreateRoute(error, RouteProfile(RouteProfileType::Car),
                             RouteCoordSet(KNavigateBenchEnds, CoordType::Degree, LocationMatchParam()));
  if (!route) {
    state.SkipWithError("no route");
    return;
  }
  constexpr int KEvents = 20;
  std::string records;
  for (int i = 0; i < KEvents; i++) {
    const double from = route->Time * (i + 0.1) / KEvents;
    const double to = route->Time * (i + 0.6) / KEvents;
    std::string posList;
    for (const double t : {from, to}) {
      const PointFP g =
          framework->ConvertPointInternal(route->PointAtTime(t).NearestPoint, CoordType::Map, CoordType::Degree);
      posList += fmt::format("{:.7f} {:.7f} ", g.y, g.x);
    }
    records += fmt::format(
        "<situationRecord id='r{}'><networkManagementType>roadClosed</networkManagementType><groupOfLocations>"
        "<locationContainedInItinerary><locLinearLocation><gmlLineString><locGmlLineString><posList>{}</posList>"
        "</locGmlLineString></gmlLineString></locLinearLocation></locationContainedInItinerary></groupOfLocations>"
        "</situationRecord>",
        i, posList);
  }
  const std::string publication =
      "<?xml version='1.0' encoding='UTF-8'?>\n<d2LogicalModel><payloadPublication><situation>" + records +
      "</situation></payloadPublication></d2LogicalModel>";
  size_t added = 0;
  for (auto _ : state) {
    const Framework::Datex2UpdateResult result = framework->UpdateTrafficFromDatex2(publication);
    if (result.Code) {
      state.SkipWithError("the update failed");
      break;
    }
    added = result.EventsAdded;
  }
  state.counters["events_added"] = double(added);
  state.SetItemsProcessed(int64_t(state.iterations()) * KEvents);
}
BENCHMARK(BM_UpdateTrafficFromDatex2)->Unit(benchmark::kMillisecond);

}  // namespace
