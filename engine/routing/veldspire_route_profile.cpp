// The built-in route profiles and the operations on a profile's weights.
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_routing_io.h"

#include <cstdint>

namespace VeldspireCore {

namespace {

// Speed and bonus in km/h per route type, from route type 0 on.
struct TSpeedAndBonus {
  int32_t speed;
  int32_t bonus;
};

constexpr TSpeedAndBonus car_speed_and_bonus[24] = {{100, 30}, {80, 0},   {80, 20},  {70, 0},   {80, 10},  {60, 0},
                                                    {70, 0},   {50, 0},   {50, -10}, {50, -20}, {40, -20}, {30, -30},
                                                    {30, -20}, {20, -20}, {30, 0},   {0, 0},    {10, 0},   {0, 0},
                                                    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {40, 0},   {30, -30}};
// Rows 14 and 15 are the ferries: 30 with a bonus of -29 leaves 1 km/h for the weighting, so a
// ferry stays usable but is strongly disfavoured, while its travel speed is still 30.
constexpr TSpeedAndBonus walking_speed_and_bonus[24] = {
    {0, 0}, {0, 0}, {5, -2},   {5, -2},   {5, -1}, {5, -1}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0},
    {5, 0}, {5, 0}, {30, -29}, {30, -29}, {5, 0},  {5, -4}, {5, 0}, {5, 0}, {5, 0}, {2, 0}, {5, 0}, {5, 0}};
constexpr TSpeedAndBonus bicycle_speed_and_bonus[24] = {{0, 0},  {0, 0},    {15, -6},  {15, -6},  {15, -5}, {15, -5},
                                                        {15, 0}, {15, 0},   {15, 0},   {15, 2},   {15, 2},  {15, -2},
                                                        {15, 2}, {15, 0},   {30, -25}, {30, -25}, {15, 2},  {15, 4},
                                                        {15, 0}, {15, -10}, {15, -4},  {1, 0},    {15, 0},  {10, 0}};
constexpr TSpeedAndBonus hiking_speed_and_bonus[24] = {
    {0, 0}, {0, 0}, {5, -2},   {5, -2},   {5, -1}, {5, -1}, {5, 0}, {5, 0}, {5, 0}, {5, 1}, {5, 1}, {5, 1},
    {5, 1}, {5, 2}, {30, -29}, {30, -29}, {5, 2},  {5, -4}, {5, 3}, {5, 3}, {5, 3}, {2, 1}, {5, 0}, {5, 0}};
// The one table with 32 rows. The constructor must copy it with `rows` at 32, or the types from 24
// on, such as type 28 with its 30 + 15, would stay at 0.
constexpr TSpeedAndBonus ski_speed_and_bonus[32] = {
    {0, 0},  {0, 0},  {0, 0},  {0, 0},    {0, 0},    {0, 0},    {0, 0},   {0, 0},  {0, 0},  {2, -1}, {2, -1},
    {2, -1}, {2, -1}, {2, -1}, {30, -29}, {30, -29}, {2, -1},   {2, -1},  {2, -1}, {2, -1}, {2, -1}, {2, -1},
    {2, -1}, {2, -1}, {0, 0},  {20, -10}, {0, 0},    {20, -10}, {30, 15}, {0, 0},  {0, 0},  {0, 0}};

// Speeds added per gradient code: up0 to up3, down0 to down3.
constexpr double car_gradient_speed[8] = {0, -4, -8, -12, 0, 0, 0, 0};
constexpr double bicycle_gradient_speed[8] = {0, -3, -6, -9, 0, 2, 4, 6};
constexpr double walking_gradient_speed[8] = {0, -0.5, -1, -1.5, 0, 0.5, 1, 1};
constexpr double hiking_gradient_speed[8] = {0, -0.5, -1, -1.5, 0, 0.5, 1, 1};

// Gradients never apply to the ferries (14, 15) and steps (21).
constexpr uint64_t KNoGradientRouteTypes = 0x20C000;

using Router::KBicycle;
using Router::KMotorVehicle;
using Router::KObeyOneWay;
using Router::KPedestrian;

}  // namespace

RouteProfile::RouteProfile(RouteProfileType type) {
  // The car values are the starting point, so the default case has only the name and the access
  // flags left to set.
  const TSpeedAndBonus* table = car_speed_and_bonus;
  size_t rows = 24;
  const double* gradientSpeed = car_gradient_speed;
  double gradientThreshold = 50;
  switch (type) {
    case RouteProfileType::Walk:
      Name = "walk";
      VehicleType.AccessFlags = KPedestrian;
      table = walking_speed_and_bonus;
      gradientSpeed = walking_gradient_speed;
      gradientThreshold = 5;
      break;
    case RouteProfileType::Cycle:
      Name = "cycle";
      VehicleType.AccessFlags = KBicycle | KObeyOneWay;
      table = bicycle_speed_and_bonus;
      gradientSpeed = bicycle_gradient_speed;
      // Bicycle types at 15 km/h reach this threshold; type 23 at 10 and type 21 at 1 do not.
      gradientThreshold = 15;
      UTurnTime = 2;
      break;
    case RouteProfileType::Hike:
      Name = "hike";
      VehicleType.AccessFlags = KPedestrian;
      table = hiking_speed_and_bonus;
      gradientSpeed = hiking_gradient_speed;
      gradientThreshold = 5;
      break;
    // Gradient table and threshold stay those of the car. No ski speed exceeds 30, below the
    // threshold of 50, so no gradient bit is set and the stored gradient speeds apply to no route
    // type.
    case RouteProfileType::Ski:
      Name = "ski";
      VehicleType.AccessFlags = KPedestrian | KObeyOneWay;
      table = ski_speed_and_bonus;
      rows = 32;
      TurnTime = 0;
      UTurnTime = 0;
      break;
    default:
      Name = "car";
      VehicleType.AccessFlags = KMotorVehicle | KObeyOneWay;
      break;
  }
  // Runs after the switch because both profiles on foot share these times. The others keep the
  // header's defaults except where their case has set a time.
  if (type == RouteProfileType::Walk || type == RouteProfileType::Hike) {
    TurnTime = 2;
    UTurnTime = 0;
    CrossTrafficTurnTime = 4;
    TrafficLightTime = 5;
  }
  // Types beyond the table keep the 0 of the member initialisers, so the custom types 32 to 63 are
  // closed until a caller gives them a speed, for example by CopyWeights.
  for (size_t i = 0; i < rows; i++) {
    Speed[i] = table[i].speed;
    Bonus[i] = table[i].bonus;
  }
  // The header's default mask is dropped and built anew from the speeds just copied. For the car,
  // types 0 to 9 have 50 km/h or more, which gives 0x3FF.
  GradientsApplyTo = 0;
  for (size_t i = 0; i < KRouteTypes; i++)
    if (Speed[i] >= gradientThreshold) GradientsApplyTo |= uint64_t(1) << i;
  // Must follow the loop: on foot and by bicycle the ferries, at 30 km/h, pass the threshold and
  // would otherwise get gradient speeds.
  GradientsApplyTo &= ~KNoGradientRouteTypes;
  GradientSpeed.assign(gradientSpeed, gradientSpeed + KGradients);
}

Result RouteProfile::CopyWeights(size_t from, size_t to) {
  if (from >= KRouteTypes || to >= KRouteTypes) return KErrorInvalidArgument;
  Speed[to] = Speed[from];
  Bonus[to] = Bonus[from];
  RestrictionOverride[to] = RestrictionOverride[from];
  // The 64-bit operand is needed because `to` can be 63. The bit is copied both ways: `to` also
  // loses its gradients when `from` has none.
  const uint64_t bit = uint64_t(1) << to;
  if (GradientsApplyTo & (uint64_t(1) << from))
    GradientsApplyTo |= bit;
  else
    GradientsApplyTo &= ~bit;
  return KErrorNone;
}

}  // namespace VeldspireCore
