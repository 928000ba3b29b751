#include "framework/veldspire_framework_graphics.h"

namespace VeldspireCore {

FrameworkGraphics::FrameworkGraphics(Framework& framework, int32_t width, int32_t height)
    : m_framework(framework), m_width(width), m_height(height) {}

}  // namespace VeldspireCore
