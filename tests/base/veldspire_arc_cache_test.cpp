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
  cache.put('a', 1);
  cache.put('b', 2);
  int value = 0;
  EXPECT_TRUE(cache.get('a', value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(cache.place('a'), Place::Frequent);
  cache.put('b', 20);  // stays recent, takes the new value
  EXPECT_EQ(cache.place('b'), Place::Recent);
  cache.put('a', 10);
  EXPECT_EQ(cache.place('a'), Place::Frequent);
  EXPECT_TRUE(cache.get('b', value));
  EXPECT_EQ(value, 20);
  EXPECT_TRUE(cache.get('a', value));
  EXPECT_EQ(value, 10);
  EXPECT_FALSE(cache.get('z', value));
}

TEST(ARCCacheTest, FullCacheEvictsIntoGhostsAndAGhostHitAdapts) {
  Cache cache(2);
  cache.put('a', 1);
  cache.put('b', 2);
  cache.put('c', 3);  // full, p = 0: the front of the recent list goes
  EXPECT_EQ(cache.place('a'), Place::RecentGhost);
  EXPECT_EQ(cache.recent_size(), 2u);

  int value = 0;
  EXPECT_FALSE(cache.get('a', value));  // ghosts give nothing and stay
  EXPECT_EQ(cache.place('a'), Place::RecentGhost);

  cache.put('a', 11);  // recent ghost hit: p grows by 1, 'a' becomes frequent
  EXPECT_EQ(cache.target(), 1u);
  EXPECT_EQ(cache.place('a'), Place::Frequent);
  EXPECT_EQ(cache.place('b'), Place::RecentGhost);
  EXPECT_EQ(cache.place('c'), Place::Recent);
  EXPECT_TRUE(cache.get('a', value));
  EXPECT_EQ(value, 11);
}

TEST(ARCCacheTest, GhostHitStepsFollowTheGhostListRatio) {
  Cache cache(3);
  for (char k : {'a', 'b', 'c'}) cache.put(k, k);
  int value = 0;
  for (char k : {'a', 'b', 'c'}) cache.get(k, value);
  cache.put('d', 0);  // no recent entries: 'a' leaves the frequent list
  cache.put('e', 0);  // recent over target 0: 'd' becomes a recent ghost
  cache.get('e', value);
  cache.put('f', 0);  // 'b' becomes a frequent ghost
  ASSERT_EQ(cache.recent_ghost_size(), 1u);
  ASSERT_EQ(cache.frequent_ghost_size(), 2u);

  cache.put('d', 0);  // step |B2| / |B1| = 2
  EXPECT_EQ(cache.target(), 2u);
  EXPECT_EQ(cache.place('c'), Place::FrequentGhost);
  EXPECT_EQ(cache.place('d'), Place::Frequent);

  cache.put('a', 0);  // frequent ghost hit: p drops by 1; with |T1| = p the
                      // recent list gives up its front
  EXPECT_EQ(cache.target(), 1u);
  EXPECT_EQ(cache.place('f'), Place::RecentGhost);
  EXPECT_EQ(cache.place('a'), Place::Frequent);
}

TEST(ARCCacheTest, GhostHitNeverOverfillsTheCache) {
  // With the frequent list empty and the recent list at its target, the
  // recent list must still give up an entry.
  Cache cache(1);
  cache.put('a', 1);
  cache.put('b', 2);
  cache.put('a', 3);
  EXPECT_EQ(cache.recent_size() + cache.frequent_size(), 1u);
  EXPECT_EQ(cache.place('a'), Place::Frequent);
  EXPECT_EQ(cache.place('b'), Place::RecentGhost);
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
        if (cache.get(key, value)) {
          ASSERT_EQ(value, latest[key]) << "capacity " << capacity << ", step " << i;
        }
      } else {
        latest[key] = std::to_string(i);
        cache.put(key, latest[key]);
      }
      ASSERT_LE(cache.recent_size() + cache.frequent_size(), capacity) << "step " << i;
      ASSERT_LE(cache.target(), capacity);
    }
  }
}

TEST(ARCCacheTest, RemoveIfDropsEntriesAndGhosts) {
  Cache cache(2);
  cache.put('a', 1);
  cache.put('b', 2);
  cache.put('C', 3);
  int value = 0;
  cache.get('b', value);
  ASSERT_EQ(cache.place('a'), Place::RecentGhost);
  cache.remove_if([](char k) { return k >= 'a'; });
  EXPECT_EQ(cache.place('a'), Place::None);
  EXPECT_EQ(cache.place('b'), Place::None);
  EXPECT_EQ(cache.place('C'), Place::Recent);
  cache.put('a', 5);  // a new key again, not a ghost hit
  EXPECT_EQ(cache.place('a'), Place::Recent);
}

}  // namespace
