// Framework: the drawing switches.
#include "framework/veldspire_framework.h"

#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework_engine.h"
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

void Framework::CancelDrawing() noexcept {
  if (m_engine && m_engine->Engine()) m_engine->Engine()->SetMapDrawInterrupt(true);
}

}  // namespace VeldspireCore
