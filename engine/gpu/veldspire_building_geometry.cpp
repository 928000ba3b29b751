// 3D buildings: extruded footprints with flat, skillion, gabled, hipped,
// pyramidal and dome roofs, as triangles shaded on the CPU from a fixed
// light. Every triangle is wound counter-clockwise seen from outside, so
// the culled 3D pass keeps what is seen.
#include <algorithm>
#include <cmath>

#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_transform.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_polygon_adder.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

using TBuildingPoint = Point3<float>;

constexpr Color KBuildingWhite = 0xFFFFFFFF;
// A dome of more rings than this would only add triangles too small to see.
constexpr int KBuildingMaxDomeRings = 64;

// The attribute keys are function statics, built at the first call and then reused for each
// building.
const String& BuildingColorKey() {
  static const String key("_building:colour");
  return key;
}
const String& BuildingRoofColorKey() {
  static const String key("_roof:colour");
  return key;
}
const String& BuildingRoofHeightKey() {
  static const String key("_roof:height");
  return key;
}
const String& BuildingRoofShapeKey() {
  static const String key("_roof:shape");
  return key;
}
const String& BuildingRoofDirectionKey() {
  static const String key("_roof:direction");
  return key;
}
const String& BuildingRoofSlopeDirectionKey() {
  static const String key("_roof:slope:direction");
  return key;
}
const String& BuildingRoofOrientationKey() {
  static const String key("_roof:orientation");
  return key;
}

// A translucent colour made opaque and paler.
Color BuildingOpaque(Color c) {
  // The weight handed on for white is what the alpha lacks: a colour of alpha 55 is blended with
  // 200. The alpha is read before it is replaced by 255.
  if (c.Alpha() == 255) return c;
  const int alpha = c.Alpha();
  c = WithAlpha(c, 255);
  c.Blend(KBuildingWhite, 255 - alpha);
  return c;
}

TBuildingPoint BuildingAt(const OutlinePoint& p, float z) {
  return TBuildingPoint(static_cast<float>(p.x), static_cast<float>(p.y), z);
}

// The footprint with every outer contour anticlockwise and every hole
// clockwise (walls face to the right of the direction of travel), or null
// when it is so already.
bool BuildingNeedsTurning(const MPath& path) {
  // Returns true at the first contour wound the wrong way. The depth is the number of other
  // contours around its first point: even means an outer contour, odd a hole. An island inside a
  // courtyard has depth 2 and must run anticlockwise again.
  const size_t n = path.Contours();
  for (size_t i = 0; i < n; i++) {
    const ContourView contour = path.ContourByIndex(i);
    // Fewer than three points enclose no area, so there is no direction to check.
    if (contour.Points() < 3) continue;
    int depth = 0;
    if (n > 1) {
      const OutlinePoint p = contour.Point(0);
      for (size_t j = 0; j < n; j++) {
        if (j != i && path.ContourByIndex(j).Contains(p.x + 0.5, p.y + 0.5)) depth++;
      }
    }
    if (contour.Anticlockwise() != (depth % 2 == 0)) return true;
  }
  return false;
}

// Uses the same depth rule as BuildingNeedsTurning, and the two must stay in agreement. The depth
// is measured on the source path, which must be a different object from the target, while the
// contours of the target are being reversed.
void BuildingTurn(Outline& target, const MPath& path) {
  target = path;
  const size_t n = target.Contours();
  for (size_t i = 0; i < n; i++) {
    Contour& contour = target.ContourAt(i);
    if (contour.Points() < 3) continue;
    int depth = 0;
    if (n > 1) {
      const OutlinePoint p = contour.Point(0);
      for (size_t j = 0; j < n; j++) {
        if (j != i && path.ContourByIndex(j).Contains(p.x + 0.5, p.y + 0.5)) depth++;
      }
    }
    if (contour.Anticlockwise() != (depth % 2 == 0)) {
      OutlinePoint* points = contour.OutlinePointData();
      std::reverse(points, points + contour.Points());
    }
  }
}

// Appends triangles to the shared position and colour arrays. Each vertex is three floats in one
// and three bytes in the other, and the arrays must grow in step, so whatever adds positions calls
// AddColor for the same number of vertices. The scratch members save an allocation per contour and
// hold nothing of use between calls.
class TBuildingBuilder {
 public:
  TBuildingBuilder(TTileVertexData& v, double northAzimuth, double unitsPerMetre)
      : m_v(v), m_adder(v.polyhedronPositions), m_northAzimuth(northAzimuth), m_unitsPerMetre(unitsPerMetre) {}

  void AddBuilding(const MPath& footprint, const MapObject& object, float top, float bottom, Color wall, Color roof,
                   float roofHeight, const MString& shape);

 private:
  void AddColor(Color c, const Point3<double>& normal, size_t count);
  void AddTriangle(const TBuildingPoint& p1, const TBuildingPoint& p2, const TBuildingPoint& p3, Color c);
  void AddRect(const TBuildingPoint& p1, const TBuildingPoint& p2, const TBuildingPoint& p3, const TBuildingPoint& p4,
               Color c);
  void AddPolygon(const MPath& path, float z, Color c);
  bool AddSkillionRoof(const MPath& footprint, const MapObject& object, float top, float bottom, Color wall, Color roof,
                       float h);
  void AddSkillionRoofHelper(const ContourView& contour, double angle, float top, float bottom, Color wall, Color roof,
                             float h, bool addWalls);
  bool AddGabledOrHippedRoof(const MPath& footprint, const MapObject& object, float top, float bottom, Color wall,
                             Color roof, float h, bool hipped, bool& wallsDone);
  bool AddComplexGabledOrHippedRoof(const ContourView& contour, const MapObject& object, float top, float bottom,
                                    Color wall, Color roof, float h);
  bool AddPyramidalRoof(const MPath& footprint, float top, Color roof, float h);
  bool AddDome(const MPath& footprint, float top, Color roof, float h);

  TTileVertexData& m_v;
  // Writes to the same position array that AddTriangle and AddRect append to directly, so all
  // parts of a building end up in one run.
  TPolygonAdder<float> m_adder;
  double m_northAzimuth;
  double m_unitsPerMetre;
  // One height for each point of the contour in hand, refilled by AddSkillionRoofHelper.
  std::vector<float> m_heights;
  // Dome points ring by ring from the eaves upwards: point k of ring i is at i * n + k.
  std::vector<TBuildingPoint> m_rings;
  Outline m_pieces;
};

// The cross product of a - o and b - o. For o at the origin, a on the x axis and b on the y axis
// it is (0, 0, 1), so triangles running anticlockwise as seen from outside get a normal pointing
// outwards.
Point3<double> BuildingNormal(const TBuildingPoint& o, const TBuildingPoint& a, const TBuildingPoint& b) {
  const double ux = double(a.x) - o.x, uy = double(a.y) - o.y, uz = double(a.z) - o.z;
  const double vx = double(b.x) - o.x, vy = double(b.y) - o.y, vz = double(b.z) - o.z;
  Point3<double> n(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Points that coincide or lie on one line have no normal. The negated test also catches a length
  // that is not a number, and a fixed direction keeps the division from spoiling the colour.
  if (!(length > 0) || !std::isfinite(length)) return Point3<double>(1, 0, 0);
  return Point3<double>(n.x / length, n.y / length, n.z / length);
}

void TBuildingBuilder::AddColor(Color c, const Point3<double>& n, size_t count) {
  c = BuildingOpaque(c);
  const auto& l = CPolyhedronDrawGroup::KLight;
  // For a light of unit length the brightness runs from 0.5, facing away, to 1, facing it. A
  // surface side-on to the light gets 0.75, which turns a red of 200 into 150.
  const double b = 0.5 + 0.25 * (1 + n.x * l[0] + n.y * l[1] + n.z * l[2]);
  const uint8_t rgb[3] = {static_cast<uint8_t>(c.Red() * b), static_cast<uint8_t>(c.Green() * b),
                          static_cast<uint8_t>(c.Blue() * b)};
  // Every vertex of the face gets the same colour, so the face is shaded flat.
  for (size_t i = 0; i < count; i++) m_v.polyhedronColors.insert(m_v.polyhedronColors.end(), rgb, rgb + 3);
}

void TBuildingBuilder::AddTriangle(const TBuildingPoint& p1, const TBuildingPoint& p2, const TBuildingPoint& p3,
                                   Color c) {
  for (const TBuildingPoint* p : {&p1, &p2, &p3})
    m_v.polyhedronPositions.insert(m_v.polyhedronPositions.end(), {p->x, p->y, p->z});
  AddColor(c, BuildingNormal(p1, p2, p3), 3);
}

void TBuildingBuilder::AddRect(const TBuildingPoint& p1, const TBuildingPoint& p2, const TBuildingPoint& p3,
                               const TBuildingPoint& p4, Color c) {
  // p1 and p2 are the upper edge, with p3 below p1 and p4 below p2. For a wall whose travel runs
  // from p2 to p1 this order makes the normal point to the right of the travel, which is outwards.
  // Swapping the ends of an edge turns the face inside out.
  for (const TBuildingPoint* p : {&p3, &p1, &p4, &p4, &p1, &p2})
    m_v.polyhedronPositions.insert(m_v.polyhedronPositions.end(), {p->x, p->y, p->z});
  // The normal of the first triangle serves both, so the four points are taken to lie in one
  // plane.
  AddColor(c, BuildingNormal(p3, p1, p4), 6);
}

void TBuildingBuilder::AddPolygon(const MPath& path, float z, Color c) {
  // One height for the whole outline, unlike the sloping roof, which passes one for each point.
  // The count returned keeps the colours in step with the positions.
  const size_t added = m_adder.AddPolygon(path, &z, false);
  AddColor(c, Point3<double>(0, 0, 1), added);
}

void TBuildingBuilder::AddBuilding(const MPath& footprint, const MapObject& object, float top, float bottom, Color wall,
                                   Color roof, float roofHeight, const MString& shape) {
  // The roof is part of the building's height and cannot be taller than it. With top 30, bottom 0
  // and a roof of 10, the walls end at 20; a roof of 50 is cut to 30 and leaves no walls to build.
  const float h = std::min(roofHeight, top - bottom);
  float eaves = top;
  bool wallsDone = false;
  if (h > 0.1f) {
    bool built = false;
    if (shape.CompareExact("skillion") == 0) {
      // A skillion roof builds its own walls, because their upper edges follow the slope.
      built = wallsDone = AddSkillionRoof(footprint, object, top, bottom, wall, roof, h);
    } else if (shape.CompareExact("gabled") == 0) {
      built = AddGabledOrHippedRoof(footprint, object, top, bottom, wall, roof, h, false, wallsDone);
    } else if (shape.CompareExact("hipped") == 0) {
      // The roof colour is passed for the walls as well, so that the sloping ends over a
      // four-corner footprint look like roof and not like gables.
      built = AddGabledOrHippedRoof(footprint, object, top, 0, roof, roof, h, true, wallsDone);
    } else if (shape.CompareExact("pyramidal") == 0) {
      built = AddPyramidalRoof(footprint, top, roof, h);
    } else if (shape.CompareExact("dome") == 0) {
      built = AddDome(footprint, top, roof, h);
    }
    if (built) {
      eaves = top - h;
    } else {
      // An unknown shape, or one that could not be built on this footprint, falls back to a flat
      // roof at full height with ordinary walls below it.
      wallsDone = false;
      AddPolygon(footprint, top, roof);
    }
  } else {
    AddPolygon(footprint, top, roof);
  }
  if (wallsDone || bottom >= eaves) return;
  for (size_t c = 0; c < footprint.Contours(); c++) {
    const ContourView contour = footprint.ContourByIndex(c);
    const size_t n = contour.Points();
    if (n < 2) continue;
    for (size_t i = 0; i < n; i++) {
      // The first point is paired with the last, which closes the contour. If the contour repeats
      // its first point at the end, that wall has no width and BuildingNormal's fixed direction
      // applies.
      const OutlinePoint r = contour.Point(i == 0 ? n - 1 : i - 1);
      const OutlinePoint u = contour.Point(i);
      AddRect(BuildingAt(u, eaves), BuildingAt(r, eaves), BuildingAt(u, bottom), BuildingAt(r, bottom), wall);
    }
  }
}

// The downhill direction in degrees, or false when the text is none.
bool BuildingDirection(const MString& text, double& degrees) {
  // Compass points in steps of 22.5 degrees, clockwise from north.
  static const struct {
    const char* name;
    double degrees;
  } KNames[] = {{"n", 0},   {"north", 0},   {"nne", 22.5},  {"ne", 45},  {"ene", 67.5},
                {"e", 90},  {"east", 90},   {"ese", 112.5}, {"se", 135}, {"sse", 157.5},
                {"s", 180}, {"south", 180}, {"ssw", 202.5}, {"sw", 225}, {"wsw", 247.5},
                {"w", 270}, {"west", 270},  {"wnw", 292.5}, {"nw", 315}, {"nnw", 337.5}};
  for (const auto& name : KNames) {
    if (text % name.name) {
      degrees = name.degrees;
      return true;
    }
  }
  size_t length = 0;
  const double value = text.ToDouble(&length);
  // The number has to use up the whole text, so a value with a unit behind it is refused. A
  // negative angle gets one full turn added: -90 becomes 270.
  if (length == 0 || length != text.Length() || !std::isfinite(value)) return false;
  degrees = value < 0 ? value + 360 : value;
  return true;
}

bool TBuildingBuilder::AddSkillionRoof(const MPath& footprint, const MapObject& object, float top, float bottom,
                                       Color wall, Color roof, float h) {
  const Text attributes = object.StringAttributes();
  Text text = attributes.Attribute(BuildingRoofDirectionKey());
  if (text.Length() == 0) text = attributes.Attribute(BuildingRoofSlopeDirectionKey());
  // Both refusals come before any vertex is added, so AddBuilding can still put a flat roof on the
  // same footprint.
  if (text.Length() == 0) return false;
  double direction = 0;
  if (!BuildingDirection(text, direction)) return false;
  // Turns the compass direction into an angle on the tile and folds it by a full turn where
  // needed: direction 90 with a north azimuth of 300 gives -210, then 150.
  double a = direction - m_northAzimuth;
  if (a < 0) a += 360;
  if (a > 180) a -= 360;
  a *= 0.017453292519943295;
  for (size_t c = 0; c < footprint.Contours(); c++)
    AddSkillionRoofHelper(footprint.ContourByIndex(c), a, top, bottom, wall, roof, h, true);
  return true;
}

void TBuildingBuilder::AddSkillionRoofHelper(const ContourView& contour, double angle, float top, float bottom,
                                             Color wall, Color roof, float h, bool addWalls) {
  const size_t n = contour.Points();
  if (n <= 2) return;
  const double cs = std::cos(angle);
  const double sn = std::sin(angle);
  double ymin = HUGE_VAL;
  double ymax = -HUGE_VAL;
  for (size_t i = 0; i < n; i++) {
    const OutlinePoint p = contour.Point(i);
    // The distance of the point along the downhill direction. Angle 0 points along positive y and
    // growing angles turn towards positive x.
    const double y = p.x * sn + p.y * cs;
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  }
  const double k = ymax - ymin;
  m_heights.resize(n);
  Point3<double> normal(0, 0, 1);
  if (k > 0) {
    for (size_t i = 0; i < n; i++) {
      const OutlinePoint p = contour.Point(i);
      // Falls evenly from top at the uphill end to top - h at the downhill end. With top 50, h 20
      // and an extent from 0 to 100, a point at 25 gets height 45.
      m_heights[i] = static_cast<float>(top - (p.x * sn + p.y * cs - ymin) / k * h);
    }
    // The slope's normal (0, h, K) in the turned frame, turned back.
    const double nx = h * sn, ny = h * cs, nz = k;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    normal = Point3<double>(nx / length, ny / length, nz / length);
  } else {
    // No extent across the slope: a flat roof.
    std::fill(m_heights.begin(), m_heights.end(), top);
  }
  // A height for each point, in the order of the contour's points, so m_heights must be filled for
  // all n of them in both branches above.
  const size_t added = m_adder.AddPolygon(contour, m_heights.data(), true);
  AddColor(roof, normal, added);
  for (size_t i = 0; i < n; i++) {
    const size_t previous = i == 0 ? n - 1 : i - 1;
    const float z = m_heights[i];
    const float zp = m_heights[previous];
    // For the halves of a split roof addWalls is false, and an edge whose two ends are both at the
    // top gets no wall. That is the ridge where the halves meet; a wall there would stand inside
    // the building.
    if (addWalls || top - z >= 0.01f || top - zp >= 0.01f) {
      AddRect(BuildingAt(contour.Point(i), z), BuildingAt(contour.Point(previous), zp),
              BuildingAt(contour.Point(i), bottom), BuildingAt(contour.Point(previous), bottom), wall);
    }
  }
}

bool TBuildingBuilder::AddGabledOrHippedRoof(const MPath& footprint, const MapObject& object, float top, float bottom,
                                             Color wall, Color roof, float h, bool hipped, bool& wallsDone) {
  wallsDone = false;
  // A footprint with holes or several parts has no single ridge; it is refused and gets the flat
  // roof.
  if (footprint.Contours() != 1) return false;
  const ContourView contour = footprint.ContourByIndex(0);
  const size_t n = contour.Points();
  // A fifth point equal to the first merely closes the contour, so it still counts as four
  // corners.
  const bool fourCorners = n == 4 || (n == 5 && contour.Point(4).ToPoint() == contour.Point(0).ToPoint());
  if (!fourCorners) {
    if (n < 3) return false;
    // The general case builds walls with its sloping halves, so AddBuilding must not add them
    // again.
    wallsDone = AddComplexGabledOrHippedRoof(contour, object, top, bottom, wall, roof, h);
    return wallsDone;
  }
  const float e = top - h;
  TBuildingPoint p[4];
  for (int i = 0; i < 4; i++) p[i] = BuildingAt(contour.Point(i), e);
  const double s01 = std::hypot(double(p[1].x) - p[0].x, double(p[1].y) - p[0].y);
  const double s12 = std::hypot(double(p[2].x) - p[1].x, double(p[2].y) - p[1].y);
  const bool across = object.StringAttributes().Attribute(BuildingRoofOrientationKey()).CompareExact("across") == 0;
  // Chooses which edge becomes a to b, the end below the ridge's start. With edges of 10 and 30
  // the ends stand over the edges of 10 and the ridge runs along the 30; "across" swaps this.
  const int o = across != (s01 < s12) ? 0 : 1;
  const TBuildingPoint a = p[o], b = p[(o + 1) % 4], c = p[(o + 2) % 4], d = p[(o + 3) % 4];
  TBuildingPoint r2((a.x + b.x) / 2, (a.y + b.y) / 2, top);
  TBuildingPoint r1((c.x + d.x) / 2, (c.y + d.y) / 2, top);
  // Each end of the ridge moves inwards by half the shorter side. On a footprint of 10 by 30 that
  // is 5, leaving a ridge of 20; on a square the two ends meet in the middle, as in a pyramid.
  if (hipped) {
    const double ux = double(r1.x) - r2.x, uy = double(r1.y) - r2.y;
    const double length = std::hypot(ux, uy);
    if (length > 0) {
      const double k = std::min(s01, s12) / 2;
      const double mx = ux / length * k, my = uy / length * k;
      r2 = TBuildingPoint(static_cast<float>(r2.x + mx), static_cast<float>(r2.y + my), top);
      r1 = TBuildingPoint(static_cast<float>(r1.x - mx), static_cast<float>(r1.y - my), top);
    }
  }
  // The corners keep the contour's anticlockwise order, so all four faces look outwards. wallsDone
  // stays false, and AddBuilding adds the walls up to the eaves.
  AddTriangle(a, b, r2, wall);
  AddRect(r1, r2, c, b, roof);
  AddTriangle(c, d, r1, wall);
  AddRect(r2, r1, a, d, roof);
  return true;
}

bool TBuildingBuilder::AddComplexGabledOrHippedRoof(const ContourView& contour, const MapObject& object, float top,
                                                    float bottom, Color wall, Color roof, float h) {
  const size_t n = contour.Points();
  if (n <= 2) return false;
  PointFP centre;
  PointFP v;
  contour.GetPrincipalAxis(centre, v);
  // A quarter turn of the axis makes the ridge run crosswise.
  if (object.StringAttributes().Attribute(BuildingRoofOrientationKey()).CompareExact("across") == 0)
    v = PointFP(-v.y, v.x);
  const Rect box = contour.CBox();
  // Edges of at least a quarter of the longer box side count as long. They are preferred for the
  // ridge, so a short corner cut does not set its direction just because it lines up better.
  const double j = 0.25 * std::max(double(box.maxX) - box.minX, double(box.maxY) - box.minY);
  PointFP bestLong(0, 0), bestAny(0, 0);
  double scoreLong = 0, scoreAny = -1;
  bool anyLong = false;
  for (size_t i = 0; i < n; i++) {
    const OutlinePoint from = contour.Point(i == 0 ? n - 1 : i - 1);
    const OutlinePoint to = contour.Point(i);
    const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
    if (dx == 0 || dy == 0) continue;
    const double length = std::hypot(dx, dy);
    const PointFP e(dx / length, dy / length);
    // The size of the cosine between edge and axis: 1 when parallel, 0 when square to each other.
    // The sign is dropped because an edge may be walked either way.
    const double score = std::fabs(e.x * v.x + e.y * v.y);
    if (score > scoreAny) {
      scoreAny = score;
      bestAny = e;
    }
    if (length >= j && (!anyLong || score > scoreLong)) {
      scoreLong = score;
      bestLong = e;
      anyLong = true;
    }
  }
  PointFP f = anyLong && scoreLong > 0 ? bestLong : bestAny;
  // A footprint whose edges all run along the axes gives no direction; the
  // ridge then follows the principal axis, as on a four-corner roof (a
  // split along no direction would leave both halves falling one way, with
  // an open step between them).
  if (f.x == 0 && f.y == 0) f = v;
  m_pieces.Clear();
  // The first pieces, as many as the returned number, take the left slope and the rest the right
  // one.
  const size_t left = contour.AppendSplitContour(m_pieces, centre, f);
  const bool none = f.x == 0 && f.y == 0;
  // Each half falls away from the ridge at right angles. For a ridge along (1, 0) the left angle
  // is 0, downhill towards positive y, and the right one is half a turn, towards negative y. The
  // split line is then uphill on both sides.
  const double leftAngle = none ? 0 : std::atan2(-f.y, f.x);
  const double rightAngle = none ? 0 : std::atan2(f.y, -f.x);
  // The pieces are copied: the helper reuses the builder's scratch.
  const Outline pieces = m_pieces;
  for (size_t i = 0; i < pieces.Contours(); i++) {
    AddSkillionRoofHelper(pieces.ContourByIndex(i), i < left ? leftAngle : rightAngle, top, bottom, wall, roof, h,
                          false);
  }
  return true;
}

bool TBuildingBuilder::AddPyramidalRoof(const MPath& footprint, float top, Color roof, float h) {
  for (size_t c = 0; c < footprint.Contours(); c++) {
    const ContourView contour = footprint.ContourByIndex(c);
    const size_t n = contour.Points();
    if (n < 2) continue;
    // Each contour gets its own apex, at its centre of gravity and at full height; every edge
    // forms one triangle with it, from the eaves upwards.
    const PointFP g = contour.CenterOfGravity();
    const TBuildingPoint apex(static_cast<float>(g.x), static_cast<float>(g.y), top);
    for (size_t i = 0; i < n; i++) {
      AddTriangle(BuildingAt(contour.Point(i == 0 ? n - 1 : i - 1), top - h), BuildingAt(contour.Point(i), top - h),
                  apex, roof);
    }
  }
  return true;
}

bool TBuildingBuilder::AddDome(const MPath& footprint, float top, Color roof, float h) {
  // One ring for every three metres of roof height, at least 8 and at most 64: 30 metres give 10
  // rings, 12 metres still 8. The value is limited before the cast, as a double too large for an
  // int has no defined result, and one that is not finite gives 8.
  const double metres = h / m_unitsPerMetre / 3;
  const int rings =
      std::clamp(std::isfinite(metres) ? static_cast<int>(std::min(metres, 1e6)) : 8, 8, KBuildingMaxDomeRings);
  const float base = top - h;
  for (size_t c = 0; c < footprint.Contours(); c++) {
    const ContourView contour = footprint.ContourByIndex(c);
    const size_t n = contour.Points();
    if (n < 2) continue;
    const PointFP g = contour.CenterOfGravity();
    // One ring more than there are bands, because ring 0 is the footprint itself at the eaves.
    m_rings.resize(n * static_cast<size_t>(rings + 1));
    for (int i = 0; i <= rings; i++) {
      // A quarter circle from the eaves to the apex. Halfway, at 45 degrees, points have moved
      // about 29% of the way to the centre and risen about 71% of h, so the dome is steep at the
      // edge and flat on top.
      const double t = i * (M_PI / 2) / rings;
      const double move = 1 - std::cos(t);
      const float z = static_cast<float>(h * std::sin(t)) + base;
      for (size_t k = 0; k < n; k++) {
        const OutlinePoint p = contour.Point(k);
        m_rings[i * n + k] = TBuildingPoint(static_cast<float>(p.x + (g.x - p.x) * move),
                                            static_cast<float>(p.y + (g.y - p.y) * move), i == 0 ? base : z);
      }
    }
    const TBuildingPoint apex(static_cast<float>(g.x), static_cast<float>(g.y), top);
    for (int i = 1; i <= rings; i++) {
      for (size_t k = 0; k < n; k++) {
        const size_t previous = k == 0 ? n - 1 : k - 1;
        // The last band closes on the apex itself, so it needs one triangle for each edge instead
        // of a rectangle whose upper side would have no length.
        if (i == rings) {
          AddTriangle(m_rings[(i - 1) * n + k], apex, m_rings[(i - 1) * n + previous], roof);
        } else {
          AddRect(m_rings[i * n + k], m_rings[i * n + previous], m_rings[(i - 1) * n + k],
                  m_rings[(i - 1) * n + previous], roof);
        }
      }
    }
  }
  return true;
}

// The attribute parsed as a whole colour, mixed half with white and blended
// with the building colour; false when absent, not a colour or 0.
bool BuildingAttributeColor(const MapObject& object, const String& key, Color blend, Color& result) {
  const Text text = object.StringAttributes().Attribute(key);
  if (text.Length() == 0) return false;
  Color c;
  // The colour has to use up the whole text. On every refusal the result keeps what the caller put
  // in, and Build relies on that for its default colours.
  if (c.Set(text) != text.Length() || c.Value() == 0) return false;
  c.Blend(KBuildingWhite, 128);
  c.Blend(blend);
  result = c;
  return true;
}

}  // namespace

TVertexRange CPolyhedronDrawGroup::Build(TTileVertexData& v, const TVectorObjectGroup& group, double unitsPerMetre,
                                         double northAzimuth, Color buildingColor) {
  TVertexRange range;
  range.first = v.polyhedronPositions.size() / 3;
  const Color c0 = BuildingOpaque(group.style.color);
  TBuildingBuilder builder(v, northAzimuth, unitsPerMetre);
  // Kept outside the loop so that buildings needing a turn reuse it. Its content is valid until
  // the next such building, and AddBuilding is done with it by then.
  Outline turned;
  if (group.objects) {
    for (uint32_t i = group.first; i < group.end && i < group.objects->size(); i++) {
      const MapObject& object = *(*group.objects)[i];
      if (object.UserData() == 2) continue;
      const double top = object.Top() * unitsPerMetre;
      const double bottom = object.Bottom() * unitsPerMetre;
      const double roofHeight = object.DimensionAttribute(BuildingRoofHeightKey()) * unitsPerMetre;
      // Heights that are not numbers, or beyond what a float holds, give
      // no building.
      if (!std::isfinite(top) || !std::isfinite(bottom) || !std::isfinite(roofHeight)) continue;
      // Well below the float limit of about 3.4e38, which leaves room for the sums and differences
      // made with these heights.
      if (std::fabs(top) > 1e30 || std::fabs(bottom) > 1e30 || std::fabs(roofHeight) > 1e30) continue;
      Color wall = c0;
      Color roof = c0;
      // The building's colour also serves as the roof's unless the next line finds a roof colour
      // of its own. With neither attribute both stay at the group's colour.
      if (BuildingAttributeColor(object, BuildingColorKey(), buildingColor, wall)) roof = wall;
      BuildingAttributeColor(object, BuildingRoofColorKey(), buildingColor, roof);
      const Text shape = object.StringAttributes().Attribute(BuildingRoofShapeKey());
      const MPath* footprint = &object;
      if (BuildingNeedsTurning(object)) {
        BuildingTurn(turned, object);
        footprint = &turned;
      }
      // The object goes along with the footprint because the roofs read their direction and
      // orientation from its attributes, which a turned outline does not carry.
      builder.AddBuilding(*footprint, object, static_cast<float>(top), static_cast<float>(bottom), wall, roof,
                          static_cast<float>(roofHeight), shape);
    }
  }
  range.count = v.polyhedronPositions.size() / 3 - range.first;
  return range;
}

CPolyhedronDrawGroup::CPolyhedronDrawGroup(COpenGLESVectorTileDrawData& d, std::shared_ptr<CPolygonShader> s,
                                           const TVectorObjectGroup& group, double upm, Color buildingColor)
    : CDrawGroup(d, group), shader(std::move(s)), unitsPerMetre(upm) {
  // The north azimuth is read from the tile's data here, so it has to be set before the group is
  // created; skillion roofs are turned by it.
  range = Build(*d.vertexData, group, upm, d.northAzimuth, buildingColor);
}

}  // namespace VeldspireCore
