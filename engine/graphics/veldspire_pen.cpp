// DashArray's reading of its SVG text form.
#include "geometry/veldspire_pen.h"

#include "graphics/veldspire_svg_values.h"

namespace VeldspireCore {

DashArray::DashArray(const MString& text) { Svg::AppendNumberListToArray(m_lengths, text); }

}  // namespace VeldspireCore
