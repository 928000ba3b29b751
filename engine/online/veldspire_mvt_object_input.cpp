#include "online/veldspire_mvt_object_input.h"

#include <algorithm>

#include "base/veldspire_result.h"
#include "style/veldspire_expression_value.h"

namespace VeldspireCore::Mvt {

TKeyFilter::TKeyFilter(const TileData::Layer& layer) noexcept {
  for (const String& key : layer.keys) {
    if (key.IsEmpty()) continue;
    const size_t bit = Bit(key.Data(), key.Length());
    m_bits[bit / 64] |= uint64_t(1) << (bit % 64);
  }
}

bool ObjectInput::Find(const MString& name, ExpressionValue& value, const ExpressionValue*, size_t) const {
  if (!name.IsEmpty()) {
    if (name == "@layer") {
      value = ExpressionValue(Text(m_layer.name), KExpressionNumberNotGiven);
      return true;
    }
    // Tag indices were checked against the keys and values when the layer
    // was read; a last index without a partner is left out.
    const std::span<const uint32_t> tags = m_feature.tags;
    const uint16_t* units = name.Data();
    const size_t length = name.Length();
    if (m_keys && !m_keys->MayHold(units, length)) {
      value = ExpressionValue();
      return false;
    }
    for (size_t i = 0; i + 1 < tags.size(); i += 2) {
      const String& key = m_layer.keys[tags[i]];
      // Many keys share a prefix ("name_en", "name_es"): the last unit
      // tells most of them apart.
      if (key.Length() == length && key.Data()[length - 1] == units[length - 1] &&
          std::equal(units, units + length, key.Data())) {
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
