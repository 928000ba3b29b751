// The anti-aliased scan converter.
//
// Coordinates are 26.6 fixed point (64ths of a pixel). Every pixel that an
// edge crosses gets a cell with the edge's signed vertical extent in the
// pixel (cover) and twice its signed area to the left of the edge (area).
// Summing the covers of a row from left to right gives the winding count of
// the pixels between cells; a cell's own pixel subtracts its area.
#include "graphics/veldspire_aa_render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/veldspire_result.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_traverse.h"

namespace VeldspireCore {

namespace {

constexpr int64_t KOnePixel = 64;

// Floor division and the matching non-negative remainder, for d > 0.
// Edges inside the pixel grid take the shorter 32-bit division.
inline void FloorDivMod(int64_t p, int64_t d, int64_t& quotient, int64_t& remainder) {
  if (p == static_cast<int32_t>(p) && d == static_cast<int32_t>(d)) {
    quotient = static_cast<int32_t>(p) / static_cast<int32_t>(d);
    remainder = static_cast<int32_t>(p) % static_cast<int32_t>(d);
  } else {
    quotient = p / d;
    remainder = p % d;
  }
  if (remainder < 0) {
    --quotient;
    remainder += d;
  }
}

// The floor of the average of two coordinates.
inline int64_t Midpoint(int64_t a, int64_t b) { return (a + b) >> 1; }

struct TArcPoint {
  int64_t x;
  int64_t y;
};

}  // namespace

TAntiAliasRender::TAntiAliasRender(uint8_t* buffer, int bytes)
    : m_cells(reinterpret_cast<TCell*>(buffer)),
      m_dense(reinterpret_cast<TDenseCell*>(buffer)),
      m_cellCapacity(bytes > 0 ? bytes / static_cast<int>(sizeof(TCell)) : 0),
      m_denseCapacity(bytes > 0 ? bytes / static_cast<int>(sizeof(TDenseCell)) : 0) {
  std::memset(m_spans, 0, sizeof(m_spans));
  std::memset(m_rowCells, 0, sizeof(m_rowCells));
  std::memset(m_rowUsed, 0, sizeof(m_rowUsed));
  Reset();
}

void TAntiAliasRender::Reset() {
  m_cellCount = 0;
  m_overflow = false;
  m_inside = false;
  m_curvesVisible = false;
  m_mode = KModeSorted;
  m_renderLine = &TAntiAliasRender::RenderLineIn<KModeSorted>;
  // A band must hold at least one row, even on a buffer too small for cells.
  m_bandSize = std::max(1, m_cellCapacity / 8);
  m_minEx = m_maxEx = m_minEy = m_maxEy = 0;
  m_arcTop = m_arcEnd = 0;
  m_width = 0;
  m_ex = m_ey = 0;
  m_area = m_cover = 0;
  m_invalid = true;
  m_x = m_y = 0;
  m_startX = m_startY = 0;
  m_inContour = false;
  m_raster = nullptr;
  m_markedSweep = nullptr;
}

void TAntiAliasRender::Render(const MPath& path, MRaster& raster) { RenderWith(path, raster, nullptr); }

void TAntiAliasRender::RenderWith(const MPath& path, MRaster& raster, TMarkedSweep sweep) {
  Reset();
  m_markedSweep = sweep;
  TWalk walk = [](const void* p, TAntiAliasRender& render) { static_cast<const MPath*>(p)->Traverse(render, nullptr); };
  size_t points = 0;
  for (size_t i = 0, n = path.Contours(); i < n; i++) points += path.ContourByIndex(i).PointCount();
  ConvertGlyph(path.CBox(), points, walk, &path, raster);
}

void TAntiAliasRender::ConvertGlyph(const Rect& cbox, size_t points, TWalk walk, const void* path, MRaster& raster) {
  // The control box in pixels, one pixel larger on each side.
  int64_t min_ex = (static_cast<int64_t>(cbox.minX) - KOnePixel) >> 6;
  int64_t max_ex = (static_cast<int64_t>(cbox.maxX) + KOnePixel) >> 6;
  int64_t min_ey = (static_cast<int64_t>(cbox.minY) - KOnePixel) >> 6;
  int64_t max_ey = (static_cast<int64_t>(cbox.maxY) + KOnePixel) >> 6;

  const Rect& clip = raster.Clip();
  if (max_ex <= clip.minX || min_ex >= clip.maxX || max_ey <= clip.minY || min_ey >= clip.maxY) return;
  m_inside = min_ex >= clip.minX && max_ex <= clip.maxX && min_ey >= clip.minY && max_ey <= clip.maxY;
  min_ex = std::max<int64_t>(min_ex, clip.minX);
  max_ex = std::min<int64_t>(max_ex, clip.maxX);
  min_ey = std::max<int64_t>(min_ey, clip.minY);
  max_ey = std::min<int64_t>(max_ey, clip.maxY);
  if (min_ex >= max_ex || min_ey >= max_ey) return;

  m_raster = &raster;
  m_minEx = static_cast<int>(min_ex);
  m_maxEx = static_cast<int>(max_ex);
  m_shapeFirst = static_cast<int>(min_ey);
  m_shapeEnd = static_cast<int>(max_ey);
  m_width = static_cast<int>(max_ex - min_ex + 1);

  const int64_t rows = max_ey - min_ey;
  // A shape too large for the dense grid in one band is drawn in dense bands
  // of fewer rows when the path is short enough to be walked once a band:
  // that is cheaper than storing, gathering and ordering its cells.
  int dense_rows = std::min(m_denseCapacity, KMarkedCells) / m_width;
  if (dense_rows < KMinDenseRows ||
      static_cast<int64_t>(points) * ((rows + dense_rows - 1) / dense_rows) > KDenseWalkFactor * (rows + m_width))
    dense_rows = 0;
  const int64_t heights = rows / m_bandSize;
  const int64_t bands = heights == 0 ? 1 : std::min<int64_t>(heights, KBandStackSize - 1);
  int first = static_cast<int>(min_ey);
  for (int64_t i = 0; i < bands; i++) {
    const int end = i == bands - 1 ? static_cast<int>(max_ey) : first + m_bandSize;
    m_bands[0] = {first, end};
    int top = 1;
    while (top > 0) {
      const TBand band = m_bands[top - 1];
      if (dense_rows > 0 && static_cast<int64_t>(m_width) * (band.end - band.first) > m_denseCapacity) {
        // Dense bands of about equal height; they cannot overflow.
        const int parts = (band.end - band.first + dense_rows - 1) / dense_rows;
        for (int k = 0; k < parts; k++) {
          m_minEy = band.first + static_cast<int>(static_cast<int64_t>(band.end - band.first) * k / parts);
          m_maxEy = band.first + static_cast<int>(static_cast<int64_t>(band.end - band.first) * (k + 1) / parts);
          RenderBand(walk, path);
        }
        top--;
        continue;
      }
      m_minEy = band.first;
      m_maxEy = band.end;
      if (RenderBand(walk, path)) {
        top--;
        continue;
      }
      // The cells of the band did not fit: draw its two halves separately.
      const int middle = band.first + (band.end - band.first) / 2;
      if (middle == band.first) throw Result(KErrorCellStoreFull);
      m_bands[top - 1] = {middle, band.end};
      m_bands[top] = {band.first, middle};
      top++;
    }
    first = end;
  }
}

bool TAntiAliasRender::RenderBand(TWalk walk, const void* path) {
  m_cellCount = 0;
  m_invalid = true;
  m_overflow = false;
  m_inContour = false;
  m_area = m_cover = 0;
  const int64_t cells = static_cast<int64_t>(m_width) * (m_maxEy - m_minEy);
  // Only a band that is the whole shape has every cell inside it.
  const bool whole = m_inside && m_minEy == m_shapeFirst && m_maxEy == m_shapeEnd;
  m_trackRows = false;
  if (cells > m_denseCapacity) {
    m_mode = whole ? KModeSortedInside : KModeSorted;
  } else if (cells <= KMarkedCells) {
    // The cells are marked as used when first recorded, so that only the
    // marks are cleared here and the sweep reads only the used cells.
    m_mode = whole ? KModeMarkedInside : KModeMarked;
    std::fill_n(m_denseUsed, (cells + 63) / 64, uint64_t{0});
    m_cellCount = static_cast<int>(cells);
  } else {
    m_mode = KModeDense;
    std::memset(m_dense, 0, static_cast<size_t>(cells) * sizeof(TDenseCell));
    m_cellCount = static_cast<int>(cells);
    const int rows = m_maxEy - m_minEy;
    if (rows <= KTrackedRows) {
      m_trackRows = true;
      std::fill_n(m_rowFirst, rows, uint16_t{0xFFFF});
      std::fill_n(m_rowLast, rows, uint16_t{0});
    }
  }
  // In a band inside the clip the current cell starts valid and empty, as
  // it would be after the first move to a new cell.
  if (IsInside(m_mode)) m_invalid = false;
  // Every point of such a shape below row 0 also lies between row 0 and the
  // cut-off row, so that curves need not test where they lie.
  m_curvesVisible = IsInside(m_mode);
  m_arcTop = static_cast<int64_t>(m_minEy) * KOnePixel;
  m_arcEnd = static_cast<int64_t>(m_maxEy) * KOnePixel;
  WithMode([this](auto mode) { m_renderLine = &TAntiAliasRender::RenderLineIn<decltype(mode)::value>; });

  walk(path, *this);
  CloseContour();
  if (!m_invalid && (m_area | m_cover)) RecordCurrentCell();
  if (m_overflow) return false;

  if (IsSorted(m_mode)) {
    SweepSortedBand();
  } else if (m_markedSweep && m_mode != KModeDense) {
    m_markedSweep(*this, *m_raster);
  } else {
    GraySweepIfNoSortNeeded();
  }
  return true;
}

// An open contour is closed by a straight edge back to its start, as every
// filled contour must be: otherwise its cover would run on to the right edge.
void TAntiAliasRender::CloseContour() {
  if (m_inContour && (m_x != m_startX || m_y != m_startY)) RenderLine(m_startX, m_startY);
  m_inContour = false;
}

template <int M>
inline void TAntiAliasRender::SetCell(int64_t ex, int64_t ey) {
  if constexpr (IsInside(M)) {
    // The current cell is always valid here (see RenderBand).
    if (ex == m_ex && ey == m_ey) return;
    if (m_area | m_cover) RecordCell<M>();
    m_area = m_cover = 0;
    m_ex = static_cast<int>(ex);
    m_ey = static_cast<int>(ey);
    return;
  }
  const bool valid = ey >= m_minEy && ey < m_maxEy && ex < m_maxEx;
  if (valid) {
    // Everything left of the clip collapses into the column before it.
    if (ex < m_minEx) ex = m_minEx - 1;
    if (ex == m_ex && ey == m_ey) {
      if (m_invalid) {
        m_area = m_cover = 0;
        m_invalid = false;
      }
      return;
    }
  }
  if (!m_invalid && (m_area | m_cover)) RecordCell<M>();
  m_area = m_cover = 0;
  m_ex = static_cast<int>(ex);
  m_ey = static_cast<int>(ey);
  m_invalid = !valid;
}

template <class F>
inline void TAntiAliasRender::WithMode(F&& f) {
  switch (m_mode) {
    case KModeSorted:
      f(std::integral_constant<int, KModeSorted>());
      break;
    case KModeMarked:
      f(std::integral_constant<int, KModeMarked>());
      break;
    case KModeDense:
      f(std::integral_constant<int, KModeDense>());
      break;
    case KModeMarkedInside:
      f(std::integral_constant<int, KModeMarkedInside>());
      break;
    case KModeSortedInside:
      f(std::integral_constant<int, KModeSortedInside>());
      break;
  }
}

void TAntiAliasRender::SetCurrentCell(int64_t ex, int64_t ey) {
  WithMode([&](auto mode) { SetCell<decltype(mode)::value>(ex, ey); });
}

void TAntiAliasRender::RecordCurrentCell() {
  WithMode([this](auto mode) { RecordCell<decltype(mode)::value>(); });
}

template <int M>
inline void TAntiAliasRender::RecordCell() {
  if constexpr (IsSorted(M)) {
    if (m_cellCount >= m_cellCapacity) {
      m_overflow = true;
      return;
    }
    TCell& cell = m_cells[m_cellCount++];
    cell.column = static_cast<uint32_t>(m_ex - m_minEx + 1);
    cell.row = static_cast<uint32_t>(m_ey - m_minEy);
    cell.cover = static_cast<int32_t>(m_cover);
    cell.area = static_cast<int32_t>(m_area);
  } else {
    const int row = m_ey - m_minEy;
    const int column = m_ex - m_minEx + 1;
    const int index = row * m_width + column;
    TDenseCell& cell = m_dense[index];
    if constexpr (M != KModeDense) {
      uint64_t& word = m_denseUsed[index >> 6];
      const uint64_t bit = uint64_t{1} << (index & 63);
      if (!(word & bit)) {
        word |= bit;
        cell.cover = static_cast<int32_t>(m_cover);
        cell.area = static_cast<int32_t>(m_area);
        return;
      }
    } else if (m_trackRows) {
      m_rowFirst[row] = std::min(m_rowFirst[row], static_cast<uint16_t>(column));
      m_rowLast[row] = std::max(m_rowLast[row], static_cast<uint16_t>(column));
    }
    cell.cover = static_cast<int32_t>(static_cast<uint32_t>(cell.cover) + static_cast<uint32_t>(m_cover));
    cell.area = static_cast<int32_t>(static_cast<uint32_t>(cell.area) + static_cast<uint32_t>(m_area));
  }
}

void TAntiAliasRender::MoveTo(const Point& point) {
  CloseContour();
  if (!m_invalid && (m_area | m_cover)) RecordCurrentCell();
  m_area = m_cover = 0;
  SetCurrentCell(point.x >> 6, point.y >> 6);
  m_x = m_startX = point.x;
  m_y = m_startY = point.y;
  m_inContour = true;
}

int TAntiAliasRender::LineTo(const Point& point) {
  if (!m_overflow) RenderLine(point.x, point.y);
  return Status();
}

template <int M>
void TAntiAliasRender::RenderLineIn(int64_t x2, int64_t y2) {
  if constexpr (M == KModeMarkedInside) {
    RenderLineMarkedInside(x2, y2);
    return;
  }
  const int64_t x1 = m_x;
  const int64_t y1 = m_y;
  const int64_t dx = x2 - x1;
  const int64_t dy = y2 - y1;
  m_x = x2;
  m_y = y2;
  if (dx == 0 && dy == 0) return;

  int64_t ey1 = y1 >> 6;
  const int64_t ey2 = y2 >> 6;
  const int64_t top = m_minEy;
  const int64_t end = m_maxEy;
  if (!IsInside(M) && (std::min(ey1, ey2) >= end || std::max(ey1, ey2) < top)) return;

  const int64_t fy1 = y1 & 63;
  const int64_t fy2 = y2 & 63;
  if (ey1 == ey2) {
    RenderScanLine<M>(ey1, x1, fy1, x2, fy2);
    return;
  }
  if (dx == 0) {
    RenderVerticalLine<M>(ey1, ey2, fy1, fy2);
    return;
  }

  int64_t p, first, incr, ady;
  if (dy > 0) {
    p = (KOnePixel - fy1) * dx;
    first = KOnePixel;
    incr = 1;
    ady = dy;
  } else {
    p = fy1 * dx;
    first = 0;
    incr = -1;
    ady = -dy;
  }
  // Rows outside the band give only cells that are not recorded, so the
  // edge is followed to where it enters the band and dropped where it leaves.
  auto beyond = [&](int64_t row) { return !IsInside(M) && (incr > 0 ? row >= end : row < top); };

  int64_t delta, rem;
  FloorDivMod(p, ady, delta, rem);
  int64_t x = x1 + delta;
  int64_t mod = rem;  // kept in 0..ady-1
  if (IsInside(M) || (ey1 >= top && ey1 < end)) RenderScanLine<M>(ey1, x1, fy1, x, first);
  ey1 += incr;
  SetCell<M>(x >> 6, ey1);

  if (ey1 != ey2) {
    int64_t lift;
    FloorDivMod(KOnePixel * dx, ady, lift, rem);
    const int64_t skip = incr > 0 ? top - ey1 : ey1 - (end - 1);
    if (!IsInside(M) && skip > 0) {
      const int64_t t = mod + skip * rem;
      x += skip * lift + t / ady;
      mod = t % ady;
      ey1 += skip * incr;
      SetCell<M>(x >> 6, ey1);
    }
    while (ey1 != ey2) {
      if (beyond(ey1)) return;
      delta = lift;
      mod += rem;
      if (mod >= ady) {
        mod -= ady;
        delta++;
      }
      const int64_t next_x = x + delta;
      RenderScanLine<M>(ey1, x, KOnePixel - first, next_x, first);
      x = next_x;
      ey1 += incr;
      SetCell<M>(x >> 6, ey1);
    }
  }
  if (!beyond(ey1)) RenderScanLine<M>(ey1, x, KOnePixel - first, x2, fy2);
}

// The current cell as an index into the marked grid, with its cover and
// area. Stores to the grid cannot change it, so that it stays in registers
// for a whole edge; the converter's own copy is written back at the end.
struct TAntiAliasRender::TMarkedCursor {
  TDenseCell* dense;
  uint64_t* used;
  int64_t width;
  int64_t rowBase;  // the index of column 0 of the current row
  int64_t index;
  int64_t area;
  int64_t cover;

  // Adds to cell i, which is first set when not yet marked as used.
  void Put(int64_t i, int64_t cellArea, int64_t cellCover) const {
    TDenseCell& cell = dense[i];
    uint64_t& word = used[i >> 6];
    const uint64_t bit = uint64_t{1} << (i & 63);
    if (!(word & bit)) {
      word |= bit;
      cell.cover = static_cast<int32_t>(cellCover);
      cell.area = static_cast<int32_t>(cellArea);
      return;
    }
    cell.cover = static_cast<int32_t>(static_cast<uint32_t>(cell.cover) + static_cast<uint32_t>(cellCover));
    cell.area = static_cast<int32_t>(static_cast<uint32_t>(cell.area) + static_cast<uint32_t>(cellArea));
  }

  void Move(int64_t i) {
    if (i == index) return;
    if (area | cover) Put(index, area, cover);
    area = cover = 0;
    index = i;
  }

  // One row's part of an edge, y1 and y2 in 0..64 inside the row.
  void ScanLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    if (y1 == y2) {
      Move(rowBase + (x2 >> 6));
      return;
    }
    int64_t ex1 = x1 >> 6;
    const int64_t ex2 = x2 >> 6;
    const int64_t fx1 = x1 & 63;
    const int64_t fx2 = x2 & 63;
    if (ex1 == ex2) {
      area += (fx1 + fx2) * (y2 - y1);
      cover += y2 - y1;
      return;
    }
    const int64_t dy = y2 - y1;
    int64_t dx = x2 - x1;
    int64_t p, first, incr;
    if (dx > 0) {
      p = (KOnePixel - fx1) * dy;
      first = KOnePixel;
      incr = 1;
    } else {
      p = fx1 * dy;
      first = 0;
      incr = -1;
      dx = -dx;
    }
    int64_t delta, mod;
    FloorDivMod(p, dx, delta, mod);
    area += (fx1 + first) * delta;
    cover += delta;
    if (area | cover) Put(index, area, cover);
    ex1 += incr;
    index = rowBase + ex1;
    y1 += delta;
    if (ex1 != ex2) {
      // Each whole cell crossed is complete at once.
      int64_t lift, rem;
      FloorDivMod(KOnePixel * dy, dx, lift, rem);
      do {
        delta = lift;
        mod += rem;
        if (mod >= dx) {
          mod -= dx;
          delta++;
        }
        if (delta != 0) Put(index, KOnePixel * delta, delta);
        y1 += delta;
        ex1 += incr;
        index += incr;
      } while (ex1 != ex2);
    }
    delta = y2 - y1;
    area = (fx2 + KOnePixel - first) * delta;
    cover = delta;
  }
};

// The steps of RenderLineIn for a shape inside the clip: every row and
// column the edge meets is in the grid. A vertical edge takes the same
// steps with a slope of zero.
void TAntiAliasRender::RenderLineMarkedInside(int64_t x2, int64_t y2) {
  const int64_t x1 = m_x;
  const int64_t y1 = m_y;
  const int64_t dx = x2 - x1;
  const int64_t dy = y2 - y1;
  m_x = x2;
  m_y = y2;
  if (dx == 0 && dy == 0) return;

  const int64_t width = m_width;
  const int64_t offset = 1 - static_cast<int64_t>(m_minEy) * width - m_minEx;
  TMarkedCursor cursor{m_dense, m_denseUsed, width, m_ey * width + offset, 0, m_area, m_cover};
  cursor.index = cursor.rowBase + m_ex;

  int64_t ey1 = y1 >> 6;
  const int64_t ey2 = y2 >> 6;
  const int64_t fy1 = y1 & 63;
  const int64_t fy2 = y2 & 63;
  if (ey1 == ey2) {
    cursor.ScanLine(x1, fy1, x2, fy2);
  } else {
    int64_t p, first, incr, ady;
    if (dy > 0) {
      p = (KOnePixel - fy1) * dx;
      first = KOnePixel;
      incr = 1;
      ady = dy;
    } else {
      p = fy1 * dx;
      first = 0;
      incr = -1;
      ady = -dy;
    }
    const int64_t rowStep = incr * width;
    int64_t delta, rem;
    FloorDivMod(p, ady, delta, rem);
    int64_t x = x1 + delta;
    int64_t mod = rem;  // kept in 0..ady-1
    cursor.ScanLine(x1, fy1, x, first);
    ey1 += incr;
    cursor.rowBase += rowStep;
    cursor.Move(cursor.rowBase + (x >> 6));
    if (ey1 != ey2) {
      int64_t lift;
      FloorDivMod(KOnePixel * dx, ady, lift, rem);
      do {
        delta = lift;
        mod += rem;
        if (mod >= ady) {
          mod -= ady;
          delta++;
        }
        const int64_t next_x = x + delta;
        cursor.ScanLine(x, KOnePixel - first, next_x, first);
        x = next_x;
        ey1 += incr;
        cursor.rowBase += rowStep;
        cursor.Move(cursor.rowBase + (x >> 6));
      } while (ey1 != ey2);
    }
    cursor.ScanLine(x, KOnePixel - first, x2, fy2);
  }
  m_area = cursor.area;
  m_cover = cursor.cover;
  m_ex = static_cast<int>(cursor.index - cursor.rowBase);
  m_ey = static_cast<int>(ey2);
}

// A vertical edge stays in one column: only its cover and area per row vary.
template <int M>
void TAntiAliasRender::RenderVerticalLine(int64_t ey1, int64_t ey2, int64_t fy1, int64_t fy2) {
  const int64_t ex = m_x >> 6;
  const int64_t two_fx = (m_x & 63) * 2;
  const int64_t top = m_minEy;
  const int64_t end = m_maxEy;
  const int64_t first = ey2 > ey1 ? KOnePixel : 0;
  const int64_t incr = ey2 > ey1 ? 1 : -1;
  auto beyond = [&](int64_t row) { return incr > 0 ? row >= end : row < top; };

  int64_t delta = first - fy1;
  if (ey1 >= top && ey1 < end) {
    m_area += two_fx * delta;
    m_cover += delta;
  }
  ey1 += incr;
  const int64_t skip = incr > 0 ? top - ey1 : ey1 - (end - 1);
  if (skip > 0 && ey1 != ey2) ey1 += skip * incr;
  SetCell<M>(ex, ey1);

  delta = first + first - KOnePixel;
  const int64_t area = two_fx * delta;
  while (ey1 != ey2) {
    if (beyond(ey1)) return;
    m_area += area;
    m_cover += delta;
    ey1 += incr;
    SetCell<M>(ex, ey1);
  }
  if (!beyond(ey1)) {
    delta = fy2 - KOnePixel + first;
    m_area += two_fx * delta;
    m_cover += delta;
  }
}

// One row's part of an edge, from (x1, y1) to (x2, y2) with y1 and y2 in
// 0..64 inside the row.
// Most of them stay in one cell and are added inline; the rest cross cells.
template <int M>
inline void TAntiAliasRender::RenderScanLine(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  if (y1 == y2) {
    SetCell<M>(x2 >> 6, ey);
    return;
  }
  if ((x1 >> 6) == (x2 >> 6)) {
    m_area += ((x1 & 63) + (x2 & 63)) * (y2 - y1);
    m_cover += y2 - y1;
    return;
  }
  RenderScanLineCells<M>(ey, x1, y1, x2, y2);
}

template <int M>
void TAntiAliasRender::RenderScanLineCells(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  int64_t ex1 = x1 >> 6;
  const int64_t ex2 = x2 >> 6;
  const int64_t fx1 = x1 & 63;
  const int64_t fx2 = x2 & 63;
  const int64_t dy = y2 - y1;
  int64_t dx = x2 - x1;
  int64_t p, first, incr;
  if (dx > 0) {
    p = (KOnePixel - fx1) * dy;
    first = KOnePixel;
    incr = 1;
  } else {
    p = fx1 * dy;
    first = 0;
    incr = -1;
    dx = -dx;
  }
  int64_t delta, mod;
  FloorDivMod(p, dx, delta, mod);
  m_area += (fx1 + first) * delta;
  m_cover += delta;
  ex1 += incr;
  SetCell<M>(ex1, ey);
  y1 += delta;

  if (ex1 != ex2) {
    // Every whole cell crossed takes the same share of the row's full
    // height, so the shares follow the edge's slope exactly.
    int64_t lift, rem;
    FloorDivMod(KOnePixel * dy, dx, lift, rem);
    // The rise over n whole cells at once, as n steps would add it.
    const auto advance = [&](int64_t n) {
      const int64_t t = mod + n * rem;
      const int64_t rise = n * lift + t / dx;
      mod = t % dx;
      y1 += rise;
      return rise;
    };
    do {
      // Cells right of the clip are dropped, and cells left of it share one
      // column whose cover alone counts: runs of them are passed in one
      // step, so that an edge from far outside costs no more than one
      // inside.
      if (!IsInside(M) && ex1 >= m_maxEx) {
        if (incr > 0) {
          SetCell<M>(ex2, ey);
          return;
        }
        const int64_t n = std::min(ex1 - m_maxEx + 1, ex1 - ex2);
        advance(n);
        ex1 -= n;
        SetCell<M>(ex1, ey);
        continue;
      }
      if (!IsInside(M) && ex1 < m_minEx) {
        if (incr < 0) {
          m_cover += y2 - y1;
          SetCell<M>(ex2, ey);
          return;
        }
        const int64_t n = std::min(m_minEx - ex1, ex2 - ex1);
        m_cover += advance(n);
        ex1 += n;
        SetCell<M>(ex1, ey);
        continue;
      }
      delta = lift;
      mod += rem;
      if (mod >= dx) {
        mod -= dx;
        delta++;
      }
      m_area += KOnePixel * delta;
      m_cover += delta;
      y1 += delta;
      ex1 += incr;
      SetCell<M>(ex1, ey);
    } while (ex1 != ex2);
  }
  delta = y2 - y1;
  m_area += (fx2 + KOnePixel - first) * delta;
  m_cover += delta;
}

int TAntiAliasRender::QuadraticTo(const Point& control, const Point& to) {
  if (m_overflow) return Status();
  const int64_t ax = std::abs(m_x + to.x - 2 * static_cast<int64_t>(control.x));
  const int64_t ay = std::abs(m_y + to.y - 2 * static_cast<int64_t>(control.y));
  const int64_t d = std::max(ax, ay) + ((std::min(ax, ay) * 107 + 255) >> 8);
  if (d <= 32) {
    RenderLine(to.x, to.y);
    return Status();
  }
  if (m_inside) {
    // A curve inside the clip is cut into the fewest equal pieces whose
    // deviation stays within what halving allows (a quarter of d below
    // 64), each point rounded from its exact place on the curve.
    int64_t n = d <= 64 * 8 * 8 ? 1 : static_cast<int64_t>(std::sqrt(static_cast<double>(d) / 64));
    while (n * n * 64 < d) n++;
    const int64_t squared = n * n;
    const auto at = [squared](int64_t a, int64_t b, int64_t c, int64_t i, int64_t j) {
      const int64_t sum = 2 * (a * j * j + 2 * b * i * j + c * i * i) + squared;
      const int64_t twice = 2 * squared;
      return sum >= 0 ? sum / twice : -((-sum + twice - 1) / twice);
    };
    const int64_t x0 = m_x, y0 = m_y;
    for (int64_t i = 1; i < n; i++) {
      RenderLine(at(x0, control.x, to.x, i, n - i), at(y0, control.y, to.y, i, n - i));
      if (m_overflow) return Status();
    }
    RenderLine(to.x, to.y);
    return Status();
  }
  int level = 1;
  int64_t scaled = d >> 5;
  if (scaled > 1) {
    do {
      scaled >>= 2;
      level++;
    } while (scaled > 1);
  }

  // Arcs are stacked end point first; arc k holds points 2k..2k+2 and shares
  // its start with the end of arc k+1.
  constexpr int KMaxArcs = 24;
  TArcPoint arcs[2 * KMaxArcs + 1];
  int levels[KMaxArcs];
  arcs[0] = {to.x, to.y};
  arcs[1] = {control.x, control.y};
  arcs[2] = {m_x, m_y};
  levels[0] = level;
  int top = 0;
  while (top >= 0) {
    TArcPoint* arc = arcs + 2 * top;
    const int arc_level = levels[top];
    if (arc_level > 1 && top + 1 < KMaxArcs) {
      if (m_curvesVisible || (std::min({arc[0].y, arc[1].y, arc[2].y}) < m_arcEnd &&
                              std::max({arc[0].y, arc[1].y, arc[2].y}) >= m_arcTop)) {
        arc[4] = arc[2];
        const TArcPoint c = arc[1];
        arc[3] = {Midpoint(arc[4].x, c.x), Midpoint(arc[4].y, c.y)};
        arc[1] = {Midpoint(arc[0].x, c.x), Midpoint(arc[0].y, c.y)};
        arc[2] = {Midpoint(arc[1].x, arc[3].x), Midpoint(arc[1].y, arc[3].y)};
        levels[top] = levels[top + 1] = arc_level - 1;
        top++;
        continue;
      }
    }
    RenderLine(arc[0].x, arc[0].y);
    if (m_overflow) return Status();
    top--;
  }
  return 0;
}

int TAntiAliasRender::CubicTo(const Point& control1, const Point& control2, const Point& to) {
  if (m_overflow) return Status();
  // Arcs are stacked end point first; arc k holds points 3k..3k+3.
  constexpr int KMaxArcs = 32;
  TArcPoint arcs[3 * KMaxArcs + 1];
  arcs[0] = {to.x, to.y};
  arcs[1] = {control2.x, control2.y};
  arcs[2] = {control1.x, control1.y};
  arcs[3] = {m_x, m_y};
  int top = 0;
  while (top >= 0) {
    TArcPoint* arc = arcs + 3 * top;
    const TArcPoint& p0 = arc[3];
    const TArcPoint& p1 = arc[2];
    const TArcPoint& p2 = arc[1];
    const TArcPoint& p3 = arc[0];
    bool split = false;
    if (top + 1 < KMaxArcs && (m_curvesVisible || (std::min({p0.y, p1.y, p2.y, p3.y}) < m_arcEnd &&
                                                   std::max({p0.y, p1.y, p2.y, p3.y}) >= m_arcTop))) {
      const int64_t dx = p3.x - p0.x;
      const int64_t dy = p3.y - p0.y;
      const int64_t adx = std::abs(dx);
      const int64_t ady = std::abs(dy);
      const int64_t length = (236 * std::max(adx, ady) + 97 * std::min(adx, ady)) >> 8;
      if (length > 32767) {
        split = true;
      } else {
        // Split while a control point lies more than a sixth of a pixel
        // from the chord (the cross product is the distance times the chord
        // length: 2 x cross > 21 x L means distance > 10.5 / 64), or
        // projects outside the chord.
        const int64_t limit = 21 * length;
        split = 2 * std::abs(dy * (p1.x - p0.x) - dx * (p1.y - p0.y)) > limit ||
                2 * std::abs(dy * (p2.x - p0.x) - dx * (p2.y - p0.y)) > limit ||
                (p1.x - p0.x) * dx + (p1.y - p0.y) * dy < 0 || (p2.x - p0.x) * dx + (p2.y - p0.y) * dy < 0 ||
                (p3.x - p1.x) * dx + (p3.y - p1.y) * dy < 0 || (p3.x - p2.x) * dx + (p3.y - p2.y) * dy < 0;
      }
    }
    if (split) {
      // Halve at t = 1/2; the first half (from the start) goes on top.
      const TArcPoint q0 = arc[3], q1 = arc[2], q2 = arc[1], q3 = arc[0];
      const TArcPoint a = {Midpoint(q0.x, q1.x), Midpoint(q0.y, q1.y)};
      const TArcPoint b = {Midpoint(q2.x, q3.x), Midpoint(q2.y, q3.y)};
      const TArcPoint t = {Midpoint(q1.x, q2.x), Midpoint(q1.y, q2.y)};
      const TArcPoint c = {Midpoint(a.x, t.x), Midpoint(a.y, t.y)};
      const TArcPoint e = {Midpoint(t.x, b.x), Midpoint(t.y, b.y)};
      const TArcPoint m = {Midpoint(c.x, e.x), Midpoint(c.y, e.y)};
      arc[6] = q0;
      arc[5] = a;
      arc[4] = c;
      arc[3] = m;
      arc[2] = e;
      arc[1] = b;
      arc[0] = q3;
      top++;
      continue;
    }
    RenderLine(p3.x, p3.y);
    if (m_overflow) return Status();
    top--;
  }
  return 0;
}

// Gathers the stored cells of each row into one range and returns where the
// gathered cells are: in place, or after the stored cells when they fit
// there. The cells are distributed to their rows by counting; ends[r] is one
// past the last cell of row r. The order of the cells inside a row is kept.
TAntiAliasRender::TCell* TAntiAliasRender::GroupRows(uint32_t* ends) {
  const int rows = m_maxEy - m_minEy;
  TCell* cells = m_cells;
  const int count = m_cellCount;
  uint32_t next[KCountedRows + 1];
  std::fill_n(next, rows + 1, 0u);
  for (int i = 0; i < count; i++) next[cells[i].row + 1]++;
  for (int r = 0; r < rows; r++) {
    next[r + 1] += next[r];
    ends[r] = next[r + 1];
  }
  if (count <= m_cellCapacity - count) {
    // Copied to the free part of the buffer, each cell to its row's range.
    TCell* const target = cells + count;
    for (int i = 0; i < count; i++) target[next[cells[i].row]++] = cells[i];
    return target;
  }
  // Each row's range is filled from its start: a cell of another row is
  // swapped into that row's next free place until the place holds a cell of
  // the row being filled.
  for (int r = 0; r < rows; r++) {
    uint32_t i = next[r];
    const uint32_t end = ends[r];
    while (i < end) {
      TCell cell = cells[i];
      while (cell.row != static_cast<uint32_t>(r)) std::swap(cell, cells[next[cell.row]++]);
      cells[i++] = cell;
    }
  }
  return cells;
}

// Orders the cells of each gathered row by column: short rows by insertion,
// long ones by the library sort.
void TAntiAliasRender::SortRowsByColumn(TCell* cells, const uint32_t* ends) const {
  auto by_column = [](const TCell& a, const TCell& b) { return a.column < b.column; };
  uint32_t start = 0;
  for (int r = 0; r < m_maxEy - m_minEy; r++) {
    TCell* const base = cells + start;
    TCell* const limit = cells + ends[r];
    start = ends[r];
    if (limit - base > 24) {
      std::sort(base, limit, by_column);
      continue;
    }
    for (TCell* i = base + 1; i < limit; i++) {
      if (i->column >= i[-1].column) continue;
      const TCell cell = *i;
      TCell* j = i;
      do {
        *j = j[-1];
        j--;
      } while (j > base && cell.column < j[-1].column);
      *j = cell;
    }
  }
}

// Sweeps the sorted band: rows are gathered by counting; on bands narrow
// enough for the row accumulator the cells of each row are summed into it
// by column and read back in column order, which merges and orders them
// without comparisons; wider bands order each row by column. Bands taller
// than the counting table are sorted whole.
void TAntiAliasRender::SweepSortedBand() {
  const int rows = m_maxEy - m_minEy;
  if (rows > KCountedRows) {
    QuickSort(m_cells, m_cellCount);
    GraySweep(m_cells);
    return;
  }
  uint32_t ends[KCountedRows];
  TCell* const cells = GroupRows(ends);
  if (m_width > KRowColumns) {
    SortRowsByColumn(cells, ends);
    GraySweep(cells);
    return;
  }
  uint32_t start = 0;
  for (int y = 0; y < rows; y++) {
    const uint32_t end = ends[y];
    if (start == end) continue;
    uint32_t first = KRowColumns, last = 0;
    for (uint32_t i = start; i < end; i++) {
      const TCell& cell = cells[i];
      TDenseCell& sum = m_rowCells[cell.column];
      sum.cover = static_cast<int32_t>(static_cast<uint32_t>(sum.cover) + static_cast<uint32_t>(cell.cover));
      sum.area = static_cast<int32_t>(static_cast<uint32_t>(sum.area) + static_cast<uint32_t>(cell.area));
      m_rowUsed[cell.column >> 6] |= uint64_t{1} << (cell.column & 63);
      first = std::min(first, cell.column);
      last = std::max(last, cell.column);
    }
    start = end;
    SweepRowCells(y, first >> 6, last >> 6);
  }
}

// Emits the spans of row y from the row accumulator's used columns (words
// first..last of the used-column bits) and leaves the accumulator empty.
// The spans are those GraySweep makes of the same cells.
void TAntiAliasRender::SweepRowCells(int y, uint32_t first, uint32_t last) {
  TRowSweep sweep = RowSweep(y);
  for (uint32_t w = first; w <= last; w++) {
    uint64_t bits = m_rowUsed[w];
    if (bits == 0) continue;
    m_rowUsed[w] = 0;
    do {
      const int i = static_cast<int>(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
      bits &= bits - 1;
      sweep.Cell(i - 1, m_rowCells[i].cover, m_rowCells[i].area);
      m_rowCells[i] = TDenseCell{0, 0};
    } while (bits != 0);
  }
  sweep.Finish();
}

inline TAntiAliasRender::TRowSweep TAntiAliasRender::RowSweep(int y) noexcept {
  TRowSweep sweep;
  sweep.spans = m_spans;
  sweep.raster = m_raster;
  sweep.y = y + m_minEy;
  sweep.minEx = m_minEx;
  sweep.right = m_maxEx - m_minEx;
  return sweep;
}

// One merged cell of a row, at column x (-1: left of the clip), taken in
// column order: the run from the previous cell, then the cell's own pixel.
inline void TAntiAliasRender::TRowSweep::Cell(int x, int64_t cellCover, int64_t area) {
  if (any && cover != 0 && x > next) Run(next, cover * (KOnePixel * 2), x - next);
  any = true;
  cover += cellCover;
  next = x;
  if (area != 0 && x >= 0) {
    Run(x, cover * (KOnePixel * 2) - area, 1);
    next = x + 1;
  }
  if (next < 0) next = 0;
}

// The run from the row's last cell to the right edge, then the row's runs
// are sent.
inline void TAntiAliasRender::TRowSweep::Finish() {
  if (any && cover != 0 && next < right) Run(next, cover * (KOnePixel * 2), right - next);
  Flush();
}

void TAntiAliasRender::QuickSort(TCell* cells, int count) {
  constexpr int KThreshold = 9;
  TCell* stack[2 * 64];
  TCell** stack_top = stack;
  TCell* base = cells;
  TCell* limit = cells + count;
  // Cells sort by row, then column.
  auto less = [](const TCell& a, const TCell& b) {
    return ((uint64_t{a.row} << 32) | a.column) < ((uint64_t{b.row} << 32) | b.column);
  };

  for (;;) {
    const ptrdiff_t length = limit - base;
    if (length > KThreshold) {
      // The middle cell moves to the front and becomes the median of the
      // front, second and last cells.
      std::swap(*base, base[length / 2]);
      TCell* i = base + 1;
      TCell* j = limit - 1;
      if (less(*j, *i)) std::swap(*i, *j);
      if (less(*base, *i)) std::swap(*base, *i);
      if (less(*j, *base)) std::swap(*base, *j);
      for (;;) {
        do i++;
        while (less(*i, *base));
        do j--;
        while (less(*base, *j));
        if (i > j) break;
        std::swap(*i, *j);
      }
      std::swap(*base, *j);
      // The larger part waits on the stack; the smaller is sorted first.
      if (j - base > limit - i) {
        stack_top[0] = base;
        stack_top[1] = j;
        base = i;
      } else {
        stack_top[0] = i;
        stack_top[1] = limit;
        limit = j;
      }
      stack_top += 2;
    } else {
      for (TCell* i = base + 1; i < limit; i++) {
        const TCell cell = *i;
        TCell* j = i;
        while (j > base && less(cell, j[-1])) {
          *j = j[-1];
          j--;
        }
        *j = cell;
      }
      if (stack_top == stack) break;
      stack_top -= 2;
      base = stack_top[0];
      limit = stack_top[1];
    }
  }
}

void TAntiAliasRender::GraySweep(const TCell* cells) {
  const TCell* cell = cells;
  const TCell* const end = cells + m_cellCount;
  while (cell < end) {
    const uint32_t row = cell->row;
    TRowSweep sweep = RowSweep(static_cast<int>(row));
    do {
      // The cells of one column merge into one.
      const uint32_t column = cell->column;
      int64_t cover = 0;
      int64_t area = 0;
      do {
        cover += cell->cover;
        area += cell->area;
        ++cell;
      } while (cell < end && cell->row == row && cell->column == column);
      sweep.Cell(static_cast<int>(column) - 1, cover, area);
    } while (cell < end && cell->row == row);
    sweep.Finish();
  }
}

void TAntiAliasRender::GraySweepIfNoSortNeeded() {
  const int rows = m_maxEy - m_minEy;
  if (m_mode != KModeDense) {
    // Each row's used cells are read from the marks in column order.
    for (int y = 0; y < rows; y++) {
      const int begin = y * m_width;
      const int last = begin + m_width - 1;
      TRowSweep sweep = RowSweep(y);
      for (int w = begin >> 6; w <= last >> 6; w++) {
        uint64_t bits = m_denseUsed[w];
        if (w == begin >> 6) bits &= ~uint64_t{0} << (begin & 63);
        if (w == last >> 6) bits &= ~uint64_t{0} >> (63 - (last & 63));
        while (bits != 0) {
          const int index = w * 64 + std::countr_zero(bits);
          bits &= bits - 1;
          sweep.Cell(index - begin - 1, m_dense[index].cover, m_dense[index].area);
        }
      }
      sweep.Finish();
    }
    return;
  }
  for (int y = 0; y < rows; y++) {
    const TDenseCell* row = m_dense + static_cast<ptrdiff_t>(y) * m_width;
    int first = 0;
    int last = m_width - 1;
    if (m_trackRows) {
      first = m_rowFirst[y];
      last = m_rowLast[y];
    }
    TRowSweep sweep = RowSweep(y);
    for (int i = first; i <= last; i++) {
      uint64_t bits;
      std::memcpy(&bits, row + i, sizeof(bits));
      if (bits != 0) sweep.Cell(i - 1, row[i].cover, row[i].area);
    }
    sweep.Finish();
  }
}

// Emits a run of `count` pixels of the row whose doubled area (in 64ths
// squared) is `area`, merging it with the previous run when they join.
inline void TAntiAliasRender::TRowSweep::Run(int x, int64_t area, int count) {
  int64_t coverage = area >> 5;
  if (coverage < 0) coverage = -coverage;
  if (coverage == 0) return;
  if (coverage > 255) coverage = 255;
  x += minEx;
  if (spanCount > 0) {
    if (lastEnd == x && lastCoverage == coverage) {
      spans[spanCount - 1].length += count;
      lastEnd += count;
      return;
    }
    if (spanCount == KMaxSpans) Flush();
  }
  TRasterSpan& span = spans[spanCount++];
  span.x = x;
  span.length = count;
  span.coverage = static_cast<int32_t>(coverage);
  lastEnd = x + count;
  lastCoverage = coverage;
}

inline void TAntiAliasRender::TRowSweep::Flush() {
  if (spanCount > 0) {
    raster->DrawSpan(y, spanCount, spans);
    spanCount = 0;
  }
}

}  // namespace VeldspireCore
