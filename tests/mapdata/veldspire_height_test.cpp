// Terrain heights: sample interpolation, the two raster encodings, and the
// getter's search, cache and preloading.
#include "find/veldspire_height.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/veldspire_clip.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "support/veldspire_bitmap_fixtures.h"
#include "support/veldspire_geometry_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Stands both for a missing sample inside a raster and for "no height" as a result. It is the
// lowest 16-bit value, so no real sample may use it.
constexpr short KNo = -32768;

// Big-endian 16-bit samples, row after row.
std::vector<uint8_t> BigEndian(const std::vector<int>& samples) {
  // The cast to an unsigned 16-bit value comes before the shift so that negative samples split
  // cleanly: -100 is 0xFF9C and gives the bytes 0xFF, 0x9C.
  std::vector<uint8_t> bytes;
  for (const int s : samples) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    bytes.push_back(static_cast<uint8_t>(s & 0xFF));
  }
  return bytes;
}

double Interpolate(const std::vector<int>& samples, int width, int height, double x, double y) {
  const std::vector<uint8_t> bytes = BigEndian(samples);
  // Plain rasters have a row stride equal to their width, one element per sample and no offset.
  // The bytes are passed on unswapped, as the function itself reads big-endian data.
  return InterpolatedValue<short>(reinterpret_cast<const short*>(bytes.data()), width, height, width, 1, x, y, 0, KNo);
}

// A raster object whose sample (column, row) lies at map point
// (x + column * step, y + row * step), with a box reaching half a step
// beyond the outer samples.
std::unique_ptr<CBasicArrayMapObject> Raster(BitmapType type, int width, int height, const std::vector<uint8_t>& bytes,
                                             int32_t x, int32_t y, int32_t step,
                                             const char* layer = "terrain-height-metres") {
  auto object = std::make_unique<CBasicArrayMapObject>(RefCountedString(layer), nullptr, 1);
  object->SetBitmap(MakeBitmap(type, width, height, bytes));
  object->SetBitmapTransform(AffineTransform(step, 0, 0, step, x, y));
  // With integer halves, a one-sample raster at 500 with step 1000 gets a box from 0 to 1000.
  // Neighbouring rasters made this way touch exactly.
  object->AppendContour(
      MakeRectangle(x - step / 2, y - step / 2, x + width * step - step / 2, y + height * step - step / 2));
  return object;
}

std::unique_ptr<CBasicArrayMapObject> MetresRaster(const std::vector<int>& samples, int width, int32_t x, int32_t y,
                                                   int32_t step) {
  // The height follows from the sample count, which must therefore be a multiple of the width.
  return Raster(BitmapType::KMono16Bit, width, int(samples.size()) / width, BigEndian(samples), x, y, step);
}

// A search gives its objects away, so the database hands out copies and keeps its own. The source
// must have both a bitmap and a transform, since both are dereferenced.
std::unique_ptr<CBasicArrayMapObject> CopyRaster(const MapObject& source) {
  auto copy = std::make_unique<CBasicArrayMapObject>(source.LayerName(), nullptr, source.Id());
  copy->SetBitmap(Bitmap(*source.Bitmap()));
  copy->SetBitmapTransform(*source.BitmapTransform());
  for (size_t i = 0; i < source.Contours(); i++) {
    Contour& contour = copy->AppendContour();
    contour.SetClosed(true);
    contour.AppendContour(source.ContourByIndex(i));
  }
  return copy;
}

// A database of raster objects in the layers "terrain-height-metres" and
// "terrain-height-feet" that counts its searches.
class TerrainDataBase : public CMapDataBase {
 public:
  TerrainDataBase() {
    // Wide enough for every raster and for the empty spots the tests ask about, such as (-5000,
    // -5000).
    m_extent = Rect(-1000000, -1000000, 1000000, 1000000);
    AppendLayer(String("terrain-height-metres"));
    AppendLayer(String("terrain-height-feet"));
  }

  void Add(std::unique_ptr<MapObject> object) { objects.push_back(std::move(object)); }

  std::unique_ptr<CMapDataContext> NewContext() override { return std::make_unique<Context>(*this); }

  std::vector<std::unique_ptr<MapObject>> objects;
  // Raised by each context's search. An unchanged count after a query shows that the getter
  // answered from its cache.
  int searches = 0;

 private:
  class Context : public CMapDataContext {
   public:
    explicit Context(TerrainDataBase& db) : m_db(db) {}
    // Matches the layer name exactly and treats an empty clip rectangle as no limit. Boxes that
    // only touch the clip count as met, so a clip on the border between two rasters finds both.
    bool OnSearch() override {
      m_db.searches++;
      m_found.clear();
      const Rect& clip = Request().clipRegion.Rect();
      for (const auto& object : m_db.objects) {
        const Rect box = object->CBox();
        if (*object->LayerName() == Request().layer &&
            (clip.IsEmpty() ||
             (box.minX <= clip.maxX && clip.minX <= box.maxX && box.minY <= clip.maxY && clip.minY <= box.maxY)))
          m_found.push_back(CopyRaster(*object));
      }
      return !m_found.empty();
    }
    // Hands objects out in the order they were added to the database and gives up ownership; null
    // marks the end.
    std::unique_ptr<MapObject> Next() override {
      if (m_found.empty()) return nullptr;
      std::unique_ptr<MapObject> object = std::move(m_found.front());
      m_found.erase(m_found.begin());
      return object;
    }

   private:
    TerrainDataBase& m_db;
    std::vector<std::unique_ptr<MapObject>> m_found;
  };
};

}  // namespace

TEST(TerrainHeightTest, InterpolatesBetweenSamples) {
  struct Case {
    const char* name;
    std::vector<int> samples;  // 2 x 2: top left, top right, bottom left, bottom right
    double x;
    double y;
    double expected;
  };
  // At (0.25, 0.5) the top row gives 0.75 * 100 + 0.25 * 200 = 125 and the bottom row 325, whose
  // mean is 225. With 200 missing, the top row counts as 100 and the result is 212.5. With the
  // whole top row missing only 325 is left. On the last column or row no neighbour beyond the edge
  // may be read.
  const Case cases[] = {
      {"between four samples", {100, 200, 300, 400}, 0.25, 0.5, 225},
      {"one sample missing", {100, KNo, 300, 400}, 0.25, 0.5, 212.5},
      {"a top row missing", {KNo, KNo, 300, 400}, 0.25, 0.5, 325},
      {"all missing", {KNo, KNo, KNo, KNo}, 0.25, 0.5, KNo},
      {"on a sample", {100, 200, 300, 400}, 0, 0, 100},
      {"on a sample beside a missing one", {100, KNo, KNo, KNo}, 0, 0, 100},
      {"last column", {100, 200, 300, 400}, 1, 0.5, 300},
      {"last row", {100, 200, 300, 400}, 0.5, 1, 350},
      {"negative samples", {-100, -300, -100, -300}, 0.5, 0.5, -200},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(Interpolate(c.samples, 2, 2, c.x, c.y), c.expected) << c.name;

  // Element offset, step and row stride select the samples.
  const std::vector<uint8_t> bytes = BigEndian({0, 9, 10, 9, 20, 9, 0, 9, 30, 9, 40, 9});
  // A sample's element is 2 + (row * 3 + column) * 2, so the stride counts samples, not elements.
  // That picks elements 2, 4, 8 and 10, holding 10, 20, 30 and 40 with mean 25; a wrong step would
  // meet the nines.
  EXPECT_DOUBLE_EQ(InterpolatedValue<short>(reinterpret_cast<const short*>(bytes.data()), 2, 2, 3, 2, 0.5, 0.5, 2, KNo),
                   25);
}

TEST(TerrainHeightTest, ReadsMetresAndCodedFeet) {
  // 16-bit raster: samples 10 m apart in map units 32 apart.
  const auto metres = MetresRaster({100, 200, 300, 400}, 2, 0, 0, 32);
  struct Case {
    const char* name;
    PointFP point;
    double expected;
  };
  // Points are divided by the step of 32: (8, 16) becomes (0.25, 0.5), the first case above.
  // Positions outside are pulled to the nearest edge sample, so (-50, 0) reads column 0 and (32,
  // 500) reads row 1 of column 1.
  const Case metreCases[] = {
      {"interpolated", PointFP(8, 16), 225},
      {"left of the raster", PointFP(-50, 0), 100},
      {"below the last row", PointFP(32, 500), 400},
  };
  for (const Case& c : metreCases) {
    double height = 0;
    EXPECT_TRUE(metres->GetHeight(c.point, true, nullptr, height)) << c.name;
    EXPECT_DOUBLE_EQ(height, c.expected) << c.name;
  }
  double height = 0;
  EXPECT_FALSE(metres->GetHeight(PointFP(0, 0), false, nullptr, height)) << "8-bit reading of a 16-bit raster";
  // A failed read overwrites the output with the missing value, so nothing of an earlier height
  // remains.
  EXPECT_EQ(height, KNo);

  // 8-bit codes in feet, samples taken at the nearest position.
  const Case feetCases[] = {
      {"code 1", PointFP(0, 0), -426.72},
      {"code 195", PointFP(32, 0), 5486.4},
      {"code 196", PointFP(64, 0), 5547.36},
      {"code 255", PointFP(96, 0), 9144},
      {"rounded to code 195", PointFP(40, 15), 5486.4},
      {"half way rounds up", PointFP(80, 0), 9144},
  };
  // The expected heights fit 100 feet per code from code 1 (-1400 ft) to code 195 (18,000 ft),
  // then 200 feet per code up to 255 (30,000 ft). Positions are x / 32: 40 gives 1.25 and rounds
  // to index 1, while 80 gives 2.5 and rounds up to index 3.
  const auto feet = Raster(BitmapType::KMono8Bit, 5, 1, {1, 195, 196, 255, 0}, 0, 0, 32, "terrain-height-feet");
  for (const Case& c : feetCases) {
    EXPECT_TRUE(feet->GetHeight(c.point, false, nullptr, height)) << c.name;
    EXPECT_NEAR(height, c.expected, 1e-9) << c.name;
  }
  EXPECT_FALSE(feet->GetHeight(PointFP(128, 0), false, nullptr, height)) << "code 0";
  EXPECT_EQ(height, KNo);
  EXPECT_FALSE(feet->GetHeight(PointFP(0, 0), true, nullptr, height)) << "16-bit reading of an 8-bit raster";

  // Objects without a usable raster have no height.
  const auto flat = Raster(BitmapType::KMono16Bit, 2, 1, BigEndian({1, 2}), 0, 0, 32);
  // Finding the sample for a map point needs the inverse of the transform, and an all-zero matrix
  // has none.
  flat->SetBitmapTransform(AffineTransform(0, 0, 0, 0, 0, 0));
  EXPECT_FALSE(flat->GetHeight(PointFP(0, 0), true, nullptr, height)) << "singular transform";
  const auto empty = Raster(BitmapType::KMono16Bit, 0, 0, {}, 0, 0, 32);
  EXPECT_FALSE(empty->GetHeight(PointFP(0, 0), true, nullptr, height)) << "no samples";
}

TEST(TerrainHeightTest, GetterCachesTheRastersUsedLeastRecentlyLast) {
  // 17 one-sample rasters side by side, each 1000 map units wide, holding
  // their own number as height.
  auto db = std::make_shared<TerrainDataBase>();
  // Raster i covers x from i * 1000 to (i + 1) * 1000 and y from 0 to 1000.
  for (int i = 0; i < 17; i++) db->Add(MetresRaster({i}, 1, i * 1000 + 500, 500, 1000));
  auto databases = std::make_shared<CMapDataBaseArray>(CMapDataBaseArray{db});
  // The last argument is the number of cache slots, one fewer than there are rasters, so the
  // seventeenth query has to push one out.
  THeightGetter getter(databases, 5, 16);
  EXPECT_EQ(getter.DataSetState(), 5u);

  // The point lies near the middle of its raster, away from borders where the boxes of two rasters
  // meet.
  const auto height = [&](int raster) { return getter.Height(PointFP(raster * 1000 + 500.5, 500.5)); };
  for (int i = 0; i < 16; i++) EXPECT_EQ(height(i), i);
  // One search for each raster: once the metres layer gives a height, the feet layer is not
  // searched.
  EXPECT_EQ(db->searches, 16);
  EXPECT_EQ(height(0), 0);  // a hit: raster 0 is now the most recently used
  EXPECT_EQ(db->searches, 16);

  EXPECT_EQ(height(16), 16);  // replaces raster 1, used longest ago
  EXPECT_EQ(db->searches, 17);
  EXPECT_EQ(height(0), 0);
  EXPECT_EQ(height(2), 2);
  EXPECT_EQ(db->searches, 17);
  // Raster 1 was pushed out, so this costs a search. The hits on 0 and 2 before it cost none, but
  // they renewed both, which leaves 3 as the one used longest ago.
  EXPECT_EQ(height(1), 1);
  EXPECT_EQ(db->searches, 18);

  // No raster there: both layers are searched.
  EXPECT_EQ(getter.Height(PointFP(-5000, -5000)), KNo);
  EXPECT_EQ(db->searches, 20);
}

TEST(TerrainHeightTest, GetterFallsBackToFeetAndToLaterDatabases) {
  auto first = std::make_shared<TerrainDataBase>();
  // A metres raster without heights over a feet raster: the feet count.
  first->Add(MetresRaster({KNo, KNo, KNo, KNo}, 2, 0, 0, 100));
  // Code 20 stands for 500 feet, or 152.4 m.
  first->Add(Raster(BitmapType::KMono8Bit, 2, 2, {20, 20, 20, 20}, 0, 0, 100, "terrain-height-feet"));
  EXPECT_DOUBLE_EQ(
      THeightGetter(std::make_shared<CMapDataBaseArray>(CMapDataBaseArray{first}), 0, 4).Height(PointFP(50, 50)),
      500 * 0.3048);

  // Two databases with metres at the point: the later one's height wins,
  // and both rasters are cached.
  auto second = std::make_shared<TerrainDataBase>();
  second->Add(MetresRaster({7, 7, 7, 7}, 2, 0, 0, 100));
  auto third = std::make_shared<TerrainDataBase>();
  third->Add(MetresRaster({9, 9, 9, 9}, 2, 0, 0, 100));
  THeightGetter both(std::make_shared<CMapDataBaseArray>(CMapDataBaseArray{second, third}), 0, 4);
  EXPECT_EQ(both.Height(PointFP(50, 50)), 9);
  size_t used = 0;
  // Adds one for each slot that holds an object. Both rasters take a slot although only the later
  // one gave the answer.
  for (const THeightGetter::TData& slot : both.Cache()) used += slot.object != nullptr;
  EXPECT_EQ(used, 2u);

  // A getter without slots still answers.
  THeightGetter uncached(std::make_shared<CMapDataBaseArray>(CMapDataBaseArray{third}), 0, 0);
  EXPECT_EQ(uncached.Height(PointFP(50, 50)), 9);
  EXPECT_EQ(uncached.Height(PointFP(60, 50)), 9);
  // Far beyond the range of 32-bit map coordinates; the getter has to answer "no height" rather
  // than convert it.
  EXPECT_EQ(uncached.Height(PointFP(1e300, 50)), KNo);
}

TEST(TerrainHeightTest, PreloadedGetterReadsOnlyTheMetreRasters) {
  TerrainDataBase db;
  db.Add(MetresRaster({100, 200, 300, 400}, 2, 0, 0, 32));
  db.Add(MetresRaster({50}, 1, 5000, 5000, 1000));
  db.Add(Raster(BitmapType::KMono8Bit, 1, 1, {20}, -5000, -5000, 1000, "terrain-height-feet"));
  // This constructor reads the rasters at once. Two slots are filled, one for each metres raster,
  // and the feet raster is left out.
  THeightGetter getter(std::vector<CMapDataBase*>{&db});
  EXPECT_TRUE(getter.Preloaded());
  EXPECT_EQ(getter.Cache().size(), 2u);
  // Taken after construction, because preloading itself may search; only later queries must leave
  // the count alone.
  const int searches = db.searches;

  EXPECT_DOUBLE_EQ(getter.Height(PointFP(8, 16)), 225);
  EXPECT_EQ(getter.Height(PointFP(5000, 5000)), 50);
  // The feet raster covers this point, but a preloaded getter does not fall back to feet as the
  // searching one does.
  EXPECT_EQ(getter.Height(PointFP(-5000, -5000)), KNo);
  EXPECT_EQ(db.searches, searches);
}
