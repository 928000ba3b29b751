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

void CRoadSegmentIndex::Add(CMapDataBase& database, uint32_t input, const MString& layer, const TDescribe& describe) {
  const CMapDataBase::ObjectCallback take = [&](std::unique_ptr<MapObject> object) {
    if (object->Contours() == 0) return true;
    TRoad road;
    road.Id = object->Id();
    road.Input = input;
    if (!describe(*object, road)) return true;
    const ContourView line = object->ContourByIndex(0);
    if (m_points.size() + line.Points() > std::numeric_limits<uint32_t>::max() ||
        m_roads.size() >= std::numeric_limits<uint32_t>::max())
      throw Result(KErrorNoMemory);
    road.FirstPoint = uint32_t(m_points.size());
    road.PointCount = uint32_t(line.Points());
    Rect& b = road.Bounds;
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
    if (b.minX == b.maxX)
      b.maxX = grow(b.maxX);
    else if (b.minY == b.maxY)
      b.maxY = grow(b.maxY);
    m_roads.push_back(road);
    return true;
  };
  database.FindInLayer(layer, ClipRegion(), take, nullptr);
}

void CRoadSegmentIndex::Finish() {
  m_cellStart.clear();
  m_cellRoads.clear();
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
  std::sort(entries.begin(), entries.end());
  m_cellStart.assign(size_t(m_columns * m_rows) + 1, 0);
  for (const auto& [cell, road] : entries) m_cellStart[cell + 1]++;
  for (size_t c = 1; c < m_cellStart.size(); c++) m_cellStart[c] += m_cellStart[c - 1];
  m_cellRoads.reserve(entries.size());
  for (const auto& [cell, road] : entries) m_cellRoads.push_back(road);
}

void CRoadSegmentIndex::RoadsIn(const Rect& area, std::vector<uint32_t>& roads) {
  roads.clear();
  if (!m_columns || area.maxX < area.minX || area.maxY < area.minY) return;
  const int64_t x0 = std::max<int64_t>(0, (int64_t(area.minX) - m_originX) >> m_shift);
  const int64_t y0 = std::max<int64_t>(0, (int64_t(area.minY) - m_originY) >> m_shift);
  const int64_t x1 = std::min<int64_t>(m_columns - 1, (int64_t(area.maxX) - m_originX) >> m_shift);
  const int64_t y1 = std::min<int64_t>(m_rows - 1, (int64_t(area.maxY) - m_originY) >> m_shift);
  if (x0 > x1 || y0 > y1) return;
  if (++m_search == 0) {
    std::fill(m_listed.begin(), m_listed.end(), 0);
    m_search = 1;
  }
  for (int64_t y = y0; y <= y1; y++)
    for (int64_t x = x0; x <= x1; x++) {
      const size_t cell = size_t(y * m_columns + x);
      for (uint32_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; k++) {
        const uint32_t road = m_cellRoads[k];
        if (m_listed[road] == m_search) continue;
        m_listed[road] = m_search;
        if (m_roads[road].Bounds.Intersects(area)) roads.push_back(road);
      }
    }
  std::sort(roads.begin(), roads.end());
}

}  // namespace VeldspireCore::Router
