// C32BitColorBitmapGraphicsContext: the engine's software drawing surface.
// It owns a 32-bit colour bitmap (bytes alpha, blue, green, red in memory,
// premultiplied) and fills it with anti-aliased shapes, rectangles, bitmaps
// of every supported format, textures and glows; as the label context it
// also tests and reserves label areas in the same bitmap. A pixel whose
// alpha byte is 0 is empty and keeps a label reservation level in its red
// byte; drawing anything into it replaces it whole.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/veldspire_label_graphics.h"

namespace VeldspireCore {

class CEngine;
class TAntiAliasRender;
namespace Pixel32 {
struct TPaintColor;
}

class C32BitColorBitmapGraphicsContext final : public CLabelGraphicsContext {
 public:
  // A width or height below 1 is taken as 1. The bitmap starts all zero.
  C32BitColorBitmapGraphicsContext(std::shared_ptr<CEngine> engine, int width, int height);

  // Dispatches on the bitmap's type to the drawers below; other types throw
  // Result 7.
  Result DrawBitmap(const BitmapView& bitmap, const Point& topLeft) override;
  // Fills a path (64ths of a pixel), anti-aliased, with the engine's scan
  // converter.
  Result DrawShape(const MPath& path) override;
  // Maps an 8-bit texture through `transform`, moved by `point`: as a
  // coverage mask in the paint colour, or through its palette or the paint
  // server's ramp.
  Result DrawTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform) override;
  // Every byte 0: transparent black, no label reservations.
  void Clear() override;
  // The bitmap drawn into. Whoever asks for it may write its pixels, so the
  // context no longer knows them to be clear; a pointer kept from before a
  // Clear is asked for again before writing through it.
  VeldspireCore::Bitmap* Bitmap() override;
  // Draws the bitmap of another 32-bit context (a layer drawn apart, such
  // as the labels) at topLeft as DrawBitmap does, then clears it as Clear
  // does, or, with `keepTaken`, as ReserveDrawnPixels does (what was drawn
  // becomes a reservation at the highest level, reservations stay); only
  // its parts that hold anything are blended and cleared.
  Result DrawAndClearLayer(C32BitColorBitmapGraphicsContext& layer, const Point& topLeft, bool keepTaken = false);
  // From the next Clear on, notes for each row the columns that the
  // drawers write (as long as every write since says where it goes), so
  // that the scans of a layer whose labels lie in few places
  // (DrawAndClearLayer as its layer, ReserveDrawnPixels,
  // ClearReservations) and the next Clear read and write only those. A
  // write that does not say where it goes (a texture, the bitmap handed
  // out or swapped) ends the notes until the next Clear. Off by default:
  // the notes cost a little on every shape and bitmap drawn.
  void KeepHeldRows(bool keep);
  // Fills whole pixels, without anti-aliasing.
  Result DrawRect(const Rect& rect) override;
  // The glow drawn behind 8-bit coverage bitmaps (glyphs) with an opaque
  // plain paint; colour 0 switches it off, a negative width counts as 0.
  void SetGlow(Color color, double width, const PointFP& offset) override;
  void GetGlow(Color& color, double& width, PointFP& offset) const override;
  // A 32-bit bitmap drawn as a tint of the paint colour by its luminance;
  // other bitmaps as DrawBitmap.
  Result DrawBitmapMonochrome(const BitmapView& bitmap, const Point& topLeft) override;

  // Label tests and reservations. A pixel is occupied at level z when its
  // alpha byte is not 0 or its red byte is at least z; levels are compared
  // as whole values, so a level above 255 sees only drawn pixels, and a
  // reservation stores at most 255.
  int TestBitmap(const BitmapView& bitmap, const Point& point, bool clip) override;
  int TestTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform, bool clip) override;
  int TestRectZ(const Rect& rect, bool clip, unsigned int z) override;
  int TestShapeZ(const MPath& path, unsigned int z) override;
  Result DrawRectZ(const Rect& rect, unsigned int z) override;
  Result DrawShapeZ(const MPath& path, unsigned int z) override;
  void ReserveDrawnPixels() override;
  void ClearReservations() override;

  // Derives the colour state from the base context's paint, glow and
  // texture mask when they have changed, and clears the change flags.
  void Sync();

  // The per-format drawers of DrawBitmap, for bitmaps of the named type.
  Result Draw1BitMonoBitmap(const BitmapView& bitmap, const Point& topLeft);
  Result Draw8BitMonoBitmap(const BitmapView& bitmap, const Point& topLeft);
  Result Draw24BitColorBitmap(const BitmapView& bitmap, const Point& topLeft);
  Result Draw32BitColorBitmap(const BitmapView& bitmap, const Point& topLeft);
  // Throws Result 10 at an index beyond the palette; pixels drawn before
  // stay drawn.
  Result Draw8BitPaletteBitmap(const BitmapView& bitmap, const Point& topLeft);
  // Draws a blurred 8-bit coverage bitmap in the glow colour, leaving the
  // pixels already painted fully in the current paint colour.
  Result Draw8BitMonoGlow(const BitmapView& bitmap, const Point& topLeft);
  // The texture drawers of DrawTexture.
  Result DrawBitmapTexture(const BitmapView& bitmap, const PointFP& point, const AffineTransform& transform);
  Result DrawBitmapTextureUsingRamp(const BitmapView& bitmap, const PointFP& point, const AffineTransform& transform);

 private:
  struct TTexturePlacement;

  // Whether the bitmap drawn into is known to be all 0 bytes: cleared and
  // not drawn into, handed out or swapped since.
  bool KnownClear() const noexcept;
  // Every drawer calls this (through Sync) before it writes anywhere.
  void ForgetClear() noexcept {
    m_clearBitmap = nullptr;
    m_heldBitmap = nullptr;
  }
  // For a drawer that writes only within `area`: the bitmap is no longer
  // known to be clear, and the held rows take in the area.
  void NoteWritten(const Rect& area);
  // Sync for a drawer that writes only within `area`.
  void SyncWithin(const Rect& area);
  // The derivation of the colour state, without forgetting anything.
  void SyncPaint();
  // The pixels the scan converter may write for the path within the clip
  // (its control box one pixel larger on each side), when held rows are
  // noted; otherwise an empty rectangle.
  Rect ShapeArea(const MPath& path) const;
  // The pixels a bitmap drawn at topLeft covers within the clip, when held
  // rows are noted; otherwise an empty rectangle.
  Rect BlockArea(const BitmapView& bitmap, const Point& topLeft) const;
  // Whether m_held describes the bitmap drawn into.
  bool HeldRowsKnown() const noexcept;
  // The columns of a row outside which every byte is 0; first >= end for a
  // row that is all 0.
  struct THeldColumns {
    int32_t first;
    int32_t end;
  };

  int32_t RowBytes() noexcept;
  TAntiAliasRender& Renderer() const;
  // The plain paint colour, as Sync left it.
  Pixel32::TPaintColor PaintColor() const noexcept;
  void PrepareTexture(const BitmapView& bitmap, const PointFP& point, const AffineTransform& transform,
                      TTexturePlacement& placement);

  // The paint colour: its alpha and straight channels.
  uint8_t m_alpha = 0;
  uint8_t m_straightRed = 0;
  uint8_t m_straightGreen = 0;
  uint8_t m_straightBlue = 0;
  // Stored whole where an opaque paint covers a pixel completely.
  uint32_t m_opaqueFillPixel = 0;
  // Destination pixels equal to this are left alone by textured drawing.
  uint32_t m_textureMaskPixel = 0;
  Color m_glowColor;
  double m_glowWidth = 1.0;
  PointFP m_glowOffset;
  // Where the blurred glyph goes relative to the glyph.
  int32_t m_glowPixelOffsetX = 0;
  int32_t m_glowPixelOffsetY = 0;
  uint8_t m_glowRed = 0;
  uint8_t m_glowGreen = 0;
  uint8_t m_glowBlue = 0;
  uint32_t m_glowFillPixel = 0;
  bool m_glowIsWhite = false;
  // The bitmap known to be all 0 bytes, with the swap count of then.
  const VeldspireCore::Bitmap* m_clearBitmap = nullptr;
  uint64_t m_clearSwaps = 0;
  // With KeepHeldRows: for each row of the bitmap m_heldBitmap (at the swap
  // count m_heldSwaps) the columns outside which every byte is 0; a row
  // with first >= end is all 0.
  bool m_keepHeldRows = false;
  std::vector<THeldColumns> m_held;
  const VeldspireCore::Bitmap* m_heldBitmap = nullptr;
  uint64_t m_heldSwaps = 0;
};

}  // namespace VeldspireCore
