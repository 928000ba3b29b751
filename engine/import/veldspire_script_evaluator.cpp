// Running parsed rule scripts.
#include "import/veldspire_script_evaluator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
#include <utility>

#include <fmt/format.h>

namespace VeldspireCore {
namespace ImportRules {

namespace {

// Runs an operation on values, giving its failure the node's position.
template <typename TOperation>
TScriptValue At(const TScriptNode& node, TOperation&& operation) {
  // ThrowScriptError must not return, since no value follows the handler. A TScriptValueError
  // brings only a reason, and the node supplies the place.
  try {
    return operation();
  } catch (const TScriptValueError& error) {
    ThrowScriptError(node.line, node.column, error.reason);
  }
}

// The faults found while running, formatted out of the way of the running
// code.
[[noreturn]] __attribute__((noinline, cold)) void FailKindAt(uint32_t line, uint32_t column, const char* format,
                                                             const std::string& name, TScriptValueKind kind) {
  // The format text arrives as a plain pointer, so fmt::runtime defers its check to run time. Each
  // format passed here has to work with exactly two values: the name first, then the kind's name.
  ThrowScriptError(line, column, fmt::format(fmt::runtime(format), name, TScriptValue::KindName(kind)));
}

}  // namespace

// The entries must stay sorted by key for the binary search. The result is the first entry not
// less than `key`, possibly the end, so callers still compare the key itself.
std::vector<TScriptTable::TEntry>::iterator TScriptTable::LowerBound(std::string_view key) noexcept {
  return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                          [](const TEntry& entry, std::string_view k) { return entry.first < k; });
}

// The const_cast only borrows the search above, which changes nothing. The pointer is good until
// the table is next changed.
const TScriptValue* TScriptTable::Find(std::string_view key) const noexcept {
  const auto it = const_cast<TScriptTable*>(this)->LowerBound(key);
  return it != m_entries.end() && it->first == key ? &it->second : nullptr;
}

// The search runs before `key` is moved from, and a new entry goes in at the position found, which
// keeps the order. With keys "a" and "c", setting "b" finds "c" and inserts before it.
void TScriptTable::Set(std::string key, TScriptValue value) {
  const auto it = LowerBound(key);
  if (it != m_entries.end() && it->first == key)
    it->second = std::move(value);
  else
    m_entries.emplace(it, std::move(key), std::move(value));
}

void TScriptTable::Erase(std::string_view key) {
  const auto it = LowerBound(key);
  if (it != m_entries.end() && it->first == key) m_entries.erase(it);
}

// `integer` is written only when a number is converted. For EAny and EString it keeps what the
// caller put there, so callers must not read it as a result for those kinds.
bool FitScriptParameter(const TScriptValue& value, const TScriptParameter& parameter, int64_t& integer) {
  switch (parameter.kind) {
    case TScriptParameter::EAny:
      return true;
    case TScriptParameter::EString:
      return value.IsString();
    default:
      break;
  }
  if (value.Kind() == TScriptValueKind::Integer) {
    integer = value.Integer();
  } else if (value.Kind() == TScriptValueKind::Double) {
    // Truncation goes toward zero, so 3.9 gives 3 and -0.5 gives 0. The range is tested before the
    // cast because casting an out-of-range double is undefined. The negated test also turns away
    // NaN, which fails both comparisons, and the upper bound is exclusive because 2^63 does not
    // fit an int64_t.
    const double truncated = std::trunc(value.Double());
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return false;
    integer = static_cast<int64_t>(truncated);
  } else {
    return false;
  }
  // The limits apply to the truncated number: with a max of 3, the double 3.9 still fits.
  return integer >= parameter.min && integer <= parameter.max;
}

bool FitScriptParameter(TScriptValue& value, const TScriptParameter& parameter) {
  int64_t integer = 0;
  if (!FitScriptParameter(value, parameter, integer)) return false;
  // Only an EInteger parameter replaces the value, so that a double is stored as its truncated
  // integer. For the other kinds the value stays as given.
  if (parameter.kind == TScriptParameter::EInteger) value = integer;
  return true;
}

// Each global gets a slot in both m_variables and m_tables, so its index in the environment works
// for either without translation.
CScriptEvaluator::CScriptEvaluator(const TScriptEnvironment& environment)
    : m_environment(environment),
      m_formsEnd(environment.functions.size()),
      m_variables(environment.globals.size()),
      m_tables(environment.globals.size()) {
  const auto& functions = environment.functions;
  // Forms of one function are neighbours with the same name, and m_formsEnd gives each the index
  // just past its group. Names a, a, b give 2, 2, 3. Forms that are not adjacent would count as
  // separate groups.
  for (size_t end = functions.size(); end > 0;) {
    size_t first = end - 1;
    while (first > 0 && functions[first - 1].name == functions[end - 1].name) first--;
    for (size_t f = first; f < end; f++) m_formsEnd[f] = uint32_t(end);
    end = first;
  }
}

// The program must be parsed for this same environment, because its nodes hold indexes into the
// environment's globals and functions. Globals and tables keep their contents from one run to the
// next.
void CScriptEvaluator::Run(const CScriptProgram& program, MScriptHost& host) {
  assert(&program.Environment() == &m_environment);
  // Locals live for one run.
  m_locals.assign(program.SlotCount(), TScriptValue());
  m_program = &program;
  m_host = &host;
  // A destructor does the cleanup so that it also happens when a script error leaves Execute as an
  // exception.
  struct TEnd {
    CScriptEvaluator& evaluator;
    ~TEnd() {
      evaluator.m_program = nullptr;
      evaluator.m_host = nullptr;
      evaluator.m_locals.clear();
    }
  } end{*this};
  Execute(program.Root());
}

void CScriptEvaluator::Assign(TScriptValue& target, TScriptValue value, const TScriptParameter& type,
                              const TScriptNode& at) {
  // The check comes before the move, so a value that does not fit leaves the target and the change
  // count as they were. It may also convert `value` in place.
  if (!FitScriptParameter(value, type))
    FailKindAt(at.line, at.column, "'{}' cannot hold {}", m_environment.globals[at.index].name, value.Kind());
  target = std::move(value);
  m_changes++;
}

void CScriptEvaluator::Execute(uint32_t index) {
  const CScriptProgram& program = *m_program;
  const TScriptNode& node = program.Node(index);
  switch (node.kind) {
    case TScriptNodeKind::Block:
      for (uint32_t i = 0; i < node.childCount; i++) Execute(program.Child(node, i));
      return;
    case TScriptNodeKind::Declare:
    case TScriptNodeKind::AssignLocal:
      m_locals[node.index] = Evaluate(program.Child(node, 0));
      return;
    case TScriptNodeKind::AssignGlobal:
      Assign(m_variables[node.index], Evaluate(program.Child(node, 0)), m_environment.globals[node.index].type, node);
      return;
    // The key is evaluated and checked before the value, so a key of the wrong kind fails without
    // running the right-hand side.
    case TScriptNodeKind::AssignEntry: {
      TScriptValue key = Evaluate(program.Child(node, 0));
      if (!key.IsString())
        FailKindAt(node.line, node.column, "a key of '{}' must be a string, not {}",
                   m_environment.globals[node.index].name, key.Kind());
      TScriptValue value = Evaluate(program.Child(node, 1));
      m_tables[node.index].Set(std::move(key.String()), std::move(value));
      m_changes++;
      return;
    }
    // The children are condition and body pairs, with an else body last when their number is odd.
    // With 5 children, conditions 0 and 2 are tried, and if neither holds `i` ends at 4 and child
    // 4 runs. With 4 children nothing is left to run.
    case TScriptNodeKind::If: {
      uint32_t i = 0;
      for (; i + 1 < node.childCount; i += 2) {
        if (EvaluateCondition(program.Child(node, i))) {
          Execute(program.Child(node, i + 1));
          return;
        }
      }
      if (i < node.childCount) Execute(program.Child(node, i));
      return;
    }
    default:
      // A call whose value is not used.
      Evaluate(index);
      return;
  }
}

bool CScriptEvaluator::EvaluateCondition(uint32_t index) {
  TScriptValue scratch;
  const TScriptValue& value = EvaluateInPlace(index, scratch);
  // Numbers and strings are not taken as true or false; anything but a bool ends the script.
  if (value.Kind() != TScriptValueKind::Bool) {
    const TScriptNode& node = m_program->Node(index);
    FailKindAt(node.line, node.column, "a condition must be a {}, not {}", "bool", value.Kind());
  }
  return value.Bool();
}

// Spares a copy for constants and locals. Pointers to locals hold while an expression is
// evaluated, since assignments are statements that run through Execute. Null means that the caller
// must call Evaluate.
const TScriptValue* CScriptEvaluator::InPlace(uint32_t index) const noexcept {
  const TScriptNode& node = m_program->Node(index);
  if (node.kind == TScriptNodeKind::Constant) return &m_program->Constant(node.index);
  if (node.kind == TScriptNodeKind::Local) return &m_locals[node.index];
  return nullptr;
}

TScriptValue CScriptEvaluator::Evaluate(uint32_t index) {
  const CScriptProgram& program = *m_program;
  const TScriptNode& node = program.Node(index);
  switch (node.kind) {
    case TScriptNodeKind::Constant:
      return program.Constant(node.index);
    case TScriptNodeKind::Local:
      return m_locals[node.index];
    case TScriptNodeKind::Global:
      return m_variables[node.index];
    case TScriptNodeKind::Entry: {
      TScriptValue scratch;
      const TScriptValue& key = EvaluateInPlace(program.Child(node, 0), scratch);
      if (!key.IsString())
        FailKindAt(node.line, node.column, "a key of '{}' must be a string, not {}",
                   m_environment.globals[node.index].name, key.Kind());
      const TScriptValue* value = m_tables[node.index].Find(key.String());
      // A missing key is no error and yields a default-made value.
      return value ? *value : TScriptValue();
    }
    case TScriptNodeKind::Call:
      return EvaluateCall(node);
    case TScriptNodeKind::Convert: {
      TScriptValue scratch;
      const TScriptValue& argument = EvaluateInPlace(program.Child(node, 0), scratch);
      return At(node, [&] {
        if (node.index == 0) return ScriptToString(argument);
        return node.index == 1 ? ScriptToInt(argument) : ScriptToDouble(argument);
      });
    }
    case TScriptNodeKind::Negate: {
      const TScriptValue operand = Evaluate(program.Child(node, 0));
      return At(node, [&] { return NegateScriptValue(operand); });
    }
    case TScriptNodeKind::Not: {
      const TScriptValue operand = Evaluate(program.Child(node, 0));
      return At(node, [&] { return NotScriptValue(operand); });
    }
    case TScriptNodeKind::Chain:
      return EvaluateChain(node);
    default:
      ThrowScriptError(node.line, node.column, "a statement where a value is needed");
  }
}

// Works from left to right over n operands and n - 1 operators: 10 - 3 - 2 makes `value` 7, then
// 5. A chain needs at least two operands, as the loop is what fills `value`.
TScriptValue CScriptEvaluator::EvaluateChain(const TScriptNode& node) {
  const CScriptProgram& program = *m_program;
  TScriptValue leftScratch;
  TScriptValue rightScratch;
  TScriptValue value;
  // The left operand: the first operand where it lies, then each result.
  const TScriptValue* left = &EvaluateInPlace(program.Child(node, 0), leftScratch);
  for (uint32_t i = 1; i < node.childCount; i++) {
    const TScriptChainOperator& op = program.ChainOperator(node.index + i - 1);
    if (op.op == TScriptOperator::And || op.op == TScriptOperator::Or) {
      // Both operands must be bools; the right one is skipped when the left
      // one decides, and with it the rest of the chain, whose operators are
      // all the same one.
      if (left->Kind() != TScriptValueKind::Bool)
        FailKindAt(op.line, op.column, "'{}' cannot take {}", ScriptOperatorText(op.op), left->Kind());
      // True decides an Or and false decides an And, and in both cases the left value equals this
      // comparison's right side.
      if (left->Bool() == (op.op == TScriptOperator::Or)) return *left;
    }
    const TScriptValue& right = EvaluateInPlace(program.Child(node, i), rightScratch);
    // A stand-alone node carries the operator's own position, so a failure points at that operator
    // and not at the start of the chain.
    const TScriptNode at{TScriptNodeKind::Chain, 0, 0, 0, op.line, op.column};
    // From the second step on `left` points at `value` itself, which works because the operator's
    // result is complete before it is assigned.
    value = At(at, [&] { return ApplyScriptOperator(op.op, *left, right); });
    left = &value;
  }
  return value;
}

TScriptValue CScriptEvaluator::EvaluateCall(const TScriptNode& node) {
  const CScriptProgram& program = *m_program;
  const size_t count = node.childCount;
  // The arguments where they lie, or made in scratch values, which are
  // made only as needed; integers made from doubles are kept in the scratch
  // values too.
  class TScratch {
   public:
    // Only slots whose bit is set hold a constructed value, so only those are destroyed; the rest
    // is raw storage.
    ~TScratch() {
      for (size_t i = 0; i < KMaxScriptArguments; i++)
        if (m_made & (1u << i)) Slot(i).~TScriptValue();
    }
    const TScriptValue& Set(size_t i, TScriptValue&& value) {
      // A slot that already holds a value is assigned to, as constructing over it would skip its
      // destructor.
      if (m_made & (1u << i)) return Slot(i) = std::move(value);
      m_made |= 1u << i;
      return *new (m_storage[i]) TScriptValue(std::move(value));
    }

   private:
    TScriptValue& Slot(size_t i) noexcept { return *std::launder(reinterpret_cast<TScriptValue*>(m_storage[i])); }
    alignas(TScriptValue) unsigned char m_storage[KMaxScriptArguments][sizeof(TScriptValue)];
    uint32_t m_made = 0;
  } scratch;
  // Holds pointers only, so `scratch` has to outlive the host's call. The count must not exceed
  // KMaxScriptArguments, the size of both arrays.
  const TScriptValue* arguments[KMaxScriptArguments];
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t child = program.Child(node, i);
    arguments[i] = InPlace(child);
    if (!arguments[i]) arguments[i] = &scratch.Set(i, Evaluate(child));
  }
  const auto& functions = m_environment.functions;
  const uint32_t end = m_formsEnd[node.index];
  bool formOfCount = false;
  // Forms are tried in environment order and the first that fits is called, so a form taking EAny
  // hides later ones with the same number of parameters.
  for (uint32_t f = node.index; f < end; f++) {
    const auto& parameters = functions[f].parameters;
    if (parameters.size() != count) continue;
    formOfCount = true;
    bool fits = true;
    for (size_t i = 0; i < count && fits; i++) {
      int64_t integer = 0;
      fits = FitScriptParameter(*arguments[i], parameters[i], integer);
      if (fits && parameters[i].kind == TScriptParameter::EInteger && arguments[i]->Kind() == TScriptValueKind::Double)
        arguments[i] = &scratch.Set(i, integer);
    }
    // The host receives the index of the chosen form, not of the first one, and its value errors
    // get the position of the call.
    if (fits) return At(node, [&] { return m_host->Call(f, TScriptArguments(arguments, count)); });
  }
  const std::string& name = functions[node.index].name;
  // Separates a wrong number of arguments from wrong kinds, which are reported only if some form
  // takes that many.
  if (!formOfCount)
    ThrowScriptError(node.line, node.column, fmt::format("'{}' does not take {} arguments", name, count));
  // The opening parenthesis is put here and the closing one comes from the format below.
  std::string kinds = "(";
  for (size_t i = 0; i < count; i++) kinds += std::string(i > 0 ? ", " : "") + arguments[i]->KindName();
  ThrowScriptError(node.line, node.column, fmt::format("'{}' cannot take {})", name, kinds));
}

}  // namespace ImportRules
}  // namespace VeldspireCore
