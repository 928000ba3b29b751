// Legend: the scale bar and the height-profile diagram.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_number.h"
#include "base/veldspire_rect.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_navigation_state.h"
#include "find/veldspire_height.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_graphics.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"
#include "routing/veldspire_route.h"

namespace VeldspireCore {

namespace {

// Metres in one of each unit: dividing metres by the factor gives a count of units, multiplying
// goes back.
constexpr double KMetresPerMile = 1609.344;
constexpr double KMetresPerYard = 0.9144;
constexpr double KMetresPerFoot = 0.3048;

// The largest power of ten not above n (n at least 1).
int64_t PowerOfTenBelow(int64_t n) noexcept {
  int64_t p = 1;
  while (p <= n / 10) p *= 10;
  return p;
}

// The count of a distance in a unit, rounded half away from zero; false
// below half a unit or beyond what a scale bar can show.
bool RoundUnitCount(double units, int64_t& count) noexcept {
  // The lower bound makes the count at least 1, which PowerOfTenBelow needs; the upper bound keeps
  // the cast within 64 bits. NaN and infinity are refused first.
  if (!std::isfinite(units) || units < 0.5 || units > 1e15) return false;
  count = static_cast<int64_t>(std::round(units));
  return true;
}

// The width of the text measured with the font.
double LegendTextWidth(Font& font, const std::string& text, const TextParam& param) {
  TextMetrics metrics;
  font.DrawText(nullptr, String(text), PointFP(0, 0), param, metrics);
  return metrics.advanceLength;
}

// Dark: 77 red + 150 green + 29 blue at most 32767.
bool IsDarkColor(Color color) noexcept { return 77 * color.Red() + 150 * color.Green() + 29 * color.Blue() <= 32767; }

// The diagram colour tinted by the "[legend]" text colour; on a background
// that is dark or less than half opaque the tint is first lightened
// halfway to white and made half as opaque.
Color TintedDiagramColor(Color diagram, Color blend, Color background) noexcept {
  if (blend.Alpha() == 0) return diagram;
  if (background.Alpha() < 128 || IsDarkColor(background)) {
    blend.Blend(Color(0xFFFFFFFF), 128);
    // The top byte holds the alpha, so the mask clears it before the halved value goes in: 255
    // becomes 127.
    blend = Color((blend.Value() & 0x00FFFFFF) | (uint32_t(blend.Alpha() / 2) << 24));
  }
  diagram.Blend(blend);
  return diagram;
}

// A point in pixels as a point of a contour in 64ths of a pixel.
OutlinePoint LegendPoint64ths(double x, double y) noexcept {
  return OutlinePoint(RoundToInt32(64.0 * x), RoundToInt32(64.0 * y));
}

}  // namespace

// Picks a round length that fits into the measured distance: the leading digit of the count gives
// the number of divisions, its power of ten the length of one. 730 m gives power 100 and 7, made
// even as 6, so a bar of 600 m. False means that no bar can be shown.
bool ChooseScaleBarLength(double metres, bool metric, TScaleBarLength& length) noexcept {
  length = TScaleBarLength();
  int64_t n = 0;
  if (metric) {
    if (!RoundUnitCount(metres, n)) return false;
    length.power = PowerOfTenBelow(n);
    length.unitMetres = double(length.power);
    length.thousands = length.power >= 1000;
    length.unitText = length.thousands ? "km" : "m";
  } else {
    // Thousandths of a mile; under a mile the bar is in yards.
    if (!RoundUnitCount(metres / KMetresPerMile * 1000, n)) return false;
    length.power = PowerOfTenBelow(n);
    // The power is 1, 10, 100 or at least 1000 here, so this test means fewer than 1000
    // thousandths, that is under a mile. 1000 m is 621 thousandths, hence 1094 yards and a bar of
    // 1000 yd.
    if (length.power < 500) {
      if (!RoundUnitCount(metres / KMetresPerYard, n)) return false;
      length.power = PowerOfTenBelow(n);
      length.unitMetres = length.power * KMetresPerYard;
      length.yards = true;
      length.unitText = " yd";
    } else {
      length.unitMetres = length.power * KMetresPerMile / 1000;
      length.thousands = true;
      length.unitText = " mi";
    }
  }
  length.count = n;
  // The quotient is 1 to 9. Above 4 it is rounded down to even, leaving 1, 2, 3, 4, 6 or 8, so
  // that DrawScale can number every second tick and still number the last one.
  int64_t k = n / length.power;
  if (k > 4) k &= ~int64_t(1);
  length.divisions = int32_t(k);
  return true;
}

// Rounds the extremes outward to whole steps, in metres or feet. Heights of 30 to 430 m use a step
// of 100 and give a diagram from 0 to 500 m. The factor is the metres in one unit, for turning the
// limits back into metres.
THeightProfileScale ChooseHeightProfileScale(double lowestMetres, double highestMetres, bool metric) noexcept {
  THeightProfileScale scale;
  scale.factor = metric ? 1 : KMetresPerFoot;
  scale.unitText = metric ? "m" : "ft";
  auto whole = [](double value) {
    const double rounded = std::round(value);
    // A height that is not finite counts as 0, and the clamp keeps both the cast and the
    // subtraction for the range from overflowing.
    return std::isfinite(rounded) ? static_cast<int64_t>(std::clamp(rounded, -1e12, 1e12)) : int64_t(0);
  };
  scale.lowest = whole(lowestMetres / scale.factor);
  scale.highest = whole(highestMetres / scale.factor);
  const int64_t range = scale.highest - scale.lowest;
  scale.step = metric ? 100 : 250;
  if (range >= 1001) scale.step = 1000;
  if (range > 10000) scale.step = 10000;
  // Integer division rounds towards zero, so one is taken off when the signs differ and there is a
  // remainder: -30 with step 100 gives -1 and a bottom of -100. The top uses it on the negated
  // height to round up: 430 gives 500.
  const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  scale.bottom = floorDiv(scale.lowest, scale.step) * scale.step;
  scale.top = -floorDiv(-scale.highest, scale.step) * scale.step;
  // A flat profile on a round height gives one label twice: the diagram
  // would have no height and its heights no place. It stands on the step
  // above instead.
  if (scale.top <= scale.bottom) scale.top = scale.bottom + scale.step;
  return scale;
}

// Measures the ground distance across the free width, chooses a round length for it and draws
// ticks, base line and numbers. `position` is added only for measuring, where the map needs
// display coordinates. Returns false before anything is drawn when there is no room or no usable
// distance.
bool Legend::DrawScale(GraphicsContext& context, CMap& map, const LegendObjectParam& line, int32_t x, int32_t y,
                       int32_t width, Color blend, const Point& position) {
  Font font(m_framework->Map()->Engine(), line.font);
  const int32_t fs = font.Size();
  TextParam param;
  param.maxLength = 0x7FFFFFFF;
  // Half the width of a "0", kept free on the left because the first number is centred on the
  // first tick.
  const int32_t z = int32_t(std::ceil(LegendTextWidth(font, "0", param) / 2));

  Color textColor = line.font.color;
  if (blend.Alpha() != 0) textColor.Blend(blend);
  const Color barColor = TintedDiagramColor(m_settings.diagramColor, blend, m_settings.backgroundColor);

  const int32_t h = line.minHeight;
  // Height left over after one font size for the numbers and one for the bar. Half of it goes
  // above: a height of 40 with size 10 leaves 20, so t is 20 and the ticks run from y + 25 to y +
  // 35.
  const int32_t e = h - 2 * fs;
  const int32_t t = e >= -1 ? fs + e / 2 : fs;
  const int32_t b0 = y + t + fs / 2;
  const int32_t b1 = b0 + fs;

  int32_t s = x + z;
  int32_t w = 0;
  TScaleBarLength length;
  int32_t B = 0;
  // The space for the last number and its unit depends on the length chosen, and the length on the
  // space. The first pass reserves nothing on the right and finds w; the second measures again
  // with w taken off, at the start position the first pass found.
  for (int pass = 0; pass < 2; pass++) {
    const int32_t L = width - z - w;
    const double d =
        map.DistanceInMeters(s + position.x, b0 + position.y, s + L + position.x, b0 + position.y, CoordType::Display);
    if (L <= 0 || !ChooseScaleBarLength(d, line.metric, length)) return false;
    // The distance has passed ChooseScaleBarLength, so it is above zero here. With 200 pixels for
    // 730 m, a bar of 600 m becomes 164 pixels.
    B = RoundToInt32(length.unitMetres * length.divisions * L / d);
    if (pass == 0) {
      int64_t value = length.divisions * length.power;
      if (length.thousands) value /= 1000;
      const double numberWidth = LegendTextWidth(font, fmt::format("{}", value), param);
      const double unitWidth = LegendTextWidth(font, length.unitText, param);
      w = int32_t(std::ceil(numberWidth / 2)) + int32_t(std::ceil(unitWidth));
    }
    if (line.alignment == Align::Right)
      s = x + width - w - B;
    else if (line.alignment == Align::Center)
      s = x + std::min(width - w - B, (width - B) / 2);
    else
      s = x + z;
  }

  const int32_t q = std::max(1, RoundToInt32(m_settings.pixelsPerPoint));
  const int32_t k = length.divisions;
  for (int32_t i = 0; i <= k; i++) {
    // Each tick is placed from the whole bar width, so rounding errors do not add up and the last
    // tick falls exactly at B.
    const int32_t xi = RoundToInt32(double(i) * B / k);
    if (k < 5 || i % 2 == 0) {
      int64_t value = i * length.power;
      if (length.thousands) value /= 1000;
      const std::string number = fmt::format("{}", value);
      const double numberWidth = LegendTextWidth(font, number, param);
      // The number is centred on its tick; the unit follows the last one.
      const std::string text = i == k ? number + length.unitText : number;
      context.SetColor(textColor);
      TextMetrics metrics;
      font.DrawText(&context, String(text), PointFP(s + xi - RoundToInt32(numberWidth / 2) + q / 2, y + t), param,
                    metrics);
      context.SetColor(barColor);
      // The base line is drawn once, with the first tick. Both branches leave the bar colour set
      // for the tick drawn below.
      if (i == 0) context.DrawRect(Rect(s, b1 - q, s + B, b1));
    } else {
      context.SetColor(barColor);
    }
    context.DrawRect(Rect(s + xi, b0, s + xi + q, b1));
  }
  return true;
}

// Draws the frame, its two limit labels and the curve, then the current position if there is one.
// False means that nothing was drawn; once the curve stands the result is true, even when the
// position mark is left out.
bool Legend::DrawHeightProfile(GraphicsContext& context, CMap& map, const LegendObjectParam& line, int32_t x, int32_t y,
                               int32_t width, Color blend) {
  const std::vector<HeightProfilePoint>& profile = m_heightProfile;
  if (profile.size() < 2) return false;
  // One copy of the navigation state serves the whole drawing, so route, state and remaining
  // distance belong together. The negated comparison below also refuses a length that is NaN.
  const LegendNavigationState snapshot = NavigationState()->Get();
  if (!snapshot.route || !(snapshot.route->Distance > 0)) return false;
  const double routeLength = snapshot.route->Distance;

  Color labelColor = line.font.color;
  if (blend.Alpha() != 0) labelColor.Blend(blend);
  const Color curveColor = TintedDiagramColor(m_settings.diagramColor, blend, m_settings.backgroundColor);

  double lowest = profile.front().height;
  double highest = lowest;
  for (const HeightProfilePoint& point : profile) {
    lowest = std::min(lowest, point.height);
    highest = std::max(highest, point.height);
  }
  const THeightProfileScale scale = ChooseHeightProfileScale(lowest, highest, line.metric);
  const std::string bottomText = fmt::format("{}{}", scale.bottom, scale.unitText);
  const std::string topText = fmt::format("{}{}", scale.top, scale.unitText);

  Font font(m_framework->Map()->Engine(), line.font);
  font.spec.instance.SetToSize(0.8 * line.font.instance.size);
  TextParam param;
  const double pt = m_settings.pixelsPerPoint;
  const double w0 = 2 * pt + LegendTextWidth(font, bottomText, param);
  const double w1 = 2 * pt + LegendTextWidth(font, topText, param);
  // The wider label sets the width of the label column; both labels are then aligned to its right
  // edge, with the 2 points in w0 and w1 as the gap to the frame.
  const double c = std::max(w0, w1);
  // Less than 5 mm beside the labels is too narrow for a diagram.
  if (RoundToInt32(m_settings.pixelsPerMetre * 0.005) > width - c) return false;

  const int32_t h = line.minHeight;
  const double p6 = 6 * pt;
  TextMetrics metrics;
  context.SetColor(labelColor);
  TextParam topParam = param;
  topParam.baseline = TextBaseline::TextBeforeEdge;
  font.DrawText(&context, String(topText), PointFP(x + p6 + c - w1, y + p6), topParam, metrics);
  font.DrawText(&context, String(bottomText), PointFP(x + p6 + c - w0, y + h - p6), param, metrics);

  const double left = std::ceil(x + p6 + c);
  const double right = x + width - p6;
  const double top = y + p6;
  const double bottom = y + h - p6;
  CircularPen pen;
  pen.width = pt;
  pen.cap = LineCap::Round;
  pen.join = LineJoin::Round;
  pen.miterLimit = 2;
  context.SetPen(pen);
  context.SetColor(curveColor);
  OnCurveContour frame;
  for (const PointFP& corner : {PointFP(left, top), PointFP(left, bottom), PointFP(right, bottom), PointFP(right, top)})
    frame.AppendPoint(LegendPoint64ths(corner.x, corner.y));
  context.DrawStroke(frame, nullptr, false);

  const double topHeight = scale.top * scale.factor;
  const double span = (scale.top - scale.bottom) * scale.factor;
  // Heights are in metres, so the limits are converted back with the factor. The span cannot be
  // zero because the scale keeps its top above its bottom. On a scale of 0 to 500 m, 430 m lies
  // 14% of the way down.
  const auto yOf = [&](double height) { return top + (topHeight - height) * (bottom - top) / span; };
  OnCurveContour curve;
  const size_t n = profile.size();
  // Samples are spread evenly by index over the width; the division needs the two samples checked
  // at the start.
  for (size_t i = 0; i < n; i++)
    curve.AppendPoint(LegendPoint64ths(left + double(i) * (right - left) / double(n - 1), yOf(profile[i].height)));
  context.DrawStroke(curve, nullptr, false);

  if (snapshot.state == VeldspireCore::NavigationState::None ||
      snapshot.state == VeldspireCore::NavigationState::NoPosition)
    return true;
  const double travelled = routeLength - snapshot.distanceToDestination;
  const RoutePositionInfo at = snapshot.route->PointAtDistance(travelled);
  const std::vector<double> heights = map.Heights(CoordSet(&at.NearestPoint.x, &at.NearestPoint.y, sizeof(PointFP), 1));
  if (heights.empty() || heights[0] == KNoHeight) return true;
  const double height = heights[0];
  // The clamp keeps the mark inside the frame when the remaining distance is negative or longer
  // than the route.
  const double px = left + std::clamp(travelled / routeLength, 0.0, 1.0) * (right - left);
  const double py = yOf(height);

  const std::string label = fmt::format("{}{}", int64_t(std::round(height / scale.factor)), scale.unitText);
  const double labelWidth = LegendTextWidth(font, label, param);
  // The label is centred over the mark but kept within the frame. The left limit is applied last,
  // so it wins when the label is wider than the frame.
  const double labelLeft = std::max(left + 2 * pt, std::min(px - labelWidth / 2, right - 2 * pt - labelWidth));
  const double labelTop = std::max<double>(y, py - font.Size() - 2 * pt);
  font.DrawText(&context, String(label), PointFP(labelLeft, labelTop), topParam, metrics);

  Contour dot;
  dot.MakeCircle(64.0 * px, 64.0 * py, 64.0 * 1.5 * pt);
  context.SetColor(m_routeColor);
  context.DrawShape(dot);
  return true;
}

}  // namespace VeldspireCore
