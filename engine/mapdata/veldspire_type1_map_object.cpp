// The VDM1 map object classes: attribute storage and the geometry readers
// of both families, and the array reader with its zlib data.
#include "mapdata/veldspire_type1_map_object.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_type1_reader.h"

namespace VeldspireCore {

namespace {

// The most that zlib's deflate format can expand: a little over 1032 bytes
// out per byte in. Larger claimed sizes cannot come from valid data.
constexpr uint64_t KMaxInflationRatio = 1032;
// A fixed allowance on top of the ratio, so that very short streams are not refused: 10 bytes may
// claim up to 10384.
constexpr uint64_t KInflationSlack = 64;

// Where the storage of a multi-contour object comes from.
struct THeapStorage {
  // Both members refer to the owning object's fields, so passing the storage by value still fills
  // that object. A single contour leaves contours null, and its reader must therefore call
  // NewPoints only.
  std::unique_ptr<VeldspireCore::Point[]>& points;
  std::unique_ptr<SimpleContourData[]>* contours = nullptr;
  SimpleContourData* NewContours(size_t count) {
    contours->reset(new SimpleContourData[count]);
    return contours->get();
  }
  VeldspireCore::Point* NewPoints(size_t count) {
    points.reset(new VeldspireCore::Point[count]);
    return points.get();
  }
};

struct TStackStorage {
  MapDataStackAllocator& allocator;
  SimpleContourData* NewContours(size_t count) {
    // The allocator returns raw memory, so each element is constructed in place. The memory stays
    // the allocator's: the objects that point into it do not free it.
    auto* contours = static_cast<SimpleContourData*>(allocator.Allocate(count * sizeof(SimpleContourData)));
    for (size_t i = 0; i < count; i++) new (contours + i) SimpleContourData();
    return contours;
  }
  VeldspireCore::Point* NewPoints(size_t count) {
    auto* points = static_cast<VeldspireCore::Point*>(allocator.Allocate(count * sizeof(VeldspireCore::Point)));
    for (size_t i = 0; i < count; i++) new (points + i) VeldspireCore::Point();
    return points;
  }
};

// The allocator of a stack object's request.
MapDataStackAllocator& StackAllocator(const Type1Reader& reader) {
  MapDataStackAllocator* allocator = reader.Allocator();
  // A stack object cannot be read without an allocator, so a missing one is an error rather than a
  // fallback to the heap.
  if (!allocator) throw Result(KErrorGeneral);
  return *allocator;
}

// One contour: the count, then the points.
template <class Storage>
SimpleContourData ReadSingleContour(Type1Reader& reader, bool closed, Storage storage) {
  const uint32_t count = reader.ReadCount();
  TPointReader points(reader.Stream(), reader.Deltas());
  // The bytes are required before the points are allocated, so a damaged count fails here instead
  // of asking for a huge block.
  reader.RequireBytes(points.BytesFor(count));
  VeldspireCore::Point* data = storage.NewPoints(count);
  points.ReadPoints(data, count);
  return SimpleContourData(data, count, closed);
}

// Several contours: the count K, K end indices, then all points in one run
// read by one point reader. The end indices must not fall back, so that
// every contour lies inside the points read.
template <class Storage>
size_t ReadContours(Type1Reader& reader, bool closed, Storage storage, SimpleContourData*& contours) {
  const uint32_t count = reader.ReadCount();
  // The same guard for the end indices: with a count width of 2, 100 contours need 200 bytes.
  reader.RequireBytes(uint64_t(count) * static_cast<uint64_t>(reader.CountWidth()));
  contours = storage.NewContours(count);
  // Without contours there is no last end index to take the total from, so nothing more is read.
  if (!count) return 0;
  constexpr size_t KInlineEnds = 64;
  uint32_t inlineEnds[KInlineEnds];
  std::unique_ptr<uint32_t[]> heapEnds;
  uint32_t* ends = inlineEnds;
  // Up to 64 end indices fit in the local array, which spares the common small object a heap
  // allocation.
  if (count > KInlineEnds) {
    heapEnds.reset(new uint32_t[count]);
    ends = heapEnds.get();
  }
  uint32_t previous = 0;
  for (uint32_t i = 0; i < count; i++) {
    ends[i] = reader.ReadCount();
    // An end equal to the previous one is allowed and makes an empty contour.
    if (ends[i] < previous) throw Result(KErrorCorrupt);
    previous = ends[i];
  }
  const uint32_t total = ends[count - 1];
  // The ends never fall, so the last is the largest, and this one test keeps all of them within a
  // signed 32-bit range.
  if (static_cast<int32_t>(total) < 0) throw Result(KErrorCorrupt);
  TPointReader points(reader.Stream(), reader.Deltas());
  reader.RequireBytes(points.BytesFor(total));
  VeldspireCore::Point* data = storage.NewPoints(total);
  points.ReadPoints(data, total);
  uint32_t start = 0;
  for (uint32_t i = 0; i < count; i++) {
    // Each contour is a view into the shared run of points. Ends of 4, 4 and 9 give contours of 4,
    // 0 and 5 points.
    contours[i] = SimpleContourData(data + start, ends[i] - start, closed);
    start = ends[i];
  }
  return count;
}

}  // namespace

// The text is copied into a block from NewTextBlock, so the heap and stack classes differ only in
// where it lives. Attributes and label view the same block, and the label stops at the first zero
// unit: "Main St", a zero and "road" make 12 units with a label of 7.
void CType1MapObjectBase::SetStringAttributes(Type1Reader& reader, Text text) {
  const size_t length = text.Length();
  if (!length) {
    m_attributes = Text();
    m_label = Text();
    return;
  }
  uint16_t* block = NewTextBlock(reader, length);
  std::memcpy(block, text.Data(), length * sizeof(uint16_t));
  size_t label = 0;
  while (label < length && block[label]) label++;
  m_attributes = Text(block, length);
  m_label = Text(block, label);
}

void CType1RecordHeader::Set(uint64_t id, MapObjectType type, VeldspireCore::FeatureInfo info,
                             Text attributes) noexcept {
  // Unlike SetStringAttributes, this copies no text: the header's views are valid only as long as
  // the caller's text is.
  m_id = id;
  m_type = type;
  m_featureInfo = info;
  m_attributes = attributes;
  size_t label = 0;
  while (label < attributes.Length() && attributes[label]) label++;
  m_label = Text(attributes.Data(), label);
}

uint16_t* CType1MapObject::NewTextBlock(Type1Reader&, size_t units) {
  // Replacing the block frees the old one, so earlier views of the text end here.
  m_text.reset(new uint16_t[units]);
  return m_text.get();
}

uint16_t* CType1StackMapObject::NewTextBlock(Type1Reader& reader, size_t units) {
  // Whole multiples of 8 bytes keep the following blocks aligned.
  const size_t bytes = (units * sizeof(uint16_t) + 7) & ~size_t(7);
  // Five units take 10 bytes, which are rounded up to 16.
  return static_cast<uint16_t*>(StackAllocator(reader).Allocate(bytes));
}

void CType1SinglePoint::ReadData(Type1Reader& reader) {
  // A point has no geometry of its own to read; the minimum corner of the record's bounds is its
  // position.
  m_point = VeldspireCore::Point(reader.Bounds().minX, reader.Bounds().minY);
}

void CType1StackSinglePoint::ReadData(Type1Reader& reader) {
  m_point = VeldspireCore::Point(reader.Bounds().minX, reader.Bounds().minY);
}

void CType1SingleContourObject::ReadData(Type1Reader& reader) {
  m_contour = ReadSingleContour(reader, m_type == MapObjectType::Polygon, THeapStorage{m_points});
}

void CType1StackSingleContourObject::ReadData(Type1Reader& reader) {
  // The contour views memory from the allocator, so it is valid only while that memory is.
  m_contour = ReadSingleContour(reader, m_type == MapObjectType::Polygon, TStackStorage{StackAllocator(reader)});
}

void CType1MultiContourObject::ReadData(Type1Reader& reader) {
  // The storage already hands the contours to m_contours; this local only satisfies the output
  // parameter.
  SimpleContourData* contours = nullptr;
  m_contourCount =
      ReadContours(reader, m_type == MapObjectType::Polygon, THeapStorage{m_points, &m_contours}, contours);
}

void CType1StackMultiContourObject::ReadData(Type1Reader& reader) {
  m_contourCount =
      ReadContours(reader, m_type == MapObjectType::Polygon, TStackStorage{StackAllocator(reader)}, m_contours);
}

CType1Array::CType1Array(RefCountedString layerName, std::shared_ptr<VeldspireCore::Projection> projection) noexcept
    : CType1MapObject(std::move(layerName), MapObjectType::Array, std::move(projection)),
      m_contour(m_corners, 4, true) {}

// The kind selects the form of the data: 0 is raw, 1 is zlib over byte deltas, 2 is raw with a
// palette and 3 is zlib with a palette. Sizes are checked against each other and against the
// record before any buffer is allocated.
void CType1Array::ReadData(Type1Reader& reader) {
  InputStream& s = reader.Stream();
  reader.RequireBytes(8);
  const uint32_t kind = s.ReadUint32();
  uint64_t dataLength = s.ReadUint32();
  if (kind > 3) {
    s.Skip(static_cast<int64_t>(dataLength) + 28);
    throw Result(KErrorUnimplemented);
  }
  // The contour views the corners since construction.
  const VeldspireCore::Rect& bounds = reader.Bounds();
  m_corners[0] = VeldspireCore::Point(bounds.minX, bounds.minY);
  m_corners[1] = VeldspireCore::Point(bounds.minX, bounds.maxY);
  m_corners[2] = VeldspireCore::Point(bounds.maxX, bounds.maxY);
  m_corners[3] = VeldspireCore::Point(bounds.maxX, bounds.minY);

  reader.RequireBytes(12);
  m_bytesPerValue = static_cast<int32_t>(s.ReadUint32());
  m_width = static_cast<int32_t>(s.ReadUint32());
  m_height = static_cast<int32_t>(s.ReadUint32());
  const bool paletted = kind >= 2;
  if (paletted) {
    reader.RequireBytes(4);
    const uint32_t index = s.ReadUint32();
    const PaletteList* palettes = reader.Palettes().get();
    if (!palettes || index >= palettes->size()) throw Result(KErrorCorrupt);
    m_palette = (*palettes)[index];
    // The length counts the palette index.
    if (dataLength < 4) throw Result(KErrorCorrupt);
    // A stored length of 1004 thus leaves 1000 bytes of values.
    dataLength -= 4;
  }
  if (m_bytesPerValue <= 0 || m_width < 0 || m_height < 0) throw Result(KErrorCorrupt);
  // In 64 bits: a product that wraps in 32 bits must not pass for the
  // length of the data.
  const uint64_t expected = uint64_t(m_width) * uint64_t(m_height) * uint64_t(m_bytesPerValue);
  const bool compressed = kind == 1 || kind == 3;
  if (kind == 0 && expected != dataLength) throw Result(KErrorCorrupt);
  // Raw data must hold every value the bitmap reads.
  if (kind == 2 && expected > dataLength) throw Result(KErrorCorrupt);
  // The claimed size is bounded before the output buffer is made: 1000 compressed bytes may claim
  // at most 1032064.
  if (compressed && expected > dataLength * KMaxInflationRatio + KInflationSlack) throw Result(KErrorCorrupt);
  reader.RequireBytes(dataLength);

  // The old bitmap views m_data, so it is dropped before that buffer is replaced.
  m_bitmap = BitmapView();
  m_data.assign(static_cast<size_t>(dataLength), 0);
  size_t got = 0;
  if (dataLength) s.ReadBytes(m_data.data(), m_data.size(), got);
  if (got < dataLength) throw Result(KErrorIo);

  if (compressed) {
    std::vector<uint8_t> inflated(static_cast<size_t>(expected), 0);
    // zlib takes the capacity in size and returns the length written there, which must match
    // exactly; shorter output is corrupt too.
    uLongf size = static_cast<uLongf>(expected);
    const int status = uncompress(inflated.data(), &size, m_data.data(), static_cast<uLong>(m_data.size()));
    if (status == Z_MEM_ERROR) throw Result(KErrorNoMemory);
    if (status != Z_OK || size != expected) throw Result(KErrorCorrupt);
    if (kind == 1) {
      // Byte deltas: each byte is the running sum of the bytes so far.
      uint8_t sum = 0;
      // The sum wraps at 256 and runs on across rows and values: the bytes 5, 3, 254 become 5, 8,
      // 6.
      for (uint8_t& byte : inflated) byte = sum = static_cast<uint8_t>(sum + byte);
    }
    m_data = std::move(inflated);
  }

  const int64_t rowBytes = int64_t(m_width) * m_bytesPerValue;
  // Data of other value sizes are kept, but get no bitmap. The tests for zero also protect the
  // divisions below.
  if ((m_bytesPerValue == 1 || m_bytesPerValue == 2) && m_width > 0 && m_height > 0 && !bounds.IsEmpty() &&
      rowBytes <= std::numeric_limits<int32_t>::max()) {
    const BitmapType type(m_bytesPerValue == 1 ? BitmapType::KMono8Bit : BitmapType::KMono16Bit);
    m_bitmap = BitmapView(type, static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height),
                          static_cast<int32_t>(rowBytes), m_data.data(), m_palette);
    // The subtraction is done in doubles because the difference of two 32-bit coordinates may not
    // fit in 32 bits. Bounds from x 1000 to 3000 over 100 columns give a scale of 20, so column 5
    // starts at x 1100.
    const double sx = (double(bounds.maxX) - bounds.minX) / m_width;
    const double sy = (double(bounds.maxY) - bounds.minY) / m_height;
    m_transform = AffineTransform(sx, 0, 0, sy, bounds.minX, bounds.minY);
  }
}

}  // namespace VeldspireCore
