// Road types as the cost model sees them: a road's feature word together
// with the vehicle limits read from its attributes (TExtendedRoadType), the
// set that numbers the distinct road types of a graph while it is built
// (TRoadTypeSet), arc identities (TArcAndDirection), arc lengths on the
// ellipsoid and the test of a vehicle against a road's limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "mapdata/veldspire_feature_info.h"

namespace VeldspireCore {

class CMapDataBase;
class DataVersion;
class InputStream;
class MapObject;
class OutputStream;
struct OutlinePoint;
class Point;
class VehicleType;

namespace Router {

// An arc of a router's graph, identified by an opaque address that is only
// compared, and the direction of travel: true along its geometry.
class TArcAndDirection {
 public:
  const void* Arc = nullptr;
  bool Forward = true;

  // By the arc's address, then backward before forward.
  friend bool operator<(const TArcAndDirection& a, const TArcAndDirection& b) noexcept {
    if (a.Arc != b.Arc) return std::less<const void*>()(a.Arc, b.Arc);
    return a.Forward < b.Forward;
  }
  friend bool operator==(const TArcAndDirection&, const TArcAndDirection&) = default;
};

class TExtendedRoadType {
 public:
  // Flags: hazardous goods forbidden; a custom route type is present, held
  // in bits 2-7 as route type 32 to 63.
  static constexpr uint8_t KFlagNoHazmat = 1;
  static constexpr uint8_t KFlagCustomType = 2;
  static constexpr int KCustomTypeShift = 2;

  TExtendedRoadType() = default;
  explicit TExtendedRoadType(FeatureInfo routeInfo) noexcept : RouteInfo(routeInfo.RawValue()) {}
  // The object's feature word, its custom route type ("_custom_route_type"
  // 0 to 31) and, for a road with other access restrictions (bit 31), its
  // limits: "_maxweight", "_maxaxleload", "_maxdoubleaxleload",
  // "_maxtripleaxleload" as numbers, "_maxheight" and "_maxheight:physical"
  // (the lower), "_w" and "_maxwidth" (the lower) and "_maxlength" as
  // dimensions, and "_hazmat" "no".
  explicit TExtendedRoadType(const MapObject& object);
  // The serial form: the word, the reverse index when `withReverseIndex`,
  // the seven limits as big-endian floats and the flag byte. Data of major
  // version 7 or less store an older arc-flag word; up to version 8.3 the
  // flag byte is a hazardous-goods boolean. Failures of the stream are
  // thrown.
  TExtendedRoadType(InputStream& stream, bool withReverseIndex, const DataVersion& version);
  void WriteSerialized(OutputStream& stream, bool withReverseIndex) const;

  // The route type: the custom type (32 to 63) when present, else the
  // road type of the word.
  uint32_t RouteType() const noexcept;
  // The entry of the profile's weight table: 0 for a non-road, else the
  // route type plus 64 × gradient class plus 512 for a toll road.
  uint32_t WeightIndex() const noexcept;
  bool IsRoad() const noexcept { return (RouteInfo & FeatureInfo::KRouteMask) != 0; }

  // Equal in every field but ReverseIndex (see operator<).
  friend bool operator==(const TExtendedRoadType& a, const TExtendedRoadType& b) noexcept {
    return !(a < b) && !(b < a);
  }
  // The word (unsigned), the custom-type flag, the custom type, the seven
  // limits in field order (smaller first; a limit that is not a number
  // counts as 0, no limit) and the hazardous-goods flag. ReverseIndex takes
  // no part.
  friend bool operator<(const TExtendedRoadType& a, const TExtendedRoadType& b) noexcept;

  // The feature word as seen in the direction of travel.
  uint32_t RouteInfo = FeatureInfo().RawValue();
  // The index of this road type seen the other way, in the same array; 0
  // when unknown.
  uint32_t ReverseIndex = 0;
  // Tonnes and metres; 0 is no limit.
  float MaxWeight = 0;
  float MaxAxleLoad = 0;
  float MaxDoubleAxleLoad = 0;
  float MaxTripleAxleLoad = 0;
  float MaxHeight = 0;
  float MaxWidth = 0;
  float MaxLength = 0;
  uint8_t Flags = 0;
};

using TRoadTypeArray = std::vector<TExtendedRoadType>;

// Numbers the distinct road types of a graph in order of insertion; index
// 0 is the default road type (unclassified road, no limits, no flags). The
// road types come in pairs: a road seen in the direction it was added at
// index n and seen the other way at n + 1, each naming the other as its
// reverse.
class TRoadTypeSet {
 public:
  TRoadTypeSet();

  // The index of the object's road type with `routeInfo` as its word,
  // adding it and its reverse when they are new.
  uint32_t AddRouteInfo(const MapObject& object, FeatureInfo routeInfo);
  // A new array of every road type, element k the road type of index k.
  std::shared_ptr<const TRoadTypeArray> Array() const;
  size_t Size() const noexcept { return m_map.size(); }

 private:
  std::map<TExtendedRoadType, uint32_t> m_map;
  // The keys by index, so that a stored reverse index can be updated.
  std::vector<TExtendedRoadType> m_byIndex;
};

// The length in metres on the WGS84 ellipsoid of the open polyline through
// the points from `first` up to, not including, `last` (curve control
// points count as points), converted to degrees through the database's
// projection. Fewer than two points give 0; a database without projection
// throws KErrorNoProjection.
double ArcDistance(const CMapDataBase& db, const OutlinePoint* first, const OutlinePoint* last);
double ArcDistance(const CMapDataBase& db, const Point* first, const Point* last);

// True when the object is a road with other access restrictions (bit 31)
// whose limits the vehicle exceeds: a weight or load above "_maxweight",
// "_maxaxleload", "_maxdoubleaxleload" or "_maxtripleaxleload", a height
// above "_maxheight" or "_maxheight:physical", a width above "_w" or
// "_maxwidth", a length above "_maxlength", or hazardous goods where
// "_hazmat" is "no". Without a record the first exceeded limit answers;
// with one, `restrictions` (reset to a default vehicle first) receives every
// exceeded limit (the lower of two heights or widths) and the hazardous-goods
// flag.
bool ForbiddenByOtherAccessFlag(const MapObject& object, const VehicleType& vehicle, VehicleType* restrictions);
// The same for the object of that id in the database; false for a null
// database, id 0 or no object. Failures of the database pass on.
bool ForbiddenByOtherAccessFlag(CMapDataBase* db, uint64_t objectId, const VehicleType& vehicle);

}  // namespace Router
}  // namespace VeldspireCore
