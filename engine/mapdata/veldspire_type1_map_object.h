// The map objects read from VDM1 files. They implement MapObject over
// compact storage: plain point arrays viewed by SimpleContourData and one
// UTF-16 block of attributes whose first part is the label. Each class reads
// its own geometry from the record (ReadData).
//
// Two families: heap objects (CType1MapObject and its classes) own their
// memory and share the map's projection; stack objects (CType1StackMapObject
// and its classes) take the object, its points, contours and text from the
// request's stack allocator and are never freed one by one, so they must not
// outlive that allocator. Arrays are always heap objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_stack_allocator.h"

namespace VeldspireCore {

class Type1Reader;

// What both families share: the attribute and label views, the reading of
// attributes and the hooks of the reader.
class CType1MapObjectBase : public MapObject {
 public:
  // VDM1 geometry has straight segments only.
  bool MayHaveCurves() const override { return false; }
  Text StringAttributes() const override { return m_attributes; }
  // The attribute text up to its first NUL.
  Text Label() const override { return m_label; }

  // Reads the object's geometry from the record, using the reader's bounds,
  // count width, delta flag and allocator.
  virtual void ReadData(Type1Reader& reader) = 0;

  // Keeps a copy of the attributes the reader has read, in the object's
  // own storage.
  void SetStringAttributes(Type1Reader& reader, Text text);

  void SetId(uint64_t id) noexcept { m_id = id; }
  void SetStyleIndex(int32_t styleIndex) noexcept { m_userData = MakeUserData(styleIndex, 0); }

 protected:
  // Id 0, feature info 2048, style index 0, no attributes.
  CType1MapObjectBase(RefCountedString layerName, MapObjectType type) noexcept
      : MapObject(std::move(layerName), 0, type, VeldspireCore::FeatureInfo(), 0) {}
  // Room for `units` units of attribute text owned by the object.
  virtual uint16_t* NewTextBlock(Type1Reader& reader, size_t units) = 0;

  Text m_attributes;
  Text m_label;
};

// What a header test sees of a record: its id, layer, type, feature info
// and string attributes, viewed in the reader's buffer, without geometry.
// The reader keeps one and refills it for each record it tests, so that a
// record the test drops costs no object.
class CType1RecordHeader final : public CType1MapObjectBase {
 public:
  CType1RecordHeader() noexcept : CType1MapObjectBase(RefCountedString(), MapObjectType::Point) {}

  void SetLayer(const RefCountedString& layerName) { m_layer = layerName; }
  // The record's fields; the attributes stay in the reader's buffer until
  // its next record.
  void Set(uint64_t id, MapObjectType type, VeldspireCore::FeatureInfo info, Text attributes) noexcept;

  size_t Contours() const override { return 0; }
  ContourView ContourByIndex(size_t) const override { return ContourView(); }
  WritableContourView WritableContour(size_t) override { return WritableContourView(nullptr, 0, false); }
  // A header has no geometry to read.
  void ReadData(Type1Reader&) override {}

 protected:
  uint16_t* NewTextBlock(Type1Reader&, size_t) override { return nullptr; }
};

// Heap objects: they own their memory and share the map's projection.
class CType1MapObject : public CType1MapObjectBase {
 public:
  CType1MapObject(RefCountedString layerName, MapObjectType type,
                  std::shared_ptr<VeldspireCore::Projection> projection) noexcept
      : CType1MapObjectBase(std::move(layerName), type), m_projection(std::move(projection)) {}

  std::shared_ptr<VeldspireCore::Projection> Projection() const override { return m_projection; }

 protected:
  uint16_t* NewTextBlock(Type1Reader& reader, size_t units) override;

  std::shared_ptr<VeldspireCore::Projection> m_projection;
  std::unique_ptr<uint16_t[]> m_text;
};

// A point object of one point: the minimum corner of the record's bounds.
class CType1SinglePoint final : public CType1MapObject {
 public:
  CType1SinglePoint(RefCountedString layerName, std::shared_ptr<VeldspireCore::Projection> projection) noexcept
      : CType1MapObject(std::move(layerName), MapObjectType::Point, std::move(projection)) {}

  size_t Contours() const override { return 1; }
  ContourView ContourByIndex(size_t) const override { return ContourView(&m_point, 1, false); }
  WritableContourView WritableContour(size_t) override { return WritableContourView(&m_point, 1, false); }
  void ReadData(Type1Reader& reader) override;

 private:
  VeldspireCore::Point m_point;
};

// One contour: a line, a polygon or a point object of several points.
class CType1SingleContourObject final : public CType1MapObject {
 public:
  CType1SingleContourObject(RefCountedString layerName, MapObjectType type,
                            std::shared_ptr<VeldspireCore::Projection> projection) noexcept
      : CType1MapObject(std::move(layerName), type, std::move(projection)) {}

  size_t Contours() const override { return 1; }
  ContourView ContourByIndex(size_t) const override { return m_contour.ContourByIndex(0); }
  WritableContourView WritableContour(size_t) override { return WritableContourView(m_contour); }
  void ReadData(Type1Reader& reader) override;

 private:
  SimpleContourData m_contour;
  std::unique_ptr<VeldspireCore::Point[]> m_points;
};

// Several contours viewing one point array.
class CType1MultiContourObject final : public CType1MapObject {
 public:
  CType1MultiContourObject(RefCountedString layerName, MapObjectType type,
                           std::shared_ptr<VeldspireCore::Projection> projection) noexcept
      : CType1MapObject(std::move(layerName), type, std::move(projection)) {}

  size_t Contours() const override { return m_contourCount; }
  ContourView ContourByIndex(size_t index) const override { return m_contours[index].ContourByIndex(0); }
  WritableContourView WritableContour(size_t index) override { return WritableContourView(m_contours[index]); }
  void ReadData(Type1Reader& reader) override;

 private:
  size_t m_contourCount = 0;
  std::unique_ptr<SimpleContourData[]> m_contours;
  std::unique_ptr<VeldspireCore::Point[]> m_points;
};

// A grid of values over the record's bounds, with a bitmap of it when the
// values are one or two bytes wide.
class CType1Array final : public CType1MapObject {
 public:
  CType1Array(RefCountedString layerName, std::shared_ptr<VeldspireCore::Projection> projection) noexcept;

  // The rectangle of the bounds.
  size_t Contours() const override { return 1; }
  ContourView ContourByIndex(size_t) const override { return m_contour.ContourByIndex(0); }
  WritableContourView WritableContour(size_t) override { return WritableContourView(m_contour); }
  // Null when the values make no bitmap.
  const BitmapView* Bitmap() const override { return m_bitmap.Width() > 0 ? &m_bitmap : nullptr; }
  // From pixel positions to map units.
  const AffineTransform* BitmapTransform() const override { return &m_transform; }
  // Kinds 0 to 3: raw, zlib with byte deltas, raw with a palette, zlib with
  // a palette. An unknown kind throws KErrorUnimplemented; a bad palette
  // index, bad dimensions, a size mismatch or bad compressed data
  // KErrorCorrupt; data cut short KErrorIo.
  void ReadData(Type1Reader& reader) override;

  int32_t BytesPerValue() const noexcept { return m_bytesPerValue; }
  int32_t Width() const noexcept { return m_width; }
  int32_t Height() const noexcept { return m_height; }
  const std::vector<uint8_t>& Data() const noexcept { return m_data; }
  const std::shared_ptr<Palette>& SharedPalette() const noexcept { return m_palette; }

 private:
  VeldspireCore::Point m_corners[4];
  SimpleContourData m_contour;
  BitmapView m_bitmap;
  AffineTransform m_transform;
  int32_t m_bytesPerValue = 1;
  int32_t m_width = 0;
  int32_t m_height = 0;
  std::vector<uint8_t> m_data;
  std::shared_ptr<Palette> m_palette;
};

// Stack objects: placed in the request's allocator together with their
// points, contours and text. Deleting one runs its destructor, which
// releases the layer name, and gives no memory back.
class CType1StackMapObject : public CType1MapObjectBase {
 public:
  static void* operator new(size_t size, MapDataStackAllocator& allocator) { return allocator.Allocate(size); }
  // Called only when a constructor throws; the bytes stay in the allocator.
  static void operator delete(void*, MapDataStackAllocator&) noexcept {}
  static void operator delete(void*) noexcept {}

 protected:
  CType1StackMapObject(RefCountedString layerName, MapObjectType type) noexcept
      : CType1MapObjectBase(std::move(layerName), type) {}
  uint16_t* NewTextBlock(Type1Reader& reader, size_t units) override;
};

class CType1StackSinglePoint final : public CType1StackMapObject {
 public:
  explicit CType1StackSinglePoint(RefCountedString layerName) noexcept
      : CType1StackMapObject(std::move(layerName), MapObjectType::Point) {}

  size_t Contours() const override { return 1; }
  ContourView ContourByIndex(size_t) const override { return ContourView(&m_point, 1, false); }
  WritableContourView WritableContour(size_t) override { return WritableContourView(&m_point, 1, false); }
  void ReadData(Type1Reader& reader) override;

 private:
  VeldspireCore::Point m_point;
};

class CType1StackSingleContourObject final : public CType1StackMapObject {
 public:
  CType1StackSingleContourObject(RefCountedString layerName, MapObjectType type) noexcept
      : CType1StackMapObject(std::move(layerName), type) {}

  size_t Contours() const override { return 1; }
  ContourView ContourByIndex(size_t) const override { return m_contour.ContourByIndex(0); }
  WritableContourView WritableContour(size_t) override { return WritableContourView(m_contour); }
  void ReadData(Type1Reader& reader) override;

 private:
  SimpleContourData m_contour;
};

class CType1StackMultiContourObject final : public CType1StackMapObject {
 public:
  CType1StackMultiContourObject(RefCountedString layerName, MapObjectType type) noexcept
      : CType1StackMapObject(std::move(layerName), type) {}

  size_t Contours() const override { return m_contourCount; }
  ContourView ContourByIndex(size_t index) const override { return m_contours[index].ContourByIndex(0); }
  WritableContourView WritableContour(size_t index) override { return WritableContourView(m_contours[index]); }
  void ReadData(Type1Reader& reader) override;

 private:
  size_t m_contourCount = 0;
  SimpleContourData* m_contours = nullptr;
};

}  // namespace VeldspireCore
