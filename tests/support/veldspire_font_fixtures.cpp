/*
 * Stands in for real fonts and a real drawing surface in text tests. Fake typefaces reach an
 * engine through an accessor that gives them up on its first request, which LoadFakeTypefaces
 * triggers by loading dummy bytes straight after registering it. The glyphs and typefaces count
 * their calls, and the coverage context collects bitmaps in an 8-bit target and notes the shapes
 * it is given, so that a test can check both the results and the calls made.
 */
#include "support/veldspire_font_fixtures.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"

using namespace VeldspireCore;

namespace VeldspireTest {

// A const at namespace scope is private to its source file by default; the extern declarations in
// the header are what let other files link to these.
const char* const KDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const KDejaVuSansBoldOblique = "/usr/share/fonts/truetype/dejavu/DejaVuSans-BoldOblique.ttf";
const char* const KDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
const char* const KNimbusSansType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* const KDingbatsType1 = "/usr/share/fonts/type1/urw-base35/D050000L.t1";
const char* const KNimbusSansCff = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* const KDroidFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

FakeGlyph::FakeGlyph(const FakeGlyphShape& shape) {
  advance = shape.advance;
  ascent = shape.ascent;
  descent = shape.descent;
}

int FakeGlyph::Draw(GraphicsContext*, const TypefaceInstance& instance, double x, double y, Rect* bounds) const {
  draws++;
  lastInstance = instance;
  lastX = x;
  lastY = y;
  // Here y grows downwards, so the ascent is subtracted. The default shape at size 10 with its
  // origin at (0, 20) spans x 0 to 5 and y 12.5 to 22.5, reported as 12 to 23.
  if (bounds) {
    if (advance == 0) {
      *bounds = Rect();
    } else {
      *bounds = Rect(static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y - ascent * instance.size)),
                     static_cast<int32_t>(std::ceil(x + advance * instance.size)),
                     static_cast<int32_t>(std::ceil(y + descent * instance.size)));
    }
  }
  return 0;
}

FakeTypeface::FakeTypeface(const char* aName, uint32_t aStyle, std::map<int, FakeGlyphShape> glyphs)
    : m_glyphs(std::move(glyphs)) {
  name = String(aName);
  style = aStyle;
  // Fills the metrics for the initial instance, so newInstanceCalls is already 1 when a test first
  // sees the typeface.
  OnNewInstance();
}

FakeTypeface::FakeTypeface(const char* aName, uint32_t aStyle, const char* characters, FakeGlyphShape shape) {
  name = String(aName);
  style = aStyle;
  String text(characters);
  for (size_t i = 0; i < text.Length(); i++) m_glyphs[text[i]] = shape;
  OnNewInstance();
}

std::unique_ptr<CGlyph> FakeTypeface::Glyph(int code) {
  // Runs before the lookup, so the hook also sees codes the typeface lacks, whereas glyphsMade
  // counts only glyphs returned. If the hook throws, no glyph is made or counted.
  if (beforeGlyph) beforeGlyph(code);
  auto found = m_glyphs.find(code);
  if (found == m_glyphs.end()) return nullptr;
  glyphsMade++;
  return std::make_unique<FakeGlyph>(found->second);
}

void FakeTypeface::OnNewInstance() {
  newInstanceCalls++;
  const double size = instance.size;
  // Heights above the baseline are negative and depths below it positive: size 20 gives capHeight
  // -14, xHeight -10, ascender -18, descent 4 and descender 5.
  metrics.pixelSize = static_cast<int32_t>(std::lround(size));
  metrics.capHeight = -static_cast<int32_t>(std::lround(0.7 * size));
  metrics.descent = static_cast<int32_t>(std::lround(0.2 * size));
  metrics.xHeight = -static_cast<int32_t>(std::lround(0.5 * size));
  metrics.ascender = -static_cast<int32_t>(std::lround(0.9 * size));
  metrics.descender = static_cast<int32_t>(std::lround(0.25 * size));
}

namespace {

// An accessor that hands out prepared typefaces once.
class FakeAccessor final : public CTypefaceAccessor {
 public:
  explicit FakeAccessor(std::vector<std::unique_ptr<FakeTypeface>> typefaces) : m_typefaces(std::move(typefaces)) {}
  std::unique_ptr<CTypefaceResource> NewTypefaceResource(const TypefaceData& data) override {
    // Reached on a second request, or when the list was empty from the start.
    if (m_typefaces.empty()) throw Result(KErrorUnknownDataFormat);
    auto resource = std::make_unique<CTypefaceResource>(data);
    for (auto& typeface : m_typefaces) resource->AddTypeface(std::move(typeface));
    // The moves above leave null pointers behind; without this a later request would add those to
    // a resource instead of throwing.
    m_typefaces.clear();
    return resource;
  }
  void ClearCachedData() override {}

 private:
  std::vector<std::unique_ptr<FakeTypeface>> m_typefaces;
};

}  // namespace

void LoadFakeTypefaces(CEngine& engine, std::vector<std::unique_ptr<FakeTypeface>> typefaces) {
  // Has to come before the load below, which needs this accessor in place to turn the dummy bytes
  // into the fake typefaces.
  engine.LoadTypefaceAccessor(std::make_unique<FakeAccessor>(std::move(typefaces)));
  // Bytes of no font format, so that a FreeType accessor loaded before
  // passes them over (FreeType takes fewer than 128 bytes for a damaged
  // font, not for an unknown format).
  static const uint8_t KNoFont[256] = {};
  engine.LoadTypefaceResource(KNoFont, sizeof KNoFont, false);
}

std::shared_ptr<CEngine> EngineWithFakeTypeface(const char* characters, FakeGlyphShape shape) {
  auto engine = std::make_shared<CEngine>();
  std::vector<std::unique_ptr<FakeTypeface>> typefaces;
  // Added by push_back because an initializer list copies its elements, which a unique_ptr does
  // not allow.
  typefaces.push_back(std::make_unique<FakeTypeface>("Fake", 0, characters, shape));
  LoadFakeTypefaces(*engine, std::move(typefaces));
  return engine;
}

}  // namespace VeldspireTest

namespace VeldspireTest {

CoverageContext::CoverageContext(std::shared_ptr<CEngine> engine, int width, int height)
    : GraphicsContext(std::move(engine), Rect(0, 0, width, height),
                      std::make_unique<VeldspireCore::Bitmap>(BitmapType::KMono8Bit, width, height)) {}

Result CoverageContext::DrawBitmap(const BitmapView& source, const Point& topLeft) {
  bitmapsDrawn++;
  // A status set by the test is used up by one call: that call draws nothing but is still counted
  // in bitmapsDrawn, and the next one draws normally.
  if (nextStatus.Code()) {
    const Result status = nextStatus;
    nextStatus = Result();
    return status;
  }
  VeldspireCore::Bitmap& target = *Bitmap();
  for (uint32_t y = 0; y < source.Height(); y++) {
    // Worked out in 64 bits so that adding the row to a large offset cannot overflow; rows and
    // columns outside the target are skipped.
    const int64_t ty = topLeft.y + static_cast<int64_t>(y);
    if (ty < 0 || ty >= target.Height()) continue;
    for (uint32_t x = 0; x < source.Width(); x++) {
      const int64_t tx = topLeft.x + static_cast<int64_t>(x);
      if (tx < 0 || tx >= target.Width()) continue;
      uint8_t& pixel = target.Row(static_cast<uint32_t>(ty))[tx];
      // Taking the maximum makes the result independent of drawing order: 100 and 180 on one pixel
      // leave 180 either way.
      pixel = std::max(pixel, source.Row(y)[x]);
    }
  }
  return Result();
}

Result CoverageContext::DrawShape(const MPath& path) {
  // Both lists grow together, so one index finds a shape's box and its colour.
  shapeBoxes.push_back(path.CBox());
  shapeColors.push_back(CurrentPaint().color);
  return Result();
}

Result CoverageContext::DrawTexture(const Texture&, const PointFP&, const AffineTransform&) {
  return Result(KErrorUnimplemented);
}

void CoverageContext::Clear() {
  VeldspireCore::Bitmap& target = *Bitmap();
  std::fill(target.Data(), target.Data() + target.ByteCount(), 0);
}

int CoverageContext::CoveredPixels(const Rect& rect) const {
  // The cast is only there to call Bitmap() from a const method; the pixels are just read.
  const VeldspireCore::Bitmap& target = *const_cast<CoverageContext*>(this)->Bitmap();
  int count = 0;
  // Clipped to the target, with the maximum edges left out: minX 2 and maxX 5 cover columns 2, 3
  // and 4. An empty or inverted rectangle counts 0.
  for (int32_t y = std::max(rect.minY, 0); y < std::min<int64_t>(rect.maxY, target.Height()); y++) {
    for (int32_t x = std::max(rect.minX, 0); x < std::min<int64_t>(rect.maxX, target.Width()); x++) {
      count += target.Row(static_cast<uint32_t>(y))[x] != 0;
    }
  }
  return count;
}

}  // namespace VeldspireTest
