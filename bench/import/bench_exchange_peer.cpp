// GDAL's GPX and KML drivers reading the files of bench_exchange.cpp
// through GDAL's C API: the file opened with the one driver, every feature
// of the track's layer read and each point's coordinates taken.
#include <benchmark/benchmark.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cstdlib>
#include <vector>

#include "bench_exchange_data.h"

namespace {

// Adds the points of a geometry (a line or a collection of lines).
size_t TakePoints(OGRGeometryH geometry, std::vector<double>& x, std::vector<double>& y) {
  const int parts = OGR_G_GetGeometryCount(geometry);
  if (parts > 0) {
    size_t count = 0;
    for (int i = 0; i < parts; i++) count += TakePoints(OGR_G_GetGeometryRef(geometry, i), x, y);
    return count;
  }
  const int n = OGR_G_GetPointCount(geometry);
  x.resize(static_cast<size_t>(n));
  y.resize(static_cast<size_t>(n));
  OGR_G_GetPoints(geometry, x.data(), sizeof(double), y.data(), sizeof(double), nullptr, 0);
  return static_cast<size_t>(n);
}

void ReadTrackGdalLoop(benchmark::State& state, bool kml) {
  VeldspireBench::PrepareGdal();
  VeldspireBench::ExchangeFiles();
  for (auto _ : state) VeldspireBench::ReadTrackGdal(kml);
  state.SetItemsProcessed(state.iterations() * VeldspireBench::KTrackPoints);
}

const bool KGdalRegistered = [] {
  benchmark::RegisterBenchmark("BM_ReadTrack/gdal/gpx", ReadTrackGdalLoop, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ReadTrack/gdal/kml", ReadTrackGdalLoop, true)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

void VeldspireBench::PrepareGdal() { GDALAllRegister(); }

void VeldspireBench::ReadTrackGdal(bool kml) {
  const TExchangeFiles& files = ExchangeFilePaths();
  const char* const drivers[] = {kml ? "KML" : "GPX", nullptr};
  // Kept from one read to the next, as a program reading many files would.
  static std::vector<double> x;
  static std::vector<double> y;
  GDALDatasetH dataset = GDALOpenEx(kml ? files.kml.c_str() : files.gpx.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                    drivers, nullptr, nullptr);
  if (!dataset) std::abort();
  OGRLayerH layer = kml ? GDALDatasetGetLayer(dataset, 0) : GDALDatasetGetLayerByName(dataset, "tracks");
  size_t points = 0;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
    if (OGRGeometryH geometry = OGR_F_GetGeometryRef(feature)) points += TakePoints(geometry, x, y);
    OGR_F_Destroy(feature);
  }
  GDALClose(dataset);
  if (points != KTrackPoints) std::abort();
  benchmark::DoNotOptimize(x.data());
}
