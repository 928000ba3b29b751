/*
 * Thins a filled shape in place to a skeleton and turns the skeleton's longest route into a
 * polyline in the back transform's coordinates. CentralPath sets the order: pixels become 0 or
 * 255, the border is cleared, the straight band is measured, and only when that band is too short
 * do thinning, diagonal clean-up, tracing and smoothing follow. These steps share one pixel buffer
 * which tracing erases, so the band must be measured first. Tracing fills m_nodes, the reach
 * calculation completes their links, and the walk along them fills m_path. Steps that clear pixels
 * outside a thinning pass reset m_boundaryValid, so the next pass rebuilds its boundary list.
 */
#include "graphics/veldspire_medial_axis.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "base/veldspire_result.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

namespace {

// The pixel value that marks a pixel for deletion during thinning.
constexpr uint8_t KMarked = 254;
constexpr uint8_t KSet = 255;

// Neighbour offsets clockwise from the top: N, NE, E, SE, S, SW, W, NW.
constexpr int KDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int KDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// These indices are also the bit numbers in NeighborMask and in the thinning table, so the
// offsets, the enum and the mask must keep the same order.
enum : int { KN = 0, KNE = 1, KE = 2, KSE = 3, KS = 4, KSW = 5, KW = 6, KNW = 7 };

// For each set of set neighbours (bit k for neighbour k), whether a set
// pixel is deleted in the first and in the second step of a thinning pass:
// 2 to 6 set neighbours, one run of them, and the step's two products 0.
struct TThinningTable {
  uint8_t removable[256];
};

// Tries all 256 neighbour masks at compile time. For mask 7 (N, NE and E set) b is 3 and a is 1,
// and S is clear, so both products of step 0 hold and the pixel is removable.
constexpr TThinningTable MakeThinningTable(int step) {
  TThinningTable table{};
  for (unsigned mask = 0; mask < 256; mask++) {
    int b = 0;
    int a = 0;
    for (int k = 0; k < 8; k++) {
      b += (mask >> k) & 1;
      // The & 7 closes the circle, so a change from a clear NW to a set N counts as the start of a
      // run too.
      a += ((mask >> k) & 1) == 0 && ((mask >> ((k + 1) & 7)) & 1) != 0;
    }
    const bool n = mask & (1u << KN), e = mask & (1u << KE), s = mask & (1u << KS), w = mask & (1u << KW);
    const bool products = step == 0 ? !(n && e && s) && !(e && s && w) : !(n && e && w) && !(n && s && w);
    // At least 2 neighbours keeps the ends of lines from being eaten away, and exactly one run
    // keeps a pixel that joins two separate parts.
    table.removable[mask] = b >= 2 && b <= 6 && a == 1 && products;
  }
  return table;
}

constexpr TThinningTable KThinningTable[2] = {MakeThinningTable(0), MakeThinningTable(1)};

// Lets the context constructor check for a missing bitmap before it delegates, since a null
// pointer cannot be turned into the reference the other constructor takes.
BitmapView& BitmapOf(GraphicsContext& context) {
  Bitmap* bitmap = context.Bitmap();
  if (!bitmap) throw Result(KErrorInvalidArgument);
  return *bitmap;
}

// The unit vector from a to b; (1, 0) when they coincide.
PointFP UnitDirection(const OutlinePoint& a, const OutlinePoint& b) {
  // Converting to double before subtracting keeps points that lie far apart from overflowing an
  // integer difference.
  const double dx = double(b.x) - a.x;
  const double dy = double(b.y) - a.y;
  const double length = std::hypot(dx, dy);
  return length > 0 ? PointFP(dx / length, dy / length) : PointFP(1, 0);
}

}  // namespace

void TMedialAxisGenerator::Link::AppendPoint(const Point& point) {
  // Counted before any merging, so length stays the number of traced pixels even when a straight
  // run is stored as only two points.
  length++;
  if (!path) path = std::make_unique<Contour>();
  const std::vector<OutlinePoint>& points = path->PointVector();
  const size_t n = points.size();
  if (n >= 2) {
    const OutlinePoint& last = points[n - 1];
    const OutlinePoint& previous = points[n - 2];
    const int dx = last.x - previous.x;
    const int dy = last.y - previous.y;
    const int ex = point.x - last.x;
    const int ey = point.y - last.y;
    bool straight;
    if (ex == 0) {
      straight = dx == 0;
    } else if (ey == 0) {
      straight = dy == 0;
    } else {
      // Both divisors are non-zero here. A last segment of (3, 3) followed by a step of (1, 1)
      // gives 3 == 3 and is extended; a step of (1, -1) gives -3 against 3 and starts a new
      // segment.
      straight = dy / ey == dx / ex;
    }
    if (straight) {
      path->SetPoint(n - 1, OutlinePoint(point));
      return;
    }
  }
  path->AppendPoint(OutlinePoint(point));
}

TMedialAxisGenerator::TMedialAxisGenerator(BitmapView& bitmap, const AffineTransform& backTransform)
    : m_pixels(bitmap.Data()),
      m_stride(bitmap.RowBytes()),
      m_transform(backTransform),
      m_width(static_cast<int>(bitmap.Width())),
      m_height(static_cast<int>(bitmap.Height())) {
  // Null pixels are accepted only for an empty bitmap. A stride below the width, which includes a
  // negative one, is refused because rows would overlap or run backwards.
  if (bitmap.Type() != BitmapType::KMono8Bit || (!m_pixels && !bitmap.IsEmpty()) ||
      (!bitmap.IsEmpty() && m_stride < m_width)) {
    throw Result(KErrorInvalidArgument);
  }
  // An empty bitmap may still have one non-zero dimension; zeroing both keeps every pixel loop
  // from running.
  if (bitmap.IsEmpty()) m_width = m_height = 0;
}

TMedialAxisGenerator::TMedialAxisGenerator(GraphicsContext& context, const AffineTransform& backTransform)
    : TMedialAxisGenerator(BitmapOf(context), backTransform) {}

Contour TMedialAxisGenerator::CentralPath() {
  m_path.Clear();
  m_path.SetClosed(false);
  m_nodes.clear();
  m_bandKnown = false;
  // Coverage values become 255: the thinning marks pixels with 254, which an
  // anti-aliased edge may hold, and the corner test compares 0/255 sums.
  for (int y = 0; y < m_height; y++) {
    uint8_t* row = Row(y);
    for (int x = 0; x < m_width; x++) row[x] = row[x] ? KSet : 0;
  }
  // Must come before thinning and tracing, which read all eight neighbours of a set pixel without
  // checking bounds.
  ClearBitmapEdges();
  FindStraightBand();
  if (!GenerateStraightCenterPath(80)) {
    // A pass that returns true has deleted at least one pixel, so the loop ends.
    while (CellularAutomatonPass()) {
    }
    ThinDiagonals();
    TracePath();
    SmoothPath();
  }
  m_path.SetClosed(false);
  // The result is moved out, so callers must use the returned contour and not Path() afterwards.
  return std::move(m_path);
}

void TMedialAxisGenerator::ClearBitmapEdges() {
  m_boundaryValid = false;
  if (m_width <= 0 || m_height <= 0) return;
  // Clears the whole stride, so padding bytes behind the last column are zeroed as well.
  std::memset(Row(0), 0, static_cast<size_t>(m_stride));
  std::memset(Row(m_height - 1), 0, static_cast<size_t>(m_stride));
  for (int y = 1; y < m_height - 1; y++) {
    uint8_t* row = Row(y);
    row[0] = 0;
    row[m_width - 1] = 0;
  }
}

// Intersects the longest run of the middle row with the runs of the rows from 40 to 70 percent of
// the height. For a height of 40 the middle is row 19 and the others are rows 16 to 28.
void TMedialAxisGenerator::FindStraightBand() {
  m_bandKnown = true;
  m_bandStart = 0;
  m_bandLength = 0;
  const int w = m_width;
  const int h = m_height;
  const int middle = h / 2 - 1;
  if (2 * w < h || middle < 0) return;
  int s = 0;
  int length = 0;
  FindLongestPathOnLine(1, middle, w - 2, s, length);
  for (int i = 40 * h / 100; i <= 70 * h / 100; i++) {
    if (i == middle) continue;
    int rowStart = 0;
    int rowLength = 0;
    FindLongestPathOnLine(s, i, length, rowStart, rowLength);
    // Cuts the right end first, then the left. A band of 10 to 59 meeting a run of 20 to 49 gets
    // length 40, then start 20 and length 30. A row with no set pixel leaves a length below 1,
    // which GenerateStraightCenterPath rejects.
    if (rowStart + rowLength < s + length) length = rowStart + rowLength - s;
    if (rowStart > s) {
      length -= rowStart - s;
      s = rowStart;
    }
  }
  m_bandStart = s;
  m_bandLength = length;
}

// Succeeds when the band covers the given percentage of the width: at 80 percent a width of 200
// needs 160 pixels. On failure m_path is left untouched, which TracePath relies on.
bool TMedialAxisGenerator::GenerateStraightCenterPath(int percentage) {
  if (!m_bandKnown) FindStraightBand();
  const int w = m_width;
  const int h = m_height;
  if (2 * w < h || h / 2 - 1 < 0) return false;
  if (m_bandLength < 1 || m_bandLength < percentage * w / 100) return false;
  m_path.Clear();
  AppendPoint(m_path, Point(m_bandStart, h / 2 - 1));
  AppendPoint(m_path, Point(m_bandStart + m_bandLength - 1, h / 2 - 1));
  return true;
}

void TMedialAxisGenerator::FindLongestPathOnLine(int x, int y, int count, int& start, int& length) const {
  start = 0;
  length = 0;
  if (count < 1 || y < 0 || y >= m_height) return;
  const int first = x < 0 ? 0 : x;
  const int end = x + count > m_width ? m_width : x + count;
  const uint8_t* row = Row(y);
  int runStart = 0;
  int runLength = 0;
  for (int i = first; i < end; i++) {
    if (row[i]) {
      if (runLength == 0) runStart = i;
      runLength++;
      // The strict comparison keeps the first of several equally long runs. Over the values 0 1 1
      // 0 1 1 1 the result is start 4 and length 3.
      if (runLength > length) {
        start = runStart;
        length = runLength;
      }
    } else {
      runLength = 0;
    }
  }
}

// The pixel must not lie on the border, as nothing here checks that its neighbours exist.
int TMedialAxisGenerator::GetNeighbors(const Point& pixel, uint8_t values[8]) const {
  int count = 0;
  for (int k = 0; k < 8; k++) {
    values[k] = Row(pixel.y + KDy[k])[pixel.x + KDx[k]];
    count += values[k] != 0;
  }
  return count;
}

int TMedialAxisGenerator::Count01Sequences(const uint8_t values[8]) {
  int count = 0;
  for (int k = 0; k < 8; k++) count += values[k] == 0 && values[(k + 1) & 7] != 0;
  return count;
}

void TMedialAxisGenerator::CleanBitmap() {
  m_boundaryValid = false;
  for (int y = 0; y < m_height; y++) {
    uint8_t* row = Row(y);
    for (int x = 0; x < m_width; x++) {
      // Expects pixels already reduced to 0 or 255, since a coverage value of 254 would be erased
      // as if it were marked.
      if (row[x] == KMarked) row[x] = 0;
    }
  }
}

unsigned TMedialAxisGenerator::NeighborMask(const uint8_t* pixel) const noexcept {
  const uint8_t* above = pixel - m_stride;
  const uint8_t* below = pixel + m_stride;
  return unsigned(above[0] != 0) | unsigned(above[1] != 0) << 1 | unsigned(pixel[1] != 0) << 2 |
         unsigned(below[1] != 0) << 3 | unsigned(below[0] != 0) << 4 | unsigned(below[-1] != 0) << 5 |
         unsigned(pixel[-1] != 0) << 6 | unsigned(above[-1] != 0) << 7;
}

// Runs both thinning steps once and tells whether either deleted a pixel. The boundary list is
// carried over from pass to pass, so after the first pass the cost follows the outline and not the
// area.
bool TMedialAxisGenerator::CellularAutomatonPass() {
  if (m_width < 3 || m_height < 3) return false;
  // Only a set pixel with a clear neighbour can be deleted, so each step
  // looks only at the boundary: the set pixels beside a clear one, then the
  // boundary left by the previous step and the neighbours of the pixels it
  // deleted. Marked pixels count as set until the step ends, so the order in
  // which a step looks at its pixels does not matter.
  if (!m_boundaryValid) {
    m_boundary.clear();
    m_onBoundary.assign(static_cast<size_t>(m_width) * static_cast<size_t>(m_height), 0);
    for (int y = 1; y < m_height - 1; y++) {
      uint8_t* row = Row(y);
      for (int x = 1; x < m_width - 1; x++) {
        if (row[x] && NeighborMask(row + x) != 0xFF) {
          m_boundary.push_back(Point(x, y));
          m_onBoundary[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)] = 1;
        }
      }
    }
    m_boundaryValid = true;
  }
  bool marked = false;
  for (int step = 0; step < 2; step++) {
    const uint8_t* removable = KThinningTable[step].removable;
    m_marked.clear();
    for (const Point& p : m_boundary) {
      uint8_t* pixel = Row(p.y) + p.x;
      if (removable[NeighborMask(pixel)]) {
        *pixel = KMarked;
        m_marked.push_back(p);
      }
    }
    // A step that marks nothing leaves the boundary valid, and the other step must still get its
    // turn because its products differ.
    if (m_marked.empty()) continue;
    marked = true;
    for (const Point& p : m_marked) Row(p.y)[p.x] = 0;
    // The next boundary: what is left of this one, and the set neighbours
    // of the deleted pixels.
    size_t kept = 0;
    // Compacts the list in place; kept never gets ahead of the entry being read, so no unread
    // point is overwritten.
    for (const Point& p : m_boundary) {
      if (Row(p.y)[p.x]) {
        m_boundary[kept++] = p;
      } else {
        m_onBoundary[static_cast<size_t>(p.y) * static_cast<size_t>(m_width) + static_cast<size_t>(p.x)] = 0;
      }
    }
    m_boundary.resize(kept);
    for (const Point& p : m_marked) {
      for (int k = 0; k < 8; k++) {
        const int x = p.x + KDx[k];
        const int y = p.y + KDy[k];
        // Border pixels stay out of the list because NeighborMask would read outside the bitmap
        // for them.
        if (!IsInterior(x, y) || !Row(y)[x]) continue;
        uint8_t& flag = m_onBoundary[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
        // Two deleted pixels can share a neighbour; the flag keeps it from being listed twice.
        if (!flag) {
          flag = 1;
          m_boundary.push_back(Point(x, y));
        }
      }
    }
  }
  return marked;
}

// Removes the corner pixels of staircases, which tracing would otherwise take for branches. With N
// and E set and S, W and SW clear, the pixel goes, and N and E still touch diagonally.
void TMedialAxisGenerator::ThinDiagonals() {
  m_boundaryValid = false;
  for (int y = 1; y < m_height - 1; y++) {
    uint8_t* row = Row(y);
    for (int x = 1; x < m_width - 1; x++) {
      if (!row[x]) continue;
      uint8_t v[8];
      GetNeighbors(Point(x, y), v);
      // Relies on values of 0 or 255: a sum of 255 means exactly one of the two is set, while both
      // set give 510, as the addition is done in int.
      if (v[KN] + v[KS] != KSet || v[KE] + v[KW] != KSet) continue;
      // The diagonal on the side away from the two set orthogonal neighbours.
      const int opposite = v[KN] ? (v[KE] ? KSW : KSE) : (v[KE] ? KNW : KNE);
      if (v[opposite] == 0) row[x] = 0;
    }
  }
}

bool TMedialAxisGenerator::FindAndClearStartPoint(Point& point) {
  m_boundaryValid = false;
  for (int y = 1; y < m_height - 1; y++) {
    uint8_t* row = Row(y);
    for (int x = 1; x < m_width - 1; x++) {
      if (row[x]) {
        row[x] = 0;
        point = Point(x, y);
        return true;
      }
    }
  }
  return false;
}

// Finding a continuation also clears it, so no pixel is traced twice. The centre pixel is scanned
// too and must have been cleared by the caller.
int TMedialAxisGenerator::GetAndClearPathContinuations(const Point& pixel, Point continuations[8]) {
  m_boundaryValid = false;
  int count = 0;
  for (int y = pixel.y - 1; y <= pixel.y + 1; y++) {
    for (int x = pixel.x - 1; x <= pixel.x + 1; x++) {
      if (!IsInterior(x, y) || count == 8) continue;
      uint8_t& value = Row(y)[x];
      if (value) {
        value = 0;
        continuations[count++] = Point(x, y);
      }
    }
  }
  return count;
}

void TMedialAxisGenerator::AppendPoint(Contour& contour, const Point& pixel) const {
  // Both coordinates grow by one before mapping, so pixel (4, 7) enters the transform as (5, 8);
  // the back transform has to match that shift.
  Point p(pixel.x + 1, pixel.y + 1);
  m_transform.Transform(p);
  contour.AppendPoint(OutlinePoint(p));
}

void TMedialAxisGenerator::AppendPoint(Link& link, const Point& pixel) const {
  Point p(pixel.x + 1, pixel.y + 1);
  m_transform.Transform(p);
  link.AppendPoint(p);
}

void TMedialAxisGenerator::TracePath() {
  GenerateNodeNetwork();
  CalculateNodeNetworkLengths();
  ConstructMedialAxis();
  DeleteContours();
  const double scale = (m_transform.a + m_transform.d) / 2;
  // Dividing by the scale brings the path length back to pixels. In a 200 by 100 bitmap the limit
  // is 30, so with a and d both 2 a path of length 50 counts as 25 and the straight line is tried.
  if (m_path.Points() < 2 || double((m_width + m_height) / 10) > m_path.Length() / scale) {
    Contour traced = std::move(m_path);
    if (!GenerateStraightCenterPath(50)) m_path = std::move(traced);
  }
}

// Traces depth first with an explicit stack, and each separate part of the skeleton gets its own
// root. A line of 5 pixels traced from one end becomes two nodes joined by a link of length 3 and
// reach 4.
void TMedialAxisGenerator::GenerateNodeNetwork() {
  m_nodes.clear();
  std::vector<TOpenNode> open;
  Point start;
  while (FindAndClearStartPoint(start)) {
    TNode root;
    root.point = start;
    m_nodes.push_back(std::move(root));
    TOpenNode entry;
    entry.node = static_cast<int>(m_nodes.size()) - 1;
    entry.count = GetAndClearPathContinuations(start, entry.continuations);
    open.push_back(entry);
    while (!open.empty()) {
      const TOpenNode current = open.back();
      open.pop_back();
      const int parent = current.node;
      for (int c = 0; c < current.count; c++) {
        // A node has at most 8 links: the pixel it came from was cleared,
        // so a traced node has at most 7 continuations besides its parent.
        if (m_nodes[parent].linkCount == 8) break;
        // The parent is addressed by index throughout, because adding the child may move the nodes
        // in memory.
        const int linkIndex = m_nodes[parent].linkCount++;
        Point p = current.continuations[c];
        TOpenNode next;
        next.count = GetAndClearPathContinuations(p, next.continuations);
        // Exactly one continuation means the pixel lies inside a line and belongs to the link;
        // none makes it a leaf and several make it a branching node.
        while (next.count == 1) {
          AppendPoint(m_nodes[parent].links[linkIndex], p);
          p = next.continuations[0];
          next.count = GetAndClearPathContinuations(p, next.continuations);
        }
        TNode child;
        child.point = p;
        child.linkCount = 1;
        child.links[0].target = parent;
        m_nodes.push_back(std::move(child));
        const int childIndex = static_cast<int>(m_nodes.size()) - 1;
        Link& link = m_nodes[parent].links[linkIndex];
        link.target = childIndex;
        if (next.count > 1) {
          next.node = childIndex;
          open.push_back(next);
        } else {
          link.reach = link.length + 1;
          m_nodes[parent].knownCount++;
        }
      }
    }
  }
}

TMedialAxisGenerator::Link& TMedialAxisGenerator::LinkBack(int from, int to) {
  TNode& node = m_nodes[static_cast<size_t>(to)];
  for (Link& link : node.links) {
    if (link.target == from) return link;
  }
  throw Result(KErrorCorrupt);
}

// Spreads reaches through the network. A node lacking one reach can already serve the neighbour on
// that link, and once it knows them all it serves every neighbour. The two flags let each node do
// either only once, so the loop ends.
void TMedialAxisGenerator::CalculateNodeNetworkLengths() {
  if (m_nodes.size() < 2) return;
  // Gives node `to` the reach of its link back to `from`, the route through
  // from's link `index`: that connection's length plus the best reach among
  // from's other links.
  auto pass = [this](int from, int index) {
    TNode& node = m_nodes[static_cast<size_t>(from)];
    const Link& link = node.links[index];
    Link& back = LinkBack(from, link.target);
    // A reach already known is left alone, so knownCount does not count the same link twice.
    if (back.reach >= 0) return false;
    int best = 0;
    for (int k = 0; k < node.linkCount; k++) {
      if (k != index && node.links[k].reach > best) best = node.links[k].reach;
    }
    // Only the parent's side of a connection holds a length, so the sum works in both directions,
    // and the 1 stands for the pixel of node from. Length 3 with a best reach of 4 gives 8.
    back.reach = link.length + back.length + 1 + best;
    m_nodes[static_cast<size_t>(link.target)].knownCount++;
    return true;
  };
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t i = 0; i < m_nodes.size(); i++) {
      TNode& node = m_nodes[i];
      const int from = static_cast<int>(i);
      if (node.knownCount == node.linkCount - 1 && !node.passedToLast) {
        for (int k = 0; k < node.linkCount; k++) {
          if (node.links[k].reach < 0) {
            node.passedToLast = true;
            changed |= pass(from, k);
            break;
          }
        }
      } else if (node.knownCount == node.linkCount && !node.passedToAll && node.linkCount > 0) {
        node.passedToAll = true;
        for (int k = 0; k < node.linkCount; k++) changed |= pass(from, k);
        changed = true;
      }
    }
  }
}

void TMedialAxisGenerator::ConstructMedialAxis() {
  if (m_nodes.empty()) return;
  if (m_nodes.size() == 1) {
    AppendPoint(m_path, m_nodes[0].point);
    return;
  }
  int current = -1;
  int bestReach = -1;
  for (size_t i = 0; i < m_nodes.size(); i++) {
    const TNode& node = m_nodes[i];
    // The longest route starts at a leaf, so only nodes with a single link compete; the first one
    // wins a tie.
    if (node.linkCount == 1 && node.links[0].reach > bestReach) {
      bestReach = node.links[0].reach;
      current = static_cast<int>(i);
    }
  }
  if (current < 0) return;
  int previous = -1;
  for (;;) {
    const TNode& node = m_nodes[static_cast<size_t>(current)];
    AppendPoint(m_path, node.point);
    int chosen = -1;
    for (int k = 0; k < node.linkCount; k++) {
      const Link& link = node.links[k];
      if (link.target == previous) continue;
      if (chosen < 0 || link.reach > node.links[chosen].reach) chosen = k;
    }
    if (chosen < 0) return;
    const Link& link = node.links[chosen];
    // The traced points are stored on the parent's side only. Walking from child to parent, they
    // are fetched through LinkBack and added in reverse. They are already mapped back, so they go
    // straight into the contour.
    if (link.path) {
      for (const OutlinePoint& p : link.path->PointVector()) m_path.AppendPoint(p);
    } else {
      const Link& back = LinkBack(current, link.target);
      if (back.path) {
        const std::vector<OutlinePoint>& points = back.path->PointVector();
        for (size_t k = points.size(); k-- > 0;) m_path.AppendPoint(points[k]);
      }
    }
    previous = current;
    current = link.target;
    if (m_nodes[static_cast<size_t>(current)].linkCount < 2) return;
  }
}

void TMedialAxisGenerator::DeleteContours() {
  for (TNode& node : m_nodes) {
    for (Link& link : node.links) link.path.reset();
  }
}

// Keeps the first two points, then repeatedly picks among the next four the one that bends least
// from the last segment and drops those before it. The loop ends only once the final point has
// been taken, so the path keeps both its ends.
void TMedialAxisGenerator::SmoothPath() {
  const std::vector<OutlinePoint> points = m_path.PointVector();
  const size_t n = points.size();
  if (n < 2) return;
  Contour smooth;
  smooth.AppendPoint(points[0]);
  smooth.AppendPoint(points[1]);
  size_t cursor = 2;
  while (cursor < n) {
    const std::vector<OutlinePoint>& kept = smooth.PointVector();
    const OutlinePoint& last = kept.back();
    const PointFP u = kept.size() >= 2 ? UnitDirection(kept[kept.size() - 2], last) : PointFP(1, 0);
    size_t chosen = cursor;
    double best = 1;
    const size_t end = cursor + 4 < n ? cursor + 4 : n;
    for (size_t k = cursor; k < end; k++) {
      double value;
      if (points[k].x == last.x && points[k].y == last.y) {
        value = std::fabs(u.y);
      } else {
        const PointFP v = UnitDirection(last, points[k]);
        // The cross product of two unit vectors is the sine of the angle between them. Heading (1,
        // 0), candidates at (1, 1), (2, 1) and (3, 0) from the last point score about 0.71, 0.45
        // and 0, so the third is chosen.
        value = std::fabs(u.x * v.y - u.y * v.x);
      }
      // Starting from 1 with a strict comparison, the next point in order is taken when all
      // candidates lie at right angles, and the earliest wins a tie.
      if (value < best) {
        best = value;
        chosen = k;
      }
    }
    smooth.AppendPoint(points[chosen]);
    cursor = chosen + 1;
  }
  smooth.SetClosed(false);
  m_path = std::move(smooth);
}

}  // namespace VeldspireCore
