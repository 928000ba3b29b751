// The style of one layer: its conditional styles (a test paired with an
// object style) in the order the style sheet defined them, and the compiled
// selection over them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_string.h"
#include "mapdata/veldspire_condition.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

class BlendStyleSet;

// One test and the object style of the objects that pass it. The test's
// nesting level is the number of conditions that enclose it.
class CConditionalLayerStyle {
 public:
  CConditionalLayerStyle(MapObjectTest aTest, const TObjectStyle& aStyle) : test(std::move(aTest)), style(aStyle) {}

  MapObjectTest test;
  TObjectStyle style;
};

// What kind of layer a layer style is.
enum : int32_t { KOrdinaryLayer = 0, KLabelLayer = 1, KStratumLayer = 2 };

class CLayerStyle {
 public:
  // One conditional style: the always-true test (style index 0, level 0)
  // with a default object style.
  CLayerStyle();

  // Removes the conditional styles that can never match, numbers the rest
  // in order, normalises their object styles and computes the margin.
  void Normalise();
  // Tints the object styles with the first blend style of the set that
  // matches the layer name, if any.
  void SetBlendStyle(const BlendStyleSet& set);
  // The tests of the conditional styles, in order.
  std::vector<MapObjectTest> Tests() const;
  // Whether the layer needs a compiled condition: false when its only
  // conditional style applies to every object.
  bool NeedsCondition() const;

  // Matched against object layers with MString::LayerMatch.
  String name;
  std::vector<std::unique_ptr<CConditionalLayerStyle>> styles;
  int32_t kind = KOrdinaryLayer;
  double margin = 0;  // the largest extent of its object styles
  // Consecutive layers with equal numbers are drawn as one group.
  int32_t group = 0;
  // The selection over `styles`; null when the only style applies to every
  // object.
  std::shared_ptr<MapDataCondition> condition;
};

}  // namespace VeldspireCore
