/*
 * Builds operation lists by hand and answers variable lookups from two maps, one keyed by name and
 * one by index. The setters return the dictionary itself so that calls can be chained, and setting
 * a key again replaces its value. Both Find methods note the lookup before they search, so misses
 * and rejected names appear in `lookups` too.
 */
#include "support/veldspire_test_expressions.h"

#include "base/veldspire_result.h"

using VeldspireCore::ExpressionValue;

namespace VeldspireTest {

using VeldspireCore::ExpressionOp;
using VeldspireCore::ExpressionOpType;

ExpressionOp OpNumber(double value) { return ExpressionOp(value); }

ExpressionOp OpString(const char* utf8, double number) {
  return ExpressionOp(ExpressionOpType::PushString, VeldspireCore::String(utf8), number);
}

ExpressionOp OpVariable(const char* name, double index) {
  return ExpressionOp(ExpressionOpType::PushVariable, VeldspireCore::String(name), index);
}

ExpressionOp Op(ExpressionOpType type, double value) {
  ExpressionOp op(type);
  op.value = value;
  return op;
}

VeldspireCore::RpnExpression Rpn(std::initializer_list<ExpressionOp> ops) {
  VeldspireCore::RpnExpression expression;
  // The operations keep the order of the list, so operands go before the operator that uses them.
  expression.ops.assign(ops.begin(), ops.end());
  return expression;
}

TestDictionary& TestDictionary::Number(const std::string& name, double value) {
  m_byName[name] = ExpressionValue(value);
  return *this;
}

TestDictionary& TestDictionary::Text(const std::string& name, const std::string& utf8) {
  m_byName[name] = ExpressionValue(VeldspireCore::String(utf8), VeldspireCore::KExpressionNumberNotGiven);
  return *this;
}

TestDictionary& TestDictionary::Indexed(int index, double value) {
  m_byIndex[index] = value;
  return *this;
}

TestDictionary& TestDictionary::RejectUnknownReservedNames() {
  m_rejectReserved = true;
  return *this;
}

bool TestDictionary::Find(const VeldspireCore::MString& name, ExpressionValue& value, const ExpressionValue* parameters,
                          size_t parameterCount) const {
  std::string key = name.CreateUtf8String();
  // The index -1 marks a lookup by name. The parameters are copied, so the record outlives the
  // caller's array.
  lookups.push_back({key, -1, std::vector<ExpressionValue>(parameters, parameters + parameterCount)});
  auto it = m_byName.find(key);
  if (it == m_byName.end()) {
    // Reached only after the map has no entry, so an "@" name set through Number or Text is still
    // found.
    if (m_rejectReserved && !key.empty() && key[0] == '@')
      throw VeldspireCore::Result(VeldspireCore::KErrorVariableNotAllowed);
    return false;
  }
  value = it->second;
  return true;
}

bool TestDictionary::Find(int index, ExpressionValue& value, const ExpressionValue* parameters,
                          size_t parameterCount) const {
  lookups.push_back({std::string(), index, std::vector<ExpressionValue>(parameters, parameters + parameterCount)});
  auto it = m_byIndex.find(index);
  // On a miss `value` keeps what the caller had in it.
  if (it == m_byIndex.end()) return false;
  value = ExpressionValue(it->second);
  return true;
}

}  // namespace VeldspireTest
