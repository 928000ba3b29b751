// CType1MapDataContext: the search cursor of a VDM1 database. It walks the
// spatial tree of one layer's data set, visiting only the nodes whose
// rectangles meet the search rectangle, always the pending node with the
// smallest file offset next, and hands each visited node's object records to
// the database's object reader.
//
// The tree comes from the file: a child outside the data set, or a node
// reached a second time (a tree that loops back on itself), fails with
// KErrorCorrupt instead of being walked again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_rect.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_type1_reader.h"

namespace VeldspireCore {

class CType1MapDataBase;

class CType1MapDataContext final : public CMapDataContext {
 public:
  // One pending tree node: its rectangle, the axis its child entries cut
  // (true: bands of y) and its offset from the data set's base.
  struct TLayerContext {
    VeldspireCore::Rect rect;
    bool axis = true;
    int64_t offset = 0;
    friend bool operator>(const TLayerContext& a, const TLayerContext& b) noexcept { return a.offset > b.offset; }
  };

  // An idle context on the database and its reader. A context must not
  // outlive its database, and two contexts of one database must not search
  // at the same time.
  explicit CType1MapDataContext(CType1MapDataBase& database);
  ~CType1MapDataContext() override;

  // Prepares the stored request; false when the layer is missing, has no
  // data at the request's scale or lies outside the clip rectangle.
  bool OnSearch() override;
  // The next wanted object, or null at the end of the search.
  std::unique_ptr<MapObject> Next() override;

  // Removes the node with the smallest offset; false when none is pending.
  bool GetContextFromQueue(VeldspireCore::Rect& rect, bool& axis, int64_t& offset);
  void AddContextToQueue(const VeldspireCore::Rect& rect, bool axis, int64_t offset);

 private:
  // Reads the node at the offset and queues its children that meet the
  // search rectangle; the node's record count becomes the objects left.
  void ReadNode(const VeldspireCore::Rect& rect, bool axis, int64_t offset);
  // False when the offset was queued before in this search.
  bool MarkQueued(int64_t offset);
  bool Insert(int64_t offset);

  CType1MapDataBase& m_database;
  Type1Reader& m_reader;
  Type1Reader::Handle m_handle;
  std::vector<TLayerContext> m_queue;
  uint32_t m_objectsLeft = 0;
  // The data set being read: its base position, the root offset and the
  // end of its data relative to the base.
  int64_t m_dataSetPosition = 0;
  int64_t m_dataBegin = 0;
  int64_t m_dataEnd = 0;
  bool m_splitLongerSide = false;
  VeldspireCore::Rect m_searchRect;
  // The offsets queued in this search, as an open-addressing hash set whose
  // slots are taken when they carry the search's generation. Kept between
  // searches, so that it allocates only while it grows and never needs
  // clearing.
  struct TQueuedSlot {
    int64_t offset = 0;
    uint64_t generation = 0;
  };
  std::vector<TQueuedSlot> m_queued;
  size_t m_queuedCount = 0;
  uint64_t m_queuedGeneration = 0;
};

}  // namespace VeldspireCore
