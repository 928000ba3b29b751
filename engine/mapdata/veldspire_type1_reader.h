// Type1Reader: turns the object records of one layer of a VDM1 file into map
// objects for one request at a time: it decides from a record's header
// whether the object is wanted, makes the object of the right class, lets it
// read its geometry, tests the request's style condition as early as the
// condition allows, scales whole-metre coordinates and leaves out the
// records whose bounds miss the clip rectangle, and clips the objects it
// gives when the request's clip operation asks for it.
// TPointReader decodes the points of one object.
//
// Records come from outside: every count, length and index in them is
// checked against the bytes of the record before anything is allocated, and
// a record that does not fit itself fails with KErrorCorrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_clip.h"
#include "graphics/veldspire_bitmap_type.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_stack_allocator.h"

namespace VeldspireCore {

class CType1Layer;
class CType1MapDataBase;
class CType1MapObjectBase;
class CType1RecordHeader;
class CType1StringTable;
class InputStream;
class MapDataCondition;
class MapObject;
class Projection;
enum class MapObjectType : int32_t;

// The palettes of a file, in table order.
using PaletteList = std::vector<std::shared_ptr<Palette>>;

// Reads points of one object: absolute 32-bit pairs, or a first absolute
// pair followed by 16-bit deltas. One reader serves one object, so the
// delta chain of a multi-contour object runs on across its contours.
class TPointReader {
 public:
  TPointReader(InputStream& stream, bool deltas) noexcept : m_stream(stream), m_deltas(deltas) {}

  // Reads `count` points; decodes straight from the stream's buffer when
  // it holds them all.
  void ReadPoints(VeldspireCore::Point* points, size_t count);
  // The bytes that `count` more points take.
  uint64_t BytesFor(size_t count) const noexcept {
    if (!count) return 0;
    return m_deltas ? 4 * uint64_t(count) + (m_first ? 4 : 0) : 8 * uint64_t(count);
  }

 private:
  InputStream& m_stream;
  int32_t m_lastX = 0;
  int32_t m_lastY = 0;
  bool m_deltas;
  bool m_first = true;
};

class Type1Reader {
 public:
  // Closes the reader when the handle of a request is released.
  struct TCloser {
    void operator()(Type1Reader* reader) const noexcept { reader->Close(); }
  };
  using Handle = std::unique_ptr<Type1Reader, TCloser>;

  // A closed reader over the database's stream, string table, palettes,
  // projection, whole-metre flag and format version.
  explicit Type1Reader(const CType1MapDataBase& database);
  Type1Reader(const Type1Reader&) = delete;
  Type1Reader& operator=(const Type1Reader&) = delete;
  ~Type1Reader();

  // Sets up one request and returns the handle that closes it. A condition
  // without tests counts as none; an empty clip rectangle reads the whole
  // plane. Objects go into the allocator when one is given, else onto the
  // heap. Opening an open reader replaces its request.
  Handle Open(std::shared_ptr<MapDataCondition> condition, MapObjectPurpose purpose, std::shared_ptr<CType1Layer> layer,
              std::shared_ptr<MapDataStackAllocator> allocator, const ClipRegion& clip,
              TMapDataClipOperation clipOperation);
  // Drops the request's condition, layer and allocator.
  void Close() noexcept;
  // Records failing the test are passed over before an object is made or
  // their geometry is read. The test sees the record's id, layer, type,
  // feature info and string attributes (an object without geometry, valid
  // during the call only). Open resets it to none.
  void SetHeaderTest(std::function<bool(const MapObject&)> test) { m_headerTest = std::move(test); }
  // Objects whose bounds miss the rectangle are passed over: those without
  // string attributes, or all when `labels` is false. An empty rectangle
  // (Open's) passes none over.
  void SetDrawnArea(const VeldspireCore::Rect& area, bool labels) noexcept {
    m_drawnArea = area;
    m_labelsBeyond = labels;
  }
  // Records must end at or before this position; the whole file until set.
  // Open resets it.
  void SetDataEnd(int64_t end) noexcept { m_dataEnd = end; }

  // Reads the record at the stream's position: the object, or null when
  // the record is not wanted. The stream is left at the next record.
  std::unique_ptr<MapObject> ReadMapObject();
  // An empty object of the class for the type: in the allocator when the
  // request has one, else on the heap.
  std::unique_ptr<CType1MapObjectBase> NewMapObject(MapObjectType type, const RefCountedString& layerName,
                                                    bool multiple);
  // Reads the string attributes of the record and expands their
  // string-table references; `bytesRead` receives the bytes consumed. The
  // text lives in the reader until the next call.
  Text ReadStringAttributes(size_t& bytesRead);

  // What the object classes read their geometry with.
  InputStream& Stream() const noexcept { return m_stream; }
  // The bounds of the current record, in map units.
  const VeldspireCore::Rect& Bounds() const noexcept { return m_bounds; }
  // 1, 2 or 4.
  int CountWidth() const noexcept { return m_countWidth; }
  bool Deltas() const noexcept { return m_deltas; }
  MapDataStackAllocator* Allocator() const noexcept { return m_allocator.get(); }
  const std::shared_ptr<PaletteList>& Palettes() const noexcept { return m_palettes; }
  // The bytes of the current record not read yet.
  int64_t BytesLeft() const noexcept;
  // KErrorCorrupt unless the current record holds `bytes` more bytes.
  void RequireBytes(uint64_t bytes) const;
  // A count of the record's count width.
  uint32_t ReadCount();

 private:
  // Passes over the rest of the record.
  void SkipRecord();
  // Reads the bounds; returns false when they miss the clip rectangle.
  bool ReadBounds(uint8_t flags);
  // The first style test, on the record's header alone.
  bool HeaderStyleTestPossible(bool hasStringAttributes) const noexcept;
  // Replaces the string-table references at the end of the text by the
  // strings they name.
  void ExpandStringReferences();
  // Keeps only the attributes beginning with "_" (vector tiles).
  void KeepUnderscoreAttributes();

  InputStream& m_stream;
  std::shared_ptr<MapDataStackAllocator> m_allocator;
  std::shared_ptr<CType1StringTable> m_stringTable;
  std::shared_ptr<PaletteList> m_palettes;
  std::shared_ptr<VeldspireCore::Projection> m_projection;
  std::shared_ptr<MapDataCondition> m_condition;
  std::function<bool(const MapObject&)> m_headerTest;
  VeldspireCore::Rect m_drawnArea;
  bool m_labelsBeyond = true;
  MapObjectPurpose m_purpose{};
  std::shared_ptr<CType1Layer> m_layer;
  VeldspireCore::Rect m_clipRect;
  // The request's clip operation, and its region when the operation clips.
  TMapDataClipOperation m_clipOperation{};
  ClipRegion m_clipRegion;
  VeldspireCore::Rect m_bounds;
  bool m_deltas = false;
  int m_countWidth = 1;
  // 0: the integer attribute is the feature information; 1: the older form
  // converted with the layer's road-type mask.
  uint32_t m_attributeMode = 0;
  uint32_t m_roadTypeMask = 0;
  bool m_wholeMetres = false;
  uint16_t m_majorVersion = 0;
  // The end of the current record and the limit of the request's data.
  int64_t m_recordEnd = 0;
  int64_t m_dataEnd = std::numeric_limits<int64_t>::max();
  // Reused between records so that reading attributes allocates only while
  // the buffers grow.
  std::vector<uint8_t> m_utf8;
  std::vector<uint16_t> m_attributes;
  std::vector<uint16_t> m_scratch;
  // What the header test is given, refilled for each record.
  std::unique_ptr<CType1RecordHeader> m_header;
};

}  // namespace VeldspireCore
