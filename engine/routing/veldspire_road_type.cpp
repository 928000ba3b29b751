// Road types, their serial form and numbering, arc lengths and the vehicle
// limit test.
#include "routing/veldspire_road_type.h"

#include <cmath>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_geometry.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_route_profile.h"

namespace VeldspireCore::Router {

namespace {

constexpr uint32_t KOtherAccessRestricted = FeatureInfo::KOtherAccessRestricted;
constexpr uint32_t KMaxCustomRouteType = 31;
// Custom type v is stored as 0x82 + 4v: bit 1 flags it and bits 2 to 7 hold 32 + v. For v = 5 the
// byte is 150, and 150 >> 2 gives route type 37. The largest, v = 31, gives 254, which still fits
// a byte and leaves bit 0 to the hazardous-goods flag.
constexpr uint8_t KCustomTypeBase = 0x82;

// Limit attributes.
constexpr char16_t KMaxWeightKey[] = u"_maxweight";
constexpr char16_t KMaxAxleLoadKey[] = u"_maxaxleload";
constexpr char16_t KMaxDoubleAxleLoadKey[] = u"_maxdoubleaxleload";
constexpr char16_t KMaxTripleAxleLoadKey[] = u"_maxtripleaxleload";
constexpr char16_t KMaxHeightKey[] = u"_maxheight";
constexpr char16_t KMaxHeightPhysicalKey[] = u"_maxheight:physical";
constexpr char16_t KWidthKey[] = u"_w";
constexpr char16_t KMaxWidthKey[] = u"_maxwidth";
constexpr char16_t KMaxLengthKey[] = u"_maxlength";
constexpr char16_t KHazmatKey[] = u"_hazmat";
constexpr char16_t KCustomRouteTypeKey[] = u"_custom_route_type";

bool IsRoadWithLimits(uint32_t routeInfo) noexcept {
  return (routeInfo & FeatureInfo::KRouteMask) != 0 && (routeInfo & KOtherAccessRestricted) != 0;
}

// A limit for ordering: one that is not a number means no limit.
float OrderKey(float limit) noexcept { return std::isnan(limit) ? 0.0f : limit; }

// The smaller positive value of a limit and a candidate.
void TakeLowerPositive(float& limit, double value) noexcept {
  // A limit of 0 counts as unset and takes the first positive value. From 4.0 and 3.8 it ends at
  // 3.8 in either order; zero, negative and not-a-number values change nothing.
  if (value > 0 && (limit <= 0 || value < limit)) limit = static_cast<float>(value);
}

template <class TPoint>
double PolylineDistance(const CMapDataBase& db, const TPoint* first, const TPoint* last) {
  if (!first || last - first < 2) return 0;
  PointFP degrees;
  const TPoint* p = first;
  // Every call overwrites the same degrees object, so a returned pointer holds its point only
  // until the next call; null ends the line.
  return SphericalPolylineLength([&]() -> const PointFP* {
    if (p == last) return nullptr;
    degrees = db.MapCoordinatesToDegrees(PointFP(p->x, p->y));
    ++p;
    return &degrees;
  });
}

// A restricting limit: a value above 0 and below the vehicle's.
bool Restricts(double limit, double vehicleValue) noexcept { return limit > 0 && limit < vehicleValue; }

}  // namespace

// TExtendedRoadType.

TExtendedRoadType::TExtendedRoadType(const MapObject& object) : RouteInfo(object.FeatureInfo().RawValue()) {
  const Text attributes = object.StringAttributes();
  const Text customType = attributes.Attribute(Text(KCustomRouteTypeKey));
  // Read before the restriction test below, so a road without the restriction bit can still carry
  // a custom type.
  if (!customType.IsEmpty()) {
    // A number in 0..31 names a custom route type; a value that is no
    // number names none (rather than custom type 0).
    size_t used = 0;
    const int32_t value = customType.ToInt32(&used);
    if (used > 0 && value >= 0 && uint32_t(value) <= KMaxCustomRouteType)
      Flags = uint8_t(KCustomTypeBase + 4 * value) | (Flags & KFlagNoHazmat);
  }
  if (!IsRoadWithLimits(RouteInfo)) return;
  size_t position = 0;
  Text key;
  Text value;
  // The first entry is the label, which is not a limit.
  if (!attributes.NextAttribute(position, key, value)) return;
  while (attributes.NextAttribute(position, key, value)) {
    if (key.IsEmpty() || key[0] != '_') continue;
    if (key == Text(KMaxWeightKey) || key == Text(KMaxAxleLoadKey) || key == Text(KMaxDoubleAxleLoadKey) ||
        key == Text(KMaxTripleAxleLoadKey)) {
      const double number = value.ToDouble();
      // The negated comparison skips a value that is not a number along with zero and negative
      // ones.
      if (!(number > 0)) continue;
      float& limit = key == Text(KMaxWeightKey)           ? MaxWeight
                     : key == Text(KMaxAxleLoadKey)       ? MaxAxleLoad
                     : key == Text(KMaxDoubleAxleLoadKey) ? MaxDoubleAxleLoad
                                                          : MaxTripleAxleLoad;
      // For these four keys, and for the length, a later entry with the same key replaces an
      // earlier one, whereas heights and widths keep the lower value.
      limit = static_cast<float>(number);
    } else if (key == Text(KMaxHeightKey) || key == Text(KMaxHeightPhysicalKey)) {
      TakeLowerPositive(MaxHeight, value.ToDimension());
    } else if (key == Text(KWidthKey) || key == Text(KMaxWidthKey)) {
      TakeLowerPositive(MaxWidth, value.ToDimension());
    } else if (key == Text(KMaxLengthKey)) {
      const double length = value.ToDimension();
      if (length > 0) MaxLength = static_cast<float>(length);
    } else if (key == Text(KHazmatKey) && value == "no") {
      Flags |= KFlagNoHazmat;
    }
  }
}

// The reads mirror WriteSerialized field by field, so a change of order or size in one needs the
// same change in the other, and `withReverseIndex` has to match the value used for writing.
TExtendedRoadType::TExtendedRoadType(InputStream& stream, bool withReverseIndex, const DataVersion& version) {
  const uint32_t word = stream.ReadUintMax32();
  RouteInfo = version.major <= 7 ? FeatureInfo::FromKArcFlags(word).RawValue() : word;
  if (withReverseIndex) ReverseIndex = stream.ReadUintMax32();
  for (float* limit :
       {&MaxWeight, &MaxAxleLoad, &MaxDoubleAxleLoad, &MaxTripleAxleLoad, &MaxHeight, &MaxWidth, &MaxLength})
    *limit = stream.ReadFloat();
  const uint8_t flags = stream.ReadUint8();
  const bool hazmatBoolean = version.major <= 7 || (version.major == 8 && version.minor <= 3);
  // In the boolean form any byte other than 1 gives 0, so its bits cannot turn into a custom type.
  Flags = hazmatBoolean ? (flags == 1 ? KFlagNoHazmat : 0) : flags;
}

// The current form is written whatever version the road type was read from. Reading it back needs
// a version above 8.3: under an older one a custom type byte such as 150 would be taken as a
// boolean and become 0.
void TExtendedRoadType::WriteSerialized(OutputStream& stream, bool withReverseIndex) const {
  stream.WriteUint(uint64_t(RouteInfo));
  if (withReverseIndex) stream.WriteUint(uint64_t(ReverseIndex));
  for (float limit : {MaxWeight, MaxAxleLoad, MaxDoubleAxleLoad, MaxTripleAxleLoad, MaxHeight, MaxWidth, MaxLength})
    stream.WriteFloat(limit);
  stream.WriteUint8(Flags);
}

uint32_t TExtendedRoadType::RouteType() const noexcept {
  if (Flags & KFlagCustomType) return uint32_t(Flags) >> KCustomTypeShift;
  return (RouteInfo & FeatureInfo::KRouteTypeMask) >> FeatureInfo::KTypeShift;
}

uint32_t TExtendedRoadType::WeightIndex() const noexcept {
  if (!IsRoad()) return 0;
  const uint32_t gradient = (RouteInfo & FeatureInfo::KGradientMask) >> FeatureInfo::KGradientShift;
  // The parts keep to separate bits while the route type stays below 64 and the gradient class
  // below 8. Custom type 37 with gradient 2 on a toll road gives 37 + 128 + 512 = 677.
  return RouteType() | (gradient << 6) | ((RouteInfo & FeatureInfo::KToll) ? 512u : 0u);
}

// TRoadTypeSet keys its map by this order, so it must stay a strict weak ordering. Road types that
// differ only in a field left out here would share one index.
bool operator<(const TExtendedRoadType& a, const TExtendedRoadType& b) noexcept {
  if (a.RouteInfo != b.RouteInfo) return a.RouteInfo < b.RouteInfo;
  const uint8_t customA = a.Flags & TExtendedRoadType::KFlagCustomType;
  const uint8_t customB = b.Flags & TExtendedRoadType::KFlagCustomType;
  if (customA != customB) return customA < customB;
  const uint32_t typeA = uint32_t(a.Flags) >> TExtendedRoadType::KCustomTypeShift;
  const uint32_t typeB = uint32_t(b.Flags) >> TExtendedRoadType::KCustomTypeShift;
  if (typeA != typeB) return typeA < typeB;
  const float limitsA[] = {a.MaxWeight, a.MaxAxleLoad, a.MaxDoubleAxleLoad, a.MaxTripleAxleLoad,
                           a.MaxHeight, a.MaxWidth,    a.MaxLength};
  const float limitsB[] = {b.MaxWeight, b.MaxAxleLoad, b.MaxDoubleAxleLoad, b.MaxTripleAxleLoad,
                           b.MaxHeight, b.MaxWidth,    b.MaxLength};
  for (size_t i = 0; i < std::size(limitsA); i++) {
    // A not-a-number limit is unequal to every value yet less than none, so compared directly it
    // would seem equivalent to unlike limits and break the map's order.
    const float x = OrderKey(limitsA[i]);
    const float y = OrderKey(limitsB[i]);
    if (x != y) return x < y;
  }
  return (a.Flags & TExtendedRoadType::KFlagNoHazmat) < (b.Flags & TExtendedRoadType::KFlagNoHazmat);
}

// TRoadTypeSet.

TRoadTypeSet::TRoadTypeSet() {
  // Inserted first so that it gets index 0. Its ReverseIndex stays 0 until AddRouteInfo adds its
  // reverse.
  const TExtendedRoadType unclassified(FeatureInfo(FeatureType(9)));
  m_map.emplace(unclassified, 0);
  m_byIndex.push_back(unclassified);
}

uint32_t TRoadTypeSet::AddRouteInfo(const MapObject& object, FeatureInfo routeInfo) {
  TExtendedRoadType key(object);
  // Limits and flags come from the object, but the word is the caller's. Whether the limits were
  // read at all was decided by the object's own word.
  key.RouteInfo = routeInfo.RawValue();
  if (auto found = m_map.find(key); found != m_map.end()) return found->second;
  TExtendedRoadType reverse = key;
  reverse.RouteInfo = routeInfo.ArcRouteInfo(false).RawValue();
  // The next index is the size of the map, so m_map and m_byIndex have to grow in step for an
  // index to find its own element.
  const uint32_t n = uint32_t(m_map.size());
  if (auto found = m_map.find(reverse); found != m_map.end()) {
    // Only the default road type is held without its reverse. Adding the
    // reverse here keeps the pair linked, so that the road seen this way
    // keeps its own gradient instead of taking the default's.
    const uint32_t reverseIndex = found->second;
    key.ReverseIndex = reverseIndex;
    // Only m_byIndex is updated, because the map's keys are const. The old value left in the map
    // has no effect: the order ignores ReverseIndex, and Array copies m_byIndex.
    m_byIndex[reverseIndex].ReverseIndex = n;
    m_map.emplace(key, n);
    m_byIndex.push_back(key);
    return n;
  }
  // When the set holds just the default type, n is 1: the key gets index 1 and names 2, and its
  // reverse gets index 2 and names 1.
  key.ReverseIndex = n + 1;
  reverse.ReverseIndex = n;
  m_map.emplace(key, n);
  m_map.emplace(reverse, n + 1);
  m_byIndex.push_back(key);
  m_byIndex.push_back(reverse);
  return n;
}

// The vector is copied, so an array handed out earlier does not change when more road types are
// added.
std::shared_ptr<const TRoadTypeArray> TRoadTypeSet::Array() const {
  return std::make_shared<const TRoadTypeArray>(m_byIndex);
}

// Arc lengths.

double ArcDistance(const CMapDataBase& db, const OutlinePoint* first, const OutlinePoint* last) {
  return PolylineDistance(db, first, last);
}

double ArcDistance(const CMapDataBase& db, const Point* first, const Point* last) {
  return PolylineDistance(db, first, last);
}

// Vehicle limits.

bool ForbiddenByOtherAccessFlag(const MapObject& object, const VehicleType& vehicle, VehicleType* restrictions) {
  // Cleared before any return, so that the caller's record holds no limits from an earlier road
  // when the answer is false.
  if (restrictions) *restrictions = VehicleType();
  if (!IsRoadWithLimits(object.FeatureInfo().RawValue())) return false;
  const Text attributes = object.StringAttributes();
  bool forbidden = false;

  // Weights and loads, read as numbers.
  struct TLoad {
    double vehicle;
    const char16_t* key;
    double VehicleType::*field;
  };
  const TLoad loads[] = {{vehicle.Weight, KMaxWeightKey, &VehicleType::Weight},
                         {vehicle.AxleLoad, KMaxAxleLoadKey, &VehicleType::AxleLoad},
                         {vehicle.DoubleAxleLoad, KMaxDoubleAxleLoadKey, &VehicleType::DoubleAxleLoad},
                         {vehicle.TripleAxleLoad, KMaxTripleAxleLoadKey, &VehicleType::TripleAxleLoad}};
  for (const TLoad& load : loads) {
    if (!(load.vehicle > 0)) continue;
    const double limit = attributes.Attribute(Text(load.key)).ToDouble();
    // Only a lower limit restricts: a vehicle of 7.5 passes a limit of 7.5 and is stopped by one
    // of 7.4.
    if (!Restricts(limit, load.vehicle)) continue;
    if (!restrictions) return true;
    restrictions->*load.field = limit;
    forbidden = true;
  }

  // Dimensions, each under one or two keys; the record keeps the lower of
  // two restricting values.
  struct TDimension {
    double vehicle;
    const char16_t* keys[2];
    double VehicleType::*field;
  };
  const TDimension dimensions[] = {{vehicle.Height, {KMaxHeightKey, KMaxHeightPhysicalKey}, &VehicleType::Height},
                                   {vehicle.Width, {KWidthKey, KMaxWidthKey}, &VehicleType::Width},
                                   {vehicle.Length, {KMaxLengthKey, nullptr}, &VehicleType::Length}};
  for (const TDimension& dimension : dimensions) {
    if (!(dimension.vehicle > 0)) continue;
    for (const char16_t* key : dimension.keys) {
      if (!key) continue;
      const double limit = object.DimensionAttribute(Text(key));
      if (!Restricts(limit, dimension.vehicle)) continue;
      if (!restrictions) return true;
      double& stored = restrictions->*dimension.field;
      // For a vehicle 4.0 high, 3.8 under the first key and 3.5 under the second leave 3.5 in the
      // record. A stored value not above 0 counts as not yet filled.
      if (stored <= 0 || limit < stored) stored = limit;
      forbidden = true;
    }
  }

  if (vehicle.Hazmat && attributes.Attribute(Text(KHazmatKey)) == "no") {
    if (!restrictions) return true;
    restrictions->Hazmat = true;
    forbidden = true;
  }
  return forbidden;
}

bool ForbiddenByOtherAccessFlag(CMapDataBase* db, uint64_t objectId, const VehicleType& vehicle) {
  if (!db || objectId == 0) return false;
  const std::unique_ptr<MapObject> object = db->LoadObjectById(objectId);
  if (!object) return false;
  return ForbiddenByOtherAccessFlag(*object, vehicle, nullptr);
}

}  // namespace VeldspireCore::Router
