// Line and dashed-line geometry: every segment becomes a quad twice as wide
// as the line. Solid lines carry codes from which the shader measures the
// distance to the centre line (so a round cap or join is one more
// triangle); dashed lines carry the distance along the line.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "draw/veldspire_map_object_cache.h"
#include "geometry/veldspire_contour.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

using TLinePointF = Point2<float>;

// Stores x then y as tile integers, two entries a vertex, which is why vertex counts elsewhere are
// the list size divided by 2.
void LineGeometryPush(std::vector<int16_t>& positions, const TLinePointF& p) {
  positions.push_back(TileVertexCoordinate(p.x));
  positions.push_back(TileVertexCoordinate(p.y));
}

// Writes triangles into room made beforehand in the line lists.
struct TLineWriter {
  // Moving cursors: a vertex advances position by two and code by one. Nothing checks the end, so
  // the lists must already be sized for exactly the triangles written, and must not be resized
  // while a writer is in use.
  int16_t* position;
  int8_t* code;
  void Vertex(const TLinePointF& p, int8_t c) {
    *position++ = TileVertexCoordinate(p.x);
    *position++ = TileVertexCoordinate(p.y);
    *code++ = c;
  }
  void Triangle(const TLinePointF& a, int8_t ca, const TLinePointF& b, int8_t cb, const TLinePointF& c, int8_t cc) {
    Vertex(a, ca);
    Vertex(b, cb);
    Vertex(c, cc);
  }
};

// Adds six coordinates and three distances together, so that the two dashed lists stay in step,
// one distance a vertex.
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
  // The test avoids a division by zero. With a equal to b the quad has no area, but cap triangles
  // built from these fixed vectors still have some, so a dot with round ends stays visible.
  if (length > 0) {
    // For a = (0, 0), b = (3, 4) and G = 10 the length is 5, n is (-8, 6) and f is (6, 8).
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
  // The contour needs at least one point, since n - 1 is unsigned and would wrap. Both callers
  // skip contours of fewer than two points first.
  const size_t n = contour.Points();
  const bool open = !contour.Closed();
  // A closed square given as 4 points has 3 + 1 segments. Given as 5 points, with the first
  // repeated at the end, it has 4 + 0, so no segment of zero length is added.
  const bool closing = !open && !(contour.Point(n - 1).ToPoint() == contour.Point(0).ToPoint());
  const size_t count = (n - 1) + (closing ? 1 : 0);
  size_t index = 0;
  // The closing segment comes first and takes index 0, so a dash pattern on such a contour starts
  // at its last point, not at its first.
  if (closing) segment(LineGeometryPoint(contour, n - 1), LineGeometryPoint(contour, 0), index++, count);
  for (size_t i = 0; i + 1 < n; i++)
    segment(LineGeometryPoint(contour, i), LineGeometryPoint(contour, i + 1), index++, count);
  return open;
}

}  // namespace

int16_t TileVertexCoordinate(double value) noexcept {
  // Only NaN differs from itself. It must be caught here because it passes both range tests below,
  // and converting it to an integer is undefined.
  if (!(value == value)) return 0;
  if (value >= 32767.0) return 32767;
  if (value <= -32768.0) return -32768;
  // The value is in range by now, so the cast is defined. It cuts towards zero: 12.9 gives 12 and
  // -12.9 gives -12.
  return static_cast<int16_t>(value);
}

// ---- solid lines ----

void CLineDrawGroup::AddLine(TTileVertexData& v, const MPath& path, double g, bool roundEnds) {
  for (size_t c = 0; c < path.Contours(); c++) {
    const ContourView contour = path.ContourByIndex(c);
    const size_t n = contour.Points();
    // Fewer than two points make no segment, and an empty contour would make n - 1 wrap below.
    if (n < 2) continue;
    const bool open = !contour.Closed();
    // This must stay the same rule as in LineGeometrySegments: the room is counted from it, and
    // the writer fills whatever segments that function reports.
    const bool closing = !open && !(contour.Point(n - 1).ToPoint() == contour.Point(0).ToPoint());
    const size_t segments = (n - 1) + (closing ? 1 : 0);
    // Two triangles a segment, an end (or join) triangle after each but the
    // last of an open contour, and the caps of an open one with round ends.
    const size_t triangles = segments * 3 - (open ? 1 : 0) + (open && roundEnds ? 2 : 0);
    // There is one code a vertex, so this is also the index of the first new vertex, and its
    // position starts at first * 2. An open line of 3 points with round ends has 2 segments and 2
    // * 3 - 1 + 2 = 7 triangles: 42 coordinates and 21 codes.
    const size_t first = v.lineUvCodes.size();
    v.linePositions.resize(v.linePositions.size() + triangles * 6);
    v.lineUvCodes.resize(first + triangles * 3);
    // The pointers are taken after both resizes, because growing a vector may move its storage.
    TLineWriter w{v.linePositions.data() + first * 2, v.lineUvCodes.data() + first};
    LineGeometrySegments(contour, [&](const TLinePointF& a, const TLinePointF& b, size_t index, size_t count) {
      TLinePointF n;
      TLinePointF f;
      float length = 0;
      LineGeometryVectors(a, b, g, n, f, length);
      const TLinePointF an = a + n;
      const TLinePointF as = a - n;
      const TLinePointF bn = b + n;
      const TLinePointF bs = b - n;
      // The two triangles share the diagonal from an to bs. The left edge carries KUvTop and the
      // right edge KUvBottom along the whole segment, so the code changes only across the line.
      w.Triangle(an, KUvTop, as, KUvBottom, bs, KUvBottom);
      w.Triangle(an, KUvTop, bs, KUvBottom, bn, KUvTop);
      // The start cap has its tip G behind a. Closed contours have no ends and get a join at every
      // point instead.
      if (open && index == 0 && roundEnds) w.Triangle(as, KUvLeft, an, KUvRight, a - f, KUvTop);
      const bool last = open && index + 1 == count;
      // The same triangle, with its tip G beyond b, serves as a join between segments and as the
      // end cap of the last one. Its count must match the one used for the resize above.
      if (!last || roundEnds) w.Triangle(bn, KUvLeft, bs, KUvRight, b + f, KUvTop);
    });
  }
}

namespace {

// Joins line pieces that share end points, as they arrive. The pieces are
// ranges of one point list; a joined polyline is a chain of pieces, each
// walked forwards or backwards, so that joining never moves points.
class TLineJoiner {
 public:
  // Callers append the points of a piece here first and then call AddPiece with the size the list
  // had before.
  std::vector<Point> points;

  void Clear() {
    points.clear();
    m_pieces.clear();
  }
  // The piece runs from begin up to the present end of the list, so it must be added before points
  // of the next one are appended. An empty range is allowed and keeps its index.
  void AddPiece(size_t begin) {
    m_pieces.push_back(TPiece{static_cast<uint32_t>(begin), static_cast<uint32_t>(points.size()), -1, false});
  }

  // Takes the pieces in order and looks up both ends of each in a hash table from end point to
  // chain. A match is merged with the turn or order it needs, and the chain's final ends are then
  // entered for later pieces. Pieces A-B and C-B meet at their last points, so the second is
  // reversed and the result is A-B-C.
  void Join() {
    const size_t count = m_pieces.size();
    m_chains.assign(count, TChain());
    // Three pieces give 32 slots, the first power of two not below 24. A piece fills at most two
    // slots, so at least three quarters stay KEmpty and every probe comes to an end.
    size_t capacity = 16;
    while (capacity < count * 8) capacity *= 2;
    m_slots.assign(capacity, TSlot{0, KEmpty});
    m_mask = capacity - 1;
    for (size_t p = 0; p < count; p++) {
      // An empty piece has no end points to read. Its chain keeps head -1, and ForEach passes over
      // it.
      if (m_pieces[p].begin == m_pieces[p].end) continue;
      m_chains[p] = TChain{static_cast<int32_t>(p), static_cast<int32_t>(p)};
      int32_t r = static_cast<int32_t>(p);
      // A piece can connect one chain at each end, hence two rounds. The ends of r are not in the
      // table during this, so a lookup cannot return r itself.
      for (int step = 0; step < 2; step++) {
        int32_t q = Find(First(r));
        if (q < 0) q = Find(Last(r));
        if (q < 0) break;
        // Both ends of q leave the table: one becomes an inner point, and the other is entered
        // again once the merged chain is final.
        Erase(First(q), q);
        Erase(Last(q), q);
        if (Last(q) == First(r)) {
          Append(q, r);
        } else if (Last(q) == Last(r)) {
          Reverse(r);
          Append(q, r);
        } else if (First(q) == Last(r)) {
          Append(r, q);
          // The merged chain was built under r but is kept under q, so its entry is copied before
          // r is emptied.
          m_chains[q] = m_chains[r];
        } else {
          Reverse(r);
          Append(r, q);
          m_chains[q] = m_chains[r];
        }
        m_chains[r] = TChain();
        r = q;
      }
      // Where three or more lines meet, the entry passes to the chain stored last. An earlier
      // chain ending there can no longer be found through that point.
      Assign(First(r), r);
      Assign(Last(r), r);
    }
  }

  // Calls f with every joined polyline, in the order of arrival of its
  // first piece.
  template <typename F>
  void ForEach(std::vector<Point>& scratch, F&& f) const {
    for (const TChain& chain : m_chains) {
      if (chain.head < 0) continue;
      scratch.clear();
      for (int32_t i = chain.head; i >= 0; i = m_pieces[size_t(i)].next) {
        const TPiece& piece = m_pieces[size_t(i)];
        // A later piece starts at the point where the one before it ended, so that point is
        // dropped: A-B and B-C give A, B, C.
        const size_t skip = i == chain.head ? 0 : 1;
        if (piece.flip) {
          // For a flipped piece of 3 points with skip 1, k takes 1 and then 0. Point 2, the shared
          // one when walking backwards, is left out.
          for (size_t k = piece.end - piece.begin - skip; k-- > 0;) scratch.push_back(points[piece.begin + k]);
        } else {
          for (size_t k = skip; k < piece.end - piece.begin; k++) scratch.push_back(points[piece.begin + k]);
        }
      }
      // The scratch list is refilled for the next chain, so f must copy whatever it wants to keep.
      f(scratch);
    }
  }

 private:
  struct TPiece {
    // A half-open range of indices into points.
    uint32_t begin, end;
    int32_t next;
    bool flip;
  };
  struct TChain {
    // Indices of the first and last piece. A head of -1 marks an index without a chain, either
    // from an empty piece or because the chain was merged into another.
    int32_t head = -1, tail = -1;
  };
  struct TSlot {
    uint64_t key;
    // The index of the chain that ends at the key's point, or one of the two negative marks below.
    int32_t value;
  };
  static constexpr int32_t KEmpty = -1;
  // Kept apart from KEmpty because a probe stops at KEmpty: emptying a slot outright would hide
  // keys stored further along the same run.
  static constexpr int32_t KErased = -2;

  // A flipped piece is walked from its end, so its first point is the last one of its range. Last
  // mirrors this.
  Point First(int32_t chain) const {
    const TPiece& p = m_pieces[size_t(m_chains[size_t(chain)].head)];
    return p.flip ? points[p.end - 1] : points[p.begin];
  }
  Point Last(int32_t chain) const {
    const TPiece& p = m_pieces[size_t(m_chains[size_t(chain)].tail)];
    return p.flip ? points[p.begin] : points[p.end - 1];
  }
  // Chain b follows chain a; a takes the whole.
  void Append(int32_t a, int32_t b) {
    m_pieces[size_t(m_chains[size_t(a)].tail)].next = m_chains[size_t(b)].head;
    m_chains[size_t(a)].tail = m_chains[size_t(b)].tail;
  }
  // Turns the links round and toggles each flip, so the work depends on the number of pieces and
  // not of points. A chain 0, 1, 2 becomes 2, 1, 0.
  void Reverse(int32_t chain) {
    TChain& c = m_chains[size_t(chain)];
    int32_t previous = -1;
    for (int32_t i = c.head; i >= 0;) {
      TPiece& piece = m_pieces[size_t(i)];
      const int32_t next = piece.next;
      piece.next = previous;
      piece.flip = !piece.flip;
      previous = i;
      i = next;
    }
    std::swap(c.head, c.tail);
  }

  // The casts through uint32_t keep a negative y in the low half: -1 becomes 0xFFFFFFFF there and
  // does not spread into the bits of x.
  static uint64_t Key(const Point& p) { return (uint64_t(uint32_t(p.x)) << 32) | uint32_t(p.y); }
  size_t Slot(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & m_mask; }
  // Probes slot by slot, wrapping at the mask. Erased slots are stepped over, and the first empty
  // one proves the key absent.
  int32_t Find(const Point& p) const {
    const uint64_t key = Key(p);
    for (size_t i = Slot(key);; i = (i + 1) & m_mask) {
      const TSlot& slot = m_slots[i];
      if (slot.value == KEmpty) return -1;
      if (slot.value >= 0 && slot.key == key) return slot.value;
    }
  }
  void Erase(const Point& p, int32_t owner) {
    const uint64_t key = Key(p);
    for (size_t i = Slot(key);; i = (i + 1) & m_mask) {
      TSlot& slot = m_slots[i];
      if (slot.value == KEmpty) return;
      if (slot.value >= 0 && slot.key == key) {
        // Another chain ending at the same point may have taken over the slot, and its entry must
        // survive.
        if (slot.value == owner) slot.value = KErased;
        return;
      }
    }
  }
  void Assign(const Point& p, int32_t value) {
    const uint64_t key = Key(p);
    // The first erased slot is remembered, but the probe runs on to an empty one, since the key
    // may still be live further along. This keeps at most one live slot a key.
    size_t free = SIZE_MAX;
    for (size_t i = Slot(key);; i = (i + 1) & m_mask) {
      TSlot& slot = m_slots[i];
      if (slot.value >= 0 && slot.key == key) {
        slot.value = value;
        return;
      }
      if (slot.value == KErased && free == SIZE_MAX) free = i;
      if (slot.value == KEmpty) {
        m_slots[free == SIZE_MAX ? i : free] = TSlot{key, value};
        return;
      }
    }
  }

  std::vector<TPiece> m_pieces;
  std::vector<TChain> m_chains;
  std::vector<TSlot> m_slots;
  size_t m_mask = 0;
};

}  // namespace

// Replaces the list with the joined lines. Empty lines disappear, while a line of one point that
// meets no other is kept.
void CLineDrawGroup::JoinPolylines(std::vector<std::vector<Point>>& polylines) {
  TLineJoiner joiner;
  for (const std::vector<Point>& line : polylines) {
    const size_t begin = joiner.points.size();
    joiner.points.insert(joiner.points.end(), line.begin(), line.end());
    joiner.AddPiece(begin);
  }
  joiner.Join();
  std::vector<std::vector<Point>> joined;
  std::vector<Point> scratch;
  joiner.ForEach(scratch, [&joined](const std::vector<Point>& line) { joined.push_back(line); });
  polylines = std::move(joined);
}

CLineDrawGroup::TGeometry CLineDrawGroup::Build(TTileVertexData& v, const TVectorObjectGroup& group,
                                                double unitsPerPixel, double pixelSize, TVectorObjectStyle& style) {
  TGeometry geometry;
  // The caller's style receives a copy, which is then changed to match what is drawn; the group's
  // own style stays as it was.
  style = group.style;
  // The range counts vertices, not coordinates, in a list that may already hold earlier geometry.
  geometry.range.first = v.linePositions.size() / 2;
  geometry.roundEnds = style.roundEnds == 1;
  // For polygons the line drawn is the border, so border colour and width become those of the
  // line, and the line itself has no border.
  if (group.kind == TVectorObjectGroup::KPolygons) {
    style.color = style.borderColor;
    style.width = style.borderWidth;
    style.borderWidth = 0;
    geometry.areaBorder = true;
  }
  if (style.flags & TVectorObjectStyle::KBeforeLines) geometry.areaBorder = true;
  // The floor of 1 keeps the offset at a whole tile unit, since coordinates are cut to integers:
  // width 4 at 0.2 units a pixel gives 0.8, raised to 1.
  geometry.halfWidth = std::max(style.width * unitsPerPixel, 1.0);
  if (style.width * pixelSize <= 1) geometry.roundEnds = false;

  TLineJoiner joiner;
  if (group.objects) {
    for (uint32_t i = group.first; i < group.end && i < group.objects->size(); i++) {
      const MapObject& object = *(*group.objects)[i];
      const UserData user = object.UserData();
      if (user == 1) continue;
      if (object.Type() == MapObjectType::Polygon) {
        // Polygon contours are written at once and never joined, so their vertices come before
        // those of all the lines in the range.
        if (user != 2) AddLine(v, object, geometry.halfWidth, geometry.roundEnds);
        continue;
      }
      for (size_t c = 0; c < object.Contours(); c++) {
        const ContourView contour = object.ContourByIndex(c);
        const size_t begin = joiner.points.size();
        // Only the points are taken over. Whether the contour was closed is not, and the joined
        // result is drawn as open below.
        for (size_t k = 0; k < contour.Points(); k++) joiner.points.push_back(contour.Point(k).ToPoint());
        joiner.AddPiece(begin);
      }
    }
  }
  joiner.Join();
  std::vector<Point> line;
  joiner.ForEach(line, [&](const std::vector<Point>& joined) {
    // The view refers to the joiner's scratch list, which is enough because AddLine finishes with
    // it inside this call.
    if (joined.size() >= 2)
      AddLine(v, ContourView(joined.data(), joined.size(), false), geometry.halfWidth, geometry.roundEnds);
  });
  geometry.range.count = v.linePositions.size() / 2 - geometry.range.first;
  return geometry;
}

CLineDrawGroup::CLineDrawGroup(COpenGLESVectorTileDrawData& d, std::shared_ptr<CLineShader> s,
                               const TVectorObjectGroup& group, double unitsPerPixel, double pixelSize)
    : CDrawGroup(d, group), shader(std::move(s)) {
  geometry = Build(*d.vertexData, group, unitsPerPixel, pixelSize, style);
}

// ---- dashed lines ----

void CDashedLineDrawGroup::AddContour(TTileVertexData& v, const ContourView& contour, double g, double startDistance) {
  if (contour.Points() < 2) return;
  double s = startDistance;
  LineGeometrySegments(contour, [&](const TLinePointF& a, const TLinePointF& b, size_t, size_t) {
    TLinePointF n;
    TLinePointF f;
    float length = 0;
    LineGeometryVectors(a, b, g, n, f, length);
    // Distance is counted in units of g: with g = 2 a segment of length 10 adds 5. The sum is kept
    // in double and narrowed only for the vertices, so rounding does not build up along a long
    // line.
    const double s1 = s + length / g;
    const float d0 = static_cast<float>(s);
    const float d1 = static_cast<float>(s1);
    // The right side gets the negated distance. From a start of 3 with a step of 5, the left edge
    // runs from 3 to 8 and the right edge from -3 to -8.
    DashedGeometryTriangle(v, a + n, d0, a - n, -d0, b - n, -d1);
    DashedGeometryTriangle(v, a + n, d0, b - n, -d1, b + n, d1);
    s = s1;
  });
}

void CDashedLineDrawGroup::AddLine(TTileVertexData& v, const MPath& path, double g, double startDistance) {
  for (size_t c = 0; c < path.Contours(); c++) AddContour(v, path.ContourByIndex(c), g, startDistance);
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
    geometry.areaBorder = true;
  }
  // The floor also keeps the divisor of pixelsToG and of the distances in AddContour above zero.
  geometry.halfWidth = std::max(style.width * unitsPerPixel, 1.0);
  // The shader measures the pattern in line widths; a start one period in
  // keeps the distance positive, so that its sign tells the sides apart.
  const double period = style.width > 0 ? dashTotal / style.width : dashTotal;
  // Style pixels of the cut-off part of a line to units of G.
  const double pixelsToG = unitsPerPixel / geometry.halfWidth;
  const CLineStartDistances* starts = group.lineStarts && !group.lineStarts->Empty() ? group.lineStarts : nullptr;
  if (group.objects) {
    for (uint32_t i = group.first; i < group.end && i < group.objects->size(); i++) {
      const MapObject& object = *(*group.objects)[i];
      const UserData user = object.UserData();
      if (user == 1 || (object.Type() == MapObjectType::Polygon && user == 2)) continue;
      // Contours stay separate here, unlike solid lines, because a start distance is looked up by
      // object and contour index.
      for (size_t c = 0; c < object.Contours(); c++) {
        double start = period;
        // Dropping whole periods keeps the phase and the numbers small. With period 6, pixelsToG
        // 0.5 and distance 20, the offset is 10 mod 6 = 4 and the start 6 + 4 = 10. A period of 0
        // is excluded because fmod would give NaN.
        if (starts && period > 0) start += std::fmod(starts->Distance(i, c) * pixelsToG, period);
        AddContour(v, object.ContourByIndex(c), geometry.halfWidth, start);
      }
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
