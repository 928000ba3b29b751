/*
 * Generates a square grid of streets as a road map specification, repeatable from the seed.
 * Junctions are placed and shaken first, then private areas are chosen, roads laid between
 * neighbours, and turn restrictions and traffic lights added last. All random choices draw from
 * one generator in that order, so adding, dropping or moving a draw changes everything that
 * follows it.
 */
#include "support/veldspire_grid_town.h"

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "mapdata/veldspire_feature_info.h"
#include "support/veldspire_route_info2_fixtures.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

constexpr double KUnitsPerMetre = 32;
constexpr double KEarthRadius = 6378137;

double MercatorY(double latitude) {
  const double phi = latitude * std::numbers::pi / 180;
  return KEarthRadius * std::log(std::tan(std::numbers::pi / 4 + phi / 2));
}

// Units of one ground metre at the latitude.
double Scale(double latitude) { return KUnitsPerMetre / std::cos(latitude * std::numbers::pi / 180); }

}  // namespace

// The southern edge's scale serves all rows. A block of 100 metres spans 3200 units at latitude 0,
// and 6400 at latitude 60, where the cosine is one half.
Point GridJunction(const GridTownOptions& o, int32_t x, int32_t y) {
  const double scale = Scale(o.latitude);
  const double y0 = KUnitsPerMetre * MercatorY(o.latitude);
  return Point(int32_t(std::lround(100000 + x * o.block * scale)), int32_t(std::lround(y0 + y * o.block * scale)));
}

RoadMapSpec GridTown(const GridTownOptions& o) {
  std::mt19937 random(o.seed);
  std::uniform_real_distribution<double> unit(0, 1);
  const int32_t n = o.junctions;
  // The draws lie between -0.5 and 0.5, so a 100 metre block at latitude 0 gives a shake of 480
  // and moves a junction at most 240 of the 3200 units to its neighbour. Junctions therefore keep
  // their order.
  const double shake = 0.15 * o.block * Scale(o.latitude);
  std::vector<Point> junctions(size_t(n) * n);
  for (int32_t y = 0; y < n; y++) {
    for (int32_t x = 0; x < n; x++) {
      const Point p = GridJunction(o, x, y);
      // Drawn one at a time, so that every compiler builds the same town
      // (the order of a call's arguments is unspecified): the northward
      // shake first.
      const double dy = unit(random) - 0.5;
      const double dx = unit(random) - 0.5;
      junctions[size_t(y) * n + x] =
          Point(int32_t(p.x + std::lround(shake * dx)), int32_t(p.y + std::lround(shake * dy)));
    }
  }
  // A junction inside a private area: its 3 by 3 blocks hold the roads
  // between junctions x0..x0+3, y0..y0+3.
  struct TArea {
    int32_t x0, y0;
  };
  std::vector<TArea> areas;
  // With 100 junctions a side the corner falls in 0 to 95, so an area ends at 98 at the latest and
  // stays off the last row and column. Areas may overlap.
  for (int k = 0; k < o.privateAreas; k++)
    areas.push_back({int32_t(unit(random) * (n - 4)), int32_t(unit(random) * (n - 4))});
  const auto inArea = [&](int32_t x, int32_t y) {
    for (const TArea& a : areas)
      if (x >= a.x0 && x <= a.x0 + 3 && y >= a.y0 && y <= a.y0 + 3) return true;
    return false;
  };
  RoadMapSpec spec;
  // The roads meeting at each junction, for the restrictions.
  std::vector<std::vector<size_t>> roadsAt(junctions.size());
  const auto road = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const size_t a = size_t(y0) * n + x0;
    const size_t b = size_t(y1) * n + x1;
    uint32_t word = 0;
    // A road with one end outside the areas stays public. Private roads skip the draws for speed
    // and direction.
    const bool isPrivate = inArea(x0, y0) && inArea(x1, y1);
    if (isPrivate) {
      word = FeatureInfo(FeatureType(7)).RawValue() | FeatureInfo::KNoMotorVehicles;
    } else if (unit(random) < o.fast) {
      word = FeatureInfo(FeatureType(0)).RawValue();
    } else {
      word = FeatureInfo(FeatureType(9)).RawValue();
      // The draw adds 0 to 110, so 0.5 gives 10 + 55 = 65.
      const uint32_t limit = 10 + uint32_t(unit(random) * 111);
      word |= limit << FeatureInfo::KSpeedLimitShift;
    }
    bool reversed = false;
    // Only streets: one-way motorways would forbid their sharp turns.
    if (!isPrivate && word != FeatureInfo(FeatureType(0)).RawValue() && unit(random) < o.oneWay) {
      word |= FeatureInfo::KOneWay;
      // Swapping the end points is what turns the one-way direction round.
      reversed = unit(random) < 0.5;
    }
    MapFeature feature;
    feature.label = std::string("R").append(std::to_string(spec.roads.size()));
    feature.points =
        reversed ? std::vector<Point>{junctions[b], junctions[a]} : std::vector<Point>{junctions[a], junctions[b]};
    feature.featureWord = word;
    // The index is taken before the road is appended, so the append must stay last.
    roadsAt[a].push_back(spec.roads.size());
    roadsAt[b].push_back(spec.roads.size());
    spec.roads.push_back(std::move(feature));
  };
  for (int32_t y = 0; y < n; y++) {
    for (int32_t x = 0; x < n; x++) {
      // Laying only the roads towards higher x and y creates each block side once: 2 * n * (n - 1)
      // roads.
      if (x + 1 < n) road(x, y, x + 1, y);
      if (y + 1 < n) road(x, y, x, y + 1);
    }
  }
  // One prohibited turn at some junctions: from one road into another.
  std::vector<std::string> restrictions(spec.roads.size());
  uint32_t id = 1;
  for (size_t j = 0; j < junctions.size(); j++) {
    const std::vector<size_t>& at = roadsAt[j];
    // Corners join only two roads and are passed over without a draw.
    if (at.size() < 3 || unit(random) >= o.restrictions) continue;
    const size_t from = at[size_t(unit(random) * at.size())];
    size_t to = at[size_t(unit(random) * at.size())];
    if (to == from) continue;
    // The shared id ties the two roads' entries together. Entries are appended because a road can
    // take part in restrictions at both its ends.
    restrictions[from] += Restriction(id, 0);
    restrictions[to] += Restriction(id, 2);
    id++;
  }
  for (size_t r = 0; r < spec.roads.size(); r++)
    if (!restrictions[r].empty()) spec.roads[r].attributes.push_back("_R=" + restrictions[r]);
  for (size_t j = 0; j < junctions.size(); j++)
    if (unit(random) < o.trafficLights)
      spec.points.push_back({"", {junctions[j]}, {}, FeatureInfo(ThreeLetterFeatureType("trf")).RawValue()});
  return spec;
}

}  // namespace VeldspireTest
