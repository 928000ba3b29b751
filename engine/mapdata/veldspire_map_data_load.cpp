// CMapDataBase: loading objects for layer requests, loading roads, finding
// in a region, the exact outline of the data and distances to objects; the
// search of a context and the generic insertion of writable databases.
#include <cmath>
#include <limits>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_line.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// Sets the database's stack allocator for one load and clears it again on
// every way out, telling the database each time.
class TStackAllocatorScope {
 public:
  // m_set is taken from the parameter before the move empties it, as the destructor needs it. A
  // null allocator leaves the member alone and notifies nobody.
  TStackAllocatorScope(CMapDataBase& database, std::shared_ptr<MapDataStackAllocator> allocator,
                       std::shared_ptr<MapDataStackAllocator>& member)
      : m_database(database), m_member(member), m_set(allocator != nullptr) {
    if (!m_set) return;
    m_member = std::move(allocator);
    m_database.OnSetStackAllocator();
  }
  ~TStackAllocatorScope() {
    if (!m_set) return;
    // Goes back to null, not to an earlier allocator.
    m_member.reset();
    m_database.OnSetStackAllocator();
  }
  TStackAllocatorScope(const TStackAllocatorScope&) = delete;
  TStackAllocatorScope& operator=(const TStackAllocatorScope&) = delete;

 private:
  CMapDataBase& m_database;
  std::shared_ptr<MapDataStackAllocator>& m_member;
  bool m_set;
};

// The content flags of layers that vector tiles read.
constexpr uint32_t KVectorTileContent = 0xE;
// The scale denominator at which data sources give full-detail roads.
constexpr int32_t KRoadScale = 25000;
// The no-access bits of pedestrians, cycles and motor vehicles.
constexpr uint32_t KNoAccessBits = 0x38000000;
constexpr uint32_t KNoPedestrians = 0x08000000;

}  // namespace

// Takes the request items in order and for each one the layers in table order, with a new context
// per search. An object that two items ask for can therefore arrive twice.
void CMapDataBase::LoadObjects(ObjectCallback callback, const MultiLayerDataParam& request,
                               const std::set<String>* layersToLeaveOut,
                               std::shared_ptr<MapDataStackAllocator> allocator) {
  const Rect border = MapBorderExtent();
  // Without a border area there is nothing to load; returning before the scope is made spares the
  // database both notifications.
  if (border.maxX <= border.minX || border.maxY <= border.minY) return;
  TStackAllocatorScope scope(*this, std::move(allocator), m_stackAllocator);
  const size_t layers = Layers();
  for (size_t i = 0; i < request.items.size(); i++) {
    const LayerDataParam& item = request.items[i];
    const Rect& clip = item.clipRegion.Rect();
    // An empty clip means no clipping, so it must pass; others are dropped when they miss the map.
    if (!clip.IsEmpty() && !clip.Intersects(border)) continue;
    for (size_t j = 0; j < layers; j++) {
      const RefCountedString name = m_layers[j];
      if (!name->LayerMatch(item.layer)) continue;
      if (layersToLeaveOut && layersToLeaveOut->count(*name)) continue;
      // 0xE holds bits 1 to 3: flags 5 pass, since 5 & 0xE is 4, while flags 1 leave the layer
      // out.
      if (item.purpose == KPurposeVectorTiles && !(LayerContentTypeFlags(j) & KVectorTileContent)) continue;
      // item.layer may match several layers, so a copy gets the exact name and the item stays
      // intact for the next one.
      LayerDataParam one = item;
      one.layer = *name;
      if (one.clipRegion.Rect().IsEmpty()) one.clipRegion = ClipRegion(Rect::Largest());
      std::unique_ptr<CMapDataContext> context = NewContext();
      if (!context->Search(one)) continue;
      while (std::unique_ptr<MapObject> object = context->Next()) {
        // Keeps the style index and adds the item's index, so the receiver can tell which item an
        // object answers: the third item's objects carry 2.
        object->SetUserData(MakeUserData(UserDataStyleIndex(object->UserData()), static_cast<int32_t>(i)));
        // False ends the whole load, not just this layer; the scope still clears the allocator.
        if (!callback(std::move(object))) return;
      }
    }
  }
}

void CMapDataBase::LoadRoads(ObjectCallback callback, const Rect& rect,
                             std::shared_ptr<MapDataStackAllocator> allocator) {
  TStackAllocatorScope scope(*this, std::move(allocator), m_stackAllocator);
  const size_t layers = Layers();
  for (size_t i = 0; i < layers; i++) {
    if (!LayerMayContainRoutableObjects(i)) continue;
    const RefCountedString name = m_layers[i];
    if (!LoadRoutableObjectsInLayer(callback, rect, *name)) return;
  }
}

// Returns false only when the callback stops the load. A search that fails gives true, so
// LoadRoads goes on with the next layer.
bool CMapDataBase::LoadRoutableObjectsInLayer(const ObjectCallback& callback, const Rect& rect, const MString& layer) {
  LayerDataParam request;
  request.layer = layer;
  request.clipRegion = ClipRegion(rect);
  request.scaleDenominator = KRoadScale;
  std::unique_ptr<CMapDataContext> context = NewContext();
  if (!context->Search(request)) return true;
  // Older VDM1 data set the pedestrian no-access bit on roads that are open
  // to pedestrians unless all three no-access bits are set.
  const bool oldData =
      m_dataFormatCode == 3 && (m_formatVersionMajor <= 6 || (m_formatVersionMajor == 7 && m_formatVersionMinor == 0));
  while (std::unique_ptr<MapObject> object = context->Next()) {
    FeatureInfo info = object->FeatureInfo();
    if (object->Type() != MapObjectType::Line || !info.IsRoute()) continue;
    // Raw bits 0x18000000 become 0x10000000 here, while 0x38000000 has all three bits and stays.
    // info is a copy, so it is stored back before the object is moved away.
    if (oldData && (info.RawValue() & KNoAccessBits) != KNoAccessBits) {
      info.SetField(FeatureInfo::Field::RawValue, info.RawValue() & ~KNoPedestrians);
      object->SetFeatureInfo(info);
    }
    // Receivers get one contour with at least two points; roads in several contours are left out.
    if (object->Contours() != 1 || object->ContourByIndex(0).Points() < 2) continue;
    if (!callback(std::move(object))) return false;
  }
  return true;
}

// Item i names layer i, so the item index that LoadObjects puts in the user data is here the
// layer's place in the table.
void CMapDataBase::Find(const ClipRegion& region, const ObjectCallback& callback, const MString* condition) {
  MultiLayerDataParam request;
  const size_t layers = Layers();
  request.items.reserve(layers);
  for (size_t i = 0; i < layers; i++) {
    LayerDataParam item;
    item.layer = *m_layers[i];
    item.clipRegion = region;
    item.purpose = KPurposeFind;
    if (condition) item.condition = std::make_shared<MapDataCondition>(*condition);
    request.items.push_back(std::move(item));
  }
  LoadObjects(callback, request, nullptr, nullptr);
}

void CMapDataBase::Find(const Point& point, int32_t radius, const ObjectCallback& callback, const MString* condition) {
  // Computed in 32-bit arithmetic, wrapping as the stored form does.
  auto add = [](int32_t a, int32_t b) {
    // Signed overflow would be undefined, so the sum is made unsigned: 2147483647 + 1 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  };
  auto sub = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
  };
  // A square, not a circle: point (100, 200) with radius 10 gives 90, 190 to 110, 210, so callers
  // that need a true radius must measure the objects found.
  const Rect rect(sub(point.x, radius), sub(point.y, radius), add(point.x, radius), add(point.y, radius));
  // An empty rectangle stands for no clipping at all.
  Find(rect.IsEmpty() ? ClipRegion() : ClipRegion(rect), callback, condition);
}

// Searches one context directly: unlike LoadObjects it checks no border, matches no layer names
// and leaves the user data as the context set it.
void CMapDataBase::FindInLayer(const MString& layer, const ClipRegion& region, const ObjectCallback& callback,
                               const MString* condition) {
  LayerDataParam request;
  request.layer = layer;
  request.clipRegion = region;
  request.purpose = KPurposeFind;
  if (condition && !condition->IsEmpty()) request.condition = std::make_shared<MapDataCondition>(*condition);
  std::unique_ptr<CMapDataContext> context = NewContext();
  if (!context->Search(request)) return;
  while (std::unique_ptr<MapObject> object = context->Next())
    if (!callback(std::move(object))) return;
}

void CMapDataBase::FindInLayer(const MString& layer, const ClipRegion& region,
                               std::vector<std::unique_ptr<MapObject>>& objects, const MString* condition) {
  FindInLayer(
      layer, region,
      [&objects](std::unique_ptr<MapObject> object) {
        objects.push_back(std::move(object));
        return true;
      },
      condition);
}

void CMapDataBase::WriteMapObjectsInMapCoords(OutputStream& stream, const LayerDataParam& request) {
  std::unique_ptr<CMapDataContext> context = NewContext();
  if (!context->Search(request)) return;
  while (std::unique_ptr<MapObject> object = context->Next()) object->WriteInMapCoords(stream);
}

const MPath& CMapDataBase::ExtentPath() {
  // UpdateExtent must come first, because the cached outline is good only while the rectangle it
  // was made for equals m_extent.
  UpdateExtent();
  if (m_extentOutline.Contours() && m_extentOutlineRect == m_extent) return m_extentOutline;
  LayerDataParam request;
  request.layer = String("map-extent");
  std::unique_ptr<CMapDataContext> context = NewContext();
  std::unique_ptr<MapObject> first;
  if (context->Search(request)) first = context->Next();
  if (first)
    m_extentOutline = Outline(*first);
  else
    m_extentOutline = Outline(m_extent);
  // Set last, so an exception while building leaves the old key and the next call tries again.
  m_extentOutlineRect = m_extent;
  return m_extentOutline;
}

// For lines and areas the nearest place is chosen in map units, and just that place is converted
// to degrees and measured on the sphere.
double CMapDataBase::DistanceInMetersToMapObject(const Point& point, const MapObject& object) const {
  const PointFP p = MapCoordinatesToDegrees(PointFP(point.x, point.y));
  auto degrees = [this](const OutlinePoint& q) { return MapCoordinatesToDegrees(PointFP(q.x, q.y)); };
  switch (object.Type()) {
    case MapObjectType::Point: {
      double best = std::numeric_limits<double>::infinity();
      // Without any point best would stay infinite; the result is then 0.
      bool any = false;
      for (size_t c = 0; c < object.Contours(); c++) {
        const ContourView contour = object.ContourByIndex(c);
        for (size_t i = 0; i < contour.Points(); i++) {
          best = std::min(best, GreatCircleDistanceInMetersOnSphere(p, degrees(contour.Point(i))));
          any = true;
        }
      }
      return any ? best : 0;
    }
    case MapObjectType::Polygon:
    case MapObjectType::Array:
      if (object.Contains(point.x, point.y)) return 0;
      [[fallthrough]];
    case MapObjectType::Line: {
      bool found = false;
      double best = 0;
      double nearestX = 0;
      double nearestY = 0;
      auto consider = [&](const OutlinePoint& a, const OutlinePoint& b) {
        double x = 0;
        double y = 0;
        const double d = DistanceSquaredFromLineSegmentToPoint(a.x, a.y, b.x, b.y, point.x, point.y, &x, &y);
        // found is needed because best starts at 0, which no squared distance can undercut.
        if (!found || d < best) {
          found = true;
          best = d;
          nearestX = x;
          nearestY = y;
        }
      };
      for (size_t c = 0; c < object.Contours(); c++) {
        const ContourView contour = object.ContourByIndex(c);
        const size_t n = contour.Points();
        if (n < 2) continue;
        const OutlinePoint first = contour.Point(0);
        const OutlinePoint last = contour.Point(n - 1);
        // The closing edge is not stored: for (0,0), (10,0), (0,10) the loop below measures two
        // edges and this line the third.
        if (contour.Closed() && (last.x != first.x || last.y != first.y)) consider(last, first);
        for (size_t i = 1; i < n; i++) consider(contour.Point(i - 1), contour.Point(i));
      }
      if (!found || best <= 0) return 0;
      return GreatCircleDistanceInMetersOnSphere(p, MapCoordinatesToDegrees(PointFP(nearestX, nearestY)));
    }
  }
  throw Result(KErrorCorrupt);
}

bool CMapDataContext::Search(const LayerDataParam& request) {
  // OnSearch takes no arguments, so the request has to be in the context before it runs.
  m_request = request;
  return OnSearch();
}

void MWritableMapDataBase::InsertMapObjects(const std::vector<std::unique_ptr<MapObject>>& objects, bool replace) {
  for (const std::unique_ptr<MapObject>& object : objects) {
    // Each object starts with id 0 rather than its own, and the id is dropped after the call.
    uint64_t id = 0;
    InsertMapObject(object->Type(), *object->LayerName(), *object, object->StringAttributes(), object->FeatureInfo(),
                    id, replace);
  }
}

}  // namespace VeldspireCore
