// The evaluator of parsed rule scripts: it keeps the values of an
// environment's globals and tables between runs, runs a program's tree on
// them with fresh locals, and calls the host for the environment's
// functions.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "import/veldspire_script_parser.h"
#include "import/veldspire_script_value.h"

namespace VeldspireCore {
namespace ImportRules {

// A table global: values keyed by strings, in key order. A missing key
// reads as undefined.
using TScriptTable = std::map<std::string, TScriptValue, std::less<>>;

// What the functions of an environment do.
class MScriptHost {
 public:
  virtual ~MScriptHost() = default;
  // Runs the form `function` of the environment's function list with
  // arguments already fitted to its parameters: integer parameters receive
  // integers in range. Throws TScriptValueError for a failure the script
  // caused; the evaluator adds the call's position.
  virtual TScriptValue Call(size_t function, TScriptValue* arguments, size_t count) = 0;
};

class CScriptEvaluator {
 public:
  // The environment must outlive the evaluator. Variables start undefined,
  // tables empty.
  explicit CScriptEvaluator(const TScriptEnvironment& environment);

  // The value of a global variable, or the entries of a table global, by
  // the global's index in the environment.
  TScriptValue& Variable(size_t global) noexcept { return m_variables[global]; }
  TScriptTable& Table(size_t global) noexcept { return m_tables[global]; }

  // Runs a program parsed against this evaluator's environment. Throws a
  // TScriptError for a fault of the script; other exceptions of the host
  // pass unchanged. The globals keep what the run did up to the fault.
  void Run(const CScriptProgram& program, MScriptHost& host);

 private:
  void Execute(uint32_t index);
  TScriptValue Evaluate(uint32_t index);
  TScriptValue EvaluateChain(const TScriptNode& node);
  TScriptValue EvaluateCall(const TScriptNode& node);
  bool EvaluateCondition(uint32_t index);
  void Assign(TScriptValue& target, TScriptValue value, const TScriptParameter& type, const TScriptNode& at);

  const TScriptEnvironment& m_environment;
  std::vector<TScriptValue> m_variables;
  std::vector<TScriptTable> m_tables;
  std::vector<TScriptValue> m_locals;
  // Set during a run.
  const CScriptProgram* m_program = nullptr;
  MScriptHost* m_host = nullptr;
};

// Whether a value fits a parameter; an integer parameter's value is then
// made an integer in its range.
bool FitScriptParameter(TScriptValue& value, const TScriptParameter& parameter);

}  // namespace ImportRules
}  // namespace VeldspireCore
