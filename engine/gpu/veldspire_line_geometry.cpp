// Line and dashed-line geometry: every segment becomes a quad twice as wide
// as the line. Solid lines carry codes from which the shader measures the
// distance to the centre line (so a round cap or join is one more
// triangle); dashed lines carry the distance along the line.
#include <algorithm>
#include <cmath>
#include <map>

#include "geometry/veldspire_contour.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

using TLinePointF = Point2<float>;

void LineGeometryPush(std::vector<int16_t>& positions, const TLinePointF& p) {
  positions.push_back(TileVertexCoordinate(p.x));
  positions.push_back(TileVertexCoordinate(p.y));
}

void LineGeometryTriangle(TTileVertexData& v, const TLinePointF& a, int8_t ca, const TLinePointF& b, int8_t cb,
                          const TLinePointF& c, int8_t cc) {
  LineGeometryPush(v.linePositions, a);
  LineGeometryPush(v.linePositions, b);
  LineGeometryPush(v.linePositions, c);
  v.lineUvCodes.push_back(ca);
  v.lineUvCodes.push_back(cb);
  v.lineUvCodes.push_back(cc);
}

void DashedGeometryTriangle(TTileVertexData& v, const TLinePointF& a, float da, const TLinePointF& b, float db,
                            const TLinePointF& c, float dc) {
  LineGeometryPush(v.dashedLinePositions, a);
  LineGeometryPush(v.dashedLinePositions, b);
  LineGeometryPush(v.dashedLinePositions, c);
  v.dashedLineDistances.push_back(da);
  v.dashedLineDistances.push_back(db);
  v.dashedLineDistances.push_back(dc);
}

// The normal (to the left, G long) and the forward vector (G long) of the
// segment a -> b; (0, G) and (G, 0) for a segment of no length.
void LineGeometryVectors(const TLinePointF& a, const TLinePointF& b, double g, TLinePointF& n, TLinePointF& f,
                         float& length) {
  const TLinePointF d = b - a;
  length = std::sqrt(d.x * d.x + d.y * d.y);
  if (length > 0) {
    n = TLinePointF(static_cast<float>(-d.y / length * g), static_cast<float>(d.x / length * g));
    f = TLinePointF(static_cast<float>(d.x / length * g), static_cast<float>(d.y / length * g));
  } else {
    n = TLinePointF(0, static_cast<float>(g));
    f = TLinePointF(static_cast<float>(g), 0);
  }
}

TLinePointF LineGeometryPoint(const ContourView& contour, size_t index) {
  const OutlinePoint p = contour.Point(index);
  return TLinePointF(static_cast<float>(p.x), static_cast<float>(p.y));
}

// Calls `segment(a, b, index, count)` for every segment of the contour:
// from the last point to the first too when it is closed and its ends
// differ. Returns whether the contour counts as open.
template <typename F>
bool LineGeometrySegments(const ContourView& contour, F&& segment) {
  const size_t n = contour.Points();
  const bool open = !contour.Closed();
  const bool closing = !open && !(contour.Point(n - 1).ToPoint() == contour.Point(0).ToPoint());
  const size_t count = (n - 1) + (closing ? 1 : 0);
  size_t index = 0;
  if (closing) segment(LineGeometryPoint(contour, n - 1), LineGeometryPoint(contour, 0), index++, count);
  for (size_t i = 0; i + 1 < n; i++)
    segment(LineGeometryPoint(contour, i), LineGeometryPoint(contour, i + 1), index++, count);
  return open;
}

struct TLinePointLess {
  bool operator()(const Point& a, const Point& b) const noexcept { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

}  // namespace

int16_t TileVertexCoordinate(double value) noexcept {
  if (!(value == value)) return 0;
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  return static_cast<int16_t>(value);
}

// ---- solid lines ----

void CLineDrawGroup::AddLine(TTileVertexData& v, const MPath& path, double g, bool roundEnds) {
  for (size_t c = 0; c < path.Contours(); c++) {
    const ContourView contour = path.ContourByIndex(c);
    if (contour.Points() < 2) continue;
    const bool open = !contour.Closed();
    LineGeometrySegments(contour, [&](const TLinePointF& a, const TLinePointF& b, size_t index, size_t count) {
      TLinePointF n;
      TLinePointF f;
      float length = 0;
      LineGeometryVectors(a, b, g, n, f, length);
      const TLinePointF an = a + n;
      const TLinePointF as = a - n;
      const TLinePointF bn = b + n;
      const TLinePointF bs = b - n;
      LineGeometryTriangle(v, an, KUvTop, as, KUvBottom, bs, KUvBottom);
      LineGeometryTriangle(v, an, KUvTop, bs, KUvBottom, bn, KUvTop);
      if (open && index == 0 && roundEnds) LineGeometryTriangle(v, as, KUvLeft, an, KUvRight, a - f, KUvTop);
      const bool last = open && index + 1 == count;
      if (!last || roundEnds) LineGeometryTriangle(v, bn, KUvLeft, bs, KUvRight, b + f, KUvTop);
    });
  }
}

void CLineDrawGroup::JoinPolylines(std::vector<std::vector<Point>>& polylines) {
  std::map<Point, size_t, TLinePointLess> ends;
  auto erase_if_owned = [&ends](const Point& p, size_t owner) {
    const auto it = ends.find(p);
    if (it != ends.end() && it->second == owner) ends.erase(it);
  };
  for (size_t p = 0; p < polylines.size(); p++) {
    if (polylines[p].empty()) continue;
    size_t r = p;
    for (int step = 0; step < 2; step++) {
      std::vector<Point>& rr = polylines[r];
      auto found = ends.find(rr.front());
      if (found == ends.end()) found = ends.find(rr.back());
      if (found == ends.end()) break;
      const size_t q = found->second;
      std::vector<Point>& qq = polylines[q];
      erase_if_owned(qq.front(), q);
      erase_if_owned(qq.back(), q);
      if (qq.back() == rr.front()) {
        qq.insert(qq.end(), rr.begin() + 1, rr.end());
      } else if (qq.back() == rr.back()) {
        qq.insert(qq.end(), rr.rbegin() + 1, rr.rend());
      } else if (qq.front() == rr.back()) {
        qq.insert(qq.begin(), rr.begin(), rr.end() - 1);
      } else {
        qq.insert(qq.begin(), rr.rbegin(), rr.rend() - 1);
      }
      rr.clear();
      r = q;
    }
    ends[polylines[r].front()] = r;
    ends[polylines[r].back()] = r;
  }
}

CLineDrawGroup::TGeometry CLineDrawGroup::Build(TTileVertexData& v, const TVectorObjectGroup& group,
                                                double unitsPerPixel, double pixelSize, TVectorObjectStyle& style) {
  TGeometry geometry;
  style = group.style;
  geometry.range.first = v.linePositions.size() / 2;
  geometry.roundEnds = style.roundEnds == 1;
  if (group.kind == TVectorObjectGroup::KPolygons) {
    style.color = style.borderColor;
    style.width = style.borderWidth;
    style.borderWidth = 0;
  }
  geometry.halfWidth = std::max(style.width * unitsPerPixel, 1.0);
  if (style.width * pixelSize <= 1) geometry.roundEnds = false;

  std::vector<std::vector<Point>> polylines;
  if (group.objects) {
    for (uint32_t i = group.first; i < group.end && i < group.objects->size(); i++) {
      const MapObject& object = *(*group.objects)[i];
      const UserData user = object.UserData();
      if (user == 1) continue;
      if (object.Type() == MapObjectType::Polygon) {
        if (user != 2) AddLine(v, object, geometry.halfWidth, geometry.roundEnds);
        continue;
      }
      for (size_t c = 0; c < object.Contours(); c++) {
        const ContourView contour = object.ContourByIndex(c);
        std::vector<Point>& line = polylines.emplace_back();
        line.reserve(contour.Points());
        for (size_t k = 0; k < contour.Points(); k++) line.push_back(contour.Point(k).ToPoint());
      }
    }
  }
  JoinPolylines(polylines);
  for (const std::vector<Point>& line : polylines) {
    if (line.size() >= 2)
      AddLine(v, ContourView(line.data(), line.size(), false), geometry.halfWidth, geometry.roundEnds);
  }
  geometry.range.count = v.linePositions.size() / 2 - geometry.range.first;
  return geometry;
}

CLineDrawGroup::CLineDrawGroup(COpenGLESVectorTileDrawData& d, std::shared_ptr<CLineShader> s,
                               const TVectorObjectGroup& group, double unitsPerPixel, double pixelSize)
    : CDrawGroup(d, group), shader(std::move(s)) {
  geometry = Build(*d.vertexData, group, unitsPerPixel, pixelSize, style);
}

// ---- dashed lines ----

void CDashedLineDrawGroup::AddLine(TTileVertexData& v, const MPath& path, double g, double startDistance) {
  for (size_t c = 0; c < path.Contours(); c++) {
    const ContourView contour = path.ContourByIndex(c);
    if (contour.Points() < 2) continue;
    double s = startDistance;
    LineGeometrySegments(contour, [&](const TLinePointF& a, const TLinePointF& b, size_t, size_t) {
      TLinePointF n;
      TLinePointF f;
      float length = 0;
      LineGeometryVectors(a, b, g, n, f, length);
      const double s1 = s + length / g;
      const float d0 = static_cast<float>(s);
      const float d1 = static_cast<float>(s1);
      DashedGeometryTriangle(v, a + n, d0, a - n, -d0, b - n, -d1);
      DashedGeometryTriangle(v, a + n, d0, b - n, -d1, b + n, d1);
      s = s1;
    });
  }
}

CDashedLineDrawGroup::TGeometry CDashedLineDrawGroup::Build(TTileVertexData& v, const TVectorObjectGroup& group,
                                                            double unitsPerPixel, double dashTotal,
                                                            TVectorObjectStyle& style) {
  TGeometry geometry;
  style = group.style;
  geometry.range.first = v.dashedLinePositions.size() / 2;
  if (group.kind == TVectorObjectGroup::KPolygons) {
    style.color = style.borderColor;
    style.width = style.borderWidth;
    style.borderWidth = 0;
  }
  geometry.halfWidth = std::max(style.width * unitsPerPixel, 1.0);
  if (group.objects) {
    for (uint32_t i = group.first; i < group.end && i < group.objects->size(); i++) {
      const MapObject& object = *(*group.objects)[i];
      const UserData user = object.UserData();
      if (user == 1 || (object.Type() == MapObjectType::Polygon && user == 2)) continue;
      AddLine(v, object, geometry.halfWidth, dashTotal);
    }
  }
  geometry.range.count = v.dashedLinePositions.size() / 2 - geometry.range.first;
  return geometry;
}

CDashedLineDrawGroup::CDashedLineDrawGroup(COpenGLESVectorTileDrawData& d, std::shared_ptr<CDashedLineShader> s,
                                           const TVectorObjectGroup& group, double unitsPerPixel, double dashTotal)
    : CDrawGroup(d, group), shader(std::move(s)) {
  geometry = Build(*d.vertexData, group, unitsPerPixel, dashTotal, style);
}

}  // namespace VeldspireCore
