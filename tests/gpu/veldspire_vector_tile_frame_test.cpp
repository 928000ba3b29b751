// The frame of the vector-tile server: which tiles and label sets make up
// the picture, the tile cache, substitutes for missing tiles and the label
// cross-fade, through the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "base/veldspire_file_buffer.h"
#include "framework/veldspire_framework.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_vector_tile_recorder.h"

using namespace VeldspireCore;
using namespace std::chrono_literals;

namespace {

const char KFrameSheet[] = "<layer name=\"land\"><shape fill=\"#c0e0c0\" border=\"green\" borderWidth=\"1\"/></layer>";

// The tiles a frame drew, by key.
std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> FrameTestKeys(const VeldspireTest::TFrameRecord& frame) {
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> keys;
  for (const VeldspireTest::TFrameTileRecord& tile : frame.tiles)
    keys.insert({tile.spec.x, tile.spec.y, tile.spec.zoom, tile.spec.dataKind});
  return keys;
}

}  // namespace

struct VectorTileFrameTest : testing::Test {
  void SetUp() override {
    framework = VeldspireTest::NewFramework(map, VeldspireTest::FrameworkSheet(KFrameSheet));
    ASSERT_TRUE(framework);
    framework->SetAnimateTransitions(false);
    ASSERT_EQ(framework->Resize(640, 480), KErrorNone);
    ASSERT_EQ(framework->SetViewCenter(160000, 160000, CoordType::Map), KErrorNone);
    ASSERT_EQ(framework->SetScaleDenominator(20000), KErrorNone);
  }
  void Start() {
    helper = std::make_shared<VeldspireTest::CRecordingVectorTileHelper>();
    server = std::make_shared<CVectorTileServer>(*framework, 2, 64);
    framework->AddObserver(server);
    server->StartRunning(helper);
  }
  // The view of the last frame.
  TMapState FrameState() {
    TMapState state;
    server->MapState().Get(*framework, state);
    return state;
  }

  VeldspireTest::FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
  std::shared_ptr<VeldspireTest::CRecordingVectorTileHelper> helper;
  std::shared_ptr<CVectorTileServer> server;
};

TEST(VectorTileFrameRangeTest, ZoomIsClampedAndTheRangeBoundedIn64Bits) {
  const RectFP small(1000, 1000, 2000, 2000);
  EXPECT_EQ(VectorTileFrameRange(small, -3, 1024).zoom, 0);
  EXPECT_EQ(VectorTileFrameRange(small, 25, 1024).zoom, 19);
  const TFrameTileRange near = VectorTileFrameRange(small, 19, 1024);
  EXPECT_EQ(near.x0, VectorTileXYZ(PointFP(999, 999), 19).x);
  EXPECT_EQ(near.x1, VectorTileXYZ(PointFP(2001, 2001), 19).x);
  // A camera that sees to the horizon: the whole grid at zoom 19 would be
  // 2^38 tiles, beyond 32 bits.
  const RectFP world(-1.0e9, -1.0e9, 1.0e9, 1.0e9);
  const TFrameTileRange wide = VectorTileFrameRange(world, 19, 1024);
  EXPECT_LE(wide.Count(), 1024);
  EXPECT_GT(VectorTileFrameRange(world, wide.zoom + 1, 1 << 30).Count(), 1024) << "the highest zoom that fits";
  EXPECT_EQ(VectorTileFrameRange(world, 19, 0).zoom, 0) << "zoom 0 is the floor";
}

TEST_F(VectorTileFrameTest, TilesCoverTheViewAtTheRoundedZoom) {
  Start();
  const double scale19_5 = server->ScaleDenominatorFromZoomLevel(19.5);
  const double scale13_4 = server->ScaleDenominatorFromZoomLevel(13.4);
  const struct {
    double scale;
    double rotation;
    int32_t zoom;
  } cases[] = {{scale19_5, 0, 19}, {scale13_4, 0, 13}, {scale13_4, 30, 13}};
  for (const auto& c : cases) {
    ASSERT_EQ(framework->SetScaleDenominator(c.scale), KErrorNone);
    ASSERT_EQ(framework->SetRotation(c.rotation), KErrorNone);
    ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
    const VeldspireTest::TFrameRecord& frame = helper->Frames().back();
    const TMapState state = FrameState();
    const ContourViewFP view = state.view.View();
    const TFrameTileRange range = VectorTileFrameRange(view.Bounds(), c.zoom, 1024);
    std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> expected;
    for (int32_t x = range.x0; x <= range.x1; x++) {
      for (int32_t y = range.y0; y <= range.y1; y++) {
        if (!view.Intersects(VectorTileXYZ(x, y, c.zoom).Bounds())) continue;
        expected.insert({x, y, c.zoom, 0});
        expected.insert({x, y, c.zoom, 1});
      }
    }
    EXPECT_EQ(FrameTestKeys(frame), expected) << "scale " << c.scale << " rotation " << c.rotation;
    if (c.rotation != 0) {
      EXPECT_LT(int64_t(expected.size()), 2 * range.Count()) << "corners of the range are skipped";
    }
    for (const VeldspireTest::TFrameTileRecord& tile : frame.tiles) {
      EXPECT_EQ(tile.scaleCorrection, 1.0f);
      EXPECT_EQ(tile.zoom, c.zoom);
      EXPECT_EQ(tile.enabledLayers, 1u) << "one flag per style layer";
      // The tile's corner (-16384, 16384) lands where the frame puts the
      // tile's top-left corner, in clip space.
      const RectFP bounds = tile.spec.Address().Bounds();
      Point3<double> corner(-16384, 16384, 0);
      tile.transform.Transform(corner);
      Point3<double> expectedCorner(bounds.minX, bounds.maxY, 0);
      state.mapTransform3D.Transform(expectedCorner);
      EXPECT_NEAR(corner.x, expectedCorner.x * 2 / 640 - 1, 1e-6);
      EXPECT_NEAR(corner.y, 1 - expectedCorner.y * 2 / 480, 1e-6);
    }
    EXPECT_TRUE(frame.masks.empty());
  }
}

// A disabled layer reaches the next frame; the tiles of one style share
// one array, which later frames keep until the disabled layers change
// (the frame allocates nothing per tile).
TEST_F(VectorTileFrameTest, EnabledLayersFollowTheDisabledLayersOneArrayPerStyle) {
  Start();
  const auto layerArrays = [&] {
    std::set<const std::vector<bool>*> arrays;
    for (const VeldspireTest::TFrameTileRecord& tile : helper->Frames().back().tiles) arrays.insert(tile.layers.get());
    return arrays;
  };
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  const std::set<const std::vector<bool>*> first = layerArrays();
  ASSERT_EQ(first.size(), 1u) << "one style, one array";
  ASSERT_GT(helper->Frames().back().tiles.size(), 1u);
  server->Draw();
  EXPECT_EQ(layerArrays(), first) << "kept while nothing changes";
  const std::shared_ptr<const std::vector<bool>> kept = helper->Frames().back().tiles.front().layers;
  for (const bool enable : {false, true}) {
    ASSERT_EQ(framework->EnableLayer(String("land"), enable), KErrorNone);
    server->Draw();
    const std::set<const std::vector<bool>*> arrays = layerArrays();
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_NE(*arrays.begin(), nullptr);
    EXPECT_EQ(**arrays.begin(), std::vector<bool>{enable}) << "land enabled " << enable;
    EXPECT_EQ(*kept, std::vector<bool>{true}) << "an earlier frame's array is not changed under it";
  }
}

TEST_F(VectorTileFrameTest, MissingTilesGetAncestorsOrChildrenUnderMasks) {
  Start();
  const double scale = server->ScaleDenominatorFromZoomLevel(14);
  ASSERT_EQ(framework->SetScaleDenominator(scale), KErrorNone);
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  const size_t zoom14 = helper->Frames().back().tiles.size();
  ASSERT_GT(zoom14, 0u);

  // Zoom in one level with the builds held back: the zoom-14 tiles stand
  // in for the missing zoom-15 ones, one copy in the frame per ancestor.
  helper->CloseGate();
  ASSERT_EQ(framework->SetScaleDenominator(server->ScaleDenominatorFromZoomLevel(15)), KErrorNone);
  server->Draw();
  {
    const VeldspireTest::TFrameRecord& frame = helper->Frames().back();
    ASSERT_FALSE(frame.masks.empty());
    for (const TFallbackMask& mask : frame.masks) EXPECT_EQ(mask.zoom, 14);
    for (const VeldspireTest::TFrameTileRecord& tile : frame.tiles) {
      EXPECT_EQ(tile.spec.zoom, 14);
      EXPECT_EQ(tile.scaleCorrection, 0.5f);
    }
    EXPECT_LE(frame.tiles.size(), zoom14) << "an ancestor in the frame once";
    EXPECT_EQ(frame.background.size(), frame.masks.size()) << "each missing tile inside the map";
  }
  helper->OpenGate();
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  EXPECT_TRUE(helper->Frames().back().masks.empty());

  // Zoom out: the zoom-15 tiles are the children of missing zoom-14 ones.
  helper->CloseGate();
  ASSERT_EQ(framework->SetScaleDenominator(server->ScaleDenominatorFromZoomLevel(13)), KErrorNone);
  server->Draw();
  {
    const VeldspireTest::TFrameRecord& frame = helper->Frames().back();
    ASSERT_FALSE(frame.masks.empty());
    for (const TFallbackMask& mask : frame.masks) EXPECT_EQ(mask.zoom, 14) << "zoom-14 ancestors come first";
  }
  helper->OpenGate();
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
}

TEST_F(VectorTileFrameTest, ALoadedMapInvalidatesOnlyItsTiles) {
  Start();
  ASSERT_EQ(framework->SetScaleDenominator(server->ScaleDenominatorFromZoomLevel(15)), KErrorNone);
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  const std::vector<std::shared_ptr<CVectorTile>> before = server->TileCache();
  ASSERT_GE(before.size(), 4u);
  // A small map in one corner of the view.
  const RectFP first = before.front()->Spec().Address().Bounds();
  const Rect corner(int32_t(first.minX + 10), int32_t(first.minY + 10), int32_t(first.minX + 20),
                    int32_t(first.minY + 20));
  const auto second = VeldspireTest::Vdm1MapFile("land", corner, "Corner");
  helper->CloseGate();
  ASSERT_EQ(framework->LoadMap(String(second->Path()), nullptr, FilePolicy::Default), KErrorNone);
  server->Draw();
  size_t stale = 0;
  for (const std::shared_ptr<CVectorTile>& tile : before) {
    // The new map is read-only: the tiles of the writable maps stay.
    const bool overlaps = tile->DrawData()->dataRect.Intersects(corner) && tile->Spec().dataKind == 0;
    EXPECT_EQ(tile->Spec().generation == 0, overlaps) << tile->Spec().x << "," << tile->Spec().y;
    stale += overlaps;
  }
  EXPECT_GE(stale, 1u);
  EXPECT_LT(stale, before.size());
  helper->OpenGate();
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  for (const std::shared_ptr<CVectorTile>& tile : server->TileCache()) EXPECT_NE(tile->Spec().generation, 0);
}

// Kept tiles are checked against the databases only after a data-set
// change or an intake: a tile built from the data before a change and
// taken in after the frames that checked the others is checked too.
TEST_F(VectorTileFrameTest, ATileBuiltBeforeAMapLoadAndTakenInAfterItIsInvalidated) {
  Start();
  ASSERT_EQ(framework->SetScaleDenominator(server->ScaleDenominatorFromZoomLevel(15)), KErrorNone);
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  // Two tiles east of the view, held at the gate after reading the map.
  helper->CloseGate();
  const VectorTileSpec shown = server->TileCache().front()->Spec();
  const std::vector<VectorTileSpec> held = {VectorTileSpec{shown.x + 4, shown.y, shown.zoom, 0, 0},
                                            VectorTileSpec{shown.x + 5, shown.y, shown.zoom, 0, 0}};
  for (const VectorTileSpec& key : held) ASSERT_TRUE(server->RequestTile(key.x, key.y, key.zoom, 0));
  ASSERT_TRUE(helper->WaitForWaiting(2, 10000));
  // A read-only map over both, then frames that check the kept tiles
  // against it.
  const RectFP west = held.front().Address().Bounds();
  const RectFP east = held.back().Address().Bounds();
  const Rect both(int32_t(west.minX + 10), int32_t(west.minY + 10), int32_t(east.maxX - 10), int32_t(east.maxY - 10));
  const auto second = VeldspireTest::Vdm1MapFile("land", both, "East");
  ASSERT_EQ(framework->LoadMap(String(second->Path()), nullptr, FilePolicy::Default), KErrorNone);
  server->Draw();
  server->Draw();
  // The held builds finish with the data from before and come in, in one
  // frame, after the frames that checked the others.
  helper->OpenGate();
  ASSERT_TRUE(server->TileTasks().WaitIdle(10s));
  server->Draw();
  const auto isHeld = [&](const CVectorTile& tile) {
    return std::any_of(held.begin(), held.end(), [&](const VectorTileSpec& key) {
      return key.x == tile.Spec().x && key.y == tile.Spec().y && key.zoom == tile.Spec().zoom &&
             key.dataKind == tile.Spec().dataKind;
    });
  };
  const uint32_t generation = uint32_t(server->MapDataGeneration());
  size_t late = 0;
  for (const std::shared_ptr<CVectorTile>& tile : server->TileCache()) {
    if (!isHeld(*tile)) continue;
    EXPECT_NE(tile->DrawData()->mapDataGeneration, generation) << "built from the data before the load";
    EXPECT_NE(tile->Spec().generation, 0) << "not checked in the frame that took it in";
    late++;
  }
  ASSERT_EQ(late, 2u);
  server->Draw();
  for (const std::shared_ptr<CVectorTile>& tile : server->TileCache()) {
    if (isHeld(*tile)) EXPECT_EQ(tile->Spec().generation, 0) << tile->Spec().x << "," << tile->Spec().y;
  }
}

// One label set a frame: a new set takes the place of the one shown at
// once, whole (two at a time would show their labels twice, a little
// apart); a set too far from the frame's scale is not shown, and one that
// comes while none is shown fades in over 200 ms.
TEST_F(VectorTileFrameTest, ANewLabelSetReplacesTheShownOneAtOnceAndFadesInWhereNoneWasShown) {
  Start();
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  ASSERT_EQ(helper->Frames().back().labels.size(), 1u);
  const ViewState first = framework->ViewState();

  ASSERT_EQ(framework->SetScaleDenominator(first.ScaleDenominator * 1.5), KErrorNone);
  server->Draw();
  ASSERT_TRUE(server->LabelTasks().WaitIdle(20s));
  auto t = std::chrono::steady_clock::now();
  server->Draw(t);
  for (const auto after : {0ms, 150ms}) {
    server->Draw(t + after);
    const VeldspireTest::TFrameRecord& frame = helper->Frames().back();
    ASSERT_EQ(frame.labels.size(), 1u) << after.count();
    EXPECT_EQ(frame.labels[0].viewState, framework->ViewState()) << after.count();
    EXPECT_FLOAT_EQ(frame.labels[0].fadeX, 1.0f) << after.count();
    EXPECT_FLOAT_EQ(frame.labels[0].fadeY, 0.0f) << after.count();
    ASSERT_EQ(server->FrameLabelSets().size(), 1u);
    EXPECT_EQ(server->FrameLabelSets()[0]->Spec().viewState, framework->ViewState());
  }

  // Five times the scale: the set shown is too far away.
  ASSERT_EQ(framework->SetScaleDenominator(first.ScaleDenominator * 1.5 * 5), KErrorNone);
  server->Draw();
  EXPECT_TRUE(helper->Frames().back().labels.empty());
  EXPECT_TRUE(server->FrameLabelSets().empty());
  ASSERT_TRUE(server->LabelTasks().WaitIdle(20s));
  t = std::chrono::steady_clock::now();
  server->Draw(t);
  server->Draw(t + 150ms);
  ASSERT_EQ(helper->Frames().back().labels.size(), 1u);
  EXPECT_FLOAT_EQ(helper->Frames().back().labels[0].fadeX, 0.75f);
  server->Draw(t + 200ms);
  EXPECT_FLOAT_EQ(helper->Frames().back().labels[0].fadeX, 1.0f);
}

TEST_F(VectorTileFrameTest, AFailedUploadIsNotRetriedEveryFrame) {
  Start();
  helper->SetFailInit(true);
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  const size_t builds = helper->TileCalls();
  ASSERT_GT(builds, 0u);
  for (int i = 0; i < 5; i++) server->Draw();
  EXPECT_TRUE(server->TileTasks().Idle()) << "no key queued again";
  EXPECT_EQ(helper->TileCalls(), builds);
  EXPECT_TRUE(server->TileCache().empty());
  EXPECT_FALSE(helper->Frames().back().background.empty()) << "missing tiles show the background";
  // A style change tries again.
  helper->SetFailInit(false);
  framework->SetStyleSheet(KFrameSheet, sizeof(KFrameSheet) - 1, 0);
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  EXPECT_FALSE(server->TileCache().empty());
}

TEST_F(VectorTileFrameTest, TheLocationIconIsSentOncePerZoomWhenItsStyleExists) {
  Start();
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  const size_t icons = helper->LocationIconChanges();
  EXPECT_EQ(icons, 1u) << "the style of the zoom exists once its tiles are built";
  server->Draw();
  EXPECT_EQ(helper->LocationIconChanges(), icons);
}

TEST_F(VectorTileFrameTest, FinishedTilesAreUploadedWithinEachFramesBudgetWhileAncestorsStandIn) {
  Start();
  ASSERT_EQ(framework->SetScaleDenominator(server->ScaleDenominatorFromZoomLevel(14)), KErrorNone);
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  // Two tiles a frame: each weighs 1,000 bytes and the per-tile overhead.
  const size_t tileBytes = 1000;
  helper->SetUploadBytes(tileBytes, 0);
  server->SetUploadBudgets(2 * (tileBytes + CVectorTileServer::KTileUploadOverhead),
                           CVectorTileServer::KLabelUploadBudget);

  // Zoom in; the workers finish every new tile before the next frame.
  ASSERT_EQ(framework->SetScaleDenominator(server->ScaleDenominatorFromZoomLevel(15)), KErrorNone);
  server->Draw();
  ASSERT_TRUE(server->TileTasks().WaitIdle(20s));
  const size_t finished = server->TileTasks().FinishedCount();
  ASSERT_GE(finished, 6u) << "enough new tiles to need several frames";
  const size_t builds = helper->TileCalls();

  size_t shown = 0;
  int frames = 0;
  for (; frames < 100 && (server->TileTasks().FinishedCount() > 0 || frames == 0); frames++) {
    const size_t waiting = server->TileTasks().FinishedCount();
    server->Draw();
    EXPECT_EQ(waiting - server->TileTasks().FinishedCount(), std::min<size_t>(waiting, 2)) << "frame " << frames;
    const VeldspireTest::TFrameRecord& frame = helper->Frames().back();
    size_t zoom15 = 0;
    for (const VeldspireTest::TFrameTileRecord& tile : frame.tiles) zoom15 += tile.spec.zoom == 15;
    EXPECT_GE(zoom15, shown) << "frame " << frames;
    shown = zoom15;
    // No hole: every tile still missing has its ancestor under a mask.
    EXPECT_EQ(frame.masks.size(), frame.background.size()) << "frame " << frames;
    for (const TFallbackMask& mask : frame.masks) EXPECT_EQ(mask.zoom, 14);
  }
  EXPECT_EQ(size_t(frames), (finished + 1) / 2);
  EXPECT_EQ(helper->TileCalls(), builds) << "tiles waiting for their upload are not built again";
  server->Draw();
  EXPECT_TRUE(helper->Frames().back().masks.empty()) << "the picture is complete";
  EXPECT_TRUE(helper->Frames().back().background.empty());

  // A tile larger than the whole budget still goes, alone in its frame.
  helper->SetUploadBytes(10 * tileBytes + 4 * CVectorTileServer::KTileUploadOverhead, 0);
  ASSERT_EQ(framework->SetScaleDenominator(server->ScaleDenominatorFromZoomLevel(16)), KErrorNone);
  server->Draw();
  ASSERT_TRUE(server->TileTasks().WaitIdle(20s));
  const size_t large = server->TileTasks().FinishedCount();
  ASSERT_GE(large, 2u);
  server->Draw();
  EXPECT_EQ(server->TileTasks().FinishedCount(), large - 1);
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  EXPECT_TRUE(helper->Frames().back().masks.empty());
}

TEST_F(VectorTileFrameTest, ALabelSetUploadedInPartsReplacesTheShownOneWhenComplete) {
  Start();
  ASSERT_TRUE(VeldspireTest::DrawUntilIdle(*server));
  const ViewState first = framework->ViewState();
  helper->SetUploadBytes(0, 3000);
  server->SetUploadBudgets(CVectorTileServer::KTileUploadBudget, 1000);

  ASSERT_EQ(framework->SetScaleDenominator(first.ScaleDenominator * 1.5), KErrorNone);
  server->Draw();
  ASSERT_TRUE(server->LabelTasks().WaitIdle(20s));
  // Three parts of 1,000 bytes: the first set is shown until the third.
  for (int part = 0; part < 2; part++) {
    server->Draw();
    ASSERT_EQ(helper->Frames().back().labels.size(), 1u) << part;
    EXPECT_EQ(helper->Frames().back().labels[0].viewState, first) << part;
    EXPECT_TRUE(server->LabelUploadPending()) << part;
    EXPECT_TRUE(server->LabelTasks().Idle()) << "not built again meanwhile";
  }
  const auto t = std::chrono::steady_clock::now();
  server->Draw(t);
  EXPECT_FALSE(server->LabelUploadPending());
  const VeldspireTest::TFrameRecord& frame = helper->Frames().back();
  ASSERT_EQ(frame.labels.size(), 1u) << "the new set in place of the first";
  EXPECT_EQ(frame.labels[0].viewState, framework->ViewState());
  EXPECT_FLOAT_EQ(frame.labels[0].fadeX, 1.0f) << "whole from the frame it is installed in";
}
