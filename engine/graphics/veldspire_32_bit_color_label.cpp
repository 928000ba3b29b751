// The label tests and reservations of the 32-bit colour context. Occupancy
// lives in the context's own bitmap: a drawn pixel (alpha byte not 0) is
// occupied at every level, an empty one at the levels up to the reservation
// level kept in its red byte. Levels are compared as whole values: the red
// byte holds at most 255, so a level above 255 finds only drawn pixels.
#include <algorithm>

#include "geometry/veldspire_contour.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_32_bit_pixel.h"
#include "graphics/veldspire_aa_render.h"
#include "graphics/veldspire_texture.h"

namespace VeldspireCore {

using namespace Pixel32;

namespace {

constexpr uint32_t KRedMask = 0xFFu << KRedShift;

// Whether a pixel is occupied at level z.
inline bool IsOccupied(uint32_t pixel, uint32_t z) noexcept { return Alpha(pixel) != 0 || Red(pixel) >= z; }

// Raises an empty pixel's reservation to `level` (1..255); drawn pixels and
// higher reservations are kept.
inline void Reserve(uint32_t& pixel, uint32_t level) noexcept {
  if (Alpha(pixel) == 0 && Red(pixel) < level) pixel = (pixel & ~KRedMask) | level << KRedShift;
}

// The level a reservation stores: the red byte holds no more than 255.
inline uint32_t StoredLevel(unsigned int z) noexcept { return std::min(z, 255u); }

// Writes reservations under every pixel the scan converter reaches,
// whatever its coverage.
class T32BitZRaster final : public MRaster {
 public:
  T32BitZRaster(int32_t rowBytes, uint8_t* data, const Rect& clip, uint32_t z) noexcept
      : m_rowBytes(rowBytes), m_data(data), m_clip(&clip), m_z(z) {}

  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    auto* row = reinterpret_cast<uint32_t*>(m_data + static_cast<ptrdiff_t>(y) * m_rowBytes);
    const uint32_t level = StoredLevel(m_z);
    for (int i = 0; i < count; i++) {
      uint32_t* p = row + spans[i].x;
      for (int32_t k = 0; k < spans[i].length; k++) Reserve(p[k], level);
    }
  }
  const Rect& Clip() const override { return *m_clip; }

 private:
  int32_t m_rowBytes;
  uint8_t* m_data;
  const Rect* m_clip;
  uint32_t m_z;
};

// Sets its flag at the first pixel reached that is occupied at level z and
// ignores everything after it.
class T32BitTestZRaster final : public MRaster {
 public:
  T32BitTestZRaster(int32_t rowBytes, uint8_t* data, const Rect& clip, uint32_t z) noexcept
      : m_rowBytes(rowBytes), m_data(data), m_clip(&clip), m_z(z) {}

  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    if (m_overlap) return;
    const auto* row = reinterpret_cast<const uint32_t*>(m_data + static_cast<ptrdiff_t>(y) * m_rowBytes);
    for (int i = 0; i < count; i++) {
      const uint32_t* p = row + spans[i].x;
      for (int32_t k = 0; k < spans[i].length; k++) {
        if (IsOccupied(p[k], m_z)) {
          m_overlap = 1;
          return;
        }
      }
    }
  }
  const Rect& Clip() const override { return *m_clip; }
  int Overlap() const noexcept { return static_cast<int>(m_overlap); }

 private:
  int32_t m_rowBytes;
  uint8_t* m_data;
  const Rect* m_clip;
  uint32_t m_z;
  uint32_t m_overlap = 0;
};

// Whether a pixel of a source bitmap is solid, by its format.
template <uint32_t KType>
bool IsSolid(const uint8_t* row, int64_t x) noexcept {
  if constexpr (KType == BitmapType::KMono1Bit) {
    return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
  } else if constexpr (KType == BitmapType::KColor32Bit) {
    return Load(row + x * 4) != 0;
  } else {
    return row[x] != 0;
  }
}

// 1 at the first solid source pixel over a destination pixel with any
// non-zero byte, else 0. With the notes of the target's held columns
// (`held`, one a row), only those are read.
template <uint32_t KType, typename THeld>
int TestBitmapArea(const BitmapView& source, const Point& topLeft, const Rect& area, const BitmapView& target,
                   const THeld* held) {
  for (int y = area.minY; y < area.maxY; y++) {
    int first = area.minX, end = area.maxX;
    if (held) {
      first = std::max(first, held[y].first);
      end = std::min(end, held[y].end);
    }
    const uint8_t* s = source.Row(static_cast<uint32_t>(int64_t{y} - topLeft.y));
    const uint8_t* d = target.Row(static_cast<uint32_t>(y));
    for (int x = first; x < end; x++) {
      if (IsSolid<KType>(s, int64_t{x} - topLeft.x) && Load(d + int64_t{x} * 4) != 0) return KLabelTestOverlap;
    }
  }
  return KLabelTestFree;
}

}  // namespace

int C32BitColorBitmapGraphicsContext::TestBitmap(const BitmapView& bitmap, const Point& point, bool clip) {
  const uint32_t type = bitmap.Type().Value();
  if (type != BitmapType::KMono1Bit && type != BitmapType::KMono8Bit && type != BitmapType::KPalette8Bit &&
      type != BitmapType::KColor24Bit && type != BitmapType::KColor32Bit)
    throw Result(KErrorUnimplemented);
  const Rect& bounds = Bounds();
  const int64_t x1 = int64_t{point.x} + bitmap.Width();
  const int64_t y1 = int64_t{point.y} + bitmap.Height();
  if (!clip && (point.x < 0 || point.y < 0 || x1 > bounds.maxX || y1 > bounds.maxY)) return KLabelTestOutside;
  Rect area;
  if (!PlaceBlock(point.x, point.y, bitmap.Width(), bitmap.Height(), bounds, area)) return KLabelTestFree;
  // The pixels of a 24-bit bitmap are all opaque, so any area overlaps.
  if (type == BitmapType::KColor24Bit) return KLabelTestOverlap;
  if (!bitmap.Data()) return KLabelTestFree;
  const BitmapView& target = *GraphicsContext::Bitmap();
  const THeldColumns* held = HeldRowsKnown() ? m_held.data() : nullptr;
  switch (type) {
    case BitmapType::KMono1Bit:
      return TestBitmapArea<BitmapType::KMono1Bit>(bitmap, point, area, target, held);
    case BitmapType::KColor32Bit:
      return TestBitmapArea<BitmapType::KColor32Bit>(bitmap, point, area, target, held);
    default:
      return TestBitmapArea<BitmapType::KMono8Bit>(bitmap, point, area, target, held);
  }
}

int C32BitColorBitmapGraphicsContext::TestRectZ(const Rect& rect, bool clip, unsigned int z) {
  const Rect& bounds = Bounds();
  Rect area = rect;
  if (clip) {
    area.Intersection(bounds);
  } else if (rect.minX < 0 || rect.minY < 0 || rect.maxX > bounds.maxX || rect.maxY > bounds.maxY) {
    return KLabelTestOutside;
  }
  if (area.IsEmpty()) return KLabelTestFree;
  const BitmapView& bitmap = *GraphicsContext::Bitmap();
  for (int y = area.minY; y < area.maxY; y++) {
    const auto* p = reinterpret_cast<const uint32_t*>(bitmap.Row(static_cast<uint32_t>(y)));
    for (int x = area.minX; x < area.maxX; x++) {
      if (IsOccupied(p[x], z)) return KLabelTestOverlap;
    }
  }
  return KLabelTestFree;
}

int C32BitColorBitmapGraphicsContext::TestShapeZ(const MPath& path, unsigned int z) {
  TAntiAliasRender& renderer = Renderer();
  // Only read: the context's notes of what it holds stay.
  T32BitTestZRaster raster(RowBytes(), GraphicsContext::Bitmap()->Data(), Clip(), z);
  renderer.Render(path, raster);
  return raster.Overlap();
}

Result C32BitColorBitmapGraphicsContext::DrawRectZ(const Rect& rect, unsigned int z) {
  Rect area = rect;
  area.Intersection(Clip());
  const uint32_t level = StoredLevel(z);
  if (area.IsEmpty() || level == 0) return KErrorNone;
  NoteWritten(area);
  const BitmapView& bitmap = *GraphicsContext::Bitmap();
  for (int y = area.minY; y < area.maxY; y++) {
    auto* p = reinterpret_cast<uint32_t*>(bitmap.Row(static_cast<uint32_t>(y)));
    for (int x = area.minX; x < area.maxX; x++) Reserve(p[x], level);
  }
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::DrawShapeZ(const MPath& path, unsigned int z) {
  TAntiAliasRender& renderer = Renderer();
  if (StoredLevel(z) == 0) return KErrorNone;
  NoteWritten(ShapeArea(path));
  T32BitZRaster raster(RowBytes(), GraphicsContext::Bitmap()->Data(), Clip(), z);
  renderer.Render(path, raster);
  return KErrorNone;
}

namespace {

// Applies f to every run of 8 pixels (the last of a row shorter) that
// holds anything; the rest of a label layer is only read. With the notes
// of the rows' held columns (`held`, one a row), only those are read; a row
// found empty is noted so.
template <typename F, typename THeld>
void ForEachHeldRun(VeldspireCore::Bitmap* bitmap, THeld* held, F&& f) {
  if (!bitmap || !bitmap->Data()) return;
  const auto width = static_cast<int>(bitmap->Width());
  for (uint32_t y = 0; y < bitmap->Height(); y++) {
    uint8_t* row = bitmap->Row(y);
    // Most rows of a label layer are empty: they are tested whole.
    int begin, end;
    if (!HeldRowColumns(row, width, held ? &held[y] : nullptr, begin, end)) continue;
    for (int x = begin; x < end; x += 8) {
      const int count = std::min(8, width - x);
      uint8_t* block = row + static_cast<ptrdiff_t>(x) * 4;
      if (count == 8 && ZeroPixels8(block)) continue;
      f(reinterpret_cast<uint32_t*>(block), count);
    }
  }
}

}  // namespace

void C32BitColorBitmapGraphicsContext::ReserveDrawnPixels() {
  // A clear layer (no label drawn or reserved since it was cleared) is
  // not read again.
  if (KnownClear()) return;
  ForEachHeldRun(GraphicsContext::Bitmap(), HeldRowsKnown() ? m_held.data() : nullptr, RetireDrawnPixels);
}

void C32BitColorBitmapGraphicsContext::ClearReservations() {
  if (KnownClear()) return;
  ForEachHeldRun(GraphicsContext::Bitmap(), HeldRowsKnown() ? m_held.data() : nullptr, FreeLowReservations);
}

int C32BitColorBitmapGraphicsContext::TestTexture(const Texture& texture, const PointFP& point,
                                                  const AffineTransform& transform, bool clip) {
  const Rect b = texture.Bounds();
  AffineTransform placement = transform;
  placement.tx += point.x;
  placement.ty += point.y;
  Point corners[4] = {Point(b.minX, b.minY), Point(b.maxX, b.minY), Point(b.maxX, b.maxY), Point(b.minX, b.maxY)};
  const Rect& bounds = Bounds();
  for (Point& corner : corners) {
    placement.Transform(corner);
    if (!clip && (corner.x < 0 || corner.y < 0 || corner.x > bounds.maxX || corner.y > bounds.maxY))
      return KLabelTestOutside;
    // In 64ths of a pixel, kept within 32 bits.
    corner = Point(static_cast<int32_t>(std::clamp<int64_t>(int64_t{corner.x} * 64, INT32_MIN, INT32_MAX)),
                   static_cast<int32_t>(std::clamp<int64_t>(int64_t{corner.y} * 64, INT32_MIN, INT32_MAX)));
  }
  return TestShapeZ(ContourView(corners, 4, true), 1);
}

}  // namespace VeldspireCore
