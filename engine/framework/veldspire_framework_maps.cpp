// Framework: the loaded maps and their objects: handles, loading and
// unloading, enabling, writable maps, reading and saving, and inserting,
// loading and deleting objects.
#include "framework/veldspire_framework_maps.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/veldspire_point.h"
#include "base/veldspire_stream.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// A coordinate in whole map units: rounded half away from zero, saturating
// at the ends of the 32-bit range; not a number is no coordinate.
int32_t MapUnit(double value) {
  // The test comes first because rounding has no meaningful answer for a value that is not a
  // number. The thrown Result ends the whole conversion, so no partly filled outline reaches a
  // caller.
  if (std::isnan(value)) throw Result(KErrorInvalidArgument);
  return RoundToInt32(value);
}

// A radius in whole map units, from its value plus a half truncated; one
// beyond 32 bits is refused rather than cut.
int32_t RadiusInMapUnits(double value) {
  // For example 2.4 becomes 2.9 and then 2, while 2.5 becomes 3. A value just below zero, such as
  // -0.3, still gives 0.
  const double radius = std::trunc(value + 0.5);
  // The negated comparison also catches a value that is not a number. The upper bound is tested
  // while the radius is still a double, since casting one outside the 32-bit range is undefined.
  if (!(radius >= 0) || radius > 2147483647.0) throw Result(KErrorInvalidArgument);
  return int32_t(radius);
}

const char KPushPinLayer[] = "pushpin";

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

Outline OutlineInMapCoords(const Framework& framework, const GeneralGeometry<OutlinePointFP>& geometry) {
  // Works on a copy, because the conversion below writes its results in place and the caller's
  // geometry must stay as it is.
  std::vector<std::vector<OutlinePointFP>> contours = geometry.contours;
  if (geometry.coordType != CoordType::Map) {
    for (std::vector<OutlinePointFP>& contour : contours) {
      // An empty contour has no first element to take the address of. It is not dropped, though:
      // the second loop still appends it as an empty contour, so contour indexes match those of
      // the geometry.
      if (contour.empty()) continue;
      // The x and y members are handed over as two interleaved arrays with the size of a whole
      // point as stride, so the conversion overwrites the coordinates and leaves each point's type
      // alone.
      framework.ConvertCoordsInternal(
          WritableCoordSet(&contour[0].x, &contour[0].y, sizeof(OutlinePointFP), contour.size()), geometry.coordType,
          CoordType::Map);
    }
  }
  // An open geometry keeps its point order even in display pixels; only closed ones are turned
  // round.
  const bool reverse = geometry.closed && geometry.coordType == CoordType::Display;
  Outline outline;
  for (std::vector<OutlinePointFP>& points : contours) {
    // Whole points are swapped, so each point's type travels with its coordinates.
    if (reverse) std::reverse(points.begin(), points.end());
    Contour& contour = outline.AppendContour();
    contour.SetClosed(geometry.closed);
    contour.SetSize(points.size());
    // The pointer is fetched only after SetSize, so that there is room for every point the loop
    // writes.
    OutlinePoint* out = contour.OutlinePointData();
    for (size_t i = 0; i < points.size(); i++)
      out[i] = OutlinePoint(MapUnit(points[i].x), MapUnit(points[i].y), points[i].type);
  }
  return outline;
}

// The point is kept in a member so that the returned pointer outlives the call; the next call
// overwrites it. The index moves on only after the conversion, so if that throws, the supplier
// still stands at the same point.
const PointFP* TNextPoint::operator()() {
  if (m_next >= m_points.Count()) return nullptr;
  m_current = PointFP(m_points.X(m_next), m_points.Y(m_next));
  if (m_type != CoordType::Degree) m_current = m_framework.ConvertPointInternal(m_current, m_type, CoordType::Degree);
  m_next++;
  return &m_current;
}

// ---------------------------------------------------------------------------
// The maps

std::shared_ptr<CMapDataBaseArray> Framework::MapDataBaseArray() { return m_dataSet->MapDataBaseArray(nullptr); }

size_t Framework::MapCount() const { return m_dataSet->MapCount(); }

uint32_t Framework::MapHandle(size_t index) const { return m_dataSet->MapHandle(index); }

bool Framework::MapIsWritable(size_t index) const { return m_dataSet->MapIsWritable(index); }

std::unique_ptr<VeldspireCore::MapMetaData> Framework::MapMetaData(size_t index) const {
  return m_dataSet->MapMetaData(index);
}

uint32_t Framework::LastMapHandle() const { return m_dataSet->LastMapHandle(); }

bool Framework::MapIsEmpty(uint32_t handle) const { return m_dataSet->MapIsEmpty(handle); }

// An exception from the data set is answered with false, so a false result does not tell a
// disabled map from a failed query.
bool Framework::MapIsEnabled(uint32_t handle) const {
  try {
    return m_dataSet->MapIsEnabled(handle);
  } catch (...) {
    return false;
  }
}

Result Framework::LoadMap(const String& fileName, const std::string* key, FilePolicy policy) {
  // A null key is passed on as an empty string, so the data set sees no difference between the
  // two.
  return AtBoundary([&] { return m_dataSet->LoadMapData(policy, fileName, key ? *key : std::string(), nullptr); });
}

Result Framework::UnloadMapByHandle(uint32_t handle) {
  return AtBoundary([&] { m_dataSet->UnloadMapByHandle(handle); });
}

Result Framework::EnableMapByHandle(uint32_t handle, bool enable) {
  return AtBoundary([&] { m_dataSet->EnableMap(handle, enable); });
}

Result Framework::EnableAllMaps() {
  return AtBoundary([&] {
    // Holding the shared pointer keeps the array alive during the loop. If enabling one map
    // throws, the loop ends there: the maps before it stay enabled and those after it are left as
    // they were.
    const std::shared_ptr<CMapDataBaseArray> maps = m_dataSet->MapDataBaseArray(nullptr);
    for (const std::shared_ptr<CMapDataBase>& map : *maps) m_dataSet->EnableMap(map->Handle(), true);
  });
}

Result Framework::CreateWritableMap(WritableMapType type, String name) {
  return AtBoundary([&] { m_dataSet->CreateWritableMap(type, name); });
}

Result Framework::SaveMap(uint32_t handle, const String& fileName, FileType type) {
  return AtBoundary([&] { m_dataSet->SaveMap(handle, fileName, type); });
}

Result Framework::SaveMap(uint32_t handle, std::vector<uint8_t>& bytes, const FindParam& selection) {
  // Cleared before anything can fail, so that after an error the caller holds no bytes from an
  // earlier save.
  bytes.clear();
  return AtBoundary([&] {
    // The selection is copied because its clip and location are converted to map units in place.
    // Both must be in map units before the copy goes to WriteVdms.
    FindParam param = selection;
    GraphicsContext* gc = PerspectiveGc();
    if (param.Clip.coordType != CoordType::Map) m_map->ConvertCoords(param.Clip, CoordType::Map, gc);
    if (param.Location.coordType != CoordType::Map) m_map->ConvertCoords(param.Location, CoordType::Map, gc);
    const std::shared_ptr<CMapDataBase> map = m_dataSet->MapDb(handle, false);
    MemoryOutputStream stream;
    map->WriteVdms(stream, param);
    // The bytes are handed over only once the whole map has been written, so an exception halfway
    // gives the caller an empty vector and not a truncated map.
    bytes = stream.TakeBytes();
  });
}

Result Framework::ReadMap(uint32_t handle, const String& fileName, FileType type) {
  return AtBoundary([&] { m_dataSet->ReadMap(handle, fileName, type); });
}

Result Framework::ReadMap(uint32_t handle, const std::vector<uint8_t>& bytes) {
  return AtBoundary([&] { m_dataSet->ReadMap(handle, bytes); });
}

Result Framework::ReadGpx(uint32_t handle, const String& fileName) {
  return AtBoundary([&] { m_dataSet->ReadGpx(handle, fileName); });
}

Result Framework::DeleteMapObjects(uint32_t handle, uint64_t firstId, uint64_t lastId, uint64_t& count,
                                   String condition) {
  // Set here so that a failure before the data set has counted anything does not leave the
  // caller's old value.
  count = 0;
  return AtBoundary([&] { m_dataSet->DeleteMapObjectRange(handle, firstId, lastId, count, condition); });
}

std::unique_ptr<MapObject> Framework::LoadMapObject(Result& error, uint32_t handle, uint64_t id) {
  std::unique_ptr<MapObject> object;
  error = AtBoundary([&] { object = m_dataSet->LoadMapObject(handle, id); });
  // Keeps the rule that an error goes with a null object, so callers may test either one.
  if (error) object.reset();
  return object;
}

String Framework::ProjectionAsProj4Param() const { return String(m_dataSet->Proj4Param()); }

CMapDataBase* Framework::MainDb() const { return m_dataSet->MainDb(); }

// ---------------------------------------------------------------------------
// Inserting objects

Result Framework::InsertMapObject(uint32_t handle, const String& layer, const Geometry& geometry,
                                  const String& stringAttributes, FeatureInfo info, uint64_t& id, bool replace) {
  return AtBoundary([&] {
    // The geometry is converted in full before the data set is called, so a bad coordinate or
    // failed conversion leaves the map untouched.
    const Outline outline = OutlineInMapCoords(*this, geometry);
    m_dataSet->InsertMapObject(handle, layer, outline, stringAttributes, info, id, replace);
  });
}

Result Framework::InsertPointMapObject(uint32_t handle, const String& layer, double x, double y, CoordType type,
                                       const String& stringAttributes, FeatureInfo info, uint64_t& id, bool replace) {
  return AtBoundary([&] {
    // Conversion is done in floating point and the result is rounded once, by MapUnit, which also
    // refuses a coordinate that is not a number.
    const PointFP p = ConvertPointInternal(PointFP(x, y), type, CoordType::Map);
    m_dataSet->InsertPointMapObject(handle, layer, Point(MapUnit(p.x), MapUnit(p.y)), stringAttributes, info, id,
                                    replace);
  });
}

Result Framework::InsertPushPin(double x, double y, CoordType type, const String& stringAttributes, const String& color,
                                int32_t iconCharacter, uint64_t& id) {
  return AtBoundary([&] {
    // The caller's attributes are copied, and the colour and icon are then set on the copy. An
    // empty colour or an icon character of 0 adds no attribute.
    String attributes(stringAttributes);
    if (!color.IsEmpty()) attributes.SetAttribute(String("_color"), color);
    if (iconCharacter != 0) {
      // The icon is a single UTF-16 unit: 65, for example, gives the one-letter text "A".
      const char16_t unit = char16_t(iconCharacter);
      attributes.SetAttribute(String("_iconText"), String(&unit, 1));
    }
    // The inner call has a boundary of its own and reports failure as a Result, which the lambda
    // must return or the error would be lost.
    return InsertPointMapObject(0, String(KPushPinLayer), x, y, type, attributes, FeatureInfo(), id, true);
  });
}

Result Framework::InsertEllipseMapObject(uint32_t handle, const String& layer, double x, double y, CoordType centerType,
                                         double radiusX, double radiusY, CoordType radiusType, double rotationDegrees,
                                         const String& stringAttributes, FeatureInfo info, uint64_t& id, bool replace) {
  return AtBoundary([&]() -> Result {
    // Written as negated comparisons so that zero, negative and not-a-number radii are all
    // refused.
    if (!(radiusX > 0) || !(radiusY > 0)) return KErrorInvalidArgument;
    const PointFP center = ConvertPointInternal(PointFP(x, y), centerType, CoordType::Map);
    // The centre is also needed in the radius's coordinate type, because the radii are added
    // there. Each end point is then converted to map units and its distance from the centre
    // measured. With everything in map units, a centre of (1000, 2000) and radii 300 and 200 give
    // end points (1300, 2000) and (1000, 2200), hence 300 and 200 again.
    const PointFP q = ConvertPointInternal(PointFP(x, y), centerType, radiusType);
    const PointFP xEnd = ConvertPointInternal(PointFP(q.x + radiusX, q.y), radiusType, CoordType::Map);
    const PointFP yEnd = ConvertPointInternal(PointFP(q.x, q.y + radiusY), radiusType, CoordType::Map);
    const double rx = std::hypot(xEnd.x - center.x, xEnd.y - center.y);
    const double ry = std::hypot(yEnd.x - center.x, yEnd.y - center.y);
    // Refuses a centre or radius that the conversions made infinite or not a number, before the
    // data set is changed.
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(rx) || !std::isfinite(ry))
      return KErrorInvalidArgument;
    m_dataSet->InsertEllipseMapObject(handle, layer, center, rx, ry, rotationDegrees, stringAttributes, info, id,
                                      replace);
    return KErrorNone;
  });
}

Result Framework::InsertCircleMapObject(uint32_t handle, const String& layer, double x, double y, CoordType centerType,
                                        double radius, CoordType radiusType, const String& stringAttributes,
                                        FeatureInfo info, uint64_t& id, bool replace) {
  // The two equal radii are converted separately along x and y, so they can differ in map units
  // where the axes convert at different scales.
  return InsertEllipseMapObject(handle, layer, x, y, centerType, radius, radius, radiusType, 0, stringAttributes, info,
                                id, replace);
}

Result Framework::InsertEnvelopeMapObject(uint32_t handle, const String& layer, const Geometry& geometry, double radius,
                                          CoordType radiusType, const String& stringAttributes, FeatureInfo info,
                                          uint64_t& id, bool replace) {
  return AtBoundary([&]() -> Result {
    // The first point is required for every radius type, although only the general conversion
    // below measures from it.
    if (!(radius > 0) || geometry.contours.empty() || geometry.contours[0].empty()) return KErrorInvalidArgument;
    int32_t mapRadius = 0;
    if (radiusType == CoordType::Map) {
      mapRadius = RadiusInMapUnits(radius);
    } else if (radiusType == CoordType::MapMeter) {
      // A map metre is 32 map units here, so a radius of 8 gives 256.
      mapRadius = RadiusInMapUnits(radius * 32);
    } else {
      // Other types have no fixed factor, so the radius is measured as a step along x from the
      // geometry's first point. The scale found there serves for the entire envelope.
      const OutlinePointFP& first = geometry.contours[0][0];
      const PointFP start = ConvertPointInternal(PointFP(first.x, first.y), geometry.coordType, radiusType);
      // The start is converted back from the radius type, not taken from the geometry directly, so
      // that both ends of the measured step pass through the same conversion.
      const PointFP a = ConvertPointInternal(start, radiusType, CoordType::Map);
      const PointFP b = ConvertPointInternal(PointFP(start.x + radius, start.y), radiusType, CoordType::Map);
      mapRadius = RadiusInMapUnits(std::hypot(b.x - a.x, b.y - a.y));
    }
    const Outline outline = OutlineInMapCoords(*this, geometry);
    m_dataSet->InsertEnvelopeMapObject(handle, layer, outline, mapRadius, stringAttributes, info, id, replace,
                                       LineCap::Round, false);
    return KErrorNone;
  });
}

Result Framework::InsertCopyOfMapObject(uint32_t handle, const String& layer, const MapObject& object, double radius,
                                        CoordType radiusType, uint64_t& id, bool replace,
                                        const String* stringAttributes, const FeatureInfo* info) {
  return AtBoundary([&]() -> Result {
    // A null pointer for the attributes or the feature information means the object's own are
    // used.
    const String attributes = stringAttributes ? *stringAttributes : String(object.StringAttributes());
    const FeatureInfo featureInfo = info ? *info : object.FeatureInfo();
    // A positive radius inserts an envelope around the object; any other value, including one that
    // is not a number, inserts a plain copy.
    if (radius > 0) {
      if (object.Contours() == 0 || object.ContourByIndex(0).Points() == 0) return KErrorInvalidArgument;
      const OutlinePoint first = object.ContourByIndex(0).Point(0);
      // The object's points are already in map units, so the step is measured from Map to the
      // radius type and back. All radius types take this path.
      const PointFP start = ConvertPointInternal(PointFP(first.x, first.y), CoordType::Map, radiusType);
      const PointFP a = ConvertPointInternal(start, radiusType, CoordType::Map);
      const PointFP b = ConvertPointInternal(PointFP(start.x + radius, start.y), radiusType, CoordType::Map);
      const int32_t mapRadius = RadiusInMapUnits(std::hypot(b.x - a.x, b.y - a.y));
      m_dataSet->InsertEnvelopeMapObject(handle, layer, object, mapRadius, attributes, featureInfo, id, replace,
                                         LineCap::Round, false);
    } else {
      m_dataSet->InsertMapObject(handle, layer, object, attributes, featureInfo, id, replace);
    }
    return KErrorNone;
  });
}

}  // namespace VeldspireCore
