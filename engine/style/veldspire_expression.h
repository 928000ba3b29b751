// The expression compiler and evaluator used by style sheets, import rules,
// searches and map data.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "base/veldspire_string.h"
#include "style/veldspire_expression_value.h"
#include "style/veldspire_rpn_expression.h"
#include "style/veldspire_variable_dictionary.h"

namespace VeldspireCore {

struct LabelExpressionCompileContext;

// Compiles and evaluates expressions against a variable dictionary. Made as
// a short-lived local for one task; one compiled expression may be
// evaluated by many evaluators on many threads at once, but an evaluator
// belongs to one thread at a time.
class ExpressionEvaluator {
 public:
  // A null dictionary makes every variable undefined. The number parser
  // (may be empty) reads number tokens with units when compiling.
  explicit ExpressionEvaluator(const MVariableDictionary* dictionary, ExpressionNumberParser parseNumber = {});

  // Runs a compiled expression. Each output may be null. On entry the
  // number becomes DBL_MAX, the text is emptied and the truth is false; on
  // success they receive the result's number (NaN when undefined), its
  // text (numbers formatted) and its truth. Throws KErrorCorrupt for a
  // malformed expression (including one without operations) and
  // KErrorDivideByZero; the outputs then keep their entry values.
  void Evaluate(const RpnExpression& expression, double* number, MString* text, bool* truth);
  // The result as text, built in the spare room of `text` where it fits;
  // an expression without operations gives an empty text.
  void EvaluateString(const RpnExpression& expression, MString& text);
  // The truth of the result.
  bool EvaluateLogical(const RpnExpression& expression);
  // The joined text: appended to the text being filled by EvaluateString
  // when it has room, else in a new owned text.
  ExpressionValue Concat(const MString& a, const MString& b);

  // Compiles text into operations appended to `expression`. Variables are
  // looked up while compiling, so errors of the dictionary pass out.
  // Throws KErrorCorrupt for a syntax error or text left over.
  void Compile(const MString& text, RpnExpression& expression);
  // Evaluates text directly. Outputs as for compiled expressions, except
  // that an undefined number gives DBL_MAX and only string values give a
  // text. Throws KErrorCorrupt for text left over.
  void Evaluate(const MString& text, double* number, MString* textOutput, bool* truth);
  // The truth of the text's value; text after the expression is ignored.
  bool EvaluateLogical(const MString& text);
  // Evaluates a parenthesised expression at the start of the text. `length`
  // receives the code units up to and including the closing bracket. The
  // callback, when given, receives every variable name in operation order;
  // the expression is then compiled as well, so a division by zero gives 0.
  void EvaluateBracketedExpression(const MString& text, double* number, MString* textOutput, bool* truth,
                                   size_t* length, const std::function<void(const MString&)>& variableCallback);

  // Label expressions (veldspire_label_expression.h). Compiles a label
  // expression and appends its operations to `expression`; style commands
  // add to the context's fonts and text-box styles. Throws KErrorCorrupt for
  // a syntax error or text left over, KErrorTooManyFonts and
  // KErrorTooManyBoxStyles when a list is full. The evaluator's own
  // dictionary and number parser are not used.
  void CompileLabelExpression(LabelExpressionCompileContext& context, const MString& text, RpnExpression& expression);
  // The tokens of a label expression as the compiler sees them, for
  // editors; no style command is executed.
  std::vector<String> TokenizeLabelExpression(const MString& text);

 private:
  void Run(const RpnExpression& expression, ExpressionValue& result);

  const MVariableDictionary* m_dictionary;
  ExpressionNumberParser m_parseNumber;
  // Texts already given by DropRepeatedText, over every evaluation.
  std::vector<String> m_seenTexts;
  // The text being filled by EvaluateString; null otherwise.
  MString* m_output = nullptr;
};

}  // namespace VeldspireCore
