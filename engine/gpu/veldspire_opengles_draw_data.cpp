// The tile draw data: the store's group records become draw groups, each
// appending its vertices to the tile's lists.
#include "gpu/veldspire_opengles_draw_data.h"

#include "geometry/veldspire_pen.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_paint.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

TTileVertexData::TTileVertexData() = default;
TTileVertexData::~TTileVertexData() = default;

// Looks at the source lists only; packed and offsets are derived from them and do not count.
bool TTileVertexData::Empty() const noexcept {
  return polygonPositions.empty() && linePositions.empty() && lineUvCodes.empty() && dashedLinePositions.empty() &&
         dashedLineDistances.empty() && polyhedronPositions.empty() && polyhedronColors.empty() &&
         hachurePositions.empty() && texturePositions.empty() && textureCornerCodes.empty() &&
         repeatingTexturePositions.empty() && bitmaps.empty();
}

namespace {

template <class T>
size_t VertexListBytes(const std::vector<T>& list) noexcept {
  return list.size() * sizeof(T);
}

}  // namespace

// Sums elements times element size, plus the pixel bytes of each bitmap that is present. The
// packed copy is left out, so the result is the same before and after Pack.
size_t TTileVertexData::Bytes() const noexcept {
  size_t bytes = VertexListBytes(polygonPositions) + VertexListBytes(linePositions) + VertexListBytes(lineUvCodes) +
                 VertexListBytes(dashedLinePositions) + VertexListBytes(dashedLineDistances) +
                 VertexListBytes(polyhedronPositions) + VertexListBytes(polyhedronColors) +
                 VertexListBytes(hachurePositions) + VertexListBytes(texturePositions) +
                 VertexListBytes(textureCornerCodes) + VertexListBytes(repeatingTexturePositions);
  for (const std::unique_ptr<Bitmap>& bitmap : bitmaps) {
    if (bitmap) bytes += bitmap->ByteCount();
  }
  return bytes;
}

namespace {

template <class T>
void PackVertexList(std::vector<uint8_t>& packed, size_t& offset, const std::vector<T>& list) {
  // Rounds the block up to a multiple of 4 and fills the gap with zeros: 6 bytes grow to 8, while
  // 8 stay 8. Without this, a list of floats could start at an unaligned offset after a list of
  // single bytes.
  packed.resize((packed.size() + 3) / 4 * 4);
  // Taken after the padding, so it is the list's true start. An empty list gets an offset too, the
  // same as that of the list packed after it.
  offset = packed.size();
  const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
  packed.insert(packed.end(), bytes, bytes + VertexListBytes(list));
}

}  // namespace

void TTileVertexData::Pack() {
  packed.clear();
  offsets.fill(0);
  if (Empty()) return;
  // An upper bound: each of the eleven lists needs at most 3 bytes of padding, and 4 are allowed
  // for each, so the appends below do not reallocate.
  packed.reserve(Bytes() + 4 * offsets.size());
  PackVertexList(packed, offsets[0], polygonPositions);
  PackVertexList(packed, offsets[1], linePositions);
  PackVertexList(packed, offsets[2], lineUvCodes);
  PackVertexList(packed, offsets[3], dashedLinePositions);
  PackVertexList(packed, offsets[4], dashedLineDistances);
  PackVertexList(packed, offsets[5], polyhedronPositions);
  PackVertexList(packed, offsets[6], polyhedronColors);
  PackVertexList(packed, offsets[7], hachurePositions);
  // The last three offsets then stay 0 from the fill above and do not point at any data.
  if (bitmaps.empty()) return;
  PackVertexList(packed, offsets[8], texturePositions);
  PackVertexList(packed, offsets[9], textureCornerCodes);
  PackVertexList(packed, offsets[10], repeatingTexturePositions);
}

// The style is copied, so a group can change its own, as line groups do for borders, without
// touching the store's record. The tile is held by reference and must outlive the group.
CDrawGroup::CDrawGroup(COpenGLESVectorTileDrawData& d, const TVectorObjectGroup& group) noexcept
    : data(d), key(group.key), layerGroup(group.layerGroup), style(group.style) {}

CDrawGroup::~CDrawGroup() = default;

namespace {

// One full period of the dash pattern, in pixels; an empty array gives 0.
double DrawDataDashTotal(const DashArray& dashes) {
  double total = 0;
  for (size_t i = 0; i < dashes.Size(); i++) total += dashes[i];
  return total;
}

bool DrawDataHasPattern(const PaintServer& server) {
  const Bitmap* texture = server.Texture();
  return texture && !texture->IsEmpty() && texture->Data();
}

}  // namespace

// The vertex lists are created before the body runs because the groups made there receive this
// tile and append to them. The order in which groups are added follows the store's records, and
// within one record the fill comes before its border and the line before its symbols.
COpenGLESVectorTileDrawData::COpenGLESVectorTileDrawData(const CVectorTileMapStore& store, const TTileShaders& shaders)
    : vertexData(std::make_unique<TempData>()), northAzimuth(store.NorthAzimuth()) {
  const double u = store.UnitsPerPixel();
  const double m = store.UnitsPerMetre();
  const double p = store.Style() ? store.Style()->pixelSize : 1.0;
  // Read once, so that all buildings of the tile get the same colour even if the GUI thread
  // replaces it meanwhile.
  const Color building = shaders.buildingColor ? shaders.buildingColor->Get() : Color(0xFF000000);
  for (const TVectorObjectGroup& group : store.Groups()) {
    const TVectorObjectStyle& style = group.style;
    // Alpha is the top byte, so a value up to 0xFFFFFF is fully transparent: 0x00FF0000 counts as
    // invisible, 0x01000000 does not. A group with both colours invisible is still kept when it
    // has symbols to place.
    if (style.color.Value() <= 0xFFFFFF && style.borderColor.Value() <= 0xFFFFFF && !style.repeatedSymbol &&
        !(style.flags & TVectorObjectStyle::KSymbolShapes))
      continue;
    switch (group.kind) {
      case TVectorObjectGroup::KLines:
        // Such a group yields only its shapes; neither the line nor a repeated symbol is added.
        if (style.flags & TVectorObjectStyle::KSymbolShapes) {
          groups.push_back(std::make_unique<CRepeatedPolygonDrawGroup>(*this, shaders.polygon, group));
          break;
        }
        if (style.dashArray) {
          groups.push_back(std::make_unique<CDashedLineDrawGroup>(*this, shaders.dashedLine, group, u,
                                                                  DrawDataDashTotal(*style.dashArray)));
        } else {
          groups.push_back(std::make_unique<CLineDrawGroup>(*this, shaders.line, group, u, p));
        }
        if (style.repeatedSymbol)
          groups.push_back(std::make_unique<CRepeatedPolygonDrawGroup>(*this, shaders.polygon, group));
        break;
      case TVectorObjectGroup::KPolygons:
        // Extrusion wins over every other style setting: no flat fill, pattern or border is added
        // for the group.
        if (style.flags & TVectorObjectStyle::KExtruded) {
          groups.push_back(std::make_unique<CPolyhedronDrawGroup>(*this, shaders.polygon, group, m, building));
          break;
        }
        // Hatching is tested before texture, and the plain fill is used only without a paint
        // server. A paint server that offers neither adds no fill, yet the border below is still
        // considered.
        if (style.paintServer && style.paintServer->HachureParam()) {
          groups.push_back(std::make_unique<CHachureDrawGroup>(*this, shaders.hachure, group));
        } else if (style.paintServer && style.paintServer->Texture()) {
          // A pattern without pixels gives no group: the shader divides by
          // its size.
          if (DrawDataHasPattern(*style.paintServer))
            groups.push_back(std::make_unique<CRepeatingTextureDrawGroup>(*this, shaders.repeatingTexture, group));
        } else if (!style.paintServer) {
          groups.push_back(std::make_unique<CPolygonDrawGroup>(*this, shaders.polygon, group));
        }
        // The border needs a width and an alpha of at least 1. It is built from the same polygon
        // group by the line classes, whose Build switches the style to that of the border.
        if (style.borderWidth > 0 && style.borderColor.Value() >= 0x1000000) {
          if (style.dashArray) {
            groups.push_back(std::make_unique<CDashedLineDrawGroup>(*this, shaders.dashedLine, group, u,
                                                                    DrawDataDashTotal(*style.dashArray)));
          } else {
            groups.push_back(std::make_unique<CLineDrawGroup>(*this, shaders.line, group, u, p));
          }
        }
        break;
      case TVectorObjectGroup::KTextures:
        // Exactly one of the two shaders is passed and the other is null, matching whether the
        // group's bitmaps carry a palette.
        if (group.palette) {
          groups.push_back(std::make_unique<CTextureDrawGroup>(*this, nullptr, shaders.colorTexture, group));
        } else {
          groups.push_back(std::make_unique<CTextureDrawGroup>(*this, shaders.alphaTexture, nullptr, group));
        }
        break;
      default:
        break;
    }
  }
  // Must come after the last group: packing copies the lists, so vertices appended later would be
  // missing from the block.
  vertexData->Pack();
}

// The destructor, which deletes the GL objects, is the OpenGL ES back
// end's (veldspire_opengles_draw_passes.cpp).

}  // namespace VeldspireCore
