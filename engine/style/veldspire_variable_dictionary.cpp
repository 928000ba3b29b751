/*
 * Answers variable lookups by name from the ordered map, ignoring any bracketed parameters;
 * lookups by index find nothing.
 */
#include "style/veldspire_variable_dictionary.h"

namespace VeldspireCore {

bool VariableDictionary::Find(const MString& name, ExpressionValue& value, const ExpressionValue*, size_t) const {
  auto it = entries.find(name);
  if (it == entries.end()) return false;
  // The result views the map's own text, so it holds only while that entry stays in place
  // unchanged.
  value = ExpressionValue(Text(it->second), KExpressionNumberNotGiven);
  return true;
}

bool VariableDictionary::Find(int, ExpressionValue&, const ExpressionValue*, size_t) const { return false; }

}  // namespace VeldspireCore
