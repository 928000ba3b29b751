// Framework: drawing and editing one line or polygon with the object
// editor, from display positions.
#include <algorithm>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object_editor.h"

namespace VeldspireCore {

namespace {

// The smallest search radius, in millimetres on the display.
constexpr double KMinSelectRadius = 0.5;

}  // namespace

// Reports a missing editor by throwing a Result, not by returning null, so it has to be called
// inside AtBoundary, as the Edit methods here do. The reference belongs to the framework and must
// not be kept beyond it.
CMapObjectEditor& Framework::Editor() const {
  // A framework whose data set has no in-memory map has no editor.
  if (!m_objectEditor) throw Result(KErrorUnimplemented);
  return *m_objectEditor;
}

Point Framework::EditPoint(const PointFP& point) const {
  const PointFP map = m_map->ConvertPoint(point, CoordType::Display, CoordType::Map, PerspectiveGc());
  // Only NaN differs from itself, so this rejects a position that has no place on the map before
  // it is rounded to integer map units. An infinite value passes this test.
  if (!(map.x == map.x) || !(map.y == map.y)) throw Result(KErrorInvalidArgument);
  return RoundedPoint(map);
}

Result Framework::EditSetWritableMap(uint32_t handle) {
  return AtBoundary([&] { Editor().SetWritableMap(handle); });
}

Result Framework::EditNewLineObject(const PointFP& point) {
  return AtBoundary([&] { Editor().NewLineObject(EditPoint(point)); });
}

Result Framework::EditNewPolygonObject(const PointFP& point) {
  return AtBoundary([&] { Editor().NewPolygonObject(EditPoint(point)); });
}

Result Framework::EditMoveCurrentPoint(const PointFP& point) {
  return AtBoundary([&] {
    // Taking the editor first means that a framework without one gives KErrorUnimplemented, even
    // when the point could not be converted either.
    CMapObjectEditor& editor = Editor();
    editor.MoveCurrentPoint(EditPoint(point));
  });
}

Result Framework::EditAddCurrentPoint() {
  return AtBoundary([&] { Editor().AddCurrentPoint(); });
}

Result Framework::EditDeleteCurrentPoint() {
  return AtBoundary([&] { Editor().DeleteCurrentPoint(); });
}

Result Framework::EditSelectNearestPoint(const PointFP& point, double radius) {
  return AtBoundary([&] {
    CMapObjectEditor& editor = Editor();
    // Not a number counts as the smallest radius too.
    const double millimetres = radius > KMinSelectRadius ? radius : KMinSelectRadius;
    // Millimetres become pixels, then metres, then map units at 32 to the metre, because the box
    // is built around a map position. At 254 dpi, 0.5 mm is 5 pixels; if those span 10 metres,
    // half is 320 and the box is 640 units wide.
    const double half = PixelsToMeters(ResolutionDpi() / 25.4 * millimetres) * 32;
    const PointFP centre = m_map->ConvertPoint(point, CoordType::Display, CoordType::Map, PerspectiveGc());
    const RectFP box(centre.x - half, centre.y - half, centre.x + half, centre.y + half);
    editor.SelectNearestPoint(box.Rounded());
  });
}

Result Framework::EditDeleteCurrentObject() {
  return AtBoundary([&] { Editor().DeleteCurrentObject(); });
}

// The id is not reset here, so without an editor the caller's value stays as it was.
Result Framework::EditInsertCurrentObject(const String& layer, uint64_t& id, bool replace) {
  return AtBoundary([&] { Editor().InsertCurrentObject(layer, id, replace); });
}

Result Framework::EditSetCurrentObjectStringAttribute(const String& key, const String& value) {
  return AtBoundary([&] { Editor().SetCurrentObjectStringAttribute(key, value); });
}

Result Framework::EditSetCurrentObjectFeatureInfo(FeatureInfo info) {
  return AtBoundary([&] { Editor().SetCurrentObjectFeatureInfo(info); });
}

Result Framework::EditGetCurrentObjectAreaAndLength(double& area, double& length) const {
  // Cleared outside the boundary, so that a failure leaves zeros and not the caller's old values.
  area = 0;
  length = 0;
  return AtBoundary([&] {
    const std::pair<double, double> measures = Editor().CurrentObjectAreaAndLength();
    area = measures.first;
    length = measures.second;
  });
}

}  // namespace VeldspireCore
