// Reachable areas as polygons: the road pieces a range search reached are
// drawn into a grid of at most 1024 by 1024 cells, each road three cells
// wide, and the grid's boundaries are traced into polygons. Holes smaller
// than a hundredth of the grid are filled; the traced staircase outlines
// are simplified to the corners that a band of one cell either side allows.
#pragma once

#include <cstdint>

namespace VeldspireCore {

class Outline;

namespace Router {

// The grid of an outline's bounding box of width w and height h (map
// units): its cell size F (a power of two from 1024) and columns and rows.
class TIsochroneGrid {
 public:
  // Zero columns and rows when w or h is below 1.
  TIsochroneGrid(int64_t width, int64_t height) noexcept;

  int64_t CellSize = 1024;
  int64_t Columns = 0;
  int64_t Rows = 0;
};

// Polygons in map units covering the polylines of `reached`; empty when
// its bounding box has no width or no height. Outer boundaries run
// counter-clockwise (y up), holes clockwise.
Outline IsochroneToPolygon(const Outline& reached);

}  // namespace Router
}  // namespace VeldspireCore
