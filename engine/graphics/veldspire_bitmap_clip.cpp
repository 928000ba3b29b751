// Clipping a bitmap to a path: the part inside the path's box, with the
// pixels of an 8-bit coverage bitmap outside the path itself set to 0.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_contour.h"
#include "graphics/veldspire_aa_render.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

namespace {

// The cell buffer of the scan converter, the size of the engine's own.
constexpr int KMaskCellBufferSize = 65536;

// Copies the source pixels that the path covers by at least half into the
// result; the result covers the clip rectangle of the source.
class TMaskRaster final : public MRaster {
 public:
  TMaskRaster(const BitmapView& source, Bitmap& result, const Rect& clip)
      : m_source(source), m_result(result), m_clip(clip) {}

  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    const uint8_t* from = m_source.Row(static_cast<uint32_t>(y));
    uint8_t* to = m_result.Row(static_cast<uint32_t>(y - m_clip.minY)) - m_clip.minX;
    for (int i = 0; i < count; i++) {
      const TRasterSpan& span = spans[i];
      if (span.coverage >= 128) std::memcpy(to + span.x, from + span.x, static_cast<size_t>(span.length));
    }
  }
  const Rect& Clip() const override { return m_clip; }

 private:
  const BitmapView& m_source;
  Bitmap& m_result;
  Rect m_clip;
};

}  // namespace

Bitmap BitmapView::Clip(const MPath& path, Rect& rect) const {
  Rect box = path.CBox();
  if (m_type == BitmapType::KMono8Bit) {
    // The box in 64ths is tested against the bitmap's area first.
    int64_t left = std::max<int64_t>(box.minX, 0), top = std::max<int64_t>(box.minY, 0);
    int64_t right = std::min<int64_t>(box.maxX, int64_t(m_width) * 64);
    int64_t bottom = std::min<int64_t>(box.maxY, int64_t(m_height) * 64);
    if (left >= right || top >= bottom) {
      rect = Rect(0, 0, 0, 0);
      return Bitmap();
    }
  }
  // The box rounded outwards to whole pixels, limited to the bitmap.
  int64_t x0 = std::max<int64_t>((int64_t(box.minX) - 63) >> 6, 0);
  int64_t y0 = std::max<int64_t>((int64_t(box.minY) - 63) >> 6, 0);
  int64_t x1 = std::min<int64_t>((int64_t(box.maxX) + 63) >> 6, m_width);
  int64_t y1 = std::min<int64_t>((int64_t(box.maxY) + 63) >> 6, m_height);
  if (x0 >= x1 || y0 >= y1 || !m_data) {
    rect = Rect(0, 0, 0, 0);
    return Bitmap();
  }
  rect = Rect(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1));
  if (m_type != BitmapType::KMono8Bit) return Clip(rect);

  // Only the clipped part is masked: the pixels the path covers by at least
  // half keep their value, all others become 0.
  bool whole = x0 == 0 && y0 == 0 && x1 == m_width && y1 == m_height;
  Bitmap result(m_type, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), whole ? m_rowBytes : 0, m_palette);
  std::vector<uint8_t> cells(KMaskCellBufferSize);
  TAntiAliasRender render(cells.data(), KMaskCellBufferSize);
  TMaskRaster raster(*this, result, rect);
  render.Render(path, raster);
  return result;
}

}  // namespace VeldspireCore
