// The anti-aliased scan converter: filled paths to runs of covered pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/veldspire_rect.h"

namespace VeldspireCore {

class MPath;

// One run of pixels on a row, all with the same coverage.
struct TRasterSpan {
  int32_t x;         // first pixel of the run, absolute column
  int32_t length;    // number of pixels
  int32_t coverage;  // 1..255
};

// The sink of the scan converter: blends runs into a bitmap or tests them.
class MRaster {
 public:
  // Blends or tests `count` runs (1..32), all on pixel row y, in increasing x.
  virtual void DrawSpan(int y, int count, const TRasterSpan* spans) = 0;
  // The pixels the raster accepts: minimum inclusive, maximum exclusive.
  virtual const Rect& Clip() const = 0;

 protected:
  ~MRaster() = default;
};

// Turns a filled path (points in 64ths of a pixel) into runs of pixels with
// an 8-bit coverage under the non-zero winding rule. Each pixel crossed by an
// edge collects a signed cover and area in a cell; the cells of a row, summed
// from left to right, give the exact coverage of every pixel. The converter
// works in a caller-supplied buffer and never allocates: a shape whose cells
// do not fit is drawn in bands of rows, and a band that overflows is halved.
class TAntiAliasRender {
 public:
  // The code thrown when a single row has more cells than the buffer holds.
  static constexpr uint32_t KErrorCellStoreFull = 0x47520003;

  // Uses the caller's buffer, which must outlive the converter.
  TAntiAliasRender(uint8_t* buffer, int bytes);
  TAntiAliasRender(const TAntiAliasRender&) = delete;
  TAntiAliasRender& operator=(const TAntiAliasRender&) = delete;

  void Reset();
  // Fills the path into the raster. Throws KErrorCellStoreFull as a Result
  // only when one row alone has more cells than the buffer can hold.
  void Render(const MPath& path, MRaster& raster);
  // Fills the path into a raster that can also blend runs straight from the
  // sweep (veldspire_aa_direct.h): rows kept in a marked grid are blended
  // as they are swept, with no list of runs and no call through MRaster a
  // row. TRaster derives from MRaster and has
  //   TRow Row(int y);
  //   void Run(const TRow& row, int x, int count, uint32_t coverage);
  // Its pixels get the same coverage as through DrawSpan, though adjacent
  // runs of one coverage may come apart.
  template <class TRaster>
  void RenderDirect(const MPath& path, TRaster& raster);

  // The traversal steps (points in 64ths of a pixel). They return 0, or
  // KErrorCellStoreFull when the cell store of the current band is full.
  void MoveTo(const Point& point);
  int LineTo(const Point& point);
  int QuadraticTo(const Point& control, const Point& to);
  int CubicTo(const Point& control1, const Point& control2, const Point& to);

  // The number of rows of a band, set by Reset from the buffer size.
  int BandSize() const noexcept { return m_bandSize; }

 private:
  // A stored cell. Its column counts from the column that collects what lies
  // left of the clip (minimum column - 1), so that column and row, both
  // unsigned, form one 64-bit sort key.
  struct TCell {
    uint32_t column;
    uint32_t row;  // relative to the band's first row
    int32_t cover;
    int32_t area;
  };
  struct TDenseCell {
    int32_t cover;
    int32_t area;
  };
  // The sweep along one row and the runs it has made, held in local
  // variables while the row is swept; the runs are sent at the row's end.
  struct TRowSweep {
    TRasterSpan* spans = nullptr;
    MRaster* raster = nullptr;
    int y = 0;
    int minEx = 0;
    int right = 0;  // the right edge, relative to the minimum column
    int spanCount = 0;
    int lastEnd = 0;  // one past the last run
    int64_t lastCoverage = 0;
    int64_t cover = 0;
    int next = 0;
    bool any = false;

    void Cell(int x, int64_t cellCover, int64_t area);
    void Finish();
    void Run(int x, int64_t area, int count);
    void Flush();
  };
  struct TBand {
    int first;
    int end;
  };
  using TWalk = void (*)(const void* path, TAntiAliasRender& render);
  // Sweeps a marked band straight into the raster it was made for.
  using TMarkedSweep = void (*)(TAntiAliasRender& render, MRaster& raster);

  static constexpr int64_t KPixel = 64;  // a pixel in 64ths
  static constexpr int KMaxSpans = 32;
  static constexpr int KBandStackSize = 40;
  // Dense bands of at most this many rows note the columns their cells use
  // in each row, so that the sweep reads only those.
  static constexpr int KTrackedRows = 256;
  // Sorted bands of at most this many rows gather their cells by counting
  // rows.
  static constexpr int KCountedRows = 1024;
  // Sorted bands at most this wide (in cells, with the left-of-clip column)
  // order the cells of a row by summing them into the row accumulator.
  static constexpr int KRowColumns = 1024;
  // Dense bands of at most this many cells mark the cells they use.
  static constexpr int KMarkedCells = 131072;
  // A shape wider than the dense grid allows for this many rows is not cut
  // into dense bands, nor one whose points, once for each band, would be
  // more than this many times its rows and columns.
  static constexpr int KMinDenseRows = 16;
  static constexpr int64_t KDenseWalkFactor = 4;

  void RenderWith(const MPath& path, MRaster& raster, TMarkedSweep sweep);
  template <class TRaster>
  void SweepMarkedInto(TRaster& raster);
  template <bool KInside, class TRaster>
  void SweepMarkedRows(TRaster& raster);
  void ConvertGlyph(const Rect& cbox, size_t points, TWalk walk, const void* path, MRaster& raster);
  bool RenderBand(TWalk walk, const void* path);
  void CloseContour();
  // How the cells of the current band are kept; the edge walkers are
  // compiled once for each, so that recording a cell takes no mode tests.
  // The inside modes are for a shape whose control box lies inside the clip
  // in one band: every cell it meets is valid.
  enum TCellMode : int { KModeSorted, KModeMarked, KModeDense, KModeMarkedInside, KModeSortedInside };
  static constexpr bool IsInside(int mode) noexcept { return mode == KModeMarkedInside || mode == KModeSortedInside; }
  static constexpr bool IsSorted(int mode) noexcept { return mode == KModeSorted || mode == KModeSortedInside; }
  using TLineWalker = void (TAntiAliasRender::*)(int64_t x2, int64_t y2);

  // Calls f with the current mode as a compile-time constant.
  template <class F>
  void WithMode(F&& f);
  void RecordCurrentCell();
  void SetCurrentCell(int64_t ex, int64_t ey);
  void RenderLine(int64_t x2, int64_t y2) { (this->*m_renderLine)(x2, y2); }
  template <int M>
  void SetCell(int64_t ex, int64_t ey);
  template <int M>
  void RecordCell();
  template <int M>
  void RenderLineIn(int64_t x2, int64_t y2);
  // The walk of a shape inside the clip into a marked grid, with the
  // current cell held in locals rather than in the converter.
  struct TMarkedCursor;
  void RenderLineMarkedInside(int64_t x2, int64_t y2);
  template <int M>
  void RenderVerticalLine(int64_t ey1, int64_t ey2, int64_t fy1, int64_t fy2);
  template <int M>
  void RenderScanLine(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
  template <int M>
  void RenderScanLineCells(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
  TCell* GroupRows(uint32_t* ends);
  void SortRowsByColumn(TCell* cells, const uint32_t* ends) const;
  void SweepSortedBand();
  void SweepRowCells(int y, uint32_t first, uint32_t last);
  TRowSweep RowSweep(int y) noexcept;
  static void QuickSort(TCell* cells, int count);
  void GraySweep(const TCell* cells);
  void GraySweepIfNoSortNeeded();
  int Status() const noexcept { return m_overflow ? static_cast<int>(KErrorCellStoreFull) : 0; }

  // The cell store: the buffer seen as stored cells or as dense cells.
  TCell* m_cells;
  TDenseCell* m_dense;
  int m_cellCapacity;
  int m_denseCapacity;
  int m_cellCount = 0;
  bool m_overflow = false;
  bool m_inside = false;         // the shape's control box lies inside the clip
  bool m_curvesVisible = false;  // every curve point lies in the band's rows
  TCellMode m_mode = KModeSorted;
  TLineWalker m_renderLine = nullptr;
  int m_bandSize = 0;

  // Bounds in pixels; during a band the row bounds are the band's.
  int m_minEx = 0;
  int m_maxEx = 0;
  int m_minEy = 0;
  int m_maxEy = 0;
  // The band's rows in 64ths: arcs wholly above or below are not cut.
  int64_t m_arcTop = 0;
  int64_t m_arcEnd = 0;
  int m_shapeFirst = 0;  // the rows of the whole shape, clipped
  int m_shapeEnd = 0;
  int m_width = 0;  // columns of the dense grid

  // The current cell. Area and cover are wider than a stored cell so that
  // no sum can overflow; a stored cell keeps their low 32 bits.
  int m_ex = 0;
  int m_ey = 0;
  int64_t m_area = 0;
  int64_t m_cover = 0;
  bool m_invalid = true;

  // The current position and the start of the current contour, in 64ths.
  int64_t m_x = 0;
  int64_t m_y = 0;
  int64_t m_startX = 0;
  int64_t m_startY = 0;
  bool m_inContour = false;

  MRaster* m_raster = nullptr;
  TMarkedSweep m_markedSweep = nullptr;

  TRasterSpan m_spans[KMaxSpans];

  TBand m_bands[KBandStackSize];

  bool m_trackRows = false;
  uint64_t m_denseUsed[KMarkedCells / 64];  // a bit per dense cell in use
  uint16_t m_rowFirst[KTrackedRows];        // first dense index used in each row
  uint16_t m_rowLast[KTrackedRows];         // last dense index used in each row

  // The row accumulator of sorted bands: one row's cells summed by column,
  // with a bit per used column. Empty between rows.
  TDenseCell m_rowCells[KRowColumns];
  uint64_t m_rowUsed[KRowColumns / 64];
};

}  // namespace VeldspireCore
