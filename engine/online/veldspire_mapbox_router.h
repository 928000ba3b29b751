// MapboxRouter: the router of a vector-tile map. Each leg is asked of the
// Mapbox directions service, with the access token the user gave with the
// map, and the JSON answer becomes a route of one segment and one turn per
// step. The router offers four built-in profiles, each named by the
// service's profile identifier, and takes no other profile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "geometry/veldspire_contour.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_router.h"

namespace VeldspireCore {

class MapboxRouter : public Router::CRouter {
 public:
  static constexpr size_t KProfileCount = 4;

  // The map must have a main database, whose projection the routes take.
  MapboxRouter(std::shared_ptr<CMap> map, const std::string& key);
  ~MapboxRouter() override;

  VeldspireCore::RouterType RouterType() const override { return VeldspireCore::RouterType::Mapbox; }
  // Asks the service for the leg and reads the answer (ParseRoute). The
  // junction flag is not used. KErrorGeneral without a map,
  // KErrorInternetIo for a status outside 200 to 299, and ParseRoute's
  // codes.
  void CalculateRoute(const RoutePointInternal& start, const RoutePointInternal& end, bool snapToNearestJunction,
                      uint64_t* routeCost, RouteCreationData* statistics) override;
  void AppendRoute(Route& route) override;
  // KErrorUnimplemented.
  void AppendRouteGeometry(Contour& contour, std::vector<Router::TArcAndDirection>* arcs,
                           const LRPoint* locationReference) override;
  // An empty leg with the current built-in profile.
  void ClearRoute() override;
  bool CanSetProfile() override { return false; }
  uint64_t BuiltInProfileCount() override { return KProfileCount; }
  const RouteProfile* BuiltInProfile(uint64_t index) override;
  // KErrorNotFound for an index above 3; the profile becomes the current
  // one.
  void SetBuiltInProfile(uint64_t index) override;
  uint64_t BuiltInProfileIndex() const override { return m_builtInProfileIndex; }
  bool HandlesTrafficInfo() override { return false; }
  bool DrivingSideKnown() override { return true; }

  // Decodes an encoded polyline (precision 1e5, latitude before longitude)
  // into map units; empty for a null or empty text. KErrorCorrupt for a
  // character outside '?' to '~', a value of more than seven 5-bit groups,
  // a latitude without its longitude, or a point outside the longitudes
  // -180 to 180 and latitudes -90 to 90 or outside the map units;
  // KErrorGeneral without a map.
  OnCurveContour DecodePolyline(const char* text) const;
  // Rebuilds the leg from a directions answer. The cost, when asked, is the
  // route's "weight" rounded to the nearest integer. KErrorCorrupt for text
  // that is not JSON, a member missing or of the wrong type, and a weight
  // that is negative or above the largest signed 32-bit number;
  // KErrorRouteStartAndEndNotConnected for the code "NoRoute",
  // KErrorNoRoadForRoutePoint for "NoSegment", KErrorGeneral for any other
  // code but "Ok". The steps read before a failure stay in the leg.
  void ParseRoute(const std::string& json, uint64_t* routeCost);

  // The calculated leg.
  const Route& CurrentRoute() const noexcept { return m_route; }

 private:
  std::shared_ptr<VeldspireCore::Projection> MainProjection() const;

  std::string m_key;
  uint64_t m_builtInProfileIndex = 0;
  std::array<RouteProfile, KProfileCount> m_builtInProfiles;
  Route m_route;
};

}  // namespace VeldspireCore
