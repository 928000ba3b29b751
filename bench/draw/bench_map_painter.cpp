// Drawing a 1024 x 768 frame of the synthetic town for drawing (roads of
// two types with bridges and tunnels, buildings with heights, parks and
// lakes) at 1:5,000 and 1:25,000, labels off, 3D buildings off and on;
// building the frame's store alone, which every frame includes; and a
// labelled frame at 1:10,000, counting the labels placed; and finding what
// is drawn at points of the frame at 1:5,000.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/veldspire_file_buffer.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_map_object_cache.h"
#include "draw/veldspire_map_painter.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_label_handler.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_town_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KFrameWidth = 1024;
constexpr int KFrameHeight = 768;
constexpr int KFrameTownsPerSide = 8;

const char KPainterBenchStyle[] =
    "<VeldspireStyleSheet background=\"#f2efe9\" border=\"#00000000\">"
    "<layer name=\"park\"><shape fill=\"#c8e6a0\" border=\"#6a9a40\" borderWidth=\"2\" insetBorder=\"yes\"/></layer>"
    "<layer name=\"water\"><shape fill=\"#a8c8f0\" border=\"#4070c0\" borderWidth=\"1\"/></layer>"
    "<layer name=\"building\"><shape fill=\"#c8b8a8\" border=\"#806858\" borderWidth=\"1\" height=\"yes\"/></layer>"
    "<layerGroup>"
    "<layer name=\"road/minor\" road=\"yes\"><line width=\"6\" fill=\"#ffffff\" border=\"#a09080\" borderWidth=\"1\"/>"
    "<tunnel dashArray=\"1 1\"/><bridge width=\"10\" borderWidth=\"1.5\" border=\"#404040\"/></layer>"
    "<layer name=\"road/major\"><line width=\"10\" fill=\"#f8d070\" border=\"#b08020\" borderWidth=\"1.5\">"
    "<highlight width=\"1\" fill=\"#c04040\" distance=\"3\"/>"
    "<oneWayArrow maxScale=\"1000000\" fill=\"#806020\" path=\"M -400 -300 L 400 0 L -400 300 z\"/></line>"
    "<bridge width=\"14\" borderWidth=\"2\" border=\"#404040\" shadowWidth=\"12\" shadow=\"#b0a898\" "
    "shadowOffsetX=\"3\" shadowOffsetY=\"3\"/></layer>"
    "</layerGroup>"
    "<layer name=\"poi\"><label/></layer>"
    "</VeldspireStyleSheet>";

// The same style with labels: names of parks, lakes, streets and shops.
const std::string& LabelledBenchStyle() {
  static const std::string style = [] {
    std::string sheet = KPainterBenchStyle;
    const auto label = [&sheet](const std::string& layer, const std::string& element) {
      const std::string end = "</layer>";
      const size_t at = sheet.find(end, sheet.find("<layer name=\"" + layer + "\""));
      sheet.insert(at, element);
    };
    label("park", "<label font-size=\"12\" color=\"#305018\" glow=\"#ffffff\" glowWidth=\"1\"/>");
    label("water", "<label font-size=\"12\" color=\"#204080\"/>");
    label("road/minor", "<label labelFormat=\"name\" font-size=\"10\"/>");
    label("road/major", "<label labelFormat=\"name\" font-size=\"11\"/>");
    const size_t poi = sheet.find("<label/>");
    sheet.replace(poi, 8, "<label font-size=\"10\" color=\"#202080\"/>");
    return sheet;
  }();
  return style;
}

const TownFile& DrawingTown() {
  static TownFile file(KFrameTownsPerSide, true);
  return file;
}

// A map of the town at the scale, centred on the middle of the town file.
std::unique_ptr<CMap> TownMap(double scale, const std::string& style = KPainterBenchStyle) {
  auto dataSet = std::make_shared<FrameworkMapDataSet>(std::make_shared<FrameworkEngine>(String()), FilePolicy::Default,
                                                       String(DrawingTown().Path().c_str()), "");
  auto map = std::make_unique<CMap>(dataSet, KFrameWidth, KFrameHeight);
  const std::vector<std::shared_ptr<StyleSheetData>> sheets = {
      std::make_shared<StyleSheetData>(style.data(), style.size())};
  map->SetStyleSheetData(&sheets, nullptr, nullptr, nullptr);
  map->SetScale(scale);
  const double middle = KTownSize * KFrameTownsPerSide / 2.0 + 3000;
  map->SetViewCenter(PointFP(middle, middle), CoordType::Map, PointFP(), false);
  return map;
}

std::shared_ptr<CMapDrawParam> FrameParam(bool buildings3D) {
  auto param = std::make_shared<CMapDrawParam>();
  param->drawLabels = false;
  param->draw3DBuildings = buildings3D;
  return param;
}

// Frames per second: Arg 0 the scale, Arg 1 3D buildings.
void BM_DrawFrame(benchmark::State& state) {
  const std::unique_ptr<CMap> map = TownMap(double(state.range(0)));
  const std::shared_ptr<CMapDrawParam> param = FrameParam(state.range(1) != 0);
  C32BitColorBitmapGraphicsContext gc(map->Engine(), KFrameWidth, KFrameHeight);
  for (auto _ : state) map->Draw(gc, param);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFrame)
    ->ArgNames({"scale", "3d"})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Args({25000, 0})
    ->Args({25000, 1})
    ->Unit(benchmark::kMillisecond);

// The store of a frame alone: a painter without a target builds it.
void BM_FrameStore(benchmark::State& state) {
  const std::unique_ptr<CMap> map = TownMap(double(state.range(0)));
  const std::shared_ptr<CMapDrawParam> param = FrameParam(false);
  int64_t objects = 0;
  for (auto _ : state) {
    CMapPainter painter(*map, nullptr, param, true);
    painter.StartDrawing();
    objects += int64_t(painter.Store()->ObjectCount());
  }
  state.counters["objects"] = double(objects) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_FrameStore)->ArgName("scale")->Arg(5000)->Arg(25000)->Unit(benchmark::kMillisecond);

// Counts what reaches it.
class TCountingLabelHandler final : public MLabelHandler {
 public:
  void operator()(const BitmapView& /*bitmap*/, const Point& /*topLeft*/) override { count++; }
  int64_t count = 0;
};

// A labelled frame at 1:10,000: labels placed per millisecond (each label
// or icon that reaches the label handler counts).
void BM_DrawLabelledFrame(benchmark::State& state) {
  const std::unique_ptr<CMap> map = TownMap(double(state.range(0)), LabelledBenchStyle());
  auto param = std::make_shared<CMapDrawParam>();
  C32BitColorBitmapGraphicsContext gc(map->Engine(), KFrameWidth, KFrameHeight);
  TCountingLabelHandler handler;
  map->LabelGc()->SetLabelHandler(&handler);
  for (auto _ : state) map->Draw(gc, param);
  map->LabelGc()->SetLabelHandler(nullptr);
  const double frames = double(std::max<int64_t>(1, state.iterations()));
  state.counters["labels"] = double(handler.count) / frames;
  state.counters["labels_per_s"] = benchmark::Counter(double(handler.count), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawLabelledFrame)->ArgName("scale")->Arg(10000)->Unit(benchmark::kMillisecond);

// What is drawn at a display point: FindInDisplay with a radius of 3
// pixels at the points of a 16 x 12 grid over the frame in turn, through the
// plain frame context; objects found per call reported.
void BM_FindInDisplay(benchmark::State& state) {
  const std::unique_ptr<CMap> map = TownMap(double(state.range(0)));
  const std::shared_ptr<CMapDrawParam> param = FrameParam(false);
  C32BitColorBitmapGraphicsContext gc(map->Engine(), KFrameWidth, KFrameHeight);
  int64_t found = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    const int i = int(calls % (16 * 12));
    const Point p(KFrameWidth * (i % 16) / 16 + 32, KFrameHeight * (i / 16) / 12 + 32);
    found += int64_t(map->FindInDisplay(p, 3, 100, param, &gc).size());
    calls++;
  }
  state.counters["found"] = double(found) / double(std::max<int64_t>(1, calls));
}
BENCHMARK(BM_FindInDisplay)->ArgName("scale")->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
