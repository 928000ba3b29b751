// The stroke pen: width, caps, joins, miter limit and an optional shared
// dash array.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace VeldspireCore {

class MString;

// The end cap of an open stroke.
enum class LineCap : int32_t { Butt = 0, Round = 1, Square = 2 };

// The join between the segments of a stroke.
enum class LineJoin : int32_t { Round = 0, Bevel = 1, Miter = 2 };

// The alternating dash and gap lengths of a dashed stroke, in pixels,
// beginning with a dash. Pens and styles share one by shared pointer.
class DashArray {
 public:
  DashArray() = default;
  explicit DashArray(std::vector<double> lengths) : m_lengths(std::move(lengths)) {}
  // Reads an SVG number list ("5 3", "5,3"); a malformed list throws
  // Result 10.
  explicit DashArray(const MString& text);

  const std::vector<double>& Lengths() const noexcept { return m_lengths; }
  size_t Size() const noexcept { return m_lengths.size(); }
  bool IsEmpty() const noexcept { return m_lengths.empty(); }
  double operator[](size_t index) const noexcept { return m_lengths[index]; }

 private:
  std::vector<double> m_lengths;
};

// The pen that strokes are drawn with; copied by value, sharing its dash
// array.
struct CircularPen {
  double width = 1;  // pixels
  LineCap cap = LineCap::Round;
  LineJoin join = LineJoin::Round;
  double miterLimit = 2;
  std::shared_ptr<DashArray> dashArray;  // null for a solid stroke
};

}  // namespace VeldspireCore
