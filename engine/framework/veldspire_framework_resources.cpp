// Framework: contexts, fonts, SVG bitmaps and map stores for the caller's
// own drawing, and the fonts and icons the map draws with.
#include <memory>
#include <utility>

#include "base/veldspire_file_stream.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_object_cache.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_icon_list.h"
#include "graphics/veldspire_svg.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_layer_request.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

namespace {

// The buffer of the stream an icon file is read through.
constexpr size_t KIconFileBuffer = 65536;

// Both limits are included, so zero and negative sides are refused as well as oversized ones.
bool IsBitmapSide(int32_t pixels) noexcept { return pixels >= 1 && pixels <= Framework::KMaxViewSize; }

}  // namespace

std::unique_ptr<C32BitColorBitmapGraphicsContext> Framework::CreateGraphicsContext(int32_t width,
                                                                                   int32_t height) const {
  // The return value is the context itself, so a bad size is reported by throwing a Result.
  // CreateBitmapFromSvg returns null for the same mistake.
  if (!IsBitmapSide(width) || !IsBitmapSide(height)) throw Result(KErrorInvalidArgument);
  return std::make_unique<C32BitColorBitmapGraphicsContext>(m_map->Engine(), width, height);
}

VeldspireCore::Font Framework::Font(const FontSpec& spec) const { return VeldspireCore::Font(m_map->Engine(), spec); }

std::unique_ptr<Bitmap> Framework::CreateBitmapFromSvg(InputStream& stream, FileLocation& errorLocation,
                                                       int32_t pixelWidth) const {
  // The location is cleared before the width check, so an early return cannot leave the position
  // of an earlier call's error in it.
  errorLocation = FileLocation();
  if (!IsBitmapSide(pixelWidth)) return nullptr;
  CSvgXmlHandler handler(m_map->Engine(), pixelWidth, 0);
  return handler.Parse(stream, AffineTransform(), &errorLocation);
}

std::unique_ptr<CMapStore> Framework::NewMapStore(std::shared_ptr<CMapStyle> style, const Rect& area,
                                                  bool writableOnly) const {
  uint32_t generation = 0;
  // One call yields both the databases and their generation, so the store is given a number that
  // belongs to the very array it holds.
  std::shared_ptr<CMapDataBaseArray> databases = m_dataSet->MapDataBaseArray(&generation);
  // The last two flags are always opposites: writableOnly turns one on and the other off.
  return std::make_unique<CMapStore>(std::move(databases), generation, m_drawParam, std::move(style),
                                     KPurposeVectorTiles, RectFP(area), true, !writableOnly, writableOnly);
}

// The order matters: the style is dropped and the map invalidated before observers are told, so an
// observer that redraws at once does not get a picture made with the old fonts or icons.
void Framework::FontsOrIconsChanged() {
  m_map->DropStyle();
  InvalidateMap();
  StyleChanged();
}

Result Framework::LoadFont(const String& fileName) {
  const Result result = m_engine->LoadFont(fileName);
  // A font that fails to load leaves the style and the drawn map alone, and observers hear
  // nothing.
  if (result == KErrorNone) FontsOrIconsChanged();
  return result;
}

Result Framework::LoadFont(const uint8_t* data, size_t length, bool copy) {
  const Result result = m_engine->LoadFont(data, length, copy);
  if (result == KErrorNone) FontsOrIconsChanged();
  return result;
}

Result Framework::LoadIcon(const String& fileName, const String& id, const Point& hotSpot, const Point& labelPosition) {
  return AtBoundary([&]() -> Result {
    // The id is required because it becomes the icon's name, the key UnloadIcon later searches by.
    if (fileName.IsEmpty() || id.IsEmpty()) return KErrorInvalidArgument;
    SimpleFileInputStream stream(fileName.CreateUtf8String(), KIconFileBuffer);
    auto icon = std::make_unique<CBitmapIcon>(std::make_unique<Bitmap>(stream), hotSpot, labelPosition);
    // The name has to be set before LoadIcon, which takes over ownership and leaves this pointer
    // null.
    icon->name = id;
    m_map->LoadIcon(std::move(icon));
    FontsOrIconsChanged();
    return KErrorNone;
  });
}

Result Framework::UnloadIcon(const String& id) {
  return AtBoundary([&] {
    // Removing no icon changes no picture.
    if (!m_map->CustomIconList()->Find(id)) return;
    // The icon is removed first, so the style dropped in the next step is rebuilt from a list
    // without it.
    m_map->UnloadIcon(id);
    FontsOrIconsChanged();
  });
}

}  // namespace VeldspireCore
