// CRoadSegmentIndex: a flat copy of a route layer's roads, read once, for
// matching route points to roads without searching and decoding the map's
// objects at every point. Each road keeps its object id, the database it
// came from, its points, its road type and two numbers its owner chooses;
// a grid of cells lists the roads whose segments' bounds meet each cell.
//
// Roads are numbered in the order the databases give them when the whole
// layer is read, which is the order in which a search of any part of the
// layer gives them too: callers that keep the last of equally good roads
// choose as they would over a search.
//
// An index is used by one thread at a time: a search marks the roads it
// has listed in the index itself.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "geometry/veldspire_contour.h"
#include "routing/veldspire_road_type.h"

namespace VeldspireCore {

class CMapDataBase;
class MapObject;
class MString;

namespace Router {

class CRoadSegmentIndex {
 public:
  struct TRoad {
    uint64_t Id = 0;
    uint32_t Input = 0;
    uint32_t FirstPoint = 0;
    uint32_t PointCount = 0;
    // The road's points' bounds as the map's records give them (no width
    // or height makes one unit, in x when both are empty).
    Rect Bounds;
    TExtendedRoadType Type;
    int64_t Data[2] = {0, 0};
  };
  // Fills a road's type and numbers from its object; false leaves the
  // road out.
  using TDescribe = std::function<bool(MapObject& object, TRoad& road)>;

  // Reads every object of `layer` in `database` that has a contour (its
  // first one is the road), in the order the database gives them, as input
  // `input`. Failures of the database pass on.
  void Add(CMapDataBase& database, uint32_t input, const MString& layer, const TDescribe& describe);
  // Reads every road `database` gives a route's search (LoadRoads over
  // the whole map: its routable layers, in its order) as input `input`.
  void AddRoads(CMapDataBase& database, uint32_t input, const TDescribe& describe);
  // Builds the grid; roads added later are not found until it is built
  // again.
  void Finish();

  // The roads whose bounds meet `area` (as a search of the map finds them)
  // and whose segments' bounds may meet it, each once, in road order: every
  // road with a point inside the area is among them.
  void RoadsIn(const Rect& area, std::vector<uint32_t>& roads);
  // The roads about `point`, nearest cells first, for a search of the
  // nearest road among those RoadsIn(area) lists (`area` holds the point).
  // Ring 0 is the point's cell, ring k the cells k cells from it; each call
  // lists the roads of ring `ring` within `area` not listed by the rings
  // before it (a search starts at ring 0), in no set order, and sets
  // `clearance` to the least distance in map units from the point to any
  // road not yet listed. False when the rings before this one covered the
  // area's cells: every road is listed.
  bool RoadsInRing(const Point& point, const Rect& area, int32_t ring, std::vector<uint32_t>& roads,
                   int64_t& clearance);
  // Asks the memory for what a search of the rings about `point` reads
  // first (the point's cell, its entries, their roads and points), so that
  // a caller that knows its next points can have their loads under way
  // while it matches the one before. Changes nothing.
  void Prefetch(const Point& point) const noexcept;
  size_t Roads() const noexcept { return m_roads.size(); }
  const TRoad& Road(uint32_t road) const noexcept { return m_roads[road]; }
  ContourView Line(uint32_t road) const noexcept {
    const TLine& line = m_lines[road];
    return ContourView(m_points.data() + line.FirstPoint, line.PointCount, false);
  }

 private:
  // The area's cells within the grid; false for none.
  bool Cells(const Rect& area, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const;
  void NewSearch();
  // Takes an object of input `input` as a road when `describe` accepts it.
  void Take(MapObject& object, uint32_t input, const TDescribe& describe);
  // Appends the roads of cells x0 to x1 of row y whose bounds meet `area`
  // and that this search has not listed.
  void ListCells(const Rect& area, int64_t x0, int64_t x1, int64_t y, std::vector<uint32_t>& roads);

  std::vector<TRoad> m_roads;
  // Where each road's points lie, apart from the rest of the road, which
  // a match reads only for the road it chooses.
  struct TLine {
    uint32_t FirstPoint = 0;
    uint32_t PointCount = 0;
  };
  std::vector<TLine> m_lines;
  std::vector<OutlinePoint> m_points;
  // The grid: cells of 2^m_shift map units from (m_originX, m_originY),
  // m_columns by m_rows; the roads of cell c are
  // m_cellRoads[m_cellStart[c] .. m_cellStart[c + 1]), each with its
  // bounds, so that a search reads a cell's roads in one run.
  struct TCellRoad {
    uint32_t Road = 0;
    Rect Bounds;
  };
  int64_t m_originX = 0;
  int64_t m_originY = 0;
  int32_t m_shift = 10;
  int64_t m_columns = 0;
  int64_t m_rows = 0;
  std::vector<uint32_t> m_cellStart;
  std::vector<TCellRoad> m_cellRoads;
  // The search that last listed each road.
  std::vector<uint32_t> m_listed;
  uint32_t m_search = 0;
};

}  // namespace Router
}  // namespace VeldspireCore
