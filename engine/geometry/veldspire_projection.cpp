/*
 * Converts coordinates between degrees and projected metres, by closed formulas for one definition
 * text and through PROJ otherwise. Construct picks the engine; single points then go through
 * ProjectHelper and InverseHelper, while ProjectPoints hands PROJ whole blocks. Map units of 1/32
 * metre and scaled degrees are layered on top of these. PROJ conversions hold a mutex, but
 * Construct replaces the engine without one, so it must not run beside conversions. Failures are
 * thrown as Result codes.
 */
#include "geometry/veldspire_projection.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"

namespace VeldspireCore {

// Construct chooses the built-in formulas by comparing with this text, not by reading its
// parameters, so an equivalent definition in another parameter order goes through PROJ.
const char* const KWebMercatorDefinition = "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs";
const char* const KDefaultSourceDefinition = "+proj=latlong +datum=WGS84 +ellps=WGS84";
const char* const KBritishNationalGridDefinition =
    "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +a=6377563 +b=6356256.161 "
    "+towgs84=446.448,-125.157,542.060,0.1502,0.2470,0.8421,-20.4894 +units=m +no_defs";
const char* const KPlateCarreeDefinition =
    "+proj=eqc +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs";

// Raised in Construct once the PROJ objects are complete and lowered in Release, so projections on
// the built-in formulas are not counted.
std::atomic<int32_t> TheProjectionCount{0};

namespace {

constexpr double KRadiansPerDegree = 0.017453292519943295;
constexpr double KDegreesPerRadian = 57.29577951308232;
constexpr double KEarthRadius = 6378137;
// At this scale 180 degrees is 377,487,360, and a signed 32-bit value reaches just under 1,024
// degrees.
constexpr double KScaledDegreesPerDegree = 2097152;  // 2^21

// Both limits are exact in a double, and NaN fails both comparisons, so it counts as out of range.
bool InInt32Range(double v) noexcept { return v >= -2147483648.0 && v <= 2147483647.0; }

}  // namespace

// ---------------------------------------------------------------------------
// Web Mercator

PointFP CWebMercatorProjection::Project(const PointFP& p) {
  // The negated form also refuses a NaN latitude, for which both comparisons are false.
  if (!(p.y > -89.999 && p.y < 89.999)) throw Result(KErrorProjectionOverflow);
  // asinh(tan(latitude)) equals ln(tan(latitude / 2 + pi / 4)) and is exact at
  // the equator.
  return PointFP(p.x * KRadiansPerDegree * KEarthRadius, std::asinh(std::tan(p.y * KRadiansPerDegree)) * KEarthRadius);
}

// Needs no range check: a large y only brings the latitude closer to 90 degrees. For y = 0, exp
// gives 1, atan gives pi / 4, and the latitude is 0.
PointFP CWebMercatorProjection::Inverse(const PointFP& p) noexcept {
  return PointFP(p.x / KEarthRadius * KDegreesPerRadian,
                 (2 * std::atan(std::exp(p.y / KEarthRadius)) - 1.5707963267948966) * KDegreesPerRadian);
}

// ---------------------------------------------------------------------------
// PROJ objects

// The PROJ state of one projection: its own context, the two coordinate
// systems and the operation between them. PROJ objects may not be used by
// two threads at once, so conversions hold the mutex.
struct Projection::ProjObjects {
  PJ_CONTEXT* context = nullptr;
  PJ* source = nullptr;
  PJ* destination = nullptr;
  PJ* operation = nullptr;
  // Both flags are set once in CreateOperation, so the latitude/longitude queries can read them
  // without the mutex.
  bool sourceLatLong = false;
  bool destinationLatLong = false;
  std::mutex mutex;

  ProjObjects() {
    context = proj_context_create();
    if (!context) throw Result(KErrorNoMemory);
    proj_log_level(context, PJ_LOG_NONE);
  }
  // Construct can throw after making only some of the objects, hence the tests. The context goes
  // last because the others were created in it.
  ~ProjObjects() {
    if (operation) proj_destroy(operation);
    if (destination) proj_destroy(destination);
    if (source) proj_destroy(source);
    proj_context_destroy(context);
  }
  ProjObjects(const ProjObjects&) = delete;
  ProjObjects& operator=(const ProjObjects&) = delete;

  // Whether PROJ reads the text as a parameter string: it begins with "+"
  // and names the projection or an init file ("proj=", "init=") in its
  // first parameter or in a later one.
  static bool IsParameterString(const std::string& definition) {
    const size_t first = definition.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || definition[first] != '+') return false;
    // The view starts after the first plus sign, so the first parameter is matched at position 0
    // without it. A later one is found by its space and plus, as in "+lon_0=3 +proj=merc".
    const std::string_view text(definition.c_str() + first + 1);
    if (text.rfind("proj=", 0) == 0 || text.rfind("init=", 0) == 0) return true;
    return text.find(" +proj=") != std::string_view::npos || text.find(" +init=") != std::string_view::npos;
  }

  // A coordinate reference system from a classic PROJ definition.
  PJ* CreateCrs(const std::string& definition) const {
    // Definitions are PROJ parameter strings ("+proj=... +key=value").
    // Other text (names, WKT, parameters without "proj=" or "init=") is
    // refused without asking PROJ, which would search its database for a
    // name and can take seconds to fail.
    if (!IsParameterString(definition)) return nullptr;
    std::string text = definition;
    // Without this parameter PROJ reads "+proj=..." as a conversion step rather than a coordinate
    // system, and the proj_is_crs test below would refuse it.
    if (text.find("+type=crs") == std::string::npos) text += " +type=crs";
    PJ* crs = proj_create(context, text.c_str());
    if (!crs) return nullptr;
    if (!proj_is_crs(crs)) {
      proj_destroy(crs);
      return nullptr;
    }
    return crs;
  }

  static bool IsLatLong(const PJ* crs) noexcept {
    const PJ_TYPE type = proj_get_type(crs);
    return type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS || type == PJ_TYPE_GEOGRAPHIC_CRS;
  }

  // Makes the operation between the two systems, with longitude before
  // latitude and angles in degrees.
  bool CreateOperation() {
    PJ* raw = proj_create_crs_to_crs_from_pj(context, source, destination, nullptr, nullptr);
    if (!raw) return false;
    // Normalizing gives a new object, so the raw one is destroyed whether or not this succeeds.
    operation = proj_normalize_for_visualization(context, raw);
    proj_destroy(raw);
    sourceLatLong = IsLatLong(source);
    destinationLatLong = IsLatLong(destination);
    return operation != nullptr;
  }

  PointFP Convert(const PointFP& p, PJ_DIRECTION direction) {
    std::lock_guard<std::mutex> lock(mutex);
    // The error number stays on the operation after a failure; without the reset, one bad point
    // would make later good ones fail.
    proj_errno_reset(operation);
    // HUGE_VAL as the time coordinate tells PROJ that no time is given.
    const PJ_COORD out = proj_trans(operation, direction, proj_coord(p.x, p.y, 0, HUGE_VAL));
    const int error = proj_errno(operation);
    if (error == 0 && std::isfinite(out.xy.x) && std::isfinite(out.xy.y)) return PointFP(out.xy.x, out.xy.y);
    // A non-finite result without an error number is treated like a point outside the projection's
    // domain; other PROJ errors give the general code.
    if (error == 0 || error == PROJ_ERR_COORD_TRANSFM_INVALID_COORD ||
        error == PROJ_ERR_COORD_TRANSFM_OUTSIDE_PROJECTION_DOMAIN)
      throw Result(KErrorProjectionOverflow);
    throw Result(KErrorProjection);
  }

  // Converts the points in place in one call; false when PROJ reported an
  // error for any of them.
  bool ConvertMany(double* xy, size_t count, PJ_DIRECTION direction) {
    std::lock_guard<std::mutex> lock(mutex);
    proj_errno_reset(operation);
    // x and y are interleaved, so both start one double apart and advance by two. Height and time
    // are passed as absent.
    proj_trans_generic(operation, direction, xy, 2 * sizeof(double), count, xy + 1, 2 * sizeof(double), count, nullptr,
                       0, 0, nullptr, 0, 0);
    // The reset returns the error it clears. It does not tell which point failed, so ProjectPoints
    // has to repeat the block.
    return proj_errno_reset(operation) == 0;
  }
};

// ---------------------------------------------------------------------------
// Projection

Projection::Projection(const MString& definition, const MString* sourceDefinition, const AffineTransform* transform) {
  Construct(definition, sourceDefinition, transform);
}

// Defined here, where the PROJ objects are a complete type.
Projection::Projection(InputStream& stream) { Read(stream); }

Projection::~Projection() { Release(); }

// May be called repeatedly: the count drops only while PROJ objects are held. Afterwards neither
// engine is set, and conversions throw KErrorNoProjection.
void Projection::Release() noexcept {
  m_fast.reset();
  if (m_proj) {
    // Each context owns its caches, grids included, so destroying it frees
    // them; no process-wide clean-up is needed when the last one goes.
    m_proj.reset();
    TheProjectionCount.fetch_sub(1, std::memory_order_acq_rel);
  }
}

// The old engine is released first, so when PROJ refuses a definition the object is left with
// none.
void Projection::Construct(const MString& definition, const MString* sourceDefinition,
                           const AffineTransform* transform) {
  Release();
  m_source.Clear();
  m_definition = definition;
  m_forward = AffineTransform();
  m_inverse = AffineTransform();

  const bool hasSource = sourceDefinition != nullptr;
  if (hasSource) m_source = *sourceDefinition;
  // Any source definition rules out the built-in formulas, which take only degrees.
  if (!hasSource && m_definition == KWebMercatorDefinition) {
    m_fast = std::make_unique<CWebMercatorProjection>();
  } else {
    // A local owner frees the partly made objects if a step below throws. The member and the count
    // change only after all steps succeed, which keeps the count in step with Release.
    auto proj = std::make_unique<ProjObjects>();
    proj->source = proj->CreateCrs(hasSource ? m_source.CreateUtf8String() : std::string(KDefaultSourceDefinition));
    if (!proj->source) throw Result(KErrorUnimplemented);
    proj->destination = proj->CreateCrs(m_definition.CreateUtf8String());
    if (!proj->destination) throw Result(KErrorUnimplemented);
    if (!proj->CreateOperation()) throw Result(KErrorUnimplemented);
    m_proj = std::move(proj);
    TheProjectionCount.fetch_add(1, std::memory_order_acq_rel);
  }

  if (transform) {
    // The copy is inverted before either member is written, so a transform without an inverse
    // leaves both as the identity.
    AffineTransform inverse = *transform;
    inverse.Invert();
    m_forward = *transform;
    m_inverse = inverse;
  }
}

PointFP Projection::ProjectHelper(const PointFP& p) const {
  PointFP q = p;
  m_forward.Transform(q);
  if (m_fast) return m_fast->ProjectHelper(q);
  if (!m_proj) throw Result(KErrorNoProjection);
  return m_proj->Convert(q, PJ_FWD);
}

void Projection::ProjectPoints(double* xy, size_t count) const {
  // Without an engine the loop is used too, so that Project throws KErrorNoProjection at the first
  // point.
  if (m_fast || !m_proj) {
    for (size_t i = 0; i < count; i++) {
      const PointFP p = Project(PointFP(xy[2 * i], xy[2 * i + 1]));
      xy[2 * i] = p.x;
      xy[2 * i + 1] = p.y;
    }
    return;
  }
  // PROJ converts a block of points copied aside; a block it reports an
  // error for is converted again point by point from the originals, which
  // gives each point exactly what Project gives, its error included.
  constexpr size_t KBlock = 256;
  double block[2 * KBlock];
  for (size_t start = 0; start < count; start += KBlock) {
    // The last block may be short: 600 points are converted as 256, 256 and 88.
    const size_t n = std::min(KBlock, count - start);
    double* const source = xy + 2 * start;
    for (size_t i = 0; i < 2 * n; i += 2) {
      // The transformed point goes to the block only. The source must stay untouched, because
      // ProjectHelper applies the transform itself when the block is repeated.
      PointFP q(source[i], source[i + 1]);
      m_forward.Transform(q);
      block[i] = q.x;
      block[i + 1] = q.y;
    }
    bool converted = m_proj->ConvertMany(block, n, PJ_FWD);
    for (size_t i = 0; converted && i < 2 * n; i++) converted = std::isfinite(block[i]);
    for (size_t i = 0; i < 2 * n; i += 2) {
      const PointFP p = converted ? PointFP(block[i], block[i + 1]) : ProjectHelper(PointFP(source[i], source[i + 1]));
      source[i] = p.x * 32.0;
      source[i + 1] = p.y * 32.0;
    }
  }
}

// Undoes ProjectHelper in reverse order: first the engine, then the inverse transform.
PointFP Projection::InverseHelper(const PointFP& p) const {
  PointFP q;
  if (m_fast) {
    q = m_fast->InverseHelper(p);
  } else {
    if (!m_proj) throw Result(KErrorNoProjection);
    q = m_proj->Convert(p, PJ_INV);
  }
  m_inverse.Transform(q);
  return q;
}

// The result is not rounded. In Web Mercator (2097152, 0) is 1 degree east, 111,319.49 m, which
// gives x of about 3,562,223.7 map units.
PointFP Projection::ProjectFromScaledDegrees(const Point& p) const {
  const PointFP q = ProjectHelper(PointFP(p.x / KScaledDegreesPerDegree, p.y / KScaledDegreesPerDegree)) * 32.0;
  if (!InInt32Range(q.x) || !InInt32Range(q.y)) throw Result(KErrorProjectionOverflow);
  return q;
}

Point Projection::InverseToScaledDegrees(const PointFP& p) const {
  const PointFP q = InverseHelper(p / 32.0) * KScaledDegreesPerDegree;
  if (!InInt32Range(q.x) || !InInt32Range(q.y)) throw Result(KErrorProjectionOverflow);
  return RoundedPoint(q);
}

RectFP Projection::ProjectRectFromScaledDegrees(const Rect& r) const {
  return BoundsOfConvertedCorners(r, [this](const PointFP& p) {
    // 32-bit integers pass through a double without loss, so the casts restore integer corners
    // exactly.
    return ProjectFromScaledDegrees(Point(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)));
  });
}

Rect Projection::InverseRectToScaledDegrees(const RectFP& r) const {
  // The integer corners bound the rectangle, so their bounds are exact.
  return BoundsOfConvertedCorners(r, [this](const PointFP& p) { return ToPointFP(InverseToScaledDegrees(p)); })
      .Rounded();
}

RectFP Projection::InverseRect(const RectFP& r) const {
  return BoundsOfConvertedCorners(r, [this](const PointFP& p) { return Inverse(p); });
}

// Compacts while converting: kept never exceeds i, so no point is overwritten before it is read.
// Results A, A, B become A, B. A point that fails throws and leaves the contour partly converted.
void Projection::ProjectContour(MWritableContour& contour) const {
  const size_t n = contour.Points();
  size_t kept = 0;
  Point last;
  for (size_t i = 0; i < n; i++) {
    const OutlinePoint o = contour.Point(i);
    const Point p = RoundedPoint(ProjectFromScaledDegrees(Point(o.x, o.y)));
    // Until a point is kept, last holds no converted point, so the first is never compared.
    if (kept > 0 && p == last) continue;
    contour.SetPoint(kept++, OutlinePoint(p));
    last = p;
  }
  contour.ReduceSizeTo(kept);
}

// Unlike ProjectContour this keeps equal neighbours, so the number of points does not change.
void Projection::UnProjectContour(MWritableContour& contour) const {
  const size_t n = contour.Points();
  for (size_t i = 0; i < n; i++) {
    const OutlinePoint o = contour.Point(i);
    contour.SetPoint(i, OutlinePoint(InverseToScaledDegrees(PointFP(o.x, o.y))));
  }
}

// Projects points 0.005 degree to each side and divides the projected spans by the ground length
// of 0.01 degree on the WGS84 ellipsoid. For Web Mercator at the equator this gives 1 for x and
// about 1.0067 for y.
PointFP Projection::DistortionAtPoint(const PointFP& degrees) const {
  // The limits keep the sampled points within 180 degrees of longitude and short of the poles:
  // 179.995 + 0.005 is 180, and 89.99 + 0.005 is 89.995.
  const double longitude = std::clamp(degrees.x, -179.995, 179.995);
  const double latitude = std::clamp(degrees.y, -89.99, 89.99);
  constexpr double a = 6378137;
  constexpr double e2 = 0.0066943799901413165;
  double rootW;
  double meridianRadius;
  // At the latitude limit the values for the pole itself are used, where the squared sine is 1.
  if (std::fabs(latitude) >= 89.99) {
    rootW = std::sqrt(0.9933056202137811);
    meridianRadius = 6399593.623787769;
  } else {
    const double s = std::sin(latitude * KRadiansPerDegree);
    const double w = 1 - e2 * s * s;
    rootW = std::sqrt(w);
    meridianRadius = 6335439.3272928195 / (w * rootW);
  }
  // The division by 100 turns the length of one degree into that of 0.01 degree, the distance
  // between the two samples.
  const double longitudeLength = a * std::cos(latitude * KRadiansPerDegree) / rootW * KRadiansPerDegree / 100;
  const double latitudeLength = meridianRadius * KRadiansPerDegree / 100;
  const PointFP west = ProjectHelper(PointFP(longitude - 0.005, latitude));
  const PointFP east = ProjectHelper(PointFP(longitude + 0.005, latitude));
  const PointFP south = ProjectHelper(PointFP(longitude, latitude - 0.005));
  const PointFP north = ProjectHelper(PointFP(longitude, latitude + 0.005));
  return PointFP((east.x - west.x) / longitudeLength, (north.y - south.y) / latitudeLength);
}

// Finds the direction of north on the map by projecting a second point slightly further north,
// then turns an upward vector by that angle and the heading. With north straight up, a heading of
// 90 gives a rotation of 270 degrees, stored in radians.
Point Projection::HeadingVector(double x, double y, CoordType type, double heading, double* angle) const {
  // The negated range test also refuses a NaN heading. On this return the angle is not written.
  if ((type != CoordType::Degree && type != CoordType::Map) || !(heading >= -360 && heading <= 360)) return Point(0, 0);
  PointFP start;
  PointFP north;
  if (type == CoordType::Degree) {
    double latitude = y;
    double northLatitude = y + 0.01;
    // Near the limit both points move, so that they stay 0.01 degree apart: 84.995 becomes 84.99
    // and 85.
    if (northLatitude >= 85) {
      latitude = 84.99;
      northLatitude = 85;
    }
    start = Project(PointFP(x, latitude));
    north = Project(PointFP(x, northLatitude));
  } else {
    start = PointFP(x, y);
    const PointFP degrees = Inverse(start);
    north = Project(PointFP(degrees.x, std::min(degrees.y + 0.01, 85.0)));
  }
  const double dx = north.x - start.x;
  const double dy = north.y - start.y;
  // When both points coincide there is no direction to measure, and map up is taken as north.
  const double northAngle = (dx == 0 && dy == 0) ? 0 : std::atan2(-dx, dy);
  const double rotation = std::fmod((360 - heading) * KRadiansPerDegree + northAngle, 2 * std::numbers::pi);
  if (angle) *angle = rotation;
  AffineTransform t;
  t.Rotate(rotation);
  Point vector(0, 1024);
  t.Transform(vector);
  return vector;
}

// The built-in formulas take degrees, so they answer true here and false for the destination;
// without any engine both answers are false.
bool Projection::SourceProjectionIsLatLong() const noexcept {
  if (m_fast) return true;
  return m_proj && m_proj->sourceLatLong;
}

bool Projection::DestProjectionIsLatLong() const noexcept {
  if (m_fast) return false;
  return m_proj && m_proj->destinationLatLong;
}

// ---------------------------------------------------------------------------
// Factories

std::unique_ptr<Projection> Projection::NewUtmEllipsoidal(const TUtmEllipsoidalParam& param) {
  const char* ellipsoid = param.ellipsoid == 0   ? " +ellps=WGS84 +no_defs"
                          : param.ellipsoid == 1 ? " +ellps=WGS72 +no_defs"
                                                 : " +ellps=WGS66 +no_defs";
  // Zone 31 in the south with ellipsoid 0 gives "+proj=utm +zone=31 +south +ellps=WGS84 +no_defs".
  // The zone is not checked here; a text PROJ refuses makes the constructor throw.
  const std::string text = fmt::format("+proj=utm +zone={}{}{}", param.zone, param.north ? "" : " +south", ellipsoid);
  return std::make_unique<Projection>(String(text));
}

// A central meridian printed as "0" yields exactly KWebMercatorDefinition, so the projection then
// uses the built-in formulas.
std::unique_ptr<Projection> Projection::NewMercator(const TMercatorParam& param) {
  return std::make_unique<Projection>(String(
      fmt::format("+proj=merc +lon_0={} +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs", param.centralMeridian)));
}

std::unique_ptr<Projection> Projection::NewMillerCylindrical(const TMillerCylindricalParam& param) {
  return std::make_unique<Projection>(String(fmt::format(
      "+proj=mill +lon_0={} +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs", param.centralMeridian)));
}

// The placeholders are filled by position, so the standard parallel must come before the central
// meridian.
std::unique_ptr<Projection> Projection::NewCylindricalEquidistant(const TCylindricalEquidistantParam& param) {
  return std::make_unique<Projection>(
      String(fmt::format("+proj=eqc +lat_ts={} +lon_0={} +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs",
                         param.standardParallel, param.centralMeridian)));
}

// ---------------------------------------------------------------------------
// Outlines

void Outline::MapCoordinatesToLatLong(const Projection& projection, int fractionalBits) {
  const double scale = std::ldexp(1.0, fractionalBits);
  for (Contour& contour : m_contours) {
    OutlinePoint* p = contour.OutlinePointData();
    const size_t n = contour.Points();
    for (size_t i = 0; i < n; i++) {
      const PointFP q = projection.Inverse(PointFP(p[i].x, p[i].y)) * scale;
      p[i].x = RoundToInt32(q.x);
      p[i].y = RoundToInt32(q.y);
    }
  }
}

void Outline::LatLongToMapCoordinates(const Projection& projection, int fractionalBits) {
  // The negative exponent removes the fractional bits: with 21 of them, 2,097,152 becomes 1 degree
  // before projecting.
  const double scale = std::ldexp(1.0, -fractionalBits);
  for (Contour& contour : m_contours) {
    OutlinePoint* p = contour.OutlinePointData();
    const size_t n = contour.Points();
    for (size_t i = 0; i < n; i++) {
      const PointFP q = projection.Project(PointFP(p[i].x * scale, p[i].y * scale));
      p[i].x = RoundToInt32(q.x);
      p[i].y = RoundToInt32(q.y);
    }
  }
}

}  // namespace VeldspireCore
