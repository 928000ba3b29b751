// FeatureInfo: the packed 32-bit word that says what a map object is. A
// route (anything a router may travel: roads, paths, railways, ferries...)
// carries its route type, bridge or tunnel state, level, direction, flags,
// speed limit, gradient and access restrictions; a non-route carries its
// feature type and a sub-type.
//
// Bits 0-1: 0 non-route; 1 route on a bridge; 2 route in a tunnel; 3 route
// on neither. Bits 2-5: the level, a signed 4-bit number. For a route: bits
// 6-10 route type, 11 one-way, 12 drive on left, 13 roundabout, 14 toll,
// 15-22 speed limit in km/h (0 none), 23-25 gradient code, 26 one-way
// against the geometry (with bit 11), 27-31 no access for pedestrians,
// cyclists, motor vehicles, emergency vehicles, other rules. For a
// non-route: bits 6-20 feature type, 21-31 sub-type.
#pragma once

#include <cstdint>

#include "base/veldspire_result.h"
#include "mapdata/veldspire_feature_type.h"

namespace VeldspireCore {

class InputStream;
class MString;
class OutputStream;

class FeatureInfo {
 public:
  // The fields that SetField sets.
  enum class Field : int32_t {
    None = 0,
    BridgeTunnel = 1,
    Level = 2,
    Type = 3,
    OneWayForward = 4,
    OneWayBackward = 5,
    DriveOnLeft = 6,
    Roundabout = 7,
    Toll = 8,
    SpeedLimit = 9,
    Gradient = 10,
    NoPublicAccess = 11,
    NoVehicleAccess = 12,
    NoPedestrians = 13,
    NoCycles = 14,
    NoMotorVehicles = 15,
    NoEmergencyVehicles = 16,
    OtherAccessRestricted = 17,
    SubType = 18,
    RawValue = 19
  };

  // Bits of the word.
  static constexpr uint32_t KRouteMask = 0x3;
  static constexpr uint32_t KBridge = 1;
  static constexpr uint32_t KTunnel = 2;
  static constexpr uint32_t KPlainRoute = 3;
  static constexpr uint32_t KLevelMask = 0x3C;
  static constexpr int KLevelShift = 2;
  static constexpr int KTypeShift = 6;
  static constexpr uint32_t KRouteTypeMask = 0x7C0;
  static constexpr uint32_t KNonRouteTypeMask = 0x1FFFC0;
  static constexpr uint32_t KOneWay = 1u << 11;
  static constexpr uint32_t KDriveOnLeft = 1u << 12;
  static constexpr uint32_t KRoundabout = 1u << 13;
  static constexpr uint32_t KToll = 1u << 14;
  static constexpr int KSpeedLimitShift = 15;
  static constexpr uint32_t KSpeedLimitMask = 0xFFu << 15;
  static constexpr int KGradientShift = 23;
  static constexpr uint32_t KGradientMask = 7u << 23;
  static constexpr uint32_t KDownhill = 1u << 25;
  static constexpr uint32_t KOneWayBackward = 1u << 26;
  static constexpr uint32_t KNoPedestrians = 1u << 27;
  static constexpr uint32_t KNoCycles = 1u << 28;
  static constexpr uint32_t KNoMotorVehicles = 1u << 29;
  static constexpr uint32_t KNoEmergencyVehicles = 1u << 30;
  static constexpr uint32_t KOtherAccessRestricted = 1u << 31;
  static constexpr int KSubTypeShift = 21;
  static constexpr uint32_t KSubTypeMask = 0xFFE00000;
  static constexpr uint32_t KMaxSubType = 2047;

  // The unknown non-route (feature type 32), 0x800.
  constexpr FeatureInfo() noexcept = default;
  // A route type (below 32) gives a plain two-way route on neither bridge
  // nor tunnel; any other type a non-route of that type with sub-type 0.
  explicit FeatureInfo(FeatureType type) noexcept : FeatureInfo(type, 0) {}
  // As above; a non-route takes the sub-type, clamped to 2047.
  FeatureInfo(FeatureType type, uint32_t subType) noexcept;
  // The unknown non-route with the sub-type, clamped to 2047.
  explicit FeatureInfo(uint32_t subType) noexcept : FeatureInfo(KUnknownNonRouteFeatureType, subType) {}
  // The feature information of an object of an older map file: from its
  // layer's mask (see RoadTypeMask), its string attributes and the type
  // integer stored with it.
  FeatureInfo(uint32_t layerMask, const MString& attributes, uint32_t typeInteger);
  FeatureInfo(const MString& layerName, const MString& attributes, uint32_t typeInteger);
  // The word of an arc flag word of a stored routing graph.
  static FeatureInfo FromKArcFlags(uint32_t flags) noexcept;

  // The stream form: the word as a variable-length unsigned integer.
  void Read(InputStream& stream);
  void Write(OutputStream& stream) const;

  uint32_t RawValue() const noexcept { return m_value; }
  bool IsRoute() const noexcept { return (m_value & KRouteMask) != 0; }
  bool IsBridge() const noexcept { return (m_value & KRouteMask) == KBridge; }
  bool IsTunnel() const noexcept { return (m_value & KRouteMask) == KTunnel; }
  // -8 to 7.
  int Level() const noexcept { return static_cast<int>((m_value & KLevelMask) << 26) >> 28; }
  // The route type of a route (below 32) or the feature type of a non-route.
  FeatureType Type() const noexcept {
    return FeatureType((m_value & (IsRoute() ? KRouteTypeMask : KNonRouteTypeMask)) >> KTypeShift);
  }
  // 0 for a route.
  uint32_t SubType() const noexcept { return IsRoute() ? 0 : m_value >> KSubTypeShift; }
  // km/h, 0 when none is given or for a non-route.
  uint32_t SpeedLimit() const noexcept { return IsRoute() ? (m_value & KSpeedLimitMask) >> KSpeedLimitShift : 0; }
  uint32_t Gradient() const noexcept { return IsRoute() ? (m_value & KGradientMask) >> KGradientShift : 0; }
  bool OneWay() const noexcept { return IsRoute() && (m_value & KOneWay) != 0; }
  // One-way against the direction of the geometry.
  bool OneWayBackward() const noexcept {
    return IsRoute() && (m_value & (KOneWay | KOneWayBackward)) == (KOneWay | KOneWayBackward);
  }
  bool DriveOnLeft() const noexcept { return IsRoute() && (m_value & KDriveOnLeft) != 0; }
  bool Roundabout() const noexcept { return IsRoute() && (m_value & KRoundabout) != 0; }
  bool Toll() const noexcept { return IsRoute() && (m_value & KToll) != 0; }

  // The index of a route's travel weight in a weight table of 1024 entries:
  // route type, the flag (which makes the type a custom route type 32 to
  // 63), gradient code and toll; 0 for a non-route.
  uint32_t WeightIndex(bool customType) const noexcept;
  // The word as seen when travelling the route along (true) or against
  // (false) its geometry: against it the gradient runs the other way, and a
  // one-way route's direction bit flips.
  FeatureInfo ArcRouteInfo(bool along) const noexcept;
  // The drawing-order key: bridges above tunnels above plain routes, with
  // the direction bits; 0 for a non-route.
  uint32_t TunnelsBridgesAndDirectionSortValue() const noexcept;
  // Negative, zero or positive: the other's sort value minus this one's,
  // then the other's address-part type minus this one's, then this one's
  // sub-type minus the other's.
  int32_t CompareForDisplay(const FeatureInfo& other) const noexcept;
  // A key whose ascending order is the order of CompareForDisplay: equal
  // keys compare as 0. Sorting many objects computes each key once instead
  // of twice a comparison.
  uint64_t DisplayOrderKey() const noexcept;

  // Sets one field, turning the word into a route or a non-route as the
  // field requires (keeping the level); values are masked to the field's
  // width, the level clamped to -8..7.
  void SetField(Field field, uint32_t value) noexcept;
  // Sets the feature type without changing the kind of the word: Result 66
  // for a route type given to a non-route, 67 for another type given to a
  // route, the word then unchanged.
  Result SetType(FeatureType type) noexcept;

  friend constexpr bool operator==(const FeatureInfo& a, const FeatureInfo& b) noexcept {
    return a.m_value == b.m_value;
  }

 private:
  void SetValueAndFixUp(bool routeWanted, uint32_t mask, int shift, uint32_t value) noexcept;
  void SetRouteFlagAndFixUp(uint32_t mask, uint32_t value) noexcept {
    SetValueAndFixUp(true, mask, 0, value ? mask : 0);
  }

  uint32_t m_value = 32u << KTypeShift;
};

// The name of a gradient code ("up0" to "up3", "down0" to "down3"), or
// "invalid gradient".
const char* GradientName(int code) noexcept;
// The gradient code of a climb from one height to another over a length (in
// one unit); 0 when a height is -32768 (none available) or the length is 0.
int GradientCode(int16_t startHeight, int16_t endHeight, int32_t length) noexcept;
// The layer mask of older map files for a layer name.
uint32_t RoadTypeMask(const MString& layerName);
// An OpenStreetMap "maxspeed" value in km/h ("50", "30 mph", "20 knots",
// "DE:urban"...); 0 when it gives none.
double OsmSpeedLimit(const MString& text);

}  // namespace VeldspireCore
