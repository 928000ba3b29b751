// The objects of one import-rule run: the input object whose tags and
// special variables the rules read (CObjectInput), the output objects the
// rules change and commit (CObjectOutput), and the run's state
// (CInterpreterContext).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "import/veldspire_import_rules.h"
#include "import/veldspire_tag.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_expression_value.h"
#include "style/veldspire_variable_dictionary.h"

namespace VeldspireCore {

class CChaiScriptHandler;
class CDbf;
enum class MapObjectType : int32_t;

namespace ImportRules {

class CObjectInput;

// One result of a rule run, which the caller turns into a map object.
struct CObjectOutput {
  String layer;
  // 0 point, 1 line, 2 polygon, -1 none.
  int32_t objectType = -1;
  // The unknown non-route feature type by default.
  FeatureInfo featureInfo;
  // The label, then NUL-separated key=value entries.
  String stringAttributes;
};

// The state of one run of a rule array on one input: a stack of outputs
// (groups work on copies) and the outputs committed so far.
class CInterpreterContext {
 public:
  CInterpreterContext(const CObjectInput& input, int32_t objectType,
                      std::unique_ptr<CChaiScriptHandler>& scriptHandler) noexcept
      : m_input(input), m_objectType(objectType), m_scriptHandler(scriptHandler) {}
  CInterpreterContext(const CInterpreterContext&) = delete;
  CInterpreterContext& operator=(const CInterpreterContext&) = delete;

  // Runs one rule list: a rule with a "test" starts a chain, and each
  // following else-rule is tried only until one rule of the chain has run.
  // Returns the code of the rule that ended the list, or KContinue.
  int32_t Execute(const CRuleList& rules);

  const CObjectInput& Input() const noexcept { return m_input; }
  // The output the rules work on: the top of the output stack.
  CObjectOutput& CurrentOutput() { return *m_outputStack.back(); }
  std::vector<std::unique_ptr<CObjectOutput>>& OutputStack() noexcept { return m_outputStack; }
  std::vector<std::unique_ptr<CObjectOutput>>& CommittedOutputs() noexcept { return m_committed; }
  // The rule array's script handler, made by the first script rule run.
  std::unique_ptr<CChaiScriptHandler>& ScriptHandler() noexcept { return m_scriptHandler; }

  // Evaluations over the input's variables. Conditions and values of the
  // forms rules mostly take (a variable or constant alone, compared with a
  // constant, or tested against a set of constants) are worked out directly
  // from their operations, with the results the expression evaluator gives.
  bool EvaluateCondition(const RpnExpression& expression);
  double EvaluateNumber(const RpnExpression& expression) const;
  void EvaluateText(const RpnExpression& expression, String& text) const;
  // Lets conditions keep the variables they read while no rule runs; only
  // for inputs whose values stay in place through a run (DBF fields do
  // not: their tables reuse one record buffer).
  void SetCachingVariables(bool caching) noexcept { m_caching = caching; }
  // Sets the attribute `key` of the current output to the text of the
  // expression unless that text is empty.
  void SetAttributeFromExpression(const MString& key, const RpnExpression& expression);

 private:
  // A variable read by a condition, kept while no rule runs (a chain of
  // conditions mostly tests one or two variables again and again).
  struct TCachedVariable {
    Text name;
    ExpressionValue value;
  };
  static constexpr size_t KCachedVariables = 4;

  static bool IsConstant(const ExpressionOp& op) noexcept;
  // Whether a value equals a PushString or PushNumber constant.
  static bool EqualsConstant(const ExpressionValue& x, const ExpressionOp& constant);
  // The value of a PushVariable by name, kept until the next variable is
  // read; null for any other operation.
  const ExpressionValue* VariableOperand(const ExpressionOp& op);
  // Evaluates the simple forms of conditions; false for any other form.
  bool EvaluateSimpleCondition(const std::vector<ExpressionOp>& ops, bool& truth);
  const ExpressionValue& CachedVariable(const MString& name);

  const CObjectInput& m_input;
  int32_t m_objectType;
  std::unique_ptr<CChaiScriptHandler>& m_scriptHandler;
  std::vector<std::unique_ptr<CObjectOutput>> m_outputStack;
  std::vector<std::unique_ptr<CObjectOutput>> m_committed;
  std::array<TCachedVariable, KCachedVariables> m_cache;
  size_t m_cachedCount = 0;
  size_t m_nextCacheSlot = 0;
  bool m_caching = false;
};

// An input object: its tags (keys may repeat; the first counts), the name of
// the file it came from and its OpenStreetMap element kind. Expressions read
// tags by key, the special variables "@node", "@way", "@relation",
// "@filename" and "@size", and, during a run, the fields of the rule
// array's DBF tables by their prefix.
class CObjectInput : public MVariableDictionary {
 public:
  CObjectInput() = default;
  CObjectInput(const CObjectInput&) = default;
  CObjectInput& operator=(const CObjectInput&) = default;
  ~CObjectInput() override;

  // Throws KErrorVariableNotAllowed for an unknown "@" name.
  bool Find(const MString& name, ExpressionValue& value, const ExpressionValue* args, size_t argCount) const override;
  // There are no variables by index.
  bool Find(int index, ExpressionValue& value, const ExpressionValue* args, size_t argCount) const override;
  // The object's size, the "@size" variable.
  virtual double Size() const = 0;
  // Removes the tags, empties the file name and sets the kind to node.
  virtual void Clear();

  // Runs the rules on this input; `outputs` is emptied and receives the
  // committed outputs in commit order, or stays empty when the run fails
  // (the Result passes on). `type` is the object type the run starts with
  // (-1 when unknown). Runs of one rule array without scripts may overlap
  // on several threads, each with its own input.
  void ApplyRuleArray(const CRuleArrayForFile& rules, std::vector<std::unique_ptr<CObjectOutput>>& outputs,
                      MapObjectType type) const;

  // Appends a tag; numbers are written in their shortest form.
  void SetTag(const MString& key, const MString& value);
  void SetTag(const MString& key, double value);
  void SetTag(const MString& key, unsigned long value);
  const std::vector<Tag>& Tags() const noexcept { return m_tags; }
  const String& FileName() const noexcept { return m_fileName; }
  void SetFileName(const MString& fileName) { m_fileName.Set(fileName); }
  // 0 node, 1 way, 2 relation.
  int32_t OsmType() const noexcept { return m_osmType; }
  void SetOsmType(int32_t osmType) noexcept { m_osmType = osmType; }

  // The number of records for this input in the first DBF table with that
  // prefix whose key this input's own tags give; 0 outside a run.
  size_t DbfRecordCount(const MString& prefix) const;

 private:
  bool FindSpecial(const MString& name, ExpressionValue& value) const;
  bool FindInDbfFiles(const MString& name, ExpressionValue& value, const ExpressionValue* args, size_t argCount) const;

  std::vector<Tag> m_tags;
  String m_fileName;
  int32_t m_osmType = 0;
  // The DBF tables of the rule array being run; null outside a run.
  mutable const std::vector<std::unique_ptr<CDbf>>* m_dbfFiles = nullptr;
  // Set while a DBF table's key is looked up, so that a key that names a
  // DBF variable cannot start another lookup of its own.
  mutable bool m_findingDbfKey = false;
};

// An input point: its size is 0.
class CPointObjectInput final : public CObjectInput {
 public:
  double Size() const override { return 0; }
};

}  // namespace ImportRules
}  // namespace VeldspireCore
