// Reads a compiled expression in its serialised form and evaluates it in
// every way the evaluator offers, against a sample object's variables and
// against none; writing it and reading it again must keep its operations.
#include <cstdint>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "fuzz_objects.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_object_dictionary.h"
#include "style/veldspire_expression.h"

using namespace VeldspireCore;

namespace {

void EvaluateAll(const RpnExpression& expression, const MVariableDictionary* dictionary) {
  ExpressionEvaluator evaluator(dictionary);
  try {
    double number = 0;
    String text;
    bool truth = false;
    evaluator.Evaluate(expression, &number, &text, &truth);
  } catch (const Result&) {
  }
  try {
    String text;
    evaluator.EvaluateString(expression, text);
  } catch (const Result&) {
  }
  try {
    evaluator.EvaluateLogical(expression);
  } catch (const Result&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInputStream stream(data, size);
  RpnExpression expression;
  try {
    expression.Read(stream);
  } catch (const Result&) {
    return 0;
  }
  const MapObject& road = VeldspireFuzz::SampleRoad();
  const CMapObjectDictionary dictionary(road, nullptr, road.Projection().get());
  EvaluateAll(expression, &dictionary);
  EvaluateAll(expression, nullptr);

  const RpnExpression second = VeldspireFuzz::CheckWrittenReadsBack(expression);
  VELDSPIRE_FUZZ_CHECK(second.ops.size() == expression.ops.size());
  return 0;
}
