#include "online/veldspire_mvt_object_input.h"

#include "base/veldspire_result.h"
#include "style/veldspire_expression_value.h"

namespace VeldspireCore::Mvt {

bool ObjectInput::Find(const MString& name, ExpressionValue& value, const ExpressionValue*, size_t) const {
  if (!name.IsEmpty()) {
    if (name == "@layer") {
      value = ExpressionValue(Text(m_layer.name), KExpressionNumberNotGiven);
      return true;
    }
    // Tag indices were checked against the keys and values when the layer
    // was read; a last index without a partner is left out.
    const std::span<const uint32_t> tags = m_feature.tags;
    for (size_t i = 0; i + 1 < tags.size(); i += 2) {
      const String& key = m_layer.keys[tags[i]];
      if (key.Length() == name.Length() && key == name) {
        value = ExpressionValue(Text(m_layer.values[tags[i + 1]]), KExpressionNumberNotGiven);
        return true;
      }
    }
  }
  value = ExpressionValue();
  return false;
}

void ObjectInput::Clear() { throw Result(KErrorUnimplemented); }

}  // namespace VeldspireCore::Mvt
