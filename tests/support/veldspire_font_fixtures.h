// Font fixtures: a fake typeface whose glyphs have fixed advances and
// boxes, so that layout results can be worked out by hand, an accessor that
// makes such typefaces, and the paths of Debian's test fonts.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "framework/veldspire_engine.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireTest {

// The shape of one fake glyph, in ems.
struct FakeGlyphShape {
  float advance = 0.5f;
  float ascent = 0.75f;
  float descent = 0.25f;
};

// A glyph that draws nothing and reports as bounds the box from its origin
// to its advance and from its ascent to its descent, at the instance's
// size, rounded outwards; an advance of 0 gives empty bounds.
class FakeGlyph final : public VeldspireCore::CGlyph {
 public:
  explicit FakeGlyph(const FakeGlyphShape& shape);
  int Draw(VeldspireCore::GraphicsContext* context, const VeldspireCore::TypefaceInstance& instance, double x, double y,
           VeldspireCore::Rect* bounds) const override;
  mutable int draws = 0;
  // The instance and origin of the last Draw.
  mutable VeldspireCore::TypefaceInstance lastInstance;
  mutable double lastX = 0;
  mutable double lastY = 0;
};

// A typeface holding the given characters; the metrics are those of the
// ratios below at the instance's size, rounded.
class FakeTypeface final : public VeldspireCore::CTypeface {
 public:
  FakeTypeface(const char* name, uint32_t style, std::map<int, FakeGlyphShape> glyphs);
  // Every character of a UTF-8 text, all with one shape.
  FakeTypeface(const char* name, uint32_t style, const char* characters, FakeGlyphShape shape = {});

  std::unique_ptr<VeldspireCore::CGlyph> Glyph(int code) override;
  bool HasCharacter(int code) override { return m_glyphs.count(code) != 0; }
  void OnNewInstance() override;
  int MemoryUsed() override { return 100; }
  void ClearCachedData() override { clears++; }

  int newInstanceCalls = 0;
  int glyphsMade = 0;
  int clears = 0;
  // Called with the code before each glyph is made; may throw, to stand
  // for a failure inside the typeface.
  std::function<void(int)> beforeGlyph;

 private:
  std::map<int, FakeGlyphShape> m_glyphs;
};

// Loads fake typefaces into an engine as one resource.
void LoadFakeTypefaces(VeldspireCore::CEngine& engine, std::vector<std::unique_ptr<FakeTypeface>> typefaces);

// An engine with one fake typeface "Fake" of the characters given, and the
// typeface itself.
std::shared_ptr<VeldspireCore::CEngine> EngineWithFakeTypeface(const char* characters, FakeGlyphShape shape = {});

// Paths of the fonts of Debian's font packages.
extern const char* const KDejaVuSans;
extern const char* const KDejaVuSansBoldOblique;
extern const char* const KDejaVuSerif;
extern const char* const KNimbusSansType1;
extern const char* const KDingbatsType1;
extern const char* const KNimbusSansCff;
extern const char* const KDroidFallback;

}  // namespace VeldspireTest

#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireTest {

// A context over an 8-bit coverage bitmap: glyph bitmaps are combined into
// it by taking the larger coverage; shapes are only recorded.
class CoverageContext final : public VeldspireCore::GraphicsContext {
 public:
  CoverageContext(std::shared_ptr<VeldspireCore::CEngine> engine, int width, int height);

  VeldspireCore::Result DrawBitmap(const VeldspireCore::BitmapView& bitmap,
                                   const VeldspireCore::Point& topLeft) override;
  VeldspireCore::Result DrawShape(const VeldspireCore::MPath& path) override;
  VeldspireCore::Result DrawTexture(const VeldspireCore::Texture&, const VeldspireCore::PointFP&,
                                    const VeldspireCore::AffineTransform&) override;
  void Clear() override;

  // The number of pixels with non-zero coverage inside a rectangle.
  int CoveredPixels(const VeldspireCore::Rect& rect) const;

  int bitmapsDrawn = 0;
  std::vector<VeldspireCore::Rect> shapeBoxes;    // control boxes of filled shapes, 64ths
  std::vector<VeldspireCore::Color> shapeColors;  // the paint colour of each
  VeldspireCore::Result nextStatus;               // returned by the next DrawBitmap
};

}  // namespace VeldspireTest
