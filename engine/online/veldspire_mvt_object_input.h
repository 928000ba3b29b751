// Mvt::ObjectInput: how the import rules see one vector-tile feature. The
// variable "@layer" is the name of the feature's source layer; any other
// name is looked up among the feature's tags.
#pragma once

#include "import/veldspire_object_input.h"
#include "online/veldspire_mvt_tile_data.h"

namespace VeldspireCore::Mvt {

class ObjectInput final : public ImportRules::CObjectInput {
 public:
  // Both must outlive the input; the layer's keys have had "-" made "_".
  ObjectInput(const TileData::Layer& layer, const TileData::Feature& feature) noexcept
      : m_layer(layer), m_feature(feature) {}

  using ImportRules::CObjectInput::Find;
  // "@layer": the source layer's name. Otherwise the value of the first tag
  // whose key equals the name, as text with the number it reads as; not
  // found (an undefined value) when there is none or the name is empty.
  bool Find(const MString& name, ExpressionValue& value, const ExpressionValue* args, size_t argCount) const override;
  // There are no variables by index: 0.
  double Size() const override { return 0; }
  // An input views a feature; it cannot be emptied (KErrorUnimplemented).
  void Clear() override;

 private:
  const TileData::Layer& m_layer;
  const TileData::Feature& m_feature;
};

}  // namespace VeldspireCore::Mvt
