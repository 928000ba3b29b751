// Compiles an expression text and evaluates it compiled and directly, as a
// bracketed expression with a variable callback, against a sample object's
// variables and against none; the compiled form written and read again
// must evaluate to the same result.
#include <cmath>
#include <cstdint>
#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "fuzz_objects.h"
#include "fuzz_support.h"
#include "mapdata/veldspire_object_dictionary.h"
#include "style/veldspire_expression.h"

using namespace VeldspireCore;

namespace {

void CompileAndEvaluate(const String& text, const MVariableDictionary* dictionary) {
  ExpressionEvaluator evaluator(dictionary);
  RpnExpression expression;
  try {
    evaluator.Compile(text, expression);
  } catch (const Result&) {
    expression.ops.clear();
  }
  if (!expression.ops.empty()) {
    double number = 0;
    String value;
    bool failed = false;
    try {
      evaluator.Evaluate(expression, &number, &value, nullptr);
    } catch (const Result&) {
      failed = true;
    }
    MemoryOutputStream written;
    expression.Write(written);
    MemoryInputStream stream(written.Bytes().data(), written.Bytes().size());
    RpnExpression second;
    second.Read(stream);
    // A fresh evaluator: DropRepeatedText remembers texts between runs.
    ExpressionEvaluator again(dictionary);
    double secondNumber = 0;
    String secondValue;
    bool secondFailed = false;
    try {
      again.Evaluate(second, &secondNumber, &secondValue, nullptr);
    } catch (const Result&) {
      secondFailed = true;
    }
    VELDSPIRE_FUZZ_CHECK(failed == secondFailed);
    if (!failed) {
      VELDSPIRE_FUZZ_CHECK(number == secondNumber || (std::isnan(number) && std::isnan(secondNumber)));
      VELDSPIRE_FUZZ_CHECK(value == secondValue);
    }
  }
  try {
    double number = 0;
    String value;
    bool truth = false;
    evaluator.Evaluate(text, &number, &value, &truth);
  } catch (const Result&) {
  }
  try {
    evaluator.EvaluateLogical(text);
  } catch (const Result&) {
  }
  try {
    double number = 0;
    String value;
    size_t length = 0;
    evaluator.EvaluateBracketedExpression(text, &number, &value, nullptr, &length,
                                          [](const MString& name) { VELDSPIRE_FUZZ_CHECK(name.Length() < 1000000); });
  } catch (const Result&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text(reinterpret_cast<const char*>(data), size);
  const MapObject& road = VeldspireFuzz::SampleRoad();
  const CMapObjectDictionary dictionary(road, nullptr, road.Projection().get());
  CompileAndEvaluate(text, &dictionary);
  CompileAndEvaluate(text, nullptr);
  return 0;
}
