#include "graphics/veldspire_hachure.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_point.h"

namespace VeldspireCore {

namespace {

// The length of the window [s, e] covered by the lines [k x interval,
// k x interval + width], k = 0, 1, ..., added line by line (overlapping
// lines add up).
double CoveredLength(double s, double e, double width, double interval) {
  double covered = 0;
  if (interval >= 1.0 / 64) {
    for (int k = 0; k * interval < e; k++) {
      const double start = k * interval;
      const double end = start + width;
      if (end < s) continue;
      double length = width;
      if (s > start) length -= s - start;
      if (e < end) length -= end - e;
      covered += length;
    }
    return covered;
  }
  // Lines so dense that a pixel holds many of them: the same sum in closed
  // form, the covered length from 0 up to each end of the window.
  if (width >= interval) return e - s;
  auto up_to = [&](double t) {
    const double periods = std::floor(t / interval);
    return periods * width + std::min(t - periods * interval, width);
  };
  return up_to(e) - up_to(s);
}

// A premultiplied colour scaled by a coverage 0..255.
Color Scaled(Color premultiplied, int coverage) {
  if (coverage <= 0) return 0;
  if (coverage >= 255) return premultiplied;
  return Color::FromRgba(MulByte(premultiplied.Red(), coverage), MulByte(premultiplied.Green(), coverage),
                         MulByte(premultiplied.Blue(), coverage), MulByte(premultiplied.Alpha(), coverage));
}

// Rounds half away from zero and keeps the low byte, so that positions
// before 0 repeat the pattern; far-off positions give 0.
inline int RampIndex(double v) {
  if (!(std::abs(v) < 1e15)) return 0;
  return static_cast<int>(static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5) & 255);
}

}  // namespace

CHachure::CHachure(VeldspireCore::Color color, double width, double interval, double angle) {
  // The ramp divides by the interval: a hatching without one takes the
  // default, and one without a width has no lines.
  if (!(interval > 0)) interval = KDefaultInterval;
  if (!(width > 0)) width = 0;
  m_param = THachureParam{color, width, interval, angle};

  const double cos_angle = std::cos(angle);
  const double sin_angle = std::sin(angle);
  m_transform = AffineTransform(cos_angle, -sin_angle, sin_angle, cos_angle, 0, 0);
  m_transform.Scale(255 / interval, 1);

  VeldspireCore::Color full = color;
  full.PremultiplyAlpha();
  for (int i = 0; i < 256; i++) {
    const double s = i * interval / 256;
    const double e = s + 1;
    if (e <= width) {
      m_ramp[i] = full;  // the window lies inside the first line
    } else if (!(s < width) && !(e >= interval)) {
      m_ramp[i] = 0;  // between the first line and the next
    } else {
      // Overlapping lines could cover more than the window: full cover.
      const double coverage = std::min(CoveredLength(s, e, width, interval), 1.0);
      m_ramp[i] = Scaled(full, RoundToInt32(coverage * 255));
    }
  }
}

inline int CHachure::Index(int x, int y) const noexcept {
  return RampIndex(x * m_transform.a + y * m_transform.c + m_transform.tx);
}

VeldspireCore::Color CHachure::Color(int x, int y) const { return m_ramp[Index(x, y)]; }

void CHachure::Colors(int x, int y, int count, VeldspireCore::Color* colors) const {
  for (int i = 0; i < count; i++) colors[i] = m_ramp[Index(x + i, y)];
}

const Bitmap* CHachure::Texture() const {
  if (m_texture) return m_texture.get();
  const double interval = m_param.interval;
  const double limit = interval < 64 ? 64 : std::ceil(interval);
  const double dx = std::abs(std::cos(m_param.angle) * interval);
  const double dy = std::abs(std::sin(m_param.angle) * interval);
  // The tile spans k periods of the hatching along its normal, rounded to
  // whole pixels m across and n down.
  double k, m, n;
  if (dx > dy) {
    k = std::floor(limit / dx);
    m = RoundToInt32(dx * k);
    n = RoundToInt32(dy * m / dx);
  } else {
    k = std::floor(limit / dy);
    n = RoundToInt32(dy * k);
    m = RoundToInt32(dx * n / dy);
  }
  const CHachure tile(m_param.color, m_param.width, std::sqrt(m * m + n * n) / k, std::atan2(n, m));
  const int width = m != 0 ? static_cast<int>(m) : 16;
  const int height = n != 0 ? static_cast<int>(n) : 16;
  auto bitmap = std::make_shared<Bitmap>(BitmapType::KColor32Bit, width, height, m != 0 ? 4 * width : 64);
  for (int y = 0; y < height; y++) {
    uint8_t* pixel = bitmap->Row(static_cast<uint32_t>(y));
    for (int x = 0; x < width; x++, pixel += 4) {
      const VeldspireCore::Color c = tile.Color(x, y);
      pixel[0] = static_cast<uint8_t>(c.Alpha());
      pixel[1] = static_cast<uint8_t>(c.Blue());
      pixel[2] = static_cast<uint8_t>(c.Green());
      pixel[3] = static_cast<uint8_t>(c.Red());
    }
  }
  m_texture = std::move(bitmap);
  return m_texture.get();
}

std::shared_ptr<PaintServer> CHachure::Blended(VeldspireCore::Color color) const {
  std::shared_ptr<CHachure> copy(new CHachure(*this));
  copy->m_param.color.Blend(color);
  for (VeldspireCore::Color& entry : copy->m_ramp) entry.Blend(color);
  return copy;
}

}  // namespace VeldspireCore
