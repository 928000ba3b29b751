// CLabelGraphicsContext: accepted label text drawn again from the engine's
// glyph log, into the label layer or, through a bitmap of its own, to the
// label handler.
#include "graphics/veldspire_label_graphics.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "framework/veldspire_engine.h"
#include "graphics/veldspire_label_handler.h"

namespace VeldspireCore {

namespace {

// Picks the paint of each logged glyph by its colour, choosing again only
// when the colour changes (none is chosen at first, which counts as 0); a
// colour without alpha selects the paint the context had. That paint comes
// back when the chooser goes.
class TLoggedColorChooser {
 public:
  explicit TLoggedColorChooser(GraphicsContext& context) : m_context(context), m_paint(context.CurrentPaint()) {}
  ~TLoggedColorChooser() { m_context.SetPaint(m_paint); }
  TLoggedColorChooser(const TLoggedColorChooser&) = delete;
  TLoggedColorChooser& operator=(const TLoggedColorChooser&) = delete;

  void Choose(Color color) {
    if (color.Value() == m_last) return;
    m_last = color.Value();
    if (m_last < 0x1000000)
      m_context.SetPaint(m_paint);
    else
      m_context.SetColor(color);
  }

 private:
  GraphicsContext& m_context;
  Paint m_paint;
  uint32_t m_last = 0;
};

// A bitmap swapped into a context for a while; the context's own bitmap
// and clip come back when it goes (or earlier through Restore).
class TSwappedBitmap {
 public:
  TSwappedBitmap(GraphicsContext& context, std::unique_ptr<Bitmap> bitmap)
      : m_context(context), m_clip(context.Clip()), m_own(context.SwapBitmap(std::move(bitmap))) {}
  ~TSwappedBitmap() {
    if (m_own) Restore();
  }
  TSwappedBitmap(const TSwappedBitmap&) = delete;
  TSwappedBitmap& operator=(const TSwappedBitmap&) = delete;

  // Puts the context's own bitmap and clip back; gives the swapped one.
  std::unique_ptr<Bitmap> Restore() {
    std::unique_ptr<Bitmap> swapped = m_context.SwapBitmap(std::move(m_own));
    m_context.SetClip(m_clip);
    return swapped;
  }

 private:
  GraphicsContext& m_context;
  Rect m_clip;
  std::unique_ptr<Bitmap> m_own;
};

int32_t Saturated(int64_t value) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The rectangle a bitmap covers at a position, in 64 bits.
struct TBox64 {
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool IsEmpty() const noexcept { return minX >= maxX || minY >= maxY; }
  void Combine(const TBox64& other) noexcept {
    if (IsEmpty()) {
      *this = other;
    } else if (!other.IsEmpty()) {
      minX = std::min(minX, other.minX);
      minY = std::min(minY, other.minY);
      maxX = std::max(maxX, other.maxX);
      maxY = std::max(maxY, other.maxY);
    }
  }
};

}  // namespace

void CLabelGraphicsContext::DrawLoggedText(int start) {
  if (m_labelHandler) return DrawLoggedTextToLabelHandler(start, false);
  if (!Engine()) return;
  Engine()->GlyphLog().ForEachSince(start,
                                    [&](const TLoggedGlyph& entry) { DrawBitmap(*entry.bitmap, entry.position); });
}

void CLabelGraphicsContext::DrawColoredLoggedText(int start) {
  if (m_labelHandler) return DrawLoggedTextToLabelHandler(start, true);
  if (!Engine()) return;
  TLoggedColorChooser chooser(*this);
  Engine()->GlyphLog().ForEachSince(start, [&](const TLoggedGlyph& entry) {
    chooser.Choose(entry.color);
    DrawBitmap(*entry.bitmap, entry.position);
  });
}

void CLabelGraphicsContext::DrawLoggedTextToLabelHandler(int start, bool colored) {
  if (!Engine()) return;
  const CEngine& engine = *Engine();

  // The glow's real reach: its blur and its offset either way. An offset
  // beyond the context's larger side only moves the glow off the layer, so
  // the reach is limited there and the label bitmap stays within three
  // times the layer.
  Color glowColor;
  double glowWidth = 0;
  PointFP glowOffset;
  GetGlow(glowColor, glowWidth, glowOffset);
  const Rect& layer = Bounds();
  const int64_t margin =
      std::min(GlowReach(glowColor, glowWidth, glowOffset), 32 + std::max(layer.Width(), layer.Height()));

  // First pass: the glyphs taken on the label layer, and their bounds.
  TBox64 box;
  engine.GlyphLog().ForEachSince(start, [&](const TLoggedGlyph& entry) {
    const Point& p = entry.position;
    box.Combine({p.x, p.y, int64_t{p.x} + entry.bitmap->Width(), int64_t{p.y} + entry.bitmap->Height()});
    DrawBitmap(*entry.bitmap, p);
  });
  if (box.IsEmpty() || !m_labelHandler) return;

  // The glyphs with their glow, limited to the layer and its glow margin:
  // nothing farther out shows over the map.
  box.minX = std::max(box.minX - margin, layer.minX - margin);
  box.minY = std::max(box.minY - margin, layer.minY - margin);
  box.maxX = std::min(box.maxX + margin, layer.maxX + margin);
  box.maxY = std::min(box.maxY + margin, layer.maxY + margin);
  if (box.IsEmpty()) return;
  const Point corner(Saturated(box.minX), Saturated(box.minY));

  std::unique_ptr<VeldspireCore::Bitmap> label;
  {
    TLoggedColorChooser chooser(*this);
    TSwappedBitmap swapped(
        *this, std::make_unique<VeldspireCore::Bitmap>(BitmapType::KColor32Bit, static_cast<int>(box.maxX - box.minX),
                                                       static_cast<int>(box.maxY - box.minY)));
    SetClip(Bounds());
    engine.GlyphLog().ForEachSince(start, [&](const TLoggedGlyph& entry) {
      if (colored) chooser.Choose(entry.color);
      const Point& p = entry.position;
      DrawBitmap(*entry.bitmap, Point(Saturated(int64_t{p.x} - corner.x), Saturated(int64_t{p.y} - corner.y)));
    });
    label = swapped.Restore();
  }
  (*m_labelHandler)(*label, corner);
}

}  // namespace VeldspireCore
