// Style conditions matched per map object (fast forms against full
// evaluation, and a condition tree), and the read speed of the map-object
// wire form.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_map_data.h"

using namespace VeldspireCore;

namespace {

// Lines of mixed road types with a name and a reference.
std::vector<std::unique_ptr<MapObject>> MakeObjects() {
  std::vector<std::unique_ptr<MapObject>> objects;
  const RefCountedString layer("road");
  for (int i = 0; i < 1000; i++) {
    // Ids start at 1, so the objects carry 1 to 1,000 and none has id 0.
    auto object = std::make_unique<CBasicMapObject>(layer, MapObjectType::Line, nullptr, i + 1);
    Contour& contour = object->AppendContour();
    // Object 1 runs from (100, 0) to (359, 7). Where i is a multiple of 13 the second factor is 0
    // and the line is flat.
    for (int j = 0; j < 8; j++) contour.AppendPoint(OutlinePoint(i * 100 + j * 37, j * (i % 13)));
    // Types 0 to 23 in turn. As 1,000 is 41 times 24 plus 16, types 0 to 15 occur 42 times and the
    // rest 41 times, which fixes how many objects a condition matches.
    object->SetFeatureInfo(FeatureInfo(FeatureType(i % 24)));
    // Every third object, starting with the first, is in "Mill Lane": 334 of the 1,000.
    object->SetStringAttributes(String(i % 3 ? "High Street" : "Mill Lane"));
    object->SetStringAttribute(Text(u"ref"), Text(u"A1"));
    objects.push_back(std::move(object));
  }
  return objects;
}

void MatchOne(benchmark::State& state, const char16_t* expression) {
  const auto objects = MakeObjects();
  // Built once outside the loop, so only the matching is timed, not the reading of the expression.
  const MapObjectTest test(Text(expression), 0, 0);
  size_t matched = 0;
  for (auto _ : state) {
    for (const auto& object : objects) matched += test.Matches(*object, nullptr);
  }
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
}

// Matches 42 of the 1,000 objects. The set in the next benchmark names six types of 42 objects
// each and so matches 252.
void BM_ConditionFastEqual(benchmark::State& state) { MatchOne(state, u"@feature_type == 4"); }
void BM_ConditionFastSet(benchmark::State& state) { MatchOne(state, u"@feature_type in {0, 2, 4, 6, 8, 10}"); }
void BM_ConditionFullNumeric(benchmark::State& state) { MatchOne(state, u"@feature_type == 4 or @feature_type == 6"); }
void BM_ConditionFullAttribute(benchmark::State& state) { MatchOne(state, u"@type == 1 and name == 'Mill Lane'"); }
void BM_ConditionFullSize(benchmark::State& state) { MatchOne(state, u"@size > 100"); }
BENCHMARK(BM_ConditionFastEqual);
BENCHMARK(BM_ConditionFastSet);
BENCHMARK(BM_ConditionFullNumeric);
BENCHMARK(BM_ConditionFullAttribute);
BENCHMARK(BM_ConditionFullSize);

// A layer's tree of styles: road classes, refined by name.
void BM_ConditionTree(benchmark::State& state) {
  const auto objects = MakeObjects();
  std::vector<MapObjectTest> tests;
  // The second argument numbers the tests in order, and the third is 1 for a test that refines the
  // one before it. Object 3 has feature type 3 and the name "Mill Lane", so it meets both this
  // test and its refinement.
  tests.emplace_back(Text(u"@feature_type in [0, 3]"), 0, 0);
  tests.emplace_back(Text(u"name == 'Mill Lane'"), 1, 1);
  tests.emplace_back(Text(u"@feature_type in [4, 7]"), 2, 0);
  tests.emplace_back(Text(u"@feature_type == 5"), 3, 1);
  tests.emplace_back(Text(u"@feature_type in {9, 10, 12}"), 4, 0);
  tests.emplace_back(Text(), 5, 0);
  // The tests are moved into the condition; the vector must not be relied on afterwards.
  const MapDataCondition condition(std::move(tests));
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& object : objects) sum += condition.MatchedStyleIndex(*object, nullptr, nullptr);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
}
BENCHMARK(BM_ConditionTree);

// Supplies what the reader is handed besides the stream: a projection and the layer "road", the
// same name MakeObjects gives its objects.
class TBenchDataBase final : public CMapDataBase {
 public:
  TBenchDataBase() {
    SetProjection(Projection::NewMercator(TMercatorParam()));
    AppendLayer(String("road"));
  }
  // The objects are read from a stream here, so no context is offered and a call throws.
  std::unique_ptr<CMapDataContext> NewContext() override { throw Result(KErrorUnimplemented); }
};

// Reads a stream of objects in the map-coordinate form, as the map server's
// answers arrive.
void BM_WireFormRead(benchmark::State& state) {
  const auto objects = MakeObjects();
  MemoryOutputStream out;
  for (const auto& object : objects) object->WriteInMapCoords(out);
  // Refers to the stream's own buffer, so out must outlive the loop and not be written to again.
  const std::vector<uint8_t>& bytes = out.Bytes();
  TBenchDataBase database;
  size_t count = 0;
  for (auto _ : state) {
    // A new stream per iteration starts again at the first byte. Each object is destroyed as soon
    // as its contours are counted, so the time includes creating and freeing it.
    MemoryInputStream in(bytes.data(), bytes.size());
    while (!in.AtEnd()) count += CBasicMapObject::NewObjectInMapCoords(in, database)->Contours();
  }
  benchmark::DoNotOptimize(count);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WireFormRead);

}  // namespace
