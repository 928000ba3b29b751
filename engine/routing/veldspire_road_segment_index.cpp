/*
 * Copies roads out of map databases into flat arrays and lays a grid of square cells over them, so
 * that the roads in an area or around a point can be listed from memory. Add and AddRoads pass
 * each object to Take, and Finish then sorts the roads into cells; it must run after the last
 * addition, because the searches read what it built. RoadsIn and RoadsInRing turn an area into a
 * range of cells and collect roads with ListCells. They share one search number and one mark per
 * road to leave out repeats, so a RoadsIn call in the middle of a ring search makes the later
 * rings list roads again.
 */
#include "routing/veldspire_road_segment_index.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/veldspire_result.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore::Router {

namespace {

// Cells of 32 m at least, and no more than 2^22 of them however large the
// roads' extent.
constexpr int32_t KSmallestCellShift = 10;
constexpr int64_t KMostCells = int64_t(1) << 22;

}  // namespace

void CRoadSegmentIndex::Take(MapObject& object, uint32_t input, const TDescribe& describe) {
  if (object.Contours() == 0) return;
  TRoad road;
  road.Id = object.Id();
  road.Input = input;
  // Asked before any point is copied, so a road that is turned down leaves nothing behind. The
  // point range and bounds are set afterwards and replace whatever the callback put there.
  if (!describe(object, road)) return;
  const ContourView line = object.ContourByIndex(0);
  // Point positions and road numbers are held in 32 bits. The check comes before the first append,
  // so this failure leaves the index as it was.
  if (m_points.size() + line.Points() > std::numeric_limits<uint32_t>::max() ||
      m_roads.size() >= std::numeric_limits<uint32_t>::max())
    throw Result(KErrorNoMemory);
  road.FirstPoint = uint32_t(m_points.size());
  road.PointCount = uint32_t(line.Points());
  Rect& b = road.Bounds;
  // Starts inside out, so that the first point sets all four sides.
  b = Rect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  for (size_t i = 0; i < line.Points(); i++) {
    const OutlinePoint p = line.Point(i);
    m_points.push_back(p);
    b.minX = std::min(b.minX, p.x);
    b.minY = std::min(b.minY, p.y);
    b.maxX = std::max(b.maxX, p.x);
    b.maxY = std::max(b.maxY, p.y);
  }
  // Wrapping, as the records' bounds do.
  const auto grow = [](int32_t v) { return int32_t(uint32_t(v) + 1u); };
  // A line along y at x = 500 gets the bounds 500 to 501. The second test is an alternative, so a
  // single point is widened in x only.
  if (b.minX == b.maxX)
    b.maxX = grow(b.maxX);
  else if (b.minY == b.maxY)
    b.maxY = grow(b.maxY);
  m_roads.push_back(road);
}

void CRoadSegmentIndex::Add(CMapDataBase& database, uint32_t input, const MString& layer, const TDescribe& describe) {
  // The object is freed when each call returns; Take has copied its points by then.
  const CMapDataBase::ObjectCallback take = [&](std::unique_ptr<MapObject> object) {
    Take(*object, input, describe);
    return true;
  };
  database.FindInLayer(layer, ClipRegion(), take, nullptr);
}

void CRoadSegmentIndex::AddRoads(CMapDataBase& database, uint32_t input, const TDescribe& describe) {
  const CMapDataBase::ObjectCallback take = [&](std::unique_ptr<MapObject> object) {
    Take(*object, input, describe);
    return true;
  };
  database.LoadRoads(take, Rect::Largest(), nullptr);
}

void CRoadSegmentIndex::Finish() {
  // Everything is rebuilt from the whole list of roads, so Finish may be called again after more
  // additions. Clearing the marks and the search number together matters: a mark left over could
  // equal a new search's number and hide its road. Zero columns mean an empty grid, in which the
  // searches find nothing.
  m_cellStart.clear();
  m_cellRoads.clear();
  m_lines.clear();
  m_lines.reserve(m_roads.size());
  for (const TRoad& road : m_roads) m_lines.push_back({road.FirstPoint, road.PointCount});
  m_listed.assign(m_roads.size(), 0);
  m_search = 0;
  m_columns = m_rows = 0;
  if (m_points.empty()) return;
  int64_t minX = INT64_MAX;
  int64_t minY = INT64_MAX;
  int64_t maxX = INT64_MIN;
  int64_t maxY = INT64_MIN;
  for (const OutlinePoint& p : m_points) {
    minX = std::min<int64_t>(minX, p.x);
    minY = std::min<int64_t>(minY, p.y);
    maxX = std::max<int64_t>(maxX, p.x);
    maxY = std::max<int64_t>(maxY, p.y);
  }
  // Cells double in size until columns times rows fit the limit; dividing the limit by the rows
  // tests this without a product. For an extent of 4194303 units each way, shift 10 gives 4096 by
  // 4096 cells, which is too many, and shift 11 gives 2048 by 2048, exactly 2^22.
  m_shift = KSmallestCellShift;
  while (((maxX - minX) >> m_shift) + 1 > KMostCells / (((maxY - minY) >> m_shift) + 1)) m_shift++;
  m_originX = minX;
  m_originY = minY;
  m_columns = ((maxX - minX) >> m_shift) + 1;
  m_rows = ((maxY - minY) >> m_shift) + 1;

  // Each road once in every cell its segments' bounds meet, in road order.
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  std::vector<uint32_t> cells;
  for (uint32_t r = 0; r < m_roads.size(); r++) {
    const TRoad& road = m_roads[r];
    cells.clear();
    const OutlinePoint* p = m_points.data() + road.FirstPoint;
    for (uint32_t i = 0; i < road.PointCount; i++) {
      const OutlinePoint& a = p[i];
      // The last point is paired with itself, which gives a road of a single point its cell. For
      // longer roads this only repeats a cell that the sort below removes.
      const OutlinePoint& b = p[i + 1 < road.PointCount ? i + 1 : i];
      const int64_t x0 = (std::min<int64_t>(a.x, b.x) - m_originX) >> m_shift;
      const int64_t x1 = (std::max<int64_t>(a.x, b.x) - m_originX) >> m_shift;
      const int64_t y0 = (std::min<int64_t>(a.y, b.y) - m_originY) >> m_shift;
      const int64_t y1 = (std::max<int64_t>(a.y, b.y) - m_originY) >> m_shift;
      for (int64_t y = y0; y <= y1; y++)
        for (int64_t x = x0; x <= x1; x++) cells.push_back(uint32_t(y * m_columns + x));
    }
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    for (const uint32_t c : cells) entries.emplace_back(c, r);
  }
  // Orders the entries by cell and then by road, so that each cell's roads form one run.
  std::sort(entries.begin(), entries.end());
  m_cellStart.assign(size_t(m_columns * m_rows) + 1, 0);
  // Counts go one place up, and the running sum turns them into starts: cells with 2, 0 and 3
  // roads give 0, 2, 2, 5. The extra last element ends the last cell's run.
  for (const auto& [cell, road] : entries) m_cellStart[cell + 1]++;
  for (size_t c = 1; c < m_cellStart.size(); c++) m_cellStart[c] += m_cellStart[c - 1];
  m_cellRoads.reserve(entries.size());
  for (const auto& [cell, road] : entries) m_cellRoads.push_back({road, m_roads[road].Bounds});
}

bool CRoadSegmentIndex::Cells(const Rect& area, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const {
  if (!m_columns || area.maxX < area.minX || area.maxY < area.minY) return false;
  // The shift rounds down for negative values too, so an area left of the grid ends at a negative
  // column and the final test finds the range empty, as it does for one beyond the right edge.
  x0 = std::max<int64_t>(0, (int64_t(area.minX) - m_originX) >> m_shift);
  y0 = std::max<int64_t>(0, (int64_t(area.minY) - m_originY) >> m_shift);
  x1 = std::min<int64_t>(m_columns - 1, (int64_t(area.maxX) - m_originX) >> m_shift);
  y1 = std::min<int64_t>(m_rows - 1, (int64_t(area.maxY) - m_originY) >> m_shift);
  return x0 <= x1 && y0 <= y1;
}

void CRoadSegmentIndex::Prefetch(const Point& point) const noexcept {
  if (!m_columns) return;
  const int64_t x = (int64_t(point.x) - m_originX) >> m_shift;
  const int64_t y = (int64_t(point.y) - m_originY) >> m_shift;
  if (x < 0 || y < 0 || x >= m_columns || y >= m_rows) return;
  const size_t cell = size_t(y * m_columns + x);
  const uint32_t first = m_cellStart[cell];
  // At most eight roads are asked for, which bounds the cost in a crowded cell.
  const uint32_t last = std::min(m_cellStart[cell + 1], first + 8);
  for (uint32_t k = first; k < last; k++) {
    const uint32_t road = m_cellRoads[k].Road;
    __builtin_prefetch(&m_roads[road]);
    __builtin_prefetch(&m_listed[road]);
    __builtin_prefetch(&m_lines[road]);
    __builtin_prefetch(m_points.data() + m_roads[road].FirstPoint);
  }
}

void CRoadSegmentIndex::NewSearch() {
  // When the counter wraps to 0, marks from long ago could match new numbers, so all are cleared.
  // Counting resumes at 1 because 0 means not listed yet.
  if (++m_search == 0) {
    std::fill(m_listed.begin(), m_listed.end(), 0);
    m_search = 1;
  }
}

void CRoadSegmentIndex::ListCells(const Rect& area, int64_t x0, int64_t x1, int64_t y, std::vector<uint32_t>& roads) {
  // Cells are not checked here: the row and columns must already be clipped to the grid, as both
  // callers do through Cells.
  const uint32_t* const cellStart = m_cellStart.data() + y * m_columns;
  for (int64_t x = x0; x <= x1; x++)
    for (uint32_t k = cellStart[x]; k < cellStart[x + 1]; k++) {
      // A road outside the area stays outside it in every cell.
      const TCellRoad& entry = m_cellRoads[k];
      if (!entry.Bounds.Intersects(area) || m_listed[entry.Road] == m_search) continue;
      m_listed[entry.Road] = m_search;
      roads.push_back(entry.Road);
    }
}

void CRoadSegmentIndex::RoadsIn(const Rect& area, std::vector<uint32_t>& roads) {
  roads.clear();
  int64_t x0 = 0;
  int64_t y0 = 0;
  int64_t x1 = 0;
  int64_t y1 = 0;
  if (!Cells(area, x0, y0, x1, y1)) return;
  NewSearch();
  for (int64_t y = y0; y <= y1; y++) ListCells(area, x0, x1, y, roads);
  // Cells are visited row by row, so roads turn up out of order; the sort restores the order in
  // which they were added.
  std::sort(roads.begin(), roads.end());
}

bool CRoadSegmentIndex::RoadsInRing(const Point& point, const Rect& area, int32_t ring, std::vector<uint32_t>& roads,
                                    int64_t& clearance) {
  roads.clear();
  clearance = 0;
  int64_t x0 = 0;
  int64_t y0 = 0;
  int64_t x1 = 0;
  int64_t y1 = 0;
  if (ring < 0 || !Cells(area, x0, y0, x1, y1)) return false;
  // The point's cell, or the nearest cell of the area's.
  const int64_t cx = std::clamp<int64_t>((int64_t(point.x) - m_originX) >> m_shift, x0, x1);
  const int64_t cy = std::clamp<int64_t>((int64_t(point.y) - m_originY) >> m_shift, y0, y1);
  // The rings before this one covered the area's cells.
  if (ring > 0 && cx - (ring - 1) <= x0 && cx + (ring - 1) >= x1 && cy - (ring - 1) <= y0 && cy + (ring - 1) >= y1)
    return false;
  // Later rings rely on the marks of the earlier ones, so a search must go through rings 0, 1, 2
  // and on with the same point and area.
  if (ring == 0) NewSearch();
  const int64_t left = cx - ring;
  const int64_t right = cx + ring;
  const int64_t bottom = cy - ring;
  const int64_t top = cy + ring;
  const int64_t rx0 = std::max(left, x0);
  const int64_t rx1 = std::min(right, x1);
  // The ring's rows at its bottom and top whole, its columns at its left
  // and right between them.
  if (bottom >= y0) ListCells(area, rx0, rx1, bottom, roads);
  if (ring > 0 && top <= y1) ListCells(area, rx0, rx1, top, roads);
  for (int64_t y = std::max(bottom + 1, y0); y <= std::min(top - 1, y1); y++) {
    if (left >= x0) ListCells(area, left, left, y, roads);
    if (right <= x1) ListCells(area, right, right, y, roads);
  }
  // A road not listed has every segment's bounds outside the square of
  // rings 0 to `ring`, so it lies outside that square.
  const int64_t px = point.x;
  const int64_t py = point.y;
  // Distances to the four sides of the square covered so far. With the origin at 0, shift 10 and
  // the point at (1500, 1500), ring 0 covers 1024 to 2048 and the clearance is 476; ring 1 covers
  // 0 to 3072 and gives 1500. A point outside the square makes one of them negative, and the
  // clearance is then 0.
  const int64_t fromLeft = px - (m_originX + (left << m_shift));
  const int64_t fromRight = m_originX + ((right + 1) << m_shift) - px;
  const int64_t fromBottom = py - (m_originY + (bottom << m_shift));
  const int64_t fromTop = m_originY + ((top + 1) << m_shift) - py;
  clearance = std::max<int64_t>(0, std::min({fromLeft, fromRight, fromBottom, fromTop}));
  return true;
}

}  // namespace VeldspireCore::Router
