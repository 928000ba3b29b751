// Text icons: a short text in a font, centred on the drawing point.
#include <algorithm>
#include <limits>

#include "graphics/veldspire_graphics.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_icon_detail.h"
#include "graphics/veldspire_label_graphics.h"
#include "graphics/veldspire_text.h"

namespace VeldspireCore {

using namespace IconDetail;

namespace {

// The text parameters of text icons: the text's middle on the position.
TextParam IconTextParam() noexcept {
  TextParam param;
  param.maxLength = std::numeric_limits<int32_t>::max();
  param.maxTurn = 0.5;
  param.baseline = TextBaseline::Middle;
  param.maxStretch = 4;
  return param;
}

Rect Moved(const Rect& rect, int32_t dx, int32_t dy) noexcept {
  auto add = [](int32_t v, int32_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
  };
  return Rect(add(rect.minX, dx), add(rect.minY, dy), add(rect.maxX, dx), add(rect.maxY, dy));
}

}  // namespace

CTextIcon::CTextIcon(const MString& text, const VeldspireCore::Font& font)
    : m_text(text), m_defaultText(text), m_font(font) {
  Measure();
}

void CTextIcon::Measure() {
  TextMetrics metrics;
  try {
    (void)m_font.DrawText(nullptr, m_text, PointFP(0, 0), IconTextParam(), metrics);
  } catch (const Result& error) {
    // An engine without typefaces (such as the copy a navigator routes on)
    // still compiles the style sheets it never draws: the icon measures
    // empty there. Drawing it still reports the missing typeface.
    if (error.Code() != KErrorNullFont) throw;
    metrics = TextMetrics();
  }
  m_bounds = metrics.bounds;
  // Centred on the drawing point.
  const int32_t half = static_cast<int32_t>((int64_t{m_bounds.maxX} - m_bounds.minX) / 2);
  m_bounds.minX -= half;
  m_bounds.maxX -= half;
}

std::unique_ptr<CTextIcon> CTextIcon::Copy(std::shared_ptr<CEngine> engine, const MString& text) const {
  const MString& shown = text.IsEmpty() ? static_cast<const MString&>(m_defaultText) : text;
  auto copy = std::make_unique<CTextIcon>(shown, VeldspireCore::Font(std::move(engine), m_font.spec));
  // An empty text given to the copy restores this icon's construction text.
  copy->m_defaultText = m_defaultText;
  copy->name = name;
  return copy;
}

void CTextIcon::SetText(const MString& text) {
  const MString& wanted = text.IsEmpty() ? static_cast<const MString&>(m_defaultText) : text;
  if (wanted == m_text) return;
  m_text = wanted;
  Measure();
}

Result CTextIcon::Draw(GraphicsContext& context, Point point, Color color) const {
  context.SetColor(color.Alpha() != 0 ? color : m_font.spec.color);
  context.SetGlow(Color(0), 0, PointFP(0, 0));
  TextMetrics metrics;
  const PointFP position(double(point.x) + m_bounds.minX, point.y);
  if (color.Alpha() == 0 || color == m_font.spec.color)
    return static_cast<uint32_t>(m_font.DrawText(&context, m_text, position, IconTextParam(), metrics));
  // The glyphs are logged with the font's colour, and a label context
  // draws its logged glyphs again in that colour: the overriding colour
  // goes into the font too.
  VeldspireCore::Font font = m_font;
  font.spec.color = color;
  return static_cast<uint32_t>(font.DrawText(&context, m_text, position, IconTextParam(), metrics));
}

int CTextIcon::Test(CLabelGraphicsContext& context, Point point, bool flag) const {
  return context.TestRectZ(Moved(m_bounds, point.x, point.y), flag, 1);
}

int CTextIcon::DrawRepeated(const TRepeatedIconInfo& info, const AffineTransform& transform, const PointFP& /*start*/,
                            const PointFP& /*end*/, bool test, bool draw) const {
  // The copy's position to the nearest whole pixel, as bitmap icons place
  // theirs.
  const int32_t x = WholePixel(transform.tx);
  const int32_t y = WholePixel(transform.ty);
  const Rect area = Moved(m_bounds, x, y);
  int status = 0;
  if (test) {
    if (info.testLabels) {
      status = info.labelContext->TestRectZ(area, false, 1);
      if (status != 0) return status;
    } else if (!info.allowOutside && !IsWithin(area, info.bounds)) {
      return KOutsideStatus;
    }
  }
  if (!draw || !info.context) return status;
  GraphicsContext& context = *info.context;
  context.SetColor(m_font.spec.color);
  context.SetGlow(Color(0), 0, PointFP(0, 0));
  const int32_t halfWidth = static_cast<int32_t>((int64_t{m_bounds.maxX} - m_bounds.minX) / 2);
  TextMetrics metrics;
  return m_font.DrawText(&context, m_text, PointFP(double(x) - halfWidth, y), IconTextParam(), metrics);
}

}  // namespace VeldspireCore
