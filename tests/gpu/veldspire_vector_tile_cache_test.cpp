// The tile cache of the GPU frames: tiles found by place and generation,
// stale ones standing in, the least recently used dropped first.
#include "gpu/veldspire_vector_tile_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace VeldspireCore;

namespace {

std::shared_ptr<CVectorTile> CacheTestTile(int32_t x, int32_t y, int32_t zoom, int32_t kind, int32_t generation) {
  return std::make_shared<CVectorTile>(VectorTileSpec{x, y, zoom, kind, generation}, nullptr);
}

// What the cache must do, written out as a list of tiles, most recently
// used first, scanned from the front.
struct TCacheModel {
  std::vector<std::shared_ptr<CVectorTile>> tiles;

  static bool SamePlace(const VectorTileSpec& a, const VectorTileSpec& b) {
    return a.x == b.x && a.y == b.y && a.zoom == b.zoom && a.dataKind == b.dataKind;
  }
  void Insert(std::shared_ptr<CVectorTile> tile) { tiles.insert(tiles.begin(), std::move(tile)); }
  std::shared_ptr<CVectorTile> Find(const VectorTileSpec& key, std::shared_ptr<CVectorTile>& fallback) {
    fallback.reset();
    for (auto it = tiles.begin(); it != tiles.end(); ++it) {
      if (!SamePlace((*it)->Spec(), key)) continue;
      if ((*it)->Spec().generation == key.generation) {
        std::shared_ptr<CVectorTile> tile = *it;
        tiles.erase(it);
        tiles.insert(tiles.begin(), tile);
        fallback.reset();
        return tile;
      }
      if (!fallback) fallback = *it;
    }
    return nullptr;
  }
  void EraseOlder(const VectorTileSpec& key) {
    std::erase_if(tiles, [&](const std::shared_ptr<CVectorTile>& tile) {
      return SamePlace(tile->Spec(), key) && uint32_t(tile->Spec().generation) < uint32_t(key.generation);
    });
  }
  void Trim(size_t limit) {
    if (tiles.size() > limit) tiles.resize(limit);
  }
};

}  // namespace

TEST(VectorTileCacheTest, FindsByPlaceAndGenerationWithTheLatestStaleTileStandingIn) {
  CVectorTileCache cache;
  const std::shared_ptr<CVectorTile> old = CacheTestTile(3, 4, 12, 0, 1);
  const std::shared_ptr<CVectorTile> current = CacheTestTile(3, 4, 12, 0, 2);
  const std::shared_ptr<CVectorTile> writable = CacheTestTile(3, 4, 12, 1, 2);
  const std::shared_ptr<CVectorTile> elsewhere = CacheTestTile(-3, 4, 12, 0, 2);
  for (const auto& tile : {old, current, writable, elsewhere}) cache.Insert(tile);

  std::shared_ptr<CVectorTile> fallback;
  EXPECT_EQ(cache.Find(VectorTileSpec{3, 4, 12, 0, 2}, &fallback), current);
  EXPECT_FALSE(fallback) << "no stand-in beside a hit";
  EXPECT_EQ(cache.Find(VectorTileSpec{3, 4, 12, 1, 2}, &fallback), writable) << "the data kind is part of the place";
  EXPECT_EQ(cache.Find(VectorTileSpec{3, 4, 13, 0, 2}, &fallback), nullptr) << "the zoom too";
  EXPECT_FALSE(fallback);

  // A newer generation: the most recently used tile of the place stands
  // in, whichever generation it has.
  EXPECT_EQ(cache.Find(VectorTileSpec{3, 4, 12, 0, 3}, &fallback), nullptr);
  EXPECT_EQ(fallback, current);
  EXPECT_EQ(cache.Find(VectorTileSpec{3, 4, 12, 0, 1}, &fallback), old);
  EXPECT_EQ(cache.Find(VectorTileSpec{3, 4, 12, 0, 3}, &fallback), nullptr);
  EXPECT_EQ(fallback, old) << "used last";

  // An invalidated tile is never a hit again but still stands in.
  for (CVectorTileCache::TEntry& entry : cache.Entries()) {
    if (entry.tile == elsewhere) cache.Invalidate(entry);
  }
  EXPECT_EQ(elsewhere->Spec().generation, 0);
  EXPECT_EQ(cache.Find(VectorTileSpec{-3, 4, 12, 0, 2}, &fallback), nullptr);
  EXPECT_EQ(fallback, elsewhere);

  // Older generations go, the current one and those ahead of it (a
  // generation that wrapped) stay.
  const std::shared_ptr<CVectorTile> wrapped = CacheTestTile(3, 4, 12, 0, -5);
  cache.Insert(wrapped);
  cache.EraseOlder(VectorTileSpec{3, 4, 12, 0, 2});
  EXPECT_EQ(cache.Find(VectorTileSpec{3, 4, 12, 0, 1}, &fallback), nullptr);
  EXPECT_EQ(fallback, wrapped);
  EXPECT_EQ(cache.Find(VectorTileSpec{3, 4, 12, 0, 2}), current);
  EXPECT_EQ(cache.Find(VectorTileSpec{3, 4, 12, 0, -5}), wrapped);
  cache.EraseOlder(VectorTileSpec{-3, 4, 12, 0, 2});
  EXPECT_EQ(cache.Find(VectorTileSpec{-3, 4, 12, 0, 3}, &fallback), nullptr);
  EXPECT_FALSE(fallback) << "the invalidated tile is older than any generation";
  EXPECT_EQ(cache.Size(), 3u);
}

TEST(VectorTileCacheTest, TrimmingDropsTheLeastRecentlyUsed) {
  CVectorTileCache cache;
  std::vector<std::shared_ptr<CVectorTile>> tiles;
  for (int32_t i = 0; i < 6; i++) {
    tiles.push_back(CacheTestTile(i, 0, 10, 0, 1));
    cache.Insert(tiles.back());
  }
  // Used since: 1, then 4; inserted last: 5.
  ASSERT_TRUE(cache.Find(tiles[1]->Spec()));
  ASSERT_TRUE(cache.Find(tiles[4]->Spec()));
  cache.Trim(3);
  EXPECT_EQ(cache.Tiles(), (std::vector<std::shared_ptr<CVectorTile>>{tiles[4], tiles[1], tiles[5]}));
  for (int32_t i : {0, 2, 3}) EXPECT_FALSE(cache.Find(tiles[size_t(i)]->Spec())) << "tile " << i;
  cache.Trim(3);
  EXPECT_EQ(cache.Size(), 3u) << "nothing beyond the limit";
}

// Thousands of operations on tiles of a few hundred places (many in one
// table slot's neighbourhood, negative columns, both data kinds), each
// checked against the list the cache stands for: every hit, stand-in,
// removal and the order of use.
TEST(VectorTileCacheTest, AgreesWithAListScannedFromTheFront) {
  std::mt19937 random(7);
  CVectorTileCache cache;
  TCacheModel model;
  const auto place = [&]() {
    return VectorTileSpec{int32_t(random() % 24) - 12, int32_t(random() % 12), int32_t(10 + random() % 3),
                          int32_t(random() % 2), int32_t(1 + random() % 3)};
  };
  for (int step = 0; step < 20000; step++) {
    const std::string where = "step " + std::to_string(step);
    const unsigned operation = random() % 10;
    const VectorTileSpec key = place();
    if (operation < 4) {
      const auto tile = std::make_shared<CVectorTile>(key, nullptr);
      cache.Insert(tile);
      model.Insert(tile);
    } else if (operation < 8) {
      std::shared_ptr<CVectorTile> fallback;
      std::shared_ptr<CVectorTile> expectedFallback;
      ASSERT_EQ(cache.Find(key, &fallback), model.Find(key, expectedFallback)) << where;
      ASSERT_EQ(fallback, expectedFallback) << where;
    } else if (operation == 8) {
      cache.EraseOlder(key);
      model.EraseOlder(key);
    } else {
      const size_t limit = 100 + random() % 300;
      cache.Trim(limit);
      model.Trim(limit);
    }
    ASSERT_EQ(cache.Size(), model.tiles.size()) << where;
  }
  EXPECT_EQ(cache.Tiles(), model.tiles);
  EXPECT_GT(cache.Size(), 100u);
}
