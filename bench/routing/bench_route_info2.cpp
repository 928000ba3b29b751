// The A* road graph of a synthetic town of 99,904 roads (a grid of 224 by
// 224 junctions 100 m apart, every block side one road of three points, in
// an in-memory map): building it from the roads, and reading it back from
// its route tables 10 and 12 as the graph writes them. Counters give the
// nodes and arcs and the bytes each takes in the graph.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "routing/veldspire_route_info2.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireCore::AStar;

namespace {

constexpr int32_t KJunctions = 224;
constexpr int32_t KBlock = 3200;
constexpr int32_t KOrigin = 100000;

std::unique_ptr<CMapDataBase> Town() {
  CWritableDataBaseParam param;
  param.projection = VeldspireTest::MercatorProjection();
  auto db = std::make_unique<CMemoryMapDataBase>(param);
  const uint32_t word = FeatureInfo(FeatureType(9)).RawValue();
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, word);
  auto road = [&](int32_t x0, int32_t y0, int32_t dx, int32_t dy) {
    Outline path;
    Contour& contour = path.AppendContour();
    for (int k = 0; k < 3; k++) contour.AppendPoint(OutlinePoint(x0 + k * dx / 2, y0 + k * dy / 2));
    uint64_t id = 0;
    db->InsertMapObject(MapObjectType::Line, String("roads"), path, String("Street"), info, id, false);
  };
  for (int32_t i = 0; i < KJunctions; i++) {
    for (int32_t j = 0; j + 1 < KJunctions; j++) {
      road(KOrigin + j * KBlock, KOrigin + i * KBlock, KBlock, 0);
      road(KOrigin + i * KBlock, KOrigin + j * KBlock, 0, KBlock);
    }
  }
  return db;
}

CMapDataBase& TownDb() {
  static const std::unique_ptr<CMapDataBase> db = Town();
  return *db;
}

// A database that holds nothing but the two route tables.
class TableDataBase final : public CMapDataBase {
 public:
  TableDataBase(std::vector<uint8_t> bytes, int64_t table12)
      : CMapDataBase(std::make_unique<MemoryInputStream>(bytes.data(), bytes.size())),
        m_bytes(std::move(bytes)),
        m_table12(table12) {
    // The stream reads the vector's buffer, which the move kept.
    m_projection = VeldspireTest::MercatorProjection();
    m_formatVersionMajor = 8;
    m_formatVersionMinor = 3;
  }
  InputStream* RouteInfoStream(int tableType) override {
    if (tableType != 10 && tableType != 12) return nullptr;
    m_stream->Seek(tableType == 10 ? 0 : m_table12);
    return m_stream.get();
  }
  TTableInfo TableInfo(int tableType) const override {
    if (tableType == 10) return {0, m_table12};
    if (tableType == 12) return {m_table12, int64_t(m_bytes.size())};
    return {};
  }
  std::unique_ptr<CMapDataContext> NewContext() override { return std::make_unique<EmptyContext>(); }

 private:
  class EmptyContext final : public CMapDataContext {
   public:
    bool OnSearch() override { return false; }
    std::unique_ptr<MapObject> Next() override { return nullptr; }
  };
  std::vector<uint8_t> m_bytes;
  int64_t m_table12;
};

void Count(benchmark::State& state, const CRouteInfo& graph) {
  state.counters["nodes"] = double(graph.Nodes().size());
  state.counters["arcs"] = double(graph.Arcs().size());
  state.counters["bytes/node"] = double(sizeof(CNode));
  state.counters["bytes/arc"] = double(sizeof(TArc));
}

void BM_BuildFromRoads(benchmark::State& state) {
  CMapDataBase& db = TownDb();
  for (auto _ : state) {
    CRouteInfo graph(nullptr, {&db}, false, true, nullptr, nullptr);
    benchmark::DoNotOptimize(graph.Arcs().data());
    state.PauseTiming();
    Count(state, graph);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildFromRoads)->Unit(benchmark::kMillisecond);

void BM_ReadTables(benchmark::State& state) {
  CMapDataBase& db = TownDb();
  const CRouteInfo built(nullptr, {&db}, false, true, nullptr, nullptr);
  MemoryOutputStream out;
  int64_t table12 = 0;
  built.WriteSerialized(out, table12);
  TableDataBase tables(out.TakeBytes(), table12);
  state.counters["table bytes"] = double(tables.TableInfo(12).end);
  for (auto _ : state) {
    CRouteInfo graph(nullptr, {&tables}, true, false, nullptr, nullptr);
    benchmark::DoNotOptimize(graph.Arcs().data());
    state.PauseTiming();
    Count(state, graph);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReadTables)->Unit(benchmark::kMillisecond);

}  // namespace
