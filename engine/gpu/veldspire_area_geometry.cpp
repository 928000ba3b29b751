// Area geometry: filled, hatched and patterned polygons, symbols repeated
// along lines, and the quads of map objects that carry bitmaps.
#include <algorithm>
#include <cmath>

#include "draw/veldspire_map_object_cache.h"
#include "draw/veldspire_map_store_clip.h"
#include "geometry/veldspire_outline.h"
#include "gpu/veldspire_logging_graphics_context.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_polygon_adder.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_paint.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// Tile coordinates run from -16384 to +16384 (64 a pixel); a recording
// context covers pixels 0 to 512, so paths are moved by half a tile on the
// way in and back on the way out.
constexpr int32_t KAreaHalfTile = 16384;

// Copies the source first, so the caller's path stays as it is, then shifts both axes by the same
// amount. With d = 16384 a point at -16384 lands on 0 and one at 16384 on 32768, which is 512
// pixels of 64 units.
void AreaGeometryMove(Outline& target, const MPath& source, int32_t d) {
  target = source;
  for (Contour& contour : target) {
    OutlinePoint* points = contour.OutlinePointData();
    for (size_t i = 0; i < contour.Points(); i++) {
      points[i].x += d;
      points[i].y += d;
    }
  }
}

// Visits the objects from first up to, but not including, end. The range is also held to the size
// of the vector, so a range reaching past it stops early, and a group without objects visits
// nothing.
template <typename F>
void AreaGeometryObjects(const TVectorObjectGroup& group, F&& f) {
  if (!group.objects) return;
  for (uint32_t i = group.first; i < group.end && i < group.objects->size(); i++) f(*(*group.objects)[i]);
}

}  // namespace

// Reverses the four bytes of each pixel in place, so 255, 10, 20, 30 becomes 30, 20, 10, 255. A
// group whose first byte, the alpha, is 0 keeps its bytes as they are.
void AbgrToRgba(Bitmap& bitmap) {
  uint8_t* data = bitmap.Data();
  if (!data || bitmap.RowBytes() <= 0) return;
  const size_t groups = bitmap.ByteCount() / 4;
  for (size_t i = 0; i < groups; i++) {
    uint8_t* p = data + i * 4;
    if (p[0] == 0) continue;
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
  }
}

// ---- plain and hatched polygons ----

TVertexRange CPolygonDrawGroup::Build(TTileVertexData& v, const TVectorObjectGroup& group) {
  TVertexRange range;
  // The array holds x and y in turn, so half its size is the index of the next vertex. The count
  // is taken the same way afterwards, which holds only while nothing else appends to this array in
  // between.
  range.first = v.polygonPositions.size() / 2;
  TPolygonAdder<int16_t> adder(v.polygonPositions);
  AreaGeometryObjects(group, [&](const MapObject& object) {
    // The group may also hold objects of other types; they add no vertices here.
    if (object.Type() == MapObjectType::Polygon) adder.AddPolygon(object, nullptr, false);
  });
  range.count = v.polygonPositions.size() / 2 - range.first;
  return range;
}

CPolygonDrawGroup::CPolygonDrawGroup(COpenGLESVectorTileDrawData& d, std::shared_ptr<CPolygonShader> s,
                                     const TVectorObjectGroup& group)
    : CDrawGroup(d, group), shader(std::move(s)), range(Build(*d.vertexData, group)) {}

TVertexRange CHachureDrawGroup::Build(TTileVertexData& v, const TVectorObjectGroup& group) {
  TVertexRange range;
  range.first = v.hachurePositions.size() / 2;
  TPolygonAdder<int16_t> adder(v.hachurePositions);
  AreaGeometryObjects(group, [&](const MapObject& object) {
    // Objects are told apart by their user data here, not by their type: those marked 2 are left
    // out of the hatching.
    if (object.UserData() != 2) adder.AddPolygon(object, nullptr, false);
  });
  range.count = v.hachurePositions.size() / 2 - range.first;
  return range;
}

CHachureDrawGroup::CHachureDrawGroup(COpenGLESVectorTileDrawData& d, std::shared_ptr<CHachureShader> s,
                                     const TVectorObjectGroup& group)
    : CDrawGroup(d, group), shader(std::move(s)), range(Build(*d.vertexData, group)) {}

// ---- repeated symbols ----

Color CRepeatedPolygonDrawGroup::BorderColor(const TVectorObjectStyle& style) noexcept {
  // Color(0) stands for "no separate border". It is returned when the symbols are already placed
  // as shapes, when the symbol is null or no path icon, and when border and fill share a colour,
  // since Build tells the two apart by colour alone.
  if (style.flags & TVectorObjectStyle::KSymbolShapes) return Color(0);
  const auto* icon = dynamic_cast<const CPathIcon*>(style.repeatedSymbol);
  if (!icon || !icon->HasBorder() || icon->BorderPaint().color == icon->FillPaint().color) return Color(0);
  return icon->BorderPaint().color;
}

// Fills and borders share one position array but are drawn in different colours, so each needs an
// unbroken range. The fills are written while the symbols are being drawn, and the borders are
// held back and appended after them.
TVertexRange CRepeatedPolygonDrawGroup::Build(TTileVertexData& v, const TVectorObjectGroup& group,
                                              TVertexRange* borders) {
  TVertexRange range;
  range.first = v.polygonPositions.size() / 2;
  const CIcon* symbol = group.style.repeatedSymbol;
  std::vector<Outline> borderShapes;
  if (group.style.flags & TVectorObjectStyle::KSymbolShapes) {
    // Symbols already placed: their shapes are the group's polygons.
    TPolygonAdder<int16_t> adder(v.polygonPositions);
    AreaGeometryObjects(group, [&](const MapObject& object) {
      if (object.Type() == MapObjectType::Polygon) adder.AddPolygon(object, nullptr, false);
    });
  } else if (symbol) {
    TPolygonAdder<int16_t> adder(v.polygonPositions);
    // A path symbol strokes its border in the border's paint after filling
    // its shape: the strokes drawn in that paint are kept apart, to be
    // drawn in the border colour.
    const Color borderColor = BorderColor(group.style);
    // The callback has to ask the context for its current paint, but it is handed over while that
    // context is still being constructed. It therefore goes through this pointer, which is set
    // just below, before anything is drawn.
    const GraphicsContext* recorder = nullptr;
    Outline shape;
    CLoggingGraphicsContext context(Rect(0, 0, 512, 512), [&](const MPath& drawn) {
      // An alpha of 0 means BorderColor found no border to separate; everything drawn then counts
      // as fill.
      if (borderColor.Alpha() != 0 && recorder && recorder->CurrentPaint().color == borderColor) {
        AreaGeometryMove(borderShapes.emplace_back(), drawn, -KAreaHalfTile);
        return;
      }
      // The outline is overwritten for each drawn path, which works because the adder is given it
      // at once. Border outlines wait until the end and so need an element each.
      AreaGeometryMove(shape, drawn, -KAreaHalfTile);
      adder.AddPolygon(shape, nullptr, false);
    });
    recorder = &context;
    Outline path;
    const bool oneWayOnly = group.style.flags & TVectorObjectStyle::KOneWayArrow;
    const CLineStartDistances* starts = group.lineStarts;
    for (uint32_t i = group.first; group.objects && i < group.end && i < group.objects->size(); i++) {
      const MapObject& object = *(*group.objects)[i];
      bool reverse = false;
      if (oneWayOnly) {
        const FeatureInfo info = object.FeatureInfo();
        // With one-way arrows, lines that are not one way get no symbols, and those one way
        // against their own direction are drawn reversed.
        if (!info.OneWay()) continue;
        reverse = info.OneWayBackward();
      }
      AreaGeometryMove(path, object, KAreaHalfTile);
      // Each cut piece places its copies where they fall along the whole
      // line; a line not cut keeps its spacing from contour to contour.
      // The copies of an offset line go contour by contour, as the software
      // painter draws offset lines. Copies reaching over the tile's edge are
      // kept: the neighbouring tile's piece does not draw them.
      const bool offsetLine = object.UserData() >= KPartOffsetLine;
      // Without a list of start distances, or when this object is not in it, the line counts as
      // not cut.
      const bool cut = starts && starts->Listed(i);
      if (!cut && !offsetLine) {
        // The whole path goes in with one call here, so the spacing can carry on from one contour
        // to the next; the loop below restarts it for each contour.
        symbol->DrawRepeated(context, nullptr, path, reverse, KIconAllowOutside, group.style.symbolInterval,
                             group.style.symbolColor);
        continue;
      }
      for (size_t c = 0; c < path.Contours(); c++) {
        // An uncut offset line starts each contour at 0. A cut one uses the distance listed for
        // that contour, and any other cut line its distance along the whole line. The test on cut
        // comes first because starts may be null when it is false.
        const double along = !cut ? 0 : offsetLine ? starts->Distance(i, c) : starts->LineDistance(i, c);
        symbol->DrawRepeated(context, nullptr, path.ContourByIndex(c), reverse, KIconAllowOutside,
                             group.style.symbolInterval, group.style.symbolColor, along);
      }
    }
  }
  // The fill range must be closed before the borders are appended below, or their vertices would
  // be drawn in the fill colour too.
  range.count = v.polygonPositions.size() / 2 - range.first;
  TVertexRange borderRange;
  borderRange.first = v.polygonPositions.size() / 2;
  TPolygonAdder<int16_t> borderAdder(v.polygonPositions);
  for (const Outline& border : borderShapes) borderAdder.AddPolygon(border, nullptr, false);
  borderRange.count = v.polygonPositions.size() / 2 - borderRange.first;
  if (borders) *borders = borderRange;
  return range;
}

CRepeatedPolygonDrawGroup::CRepeatedPolygonDrawGroup(COpenGLESVectorTileDrawData& d, std::shared_ptr<CPolygonShader> s,
                                                     const TVectorObjectGroup& group)
    : CDrawGroup(d, group), shader(std::move(s)) {
  // Called in the body, when borderRange is already constructed, so that no later initialisation
  // can overwrite what Build stores through the pointer.
  range = Build(*d.vertexData, group, &borderRange);
  key = group.key + 1;
}

// ---- patterns ----

bool CRepeatingTextureDrawGroup::Build(TTileVertexData& v, const TVectorObjectGroup& group, TGeometry& geometry) {
  const VeldspireCore::Bitmap* texture = group.style.paintServer ? group.style.paintServer->Texture() : nullptr;
  // Both early returns come before anything is stored, so a group without a usable pattern leaves
  // the geometry and the vertex data as they were.
  if (!texture || texture->IsEmpty() || !texture->Data()) return false;
  auto pattern = std::make_unique<VeldspireCore::Bitmap>(texture->UnPalettize());
  if (pattern->IsEmpty() || pattern->Type().BitsPerPixel() != 32) return false;
  AbgrToRgba(*pattern);
  const int alpha = group.style.color.Alpha();
  if (alpha != 255) {
    uint8_t* data = pattern->Data();
    // All four bytes are scaled, alpha included, as suits colours already multiplied by their
    // alpha. Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 =
    // 100.
    for (size_t i = 0; i < pattern->ByteCount(); i++) data[i] = static_cast<uint8_t>((data[i] * alpha + 127) / 255);
  }
  geometry.textureWidth = static_cast<float>(pattern->Width());
  geometry.textureHeight = static_cast<float>(pattern->Height());
  // Taken before the push, so it is the index the pattern is about to get.
  geometry.textureIndex = v.bitmaps.size();
  v.bitmaps.push_back(std::move(pattern));

  geometry.range.first = v.repeatingTexturePositions.size() / 2;
  TPolygonAdder<int16_t> adder(v.repeatingTexturePositions);
  AreaGeometryObjects(group, [&](const MapObject& object) {
    if (object.UserData() != 2) adder.AddPolygon(object, nullptr, false);
  });
  geometry.range.count = v.repeatingTexturePositions.size() / 2 - geometry.range.first;
  return true;
}

CRepeatingTextureDrawGroup::CRepeatingTextureDrawGroup(COpenGLESVectorTileDrawData& d,
                                                       std::shared_ptr<CRepeatingTextureShader> s,
                                                       const TVectorObjectGroup& group)
    : CDrawGroup(d, group), shader(std::move(s)) {
  Build(*d.vertexData, group, geometry);
}

// ---- bitmaps ----

void CTextureDrawGroup::AddRect(TTileVertexData& v, const Rect& r) {
  // The third number is the corner code: bit 0 is set at the right edge and bit 1 at the maximum
  // y, so 3 is the corner with both. The six entries form two triangles that share the diagonal
  // from code 0 to code 3.
  const int32_t corners[6][3] = {{r.minX, r.minY, 0}, {r.maxX, r.maxY, 3}, {r.minX, r.maxY, 2},
                                 {r.minX, r.minY, 0}, {r.maxX, r.minY, 1}, {r.maxX, r.maxY, 3}};
  for (const auto& c : corners) {
    v.texturePositions.push_back(TileVertexCoordinate(c[0]));
    v.texturePositions.push_back(TileVertexCoordinate(c[1]));
    v.textureCornerCodes.push_back(static_cast<int8_t>(c[2]));
  }
}

namespace {

// Every pixel made opaque in red, green, blue, alpha order; a transparent
// pixel takes the colour of its right-hand or lower neighbour when that is
// not transparent, so that filtering at the edges of the coloured area
// shows no dark fringe.
void TextureGeometryOpaque(VeldspireCore::Bitmap& bitmap) {
  const uint32_t w = bitmap.Width();
  const uint32_t h = bitmap.Height();
  for (uint32_t y = 0; y < h; y++) {
    uint8_t* row = bitmap.Row(y);
    for (uint32_t x = 0; x < w; x++) {
      // Pixels come in as alpha, blue, green, red. The scan goes right and down, so the neighbours
      // it looks at have not been rewritten yet and still hold their alpha in byte 0.
      uint8_t* p = row + x * 4;
      const uint8_t* source = nullptr;
      if (p[0] != 0) {
        source = p;
      } else if (x + 1 < w && p[4] != 0) {
        source = p + 4;
      } else if (y + 1 < h && bitmap.Row(y + 1)[x * 4] != 0) {
        source = bitmap.Row(y + 1) + x * 4;
      }
      // A transparent pixel with no coloured neighbour to the right or below keeps its bytes.
      if (!source) continue;
      // The source may be the pixel itself, so its colours are read out before the first byte is
      // overwritten.
      const uint8_t red = source[3];
      const uint8_t green = source[2];
      const uint8_t blue = source[1];
      p[0] = red;
      p[1] = green;
      p[2] = blue;
      p[3] = 255;
    }
  }
}

}  // namespace

TVertexRange CTextureDrawGroup::Build(TTileVertexData& v, const TVectorObjectGroup& group, bool palette) {
  TVertexRange range;
  range.first = v.bitmaps.size();
  AreaGeometryObjects(group, [&](const MapObject& object) {
    const BitmapView* bitmap = object.Bitmap();
    if (!bitmap || bitmap->IsEmpty() || !bitmap->Data() || bitmap->Type().BitsPerPixel() != 8) return;
    // Each call takes one kind of bitmap, with or without a palette, and passes over the other.
    if ((bitmap->PalettePtr() != nullptr) != palette) return;
    const Rect box = object.CBox();
    const double width = static_cast<double>(box.maxX) - box.minX;
    const double height = static_cast<double>(box.maxY) - box.minY;
    if (!(width > 0) || !(height > 0)) return;
    Rect cut = box;
    double left = 0, right = 0, bottom = 0, top = 0;
    // The part beyond the edge is kept as a fraction of the box, to cut the bitmap alike. A box
    // from -24576 to 8192 is 32768 wide and loses 8192, or 0.25, so a bitmap 256 pixels wide
    // starts at column 64.
    if (box.minX < -KAreaHalfTile) {
      left = (-KAreaHalfTile - static_cast<double>(box.minX)) / width;
      cut.minX = -KAreaHalfTile;
    }
    if (box.maxX > KAreaHalfTile) {
      right = (static_cast<double>(box.maxX) - KAreaHalfTile) / width;
      cut.maxX = KAreaHalfTile;
    }
    if (box.minY < -KAreaHalfTile) {
      bottom = (-KAreaHalfTile - static_cast<double>(box.minY)) / height;
      cut.minY = -KAreaHalfTile;
    }
    if (box.maxY > KAreaHalfTile) {
      top = (static_cast<double>(box.maxY) - KAreaHalfTile) / height;
      cut.maxY = KAreaHalfTile;
    }
    // A box wholly outside the tile ends up inverted or empty: one from 20000 to 30000 is cut to a
    // maximum of 16384, below its minimum.
    if (cut.minX >= cut.maxX || cut.minY >= cut.maxY) return;
    const double bw = bitmap->Width();
    const double bh = bitmap->Height();
    const Rect pixels(static_cast<int32_t>(std::round(left * bw)), static_cast<int32_t>(std::round(bottom * bh)),
                      static_cast<int32_t>(std::round((1 - right) * bw)),
                      static_cast<int32_t>(std::round((1 - top) * bh)));
    // Rounding can leave no whole pixel. With 4 columns and 0.9 cut off on the left, the start is
    // 3.6, rounded to 4, which is already the end.
    if (pixels.minX >= pixels.maxX || pixels.minY >= pixels.maxY) return;
    auto part = std::make_unique<VeldspireCore::Bitmap>(bitmap->Clip(pixels));
    if (part->IsEmpty()) return;
    if (palette) {
      *part = part->UnPalettize();
      if (part->Type().BitsPerPixel() != 32) return;
      TextureGeometryOpaque(*part);
    }
    // Bitmap and quad are added together, after the last check that can drop the object, so the
    // n-th bitmap of the range belongs to the n-th quad of the group.
    v.bitmaps.push_back(std::move(part));
    AddRect(v, cut);
  });
  range.count = v.bitmaps.size() - range.first;
  return range;
}

CTextureDrawGroup::CTextureDrawGroup(COpenGLESVectorTileDrawData& d, std::shared_ptr<CAlphaTextureShader> a,
                                     std::shared_ptr<CColorTextureShader> c, const TVectorObjectGroup& group)
    : CDrawGroup(d, group), alphaShader(std::move(a)), colorShader(std::move(c)) {
  // The shader that is set decides which bitmaps are taken; without either
  // (no back end) the record's palette flag does.
  const bool palette = colorShader ? true : (alphaShader ? false : group.palette);
  // A quad is six vertices of two values, hence 12. It is counted apart from the bitmaps because
  // patterns add bitmaps without quads, and it must be read before Build appends the group's own.
  firstQuad = d.vertexData->texturePositions.size() / 12;
  const TVertexRange range = Build(*d.vertexData, group, palette);
  firstTexture = range.first;
  endTexture = range.first + range.count;
}

}  // namespace VeldspireCore
