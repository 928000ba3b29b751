/*
 * Turns a set of reached lines into polygons that enclose them. The lines are drawn into a coarse
 * grid of cells, each widened by its edge neighbours; the borders between inside and outside cells
 * are then traced as closed loops, thinned, and scaled back to map coordinates. Tracing keeps its
 * progress as flags in the same cells that hold the inside mark, so all drawing has to be finished
 * before the first trace.
 */
#include "routing/veldspire_isochrone.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "geometry/veldspire_outline.h"

namespace VeldspireCore::Router {

namespace {

constexpr uint8_t KInside = 1;
constexpr uint8_t KLeftTraced = 2;
constexpr uint8_t KRightTraced = 4;
constexpr int64_t KSmallCell = 1024;
// Below this limit a side needs at most 1024 small cells (1048575 / 1024 + 1), so KMaxCells holds
// without a check.
constexpr int64_t KSmallGridLimit = 0x100000;
constexpr int64_t KMaxCells = 1024;

enum class TMove { Up, Right, Down, Left };

struct TCorner {
  int64_t x = 0;
  int64_t y = 0;
  friend bool operator==(const TCorner&, const TCorner&) = default;
};

class TGrid {
 public:
  TGrid(int64_t columns, int64_t rows) : m_columns(columns), m_rows(rows), m_cells(size_t(columns) * size_t(rows), 0) {}

  // Cells beyond the grid count as outside, which lets Trace look at all four cells around a
  // corner on the rim and closes loops there.
  bool Inside(int64_t x, int64_t y) const noexcept {
    return x >= 0 && y >= 0 && x < m_columns && y < m_rows && (Cell(x, y) & KInside);
  }
  uint8_t& Cell(int64_t x, int64_t y) noexcept { return m_cells[size_t(x + m_columns * y)]; }
  uint8_t Cell(int64_t x, int64_t y) const noexcept { return m_cells[size_t(x + m_columns * y)]; }
  // The cell and its four edge neighbours inside the grid.
  void Mark(int64_t x, int64_t y) noexcept {
    // Assigns rather than ORs, so marking a cell also wipes its traced flags.
    Cell(x, y) = KInside;
    if (x > 0) Cell(x - 1, y) = KInside;
    if (x + 1 < m_columns) Cell(x + 1, y) = KInside;
    if (y > 0) Cell(x, y - 1) = KInside;
    if (y + 1 < m_rows) Cell(x, y + 1) = KInside;
  }
  // Bresenham's walk from cell (x0, y0) to (x1, y1), marking each cell.
  void Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) noexcept {
    const int64_t dx = std::llabs(x1 - x0);
    const int64_t dy = std::llabs(y1 - y0);
    const int64_t sx = x0 < x1 ? 1 : -1;
    const int64_t sy = y0 < y1 ? 1 : -1;
    int64_t err = dx - dy;
    for (;;) {
      // Marking before the end test covers the last cell, and also a line that starts and ends in
      // one cell.
      Mark(x0, y0);
      if (x0 == x1 && y0 == y1) return;
      // Both tests use the same e, so one pass may step diagonally: (0,0) to (3,1) visits (0,0),
      // (1,0), (2,1), (3,1). The neighbours set by Mark keep such a step joined along cell edges.
      const int64_t e = 2 * err;
      if (e > -dy) {
        err -= dy;
        x0 += sx;
      }
      if (e < dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // The boundary through corner `start`, keeping the inside on the right;
  // the corners where the direction changes.
  std::vector<TCorner> Trace(TCorner start) {
    std::vector<TCorner> corners{start};
    TCorner c = start;
    TMove move = TMove::Up;
    bool first = true;
    TMove last = move;
    for (;;) {
      if (move == TMove::Up) {
        // Moving up follows the left edge of this cell. The flag stops the caller's scan from
        // starting the same loop again at another of its cells.
        Cell(c.x, c.y) |= KLeftTraced;
        c.y++;
      } else if (move == TMove::Down) {
        Cell(c.x - 1, c.y - 1) |= KRightTraced;
        c.y--;
      } else if (move == TMove::Right) {
        c.x++;
      } else {
        c.x--;
      }
      const bool straight = !first && move == last;
      if (c == start) {
        // Back where it began: a straight last move leaves a corner that
        // lies on the line into the start.
        if (straight && corners.size() > 1) corners.pop_back();
        return corners;
      }
      if (straight)
        corners.back() = c;
      else
        corners.push_back(c);
      first = false;
      last = move;
      // Each case tries the left turn first, then straight on, then right. Inside cells that touch
      // only at a corner are therefore joined into one loop.
      const bool lowerLeft = Inside(c.x - 1, c.y - 1);
      const bool upperLeft = Inside(c.x - 1, c.y);
      const bool lowerRight = Inside(c.x, c.y - 1);
      const bool upperRight = Inside(c.x, c.y);
      switch (move) {
        case TMove::Up:
          move = upperLeft ? TMove::Left : upperRight ? TMove::Up : TMove::Right;
          break;
        case TMove::Right:
          move = upperRight ? TMove::Up : lowerRight ? TMove::Right : TMove::Down;
          break;
        case TMove::Down:
          move = lowerRight ? TMove::Right : lowerLeft ? TMove::Down : TMove::Left;
          break;
        case TMove::Left:
          move = lowerLeft ? TMove::Down : upperLeft ? TMove::Left : TMove::Up;
          break;
      }
    }
  }

 private:
  int64_t m_columns;
  int64_t m_rows;
  std::vector<uint8_t> m_cells;
};

// Twice the signed area, counter-clockwise positive.
int64_t DoubleArea(const std::vector<TCorner>& p) noexcept {
  // A single cell traced clockwise, (0,0), (0,1), (1,1), (1,0), gives -2.
  int64_t sum = 0;
  for (size_t i = 0; i < p.size(); i++) {
    const TCorner& a = p[i];
    const TCorner& b = p[(i + 1) % p.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

int64_t Cross(const TCorner& a, const TCorner& b) noexcept { return a.x * b.y - a.y * b.x; }

// Keeps the corners where a line from the run's first corner can no longer
// pass within one cell of every corner of the run.
std::vector<TCorner> Simplified(const std::vector<TCorner>& p) {
  // The list must not be empty, as p[q] is read even when the inner loop does not run.
  const size_t n = p.size();
  std::vector<TCorner> result;
  size_t q = 0;
  for (;;) {
    bool wedge = false;
    TCorner a;
    TCorner b;
    size_t r = q + 1;
    for (; r < n; r++) {
      const TCorner d{p[r].x - p[q].x, p[r].y - p[q].y};
      // a and b bound the directions still allowed, a on the counter-clockwise side. After d =
      // (4,3) they are (3,4) and (5,2); a next d of (6,1) has Cross(b, d) = -7 and ends the run.
      if (wedge && (Cross(a, d) > 0 || Cross(b, d) < 0)) break;
      // Corners this close on either axis do not narrow the wedge, though they are still tested
      // against it above.
      if (std::llabs(d.x) < 2 || std::llabs(d.y) < 2) continue;
      TCorner ccw;
      TCorner cw;
      if (d.x > 0 && d.y > 0) {
        ccw = {d.x - 1, d.y + 1};
        cw = {d.x + 1, d.y - 1};
      } else if (d.x > 0) {
        ccw = {d.x + 1, d.y + 1};
        cw = {d.x - 1, d.y - 1};
      } else if (d.y > 0) {
        ccw = {d.x - 1, d.y - 1};
        cw = {d.x + 1, d.y + 1};
      } else {
        ccw = {d.x + 1, d.y - 1};
        cw = {d.x - 1, d.y + 1};
      }
      if (!wedge) {
        a = ccw;
        b = cw;
        wedge = true;
      } else {
        // Each bound only ever moves inwards, so the wedge is the intersection of those of all
        // corners so far.
        if (Cross(a, ccw) < 0) a = ccw;
        if (Cross(b, cw) > 0) b = cw;
      }
    }
    result.push_back(p[q]);
    result.push_back(p[r - 1]);
    if (r + 3 > n) return result;
    // The next run starts at the corner that broke this one, so the edge between the two runs is
    // kept as it was.
    q = r;
  }
}

}  // namespace

TIsochroneGrid::TIsochroneGrid(int64_t w, int64_t h) noexcept {
  // Returns without setting the counts; IsochroneToPolygon takes zero columns as nothing to draw.
  if (w < 1 || h < 1) return;
  if (w < KSmallGridLimit && h < KSmallGridLimit) {
    CellSize = KSmallCell;
  } else {
    CellSize = 2 * KSmallCell;
    while ((w + CellSize) / CellSize > KMaxCells || (h + CellSize) / CellSize > KMaxCells) CellSize *= 2;
  }
  // One more than w / CellSize, so an offset equal to w still has a cell: 2048 with cells of 1024
  // gives 3 columns, and its index is 2.
  Columns = (w + CellSize) / CellSize;
  Rows = (h + CellSize) / CellSize;
}

Outline IsochroneToPolygon(const Outline& reached) {
  Outline result;
  const Rect box = reached.CBox();
  const TIsochroneGrid size(box.Width(), box.Height());
  if (size.Columns == 0) return result;
  const int64_t f = size.CellSize;
  TGrid grid(size.Columns, size.Rows);
  for (size_t c = 0; c < reached.Contours(); c++) {
    const ContourView contour = reached.ContourByIndex(c);
    if (contour.Points() < 2) continue;
    // Contours are drawn as open lines; the last point is not joined to the first.
    for (size_t i = 0; i + 1 < contour.Points(); i++) {
      const OutlinePoint p = contour.Point(i);
      const OutlinePoint q = contour.Point(i + 1);
      grid.Line((p.x - int64_t(box.minX)) / f, (p.y - int64_t(box.minY)) / f, (q.x - int64_t(box.minX)) / f,
                (q.y - int64_t(box.minY)) / f);
    }
  }
  for (int64_t y = 0; y < size.Rows; y++) {
    for (int64_t x = 0; x < size.Columns; x++) {
      if (!grid.Inside(x, y) || grid.Inside(x - 1, y) || (grid.Cell(x, y) & KLeftTraced)) continue;
      std::vector<TCorner> corners = grid.Trace({x, y});
      // On a 100 by 100 grid a hole of 100 cells gives 200 * 50 = 10000 and is kept, one of 99
      // cells is not.
      const int64_t twice = DoubleArea(corners);
      // Outer boundaries (clockwise) and holes of at least a hundredth of
      // the grid; smaller holes are filled.
      if (!(twice <= -2 || twice * 50 >= size.Columns * size.Rows)) continue;
      if (corners.size() > 3) corners = Simplified(corners);
      Contour& contour = result.AppendContour();
      contour.SetClosed(true);
      // Written backwards, so outer boundaries come out counter-clockwise and holes clockwise.
      for (size_t k = corners.size(); k-- > 0;)
        contour.AppendPoint(OutlinePoint(int32_t(corners[k].x * f + box.minX), int32_t(corners[k].y * f + box.minY)));
    }
  }
  return result;
}

}  // namespace VeldspireCore::Router
