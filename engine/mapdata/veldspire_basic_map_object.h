// The general-purpose map object kinds: CBasicMapObject (contours of
// outline points, so curves are possible), COnCurveMapObject (contours of
// plain points) and CBasicArrayMapObject (a bitmap placed by an affine
// transform).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

class CMapDataBase;
class InputStream;

// The members and operations that the basic and on-curve kinds share,
// over contours of type C (Contour or OnCurveContour).
template <class C>
class CContourMapObject : public MapObject {
 public:
  size_t Contours() const override { return m_contours.size(); }
  ContourView ContourByIndex(size_t index) const override { return m_contours[index].ContourByIndex(0); }
  // True for both kinds, although on-curve contours cannot hold curves.
  bool MayHaveCurves() const override { return true; }
  Text StringAttributes() const override { return Text(m_attributes); }
  Text Label() const override;
  WritableContourView WritableContour(size_t index) override { return WritableContourView(m_contours[index]); }
  MString* WritableStringAttributes() override { return &m_attributes; }
  void Normalize() override;
  std::shared_ptr<VeldspireCore::Projection> Projection() const override { return m_projection; }

  // Appends an empty open contour and returns it.
  C& AppendContour() { return m_contours.emplace_back(); }
  // Appends a contour, taking over its points and closed flag.
  C& AppendContour(C&& contour) { return m_contours.emplace_back(std::move(contour)); }
  // Reverses the order of the contours (not of their points).
  void ReverseContours();
  // The contours, for operations that replace or edit them wholesale.
  std::vector<C>& ContourVector() noexcept { return m_contours; }
  const std::vector<C>& ContourVector() const noexcept { return m_contours; }

  // Replaces the whole attribute text.
  void SetStringAttributes(const MString& attributes) { m_attributes.Set(attributes); }
  // Sets, adds or (with an empty value) removes one attribute; the empty
  // key sets the label.
  void SetStringAttribute(const MString& key, const MString& value) { m_attributes.SetAttribute(key, value); }
  void SetLabel(const MString& label) { m_attributes.SetAttribute(Text(), label); }

 protected:
  CContourMapObject(RefCountedString layer, MapObjectType type, std::shared_ptr<VeldspireCore::Projection> projection,
                    uint64_t id, VeldspireCore::UserData userData);

  std::vector<C> m_contours;
  String m_attributes;
  std::shared_ptr<VeldspireCore::Projection> m_projection;
};

extern template class CContourMapObject<Contour>;
extern template class CContourMapObject<OnCurveContour>;

// The common map object, whose contours may hold curves.
class CBasicMapObject : public CContourMapObject<Contour> {
 public:
  // An object of the given type without contours or attributes, feature
  // info 0x800 (unknown non-route) and user data 0.
  CBasicMapObject(RefCountedString layer, MapObjectType type, std::shared_ptr<VeldspireCore::Projection> projection,
                  uint64_t id);
  // A point object at `point`, or with a radius above 0 a polygon holding a
  // circle of that radius about it.
  CBasicMapObject(const VeldspireCore::Point& point, RefCountedString layer,
                  std::shared_ptr<VeldspireCore::Projection> projection, int radius, uint64_t id);
  // A copy of the source's geometry, attributes and feature info in
  // `layer`, with the source's id when `id` is 0, and user data 0. A point
  // source with a radius above 0 becomes a circle about its first point.
  CBasicMapObject(const MapObject& source, RefCountedString layer, int radius, uint64_t id);
  // The same in the source's own layer.
  CBasicMapObject(const MapObject& source, int radius, uint64_t id);

  // Wire form (veldspire_map_object_io.cpp). The database supplies the
  // projection and the shared layer names.

  // Reads an object written by MapObject::Write (in degrees); user data -1.
  static std::unique_ptr<MapObject> New(InputStream& stream, CMapDataBase& database);
  // Reads an object written by MapObject::WriteInMapCoords.
  static std::unique_ptr<MapObject> NewObjectInMapCoords(InputStream& stream, CMapDataBase& database);
  // The common reader of both forms.
  static std::unique_ptr<MapObject> NewHelper(InputStream& stream, CMapDataBase& database, bool inDegrees,
                                              bool withIndexes);

  // Simplifies the contours with the tolerance resolution squared, dropping
  // those left too short (veldspire_map_object_geometry.cpp).
  void Simplify(int resolution) override;

 protected:
  CBasicMapObject(RefCountedString layer, MapObjectType type, std::shared_ptr<VeldspireCore::Projection> projection,
                  uint64_t id, VeldspireCore::UserData userData);
};

// Simplifies each contour with the tolerance resolution x resolution and
// removes those left with fewer than 2 points (open) or 3 (closed); made for
// Contour and OnCurveContour (veldspire_map_object_geometry.cpp).
template <class C>
void Simplify(std::vector<C>& contours, int resolution);
extern template void Simplify(std::vector<Contour>& contours, int resolution);
extern template void Simplify(std::vector<OnCurveContour>& contours, int resolution);

// The map object whose contours hold plain points only.
class COnCurveMapObject final : public CContourMapObject<OnCurveContour> {
 public:
  // An object of the given type without contours or attributes, feature
  // info 0x800 (unknown non-route) and user data 0.
  COnCurveMapObject(RefCountedString layer, MapObjectType type, std::shared_ptr<VeldspireCore::Projection> projection,
                    uint64_t id);
  void Simplify(int resolution) override;
};

// A bitmap in map units: its pixels are placed by the bitmap transform.
// Made with no contours, empty attributes and feature info 0x800.
class CBasicArrayMapObject final : public CBasicMapObject {
 public:
  // User data -1 (all bits set) unless given.
  CBasicArrayMapObject(RefCountedString layer, std::shared_ptr<VeldspireCore::Projection> projection, uint64_t id,
                       VeldspireCore::UserData userData = -1);

  const BitmapView* Bitmap() const override { return &m_bitmap; }
  const AffineTransform* BitmapTransform() const override { return &m_transform; }

  void SetBitmap(VeldspireCore::Bitmap&& bitmap) noexcept { m_bitmap = std::move(bitmap); }
  void SetBitmapTransform(const AffineTransform& transform) noexcept { m_transform = transform; }

 private:
  VeldspireCore::Bitmap m_bitmap;
  AffineTransform m_transform;
};

}  // namespace VeldspireCore
