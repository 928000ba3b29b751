// Degree squares: corners, codes and name suffixes.
#include "routing/veldspire_degree_square.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "base/veldspire_result.h"

namespace VeldspireCore::Router {

namespace {

constexpr int64_t KColumns = 360;

// The index of the square of size `size` along an axis starting at
// `origin`.
int64_t SquareIndex(double coordinate, double origin, int size) {
  return int64_t(std::floor((coordinate + origin) / size));
}

void CheckArguments(double longitude, double latitude, int size) {
  if (size < 1 || !std::isfinite(longitude) || !std::isfinite(latitude) || std::fabs(longitude) > 1e9 ||
      std::fabs(latitude) > 1e9)
    throw Result(KErrorInvalidArgument);
}

}  // namespace

Point DegreeSquareSWCorner(double longitude, double latitude, int size) {
  CheckArguments(longitude, latitude, size);
  return Point(int32_t(size * SquareIndex(longitude, 180, size) - 180),
               int32_t(size * SquareIndex(latitude, 90, size) - 90));
}

Point DecodeDegreeSquare(int code) {
  const int64_t c = int64_t(code) - 1;
  return Point(int32_t(c % KColumns - 180), int32_t(c / KColumns - 90));
}

int EncodeDegreeSquare(double longitude, double latitude, int size) {
  CheckArguments(longitude, latitude, size);
  if (latitude < -90 || latitude > 90) throw Result(KErrorInvalidArgument);
  // Longitudes go round the globe, so that the meridian 180 is that of
  // -180; the north pole lies in the last row.
  const int64_t x = (size * SquareIndex(longitude, 180, size) % KColumns + KColumns) % KColumns;
  const int64_t y = std::min<int64_t>(size * SquareIndex(latitude, 90, size), 180 - size);
  return int(KColumns * y + x + 1);
}

String DegreeSquareSuffix(int longitude, int latitude, int size) {
  const char northSouth = latitude < 0 ? 'S' : 'N';
  const char eastWest = longitude < 0 ? 'W' : 'E';
  const int64_t absLatitude = std::llabs(int64_t(latitude));
  const int64_t absLongitude = std::llabs(int64_t(longitude));
  if (size >= 2)
    return String(fmt::format("{}{:02d}{}{:03d}_{}x{}", northSouth, absLatitude, eastWest, absLongitude, size, size));
  return String(fmt::format("{}{:02d}{}{:03d}", northSouth, absLatitude, eastWest, absLongitude));
}

}  // namespace VeldspireCore::Router
