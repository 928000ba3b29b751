// CLabelGraphicsContext: a drawing surface that can also test whether labels
// and icons would overlap what is already there, and reserve areas that later
// labels must avoid, at a priority level.
#pragma once

#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

class MLabelHandler;

// Results of the label tests.
enum : int {
  KLabelTestFree = 0,     // nothing in the tested area is occupied
  KLabelTestOverlap = 1,  // something in the tested area is occupied
  KLabelTestOutside = 2,  // the area leaves the bitmap and clipping was not asked for
};

class CLabelGraphicsContext : public GraphicsContext {
 public:
  using GraphicsContext::GraphicsContext;

  // The test result for a bitmap placed with its top left pixel at `point`.
  virtual int TestBitmap(const BitmapView& bitmap, const Point& point, bool clip) = 0;
  // The test result for the area a texture would cover when drawn.
  virtual int TestTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform,
                          bool clip) = 0;
  // The test result for a rectangle in whole pixels at level z.
  virtual int TestRectZ(const Rect& rect, bool clip, unsigned int z) = 0;
  // 0 or 1 for a path (64ths of a pixel) at level z, within the clip.
  virtual int TestShapeZ(const MPath& path, unsigned int z) = 0;
  // Reserves a rectangle at level z without drawing anything visible.
  virtual Result DrawRectZ(const Rect& rect, unsigned int z) = 0;
  // Reserves the pixels a path covers at level z.
  virtual Result DrawShapeZ(const MPath& path, unsigned int z) = 0;
  // Turns every drawn pixel into a reservation at the highest level: what
  // was drawn so far stays taken for later labels at every level, but is
  // no longer drawn when the context's bitmap is composited again.
  virtual void ReserveDrawnPixels() = 0;
  // Frees every pixel reserved below the highest level, keeping what was
  // drawn and the reservations of that level.
  virtual void ClearReservations() = 0;

  // The sink the map drawing routes its logged label text to instead of
  // drawing it; null by default. Not owned.
  MLabelHandler* LabelHandler() const noexcept { return m_labelHandler; }
  void SetLabelHandler(MLabelHandler* handler) noexcept { m_labelHandler = handler; }

  // Accepted label text, drawn again from the glyph log of the context's
  // engine (veldspire_label_graphics.cpp) instead of being laid out twice.
  // Each takes the glyphs logged since the log position `start`: from
  // there up to the engine's current position, wrapping from the last entry
  // to the first. Entries without a bitmap (spaces, missing glyphs) are
  // skipped; a start outside the log draws nothing. With a label handler
  // attached both hand the text to DrawLoggedTextToLabelHandler instead.

  // Draws each glyph at its logged place in the current paint.
  void DrawLoggedText(int start);
  // Draws each glyph in its logged colour (a colour without alpha stands
  // for the current paint), then restores the current paint.
  void DrawColoredLoggedText(int start);
  // Marks the glyphs as taken on the context's own bitmap (the label
  // layer), then draws them, with the glow, into one new 32-bit bitmap of
  // their bounds grown by the glow's reach on every side (limited to the
  // context's bounds grown the same way) and passes it with the place of
  // its top-left corner to the label handler. Without a handler only the
  // marking is done. The clip, the bitmap and the paint come back as they
  // were, also when drawing throws.
  void DrawLoggedTextToLabelHandler(int start, bool colored);

 private:
  MLabelHandler* m_labelHandler = nullptr;
};

}  // namespace VeldspireCore
