#include "style/veldspire_rpn_expression.h"

#include <cmath>

#include "base/veldspire_stream.h"

namespace VeldspireCore {

namespace {

// Flag bits of a serialised operation; the type follows from bit 3 up.
constexpr uint32_t KHasInteger = 1;
constexpr uint32_t KHasDouble = 2;
constexpr uint32_t KHasString = 4;
constexpr uint32_t KTypeShift = 3;

// Operations are read one by one, so a corrupt count cannot make the
// reader reserve more than this up front.
constexpr size_t KMaxOpsReservedAhead = 1024;

constexpr double KTwoTo63 = 9223372036854775808.0;

bool FitsInt64(double value) noexcept { return value >= -KTwoTo63 && value < KTwoTo63; }

// Whether the operation's value is stored: always for variables, when not
// +0 for literals and jumps, never for the others. A negative zero is
// stored (as a double), since reading a missing value gives +0 and the sign
// shows once the value is negated or printed.
bool WritesValue(ExpressionOpType type, double value) noexcept {
  switch (type) {
    case ExpressionOpType::PushVariable:
      return true;
    case ExpressionOpType::PushNumber:
    case ExpressionOpType::PushString:
    case ExpressionOpType::JumpIfTrue:
    case ExpressionOpType::JumpIfFalse:
    case ExpressionOpType::JumpUnlessNonEmptyString:
      return value != 0 || std::isnan(value) || std::signbit(value);
    default:
      return false;
  }
}

}  // namespace

ExpressionOp::ExpressionOp(ExpressionOpType type, const MString& text, double value) : type(type), value(value) {
  SetString(text);
}

ExpressionOp::ExpressionOp(InputStream& stream) {
  uint32_t flags = stream.ReadUintMax32();
  type = static_cast<ExpressionOpType>(flags >> KTypeShift);
  value = type == ExpressionOpType::PushVariable ? -1 : 0;
  if (flags & KHasInteger)
    value = static_cast<double>(stream.ReadInt());
  else if (flags & KHasDouble)
    value = stream.ReadDouble();
  if (flags & KHasString) SetString(stream.ReadUtf8StringWithLength());
}

void ExpressionOp::Write(OutputStream& stream) const {
  uint32_t flags = static_cast<uint32_t>(type) << KTypeShift;
  bool asInteger = false;
  bool asDouble = false;
  if (type == ExpressionOpType::PushVariable) {
    asInteger = true;
  } else if (WritesValue(type, value)) {
    asInteger = FitsInt64(value) && value == std::trunc(value) && !(value == 0 && std::signbit(value));
    asDouble = !asInteger;
  }
  if (asInteger) flags |= KHasInteger;
  if (asDouble) flags |= KHasDouble;
  if (string) flags |= KHasString;
  stream.WriteUint(flags);
  if (asInteger) {
    // Variable indexes are whole numbers; anything else is cut toward zero
    // and held to the 64-bit range.
    int64_t integer = 0;
    if (FitsInt64(value))
      integer = static_cast<int64_t>(value);
    else if (value > 0)
      integer = INT64_MAX;
    else if (value < 0)
      integer = INT64_MIN;
    // A negative variable index stands for a look-up by name, also when it
    // is cut to zero.
    if (integer == 0 && value < 0) integer = -1;
    stream.WriteInt(integer);
  }
  if (asDouble) stream.WriteDouble(value);
  if (string) stream.WriteUtf8StringWithLength(StringText());
}

void ExpressionOp::SetString(const MString& text) {
  size_t length = text.Length();
  if (length == 0) {
    string.reset();
    return;
  }
  if (length > KExpressionOpMaxTextLength) length = KExpressionOpMaxTextLength;
  std::shared_ptr<uint16_t[]> units(new uint16_t[length + 1]);
  units[0] = static_cast<uint16_t>(length);
  const uint16_t* source = text.Data();
  std::copy(source, source + length, units.get() + 1);
  string = std::move(units);
}

void RpnExpression::Read(InputStream& stream) {
  uint64_t count = stream.ReadUint();
  ops.reserve(ops.size() + static_cast<size_t>(std::min<uint64_t>(count, KMaxOpsReservedAhead)));
  for (uint64_t i = 0; i < count; i++) ops.emplace_back(stream);
}

void RpnExpression::Write(OutputStream& stream) const {
  stream.WriteUint(ops.size());
  for (const ExpressionOp& op : ops) op.Write(stream);
}

}  // namespace VeldspireCore
