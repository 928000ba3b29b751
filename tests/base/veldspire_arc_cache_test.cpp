#include "base/veldspire_arc_cache.h"

#include <random>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

using namespace VeldspireCore;

namespace {

using Cache = ARCCache<char, int>;
using Place = Cache::Place;

TEST(ARCCacheTest, HitsPromoteToTheFrequentListAndPutsKeepTheirList) {
  Cache cache(4);
  cache.Put('a', 1);
  cache.Put('b', 2);
  int value = 0;
  EXPECT_TRUE(cache.Get('a', value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(cache.PlaceOf('a'), Place::Frequent);
  cache.Put('b', 20);  // stays recent, takes the new value
  EXPECT_EQ(cache.PlaceOf('b'), Place::Recent);
  cache.Put('a', 10);
  EXPECT_EQ(cache.PlaceOf('a'), Place::Frequent);
  EXPECT_TRUE(cache.Get('b', value));
  EXPECT_EQ(value, 20);
  EXPECT_TRUE(cache.Get('a', value));
  EXPECT_EQ(value, 10);
  EXPECT_FALSE(cache.Get('z', value));
}

TEST(ARCCacheTest, FullCacheEvictsIntoGhostsAndAGhostHitAdapts) {
  Cache cache(2);
  cache.Put('a', 1);
  cache.Put('b', 2);
  cache.Put('c', 3);  // full, p = 0: the front of the recent list goes
  EXPECT_EQ(cache.PlaceOf('a'), Place::RecentGhost);
  EXPECT_EQ(cache.RecentSize(), 2u);

  int value = 0;
  EXPECT_FALSE(cache.Get('a', value));  // ghosts give nothing and stay
  EXPECT_EQ(cache.PlaceOf('a'), Place::RecentGhost);

  cache.Put('a', 11);  // recent ghost hit: p grows by 1, 'a' becomes frequent
  EXPECT_EQ(cache.Target(), 1u);
  EXPECT_EQ(cache.PlaceOf('a'), Place::Frequent);
  EXPECT_EQ(cache.PlaceOf('b'), Place::RecentGhost);
  EXPECT_EQ(cache.PlaceOf('c'), Place::Recent);
  EXPECT_TRUE(cache.Get('a', value));
  EXPECT_EQ(value, 11);
}

TEST(ARCCacheTest, GhostHitStepsFollowTheGhostListRatio) {
  Cache cache(3);
  for (char k : {'a', 'b', 'c'}) cache.Put(k, k);
  int value = 0;
  for (char k : {'a', 'b', 'c'}) cache.Get(k, value);
  cache.Put('d', 0);  // no recent entries: 'a' leaves the frequent list
  cache.Put('e', 0);  // recent over target 0: 'd' becomes a recent ghost
  cache.Get('e', value);
  cache.Put('f', 0);  // 'b' becomes a frequent ghost
  ASSERT_EQ(cache.RecentGhostSize(), 1u);
  ASSERT_EQ(cache.FrequentGhostSize(), 2u);

  cache.Put('d', 0);  // step |B2| / |B1| = 2
  EXPECT_EQ(cache.Target(), 2u);
  EXPECT_EQ(cache.PlaceOf('c'), Place::FrequentGhost);
  EXPECT_EQ(cache.PlaceOf('d'), Place::Frequent);

  cache.Put('a', 0);  // frequent ghost hit: p drops by 1; with |T1| = p the
                      // recent list gives up its front
  EXPECT_EQ(cache.Target(), 1u);
  EXPECT_EQ(cache.PlaceOf('f'), Place::RecentGhost);
  EXPECT_EQ(cache.PlaceOf('a'), Place::Frequent);
}

TEST(ARCCacheTest, GhostHitNeverOverfillsTheCache) {
  // With the frequent list empty and the recent list at its target, the
  // recent list must still give up an entry.
  Cache cache(1);
  cache.Put('a', 1);
  cache.Put('b', 2);
  cache.Put('a', 3);
  EXPECT_EQ(cache.RecentSize() + cache.FrequentSize(), 1u);
  EXPECT_EQ(cache.PlaceOf('a'), Place::Frequent);
  EXPECT_EQ(cache.PlaceOf('b'), Place::RecentGhost);
}

TEST(ARCCacheTest, RandomWorkloadKeepsCapacityAndValues) {
  for (uint64_t capacity = 1; capacity <= 6; capacity++) {
    ARCCache<int, std::string> cache(capacity);
    std::unordered_map<int, std::string> latest;
    std::mt19937 random(static_cast<unsigned>(capacity));
    for (int i = 0; i < 5000; i++) {
      int key = static_cast<int>(random() % 16);
      if (random() % 2) {
        std::string value;
        if (cache.Get(key, value)) {
          ASSERT_EQ(value, latest[key]) << "capacity " << capacity << ", step " << i;
        }
      } else {
        latest[key] = std::to_string(i);
        cache.Put(key, latest[key]);
      }
      ASSERT_LE(cache.RecentSize() + cache.FrequentSize(), capacity) << "step " << i;
      ASSERT_LE(cache.Target(), capacity);
    }
  }
}

TEST(ARCCacheTest, RemoveIfDropsEntriesAndGhosts) {
  Cache cache(2);
  cache.Put('a', 1);
  cache.Put('b', 2);
  cache.Put('C', 3);
  int value = 0;
  cache.Get('b', value);
  ASSERT_EQ(cache.PlaceOf('a'), Place::RecentGhost);
  cache.RemoveIf([](char k) { return k >= 'a'; });
  EXPECT_EQ(cache.PlaceOf('a'), Place::None);
  EXPECT_EQ(cache.PlaceOf('b'), Place::None);
  EXPECT_EQ(cache.PlaceOf('C'), Place::Recent);
  cache.Put('a', 5);  // a new key again, not a ghost hit
  EXPECT_EQ(cache.PlaceOf('a'), Place::Recent);
}

}  // namespace
