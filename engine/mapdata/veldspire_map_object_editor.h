// CMapObjectEditor: draws and changes one line or polygon on a writable map
// of the framework's data set. The object being edited lives in the layer
// "edit" of that map, so the map shows it while it is edited; every change is
// written back at once. The editor keeps the points the user placed (the
// simple geometry); what it writes follows the great circles between them
// and carries the simple geometry as path XML in the attribute
// "_simple_geometry".
//
// An operation that fails leaves the editor and the map as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"

namespace VeldspireCore {

class CMapDataBase;
class FrameworkMapDataSet;
class Rect;
enum class MapObjectType : int32_t;

class CMapObjectEditor {
 public:
  // The layer the object being edited lives in, and the attribute holding
  // its simple geometry.
  static const char* const KEditLayer;
  static const char* const KSimpleGeometryKey;
  // Edits on the data set's in-memory map.
  explicit CMapObjectEditor(std::shared_ptr<FrameworkMapDataSet> dataSet);
  ~CMapObjectEditor();
  CMapObjectEditor(const CMapObjectEditor&) = delete;
  CMapObjectEditor& operator=(const CMapObjectEditor&) = delete;

  // Edits on the map with the handle (0: the in-memory map) and drops the
  // current object, which stays in layer "edit" of the former map. Throws
  // KErrorInvalidArgument for a handle the data set does not have and
  // KErrorReadOnlyMapDataBase for a map that cannot be written.
  void SetWritableMap(uint32_t handle);

  // Start a new line (two equal points) or polygon (three equal points) at
  // a point in map units and write it to layer "edit"; its last point is
  // current. A former current object stays in layer "edit".
  void NewLineObject(const Point& point);
  void NewPolygonObject(const Point& point);

  // Makes current the line or polygon of layer "edit" whose nearest point
  // to the rectangle's centre lies inside the rectangle and is nearest of
  // all, and the point of it nearest the centre: an existing point when it
  // lies in the rectangle, otherwise a new point inserted there. Throws
  // KErrorNotFound, changing nothing, when no object qualifies.
  void SelectNearestPoint(const Rect& rect);

  // The operations below throw KErrorNotFound without a current object.

  // Duplicates the current point; the copy becomes current. Nothing is
  // written.
  void AddCurrentPoint();
  void MoveCurrentPoint(const Point& point);
  // Throws KErrorGeneral when the contour would drop below 2 points (line)
  // or 3 points (polygon).
  void DeleteCurrentPoint();
  void SetCurrentObjectStringAttribute(const String& key, const String& value);
  void SetCurrentObjectFeatureInfo(FeatureInfo info);
  // Writes the current object to layer "edit".
  void UpdateCurrentObject();
  // Moves the object from layer "edit" into `layer` under `id` (0 asks for
  // a new id, written back) and ends editing; the editor keeps the
  // geometry, attributes, type and feature information. Throws
  // KErrorInvalidArgument for an empty layer name or "edit".
  void InsertCurrentObject(const String& layer, uint64_t& id, bool replace);
  // Deletes the object from the map and ends editing.
  void DeleteCurrentObject();

  // The area in square metres (never negative) and the length in metres of
  // the simple geometry on the ellipsoid; KErrorNoProjection when the map
  // has no projection.
  std::pair<double, double> CurrentObjectAreaAndLength() const;
  // The geometry written to the map: the simple geometry with every
  // straight segment following the great circle, points at most 10 km
  // apart. Throws KErrorNoProjection when the map has no projection.
  Outline GreatCircleGeometry() const;
  // The attributes written to the map: the editor's attributes with
  // "_simple_geometry" set to the simple geometry's path XML.
  String AttributesWithSimpleGeometry() const;

  // The editor's state.
  uint32_t MapHandle() const noexcept { return m_mapHandle; }
  uint64_t CurrentObjectId() const noexcept { return m_id; }
  MapObjectType ObjectType() const noexcept { return m_type; }
  const Outline& Geometry() const noexcept { return m_geometry; }
  const String& StringAttributes() const noexcept { return m_stringAttributes; }
  VeldspireCore::FeatureInfo FeatureInfo() const noexcept { return m_featureInfo; }
  size_t CurrentContourIndex() const noexcept { return m_contourIndex; }
  size_t CurrentPointIndex() const noexcept { return m_pointIndex; }

 private:
  void NewObject(const Point& point, MapObjectType type, size_t count);
  // Throws KErrorNotFound without a current object.
  void RequireCurrentObject() const;
  Contour& CurrentContour() noexcept { return m_geometry.ContourAt(m_contourIndex); }
  // Forgets the current object: no id, an empty line geometry, the first
  // point of the first contour current.
  void ClearCurrentObject();
  // Deletes the current object from the map.
  void DeleteFromMap();
  // Writes `geometry`, `attributes` and the editor's other state to layer
  // "edit" under the current id, replacing the stored object.
  void WriteObject(const Outline& geometry, const String& attributes);

  std::shared_ptr<FrameworkMapDataSet> m_dataSet;
  uint32_t m_mapHandle = 0;
  std::shared_ptr<CMapDataBase> m_map;
  uint64_t m_id = 0;
  MapObjectType m_type;
  Outline m_geometry;
  String m_stringAttributes;
  // An unknown non-route (2048) until set.
  VeldspireCore::FeatureInfo m_featureInfo;
  size_t m_contourIndex = 0;
  size_t m_pointIndex = 0;
};

}  // namespace VeldspireCore
