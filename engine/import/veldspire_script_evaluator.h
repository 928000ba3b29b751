// The evaluator of parsed rule scripts: it keeps the values of an
// environment's globals and tables between runs, runs a program's tree on
// them with fresh locals, and calls the host for the environment's
// functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/veldspire_script_parser.h"
#include "import/veldspire_script_value.h"

namespace VeldspireCore {
namespace ImportRules {

// A table global: values keyed by strings, in key order. A missing key
// reads as undefined. The entries lie in one sorted array, which keeps its
// room when emptied, since a table is refilled for each run.
class TScriptTable {
 public:
  using TEntry = std::pair<std::string, TScriptValue>;

  // Null when the key has no entry.
  const TScriptValue* Find(std::string_view key) const noexcept;
  void Set(std::string key, TScriptValue value);
  void Erase(std::string_view key);
  void Clear() noexcept { m_entries.clear(); }
  bool Empty() const noexcept { return m_entries.empty(); }
  std::vector<TEntry>::const_iterator begin() const noexcept { return m_entries.begin(); }
  std::vector<TEntry>::const_iterator end() const noexcept { return m_entries.end(); }

 private:
  std::vector<TEntry>::iterator LowerBound(std::string_view key) noexcept;

  std::vector<TEntry> m_entries;
};

// The arguments of a call, viewed where they lie.
class TScriptArguments {
 public:
  TScriptArguments(const TScriptValue* const* values, size_t count) noexcept : m_values(values), m_count(count) {}
  const TScriptValue& operator[](size_t i) const noexcept { return *m_values[i]; }
  size_t Count() const noexcept { return m_count; }

 private:
  const TScriptValue* const* m_values;
  size_t m_count;
};

// What the functions of an environment do.
class MScriptHost {
 public:
  virtual ~MScriptHost() = default;
  // Runs the form `function` of the environment's function list with
  // arguments already fitted to its parameters: integer parameters receive
  // integers in range. Throws TScriptValueError for a failure the script
  // caused; the evaluator adds the call's position.
  virtual TScriptValue Call(size_t function, const TScriptArguments& arguments) = 0;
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
  // Counts the assignments to globals and table entries, so that a host can
  // tell whether they changed; a host that changes them itself calls
  // NoteChange.
  uint64_t Changes() const noexcept { return m_changes; }
  void NoteChange() noexcept { m_changes++; }

  // Runs a program parsed against this evaluator's environment. Throws a
  // TScriptError for a fault of the script; other exceptions of the host
  // pass unchanged. The globals keep what the run did up to the fault.
  void Run(const CScriptProgram& program, MScriptHost& host);

 private:
  void Execute(uint32_t index);
  TScriptValue Evaluate(uint32_t index);
  // The value of a constant or a local where it lies, else null: other
  // values are made by Evaluate. Globals are copied too, since calls change
  // them.
  const TScriptValue* InPlace(uint32_t index) const noexcept;
  // The value in place, or made in `scratch`.
  const TScriptValue& EvaluateInPlace(uint32_t index, TScriptValue& scratch) {
    const TScriptValue* value = InPlace(index);
    return value ? *value : (scratch = Evaluate(index));
  }
  TScriptValue EvaluateChain(const TScriptNode& node);
  TScriptValue EvaluateCall(const TScriptNode& node);
  bool EvaluateCondition(uint32_t index);
  void Assign(TScriptValue& target, TScriptValue value, const TScriptParameter& type, const TScriptNode& at);

  const TScriptEnvironment& m_environment;
  // For each function form, the end of the forms of its name.
  std::vector<uint32_t> m_formsEnd;
  std::vector<TScriptValue> m_variables;
  std::vector<TScriptTable> m_tables;
  std::vector<TScriptValue> m_locals;
  uint64_t m_changes = 0;
  // Set during a run.
  const CScriptProgram* m_program = nullptr;
  MScriptHost* m_host = nullptr;
};

// Whether a value fits a parameter; for an integer parameter `integer`
// receives the value as an integer in its range.
bool FitScriptParameter(const TScriptValue& value, const TScriptParameter& parameter, int64_t& integer);
// As above, making the value an integer for an integer parameter.
bool FitScriptParameter(TScriptValue& value, const TScriptParameter& parameter);

}  // namespace ImportRules
}  // namespace VeldspireCore
