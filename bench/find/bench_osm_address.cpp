// What a user waits for on a real country: address search and reverse
// geocoding on Liechtenstein (osm/liechtenstein-latest.osm.pbf of the shared
// test data: the folder VELDSPIRE_SHARED_DATA names, else ../shared/data),
// converted by the OSM converter with its find layers and indexes when the
// benchmark starts. Each benchmark runs every address of the extract (the
// objects with a house number and a street, worked out from the OSM data)
// in one process with the map open, and reports the median and the 99th
// percentile of the time per query as counters, in microseconds.
// With VELDSPIRE_FIND_DUMP naming a folder, the address search writes what
// each query of its first iteration found (id, user data, layer and label of
// every object) to a file there per map, so that two builds' answers can be
// compared byte for byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_address_queries.h"
#include "osm2vdm1/veldspire_osm_find_index.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

struct TOsmBenchCountry {
  std::string error;
  Vdm1File file;
  std::vector<TOsmAddress> addresses;
  std::unique_ptr<CMap> indexed;
  std::unique_ptr<CMap> unindexed;
};

const TOsmBenchCountry& OsmBenchCountry() {
  static const TOsmBenchCountry* country = [] {
    auto c = new TOsmBenchCountry;
    const char* shared = std::getenv("VELDSPIRE_SHARED_DATA");
    const std::string extract =
        std::string(shared ? shared : VELDSPIRE_DEFAULT_SHARED_DATA) + "/osm/liechtenstein-latest.osm.pbf";
    if (!std::filesystem::exists(extract)) {
      c->error = "the shared test data's Liechtenstein extract is missing";
      return c;
    }
    c->file = OsmFindMap(extract);
    c->addresses = OsmAddresses(extract);
    auto engine = std::make_shared<FrameworkEngine>(String());
    auto db = std::make_unique<CType1MapDataBase>(c->file.Stream());
    std::unique_ptr<CMapDataBase> plain = db->ThreadSafeCopy(false);
    c->indexed = std::make_unique<CMap>(std::make_shared<FrameworkMapDataSet>(engine, std::move(db)), 256, 256);
    c->unindexed = std::make_unique<CMap>(std::make_shared<FrameworkMapDataSet>(engine, std::move(plain)), 256, 256);
    return c;
  }();
  return *country;
}

// Runs the query on every address in each iteration and reports the
// median and the 99th percentile per query.
template <typename TQuery>
void OsmBenchEveryAddress(benchmark::State& state, TQuery query) {
  const TOsmBenchCountry& country = OsmBenchCountry();
  if (!country.error.empty()) {
    state.SkipWithError(country.error.c_str());
    return;
  }
  std::vector<double> micros;
  size_t answered = 0;
  for (auto _ : state)
    for (const TOsmAddress& address : country.addresses) {
      const auto start = std::chrono::steady_clock::now();
      answered += query(address);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["median us"] = micros[micros.size() / 2];
  state.counters["p99 us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["answered"] = double(answered) / double(micros.size());
  state.counters["queries"] = double(country.addresses.size());
}

// FindAddress as the application runs it: at most 100 objects, fuzzy.
// Argument 0: the indexed map; 1: the same map without indexes.
void BM_OsmFindAddress(benchmark::State& state) {
  const bool indexed = state.range(0) == 0;
  const TOsmBenchCountry& country = OsmBenchCountry();
  FILE* dump = nullptr;
  if (const char* folder = std::getenv("VELDSPIRE_FIND_DUMP"))
    dump = std::fopen((std::string(folder) + (indexed ? "/indexed.txt" : "/unindexed.txt")).c_str(), "w");
  size_t dumped = 0;
  OsmBenchEveryAddress(state, [&](const TOsmAddress& reference) {
    Address address;
    address.Building = String(reference.number);
    address.Street = String(reference.street);
    address.Locality = String(reference.locality);
    const auto found = (indexed ? country.indexed : country.unindexed)->FindAddress(address, 100, true);
    if (dump) {
      std::fprintf(dump, "%s|%s|%s\n", reference.locality.c_str(), reference.street.c_str(), reference.number.c_str());
      for (const auto& object : found)
        std::fprintf(dump, "  %llu %lld %s %s\n", static_cast<unsigned long long>(object->Id()),
                     static_cast<long long>(object->UserData()), object->LayerName()->CreateUtf8String().c_str(),
                     object->Label().CreateUtf8String().c_str());
      if (++dumped == country.addresses.size()) {
        std::fclose(dump);
        dump = nullptr;
      }
    }
    return !found.empty();
  });
  if (dump) std::fclose(dump);
  state.SetLabel(indexed ? "indexed" : "without indexes");
}
BENCHMARK(BM_OsmFindAddress)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// GetAddress of each object's centre in map units. Argument 1 with the
// places and areas (`full`), 0 without.
void BM_OsmGetAddress(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  const TOsmBenchCountry& country = OsmBenchCountry();
  OsmBenchEveryAddress(state, [&](const TOsmAddress& reference) {
    return !country.indexed->GetAddress(reference.centre.x, reference.centre.y, CoordType::Map, nullptr, nullptr, full)
                .Street.IsEmpty();
  });
  state.SetLabel(full ? "full" : "building and street");
}
BENCHMARK(BM_OsmGetAddress)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
