/*
 * Runs compiled operations on a value stack, and hands source text to the parser either to record
 * operations or to get a value at once. Run does the work for compiled expressions: it sizes the
 * stack, walks the operations with forward jumps only and moves out the single value left. The
 * public methods wrap it by resetting their outputs first and writing them only after success.
 * EvaluateString also lends its text to Concat through m_output, so joined parts are built in
 * place. Repeated-text detection is kept in the evaluator and so carries over from one run to the
 * next.
 */
#include "style/veldspire_expression.h"

#include <cfloat>
#include <new>

#include "base/veldspire_format.h"
#include "base/veldspire_result.h"
#include "base/veldspire_small_array.h"
#include "style/veldspire_expression_operations.h"
#include "style/veldspire_expression_parser.h"

namespace VeldspireCore {

namespace {

// The evaluation stack. Its size is fixed before the run from the number of
// push operations, the only ones that make it deeper; up to 12 values live
// on the program stack.
class TValueStack {
 public:
  // Takes raw memory without constructing values, so a slot holds an object only while it is below
  // m_size. A capacity of 12 still fits inline; 13 goes to the heap.
  explicit TValueStack(size_t capacity) {
    if (capacity <= KInlineCount)
      m_values = reinterpret_cast<ExpressionValue*>(m_inline);
    else
      m_values = static_cast<ExpressionValue*>(::operator new(capacity * sizeof(ExpressionValue)));
  }
  ~TValueStack() {
    // Destroys what is left on the stack, which matters when an operation throws halfway through a
    // run.
    Pop(m_size);
    if (m_values != reinterpret_cast<ExpressionValue*>(m_inline)) ::operator delete(m_values);
  }
  // A copy would take over m_values, pointing into the other object's inline array or at heap
  // memory that both would then delete.
  TValueStack(const TValueStack&) = delete;
  TValueStack& operator=(const TValueStack&) = delete;

  size_t Size() const noexcept { return m_size; }
  // Fails as corrupt unless at least `count` values are held.
  void Need(size_t count) const {
    // Top and Pop do no checking of their own, so each operation has to call this before it
    // touches its operands.
    if (m_size < count) throw Result(KErrorCorrupt);
  }
  // The value `depth` places below the top.
  ExpressionValue& Top(size_t depth = 0) noexcept { return m_values[m_size - 1 - depth]; }
  // Constructs a value on top of the stack and returns it.
  template <typename... TArgs>
  ExpressionValue& Push(TArgs&&... args) {
    // The size grows only after the constructor has succeeded, so a constructor that throws leaves
    // no half-made value for the destructor. Room is not checked here; the capacity counted by Run
    // guarantees it.
    ExpressionValue* value = new (m_values + m_size) ExpressionValue(std::forward<TArgs>(args)...);
    m_size++;
    return *value;
  }
  void Pop(size_t count) noexcept {
    for (; count > 0; count--) m_values[--m_size].~ExpressionValue();
  }

 private:
  static constexpr size_t KInlineCount = 12;
  alignas(ExpressionValue) unsigned char m_inline[KInlineCount * sizeof(ExpressionValue)];
  ExpressionValue* m_values;
  size_t m_size = 0;
};

using TParameterList = CSmallArray<ExpressionValue, 4>;

// The target of a jump, checked to lie forward and within the expression.
size_t JumpTarget(const ExpressionOp& op, size_t index, size_t count) {
  int32_t distance = ExpressionInt32(op.value);
  // The distance counts the operations to skip. At index 2 of 6 operations a distance of 3 gives
  // 6, which ends the run normally, while 4 is corrupt. Refusing zero and negative distances rules
  // out loops.
  if (distance <= 0 || index + static_cast<size_t>(distance) >= count) throw Result(KErrorCorrupt);
  return index + static_cast<size_t>(distance) + 1;
}

// Membership of x (below the count) in the members or ranges above it.
void EvaluateMembership(TValueStack& stack, bool ranges, bool negate) {
  // Expects, from the bottom up, x, the members or low/high pairs, and their count n on top. With
  // two ranges there are 4 items, so x is Top(5), the first pair is Top(4) and Top(3), and the
  // second is Top(2) and Top(1).
  stack.Need(1);
  int32_t n = ExpressionInt32(stack.Top().number);
  size_t items = static_cast<size_t>(n) * (ranges ? 2 : 1);
  // The 2 stands for x and the count itself. A negative n is refused before the item total
  // computed from it is used.
  if (n < 0 || stack.Size() < items + 2) throw Result(KErrorCorrupt);
  ExpressionValue& x = stack.Top(items + 1);
  bool found = false;
  if (ranges) {
    for (size_t k = items; k > 0 && !found; k -= 2) found = ExpressionInRange(x, stack.Top(k), stack.Top(k - 1));
  } else {
    for (size_t k = 1; k <= items && !found; k++) found = ExpressionEqual(x, stack.Top(k));
  }
  // The answer overwrites x in its own slot, so popping the items and the count leaves it on top.
  SetBool(x, found != negate);
  stack.Pop(items + 1);
}

void FormatNumber(double number, MString& text) {
  char buffer[64];
  // Sixteen significant digits hide binary rounding noise: 0.1 + 0.2 gives 0.3, where 17 digits
  // would show 0.30000000000000004. The text is not null-terminated, so its length comes from the
  // returned end.
  auto end = fmt::format_to_n(buffer, sizeof(buffer), "{:.16g}", number).out;
  text.Set(buffer, static_cast<size_t>(end - buffer));
}

// Fills the outputs of a direct evaluation of text.
void SetDirectOutputs(const ExpressionValue& value, double* number, MString* text, bool* truth) {
  if (number) *number = std::isnan(value.number) ? DBL_MAX : value.number;
  // A number or undefined value leaves the text as ResetOutputs emptied it.
  if (text && value.IsString()) text->Set(value.text);
  if (truth) *truth = value.IsTrue();
}

void ResetOutputs(double* number, MString* text, bool* truth) {
  if (number) *number = DBL_MAX;
  if (text) text->Clear();
  if (truth) *truth = false;
}

}  // namespace

ExpressionEvaluator::ExpressionEvaluator(const MVariableDictionary* dictionary, ExpressionNumberParser parseNumber)
    : m_dictionary(dictionary), m_parseNumber(std::move(parseNumber)) {}

void ExpressionEvaluator::Run(const RpnExpression& expression, ExpressionValue& result) {
  const std::vector<ExpressionOp>& ops = expression.ops;
  const size_t count = ops.size();
  size_t pushes = 0;
  // Relies on the push operations being the enum values up to PushVariable. As jumps only go
  // forward, each push runs at most once and this count is an upper bound on the depth.
  for (const ExpressionOp& op : ops)
    if (op.type <= ExpressionOpType::PushVariable) pushes++;
  TValueStack stack(pushes);
  TParameterList parameters;

  size_t i = 0;
  while (i < count) {
    const ExpressionOp& op = ops[i];
    size_t next = i + 1;
    ExpressionOpType type = op.type;
    // These operations share one pattern: the result replaces the left operand at Top(1), then the
    // right operand is dropped.
    if (IsSimpleBinaryOperation(type)) {
      stack.Need(2);
      ApplyExpressionBinary(type, stack.Top(1), stack.Top());
      stack.Pop(1);
      i = next;
      continue;
    }
    switch (type) {
      case ExpressionOpType::PushNumber:
        stack.Push(op.value);
        break;
      case ExpressionOpType::PushString:
        stack.Push(op.StringText(), op.value);
        break;
      case ExpressionOpType::PushVariable: {
        ExpressionValue& value = stack.Push();
        if (m_dictionary) {
          // A negative value means that the variable is looked up by its name; otherwise the value
          // is a number that identifies it to the dictionary.
          if (op.value < 0)
            m_dictionary->Find(op.StringText(), value, parameters.Data(), parameters.Size());
          else
            m_dictionary->Find(ExpressionInt32(op.value), value, parameters.Data(), parameters.Size());
        }
        // Gathered parameters belong to the next variable only. They are dropped even without a
        // dictionary, or a later variable would receive them.
        if (!parameters.IsEmpty()) parameters = TParameterList();
        break;
      }
      case ExpressionOpType::Negate:
        stack.Need(1);
        SetNumber(stack.Top(), -stack.Top().number);
        break;
      case ExpressionOpType::BitNot:
        stack.Need(1);
        SetNumber(stack.Top(), ~ExpressionInt32(stack.Top().number));
        break;
      case ExpressionOpType::LogicalNot:
        stack.Need(1);
        SetBool(stack.Top(), !stack.Top().IsTrue());
        break;
      case ExpressionOpType::InSet:
      case ExpressionOpType::NotInSet:
        EvaluateMembership(stack, false, type == ExpressionOpType::NotInSet);
        break;
      case ExpressionOpType::InRange:
      case ExpressionOpType::NotInRange: {
        stack.Need(3);
        bool in = ExpressionInRange(stack.Top(2), stack.Top(1), stack.Top());
        SetBool(stack.Top(2), in != (type == ExpressionOpType::NotInRange));
        stack.Pop(2);
        break;
      }
      case ExpressionOpType::InRanges:
      case ExpressionOpType::NotInRanges:
        EvaluateMembership(stack, true, type == ExpressionOpType::NotInRanges);
        break;
      case ExpressionOpType::ConcatText: {
        stack.Need(2);
        ExpressionValue a = stack.Top(1).ToString();
        ExpressionValue b = stack.Top().ToString();
        // An empty side yields the other one without calling Concat, which avoids a copy into the
        // output text.
        if (a.text.Length() == 0)
          stack.Top(1) = std::move(b);
        else if (b.text.Length() == 0)
          stack.Top(1) = std::move(a);
        else
          stack.Top(1) = Concat(a.text, b.text);
        stack.Pop(1);
        break;
      }
      case ExpressionOpType::PushParameter:
        stack.Need(1);
        // The moved-from value still has to be popped so that its destructor runs.
        parameters.Append(std::move(stack.Top()));
        stack.Pop(1);
        break;
      case ExpressionOpType::JumpIfTrue:
      case ExpressionOpType::JumpIfFalse: {
        stack.Need(1);
        size_t target = JumpTarget(op, i, count);
        bool jumpWhen = type == ExpressionOpType::JumpIfTrue;
        // When the jump is taken the tested value stays as the result; otherwise it is removed to
        // make way for the operations that follow. JumpIfTrue on 1 keeps the 1 and skips ahead, on
        // 0 it drops the 0 and goes on.
        if (stack.Top().IsTrue() == jumpWhen)
          next = target;
        else
          stack.Pop(1);
        break;
      }
      case ExpressionOpType::JumpUnlessNonEmptyString: {
        stack.Need(1);
        size_t target = JumpTarget(op, i, count);
        const ExpressionValue& top = stack.Top();
        // Unlike the two jumps above, this one leaves the tested value on the stack whichever way
        // it goes.
        if (!(top.IsString() && top.text.Length() != 0)) next = target;
        break;
      }
      case ExpressionOpType::DropRepeatedText: {
        stack.Need(1);
        ExpressionValue& top = stack.Top();
        // Numbers and undefined values pass through and are not remembered.
        if (!top.IsString()) break;
        bool seen = false;
        for (const String& text : m_seenTexts) {
          if (text.Compare(top.text, StringMatchMethod::Loose) == 0) {
            seen = true;
            break;
          }
        }
        if (seen)
          SetUndefined(top);
        else
          m_seenTexts.emplace_back(top.text);
        break;
      }
      case ExpressionOpType::ToText:
        stack.Need(1);
        stack.Top() = stack.Top().ToString();
        break;
      case ExpressionOpType::ConcatNonEmpty: {
        stack.Need(2);
        ExpressionValue& a = stack.Top(1);
        const ExpressionValue& b = stack.Top();
        // Unlike ConcatText, this converts nothing: a number or an empty string on either side
        // makes the whole result undefined.
        if (a.IsString() && b.IsString() && a.text.Length() != 0 && b.text.Length() != 0)
          a = Concat(a.text, b.text);
        else
          SetUndefined(a);
        stack.Pop(1);
        break;
      }
      default:
        break;  // unknown operations do nothing
    }
    i = next;
  }
  // Also where an expression without operations fails, as its stack is empty.
  if (stack.Size() != 1) throw Result(KErrorCorrupt);
  result = std::move(stack.Top());
}

void ExpressionEvaluator::Evaluate(const RpnExpression& expression, double* number, MString* text, bool* truth) {
  ResetOutputs(number, text, truth);
  ExpressionValue result;
  try {
    Run(expression, result);
  } catch (...) {
    // Joined label parts may have been appended to the text being filled.
    if (text) text->Clear();
    throw;
  }
  if (number) *number = result.number;
  if (text) {
    // The result may be a view into this very text, so the text must not be cleared first. Joining
    // "ab" and "c", then "d", in place leaves "abcabcd" with the result viewing the last four
    // units, and Set reduces it to "abcd".
    if (result.IsString())
      text->Set(result.text);
    else if (result.type == ExpressionValueType::Number)
      FormatNumber(result.number, *text);
    else
      text->Clear();
  }
  if (truth) *truth = result.IsTrue();
}

void ExpressionEvaluator::EvaluateString(const RpnExpression& expression, MString& text) {
  text.Clear();
  // Run would reject an empty expression as corrupt.
  if (expression.ops.empty()) return;
  m_output = &text;
  try {
    Evaluate(expression, nullptr, &text, nullptr);
  } catch (...) {
    // The pointer has to be reset on failure too, or a later Concat would write into a text that
    // may no longer exist.
    m_output = nullptr;
    throw;
  }
  m_output = nullptr;
}

bool ExpressionEvaluator::EvaluateLogical(const RpnExpression& expression) {
  ExpressionValue result;
  Run(expression, result);
  return result.IsTrue();
}

ExpressionValue ExpressionEvaluator::Concat(const MString& a, const MString& b) {
  size_t aLength = a.Length();
  size_t bLength = b.Length();
  // Room for both parts is checked before either is appended, so a join is never split. The
  // capacity is the caller's to provide; without it every join takes the path below.
  if (m_output && m_output->MaxWritableLength() >= m_output->Length() + aLength + bLength) {
    // Appending within the capacity never moves the text, so values that
    // view earlier parts of it stay valid.
    size_t start = m_output->Length();
    m_output->Append(a);
    m_output->Append(b);
    return ExpressionValue(Text(m_output->Data() + start, aLength + bLength), KExpressionNumberNotGiven);
  }
  String joined(a);
  joined.Append(b);
  return ExpressionValue(joined, KExpressionNumberNotGiven);
}

void ExpressionEvaluator::Compile(const MString& text, RpnExpression& expression) {
  Evaluation parser(m_dictionary, &expression.ops, m_parseNumber, text);
  parser.NextToken(false);
  parser.Expression();
  if (!parser.Finished()) throw Result(KErrorCorrupt);
}

void ExpressionEvaluator::Evaluate(const MString& text, double* number, MString* textOutput, bool* truth) {
  ResetOutputs(number, textOutput, truth);
  Evaluation parser(m_dictionary, nullptr, m_parseNumber, text);
  parser.NextToken(false);
  ExpressionValue value = parser.Expression();
  // Checked before the outputs are written, so leftover text leaves them at their reset values.
  if (!parser.Finished()) throw Result(KErrorCorrupt);
  SetDirectOutputs(value, number, textOutput, truth);
}

bool ExpressionEvaluator::EvaluateLogical(const MString& text) {
  Evaluation parser(m_dictionary, nullptr, m_parseNumber, text);
  parser.NextToken(false);
  return parser.Expression().IsTrue();
}

void ExpressionEvaluator::EvaluateBracketedExpression(const MString& text, double* number, MString* textOutput,
                                                      bool* truth, size_t* length,
                                                      const std::function<void(const MString&)>& variableCallback) {
  ResetOutputs(number, textOutput, truth);
  RpnExpression compiled;
  // Operations are recorded only to collect variable names for the callback; the value comes from
  // the parser either way.
  Evaluation parser(m_dictionary, variableCallback ? &compiled.ops : nullptr, m_parseNumber, text);
  parser.NextToken(false);
  ExpressionValue value = parser.BracketedExpression();
  // Text after the closing bracket is allowed here, so Finished is not asked; the caller continues
  // from this length.
  if (length) *length = parser.Consumed();
  if (variableCallback) {
    // A variable used twice is reported twice. The outputs are written after this loop, so they
    // still hold their reset values if the callback throws.
    for (const ExpressionOp& op : compiled.ops)
      if (op.type == ExpressionOpType::PushVariable) variableCallback(op.StringText());
  }
  SetDirectOutputs(value, number, textOutput, truth);
}

}  // namespace VeldspireCore
