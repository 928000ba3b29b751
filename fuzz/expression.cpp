// Compiles an expression text and evaluates it compiled and directly, as a
// bracketed expression with a variable callback, against a sample object's
// variables and against none; the compiled form written and read again
// must evaluate to the same result (for text of well-formed UTF-8).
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

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points beyond U+10FFFF). Text decoded from malformed bytes may hold
// values that the serialised form's UTF-8 cannot carry.
bool IsWellFormedUtf8(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size;) {
    const uint8_t lead = data[i];
    size_t length = 0;
    uint32_t minimum = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      i++;
      continue;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > size) return false;
    for (size_t k = 1; k < length; k++) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
      code = code << 6 | (data[i + k] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
    i += length;
  }
  return true;
}

void CompileAndEvaluate(const String& text, const MVariableDictionary* dictionary, bool wellFormed) {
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
    VELDSPIRE_FUZZ_CHECK(failed == secondFailed || !wellFormed);
    if (!failed && !secondFailed && wellFormed) {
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
  const bool wellFormed = IsWellFormedUtf8(data, size);
  CompileAndEvaluate(text, &dictionary, wellFormed);
  CompileAndEvaluate(text, nullptr, wellFormed);
  return 0;
}
