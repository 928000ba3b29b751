/*
 * Loads the map objects of one tile, brings them into tile coordinates and cuts their lists into
 * groups that can each be drawn with a single style. The constructor does this in a fixed order:
 * load, flatten, clip, project, then group. MakeGroups walks the style layers stratum by stratum,
 * and MakeLayerGroups splits the lists of each object style into runs. Groups point into the map
 * store and the style without owning them, so they must not outlive either. Their 64-bit keys sort
 * numerically into drawing order.
 */
#include "gpu/veldspire_vector_tile_map_store.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_arithmetic.h"
#include "draw/veldspire_map_store_clip.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_map_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_paint.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

// Key fields, lowest first: object-style index, style-layer index, level
// + 8, stratum key.
constexpr unsigned KTileKeyStyleBits = 22;
constexpr unsigned KTileKeyLayerBits = 22;
// 22 + 22 = 44: the level field takes bits 44 to 47 and the stratum bits 48 to 63, so the four
// fields fill the 64 bits exactly and none can be widened alone.
constexpr unsigned KTileKeyLevelShift = KTileKeyStyleBits + KTileKeyLayerBits;
constexpr unsigned KTileKeyStratumShift = KTileKeyLevelShift + 4;
// All ones is kept for extruded groups; VectorTileGroupKey limits ordinary strata to 0xFFFE so
// that none is mistaken for one.
constexpr uint64_t KTileKeyStratumMax = 0xFFFF;

const String& TileStoreColorKey() {
  static const String key("_color");
  return key;
}
const String& TileStoreBorderColorKey() {
  static const String key("_border_color");
  return key;
}
const String& TileStoreTopKey() {
  static const String key("_t");
  return key;
}

// The attribute parsed as a colour, or the fallback when absent or empty.
Color TileStoreAttributeColor(const MapObject& object, const String& key, Color fallback) {
  const Text value = object.StringAttributes().Attribute(key);
  if (value.Length() == 0) return fallback;
  return Color(static_cast<const MString&>(value));
}

// The n-th highlight of a line style (0 the first), or null.
const TLineStyle* TileStoreHighlight(const TLineStyle& line, int64_t n) {
  const THighlightStyle* highlight = line.highlights.get();
  for (int64_t i = 0; highlight && i < n; i++) highlight = highlight->next.get();
  return highlight;
}

// The style of the lines made from a line's end symbols, a bridge's sides
// or its shadow: the symbol's border, the bridge's border, the shadow; of
// the shapes of end symbols: their fill; false when nothing of it is to be
// drawn.
bool TileStoreLinePartStyle(const TObjectStyle& objectStyle, const TLineStyle& line, int64_t part,
                            TVectorObjectStyle& style) {
  // The style is written to before it is known whether anything is drawn, so after false the
  // caller has to drop the whole group.
  style.roundEnds = 1;
  if (part == KPartBridgeShadow) {
    style.width = float(objectStyle.bridge.shadowWidth);
    style.color = objectStyle.bridge.shadow.color;
    style.roundEnds = 0;
    style.flags |= TVectorObjectStyle::KBeforeLines;
    return style.width > 0;
  }
  if (part == KPartBridgeSide) {
    style.width = float(objectStyle.bridge.bridgeBorderWidth);
    style.color = objectStyle.bridge.border.color;
    style.flags |= TVectorObjectStyle::KBeforeLines;
    return style.width > 0;
  }
  const bool atStart = part == KPartStartSymbol || part == KPartStartSymbolFill;
  // Border and fill are read from path icons alone; a missing symbol or another kind of icon casts
  // to null and its run is dropped.
  const auto* icon = dynamic_cast<const CPathIcon*>((atStart ? line.startSymbol : line.endSymbol).get());
  if (!icon) return false;
  if (part == KPartStartSymbolFill || part == KPartEndSymbolFill) {
    style.color = Color(0);
    style.symbolColor = icon->FillPaint().color;
    style.flags |= TVectorObjectStyle::KSymbolShapes;
    return style.symbolColor.Alpha() != 0;
  }
  if (!icon->HasBorder()) return false;
  style.width = float(icon->BorderWidth());
  style.color = icon->BorderPaint().color;
  return true;
}

}  // namespace

// Each value is limited to its field before it is shifted, so an oversized one shares the top
// value instead of spilling upwards. Stratum key 1, level 0, layer 3 and style 2 give (1 << 48) |
// (8 << 44) | (3 << 22) | 2.
uint64_t VectorTileGroupKey(uint32_t stratumKey, int32_t level, uint64_t layerIndex,
                            uint64_t objectStyleIndex) noexcept {
  // Serves both index fields, which is right only while KTileKeyStyleBits equals
  // KTileKeyLayerBits.
  const uint64_t fieldMax = (uint64_t(1) << KTileKeyStyleBits) - 1;
  const uint64_t stratum = std::min<uint64_t>(stratumKey, KTileKeyStratumMax - 1);
  // The offset keeps negative levels below zero in an unsigned field: -8 becomes 0, 0 becomes 8
  // and 7 becomes 15.
  const uint64_t levelField = uint64_t(std::clamp(level, -8, 7) + 8);
  return (stratum << KTileKeyStratumShift) | (levelField << KTileKeyLevelShift) |
         (std::min(layerIndex, fieldMax) << KTileKeyStyleBits) | std::min(objectStyleIndex, fieldMax);
}

// Only the stratum bits are overwritten, so extruded groups still sort among themselves by level,
// layer and style.
uint64_t VectorTileExtrudedKey(uint64_t key) noexcept { return key | (KTileKeyStratumMax << KTileKeyStratumShift); }

bool VectorTileKeyIsExtruded(uint64_t key) noexcept { return (key >> KTileKeyStratumShift) == KTileKeyStratumMax; }

uint64_t VectorTileKeyLayerIndex(uint64_t key) noexcept {
  return (key >> KTileKeyStyleBits) & ((uint64_t(1) << KTileKeyLayerBits) - 1);
}

uint32_t VectorTileKeyLevelField(uint64_t key) noexcept { return uint32_t((key >> KTileKeyLevelShift) & 15); }

// Must number the strata just as MakeGroups does, or the two disagree on the keys. Four layers,
// the second of kind KStratumLayer, with firstRoadLayer 3 give 0, 0, 2, 3. A negative
// firstRoadLayer sets g to n, which makes all keys even.
std::vector<uint32_t> VectorTileStratumKeys(const CMapStyle& style) {
  const size_t n = style.layers.size();
  const size_t g = style.firstRoadLayer >= 0 ? std::min<size_t>(size_t(style.firstRoadLayer), n) : n;
  std::vector<uint32_t> keys(n);
  uint32_t stratum = 0;
  for (size_t i = 0; i < n; i++) {
    keys[i] = 2 * stratum + (i >= g ? 1 : 0);
    // Counted up after the key is stored, so the marking layer still belongs to the stratum it
    // ends.
    if (style.layers[i]->kind == KStratumLayer) stratum++;
  }
  return keys;
}

// borderWidth changes meaning with the case: the full outer width when a core remains, otherwise
// the border as given. Width 10 with border 2 gives 6 and 10; with border 5, where 2 * 5 is not
// below 10, it gives 10 and 5.
void VectorTileLineWidths(double width, double border, float& lineWidth, float& borderWidth) noexcept {
  if (border > 0 && 2 * border < width) {
    lineWidth = float(width - 2 * border);
    borderWidth = float(width);
  } else {
    lineWidth = float(width);
    borderWidth = float(border);
  }
}

CVectorTileMapStore::CVectorTileMapStore(FrameworkMapDataSet& dataSet, const VectorTileSpec& spec,
                                         std::shared_ptr<CMapStyle> style, Mode mode)
    : m_style(std::move(style)), m_spec(spec) {
  (void)mode;
  if (!m_style) throw Result(KErrorInvalidArgument);
  const RectFP tile = spec.Address().Bounds();
  const double width = tile.maxX - tile.minX;

  const double midX = (tile.minX + tile.maxX) / 2;
  // North is measured from the bottom to the top of the tile's vertical centre line. Without a
  // main database, or when the conversion throws a Result, the angle is 0 and the tile is still
  // made.
  if (const CMapDataBase* db = dataSet.MainDb()) {
    try {
      const PointFP bottom = db->MapCoordinatesToDegrees(PointFP(midX, tile.minY));
      const PointFP top = db->MapCoordinatesToDegrees(PointFP(midX, tile.maxY));
      const double azimuth = AzimuthInDegrees(bottom.x, bottom.y, top.x, top.y);
      m_northAzimuth = std::isfinite(azimuth) ? azimuth : 0;
    } catch (const Result&) {
      m_northAzimuth = 0;
    }
  }

  // Widened bounds saturate at the 32-bit range.
  const double margin = m_style->marginMapUnits;
  m_bounds = Rect(RectFP(tile.minX - margin, tile.minY - margin, tile.maxX + margin, tile.maxY + margin));

  uint32_t generation = 0;
  std::shared_ptr<CMapDataBaseArray> databases = dataSet.MapDataBaseArray(&generation);
  // Objects are loaded within the widened bounds, although the clip below is given the tile's own
  // rectangle. The last two flags are opposites: dataKind 1 sets the second of them, other kinds
  // the first.
  m_mapStore = std::make_unique<CMapStore>(std::move(databases), generation, nullptr, m_style, KPurposeVectorTiles,
                                           RectFP(m_bounds), true, spec.dataKind != 1, spec.dataKind == 1);
  // 1/512 of the tile's width in map units, which agrees with the 64 units per pixel below, as 512
  // * 64 = 32768.
  const double pixel = width * 0.001953125;
  // Flatten and Clip are given sizes in map units, so both have to run before Project changes the
  // coordinates.
  m_mapStore->Flatten(pixel);
  m_mapStore->Clip(Rect(tile), pixel);
  // The shift puts minX at -16384 and maxX at +16384. The zoom taken from the width also serves
  // for y, so only a square tile fills the same range upwards.
  const double zoom = 32768 / width;
  m_mapStore->Project(
      MapTransform(AffineTransform(zoom, 0, 0, zoom, -tile.minX * zoom - 16384, -tile.minY * zoom - 16384)));
  m_unitsPerPixel = 64;
  // This is 32 times zoom, so a metre is taken as 32 map units.
  m_unitsPerMetre = 1048576 / width;
  // Comes last, because the groups keep index ranges into the store's lists, which have to be in
  // their final state by then.
  MakeGroups();
}

// Defined here because the header only declares CMapStore, and a unique_ptr needs the full type to
// delete it.
CVectorTileMapStore::~CVectorTileMapStore() = default;

uint32_t CVectorTileMapStore::MapDataGeneration() const noexcept { return m_mapStore->Generation(); }

std::vector<uint64_t> CVectorTileMapStore::MapStateArray() const {
  std::vector<uint64_t> states = m_mapStore->DataBaseStates();
  std::sort(states.begin(), states.end());
  return states;
}

// Cuts the layers into strata and each stratum at g, the first road layer. With a first stratum of
// layers 0 to 4 and g = 3, layers 0 to 2 get stratum key 0 and layers 3 and 4 get 1. A stratum
// wholly on one side of g makes a single call.
void CVectorTileMapStore::MakeGroups() {
  const size_t n = m_style->layers.size();
  const size_t g = m_style->firstRoadLayer >= 0 ? std::min<size_t>(size_t(m_style->firstRoadLayer), n) : n;
  size_t k = 0;
  uint32_t stratum = 0;
  while (k < n) {
    size_t j = k;
    while (j < n && m_style->layers[j]->kind != KStratumLayer) j++;
    // Takes in the marking layer itself; the limit applies when the last stratum ends without one.
    // j is at least k + 1 here, so the outer loop moves on.
    j = std::min(j + 1, n);
    if (k < std::min(j, g)) MakeLayerGroups(k, std::min(j, g), 2 * stratum);
    if (std::max(g, k) < j) MakeLayerGroups(std::max(g, k), j, 2 * stratum + 1);
    k = j;
    stratum++;
  }
}

// Visits the levels and layers of the whole store on each call and keeps the layers in [first,
// end). The flat polygons, plain lines and textures of one object style share a key, so only the
// order of appending tells them apart, and a sort by key has to be stable to keep it.
void CVectorTileMapStore::MakeLayerGroups(size_t first, size_t end, uint32_t stratumKey) {
  const CMapStyle& style = *m_style;
  for (const CMapLevelStore& levelStore : m_mapStore->Levels()) {
    const int32_t level = levelStore.Level();
    for (const std::unique_ptr<CMapLayerStore>& layerStore : levelStore.Layers()) {
      const size_t layerIndex = layerStore->LayerIndex();
      if (layerIndex < first || layerIndex >= end || layerIndex >= style.layers.size()) continue;
      const CLayerStyle& layer = *style.layers[layerIndex];
      if (layer.name == Text(KRouteVectorLayer)) continue;
      const size_t styleCount = std::min(layerStore->ObjectStyleCount(), layer.styles.size());
      for (size_t j = 0; j < styleCount; j++) {
        const TObjectStyle& objectStyle = layer.styles[j]->style;
        const uint64_t key = VectorTileGroupKey(stratumKey, level, layerIndex, j);
        TVectorObjectGroup base;
        base.layerGroup = layer.group;
        base.key = key;

        // Polygons: one group per run of equal colour; extruded styles
        // again as 3D buildings from the first object with a top height.
        const MapObjectList& polygons = layerStore->ObjectList(j, MapObjectType::Polygon);
        if (!polygons.empty()) {
          std::vector<Color> colors(polygons.size());
          size_t top = polygons.size();
          for (size_t i = 0; i < polygons.size(); i++) {
            const MapObject& object = *polygons[i];
            colors[i] = object.UserData() == KPartBorder
                            ? TileStoreAttributeColor(object, TileStoreBorderColorKey(), objectStyle.border.color)
                            : TileStoreAttributeColor(object, TileStoreColorKey(), objectStyle.fill.color);
            // Only the first hit counts. The extruded pass takes this polygon and all that follow,
            // whether or not they have a top height themselves.
            if (objectStyle.height && top == polygons.size() &&
                object.StringAttributes().Attribute(TileStoreTopKey()).Length() > 0) {
              top = i;
            }
          }
          // Cuts the polygons from the given index on into runs. With colours A, A, B and top = 1
          // the flat pass gives [0, 2) and [2, 3), the extruded one [1, 2) and [2, 3).
          auto emit = [&](size_t from, bool extruded) {
            for (size_t i = from; i < polygons.size();) {
              size_t e = i + 1;
              while (e < polygons.size() && colors[e] == colors[i]) e++;
              TVectorObjectGroup group = base;
              group.style.paintServer = objectStyle.fill.paintServer.get();
              group.style.dashArray = objectStyle.borderDashArray.get();
              group.style.color = colors[i];
              // The border pieces of a run are drawn in the run's colour,
              // which is their own border colour.
              const bool borderPieces = std::any_of(
                  polygons.begin() + std::ptrdiff_t(i), polygons.begin() + std::ptrdiff_t(e),
                  [](const std::unique_ptr<MapObject>& object) { return object->UserData() == KPartBorder; });
              group.style.borderColor = borderPieces ? colors[i] : objectStyle.border.color;
              group.style.borderWidth = float(objectStyle.borderWidth);
              group.style.flags = extruded ? TVectorObjectStyle::KExtruded : 0;
              group.objects = &polygons;
              group.lineStarts = &layerStore->BorderStartDistances(j);
              group.first = uint32_t(i);
              group.end = uint32_t(e);
              group.key = extruded ? VectorTileExtrudedKey(key) : key;
              group.kind = TVectorObjectGroup::KPolygons;
              m_groups.push_back(group);
              i = e;
            }
          };
          emit(0, false);
          if (top < polygons.size()) emit(top, true);
        }

        // Lines: runs of equal tunnel-bridge-direction value, part, colour
        // and border colour.
        const MapObjectList& lines = layerStore->ObjectList(j, MapObjectType::Line);
        if (!lines.empty()) {
          // A bridge or tunnel takes its colours from its own line style
          // (a tunnel's are faded) unless the object gives them.
          auto lineStyleOf = [&objectStyle](const MapObject& object) -> const TLineStyle& {
            return ObjectLineStyle(objectStyle, object);
          };
          // Worked out once for each object, so that the search for runs compares colours without
          // parsing attributes again.
          std::vector<Color> colors(lines.size());
          std::vector<Color> borders(lines.size());
          for (size_t i = 0; i < lines.size(); i++) {
            const TLineStyle& own = lineStyleOf(*lines[i]);
            colors[i] = TileStoreAttributeColor(*lines[i], TileStoreColorKey(), own.color.color);
            borders[i] = TileStoreAttributeColor(*lines[i], TileStoreBorderColorKey(), own.borderColor.color);
          }
          // True when the dashes come only from the tunnel style; such tunnels are drawn without
          // their border.
          const bool tunnelLosesBorder = objectStyle.tunnel.dashArray && !objectStyle.line.dashArray;
          for (size_t i = 0; i < lines.size();) {
            const MapObject& object = *lines[i];
            const uint32_t sortValue = object.FeatureInfo().TunnelsBridgesAndDirectionSortValue();
            size_t e = i + 1;
            // Only neighbours are joined: equal objects further on form another group, which keeps
            // the order of the list.
            while (e < lines.size() && lines[e]->FeatureInfo().TunnelsBridgesAndDirectionSortValue() == sortValue &&
                   lines[e]->UserData() == object.UserData() && colors[e] == colors[i] && borders[e] == borders[i]) {
              e++;
            }
            const UserData part = object.UserData();
            // Pieces derived from a line take their style from TileStoreLinePartStyle; their
            // colours above only decide where runs end. lineStarts stays null for them.
            if (part == KPartStartSymbol || part == KPartEndSymbol || part == KPartBridgeSide ||
                part == KPartBridgeShadow || part == KPartStartSymbolFill || part == KPartEndSymbolFill) {
              TVectorObjectGroup group = base;
              if (TileStoreLinePartStyle(objectStyle, lineStyleOf(object), part, group.style)) {
                // The outlines of end symbols go over their shapes, which
                // go over the lines of all tiles.
                if (part == KPartStartSymbol || part == KPartEndSymbol) group.key = key + 1;
                group.objects = &lines;
                group.first = uint32_t(i);
                group.end = uint32_t(e);
                group.kind = TVectorObjectGroup::KLines;
                m_groups.push_back(group);
              }
              i = e;
              continue;
            }
            const bool tunnel = object.FeatureInfo().IsTunnel();
            const TLineStyle* line = &lineStyleOf(object);
            Color color = colors[i];
            Color border = borders[i];
            // KPartOffsetLine + n stands for highlight n, counted from 0. Its colours come from
            // the highlight's own style, not from the object's attributes, and a highlight that
            // the style lacks is skipped.
            const bool highlight = object.UserData() >= KPartOffsetLine;
            if (highlight) {
              line = TileStoreHighlight(*line, object.UserData() - KPartOffsetLine);
              if (!line) {
                i = e;
                continue;
              }
              color = line->color.color;
              border = line->borderColor.color;
            }
            TVectorObjectGroup group = base;
            VectorTileLineWidths(line->width, line->borderWidth, group.style.width, group.style.borderWidth);
            group.style.color = color;
            group.style.borderColor = border;
            if (tunnel && tunnelLosesBorder) {
              group.style.borderColor = Color(0);
              group.style.borderWidth = 0;
            }
            if (line->repeatedSymbol && !line->repeatedSymbol->BitmapIcon()) {
              group.style.repeatedSymbol = line->repeatedSymbol.get();
              group.style.symbolInterval = float(line->symbolGap);
              group.style.symbolColor = line->symbolColor;
              // A bridge or tunnel that took the line's symbol over has no
              // colour of its own for it: the symbol keeps the line's.
              if (line->symbolColor.Alpha() == 0 && line->repeatedSymbol == objectStyle.line.repeatedSymbol)
                group.style.symbolColor = objectStyle.line.symbolColor;
              if (line->symbolFlags & SymbolFlag::OneWayArrow) group.style.flags |= TVectorObjectStyle::KOneWayArrow;
            }
            group.style.dashArray = line->dashArray.get();
            group.style.roundEnds = level <= 0 ? 1 : 0;
            group.objects = &lines;
            group.lineStarts = &layerStore->LineStartDistances(j);
            group.first = uint32_t(i);
            group.end = uint32_t(e);
            // One step up sorts a highlight after its own line; the same value is also the key of
            // the next object style.
            group.key = highlight ? key + 1 : key;
            group.kind = TVectorObjectGroup::KLines;
            m_groups.push_back(group);
            i = e;
          }
        }

        // Textures: one group over all array objects.
        const MapObjectList& arrays = layerStore->ObjectList(j, MapObjectType::Array);
        if (!arrays.empty()) {
          TVectorObjectGroup group = base;
          group.style.color = objectStyle.fill.color;
          group.style.borderColor = Color(0xFF000000);
          group.objects = &arrays;
          group.first = 0;
          group.end = uint32_t(arrays.size());
          group.kind = TVectorObjectGroup::KTextures;
          const PaintServer* server = objectStyle.fill.paintServer.get();
          // Without a paint server one bitmap with a palette is enough to set the flag; a server
          // without a ramp leaves it false.
          if (!server) {
            for (const std::unique_ptr<MapObject>& object : arrays) {
              const BitmapView* bitmap = object->Bitmap();
              if (bitmap && bitmap->PalettePtr()) {
                group.palette = true;
                break;
              }
            }
          } else if (const Color* ramp = server->Ramp()) {
            // Reads 256 entries, so a ramp must have that many. Being a copy, it can have entries
            // 0 to 15 blanked for one layer while the server's ramp stays as it is.
            auto palette = std::make_shared<Palette>(ramp, ramp + 256);
            if (layer.name == Text(u"terrain-height-feet"))
              std::fill(palette->begin(), palette->begin() + 16, Color(0));
            group.rampPalette = std::move(palette);
            group.palette = true;
          }
          m_groups.push_back(group);
        }
      }
    }
  }
}

}  // namespace VeldspireCore
