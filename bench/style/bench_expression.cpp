// Evaluation speed of style conditions and label texts against map objects.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "style/veldspire_expression.h"

using namespace VeldspireCore;

namespace {

// A map object as a style condition sees it.
struct TBenchObject {
  // Dictionaries give this as "@type" and as index 0; featureType below goes out as
  // "@feature_type" and as index 1.
  int type;         // 0 point, 1 line, 2 polygon
  int featureType;  // route type of roads
  // In these three texts an empty string stands for an attribute the object lacks, because SetText
  // reports it as not found.
  String highway;
  String name;
  String oneway;
};

// Exposes one object as the map-object dictionary does: "@" properties as
// numbers, attributes as texts viewed in place, properties by index.
class TBenchObjectDictionary final : public MVariableDictionary {
 public:
  // Keeps a reference, not a copy, so the object must outlive the dictionary. The benchmarks make
  // one dictionary per object inside the loop, and its small cost is part of the measured time.
  explicit TBenchObjectDictionary(const TBenchObject& object) : m_object(object) {}

  // Compares the name with each known one in turn, so "oneway" costs five comparisons and "@type"
  // one. An unknown name gives false and leaves value untouched.
  bool Find(const MString& name, ExpressionValue& value, const ExpressionValue*, size_t) const override {
    if (name == "@type") return SetNumber(value, m_object.type);
    if (name == "@feature_type") return SetNumber(value, m_object.featureType);
    if (name == "highway") return SetText(value, m_object.highway);
    if (name == "name") return SetText(value, m_object.name);
    if (name == "oneway") return SetText(value, m_object.oneway);
    return false;
  }
  // Only the two numeric properties have an index; attributes can be reached by name alone. The
  // indexes must agree with the one that BM_EvaluateIndexedTypeTest writes into its expression.
  bool Find(int index, ExpressionValue& value, const ExpressionValue*, size_t) const override {
    if (index == 0) return SetNumber(value, m_object.type);
    if (index == 1) return SetNumber(value, m_object.featureType);
    return false;
  }

 private:
  static bool SetNumber(ExpressionValue& value, double number) {
    value = ExpressionValue(number);
    return true;
  }
  static bool SetText(ExpressionValue& value, const String& text) {
    if (text.IsEmpty()) return false;
    // The value views the object's own text, so it must not be used after the object is gone or
    // changed.
    value = ExpressionValue(Text(text), KExpressionNumberNotGiven);
    return true;
  }

  const TBenchObject& m_object;
};

// Builds the same 1000 objects on each call, so that runs can be compared. Object 16, for example,
// has type 1, feature type 112 % 32 = 16, highway "secondary", name "Mill Lane" and oneway "yes",
// and so meets KCondition.
std::vector<TBenchObject> MakeObjects() {
  const char* const highways[] = {"primary", "secondary", "residential", "footway", "service"};
  const char* const names[] = {"High Street", "", "Station Road", "Mill Lane", ""};
  std::vector<TBenchObject> objects;
  for (int i = 0; i < 1000; i++) {
    // The name index moves on once per five objects while the highway index moves with each
    // object, so all 25 pairs of the two arrays occur. As 7 and 32 share no factor, the feature
    // types run through all of 0 to 31.
    objects.push_back(
        {i % 3, (i * 7) % 32, String(highways[i % 5]), String(names[(i / 5) % 5]), String(i % 4 == 0 ? "yes" : "")});
  }
  return objects;
}

// A typical condition of a road layer in a style sheet.
const char KCondition[] =
    "@type = 1 and (highway = 'primary' or highway = 'secondary' or @feature_type in {4, 5, 6}) and "
    "oneway != 'no'";

void BM_EvaluateCompiledCondition(benchmark::State& state) {
  std::vector<TBenchObject> objects = MakeObjects();
  RpnExpression condition;
  TBenchObjectDictionary compileDictionary(objects[0]);
  // Compiled once, before the timed loop, so that only evaluation is measured. The same compiled
  // form then serves all objects, each through its own dictionary.
  ExpressionEvaluator(&compileDictionary).Compile(String(KCondition), condition);
  size_t matched = 0;
  for (auto _ : state) {
    for (const TBenchObject& object : objects) {
      TBenchObjectDictionary dictionary(object);
      matched += ExpressionEvaluator(&dictionary).EvaluateLogical(condition);
    }
  }
  // Using the sum keeps the compiler from dropping the evaluations as dead code.
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * objects.size()));
}
BENCHMARK(BM_EvaluateCompiledCondition);

// The fast path of type tests: variables looked up by index.
void BM_EvaluateIndexedTypeTest(benchmark::State& state) {
  std::vector<TBenchObject> objects = MakeObjects();
  RpnExpression condition;
  ExpressionEvaluator(nullptr).Compile(String("@feature_type in {2, 4, 6, 8, 10}"), condition);
  // In postfix order the variable comes first, so ops[0] is "@feature_type". Index 1 is what
  // Find(int) answers with featureType; object 6, with 42 % 32 = 10, is in the set.
  condition.ops[0].value = 1;
  size_t matched = 0;
  for (auto _ : state) {
    for (const TBenchObject& object : objects) {
      TBenchObjectDictionary dictionary(object);
      matched += ExpressionEvaluator(&dictionary).EvaluateLogical(condition);
    }
  }
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * objects.size()));
}
BENCHMARK(BM_EvaluateIndexedTypeTest);

void BM_EvaluateConditionText(benchmark::State& state) {
  std::vector<TBenchObject> objects = MakeObjects();
  String text(KCondition);
  size_t matched = 0;
  for (auto _ : state) {
    for (const TBenchObject& object : objects) {
      TBenchObjectDictionary dictionary(object);
      // Passes the source text where BM_EvaluateCompiledCondition passes a compiled expression;
      // objects and condition are the same, so the two results can be compared directly.
      matched += ExpressionEvaluator(&dictionary).EvaluateLogical(text);
    }
  }
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * objects.size()));
}
BENCHMARK(BM_EvaluateConditionText);

void BM_CompileCondition(benchmark::State& state) {
  std::vector<TBenchObject> objects = MakeObjects();
  TBenchObjectDictionary dictionary(objects[0]);
  String text(KCondition);
  for (auto _ : state) {
    // A new expression per pass, so that no compilation reuses the storage of the one before.
    RpnExpression condition;
    ExpressionEvaluator(&dictionary).Compile(text, condition);
    benchmark::DoNotOptimize(condition.ops.data());
  }
  // One item is one compilation here, not one object as in the evaluation benchmarks.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CompileCondition);

// A label joined from parts in the spare room of the caller's text.
void BM_EvaluateLabelText(benchmark::State& state) {
  std::vector<TBenchObject> objects = MakeObjects();
  RpnExpression label;
  ExpressionEvaluator(nullptr).Compile(String("name .. ' (' .. highway .. ')'"), label);
  // Declared outside the loops, so one buffer serves all labels. Object 0 joins "High Street", "
  // (", "primary" and ")" into 21 characters.
  TextBuffer<128> text;
  size_t units = 0;
  for (auto _ : state) {
    for (const TBenchObject& object : objects) {
      TBenchObjectDictionary dictionary(object);
      ExpressionEvaluator(&dictionary).EvaluateString(label, text);
      units += text.Length();
    }
  }
  benchmark::DoNotOptimize(units);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * objects.size()));
}
BENCHMARK(BM_EvaluateLabelText);

}  // namespace
