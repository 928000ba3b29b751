// Rectangles, measures on the WGS84 ellipsoid, coordinate-array tests,
// notice positions, CRC-32, Base64 and tile arithmetic.
#include "base/veldspire_arithmetic.h"

#include <geodesic.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"

namespace VeldspireCore {

// ---------------------------------------------------------------------------
// Rounding

namespace {

// floor(value) as a 32-bit integer, saturating; NaN gives 0.
int32_t FloorToInt32(double value) noexcept {
  // NaN is the one value unequal to itself. It must leave here because neither limit test below
  // would catch it, and casting it to an integer is undefined.
  if (!(value == value)) return 0;
  const double f = std::floor(value);
  // Both limits are tested on the double before the cast, since converting an out-of-range double
  // to int32_t is undefined.
  if (f <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (f >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(f);
}

// The Combine of Rect and RectFP: grows `box` to contain r; an empty r
// changes nothing and an empty box takes r's value.
template <class R>
void CombineRectangles(R& box, const R& r) noexcept {
  // An empty r is tested first, so combining two empty rectangles leaves `box` as it was.
  if (r.IsEmpty()) return;
  if (box.IsEmpty()) {
    box = r;
    return;
  }
  box.minX = std::min(box.minX, r.minX);
  box.minY = std::min(box.minY, r.minY);
  box.maxX = std::max(box.maxX, r.maxX);
  box.maxY = std::max(box.maxY, r.maxY);
}

// Grows `box` to contain the point.
template <class R, class P>
void CombinePoint(R& box, const P& p) noexcept {
  // Unlike CombineRectangles, this makes no emptiness test: whatever corners `box` holds take part
  // in the min and max. Adding (12, -3) to 0, 0, 10, 10 gives 0, -3, 12, 10.
  box.minX = std::min(box.minX, p.x);
  box.minY = std::min(box.minY, p.y);
  box.maxX = std::max(box.maxX, p.x);
  box.maxY = std::max(box.maxY, p.y);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rectangles

Rect::Rect(const RectFP& r) noexcept
    : minX(RoundToInt32(r.minX)), minY(RoundToInt32(r.minY)), maxX(RoundToInt32(r.maxX)), maxY(RoundToInt32(r.maxY)) {}

// Disjoint rectangles are not reported or reset but leave a minimum above its maximum: x ranges 0
// to 10 and 20 to 30 give minX 20 and maxX 10. Test the result for emptiness before using it.
void Rect::Intersection(const Rect& r) noexcept {
  minX = std::max(minX, r.minX);
  minY = std::max(minY, r.minY);
  maxX = std::min(maxX, r.maxX);
  maxY = std::min(maxY, r.maxY);
}

void Rect::Combine(const Rect& r) noexcept { CombineRectangles(*this, r); }

void Rect::Combine(const Point& p) noexcept { CombinePoint(*this, p); }

bool Rect::Intersects(const Point& a, const Point& b, Point* clippedA, Point* clippedB) const noexcept {
  PointFP fa(a.x, a.y);
  PointFP fb(b.x, b.y);
  // With either pointer null the call is a plain hit test and stores neither end.
  if (!clippedA || !clippedB) return RectFP(*this).Intersects(fa, fb, nullptr, nullptr);
  // Clipping goes into locals, so the caller's points stay unchanged when the segment misses.
  PointFP ca;
  PointFP cb;
  if (!RectFP(*this).Intersects(fa, fb, &ca, &cb)) return false;
  *clippedA = Point(RoundToInt32(ca.x), RoundToInt32(ca.y));
  *clippedB = Point(RoundToInt32(cb.x), RoundToInt32(cb.y));
  return true;
}

void RectFP::Combine(const RectFP& r) noexcept { CombineRectangles(*this, r); }

void RectFP::Combine(const PointFP& p) noexcept { CombinePoint(*this, p); }

// Liang-Barsky clipping. For the rectangle 0, 0, 10, 10 and the segment (-5, 5) to (15, 5), the
// left side raises t0 to 5/20 = 0.25 and the right side lowers t1 to 15/20 = 0.75, which gives (0,
// 5) and (10, 5).
bool RectFP::Intersects(const PointFP& a, const PointFP& b, PointFP* clippedA, PointFP* clippedB) const noexcept {
  if (IsEmpty()) return false;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  // Each side narrows the parameter range [t0, t1] of a + t(b - a).
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - minX, maxX - a.x, a.y - minY, maxY - a.y};
  double t0 = 0;
  double t1 = 1;
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this side, so there is no crossing to divide for. A negative q
    // puts it wholly outside; q of 0 lies on the edge and counts as inside.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p means the segment enters across this side, so t can raise the start of the
    // range; a positive p means it leaves, so t can lower the end. The tests are strict, so
    // touching the rectangle at a single point is still a hit.
    if (p[i] < 0) {
      if (t > t1) return false;
      if (t > t0) t0 = t;
    } else {
      if (t < t0) return false;
      if (t < t1) t1 = t;
    }
  }
  // An end that was not clipped is copied exactly instead of being recomputed. clippedA must not
  // point to a or b, because both are still read for the second end after the first is stored.
  if (clippedA && clippedB) {
    *clippedA = t0 > 0 ? PointFP(a.x + t0 * dx, a.y + t0 * dy) : a;
    *clippedB = t1 < 1 ? PointFP(a.x + t1 * dx, a.y + t1 * dy) : b;
  }
  return true;
}

// Reads x before y, the order in which Write emits them; the two must change together.
Point::Point(InputStream& stream) {
  x = stream.ReadIntMax32();
  y = stream.ReadIntMax32();
}

void Point::Write(OutputStream& stream) const {
  stream.WriteInt(x);
  stream.WriteInt(y);
}

// The field order minX, minY, maxX, maxY is the stored format and must match Write.
RectFP::RectFP(InputStream& stream) {
  minX = stream.ReadDouble();
  minY = stream.ReadDouble();
  maxX = stream.ReadDouble();
  maxY = stream.ReadDouble();
}

void RectFP::Write(OutputStream& stream) const {
  stream.WriteDouble(minX);
  stream.WriteDouble(minY);
  stream.WriteDouble(maxX);
  stream.WriteDouble(maxY);
}

Rect RectFP::Rounded() const noexcept {
  return Rect(RoundToInt32(minX), RoundToInt32(minY), RoundToInt32(maxX), RoundToInt32(maxY));
}

// ---------------------------------------------------------------------------
// Coordinate arrays

bool CoordSet::PolygonContains(double x, double y) const noexcept {
  if (m_count < 3) return false;
  bool inside = false;
  // Starting from the last point makes the first pass test the closing edge, so the ring need not
  // repeat its first point. If it does, the zero-length edge fails the straddle test and changes
  // nothing.
  double px = X(m_count - 1);
  double py = Y(m_count - 1);
  for (size_t i = 0; i < m_count; ++i) {
    const double cx = X(i);
    const double cy = Y(i);
    // A vertex exactly at y counts as not below it. Two edges that meet there therefore don't both
    // count when the ring passes through, and horizontal edges are skipped.
    if ((py < y) != (cy < y)) {
      // Both ends lie to the right of the point, so the ray toward +x must cross this edge and no
      // product is needed. The next test drops edges lying wholly to the left.
      if (x <= px && x < cx) {
        inside = !inside;
      } else if (!(x > px && x >= cx)) {
        // The edge straddles the point's x: the side of the edge decides.
        const double cross = (px - x) * (cy - y) - (cx - x) * (py - y);
        // For an edge running up in y, a positive cross product puts the point on its left, where
        // the ray hits it; for an edge running down the sign is reversed. A point exactly on a
        // slanted edge gives 0, which counts as a crossing for a downward edge but not for an
        // upward one.
        if ((cross > 0) == (cy > py)) inside = !inside;
      }
    }
    px = cx;
    py = cy;
  }
  return inside;
}

double CoordSet::DistanceFromPoint(bool closed, double x, double y, double& nearestX, double& nearestY) const noexcept {
  if (m_count == 0) {
    nearestX = nearestY = std::numeric_limits<double>::max();
    return std::numeric_limits<double>::max();
  }
  if (m_count == 1) {
    nearestX = X(0);
    nearestY = Y(0);
    return std::sqrt((nearestX - x) * (nearestX - x) + (nearestY - y) * (nearestY - y));
  }
  // The inside of a closed ring counts as part of the shape, so a point there is its own nearest
  // point.
  if (closed && m_count >= 3 && PolygonContains(x, y)) {
    nearestX = x;
    nearestY = y;
    return 0;
  }

  double bestSquared = std::numeric_limits<double>::infinity();
  // Projects the point onto one segment and keeps the foot if it is the closest so far. For (0, 0)
  // to (10, 0) and the point (3, 4), dot is 30 and lengthSquared 100, so t is 0.3, the foot is (3,
  // 0) and the squared distance is 16.
  auto examine = [&](double ax, double ay, double bx, double by) {
    const double sx = bx - ax;
    const double sy = by - ay;
    const double dot = (x - ax) * sx + (y - ay) * sy;
    const double lengthSquared = sx * sx + sy * sy;
    double fx;
    double fy;
    // This also takes segments of zero length, whose dot is 0, and so keeps the division below
    // from dividing by 0.
    if (dot <= 0) {
      fx = ax;
      fy = ay;
    } else if (dot >= lengthSquared) {
      fx = bx;
      fy = by;
    } else {
      const double t = dot / lengthSquared;
      fx = ax + t * sx;
      fy = ay + t * sy;
    }
    const double d = (fx - x) * (fx - x) + (fy - y) * (fy - y);
    // The strict comparison keeps the earlier segment on a tie; the closing segment is examined
    // first.
    if (d < bestSquared) {
      bestSquared = d;
      nearestX = fx;
      nearestY = fy;
    }
  };

  if (closed) examine(X(m_count - 1), Y(m_count - 1), X(0), Y(0));
  for (size_t i = 1; i < m_count; ++i) examine(X(i - 1), Y(i - 1), X(i), Y(i));
  return std::sqrt(bestSquared);
}

// ---------------------------------------------------------------------------
// Measures on the WGS84 ellipsoid

namespace {

// The geodesic parameters of WGS84, prepared once and only read afterwards.
const geod_geodesic& TheGeodesicParam() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const geod_geodesic param = [] {
    geod_geodesic g;
    geod_init(&g, 6378137.0, 1.0 / 298.257223563);
    return g;
  }();
  return param;
}

}  // namespace

void GetSphericalAreaAndLength(const PointSupplier& supplier, bool polyline, double* area, double* length) {
  if (area) *area = 0;
  if (length) *length = 0;
  const geod_geodesic& g = TheGeodesicParam();
  geod_polygon polygon;
  // The flag decides whether the library closes the ring. Its functions take latitude before
  // longitude, so y is passed before x. The loop uses up the supplier, which can't be read again
  // for a second measure.
  geod_polygon_init(&polygon, polyline ? 1 : 0);
  while (const PointFP* p = supplier()) geod_polygon_addpoint(&g, &polygon, p->y, p->x);
  double a = 0;
  double perimeter = 0;
  // The arguments 0 and 1 select anticlockwise as positive and a signed result, so a clockwise
  // ring gives a negative area and not the area of the rest of the earth. For a polygon the
  // perimeter includes the closing edge.
  geod_polygon_compute(&g, &polygon, 0, 1, polyline ? nullptr : &a, &perimeter);
  if (area && !polyline) *area = a;
  if (length) *length = perimeter;
}

void GetSphericalAreaAndLength(const CoordSet& points, bool polyline, double* area, double* length) {
  size_t index = 0;
  PointFP current;
  GetSphericalAreaAndLength(
      [&]() -> const PointFP* {
        // Each call overwrites the same `current`, which works because the loop above uses a point
        // before asking for the next.
        if (index >= points.Count()) return nullptr;
        current = PointFP(points.X(index), points.Y(index));
        ++index;
        return &current;
      },
      polyline, area, length);
}

double SphericalPolygonArea(const PointSupplier& supplier) {
  double area = 0;
  GetSphericalAreaAndLength(supplier, false, &area, nullptr);
  return area;
}

double SphericalPolygonArea(const CoordSet& points) {
  double area = 0;
  GetSphericalAreaAndLength(points, false, &area, nullptr);
  return area;
}

double SphericalPolylineLength(const PointSupplier& supplier) {
  double length = 0;
  GetSphericalAreaAndLength(supplier, true, nullptr, &length);
  return length;
}

double SphericalPolylineLength(const CoordSet& points) {
  double length = 0;
  GetSphericalAreaAndLength(points, true, nullptr, &length);
  return length;
}

double AzimuthInDegrees(double lon1, double lat1, double lon2, double lat2) {
  double distance = 0;
  double azimuth1 = 0;
  double azimuth2 = 0;
  geod_inverse(&TheGeodesicParam(), lat1, lon1, lat2, lon2, &distance, &azimuth1, &azimuth2);
  return azimuth1;
}

PointFP PointAtAzimuth(const PointFP& start, double azimuth, double distance) {
  double lat = 0;
  double lon = 0;
  geod_direct(&TheGeodesicParam(), start.y, start.x, azimuth, distance, &lat, &lon, nullptr);
  return PointFP(lon, lat);
}

double GreatCircleDistanceInMetersUsingEllipsoid(double lon1, double lat1, double lon2, double lat2) {
  if (lon1 == lon2 && lat1 == lat2) return 0;
  double distance = 0;
  geod_inverse(&TheGeodesicParam(), lat1, lon1, lat2, lon2, &distance, nullptr, nullptr);
  return distance;
}

double GreatCircleDistanceInMetersOnSphere(const PointFP& a, const PointFP& b) {
  if (a == b) return 0;
  constexpr double radians = 0.017453292519943295;
  const double lat1 = a.y * radians;
  const double lat2 = b.y * radians;
  const double c = std::cos(lat1) * std::cos(lat2) * std::cos((b.x - a.x) * radians) + std::sin(lat1) * std::sin(lat2);
  // Rounding can push the cosine slightly past 1 for nearly equal points, or below -1 for opposite
  // ones, and acos would then give NaN.
  if (c >= 1) return 0;
  return 6378137.0 * std::acos(std::max(c, -1.0));
}

std::vector<PointFP> GreatCircleLine(const PointFP& start, const PointFP& end, double spacing) {
  geod_geodesicline line;
  geod_inverseline(&line, &TheGeodesicParam(), start.y, start.x, end.y, end.x, 0);
  const double s = line.s13;
  // The floor counts interior points, and the line is then cut into n + 1 equal legs, which keeps
  // each leg below the spacing. With s = 2500 and spacing 1000, n is 2 and the legs are about 833
  // m.
  const double steps = std::floor(s / std::max(spacing, 1.0));
  // A NaN step count fails this comparison too, leaving just the two ends.
  const size_t n = steps > 0 ? static_cast<size_t>(steps) : 0;
  std::vector<PointFP> points;
  points.reserve(n + 2);
  // The ends are stored as given, not computed from the line, so they match the caller's points
  // exactly.
  points.push_back(start);
  for (size_t k = 1; k <= n; ++k) {
    double lat = 0;
    double lon = 0;
    geod_position(&line, double(k) * s / double(n + 1), &lat, &lon, nullptr);
    points.emplace_back(lon, lat);
  }
  points.push_back(end);
  return points;
}

// ---------------------------------------------------------------------------
// Notice positions

namespace {

void SetDimension(NoticeDimension& d, double value, const char* unit) noexcept {
  // A missing unit leaves value and unit both untouched; this is how the longer constructor keeps
  // its defaults.
  if (!unit || !unit[0]) return;
  d.value = value;
  d.unit[0] = unit[0];
  d.unit[1] = unit[1];
  d.unit[2] = 0;
}

}  // namespace

NoticePosition::NoticePosition(NoticeAnchor aAnchor) noexcept : anchor(aAnchor) {
  SetDimension(width, 0, "mm");
  SetDimension(xInset, 3, "mm");
  SetDimension(yInset, 3, "mm");
  // Centred axes lose their inset value but keep the unit "mm"; corner anchors keep both insets.
  switch (anchor) {
    case NoticeAnchor::TopCentre:
    case NoticeAnchor::BottomCentre:
      xInset.value = 0;
      break;
    case NoticeAnchor::RightCentre:
    case NoticeAnchor::LeftCentre:
      yInset.value = 0;
      break;
    case NoticeAnchor::Centre:
      xInset.value = 0;
      yInset.value = 0;
      break;
    default:
      break;
  }
}

NoticePosition::NoticePosition(NoticeAnchor aAnchor, double aWidth, const char* widthUnit, double aXInset,
                               const char* xInsetUnit, double aYInset, const char* yInsetUnit) noexcept
    : NoticePosition(aAnchor) {
  // The delegated constructor has already set the anchor's defaults. An inset passed with a unit
  // replaces them even on a centred axis, because the switch does not run again.
  SetDimension(width, aWidth, widthUnit);
  SetDimension(xInset, aXInset, xInsetUnit);
  SetDimension(yInset, aYInset, yInsetUnit);
}

// ---------------------------------------------------------------------------
// CRC-32

CRCGenerator::CRCGenerator() noexcept {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Shifts one bit out at the low end and folds in the polynomial when that bit was 1. For n =
    // 128, seven plain shifts leave 1 and the eighth stores 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    m_table[n] = c;
  }
}

uint32_t CRCGenerator::Generate(uint32_t crc, const uint8_t* data, size_t length) const noexcept {
  if (length == 0) return crc;
  // Undoes the inversion made on return, so data can be fed in blocks: passing the result for one
  // block as `crc` for the next gives the CRC of both joined.
  crc = ~crc;
  const uint8_t* end = data + length;
  while (data != end) crc = (crc >> 8) ^ m_table[(crc ^ *data++) & 0xFF];
  return ~crc;
}

// ---------------------------------------------------------------------------
// Heap counters

namespace {
constexpr size_t g_allocated_bytes = 0;
constexpr size_t g_max_allocated_bytes = 0;
}  // namespace

size_t HeapSize() noexcept { return g_allocated_bytes; }
size_t HeapMaxSize() noexcept { return g_max_allocated_bytes; }

// ---------------------------------------------------------------------------
// Base64

namespace {

// The value of each byte in the Base64 alphabet, or -1 outside it.
constexpr std::array<int8_t, 256> MakeBase64Table() {
  std::array<int8_t, 256> table{};
  // Zero is the value of 'A', so the zero-filled array would accept bytes outside the alphabet.
  for (auto& v : table) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> KBase64Table = MakeBase64Table();

}  // namespace

std::vector<uint8_t> DecodeBase64(const std::string& text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int bitCount = 0;
  for (char ch : text) {
    if (ch == '=') break;
    // Plain char may be signed; without the cast, bytes from 128 up could become negative indexes.
    const int v = KBase64Table[static_cast<uint8_t>(ch)];
    if (v < 0) continue;
    bits = (bits << 6) | uint32_t(v);
    bitCount += 6;
    // At most 12 bits are held at once. For "TWE=", the values 19 and 22 give the byte 77 and
    // leave 4 bits; adding 4 gives the byte 97, and the "=" ends the loop with 2 bits unused.
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> bitCount));
      bits &= (1u << bitCount) - 1;
    }
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// Tiles and zoom levels

namespace {

// The width is 15 times 2^27, so halving it down to zoom 27 stays exact in a double and ends at
// tiles 15 units wide.
constexpr double KVectorTileWorld = 2013265920.0;
constexpr double KVectorTileHalfWorld = 1006632960.0;
constexpr int KVectorTileMaxZoom = 27;

constexpr std::array<double, KVectorTileMaxZoom + 1> MakeVectorTileWidths() {
  std::array<double, KVectorTileMaxZoom + 1> widths{};
  double w = KVectorTileWorld;
  for (auto& v : widths) {
    v = w;
    w /= 2;
  }
  return widths;
}

constexpr std::array<double, KVectorTileMaxZoom + 1> KVectorTileWidths = MakeVectorTileWidths();

double VectorTileWidth(int32_t zoom) noexcept {
  return zoom >= 0 && zoom <= KVectorTileMaxZoom ? KVectorTileWidths[zoom] : KVectorTileWorld;
}

constexpr double KEarthCircumference = 40075016.68557844;
constexpr double KHalfEarthCircumference = 20037508.34278922;
constexpr double KQuarterEarthCircumference = 10018754.17139461;
// The raster tile grids in map units: the tile size at zoom 0, the left edge
// (the same for both grids) and the top edge.
constexpr double KWebMercatorTileSizeZoom0 = 1282400533.9385102;
// These raster constants are the circumference fractions above times 32, the same factor from
// metres to map units that TileBounds applies; change them together.
constexpr double KPlateCarreeTileSizeZoom0 = 641200266.9692551;
constexpr double KRasterGridHalfWidth = 641200266.9692551;
constexpr double KWebMercatorTop = 641200266.9692551;
constexpr double KPlateCarreeTop = 320600133.48462754;
constexpr double KLn2 = 0.69314718;

}  // namespace

void VectorTileXYZ::Set(const PointFP& point, int32_t aZoom) noexcept {
  zoom = aZoom;
  const double width = VectorTileWidth(aZoom);
  // Moves the origin to the grid's left edge before dividing. Floor sends points beyond that edge
  // to -1 and not to column 0, and a point on a shared edge goes to the higher tile. Nothing
  // clamps the result to the grid.
  x = FloorToInt32((point.x + KVectorTileHalfWorld) / width);
  y = FloorToInt32((point.y + KVectorTileHalfWorld) / width);
}

double VectorTileXYZ::Width() const noexcept { return VectorTileWidth(zoom); }

RectFP VectorTileXYZ::Bounds() const noexcept {
  const double width = Width();
  const double left = x * width - KVectorTileHalfWorld;
  const double bottom = y * width - KVectorTileHalfWorld;
  return RectFP(left, bottom, left + width, bottom + width);
}

RectFP TileBounds(int scheme, int x, int y, int zoom) {
  // Checked before the shift, and for the vector-tile grid as well, although that grid has widths
  // up to zoom 27.
  if (zoom < 0 || zoom > 21) throw Result(KErrorInvalidArgument);
  const int64_t tiles = int64_t(1) << zoom;
  if (scheme == KTileSchemeWebMercator) {
    if (x < 0 || x >= tiles || y < 0 || y >= tiles) throw Result(KErrorInvalidArgument);
    // The tile size is in metres, and the factor 32 turns metres into map units. Rows count down
    // from the top: at zoom 1, tile 0, 0 spans x from -641200266.97 to 0 and y from 0 to
    // 641200266.97.
    const double size = KEarthCircumference / double(tiles);
    const double minX = (x * size - KHalfEarthCircumference) * 32;
    const double maxY = (KHalfEarthCircumference - y * size) * 32;
    return RectFP(minX, maxY - size * 32, minX + size * 32, maxY);
  }
  if (scheme == KTileSchemePlateCarree) {
    // This grid is twice as wide as it is high, with two columns and one row at zoom 0, hence the
    // doubled column limit.
    if (x < 0 || x >= 2 * tiles || y < 0 || y >= tiles) throw Result(KErrorInvalidArgument);
    const double size = KHalfEarthCircumference / double(tiles);
    const double minX = (x * size - KHalfEarthCircumference) * 32;
    const double maxY = (KQuarterEarthCircumference - y * size) * 32;
    return RectFP(minX, maxY - size * 32, minX + size * 32, maxY);
  }
  // Here rows count upward from the bottom, and the column and row are not checked against the
  // grid.
  return VectorTileXYZ(x, y, zoom).Bounds();
}

TileColumnRow TileAt(int scheme, const PointFP& point, int zoom) noexcept {
  double size;
  double top;
  if (scheme == KTileSchemeWebMercator) {
    size = KWebMercatorTileSizeZoom0;
    top = KWebMercatorTop;
  } else if (scheme == KTileSchemePlateCarree) {
    size = KPlateCarreeTileSizeZoom0;
    top = KPlateCarreeTop;
  } else {
    const VectorTileXYZ tile(point, zoom);
    return TileColumnRow{tile.x, tile.y};
  }
  size /= std::exp2(zoom);
  // Rows are measured down from the top edge, to agree with TileBounds. For Web Mercator at zoom 1
  // the point (0, 0) gives column 1, row 1. Points outside the grid give indexes outside it, which
  // TileBounds would reject.
  return TileColumnRow{FloorToInt32((point.x + KRasterGridHalfWidth) / size), FloorToInt32((top - point.y) / size)};
}

double OsmScaleDenominatorFromZoomLevel(double zoom, int tileSizeInPixels, double pixelSizeInPoints) noexcept {
  // Divides the ground width of a tile at the equator by its width on the display. At zoom 0 with
  // 256 pixels of 0.75 points, a tile is 192 points or about 0.0677 m wide, giving a scale near
  // 1:591,658,711.
  return 40075016.69 / std::exp2(std::max(zoom, 0.0)) / (tileSizeInPixels * pixelSizeInPoints / KPointsPerMetre);
}

double OsmZoomLevelFromScaleDenominator(double scale, int tileSizeInPixels, double pixelSizeInPoints) noexcept {
  // Solves the formula above for the zoom. Raising the scale to at least 1 keeps zero and negative
  // input out of the division and the logarithm. A scale coarser than zoom 0 gives a negative
  // zoom, which the function above would treat as 0.
  return std::log(40075016.69 / (std::max(scale, 1.0) * (tileSizeInPixels / KPointsPerMetre * pixelSizeInPoints))) /
         KLn2;
}

double VectorTileScaleDenominatorFromZoomLevel(double zoom, double pixelSizeInPoints) noexcept {
  // 62914560 is the vector grid's width of 2013265920 units divided by 32, and a tile is taken as
  // 512 pixels wide. Negative zooms are not clamped here.
  return 62914560.0 / std::exp2(zoom) / (pixelSizeInPoints * 512 / KPointsPerMetre);
}

double VectorTileZoomLevelFromScaleDenominator(double scale, double pixelSizeInPoints) noexcept {
  // The last factor is 512 / KPointsPerMetre worked out in advance, so it must change with the
  // tile size used above.
  return std::log(62914560.0 / (std::max(scale, 1.0) * pixelSizeInPoints * 0.18062222222222224)) / KLn2;
}

}  // namespace VeldspireCore
