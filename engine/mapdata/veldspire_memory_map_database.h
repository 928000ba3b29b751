// CMemoryMapDataBase: the writable map database held in memory. All its
// objects live in one data block shared by every handle on the database
// (ThreadSafeCopy makes further handles for other threads), guarded by one
// mutex and indexed by one R-tree over all layers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_rtree.h"

namespace VeldspireCore {

class CWritableDataBaseParam;
class FeatureInfo;
class LayerDataParam;
class MapDataCondition;
class MapObject;
class MPath;
enum class MapObjectType : int32_t;

class CMemoryMapDataBase : public CMapDataBase, public MWritableMapDataBase {
 public:
  // An empty database.
  CMemoryMapDataBase();
  // An empty database with the parameters' projection (shared), data set
  // name and copyright; the file name is not used.
  explicit CMemoryMapDataBase(const CWritableDataBaseParam& param);
  ~CMemoryMapDataBase() override;

  // CMapDataBase.
  std::unique_ptr<CMapDataContext> NewContext() override;
  // A new handle on the same data block; the flag has no effect.
  std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool withSearchIndexes) override;
  bool IsEmpty() override;
  MWritableMapDataBase* GetWritableDataBaseInterface() override { return this; }
  // A copy of the object with that id; KErrorNotFound when there is none.
  std::unique_ptr<MapObject> LoadObjectById(uint64_t id) override;
  // Refresh the cached layer list and extent when the block's generation
  // shows a change; otherwise they take no lock.
  void UpdateLayers() override;
  void UpdateExtent() override;

  // MWritableMapDataBase.
  // Serialised map data (type 4) are read under the lock, KML (type 5)
  // object by object through InsertMapObjectIfNotDuplicate; any other type
  // throws KErrorUnimplemented. A failed read changes nothing. Serialised
  // data read into an empty database keep their ids and give it their
  // header numbers, name and copyright; read into one that holds objects,
  // they are merged under new ids, replacing their duplicates.
  void Read(InputStream& stream, FileType type) override;
  // Throws KErrorUnimplemented for a type other than point, line or
  // polygon and KErrorInvalidArgument for an empty geometry. An id of 0 is
  // replaced by a new id, written back. An object under an id in use is
  // dropped without replace and replaces the stored one with it.
  void InsertMapObject(MapObjectType type, const MString& layer, const MPath& geometry, const MString& stringAttributes,
                       FeatureInfo info, uint64_t& id, bool replace) override;
  // An id no object uses, taken from the id counter so that the next new
  // object gets another: for callers that must name an object before they
  // insert it. KErrorOverflow when every id is used.
  uint64_t ReserveId();
  // Deletes the objects with ids from `firstId` to `lastId` (both included)
  // that meet the condition (all when it is empty); `count` receives the
  // number deleted. A condition that does not compile throws before
  // anything is deleted.
  void DeleteMapObjectRange(uint64_t firstId, uint64_t lastId, uint64_t& count, const MString& condition) override;

  // Inserts under a new id after deleting the duplicates the object
  // replaces: objects of the same layer, feature info and label whose
  // rectangles lie within 64 map units of its box on every edge.
  void InsertMapObjectIfNotDuplicate(MapObjectType type, const MString& layer, const MPath& geometry,
                                     const MString& stringAttributes, FeatureInfo info);
  size_t MapObjectCount() const;
  // Copies of the objects of the request's layer that meet its region and
  // condition, whole, in ascending id order.
  // An empty clip rectangle takes the whole extent.
  std::vector<std::unique_ptr<MapObject>> LoadLayerObjects(const LayerDataParam& request);
  // Deletes every object of the layer; returns how many.
  uint64_t DeleteAllObjectsInLayer(const MString& layer);
  // Deletes every object; returns how many there were. The layer list and
  // the id counter stay.
  uint64_t Clear();

 private:
  // The objects and their index, shared by every handle on the database.
  class CData {
   public:
    CData() = default;
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;

    // Taken by every insertion, deletion and load; not recursive.
    std::mutex lock;
    // Owns every object; each object's id equals its key.
    std::map<uint64_t, std::unique_ptr<MapObject>> objects;
    // Every object once, under its entry rectangle, whatever its layer.
    CRTree<MapObject*> index;
    uint64_t nextId = 0x100000000;
    // The layer names in order of first use; never shrinks.
    std::vector<RefCountedString> layers;
    // Advanced whenever the extent is set; read without the lock by handles
    // that check whether their cached extent is current.
    std::atomic<uint32_t> extentGeneration{0};
    Rect extent;
    // Advanced whenever a layer is appended; read without the lock.
    std::atomic<uint32_t> layersGeneration{0};
  };

  // The adaptor between the R-tree's callback and a loader: reports each
  // object of the layer that passes the condition, with its style index, to
  // the function, and goes on while the function returns 0.
  struct TSearchHandler {
    std::function<Result(MapObject*, int32_t)> function;
    const MString& layer;
    const MapDataCondition* condition = nullptr;

    bool operator()(MapObject* object) const;
  };

  using ObjectMap = std::map<uint64_t, std::unique_ptr<MapObject>>;

  // A further handle on an existing block.
  explicit CMemoryMapDataBase(std::shared_ptr<CData> data);

  // The private steps below are called with the lock held.

  // A new id: the counter's next value, or the largest id + 1 when that is
  // taken, or the smallest free id from 1; 0 when every id is used.
  uint64_t UnusedId();
  void InsertMapObjectHelper(MapObjectType type, const MString& layer, const MPath& geometry,
                             const MString& stringAttributes, FeatureInfo info, uint64_t& id, bool replace,
                             bool finalInsert);
  void InsertObject(std::unique_ptr<MapObject> object, bool replace);
  void InsertObjectIfNotDuplicate(std::unique_ptr<MapObject> object);
  // Removes the object from the index and the map; sets `extentMayShrink`
  // when its box touches an edge of the extent. Returns the next entry.
  ObjectMap::iterator DeleteObject(ObjectMap::iterator position, bool& extentMayShrink);
  void RecalculateExtent();
  // The stored name equal to `layer`, or null.
  const RefCountedString* FindLayer(const MString& layer) const;

  // The readers of the file types that Read takes (engine/import reads the
  // formats). Both read the whole stream before they change anything, so
  // that a failure leaves the database as it was. ReadVdms is called with
  // the lock held; ReadKml inserts each placemark through
  // InsertMapObjectIfNotDuplicate, which takes the lock itself.
  void ReadVdms(InputStream& stream);
  void ReadKml(InputStream& stream);

  std::shared_ptr<CData> m_data;
  uint32_t m_extentGeneration = 0;
  uint32_t m_layersGeneration = 0;
};

// The cursor of one layer request on an in-memory database.
class CMemoryMapDataBaseContext final : public CMapDataContext {
 public:
  // Out of line: making the list of found objects needs MapObject complete.
  explicit CMemoryMapDataBaseContext(CMemoryMapDataBase& database) noexcept;
  ~CMemoryMapDataBaseContext() override;

  // Loads the request's objects; true when there are any.
  bool OnSearch() override;
  // Each loaded object once, then null.
  std::unique_ptr<MapObject> Next() override;

 private:
  CMemoryMapDataBase& m_database;
  size_t m_position = 0;
  std::vector<std::unique_ptr<MapObject>> m_found;
};

}  // namespace VeldspireCore
