// RouteProfile: how to route: the vehicle, the speed and preference of each
// route type, the access restrictions ignored per route type, turn and
// traffic-light times, gradient speeds and the choice between the fastest,
// the shortest and the quickest route. A plain value type with five built-in
// profiles, stored in an XML form (veldspire_route_profile_xml.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/veldspire_result.h"

namespace VeldspireCore {

class InputStream;
class OutputStream;

// The built-in profiles. Any other value stands for the car profile.
enum class RouteProfileType : int32_t { Car = 0, Walk = 1, Cycle = 2, Hike = 3, Ski = 4 };

// The vehicle a profile routes for.
class VehicleType {
 public:
  // Bit 26 obeys one-way restrictions; bits 27 to 31: pedestrian, bicycle,
  // motor vehicle, emergency vehicle, and a vehicle with weight, dimension
  // or hazardous-goods properties.
  uint32_t AccessFlags = 0x24000000;
  // Limits in tonnes and metres; 0 means not given.
  double Weight = 0;
  double AxleLoad = 0;
  double DoubleAxleLoad = 0;
  double TripleAxleLoad = 0;
  double Height = 0;
  double Width = 0;
  double Length = 0;
  bool Hazmat = false;

  // Every field equal; doubles by value.
  friend bool operator==(const VehicleType&, const VehicleType&) = default;
};

class RouteProfile {
 public:
  // Per-road arrays are indexed by route type: 0 to 31 the road types, 32 to
  // 63 the custom route types.
  static constexpr size_t KRouteTypes = 64;
  // Gradient arrays are indexed by gradient code: up0 to up3, down0 to down3.
  static constexpr size_t KGradients = 8;

  // Every field at its default: empty name, a motor vehicle obeying one-way
  // restrictions, speeds, bonuses, overrides and gradients 0.
  RouteProfile() = default;
  // The built-in profile of that type: "car", "walk", "cycle", "hike" or
  // "ski"; any other type gives the car profile.
  explicit RouteProfile(RouteProfileType type);
  // Reads one profile in its XML form (root "VeldspireRouteProfile"). XML
  // errors are thrown as the reader's codes, elements nested wrongly as
  // KErrorCorrupt. A profile without name is named after its vehicle.
  explicit RouteProfile(InputStream& stream);

  // Writes the XML form. Returns the code of a failure (2 when out of
  // memory, 1 for a failure that is no Result), 0 on success.
  Result WriteAsXml(OutputStream& stream) const;
  // Reads the XML form and replaces the whole profile by it; on failure
  // returns the code (as WriteAsXml) and leaves the profile as it was.
  Result ReadFromXml(InputStream& stream);

  // Makes route type `to` travel as route type `from`: speed, bonus,
  // restriction overrides and whether gradients apply. Returns
  // KErrorInvalidArgument, changing nothing, when an index is above 63.
  Result CopyWeights(size_t from, size_t to);

  // Every field equal, the name byte by byte and doubles by value (so a
  // NaN never compares equal).
  friend bool operator==(const RouteProfile&, const RouteProfile&) = default;

  std::string Name;
  VeldspireCore::VehicleType VehicleType;
  // Travel speed in km/h per route type; 0 keeps routes off that type.
  std::vector<double> Speed = std::vector<double>(KRouteTypes, 0.0);
  // Added to the speed for the weighting that chooses the route.
  std::vector<double> Bonus = std::vector<double>(KRouteTypes, 0.0);
  // Access bits whose restrictions are ignored on each route type.
  std::vector<uint32_t> RestrictionOverride = std::vector<uint32_t>(KRouteTypes, 0);
  // Seconds.
  int32_t TurnTime = 4;
  int32_t UTurnTime = 300;
  int32_t CrossTrafficTurnTime = 12;
  int32_t TrafficLightTime = 10;
  bool Shortest = false;
  bool ShortestByTime = false;
  // 0 to 1: how strongly toll roads are avoided.
  double TollPenalty = 0;
  std::vector<double> GradientSpeed = std::vector<double>(KGradients, 0.0);
  std::vector<double> GradientBonus = std::vector<double>(KGradients, 0.0);
  // A bit per route type to which the gradient arrays apply: all but the
  // ferries (14, 15) and steps (21).
  uint64_t GradientsApplyTo = 0xFFFFFFFFFFDF3FFF;
};

}  // namespace VeldspireCore
