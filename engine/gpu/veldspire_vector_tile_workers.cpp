/*
 * Turns queued tile keys into draw data and queued label keys into label sets, on threads that
 * each run one task body until a stop key comes. A body takes a key from its task manager, brings
 * its private data set or framework up to the server's state, builds, adds the result and then
 * ends the key. A thrown failure goes back to the manager with the failure epoch read before the
 * build. The stop key is queued again on the way out, so that one key can end several threads.
 */
#include "gpu/veldspire_vector_tile_workers.h"

#include <cmath>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "draw/veldspire_map.h"
#include "draw/veldspire_placed_label.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "style/veldspire_style_sheet.h"

namespace VeldspireCore {

CDrawTileTask::CDrawTileTask(CVectorTileServer& server, std::unique_ptr<FrameworkMapDataSet> dataSet)
    : m_server(server), m_dataSet(std::move(dataSet)) {}

CDrawTileTask::~CDrawTileTask() = default;

std::shared_ptr<CVectorTile> CDrawTileTask::Build(VectorTileSpec key) {
  // The private data set is brought up to date first, because both the style's scale and the store
  // below read it.
  m_dataSet->Sync(*m_server.SourceDataSet());
  std::shared_ptr<CMapStyle> style = m_server.GetStyleSheet(key, *m_dataSet);
  if (m_server.Stopping()) return nullptr;
  std::unique_ptr<CTileDrawData> data;
  {
    const CVectorTileMapStore store(*m_dataSet, key, style);
    if (m_server.Stopping()) return nullptr;
    data = m_server.CreateDrawData(store);
    if (!data) return nullptr;
    data->style = style;
    // Taken from the store while it lives, so that they describe the data this tile was really
    // built from.
    data->mapDataGeneration = store.MapDataGeneration();
    data->mapStates = store.MapStateArray();
    data->dataRect = store.Bounds();
  }
  key.generation = m_server.StyleGeneration();
  return std::make_shared<CVectorTile>(key, std::move(data));
}

void CDrawTileTask::operator()() {
  TaskManager<VectorTileSpec, CVectorTile>& tasks = m_server.TileTasks();
  for (;;) {
    const VectorTileSpec key = tasks.StartTask();
    if (key.IsStopKey()) {
      tasks.EndTask(key);
      tasks.AddTask(key);
      return;
    }
    // Read before the build: a style or data change that comes during it moves the epoch on, so a
    // failure under the old state does not keep the key from being tried again.
    const uint32_t epoch = m_server.FailureEpoch();
    try {
      std::shared_ptr<CVectorTile> tile = Build(key);
      // Handed over while the key is still in progress, so that no frame
      // queues it again in between and an idle queue means the result is
      // there.
      if (tile) tasks.AddResult(std::move(tile));
      tasks.EndTask(key);
    } catch (...) {
      // Stands in for EndTask, and keeps the exception from leaving the thread function, which
      // would end the program.
      tasks.FailTask(key, epoch);
    }
  }
}

CDrawLabelTask::CDrawLabelTask(CVectorTileServer& server, std::unique_ptr<Framework> framework)
    : m_server(server), m_framework(std::move(framework)) {}

CDrawLabelTask::~CDrawLabelTask() = default;

// Ends the key itself when it returns; a thrown failure leaves the key in progress for the
// caller's FailTask.
void CDrawLabelTask::Build(const TLabelSetSpec& key) {
  Framework& framework = *m_framework;
  TaskManager<TLabelSetSpec, CLabelSet>& tasks = m_server.LabelTasks();
  const TLabelSettings settings = m_server.LabelSettings();

  // The number is read before the style data. A change between the two gives new data under the
  // old number, which only means that the next build installs it again.
  const int32_t styleGeneration = m_server.StyleGeneration();
  if (styleGeneration != m_styleGeneration) {
    MapStyleParam param;
    m_server.StyleSheetData().Get(param);
    // The view's framework has compiled these.
    framework.SetCompiledStyleSheetInternal(param.styleSheets, &param.variables.entries, &param.blendStyleSet);
    m_styleGeneration = styleGeneration;
  }
  const int32_t layerGeneration = m_server.LayerGeneration();
  if (layerGeneration != m_layerGeneration) {
    framework.SetDisabledLayersInternal(m_server.DrawParam().DisabledLayers());
    m_layerGeneration = layerGeneration;
  }

  Point shift;
  if (settings.fixedLabels) {
    const ViewState view = FixedLabelView(key.viewState, settings.perspective, settings.perspectiveParam, shift);
    // An enlarged view the framework refuses gives the labels of the view
    // itself, unshifted.
    if (framework.SetView(view) != KErrorNone) shift = Point(0, 0);
  }
  // Also reached when FixedLabelView declined to enlarge, as it then reports no shift.
  if (shift.x == 0 && shift.y == 0) {
    const Result result = framework.SetView(key.viewState);
    if (result != KErrorNone) throw result;
  }
  framework.SyncMapData(m_server.GetFramework());
  if (m_server.Stopping()) {
    tasks.EndTask(key);
    return;
  }
  CLabelHandler handler(framework);
  CPlacedLabelList placed;
  Result result;
  {
    // The set's index of its labels is kept as the painter places them.
    CMap& map = *framework.Map();
    map.SetPlacedLabelLog(&placed);
    result = framework.DrawLabelsToLabelHandler(handler);
    map.SetPlacedLabelLog(nullptr);
  }
  // Brings everything back to the key's view. An 800 by 600 view without perspective was drawn at
  // 1600 by 1200 with shift (400, 300), so a label at (500, 350) moves to (100, 50).
  if (shift.x != 0 || shift.y != 0) {
    framework.SetView(key.viewState);
    for (CPositionedLabel& label : handler.Labels()) {
      label.position.x -= shift.x;
      label.position.y -= shift.y;
    }
    const auto moved = [&](const Rect& r) {
      return r.IsEmpty() ? r : Rect(r.minX - shift.x, r.minY - shift.y, r.maxX - shift.x, r.maxY - shift.y);
    };
    for (TPlacedLabel& label : placed.labels) {
      for (Rect& glyph : label.glyphs) glyph = moved(glyph);
      label.bounds = moved(label.bounds);
      label.icon = moved(label.icon);
    }
  }
  PositionedBitmap notices = framework.NoticeBitmap();
  // A drawing that returned an error gives no set, yet its key ends normally rather than through
  // FailTask.
  if (result == KErrorNone && !m_server.Stopping()) {
    std::unique_ptr<CLabelDrawData> data =
        m_server.CreateLabelDrawData(framework, handler.Labels(), std::move(notices), key.viewState);
    if (data) tasks.AddResult(std::make_shared<CLabelSet>(key, std::move(data), std::move(placed.labels)));
  }
  tasks.EndTask(key);
}

void CDrawLabelTask::operator()() {
  TaskManager<TLabelSetSpec, CLabelSet>& tasks = m_server.LabelTasks();
  for (;;) {
    const TLabelSetSpec key = tasks.StartTask();
    if (key.IsStopKey()) {
      tasks.EndTask(key);
      tasks.AddTask(key);
      return;
    }
    // The period runs from the start of the build, on the steady clock.
    const auto deadline = std::chrono::steady_clock::now() + LabelPeriod(m_server.LabelSettings().labelFps);
    const uint32_t epoch = m_server.FailureEpoch();
    try {
      Build(key);
    } catch (...) {
      tasks.FailTask(key, epoch);
    }
    // Waits after a failed build too, so that failing keys cannot make the thread spin.
    tasks.WaitUntil(deadline);
  }
}

void CLabelHandler::operator()(const BitmapView& bitmap, const Point& position) {
  m_labels.push_back(CPositionedLabel{VeldspireCore::Bitmap(bitmap), position});
}

void SetWorkerThreadPolicy() noexcept {
#if defined(__linux__)
  // The batch policy: a worker that wakes (a key queued in a frame) does
  // not preempt the running thread, so a frame on the same processor is
  // not cut in two; the worker keeps its fair share of the processor
  // otherwise, also beside other programs.
  sched_param param{};
  // The batch policy accepts no priority but 0.
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
}

void RunDrawTileThread(CDrawTileTask* task) {
  SetWorkerThreadPolicy();
  (*task)();
}

void RunDrawLabelBitmapThread(CDrawLabelTask* task) {
  SetWorkerThreadPolicy();
  (*task)();
}

std::chrono::milliseconds LabelPeriod(double fps) noexcept {
  // Written as a negated range so that a NaN rate also gets the default. In range the period is
  // rounded: 15 a second gives 66.67 + 0.5, cut to 67 ms.
  if (!(fps >= 1 && fps <= 30)) return std::chrono::milliseconds(500);
  return std::chrono::milliseconds(int64_t(1000 / fps + 0.5));
}

ViewState FixedLabelView(const ViewState& view, bool perspective, const PerspectiveParam& param, Point& shift) {
  shift = Point(0, 0);
  const double width = 2.0 * view.Width;
  double height = 2.0 * view.Height;
  if (perspective) {
    const double r = PerspectiveFrustumScale(param)[0];
    if (!(std::isfinite(r) && r > 0)) return view;
    // With r = 0.5 the factor is 3, so a height of 600 becomes 1800 and the vertical shift 600.
    height = std::round((1 / r + 1) * view.Height);
  }
  // The sizes are still doubles here, so doubling cannot overflow and the limit is tested before
  // the conversion to integers.
  if (!(width <= Framework::KMaxViewSize && height <= Framework::KMaxViewSize && width >= 1 && height >= 1)) {
    return view;
  }
  ViewState enlarged = view;
  enlarged.Width = int32_t(width);
  enlarged.Height = int32_t(height);
  shift =
      Point(int32_t((enlarged.Width - int64_t(view.Width)) / 2), int32_t((enlarged.Height - int64_t(view.Height)) / 2));
  return enlarged;
}

}  // namespace VeldspireCore
