// The recursive-descent parser of expression text. It computes the value of
// each construct against the dictionary as it parses and, when given an
// operation list, also appends the compiled operations. Internal to the
// expression code; ExpressionEvaluator is the public entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/veldspire_string.h"
#include "style/veldspire_expression_value.h"
#include "style/veldspire_rpn_expression.h"

namespace VeldspireCore {

class MVariableDictionary;

class Evaluation {
 public:
  // The text must stay unchanged while it is parsed: tokens view it.
  Evaluation(const MVariableDictionary* dictionary, std::vector<ExpressionOp>* output,
             const ExpressionNumberParser& parseNumber, const MString& text);

  // Reads the next token. At the end of the text: false, or KErrorCorrupt
  // when `mustExist`.
  bool NextToken(bool mustExist);

  // One procedure per grammar level, loosest first. Each starts at the
  // current token and leaves the first token it does not use current.
  ExpressionValue Expression();
  ExpressionValue OrExpression();
  ExpressionValue AndExpression();
  ExpressionValue BitwiseExpression();
  ExpressionValue ComparativeExpression();
  ExpressionValue ShiftExpression();
  ExpressionValue AdditiveExpression();
  ExpressionValue MultiplicativeExpression();
  ExpressionValue UnaryExpression();
  ExpressionValue Value();
  // "(" expression ")", leaving ")" as the current token.
  ExpressionValue BracketedExpression();

  // Appends an operation without value or text when compiling.
  void Append(ExpressionOpType type);

  // Whether the current token is exactly the given ASCII word.
  bool TokenIs(const char* word) const noexcept;
  // The current token; valid until the next token is read.
  const Text& Token() const noexcept { return m_token; }

  bool AtEnd() const noexcept { return m_position == m_end; }
  // True when the whole text has been used: nothing is left after the
  // current position and no token is waiting to be read.
  bool Finished() const noexcept { return m_position == m_end && m_token.Length() == 0; }
  // Code units from the start of the text to the end of the current token.
  size_t Consumed() const noexcept { return static_cast<size_t>(m_position - m_start); }

 private:
  void ReadStringToken(const uint16_t* start);
  void Require(const char* word) const;
  uint16_t FirstUnit() const noexcept { return m_token.Length() ? m_token.Data()[0] : 0; }
  void AppendOp(ExpressionOp&& op);
  // Appends a jump linked to the previous jump of its chain; returns its index.
  size_t AppendChainedJump(ExpressionOpType type, size_t previous);
  // Points every jump of a chain just past the end of the chain.
  void ResolveJumps(size_t last);
  ExpressionValue SetTest(ExpressionValue tested, bool negate);

  const MVariableDictionary* m_dictionary;
  std::vector<ExpressionOp>* m_output;
  const ExpressionNumberParser& m_parseNumber;
  const uint16_t* m_start;
  const uint16_t* m_position;
  const uint16_t* m_end;
  Text m_token;
  String m_tokenBuffer;
  bool m_tokenInBuffer = false;
  // Brackets and prefix operators open around the current token.
  int m_depth = 0;
};

}  // namespace VeldspireCore
