// Street searches on the synthetic test towns (tests/support): 16 towns of
// 2 km, each with its place, two post-code areas, eight streets of three
// pieces and about 60 numbered buildings a street. The street search with a
// street and a town name, with and without a house number, through the
// generic search (an in-memory map of the objects) and through the VDM1
// file's text and street indexes; and the building search beside one
// whole street, for a listed number and for one that is interpolated.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_address_relevance.h"
#include "find/veldspire_building_search.h"
#include "find/veldspire_find_streets_param.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "support/veldspire_test_town.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

const TestTown& Towns() {
  static const TestTown* towns = [] {
    TestTownParam param;
    param.townsPerSide = 4;
    return new TestTown(param);
  }();
  return *towns;
}

// One query a street of every town: the street and town names, and, when
// asked, a number its buildings carry.
std::vector<FindStreetsParam> StreetQueries(bool withNumber) {
  std::vector<FindStreetsParam> queries;
  for (const TestTown::TTown& town : Towns().Towns())
    for (const TestTown::TStreet& street : town.streets) {
      FindStreetsParam& param = queries.emplace_back();
      param.street = String(street.name);
      param.city = String(town.name);
      if (withNumber) param.building = String(std::to_string(street.numbers[street.numbers.size() / 2]));
      param.method = StringMatchMethod::Loose;
    }
  return queries;
}

std::unique_ptr<CMapDataBase> OpenTowns(bool indexed) {
  if (indexed) return Towns().OpenIndexed();
  return Towns().MemoryMap();
}

// Argument 0: 1 the indexed VDM1 file, 0 the generic search over the
// in-memory map; argument 1: 1 with a house number (buildings reported),
// 0 the streets alone.
void BM_FindStreets(benchmark::State& state) {
  const bool indexed = state.range(0) != 0;
  const bool withNumber = state.range(1) != 0;
  const std::unique_ptr<CMapDataBase> db = OpenTowns(indexed);
  const std::vector<FindStreetsParam> queries = StreetQueries(withNumber);
  const AbbreviationDictionary dictionary;
  size_t query = 0;
  int64_t found = 0;
  for (auto _ : state) {
    db->FindStreets(
        [&found](std::unique_ptr<MapObject>) {
          found++;
          return true;
        },
        queries[query++ % queries.size()], dictionary);
  }
  if (found < state.iterations()) state.SkipWithError("a query found nothing");
  state.counters["found per query"] =
      benchmark::Counter(double(found) / double(std::max<int64_t>(1, state.iterations())));
  state.SetLabel(std::string(indexed ? "indexed VDM1" : "generic, in-memory map") +
                 (withNumber ? ", house number" : ", street only"));
}
BENCHMARK(BM_FindStreets)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// The buildings beside one whole street of the VDM1 file, rated by the
// street's setter: argument 0 a listed number (found by the load), 1 a
// missing number (interpolated among the others). Streets of every town in
// turn.
void BM_FindBuildingsNearStreet(benchmark::State& state) {
  const bool interpolated = state.range(0) != 0;
  const std::unique_ptr<CMapDataBase> db = OpenTowns(true);
  const AbbreviationDictionary dictionary;
  struct TStreetCase {
    std::unique_ptr<MapObject> street;
    String name;
    String number;
  };
  std::vector<TStreetCase> streets;
  for (const TestTown::TTown& town : Towns().Towns())
    for (const TestTown::TStreet& street : town.streets) {
      FindStreetsParam param;
      param.street = String(street.name);
      param.city = String(town.name);
      param.method = StringMatchMethod::Loose;
      std::unique_ptr<MapObject> whole;
      db->FindStreets(
          [&whole](std::unique_ptr<MapObject> object) {
            whole = std::move(object);
            return false;
          },
          param, dictionary);
      if (!whole) continue;
      const int number =
          interpolated ? street.missing[street.missing.size() / 2] : street.numbers[street.numbers.size() / 2];
      streets.push_back({std::move(whole), String(street.name), String(std::to_string(number))});
    }
  if (streets.empty()) {
    state.SkipWithError("no streets");
    return;
  }
  const String none;
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const TStreetCase& street = streets[next++ % streets.size()];
    FindBuildingsNearStreetParam param;
    param.building = street.number;
    AddressRelevanceSetter setter(dictionary, none, street.name, street.number, none);
    db->FindBuildingsNearStreet(
        [&found](std::unique_ptr<MapObject>) {
          found++;
          return true;
        },
        *street.street, param, dictionary, setter);
  }
  if (found < state.iterations()) state.SkipWithError("a street had no building");
  state.SetLabel(interpolated ? "interpolated number" : "listed number");
}
BENCHMARK(BM_FindBuildingsNearStreet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
