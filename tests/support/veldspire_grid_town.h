// A grid town for the router tests and benchmarks: junctions in rows and
// columns (their positions shaken a little, so that no two routes cost the
// same), every block side one straight road, with optional one-way streets,
// turn restrictions, traffic lights, private areas and fast roads.
#pragma once

#include <cstdint>

#include "support/veldspire_vdm1_road_writer.h"

namespace VeldspireTest {

struct GridTownOptions {
  int32_t junctions = 100;
  uint32_t seed = 1;
  // Latitude of the town's southern edge, degrees.
  double latitude = 0;
  // Ground distance between junctions, metres.
  double block = 100;
  // Share of streets that are one-way (either way at random).
  double oneWay = 0;
  // Share of junctions with one prohibited turn.
  double restrictions = 0;
  // Share of junctions with traffic lights.
  double trafficLights = 0;
  // Number of private areas of 3 by 3 blocks (roads closed to motor
  // vehicles, route type 7).
  int privateAreas = 0;
  // Share of streets that are motorways without speed limit; the others
  // are residential streets with a speed limit of 10 to 120 km/h.
  double fast = 0.1;
};

// Map units (32 a metre of the spherical Mercator projection) of the
// junction at column x and row y, before shaking.
VeldspireCore::Point GridJunction(const GridTownOptions& options, int32_t x, int32_t y);
RoadMapSpec GridTown(const GridTownOptions& options);

}  // namespace VeldspireTest
