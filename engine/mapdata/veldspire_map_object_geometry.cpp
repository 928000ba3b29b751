// The operations that change or measure a map object's geometry as a whole:
// projecting and moving it, its measures in real-world units and degrees,
// smoothing, flattening, interpolating and simplifying it, and clipping it
// to rectangles and regions (with the raster clip of array objects).
#include <algorithm>
#include <cstdint>
#include <new>

#include "base/veldspire_arithmetic.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry_object.h"
#include "geometry/veldspire_map_transform.h"
#include "geometry/veldspire_projection.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// Runs a measure that reports through `result`: a thrown Result stores its
// code, exhausted memory 2 and anything else 1. False when it failed.
template <class F>
bool Guarded(Result& result, F measure) {
  // Reset first, so an error code left in the caller's Result by an earlier call does not outlive
  // a measure that succeeds.
  result = KErrorNone;
  try {
    measure();
    return true;
  } catch (...) {
    result = CurrentExceptionResult();
  }
  return false;
}

// A new object of kind T (basic or on-curve) with the source's layer, type,
// user data, projection, feature info and attributes, the id, and no
// contours.
template <class T = CBasicMapObject>
std::unique_ptr<T> NewLike(const MapObject& source, uint64_t id) {
  // The id is a parameter because the callers differ: flattened and clipped objects pass on m_id,
  // while Interpolate passes 0.
  auto object = std::make_unique<T>(source.LayerName(), source.Type(), source.Projection(), id);
  object->SetUserData(source.UserData());
  object->SetFeatureInfo(source.FeatureInfo());
  object->SetStringAttributes(source.StringAttributes());
  return object;
}

}  // namespace

// Simplifies every contour with the tolerance resolution squared, removing
// contours left with fewer than 2 points (open) or 3 points (closed).
template <class C>
void Simplify(std::vector<C>& contours, int resolution) {
  // Converting before the multiplication keeps the square out of int arithmetic: 50000 * 50000 is
  // 2500000000, more than 32 signed bits hold.
  const double tolerance = static_cast<double>(resolution) * resolution;
  for (C& contour : contours) contour.Simplify(tolerance);
  contours.erase(
      std::remove_if(contours.begin(), contours.end(), [](const C& c) { return c.Points() < (c.Closed() ? 3u : 2u); }),
      contours.end());
}

// The template's body is in this source file, so other sources can link to these two
// instantiations; a further contour type needs its own line here.
template void Simplify(std::vector<Contour>& contours, int resolution);
template void Simplify(std::vector<OnCurveContour>& contours, int resolution);

// The namespace must be spelled out: inside the class, plain Simplify finds the member function,
// which hides the template.
void CBasicMapObject::Simplify(int resolution) { VeldspireCore::Simplify(m_contours, resolution); }

void COnCurveMapObject::Simplify(int resolution) { VeldspireCore::Simplify(m_contours, resolution); }

// Projecting and moving.

void MapObject::Project(const MapTransform& transform) {
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    WritableContourView contour = WritableContour(i);
    transform.ProjectContour(contour);
  }
}

// Points are rewritten in place. Nothing here changes what Projection() returns, and the measures
// below invert through that one.
void MapObject::Project(const VeldspireCore::Projection& projection) {
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    WritableContourView contour = WritableContour(i);
    projection.ProjectContour(contour);
  }
}

void MapObject::Offset(int32_t dx, int32_t dy) {
  const size_t contours = Contours();
  for (size_t i = 0; i < contours; i++) {
    WritableContourView contour = WritableContour(i);
    const size_t n = contour.Points();
    for (size_t j = 0; j < n; j++) {
      OutlinePoint p = contour.Point(j);
      // 32-bit sums, wrapping as the integers do.
      p.x = static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(dx));
      // Adding as unsigned avoids signed overflow, which is undefined: a y of 2147483647 moved by
      // 1 becomes -2147483648.
      p.y = static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(dy));
      contour.SetPoint(j, p);
    }
  }
}

// Measures in real-world units.

double MapObject::Area(Result& result) const {
  double area = 0;
  if (!Guarded(result, [&] {
        GetSphericalAreaAndLength(RequireProjection(Projection()), &area, nullptr);
        area = std::abs(area);
      }))
    return 0;
  return area;
}

double MapObject::LengthOrPerimeter(Result& result) const {
  double length = 0;
  if (!Guarded(result, [&] { GetSphericalAreaAndLength(RequireProjection(Projection()), nullptr, &length); })) return 0;
  return length;
}

PointFP MapObject::CenterInDegrees(Result& result) const {
  PointFP center;
  // The centre is found in map units and then inverted, so under a projection that is not linear
  // it can differ from the middle of BoundsInDegrees.
  if (!Guarded(result, [&] { center = RequireProjection(Projection()).Inverse(Center()); })) return PointFP();
  return center;
}

// Inverts the stored points one by one, because a projection can bend the sides of the map-unit
// box and its corners would not bound the result. An object without points gives a default
// rectangle and KErrorNone.
RectFP MapObject::BoundsInDegrees(Result& result) const {
  RectFP bounds;
  if (!Guarded(result, [&] {
        const VeldspireCore::Projection& projection = RequireProjection(Projection());
        bool first = true;
        const size_t contours = Contours();
        for (size_t i = 0; i < contours; i++) {
          const ContourView contour = ContourByIndex(i);
          const size_t n = contour.Points();
          for (size_t j = 0; j < n; j++) {
            const OutlinePoint p = contour.Point(j);
            const PointFP q = projection.Inverse(PointFP(p.x, p.y));
            // The first point replaces the default rectangle instead of being combined with it, so
            // the default's own values cannot widen the bounds. A single point at (8, 47) gives 8,
            // 47, 8, 47.
            if (first) {
              bounds = RectFP(q.x, q.y, q.x, q.y);
              first = false;
            } else {
              bounds.Combine(q);
            }
          }
        }
      }))
    return RectFP();
  return bounds;
}

Geometry MapObject::GeometryInDegrees(Result& result) const {
  // Built outside Guarded, so an exception thrown here reaches the caller instead of being stored
  // in result.
  Geometry geometry(*this);
  Geometry converted;
  if (!Guarded(result, [&] {
        const VeldspireCore::Projection& projection = RequireProjection(Projection());
        // The conversion works on a second copy. If an inverse fails halfway, the untouched first
        // copy is returned, not a mixture of degrees and map units.
        converted = geometry;
        if (converted.coordType == CoordType::Degree) return;
        converted.coordType = CoordType::Degree;
        for (std::vector<OutlinePointFP>& contour : converted.contours)
          for (OutlinePointFP& p : contour) {
            const PointFP q = projection.Inverse(PointFP(p.x, p.y));
            p.x = q.x;
            p.y = q.y;
          }
      }))
    return geometry;
  return converted;
}

// Smoothing, flattening and interpolation.

void MapObject::Smooth() {
  if (m_type == MapObjectType::Point || m_type == MapObjectType::Array) return;
  if (!IsSmoothingNeeded()) return;
  // The smoothed outline is complete before the loop starts, because the loop overwrites the
  // contours it was computed from.
  const Outline smoothed = SmoothPath();
  const size_t contours = Contours();
  // Smoothed contours beyond the object's own number are dropped, since the loop writes to
  // existing contours and adds none.
  const size_t count = std::min(smoothed.Contours(), contours);
  for (size_t i = 0; i < count; i++) {
    const Contour& source = smoothed.ContourAt(i);
    const size_t n = source.Points();
    WritableContourView contour = WritableContour(i);
    contour.SetSize(n);
    // Contours are stored either as typed outline points, copied whole, or as plain points, which
    // take the coordinates through ToPoint. Both branches copy no more points than the view
    // reports after SetSize, so they stay within its storage.
    if (OutlinePoint* typed = contour.OutlinePointData()) {
      std::copy(source.PointVector().begin(), source.PointVector().begin() + std::min(n, contour.Points()), typed);
    } else if (VeldspireCore::Point* plain = contour.PointData()) {
      const size_t m = std::min(n, contour.Points());
      for (size_t j = 0; j < m; j++) plain[j] = source.PointVector()[j].ToPoint();
    }
  }
  // Surplus contours are emptied, not removed: with 3 contours and 2 smoothed ones, the contour at
  // index 2 stays with no points.
  for (size_t i = count; i < contours; i++) WritableContour(i).ReduceSizeTo(0);
}

// A null result is no failure: it says that there is nothing to flatten and the caller can go on
// with this object.
std::unique_ptr<MapObject> MapObject::Flatten(double tolerance) const {
  if (m_type == MapObjectType::Point || m_type == MapObjectType::Array) return nullptr;
  if (!HasCurves()) return nullptr;
  std::unique_ptr<CBasicMapObject> flat = NewLike(*this, m_id);
  for (Contour& contour : FlatPath(tolerance)) flat->AppendContour(std::move(contour));
  return flat;
}

std::unique_ptr<COnCurveMapObject> MapObject::Interpolate(int32_t step) const {
  std::unique_ptr<COnCurveMapObject> object = NewLike<COnCurveMapObject>(*this, 0);
  // The closed flag follows the object's type, not the flag of the interpolated contour.
  const bool closed = m_type == MapObjectType::Polygon;
  // The qualifier selects the base class's interpolation; without it the call would find this
  // method again.
  for (const Contour& source : MPath::Interpolate(step)) {
    OnCurveContour& contour = object->AppendContour();
    contour.SetClosed(closed);
    contour.SetSize(source.Points());
    // Fetched after SetSize, because resizing may move the storage the pointer refers to.
    VeldspireCore::Point* points = contour.PointData();
    for (size_t j = 0; j < source.Points(); j++) points[j] = source.PointVector()[j].ToPoint();
  }
  return object;
}

// Clipping.

bool MapObject::Clip(const Rect& rect, std::unique_ptr<MapObject>& clipped,
                     std::vector<std::unique_ptr<MapObject>>* pieces, bool keepCutLines) const {
  if (m_type == MapObjectType::Array) return ClipArrayMapObject(this, ClipRegion(rect), clipped);
  // Cleared first, because the return value is read together with it. False tells the caller to
  // use the object whole, true with an object gives the part inside, and true with null means that
  // nothing is inside. LoadLayerObjects depends on these three cases.
  clipped.reset();
  if (m_type == MapObjectType::Point) {
    // A point is tested by the minimum corner of its box; true with clipped still null drops it.
    const Rect box = CBox();
    return !rect.Contains(VeldspireCore::Point(box.minX, box.minY));
  }
  if (!IsClippingNeeded(rect)) return false;
  Outline path = ClippedPath(rect);
  return ClipHelper(path, clipped, pieces, keepCutLines);
}

bool MapObject::Clip(const ClipRegion& region, std::unique_ptr<MapObject>& clipped,
                     std::vector<std::unique_ptr<MapObject>>* pieces, bool keepCutLines) const {
  if (m_type == MapObjectType::Array) return ClipArrayMapObject(this, region, clipped);
  // Lines go through the rectangle overload even when the region has another shape, so they are
  // cut at the region's bounding rectangle and not at its outline.
  if (region.IsRectangular() || m_type == MapObjectType::Line)
    return Clip(region.Rect(), clipped, pieces, keepCutLines);
  clipped.reset();
  const Rect box = CBox();
  if (m_type == MapObjectType::Point) return !region.Outline().Contains(box.minX, box.minY);
  if (!box.Intersects(region.Rect())) return false;
  Outline path = ClippedPath(static_cast<const MPath&>(region.Outline()));
  return ClipHelper(path, clipped, pieces, keepCutLines);
}

bool MapObject::ClipHelper(Outline& path, std::unique_ptr<MapObject>& clipped,
                           std::vector<std::unique_ptr<MapObject>>* pieces, bool keepCutLines) const {
  // Applies to a line of one contour that the clipping cut into several. Lines that had several
  // contours before, and polygons, stay together in one object below.
  if (m_type == MapObjectType::Line && Contours() == 1 && path.Contours() > 1) {
    if (pieces) {
      for (Contour& contour : path) {
        if (contour.Points() == 0) continue;
        std::unique_ptr<CBasicMapObject> piece = NewLike(*this, m_id);
        piece->AppendContour(std::move(contour));
        // The first piece with points goes to clipped and the others to pieces, all under the same
        // id: a line cut into 3 parts fills clipped and adds 2 entries. This relies on the callers
        // having reset clipped.
        if (!clipped)
          clipped = std::move(piece);
        else
          pieces->push_back(std::move(piece));
      }
      return true;
    }
    // Without a list for the pieces, keepCutLines leaves the cut line whole by returning false.
    // Otherwise its parts become the contours of a single object.
    if (keepCutLines) return false;
  }
  if (path.IsEmpty()) return true;
  std::unique_ptr<CBasicMapObject> object = NewLike(*this, m_id);
  for (Contour& contour : path) object->AppendContour(std::move(contour));
  clipped = std::move(object);
  return true;
}

bool ClipArrayMapObject(const MapObject* object, const ClipRegion& region, std::unique_ptr<MapObject>& clipped) {
  clipped.reset();
  Rect area = region.Rect();
  area.Intersection(object->CBox());
  // Equality counts as nothing left, so an array that merely touches the region along an edge is
  // dropped.
  if (area.minX >= area.maxX || area.minY >= area.maxY) return true;
  const BitmapView* bitmap = object->Bitmap();
  const AffineTransform* transform = object->BitmapTransform();
  if (!bitmap || !transform) return false;

  // Map units to bitmap pixels in 64ths.
  AffineTransform toPixels = *transform;
  toPixels.Invert();
  // Must follow the inversion: scaling before it would come out as a division by 64. Pixel 3
  // becomes 192 here.
  toPixels.Scale(64, 64);
  const Outline path = region.Outline().TransformedPath(toPixels);
  Rect pixels;
  Bitmap part = bitmap->Clip(path, pixels);
  // The areas can overlap in map units and still yield no pixel; the result is then the same as
  // for no overlap.
  if (pixels.minX >= pixels.maxX || pixels.minY >= pixels.maxY) return true;

  auto array = std::make_unique<CBasicArrayMapObject>(object->LayerName(), object->Projection(), object->Id(),
                                                      object->UserData());
  array->SetFeatureInfo(object->FeatureInfo());
  array->SetStringAttributes(object->StringAttributes());
  RectFP placed(pixels);
  transform->Transform(placed);
  // The clipped bitmap's pixel (0, 0) goes where the source's pixel (left,
  // top) was, through the source's own transform, so that a bitmap whose
  // rows run southwards (or one turned or sheared) keeps its orientation.
  // For an upright transform this is the scale of the placed rectangle over
  // the new size, moved to its corner.
  AffineTransform newTransform = *transform;
  // The shift acts before the source's transform. If the part starts at column 10, row 20, its
  // pixel (0, 0) is first moved to (10, 20) and then placed as the source placed that pixel.
  newTransform.Prefix(AffineTransform(1, 0, 0, 1, pixels.minX, pixels.minY));
  array->SetBitmapTransform(newTransform);
  array->SetBitmap(std::move(part));
  // The contours come from the placed rectangle in map units, so the new object's geometry covers
  // the clipped part and not the source's whole area.
  const Outline corners = GeneralGeometry<OutlinePointFP>(placed, CoordType::Map);
  for (const Contour& contour : corners) array->AppendContour(Contour(contour));
  clipped = std::move(array);
  return true;
}

}  // namespace VeldspireCore
