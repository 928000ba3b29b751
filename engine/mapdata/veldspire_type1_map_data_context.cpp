// CType1MapDataContext: the walk of a layer's spatial tree.
#include "mapdata/veldspire_type1_map_data_context.h"

#include <algorithm>
#include <functional>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_layer.h"
#include "mapdata/veldspire_type1_map_database.h"

namespace VeldspireCore {

namespace {

// Scale denominators per step of the data-set choice.
constexpr int32_t KScaleStep = 6000;

// Integer division rounds towards zero: 100 becomes 3 and -100 becomes -3.
VeldspireCore::Rect DividedBy32(const VeldspireCore::Rect& r) noexcept {
  return VeldspireCore::Rect(r.minX / 32, r.minY / 32, r.maxX / 32, r.maxY / 32);
}

}  // namespace

CType1MapDataContext::CType1MapDataContext(CType1MapDataBase& database)
    : m_database(database), m_reader(database.Reader()) {
  const uint16_t major = database.FormatVersionMajor();
  // Versions from 5.1 on split a node across its longer side; 5.0 and earlier alternate the axis
  // from level to level.
  m_splitLongerSide = major > 5 || (major == 5 && database.FormatVersionMinor() != 0);
}

CType1MapDataContext::~CType1MapDataContext() = default;

bool CType1MapDataContext::OnSearch() {
  // Cleared before any early return, so that Next after a refused search finds nothing left over
  // from the previous one.
  m_objectsLeft = 0;
  m_queue.clear();
  const LayerDataParam& request = m_request;
  if (request.layer.IsEmpty()) return false;
  const VeldspireCore::Rect extent = request.layer == "map-border" ? m_database.MapBorderExtent() : m_database.Extent();
  ClipRegion clip = request.clipRegion;
  TMapDataClipOperation clipOperation = request.clipOperation;
  // An empty clip rectangle asks for the whole extent, with the default clip operation.
  if (clip.Rect().IsEmpty()) {
    clip = ClipRegion(extent);
    clipOperation = TMapDataClipOperation{};
  } else if (!extent.Intersects(clip.Rect())) {
    return false;
  }
  const int index = m_database.LayerIndex(request.layer);
  if (index < 0) return false;
  // The division gives the scale value that is compared with the thresholds: a denominator of
  // 25000 gives 4.
  const TDataSet set = m_database.GetLayerData(static_cast<size_t>(index), request.scaleDenominator / KScaleStep);
  if (!set.offset || !set.length) return false;

  // The old handle closes the reader, so it goes before the new one opens.
  m_handle.reset();
  m_handle = m_database.OpenReader(request, m_database.Type1Layers()[static_cast<size_t>(index)], clip, clipOperation);
  m_reader.SetDataEnd(set.base + set.offset + set.length);
  // Node positions are relative to the table's base, as are the two bounds below, whereas the
  // reader was given an absolute end.
  m_dataSetPosition = set.base;
  m_dataBegin = set.offset;
  m_dataEnd = set.offset + set.length;

  // The tree's rectangles and split values are in the file's units.
  m_searchRect = clip.Rect();
  VeldspireCore::Rect root = m_database.Extent();
  if (m_database.FileDataIsFullMeters()) {
    m_searchRect = DividedBy32(m_searchRect);
    root = DividedBy32(root);
  }
  // A new generation empties the set of queued offsets.
  m_queuedGeneration++;
  m_queuedCount = 0;
  // The root is marked as well, so a child entry that points back to it is rejected.
  MarkQueued(set.offset);
  AddContextToQueue(root, true, set.offset);
  return true;
}

std::unique_ptr<MapObject> CType1MapDataContext::Next() {
  for (;;) {
    // A loop, since a node may hold no objects of its own. The objects follow the node's entries
    // in the stream, so all of them are read before the next node moves the position.
    while (!m_objectsLeft) {
      VeldspireCore::Rect rect;
      bool axis = true;
      int64_t offset = 0;
      if (!GetContextFromQueue(rect, axis, offset)) return nullptr;
      ReadNode(rect, axis, offset);
    }
    // Counted down before reading, so an object the reader returns as null is passed over and
    // still uses up its place.
    m_objectsLeft--;
    if (std::unique_ptr<MapObject> object = m_reader.ReadMapObject()) return object;
  }
}

void CType1MapDataContext::ReadNode(const VeldspireCore::Rect& rect, bool axis, int64_t offset) {
  if (m_splitLongerSide) axis = rect.Height() >= rect.Width();
  InputStream& s = *m_database.Stream();
  s.Seek(m_dataSetPosition + offset);
  // The stored number is the index of the last entry: 2 means three entries, while 0 means that
  // the node has none.
  const uint32_t lastEntry = s.ReadUint16();
  if (lastEntry) {
    const int32_t nodeMin = axis ? rect.minY : rect.minX;
    int32_t previous = nodeMin;
    int32_t firstSplit = 0;
    for (uint32_t i = 0; i <= lastEntry; i++) {
      const int32_t split = static_cast<int32_t>(s.ReadUint32());
      const int64_t child = static_cast<int64_t>(s.ReadFilePos());
      // Each band starts where the one before ended: from 0 with splits 40, 60 and 100 the bands
      // are 0 to 40, 40 to 60 and 60 to 100. In the alternating form the third starts at (0 + 40)
      // / 2 = 20 instead.
      int32_t low = previous;
      if (i == 0) firstSplit = split;
      // Files that alternate the axis give the third of three entries the
      // band from halfway to the first split value.
      if (!m_splitLongerSide && lastEntry == 2 && i == 2)
        low = static_cast<int32_t>((int64_t(nodeMin) + firstSplit) / 2);
      // Recorded before absent children are skipped, because their split value still bounds the
      // next band.
      previous = split;
      if (!child) continue;
      VeldspireCore::Rect childRect = rect;
      if (axis) {
        childRect.minY = low;
        childRect.maxY = split;
      } else {
        childRect.minX = low;
        childRect.maxX = split;
      }
      if (!childRect.Intersects(m_searchRect)) continue;
      // A child outside the data, or one queued before, means a damaged
      // tree that would otherwise be walked without end.
      if (child < m_dataBegin || child >= m_dataEnd || !MarkQueued(child)) throw Result(KErrorCorrupt);
      AddContextToQueue(childRect, !axis, child);
    }
  }
  // Leaves the stream at the node's first object, where Next goes on reading.
  m_objectsLeft = s.ReadUint32();
}

bool CType1MapDataContext::GetContextFromQueue(VeldspireCore::Rect& rect, bool& axis, int64_t& offset) {
  if (m_queue.empty()) return false;
  // With std::greater the heap yields the least node in the order of TLayerContext. It is moved to
  // the back, and must be copied out before pop_back destroys it.
  std::pop_heap(m_queue.begin(), m_queue.end(), std::greater<TLayerContext>());
  const TLayerContext& node = m_queue.back();
  rect = node.rect;
  axis = node.axis;
  offset = node.offset;
  m_queue.pop_back();
  return true;
}

void CType1MapDataContext::AddContextToQueue(const VeldspireCore::Rect& rect, bool axis, int64_t offset) {
  m_queue.push_back(TLayerContext{rect, axis, offset});
  std::push_heap(m_queue.begin(), m_queue.end(), std::greater<TLayerContext>());
}

bool CType1MapDataContext::MarkQueued(int64_t offset) {
  // Keeps the table at most half full, so probing always meets a free slot. It starts at 64 slots
  // and grows to 128 when the 33rd offset arrives.
  if ((m_queuedCount + 1) * 2 > m_queued.size()) {
    // Twice the room, keeping this search's offsets.
    std::vector<TQueuedSlot> old(std::max<size_t>(64, m_queued.size() * 2));
    old.swap(m_queued);
    m_queuedCount = 0;
    for (const TQueuedSlot& slot : old)
      if (slot.generation == m_queuedGeneration) Insert(slot.offset);
  }
  return Insert(offset);
}

bool CType1MapDataContext::Insert(int64_t offset) {
  // The mask works only for a power of two, which starting at 64 and doubling maintains.
  const size_t mask = m_queued.size() - 1;
  size_t h = static_cast<size_t>((static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull) >> 20) & mask;
  // A slot from an older generation counts as free, which is why a new search need not clear the
  // table.
  while (m_queued[h].generation == m_queuedGeneration) {
    if (m_queued[h].offset == offset) return false;
    h = (h + 1) & mask;
  }
  m_queued[h] = TQueuedSlot{offset, m_queuedGeneration};
  m_queuedCount++;
  return true;
}

}  // namespace VeldspireCore
