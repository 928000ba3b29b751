// Where expressions find the values of their variables.
#pragma once

#include <cstddef>
#include <functional>
#include <map>

#include "base/veldspire_string.h"
#include "style/veldspire_expression_value.h"

namespace VeldspireCore {

// The variables an expression reads. The caller sets `value` to undefined
// before calling; a dictionary that has the variable sets `value` and
// returns true, one that has not leaves it unchanged and returns false.
// `parameters` are the values written in square brackets after the name
// (null and 0 when there are none). A dictionary may throw a Result (for
// example KErrorVariableNotAllowed for a reserved name it does not know),
// which passes out of the evaluation or compilation.
class MVariableDictionary {
 public:
  virtual ~MVariableDictionary() = default;
  virtual bool Find(const MString& name, ExpressionValue& value, const ExpressionValue* parameters,
                    size_t parameterCount) const = 0;
  // Looks a variable up by an index that the code which compiled the
  // expression assigned to it.
  virtual bool Find(int index, ExpressionValue& value, const ExpressionValue* parameters,
                    size_t parameterCount) const = 0;
};

// The style-sheet variables: texts by name, ordered by UTF-16 code units (a
// text before every longer text that begins with it); the ordering accepts
// any MString, so lookups copy nothing. Their owners edit `entries` directly.
class VariableDictionary : public MVariableDictionary {
 public:
  // Gives the stored text (viewed, not copied) with the number it reads as.
  bool Find(const MString& name, ExpressionValue& value, const ExpressionValue* parameters,
            size_t parameterCount) const override;
  // Style-sheet variables have no indexes: always false.
  bool Find(int index, ExpressionValue& value, const ExpressionValue* parameters, size_t parameterCount) const override;

  std::map<String, String, std::less<>> entries;
};

}  // namespace VeldspireCore
