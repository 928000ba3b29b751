// Reading a GPX track of 200,000 points, and the same points as KML, into
// the in-memory map: the file read, parsed, projected into map units and
// inserted. GDAL's GPX and KML drivers read the same files in
// bench_exchange_peer.cpp when GDAL is installed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_sax.h"
#include "bench_exchange_data.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"

using namespace VeldspireCore;

namespace {

std::unique_ptr<CMemoryMapDataBase> NewTrackMap() {
  static const std::shared_ptr<Projection> projection = std::make_shared<Projection>(String(KWebMercatorDefinition));
  CWritableDataBaseParam param;
  param.projection = projection;
  return std::make_unique<CMemoryMapDataBase>(param);
}

void ReadTrackOurs(benchmark::State& state, bool kml) {
  const VeldspireBench::TExchangeFiles& files = VeldspireBench::ExchangeFiles();
  for (auto _ : state) {
    auto db = NewTrackMap();
    SimpleFileInputStream stream(kml ? files.kml : files.gpx, 65536);
    if (kml) {
      db->Read(stream, FileType::Kml);
    } else {
      FileLocation location;
      db->ReadGpx(stream, location);
    }
    if (db->MapObjectCount() != 1) std::abort();
    benchmark::DoNotOptimize(db.get());
  }
  state.SetItemsProcessed(state.iterations() * VeldspireBench::KTrackPoints);
}

const bool KOursRegistered = [] {
  benchmark::RegisterBenchmark("BM_ReadTrack/ours/gpx", ReadTrackOurs, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadTrack/ours/kml", ReadTrackOurs, true)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
