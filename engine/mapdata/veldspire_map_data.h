// CMapDataBase: the abstract map database behind which every source of map
// data sits; CMapDataContext, the cursor through which a database hands out
// the objects of one layer request; MWritableMapDataBase, the interface of
// writable databases; and CMapDataAccessor, the factory that opens a
// database of one data format.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_file_type.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_stack_allocator.h"

namespace VeldspireCore {

class AbbreviationDictionary;
class Address;
class AddressRelevanceSetter;
class CBasicMapObject;
class CMapDataBase;
class CMapDataContext;
class FeatureInfo;
class FileBufferCache;
class FindBuildingsNearStreetParam;
class FindParam;
class FindStreetsParam;
class FindTextParam;
class InputStream;
class MapMetaData;
class MapObject;
class MPath;
class MWritableMapDataBase;
class OutputStream;
class Projection;
class Route;
class RouteParam;
class RouteProfile;
class TProviderParams;
struct FileLocation;
enum class FilePolicy : int32_t;
enum class LineCap : int32_t;
enum class MapObjectType : int32_t;

// The framework's databases in the data set's order.
using CMapDataBaseArray = std::vector<std::shared_ptr<CMapDataBase>>;

// The map tile a database covers when it was loaded as one tile of a tiled
// map set.
struct TileXYZ {
  int32_t x = 0;
  int32_t y = 0;
  int32_t zoom = -1;
};

// The kinds of writable database: the in-memory map, which the data set
// makes itself, and those an accessor creates.
enum class WritableMapType : int32_t { InMemory = 0, Sqlite = 1 };

class CMapDataBase {
 public:
  // Where one table of a map file lies: its first byte and the position
  // where it ends.
  struct TTableInfo {
    int64_t start = 0;
    int64_t end = 0;
  };

  using ObjectCallback = std::function<bool(std::unique_ptr<MapObject>)>;
  using Deadline = std::chrono::system_clock::time_point;

  virtual ~CMapDataBase();
  CMapDataBase(const CMapDataBase&) = delete;
  CMapDataBase& operator=(const CMapDataBase&) = delete;

  // Virtual operations. The optional ones throw KErrorUnimplemented unless
  // a database overrides them.

  // Loads the objects of every layer that each request item names, item by
  // item and layer by layer, handing them to the callback until it returns
  // false (veldspire_map_data_load.cpp).
  virtual void LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                           const std::set<String>* layersToLeaveOut, std::shared_ptr<MapDataStackAllocator> allocator);
  // Loads the routable roads in the rectangle.
  virtual void LoadRoads(ObjectCallback callback, const Rect& rect, std::shared_ptr<MapDataStackAllocator> allocator);
  virtual std::unique_ptr<CMapDataContext> NewContext() = 0;
  // A separate database over the same data for another thread; with
  // search indexes when asked.
  virtual std::unique_ptr<CMapDataBase> ThreadSafeCopy(bool withSearchIndexes);
  virtual bool IsEmpty() { return false; }
  // Null: the database is read-only.
  virtual MWritableMapDataBase* GetWritableDataBaseInterface() { return nullptr; }
  // Null in the base.
  virtual std::unique_ptr<MapMetaData> MetaData();
  virtual std::unique_ptr<MapObject> LoadObjectById(uint64_t id);
  virtual void FindText(ObjectCallback callback, const FindTextParam& param, Deadline deadline);
  virtual void FindStreets(ObjectCallback callback, const FindStreetsParam& param,
                           const AbbreviationDictionary& dictionary);
  // The database's own stream positioned at a route table, or null.
  virtual InputStream* RouteInfoStream(int tableType);
  // 0: no online router.
  virtual int OnlineRouterType() { return 0; }
  virtual Route OnlineRoute(const RouteParam& param);
  virtual bool DrivingSideKnown() { return false; }
  virtual bool RouteDataHasGradients() { return false; }
  // Called after the stack allocator member is set or cleared.
  virtual void OnSetStackAllocator() {}
  virtual void KeepMapObjects(bool) {}
  virtual bool KeepingMapObjects() const { return false; }
  virtual size_t MapObjectsInLayer(size_t) { return 0; }
  virtual bool LayerMayContainRoutableObjects(size_t) { return true; }
  virtual uint32_t LayerContentTypeFlags(size_t) { return 0xFFFFFFFF; }
  virtual bool FileDataIsFullMeters() const { return false; }
  // Bring the layer list and the extent up to date; every reader of them
  // calls these first.
  virtual void UpdateLayers() {}
  virtual void UpdateExtent() {}
  virtual std::string ApiKey() const { return {}; }
  virtual bool CanReverseGeocode() const { return false; }
  virtual Address ReverseGeocode(double longitude, double latitude, const char* locale);
  // Start 0 and end 0 in the base, which has no tables.
  virtual TTableInfo TableInfo(int tableType) const;

  // The handle in the high 32 bits, the change counter in the low 32 bits.
  uint64_t CombinedHandleAndState() const noexcept { return (uint64_t(m_handle) << 32) | State(); }
  // Equal point formats, and either no projection on both sides or
  // projections with equal PROJ texts.
  bool IsCompatible(const CMapDataBase& other) const;

  // Layers.
  size_t Layers();
  // The first layer named exactly `name`; -1 when there is none.
  int LayerIndex(const MString& name);
  // The shared name of layer `index`, which must be below Layers().
  const RefCountedString& LayerName(size_t index) const noexcept { return m_layers[index]; }
  // Appends a new shared copy of the name (duplicates are not checked).
  void AppendLayer(const MString& name);

  // Extent.
  const Rect& Extent();
  // The extent grown on every side by its larger dimension, clamped to the
  // 32-bit range.
  Rect MapBorderExtent();
  // The stored extent in degrees when it is not empty; otherwise the box
  // holding the four corners of the extent converted to degrees.
  RectFP ExtentInDegrees();
  // The exact outline of the data: the geometry of the first object of the
  // layer "map-extent", or else the extent rectangle
  // (veldspire_map_data_load.cpp).
  const MPath& ExtentPath();

  // Coordinates; they need a projection.
  PointFP DegreesToMapCoordinates(const PointFP& degrees) const;
  // `count` points in place, x and y alternating (Projection::ProjectPoints).
  void DegreesToMapCoordinates(double* xy, size_t count) const;
  PointFP MapCoordinatesToDegrees(const PointFP& mapPoint) const;
  Point MapCoordinatesToScaledDegrees(const PointFP& mapPoint) const;
  PointFP ScaledDegreesToMapCoordinates(const Point& scaledDegrees) const;
  double DistanceInMetersBetweenMapPoints(const Point& a, const Point& b) const;
  // veldspire_map_data_load.cpp.
  double DistanceInMetersToMapObject(const Point& point, const MapObject& object) const;

  // Buildings near a street (find/veldspire_building_search.cpp).

  // Hands the callback each building, amenity, tourist object or address
  // point within 100 m of the street's box that the setter accepts beside
  // the street (the street must carry its rating from
  // AddressRelevanceSetter::SetStreetRelevance); when none is accepted and
  // the building text starts with a number of 1 or more, the building
  // interpolated for it among the others, if any. A false answer of the
  // callback ends the search.
  void FindBuildingsNearStreet(ObjectCallback callback, const MapObject& street,
                               const FindBuildingsNearStreetParam& param, const AbbreviationDictionary& dictionary,
                               AddressRelevanceSetter& setter);
  // The point building (id 0, feature type "building", "addr:housenumber"
  // the number in brackets, "addr:street" the street's name) for the
  // number, placed 5 projected metres beside the street line where the
  // numbered candidates put it, rated by the setter; null when the street
  // is not one named line or the candidates give no position. The
  // candidates are only read.
  std::unique_ptr<CBasicMapObject> FindInterpolatedBuildingNumber(
      const MapObject& street, const std::vector<std::unique_ptr<MapObject>>& candidates, int number,
      AddressRelevanceSetter& setter) const;

  // Loading and finding (veldspire_map_data_load.cpp). Callbacks take the
  // objects over and return false to stop.
  bool LoadRoutableObjectsInLayer(const ObjectCallback& callback, const Rect& rect, const MString& layer);
  void Find(const ClipRegion& region, const ObjectCallback& callback, const MString* condition);
  void Find(const Point& point, int32_t radius, const ObjectCallback& callback, const MString* condition);
  void FindInLayer(const MString& layer, const ClipRegion& region, const ObjectCallback& callback,
                   const MString* condition);
  void FindInLayer(const MString& layer, const ClipRegion& region, std::vector<std::unique_ptr<MapObject>>& objects,
                   const MString* condition);
  // Every object the request yields in its map-coordinate wire form, one
  // after another.
  void WriteMapObjectsInMapCoords(OutputStream& stream, const LayerDataParam& request);

  // Saving and exchange (engine/import).

  // Saves the whole database as serialised map data (4), KML (5) or a new
  // SQLite map database (6); any other type throws KErrorUnimplemented. The
  // file is written beside its target under another name and takes the
  // target's place only when complete, so that a failure leaves an
  // existing file as it was and no partial file behind. For types 4 and 5
  // an empty name throws KErrorInvalidArgument and a file that cannot be
  // written KErrorNotFound (veldspire_map_data_write.cpp).
  void Write(const MString& fileName, FileType type);
  // Serialised map data of the layers and objects the parameters select,
  // coordinates in degrees; the search has no time limit. Array objects,
  // which the form cannot hold, are left out (veldspire_vdms.cpp).
  void WriteVdms(OutputStream& stream, const FindParam& param);
  // Every point, line and polygon object as KML placemarks, one style per
  // layer; KErrorNoProjection, before anything is written, without a
  // projection (veldspire_kml.cpp).
  void WriteKml(OutputStream& stream);
  // Copies every object except arrays into a new SQLite map database
  // (veldspire_sqlite_export.cpp).
  void WriteVdsql(const MString& fileName);
  // Reads GPX waypoints, tracks and routes into this database, which must
  // be writable (else KErrorReadOnlyMapDataBase); nothing is inserted when
  // reading fails (veldspire_gpx.cpp).
  void ReadGpx(InputStream& stream, FileLocation& location);
  // The two numbers that serialised map data carry in their header: given
  // to a database when such data are read into it while it is empty, and
  // written back with it; 0 otherwise.
  uint16_t SerializedHeaderNumber1() const noexcept { return m_serializedVersionMajor; }
  uint16_t SerializedHeaderNumber2() const noexcept { return m_serializedVersionMinor; }

  // State.
  uint32_t Handle() const noexcept { return m_handle; }
  void SetHandle(uint32_t handle) noexcept { m_handle = handle; }
  // The change counter and the enabled flag are set by the thread that owns
  // the framework's data set and read by the copies of other threads.
  uint32_t State() const noexcept { return m_state.load(std::memory_order_relaxed); }
  void SetState(uint32_t state) noexcept { m_state.store(state, std::memory_order_relaxed); }
  void AdvanceState() noexcept { m_state.fetch_add(1, std::memory_order_relaxed); }
  uint32_t LastWantedPass() const noexcept { return m_lastWantedPass; }
  void SetLastWantedPass(uint32_t pass) noexcept { m_lastWantedPass = pass; }
  const std::string& Name() const noexcept { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  const TileXYZ& Tile() const noexcept { return m_tile; }
  void SetTile(const TileXYZ& tile) noexcept { m_tile = tile; }
  // The owner link: the provider parameters of the engine whose data set
  // adopted the database; expired when that engine is gone.
  const std::weak_ptr<TProviderParams>& Owner() const noexcept { return m_owner; }
  void SetOwner(std::weak_ptr<TProviderParams> owner) noexcept { m_owner = std::move(owner); }
  bool Enabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }
  void SetEnabled(bool enabled) noexcept { m_enabled.store(enabled, std::memory_order_relaxed); }
  InputStream* Stream() const noexcept { return m_stream.get(); }
  const std::shared_ptr<MapDataStackAllocator>& StackAllocator() const noexcept { return m_stackAllocator; }
  const std::shared_ptr<VeldspireCore::Projection>& Projection() const noexcept { return m_projection; }
  void SetProjection(std::shared_ptr<VeldspireCore::Projection> projection) noexcept {
    m_projection = std::move(projection);
  }
  const std::vector<RouteProfile>& RouteProfiles() const noexcept { return m_routeProfiles; }
  int32_t PointFormat() const noexcept { return m_pointFormat; }
  uint16_t FormatVersionMajor() const noexcept { return m_formatVersionMajor; }
  uint16_t FormatVersionMinor() const noexcept { return m_formatVersionMinor; }
  // -1 for data of no file format, 3 VDM1, 6 SQLite, 11 vector tiles.
  int32_t DataFormatCode() const noexcept { return m_dataFormatCode; }
  const String& DataSetName() const noexcept { return m_dataSetName; }
  const String& Copyright() const noexcept { return m_copyright; }

 protected:
  // Takes the stream over, which must not be null; the name becomes the
  // stream's name.
  explicit CMapDataBase(std::unique_ptr<InputStream> stream);
  // For databases that are not read from a stream.
  CMapDataBase();

  // Copies the common state of another database (not its tile, stream or
  // stack allocator); the projection is shared, the route profiles copied.
  void CopyHelper(const CMapDataBase& other);

  // The framework's handle of the database; 0 until assigned.
  uint32_t m_handle = 0;
  // Change counter, advanced by the framework when it changes the data.
  std::atomic<uint32_t> m_state{0};
  // The latest tile-loading pass that wanted the database.
  uint32_t m_lastWantedPass = 0;
  std::string m_name;
  TileXYZ m_tile;
  std::weak_ptr<TProviderParams> m_owner;
  std::atomic<bool> m_enabled{true};
  std::unique_ptr<InputStream> m_stream;
  // Set only while LoadObjects or LoadRoads runs with an allocator.
  std::shared_ptr<MapDataStackAllocator> m_stackAllocator;
  std::shared_ptr<VeldspireCore::Projection> m_projection;
  std::vector<RouteProfile> m_routeProfiles;
  // 8: integer map units of 1/32 projected metre.
  int32_t m_pointFormat = 8;
  Rect m_extent;
  // The cache of ExtentPath and the extent it was made for.
  Outline m_extentOutline;
  Rect m_extentOutlineRect;
  RectFP m_extentInDegrees;
  // The layer names in layer order, shared with the objects of each layer.
  std::vector<RefCountedString> m_layers;
  // Written after the format number of serialised map data and restored
  // when such data are read into an empty in-memory map.
  uint16_t m_serializedVersionMajor = 0;
  uint16_t m_serializedVersionMinor = 0;
  uint16_t m_formatVersionMajor = 0;
  uint16_t m_formatVersionMinor = 0;
  int32_t m_dataFormatCode = -1;
  String m_dataSetName;
  String m_copyright;
};

// The cursor of one layer request at a time.
class CMapDataContext {
 public:
  CMapDataContext();
  virtual ~CMapDataContext();
  CMapDataContext(const CMapDataContext&) = delete;
  CMapDataContext& operator=(const CMapDataContext&) = delete;

  // Stores the request and prepares its objects; false when there are none
  // (veldspire_map_data_load.cpp).
  bool Search(const LayerDataParam& request);
  // Prepares the objects of the stored request; false when there are none.
  virtual bool OnSearch() = 0;
  // Each prepared object once, then null.
  virtual std::unique_ptr<MapObject> Next() = 0;

  const LayerDataParam& Request() const noexcept { return m_request; }

 protected:
  // The current request: layer, clip region, clip operation, scale,
  // purpose and condition.
  LayerDataParam m_request;
};

// The interface of writable databases, their second base.
class MWritableMapDataBase {
 public:
  // Inserts an object; an id of 0 asks for a new id, written back.
  virtual void InsertMapObject(MapObjectType type, const MString& layer, const MPath& geometry,
                               const MString& stringAttributes, FeatureInfo info, uint64_t& id, bool replace) = 0;
  virtual void DeleteMapObjectRange(uint64_t startId, uint64_t endId, uint64_t& deletedCount,
                                    const MString& condition) = 0;
  // Inserts each object in order through InsertMapObject with a new id
  // (veldspire_map_data_load.cpp).
  virtual void InsertMapObjects(const std::vector<std::unique_ptr<MapObject>>& objects, bool replace);
  virtual void Read(InputStream& stream, FileType type);

  // Insertions and deletions built on the virtual operations
  // (veldspire_writable_map_data.cpp).

  // A point object: one open contour of one point.
  void InsertPointMapObject(const MString& layer, const Point& point, const MString& stringAttributes, FeatureInfo info,
                            uint64_t& id, bool replace);
  // A polygon holding the ellipse about the centre with the two radii,
  // turned by the rotation in degrees.
  void InsertEllipseMapObject(const MString& layer, const PointFP& center, double radiusX, double radiusY,
                              double rotationDegrees, const MString& stringAttributes, FeatureInfo info, uint64_t& id,
                              bool replace);
  // A polygon covering the area within `radius` map units of the path (a
  // circle for a single point); `closedLine` buffers an open line as a
  // closed ring.
  void InsertEnvelopeMapObject(const MString& layer, const MPath& path, int32_t radius, const MString& stringAttributes,
                               FeatureInfo info, uint64_t& id, bool replace, LineCap lineCap, bool closedLine);
  // Deletes the listed objects that meet the condition, with one range
  // deletion per run of consecutive ids; `count` receives the number
  // deleted.
  void DeleteMapObjectArray(const uint64_t* ids, size_t idCount, uint64_t& count, const MString& condition);

 protected:
  ~MWritableMapDataBase() = default;
};

// The factory of one data format.
class CMapDataAccessor {
 public:
  CMapDataAccessor() = default;
  virtual ~CMapDataAccessor();
  CMapDataAccessor(const CMapDataAccessor&) = delete;
  CMapDataAccessor& operator=(const CMapDataAccessor&) = delete;

  // Opens the file through NewInputStream (decrypting with a key), reads it
  // with the stream form and names the database by the file name.
  virtual std::unique_ptr<CMapDataBase> NewDataBase(FilePolicy policy, std::shared_ptr<FileBufferCache> cache,
                                                    const String& fileName, const std::string* key);
  virtual std::unique_ptr<CMapDataBase> NewOnlineDataBase(const String& url, const std::string& key);
  virtual std::unique_ptr<CMapDataBase> NewWritableDataBase(const CWritableDataBaseParam& param);
  // -1: the accessor cannot create writable databases.
  virtual int WritableMapType() { return -1; }
  // The format reader: throws KErrorUnknownDataFormat (or
  // KErrorUnimplemented) for data it does not read.
  virtual std::unique_ptr<CMapDataBase> NewDataBase(std::unique_ptr<InputStream> stream) = 0;

  // The file with the default policy, a private cache and no key.
  std::unique_ptr<CMapDataBase> NewDataBase(const String& fileName);
};

}  // namespace VeldspireCore
