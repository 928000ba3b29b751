/*
 * Builds, edits and orders the 32-bit word that describes a map object. Words come from a feature
 * type, from the mask, attributes and type integer of an older map file, or from a stored arc flag
 * word. For older files, RoadTypeMask tells which bits of the integer have a meaning, the class
 * functions turn a road class or letter code into a route type, and OsmSpeedLimit supplies the
 * speed. Routes and non-routes lay out bits 6 to 31 differently, so code reading or changing those
 * bits must first settle which kind the word is; SetField does this through SetValueAndFixUp.
 */
#include "mapdata/veldspire_feature_info.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/veldspire_point.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

namespace {

constexpr uint32_t Bit(int n) noexcept { return 1u << n; }

// Clamping must come before the shift into bits 21 to 31: 2048 shifted by 21 would leave the word
// and give sub-type 0, where the clamp gives 2047.
uint32_t ClampSubType(uint32_t subType) noexcept { return std::min(subType, FeatureInfo::KMaxSubType); }

// How an older map file's class or code becomes a route type, with access
// bits it presets and whether the surface attribute can make it unpaved.
struct TRouteClass {
  // 0 to 31, or 0xFFFFFFFF in KNoClass. That marker must be replaced before the type is shifted
  // into the word, since it would spill over the fields above.
  uint32_t routeType;
  // Already at the bit positions of the final word, so it is ORed in without a shift.
  uint32_t preset;
  bool surface;
};

// Tells the caller to try the next, older coding; the test looks at routeType alone.
constexpr TRouteClass KNoClass = {0xFFFFFFFF, 0, false};
constexpr uint32_t KNoMotor = FeatureInfo::KNoMotorVehicles;
constexpr uint32_t KNoWheels =
    FeatureInfo::KNoCycles | FeatureInfo::KNoMotorVehicles | FeatureInfo::KNoEmergencyVehicles;
constexpr uint32_t KNoRoadTraffic = FeatureInfo::KNoPedestrians | KNoWheels;

// The six-bit road class of older files.
TRouteClass SixBitClass(uint32_t k) noexcept {
  // Several classes share a route type: 14 and 15 both give 8, 5 and 24 both give 1. A class not
  // listed yields KNoClass, which sends the constructor on to the four-bit reading.
  switch (k) {
    case 4:
      return {0, 0, true};
    case 5:
      return {1, 0, true};
    case 8:
      return {2, 0, true};
    case 9:
      return {3, 0, true};
    case 10:
      return {4, 0, true};
    case 11:
      return {5, 0, true};
    case 12:
      return {6, 0, true};
    case 13:
      return {7, 0, true};
    case 14:
      return {8, 0, true};
    case 15:
      return {8, 0, true};
    case 16:
      return {9, 0, true};
    case 18:
      return {10, 0, true};
    case 20:
      return {11, 0, false};
    case 24:
      return {1, 0, true};
    case 28:
      return {12, 0, false};
    case 32:
      return {14, 0, false};
    case 36:
      return {15, KNoMotor, false};
    case 40:
      return {13, KNoMotor, false};
    case 44:
      return {21, KNoMotor, false};
    case 48:
      return {17, KNoMotor, false};
    case 52:
      return {19, KNoMotor, false};
    case 56:
      return {22, 0, false};
    case 58:
      return {23, 0, false};
    default:
      return KNoClass;
  }
}

// The four-bit road class of still older files.
TRouteClass FourBitClass(uint32_t k) noexcept {
  switch (k) {
    case 0:
      return {4, 0, true};
    case 1:
      return {0, 0, true};
    case 2:
      return {2, 0, true};
    case 3:
      return {6, 0, true};
    case 4:
      return {8, 0, true};
    case 5:
      return {11, 0, false};
    case 6:
      return {1, 0, true};
    case 7:
      return {12, 0, false};
    case 8:
      return {14, 0, false};
    case 9:
      return {15, 0, false};
    case 10:
      return {19, KNoMotor, false};
    case 11:
      return {21, KNoMotor, false};
    case 12:
      return {17, KNoMotor, false};
    case 13:
      return {19, KNoMotor, false};
    default:
      return KNoClass;
  }
}

// The three-letter codes of paths and railways in older files.
TRouteClass ThreeLetterClass(uint32_t code) noexcept {
  // Unlike the two functions above, this one has no KNoClass result: an unlisted code gives the
  // general route type 31, so the search for a class ends here.
  switch (code) {
    case ThreeLetterFeatureType("bri"):
      return {20, KNoMotor, false};
    case ThreeLetterFeatureType("cyc"):
      return {17, KNoMotor, false};
    case ThreeLetterFeatureType("foo"):
      return {18, KNoWheels, false};
    case ThreeLetterFeatureType("ste"):
      return {21, KNoWheels, false};
    case ThreeLetterFeatureType("pry"):
    case ThreeLetterFeatureType("rly"):
      return {24, KNoRoadTraffic, false};
    case ThreeLetterFeatureType("lir"):
    case ThreeLetterFeatureType("mon"):
    case ThreeLetterFeatureType("nar"):
    case ThreeLetterFeatureType("tra"):
      return {25, KNoRoadTraffic, false};
    case ThreeLetterFeatureType("swy"):
      return {26, KNoRoadTraffic, false};
    default:
      return {31, 0, false};
  }
}

bool IsUnpavedSurface(const MString& surface) {
  // The match is exact: a value such as "fine_gravel" is not in the list and leaves the route type
  // as it was.
  for (const char* s : {"unpaved", "gravel", "ground", "dirt", "grass"})
    if (surface == s) return true;
  return false;
}

struct TSpeedRow {
  std::string_view key;
  double kmh;
};

constexpr double KMph = 1.609344;

// National default speed limits, sorted by key.
constexpr TSpeedRow KSpeedTable[] = {
    {"AT:motorway", 130},
    {"AT:rural", 100},
    {"AT:urban", 50},
    {"BG:rural", 90},
    {"BG:urban", 50},
    {"BY:rural", 90},
    {"BY:urban", 60},
    {"CZ:rural", 90},
    {"CZ:urban", 50},
    {"DE:rural", 100},
    {"DE:urban", 50},
    {"ES:rural", 90},
    {"FR:rural", 80},
    {"FR:urban", 50},
    {"GB:motorway", 70 * KMph},
    {"GB:nsl_dual", 70 * KMph},
    {"GB:nsl_single", 60 * KMph},
    {"GR:rural", 90},
    {"GR:urban", 50},
    {"IT:motorway", 130},
    {"IT:rural", 90},
    {"IT:urban", 50},
    {"RO:motorway", 130},
    {"RO:rural", 90},
    {"RO:trunk", 100},
    {"RO:urban", 50},
    {"RU:living street", 20},
    {"RU:motorway", 110},
    {"RU:rural", 90},
    {"RU:urban", 60},
    {"UA:living street", 20},
    {"UA:motorway", 130},
    {"UA:rural", 90},
    {"UA:trunk", 110},
    {"UA:urban", 50},
    {"UK:motorway", 70 * KMph},
    {"UK:nsl_dual", 70 * KMph},
    {"UK:nsl_single", 60 * KMph},
};
// Catches a row added or dropped by accident; change the number together with the table.
static_assert(sizeof(KSpeedTable) / sizeof(KSpeedTable[0]) == 38);
// OsmSpeedLimit finds rows by binary search, which would miss keys if the table were out of order.
// Order is by character code, so upper case sorts before lower case.
static_assert(std::is_sorted(std::begin(KSpeedTable), std::end(KSpeedTable),
                             [](const TSpeedRow& a, const TSpeedRow& b) { return a.key < b.key; }));

// True when the units from `start` spell `word` exactly to the end.
bool RestEquals(const MString& text, size_t start, std::string_view word) {
  // `start` must not exceed the length, or the unsigned subtraction wraps. Comparing lengths first
  // also keeps the loop below inside the text.
  if (text.Length() - start != word.size()) return false;
  const uint16_t* units = text.Data() + start;
  for (size_t i = 0; i < word.size(); i++)
    if (units[i] != static_cast<unsigned char>(word[i])) return false;
  return true;
}

}  // namespace

FeatureInfo::FeatureInfo(FeatureType type, uint32_t subType) noexcept {
  // Types below 32 are routes and ignore the sub-type, as bits 21 to 31 hold speed, gradient and
  // access there.
  const uint32_t t = static_cast<uint16_t>(type);
  if (t < 32)
    m_value = (t << KTypeShift) | KPlainRoute;
  else
    m_value = ((t << KTypeShift) & KNonRouteTypeMask) | (ClampSubType(subType) << KSubTypeShift);
}

FeatureInfo::FeatureInfo(uint32_t m, const MString& attributes, uint32_t n) {
  // The three-letter code in the top 15 bits, each letter counted from 0.
  const uint32_t letters =
      m < 0x20000 ? ((n >> 27) + 1) * 1024 + (((n >> 22) & 31) + 1) * 32 + (((n >> 17) & 31) + 1) : 32;

  // Codings are tried from newest to oldest: six-bit class, four-bit class, then letters. Only a
  // mask with bits 8 to 11 set, as for roads and ferries, has the first two.
  TRouteClass routeClass = KNoClass;
  if ((m & 0xF00) == 0xF00) {
    routeClass = SixBitClass((m & n & 0xFC0) >> 6);
    // The four bits are the upper four of the same six. Class 17 is not in the six-bit list, so it
    // is read as 17 >> 2 = 4 and becomes route type 8.
    if (routeClass.routeType == KNoClass.routeType) routeClass = FourBitClass((n >> 8) & 15);
  }
  // With a road mask `letters` is 32, since the top bits of the integer hold access flags there,
  // and an unresolved road thus ends as type 31.
  if (routeClass.routeType == KNoClass.routeType) routeClass = ThreeLetterClass(letters);
  // Applies only to classes that allow it, so a path or railway keeps its type whatever its
  // surface attribute says.
  if (routeClass.surface && IsUnpavedSurface(attributes.Attribute(String("_su")))) routeClass.routeType = 23;

  // The four bits are copied unchanged as a signed number: 15 becomes level -1.
  const uint32_t level = (m & 0xF000) == 0xF000 ? ((n >> 12) & 15) << KLevelShift : 0;
  // Bit 16 of the mask marks a layer of routes. Without it the letters become the feature type,
  // and the low 17 bits that the mask doesn't claim become the sub-type; with mask 0xF000 the
  // level bits are thereby left out of it.
  if (!(m & Bit(16))) {
    m_value = level | ((letters << KTypeShift) & KNonRouteTypeMask) | (ClampSubType(n & ~m & 0x1FFFF) << KSubTypeShift);
    return;
  }

  // Flags are tested on the masked integer, so bits that the layer doesn't define count as unset.
  // For a railway (0x1F001) only bridge, tunnel and level can come from it.
  const uint32_t f = n & m;
  // Bridge wins when both bits are set.
  uint32_t word = (f & Bit(16)) ? KBridge : (f & Bit(0)) ? KTunnel : KPlainRoute;
  // The speed is rounded and then limited to its eight bits: "30 mph" is 48.28 km/h and is stored
  // as 48.
  const int32_t speed = RoundToInt32(OsmSpeedLimit(attributes.Attribute(String("_s"))));
  word |= uint32_t(std::clamp(speed, 0, 255)) << KSpeedLimitShift;
  switch (f & 0x30) {
    case 0x10:
      word |= KOneWay;
      break;
    case 0x20:
      word |= KOneWay | KOneWayBackward;
      break;
    case 0x30:
      word |= KDriveOnLeft;
      break;
    default:
      break;
  }
  if (f & Bit(1)) word |= KToll;
  if (f & Bit(2)) word |= KRoundabout;
  if (f & Bit(25)) word |= KNoPedestrians;
  if (f & Bit(17)) word |= KNoCycles;
  if (f & Bit(28)) word |= KNoEmergencyVehicles;
  // Motor vehicles count as barred only when all twelve of these bits are set; a part of them
  // gives just the general restriction flag. Path and railway masks include none of them, so those
  // routes get their motor restriction from the class preset.
  constexpr uint32_t restrictions = 0xBDFC0000;
  if ((f & restrictions) == restrictions)
    word |= KNoMotorVehicles;
  else if (f & restrictions)
    word |= KOtherAccessRestricted;
  m_value = word | level | routeClass.preset | (routeClass.routeType << KTypeShift);
}

FeatureInfo::FeatureInfo(const MString& layerName, const MString& attributes, uint32_t typeInteger)
    : FeatureInfo(RoadTypeMask(layerName), attributes, typeInteger) {}

FeatureInfo FeatureInfo::FromKArcFlags(uint32_t f) noexcept {
  // Types 0 to 23 keep their number, 24 and 25 move down to 22 and 23, and the rest become 31. The
  // result is always a route on neither bridge nor tunnel, at level 0.
  uint32_t type = f & 31;
  if (type == 24)
    type = 22;
  else if (type == 25)
    type = 23;
  else if (type > 25)
    type = 31;
  FeatureInfo info{FeatureType(type)};
  uint32_t word = info.m_value;
  word |= ((f >> 5) & 7) << KGradientShift;
  switch ((f >> 8) & 3) {
    case 1:
      word |= KOneWay;
      break;
    case 2:
      word |= KOneWay | KOneWayBackward;
      break;
    case 3:
      word |= KDriveOnLeft;
      break;
    default:
      break;
  }
  if (f & Bit(10)) word |= KRoundabout;
  if (f & Bit(11)) word |= KToll;
  word |= ((f >> 12) & 0xFF) << KSpeedLimitShift;
  if (f & Bit(29)) word |= KNoPedestrians;
  if (f & Bit(21)) word |= KNoCycles;
  if (f & Bit(30)) word |= KNoEmergencyVehicles;
  if (f & Bit(31)) word |= KOtherAccessRestricted;
  // Needs all eight bits. Bit 30 alone bars emergency vehicles only, and an incomplete set of the
  // others leaves no mark in the word.
  constexpr uint32_t noMotor = 0x1FC00000 | Bit(30);  // bits 22 to 28 and 30
  if ((f & noMotor) == noMotor) word |= KNoMotorVehicles;
  info.m_value = word;
  return info;
}

void FeatureInfo::Read(InputStream& stream) { m_value = stream.ReadUintMax32(); }

void FeatureInfo::Write(OutputStream& stream) const { stream.WriteUint(uint64_t(m_value)); }

uint32_t FeatureInfo::WeightIndex(bool customType) const noexcept {
  if (!IsRoute()) return 0;
  // The parts occupy separate bits, so the index stays below 1024. Type 5 as a custom type with
  // gradient 2 and toll gives 5 + 32 + 128 + 512 = 677.
  return ((m_value & KRouteTypeMask) >> KTypeShift) | (customType ? 32u : 0u) | (Gradient() << 6) |
         ((m_value & KToll) ? 512u : 0u);
}

FeatureInfo FeatureInfo::ArcRouteInfo(bool along) const noexcept {
  FeatureInfo info = *this;
  // Only a route has a gradient and a direction; a non-route's sub-type is
  // left as it is.
  if (along || !IsRoute()) return info;
  // KDownhill is the top bit of the gradient code, so the flip exchanges up and down at equal
  // steepness: code 2 ("up2") becomes 6 ("down2").
  info.m_value ^= KDownhill;
  // A two-way route is skipped, or it would carry the backward bit without the one-way bit.
  if (m_value & KOneWay) info.m_value ^= KOneWayBackward;
  return info;
}

uint32_t FeatureInfo::TunnelsBridgesAndDirectionSortValue() const noexcept {
  if (!IsRoute()) return 0;
  // Inverting the two route bits ranks a bridge 2, a tunnel 1 and a plain route 0, above the
  // direction bits, of which bit 26 is the highest. A non-route would rank 3, hence the early
  // return; it ties with a plain two-way route.
  return ((~m_value & KRouteMask) << 27) | (m_value & (KOneWayBackward | KDriveOnLeft | KOneWay));
}

int32_t FeatureInfo::CompareForDisplay(const FeatureInfo& other) const noexcept {
  // Sort values stay below 2^29, so the signed difference can't overflow. A bridge compared with a
  // plain route gives a negative result and comes first.
  const int32_t bySort =
      int32_t(other.TunnelsBridgesAndDirectionSortValue()) - int32_t(TunnelsBridgesAndDirectionSortValue());
  if (bySort != 0) return bySort;
  const int32_t byGeoCode =
      int32_t(GeoCodeTypeFromFeatureType(other.Type())) - int32_t(GeoCodeTypeFromFeatureType(Type()));
  if (byGeoCode != 0) return byGeoCode;
  return int32_t(SubType()) - int32_t(other.SubType());
}

uint64_t FeatureInfo::DisplayOrderKey() const noexcept {
  // The sort value takes bits 0 to 28, the address-part type 0 to 45; both
  // order downwards, the sub-type (11 bits) upwards.
  constexpr uint64_t KSortValueLimit = (uint64_t{1} << 29) - 1;
  // Each descending part is subtracted from its limit so that it ascends. The address-part type
  // has bits 11 to 18; a value over 255 would wrap and disturb the sort value above it. Keep this
  // in step with CompareForDisplay.
  constexpr uint64_t KGeoCodeLimit = 255;
  const auto geoCode = static_cast<uint64_t>(GeoCodeTypeFromFeatureType(Type()));
  return ((KSortValueLimit - TunnelsBridgesAndDirectionSortValue()) << 19) | ((KGeoCodeLimit - geoCode) << 11) |
         SubType();
}

void FeatureInfo::SetValueAndFixUp(bool routeWanted, uint32_t mask, int shift, uint32_t value) noexcept {
  // A change of kind discards everything but the level, because the old bits would mean something
  // else in the new layout. The word restarts as a plain route of type 31 or a non-route of type
  // 32. Setting a toll on a non-route thus yields a type 31 toll route.
  if (routeWanted != IsRoute()) {
    const uint32_t level = m_value & KLevelMask;
    m_value = routeWanted ? level | KPlainRoute | (31u << KTypeShift) : level | (32u << KTypeShift);
  }
  // Must follow the change of kind, which would erase the new value. Excess bits are cut off, not
  // clamped: a speed limit of 300 is stored as 44.
  m_value = (m_value & ~mask) | ((value << shift) & mask);
}

void FeatureInfo::SetField(Field field, uint32_t value) noexcept {
  switch (field) {
    case Field::None:
      return;
    case Field::BridgeTunnel:
      return SetValueAndFixUp(value != 0, KRouteMask, 0, value);
    case Field::Level: {
      // The value is read as signed, so 0xFFFFFFFF means level -1. Both kinds keep the level in
      // the same bits, so no change of kind is needed.
      const int32_t level = std::clamp(static_cast<int32_t>(value), -8, 7);
      m_value = (m_value & ~KLevelMask) | ((uint32_t(level) << KLevelShift) & KLevelMask);
      return;
    }
    case Field::Type:
      // The value itself chooses the kind: 31 makes or keeps a route, 32 a non-route, and crossing
      // over loses the other fields except the level.
      if (value <= 31) return SetValueAndFixUp(true, KRouteTypeMask, KTypeShift, value);
      return SetValueAndFixUp(false, KNonRouteTypeMask, KTypeShift, value);
    case Field::OneWayForward:
      // Both direction bits are replaced together, so a former backward one-way turns into a
      // forward one, and 0 makes the route two-way.
      return SetValueAndFixUp(true, KOneWay | KOneWayBackward, 0, value ? KOneWay : 0);
    case Field::OneWayBackward:
      return SetRouteFlagAndFixUp(KOneWay | KOneWayBackward, value);
    case Field::DriveOnLeft:
      return SetRouteFlagAndFixUp(KDriveOnLeft, value);
    case Field::Roundabout:
      return SetRouteFlagAndFixUp(KRoundabout, value);
    case Field::Toll:
      return SetRouteFlagAndFixUp(KToll, value);
    case Field::SpeedLimit:
      return SetValueAndFixUp(true, KSpeedLimitMask, KSpeedLimitShift, value);
    case Field::Gradient:
      return SetValueAndFixUp(true, KGradientMask, KGradientShift, value);
    case Field::NoPublicAccess:
      return SetValueAndFixUp(true, KNoPedestrians | KNoCycles | KNoMotorVehicles, 0, value);
    case Field::NoVehicleAccess:
      return SetValueAndFixUp(true, KNoCycles | KNoMotorVehicles | KNoEmergencyVehicles, 0, value);
    case Field::NoPedestrians:
      return SetRouteFlagAndFixUp(KNoPedestrians, value);
    case Field::NoCycles:
      return SetRouteFlagAndFixUp(KNoCycles, value);
    case Field::NoMotorVehicles:
      return SetRouteFlagAndFixUp(KNoMotorVehicles, value);
    case Field::NoEmergencyVehicles:
      return SetRouteFlagAndFixUp(KNoEmergencyVehicles, value);
    case Field::OtherAccessRestricted:
      return SetRouteFlagAndFixUp(KOtherAccessRestricted, value);
    case Field::SubType:
      return SetValueAndFixUp(false, KSubTypeMask, KSubTypeShift, value);
    case Field::RawValue:
      // Replaces the whole word, kind and level included, with no masking.
      m_value = value;
      return;
  }
}

Result FeatureInfo::SetType(FeatureType type) noexcept {
  const uint32_t t = static_cast<uint16_t>(type);
  // The two kinds have type fields of different widths, so each branch clears its own mask; the
  // route's other fields or the non-route's sub-type survive.
  if (IsRoute()) {
    if (t >= 32) return KErrorNotNonRouteFeatureInfo;
    m_value = (m_value & ~KRouteTypeMask) | (t << KTypeShift);
  } else {
    if (t < 32) return KErrorNotRouteFeatureInfo;
    m_value = (m_value & ~KNonRouteTypeMask) | ((t << KTypeShift) & KNonRouteTypeMask);
  }
  return KErrorNone;
}

const char* GradientName(int code) noexcept {
  static constexpr const char* KNames[8] = {"up0", "up1", "up2", "up3", "down0", "down1", "down2", "down3"};
  return code >= 0 && code < 8 ? KNames[code] : "invalid gradient";
}

int GradientCode(int16_t startHeight, int16_t endHeight, int32_t length) noexcept {
  constexpr int16_t noHeight = -32768;
  if (startHeight == noHeight || endHeight == noHeight || length == 0) return 0;
  const double slope = (double(endHeight) - double(startHeight)) / double(length);
  // A slope on a limit belongs to the gentler class. From 100 to 130 over 1000 is 0.03 and gives
  // 1; the reverse climb gives 5, which differs by the one bit that ArcRouteInfo flips. Level
  // ground counts as up, code 0.
  if (slope >= 0) return slope <= 0.01 ? 0 : slope <= 0.04 ? 1 : slope <= 0.08 ? 2 : 3;
  return slope >= -0.01 ? 4 : slope >= -0.04 ? 5 : slope >= -0.08 ? 6 : 7;
}

uint32_t RoadTypeMask(const MString& layerName) {
  // Every bit has a meaning for these layers. The smaller masks below leave out the top 15 bits,
  // which hold a three-letter code instead.
  if (layerName.LayerMatch("road/") || layerName.LayerMatch("ferry/")) return 0xFFFFFFFF;
  if (layerName.LayerMatch("path/") || layerName.LayerMatch("aerialway/")) return 0x1F03F;
  if (layerName.LayerMatch("railway/")) return 0x1F001;
  // These layers have only the level bits; as bit 16 is missing, their objects become non-routes.
  for (const char* layer : {"nearby/", "route/", "track/", "gpx/"})
    if (layerName.LayerMatch(layer)) return 0xF000;
  return 0;
}

double OsmSpeedLimit(const MString& text) {
  if (text.IsEmpty()) return 0;
  size_t used = 0;
  const double number = text.ToDouble(&used);
  if (used > 0) {
    size_t i = used;
    while (i < text.Length() && (text[i] == ' ' || text[i] == '_')) i++;
    // A number with no unit is taken as km/h.
    if (i == text.Length()) return number;
    if (RestEquals(text, i, "mph")) return number * KMph;
    if (RestEquals(text, i, "knots")) return number * 1.852;
    if (RestEquals(text, i, "kph") || RestEquals(text, i, "km/h")) return number;
    // A number with an unknown unit gives no limit, and the table isn't consulted.
    return 0;
  }
  const std::string key = text.CreateUtf8String();
  const TSpeedRow* end = std::end(KSpeedTable);
  const TSpeedRow* row = std::lower_bound(std::begin(KSpeedTable), end, key,
                                          [](const TSpeedRow& r, const std::string& k) { return r.key < k; });
  // The search returns the first key not below the text, which may be a different one, so equality
  // is checked: "DE:urban" gives 50, while "DE:zone" lands on "ES:rural" and gives 0.
  return row != end && row->key == key ? row->kmh : 0;
}

}  // namespace VeldspireCore
