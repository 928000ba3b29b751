// Running parsed rule scripts.
#include "import/veldspire_script_evaluator.h"

#include <cassert>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace VeldspireCore {
namespace ImportRules {

namespace {

// Runs an operation on values, giving its failure the node's position.
template <typename TOperation>
TScriptValue At(const TScriptNode& node, TOperation&& operation) {
  try {
    return operation();
  } catch (const TScriptValueError& error) {
    ThrowScriptError(node.line, node.column, error.reason);
  }
}

// "(string, integer)".
std::string KindList(const TScriptValue* values, size_t count) {
  std::string list = "(";
  for (size_t i = 0; i < count; i++) {
    if (i > 0) list += ", ";
    list += values[i].KindName();
  }
  return list + ")";
}

}  // namespace

bool FitScriptParameter(TScriptValue& value, const TScriptParameter& parameter) {
  switch (parameter.kind) {
    case TScriptParameter::EAny:
      return true;
    case TScriptParameter::EString:
      return value.IsString();
    default:
      break;
  }
  int64_t integer = 0;
  if (value.Kind() == TScriptValueKind::Integer) {
    integer = value.Integer();
  } else if (value.Kind() == TScriptValueKind::Double) {
    const double truncated = std::trunc(value.Double());
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return false;
    integer = static_cast<int64_t>(truncated);
  } else {
    return false;
  }
  if (integer < parameter.min || integer > parameter.max) return false;
  value = integer;
  return true;
}

CScriptEvaluator::CScriptEvaluator(const TScriptEnvironment& environment)
    : m_environment(environment), m_variables(environment.globals.size()), m_tables(environment.globals.size()) {}

void CScriptEvaluator::Run(const CScriptProgram& program, MScriptHost& host) {
  assert(&program.Environment() == &m_environment);
  // Locals live for one run.
  m_locals.assign(program.SlotCount(), TScriptValue());
  m_program = &program;
  m_host = &host;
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
  if (!FitScriptParameter(value, type))
    ThrowScriptError(at.line, at.column,
                     fmt::format("'{}' cannot hold {}", m_environment.globals[at.index].name, value.KindName()));
  target = std::move(value);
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
    case TScriptNodeKind::AssignEntry: {
      TScriptValue key = Evaluate(program.Child(node, 0));
      if (!key.IsString())
        ThrowScriptError(node.line, node.column,
                         fmt::format("a key of '{}' must be a string, not {}", m_environment.globals[node.index].name,
                                     key.KindName()));
      TScriptValue value = Evaluate(program.Child(node, 1));
      m_tables[node.index].insert_or_assign(std::move(key.String()), std::move(value));
      return;
    }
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
  const TScriptValue value = Evaluate(index);
  if (value.Kind() != TScriptValueKind::Bool) {
    const TScriptNode& node = m_program->Node(index);
    ThrowScriptError(node.line, node.column, fmt::format("a condition must be a bool, not {}", value.KindName()));
  }
  return value.Bool();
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
      const TScriptValue key = Evaluate(program.Child(node, 0));
      if (!key.IsString())
        ThrowScriptError(node.line, node.column,
                         fmt::format("a key of '{}' must be a string, not {}", m_environment.globals[node.index].name,
                                     key.KindName()));
      const TScriptTable& table = m_tables[node.index];
      const auto it = table.find(key.String());
      return it == table.end() ? TScriptValue() : it->second;
    }
    case TScriptNodeKind::Call:
      return EvaluateCall(node);
    case TScriptNodeKind::Convert: {
      const TScriptValue argument = Evaluate(program.Child(node, 0));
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

TScriptValue CScriptEvaluator::EvaluateChain(const TScriptNode& node) {
  const CScriptProgram& program = *m_program;
  TScriptValue value = Evaluate(program.Child(node, 0));
  for (uint32_t i = 1; i < node.childCount; i++) {
    const TScriptChainOperator& op = program.ChainOperator(node.index + i - 1);
    const TScriptNode at{TScriptNodeKind::Chain, 0, 0, 0, op.line, op.column};
    if (op.op == TScriptOperator::And || op.op == TScriptOperator::Or) {
      // Both operands must be bools; the right one is skipped when the left
      // one decides.
      if (value.Kind() == TScriptValueKind::Bool && value.Bool() == (op.op == TScriptOperator::Or)) {
        // Every further operator of the chain is the same one.
        return value;
      }
      if (value.Kind() != TScriptValueKind::Bool) {
        ThrowScriptError(op.line, op.column,
                         fmt::format("'{}' cannot take {}", ScriptOperatorText(op.op), value.KindName()));
      }
    }
    const TScriptValue right = Evaluate(program.Child(node, i));
    value = At(at, [&] { return ApplyScriptOperator(op.op, value, right); });
  }
  return value;
}

TScriptValue CScriptEvaluator::EvaluateCall(const TScriptNode& node) {
  const CScriptProgram& program = *m_program;
  TScriptValue arguments[KMaxScriptArguments];
  const size_t count = node.childCount;
  for (uint32_t i = 0; i < count; i++) arguments[i] = Evaluate(program.Child(node, i));
  const auto& functions = m_environment.functions;
  const std::string& name = functions[node.index].name;
  bool formOfCount = false;
  for (size_t f = node.index; f < functions.size() && functions[f].name == name; f++) {
    const auto& parameters = functions[f].parameters;
    if (parameters.size() != count) continue;
    formOfCount = true;
    bool fits = true;
    for (size_t i = 0; i < count && fits; i++) fits = FitScriptParameter(arguments[i], parameters[i]);
    if (fits) return At(node, [&] { return m_host->Call(f, arguments, count); });
  }
  if (!formOfCount)
    ThrowScriptError(node.line, node.column, fmt::format("'{}' does not take {} arguments", name, count));
  ThrowScriptError(node.line, node.column, fmt::format("'{}' cannot take {}", name, KindList(arguments, count)));
}

}  // namespace ImportRules
}  // namespace VeldspireCore
