/*
 * Converts SVG path data and point lists into contours of outline points. TPathReader takes one
 * token per round, which either names a new command or supplies numbers for the last one again,
 * and RunCommand reads the arguments and appends points to m_contour. The contour moves to the
 * outline at a Z, at the next M or at the end of the data, provided it has at least two points.
 * Contour points are scaled and rounded integers, while m_current stays in user units for relative
 * commands.
 */
#include "graphics/veldspire_svg_path.h"

#include <cmath>
#include <numbers>

#include "base/veldspire_number.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_shape.h"
#include "graphics/veldspire_svg_values.h"

namespace VeldspireCore {

namespace {

using Svg::Corrupt;

// The number of arguments of each path command, by upper-case letter.
constexpr int KNumbersNeeded[26] = {
    7, 0, 6, 0, 0, 0, 0, 1, 0, 0, 0, 2, 2,  // A to M
    0, 0, 0, 4, 0, 4, 2, 0, 1, 0, 0, 0, 0,  // N to Z
};

constexpr bool IsAsciiLetter(uint16_t u) noexcept { return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }

// Reads path data. A number token may hold several numbers written
// together; the part not yet read stays current for the next round.
class TPathReader {
 public:
  // The letter e is not among the separators, so an exponent as in 1e3 stays inside its number.
  // The units are borrowed from the data, which must outlive the reader.
  TPathReader(Outline& outline, const MString& data, double scale)
      : m_outline(outline), m_tokens(data, ",AaCcHhLlMmQqSsTtVvZz"), m_units(data.Data()), m_scale(scale) {}

  void Read() {
    while (true) {
      bool fresh = false;
      if (!m_hasToken) {
        if (!NextToken()) break;
        fresh = true;
      }
      bool numbers_only = false;
      if (IsComma()) {
        // The token after a comma always supplies numbers.
        m_hasToken = false;
        if (!NextToken()) break;
        numbers_only = true;
      }
      bool letter = false;
      // Only a newly fetched token can be a command; the unread rest of one holds more numbers and
      // repeats the last command. In "L10-5 20 0" the first pair is 10 and -5, and 20 starts a
      // second line.
      if (!numbers_only && fresh && m_end == m_start + 1 && IsAsciiLetter(m_units[m_start])) {
        const uint16_t u = m_units[m_start];
        m_command = static_cast<char>(u >= 'a' ? u - 32 : u);
        m_relative = u >= 'a';
        m_hasToken = false;
        letter = true;
      } else if (!m_command) {
        Corrupt();
      }
      RunCommand(letter);
    }
    if (m_contour.Points() >= 2) m_outline.AppendContour(std::move(m_contour));
  }

 private:
  bool NextToken() {
    m_hasToken = m_tokens.Next(m_start, m_end);
    return m_hasToken;
  }
  bool IsComma() const noexcept { return m_end == m_start + 1 && m_units[m_start] == ','; }

  // One number from the rest of the current token or from the next one.
  double NextNumber(bool commaAllowed) {
    if (!m_hasToken) {
      if (!NextToken()) Corrupt();
      // One comma is skipped between arguments; a second one reaches Strtod, which uses no
      // characters, and counts as corrupt.
      if (commaAllowed && IsComma() && !NextToken()) Corrupt();
    }
    const uint16_t* end = m_units + m_start;
    const double value = Strtod(m_units + m_start, m_end - m_start, &end);
    const size_t used = static_cast<size_t>(end - (m_units + m_start));
    if (used == 0) Corrupt();
    m_start += used;
    if (m_start >= m_end) m_hasToken = false;
    return value;
  }

  Point Scaled(double x, double y) const noexcept {
    return Point(RoundToInt32(x * m_scale), RoundToInt32(y * m_scale));
  }

  // 2 x last - previous when the point before the last is a control point
  // of the given kind, else the last point.
  Point Reflected(PointType kind) const {
    // Needs at least one point, which RunCommand ensures beforehand. With the last point (10, 0)
    // and a matching control point (8, 4) before it the result is (12, -4); doubling in 64 bits
    // avoids overflow.
    const size_t n = m_contour.Points();
    const OutlinePoint last = m_contour.Point(n - 1);
    if (n >= 2) {
      const OutlinePoint previous = m_contour.Point(n - 2);
      if (previous.type == kind)
        return Point(static_cast<int32_t>(2 * int64_t{last.x} - previous.x),
                     static_cast<int32_t>(2 * int64_t{last.y} - previous.y));
    }
    return last.ToPoint();
  }

  void RunCommand(bool letter) {
    const char command = m_command;
    if (command == 'Z') {
      if (m_contour.Points() >= 2) {
        const OutlinePoint first = m_contour.Point(0);
        m_contour.AppendPoint(OutlinePoint(first.x, first.y));
        m_contour.SetClosed(true);
        // Relative commands after the close start from the first point, brought back to user
        // units; the scale is not 0 here.
        m_current = PointFP(first.x / m_scale, first.y / m_scale);
        m_subpathStart = first.ToPoint();
      } else {
        m_subpathStart = m_contour.Points() == 1 ? m_contour.Point(0).ToPoint() : Point(0, 0);
        m_contour = Contour();
      }
      m_afterClose = true;
    }
    // The old contour is handed over before the new one is begun; a lone point, as left by two M
    // commands in a row, is dropped.
    if (letter && (command == 'M' || command == 'Z')) {
      if (m_contour.Points() >= 2) m_outline.AppendContour(std::move(m_contour));
      m_contour = Contour();
    }
    // The code below needs a last point, so an empty contour is seeded: after a close with the
    // closed subpath's start, otherwise with the origin. M replaces the seed.
    if (m_contour.Points() == 0) m_contour.AppendPoint(OutlinePoint(m_afterClose ? m_subpathStart : Point(0, 0)));

    const int needed = KNumbersNeeded[command - 'A'];
    double a[7] = {};
    for (int i = 0; i < needed; i++) a[i] = NextNumber(i > 0);
    // m_current has not moved yet, so all pairs of a curve are relative to the point where the
    // command began. Of an arc only the end point is shifted, not radii, angle or flags.
    if (m_relative) {
      if (command == 'A') {
        a[5] += m_current.x;
        a[6] += m_current.y;
      } else if (command == 'H') {
        a[0] += m_current.x;
      } else if (command == 'V') {
        a[0] += m_current.y;
      } else {
        for (int i = 0; i < needed; i++) a[i] += (i % 2 == 0) ? m_current.x : m_current.y;
      }
    }
    if (command != 'Z') m_afterClose = false;

    const OutlinePoint last = m_contour.Point(m_contour.Points() - 1);
    switch (command) {
      case 'M':
        m_contour.SetPoint(0, OutlinePoint(Scaled(a[0], a[1])));
        // Further pairs after a move are lines, and they keep its relative or absolute form.
        m_command = 'L';
        m_current = PointFP(a[0], a[1]);
        break;
      case 'L':
        m_contour.AppendPoint(OutlinePoint(Scaled(a[0], a[1])));
        m_current = PointFP(a[0], a[1]);
        break;
      case 'H':
        m_contour.AppendPoint(OutlinePoint(Scaled(a[0], 0).x, last.y));
        m_current.x = a[0];
        break;
      case 'V':
        m_contour.AppendPoint(OutlinePoint(last.x, Scaled(0, a[0]).y));
        m_current.y = a[0];
        break;
      case 'C':
        m_contour.AppendPoint(OutlinePoint(Scaled(a[0], a[1]), PointType::Cubic));
        m_contour.AppendPoint(OutlinePoint(Scaled(a[2], a[3]), PointType::Cubic));
        m_contour.AppendPoint(OutlinePoint(Scaled(a[4], a[5])));
        m_current = PointFP(a[4], a[5]);
        break;
      case 'S': {
        const Point control = Reflected(PointType::Cubic);
        m_contour.AppendPoint(OutlinePoint(control, PointType::Cubic));
        m_contour.AppendPoint(OutlinePoint(Scaled(a[0], a[1]), PointType::Cubic));
        m_contour.AppendPoint(OutlinePoint(Scaled(a[2], a[3])));
        m_current = PointFP(a[2], a[3]);
        break;
      }
      case 'Q':
        m_contour.AppendPoint(OutlinePoint(Scaled(a[0], a[1]), PointType::Quadratic));
        m_contour.AppendPoint(OutlinePoint(Scaled(a[2], a[3])));
        m_current = PointFP(a[2], a[3]);
        break;
      case 'T': {
        const Point control = Reflected(PointType::Quadratic);
        m_contour.AppendPoint(OutlinePoint(control, PointType::Quadratic));
        m_contour.AppendPoint(OutlinePoint(Scaled(a[0], a[1])));
        m_current = PointFP(a[0], a[1]);
        break;
      }
      case 'A': {
        // Radii are whole numbers in units of 64 outline units: at a scale of 128, 12.4 gives 24.8
        // and is rounded to 25.
        const double rx = std::round(a[0] * m_scale / 64);
        const double ry = std::round(a[1] * m_scale / 64);
        AppendEllipticalArc(m_contour, last.ToPoint(), rx, ry, a[2] * std::numbers::pi / 180, a[3] != 0, a[4] != 0,
                            Scaled(a[5], a[6]), false);
        m_current = PointFP(a[5], a[6]);
        break;
      }
      case 'Z':
        // Numbers straight after a close have no command to repeat, so Read reports them as
        // corrupt.
        m_command = 0;
        break;
      default:
        Corrupt();
    }
  }

  Outline& m_outline;
  Svg::TListTokenizer m_tokens;
  const uint16_t* m_units;
  double m_scale;
  // The current token's unread part [m_start, m_end), when m_hasToken.
  size_t m_start = 0;
  size_t m_end = 0;
  bool m_hasToken = false;
  char m_command = 0;  // upper case; 0 for none
  bool m_relative = false;
  PointFP m_current{0, 0};  // user units, from the arguments
  Contour m_contour;
  // The first point of the subpath just closed, where the next one starts.
  Point m_subpathStart;
  bool m_afterClose = false;
};

}  // namespace

namespace Svg {

void AppendPathToOutline(Outline& outline, const MString& data, double scale) {
  // A close divides by the scale, so 0 must not reach the reader.
  if (scale == 0) return;
  TPathReader(outline, data, scale).Read();
}

void AppendPointListToContour(Contour& contour, const MString& points) {
  TListTokenizer tokens(points, ",");
  const uint16_t* units = tokens.Units();
  auto number = [units](size_t start, size_t end) {
    const uint16_t* number_end = units + start;
    const double value = Strtod(units + start, end - start, &number_end);
    // Unlike in path data, a token must be one complete number, so "10-5" is corrupt here.
    if (number_end != units + end || end == start) Corrupt();
    return value;
  };
  size_t start = 0;
  size_t end = 0;
  while (tokens.Next(start, end)) {
    const double x = number(start, end);
    if (!tokens.Next(start, end)) Corrupt();
    if (end == start + 1 && units[start] == ',' && !tokens.Next(start, end)) Corrupt();
    const double y = number(start, end);
    // Points are in 1/64 units: 1.5 becomes 96. Those added before a corrupt number stay in the
    // contour.
    contour.AppendPoint(OutlinePoint(RoundToInt32(x * 64), RoundToInt32(y * 64)));
  }
}

}  // namespace Svg
}  // namespace VeldspireCore
