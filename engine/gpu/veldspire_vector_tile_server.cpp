/*
 * Runs the background threads that make vector tiles and label sets, and keeps the snapshots of
 * the framework's settings that go with them. StartRunning gives each thread its own copy of the
 * data, and the request methods queue specs stamped with a generation. The change handlers take
 * new snapshots and raise the generations, so that later requests differ from earlier ones.
 * GetStyleSheet compiles the styles and keeps them by zoom slot and scale. The threads must be
 * joined before anything they use is freed.
 */
#include "gpu/veldspire_vector_tile_server.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "base/veldspire_arithmetic.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_projection.h"
#include "gpu/veldspire_vector_tile_workers.h"
#include "graphics/veldspire_blend_style.h"
#include "mapdata/veldspire_map_data.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

// The steps join without a jump: 6 gives 4, 7 gives 5, 17 gives 15, and from 18 on it stays at 16.
// A count of 0, which hardware_concurrency may return when it does not know, gives 4.
size_t CVectorTileServer::AutomaticThreadCount(unsigned hardwareThreads) noexcept {
  if (hardwareThreads <= 6) return 4;
  if (hardwareThreads <= 17) return hardwareThreads - 2;
  return 16;
}

CVectorTileServer::CVectorTileServer(Framework& framework, size_t threadCount, size_t tileCacheSize)
    : m_framework(framework),
      m_dataSet(framework.MapDataSet()),
      m_tileCacheLimit(std::max<size_t>(tileCacheSize, 16)),
      m_outlineColor(framework.OutlineColor()),
      m_mapBorderColor(framework.MapBorderColor()) {
  Result result = KErrorNone;
  // Kept apart from the framework's own engine, because GetStyleSheet compiles with it under
  // m_compileMutex.
  m_engineCopy = framework.Engine()->Copy(result, true);
  if (result != KErrorNone) throw result;
  if (!m_engineCopy) throw Result(KErrorGeneral);
  SetBuildingBlendColor();
  m_mapState.Set(framework);
  m_drawParam.Set(framework);
  m_styleSheetData.Set(framework);
  TakeLabelSettings();
  const double dpi = framework.ResolutionDpi();
  // 144 dpi gives 0.5; a dpi that is zero, negative or not finite gives 1.
  m_resolutionFactor = dpi > 0 && std::isfinite(dpi) ? 72 / dpi : 1;
  m_threadCount = threadCount ? threadCount : AutomaticThreadCount(std::thread::hardware_concurrency());
}

// StopRunning comes first because the threads hold raw pointers to the task bodies freed below.
// The helper, which creates the draw data, goes after the label sets and the tile cache.
CVectorTileServer::~CVectorTileServer() {
  StopRunning();
  m_tileTasks.Clear();
  m_tileTaskBodies.clear();
  m_labelTasks.Clear();
  m_labelTask.reset();
  m_currentLabelSet.reset();
  m_previousLabelSet.reset();
  m_uploadingLabelSet.reset();
  for (std::vector<TScaledStyle>& styles : m_styles) styles.clear();
  m_enabledLayers.clear();
  m_tileCache.Clear();
  m_engineCopy.reset();
  m_helper.reset();
}

void CVectorTileServer::StopRunning() {
  // The exchange lets only the first call through, so the destructor can call this again after an
  // earlier stop.
  if (m_stopping.exchange(true)) return;
  m_tileTasks.AddTask(VectorTileSpec::StopKey());
  m_labelTasks.AddTask(TLabelSetSpec::StopKey());
  for (std::thread& thread : m_tileThreads) {
    if (thread.joinable()) thread.join();
  }
  if (m_labelThread.joinable()) m_labelThread.join();
}

// All data set copies are made before the first thread starts, so a failed one throws with nothing
// running. A failed framework copy throws while the tile threads already run, and StopRunning then
// has to join them.
void CVectorTileServer::StartRunning(std::shared_ptr<CVectorTileHelper> helper) {
  std::vector<std::unique_ptr<FrameworkMapDataSet>> copies;
  for (size_t i = 0; i < m_threadCount; i++) {
    Result result = KErrorNone;
    std::unique_ptr<FrameworkMapDataSet> copy = m_dataSet->Copy(result, false, false, false);
    if (result != KErrorNone || !copy) {
      throw std::runtime_error("CVectorTileServer::CVectorTileServer: FrameworkMapDataSet::Copy failed");
    }
    copies.push_back(std::move(copy));
  }
  // Has to be set before the threads start, as CreateDrawData and CreateLabelDrawData return null
  // without it.
  m_helper = std::move(helper);
  for (std::unique_ptr<FrameworkMapDataSet>& copy : copies) {
    // Each body is a heap object of its own, so the pointer given to its thread stays valid when
    // the vector grows.
    m_tileTaskBodies.push_back(std::make_unique<CDrawTileTask>(*this, std::move(copy)));
    m_tileThreads.emplace_back(RunDrawTileThread, m_tileTaskBodies.back().get());
  }
  Result result = KErrorNone;
  std::unique_ptr<Framework> copy = m_framework.Copy(result, false, true);
  if (result != KErrorNone || !copy) {
    throw std::runtime_error("CVectorTileServer::CVectorTileServer: Framework::Copy failed");
  }
  m_labelTask = std::make_unique<CDrawLabelTask>(*this, std::move(copy));
  m_labelThread = std::thread(RunDrawLabelBitmapThread, m_labelTask.get());
}

void CVectorTileServer::OnViewChange() noexcept {
  try {
    m_mapState.Set(m_framework);
    TakeLabelSettings();
  } catch (...) {
    // The frame keeps the last view; the next change takes it again.
  }
}

void CVectorTileServer::OnMapChange() noexcept {
  // May come on the map loader's thread: only atomics here (and the data
  // set's own lock); the GUI thread takes the draw parameters again before
  // its next frame.
  try {
    uint32_t generation = 0;
    m_dataSet->MapDataBaseArray(&generation);
    m_mapDataGeneration = int32_t(generation);
  } catch (...) {
  }
  m_labelGeneration++;
  m_failureEpoch++;
  m_drawParamStale = true;
}

void CVectorTileServer::OnStyleChange() noexcept {
  try {
    // Held over both the clearing and the new generation. GetStyleSheet compares generations under
    // the same mutex, so a style compiled from the old sheet cannot enter the emptied lists
    // afterwards.
    std::lock_guard<std::mutex> lock(m_styleMutex);
    for (std::vector<TScaledStyle>& styles : m_styles) styles.clear();
    m_styleSheetData.Set(m_framework);
    m_labelGeneration++;
    m_layerGeneration++;
    // Wraps like the other generations, but 0 marks an invalidated tile.
    int32_t generation = int32_t(uint32_t(m_styleGeneration.load()) + 1u);
    // From -1 the sum is 0, which is skipped. The unsigned addition above avoids signed overflow
    // at INT32_MAX.
    if (generation == 0) generation = 1;
    m_styleGeneration = generation;
    m_failureEpoch++;
    m_locationIconZoom = INT32_MIN;
    m_outlineColor = m_framework.OutlineColor();
    SetBuildingBlendColor();
  } catch (...) {
    // The styles stay emptied; tiles compile from the last snapshot.
  }
}

void CVectorTileServer::OnLayerChange() noexcept {
  try {
    // The generations rise only when Set returns true, so other calls leave the label specs as
    // they were.
    if (m_drawParam.Set(m_framework)) {
      m_layerGeneration++;
      m_labelGeneration++;
      m_mapState.Set(m_framework);
    }
  } catch (...) {
  }
}

void CVectorTileServer::OnNoticeChange() noexcept { m_labelGeneration++; }

void CVectorTileServer::RefreshSnapshots() {
  // The flag is cleared before the parameters are read, so a map change that comes in meanwhile
  // raises it again and is taken the next time.
  if (m_drawParamStale.exchange(false)) m_drawParam.Set(m_framework);
  TakeLabelSettings();
}

bool CVectorTileServer::RequestTile(int32_t x, int32_t y, int32_t zoom, int32_t dataKind) {
  // The style generation is part of the spec, so the same tile asked for after a style change is a
  // different request.
  return m_tileTasks.AddTask(VectorTileSpec{x, y, zoom, dataKind, m_styleGeneration.load()}, m_failureEpoch.load());
}

bool CVectorTileServer::RequestLabelSet(const ViewState& viewState) {
  return m_labelTasks.AddTask(TLabelSetSpec{viewState, m_labelGeneration.load()}, m_failureEpoch.load());
}

// Above zoom 3 the scale is corrected by the mean distortion at the tile's centre: factors 1.9 and
// 2.1 give 2, which halves the denominator used to pick the slot. Up to zoom 3 no correction is
// made, and the scale is exactly that of the slot.
CVectorTileServer::TTileStyleKey CVectorTileServer::TileStyleKey(const VectorTileSpec& spec,
                                                                 FrameworkMapDataSet& dataSet) const {
  const double zoomScale = ScaleDenominatorFromZoomLevel(spec.zoom);
  double scale = zoomScale;
  double distortion = 1;
  if (spec.zoom > 3) {
    const RectFP bounds = spec.Address().Bounds();
    const PointFP centre((bounds.minX + bounds.maxX) / 2, (bounds.minY + bounds.maxY) / 2);
    const CMapDataBase* db = dataSet.MainDb();
    if (db && db->Projection()) {
      try {
        const PointFP factors = db->Projection()->DistortionAtPoint(db->MapCoordinatesToDegrees(centre));
        distortion = (factors.x + factors.y) / 2;
      } catch (const Result&) {
        distortion = 1;
      }
    }
    // Written as a negated test so that NaN also falls back to 1.
    if (!(std::isfinite(distortion) && distortion > 0)) distortion = 1;
    scale /= distortion;
  }
  const double zoom = std::round(ZoomLevelFromScaleDenominator(scale));
  TTileStyleKey key;
  // Limited to 0 to KStyleSlots - 1, with NaN going to 0, because GetStyleSheet indexes m_styles
  // with it unchecked.
  key.slot = zoom >= 0 ? int32_t(std::min<double>(zoom, KStyleSlots - 1)) : 0;
  key.scale = spec.zoom > 3 ? double(MapScaleInView(zoomScale, distortion)) : ScaleDenominatorFromZoomLevel(key.slot);
  return key;
}

std::shared_ptr<CMapStyle> CVectorTileServer::StyleOfSlot(int32_t slot) const {
  if (slot < 0 || size_t(slot) >= KStyleSlots) return nullptr;
  std::lock_guard<std::mutex> lock(m_styleMutex);
  const std::vector<TScaledStyle>& styles = m_styles[size_t(slot)];
  // The front entry is the one compiled last. An empty slot gives null, as nothing is compiled
  // here.
  return styles.empty() ? nullptr : styles.front().style;
}

std::shared_ptr<CMapStyle> CVectorTileServer::GetStyleSheet(const VectorTileSpec& spec, FrameworkMapDataSet& dataSet) {
  const TTileStyleKey key = TileStyleKey(spec, dataSet);
  auto kept = [&]() -> std::shared_ptr<CMapStyle> {
    std::lock_guard<std::mutex> lock(m_styleMutex);
    for (const TScaledStyle& style : m_styles[size_t(key.slot)])
      if (style.scale == key.scale) return style.style;
    return nullptr;
  };
  if (std::shared_ptr<CMapStyle> style = kept()) return style;
  // The engine copy serves one compilation at a time; the style mutex is
  // not held meanwhile, so that style changes and the frame never wait.
  std::lock_guard<std::mutex> compile(m_compileMutex);
  // Looked up again because another thread may have compiled this style while this one waited for
  // the mutex.
  if (std::shared_ptr<CMapStyle> style = kept()) return style;
  // Read before the style sheet snapshot, so a change between the two makes the check below fail
  // instead of keeping a style under the wrong generation.
  const int32_t generation = m_styleGeneration.load();
  MapStyleParam param;
  m_styleSheetData.Get(param);
  param.engine = m_engineCopy->Engine();
  param.SetScale(key.scale);
  auto style = std::make_shared<CMapStyle>(param, nullptr);
  std::lock_guard<std::mutex> lock(m_styleMutex);
  // A style outdated during the compilation is still returned to this caller but not kept for
  // others.
  if (m_styleGeneration.load() == generation) {
    std::vector<TScaledStyle>& styles = m_styles[size_t(key.slot)];
    styles.insert(styles.begin(), TScaledStyle{key.scale, style});
    // New entries go to the front, so the one dropped is the oldest compiled, however recently it
    // was used.
    if (styles.size() > KStylesPerSlot) styles.pop_back();
  }
  return style;
}

double CVectorTileServer::ZoomLevelFromScaleDenominator(double scale) const {
  return VectorTileZoomLevelFromScaleDenominator(scale, m_resolutionFactor);
}

double CVectorTileServer::ScaleDenominatorFromZoomLevel(double zoom) const {
  return VectorTileScaleDenominatorFromZoomLevel(zoom, m_resolutionFactor);
}

std::unique_ptr<CTileDrawData> CVectorTileServer::CreateDrawData(const CVectorTileMapStore& store) {
  return m_helper ? m_helper->CreateDrawData(store) : nullptr;
}

std::unique_ptr<CLabelDrawData> CVectorTileServer::CreateLabelDrawData(Framework& framework,
                                                                       const std::vector<CPositionedLabel>& labels,
                                                                       PositionedBitmap notices,
                                                                       const ViewState& viewState) {
  if (!m_helper) return nullptr;
  return m_helper->CreateLabelDrawData(framework, labels, std::move(notices), viewState);
}

TLabelSettings CVectorTileServer::LabelSettings() const {
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  return m_labelSettings;
}

void CVectorTileServer::TakeLabelSettings() {
  // Gathered before the lock is taken, which then covers only the assignment; LabelSettings copies
  // under the same mutex and so never sees a half-written set.
  TLabelSettings settings;
  settings.labelFps = m_framework.LabelFPS();
  settings.fixedLabels = m_framework.FixedLabels();
  settings.perspective = m_framework.Perspective();
  settings.perspectiveParam = m_framework.PerspectiveParam();
  std::lock_guard<std::mutex> lock(m_settingsMutex);
  m_labelSettings = settings;
}

void CVectorTileServer::SetBuildingBlendColor() {
  const BlendStyleSet set = m_framework.BlendStyleSet();
  // The set stays in a local while the pointer found in it is used; only the colour is kept, or 0
  // when there is no such style.
  const BlendStyle* style = set.FindStyle(String("building"));
  m_buildingBlendColor = style ? uint32_t(style->mainColor) : 0u;
}

}  // namespace VeldspireCore
