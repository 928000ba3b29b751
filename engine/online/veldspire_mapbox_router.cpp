// MapboxRouter: the profiles, the request of a leg and the decoding of the
// step geometries. Reading the answers is in veldspire_mapbox_json.cpp.
#include "online/veldspire_mapbox_router.h"

#include <cmath>

#include <fmt/format.h>

#include "base/veldspire_point.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "mapdata/veldspire_map_data.h"
#include "online/veldspire_mapbox_service.h"
#include "routing/veldspire_location_match_param.h"
#include "routing/veldspire_route_builder.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore {

namespace {

// The engine profile and the service's profile identifier of each built-in
// profile.
constexpr std::pair<RouteProfileType, const char*> KMapboxProfiles[MapboxRouter::KProfileCount] = {
    {RouteProfileType::Car, "mapbox/driving-traffic"},
    {RouteProfileType::Car, "mapbox/driving"},
    {RouteProfileType::Walk, "mapbox/walking"},
    {RouteProfileType::Cycle, "mapbox/cycling"}};

// A polyline value has at most seven 5-bit groups: 35 bits hold any
// coordinate change of precision 1e5 with room to spare.
constexpr int KMaxPolylineGroups = 7;

std::array<RouteProfile, MapboxRouter::KProfileCount> MapboxProfiles() {
  std::array<RouteProfile, MapboxRouter::KProfileCount> profiles;
  for (size_t i = 0; i < profiles.size(); i++) {
    profiles[i] = RouteProfile(KMapboxProfiles[i].first);
    profiles[i].Name = KMapboxProfiles[i].second;
  }
  return profiles;
}

std::shared_ptr<Projection> MainProjectionOf(const std::shared_ptr<CMap>& map) {
  const CMapDataBase* main = map ? map->Db() : nullptr;
  return main ? main->Projection() : nullptr;
}

// One signed value of a polyline from `text` at `position`, which moves
// past it.
int64_t ReadPolylineValue(const char* text, size_t& position) {
  uint64_t bits = 0;
  for (int group = 0;; group++) {
    const char c = text[position];
    if (c == 0) throw Result(KErrorCorrupt);
    if (c < '?' || c > '~' || group == KMaxPolylineGroups) throw Result(KErrorCorrupt);
    position++;
    const uint64_t chunk = uint64_t(c - 63);
    bits |= (chunk & 0x1F) << (5 * group);
    if (chunk < 0x20) break;
  }
  // Zig-zag: half the number, negated bitwise when the lowest bit is set.
  const int64_t half = int64_t(bits >> 1);
  return (bits & 1) ? ~half : half;
}

// The compass bearing (degrees, 0 to 360) of a point's heading vector,
// measured on the globe between the point and the vector's end.
double VectorBearing(const CMap& map, const RoutePointInternal& point) {
  const PointFP from = map.MapCoordinatesToDegrees(PointFP(point.Point.x, point.Point.y));
  const PointFP to = map.MapCoordinatesToDegrees(
      PointFP(double(point.Point.x) + point.HeadingVector.x, double(point.Point.y) + point.HeadingVector.y));
  const double east = (to.x - from.x) * std::cos(from.y * M_PI / 180);
  const double bearing = std::atan2(east, to.y - from.y) * 180 / M_PI;
  return bearing < 0 ? bearing + 360 : bearing;
}

// The heading part of "bearings" for a point: "heading,tolerance", or
// nothing for a point without a heading. A point may carry its heading
// only as a vector (a via point that the route server gives the arrival
// direction): when the heading field and the vector disagree by a degree
// or more, the vector's bearing to the nearest degree is sent.
std::string MapboxBearing(const CMap& map, const RoutePointInternal& point, const LocationMatchParam& match) {
  if (point.HeadingVector == Point()) return {};
  double heading = point.Heading;
  const double bearing = VectorBearing(map, point);
  double difference = std::fmod(std::abs(bearing - heading), 360.0);
  if (difference > 180) difference = 360 - difference;
  if (!(difference < 1)) heading = std::fmod(std::round(bearing), 360.0);
  return fmt::format("{},{}", heading, match.HeadingTolerance);
}

}  // namespace

MapboxRouter::MapboxRouter(std::shared_ptr<CMap> map, const std::string& key)
    : CRouter(std::move(map)),
      m_key(key),
      m_builtInProfiles(MapboxProfiles()),
      m_route(RouteProfile(RouteProfileType::Car), MainProjectionOf(m_map)) {
  SetProfileInternal();
}

MapboxRouter::~MapboxRouter() = default;

std::shared_ptr<Projection> MapboxRouter::MainProjection() const { return MainProjectionOf(m_map); }

void MapboxRouter::CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool,
                                  uint64_t* routeCost, RouteCreationData* statistics) {
  if (routeCost) *routeCost = 0;
  if (statistics) *statistics = RouteCreationData();
  LocationMatchParam startMatch = start.LocationMatch;
  LocationMatchParam endMatch = end.LocationMatch;
  startMatch.Normalize();
  endMatch.Normalize();
  if (!m_map) throw Result(KErrorGeneral);
  const PointFP from = m_map->MapCoordinatesToDegrees(PointFP(start.Point.x, start.Point.y));
  const PointFP to = m_map->MapCoordinatesToDegrees(PointFP(end.Point.x, end.Point.y));

  std::string query =
      fmt::format("/directions/v5/{}/{},{};{},{}?overview=full&annotations=distance,duration,maxspeed&steps=true",
                  m_builtInProfiles[m_builtInProfileIndex].Name, from.x, from.y, to.x, to.y);
  if (!m_locale.empty()) query += fmt::format("&language={}", String(m_locale).PercentEncode());
  query += fmt::format("&radiuses={};{}", startMatch.MaxRoadDistance, endMatch.MaxRoadDistance);
  if (start.HeadingVector != Point() || end.HeadingVector != Point())
    query +=
        fmt::format("&bearings={};{}", MapboxBearing(*m_map, start, startMatch), MapboxBearing(*m_map, end, endMatch));
  query += fmt::format("&access_token={}", String(m_key).PercentEncode());
  ParseRoute(Mapbox::ReadService(query), routeCost);
}

void MapboxRouter::AppendRoute(Route& route) { RouteBuilder(route).Append(m_route); }

void MapboxRouter::AppendRouteGeometry(Contour&, std::vector<Router::TArcAndDirection>*, const LRPoint*) {
  throw Result(KErrorUnimplemented);
}

void MapboxRouter::ClearRoute() { m_route = Route(m_builtInProfiles[m_builtInProfileIndex], MainProjection()); }

const RouteProfile* MapboxRouter::BuiltInProfile(uint64_t index) {
  return index < KProfileCount ? &m_builtInProfiles[index] : nullptr;
}

void MapboxRouter::SetBuiltInProfile(uint64_t index) {
  if (index == m_builtInProfileIndex) return;
  if (index >= KProfileCount) throw Result(KErrorNotFound);
  m_builtInProfileIndex = index;
  m_profile = m_builtInProfiles[index];
  m_profileInternal = Router::TProfileInternal(m_profile, nullptr, nullptr);
}

OnCurveContour MapboxRouter::DecodePolyline(const char* text) const {
  OnCurveContour contour;
  if (!text || !*text) return contour;
  if (!m_map) throw Result(KErrorGeneral);
  int64_t latitude = 0;
  int64_t longitude = 0;
  size_t position = 0;
  while (text[position]) {
    latitude += ReadPolylineValue(text, position);
    // A latitude without its longitude: the text was cut short.
    longitude += ReadPolylineValue(text, position);
    const double lat = double(latitude) / 1e5;
    const double lon = double(longitude) / 1e5;
    if (std::abs(lat) > 90 || std::abs(lon) > 180) throw Result(KErrorCorrupt);
    const PointFP point = m_map->DegreesToMapCoordinates(PointFP(lon, lat));
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || std::abs(point.x) > 2147483647.0 ||
        std::abs(point.y) > 2147483647.0)
      throw Result(KErrorCorrupt);
    contour.AppendPoint(OutlinePoint(RoundToInt32(point.x), RoundToInt32(point.y)));
  }
  return contour;
}

}  // namespace VeldspireCore
