// The vector-tile server: its set-up, its reactions to the framework, its
// worker threads and its shut-down, with a recording back end.
#include "gpu/veldspire_vector_tile_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "base/veldspire_file_buffer.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_vector_tile_recorder.h"

using namespace VeldspireCore;
using namespace std::chrono_literals;

namespace {

const char KTileServerSheet[] =
    "<layer name=\"land\"><shape fill=\"#c0e0c0\" border=\"green\" borderWidth=\"1\"/></layer>";
// The fill differs from the first sheet's, so a compiled style shows by its colour which sheet it
// came from.
const char KTileServerOtherSheet[] = "<layer name=\"land\"><shape fill=\"#e0c0c0\"/></layer>";

// A back end whose tile builds fail.
class TileServerThrowingHelper : public VeldspireTest::CRecordingVectorTileHelper {
 public:
  // The base class runs first so that the call is still recorded and counted. Its draw data is
  // dropped by the throw, and the worker gets a Result as an exception instead of a tile.
  std::unique_ptr<CTileDrawData> CreateDrawData(const CVectorTileMapStore& store) override {
    VeldspireTest::CRecordingVectorTileHelper::CreateDrawData(store);
    throw Result(KErrorIo);
  }
};

// Waits until the condition holds; false after 20 seconds.
template <class F>
bool TileServerWaitFor(F condition) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  // The condition is tested before the clock and not again once it has held. Callers depend on
  // this, because many conditions take a tile or label set out of the server and keep it in a
  // variable.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The ids of the process's threads.
std::set<int> TileServerThreadIds() {
  std::set<int> ids;
  // Linux lists each thread of the process as a directory named by its thread id.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(std::stoi(entry.path().filename().string()));
  }
  return ids;
}

// The tile address of a point in degrees.
VectorTileXYZ TileServerTileAt(Framework& framework, double lon, double lat, int32_t zoom) {
  return VectorTileXYZ(framework.ConvertPointInternal(PointFP(lon, lat), CoordType::Degree, CoordType::Map), zoom);
}

}  // namespace

// Provides a framework on a small map with its view on the land, but no server. Tests either
// construct a server themselves and call its notifications directly, or call Start for one that
// runs its threads and hears from the framework.
struct VectorTileServerTest : testing::Test {
  void SetUp() override {
    framework = VeldspireTest::NewFramework(map, VeldspireTest::FrameworkSheet(KTileServerSheet));
    ASSERT_TRUE(framework);
    ASSERT_EQ(framework->SetViewCenter(160000, 160000, CoordType::Map), KErrorNone);
    ASSERT_EQ(framework->SetScaleDenominator(20000), KErrorNone);
  }
  // A running server with two tile threads, registered with the framework.
  void Start(std::shared_ptr<VeldspireTest::CRecordingVectorTileHelper> backEnd = nullptr) {
    // A test can pass its own back end, such as the one that throws; otherwise builds are only
    // recorded.
    helper = backEnd ? backEnd : std::make_shared<VeldspireTest::CRecordingVectorTileHelper>();
    server = std::make_shared<CVectorTileServer>(*framework, 2, 64);
    // Once registered, the server reacts to framework changes without direct calls. The tests
    // count on the framework not owning it, since resetting the server pointer has to end the
    // server.
    framework->AddObserver(server);
    server->StartRunning(helper);
  }
  // A tile key of the land at the zoom, with the current generation.
  VectorTileXYZ Land(int32_t zoom) const { return VectorTileXYZ(PointFP(160000, 160000), zoom); }

  VeldspireTest::FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
  std::shared_ptr<VeldspireTest::CRecordingVectorTileHelper> helper;
  // Declared last and so destroyed first, while the framework it was constructed with and the back
  // end still exist.
  std::shared_ptr<CVectorTileServer> server;
};

namespace {

// The expected counts are the processors less two, held between 4 and 16: 12 gives 10, 6 gives 4
// and 64 gives 16. The standard library reports 0 when the number is unknown, and that has to give
// 4 rather than wrap round to a huge number and end at 16.
TEST(VectorTileServerSetUpTest, ThreadCountFollowsTheHardware) {
  const struct {
    unsigned hardware;
    size_t threads;
  } cases[] = {{4, 4}, {6, 4}, {7, 5}, {12, 10}, {17, 15}, {18, 16}, {64, 16}, {0, 4}};
  for (const auto& c : cases) EXPECT_EQ(CVectorTileServer::AutomaticThreadCount(c.hardware), c.threads) << c.hardware;
}

}  // namespace

// A cache limit of 5 is raised to 16, and 0 threads stands for the automatic count. The servers
// here never get a back end, so each is also destroyed without having run.
TEST_F(VectorTileServerTest, ConstructionTakesSnapshotsAndStartsNothing) {
  const struct {
    size_t threads;
    size_t cache;
    size_t expectedThreads;
    size_t expectedCache;
  } cases[] = {{3, 5, 3, 16},
               {0, 100, CVectorTileServer::AutomaticThreadCount(std::thread::hardware_concurrency()), 100}};
  for (const auto& c : cases) {
    CVectorTileServer tiles(*framework, c.threads, c.cache);
    EXPECT_EQ(tiles.ThreadCount(), c.expectedThreads);
    EXPECT_EQ(tiles.TileCacheLimit(), c.expectedCache);
    EXPECT_EQ(tiles.StyleGeneration(), 1);
    EXPECT_EQ(tiles.LayerGeneration(), 0);
    EXPECT_EQ(tiles.LabelGeneration(), 0);
    EXPECT_EQ(tiles.MapDataGeneration(), 0);
    EXPECT_EQ(uint32_t(tiles.BuildingBlendColor()), 0u) << "no blend style for buildings";
    TMapState state;
    // The view is already available right after construction, before any call of RefreshSnapshots.
    tiles.MapState().Get(*framework, state);
    EXPECT_EQ(state.viewState, framework->ViewState());
  }
}

// This server is not registered with the framework, so each notification below arrives exactly
// once, by a direct call. That makes the generation numbers predictable.
TEST_F(VectorTileServerTest, NoticesChangeGenerations) {
  CVectorTileServer tiles(*framework, 1, 16);
  tiles.OnNoticeChange();
  EXPECT_EQ(tiles.LabelGeneration(), 1);

  tiles.OnStyleChange();
  EXPECT_EQ(tiles.StyleGeneration(), 2);
  EXPECT_EQ(tiles.LayerGeneration(), 1);
  EXPECT_EQ(tiles.LabelGeneration(), 2);
  // Steps over the end of the 32-bit range: the generation after the largest value is the smallest
  // one, not an overflow.
  tiles.SetStyleGenerationForTest(INT32_MAX);
  tiles.OnStyleChange();
  EXPECT_EQ(tiles.StyleGeneration(), INT32_MIN);
  // One step from -1 would give 0, which is skipped, so the generation becomes 1.
  tiles.SetStyleGenerationForTest(-1);
  tiles.OnStyleChange();
  EXPECT_EQ(tiles.StyleGeneration(), 1) << "never 0";

  // A layer change that leaves the disabled layers as they were changes
  // nothing.
  tiles.OnLayerChange();
  // Three style changes account for layer generation 3, and with the notice change for label
  // generation 4. The layer change just made added nothing to either.
  EXPECT_EQ(tiles.LayerGeneration(), 3);
  EXPECT_EQ(tiles.LabelGeneration(), 4);
  ASSERT_EQ(framework->EnableLayer(String("land"), false), KErrorNone);
  tiles.OnLayerChange();
  EXPECT_EQ(tiles.LayerGeneration(), 4);
  EXPECT_EQ(tiles.LabelGeneration(), 5);
  EXPECT_EQ(tiles.DrawParam().DisabledLayers().count(String("land")), 1u);
}

// A map change may arrive on a loader thread. The generations and the failure epoch move at once,
// but the snapshot of the drawing parameters stays as it was until RefreshSnapshots is called.
TEST_F(VectorTileServerTest, MapChangeFromAnotherThreadWaitsForTheFrame) {
  CVectorTileServer tiles(*framework, 1, 16);
  // Disabling a layer gives the old and the new snapshot a visible difference.
  ASSERT_EQ(framework->EnableLayer(String("land"), false), KErrorNone);
  const uint32_t epoch = tiles.FailureEpoch();
  std::thread loader([&] { tiles.OnMapChange(); });
  loader.join();
  EXPECT_EQ(tiles.LabelGeneration(), 1);
  EXPECT_EQ(tiles.MapDataGeneration(), int32_t(framework->MapDataGeneration()));
  // A new epoch lets keys that failed before be tried again, since the changed map data may make
  // them succeed.
  EXPECT_NE(tiles.FailureEpoch(), epoch);
  EXPECT_TRUE(tiles.DrawParam().DisabledLayers().empty()) << "not taken on the loader's thread";
  tiles.RefreshSnapshots();
  EXPECT_EQ(tiles.DrawParam().DisabledLayers().count(String("land")), 1u);
}

TEST_F(VectorTileServerTest, LabelSettingsAreCopiedOnTheGuiThread) {
  CVectorTileServer tiles(*framework, 1, 16);
  framework->SetFixedLabels(true);
  framework->SetLabelFPS(7);
  // The server still has the settings it copied when it was constructed.
  EXPECT_FALSE(tiles.LabelSettings().fixedLabels);
  tiles.RefreshSnapshots();
  EXPECT_TRUE(tiles.LabelSettings().fixedLabels);
  EXPECT_EQ(tiles.LabelSettings().labelFps, 7);
}

// The expected slots fit a map scale that grows with 1/cos(latitude), as in the Mercator
// projection. At 60 degrees the factor is 2, which is one zoom level, so zoom 10 uses slot 11. The
// cases at zooms 2 and 3 keep their own slot, and no slot goes beyond 21.
TEST_F(VectorTileServerTest, StyleSlotsFollowTheProjectionsDistortion) {
  CVectorTileServer tiles(*framework, 1, 16);
  FrameworkMapDataSet& dataSet = *framework->MapDataSet();
  const struct {
    const char* name;
    double lat;
    int32_t zoom;
    int32_t slot;
  } cases[] = {{"equator", 0.1, 10, 10},
               {"60 north", 60, 10, 11},
               {"60 north, zoom 3", 60, 3, 3},
               {"70 north, zoom 2", 70, 2, 2},
               {"zoom 21 at 60 north", 60, 21, 21},
               {"zoom 25", 0.1, 25, 21}};
  for (const auto& c : cases) {
    const VectorTileXYZ tile = TileServerTileAt(*framework, 10, c.lat, c.zoom);
    EXPECT_EQ(tiles.StyleSlot(VectorTileSpec{tile.x, tile.y, tile.zoom, 0, 1}, dataSet), c.slot) << c.name;
  }
  // Compiled once per slot, again after a style change.
  const VectorTileXYZ tile = TileServerTileAt(*framework, 10, 60, 10);
  const VectorTileSpec spec{tile.x, tile.y, tile.zoom, 0, 1};
  const std::shared_ptr<CMapStyle> style = tiles.GetStyleSheet(spec, dataSet);
  // The style is kept under the slot and not under the tile's zoom, so the tile of zoom 10 fills
  // slot 11.
  EXPECT_EQ(tiles.StyleOfSlot(11), style);
  EXPECT_EQ(tiles.GetStyleSheet(spec, dataSet), style);
  tiles.OnStyleChange();
  EXPECT_EQ(tiles.StyleOfSlot(11), nullptr);
  // The old style is still held by the variable above, so a new one cannot get the same address
  // and the comparison of pointers is sound.
  EXPECT_NE(tiles.GetStyleSheet(spec, dataSet), style);
}

// Widths in metres: a tile's style gives them as the software painter's
// style does for a view of the tile's zoom centred on the tile, also where
// the projection's distortion moves the tile to another zoom's slot.
TEST_F(VectorTileServerTest, TilesCompileMetreWidthsAsTheMapViewThere) {
  const std::string sheet = VeldspireTest::FrameworkSheet(
      std::string(KTileServerSheet) + "<layer name=\"road\"><line width=\"30m\"/></layer>" +
      "<layer name=\"trunk\"><line width=\"9m@5000_100m@200000\"/></layer>");
  ASSERT_EQ(framework->SetStyleSheet(sheet.c_str(), sheet.size(), 0), KErrorNone);
  // Constructed after the sheet is set, so that its first snapshot already has the road layers.
  CVectorTileServer tiles(*framework, 1, 16);
  FrameworkMapDataSet& dataSet = *framework->MapDataSet();
  const struct {
    const char* name;
    double lat;
    int32_t zoom;
    int32_t slot;
  } cases[] = {{"equator", 0.1, 14, 14},
               {"30 north", 30, 14, 14},
               {"52 north", 52, 14, 15},
               {"52 north, zoom 16", 52, 16, 17},
               {"70 north", 70, 12, 14}};
  for (const auto& c : cases) {
    const VectorTileXYZ tile = TileServerTileAt(*framework, 10, c.lat, c.zoom);
    const VectorTileSpec spec{tile.x, tile.y, tile.zoom, 0, 1};
    ASSERT_EQ(tiles.StyleSlot(spec, dataSet), c.slot) << c.name;
    const std::shared_ptr<CMapStyle> style = tiles.GetStyleSheet(spec, dataSet);
    ASSERT_TRUE(style) << c.name;
    EXPECT_EQ(tiles.StyleOfSlot(c.slot), style) << c.name;

    const RectFP bounds = tile.Bounds();
    ASSERT_EQ(
        framework->SetViewCenter((bounds.minX + bounds.maxX) / 2, (bounds.minY + bounds.maxY) / 2, CoordType::Map),
        KErrorNone);
    // The view takes the scale of the tile's own zoom and not that of its slot, because the two
    // differ wherever the distortion shifts the slot.
    ASSERT_EQ(framework->SetScaleDenominator(tiles.ScaleDenominatorFromZoomLevel(c.zoom)), KErrorNone);
    const std::shared_ptr<CMapStyle> software = framework->Map()->Style();
    ASSERT_EQ(style->layers.size(), software->layers.size());
    // Layer 0 is the land, which has no width in metres, so the comparison starts with the road.
    for (size_t i = 1; i < style->layers.size(); i++) {
      const double width = style->layers[i]->styles[0]->style.line.width;
      // Two widths that both came out as nothing would be equal too, so the width itself is
      // checked first.
      EXPECT_GT(width, 1) << c.name;
      EXPECT_DOUBLE_EQ(width, software->layers[i]->styles[0]->style.line.width) << c.name << " layer " << i;
    }
  }
}

TEST_F(VectorTileServerTest, TilesAreBuiltAndHandedOver) {
  Start();
  const VectorTileXYZ land = Land(14);
  EXPECT_TRUE(server->RequestTile(land.x, land.y, land.zoom, 0));
  std::shared_ptr<CVectorTile> tile;
  ASSERT_TRUE(TileServerWaitFor([&] { return bool(tile = server->TakeTile()); }));
  EXPECT_EQ(tile->Spec().generation, 1);
  // A single reference means that the taker owns the tile alone and no worker can still change it.
  EXPECT_EQ(tile.use_count(), 1) << "the worker keeps no reference";
  ASSERT_TRUE(tile->DrawData());
  EXPECT_TRUE(tile->DrawData()->style);
  EXPECT_EQ(tile->DrawData()->mapDataGeneration, framework->MapDataGeneration());
  EXPECT_FALSE(tile->DrawData()->mapStates.empty());
  EXPECT_TRUE(std::is_sorted(tile->DrawData()->mapStates.begin(), tile->DrawData()->mapStates.end()));
  const auto records = helper->Tiles();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].problem, "");
  EXPECT_GT(records[0].groups, 0u);
}

TEST_F(VectorTileServerTest, TileFinishedAfterAStyleChangeCarriesTheNewGeneration) {
  Start();
  helper->CloseGate();
  const VectorTileXYZ land = Land(14);
  server->RequestTile(land.x, land.y, land.zoom, 0);
  // The build must have reached the gate before the sheet changes. Otherwise it might not have
  // started yet, and the change would not fall into the middle of it.
  ASSERT_TRUE(helper->WaitForWaiting(1, 20000));
  // The registered server hears of the new sheet through the framework, which is why the
  // generation below is 2 without a direct call. The size leaves out the terminating zero.
  ASSERT_EQ(framework->SetStyleSheet(KTileServerOtherSheet, sizeof(KTileServerOtherSheet) - 1, 0), KErrorNone);
  EXPECT_EQ(server->StyleGeneration(), 2);
  helper->OpenGate();
  std::shared_ptr<CVectorTile> tile;
  ASSERT_TRUE(TileServerWaitFor([&] { return bool(tile = server->TakeTile()); }));
  EXPECT_EQ(tile->Spec().generation, 2);
}

// Eight zooms of three tiles are requested while both threads are held, 24 keys in all. Requests
// for a new zoom displace the waiting keys of the zoom before, so only the three of zoom 17
// remain.
TEST_F(VectorTileServerTest, BurstOfKeysBuildsOnlyTheLastZoom) {
  Start();
  helper->CloseGate();
  // Both tile threads busy.
  for (int32_t x : {0, 1}) server->RequestTile(Land(9).x + x, Land(9).y, 9, 0);
  ASSERT_TRUE(helper->WaitForWaiting(2, 20000));
  for (int32_t zoom = 10; zoom <= 17; zoom++) {
    for (int32_t dx = 0; dx < 3; dx++) server->RequestTile(Land(zoom).x + dx, Land(zoom).y, zoom, 0);
  }
  EXPECT_EQ(server->TileTasks().PendingKeys().size(), 3u);
  helper->OpenGate();
  // Five calls are the two builds held at the gate and the three keys that were left waiting.
  ASSERT_TRUE(TileServerWaitFor([&] { return helper->TileCalls() == 5; }));
  ASSERT_TRUE(TileServerWaitFor([&] { return server->TileTasks().InProgressCount() == 0; }));
  const auto records = helper->Tiles();
  ASSERT_EQ(records.size(), 5u);
  // The first two records are the zoom 9 tiles that kept the threads busy.
  for (size_t i = 2; i < records.size(); i++) EXPECT_EQ(records[i].spec.zoom, 17) << i;
}

TEST_F(VectorTileServerTest, FailingKeyIsBuiltOncePerGeneration) {
  Start(std::make_shared<TileServerThrowingHelper>());
  const VectorTileXYZ land = Land(15);
  // Stands for 30 frames that all need the same missing tile. The first request leads to a build
  // that throws, and the later ones must be turned away instead of building it again.
  for (int frame = 0; frame < 30; frame++) {
    server->RequestTile(land.x, land.y, land.zoom, 0);
    ASSERT_TRUE(
        TileServerWaitFor([&] { return server->TileTasks().InProgressCount() == 0 && helper->TileCalls() > 0; }));
  }
  EXPECT_EQ(helper->TileCalls(), 1u);
  EXPECT_EQ(server->TakeTile(), nullptr);
  // A map change tries it again, once.
  server->OnMapChange();
  for (int frame = 0; frame < 30; frame++) {
    server->RequestTile(land.x, land.y, land.zoom, 0);
    ASSERT_TRUE(
        TileServerWaitFor([&] { return server->TileTasks().InProgressCount() == 0 && helper->TileCalls() > 1; }));
  }
  EXPECT_EQ(helper->TileCalls(), 2u);
}

TEST_F(VectorTileServerTest, DestructionWaitsForBuildsInFlightAndDiscardsThem) {
  Start();
  helper->CloseGate();
  for (int32_t x : {0, 1}) server->RequestTile(Land(14).x + x, Land(14).y, 14, 0);
  ASSERT_TRUE(helper->WaitForWaiting(2, 20000));
  std::weak_ptr<CVectorTileServer> watch = server;
  // Resetting the server blocks this thread until the builds end, so another thread has to open
  // the gate.
  std::thread opener([&] {
    std::this_thread::sleep_for(300ms);
    helper->OpenGate();
  });
  const auto start = std::chrono::steady_clock::now();
  server.reset();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  opener.join();
  EXPECT_TRUE(watch.expired());
  // The limit is a little under the 300 ms of the sleep, because the opener may start sleeping
  // before the clock is read here.
  EXPECT_GE(elapsed, 250ms) << "returns when the builds end";
  EXPECT_LT(elapsed, 10s);
  EXPECT_EQ(helper->TileCalls(), 2u);
  EXPECT_EQ(helper.use_count(), 1) << "the back end is released";
}

TEST_F(VectorTileServerTest, WorkersDoNotPreemptTheGuiThread) {
#if defined(__linux__)
  // A worker of the GUI thread's own policy preempts frames on a shared
  // processor; the workers lower themselves, not the thread that starts them.
  const std::set<int> before = TileServerThreadIds();
  Start();
  const VectorTileXYZ land = Land(14);
  EXPECT_TRUE(server->RequestTile(land.x, land.y, land.zoom, 0));
  server->RefreshSnapshots();
  EXPECT_TRUE(server->RequestLabelSet(framework->ViewState()));
  ASSERT_TRUE(TileServerWaitFor([&] { return bool(server->TakeTile()); }));
  ASSERT_TRUE(TileServerWaitFor([&] { return bool(server->TakeLabelSet()); }));
  int batch = 0;
  for (const int id : TileServerThreadIds()) {
    if (before.count(id) == 0 && sched_getscheduler(id) == SCHED_BATCH) batch++;
  }
  EXPECT_EQ(batch, 3) << "two tile threads and the label thread";
  // An id of 0 asks for the calling thread, which must still have the normal policy after starting
  // the workers.
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
#else
  GTEST_SKIP() << "thread policies are set on Linux only";
#endif
}

TEST_F(VectorTileServerTest, SleepingLabelThreadEndsAtOnce) {
  // One label set per second, set before Start because the server copies the label settings when
  // it is constructed.
  framework->SetLabelFPS(1);
  Start();
  server->RefreshSnapshots();
  EXPECT_TRUE(server->RequestLabelSet(framework->ViewState()));
  std::shared_ptr<CLabelSet> labels;
  ASSERT_TRUE(TileServerWaitFor([&] { return bool(labels = server->TakeLabelSet()); }));
  EXPECT_EQ(labels->Spec().viewState, framework->ViewState());
  // The label thread now sleeps for the rest of its second.
  const auto start = std::chrono::steady_clock::now();
  server.reset();
  // Less time than is left of the second, so the destructor has to wake the label thread and
  // cannot wait for its sleep to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  ASSERT_EQ(helper->Labels().size(), 1u);
}

TEST_F(VectorTileServerTest, FixedLabelsAreShiftedBackToTheView) {
  framework->SetFixedLabels(true);
  Start();
  server->RefreshSnapshots();
  server->RequestLabelSet(framework->ViewState());
  std::shared_ptr<CLabelSet> labels;
  ASSERT_TRUE(TileServerWaitFor([&] { return bool(labels = server->TakeLabelSet()); }));
  const auto records = helper->Labels();
  ASSERT_EQ(records.size(), 1u);
  // The view handed to the back end has to equal the one requested, even with fixed labels
  // switched on.
  EXPECT_EQ(records[0].viewState, framework->ViewState()) << "the key's own view";
}

// The GUI thread changes everything the workers read while they work:
// run under ThreadSanitizer.
TEST_F(VectorTileServerTest, GuiChangesWhileWorkersWork) {
  VeldspireTest::FrameworkMapFile second;
  Start();
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  int step = 0;
  size_t tiles = 0;
  // The changes below come every 5, 7, 11 and 13 steps. These periods share no factor, so the
  // changes keep meeting in new combinations.
  while (std::chrono::steady_clock::now() < end) {
    step++;
    framework->Pan(step % 2 ? 37 : -37, 11);
    framework->Zoom(step % 3 ? 1.3 : 1 / 1.3);
    if (step % 5 == 0) {
      const char* sheet = step % 10 ? KTileServerOtherSheet : KTileServerSheet;
      framework->SetStyleSheet(sheet, std::strlen(sheet), 0);
    }
    // Enables the layer at step 7, disables it at step 14, and so on in turn.
    if (step % 7 == 0) framework->EnableLayer(String("land"), step % 14 != 0);
    if (step % 11 == 0) {
      if (framework->LoadMap(String(second.Path()), nullptr, FilePolicy::Default) == KErrorNone) {
        // Unloaded at once, so the map data changes twice within one step and the maps loaded this
        // way do not pile up.
        framework->UnloadMapByHandle(framework->LastMapHandle());
      }
    }
    if (step % 13 == 0) framework->LoadMapAsync(nullptr, String(second.Path()), "", FilePolicy::Default);
    server->RefreshSnapshots();
    TMapState state;
    server->MapState().Get(*framework, state);
    const int32_t zoom = int32_t(std::round(server->ZoomLevelFromScaleDenominator(state.viewState.ScaleDenominator)));
    // The repeated zooming can leave the range of tile zooms, so the level is held between 0 and
    // 21.
    const VectorTileXYZ centre(state.viewCenter, std::clamp(zoom, 0, 21));
    for (int32_t dx = -1; dx <= 1; dx++) server->RequestTile(centre.x + dx, centre.y, centre.zoom, step % 4 == 0);
    server->RequestLabelSet(state.viewState);
    while (auto tile = server->TakeTile()) tiles++;
    while (server->TakeLabelSet()) {
    }
    // Looks up a style slot on this thread while the workers may be compiling into the slots.
    server->StyleOfSlot(centre.zoom);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GT(step, 10);
  EXPECT_GT(tiles, 0u);
  // Ends the workers before the records are read, so that none is still being added.
  server.reset();
  for (const auto& record : helper->Tiles()) EXPECT_EQ(record.problem, "");
}

TEST_F(VectorTileServerTest, LabelKeyWithAViewTheFrameworkRefusesGivesNoLabels) {
  Start();
  ViewState bad = framework->ViewState();
  // A view without width is accepted as a key, because the request does not check it; the failure
  // only appears when the label thread sets it up.
  bad.Width = 0;
  EXPECT_TRUE(server->RequestLabelSet(bad));
  // No label set will arrive to wait for, so this waits until nothing is queued or being built.
  ASSERT_TRUE(TileServerWaitFor(
      [&] { return server->LabelTasks().InProgressCount() == 0 && server->LabelTasks().PendingKeys().empty(); }));
  EXPECT_EQ(server->TakeLabelSet(), nullptr);
  EXPECT_TRUE(helper->Labels().empty());
  EXPECT_FALSE(server->RequestLabelSet(bad)) << "remembered until the next style or map change";
}

// Compilations run outside the style mutex; one that a style change
// overtakes is used for its tile but never kept for later ones.
TEST_F(VectorTileServerTest, StyleCompiledBeforeAChangeIsNotKept) {
  auto tiles = std::make_shared<CVectorTileServer>(*framework, 1, 16);
  framework->AddObserver(tiles);
  Result result = KErrorNone;
  // The worker compiles against its own copy of the data set, while this thread keeps changing the
  // framework that owns the first one.
  std::unique_ptr<FrameworkMapDataSet> copy = framework->MapDataSet()->Copy(result, false, false, false);
  ASSERT_TRUE(copy);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    int32_t zoom = 0;
    while (!done) {
      // Cycles through zooms 0 to 3, whose slots are looked at after the last change.
      tiles->GetStyleSheet(VectorTileSpec{0, 0, zoom, 0, tiles->StyleGeneration()}, *copy);
      zoom = (zoom + 1) % 4;
      std::this_thread::yield();
    }
  });
  // Sheets slow enough to compile that a change usually overtakes one.
  std::string padding;
  for (int i = 0; i < 400; i++) padding += "<layer name=\"pad" + std::to_string(i) + "\"><line width=\"2\"/></layer>";
  const char* sheets[] = {KTileServerSheet, KTileServerOtherSheet};
  for (int i = 0; i < 20; i++) {
    const std::string sheet = VeldspireTest::FrameworkSheet(sheets[i % 2] + padding);
    ASSERT_EQ(framework->SetStyleSheet(sheet.c_str(), sheet.size(), 0), KErrorNone);
  }
  done = true;
  worker.join();
  // The colour of the sheet set last, as the framework itself compiles it.
  const uint32_t expected = uint32_t(framework->Map()->Style()->layers[0]->styles[0]->style.fill.color);
  for (int32_t slot = 0; slot < 4; slot++) {
    // An empty slot is allowed, since a compilation overtaken by the last change is not kept. A
    // style that is there must come from the last sheet.
    if (const std::shared_ptr<CMapStyle> style = tiles->StyleOfSlot(slot)) {
      EXPECT_EQ(uint32_t(style->layers[0]->styles[0]->style.fill.color), expected) << slot;
    }
  }
}
