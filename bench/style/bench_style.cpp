// Style compilation and the object-style lookup that the drawing and the
// vector-tile server make for every object.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_expression.h"
#include "style/veldspire_label_expression.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"
#include "support/veldspire_style_fixtures.h"

using namespace VeldspireCore;

namespace {

// A sheet of the usual shape: road layers made by one macro, each with
// conditions on the road type and on attributes, and plain area layers.
std::string BenchSheet() {
  // The macro body is written once and filled in per reference: "~kind~", "~width~" and "~fill~"
  // take the values of the attributes with those names. The oneway condition is nested in the
  // highway one, so the sheet also exercises conditions within conditions.
  std::string sheet =
      "<VeldspireStyleSheet background=\"#f0ece0\">"
      "<defs><macro id=\"road\"><layer name=\"road/~kind~\" road=\"yes\"><line width=\"~width~\" fill=\"~fill~\" "
      "border=\"#707070\" borderWidth=\"1\"/>"
      "<condition exp=\"@feature_type == 3\"><line width=\"8m\"/></condition>"
      "<condition exp=\"highway in {'primary', 'secondary'}\"><line fill=\"orange\"/>"
      "<condition exp=\"oneway == 'yes'\"><highlight width=\"1\" distance=\"3\" fill=\"black\"/></condition>"
      "</condition></layer></macro></defs>";
  // Each kind gives one layer, so "primary" becomes "road/primary", a name that BenchObjects looks
  // up. Renaming a kind here can turn such a lookup into a miss.
  const char* kinds[] = {"motorway", "trunk", "primary", "secondary", "tertiary", "minor", "service", "track"};
  for (const char* kind : kinds)
    sheet += std::string("<macro ref=\"road\" kind=\"") + kind + "\" width=\"4\" fill=\"&roadFill;\"/>";
  const char* areas[] = {"water", "wood", "park", "farmland", "residential", "industrial", "building"};
  // Area layers are written out without the macro. With the eight road layers these seven make
  // fifteen layers in the sheet.
  for (const char* area : areas) {
    sheet += std::string("<layer name=\"") + area + "\"><scale max=\"&buildingScale;\"><line width=\"1\"/></scale>";
    sheet += "<condition exp=\"@size > 10m\"><line width=\"2\"/></condition></layer>";
  }
  return sheet + "</VeldspireStyleSheet>";
}

// Supplies the two variables that BenchSheet refers to as "&roadFill;" and "&buildingScale;"; the
// keys here must match those names.
MapStyleParam BenchParam() {
  MapStyleParam param = VeldspireTest::StyleParam({BenchSheet()}, 25000);
  param.variables.entries[String("roadFill")] = String("white");
  param.variables.entries[String("buildingScale")] = String("50000");
  return param;
}

void BM_CompileStyleSheet(benchmark::State& state) {
  const MapStyleParam param = BenchParam();
  for (auto _ : state) {
    // The style lives for one pass, so its destruction is timed along with its compilation. The
    // parameters are made once outside the loop and are not.
    CMapStyle style(param, nullptr);
    benchmark::DoNotOptimize(style.layers.data());
  }
}
BENCHMARK(BM_CompileStyleSheet);

// The sample sheet that uses every element: paint servers, inline SVG and
// text icons, path symbols, labels with style commands, macros and blocks.
void BM_CompileSampleStyleSheet(benchmark::State& state) {
  // The path is a macro that the build has to define. Binary mode hands the bytes over without
  // newline translation.
  std::ifstream in(VELDSPIRE_SAMPLE_STYLE_SHEET, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that cannot be opened and one that is empty both leave the text empty, so this one test
  // covers both.
  if (text.str().empty()) {
    state.SkipWithError("cannot read the sample style sheet");
    // After SkipWithError the function must leave without entering the timed loop.
    return;
  }
  MapStyleParam param = VeldspireTest::StyleParam({text.str()}, 25000);
  param.engine = VeldspireTest::StyleTestEngine();
  for (auto _ : state) {
    CMapStyle style(param, nullptr);
    benchmark::DoNotOptimize(style.layers.data());
  }
}
BENCHMARK(BM_CompileSampleStyleSheet);

// Objects of several layers, with and without attributes that conditions
// read.
struct TStyleBenchObject {
  String layer;
  MapObjectType type;
  // The object's name, then "key=value" parts, each preceded by a zero character. An object
  // without a name but with attributes starts with that zero.
  String attributes;
};

std::vector<TStyleBenchObject> BenchObjects() {
  std::vector<TStyleBenchObject> objects;
  const char* layers[] = {"road/primary", "road/track", "water", "building", "unknown/layer"};
  // The lengths are given because a plain C string would end at the first zero: 11 + 1 + 15 + 1 +
  // 10 = 38 characters, and 1 + 15 = 16 for the next text. They must be changed along with the
  // texts. A part beginning with an octal digit would be read as belonging to the "\0" escape
  // before it.
  const std::string attributes[] = {std::string("Main Street\0highway=primary\0oneway=yes", 38),
                                    std::string("\0highway=service", 16), std::string()};
  for (const char* layer : layers)
    for (const std::string& text : attributes)
      objects.push_back({String(layer), MapObjectType::Line, String(text.data(), text.size())});
  return objects;
}

void BM_ObjectWouldBeDrawn(benchmark::State& state) {
  // Built once before the loop, so only lookups are timed.
  const CMapStyle style(BenchParam(), nullptr);
  const std::vector<TStyleBenchObject> objects = BenchObjects();
  const FeatureInfo info;  // no feature information: 0x800
  for (auto _ : state) {
    for (const TStyleBenchObject& object : objects) {
      // Reset for each object, so that a result cannot carry over from the object before.
      const TObjectStyle* found = nullptr;
      benchmark::DoNotOptimize(
          style.ObjectWouldBeDrawn(nullptr, 1, object.type, object.layer, info, object.attributes, &found));
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(objects.size()));
}
BENCHMARK(BM_ObjectWouldBeDrawn);

void BM_CompileLabelExpression(benchmark::State& state) {
  const String text("name:en;name;ref + ' ' + {[border-width:1;background-color:white}ref{]}");
  for (auto _ : state) {
    // Context and expression are both new in each pass, so no compilation starts from what an
    // earlier one left behind.
    LabelExpressionCompileContext context;
    RpnExpression expression;
    ExpressionEvaluator(nullptr).CompileLabelExpression(context, text, expression);
    benchmark::DoNotOptimize(expression.ops.data());
  }
}
BENCHMARK(BM_CompileLabelExpression);

}  // namespace
