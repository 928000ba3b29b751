/*
 * Turns gradient descriptions into a table of 256 premultiplied colours and answers pixel queries
 * by lookup in it. The linear and radial kinds scale their geometry so that the far end lands on
 * position 255, then share RampColor, which rounds the position and applies the spread method; the
 * ramp kind indexes the table by x directly. SetRanges has to follow SetStops, because a call with
 * at least one stop rewrites the whole table.
 */
#include "graphics/veldspire_gradient.h"

#include <algorithm>
#include <cmath>

namespace VeldspireCore {

namespace {

// The ramp position of a stop: offset x 256 rounded, within 0..256.
int StopPosition(double offset) {
  // The negated test also sends NaN to 0.
  if (!(offset > 0)) return 0;
  if (offset >= 1) return 256;
  return RoundToInt32(offset * 256);
}

// Each channel moved from `from` towards `to` by t / 256.
Color Interpolate(Color from, Color to, int t) {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int p = static_cast<int>((from.Value() >> shift) & 0xFF);
    const int q = static_cast<int>((to.Value() >> shift) & 0xFF);
    // The shift rounds down for negative products too, so the result stays between p and q: p = 0,
    // q = 255, t = 128 gives -32640 >> 8 = -128 and a channel of 128. At t = 256 it is exactly q.
    value |= static_cast<uint32_t>((p - ((t * (p - q)) >> 8)) & 0xFF) << shift;
  }
  return value;
}

Color Premultiplied(Color color) {
  color.PremultiplyAlpha();
  return color;
}

}  // namespace

void CLinearOrRadialGradient::SetStops(const TGradientStop* stops, size_t count) {
  if (count == 0) return;
  VeldspireCore::Color previous = stops[0].color;
  int start = 0;
  // Fills entries start to end - 1; the colour `next` belongs to `end` itself, where the following
  // segment begins. Two stops at one position give a length of 0: nothing is written, but
  // `previous` still changes, which makes a hard edge. Colours are interpolated before
  // premultiplying.
  auto segment = [&](int end, VeldspireCore::Color next) {
    const int length = end - start;
    for (int j = 0; j < length; j++)
      m_ramp[start + j] = Premultiplied(Interpolate(previous, next, RoundToInt32(j * 256.0 / length)));
    previous = next;
    start = end;
  };
  // The first segment runs from the first stop's colour to itself, so the entries before that stop
  // are constant.
  for (size_t i = 0; i < count; i++) segment(StopPosition(stops[i].offset), stops[i].color);
  segment(256, stops[count - 1].color);
}

void CLinearOrRadialGradient::SetRanges(const TGradientRange* ranges, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const VeldspireCore::Color color = Premultiplied(ranges[i].color);
    // Clamping both ends keeps writes inside the ramp; an empty or reversed range writes nothing,
    // and a later range wins where two overlap.
    const int end = std::min(ranges[i].end, 256);
    for (int j = std::max(ranges[i].start, 0); j < end; j++) m_ramp[j] = color;
  }
}

void CLinearOrRadialGradient::Blend(VeldspireCore::Color color) {
  for (VeldspireCore::Color& entry : m_ramp) entry.Blend(color);
}

int CLinearOrRadialGradient::Snap(int index) const noexcept {
  switch (m_spread) {
    case KSpreadReflect:
      // Odd runs of 256 are mirrored: 256 gives 255, 257 gives 254, and -1 gives 0.
      return (index & 256) ? (index & 255) ^ 255 : index & 255;
    case KSpreadRepeat:
      return index & 255;
    default:
      return std::clamp(index, 0, 255);
  }
}

inline VeldspireCore::Color CLinearOrRadialGradient::RampColor(double position) const noexcept {
  // Far-off positions are brought within reach of the spread methods.
  if (!(position == position)) position = 0;
  position = std::clamp(position, -1e9, 1e9);
  const int index = RoundToInt32(position);
  // As unsigned, a negative index becomes huge, so one comparison catches both sides.
  return m_ramp[static_cast<unsigned>(index) <= 255 ? index : Snap(index)];
}

CLinearGradient::CLinearGradient(const Point& p1, const Point& p2) { SetRange(p1, p2); }

CLinearGradient::CLinearGradient(const Point& p1, const Point& p2, VeldspireCore::Color c1, VeldspireCore::Color c2) {
  SetRange(p1, p2);
  const TGradientStop stops[] = {{0.0, c1}, {1.0, c2}};
  SetStops(stops, 2);
}

void CLinearGradient::SetRange(const Point& p1, const Point& p2) {
  m_transform = AffineTransform(1, 0, 0, 1, -static_cast<double>(p1.x), -static_cast<double>(p1.y));
  const double dx = static_cast<double>(p2.x) - p1.x;
  const double dy = static_cast<double>(p2.y) - p1.y;
  // Turns the line onto the x axis, so that the transformed x alone is the distance along the
  // gradient.
  m_transform.Rotate(p1 == p2 ? 0 : std::atan2(-dy, dx));
  const double length = p2.x * m_transform.a + p2.y * m_transform.c + m_transform.tx;
  // With p1 = (10, 0) and p2 = (110, 0) the length is 100 and the scale 2.55, so x = 50 falls on
  // position 102. Coincident points have length 0 and take the scale 255 instead of a division by
  // zero.
  m_transform.Scale(length > 0 ? 255 / length : 255, 1);
}

VeldspireCore::Color CLinearGradient::Color(int x, int y) const {
  return RampColor(x * m_transform.a + y * m_transform.c + m_transform.tx);
}

void CLinearGradient::Colors(int x, int y, int count, VeldspireCore::Color* colors) const {
  // The same sum, in the same order, as Color: equal rounding at halves.
  for (int i = 0; i < count; i++) colors[i] = RampColor((x + i) * m_transform.a + y * m_transform.c + m_transform.tx);
}

std::shared_ptr<PaintServer> CLinearGradient::Blended(VeldspireCore::Color color) const {
  // The copy keeps geometry and spread, and this gradient's own ramp stays unblended.
  auto copy = std::make_shared<CLinearGradient>(*this);
  copy->Blend(color);
  return copy;
}

CRadialGradient::CRadialGradient(const Point& centre, int radius) { SetRange(centre, radius); }

CRadialGradient::CRadialGradient(const Point& centre, int radius, VeldspireCore::Color c1, VeldspireCore::Color c2) {
  SetRange(centre, radius);
  const TGradientStop stops[] = {{0.0, c1}, {1.0, c2}};
  SetStops(stops, 2);
}

void CRadialGradient::SetRange(const Point& centre, int radius) {
  m_centre = centre;
  m_scale = 255.0 / (radius > 0 ? radius : 1);
}

VeldspireCore::Color CRadialGradient::Color(int x, int y) const {
  const double dx = static_cast<double>(x) - m_centre.x;
  const double dy = static_cast<double>(y) - m_centre.y;
  return RampColor(std::sqrt(dx * dx + dy * dy) * m_scale);
}

void CRadialGradient::Colors(int x, int y, int count, VeldspireCore::Color* colors) const {
  // The row's vertical part is computed once; the sum matches Color, so both pick the same entry.
  const double dy = static_cast<double>(y) - m_centre.y;
  const double dy2 = dy * dy;
  for (int i = 0; i < count; i++) {
    const double dx = static_cast<double>(x + i) - m_centre.x;
    colors[i] = RampColor(std::sqrt(dx * dx + dy2) * m_scale);
  }
}

std::shared_ptr<PaintServer> CRadialGradient::Blended(VeldspireCore::Color color) const {
  auto copy = std::make_shared<CRadialGradient>(*this);
  copy->Blend(color);
  return copy;
}

// The mask wraps negative x as well (-1 reads entry 255), and the spread method plays no part.
VeldspireCore::Color CRampGradient::Color(int x, int /*y*/) const { return m_ramp[x & 255]; }

void CRampGradient::Colors(int x, int /*y*/, int count, VeldspireCore::Color* colors) const {
  for (int i = 0; i < count; i++) colors[i] = m_ramp[(x + i) & 255];
}

std::shared_ptr<PaintServer> CRampGradient::Blended(VeldspireCore::Color color) const {
  auto copy = std::make_shared<CRampGradient>(*this);
  copy->Blend(color);
  return copy;
}

}  // namespace VeldspireCore
