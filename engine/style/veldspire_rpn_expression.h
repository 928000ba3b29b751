// Compiled expressions: a flat list of operations in reverse Polish order,
// with the serialised form that map data stores and sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {

class InputStream;
class OutputStream;

// Operation codes. The numbers are part of the serialised form and must not
// change. Codes above ConcatNonEmpty do nothing when evaluated.
enum class ExpressionOpType : uint32_t {
  PushNumber = 0,
  PushString = 1,
  PushVariable = 2,
  Negate = 3,
  BitNot = 4,
  LogicalNot = 5,
  Multiply = 6,
  Divide = 7,
  Modulo = 8,
  Round = 9,
  Add = 10,
  Subtract = 11,
  ShiftLeft = 12,
  ShiftRight = 13,
  Less = 14,
  LessOrEqual = 15,
  Equal = 16,
  NotEqual = 17,
  GreaterOrEqual = 18,
  Greater = 19,
  BitAnd = 20,
  BitXor = 21,
  BitOr = 22,
  InSet = 23,
  NotInSet = 24,
  InRange = 25,
  NotInRange = 26,
  InRanges = 27,
  NotInRanges = 28,
  EqualFoldCase = 29,
  EqualFold = 30,
  EqualFuzzy = 31,
  MatchWildcard = 32,
  ConcatText = 33,
  PushParameter = 34,
  JumpIfTrue = 35,
  JumpIfFalse = 36,
  JumpUnlessNonEmptyString = 37,
  DropRepeatedText = 38,
  ToText = 39,
  ConcatNonEmpty = 40
};

// The longest text an operation stores; longer texts are cut.
constexpr size_t KExpressionOpMaxTextLength = 65535;

// One operation; copies share the text, which never changes once made.
class ExpressionOp {
 public:
  explicit ExpressionOp(ExpressionOpType type) noexcept : type(type) {}
  // A PushNumber of the value.
  explicit ExpressionOp(double value) noexcept : value(value) {}
  ExpressionOp(ExpressionOpType type, const MString& text, double value);
  // Reads one serialised operation.
  explicit ExpressionOp(InputStream& stream);

  void Write(OutputStream& stream) const;
  // Replaces the text (an empty text is stored as none).
  void SetString(const MString& text);
  // A view of the text; empty when there is none.
  Text StringText() const noexcept { return string ? Text(string.get() + 1, string[0]) : Text(); }

  ExpressionOpType type = ExpressionOpType::PushNumber;
  // The literal of PushNumber, the number of a PushString literal, the index
  // of PushVariable (-1: by name), the forward distance of a jump.
  double value = 0;
  // Unit 0 holds the length n (1 to 65,535), units 1 to n the text.
  std::shared_ptr<const uint16_t[]> string;
};

// A compiled expression; no operations stands for no expression.
class RpnExpression {
 public:
  // Appends the operations read from the stream.
  void Read(InputStream& stream);
  void Write(OutputStream& stream) const;

  std::vector<ExpressionOp> ops;
};

}  // namespace VeldspireCore
