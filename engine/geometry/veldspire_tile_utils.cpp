#include "geometry/veldspire_tile_utils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/veldspire_result.h"

namespace VeldspireCore::TileUtils {

namespace {

constexpr double KHalfWorld = 20037508.34278922;     // half the Web Mercator square, metres
constexpr double KWorld = 40075016.68557844;         // the width of the world, metres
constexpr double KQuarterWorld = 10018754.17139461;  // half the plate carrée height
constexpr double KDegreesPerRadian = 180 / std::numbers::pi;

void CheckZoom(int zoom) {
  if (zoom < 0 || zoom > 21) throw Result(KErrorInvalidArgument);
}

void Check(bool ok) {
  if (!ok) throw Result(KErrorInvalidArgument);
}

// floor(v) limited to lo to hi; NaN gives lo.
int FloorWithin(double v, int lo, int hi) noexcept {
  const double f = std::floor(v);
  if (!(f >= lo)) return lo;
  if (f > hi) return hi;
  return static_cast<int>(f);
}

void CheckDegrees(double longitude, double latitude) {
  Check(longitude >= -180 && longitude <= 180 && latitude >= -90 && latitude <= 90);
}

// Column and row from the top of a map point in a grid of `columns` x `rows`
// tiles of width `size`, whose west edge is at -westEdge and south edge at
// -southEdge. The column is held within 0 to columns, and points south of
// the grid give the last row and points on or beyond its north edge row -1.
void MapCoordsToTile(int mapX, int mapY, int bits, int columns, int rows, double size, double westEdge,
                     double southEdge, int& x, int& y) {
  Check(bits <= 6);
  const double mx = std::ldexp(static_cast<double>(mapX), -bits);
  const double my = std::ldexp(static_cast<double>(mapY), -bits);
  x = FloorWithin((mx + westEdge) / size, 0, columns);
  y = rows - 1 - FloorWithin((my + southEdge) / size, 0, rows);
}

}  // namespace

void MercatorTileToDegrees(int zoom, int x, int y, double& longitude, double& latitude) {
  CheckZoom(zoom);
  const int n = 1 << zoom;
  Check(x >= 0 && x <= n && y >= 0 && y <= n);
  longitude = static_cast<double>(x) / n * 360 - 180;
  latitude = std::atan(std::sinh(std::numbers::pi - 2 * std::numbers::pi * y / n)) * KDegreesPerRadian;
}

void MercatorDegreesToTile(double longitude, double latitude, int zoom, int& x, int& y) {
  CheckZoom(zoom);
  CheckDegrees(longitude, latitude);
  const int n = 1 << zoom;
  const double phi = latitude / KDegreesPerRadian;
  x = FloorWithin((longitude + 180) / 360 * n, 0, n - 1);
  double row = (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * n;
  // At the south pole the sum under the logarithm may round below zero.
  if (!(row == row)) row = latitude < 0 ? n : 0;
  y = FloorWithin(row, 0, n - 1);
}

RectFP MercatorTileToMapCoords(int zoom, int x, int y) {
  CheckZoom(zoom);
  const int n = 1 << zoom;
  Check(x >= 0 && x < n && y >= 0 && y < n);
  const double size = KWorld / n;
  return RectFP((x * size - KHalfWorld) * 32, (KHalfWorld - (y + 1) * size) * 32, ((x + 1) * size - KHalfWorld) * 32,
                (KHalfWorld - y * size) * 32);
}

void MercatorMapCoordsToTile(int mapX, int mapY, int fractionalBits, int zoom, int& x, int& y) {
  CheckZoom(zoom);
  const int n = 1 << zoom;
  MapCoordsToTile(mapX, mapY, fractionalBits, n, n, KWorld / n, KHalfWorld, KHalfWorld, x, y);
}

double MercatorTileSize(int zoom, int fractionalBits) noexcept {
  return KWorld / std::ldexp(1.0, std::max(zoom, 0)) * std::ldexp(1.0, fractionalBits);
}

void PlateCarreeTileToDegrees(int zoom, int x, int y, double& longitude, double& latitude) {
  CheckZoom(zoom);
  const int n = 1 << zoom;
  Check(x >= 0 && x <= 2 * n && y >= 0 && y <= n);
  longitude = static_cast<double>(x) / (2 * n) * 360 - 180;
  latitude = 90 - static_cast<double>(y) / n * 180;
}

void PlateCarreeDegreesToTile(double longitude, double latitude, int zoom, int& x, int& y) {
  CheckZoom(zoom);
  CheckDegrees(longitude, latitude);
  const int n = 1 << zoom;
  x = FloorWithin((longitude + 180) / 360 * (2 * n), 0, 2 * n - 1);
  y = FloorWithin((90 - latitude) / 180 * n, 0, n - 1);
}

void PlateCarreeTileToMapCoords(int zoom, int x, int y, int fractionalBits, int& mapX, int& mapY) {
  CheckZoom(zoom);
  const int n = 1 << zoom;
  Check(fractionalBits <= 6 && x >= 0 && x <= 2 * n && y >= 0 && y <= n);
  const double size = KHalfWorld / n;
  mapX = static_cast<int>(std::ceil(std::ldexp(x * size - KHalfWorld, fractionalBits)));
  mapY = static_cast<int>(std::floor(std::ldexp(KQuarterWorld - y * size, fractionalBits)));
}

void PlateCarreeMapCoordsToTile(int mapX, int mapY, int fractionalBits, int zoom, int& x, int& y) {
  CheckZoom(zoom);
  const int n = 1 << zoom;
  MapCoordsToTile(mapX, mapY, fractionalBits, 2 * n, n, KHalfWorld / n, KHalfWorld, KQuarterWorld, x, y);
}

double PlateCarreeTileSize(int zoom, int fractionalBits) noexcept {
  return KHalfWorld / std::ldexp(1.0, std::max(zoom, 0)) * std::ldexp(1.0, fractionalBits);
}

}  // namespace VeldspireCore::TileUtils
