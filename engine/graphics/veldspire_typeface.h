// Typography objects: the source of a font (TypefaceData), the size and
// transform a typeface is used at (TypefaceInstance), font requests
// (FontSpec), typeface metrics, the abstract typeface, its resource and
// accessor, glyphs, and Font, a request bound to an engine that finds
// glyphs with fallback to other typefaces.
//
// Sizes, metrics and positions are in pixels with the y axis pointing down;
// glyph advances and extents are stored in ems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_label_codes.h"
#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_color.h"

struct FT_FaceRec_;

namespace VeldspireCore {

class Bitmap;
class CEngine;
class GraphicsContext;
class InputStream;
struct TextMetrics;
struct TextParam;

// Where a font's bytes come from: memory (data and length, with ownedData
// keeping an engine-made copy alive) or, when data is null, a stream.
struct TypefaceData {
  const uint8_t* data = nullptr;
  std::shared_ptr<std::vector<uint8_t>> ownedData;
  size_t length = 0;
  std::shared_ptr<InputStream> stream;

  // Reads a stream of at most KSmallFontLength bytes whole into ownedData
  // and releases the stream; longer streams stay as they are. Throws
  // KErrorIo for a negative stream length or a short read, leaving the
  // stream in place.
  void CopyIntoMemoryIfSmall();

  static constexpr int64_t KSmallFontLength = 65536;
};

// The size (pixels) and transform at which a typeface is used. The
// transform's linear part applies to outlines already scaled to the size;
// its translation, in pixels, moves the glyphs.
struct TypefaceInstance {
  double size = 12;
  AffineTransform transform;

  // Stores the size kept within 1..10000 and rounded to float precision,
  // and resets the transform to the identity.
  void SetToSize(double newSize);

  friend bool operator==(const TypefaceInstance& a, const TypefaceInstance& b) noexcept {
    return a.size == b.size && a.transform == b.transform;
  }
  friend bool operator!=(const TypefaceInstance& a, const TypefaceInstance& b) noexcept { return !(a == b); }
};

// The bits of a font style.
namespace FontStyleFlag {
constexpr uint32_t Bold = 1;
constexpr uint32_t Italic = 2;
constexpr uint32_t Serif = 4;
constexpr uint32_t Cursive = 8;
constexpr uint32_t Fantasy = 16;
constexpr uint32_t Monospace = 32;
}  // namespace FontStyleFlag

// Script bits of typefaces and font requests.
namespace ScriptBit {
constexpr uint32_t Latin = 0x1;
constexpr uint32_t Greek = 0x2;
constexpr uint32_t Cyrillic = 0x4;
constexpr uint32_t Armenian = 0x8;
constexpr uint32_t Hebrew = 0x10;
constexpr uint32_t Arabic = 0x20;
constexpr uint32_t Devanagari = 0x40;
constexpr uint32_t Bengali = 0x80;
constexpr uint32_t Gurmukhi = 0x100;
constexpr uint32_t Gujarati = 0x200;
constexpr uint32_t Oriya = 0x400;
constexpr uint32_t Tamil = 0x800;
constexpr uint32_t Telugu = 0x1000;
constexpr uint32_t Kannada = 0x2000;
constexpr uint32_t Malayalam = 0x4000;
constexpr uint32_t Sinhala = 0x8000;
constexpr uint32_t Thai = 0x10000;
constexpr uint32_t Lao = 0x20000;
constexpr uint32_t Tibetan = 0x40000;
constexpr uint32_t Myanmar = 0x80000;
constexpr uint32_t Georgian = 0x100000;
constexpr uint32_t Hangul = 0x200000;
constexpr uint32_t Ethiopic = 0x400000;
constexpr uint32_t Khmer = 0x800000;
constexpr uint32_t Mongolian = 0x1000000;
constexpr uint32_t Hiragana = 0x2000000;
constexpr uint32_t Katakana = 0x4000000;
constexpr uint32_t Bopomofo = 0x8000000;
constexpr uint32_t Han = 0x10000000;
constexpr uint32_t Other = 0x80000000;
}  // namespace ScriptBit

// A font request.
struct FontSpec {
  uint32_t style = 0;    // FontStyleFlag bits
  uint32_t scripts = 0;  // ScriptBit bits the typeface must cover; 0 for any
  String name;           // typeface name, compared whole ignoring case
  TypefaceInstance instance;
  Color color;  // alpha 0: the font has no colour of its own
};

// Which line of the text lies at the drawing position.
enum class TextBaseline : int32_t {
  Alphabetic = 0,
  Ideographic = 1,
  Hanging = 2,
  Mathematical = 3,
  Central = 4,
  Middle = 5,
  TextBeforeEdge = 6,
  TextAfterEdge = 7,
  CentralCaps = 8
};

// Typeface metrics at one instance, whole pixels from the baseline, y down
// (heights above the baseline are negative).
struct FontMetrics {
  int32_t pixelSize = 0;
  int32_t capHeight = 0;
  int32_t descent = 0;
  int32_t xHeight = 0;
  int32_t ascender = 0;
  int32_t descender = 0;

  // How far text moves down so that the named line, not the alphabetic
  // baseline, lies at the drawing position.
  double BaselineOffset(TextBaseline baseline) const noexcept;
};

class CGlyph;

// An abstract typeface, shared by its resource, fonts and glyphs.
class CTypeface {
 public:
  CTypeface() = default;
  CTypeface(const CTypeface&) = delete;
  CTypeface& operator=(const CTypeface&) = delete;
  virtual ~CTypeface() = default;

  // A new glyph for a character, or null when the typeface has none.
  virtual std::unique_ptr<CGlyph> Glyph(int code) = 0;
  virtual bool HasCharacter(int code) = 0;
  // Recomputes the metrics for the instance just stored.
  virtual void OnNewInstance() = 0;
  virtual int MemoryUsed() = 0;
  // Releases caches that can be rebuilt.
  virtual void ClearCachedData() = 0;
  // The FreeType face behind the typeface, or null.
  virtual FT_FaceRec_* FreeTypeFace() { return nullptr; }

  // Stores the instance and recomputes the metrics unless it is unchanged.
  void SetInstance(const TypefaceInstance& instance);
  // Marks the scripts whose test character the typeface has.
  void SetScripts();
  // The script bit of a character (ScriptBit::Other when unlisted).
  static uint32_t Script(uint32_t code) noexcept;

  FontMetrics metrics;
  uint32_t style = 0;
  uint32_t scripts = 0;
  String name;
  TypefaceInstance instance;
  int32_t id = 0;
};

// One loaded font source with its typefaces.
class CTypefaceResource {
 public:
  explicit CTypefaceResource(const TypefaceData& aData) : data(aData) {}
  CTypefaceResource(const CTypefaceResource&) = delete;
  CTypefaceResource& operator=(const CTypefaceResource&) = delete;
  virtual ~CTypefaceResource() = default;

  // Sets the typeface's scripts and appends it.
  void AddTypeface(std::unique_ptr<CTypeface> typeface);
  // Numbers the typefaces from next on, advancing next.
  void SetIds(int& next);
  int MemoryUsed() const;
  void ClearCachedData();

  TypefaceData data;
  std::vector<std::shared_ptr<CTypeface>> typefaces;
};

// A plug-in that turns font data of one kind into resources.
class CTypefaceAccessor {
 public:
  CTypefaceAccessor() = default;
  CTypefaceAccessor(const CTypefaceAccessor&) = delete;
  CTypefaceAccessor& operator=(const CTypefaceAccessor&) = delete;
  virtual ~CTypefaceAccessor() = default;

  // A new resource, or throws KErrorUnknownDataFormat when the data is not
  // of this accessor's kind.
  virtual std::unique_ptr<CTypefaceResource> NewTypefaceResource(const TypefaceData& data) = 0;
  virtual void ClearCachedData() = 0;
};

// An abstract glyph, shared by the engine's glyph cache and its users.
class CGlyph : public std::enable_shared_from_this<CGlyph> {
 public:
  CGlyph() = default;
  CGlyph(const CGlyph&) = delete;
  CGlyph& operator=(const CGlyph&) = delete;
  virtual ~CGlyph() = default;

  // Draws the glyph with its origin at (x, y) pixels when the context is
  // not null, and stores the pixel bounds of the drawn glyph in bounds when
  // that is not null. Returns 0 or the context's bitmap drawing status.
  virtual int Draw(GraphicsContext* context, const TypefaceInstance& instance, double x, double y,
                   Rect* bounds) const = 0;
  // The pixel bounds Draw gives for the glyph at (x, y), for measuring
  // text; a glyph may find them without rendering.
  virtual Rect Measure(const TypefaceInstance& instance, double x, double y) const {
    Rect bounds;
    Draw(nullptr, instance, x, y, &bounds);
    return bounds;
  }

  mutable std::shared_ptr<Bitmap> bitmap;  // the last rendering, if any
  float advance = 0;                       // ems
  float ascent = 0;                        // ems above the baseline
  float descent = 0;                       // ems below the baseline
  int32_t code = 0;
  std::shared_ptr<CTypeface> typeface;
};

// The key of a glyph lookup: a character and a typeface.
struct TGlyphKey {
  int32_t code = 0;
  std::shared_ptr<CTypeface> typeface;
};

// A FontSpec bound to an engine; the typefaces are chosen on first use.
class Font {
 public:
  Font() = default;
  Font(std::shared_ptr<CEngine> aEngine, const FontSpec& aSpec) : engine(std::move(aEngine)), spec(aSpec) {}

  // The metrics at the FontSpec's size and style; zeros without engine or typeface.
  const FontMetrics& Metrics();
  // The pixel size of Metrics().
  int Size() { return Metrics().pixelSize; }
  // The glyph for the key's code from the key's typeface, else from a
  // fallback typeface; empty when no typeface has it. The font's typeface
  // must be resolved and the key's typeface not empty.
  std::shared_ptr<CGlyph> Glyph(const TGlyphKey& key);
  // Whether every character of the text that needs a glyph has one.
  // Throws KErrorNullFont when no typeface can be found.
  bool CanDrawText(const MString& text);
  // Draws (or, without a context, measures) one line of text; see
  // veldspire_text.h.
  int DrawText(GraphicsContext* context, const MString& text, const Point2<double>& position, const TextParam& param,
               TextMetrics& metrics);

  // Chooses the typeface when it is not chosen yet; false when there is
  // none.
  bool ResolveTypeface();

  std::shared_ptr<CEngine> engine;
  FontSpec spec;
  std::shared_ptr<CTypeface> typeface;
  std::shared_ptr<CTypeface> fallbackTypeface;
};

// Whether a code unit is drawn as nothing: controls below U+0020, the
// format characters U+200B to U+200F and the label codes.
constexpr bool IsSkippedTextUnit(uint32_t c) noexcept {
  return c < 0x20 || (c >= 0x200B && c <= 0x200F) || IsLabelCode(c);
}

// The categories (control, format, unassigned) whose characters may lack a
// glyph without the text failing.
constexpr uint32_t KGlyphOptionalCategories = 0x26000000;

}  // namespace VeldspireCore
