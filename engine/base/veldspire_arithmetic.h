// Shared small arithmetic: measures on the WGS84 ellipsoid, tests on
// coordinate arrays, positions of on-map notices, CRC-32, Base64 decoding and
// the arithmetic of map tiles and zoom levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"

namespace VeldspireCore {

// A view of points held elsewhere: x and y values reached through two
// pointers that advance by the same stride in bytes.
class CoordSet {
 public:
  constexpr CoordSet() noexcept = default;
  constexpr CoordSet(const double* x, const double* y, size_t strideInBytes, size_t count) noexcept
      : m_x(x), m_y(y), m_stride(strideInBytes), m_count(count) {}

  size_t Count() const noexcept { return m_count; }
  size_t Stride() const noexcept { return m_stride; }
  const double* XData() const noexcept { return m_x; }
  const double* YData() const noexcept { return m_y; }
  double X(size_t index) const noexcept {
    return *reinterpret_cast<const double*>(reinterpret_cast<const uint8_t*>(m_x) + index * m_stride);
  }
  double Y(size_t index) const noexcept {
    return *reinterpret_cast<const double*>(reinterpret_cast<const uint8_t*>(m_y) + index * m_stride);
  }

  // Even-odd test with a ray toward +x; fewer than 3 points give false.
  bool PolygonContains(double x, double y) const noexcept;
  // Planar distance from (x, y) to the points joined as segments (with the
  // closing segment when `closed`); the nearest point is stored. No points
  // give the largest double for all three.
  double DistanceFromPoint(bool closed, double x, double y, double& nearestX, double& nearestY) const noexcept;

 private:
  const double* m_x = nullptr;
  const double* m_y = nullptr;
  size_t m_stride = 0;
  size_t m_count = 0;
};

// The writable form of CoordSet: a view of points held elsewhere that
// conversions change in place.
class WritableCoordSet {
 public:
  constexpr WritableCoordSet() noexcept = default;
  constexpr WritableCoordSet(double* x, double* y, size_t strideInBytes, size_t count) noexcept
      : m_x(x), m_y(y), m_stride(strideInBytes), m_count(count) {}

  size_t Count() const noexcept { return m_count; }
  size_t Stride() const noexcept { return m_stride; }
  double& X(size_t index) const noexcept {
    return *reinterpret_cast<double*>(reinterpret_cast<uint8_t*>(m_x) + index * m_stride);
  }
  double& Y(size_t index) const noexcept {
    return *reinterpret_cast<double*>(reinterpret_cast<uint8_t*>(m_y) + index * m_stride);
  }
  operator CoordSet() const noexcept { return CoordSet(m_x, m_y, m_stride, m_count); }

 private:
  double* m_x = nullptr;
  double* m_y = nullptr;
  size_t m_stride = 0;
  size_t m_count = 0;
};

// Measures on the earth. Points are (longitude, latitude) in degrees, angles
// in degrees, distances in metres and areas in square metres, all on the
// WGS84 ellipsoid.

// Yields a pointer to the next point, or null after the last.
using PointSupplier = std::function<const PointFP*()>;

// Sets the requested outputs (either may be null) to the signed area
// (positive anticlockwise; not computed for a polyline) and the perimeter or
// length of the supplied points.
void GetSphericalAreaAndLength(const PointSupplier& supplier, bool polyline, double* area, double* length);
void GetSphericalAreaAndLength(const CoordSet& points, bool polyline, double* area, double* length);
double SphericalPolygonArea(const PointSupplier& supplier);
double SphericalPolygonArea(const CoordSet& points);
double SphericalPolylineLength(const PointSupplier& supplier);
double SphericalPolylineLength(const CoordSet& points);
// The forward azimuth at the first point, clockwise from north, -180 to 180.
double AzimuthInDegrees(double lon1, double lat1, double lon2, double lat2);
// The end of the geodesic from `start` with the given azimuth and length.
PointFP PointAtAzimuth(const PointFP& start, double azimuth, double distance);
// The geodesic distance; 0 when the points are exactly equal.
double GreatCircleDistanceInMetersUsingEllipsoid(double lon1, double lat1, double lon2, double lat2);
// The great-circle distance in metres between two points in degrees (x
// longitude, y latitude) on the sphere of radius 6,378,137 m, by the
// spherical law of cosines; 0 when the points are equal or the cosine
// reaches 1.
double GreatCircleDistanceInMetersOnSphere(const PointFP& a, const PointFP& b);
// Points along the geodesic from start to end, at most `spacing` metres apart
// (at least 1 m), both ends included.
std::vector<PointFP> GreatCircleLine(const PointFP& start, const PointFP& end, double spacing);

// Where a notice is anchored on the map.
enum class NoticeAnchor : int32_t {
  TopLeft = 0,
  TopRight = 1,
  BottomLeft = 2,
  BottomRight = 3,
  TopCentre = 4,
  RightCentre = 5,
  LeftCentre = 6,
  BottomCentre = 7,
  Centre = 8
};

// A value with a unit code of at most two characters.
struct NoticeDimension {
  double value = 0;
  char unit[3] = {};
};

// Where a notice (legend, scale bar, turn instructions) is drawn: an anchor,
// the notice's width, and the horizontal and vertical insets from the anchor.
class NoticePosition {
 public:
  // Width 0 "mm", insets 3 "mm"; centred axes have no inset.
  explicit NoticePosition(NoticeAnchor anchor) noexcept;
  // The defaults, each pair replaced when its unit is non-null and
  // non-empty; only the first two characters of a unit are kept.
  NoticePosition(NoticeAnchor anchor, double width, const char* widthUnit, double aXInset = 0,
                 const char* xInsetUnit = nullptr, double aYInset = 0, const char* yInsetUnit = nullptr) noexcept;

  NoticeAnchor anchor;
  NoticeDimension width;
  NoticeDimension xInset;
  NoticeDimension yInset;
};

// CRC-32 as in ISO 3309, IEEE 802.3 and zlib (reflected polynomial
// 0xEDB88320, initial and final value inverted).
class CRCGenerator {
 public:
  CRCGenerator() noexcept;
  // Continues a running CRC; starting from 0 gives the standard CRC-32.
  uint32_t Generate(uint32_t crc, const uint8_t* data, size_t length) const noexcept;

 private:
  uint32_t m_table[256];
};

// Byte counters of the engine's heap; nothing updates them, so both are 0.
size_t HeapSize() noexcept;
size_t HeapMaxSize() noexcept;

// Decodes standard Base64: stops at the first "=", skips characters outside
// the alphabet and drops incomplete bytes at the end.
std::vector<uint8_t> DecodeBase64(const std::string& text);

// A tile of the vector-tile grid: a square 2,013,265,920 units wide centred
// on 0, with 2^zoom tiles across at zoom 0 to 27; rows grow with y.
class VectorTileXYZ {
 public:
  constexpr VectorTileXYZ() noexcept = default;
  constexpr VectorTileXYZ(int32_t aX, int32_t aY, int32_t aZoom) noexcept : x(aX), y(aY), zoom(aZoom) {}
  VectorTileXYZ(const PointFP& point, int32_t aZoom) noexcept { Set(point, aZoom); }

  // Makes this the tile that holds the point at the zoom level.
  void Set(const PointFP& point, int32_t aZoom) noexcept;
  // The tile's width; any zoom outside 0 to 27 gives the whole world's.
  double Width() const noexcept;
  RectFP Bounds() const noexcept;

  friend constexpr bool operator==(const VectorTileXYZ& a, const VectorTileXYZ& b) noexcept {
    return a.x == b.x && a.y == b.y && a.zoom == b.zoom;
  }

  int32_t x = 0;
  int32_t y = 0;
  int32_t zoom = 0;
};

// Tile schemes of TileBounds and TileAt; any other value means the vector-tile
// grid.
constexpr int KTileSchemeWebMercator = 3857;
constexpr int KTileSchemePlateCarree = 4326;

// A tile's column and row.
struct TileColumnRow {
  int32_t column = 0;
  int32_t row = 0;
};

// The bounds of a tile in map units. Throws Result 15 for a zoom outside 0 to
// 21 or, for the Web Mercator and plate carrée grids, a tile outside the grid.
RectFP TileBounds(int scheme, int x, int y, int zoom);
// The tile that holds a point in map units.
TileColumnRow TileAt(int scheme, const PointFP& point, int zoom) noexcept;

// Typographic points (1/72 inch) in a metre.
constexpr double KPointsPerMetre = 2834.6456692913384;

// Conversions between zoom levels and scale denominators, for a display
// whose pixel is `pixelSizeInPoints` typographic points wide (72 divided by
// its resolution in dots per inch).
double OsmScaleDenominatorFromZoomLevel(double zoom, int tileSizeInPixels, double pixelSizeInPoints) noexcept;
double OsmZoomLevelFromScaleDenominator(double scale, int tileSizeInPixels, double pixelSizeInPoints) noexcept;
double VectorTileScaleDenominatorFromZoomLevel(double zoom, double pixelSizeInPoints) noexcept;
double VectorTileZoomLevelFromScaleDenominator(double scale, double pixelSizeInPoints) noexcept;

}  // namespace VeldspireCore
