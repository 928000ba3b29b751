// Fixtures for expression tests: a variable dictionary and builders of
// compiled operation lists.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "style/veldspire_expression.h"

namespace VeldspireTest {

// Operations for hand-built expressions.
VeldspireCore::ExpressionOp OpNumber(double value);
VeldspireCore::ExpressionOp OpString(const char* utf8, double number = VeldspireCore::KExpressionNumberNotGiven);
VeldspireCore::ExpressionOp OpVariable(const char* name, double index = -1);
VeldspireCore::ExpressionOp Op(VeldspireCore::ExpressionOpType type, double value = 0);
VeldspireCore::RpnExpression Rpn(std::initializer_list<VeldspireCore::ExpressionOp> ops);

// Variables by name and by index, a record of every lookup with its
// parameters, and optionally the reserved "@" names of map-object
// dictionaries.

class TestDictionary : public VeldspireCore::MVariableDictionary {
 public:
  // One lookup as the dictionary saw it.
  struct Lookup {
    std::string name;  // empty for lookups by index
    int index = -1;
    std::vector<VeldspireCore::ExpressionValue> parameters;
  };

  TestDictionary& Number(const std::string& name, double value);
  TestDictionary& Text(const std::string& name, const std::string& utf8);
  TestDictionary& Indexed(int index, double value);
  // Names beginning with "@" that are not defined throw
  // KErrorVariableNotAllowed, as the map-object dictionary does.
  TestDictionary& RejectUnknownReservedNames();

  bool Find(const VeldspireCore::MString& name, VeldspireCore::ExpressionValue& value,
            const VeldspireCore::ExpressionValue* parameters, size_t parameterCount) const override;
  bool Find(int index, VeldspireCore::ExpressionValue& value, const VeldspireCore::ExpressionValue* parameters,
            size_t parameterCount) const override;

  mutable std::vector<Lookup> lookups;

 private:
  std::map<std::string, VeldspireCore::ExpressionValue> m_byName;
  std::map<int, double> m_byIndex;
  bool m_rejectReserved = false;
};

}  // namespace VeldspireTest
