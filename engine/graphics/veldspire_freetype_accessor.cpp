#include "graphics/veldspire_freetype_accessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_GLYPH_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "base/veldspire_stream.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

namespace {

// The Result of a FreeType error.
uint32_t FreeTypeError(FT_Error error) noexcept {
  switch (error) {
    case FT_Err_Ok:
      return KErrorNone;
    case FT_Err_Unknown_File_Format:
      return KErrorUnknownDataFormat;
    case FT_Err_Out_Of_Memory:
      return KErrorNoMemory;
    default:
      return KErrorGeneral;
  }
}

// The largest glyph bitmap rendered: a side of this many ems at the
// instance's size and transform plus the margin, and this many pixels.
constexpr double KGlyphSizeLimitInEms = 8;
constexpr double KGlyphSizeLimitMargin = 128;
constexpr double KGlyphAreaLimit = double(1 << 26);
// Glyphs are drawn at positions of smaller magnitude than this.
constexpr int32_t KGlyphPositionLimit = 1 << 30;
// Glyphs of more pixels than this that reach out of the window they are
// drawn into are rendered only where they meet it.
constexpr int64_t KPartialGlyphArea = 1 << 16;

// The rectangle moved by (dx, dy), each coordinate clamped to the 32-bit
// range.
Rect Moved(const Rect& r, int64_t dx, int64_t dy) {
  const auto at = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return Rect(at(r.minX + dx), at(r.minY + dy), at(r.maxX + dx), at(r.maxY + dy));
}

void ThrowIfError(FT_Error error) {
  if (error) throw Result(FreeTypeError(error));
}

// Opening a face: data too short for the header FreeType looks for ends in
// a stream error, and is no font either.
void ThrowIfOpenError(FT_Error error) {
  switch (error) {
    case FT_Err_Invalid_Stream_Seek:
    case FT_Err_Invalid_Stream_Skip:
    case FT_Err_Invalid_Stream_Read:
    case FT_Err_Invalid_Stream_Operation:
      throw Result(KErrorUnknownDataFormat);
    default:
      ThrowIfError(error);
  }
}

// Stream callbacks for fonts read through an InputStream.
unsigned long StreamRead(FT_Stream record, unsigned long offset, unsigned char* buffer, unsigned long count) {
  if (offset > record->size) return count == 0 ? 1 : 0;
  auto* stream = static_cast<InputStream*>(record->descriptor.pointer);
  try {
    stream->Seek(static_cast<int64_t>(offset));
    if (count == 0) return 0;
    size_t got = 0;
    stream->ReadBytes(buffer, count, got);
    return got;
  } catch (...) {
    // FreeType sees a failed seek or a short read.
    return count == 0 ? 1 : 0;
  }
}

void StreamClose(FT_Stream record) { delete record; }

// The face formats whose drivers the engine uses.
bool IsAcceptedFormat(FT_Face face) {
  const char* format = FT_Get_Font_Format(face);
  return format && (std::strcmp(format, "TrueType") == 0 || std::strcmp(format, "Type 1") == 0);
}

// Case-insensitive equality of ASCII text.
bool EqualsIgnoringCase(const char* a, const char* b) noexcept {
  for (; *a && *b; a++, b++) {
    char x = *a >= 'A' && *a <= 'Z' ? *a + 32 : *a;
    char y = *b >= 'A' && *b <= 'Z' ? *b + 32 : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The first named instance (1-based) whose coordinates are the axes'
// default design coordinates, or 0 when none is.
uint32_t DefaultNamedInstance(const FT_MM_Var& variations) noexcept {
  for (FT_UInt i = 0; i < variations.num_namedstyles; i++) {
    const FT_Fixed* coords = variations.namedstyle[i].coords;
    bool same = true;
    for (FT_UInt axis = 0; axis < variations.num_axis && same; axis++) {
      same = coords[axis] == variations.axis[axis].def;
    }
    if (same) return i + 1;
  }
  return 0;
}

FT_Fixed ToFixed(double value) { return static_cast<FT_Fixed>(std::lround(value * 65536.0)); }

}  // namespace

CFreeTypeAccessor::CFreeTypeAccessor() { ThrowIfError(FT_Init_FreeType(&m_library)); }

CFreeTypeAccessor::~CFreeTypeAccessor() { FT_Done_FreeType(m_library); }

std::unique_ptr<CTypefaceResource> CFreeTypeAccessor::NewTypefaceResource(const TypefaceData& data) {
  return std::make_unique<CFreeTypeResource>(data, m_library);
}

CFreeTypeResource::CFreeTypeResource(const TypefaceData& aData, FT_LibraryRec_* library) : CTypefaceResource(aData) {
  int faceCount = 0;
  for (int i = 0; i == 0 || i < faceCount; i++) {
    auto face = std::make_unique<CFreeTypeFace>(data, library, i, 0);
    faceCount = face->FaceCount();
    const int32_t instances = face->InstanceCount();
    const uint32_t defaultInstance = face->DefaultInstance();
    AddTypeface(std::move(face));
    for (int32_t j = 1; j < instances; j++) {
      if (static_cast<uint32_t>(j) == defaultInstance) continue;
      AddTypeface(std::make_unique<CFreeTypeFace>(data, library, i, j));
    }
  }
  if (faceCount == 0) throw Result(KErrorCorrupt);
}

CFreeTypeFace::CFreeTypeFace(const TypefaceData& data, FT_LibraryRec_* library, int faceIndex, int instanceIndex) {
  try {
    if (data.data) {
      ThrowIfOpenError(FT_New_Memory_Face(library, data.data, static_cast<FT_Long>(data.length), faceIndex, &m_face));
    } else {
      if (!data.stream) throw Result(KErrorUnknownDataFormat);
      const int64_t length = data.stream->StreamLength();
      if (length < 0) throw Result(KErrorIo);
      auto* record = new FT_StreamRec();
      record->size = static_cast<unsigned long>(length);
      record->descriptor.pointer = data.stream.get();
      record->read = StreamRead;
      record->close = StreamClose;
      FT_Open_Args args{};
      args.flags = FT_OPEN_STREAM;
      args.stream = record;
      // FreeType closes the stream, and so frees the record, also when
      // opening fails.
      ThrowIfOpenError(FT_Open_Face(library, &args, faceIndex, &m_face));
    }
    if (!IsAcceptedFormat(m_face)) throw Result(KErrorUnknownDataFormat);
    ThrowIfError(FT_Select_Charmap(m_face, FT_ENCODING_UNICODE));

    FT_MM_Var* variations = nullptr;
    if (FT_Get_MM_Var(m_face, &variations) == 0) {
      m_instanceCount = static_cast<int32_t>(variations->num_namedstyles) + 1;
      m_defaultInstance = DefaultNamedInstance(*variations);
      FT_Set_Named_Instance(m_face, static_cast<FT_UInt>(instanceIndex));
      FT_Done_MM_Var(library, variations);
    }

    if (m_face->style_flags & FT_STYLE_FLAG_BOLD) style |= FontStyleFlag::Bold;
    if (m_face->style_flags & FT_STYLE_FLAG_ITALIC) style |= FontStyleFlag::Italic;
    if (m_face->family_name) name = String(m_face->family_name);
    if (m_face->style_name) {
      String styleName(m_face->style_name);
      name.Append(Text(u" "));
      name.Append(styleName);
      const char* s = m_face->style_name;
      if (EqualsIgnoringCase(s, "bold")) {
        style |= FontStyleFlag::Bold;
      } else if (EqualsIgnoringCase(s, "italic") || EqualsIgnoringCase(s, "oblique")) {
        style |= FontStyleFlag::Italic;
      } else if (EqualsIgnoringCase(s, "bold italic") || EqualsIgnoringCase(s, "bold oblique")) {
        style |= FontStyleFlag::Bold | FontStyleFlag::Italic;
      }
    }
    if (FT_IS_SFNT(m_face)) {
      auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
      if (os2 && os2->version != 0xFFFF && os2->panose[0] == 2 && os2->panose[1] >= 2 && os2->panose[1] <= 10) {
        style |= FontStyleFlag::Serif;
      }
    }

    FT_Set_Pixel_Sizes(m_face, 0, 16);
    const double unit = m_face->units_per_EM ? 1.0 / m_face->units_per_EM : 0.0;
    auto loadMetrics = [this](FT_ULong character, FT_Glyph_Metrics& metrics) {
      const FT_UInt index = FT_Get_Char_Index(m_face, character);
      if (index == 0) return false;
      ThrowIfError(FT_Load_Glyph(m_face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP));
      metrics = m_face->glyph->metrics;
      return true;
    };
    FT_Glyph_Metrics metrics{};
    if (loadMetrics('H', metrics)) m_capHeightRatio = metrics.horiBearingY * unit;
    if (loadMetrics('x', metrics)) m_xHeightRatio = metrics.horiBearingY * unit;
    if (loadMetrics('p', metrics)) m_descentRatio = (metrics.horiBearingY - metrics.height) * unit;
    if (m_capHeightRatio == 0) m_capHeightRatio = 0.75;
    if (m_xHeightRatio == 0) m_xHeightRatio = 0.25;
    if (m_descentRatio == 0) m_descentRatio = -0.25;

    OnNewInstance();
  } catch (...) {
    Release();
    throw;
  }
}

CFreeTypeFace::~CFreeTypeFace() { Release(); }

void CFreeTypeFace::Release() noexcept {
  if (m_face) FT_Done_Face(m_face);
  m_face = nullptr;
  for (TOutlineCacheEntry& entry : m_outlineCache) {
    if (entry.glyph) FT_Done_Glyph(entry.glyph);
    entry.glyph = nullptr;
  }
}

int CFreeTypeFace::FaceCount() const noexcept { return m_face ? static_cast<int>(m_face->num_faces) : 0; }

bool CFreeTypeFace::HasCharacter(int code) {
  return FT_Get_Char_Index(m_face, static_cast<FT_ULong>(static_cast<uint32_t>(code))) != 0;
}

void CFreeTypeFace::OnNewInstance() {
  int64_t h = std::llround(64.0 * instance.size);
  h = (h + 16) & ~int64_t{31};
  const FT_Error error = FT_Set_Char_Size(m_face, static_cast<FT_F26Dot6>(h), static_cast<FT_F26Dot6>(h), 0, 0);
  const FT_Size_Metrics& size = m_face->size->metrics;
  metrics.pixelSize = size.y_ppem;
  metrics.capHeight = -static_cast<int32_t>(std::lround(m_capHeightRatio * metrics.pixelSize));
  metrics.descent = -static_cast<int32_t>(std::lround(m_descentRatio * metrics.pixelSize));
  metrics.xHeight = -static_cast<int32_t>(std::lround(m_xHeightRatio * metrics.pixelSize));
  metrics.ascender = static_cast<int32_t>(size.ascender / -64);
  metrics.descender = static_cast<int32_t>(size.descender / -64);
  ThrowIfError(error);
}

void CFreeTypeFace::ClearCachedData() {
  for (TOutlineCacheEntry& entry : m_outlineCache) {
    if (entry.glyph) FT_Done_Glyph(entry.glyph);
    entry.glyph = nullptr;
  }
}

std::unique_ptr<CGlyph> CFreeTypeFace::Glyph(int code) {
  TOutlineCacheEntry& entry = m_outlineCache[CacheIndex(code)];
  if (!entry.glyph || entry.code != code) {
    const FT_UInt index = FT_Get_Char_Index(m_face, static_cast<FT_ULong>(static_cast<uint32_t>(code)));
    if (index == 0) return nullptr;
    const FT_Error error = FT_Load_Glyph(m_face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP);
    if (error) {
      if (entry.glyph) FT_Done_Glyph(entry.glyph);
      entry = TOutlineCacheEntry{code, nullptr};
      ThrowIfError(error);
    }
    FT_Glyph loaded = nullptr;
    ThrowIfError(FT_Get_Glyph(m_face->glyph, &loaded));
    if (entry.glyph) FT_Done_Glyph(entry.glyph);
    entry = TOutlineCacheEntry{code, loaded};
  }
  FT_Glyph copy = nullptr;
  ThrowIfError(FT_Glyph_Copy(entry.glyph, &copy));
  return std::make_unique<CFreeTypeOutlineGlyph>(copy, m_face->units_per_EM);
}

CFreeTypeOutlineGlyph::CFreeTypeOutlineGlyph(FT_GlyphRec_* outline, int32_t unitsPerEm)
    : m_outline(outline), m_unitsPerEm(unitsPerEm) {
  const float unit = unitsPerEm ? 1.0f / static_cast<float>(unitsPerEm) : 0.0f;
  advance = static_cast<float>(outline->advance.x / 1024.0) * unit;
  if (outline->format == FT_GLYPH_FORMAT_OUTLINE) {
    const FT_Outline& points = reinterpret_cast<FT_OutlineGlyph>(outline)->outline;
    FT_BBox box;
    FT_Outline_Get_CBox(&points, &box);
    ascent = static_cast<float>(box.yMax) * unit;
    descent = -static_cast<float>(box.yMin) * unit;
    m_outlinePoints = points.n_points;
    m_outlineBox = {box.xMin, box.yMin, box.xMax, box.yMax};
  }
}

CFreeTypeOutlineGlyph::~CFreeTypeOutlineGlyph() {
  if (m_outline) FT_Done_Glyph(m_outline);
}

// Owns a FreeType glyph.
struct CFreeTypeOutlineGlyph::TGlyphHolder {
  FT_Glyph glyph = nullptr;
  TGlyphHolder() = default;
  TGlyphHolder(const TGlyphHolder&) = delete;
  TGlyphHolder& operator=(const TGlyphHolder&) = delete;
  ~TGlyphHolder() {
    if (glyph) FT_Done_Glyph(glyph);
  }
};

namespace {

// FreeType's matrix and offset that take an unscaled outline to 64ths of a
// pixel at the instance, offset by the fractions (FreeType's y up).
void OutlineTransform(const TypefaceInstance& instance, int32_t unitsPerEm, int xFraction, int yFraction,
                      FT_Matrix& matrix, FT_Vector& delta) {
  const double scale = 64.0 * instance.size / unitsPerEm;
  AffineTransform m(scale, 0, 0, scale, 0, 0);
  m.Concat(instance.transform);
  matrix.xx = ToFixed(m.a);
  matrix.xy = ToFixed(-m.c);
  matrix.yx = ToFixed(-m.b);
  matrix.yy = ToFixed(m.d);
  delta.x = xFraction + std::lround(64.0 * m.tx);
  delta.y = std::lround(-64.0 * m.ty) - yFraction;
}

// Refuses a glyph whose box in whole pixels (FreeType's y up) at the
// instance is far larger than the em square: it comes from a broken font
// (a tiny units-per-em, wild coordinates), and its bitmap could take
// gigabytes.
void RefuseOversized(const FT_BBox& box, const TypefaceInstance& instance) {
  const double em = instance.size * std::max(std::abs(instance.transform.a) + std::abs(instance.transform.c),
                                             std::abs(instance.transform.b) + std::abs(instance.transform.d));
  const double limit = KGlyphSizeLimitInEms * em + KGlyphSizeLimitMargin;
  const double boxWidth = double(box.xMax) - double(box.xMin);
  const double boxHeight = double(box.yMax) - double(box.yMin);
  if (boxWidth > limit || boxHeight > limit || boxWidth * boxHeight > KGlyphAreaLimit) throw Result(KErrorCorrupt);
}

// A pixel box of FreeType (y up) as a rectangle of rows running down,
// clamped to the reach of glyph positions.
Rect PixelRect(const FT_BBox& box) {
  const auto clamp = [](FT_Pos v) {
    return static_cast<int32_t>(std::clamp<FT_Pos>(v, -KGlyphPositionLimit, KGlyphPositionLimit));
  };
  return Rect(clamp(box.xMin), clamp(-box.yMax), clamp(box.xMax), clamp(-box.yMin));
}

}  // namespace

// A copy of the outline in 64ths of a pixel at the instance, offset by the
// fractions, into `holder`.
void CFreeTypeOutlineGlyph::TransformedCopy(const TypefaceInstance& instance, int xFraction, int yFraction,
                                            TGlyphHolder& holder) const {
  ThrowIfError(FT_Glyph_Copy(m_outline, &holder.glyph));
  FT_Matrix matrix;
  FT_Vector delta;
  OutlineTransform(instance, m_unitsPerEm, xFraction, yFraction, matrix, delta);
  ThrowIfError(FT_Glyph_Transform(holder.glyph, &matrix, delta.x || delta.y ? &delta : nullptr));
}

Rect CFreeTypeOutlineGlyph::PixelBox(const TGlyphHolder& holder) {
  FT_BBox box;
  FT_Glyph_Get_CBox(holder.glyph, FT_GLYPH_BBOX_PIXELS, &box);
  return PixelRect(box);
}

std::unique_ptr<Bitmap> CFreeTypeOutlineGlyph::ConvertGlyphToBitmap(const TypefaceInstance& instance, int xFraction,
                                                                    int yFraction, const Rect* window) const {
  TGlyphHolder holder;
  TransformedCopy(instance, xFraction, yFraction, holder);
  return RenderCopy(holder, instance, window);
}

std::unique_ptr<Bitmap> CFreeTypeOutlineGlyph::RenderCopy(TGlyphHolder& holder, const TypefaceInstance& instance,
                                                          const Rect* window) const {
  FT_Glyph& glyph = holder.glyph;
  FT_BBox box;
  FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
  RefuseOversized(box, instance);

  if (window && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Pixel rows run downwards, FreeType's y upwards.
    const Rect whole(static_cast<int32_t>(box.xMin), static_cast<int32_t>(-box.yMax), static_cast<int32_t>(box.xMax),
                     static_cast<int32_t>(-box.yMin));
    Rect area = whole;
    area.Intersection(*window);
    if (whole.Width() * whole.Height() > KPartialGlyphArea && area != whole) {
      m_bitmapBounds = whole;
      m_renderedArea = area;
      if (area.IsEmpty()) return nullptr;
      // The outline moved so that the area's bottom-left corner is
      // FreeType's origin, rendered into a bitmap of the area's size: the
      // rasterizer leaves out everything beyond the bitmap.
      FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
      FT_Outline_Translate(&outline, -FT_Pos(area.minX) * 64, FT_Pos(area.maxY) * 64);
      const int width = static_cast<int>(area.Width());
      const int rows = static_cast<int>(area.Height());
      auto result = std::make_unique<Bitmap>(BitmapType::KMono8Bit, width, rows);
      FT_Bitmap target{};
      target.width = static_cast<unsigned>(width);
      target.rows = static_cast<unsigned>(rows);
      target.pitch = result->RowBytes();
      target.buffer = result->Data();
      target.num_grays = 256;
      target.pixel_mode = FT_PIXEL_MODE_GRAY;
      ThrowIfError(FT_Outline_Get_Bitmap(glyph->library, &outline, &target));
      return result;
    }
  }
  ThrowIfError(FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1));

  const FT_BitmapGlyph bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
  const FT_Bitmap& source = bitmapGlyph->bitmap;
  const int width = static_cast<int>(source.width);
  const int rows = static_cast<int>(source.rows);
  m_bitmapBounds = Rect(bitmapGlyph->left, -bitmapGlyph->top, bitmapGlyph->left + width, -bitmapGlyph->top + rows);
  m_renderedArea = m_bitmapBounds;
  // A glyph with no pixels in either direction has no buffer to copy.
  if (width == 0 || rows == 0) return nullptr;

  const int pitch = source.pitch < 0 ? -source.pitch : source.pitch;
  auto result = std::make_unique<Bitmap>(BitmapType::KMono8Bit, width, rows, pitch);
  if (result->RowBytes() == source.pitch) {
    std::memcpy(result->Data(), source.buffer, static_cast<size_t>(pitch) * rows);
  } else {
    for (int y = 0; y < rows; y++) {
      std::memcpy(result->Row(y), source.buffer + static_cast<ptrdiff_t>(y) * source.pitch, width);
    }
  }
  return result;
}

Rect CFreeTypeOutlineGlyph::Measure(const TypefaceInstance& instance, double x, double y) const {
  if (!m_outline || m_outlinePoints < 0 || !(std::abs(x) < KGlyphPositionLimit && std::abs(y) < KGlyphPositionLimit)) {
    Rect bounds;
    Draw(nullptr, instance, x, y, &bounds);
    return bounds;
  }
  const int32_t ix = static_cast<int32_t>(std::floor(x));
  const int32_t iy = static_cast<int32_t>(std::floor(y));
  const int32_t fx = static_cast<int32_t>(std::floor(64.0 * x) - 64.0 * ix);
  const int32_t fy = static_cast<int32_t>(std::floor(64.0 * y) - 64.0 * iy);
  Rect box;
  bool found = false;
  for (const TRendering& kept : m_renderings) {
    if (kept.used && kept.xFraction == fx && kept.yFraction == fy && kept.instance == instance) {
      box = kept.bitmapBounds;
      found = true;
      break;
    }
  }
  if (!found) {
    FT_Matrix matrix;
    FT_Vector delta;
    OutlineTransform(instance, m_unitsPerEm, fx, fy, matrix, delta);
    if (matrix.xy != 0 || matrix.yx != 0) {
      // A turned or slanted outline's box is not that of its corners: it is
      // rendered.
      Rect bounds;
      Draw(nullptr, instance, x, y, &bounds);
      return bounds;
    }
    // FreeType renders an outline into its control box rounded out to whole
    // pixels. Scaling each point rounds monotonically, so the scaled box is
    // that of the unscaled outline's box scaled: no copy is transformed.
    FT_BBox pixels{0, 0, 0, 0};
    if (m_outlinePoints > 0) {
      const auto scaled = [](FT_Pos low, FT_Pos high, FT_Fixed factor, FT_Pos offset, FT_Pos& min, FT_Pos& max) {
        const FT_Pos a = FT_MulFix(low, factor) + offset, b = FT_MulFix(high, factor) + offset;
        min = std::min(a, b) >> 6;
        max = (std::max(a, b) + 63) >> 6;
      };
      scaled(m_outlineBox[0], m_outlineBox[2], matrix.xx, delta.x, pixels.xMin, pixels.xMax);
      scaled(m_outlineBox[1], m_outlineBox[3], matrix.yy, delta.y, pixels.yMin, pixels.yMax);
    }
    RefuseOversized(pixels, instance);
    box = PixelRect(pixels);
    // Kept as a box only: drawing at the same key renders into its place.
    m_renderings[m_nextRendering] = TRendering{instance, fx, fy, nullptr, box, Rect(), true, false, true};
    m_nextRendering = (m_nextRendering + 1) % KKeptRenderings;
  }
  const int64_t minX = int64_t(box.minX) + ix, maxX = int64_t(box.maxX) + ix;
  const int64_t minY = int64_t(box.minY) + iy, maxY = int64_t(box.maxY) + iy;
  if (std::min(minX, minY) < INT32_MIN || std::max(maxX, maxY) > INT32_MAX) return Rect();
  return Rect(int32_t(minX), int32_t(minY), int32_t(maxX), int32_t(maxY));
}

int CFreeTypeOutlineGlyph::Draw(GraphicsContext* context, const TypefaceInstance& instance, double x, double y,
                                Rect* bounds) const {
  if (!m_outline) {
    if (bounds) *bounds = m_bitmapBounds;
    return 0;
  }
  // A position beyond the reach of 32-bit pixel coordinates (or not a
  // number) can show nothing: the glyph is neither rendered nor drawn.
  if (!(std::abs(x) < KGlyphPositionLimit && std::abs(y) < KGlyphPositionLimit)) {
    if (bounds) *bounds = Rect();
    return 0;
  }
  const double fx64 = std::floor(64.0 * x);
  const double fy64 = std::floor(64.0 * y);
  const int32_t ix = static_cast<int32_t>(std::floor(x));
  const int32_t iy = static_cast<int32_t>(std::floor(y));
  const int32_t fx = static_cast<int32_t>(fx64 - 64.0 * ix);
  const int32_t fy = static_cast<int32_t>(fy64 - 64.0 * iy);
  // The clip relative to the glyph's whole-pixel origin, where the context
  // draws in pixels.
  const bool windowed = context && !context->TransformsPoints();
  Rect window;
  if (windowed) {
    window = Moved(context->Clip(), -int64_t(ix), -int64_t(iy));
  }
  // A rendering of part of the glyph serves while it holds all of the
  // glyph that shows.
  const auto covers = [windowed, &window](const Rect& whole, const Rect& area) {
    if (area == whole) return true;
    if (!windowed) return false;
    Rect shown = whole;
    shown.Intersection(window);
    return shown.IsEmpty() ||
           (area.minX <= shown.minX && area.minY <= shown.minY && area.maxX >= shown.maxX && area.maxY >= shown.maxY);
  };
  bool found = false;
  TRendering* boxOnly = nullptr;
  TRendering* measuredOnly = nullptr;
  for (size_t i = 0; !found && i < KKeptRenderings; i++) {
    TRendering& kept = m_renderings[i];
    if (!kept.used || kept.xFraction != fx || kept.yFraction != fy || kept.instance != instance) continue;
    if (!kept.rendered && kept.measured) {
      // Only measured: rendered whole now, as measuring once rendered it.
      measuredOnly = &kept;
      continue;
    }
    if (!kept.rendered) {
      // Known to lie wholly outside some clip: outside this one too, it is
      // again not rendered.
      const Rect placed = Moved(kept.bitmapBounds, ix, iy);
      if (windowed && !placed.Intersects(context->Clip())) {
        if (bounds) *bounds = placed;
        return 0;
      }
      boxOnly = &kept;
      continue;
    }
    if (covers(kept.bitmapBounds, kept.renderedArea)) {
      bitmap = kept.bitmap;
      m_bitmapBounds = kept.bitmapBounds;
      m_renderedArea = kept.renderedArea;
      found = true;
    }
  }
  if (!found && measuredOnly) {
    TGlyphHolder holder;
    TransformedCopy(instance, fx, fy, holder);
    bitmap = RenderCopy(holder, instance, nullptr);
    *measuredOnly = TRendering{instance, fx, fy, bitmap, m_bitmapBounds, m_renderedArea, true, true};
    found = true;
  }
  if (!found) {
    TGlyphHolder holder;
    TransformedCopy(instance, fx, fy, holder);
    // A glyph that lies wholly outside the context's clip is not rendered
    // (it may be large: text scaled up far beyond a small bitmap); its
    // bounds come from its outline.
    if (windowed) {
      const Rect box = PixelBox(holder);
      const Rect placed = Moved(box, ix, iy);
      if (!placed.Intersects(context->Clip())) {
        if (bounds) *bounds = placed;
        if (!boxOnly) {
          boxOnly = &m_renderings[m_nextRendering];
          m_nextRendering = (m_nextRendering + 1) % KKeptRenderings;
        }
        *boxOnly = TRendering{instance, fx, fy, nullptr, box, Rect(), true, false};
        return 0;
      }
    }
    bitmap = RenderCopy(holder, instance, windowed ? &window : nullptr);
    TRendering* kept = boxOnly;
    if (!kept) {
      kept = &m_renderings[m_nextRendering];
      m_nextRendering = (m_nextRendering + 1) % KKeptRenderings;
    }
    *kept = TRendering{instance, fx, fy, bitmap, m_bitmapBounds, m_renderedArea, true, true};
  }
  // Bounds moved out of the 32-bit range (a huge translation in the
  // instance) likewise show nothing.
  const int64_t minX = int64_t(m_bitmapBounds.minX) + ix, maxX = int64_t(m_bitmapBounds.maxX) + ix;
  const int64_t minY = int64_t(m_bitmapBounds.minY) + iy, maxY = int64_t(m_bitmapBounds.maxY) + iy;
  if (std::min(minX, minY) < INT32_MIN || std::max(maxX, maxY) > INT32_MAX) {
    if (bounds) *bounds = Rect();
    return 0;
  }
  if (bounds) *bounds = Rect(int32_t(minX), int32_t(minY), int32_t(maxX), int32_t(maxY));
  if (context && bitmap) {
    return static_cast<int>(
        context->DrawBitmap(*bitmap, Point(ix + m_renderedArea.minX, iy + m_renderedArea.minY)).Code());
  }
  return 0;
}

}  // namespace VeldspireCore
