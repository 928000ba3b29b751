/*
 * Checks conversions between degrees, tile numbers and integer map units for two tilings, Mercator
 * and Plate Carrée. Tile rows count from the north while map y grows northwards, so the vertical
 * direction flips between the two. Map units can be scaled by a number of extra bits, each of
 * which doubles them. The last test checks that arguments out of range throw a Result.
 */
#include "geometry/veldspire_tile_utils.h"

#include <functional>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"

using namespace VeldspireCore;
using namespace VeldspireCore::TileUtils;

namespace {

// Half the width of the world in metres in the usual spherical Mercator projection, pi times
// 6378137.
constexpr double KHalfWorld = 20037508.34278922;

TEST(TileUtilsTest, MercatorCornersInDegrees) {
  struct Case {
    int zoom, x, y;
    double longitude, latitude;
  };
  // The functions return a tile's north-west corner. An index equal to the number of tiles is
  // accepted, so the far corner of the last tile can be asked for: at zoom 1 the tiles are 0 and
  // 1, and index 2 gives the south-east end of the world.
  const Case cases[] = {
      {0, 0, 0, -180, 85.0511287798066},
      {1, 2, 2, 180, -85.0511287798066},  // the far corner
      {1, 1, 1, 0, 0},
      {2, 1, 1, -90, 66.51326044311186},
  };
  for (const auto& c : cases) {
    double longitude = 0, latitude = 0;
    MercatorTileToDegrees(c.zoom, c.x, c.y, longitude, latitude);
    EXPECT_DOUBLE_EQ(longitude, c.longitude) << c.zoom << "/" << c.x << "/" << c.y;
    EXPECT_NEAR(latitude, c.latitude, 1e-12) << c.zoom << "/" << c.x << "/" << c.y;
  }
}

TEST(TileUtilsTest, MercatorDegreesToTile) {
  struct Case {
    double longitude, latitude;
    int zoom, x, y;
  };
  // For Berlin x is (13.4 + 180) / 360 * 1024 = 550.1, rounded down to 550. At longitude 180 and
  // zoom 2 the same formula gives 4, one past the grid, and the result is held at 3.
  const Case cases[] = {
      {0, 0, 1, 1, 1},
      {-180, 85, 0, 0, 0},
      {13.4, 52.5, 10, 550, 335},            // Berlin
      {-0.1278, 51.5074, 16, 32744, 21792},  // London
      {180, 0, 2, 3, 2},                     // the east edge stays in the grid
      {0, 90, 3, 4, 0},                      // the poles stay in the grid
      {0, -90, 3, 4, 7},
  };
  for (const auto& c : cases) {
    int x = -1, y = -1;
    MercatorDegreesToTile(c.longitude, c.latitude, c.zoom, x, y);
    EXPECT_EQ(x, c.x) << c.longitude << "," << c.latitude << " zoom " << c.zoom;
    EXPECT_EQ(y, c.y) << c.longitude << "," << c.latitude << " zoom " << c.zoom;
  }
}

TEST(TileUtilsTest, MercatorTilesInMapUnits) {
  // The limits are KHalfWorld * 32, so this function works with 5 extra bits.
  const RectFP world = MercatorTileToMapCoords(0, 0, 0);
  EXPECT_DOUBLE_EQ(world.minX, -641200266.9692551);
  EXPECT_DOUBLE_EQ(world.minY, -641200266.9692551);
  EXPECT_DOUBLE_EQ(world.maxX, 641200266.9692551);
  EXPECT_DOUBLE_EQ(world.maxY, 641200266.9692551);
  // Column 1, row 0 at zoom 1 is the north-east quarter, so both minimums are zero.
  const RectFP ne = MercatorTileToMapCoords(1, 1, 0);
  EXPECT_DOUBLE_EQ(ne.minX, 0);
  EXPECT_DOUBLE_EQ(ne.minY, 0);
  EXPECT_DOUBLE_EQ(ne.maxY, 641200266.9692551);

  EXPECT_DOUBLE_EQ(MercatorTileSize(0, 0), 40075016.68557844);
  // The size halves with each zoom level and doubles with each bit. A negative zoom is taken as 0
  // here, whereas the conversions reject it.
  EXPECT_DOUBLE_EQ(MercatorTileSize(1, 5), 40075016.68557844 / 2 * 32);
  EXPECT_DOUBLE_EQ(MercatorTileSize(-3, 0), 40075016.68557844);

  struct Case {
    int mapX, mapY, bits, zoom, x, y;
  };
  // On a boundary the map-unit conversion picks the tile to the north and east, so (0, 0) gives
  // row 0. The conversion from degrees puts the same point in row 1.
  const Case cases[] = {
      {0, 0, 0, 1, 1, 0},  // the centre lies in the north-east tile
      {-1, -1, 0, 1, 0, 1},
      {-641200266, 641200266, 5, 0, 0, 0},
      {1000, -1000, 6, 2, 2, 2},
      {INT32_MIN, INT32_MIN, 0, 1, 0, 1},   // south-west of the grid
      {INT32_MAX, INT32_MAX, 0, 1, 2, -1},  // north-east of the grid
  };
  for (const auto& c : cases) {
    int x = -9, y = -9;
    MercatorMapCoordsToTile(c.mapX, c.mapY, c.bits, c.zoom, x, y);
    EXPECT_EQ(x, c.x) << c.mapX << "," << c.mapY;
    EXPECT_EQ(y, c.y) << c.mapX << "," << c.mapY;
  }
}

TEST(TileUtilsTest, PlateCarree) {
  double longitude = 0, latitude = 0;
  // Zoom 0 has two tiles of 180 degrees side by side, so corner (2, 1) is the south-east end. At
  // zoom 2 a tile spans 45 degrees: 3 * 45 - 180 = -45 and 90 - 45 = 45.
  PlateCarreeTileToDegrees(0, 2, 1, longitude, latitude);
  EXPECT_EQ(longitude, 180);
  EXPECT_EQ(latitude, -90);
  PlateCarreeTileToDegrees(2, 3, 1, longitude, latitude);
  EXPECT_EQ(longitude, -45);
  EXPECT_EQ(latitude, 45);

  struct Case {
    double longitude, latitude;
    int zoom, x, y;
  };
  const Case cases[] = {
      {-180, 90, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 1, 2, 1}, {180, -90, 1, 3, 1}, {-45.5, 44.9, 2, 2, 1},
  };
  for (const auto& c : cases) {
    int x = -1, y = -1;
    PlateCarreeDegreesToTile(c.longitude, c.latitude, c.zoom, x, y);
    EXPECT_EQ(x, c.x) << c.longitude << "," << c.latitude << " zoom " << c.zoom;
    EXPECT_EQ(y, c.y) << c.longitude << "," << c.latitude << " zoom " << c.zoom;
  }

  int mapX = 0, mapY = 0;
  PlateCarreeTileToMapCoords(0, 0, 0, 0, mapX, mapY);
  EXPECT_EQ(mapX, -20037508);  // ceil
  EXPECT_EQ(mapY, 10018754);   // floor
  // With 6 bits a zoom 1 tile measures about 641200266.97 units. Four tiles east of the western
  // edge is 1282400533.94, rounded up; two tiles south of the northern edge is -641200266.97,
  // rounded down.
  PlateCarreeTileToMapCoords(1, 4, 2, 6, mapX, mapY);
  EXPECT_EQ(mapX, 1282400534);
  EXPECT_EQ(mapY, -641200267);

  int x = 0, y = 0;
  // As with Mercator, the equator belongs to the northern row in map units but to the southern row
  // when given in degrees.
  PlateCarreeMapCoordsToTile(0, 0, 0, 1, x, y);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 0);
  PlateCarreeMapCoordsToTile(-1, -1, 0, 1, x, y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
  EXPECT_DOUBLE_EQ(PlateCarreeTileSize(1, 6), KHalfWorld / 2 * 64);
}

TEST(TileUtilsTest, OutOfRangeArgumentsFailWithInvalidArgument) {
  double d = 0;
  int i = 0;
  // Several calls go just past a limit. At zoom 1 a Mercator corner index may be 2 but not 3,
  // while MercatorTileToMapCoords needs a real tile and already rejects 2. Zoom 22 and 7 extra
  // bits are refused too.
  const std::function<void()> calls[] = {
      [&] { MercatorTileToDegrees(22, 0, 0, d, d); },
      [&] { MercatorTileToDegrees(-1, 0, 0, d, d); },
      [&] { MercatorTileToDegrees(1, 3, 0, d, d); },
      [&] { MercatorTileToDegrees(1, 0, -1, d, d); },
      [&] { MercatorDegreesToTile(180.5, 0, 1, i, i); },
      [&] { MercatorDegreesToTile(0, -90.5, 1, i, i); },
      [&] { MercatorTileToMapCoords(1, 2, 0); },
      [&] { MercatorTileToMapCoords(22, 0, 0); },
      [&] { MercatorMapCoordsToTile(0, 0, 7, 1, i, i); },
      [&] { PlateCarreeTileToDegrees(1, 5, 0, d, d); },
      [&] { PlateCarreeTileToDegrees(1, 0, 3, d, d); },
      [&] { PlateCarreeDegreesToTile(0, 91, 1, i, i); },
      [&] { PlateCarreeTileToMapCoords(1, 0, 0, 7, i, i); },
      [&] { PlateCarreeTileToMapCoords(1, 5, 0, 0, i, i); },
      [&] { PlateCarreeMapCoordsToTile(0, 0, 0, 22, i, i); },
  };
  int index = 0;
  for (const auto& call : calls) {
    try {
      call();
      // ADD_FAILURE does not end the test, so one call that returns normally does not hide the
      // results of the rest.
      ADD_FAILURE() << "call " << index << " did not fail";
    } catch (const Result& r) {
      EXPECT_EQ(r.Code(), KErrorInvalidArgument) << "call " << index;
    }
    index++;
  }
}

}  // namespace
