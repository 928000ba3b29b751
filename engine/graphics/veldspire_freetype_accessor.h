// Typefaces through FreeType: the accessor owning a FreeType library, the
// resource holding one typeface per face and named instance of a font file,
// the face, and the outline glyph that renders itself into an 8-bit coverage
// bitmap at any size, transform and 1/64-pixel position.
//
// Only TrueType (single faces, collections, OpenType with TrueType
// outlines, variable fonts) and Type 1 fonts are read; other formats, such
// as OpenType with CFF outlines, are refused as unknown data.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/veldspire_rect.h"
#include "graphics/veldspire_typeface.h"

struct FT_LibraryRec_;
struct FT_GlyphRec_;

namespace VeldspireCore {

class CFreeTypeAccessor final : public CTypefaceAccessor {
 public:
  CFreeTypeAccessor();
  ~CFreeTypeAccessor() override;

  std::unique_ptr<CTypefaceResource> NewTypefaceResource(const TypefaceData& data) override;
  void ClearCachedData() override {}

 private:
  FT_LibraryRec_* m_library = nullptr;
};

class CFreeTypeResource final : public CTypefaceResource {
 public:
  // Opens every face of the data, each face's default design first, then
  // its other named instances. Throws KErrorCorrupt when the file has no
  // face, and passes on the errors of opening a face.
  CFreeTypeResource(const TypefaceData& data, FT_LibraryRec_* library);
};

class CFreeTypeFace final : public CTypeface {
 public:
  // Opens face faceIndex, named instance instanceIndex (0: the default
  // design).
  CFreeTypeFace(const TypefaceData& data, FT_LibraryRec_* library, int faceIndex, int instanceIndex);
  ~CFreeTypeFace() override;

  std::unique_ptr<CGlyph> Glyph(int code) override;
  bool HasCharacter(int code) override;
  void OnNewInstance() override;
  int MemoryUsed() override { return static_cast<int>(sizeof(*this)); }
  void ClearCachedData() override;
  FT_FaceRec_* FreeTypeFace() override { return m_face; }

  // The number of faces in the file, as this face reports it.
  int FaceCount() const noexcept;
  int32_t InstanceCount() const noexcept { return m_instanceCount; }
  uint32_t DefaultInstance() const noexcept { return m_defaultInstance; }
  double CapHeightRatio() const noexcept { return m_capHeightRatio; }
  double DescentRatio() const noexcept { return m_descentRatio; }
  double XHeightRatio() const noexcept { return m_xHeightRatio; }
  // The character whose outline the cache entry of a code holds, or -1.
  int32_t OutlineCacheCode(int code) const noexcept { return m_outlineCache[CacheIndex(code)].code; }

 private:
  struct TOutlineCacheEntry {
    int32_t code = -1;
    FT_GlyphRec_* glyph = nullptr;
  };
  static constexpr size_t KOutlineCacheSize = 256;
  static size_t CacheIndex(int code) noexcept { return static_cast<uint32_t>(code) % KOutlineCacheSize; }
  void Release() noexcept;

  FT_FaceRec_* m_face = nullptr;
  int32_t m_instanceCount = 0;
  uint32_t m_defaultInstance = 0;
  double m_capHeightRatio = 0;
  double m_descentRatio = 0;
  double m_xHeightRatio = 0;
  TOutlineCacheEntry m_outlineCache[KOutlineCacheSize];
};

class CFreeTypeOutlineGlyph final : public CGlyph {
 public:
  // Takes ownership of an unscaled outline glyph.
  CFreeTypeOutlineGlyph(FT_GlyphRec_* outline, int32_t unitsPerEm);
  ~CFreeTypeOutlineGlyph() override;

  // Draws a kept rendering of the instance at the sub-pixel position,
  // rendering it when none is kept (the last few are kept). A position of 2^30 pixels or more
  // (or not a number) draws nothing and gives empty bounds. A glyph wholly
  // outside the clip of a context that does not transform points is not
  // rendered: its bounds are those of its outline in whole pixels; a large
  // one partly outside is rendered only where it meets the clip.
  int Draw(GraphicsContext* context, const TypefaceInstance& instance, double x, double y, Rect* bounds) const override;
  // The bounds Draw gives, found from the outline without rendering it
  // unless the instance turns or slants the glyph; a kept rendering (or
  // box) of the key serves, and the box found is kept: drawn at its key,
  // the glyph is then rendered whole, as if measuring had rendered it.
  Rect Measure(const TypefaceInstance& instance, double x, double y) const override;
  // Renders the outline at the instance, offset by (xFraction, yFraction)
  // 64ths of a pixel; null for an empty glyph. Sets the bitmap bounds. A
  // glyph more than 8 ems (plus 128 pixels) wide or high at the instance,
  // or of more than 2^26 pixels, gives KErrorCorrupt. Given a window
  // (relative to the whole-pixel origin), a large glyph reaching out of it
  // is rendered only where it meets the window: text scaled far beyond the
  // bitmap it is drawn into costs only the pixels that show.
  std::unique_ptr<Bitmap> ConvertGlyphToBitmap(const TypefaceInstance& instance, int xFraction, int yFraction,
                                               const Rect* window = nullptr) const;

  // The bounds of the whole glyph at the cached rendering, relative to the
  // whole-pixel origin.
  const Rect& BitmapBounds() const noexcept { return m_bitmapBounds; }
  // The part of those bounds the cached bitmap covers.
  const Rect& RenderedArea() const noexcept { return m_renderedArea; }

 private:
  struct TGlyphHolder;
  // A copy of the outline in 64ths of a pixel at the instance, offset by
  // the fractions.
  void TransformedCopy(const TypefaceInstance& instance, int xFraction, int yFraction, TGlyphHolder& holder) const;
  // The pixel box of a transformed copy relative to the whole-pixel origin,
  // found without rendering.
  static Rect PixelBox(const TGlyphHolder& holder);
  // ConvertGlyphToBitmap of a transformed copy, which it may change.
  std::unique_ptr<Bitmap> RenderCopy(TGlyphHolder& holder, const TypefaceInstance& instance, const Rect* window) const;

  // A rendering kept for reuse: labels are measured and drawn, and the
  // same names drawn again, at a few sizes and sub-pixel positions.
  struct TRendering {
    TypefaceInstance instance;
    int32_t xFraction = 0;
    int32_t yFraction = 0;
    std::shared_ptr<Bitmap> bitmap;
    Rect bitmapBounds;
    Rect renderedArea;
    bool used = false;
    // False for a glyph only measured, or found wholly outside a clip, and
    // not rendered: bitmapBounds is then the outline's pixel box.
    bool rendered = false;
    // Only measured (not rendered): drawn, it is rendered whole.
    bool measured = false;
  };
  static constexpr size_t KKeptRenderings = 8;

  FT_GlyphRec_* m_outline = nullptr;
  int32_t m_unitsPerEm = 0;
  // The unscaled outline's point count (-1 for a glyph of another format)
  // and control box (x and y low, then high; FreeType's y up).
  int32_t m_outlinePoints = -1;
  std::array<long, 4> m_outlineBox{};
  // The renderings kept, replaced in turn; the fields below describe the
  // one drawn last.
  mutable std::array<TRendering, KKeptRenderings> m_renderings;
  mutable size_t m_nextRendering = 0;
  mutable Rect m_bitmapBounds;
  mutable Rect m_renderedArea;
};

}  // namespace VeldspireCore
