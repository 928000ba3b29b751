// CMapStore: combining crowded icon points, and the label index.
//
// Combining files the points of a list in a grid of cells the size of the
// icon (in map units) over the store's rectangle, folds the points of each
// cell into one, merges neighbouring cells whose points lie closer than the
// icon, and replaces each cell standing for more than one point by a new
// point. A one-pixel icon over a large view makes a grid of many millions
// of cells, and a huge rectangle over a tiny cell one whose indexes pass 32
// bits; only the cells that hold points are kept here, under 64-bit cell
// indexes, and visited in the grid's orders, so that the result is that of
// the whole grid while time and memory follow the number of points.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/veldspire_point.h"
#include "draw/veldspire_map_object_cache.h"
#include "geometry/veldspire_map_transform.h"
#include "graphics/veldspire_icon.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_map_object.h"
#include "style/veldspire_layer_style.h"
#include "style/veldspire_map_style.h"

namespace VeldspireCore {

namespace {

// The attributes written and read: the number of points a combined point
// stands for, and the per-object colour the points share.
constinit const Text combined_attrib(u"_combined");
constinit const Text color_attrib(u"_color");

// Cell indexes are kept exact in doubles up to here; a grid whose indexes
// would go beyond (a cell of a billionth of a map unit) is not made.
constexpr double KLargestCellIndex = 9007199254740992.0;  // 2^53

// A point of the list in its cell: the cell's column and row counted from
// the grid's first, and the point's place in the list.
struct TCellEntry {
  int64_t column;
  int64_t row;
  size_t index;
};

// What combining reads of a point, taken in list order so that the
// objects themselves are visited once and in the order they lie.
struct TPointData {
  Point point;
  VeldspireCore::FeatureInfo featureInfo;
  // A view of the point's "_color" attribute; the points stay in the list
  // until combining ends.
  Text colour;
};

// A cell that holds points, with the points folded into it so far.
struct TCombinedPoint {
  int64_t column = 0;
  int64_t row = 0;
  Point point;
  uint32_t count = 0;
  // The default feature info (0x800) once the points differ in theirs.
  VeldspireCore::FeatureInfo featureInfo;
  // The colour of the cell's points, a view of one point's attribute.
  Text colour;
  // The cell's entries among the sorted entries.
  size_t first = 0;
  size_t end = 0;
};

// The count-weighted mean of two points, rounded half away from zero.
Point WeightedMean(const Point& a, uint32_t aCount, const Point& b, uint32_t bCount) noexcept {
  const double total = double(aCount) + double(bCount);
  return Point(RoundToInt32((double(a.x) * aCount + double(b.x) * bCount) / total),
               RoundToInt32((double(a.y) * aCount + double(b.y) * bCount) / total));
}

// Folds `count` points at `point` with the feature info and colour into the
// cell.
void Absorb(TCombinedPoint& cell, const Point& point, uint32_t count, VeldspireCore::FeatureInfo featureInfo,
            const Text& colour) {
  cell.point = WeightedMean(cell.point, cell.count, point, count);
  cell.count += count;
  if (featureInfo.RawValue() != cell.featureInfo.RawValue()) cell.featureInfo = VeldspireCore::FeatureInfo();
  if (!(colour == cell.colour)) cell.colour = Text();
}

bool ColumnMajorLess(int64_t columnA, int64_t rowA, int64_t columnB, int64_t rowB) noexcept {
  return columnA < columnB || (columnA == columnB && rowA < rowB);
}

}  // namespace

void CombinePointArray(MapObjectList& points, MapObjectList& combined, const RectFP& rect,
                       const MapTransform& transform, double iconSize) {
  const double cell = iconSize / transform.Scale() * 32;
  if (!(cell > 0) || !std::isfinite(cell) || points.empty() || !points.front()) return;

  // The grid over the rectangle, in cells.
  const double firstColumn = std::floor(rect.minX / cell);
  const double firstRow = std::floor(rect.minY / cell);
  const double columns = std::ceil(rect.maxX / cell) - firstColumn;
  const double rows = std::ceil(rect.maxY / cell) - firstRow;
  if (!(columns > 0 && rows > 0)) return;
  if (!(std::abs(firstColumn) < KLargestCellIndex && std::abs(firstRow) < KLargestCellIndex &&
        columns < KLargestCellIndex && rows < KLargestCellIndex))
    return;
  const RefCountedString layer = points.front()->LayerName();
  const std::shared_ptr<VeldspireCore::Projection> projection = points.front()->Projection();

  // Each point inside the grid, by cell in the order the cells are merged:
  // by column, then by row, and within a cell in list order.
  std::vector<TCellEntry> entries;
  entries.reserve(points.size());
  std::vector<TPointData> data(points.size());
  for (size_t i = 0; i < points.size(); i++) {
    const MapObject& object = *points[i];
    if (object.Contours() == 0) continue;
    const ContourView contour = object.ContourByIndex(0);
    if (contour.Points() == 0) continue;
    const Point p = contour.Point(0).ToPoint();
    PointFP q;
    transform.Inverse(PointFP(p.x, p.y), q, true);
    const double column = std::floor(q.x / cell) - firstColumn;
    const double row = std::floor(q.y / cell) - firstRow;
    if (!(column >= 0 && column < columns && row >= 0 && row < rows)) continue;
    entries.push_back({int64_t(column), int64_t(row), i});
    data[i] = {p, object.FeatureInfo(), object.StringAttributes().Attribute(color_attrib)};
  }
  std::sort(entries.begin(), entries.end(), [](const TCellEntry& a, const TCellEntry& b) {
    return ColumnMajorLess(a.column, a.row, b.column, b.row) ||
           (a.column == b.column && a.row == b.row && a.index < b.index);
  });

  // The cells, each with its points folded in list order.
  std::vector<TCombinedPoint> cells;
  cells.reserve(entries.size());
  for (size_t e = 0; e < entries.size(); e++) {
    const TPointData& point = data[entries[e].index];
    if (cells.empty() || cells.back().column != entries[e].column || cells.back().row != entries[e].row) {
      TCombinedPoint& fresh = cells.emplace_back();
      fresh.column = entries[e].column;
      fresh.row = entries[e].row;
      fresh.point = point.point;
      fresh.count = 1;
      fresh.featureInfo = point.featureInfo;
      fresh.colour = point.colour;
      fresh.first = e;
      fresh.end = e + 1;
      continue;
    }
    Absorb(cells.back(), point.point, 1, point.featureInfo, point.colour);
    cells.back().end = e + 1;
  }

  // Neighbours closer than the icon on the display are merged, visiting the
  // cells by column and row: for a cell (x, y) the cells (x + 1, y),
  // (x - 1, y + 1), (x, y + 1) and (x + 1, y + 1), in this order. Only cells
  // that hold points exist; as the rows asked for in the columns beside
  // never go back within a column, each is found by a cursor that only
  // moves forward.
  const double mapUnitsPer64th = 32 / (64 * transform.Scale());
  const auto merge = [&](TCombinedPoint& c, TCombinedPoint* other) {
    if (!other || other->count == 0) return;
    const double distance = std::hypot(double(other->point.x) - c.point.x, double(other->point.y) - c.point.y);
    if (!(distance * mapUnitsPer64th < cell)) return;
    Absorb(c, other->point, other->count, other->featureInfo, other->colour);
    other->count = 0;
  };
  // The cell of the row in [cursor, end), moving the cursor to the first
  // cell of that row or beyond.
  const auto at = [&](size_t& cursor, size_t end, int64_t row) -> TCombinedPoint* {
    while (cursor < end && cells[cursor].row < row) cursor++;
    return cursor < end && cells[cursor].row == row ? &cells[cursor] : nullptr;
  };
  size_t previousBegin = 0, previousEnd = 0;  // the column before, when it is x - 1
  for (size_t begin = 0; begin < cells.size();) {
    const int64_t column = cells[begin].column;
    size_t end = begin;
    while (end < cells.size() && cells[end].column == column) end++;
    size_t nextEnd = end;  // the column after, when it is x + 1
    while (nextEnd < cells.size() && cells[nextEnd].column == column + 1) nextEnd++;
    const bool previousIsBeside = previousEnd > previousBegin && cells[previousBegin].column == column - 1;
    size_t previous = previousIsBeside ? previousBegin : previousEnd;
    size_t next = end;
    for (size_t i = begin; i < end; i++) {
      TCombinedPoint& c = cells[i];
      if (c.count == 0) continue;
      merge(c, at(next, nextEnd, c.row));
      merge(c, at(previous, previousEnd, c.row + 1));
      merge(c, i + 1 < end && cells[i + 1].row == c.row + 1 ? &cells[i + 1] : nullptr);
      merge(c, at(next, nextEnd, c.row + 1));
    }
    previousBegin = begin;
    previousEnd = end;
    begin = end;
  }

  // The cells standing for several points become new points, in grid
  // order by row and column. A cell left with one point keeps it.
  std::vector<const TCombinedPoint*> results;
  for (const TCombinedPoint& c : cells)
    if (c.count > 1) results.push_back(&c);
  std::sort(results.begin(), results.end(), [](const TCombinedPoint* a, const TCombinedPoint* b) {
    return ColumnMajorLess(a->row, a->column, b->row, b->column);
  });
  for (const TCombinedPoint* c : results) {
    auto point = std::make_unique<CBasicMapObject>(c->point, layer, projection, 0, 0);
    point->SetFeatureInfo(c->featureInfo);
    point->SetStringAttribute(combined_attrib, String(std::to_string(c->count).c_str()));
    if (!c->colour.IsEmpty()) point->SetStringAttribute(color_attrib, String(c->colour));
    combined.push_back(std::move(point));
  }
  // The points that the new ones stand for leave the list, deleted in list
  // order.
  std::vector<bool> absorbed(points.size());
  for (const TCombinedPoint& c : cells) {
    if (c.count == 1) continue;
    for (size_t e = c.first; e < c.end; e++) absorbed[entries[e].index] = true;
  }
  for (size_t i = 0; i < points.size(); i++)
    if (absorbed[i]) points[i].reset();
  DeleteNulls(points);
}

void CMapLayerStore::CombinePoints(const CMapStyle& style, const RectFP& rect, const MapTransform& transform) {
  if (m_layerIndex >= style.layers.size() || !style.layers[m_layerIndex]) return;
  const CLayerStyle& layer = *style.layers[m_layerIndex];
  MapObjectList combined;
  for (size_t s = 0; s < m_objectStyleCount && s < layer.styles.size(); s++) {
    const TObjectStyle& objectStyle = layer.styles[s]->style;
    MapObjectList& points = ObjectList(s, MapObjectType::Point);
    if (points.size() < 2 || !objectStyle.icon || !objectStyle.canCombine) continue;
    Rect bounds;
    objectStyle.icon->GetBounds(bounds);
    CombinePointArray(points, combined, rect, transform, double(std::max(bounds.Width(), bounds.Height())));
  }
  // Each combined point takes the object style that the layer's tests give
  // it, as while loading; one that none selects is dropped.
  for (std::unique_ptr<MapObject>& point : combined) {
    const int32_t s = layer.condition ? layer.condition->MatchedStyleIndex(*point, nullptr, nullptr) : 0;
    if (s < 0 || uint64_t(s) >= m_objectStyleCount) continue;
    point->SetUserData(MakeUserData(s, static_cast<int32_t>(m_layerIndex)));
    ObjectList(size_t(s), MapObjectType::Point).push_back(std::move(point));
  }
}

void CMapStore::CombinePoints(const RectFP& rect, const MapTransform& transform) {
  for (CMapLevelStore& level : m_levels)
    for (const std::unique_ptr<CMapLayerStore>& layer : level.Layers()) layer->CombinePoints(*m_style, rect, transform);
}

// ---------------------------------------------------------------------------
// The label index

bool MapObjectGroupLessThan(const TMapObjectGroup& a, const TMapObjectGroup& b) noexcept {
  return a.priority < b.priority || (a.priority == b.priority && a.order < b.order);
}

void CMapStore::CreateLabelIndex(std::vector<TMapObjectGroup>& index, size_t first, size_t last,
                                 const CMapStyle& style) {
  index.clear();
  if (last < first) return;
  for (CMapLevelStore& level : m_levels) {
    for (const std::unique_ptr<CMapLayerStore>& layer : level.Layers()) {
      const size_t d = layer->LayerIndex();
      if (d < first || d > last) continue;
      const CLayerStyle* layerStyle = d < style.layers.size() ? style.layers[d].get() : nullptr;
      for (size_t i = 0; i < layer->ObjectStyleCount(); i++) {
        const bool known = layerStyle && i < layerStyle->styles.size();
        TMapObjectGroup group;
        group.layerStore = layer.get();
        group.objectStyleIndex = i;
        group.priority = known ? layerStyle->styles[i]->style.priority : 0;
        group.order = static_cast<int32_t>(static_cast<uint32_t>(d * 65536 + i));
        index.push_back(group);
      }
    }
  }
  std::sort(index.begin(), index.end(), MapObjectGroupLessThan);
}

}  // namespace VeldspireCore
