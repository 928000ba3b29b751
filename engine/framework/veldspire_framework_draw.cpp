// Framework: the drawing switches.
#include "framework/veldspire_framework.h"
#include "style/veldspire_draw_param.h"

namespace VeldspireCore {

bool Framework::DrawBackground(bool draw) {
  const bool previous = m_drawParam->drawBackground;
  m_drawParam->drawBackground = draw;
  if (previous != draw) {
    InvalidateMap();
    ViewChanged();
  }
  return previous;
}

}  // namespace VeldspireCore
