// Framework: the map picture and the drawing switches.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_stream.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_perspective.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_graphics.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "style/veldspire_draw_param.h"

namespace VeldspireCore {

namespace {

// Values of the drawn-map flag.
constexpr uint32_t KMapOutOfDate = 0;
constexpr uint32_t KMapDrawn = 1;
constexpr uint32_t KMapDrawing = 2;

// Switches a drawing to labels only, handed to the handler, and restores
// the switches and the label context's handler whatever way it ends.
class TLabelsOnlyScope {
 public:
  TLabelsOnlyScope(C32BitColorBitmapGraphicsContext& labelGc, CMapDrawParam& param, MLabelHandler& handler) noexcept
      : m_labelGc(labelGc),
        m_param(param),
        m_previousHandler(labelGc.LabelHandler()),
        m_drawBackground(param.drawBackground),
        m_clearSurface(param.clearSurface),
        m_drawMapObjects(param.drawMapObjects) {
    labelGc.SetLabelHandler(&handler);
    param.drawBackground = false;
    param.clearSurface = false;
    param.drawMapObjects = false;
  }
  ~TLabelsOnlyScope() {
    m_param.drawBackground = m_drawBackground;
    m_param.clearSurface = m_clearSurface;
    m_param.drawMapObjects = m_drawMapObjects;
    m_labelGc.SetLabelHandler(m_previousHandler);
  }
  TLabelsOnlyScope(const TLabelsOnlyScope&) = delete;
  TLabelsOnlyScope& operator=(const TLabelsOnlyScope&) = delete;

 private:
  C32BitColorBitmapGraphicsContext& m_labelGc;
  CMapDrawParam& m_param;
  MLabelHandler* m_previousHandler;
  bool m_drawBackground;
  bool m_clearSurface;
  bool m_drawMapObjects;
};

// The highest vector-tile zoom level whose labels are chosen for.
constexpr double KMaxLabelZoomLevel = 21;
// The label redraws per second that the setter keeps to.
constexpr double KMinLabelFPS = 1;
constexpr double KMaxLabelFPS = 30;

}  // namespace

const BitmapView* Framework::MapBitmap(Result& result, bool* redrawn) {
  result = KErrorNone;
  // The loader's result concerns the maps, not this picture.
  static_cast<void>(RunAutoMapLoader());
  const bool current = m_drawnMap.load(std::memory_order_relaxed) == KMapDrawn;
  if (redrawn) *redrawn = !current;
  if (current) return m_graphics->MapGc()->Bitmap();
  result = AtBoundary([&] {
    m_drawnMap.store(KMapDrawing, std::memory_order_relaxed);
    CPerspectiveGraphicsContext* perspective = m_graphics->PerspectiveGc();
    GraphicsContext& gc = perspective ? static_cast<GraphicsContext&>(*perspective) : *m_graphics->MapGc();
    m_map->Draw(gc, m_drawParam);
  });
  if (result) {
    m_drawnMap.store(KMapOutOfDate, std::memory_order_relaxed);
    return nullptr;
  }
  // A change of the maps on another thread while the drawing ran cleared
  // the flag: the picture may miss it, so it stays out of date.
  uint32_t drawing = KMapDrawing;
  m_drawnMap.compare_exchange_strong(drawing, KMapDrawn, std::memory_order_relaxed);
  return m_graphics->MapGc()->Bitmap();
}

GraphicsContext* Framework::Gc() { return m_graphics->MapGc().get(); }

std::shared_ptr<GraphicsContext> Framework::MapGraphicsContext() { return m_graphics->MapGc(); }

void Framework::CancelDrawing() noexcept {
  // The engine is held while its flag is set, in case the owner lets go of
  // it meanwhile.
  const std::shared_ptr<CEngine> engine = m_engine ? m_engine->Engine() : nullptr;
  if (engine) engine->SetMapDrawInterrupt(true);
}

Result Framework::WriteMapImage(const String& fileName, FileType type, bool palette) {
  return AtBoundary([&]() -> Result {
    if (type != FileType::Png) return KErrorUnimplemented;
    if (fileName.IsEmpty()) return KErrorInvalidArgument;
    Result result;
    const BitmapView* bitmap = MapBitmap(result, nullptr);
    if (!bitmap) return result;
    // The old image stays until the new one is complete on disk.
    TNewFile file(fileName.CreateUtf8String());
    {
      FileOutputStream stream(file.Path());
      result = bitmap->WritePng(stream, palette);
      if (result) return result;
      stream.Close();
    }
    file.MoveToTarget();
    return KErrorNone;
  });
}

Result Framework::DrawLabelsToLabelHandler(MLabelHandler& handler) {
  return AtBoundary([&] {
    TLabelsOnlyScope scope(*m_map->LabelGc(), *m_drawParam, handler);
    // Labels are chosen as for the nearest whole tile zoom level, so that
    // they do not change between the scales of one level.
    const double pixelSize = m_map->PixelSize();
    double zoom = std::round(VectorTileZoomLevelFromScaleDenominator(m_map->ScaleDenominator(), pixelSize));
    if (!(zoom >= 0)) zoom = 0;
    zoom = std::min(zoom, KMaxLabelZoomLevel);
    // Only for these labels: the map's own drawings keep choosing by their
    // own scale.
    const double exclusion = m_map->ExclusionScale();
    m_map->SetExclusionScale(VectorTileScaleDenominatorFromZoomLevel(zoom, pixelSize) / m_map->DistortionFactor());
    CPerspectiveGraphicsContext* perspective = m_graphics->PerspectiveGc();
    GraphicsContext& gc = perspective ? static_cast<GraphicsContext&>(*perspective) : *m_graphics->MapGc();
    try {
      m_map->Draw(gc, m_drawParam);
    } catch (...) {
      m_map->SetExclusionScale(exclusion);
      throw;
    }
    m_map->SetExclusionScale(exclusion);
  });
}

bool Framework::DrawBackground(bool draw) {
  const bool previous = m_drawParam->drawBackground;
  m_drawParam->drawBackground = draw;
  if (previous != draw) {
    InvalidateMap();
    ViewChanged();
  }
  return previous;
}

bool Framework::ClipBackgroundToMapBounds(bool clip) {
  const bool previous = m_drawParam->clipBackgroundToMapBounds;
  m_drawParam->clipBackgroundToMapBounds = clip;
  if (previous != clip) InvalidateMap();
  return previous;
}

bool Framework::SetFixedLabels(bool fixed) { return std::exchange(m_drawParam->fixedLabels, fixed); }

bool Framework::FixedLabels() const { return m_drawParam->fixedLabels; }

bool Framework::SetAnimateTransitions(bool animate) { return std::exchange(m_drawParam->animateTransitions, animate); }

bool Framework::AnimateTransitions() const { return m_drawParam->animateTransitions; }

double Framework::SetLabelFPS(double fps) {
  // Written so that not a number comes out as the least rate.
  const double kept = fps > KMinLabelFPS ? std::min(fps, KMaxLabelFPS) : KMinLabelFPS;
  return std::exchange(m_drawParam->labelFPS, kept);
}

double Framework::LabelFPS() const { return m_drawParam->labelFPS; }

bool Framework::ObjectWouldBeDrawn(Result& result, uint64_t id, MapObjectType type, const String& layer,
                                   FeatureInfo info, const String& stringAttributes) {
  bool drawn = false;
  result = AtBoundary(
      [&] { drawn = m_map->ObjectWouldBeDrawn(*m_drawParam, id, type, layer, info, stringAttributes, nullptr); });
  return result == KErrorNone && drawn;
}

Color Framework::OutlineColor() { return m_map->OutlineColor(); }

Color Framework::MapBorderColor() { return m_map->MapBorderColor(); }

}  // namespace VeldspireCore
