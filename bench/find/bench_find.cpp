// The find driver on a VDM1 file of 1,000,000 objects: 10,000 towns of 1 km
// (40 buildings, 10 named streets of 3 pieces each, 20 named points of
// interest, 9 named parks and the town's place), with a text index over the
// names and without one. Text searches through the driver with and without
// the index, a town-sized layer search, ranking 1,024 found objects, and
// merging the pieces of 1,000 streets (and one line that passes a point
// 100,000 times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "find/veldspire_find.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_layer_search.h"
#include "find/veldspire_merge.h"
#include "find/veldspire_text_relevance.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KTownsPerSide = 100;
// One town covers 1 km square: 32,000 map units. The towns lie 5,000 km
// north of the equator in the file's Mercator projection.
constexpr int32_t KTownSize = 32000;
constexpr int32_t KOriginY = 160000000;
const char* const KLayers[] = {"building", "road/minor", "poi", "park", "place/town"};
const char* const KSyllables[] = {"al",  "ber", "cor", "dan", "el",  "fen", "gar", "hol", "is",  "jor", "kel", "lin",
                                  "mar", "nor", "os",  "pen", "qua", "ros", "sel", "tor", "ul",  "ven", "wil", "xan",
                                  "yor", "zel", "ash", "bro", "cas", "dor", "ew",  "fal", "gil", "ham", "ing", "ket"};
const char* const KKinds[] = {"Street", "Road", "Lane", "Way", "Close", "Hill", "Green", "Row"};

std::string Name(std::mt19937& random, int syllables) {
  std::string word;
  for (int s = 0; s < syllables; s++) word += KSyllables[random() % std::size(KSyllables)];
  word[0] = char(word[0] - 'a' + 'A');
  return word;
}

// The objects of one town at (ox, oy) by layer, with the texts to index.
void AddTown(std::vector<std::vector<Vdm1Item>>& layers, std::vector<Vdm1IndexedText>& texts, int32_t ox, int32_t oy,
             int32_t& tag, std::mt19937& random, std::vector<std::string>& streetWords) {
  const auto add = [&](size_t layer, Vdm1Object&& object, const std::string& label) {
    if (!label.empty()) texts.push_back({layer, tag, 0, label, std::nullopt});
    layers[layer].push_back(Vdm1MakeItem(tag++, object));
  };
  for (int i = 0; i < 40; i++) {
    const int32_t x = ox + 800 * (i % 8) + 200;
    const int32_t y = oy + 6000 * (i / 8) + 300;
    Vdm1Object b;
    b.type = 2;
    b.deltas = true;
    b.contours = {{{x, y}, {x + 500, y}, {x + 500, y + 400}, {x, y + 400}}};
    b.integerAttribute = FeatureInfo(FeatureTypeFromName(String("bui"))).RawValue();
    if (i % 4 == 0) b.attributes = Vdm1Attributes("", {"addr:housenumber=" + std::to_string(i + 1)});
    add(0, std::move(b), "");
  }
  // Ten streets across the town, each stored as three pieces end to start.
  for (int s = 0; s < 10; s++) {
    const std::string word = Name(random, 2);
    if (streetWords.size() < 4096) streetWords.push_back(word);
    const std::string name = word + " " + KKinds[random() % std::size(KKinds)];
    const int32_t x = ox + 3000 * s + 1000;
    for (int p = 0; p < 3; p++) {
      Vdm1Object r;
      r.deltas = true;
      r.contours = {{{x, oy + 1000 + 10000 * p}, {x + 40, oy + 6000 + 10000 * p}, {x, oy + 11000 + 10000 * p}}};
      r.integerAttribute = FeatureInfo(FeatureType(10)).RawValue();
      r.attributes = Vdm1Attributes(name, {"maxspeed=30"});
      add(1, std::move(r), name);
    }
  }
  for (int i = 0; i < 20; i++) {
    Vdm1Object p;
    p.type = 0;
    p.contours = {{{ox + 1500 * i + 700, oy + 16000 + 400 * i}}};
    const std::string name = Name(random, 2) + (i % 2 ? " Bakery" : " Inn");
    p.attributes = Vdm1Attributes(name, {"shop=bakery"});
    add(2, std::move(p), name);
  }
  for (int i = 0; i < 9; i++) {
    const int32_t x = ox + 3300 * i + 300;
    const int32_t y = oy + 26000;
    Vdm1Object park;
    park.type = 2;
    park.deltas = true;
    park.contours = {{{x, y}, {x + 2400, y}, {x + 2400, y + 2400}, {x, y + 2400}}};
    const std::string name = Name(random, 2) + " Park";
    park.attributes = Vdm1Attributes(name, {"leisure=park"});
    add(3, std::move(park), name);
  }
  Vdm1Object place;
  place.type = 0;
  place.contours = {{{ox + KTownSize / 2, oy + KTownSize / 2}}};
  place.integerAttribute = FeatureInfo(FeatureTypeFromName(String("tow"))).RawValue();
  const std::string town = Name(random, 3);
  place.attributes = Vdm1Attributes(town);
  add(4, std::move(place), town);
}

// The file with and without its text index, and words of street names to
// search for.
struct TTownFiles {
  Vdm1File indexed;
  Vdm1File plain;
  std::vector<std::string> streetWords;
  int64_t objects = 0;
};

const TTownFiles& Files() {
  static const TTownFiles files = [] {
    TTownFiles result;
    const Rect extent(0, KOriginY, KTownSize * KTownsPerSide, KOriginY + KTownSize * KTownsPerSide);
    std::vector<std::vector<Vdm1Item>> items(std::size(KLayers));
    std::vector<Vdm1IndexedText> texts;
    std::mt19937 random(36);
    int32_t tag = 0;
    for (int ty = 0; ty < KTownsPerSide; ty++)
      for (int tx = 0; tx < KTownsPerSide; tx++)
        AddTown(items, texts, tx * KTownSize, KOriginY + ty * KTownSize, tag, random, result.streetWords);
    result.objects = tag;
    Vdm1Writer writer;
    writer.global->extent = extent;
    for (size_t i = 0; i < items.size(); i++) {
      Vdm1Layer layer;
      layer.name = KLayers[i];
      layer.data = Vdm1BuildTree(std::move(items[i]), extent, 64, true);
      writer.layers.push_back(std::move(layer));
    }
    result.plain = writer.Write();
    Vdm1TextIndex index;
    index.texts = std::move(texts);
    writer.textIndex = std::move(index);
    result.indexed = writer.Write();
    return result;
  }();
  return files;
}

std::unique_ptr<CType1MapDataBase> Open(const Vdm1File& file) {
  return std::make_unique<CType1MapDataBase>(std::make_unique<MemoryInputStream>(file.bytes.data(), file.bytes.size()));
}

Rect TownRect(int tx, int ty) {
  return Rect(tx * KTownSize, KOriginY + ty * KTownSize, (tx + 1) * KTownSize, KOriginY + (ty + 1) * KTownSize);
}

// The objects of the layers in the rectangle, in the order loaded.
FoundObjects Load(CMapDataBase& db, const char* layers, const Rect& rect) {
  FoundObjects objects;
  FindInLayers(
      {&db}, String(layers), ClipRegion(rect),
      [&objects](std::unique_ptr<MapObject> object) {
        objects.push_back(std::move(object));
        return true;
      },
      nullptr);
  return objects;
}

// A word of a street name through the driver: the first 64 of the names
// whose words start with it (fold case), ranked; argument 1 with the text
// index, 0 without (every object of the file is read).
void BM_FindText(benchmark::State& state) {
  const bool indexed = state.range(0) != 0;
  auto db = Open(indexed ? Files().indexed : Files().plain);
  const std::vector<std::string>& words = Files().streetWords;
  FindParam param;
  param.MaxObjectCount = 64;
  param.StringMatchMethod = StringMatchMethod(StringMatchMethodFlag::Prefix, StringMatchMethodFlag::FoldCase);
  param.TimeOut = 0;
  size_t query = 0;
  int64_t found = 0;
  for (auto _ : state) {
    param.Text = String(words[(query++ * 97) % words.size()]);
    found += static_cast<int64_t>(Find({db.get()}, param, ClipRegion(), ClipRegion()).size());
  }
  state.counters["found per query"] =
      benchmark::Counter(double(found) / double(std::max<int64_t>(1, state.iterations())));
  state.SetLabel(indexed ? "text index" : "no index, every object read");
}
BENCHMARK(BM_FindText)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Every layer within one town's square through the driver (layers named,
// no text), moving over the map.
void BM_FindInTown(benchmark::State& state) {
  auto db = Open(Files().indexed);
  FindParam param;
  param.Layers = String("building road/ poi park place/");
  param.TimeOut = 0;
  int step = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const Rect town = TownRect(step * 37 % KTownsPerSide, step * 61 % KTownsPerSide);
    step++;
    found += static_cast<int64_t>(Find({db.get()}, param, ClipRegion(town), ClipRegion()).size());
  }
  state.counters["found per query"] =
      benchmark::Counter(double(found) / double(std::max<int64_t>(1, state.iterations())));
}
BENCHMARK(BM_FindInTown)->Unit(benchmark::kMicrosecond);

// Ranking 1,024 named objects of the file by relevance to a text and
// nearness to a location (the list shuffled before each run).
void BM_Rank1024(benchmark::State& state) {
  auto db = Open(Files().indexed);
  FoundObjects all = Load(*db, "road/ poi park place/", Rect(0, KOriginY, 20 * KTownSize, KOriginY + KTownSize));
  if (all.size() < 1024) {
    state.SkipWithError("too few objects");
    return;
  }
  all.resize(1024);
  Outline location(TownRect(3, 0));
  const String text(Files().streetWords[0]);
  std::mt19937 random(5);
  for (auto _ : state) {
    state.PauseTiming();
    std::shuffle(all.begin(), all.end(), random);
    state.ResumeTiming();
    SortAndDeduplicateOnTextRelevance(all, text, 0, &location, nullptr);
  }
  if (all.size() != 1024) state.SkipWithError("objects lost");
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Rank1024)->Unit(benchmark::kMicrosecond);

// The 3,000 pieces of the 1,000 streets of 100 towns, copied before each
// run; argument 0 joins pieces at every point (the driver's mode), 1 at
// their ends only, chain by chain.
void BM_Merge1000Streets(benchmark::State& state) {
  auto db = Open(Files().indexed);
  const FoundObjects pieces = Load(*db, "road/minor", Rect(0, KOriginY, 10 * KTownSize, KOriginY + 10 * KTownSize));
  const bool endsOnly = state.range(0) != 0;
  size_t merged = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FoundObjects objects;
    objects.reserve(pieces.size());
    Result result;
    for (const auto& piece : pieces) objects.push_back(piece->Copy(result));
    state.ResumeTiming();
    Merge(objects, 0, endsOnly);
    merged = objects.size();
  }
  if (pieces.size() != 3000 || merged != 1000) state.SkipWithError("not 3,000 pieces of 1,000 streets");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pieces.size()));
  state.SetLabel(endsOnly ? "ends only" : "every point");
}
BENCHMARK(BM_Merge1000Streets)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A line that passes one point 100,000 times and the piece that continues
// it: one point entry is kept for the line there.
void BM_MergeRepeatedPoint(benchmark::State& state) {
  const auto piece = [](uint64_t id, std::vector<OutlinePoint> points) {
    auto object = std::make_unique<CBasicMapObject>(RefCountedString("road"), MapObjectType::Line, nullptr, id);
    object->AppendContour().AppendContour(ContourView(points.data(), points.size(), false));
    object->SetStringAttributes(String("Mill Lane"));
    return object;
  };
  std::vector<OutlinePoint> points(100000, OutlinePoint(100, 0));
  points.front() = OutlinePoint(0, 0);
  points.back() = OutlinePoint(200, 0);
  for (auto _ : state) {
    state.PauseTiming();
    FoundObjects objects;
    objects.push_back(piece(1, points));
    objects.push_back(piece(2, {OutlinePoint(100, 0), OutlinePoint(100, 100)}));
    state.ResumeTiming();
    Merge(objects, 0, false);
    if (objects.size() != 1) state.SkipWithError("not merged");
  }
}
BENCHMARK(BM_MergeRepeatedPoint)->Unit(benchmark::kMillisecond);

}  // namespace
