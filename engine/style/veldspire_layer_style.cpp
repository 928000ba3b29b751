/*
 * Prepares the conditional styles of a layer for selecting and drawing. Normalise settles which
 * styles remain and numbers their tests, and Tests then copies those tests out. Normalise must
 * therefore run first if the copies are to carry the final indexes.
 */
#include "style/veldspire_layer_style.h"

#include <algorithm>

#include "graphics/veldspire_blend_style.h"

namespace VeldspireCore {

CLayerStyle::CLayerStyle() {
  styles.push_back(std::make_unique<CConditionalLayerStyle>(MapObjectTest(Text(), 0, 0), TObjectStyle()));
}

void CLayerStyle::Normalise() {
  styles.erase(std::remove_if(styles.begin(), styles.end(),
                              [](const std::unique_ptr<CConditionalLayerStyle>& s) {
                                return s->test.TestKind() == MapObjectTest::Kind::Never;
                              }),
               styles.end());
  // Starts again from 0, so a repeated call keeps no margin of a style that has gone.
  margin = 0;
  for (size_t i = 0; i < styles.size(); i++) {
    CConditionalLayerStyle& s = *styles[i];
    // The index equals the position in `styles`, which lets CMapStyle::ObjectWouldBeDrawn use a
    // matched index as a subscript.
    s.test.SetStyleIndex(static_cast<int32_t>(i));
    s.style.Normalise();
    margin = std::max(margin, s.style.extent);
  }
}

void CLayerStyle::SetBlendStyle(const BlendStyleSet& set) {
  const BlendStyle* blend = set.FindStyle(name);
  if (!blend) return;
  for (const std::unique_ptr<CConditionalLayerStyle>& s : styles) s->style.SetBlendStyle(*blend);
}

std::vector<MapObjectTest> CLayerStyle::Tests() const {
  std::vector<MapObjectTest> tests;
  tests.reserve(styles.size());
  for (const std::unique_ptr<CConditionalLayerStyle>& s : styles) tests.push_back(s->test);
  return tests;
}

bool CLayerStyle::NeedsCondition() const {
  return !(styles.size() == 1 && styles[0]->test.TestKind() == MapObjectTest::Kind::Always);
}

}  // namespace VeldspireCore
