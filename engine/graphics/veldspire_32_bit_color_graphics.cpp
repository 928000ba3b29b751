// The 32-bit colour context: construction, the colour state, rectangles,
// anti-aliased shapes and the bitmap drawers of every pixel format.
#include "graphics/veldspire_32_bit_color_graphics.h"

#include <algorithm>
#include <cstring>

#include "framework/veldspire_engine.h"
#include "geometry/veldspire_contour.h"
#include "graphics/veldspire_32_bit_formats.h"
#include "graphics/veldspire_aa_direct.h"
#include "graphics/veldspire_aa_render.h"
#include "graphics/veldspire_paint.h"

namespace VeldspireCore {

using namespace Pixel32;

namespace {

// Blends the runs of the scan converter with a paint.
template <class TPaint>
class T32BitRaster final : public MRaster {
 public:
  // The clip is held by reference and must outlive the raster; the paint is copied.
  T32BitRaster(const BitmapView& target, const Rect& clip, const TPaint& paint) noexcept
      : m_data(target.Data()), m_rowBytes(target.RowBytes()), m_clip(clip), m_paint(paint) {}

  // Neither this nor Run tests x or y against the bitmap, so the converter has to keep its runs
  // inside Clip().
  void DrawSpan(int y, int count, const TRasterSpan* spans) override {
    auto* row = reinterpret_cast<uint32_t*>(m_data + static_cast<ptrdiff_t>(y) * m_rowBytes);
    const TPaint paint = m_paint;
    for (int i = 0; i < count; i++) {
      const TRasterSpan& span = spans[i];
      if (span.length > 0) paint.Span(row + span.x, span.x, y, span.length, static_cast<uint32_t>(span.coverage));
    }
  }
  const Rect& Clip() const override { return m_clip; }

  // Runs straight from the converter's sweep. The row keeps its own copy
  // of the paint, which the stores to the pixels then cannot change.
  struct TRow {
    uint32_t* pixels;
    int y;
    TPaint paint;
  };
  // The pixel pointer stands at column 0 of the row, and Run adds x to it. The offset is computed
  // in ptrdiff_t so that a tall bitmap cannot overflow an int.
  TRow Row(int y) const noexcept {
    return {reinterpret_cast<uint32_t*>(m_data + static_cast<ptrdiff_t>(y) * m_rowBytes), y, m_paint};
  }
  static void Run(const TRow& row, int x, int count, uint32_t coverage) {
    row.paint.Span(row.pixels + x, x, row.y, count, coverage);
  }

 private:
  uint8_t* m_data;
  int32_t m_rowBytes;
  const Rect& m_clip;
  TPaint m_paint;
};

}  // namespace

// Sizes below 1 become 1, so there is a bitmap to draw on even for an empty request. Rows are
// packed, at 4 bytes a pixel.
C32BitColorBitmapGraphicsContext::C32BitColorBitmapGraphicsContext(std::shared_ptr<CEngine> engine, int width,
                                                                   int height)
    : CLabelGraphicsContext(std::move(engine), Rect(0, 0, std::max(width, 1), std::max(height, 1)),
                            std::make_unique<VeldspireCore::Bitmap>(BitmapType::KColor32Bit, std::max(width, 1),
                                                                    std::max(height, 1), std::max(width, 1) * 4)) {
  // A new bitmap is all 0 bytes: a first clear need not write it (nor
  // bring in the pages a drawing never touches).
  m_clearBitmap = OwnBitmap();
  // The swap count goes with the pointer, and the clear mark holds only while both still match.
  m_clearSwaps = BitmapSwaps();
}

// Goes to the base class, since this class's own Bitmap() would drop the clear mark merely for
// asking the row size.
int32_t C32BitColorBitmapGraphicsContext::RowBytes() noexcept { return GraphicsContext::Bitmap()->RowBytes(); }

// The caller may write pixels through the pointer that this context does not see, so what is known
// of the contents is given up first. Members that only need the bitmap call the base class
// instead.
VeldspireCore::Bitmap* C32BitColorBitmapGraphicsContext::Bitmap() {
  ForgetClear();
  return GraphicsContext::Bitmap();
}

bool C32BitColorBitmapGraphicsContext::KnownClear() const noexcept {
  return m_clearBitmap && m_clearBitmap == OwnBitmap() && m_clearSwaps == BitmapSwaps();
}

// Throws when the context has no engine. DrawShape calls it before it notes anything as written,
// so that failure leaves the marks as they were.
TAntiAliasRender& C32BitColorBitmapGraphicsContext::Renderer() const {
  if (!Engine()) throw Result(KErrorInvalidArgument);
  return Engine()->AntiAliasRender();
}

// For drawing whose extent is not worked out beforehand; SyncWithin is the form for a known area.
void C32BitColorBitmapGraphicsContext::Sync() {
  ForgetClear();
  SyncPaint();
}

// The area must cover every pixel about to be written while held rows are known. Clear wipes only
// the noted columns, so a pixel outside them would survive into the next drawing.
void C32BitColorBitmapGraphicsContext::SyncWithin(const Rect& area) {
  NoteWritten(area);
  SyncPaint();
}

bool C32BitColorBitmapGraphicsContext::HeldRowsKnown() const noexcept {
  return m_heldBitmap && m_heldBitmap == OwnBitmap() && m_heldSwaps == BitmapSwaps();
}

// Turning this on has no effect until the next Clear, the first moment at which the contents of
// the rows are known. Turning it off assigns a new vector, which also gives the memory back.
void C32BitColorBitmapGraphicsContext::KeepHeldRows(bool keep) {
  m_keepHeldRows = keep;
  if (!keep) {
    m_heldBitmap = nullptr;
    m_held = std::vector<THeldColumns>();
  }
}

// Widens the noted columns of the rows the area touches. A row keeps one half-open range, not a
// list: after writes to columns 10 to 20 and 50 to 60 it holds 10 to 60, which may take in
// untouched pixels but misses no written one. The clear mark goes even for an empty area.
void C32BitColorBitmapGraphicsContext::NoteWritten(const Rect& area) {
  m_clearBitmap = nullptr;
  if (!HeldRowsKnown()) return;
  const int32_t top = std::max(area.minY, 0);
  const int32_t bottom = std::min(area.maxY, static_cast<int32_t>(m_held.size()));
  const int32_t left = std::max(area.minX, 0);
  // Compared in 64 bits because the bitmap's width is unsigned and the area's edge may be
  // negative.
  const auto right = static_cast<int32_t>(std::min<int64_t>(area.maxX, OwnBitmap()->Width()));
  if (left >= right) return;
  for (int32_t y = top; y < bottom; y++) {
    THeldColumns& held = m_held[static_cast<size_t>(y)];
    // An empty row takes the new range as it is. Merging with its stored 0 to 0 would stretch a
    // write at columns 50 to 60 down to column 0.
    if (held.first >= held.end) {
      held = THeldColumns{left, right};
    } else {
      held.first = std::min(held.first, left);
      held.end = std::max(held.end, right);
    }
  }
}

// Gives the pixels a path can touch, for NoteWritten. It is also empty when held rows are not
// known, as nobody would use it then, so an empty result does not mean that nothing will be drawn.
Rect C32BitColorBitmapGraphicsContext::ShapeArea(const MPath& path) const {
  if (!HeldRowsKnown() || path.Contours() == 0) return Rect();
  const Rect box = path.CBox();
  if (box.minX > box.maxX || box.minY > box.maxY) return Rect();
  // As the converter bounds its cells, in 64 bits.
  const Rect& clip = Clip();
  // Path coordinates are in 64ths of a pixel. The box is widened by one pixel each way and the
  // shift rounds down: edges at 130 and 300 give (130 - 64) >> 6 = 1 and (300 + 64) >> 6 = 5, so
  // columns 1 to 4 are noted.
  const int64_t minX = std::max<int64_t>((int64_t{box.minX} - 64) >> 6, clip.minX);
  const int64_t minY = std::max<int64_t>((int64_t{box.minY} - 64) >> 6, clip.minY);
  const int64_t maxX = std::min<int64_t>((int64_t{box.maxX} + 64) >> 6, clip.maxX);
  const int64_t maxY = std::min<int64_t>((int64_t{box.maxY} + 64) >> 6, clip.maxY);
  if (minX >= maxX || minY >= maxY) return Rect();
  return Rect(static_cast<int32_t>(minX), static_cast<int32_t>(minY), static_cast<int32_t>(maxX),
              static_cast<int32_t>(maxY));
}

// The counterpart of ShapeArea for bitmaps, with the same double meaning of an empty result.
Rect C32BitColorBitmapGraphicsContext::BlockArea(const BitmapView& bitmap, const Point& topLeft) const {
  Rect area;
  if (!HeldRowsKnown() || !PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), Clip(), area))
    return Rect();
  return area;
}

// Works out again only the values whose source changed since the last drawing. PaintColor and the
// drawers read these members directly, so this has to run before them.
void C32BitColorBitmapGraphicsContext::SyncPaint() {
  const uint32_t flags = ChangeFlags();
  if (!flags) return;
  if (flags & KPaintChanged) {
    const Color color = CurrentPaint().color;
    m_alpha = static_cast<uint8_t>(color.Alpha());
    m_straightRed = static_cast<uint8_t>(color.Red());
    m_straightGreen = static_cast<uint8_t>(color.Green());
    m_straightBlue = static_cast<uint8_t>(color.Blue());
    Color premultiplied = color;
    premultiplied.PremultiplyAlpha();
    m_opaqueFillPixel = Make(255, static_cast<uint32_t>(premultiplied.Blue()),
                             static_cast<uint32_t>(premultiplied.Green()), static_cast<uint32_t>(premultiplied.Red()));
  }
  if (flags & KGlowChanged) {
    m_glowRed = static_cast<uint8_t>(m_glowColor.Red());
    m_glowGreen = static_cast<uint8_t>(m_glowColor.Green());
    m_glowBlue = static_cast<uint8_t>(m_glowColor.Blue());
    // The glow pixel is opaque and takes the channels unmultiplied; the alpha of the glow colour
    // does not enter it.
    m_glowFillPixel = Make(255, m_glowBlue, m_glowGreen, m_glowRed);
    m_glowIsWhite = m_glowRed == 255 && m_glowGreen == 255 && m_glowBlue == 255;
  }
  if (flags & KTextureMaskChanged) {
    Color mask = TextureMask();
    mask.PremultiplyAlpha();
    m_textureMaskPixel = FromColor(mask);
  }
  // Clears the flags this function does not look at as well.
  ClearChangeFlags(0xFFFFFFFF);
}

TPaintColor C32BitColorBitmapGraphicsContext::PaintColor() const noexcept {
  return TPaintColor{m_alpha, m_opaqueFillPixel, m_straightBlue, m_straightGreen, m_straightRed};
}

// Picks the cheapest way to an all-zero bitmap: nothing at all, the noted columns of each row, or
// the whole memory.
void C32BitColorBitmapGraphicsContext::Clear() {
  // Fetched through the base class so that the marks tested next are still there.
  VeldspireCore::Bitmap* bitmap = GraphicsContext::Bitmap();
  if (KnownClear()) {
    // Nothing written since it was cleared (or made).
  } else if (HeldRowsKnown()) {
    // Only the held columns of each row can hold anything.
    for (uint32_t y = 0; y < bitmap->Height(); y++) {
      THeldColumns& held = m_held[y];
      if (held.first < held.end)
        std::memset(bitmap->Row(y) + static_cast<ptrdiff_t>(held.first) * 4, 0,
                    static_cast<size_t>(held.end - held.first) * 4);
    }
  } else {
    std::memset(bitmap->Data(), 0, bitmap->ByteCount());
  }
  m_clearBitmap = bitmap;
  m_clearSwaps = BitmapSwaps();
  // Held rows start here, with every row noted as empty. The bitmap and swap count are stored
  // beside them, as the notes are worthless for any other bitmap.
  if (m_keepHeldRows) {
    m_held.assign(bitmap->Height(), THeldColumns{0, 0});
    m_heldBitmap = bitmap;
    m_heldSwaps = BitmapSwaps();
  }
}

// Blends the layer into this context with the paint's alpha and empties it in the same pass over
// its rows. With keepTaken the visited pixels go to RetireDrawnPixels instead of being zeroed.
Result C32BitColorBitmapGraphicsContext::DrawAndClearLayer(C32BitColorBitmapGraphicsContext& layer,
                                                           const Point& topLeft, bool keepTaken) {
  // Forgets the marks of the target as a whole, since the area written is not noted.
  Sync();
  VeldspireCore::Bitmap& source = *layer.GraphicsContext::Bitmap();
  const BitmapView& target = *GraphicsContext::Bitmap();
  Rect area;
  // When this is false, for alpha 0 or a layer outside the clip, the loop still runs, because the
  // layer has to be emptied all the same.
  const bool drawn =
      m_alpha != 0 && source.Data() && PlaceBlock(topLeft.x, topLeft.y, source.Width(), source.Height(), Clip(), area);
  const TColor32BitFormat format{m_alpha};
  const auto width = static_cast<int>(source.Width());
  // Where the layer notes its held rows, only their columns are read.
  THeldColumns* const held = layer.HeldRowsKnown() ? layer.m_held.data() : nullptr;
  for (uint32_t y = 0; y < source.Height(); y++) {
    uint8_t* row = source.Row(y);
    // Most rows of a label layer are empty.
    int begin, end;
    if (!HeldRowColumns(row, width, held ? &held[y] : nullptr, begin, end)) continue;
    // The row's note is reset only when its pixels are really zeroed below; kept pixels need it
    // for the next pass.
    if (held && !keepTaken) held[y] = THeldColumns{0, 0};
    const int64_t targetY = int64_t{topLeft.y} + y;
    const bool rowDrawn = drawn && targetY >= area.minY && targetY < area.maxY;
    // Blocks of 8 pixels whose bytes are all 0 (most of a label layer) are
    // only read.
    for (int x = begin; x < end; x += 8) {
      // Limited by the row's width, not by end, so the last block may pass the held columns but
      // not the row.
      const int count = std::min(8, width - x);
      uint8_t* block = row + static_cast<ptrdiff_t>(x) * 4;
      // Only full blocks are tested; a shorter one at the right edge is processed even if it is
      // empty.
      if (count == 8 && ZeroPixels8(block)) continue;
      if (rowDrawn) {
        // The clip is turned into layer columns. With the layer at x = -3 and the area starting at
        // 0, the first block begins at column 3, which lands on target column 0. The end declared
        // next is the block's own and hides that of the row.
        const int64_t first = std::max<int64_t>(x, int64_t{area.minX} - topLeft.x);
        const int64_t end = std::min<int64_t>(x + count, int64_t{area.maxX} - topLeft.x);
        if (first < end) {
          const auto targetX = static_cast<int>(topLeft.x + first);
          format.Row(TSourceRow{reinterpret_cast<uint32_t*>(target.Row(static_cast<uint32_t>(targetY))) + targetX, row,
                                first, targetX, static_cast<int>(targetY), static_cast<int>(end - first)});
        }
      }
      // Comes after the blending, which reads these pixels. The whole block is emptied, including
      // columns the clip kept from being drawn.
      if (keepTaken) {
        RetireDrawnPixels(reinterpret_cast<uint32_t*>(block), count);
      } else {
        std::memset(block, 0, static_cast<size_t>(count) * 4);
      }
    }
  }
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::DrawRect(const Rect& rect) {
  // Clipped before it is noted, so the noted columns are exactly those filled. An empty result
  // returns early and leaves pending paint changes for the next drawing.
  Rect area = rect;
  area.Intersection(Clip());
  if (area.IsEmpty()) return KErrorNone;
  SyncWithin(area);
  const BitmapView& target = *GraphicsContext::Bitmap();
  // WithPaint settles the kind of paint once for the whole rectangle, and the generic lambda then
  // fills the rows with it.
  WithPaint(CurrentPaint().paintServer.get(), PaintColor(), [&](const auto& paint) {
    for (int y = area.minY; y < area.maxY; y++) {
      uint32_t* p = reinterpret_cast<uint32_t*>(target.Row(static_cast<uint32_t>(y))) + area.minX;
      paint.Span(p, area.minX, y, area.maxX - area.minX, 255);
    }
  });
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::DrawShape(const MPath& path) {
  TAntiAliasRender& renderer = Renderer();
  SyncWithin(ShapeArea(path));
  const BitmapView& target = *GraphicsContext::Bitmap();
  WithPaint(CurrentPaint().paintServer.get(), PaintColor(), [&](const auto& paint) {
    // The raster refers to the clip and the paint, and both outlive the rendering call.
    T32BitRaster raster(target, Clip(), paint);
    renderer.RenderDirect(path, raster);
  });
  return KErrorNone;
}

// The drawers test the type again themselves, so that a direct call with another format throws
// rather than reading rows at the wrong pixel size.
Result C32BitColorBitmapGraphicsContext::DrawBitmap(const BitmapView& bitmap, const Point& topLeft) {
  switch (bitmap.Type().Value()) {
    case BitmapType::KMono1Bit:
      return Draw1BitMonoBitmap(bitmap, topLeft);
    case BitmapType::KMono8Bit:
      return Draw8BitMonoBitmap(bitmap, topLeft);
    case BitmapType::KColor24Bit:
      return Draw24BitColorBitmap(bitmap, topLeft);
    case BitmapType::KColor32Bit:
      return Draw32BitColorBitmap(bitmap, topLeft);
    case BitmapType::KPalette8Bit:
      return Draw8BitPaletteBitmap(bitmap, topLeft);
    default:
      throw Result(KErrorUnimplemented);
  }
}

Result C32BitColorBitmapGraphicsContext::Draw1BitMonoBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KMono1Bit) throw Result(KErrorUnimplemented);
  SyncWithin(BlockArea(bitmap, topLeft));
  WithPaint(CurrentPaint().paintServer.get(), PaintColor(), [&](const auto& paint) {
    BlendBitmapRows(*GraphicsContext::Bitmap(), Clip(), bitmap, topLeft, TMono1BitFormat{paint});
  });
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::Draw8BitMonoBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KMono8Bit) throw Result(KErrorUnimplemented);
  Rect area;
  if (!bitmap.Data() || !PlaceBlock(topLeft.x, topLeft.y, bitmap.Width(), bitmap.Height(), Clip(), area))
    return KErrorNone;
  // Must come before the tests below, which read the alpha and glow values it refreshes.
  SyncWithin(area);
  const PaintServer* server = CurrentPaint().paintServer.get();
  // A glow is drawn only for a plain, fully opaque colour, and before the bitmap so that the
  // bitmap lies on top.
  if (!server && m_alpha == 255 && m_glowColor.Value() != 0) {
    const VeldspireCore::Bitmap blurred = bitmap.Blur(false, m_glowWidth);
    // Offset and position are added before rounding: 10 with an offset of 1.6 gives 12.
    const Point glowAt(RoundToInt32(double(topLeft.x) + m_glowPixelOffsetX),
                       RoundToInt32(double(topLeft.y) + m_glowPixelOffsetY));
    Draw8BitMonoGlow(blurred, glowAt);
  }
  // A plain colour of alpha 0 leaves coverage bitmaps out.
  if (!server && m_alpha == 0) return KErrorNone;
  WithPaint(server, PaintColor(), [&](const auto& paint) {
    BlendBitmapRows(*GraphicsContext::Bitmap(), Clip(), bitmap, topLeft, TMono8BitFormat{paint});
  });
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::Draw24BitColorBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KColor24Bit) throw Result(KErrorUnimplemented);
  SyncWithin(BlockArea(bitmap, topLeft));
  // Tested after the sync, because m_alpha may be out of date before it. The area is then noted
  // though nothing is drawn, which only makes a later Clear wipe a little more.
  if (m_alpha == 0) return KErrorNone;
  BlendBitmapRows(*GraphicsContext::Bitmap(), Clip(), bitmap, topLeft, TColor24BitFormat{m_alpha});
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::Draw32BitColorBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KColor32Bit) throw Result(KErrorUnimplemented);
  SyncWithin(BlockArea(bitmap, topLeft));
  if (m_alpha == 0) return KErrorNone;
  BlendBitmapRows(*GraphicsContext::Bitmap(), Clip(), bitmap, topLeft, TColor32BitFormat{m_alpha});
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::Draw8BitPaletteBitmap(const BitmapView& bitmap, const Point& topLeft) {
  if (bitmap.Type() != BitmapType::KPalette8Bit) throw Result(KErrorUnimplemented);
  SyncWithin(BlockArea(bitmap, topLeft));
  // The colours come from the bitmap's palette alone; neither the paint's colour nor its alpha is
  // passed on.
  BlendBitmapRows(*GraphicsContext::Bitmap(), Clip(), bitmap, topLeft, TPalette8BitFormat{bitmap.PalettePtr()});
  return KErrorNone;
}

Result C32BitColorBitmapGraphicsContext::DrawBitmapMonochrome(const BitmapView& bitmap, const Point& topLeft) {
  // Only 32-bit bitmaps are tinted; other formats are drawn in the ordinary way.
  if (bitmap.Type() != BitmapType::KColor32Bit) return DrawBitmap(bitmap, topLeft);
  SyncWithin(BlockArea(bitmap, topLeft));
  BlendBitmapRows(*GraphicsContext::Bitmap(), Clip(), bitmap, topLeft,
                  TTintFormat{m_alpha, m_straightBlue, m_straightGreen, m_straightRed});
  return KErrorNone;
}

// ---------------------------------------------------------------------------
// The source formats whose rows are too long to be written in their header

namespace Pixel32 {

// Recolours a row with the paint colour while keeping its light and dark.
void TTintFormat::Row(const TSourceRow& row) const noexcept {
  const uint8_t* s = row.source + row.column * 4;
  uint32_t* p = row.pixels;
  for (int k = 0; k < row.count; k++, s += 4) {
    const uint32_t source = Load(s);
    const uint32_t sourceAlpha = Alpha(source);
    // Besides saving work, this keeps the division by the alpha below from meeting 0.
    if (!sourceAlpha) continue;
    // The luminance of the premultiplied colour, made straight again.
    uint32_t luminance = (77 * Red(source) + 150 * Green(source) + 29 * Blue(source)) >> 8;
    if (sourceAlpha < 255) {
      // A luminance of 64 at alpha 128 gives 127.5, cut to 127. The limit catches values that
      // rounding, or channels above their alpha, would carry past 255.
      const double straight = luminance * (1 / (sourceAlpha / 255.0));
      luminance = straight >= 255 ? 255 : static_cast<uint32_t>(straight);
    }
    // Black gives the paint colour, white gives white.
    auto tint = [luminance](uint32_t t) { return t + (((255 - t) * luminance + 255) >> 8); };
    const uint32_t r = tint(red);
    const uint32_t g = tint(green);
    const uint32_t b = tint(blue);
    // The paint's alpha scales the pixel's own. A product of 0 leaves the target alone, and 255
    // overwrites it without blending.
    const auto a = static_cast<uint32_t>(alpha == 255 ? sourceAlpha : MulByte(alpha, sourceAlpha));
    if (a == 0) continue;
    if (a == 255)
      p[k] = Make(255, b, g, r);
    else
      p[k] = Blend(p[k], ColorSource(a, b, g, r));
  }
}

}  // namespace Pixel32

}  // namespace VeldspireCore
