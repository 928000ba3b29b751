// Mvt::ObjectInput: how the import rules see one vector-tile feature. The
// variable "@layer" is the name of the feature's source layer; any other
// name is looked up among the feature's tags.
#pragma once

#include <array>
#include <cstdint>

#include "import/veldspire_object_input.h"
#include "online/veldspire_mvt_tile_data.h"

namespace VeldspireCore::Mvt {

// A filter over the keys of one source layer: a name it does not hold is
// no key of the layer, so its features need not be searched for it (a name
// it holds may still be none).
class TKeyFilter {
 public:
  explicit TKeyFilter(const TileData::Layer& layer) noexcept;
  bool MayHold(const uint16_t* units, size_t length) const noexcept {
    const size_t bit = Bit(units, length);
    return (m_bits[bit / 64] >> (bit % 64)) & 1;
  }

 private:
  // From the length and the first and last two units of a non-empty name.
  static size_t Bit(const uint16_t* units, size_t length) noexcept {
    const size_t mix = length * 131 + units[0] * 31 + units[length - 1] * 7 + (length > 1 ? units[length - 2] : 0);
    return mix % 256;
  }

  std::array<uint64_t, 4> m_bits{};
};

class ObjectInput final : public ImportRules::CObjectInput {
 public:
  // Both must outlive the input; the layer's keys have had "-" made "_".
  ObjectInput(const TileData::Layer& layer, const TileData::Feature& feature) noexcept
      : m_layer(layer), m_feature(feature) {}
  // With the filter of the layer's keys, which must outlive the input.
  ObjectInput(const TileData::Layer& layer, const TileData::Feature& feature, const TKeyFilter& keys) noexcept
      : m_layer(layer), m_feature(feature), m_keys(&keys) {}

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
  const TKeyFilter* m_keys = nullptr;
};

}  // namespace VeldspireCore::Mvt
