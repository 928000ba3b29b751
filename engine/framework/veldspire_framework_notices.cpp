// Framework: the notices over the map, and the framework legends draw
// through.
#include <cstdint>
#include <functional>
#include <utility>

#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_projection.h"
#include "graphics/veldspire_positioned_bitmap.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"

namespace VeldspireCore {

namespace {

// Half the side of the legend map's one polygon in map units: 10,000 km.
constexpr int32_t KLegendMapHalfSide = 320000000;

// A Mercator map holding one polygon, in layer "_dummy", that covers more
// than the world: the legend draws its samples with the map's style on it.
std::unique_ptr<CMemoryMapDataBase> LegendMap() {
  // The legend framework gets a map of its own, kept in memory, so drawing samples never touches
  // the data of the framework it was made from.
  CWritableDataBaseParam param;
  param.projection = Projection::NewMercator(TMercatorParam());
  auto map = std::make_unique<CMemoryMapDataBase>(param);
  Contour square;
  constexpr int32_t h = KLegendMapHalfSide;
  // The corners run round the square in order, so each appended point ends one side. SetClosed
  // then supplies the fourth side, from (-h, h) back to (-h, -h).
  for (const OutlinePoint& corner :
       {OutlinePoint(-h, -h), OutlinePoint(h, -h), OutlinePoint(h, h), OutlinePoint(-h, h)})
    square.AppendPoint(corner);
  square.SetClosed(true);
  uint64_t id = 0;
  map->InsertMapObject(MapObjectType::Polygon, Text(u"_dummy"), square, Text(), FeatureInfo(), id, false);
  return map;
}

}  // namespace

// Builds a second framework around a copy of this one's engine and the one-polygon map. The
// framework is the return value, so errors come back through result, and a nonzero result always
// comes with a null pointer.
std::unique_ptr<Framework> Framework::CreateLegendFramework(Result& result) const {
  std::unique_ptr<Framework> legend;
  result = AtBoundary([&]() -> Result {
    std::unique_ptr<CMemoryMapDataBase> map = LegendMap();
    Result copyResult;
    // The pointer decides whether the copy worked; copyResult is read only when no engine came
    // back.
    std::shared_ptr<FrameworkEngine> engine = m_engine->Copy(copyResult, true);
    if (!engine) return copyResult;
    auto dataSet = std::make_shared<FrameworkMapDataSet>(engine, std::move(map));

    // The main sheet's own record: the legend matches the map even after
    // the sheet's file has changed or gone. The variables go with it, since
    // the sheet may use them as entities.
    const StyleSheetList sheets{m_map->StyleSheets().front()};
    // Construction has two stages: until Construct has succeeded, the object has no usable map, so
    // nothing may touch legend->m_map before the check below.
    legend.reset(new Framework());
    // The engine can be moved away here only because the data set above already took its own
    // shared reference. The sheet list is a local passed by address and lives until the lambda
    // returns.
    const Result constructed = legend->Construct(Param(), std::move(engine), std::move(dataSet), &sheets,
                                                 &m_map->StyleSheetVariables(), nullptr);
    if (constructed) return constructed;
    // Pixel size, locale and units are copied once, so that samples and labels come out as on the
    // main map at this moment. They can be set only now that Construct has given the legend its
    // map.
    legend->m_map->SetPixelSize(m_map->PixelSize());
    // The legend's picture is the samples alone.
    legend->m_map->EnableNotices(false);
    legend->SetLocale(m_locale.c_str());
    legend->m_metricUnits = m_metricUnits;
    return KErrorNone;
  });
  // A failure after the allocation leaves a partly built framework in legend; it is dropped here
  // so that no caller receives it.
  if (result) legend.reset();
  return legend;
}

// ---------------------------------------------------------------------------
// Notices

namespace {

// Whether an enabled notice is drawn with the map itself.
bool AutomaticNoticeShown(CMap& map) {
  // The notice passed in is not examined: being called at all is the answer, so a map without a
  // matching notice leaves this false.
  bool shown = false;
  map.ApplyToNotices([&](CNotice&) { shown = true; }, true);
  return shown;
}

}  // namespace

// The setters and switches below make their change through here. The map is redrawn if an
// automatic notice was visible before or after. Switching off the only one gives true then false,
// and the redraw removes it; switching it on gives false then true, and the redraw adds it.
void Framework::ChangeNotices(const std::function<void()>& change) {
  // This must be read before the change runs, as a notice that has just been removed or disabled
  // can no longer be found afterwards.
  const bool shownBefore = AutomaticNoticeShown(*m_map);
  change();
  // A notice drawn automatically is part of the drawn map's picture.
  if (shownBefore || AutomaticNoticeShown(*m_map)) InvalidateMap();
  // Observers hear of the change even when the map's picture stays the same, since notices can
  // also be drawn apart from it through DrawNotices or NoticeBitmap.
  NoticeChanged();
}

Result Framework::InstallLegend(const NoticePosition& position, std::shared_ptr<Legend> legend, int32_t type,
                                bool observe) {
  // The legend goes into the map before it is registered as an observer, so a newly added legend
  // is not called back about its own installation.
  ChangeNotices([&] { m_map->SetLegend(legend, position, CMap::TLegendType(type)); });
  // Registration is for legends that must follow the route, or where the caller insists. The list
  // holds weak pointers, so it does not keep the legend alive, and AddObserver ignores one that is
  // already listed.
  if (legend && (observe || legend->UsesRoute())) AddObserver(legend);
  return KErrorNone;
}

Result Framework::SetLegend(const NoticePosition& position, std::unique_ptr<Legend> legend) {
  return AtBoundary([&]() -> Result {
    std::shared_ptr<Legend> shown = std::move(legend);
    // A null legend asks for the default look; a legend from the caller is installed as it is.
    if (!shown) {
      Result result;
      shown = Legend::New(result, *this,
                          Legend::KTitle | Legend::KScaleInTitle | Legend::KSampleLines | Legend::KScaleLine);
      if (result) return result;
    }
    return InstallLegend(position, std::move(shown), int32_t(CMap::TLegendType::Legend), false);
  });
}

Result Framework::SetLegend(NoticeAnchor anchor, double width, const char* unit) {
  return SetLegend(NoticePosition(anchor, width, unit), nullptr);
}

Result Framework::SetScaleBar(const NoticePosition& position, std::unique_ptr<Legend> legend) {
  return AtBoundary([&]() -> Result {
    std::shared_ptr<Legend> shown = std::move(legend);
    if (!shown) {
      Result result;
      shown = Legend::New(result, *this, Legend::KScaleBarLook);
      if (result) return result;
      // The scale line is added to the default legend only. A caller's own legend must bring its
      // contents with it.
      if (shown) shown->AddScaleLine();
    }
    return InstallLegend(position, std::move(shown), int32_t(CMap::TLegendType::ScaleBar), false);
  });
}

Result Framework::SetScaleBar(NoticeAnchor anchor, double width, const char* unit) {
  return SetScaleBar(NoticePosition(anchor, width, unit), nullptr);
}

Result Framework::SetTurnInstructions(const NoticePosition& position, std::unique_ptr<Legend> legend, bool abbreviate) {
  return AtBoundary([&]() -> Result {
    std::shared_ptr<Legend> shown = std::move(legend);
    if (!shown) {
      Result result;
      shown = Legend::New(result, *this, Legend::KTurnLook);
      if (result) return result;
    }
    // Unlike the scale bar, a caller's legend is completed here too: it gets the turn line, and
    // its labels wrap at the width of the notice, so the caller should not add a turn line first.
    if (shown) {
      shown->SetLabelWrapWidth(position.width.value, position.width.unit);
      shown->AddTurnLine(abbreviate);
    }
    // The framework keeps its own reference to the turn legend, besides the one handed to the map.
    m_turnInstructionLegend = shown;
    return InstallLegend(position, std::move(shown), int32_t(CMap::TLegendType::TurnInstructions), true);
  });
}

Result Framework::SetTurnInstructions(NoticeAnchor anchor, double width, const char* unit, double fontSize,
                                      const char* fontUnit, bool abbreviate) {
  return AtBoundary([&]() -> Result {
    Result result;
    // The legend is made here rather than left to the other overload so that the font size can be
    // set before the turn line is added.
    std::unique_ptr<Legend> legend = Legend::New(result, *this, Legend::KTurnLook);
    if (result) return result;
    // A size of zero or less keeps the font size the legend was created with, and fontUnit is then
    // ignored.
    if (legend && fontSize > 0) legend->SetFontSize(fontSize, fontUnit);
    return SetTurnInstructions(NoticePosition(anchor, width, unit), std::move(legend), abbreviate);
  });
}

Result Framework::SetCopyrightNotice() { return SetCopyrightNotice(Copyright()); }

Result Framework::SetCopyrightNotice(const String& text) {
  return AtBoundary([&]() -> Result {
    ChangeNotices([&] { m_map->SetCopyrightNotice(text); });
    return KErrorNone;
  });
}

void Framework::EnableLegend(bool enable) {
  ChangeNotices([&] { m_map->EnableLegend(enable); });
}

void Framework::EnableScaleBar(bool enable) {
  ChangeNotices([&] { m_map->EnableScaleBar(enable); });
}

void Framework::EnableTurnInstructions(bool enable) {
  ChangeNotices([&] { m_map->EnableTurnInstructions(enable); });
}

void Framework::DrawNoticesAutomatically(bool automatic) {
  ChangeNotices([&] { m_map->DrawNoticesAutomatically(automatic); });
}

bool Framework::LegendEnabled() const { return m_map->LegendEnabled(); }
bool Framework::ScaleBarEnabled() const { return m_map->ScaleBarEnabled(); }
bool Framework::TurnInstructionsEnabled() const { return m_map->TurnInstructionsEnabled(); }
// A count of one still answers false; the answer becomes true from two upwards.
bool Framework::HasNotices() const { return m_map->NoticeCount() > 1; }

String Framework::Copyright() const {
  const CMapDataBase* db = MainDb();
  return db ? db->Copyright() : String();
}

void Framework::DrawNotices(GraphicsContext& context) const { m_map->DrawNotices(context, Point(0, 0)); }

PositionedBitmap Framework::NoticeBitmap() const { return m_map->NoticeBitmap(); }

}  // namespace VeldspireCore
