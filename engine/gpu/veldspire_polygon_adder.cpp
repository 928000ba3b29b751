/*
 * Turns a path's contours into independent triangles appended to the caller's vertex vector.
 * AddPolygon first lets AddConvexPolygon try a plain fan; if that declines, it copies the points
 * as doubles into m_scratch and feeds them to the GLU tessellator. The tessellator answers through
 * the C callbacks, which reach the output through the TPolygonAdderState passed as polygon data.
 * Both routes note the output's size at the start and cut back to it on failure, so vertices
 * appended earlier stay untouched.
 */
#include "gpu/veldspire_polygon_adder.h"

#include <GL/glu.h>

#include <array>
#include <cmath>
#include <deque>

#include "geometry/veldspire_contour.h"
#include "gpu/veldspire_opengles_draw_data.h"

namespace VeldspireCore {

namespace {

// Declared without a general body: only the specialisations below exist, so a new vertex type
// needs its own.
template <typename T>
T PolygonAdderValue(double value) noexcept;

template <>
int16_t PolygonAdderValue<int16_t>(double value) noexcept {
  return TileVertexCoordinate(value);
}

template <>
float PolygonAdderValue<float>(double value) noexcept {
  return static_cast<float>(value);
}

// What the tessellator's callbacks work on. The callbacks are called from
// C: nothing may unwind through them, so a failure is only recorded.
template <typename T>
struct TPolygonAdderState {
  std::vector<T>& output;
  size_t start;
  bool withZ;
  bool zPerPoint;
  double fixedZ;
  bool failed = false;
  // Points made where edges cross. The tessellator keeps pointers to them until the polygon ends,
  // and a deque's push_back leaves existing elements where they are, which a vector's would not.
  std::deque<std::array<double, 3>> crossings;
  const double* triangle[3] = {nullptr, nullptr, nullptr};
  int pending = 0;

  TPolygonAdderState(std::vector<T>& out, const float* z, bool perPoint)
      : output(out), start(out.size()), withZ(z != nullptr), zPerPoint(perPoint), fixedZ(z ? z[0] : 0.0) {}

  void Write(const double* v) {
    output.push_back(PolygonAdderValue<T>(v[0]));
    output.push_back(PolygonAdderValue<T>(v[1]));
    if (withZ) output.push_back(static_cast<T>(zPerPoint ? v[2] : fixedZ));
  }

  // Every triangle goes out counter-clockwise seen from +z.
  void Vertex(const double* v) {
    // Only the pointer is kept until the third vertex arrives, so the coordinates must stay in
    // place that long.
    triangle[pending++] = v;
    if (pending < 3) return;
    pending = 0;
    const double* a = triangle[0];
    const double* b = triangle[1];
    const double* c = triangle[2];
    // Twice the signed area. For a (0,0), b (0,1), c (1,0) it is 0*0 - 1*1 = -1, clockwise, so b
    // and c change places.
    if ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) < 0) std::swap(b, c);
    Write(a);
    Write(b);
    Write(c);
  }
};

template <typename T>
void GLAPIENTRY PolygonAdderBegin(GLenum /*type*/, void* /*state*/) {}

// Does nothing, but must be registered: with an edge-flag callback set, GLU emits separate
// triangles only, no fans or strips. Vertex relies on this when it counts in threes, and
// PolygonAdderBegin can ignore the type.
template <typename T>
void GLAPIENTRY PolygonAdderEdgeFlag(GLboolean /*flag*/, void* /*state*/) {}

template <typename T>
void GLAPIENTRY PolygonAdderVertex(void* vertex, void* state) {
  auto& s = *static_cast<TPolygonAdderState<T>*>(state);
  if (s.failed || !vertex) return;
  try {
    s.Vertex(static_cast<const double*>(vertex));
  } catch (...) {
    s.failed = true;
  }
}

template <typename T>
void GLAPIENTRY PolygonAdderCombine(GLdouble coords[3], void* data[4], GLfloat weight[4], void** out, void* state) {
  auto& s = *static_cast<TPolygonAdderState<T>*>(state);
  *out = nullptr;
  if (s.failed) return;
  try {
    std::array<double, 3> p = {coords[0], coords[1], 0};
    // Fewer than four vertices may meet here; the unused data entries are null. The z is the
    // weighted mean of the others.
    for (int i = 0; i < 4; i++) {
      if (data[i]) p[2] += weight[i] * static_cast<const double*>(data[i])[2];
    }
    s.crossings.push_back(p);
    *out = s.crossings.back().data();
  } catch (...) {
    s.failed = true;
  }
}

template <typename T>
void GLAPIENTRY PolygonAdderError(GLenum /*error*/, void* state) {
  static_cast<TPolygonAdderState<T>*>(state)->failed = true;
}

// Deletes the tessellator on every way out of AddPolygon, exceptions included.
struct TPolygonAdderTess {
  GLUtesselator* tess = gluNewTess();
  ~TPolygonAdderTess() {
    if (tess) gluDeleteTess(tess);
  }
};

using TPolygonAdderCallback = void(GLAPIENTRY*)();

}  // namespace

template <typename T>
bool TPolygonAdder<T>::AddConvexPolygon(const MPath& path, const float* z, bool zPerPoint, size_t& added) {
  if (path.Contours() != 1) return false;
  const ContourView contour = path.ContourByIndex(0);
  size_t n = contour.Points();
  // The points without repeats (the closing repeat of the first included).
  m_corners.clear();
  // m_corners holds indices into the contour, not points, so that z[m_corners[k]] still finds a
  // kept corner's own z after repeats are dropped.
  for (size_t i = 0; i < n; i++) {
    if (!m_corners.empty() && contour.Point(i).ToPoint() == contour.Point(m_corners.back()).ToPoint()) continue;
    m_corners.push_back(i);
  }
  while (m_corners.size() > 1 && contour.Point(m_corners.back()).ToPoint() == contour.Point(m_corners[0]).ToPoint())
    m_corners.pop_back();
  n = m_corners.size();
  // Longer contours go to the tessellator, as do those with too few distinct points for a
  // triangle.
  if (n < 3 || n > 64) return false;
  // Convex and simple: every turn the same way (or straight on) and the
  // turns adding up to one full turn.
  int sign = 0;
  double turning = 0;
  for (size_t i = 0; i < n; i++) {
    const OutlinePoint a = contour.Point(m_corners[(i + n - 1) % n]);
    const OutlinePoint b = contour.Point(m_corners[i]);
    const OutlinePoint c = contour.Point(m_corners[(i + 1) % n]);
    const double ux = double(b.x) - a.x, uy = double(b.y) - a.y;
    const double vx = double(c.x) - b.x, vy = double(c.y) - b.y;
    const double cross = ux * vy - uy * vx;
    const double dot = ux * vx + uy * vy;
    // The edge doubles straight back on itself.
    if (cross == 0 && dot <= 0) return false;
    const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    if (s != 0) {
      if (sign != 0 && s != sign) return false;
      sign = s;
    }
    turning += std::atan2(cross, dot);
  }
  // A square turns four times by pi/2, 2*pi in all. A five-pointed star drawn in one stroke also
  // turns one way throughout, but adds up to 4*pi and is refused here. The 0.5 only absorbs
  // rounding, since whole turns lie 2*pi apart. A zero sign means all points are on one line.
  if (sign == 0 || std::fabs(std::fabs(turning) - 2 * M_PI) > 0.5) return false;

  const size_t start = m_output.size();
  auto write = [&](size_t corner) {
    const OutlinePoint p = contour.Point(m_corners[corner]);
    m_output.push_back(PolygonAdderValue<T>(p.x));
    m_output.push_back(PolygonAdderValue<T>(p.y));
    if (z) m_output.push_back(static_cast<T>(zPerPoint ? z[m_corners[corner]] : z[0]));
  };
  try {
    // Every triangle shares corner 0: four corners give (0,1,2) and (0,2,3), or (0,2,1) and
    // (0,3,2) when the contour runs clockwise.
    for (size_t i = 1; i + 1 < n; i++) {
      write(0);
      // Counter-clockwise seen from +z.
      write(sign > 0 ? i : i + 1);
      write(sign > 0 ? i + 1 : i);
    }
  } catch (...) {
    // Drops the partly written fan before passing the exception on.
    m_output.resize(start);
    throw;
  }
  added = (n - 2) * 3;
  return true;
}

template <typename T>
size_t TPolygonAdder<T>::AddPolygon(const MPath& path, const float* z, bool zPerPoint) {
  size_t convex = 0;
  if (AddConvexPolygon(path, z, zPerPoint, convex)) return convex;
  // Room for every point first: the tessellator keeps pointers into it.
  size_t points = 0;
  // Counts skipped contours too, so the reserve is an upper bound and the push_backs below never
  // reallocate.
  for (size_t i = 0; i < path.Contours(); i++) points += path.ContourByIndex(i).Points();
  m_scratch.clear();
  m_scratch.reserve(points * 3);

  TPolygonAdderState<T> state(m_output, z, zPerPoint);
  TPolygonAdderTess holder;
  if (!holder.tess) return 0;
  GLUtesselator* tess = holder.tess;
  // GLU takes untyped function pointers and calls each with its real signature. The _DATA variants
  // add the pointer given to gluTessBeginPolygon as last argument.
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<TPolygonAdderCallback>(&PolygonAdderBegin<T>));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<TPolygonAdderCallback>(&PolygonAdderEdgeFlag<T>));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<TPolygonAdderCallback>(&PolygonAdderVertex<T>));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<TPolygonAdderCallback>(&PolygonAdderCombine<T>));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<TPolygonAdderCallback>(&PolygonAdderError<T>));
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  // A fixed normal makes GLU work in the xy plane instead of deriving a plane from the points,
  // whose z may differ.
  gluTessNormal(tess, 0, 0, 1);

  gluTessBeginPolygon(tess, &state);
  for (size_t i = 0; i < path.Contours(); i++) {
    const ContourView contour = path.ContourByIndex(i);
    const size_t n = contour.Points();
    if (n <= 2) continue;
    bool varyX = false;
    bool varyY = false;
    const OutlinePoint first = contour.Point(0);
    for (size_t j = 1; j < n && !(varyX && varyY); j++) {
      const OutlinePoint p = contour.Point(j);
      varyX |= p.x != first.x;
      varyY |= p.y != first.y;
    }
    if (!varyX || !varyY) continue;
    const size_t base = m_scratch.size();
    for (size_t j = 0; j < n; j++) {
      const OutlinePoint p = contour.Point(j);
      m_scratch.push_back(p.x);
      m_scratch.push_back(p.y);
      m_scratch.push_back(z ? (zPerPoint ? z[j] : z[0]) : 0.0);
    }
    gluTessBeginContour(tess);
    for (size_t j = 0; j < n; j++) {
      double* v = m_scratch.data() + base + j * 3;
      // The first v is the position, the second the pointer that comes back in the vertex and
      // combine callbacks.
      gluTessVertex(tess, v, v);
    }
    gluTessEndContour(tess);
  }
  gluTessEndPolygon(tess);

  // A triangle left incomplete counts as failure, like a recorded error.
  if (state.failed || state.pending != 0) {
    m_output.resize(state.start);
    return 0;
  }
  // Values to vertices: 12 values are 6 vertices without z, 4 with it.
  return (m_output.size() - state.start) / (z ? 3 : 2);
}

template class TPolygonAdder<int16_t>;
template class TPolygonAdder<float>;

}  // namespace VeldspireCore
