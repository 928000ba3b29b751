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

const std::shared_ptr<Projection>& TrackProjection() {
  static const std::shared_ptr<Projection> projection = std::make_shared<Projection>(String(KWebMercatorDefinition));
  return projection;
}

void ReadTrackOursLoop(benchmark::State& state, bool kml) {
  VeldspireBench::ExchangeFiles();
  for (auto _ : state) VeldspireBench::ReadTrackOurs(kml);
  state.SetItemsProcessed(state.iterations() * VeldspireBench::KTrackPoints);
}

const bool KOursRegistered = [] {
  benchmark::RegisterBenchmark("BM_ReadTrack/ours/gpx", ReadTrackOursLoop, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadTrack/ours/kml", ReadTrackOursLoop, true)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

void VeldspireBench::PrepareOurs() { TrackProjection(); }

void VeldspireBench::ReadTrackOurs(bool kml) {
  const TExchangeFiles& files = ExchangeFilePaths();
  CWritableDataBaseParam param;
  param.projection = TrackProjection();
  auto db = std::make_unique<CMemoryMapDataBase>(param);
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
