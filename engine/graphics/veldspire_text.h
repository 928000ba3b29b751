// Drawing one line of text with Font::DrawText: the options (TextParam),
// what a call measured (TextMetrics) and its status codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class CFlatPath;

// Statuses of Font::DrawText besides 0 and a glyph's drawing status.
constexpr int KTextStatusTurnTooSharp = 3;
constexpr int KTextStatusPathTooShort = 4;
constexpr int KTextStatusNoGlyph = 5;

// Flags of TextParam.
constexpr uint8_t KTextFlagReversePath = 1;  // walk the path from its end
constexpr uint8_t KTextFlagFitToPath = 2;    // stretch the text along the path

// The options for drawing one run of text.
struct TextParam {
  // Drawing stops before the glyph that would take the advance beyond this.
  int32_t maxLength = std::numeric_limits<int32_t>::max();
  // When not null the text follows this path, relative to the position.
  const CFlatPath* path = nullptr;
  double pathStart = 0;  // distance along the path where the text starts
  double maxTurn = 0.5;  // largest sine of a turn between path segments
  TextBaseline baseline = TextBaseline::Alphabetic;
  double baselineOffset = 0;  // pixels down
  double letterSpacing = 0;   // added to every glyph's advance but the last
  double wordSpacing = 0;     // added to the advance of each space
  double maxStretch = 4;      // largest stretch when fitting to the path
  size_t fontCount = 0;
  Font* fonts = nullptr;  // the fonts that U+F000 + i select
  uint8_t flags = 0;
};

// What one call drew or measured.
struct TextMetrics {
  Point2<double> endPoint;  // where the text ended, relative to the position
  double advanceLength = 0;
  Rect bounds;       // union of the drawn glyphs' pixel bounds
  size_t count = 0;  // glyphs drawn plus font-change codes met
};

// Whether a code unit's glyph takes no letter spacing (Arabic, joined to
// its neighbours).
constexpr bool IsUnspacedTextUnit(uint32_t c) noexcept {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x0870 && c <= 0x08FF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

}  // namespace VeldspireCore
