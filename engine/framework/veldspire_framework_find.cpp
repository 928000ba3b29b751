// Framework: finding map objects, addresses and heights, and measuring
// distances, lengths and areas on the ellipsoid.
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_point.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_height.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// A radius in display pixels rounded up to an integer, saturating; NaN
// gives 0.
int32_t RoundedUpRadius(double radius) noexcept {
  // Converting NaN to an integer is undefined, and NaN would slip through both range tests below,
  // so it is taken out first.
  if (!(radius == radius)) return 0;
  const double up = std::ceil(radius);
  // The limits are compared as doubles before the cast, since casting a value outside the range of
  // int32_t is undefined. For example, 2.1 gives 3, -2.5 gives -2 and 3e9 gives 2147483647.
  if (up >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (up <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(up);
}

// Clamps instead of truncating. Where size_t has 32 bits, a plain cast would turn a count of
// 4294967296 into 0; here it becomes the largest size_t. Where size_t has 64 bits the count passes
// unchanged.
size_t ObjectLimit(uint64_t count) noexcept {
  return count > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max() : static_cast<size_t>(count);
}

}  // namespace

// The objects a find gives, moved into the caller's vector only when the
// whole find succeeded.
template <class Search>
static Result FindInto(std::vector<std::unique_ptr<MapObject>>& objects, Search&& search) noexcept {
  // The old objects are destroyed before the search runs, so a failed find leaves the vector
  // empty. The search must therefore not read anything owned by them, such as a path that belongs
  // to an object in the same vector.
  objects.clear();
  return AtBoundary([&] { objects = search(); });
}

Result Framework::Find(std::vector<std::unique_ptr<MapObject>>& objects, const FindParam& param) const {
  return FindInto(objects, [&] { return m_map->Find(param, PerspectiveGc()); });
}

Result Framework::FindText(std::vector<std::unique_ptr<MapObject>>& objects, uint64_t maxObjectCount,
                           const String& text, StringMatchMethod method, const String& layers,
                           const String& attributes) const {
  return FindInto(objects, [&] {
    // The parameter is filled inside the search, so that a failure while copying the strings is
    // also met within AtBoundary; FindInto is noexcept, and an exception escaping it would end the
    // program.
    FindParam param;
    param.MaxObjectCount = maxObjectCount;
    param.Text = text;
    param.StringMatchMethod = method;
    param.Layers = layers;
    param.Attributes = attributes;
    return m_map->Find(param, PerspectiveGc());
  });
}

Result Framework::FindInLayer(std::vector<std::unique_ptr<MapObject>>& objects, uint64_t maxObjectCount,
                              const String& layer, double x1, double y1, double x2, double y2, CoordType type) const {
  return FindInto(objects, [&] {
    FindParam param;
    param.MaxObjectCount = maxObjectCount;
    param.Layers = layer;
    // The two points may be any opposite corners: x1 = 10 and x2 = 4 give a box from 4 to 10. The
    // box is upright in the coordinate system named by type, which travels with the geometry.
    param.Clip = Geometry(RectFP(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)), type);
    return m_map->Find(param, PerspectiveGc());
  });
}

Result Framework::FindInDisplay(std::vector<std::unique_ptr<MapObject>>& objects, uint64_t maxObjectCount, double x,
                                double y, double radius) const {
  return FindInto(objects, [&] {
    // The centre is rounded to whole display pixels, while the radius is rounded up, so a
    // fractional radius never shrinks: 2.2 searches 3 pixels.
    const Point point = RoundedPoint(PointFP(x, y));
    return m_map->FindInDisplay(point, RoundedUpRadius(radius), ObjectLimit(maxObjectCount), m_drawParam,
                                PerspectiveGc());
  });
}

Result Framework::FindPolygonsContainingPath(std::vector<std::unique_ptr<MapObject>>& objects, const Geometry& path,
                                             const FindParam* param) const {
  return FindInto(objects, [&] { return m_map->FindPolygonsContainingPath(path, PerspectiveGc(), param); });
}

Result Framework::FindPointsInPath(std::vector<std::unique_ptr<MapObject>>& objects, const Geometry& path,
                                   const FindParam* param) const {
  return FindInto(objects, [&] { return m_map->FindPointsInPath(path, PerspectiveGc(), param); });
}

Result Framework::FindAddress(std::vector<std::unique_ptr<MapObject>>& objects, uint64_t maxObjectCount,
                              const VeldspireCore::Address& address, bool fuzzy) const {
  return FindInto(objects, [&] { return m_map->FindAddress(address, ObjectLimit(maxObjectCount), fuzzy); });
}

Result Framework::GetAddress(VeldspireCore::Address& address, const MapObject& object) const {
  address.Clear();
  return AtBoundary([&] { address = m_map->GetAddress(object, m_locale.c_str()); });
}

Result Framework::GetAddressFast(VeldspireCore::Address& address, const MapObject& object) const {
  address.Clear();
  return AtBoundary([&] {
    // The lookup reports a missing address through this flag and not by throwing, so the lambda
    // returns its own code. The address is stored before the flag is looked at, so test the result
    // and not the address.
    bool haveAddress = false;
    address = m_map->GetAddressFast(haveAddress, object, m_locale.c_str());
    return haveAddress ? KErrorNone : KErrorNotFound;
  });
}

Result Framework::GetAddress(VeldspireCore::Address& address, double x, double y, CoordType type, bool full) const {
  address.Clear();
  return AtBoundary([&] { address = m_map->GetAddress(x, y, type, PerspectiveGc(), m_locale.c_str(), full); });
}

Result Framework::GetGeoCodeSummary(String& summary, const MapObject& object) const {
  summary = String();
  VeldspireCore::Address address;
  // GetAddress already returns a code, so it needs no boundary of its own here; only the
  // formatting below does. The null location means that the summary is made without coordinates.
  const Result result = GetAddress(address, object);
  if (result) return result;
  return AtBoundary([&] { summary = address.ToString(true, nullptr); });
}

Result Framework::GetGeoCodeSummary(String& summary, double x, double y, CoordType type) const {
  summary = String();
  VeldspireCore::Address address;
  Result result = GetAddress(address, x, y, type, true);
  if (result) return result;
  // Copies, because ConvertPoint changes its arguments in place. The address lookup above takes
  // the point in its original type, while the summary needs x as longitude and y as latitude, in
  // degrees.
  double lon = x;
  double lat = y;
  result = ConvertPoint(lon, lat, type, CoordType::Degree);
  if (result) return result;
  return AtBoundary([&] {
    const PointFP location(lon, lat);
    summary = address.ToString(true, &location);
  });
}

// Gives one height per point even on failure, when the entries are all KNoHeight, so callers can
// index the vector by point. Points without a height are no error as long as one has a height.
std::vector<double> Framework::Heights(Result& result, const CoordSet& points, CoordType type) const {
  result = KErrorNone;
  std::vector<double> heights;
  result = AtBoundary([&] {
    if (type == CoordType::Map) {
      heights = m_map->Heights(points);
    } else {
      // The caller's points are read-only and the conversion works in place, so they are copied
      // into x, y pairs. Both coordinate sets below view this one array: y starts one double after
      // x, and each step is two doubles.
      std::vector<double> xy(points.Count() * 2);
      for (size_t i = 0; i < points.Count(); i++) {
        xy[2 * i] = points.X(i);
        xy[2 * i + 1] = points.Y(i);
      }
      if (!xy.empty()) {
        ConvertCoordsInternal(WritableCoordSet(&xy[0], &xy[1], 2 * sizeof(double), points.Count()), type,
                              CoordType::Map);
      }
      // An empty set has no y to point at: it has no heights either.
      if (!xy.empty()) heights = m_map->Heights(CoordSet(xy.data(), xy.data() + 1, 2 * sizeof(double), points.Count()));
    }
  });
  if (result) return std::vector<double>(points.Count(), KNoHeight);
  bool known = false;
  // Heights of KNoHeight, 120, KNoHeight count as success, with the gaps left in. If none is
  // known, or the set is empty, the result is KErrorNotFound.
  for (const double height : heights) known = known || height != KNoHeight;
  if (!known) result = KErrorNotFound;
  return heights;
}

std::vector<HeightProfilePoint> Framework::HeightProfile(Result& result, const VeldspireCore::Route& route,
                                                         double interval) const {
  std::vector<HeightProfilePoint> profile;
  result = AtBoundary([&] { profile = m_map->HeightProfile(route, interval); });
  if (result) profile.clear();
  return profile;
}

double Framework::DistanceInMeters(double x1, double y1, double x2, double y2, CoordType type) const {
  return m_map->DistanceInMeters(x1, y1, x2, y2, type, PerspectiveGc());
}

// Supplies the points of a coordinate set in degrees, converted one at a
// time.
static PointSupplier DegreeSupplier(const Framework& framework, const CoordSet& points, CoordType type,
                                    PointFP& current, size_t& index) {
  // The supplier keeps references to the framework, current and index, so these must outlive it;
  // the coordinate set itself is captured by value. Each call overwrites current and returns its
  // address, so a point must be used before the next is asked for. Null marks the end, and as
  // index is not set back, one supplier serves a single pass.
  return [&framework, points, type, &current, &index]() -> const PointFP* {
    if (index >= points.Count()) return nullptr;
    current = PointFP(points.X(index), points.Y(index));
    index++;
    if (type != CoordType::Degree) current = framework.ConvertPointInternal(current, type, CoordType::Degree);
    return &current;
  };
}

double Framework::PolygonArea(const CoordSet& points, CoordType type) const {
  PointFP current;
  size_t index = 0;
  try {
    return SphericalPolygonArea(DegreeSupplier(*this, points, type, current, index));
  } catch (const Result&) {
    // A thrown Result becomes 0, which callers cannot tell from a polygon without area. Other
    // exceptions pass through to the caller.
    return 0;
  }
}

double Framework::PolylineLength(const CoordSet& points, CoordType type) const {
  PointFP current;
  size_t index = 0;
  try {
    return SphericalPolylineLength(DegreeSupplier(*this, points, type, current, index));
  } catch (const Result&) {
    return 0;
  }
}

// The area and length of one contour of the geometry; every point counts,
// on-curve or not.
static void MeasureContour(const Framework& framework, const Geometry& geometry, size_t contourIndex, double& area,
                           double& length) {
  const std::vector<OutlinePointFP>& contour = geometry.contours[contourIndex];
  // The points are read in place, stepping over whole outline points to get from one x or y to the
  // next. An empty contour has no first element to take an address from, so it becomes null
  // pointers with a count of 0.
  const CoordSet points(contour.empty() ? nullptr : &contour[0].x, contour.empty() ? nullptr : &contour[0].y,
                        sizeof(OutlinePointFP), contour.size());
  PointFP current;
  size_t index = 0;
  GetSphericalAreaAndLength(DegreeSupplier(framework, points, geometry.coordType, current, index), !geometry.closed,
                            &area, &length);
  // An open contour keeps its length but encloses nothing, whatever area was computed.
  if (!geometry.closed) area = 0;
}

Result Framework::GetAreaAndLength(const Geometry& geometry, double& area, double& length) const {
  area = 0;
  length = 0;
  return AtBoundary([&] {
    for (size_t i = 0; i < geometry.contours.size(); i++) {
      // Each contour is measured into its own variables, because MeasureContour overwrites its
      // outputs and would wipe the sums. If a later contour fails, the sums of the earlier ones
      // remain in area and length, so use them only on success.
      double contourArea = 0;
      double contourLength = 0;
      MeasureContour(*this, geometry, i, contourArea, contourLength);
      area += contourArea;
      length += contourLength;
    }
  });
}

Result Framework::GetContourAreaAndLength(const Geometry& geometry, size_t contourIndex, double& area,
                                          double& length) const {
  area = 0;
  length = 0;
  // Checked before MeasureContour, which indexes the contours without a test. With three contours,
  // 0 to 2 are valid; 3 returns the error with both measures 0.
  if (contourIndex >= geometry.contours.size()) return KErrorInvalidArgument;
  return AtBoundary([&] { MeasureContour(*this, geometry, contourIndex, area, length); });
}

}  // namespace VeldspireCore
