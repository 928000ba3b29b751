/*
 * Edits one line or polygon at a time in the layer "edit" of a writable map. A new or selected
 * object becomes the working copy held in the members, where id 0 stands for no current object.
 * Moving or deleting a point and changing attributes or feature info alter the copy, write it
 * through the data set and restore the copy if the write throws. An update stores a path along
 * great circles and keeps the path as edited as XML in an attribute, from which a later selection
 * takes it back. Inserting the object into another layer or deleting it ends the editing.
 */
#include "mapdata/veldspire_map_object_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

const char* const CMapObjectEditor::KEditLayer = "edit";
// The attribute that carries the edited path without the points added along great circles; written
// by AttributesWithSimpleGeometry and read by SelectNearestPoint.
const char* const CMapObjectEditor::KSimpleGeometryKey = "_simple_geometry";

namespace {

// The largest spacing of the points written along a great circle, in metres.
constexpr double KGreatCircleSpacing = 10000;

// A fractional point index rounded half up.
size_t RoundHalfUp(double index) { return static_cast<size_t>(std::floor(index + 0.5)); }

// `index` may equal the number of points, which appends. The data pointer is taken after SetSize,
// as growing may move the points, and the tail is moved from its end so that no point is
// overwritten before it has been moved: with 3 points and index 1, point 2 goes to 3, then 1 to 2.
void InsertPoint(Contour& contour, size_t index, const OutlinePoint& point) {
  const size_t n = contour.Points();
  contour.SetSize(n + 1);
  OutlinePoint* p = contour.OutlinePointData();
  std::move_backward(p + index, p + n, p + n + 1);
  p[index] = point;
}

// `index` must be below the number of points. The tail moves down over the removed point, and the
// left-over last place is then cut off.
void RemovePoint(Contour& contour, size_t index) {
  const size_t n = contour.Points();
  OutlinePoint* p = contour.OutlinePointData();
  std::move(p + index + 1, p + n, p + index);
  contour.ReduceSizeTo(n - 1);
}

// Moves every point of the geometry (control points included, keeping their
// types) to `convert` of it, which gives coordinates of the new type.
template <class F>
void ConvertPoints(VeldspireCore::Geometry& geometry, CoordType type, F convert) {
  for (std::vector<OutlinePointFP>& contour : geometry.contours) {
    for (OutlinePointFP& p : contour) {
      const PointFP q = convert(PointFP(p.x, p.y));
      p.x = q.x;
      p.y = q.y;
    }
  }
  geometry.coordType = type;
}

// The point at a rounded fractional index; on a closed contour the index
// one past the last point stands for the first point, where the closing
// segment ends.
size_t PointIndexInContour(const Contour& contour, size_t index) {
  // With 4 points, index 4 gives 0 on a closed contour and 3 on an open one; an empty contour
  // gives 0.
  const size_t n = contour.Points();
  if (index < n) return index;
  return contour.Closed() ? 0 : (n ? n - 1 : 0);
}

}  // namespace

CMapObjectEditor::CMapObjectEditor(std::shared_ptr<FrameworkMapDataSet> dataSet)
    : m_dataSet(std::move(dataSet)), m_type(MapObjectType::Line) {
  // Tested before SetWritableMap uses the pointer. Construction also fails when the map with
  // handle 0 is read-only.
  if (!m_dataSet) throw Result(KErrorInvalidArgument);
  SetWritableMap(0);
}

CMapObjectEditor::~CMapObjectEditor() = default;

void CMapObjectEditor::SetWritableMap(uint32_t handle) {
  std::shared_ptr<CMapDataBase> map = m_dataSet->MapDb(handle, false);
  // The check precedes the assignments, so a refused map leaves the previous map and current
  // object in place. After a change the current object is dropped, because its id belongs to the
  // previous map.
  if (!map->GetWritableDataBaseInterface()) throw Result(KErrorReadOnlyMapDataBase);
  m_map = std::move(map);
  m_mapHandle = handle;
  ClearCurrentObject();
}

void CMapObjectEditor::ClearCurrentObject() {
  m_geometry.Clear();
  m_id = 0;
  m_type = MapObjectType::Line;
  m_contourIndex = 0;
  m_pointIndex = 0;
}

// The counts 2 and 3 are the least that DeleteCurrentPoint leaves in a line and a polygon.
void CMapObjectEditor::NewLineObject(const Point& point) { NewObject(point, MapObjectType::Line, 2); }

void CMapObjectEditor::NewPolygonObject(const Point& point) { NewObject(point, MapObjectType::Polygon, 3); }

void CMapObjectEditor::NewObject(const Point& point, MapObjectType type, size_t count) {
  Outline geometry;
  Contour& contour = geometry.AppendContour();
  contour.SetClosed(type == MapObjectType::Polygon);
  // Set point by point: appending would merge the equal points.
  contour.SetSize(count);
  for (size_t i = 0; i < count; i++) contour.SetPoint(i, OutlinePoint(point));
  uint64_t id = 0;
  // The id is passed by reference and read back as the current one. The members are set only after
  // this call, so a failed insertion leaves the former object current.
  m_dataSet->InsertMapObject(m_mapHandle, type, String(KEditLayer), geometry, String(), VeldspireCore::FeatureInfo(),
                             id, true);
  m_geometry = std::move(geometry);
  m_id = id;
  m_type = type;
  m_contourIndex = 0;
  // The last of the equal points becomes current, so the first move draws it away from the start
  // point.
  m_pointIndex = count - 1;
}

void CMapObjectEditor::SelectNearestPoint(const Rect& rect) {
  std::vector<std::unique_ptr<MapObject>> objects;
  m_map->FindInLayer(String(KEditLayer), ClipRegion(rect), objects, nullptr);

  // The centre, each sum halved with the quotient truncated towards zero;
  // the sums are taken in 64 bits so that they cannot overflow.
  const PointFP center(double((int64_t{rect.minX} + rect.maxX) / 2), double((int64_t{rect.minY} + rect.maxY) / 2));

  const MapObject* best = nullptr;
  double bestDistance = std::numeric_limits<double>::max();
  PointFP bestNearest;
  size_t bestContour = 0;
  double bestFraction = 0;
  for (const std::unique_ptr<MapObject>& object : objects) {
    if (object->Type() != MapObjectType::Line && object->Type() != MapObjectType::Polygon) continue;
    PointFP nearest;
    size_t contour = 0;
    double fraction = 0;
    const double distance = object->DistanceFromPoint(center, &nearest, &contour, nullptr, &fraction, true);
    // An object counts only if its nearest point, once rounded, lies inside the rectangle. At
    // equal distances the object found first is kept.
    if (distance < bestDistance && rect.Contains(RoundedPoint(nearest))) {
      best = object.get();
      bestDistance = distance;
      bestNearest = nearest;
      bestContour = contour;
      bestFraction = fraction;
    }
  }
  if (!best) throw Result(KErrorNotFound);

  // The new state is built aside and taken over at the end.
  Outline geometry(*best);
  String attributes(best->StringAttributes());
  size_t contourIndex = bestContour;
  double fraction = bestFraction;

  const String key(KSimpleGeometryKey);
  const Text simple = attributes.Attribute(key);
  if (simple.Length() != 0) {
    try {
      const std::string xml = simple.CreateUtf8String();
      MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
      Outline userGeometry = Outline::ReadFromXml(stream);
      // A simple geometry without points cannot be edited: the stored one
      // is used instead.
      if (!userGeometry.IsEmpty()) {
        size_t userContour = 0;
        double userFraction = 0;
        // The contour and fraction found above number the points of the stored path, which may
        // have many more points than the simple one, so they are found again here. Locals receive
        // them, and path and indexes are replaced together only once nothing can throw a Result
        // any more.
        userGeometry.DistanceFromPoint(center, nullptr, &userContour, nullptr, &userFraction, true);
        geometry = std::move(userGeometry);
        contourIndex = userContour;
        fraction = userFraction;
      }
    } catch (const Result&) {
      // Unreadable path XML: the stored geometry is edited instead.
    }
    // The working attributes do not keep the XML, since each update writes it anew from the
    // working path. `simple` views this text, so it must not be used after this call.
    attributes.SetAttribute(key, String());
  }

  Contour& contour = geometry.ContourAt(contourIndex);
  // A fraction of 2.3 selects point 2 and one of 2.5 selects point 3.
  size_t pointIndex = PointIndexInContour(contour, RoundHalfUp(fraction));
  // When that point lies outside the rectangle, a new one is put into the segment that was hit:
  // for fraction 2.3 it goes in at index 3, between the old points 2 and 3. Its position was
  // already tested to be inside the rectangle. It is added to the working copy only.
  if (!rect.Contains(contour.Point(pointIndex).ToPoint())) {
    pointIndex = static_cast<size_t>(std::floor(fraction)) + 1;
    InsertPoint(contour, std::min(pointIndex, contour.Points()), OutlinePoint(RoundedPoint(bestNearest)));
  }

  m_id = best->Id();
  m_geometry = std::move(geometry);
  m_stringAttributes = std::move(attributes);
  m_featureInfo = best->FeatureInfo();
  m_type = best->Type();
  m_contourIndex = contourIndex;
  m_pointIndex = pointIndex;
}

void CMapObjectEditor::RequireCurrentObject() const {
  if (m_id == 0) throw Result(KErrorNotFound);
}

// The current point is doubled and the copy becomes current. Nothing is written here; the new
// point reaches the map with the next update, such as that of MoveCurrentPoint.
void CMapObjectEditor::AddCurrentPoint() {
  RequireCurrentObject();
  Contour& contour = CurrentContour();
  InsertPoint(contour, m_pointIndex + 1, contour.Point(m_pointIndex));
  m_pointIndex++;
}

void CMapObjectEditor::MoveCurrentPoint(const Point& point) {
  RequireCurrentObject();
  Contour& contour = CurrentContour();
  const OutlinePoint old = contour.Point(m_pointIndex);
  contour.SetPoint(m_pointIndex, OutlinePoint(point));
  // If the write fails, the old point is put back so that the working copy does not run ahead of
  // the map.
  try {
    UpdateCurrentObject();
  } catch (...) {
    CurrentContour().SetPoint(m_pointIndex, old);
    throw;
  }
}

void CMapObjectEditor::DeleteCurrentPoint() {
  RequireCurrentObject();
  Contour& contour = CurrentContour();
  const size_t least = m_type == MapObjectType::Line ? 2 : 3;
  // A line of 2 points or a polygon of 3 is refused before anything changes.
  if (contour.Points() <= least) throw Result(KErrorGeneral);
  // The whole contour is saved because removal shifts the points after the deleted one; the index
  // is saved with it, as both must be restored together.
  const Contour old = contour;
  const size_t oldIndex = m_pointIndex;
  RemovePoint(contour, m_pointIndex);
  // The point before the deleted one becomes current; before the first
  // point of a closed contour that is its last point.
  if (m_pointIndex > 0)
    m_pointIndex--;
  else if (contour.Closed())
    m_pointIndex = contour.Points() - 1;
  try {
    UpdateCurrentObject();
  } catch (...) {
    CurrentContour() = old;
    m_pointIndex = oldIndex;
    throw;
  }
}

void CMapObjectEditor::SetCurrentObjectStringAttribute(const String& key, const String& value) {
  RequireCurrentObject();
  String attributes(m_stringAttributes);
  attributes.SetAttribute(key, value);
  // After the swap `attributes` holds the old text, so a second swap in the handler restores it
  // without building a new string.
  std::swap(attributes, m_stringAttributes);
  try {
    UpdateCurrentObject();
  } catch (...) {
    std::swap(attributes, m_stringAttributes);
    throw;
  }
}

void CMapObjectEditor::SetCurrentObjectFeatureInfo(VeldspireCore::FeatureInfo info) {
  RequireCurrentObject();
  const VeldspireCore::FeatureInfo old = m_featureInfo;
  m_featureInfo = info;
  try {
    UpdateCurrentObject();
  } catch (...) {
    m_featureInfo = old;
    throw;
  }
}

void CMapObjectEditor::UpdateCurrentObject() {
  RequireCurrentObject();
  // Both arguments are complete before WriteObject is entered, so a missing projection is reported
  // before the map is touched.
  WriteObject(GreatCircleGeometry(), AttributesWithSimpleGeometry());
}

void CMapObjectEditor::WriteObject(const Outline& geometry, const String& attributes) {
  // A local copy is passed because the data set takes the id by reference; m_id thus keeps its
  // value whatever the call does.
  uint64_t id = m_id;
  m_dataSet->InsertMapObject(m_mapHandle, m_type, String(KEditLayer), geometry, attributes, m_featureInfo, id, true);
}

void CMapObjectEditor::DeleteFromMap() {
  uint64_t count = 0;
  // The range starts and ends at the current id, so it covers that one object.
  m_dataSet->DeleteMapObjectRange(m_mapHandle, m_id, m_id, count, String());
}

void CMapObjectEditor::InsertCurrentObject(const String& layer, uint64_t& id, bool replace) {
  RequireCurrentObject();
  // Layer "edit" is refused as a target because it holds the objects being edited.
  if (layer.Length() == 0 || layer == KEditLayer) throw Result(KErrorInvalidArgument);
  // Everything that may fail for want of a projection is done before the
  // object leaves layer "edit".
  const Outline geometry = GreatCircleGeometry();
  const String attributes = AttributesWithSimpleGeometry();
  DeleteFromMap();
  const uint64_t editId = m_id;
  // With id 0 no object is current. After a successful insertion it stays so, and further edits
  // throw KErrorNotFound until an object is created or selected.
  m_id = 0;
  try {
    m_dataSet->InsertMapObject(m_mapHandle, m_type, layer, geometry, attributes, m_featureInfo, id, replace);
  } catch (...) {
    // Put the object back into layer "edit" and go on editing it.
    m_id = editId;
    // WriteObject stores under m_id, so the id must have been restored first.
    WriteObject(geometry, attributes);
    throw;
  }
}

void CMapObjectEditor::DeleteCurrentObject() {
  RequireCurrentObject();
  // The map comes first: if the deletion throws, the object remains current.
  DeleteFromMap();
  ClearCurrentObject();
}

std::pair<double, double> CMapObjectEditor::CurrentObjectAreaAndLength() const {
  RequireCurrentObject();
  const std::shared_ptr<Projection>& projection = m_map->Projection();
  if (!projection) throw Result(KErrorNoProjection);
  double area = 0;
  double length = 0;
  // Measured on the path as edited, not on the great circle path that is stored. The area is
  // returned without its sign.
  m_geometry.GetSphericalAreaAndLength(*projection, &area, &length);
  return {std::abs(area), length};
}

Outline CMapObjectEditor::GreatCircleGeometry() const {
  VeldspireCore::Geometry geometry(m_geometry, CoordType::Map, m_type == MapObjectType::Polygon);
  const std::shared_ptr<Projection>& projection = m_map->Projection();
  if (!projection) throw Result(KErrorNoProjection);
  // Great circles are computed in degrees, so the points go from map units to degrees and back.
  // This works on a copy, and a failure halfway leaves the working path as it was.
  ConvertPoints(geometry, CoordType::Degree, [&](const PointFP& p) { return projection->Inverse(p); });
  const Result result = geometry.ConvertLinesToGreatCircles(KGreatCircleSpacing);
  // The conversion reports failure by its return value; throwing it gives callers the same failure
  // path as a missing projection.
  if (result != KErrorNone) throw result;
  ConvertPoints(geometry, CoordType::Map, [&](const PointFP& p) { return projection->Project(p); });
  return Outline(geometry);
}

String CMapObjectEditor::AttributesWithSimpleGeometry() const {
  MemoryOutputStream stream;
  m_geometry.WriteAsXml(stream);
  const std::vector<uint8_t>& bytes = stream.Bytes();
  // The XML is added to a copy, so the working attributes stay free of it.
  String attributes(m_stringAttributes);
  attributes.SetAttribute(String(KSimpleGeometryKey),
                          String(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return attributes;
}

}  // namespace VeldspireCore
