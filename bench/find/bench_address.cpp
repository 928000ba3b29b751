// Address search and reverse geocoding through a map over the synthetic
// test towns' indexed VDM1 file (tests/support): 16 towns of 2 km, each
// with its place, two post-code areas, eight streets with numbered
// buildings, a bypass and a town hall. The address of a point (a building's
// centre) with and without the places and areas, the address of a building
// object, the quick address of one, the loading of the objects around a
// point that the first two begin with, and the address search for a street
// with a house number and for a town's town hall.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "support/veldspire_test_town.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

const TestTown& AddressTowns() {
  static const TestTown* towns = [] {
    TestTownParam param;
    param.townsPerSide = 4;
    return new TestTown(param);
  }();
  return *towns;
}

// A map whose main map is the indexed file.
std::unique_ptr<CMap> AddressTownMap() {
  auto dataSet =
      std::make_shared<FrameworkMapDataSet>(std::make_shared<FrameworkEngine>(String()), AddressTowns().OpenIndexed());
  return std::make_unique<CMap>(std::move(dataSet), 256, 256);
}

// Every 7th building of the file, so that the points cover every town.
std::vector<std::unique_ptr<MapObject>> SampleBuildings() {
  std::vector<std::unique_ptr<MapObject>> all;
  AddressTowns().OpenIndexed()->FindInLayer(String("building"), ClipRegion(), all, nullptr);
  std::vector<std::unique_ptr<MapObject>> sample;
  for (size_t i = 0; i < all.size(); i += 7) sample.push_back(std::move(all[i]));
  return sample;
}

void BM_LoadObjectsAroundPoint(benchmark::State& state) {
  const std::unique_ptr<CMap> map = AddressTownMap();
  const auto buildings = SampleBuildings();
  size_t next = 0;
  int64_t loaded = 0;
  for (auto _ : state) {
    const PointFP centre = buildings[next++ % buildings.size()]->Center();
    loaded += static_cast<int64_t>(map->LoadObjectsNeededToGetAddress(RoundedPoint(centre)).size());
  }
  state.counters["objects kept"] =
      benchmark::Counter(double(loaded) / double(std::max<int64_t>(1, state.iterations())));
}
BENCHMARK(BM_LoadObjectsAroundPoint)->Unit(benchmark::kMicrosecond);

// Argument: 1 with the places and areas (`full`), 0 without.
void BM_GetAddressOfPoint(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  const std::unique_ptr<CMap> map = AddressTownMap();
  const auto buildings = SampleBuildings();
  size_t next = 0;
  int64_t withStreet = 0;
  for (auto _ : state) {
    const PointFP centre = buildings[next++ % buildings.size()]->Center();
    withStreet += !map->GetAddress(centre.x, centre.y, CoordType::Map, nullptr, nullptr, full).Street.IsEmpty();
  }
  if (withStreet < state.iterations()) state.SkipWithError("an address without a street");
  state.SetLabel(full ? "full" : "building and street");
}
BENCHMARK(BM_GetAddressOfPoint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_GetAddressOfObject(benchmark::State& state) {
  const std::unique_ptr<CMap> map = AddressTownMap();
  const auto buildings = SampleBuildings();
  size_t next = 0;
  int64_t withBuilding = 0;
  for (auto _ : state)
    withBuilding += !map->GetAddress(*buildings[next++ % buildings.size()], nullptr).Building.IsEmpty();
  if (withBuilding < state.iterations()) state.SkipWithError("an address without a building");
}
BENCHMARK(BM_GetAddressOfObject)->Unit(benchmark::kMicrosecond);

void BM_GetAddressFast(benchmark::State& state) {
  const std::unique_ptr<CMap> map = AddressTownMap();
  const auto buildings = SampleBuildings();
  size_t next = 0;
  for (auto _ : state) {
    bool have = false;
    benchmark::DoNotOptimize(map->GetAddressFast(have, *buildings[next++ % buildings.size()], nullptr));
  }
}
BENCHMARK(BM_GetAddressFast)->Unit(benchmark::kMicrosecond);

// Argument 0: a street, its town and a house number its buildings carry;
// 1: a town and "Town Hall". The streets and towns of every town in turn.
void BM_FindAddress(benchmark::State& state) {
  const bool street = state.range(0) == 0;
  const std::unique_ptr<CMap> map = AddressTownMap();
  std::vector<Address> queries;
  for (const TestTown::TTown& town : AddressTowns().Towns())
    for (const TestTown::TStreet& s : town.streets) {
      Address& address = queries.emplace_back();
      address.Locality = String(town.name);
      if (street) {
        address.Street = String(s.name);
        address.Building = String(std::to_string(s.numbers[s.numbers.size() / 2]));
      } else {
        address.Building = String("Town Hall");
      }
    }
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state)
    found += static_cast<int64_t>(map->FindAddress(queries[next++ % queries.size()], 10, false).size());
  if (found < state.iterations()) state.SkipWithError("a query found nothing");
  state.counters["found per query"] =
      benchmark::Counter(double(found) / double(std::max<int64_t>(1, state.iterations())));
  state.SetLabel(street ? "street, town and house number" : "town and town hall");
}
BENCHMARK(BM_FindAddress)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
