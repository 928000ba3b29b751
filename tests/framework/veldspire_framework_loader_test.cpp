#include "framework/veldspire_framework_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fmt/format.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_buffer.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_tile_server.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_contour_fp.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_vdm1_read.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using VeldspireTest::CountingObserver;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::FrameworkSheet;
using VeldspireTest::NewFramework;
using VeldspireTest::TempFile;

namespace {

constexpr int KLoaderWaitMs = 30000;

// Small maps to load, each a polygon in its own place.
std::vector<std::unique_ptr<TempFile>> LoaderTestMaps(int count) {
  std::vector<std::unique_ptr<TempFile>> maps;
  for (int i = 0; i < count; i++) {
    const int32_t x = 400000 * (i + 1);
    maps.push_back(VeldspireTest::Vdm1MapFile("land", Rect(x, -x, x + 200000, -x + 200000)));
  }
  return maps;
}

// What the callbacks of queued loads heard, from the loader's thread.
struct LoadLog {
  void Add(const std::string& tag, Result result) {
    const std::lock_guard lock(mutex);
    entries.emplace_back(tag, uint32_t(result));
  }
  std::vector<std::pair<std::string, uint32_t>> Entries() {
    const std::lock_guard lock(mutex);
    return entries;
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, uint32_t>> entries;
};

}  // namespace

TEST(FrameworkLoaderTest, AFileAndKeyQueuedTwiceLoadOnce) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> framework = NewFramework(map);
  ASSERT_TRUE(framework);
  const std::vector<std::unique_ptr<TempFile>> files = LoaderTestMaps(3);
  LoadLog log;

  // The first load holds the thread until the others are queued.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  ASSERT_EQ(framework->LoadMapAsync(
                [&, open](Result result, const String&, const std::string&) {
                  open.wait();
                  log.Add("gate", result);
                },
                String(files[0]->Path()), std::string(), FilePolicy::Default),
            KErrorNone);
  const auto callback = [&](const char* tag) {
    return [&log, tag](Result result, const String&, const std::string&) { log.Add(tag, result); };
  };
  const String second(files[1]->Path());
  const String third(files[2]->Path());
  ASSERT_EQ(framework->LoadMapAsync(callback("first"), second, std::string(), FilePolicy::Default), KErrorNone);
  ASSERT_EQ(framework->LoadMapAsync(callback("again"), second, std::string(), FilePolicy::Default), KErrorNone);
  ASSERT_EQ(framework->LoadMapAsync(callback("no key"), third, std::string(), FilePolicy::Default), KErrorNone);
  ASSERT_EQ(framework->LoadMapAsync(callback("key"), third, std::string("secret"), FilePolicy::Default), KErrorNone);
  // The gate's own file and key are in progress: not queued again.
  ASSERT_EQ(
      framework->LoadMapAsync(callback("gate again"), String(files[0]->Path()), std::string(), FilePolicy::Default),
      KErrorNone);
  gate.set_value();
  ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(KLoaderWaitMs));

  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"gate", KErrorNone}, {"first", KErrorNone}, {"no key", KErrorNone}, {"key", KErrorMapAlreadyLoaded}};
  EXPECT_EQ(log.Entries(), expected);
  EXPECT_EQ(framework->MapCount(), 5u);
}

TEST(FrameworkLoaderTest, CallbacksAndLoadsThatThrowLeaveTheLoaderRunning) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> framework = NewFramework(map);
  ASSERT_TRUE(framework);
  const std::vector<std::unique_ptr<TempFile>> files = LoaderTestMaps(2);
  LoadLog log;
  ASSERT_EQ(framework->LoadMapAsync([](Result, const String&, const std::string&) { throw std::runtime_error("x"); },
                                    String(files[0]->Path()), std::string(), FilePolicy::Default),
            KErrorNone);
  ASSERT_EQ(framework->LoadMapAsync([&](Result result, const String&, const std::string&) { log.Add("bad", result); },
                                    String(files[0]->Path() + ".missing"), std::string(), FilePolicy::Default),
            KErrorNone);
  ASSERT_EQ(framework->LoadMapAsync([&](Result result, const String&, const std::string&) { log.Add("good", result); },
                                    String(files[1]->Path()), std::string(), FilePolicy::Default),
            KErrorNone);
  ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(KLoaderWaitMs));
  const std::vector<std::pair<std::string, uint32_t>> expected = {{"bad", KErrorNotFound}, {"good", KErrorNone}};
  EXPECT_EQ(log.Entries(), expected);
  EXPECT_EQ(framework->MapCount(), 4u);
}

// Frameworks destroyed while their loader works: every callback and every
// map change comes before the destructor returns, the framework is told of
// its end after the last map change, and nothing leaks or hangs.
TEST(FrameworkLoaderTest, DestroyingTheFrameworkWhileLoadsAreQueued) {
  const FrameworkMapFile map;
  const std::vector<std::unique_ptr<TempFile>> files = LoaderTestMaps(6);
  std::atomic<int> callbacks{0};
  std::atomic<int> late{0};
  for (int round = 0; round < 40; round++) {
    std::atomic<bool> returned{false};
    std::atomic<bool> toldOfEnd{false};
    auto observer = std::make_shared<CountingObserver>();
    {
      std::unique_ptr<Framework> framework = NewFramework(map);
      ASSERT_TRUE(framework);
      framework->AddObserver(observer);
      // Nothing may follow the news of the end.
      observer->action = [&] {
        if (returned || toldOfEnd) late++;
        if (observer->destroyed > 0) toldOfEnd = true;
      };
      for (const std::unique_ptr<TempFile>& file : files) {
        ASSERT_EQ(framework->LoadMapAsync(
                      [&](Result, const String&, const std::string&) {
                        callbacks++;
                        if (returned || observer->destroyed > 0) late++;
                      },
                      String(file->Path()), std::string(), FilePolicy::Default),
                  KErrorNone);
      }
      // Let some rounds end with a load in flight, others with none begun.
      if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
    }
    returned = true;
    EXPECT_EQ(observer->destroyed, 1);
  }
  EXPECT_EQ(late, 0);
  EXPECT_GT(callbacks, 0);
  EXPECT_LE(callbacks, 40 * 6);
}

// The owner draws and pans while the loader adds maps that move the union
// extent, to which the pan limits are tied; run under ThreadSanitizer.
TEST(FrameworkLoaderTest, TheOwnerDrawsAndPansWhileMapsLoad) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> framework = NewFramework(map, FrameworkSheet("<layer name='land'/>"));
  ASSERT_TRUE(framework);
  auto observer = std::make_shared<CountingObserver>();
  framework->AddObserver(observer);
  ASSERT_EQ(framework->SetViewLimits(100, 0), KErrorNone);
  const std::vector<std::unique_ptr<TempFile>> files = LoaderTestMaps(8);
  std::atomic<int> loaded{0};
  for (const std::unique_ptr<TempFile>& file : files) {
    ASSERT_EQ(framework->LoadMapAsync(
                  [&](Result result, const String&, const std::string&) {
                    if (result == KErrorNone) loaded++;
                  },
                  String(file->Path()), std::string(), FilePolicy::Default),
              KErrorNone);
  }
  C32BitColorBitmapGraphicsContext gc(framework->Engine()->Engine(), 64, 64);
  for (int step = 0; loaded < 8 && step < 100000; step++) {
    // What MapBitmap does first: the loader's changes reach the view.
    EXPECT_EQ(framework->RunAutoMapLoader(), KErrorNone);
    if (step % 4 == 0) framework->Map()->Draw(gc, framework->DrawParam());
    EXPECT_EQ(framework->Pan(step % 2 ? 40 : -30, step % 3 ? 25 : -20), KErrorNone);
    std::this_thread::yield();
  }
  ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(KLoaderWaitMs));
  EXPECT_EQ(loaded, 8);
  EXPECT_EQ(observer->maps, 8);

  // The last change reaches the view on the next call: the limits cover
  // the whole extent, so zooming far out shows it all.
  framework->ApplyPendingMapChange();
  ASSERT_EQ(framework->SetScaleDenominator(1e9), KErrorNone);
  RectFP view;
  ASSERT_EQ(framework->GetView(view, CoordType::Map), KErrorNone);
  const RectFP extent = framework->MapDataSet()->MapExtent();
  EXPECT_LE(view.minX, extent.minX + 1);
  EXPECT_GE(view.maxX, extent.maxX - 1);
}

// The raster tile server hears of the loader's maps on the loader's thread
// while the owner draws tiles through it; run under ThreadSanitizer.
TEST(FrameworkLoaderTest, TheTileServerHearsOfLoadedMapsWhileItDraws) {
  const FrameworkMapFile map;
  const std::unique_ptr<Framework> framework = NewFramework(map, FrameworkSheet("<layer name='land'/>"));
  ASSERT_TRUE(framework);
  auto tiles = std::make_shared<CTileServer>(framework->Map(), framework->DrawParam(), 32, 1);
  framework->AddObserver(tiles);
  const std::vector<std::unique_ptr<TempFile>> files = LoaderTestMaps(6);
  std::atomic<int> loaded{0};
  for (const std::unique_ptr<TempFile>& file : files) {
    ASSERT_EQ(framework->LoadMapAsync([&](Result, const String&, const std::string&) { loaded++; },
                                      String(file->Path()), std::string(), FilePolicy::Default),
              KErrorNone);
  }
  for (int step = 0; loaded < 6 && step < 100000; step++) {
    EXPECT_EQ(framework->RunAutoMapLoader(), KErrorNone);
    const Bitmap tile = tiles->DrawTile(12, 2048 + step % 2, 2047, nullptr);
    EXPECT_EQ(tile.Width(), 32u);
  }
  ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(KLoaderWaitMs));
  // After one more map the meta tile is drawn again, once for its tiles.
  tiles->DrawTile(12, 2048, 2047, nullptr);
  const int64_t drawn = tiles->DrawCount();
  const std::unique_ptr<TempFile> more = VeldspireTest::Vdm1MapFile("land", Rect(0, 0, 1000, 1000), "More");
  ASSERT_EQ(framework->LoadMapAsync(nullptr, String(more->Path()), std::string(), FilePolicy::Default), KErrorNone);
  ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(KLoaderWaitMs));
  tiles->DrawTile(12, 2048, 2047, nullptr);
  tiles->DrawTile(12, 2049, 2047, nullptr);
  EXPECT_EQ(tiles->DrawCount(), drawn + 1);
}

// A map the loader adds widens the pan limits: the owner's next view call
// takes the change over, while the loader's thread leaves the view alone.
TEST(FrameworkLoaderTest, ThePanLimitsFollowALoadedMapAtTheOwnersNextCall) {
  const FrameworkMapFile map;  // 10 km from (0, 0)
  const std::unique_ptr<Framework> framework = NewFramework(map);
  ASSERT_TRUE(framework);
  ASSERT_EQ(framework->SetViewLimits(100, 0), KErrorNone);
  ASSERT_EQ(framework->SetScaleDenominator(100000), KErrorNone);
  const PointFP farCentre(3360000, 3360000);
  const auto centre = [&] {
    Result result;
    const PointFP p = framework->ConvertPoint(result, PointFP(128, 128), CoordType::Display, CoordType::Map);
    EXPECT_EQ(result, KErrorNone);
    return p;
  };
  // Held inside the map.
  ASSERT_EQ(framework->SetViewCenter(farCentre.x, farCentre.y, CoordType::Map), KErrorNone);
  ASSERT_LT(centre().x, 320000);

  auto observer = std::make_shared<CountingObserver>();
  framework->AddObserver(observer);
  const std::unique_ptr<TempFile> far = VeldspireTest::Vdm1MapFile("land", Rect(3200000, 3200000, 3520000, 3520000));
  std::atomic<bool> loaded{false};
  ASSERT_EQ(framework->LoadMapAsync([&](Result result, const String&, const std::string&) { loaded = !result; },
                                    String(far->Path()), std::string(), FilePolicy::Default),
            KErrorNone);
  ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(KLoaderWaitMs));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(observer->maps, 1);
  EXPECT_EQ(observer->views, 0);

  // The limits now reach the new map.
  ASSERT_EQ(framework->SetViewCenter(farCentre.x, farCentre.y, CoordType::Map), KErrorNone);
  EXPECT_NEAR(centre().x, farCentre.x, 64);
  EXPECT_NEAR(centre().y, farCentre.y, 64);
  EXPECT_EQ(observer->views, 1);
}

// ---------------------------------------------------------------------------
// Automatic loading over an 8 by 8 grid of zoom-12 tiles

namespace {

constexpr double KHalfWorld = 20037508.342789244;  // metres
constexpr int32_t KGridFirstColumn = 2046;
constexpr int32_t KGridFirstRow = 2044;

// The tile of the Web Mercator grid at zoom 12 holding a point in map units:
// rows count down from the top.
std::pair<int64_t, int64_t> GridTileAt(double x, double y) {
  const double size = 2 * KHalfWorld / 4096;
  return {int64_t(std::floor((x / 32 + KHalfWorld) / size)), int64_t(std::floor((KHalfWorld - y / 32) / size))};
}

}  // namespace

// A folder of its own, removed with everything in it.
class LoaderTestFolder {
 public:
  LoaderTestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldspire-loader-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~LoaderTestFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

struct FrameworkAutoLoaderTest : testing::Test {
  void SetUp() override {
    framework = NewFramework(map);
    ASSERT_TRUE(framework);
    TileSet set;
    set.NameFormat = folder.Path() + "/tiles/{}/{}/{}.vdm1";
    set.TileRange = Rect(KGridFirstColumn, KGridFirstRow, KGridFirstColumn + 7, KGridFirstRow + 7);
    set.TileZoom = 12;
    set.MinZoom = 10;
    set.MaxZoom = 14;
    param.TileSets.push_back(set);
    for (int32_t column = KGridFirstColumn; column < KGridFirstColumn + 8; column++) {
      for (int32_t row = KGridFirstRow; row < KGridFirstRow + 8; row++) {
        const RectFP bounds = TileBounds(KTileSchemeWebMercator, column, row, 12);
        VeldspireTest::Vdm1Object polygon;
        polygon.type = 2;
        const Rect box = bounds.Rounded();
        polygon.contours = {{{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}}};
        VeldspireTest::Vdm1Writer writer = VeldspireTest::Vdm1ObjectWriter({polygon}, "land");
        writer.global->extent = box;
        const std::string name = TileName(column, row);
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        const std::vector<uint8_t> bytes = writer.Write().bytes;
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
    }
  }
  std::string TileName(int64_t column, int64_t row) const {
    return fmt::format(fmt::runtime(param.TileSets[0].NameFormat), 12, column, row);
  }
  void ShowZoom(double zoom, double longitude, double latitude) {
    ASSERT_EQ(framework->SetScaleDenominator(framework->ScaleDenominatorFromZoomLevel(zoom, 512)), KErrorNone);
    ASSERT_EQ(framework->SetViewCenter(longitude, latitude, CoordType::Degree), KErrorNone);
  }
  // Runs the loader and waits for what it queued.
  void Run() {
    ASSERT_EQ(framework->RunAutoMapLoader(), KErrorNone);
    ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(KLoaderWaitMs));
    ASSERT_EQ(framework->RunAutoMapLoader(), KErrorNone);
  }
  // The loaded tile maps, by name, and whether each is enabled.
  std::map<std::string, bool> TileMaps() {
    std::map<std::string, bool> maps;
    const std::shared_ptr<CMapDataBaseArray> array = framework->MapDataBaseArray();
    for (size_t i = 2; i < array->size(); i++) maps[(*array)[i]->Name()] = (*array)[i]->Enabled();
    return maps;
  }
  // The tiles of the grid the view covers, from its corners.
  std::map<std::string, bool> ExpectedTileMaps() {
    FixedSizeContourFP<4, true> corners;
    EXPECT_EQ(framework->GetView(corners, CoordType::Map), KErrorNone);
    int64_t minColumn = INT64_MAX, maxColumn = INT64_MIN, minRow = INT64_MAX, maxRow = INT64_MIN;
    for (const PointFP& corner : corners.points) {
      const auto [column, row] = GridTileAt(corner.x, corner.y);
      minColumn = std::min(minColumn, column);
      maxColumn = std::max(maxColumn, column);
      minRow = std::min(minRow, row);
      maxRow = std::max(maxRow, row);
    }
    std::map<std::string, bool> maps;
    for (int64_t column = std::max<int64_t>(minColumn, KGridFirstColumn);
         column <= std::min<int64_t>(maxColumn, KGridFirstColumn + 7); column++)
      for (int64_t row = std::max<int64_t>(minRow, KGridFirstRow); row <= std::min<int64_t>(maxRow, KGridFirstRow + 7);
           row++)
        maps[TileName(column, row)] = true;
    return maps;
  }
  // The centre of a tile of the grid in degrees.
  PointFP TileCentre(int32_t column, int32_t row) {
    const RectFP bounds = TileBounds(KTileSchemeWebMercator, column, row, 12);
    Result result;
    const PointFP centre =
        framework->ConvertPoint(result, PointFP(0.5 * (bounds.minX + bounds.maxX), 0.5 * (bounds.minY + bounds.maxY)),
                                CoordType::Map, CoordType::Degree);
    EXPECT_EQ(result, KErrorNone);
    return centre;
  }

  LoaderTestFolder folder;
  FrameworkMapFile map;  // Web Mercator
  std::unique_ptr<Framework> framework;
  TileParam param;
};

TEST_F(FrameworkAutoLoaderTest, TheViewsTilesAreLoadedAndEnabled) {
  EXPECT_EQ(AutoMapLoader(*framework, param).TileScheme(), KTileSchemeWebMercator);
  const struct {
    double zoom, longitude, latitude;
  } views[] = {
      {12, 0, 0},         // four tiles meet at the centre
      {12, 0.04, 0.04},   // inside one tile
      {11, 0.1, -0.05},   //
      {10, 0, 0},         // wide: most of the grid
      {13.4, -0.2, 0.3},  //
      {14, 0.43, -0.43},  // the grid's corner
      {12, 0.6, 0.1},     // beside the grid: partly inside
      {12, 5, 5},         // far from the grid: nothing
  };
  for (const auto& v : views) {
    ASSERT_EQ(framework->LoadMapsAutomatically(param), KErrorNone);
    ShowZoom(v.zoom, v.longitude, v.latitude);
    Run();
    const std::map<std::string, bool> expected = ExpectedTileMaps();
    EXPECT_EQ(TileMaps(), expected) << v.zoom << " " << v.longitude << " " << v.latitude;
    if (v.longitude == 0.04) {
      EXPECT_EQ(expected.size(), 1u);
    }
    if (v.zoom == 10) {
      EXPECT_GE(expected.size(), 9u);
    }
  }
}

// The map bitmap and the tile calls run the loader before they draw.
TEST_F(FrameworkAutoLoaderTest, DrawingRunsTheLoaderFirst) {
  ASSERT_EQ(framework->LoadMapsAutomatically(param), KErrorNone);
  ShowZoom(12, 0.04, 0.04);
  Result result;
  EXPECT_NE(framework->MapBitmap(result, nullptr), nullptr);
  ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(KLoaderWaitMs));
  std::map<std::string, bool> expected = ExpectedTileMaps();
  EXPECT_EQ(expected.size(), 1u);
  EXPECT_EQ(TileMaps(), expected);

  ShowZoom(12, -0.2, 0.3);
  EXPECT_FALSE(framework->TileBitmap(result, 64, 0, 0, 0, nullptr).IsEmpty());
  ASSERT_TRUE(framework->MapDataSet()->WaitForAsyncMapLoads(KLoaderWaitMs));
  for (const auto& entry : ExpectedTileMaps()) expected[entry.first] = true;
  EXPECT_EQ(TileMaps(), expected);
}

TEST_F(FrameworkAutoLoaderTest, ZoomLevelsOutsideTheSetDisableItsTiles) {
  ASSERT_EQ(framework->LoadMapsAutomatically(param), KErrorNone);
  ShowZoom(12, 0, 0);
  Run();
  const std::map<std::string, bool> loaded = TileMaps();
  ASSERT_EQ(loaded.size(), 4u);
  const uint32_t lastHandle = framework->LastMapHandle();

  ShowZoom(9, 0, 0);
  Run();
  std::map<std::string, bool> disabled = loaded;
  for (auto& [name, enabled] : disabled) enabled = false;
  EXPECT_EQ(TileMaps(), disabled);

  ShowZoom(12, 0, 0);
  Run();
  EXPECT_EQ(TileMaps(), loaded);
  EXPECT_EQ(framework->LastMapHandle(), lastHandle);  // nothing loaded again
}

TEST_F(FrameworkAutoLoaderTest, TheLeastRecentlyWantedTilesGoBeyond32) {
  ASSERT_EQ(framework->LoadMapsAutomatically(param), KErrorNone);
  std::vector<std::string> visited;
  for (int32_t row = KGridFirstRow; row < KGridFirstRow + 8; row++) {
    for (int32_t column = KGridFirstColumn; column < KGridFirstColumn + 8; column++) {
      const PointFP centre = TileCentre(column, row);
      ShowZoom(12, centre.x, centre.y);
      Run();
      visited.push_back(TileName(column, row));
    }
  }
  std::map<std::string, bool> expected;
  for (size_t i = visited.size() - 33; i < visited.size(); i++) expected[visited[i]] = true;
  EXPECT_EQ(TileMaps(), expected);

  // Once cancelled, nothing loads.
  framework->CancelAutomaticMapLoading();
  const size_t count = framework->MapCount();
  const PointFP start = TileCentre(KGridFirstColumn, KGridFirstRow);
  ShowZoom(12, start.x, start.y);
  Run();
  EXPECT_EQ(framework->MapCount(), count);
}

TEST_F(FrameworkAutoLoaderTest, NameFormatsAndRangesAreChecked) {
  for (const char* format : {"tiles/{}/{}/{}/{}.vdm1", "tiles/{:q}.vdm1", "tiles/{", "{3}"}) {
    TileParam bad = param;
    bad.TileSets[0].NameFormat = format;
    EXPECT_EQ(framework->LoadMapsAutomatically(bad), KErrorInvalidArgument) << format;
  }

  // A whole-world view over a zoom-14 set would name 2^28 files: it names
  // none, and one run stays quick.
  TileParam fine;
  TileSet world;
  world.NameFormat = folder.Path() + "/fine/{}/{}/{}.vdm1";
  world.TileRange = Rect(0, 0, 16383, 16383);
  world.TileZoom = 14;
  world.MinZoom = 0;
  world.MaxZoom = 21;
  fine.TileSets.push_back(world);
  ASSERT_EQ(framework->SetScaleDenominator(framework->ScaleDenominatorFromZoomLevel(1, 512)), KErrorNone);
  const AutoMapLoader loader(*framework, fine);
  std::vector<TileFileInfo> files;
  loader.GetFilesForFileSet(world, loader.ViewZoom(), files);
  EXPECT_TRUE(files.empty());
  // The finest scale is zoom level 21.
  ASSERT_EQ(framework->SetScaleDenominator(1), KErrorNone);
  EXPECT_EQ(loader.ViewZoom(), 21);
  // A small view of the same set names its few tiles.
  ShowZoom(16, 0.01, 0.01);
  loader.GetFilesForFileSet(world, 16, files);
  EXPECT_GE(files.size(), 1u);
  EXPECT_LE(files.size(), 4u);
}
