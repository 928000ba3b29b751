// Compiled profiles: the weight table, the toll and shortest modes, road
// type weights, arc costs and times on roads of real map databases, and
// the change ids (also from several threads at once).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "mapdata/veldspire_feature_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_router_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::RoadWord;

namespace {

// Checks how a route profile is compiled into integer weights per metre and how those weights
// price arcs. A profile first fills a table indexed by route type, gradient and toll; with a road
// type array it also gets one weight for each entry, where speed limits, access and vehicle size
// count. Costs then come either from a road type directly or from an index into that array, and
// the tests hold both ways to the same results. Change ids tell compiled states apart and are
// drawn from a counter that threads share.
constexpr uint32_t KToll = FeatureInfo::KToll;
constexpr uint32_t KOneWayBit = FeatureInfo::KOneWay;
constexpr uint32_t KAgainst = FeatureInfo::KOneWayBackward;
constexpr uint32_t KNoMotorVehicles = FeatureInfo::KNoMotorVehicles;
constexpr uint32_t KLimits = FeatureInfo::KOtherAccessRestricted;

// Only shifts the value into place, without masking, so a number too large for the field would
// spill into neighbouring bits of the word.
uint32_t SpeedLimitBits(uint32_t kmh) { return kmh << FeatureInfo::KSpeedLimitShift; }

// A car profile with every speed and bonus 0 but those given, gradients
// applying nowhere.
RouteProfile Profile(std::initializer_list<std::tuple<size_t, double, double>> speeds) {
  RouteProfile profile(RouteProfileType::Car);
  // The car's built-in speeds are cleared first, so route types a test does not list are
  // impassable and cannot influence results such as the smallest weight.
  std::fill(profile.Speed.begin(), profile.Speed.end(), 0.0);
  std::fill(profile.Bonus.begin(), profile.Bonus.end(), 0.0);
  profile.GradientsApplyTo = 0;
  for (auto [type, speed, bonus] : speeds) {
    profile.Speed[type] = speed;
    profile.Bonus[type] = bonus;
  }
  return profile;
}

// Sets the route word alone. Limits that come from a road's label, such as a maximum height, need
// the map-based test below.
TExtendedRoadType Road(uint32_t word) {
  TExtendedRoadType road;
  road.RouteInfo = word;
  return road;
}

TEST(ProfileInternalTest, DefaultProfileHasNeutralWeights) {
  const TProfileInternal p;
  // 64 route types × 8 gradients × 2 toll states make 1024 entries, found at 512 * toll + 64 *
  // gradient + type. Entry 700 = 512 + 2 * 64 + 60 is thus an arbitrary toll entry. Ratios and
  // factors are fixed-point numbers in which 256 means 1.
  ASSERT_EQ(p.Weights.size(), 1024u);
  EXPECT_EQ(p.Weights[700].BaseWeight, 0);
  EXPECT_EQ(p.Weights[700].AccessMask, 0xFC000000u);
  EXPECT_EQ(p.Weights[700].BonusRatio, 256);
  // Id 0 belongs to a profile that was never compiled; NextChangeId skips it so that no compiled
  // profile can share it.
  EXPECT_EQ(p.Id, 0u);
  EXPECT_EQ(p.Vehicle.AccessFlags, 0x24000000u);
  EXPECT_EQ(p.MinWeight, 1u);
  EXPECT_EQ(p.TollFactor, 256u);
  EXPECT_EQ(p.ShortestMode, 0u);
  EXPECT_TRUE(p.RoadTypeWeights.empty());
  EXPECT_EQ(p.DynamicRoutingInfo, nullptr);
}

// BaseWeight is 2048 / speed and BonusWeight 2048 / (speed + bonus), both rounded and kept within
// 1 to 2048, with -1 for impassable. For 50 km/h with bonus 10, 2048 / 50 = 40.96 gives 41, 2048 /
// 60 = 34.1 gives 34, and the ratio 60 / 50 × 256 = 307.2 gives 307. At 0.5 km/h the quotient 4096
// is capped at 2048.
TEST(ProfileInternalTest, WeightsComeFromSpeedAndBonus) {
  struct Case {
    const char* name;
    double speed, bonus;
    int32_t base, bonusWeight, ratio;
    double kmh;
  };
  const Case cases[] = {
      {"100 km/h", 100, 0, 20, 20, 256, 100},
      {"50 km/h with bonus 10", 50, 10, 41, 34, 307, 50},
      {"2049 km/h", 2049, 0, 1, 1, 256, 2049},
      {"below 1 km/h", 0.5, 0, 2048, 2048, 256, 0.5},
      {"speed plus bonus 0", 30, -30, 2048, -1, 0, 30},
      {"speed plus bonus below 0", 30, -31, -1, -1, 0, 0},
      {"speed 0", 0, 10, -1, -1, 0, 0},
      {"negative bonus", 40, -20, 51, 102, 128, 40},
  };
  for (const Case& c : cases) {
    const TProfileInternal p(Profile({{7, c.speed, c.bonus}}), nullptr, nullptr);
    // Gradients apply nowhere in this profile, so the entries for gradient 0 and gradient 5 must
    // be identical.
    for (uint32_t j : {0u, 5u}) {
      const TProfileInternal::TWeight& e = p.Weights[64 * j + 7];
      EXPECT_EQ(e.BaseWeight, c.base) << c.name;
      EXPECT_EQ(e.BonusWeight, c.bonusWeight) << c.name;
      EXPECT_EQ(e.BonusRatio, c.ratio) << c.name;
      EXPECT_DOUBLE_EQ(e.SpeedKmh, c.kmh) << c.name;
    }
  }
  // Speed plus bonus exactly 0: usable only where restricted access is
  // allowed, at weight 2048.
  const TProfileInternal p(Profile({{7, 30, -30}}), nullptr, nullptr);
  EXPECT_EQ(p.ArcCost(nullptr, Road(RoadWord(7)), 10, false, true), KNoCost);
  EXPECT_EQ(p.ArcCost(nullptr, Road(RoadWord(7)), 10, true, true), 20480u);
}

TEST(ProfileInternalTest, GradientsChangeSpeedAndBonusWhereTheyApply) {
  // Types 4 and 5 start equal and only type 4 is in the gradient mask, so a difference between
  // them can come from the gradient alone. Gradient 3 turns 80 + 10 km/h into speed 80 - 40 = 40
  // and bonus 10 + 30 = 40.
  RouteProfile profile = Profile({{4, 80, 10}, {5, 80, 10}});
  profile.GradientsApplyTo = 1u << 4;
  profile.GradientSpeed[3] = -40;
  profile.GradientBonus[3] = 30;
  profile.GradientSpeed[6] = -90;
  const TProfileInternal p(profile, nullptr, nullptr);
  const auto& up = p.Weights[64 * 3 + 4];
  EXPECT_DOUBLE_EQ(up.SpeedKmh, 40);
  EXPECT_EQ(up.BaseWeight, 51);   // 2048 / 40
  EXPECT_EQ(up.BonusWeight, 26);  // 2048 / (40 + 40)
  EXPECT_EQ(up.BonusRatio, 512);
  // A gradient that takes the speed below 0 makes the entry impassable.
  EXPECT_EQ(p.Weights[64 * 6 + 4].BaseWeight, -1);
  // The negative speed is kept in SpeedKmh, so the weight of -1, not the speed field, marks the
  // entry as impassable.
  EXPECT_DOUBLE_EQ(p.Weights[64 * 6 + 4].SpeedKmh, -10);
  // Route type 5 has no gradients.
  EXPECT_EQ(p.Weights[64 * 3 + 5].BaseWeight, 26);
  EXPECT_DOUBLE_EQ(p.Weights[64 * 3 + 5].SpeedKmh, 80);
}

TEST(ProfileInternalTest, TollPenaltyScalesTollEntries) {
  struct Case {
    const char* name;
    double penalty;
    bool shortest;
    uint32_t factor;
    int32_t base, bonus;
  };
  // Speed 50, bonus 10: the toll factor P scales the speed twice and the
  // bonus once in the bonus weight.
  const Case cases[] = {
      {"penalty 1 forbids toll roads", 1, false, 0, -1, -1},
      {"penalty above 1", 3, false, 0, -1, -1},
      {"penalty 0 leaves them equal", 0, false, 256, 41, 34},
      {"negative penalty", -2, false, 256, 41, 34},
      {"penalty 0.5", 0.5, false, 128, 82, 117},
      {"shortest profile ignores the penalty", 1, true, 256, 41, 1},
  };
  for (const Case& c : cases) {
    RouteProfile profile = Profile({{2, 50, 10}});
    profile.TollPenalty = c.penalty;
    profile.Shortest = c.shortest;
    const TProfileInternal p(profile, nullptr, nullptr);
    EXPECT_EQ(p.TollFactor, c.factor) << c.name;
    EXPECT_EQ(p.Weights[512 + 2].BaseWeight, c.base) << c.name;
    EXPECT_EQ(p.Weights[512 + 2].BonusWeight, c.bonus) << c.name;
    // The toll makes a road less attractive, not slower, so the speed stays unscaled.
    EXPECT_DOUBLE_EQ(p.Weights[512 + 2].SpeedKmh, 50) << c.name;
    const uint32_t cost = p.ArcCost(nullptr, Road(RoadWord(2, KToll)), 1000, false, true);
    EXPECT_EQ(cost, c.bonus < 0 ? KNoCost : c.shortest ? 1000u : uint32_t(1000 * c.bonus)) << c.name;
  }
}

TEST(ProfileInternalTest, ShortestModesAndTheSmallestWeight) {
  RouteProfile profile = Profile({{0, 100, 30}, {10, 30, 0}});
  {
    const TProfileInternal p(profile, nullptr, nullptr);
    EXPECT_EQ(p.ShortestMode, TProfileInternal::KWeightedCost);
    // The motorway's 100 + 30 km/h beats the 30 km/h of type 10, and 15.75 rounds to 16. Type 10
    // itself weighs 2048 / 30, rounded to 68, which gives 6800 for 100 m.
    EXPECT_EQ(p.MinWeight, 16u);  // 2048 / 130
    EXPECT_EQ(p.ArcCost(nullptr, Road(RoadWord(10)), 100, false, true), 6800u);
  }
  profile.Shortest = true;
  {
    const TProfileInternal p(profile, nullptr, nullptr);
    EXPECT_EQ(p.ShortestMode, TProfileInternal::KShortestDistance);
    EXPECT_EQ(p.MinWeight, 1u);
    EXPECT_EQ(p.Weights[0].BonusWeight, 1);
    // Every usable arc costs its length; forbidden ones stay forbidden.
    EXPECT_EQ(p.ArcCost(nullptr, Road(RoadWord(10, SpeedLimitBits(5))), 100, false, true), 100u);
    EXPECT_EQ(p.ArcCost(nullptr, Road(RoadWord(11)), 100, false, true), KNoCost);
  }
  profile.ShortestByTime = true;
  {
    const TProfileInternal p(profile, nullptr, nullptr);
    EXPECT_EQ(p.ShortestMode, TProfileInternal::KShortestTime);
    // The bonus is ignored.
    EXPECT_EQ(p.Weights[0].BonusWeight, p.Weights[0].BaseWeight);
    // The smallest weight is 1 in this mode too, although the fastest entry weighs 20.
    EXPECT_EQ(p.MinWeight, 1u);
  }
  // The built-in car profile: the motorway's 100 + 30 km/h.
  EXPECT_EQ(TProfileInternal(RouteProfile(RouteProfileType::Car), nullptr, nullptr).MinWeight, 16u);
}

TEST(ProfileInternalTest, ProfileValuesAreNormalised) {
  RouteProfile profile = Profile({{1, 60, 0}});
  profile.TurnTime = 4;
  profile.UTurnTime = 300;
  profile.CrossTrafficTurnTime = 12;
  // Negative inputs count as absent: the light time becomes 0, and the weight of -3 becomes 0
  // without switching on the vehicle limits. Height 4 is what sets that access flag, as the
  // recompilation with height 0 shows by losing it.
  profile.TrafficLightTime = -10;
  profile.VehicleType.Weight = -3;
  profile.VehicleType.Height = 4;
  profile.RestrictionOverride[1] = KNoMotorVehicles;
  TProfileInternal p(profile, nullptr, nullptr);
  EXPECT_EQ(p.TurnCost, 2276u);
  EXPECT_EQ(p.UTurnCost, 170700u);
  EXPECT_EQ(p.CrossTrafficTurnCost, 6828u);
  EXPECT_EQ(p.TrafficLightCost, 0u);
  EXPECT_EQ(p.Vehicle.Weight, 0);
  EXPECT_EQ(p.Vehicle.AccessFlags, 0x24000000u | KLimits);
  // An override clears its bit in the access mask of that route type, so the restriction no longer
  // applies to roads of type 1.
  EXPECT_EQ(p.Weights[1].AccessMask, 0xFC000000u & ~KNoMotorVehicles);
  // A turn time too long for 32 bits stays below the forbidden cost.
  profile.UTurnTime = 2000000000;
  profile.VehicleType.Height = 0;
  p = TProfileInternal(profile, nullptr, nullptr);
  // 2,000,000,000 s × 569 is far beyond 32 bits. Capping at this value and not at KNoCost keeps
  // the u-turn possible, only very expensive.
  EXPECT_EQ(p.UTurnCost, KMaxSearchCost);
  EXPECT_EQ(p.Vehicle.AccessFlags, 0x24000000u);
  // A speed that is no number makes the route type impassable.
  profile.Speed[1] = std::nan("");
  p = TProfileInternal(profile, nullptr, nullptr);
  EXPECT_EQ(p.Weights[1].BaseWeight, -1);
}

TEST(ProfileInternalTest, ArcCostsOnRoadsOfRealDatabases) {
  // Route type 10 at 50 km/h, no bonus; route type 4 at 40 + 40 km/h.
  RouteProfile profile = Profile({{10, 50, 0}, {4, 40, 40}});
  profile.TollPenalty = 0.5;
  using VeldspireTest::RoadSpec;
  const std::vector<VeldspireCore::Point> line = {{1000, 1000}, {33000, 1000}};
  const std::vector<RoadSpec> roads = {
      {"limit 30", line, {}, RoadWord(10, SpeedLimitBits(30))},
      {"limit 80", line, {}, RoadWord(10, SpeedLimitBits(80))},
      {"no cars", line, {}, RoadWord(10, KNoMotorVehicles)},
      {"one-way", line, {}, RoadWord(10, KOneWayBit)},
      {"low bridge", line, {"_maxheight=3.8"}, RoadWord(10, KLimits)},
      {"toll limit 10", line, {}, RoadWord(4, KToll | SpeedLimitBits(10))},
      {"bonus limit 30", line, {}, RoadWord(4, SpeedLimitBits(30))},
  };
  // The same roads are read from an in-memory map and from a VDM1 map, and both must give
  // identical weights.
  for (bool vdm1 : {false, true}) {
    VeldspireTest::RoadListRouter router(
        VeldspireTest::RoadMap(vdm1 ? VeldspireTest::Vdm1RoadMap(roads) : VeldspireTest::MemoryRoadMap(roads)));
    // SetProfile has to come before SetProfileInternal, which compiles the current profile; every
    // later profile change below repeats the pair.
    router.SetProfile(profile);
    router.SetProfileInternal();
    const TProfileInternal& p = router.ProfileInternal();
    const TRoadTypeArray& types = *router.RoadTypeArray();
    ASSERT_EQ(p.RoadTypeWeights.size(), types.size());
    const auto weightOf = [&](const char* label, bool forward = true) {
      const uint32_t along = router.RoadTypeIndex(router.RoadIndex(label));
      // Each road type entry names the entry for the opposite direction. That is how the one-way
      // road weighs 41 along its direction and -1 against it.
      const uint32_t index = forward ? along : types[along].ReverseIndex;
      return std::make_pair(index, p.RoadTypeWeights[index]);
    };
    struct Case {
      const char* label;
      bool forward;
      int32_t weight;
      bool restricted;
    };
    const Case cases[] = {
        // A limit below the route type's speed caps the weight: 2048 / 30.
        {"limit 30", true, 68, false},
        // A limit above it does not.
        {"limit 80", true, 41, false},
        {"no cars", true, 41, true},
        {"one-way", true, 41, false},
        {"one-way", false, -1, false},
        {"low bridge", true, 41, false},
        // 10 km/h × the toll entry's bonus ratio 3 × toll factor 0.5 gives
        // 15 km/h: 2048 / 15, above the entry's bonus weight of 2048 / 30.
        {"toll limit 10", true, 136, false},
        // 30 km/h × bonus ratio 2: 2048 / 60.
        {"bonus limit 30", true, 34, false},
    };
    for (const Case& c : cases) {
      const auto [index, w] = weightOf(c.label, c.forward);
      EXPECT_EQ(w.ArcWeight, c.weight) << c.label << " " << c.forward;
      // Restricted is kept apart from the weight: the road closed to cars still weighs 41, so a
      // caller with permission can price it.
      EXPECT_EQ(w.Restricted, c.restricted) << c.label << " " << c.forward;
      // ArcCost agrees where both rules coincide.
      const uint32_t byIndex = p.ArcCostForIndex(nullptr, index, 1000, true, true);
      EXPECT_EQ(byIndex, c.weight < 0 ? KNoCost : uint32_t(1000 * c.weight)) << c.label;
      if (!c.restricted) {
        EXPECT_EQ(p.ArcCost(nullptr, types[index], 1000, false, true), byIndex) << c.label << " " << c.forward;
      }
    }
    // A restricted arc needs permission.
    const uint32_t noCars = weightOf("no cars").first;
    EXPECT_EQ(p.ArcCostForIndex(nullptr, noCars, 1000, false, true), KNoCost);
    EXPECT_EQ(p.ArcCost(nullptr, types[noCars], 1000, false, true), KNoCost);
    EXPECT_EQ(p.ArcCost(nullptr, types[noCars], 1000, true, true), 41000u);

    // The vehicle's height decides on the low bridge.
    RouteProfile lorry = profile;
    lorry.VehicleType.Height = 4;
    router.SetProfile(lorry);
    router.SetProfileInternal();
    // Height 4 does not fit under 3.8 and makes the arc impassable, whereas 3.5 passes at the
    // normal weight. The first profile gave no height and was not held back either.
    EXPECT_EQ(router.ProfileInternal().RoadTypeWeights[weightOf("low bridge").first].ArcWeight, -1);
    lorry.VehicleType.Height = 3.5;
    router.SetProfile(lorry);
    router.SetProfileInternal();
    EXPECT_EQ(router.ProfileInternal().RoadTypeWeights[weightOf("low bridge").first].ArcWeight, 41);

    // The time follows the lower of route-type speed and speed limit.
    const TProfileInternal& q = router.ProfileInternal();
    // 1000 m take 120 s at 30 km/h and 72 s at 50 km/h. The road closed to cars also takes 72 s,
    // because access affects cost and not time.
    EXPECT_DOUBLE_EQ(q.ArcTime(nullptr, types[weightOf("limit 30").first], 1000, true), 1000 / (30 / 3.6));
    EXPECT_DOUBLE_EQ(q.ArcTime(nullptr, types[weightOf("limit 80").first], 1000, true), 1000 / (50 / 3.6));
    EXPECT_DOUBLE_EQ(q.ArcTime(nullptr, types[weightOf("no cars").first], 1000, true), 1000 / (50 / 3.6));
    EXPECT_EQ(q.ArcTime(nullptr, types[weightOf("limit 30").first], 0, true), 0);
    // An impassable road has no meaningful time, so the largest 32-bit signed value stands in for
    // one. An arc of length 0 takes 0 s.
    EXPECT_EQ(q.ArcTime(nullptr, Road(RoadWord(11)), 1000, true), 2147483647.0);
    // Out of the array: forbidden.
    EXPECT_EQ(q.ArcCostForIndex(nullptr, uint32_t(types.size()), 1, true, true), KNoCost);
  }
}

TEST(ProfileInternalTest, LongArcsSaturateInsteadOfWrapping) {
  // Speed 1 km/h: weight 2048.
  const TProfileInternal p(Profile({{10, 1, 0}}), nullptr,
                           std::make_shared<TRoadTypeArray>(TRoadTypeArray{Road(RoadWord(10))}));
  ASSERT_EQ(p.RoadTypeWeights[0].ArcWeight, 2048);
  struct Case {
    uint32_t metres;
    uint32_t cost;
  };
  // 2,100 km × 2048 exceeds 2^32 by 5,832,704, the cost it would wrap to.
  const Case cases[] = {{2000000, 4096000000u}, {2097151, 4294965248u}, {2100000, KNoCost}, {3000000, KNoCost}};
  for (const Case& c : cases) {
    EXPECT_EQ(p.ArcCost(nullptr, Road(RoadWord(10)), c.metres, false, true), c.cost) << c.metres;
    EXPECT_EQ(p.ArcCostForIndex(nullptr, 0, c.metres, false, true), c.cost) << c.metres;
  }
  // A sum of costs saturates too.
  TRouteCost sum(4000000000u);
  sum += 200000000u;
  EXPECT_EQ(sum.Value(), 4200000000u);
  // 4,200,000,000 + 100,000,000 passes the 32-bit limit of 4,294,967,295, so the sum becomes the
  // forbidden cost.
  sum += 100000000u;
  EXPECT_EQ(sum.Value(), KNoCost);
  TRouteCost blocked;
  blocked += KNoCost;
  EXPECT_EQ(blocked.Value(), KNoCost);
}

TEST(ProfileInternalTest, ChangeIdsDifferAndSkipZero) {
  // Starting just below the top makes the second call wrap. It must hand out 1, since 0 is the id
  // of a profile that was never compiled.
  std::atomic<uint32_t> counter{0xFFFFFFFE};
  EXPECT_EQ(NextChangeId(counter), 0xFFFFFFFFu);
  EXPECT_EQ(NextChangeId(counter), 1u);
  EXPECT_EQ(NextChangeId(counter), 2u);

  TProfileInternal a(RouteProfile(RouteProfileType::Car), nullptr, nullptr);
  const uint32_t first = a.Id;
  EXPECT_NE(first, 0u);
  a.ChangeId();
  EXPECT_NE(a.Id, first);
  // Giving the profile no information when it has none changes nothing.
  const uint32_t before = a.Id;
  a.SetDynamicRoutingInfo(nullptr);
  EXPECT_EQ(a.Id, before);
}

TEST(ProfileInternalTest, ChangeIdsFromManyThreadsNeverCollide) {
  constexpr int KThreads = 8;
  constexpr int KPerThread = 400;
  // All eight lists exist before the first thread starts and each thread appends only to its own,
  // so the lists need no lock. The car profile is shared but const.
  std::vector<std::vector<uint32_t>> ids(KThreads);
  std::vector<std::thread> threads;
  const RouteProfile car(RouteProfileType::Car);
  for (int t = 0; t < KThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < KPerThread; i++) {
        // Every other id from a whole compilation.
        if (i % 2) {
          ids[t].push_back(TProfileInternal(car, nullptr, nullptr).Id);
        } else {
          TProfileInternal p;
          p.ChangeId();
          ids[t].push_back(p.Id);
        }
      }
    });
  }
  // Joining first ensures that the lists are complete and no longer written when they are read.
  for (std::thread& thread : threads) thread.join();
  std::set<uint32_t> all;
  for (const auto& list : ids) {
    for (uint32_t id : list) {
      EXPECT_NE(id, 0u);
      all.insert(id);
    }
  }
  // A set drops duplicates, so reaching 8 × 400 = 3200 entries proves that no id was handed out
  // twice.
  EXPECT_EQ(all.size(), size_t(KThreads * KPerThread));
}

}  // namespace
