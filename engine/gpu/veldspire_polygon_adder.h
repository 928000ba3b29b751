// TPolygonAdder: triangulates paths under the odd winding rule and appends
// the triangles, as independent vertices, to a vertex list of 16-bit
// integers (2D tile geometry) or floats (3D buildings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VeldspireCore {

class MPath;

template <typename T>
class TPolygonAdder {
 public:
  explicit TPolygonAdder(std::vector<T>& output) noexcept : m_output(output) {}

  // Appends the triangles of the path, every one counter-clockwise seen
  // from +z, whatever the direction of its contours. With `z` each vertex
  // gets a third value: z[0], or with `zPerPoint` the z of its point, the
  // values starting again at z[0] for every contour (points where edges
  // cross get interpolated values). Contours of fewer than three points and
  // those whose points all share one x or one y are left out. Returns the
  // number of vertices appended; a path that cannot be triangulated (or
  // memory running out while it is) appends nothing.
  size_t AddPolygon(const MPath& path, const float* z, bool zPerPoint);

 private:
  // A single simple convex contour as a fan of triangles, without the
  // tessellator; false (nothing appended) for any other path.
  bool AddConvexPolygon(const MPath& path, const float* z, bool zPerPoint, size_t& added);

  std::vector<T>& m_output;
  std::vector<double> m_scratch;
  std::vector<size_t> m_corners;
};

extern template class TPolygonAdder<int16_t>;
extern template class TPolygonAdder<float>;

}  // namespace VeldspireCore
