// CVectorTileServer: draws one framework's map on the GPU. Tile threads
// turn tile keys into draw data, one label thread turns label keys into
// label sets, and the GUI thread hands finished ones to the back end. The
// server follows the framework as its observer, through generation numbers
// and snapshots that the workers and the next frame read.
//
// Threads: construction, StartRunning, RefreshSnapshots, the request
// operations and destruction run on the GUI thread; the observer
// operations on the thread that changed the framework (OnMapChange also on
// the map loader's), where they never throw and OnMapChange touches only
// atomics.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/veldspire_framework_observer.h"
#include "framework/veldspire_view_state.h"
#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_style_sheet_data.h"
#include "gpu/veldspire_task_manager.h"
#include "gpu/veldspire_thread_safe_draw_param.h"
#include "gpu/veldspire_vector_tile_cache.h"
#include "gpu/veldspire_vector_tile_helper.h"
#include "graphics/veldspire_color.h"

namespace VeldspireCore {

class CDrawLabelTask;
class CDrawTileTask;
class CMapStyle;
class Framework;
class FrameworkEngine;
class FrameworkMapDataSet;

// The zoom level and tile columns and rows a frame covers.
struct TFrameTileRange {
  int32_t zoom = 0;
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = -1;
  int32_t y1 = -1;
  // The number of tiles of the range, in 64 bits.
  int64_t Count() const noexcept {
    if (x1 < x0 || y1 < y0) return 0;
    return (int64_t(x1) - x0 + 1) * (int64_t(y1) - y0 + 1);
  }
};

// The tiles of zoom `zoom` (clamped to 0 to 19) holding the bounds widened
// by one map unit each way. Where that range would hold more than
// `maxTiles` tiles (a nearly horizontal camera sees to the horizon) the
// zoom is lowered until it holds at most that many, or to 0.
TFrameTileRange VectorTileFrameRange(const RectFP& viewBounds, int32_t zoom, int64_t maxTiles);

// A tile's transform in a frame: tile coordinates (-16384 to 16384 across
// the tile, y up) through map units and the state's view to clip space.
Transform3D VectorTileTransform(const VectorTileXYZ& tile, const TMapState& state);

// The framework settings the label thread reads, copied on the GUI thread.
struct TLabelSettings {
  double labelFps = 1;
  bool fixedLabels = false;
  bool perspective = false;
  PerspectiveParam perspectiveParam;
};

class CVectorTileServer : public MFrameworkObserver {
 public:
  static constexpr size_t KStyleSlots = 22;

  // Takes the first snapshots and copies the framework's engine; starts no
  // thread. A thread count of 0 chooses one from the hardware; a cache
  // size below 16 becomes 16. An engine copy that fails throws its code.
  CVectorTileServer(Framework& framework, size_t threadCount, size_t tileCacheSize);
  // Stops the workers (builds in flight end early and are discarded),
  // joins them and frees everything they made.
  ~CVectorTileServer() override;
  CVectorTileServer(const CVectorTileServer&) = delete;
  CVectorTileServer& operator=(const CVectorTileServer&) = delete;

  // Installs the back end and starts the tile threads and the label
  // thread; once. A failed copy of the data set or the framework throws
  // std::runtime_error.
  void StartRunning(std::shared_ptr<CVectorTileHelper> helper);
  // Stops the workers as destruction does (builds in flight end early and
  // are discarded) and joins them, keeping what they made; for an owner
  // whose framework goes before the server, as the workers follow it. No
  // frame may be drawn after it. Destruction calls it too.
  void StopRunning();

  // Tile threads for a machine with that many hardware threads.
  static size_t AutomaticThreadCount(unsigned hardwareThreads) noexcept;

  void OnViewChange() noexcept override;
  void OnMapChange() noexcept override;
  void OnStyleChange() noexcept override;
  void OnLayerChange() noexcept override;
  void OnNoticeChange() noexcept override;

  using TClock = std::chrono::steady_clock;
  // The most tiles one frame asks for.
  static constexpr int64_t KMaxFrameTiles = 1024;

  // One frame, on the GUI thread with the GL context current, after
  // StartRunning: picks the tiles covering the view, takes in what the
  // workers finished, lets ancestors or children stand in for missing tiles
  // under masks, shows the label set and hands it all to the back end.
  void Draw() { Draw(TClock::now()); }
  // The same at a given time (tests drive the clock).
  void Draw(TClock::time_point now);
  // The cached tile for a key, or a stale one standing in for it, or null;
  // with `addTask` a missing or stale tile is queued. Takes in finished
  // tiles first (their Init runs here), within the frame's upload budget.
  std::shared_ptr<CVectorTile> GetTile(const VectorTileSpec& key, bool addTask);
  // The label set to show for a key (not necessarily the key's own);
  // queues a build when the set shown is not the key's. Uploads a part of
  // the set on its way in, within the frame's budget.
  std::shared_ptr<CLabelSet> GetLabelSet(const TLabelSetSpec& key, TClock::time_point now);
  // What one frame uploads at most, in bytes: finished tiles are taken in,
  // oldest first, while their data fit the tile budget (at least one a
  // frame), the rest wait for the next frames while ancestors or children stand in; a
  // label set is uploaded in parts of about the label budget and shown
  // once complete, the set before it staying meanwhile.
  static constexpr size_t KTileUploadBudget = 512 * 1024;
  static constexpr size_t KLabelUploadBudget = 2 * 1024 * 1024;
  // What a tile's upload counts for besides its bytes (its buffers and the
  // calls that fill them).
  static constexpr size_t KTileUploadOverhead = 4096;
  void SetUploadBudgets(size_t tileBytes, size_t labelBytes) noexcept;
  // A label set taken from the label thread and not yet wholly uploaded.
  bool LabelUploadPending() const noexcept { return m_uploadingLabelSet != nullptr; }
  // The cached tiles, most recently used first.
  std::vector<std::shared_ptr<CVectorTile>> TileCache() const { return m_tileCache.Tiles(); }
  // What the last frame showed: its view, and the label sets it drew.
  const TMapState& FrameMapState() const noexcept { return m_frameMapState; }
  const std::vector<std::shared_ptr<CLabelSet>>& FrameLabelSets() const noexcept { return m_frameLabelSets; }

  // Before each frame: takes the snapshots that notices of other threads
  // asked for, and the label settings.
  void RefreshSnapshots();
  // Queues a tile key stamped with the current style generation; false
  // when it is not queued (see TaskManager::AddTask).
  bool RequestTile(int32_t x, int32_t y, int32_t zoom, int32_t dataKind);
  // Queues a label key for the view with the current label generation.
  bool RequestLabelSet(const ViewState& viewState);
  // The oldest finished tile or label set, or null.
  std::shared_ptr<CVectorTile> TakeTile() { return m_tileTasks.TakeResult(); }
  std::shared_ptr<CLabelSet> TakeLabelSet() { return m_labelTasks.TakeResult(); }

  // Where a tile's style is kept and the scale it is compiled for. Above
  // zoom 3 the scale is the one a map view at the tile's zoom centred on
  // the tile compiles its own style for: the zoom's scale over the
  // projection's distortion at the tile's centre (read from the calling
  // thread's data set), to two significant figures, so that widths and
  // sizes given in metres come out as the software painter draws them.
  // The slot is the zoom level of that scale; at zoom 3 and below both are
  // the zoom's own.
  struct TTileStyleKey {
    int32_t slot = 0;
    double scale = 0;
  };
  TTileStyleKey TileStyleKey(const VectorTileSpec& spec, FrameworkMapDataSet& dataSet) const;
  // The compiled style of a tile, made when first needed and kept in its
  // slot with the last few scales compiled there. Compiles outside the
  // style mutex, one at a time, and keeps the result only when no style
  // change came meanwhile.
  std::shared_ptr<CMapStyle> GetStyleSheet(const VectorTileSpec& spec, FrameworkMapDataSet& dataSet);
  // The slot a key compiles into.
  int32_t StyleSlot(const VectorTileSpec& spec, FrameworkMapDataSet& dataSet) const {
    return TileStyleKey(spec, dataSet).slot;
  }
  // The style compiled last into a slot, or null; never waits for a
  // compilation.
  std::shared_ptr<CMapStyle> StyleOfSlot(int32_t slot) const;
  // Scales kept per slot.
  static constexpr size_t KStylesPerSlot = 8;

  double ZoomLevelFromScaleDenominator(double scale) const;
  double ScaleDenominatorFromZoomLevel(double zoom) const;

  std::unique_ptr<CTileDrawData> CreateDrawData(const CVectorTileMapStore& store);
  // The notices are always consumed.
  std::unique_ptr<CLabelDrawData> CreateLabelDrawData(Framework& framework, const std::vector<CPositionedLabel>& labels,
                                                      PositionedBitmap notices, const ViewState& viewState);

  Framework& GetFramework() const noexcept { return m_framework; }
  // The framework's data set, which the tile threads' copies follow.
  const std::shared_ptr<FrameworkMapDataSet>& SourceDataSet() const noexcept { return m_dataSet; }
  size_t ThreadCount() const noexcept { return m_threadCount; }
  size_t TileCacheLimit() const noexcept { return m_tileCacheLimit; }
  int32_t StyleGeneration() const noexcept { return m_styleGeneration.load(); }
  int32_t LayerGeneration() const noexcept { return m_layerGeneration.load(); }
  int32_t LabelGeneration() const noexcept { return m_labelGeneration.load(); }
  int32_t MapDataGeneration() const noexcept { return m_mapDataGeneration.load(); }
  // Changes with every style and map-data change: failed keys are tried
  // again after it changes.
  uint32_t FailureEpoch() const noexcept { return m_failureEpoch.load(); }
  Color OutlineColor() const noexcept { return m_outlineColor; }
  Color MapBorderColor() const noexcept { return m_mapBorderColor; }
  Color BuildingBlendColor() const noexcept { return Color(m_buildingBlendColor.load()); }
  TLabelSettings LabelSettings() const;
  // Whether the server is being destroyed: builds in flight give up.
  bool Stopping() const noexcept { return m_stopping.load(); }

  TaskManager<VectorTileSpec, CVectorTile>& TileTasks() noexcept { return m_tileTasks; }
  TaskManager<TLabelSetSpec, CLabelSet>& LabelTasks() noexcept { return m_labelTasks; }
  TThreadSafeMapState& MapState() noexcept { return m_mapState; }
  TThreadSafeDrawParam& DrawParam() noexcept { return m_drawParam; }
  TThreadSafeStyleSheetData& StyleSheetData() noexcept { return m_styleSheetData; }
  // Sets the style generation (tests of its wrap).
  void SetStyleGenerationForTest(int32_t generation) noexcept { m_styleGeneration = generation; }

 private:
  void TakeLabelSettings();
  void SetBuildingBlendColor();
  // Marks cached tiles whose databases changed as stale.
  void RevalidateTiles();
  // Takes in finished tiles, oldest first, within what is left of the
  // frame's upload budget.
  void TakeInFinishedTiles();
  // GetTile without the intake.
  std::shared_ptr<CVectorTile> LookUpTile(const VectorTileSpec& key, bool addTask);
  void AddFrameLabels(std::vector<const CLabelDrawData*>& labels, TClock::time_point now);
  // The enabled-layer array of a style for this frame: one array per
  // style, made again only when the disabled layers change, so that the
  // frame allocates nothing per tile.
  std::shared_ptr<const std::vector<bool>> FrameEnabledLayers(const std::shared_ptr<CMapStyle>& style,
                                                              uint64_t version);

  Framework& m_framework;
  std::shared_ptr<FrameworkEngine> m_engineCopy;
  // The framework's data set, which the workers' copies follow.
  std::shared_ptr<FrameworkMapDataSet> m_dataSet;
  std::shared_ptr<CVectorTileHelper> m_helper;
  int32_t m_locationIconZoom = INT32_MIN;
  TaskManager<VectorTileSpec, CVectorTile> m_tileTasks;
  size_t m_tileCacheLimit = 16;
  CVectorTileCache m_tileCache;
  // Whether a tile came in since the last revalidation, and the data-set
  // generation that revalidation saw.
  bool m_tilesSinceRevalidation = true;
  uint32_t m_revalidatedGeneration = 0;
  std::vector<std::unique_ptr<CDrawTileTask>> m_tileTaskBodies;
  std::vector<std::thread> m_tileThreads;
  // Per slot, the styles compiled there with their scales, newest first.
  struct TScaledStyle {
    double scale = 0;
    std::shared_ptr<CMapStyle> style;
  };
  std::array<std::vector<TScaledStyle>, KStyleSlots> m_styles;
  mutable std::mutex m_styleMutex;
  // Compilations with the engine copy, one at a time.
  std::mutex m_compileMutex;
  Color m_outlineColor;
  Color m_mapBorderColor;
  std::atomic<uint32_t> m_buildingBlendColor{0};
  double m_resolutionFactor = 1;
  std::atomic<int32_t> m_styleGeneration{1};
  std::atomic<int32_t> m_layerGeneration{0};
  std::atomic<int32_t> m_labelGeneration{0};
  std::atomic<int32_t> m_mapDataGeneration{0};
  std::atomic<uint32_t> m_failureEpoch{0};
  // Set by OnMapChange: the draw parameters are taken again before the
  // next frame.
  std::atomic<bool> m_drawParamStale{false};
  std::atomic<bool> m_stopping{false};
  TThreadSafeMapState m_mapState;
  TThreadSafeStyleSheetData m_styleSheetData;
  TThreadSafeDrawParam m_drawParam;
  mutable std::mutex m_settingsMutex;
  TLabelSettings m_labelSettings;
  TaskManager<TLabelSetSpec, CLabelSet> m_labelTasks;
  std::shared_ptr<CLabelSet> m_currentLabelSet;
  std::shared_ptr<CLabelSet> m_previousLabelSet;
  std::shared_ptr<CLabelSet> m_uploadingLabelSet;
  size_t m_tileUploadBudget = KTileUploadBudget;
  size_t m_labelUploadBudget = KLabelUploadBudget;
  // What the current frame may still upload.
  size_t m_tileUploadLeft = KTileUploadBudget;
  size_t m_labelUploadLeft = KLabelUploadBudget;
  std::chrono::steady_clock::time_point m_labelInstallTime{};
  // Whether the last frame showed a label set, and whether the set shown
  // now fades in (none was shown when it came).
  bool m_labelSetShown = false;
  bool m_labelFadeIn = false;
  // The label sets the last frame drew.
  std::vector<std::shared_ptr<CLabelSet>> m_frameLabelSets;
  std::unique_ptr<CDrawLabelTask> m_labelTask;
  std::thread m_labelThread;
  size_t m_threadCount = 4;
  std::chrono::steady_clock::time_point m_lastAutoLoaderRun{};
  bool m_autoLoaderRan = false;
  TMapState m_frameMapState;
  struct TEnabledLayers {
    std::shared_ptr<CMapStyle> style;
    uint64_t version = 0;
    std::shared_ptr<const std::vector<bool>> flags;
    bool used = false;
  };
  // The arrays of the styles of the last frame's tiles.
  std::vector<TEnabledLayers> m_enabledLayers;
};

}  // namespace VeldspireCore
