/*
 * Compares blend styles field by field and picks the style for a layer by testing its name against
 * the patterns of each style in turn.
 */
#include "graphics/veldspire_blend_style.h"

#include "base/veldspire_string_tokenizer.h"

namespace VeldspireCore {

bool BlendStyle::operator==(const BlendStyle& other) const {
  return layers == other.layers && mainColor == other.mainColor && borderColor == other.borderColor &&
         textColor == other.textColor && textGlowColor == other.textGlowColor && iconColor == other.iconColor;
}

const BlendStyle* BlendStyleSet::FindStyle(const MString& layerName) const {
  for (const BlendStyle& style : *this) {
    TStringTokenizer tokenizer(style.layers, u" ,", nullptr, false);
    for (;;) {
      Text token = tokenizer.NextToken();
      if (token.Length() == 0) break;
      // The result points into this vector, so it dangles once the set reallocates or goes.
      if (layerName.LayerMatch(token)) return &style;
    }
  }
  return nullptr;
}

}  // namespace VeldspireCore
