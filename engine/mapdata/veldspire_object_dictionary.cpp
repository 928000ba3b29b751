// CMapObjectDictionary: built-in variables, attributes, size, area and
// length of one map object.
#include "mapdata/veldspire_object_dictionary.h"

#include <cmath>
#include <limits>

#include "base/veldspire_rect.h"
#include "geometry/veldspire_projection.h"

namespace VeldspireCore {

namespace {

// The value of a one-bit flag of a road's feature word, or `otherwise` for
// a non-road.
double RoadBit(uint32_t word, int bit, double otherwise) noexcept {
  // The low two bits are 0 for a non-road, which keeps its type and sub type in the higher bits,
  // so those must not be read as flags.
  return (word & 3) ? static_cast<double>((word >> bit) & 1) : otherwise;
}

// The built-in variables, by the part of the name after "@".
enum class TBuiltIn {
  Type,
  FeatureType,
  SubType,
  Size,
  Area,
  Length,
  Layer,
  Id,
  FeatureTypeName,
  Level,
  Bridge,
  Tunnel,
  SpeedLimit,
  OneWay,
  OneWayForward,
  OneWayBackward,
  DriveOnLeft,
  DriveOnRight,
  Roundabout,
  Toll,
  Gradient,
  Private,
  PedestrianAccess,
  CycleAccess,
  MotorVehicleAccess,
  EmergencyVehicleAccess,
  OtherAccess,
  WrongWay
};

struct TBuiltInName {
  Text name;
  TBuiltIn variable;
};

// FindBuiltIn searches this from the top. The empty first name makes a bare "@" mean the type. A
// new variable needs an enumerator, a row here and a case in FindBuiltIn's switch; without the
// case it would read as 0.
constinit const TBuiltInName KBuiltIns[] = {
    {Text(u""), TBuiltIn::Type},
    {Text(u"type"), TBuiltIn::Type},
    {Text(u"feature_type"), TBuiltIn::FeatureType},
    {Text(u"sub_type"), TBuiltIn::SubType},
    {Text(u"size"), TBuiltIn::Size},
    {Text(u"area"), TBuiltIn::Area},
    {Text(u"length"), TBuiltIn::Length},
    {Text(u"layer"), TBuiltIn::Layer},
    {Text(u"id"), TBuiltIn::Id},
    {Text(u"feature_type_name"), TBuiltIn::FeatureTypeName},
    {Text(u"level"), TBuiltIn::Level},
    {Text(u"bridge"), TBuiltIn::Bridge},
    {Text(u"tunnel"), TBuiltIn::Tunnel},
    {Text(u"speed_limit"), TBuiltIn::SpeedLimit},
    {Text(u"one_way"), TBuiltIn::OneWay},
    {Text(u"one_way_forward"), TBuiltIn::OneWayForward},
    {Text(u"one_way_backward"), TBuiltIn::OneWayBackward},
    {Text(u"drive_on_left"), TBuiltIn::DriveOnLeft},
    {Text(u"drive_on_right"), TBuiltIn::DriveOnRight},
    {Text(u"roundabout"), TBuiltIn::Roundabout},
    {Text(u"toll"), TBuiltIn::Toll},
    {Text(u"gradient"), TBuiltIn::Gradient},
    {Text(u"private"), TBuiltIn::Private},
    {Text(u"pedestrian_access"), TBuiltIn::PedestrianAccess},
    {Text(u"cycle_access"), TBuiltIn::CycleAccess},
    {Text(u"motor_vehicle_access"), TBuiltIn::MotorVehicleAccess},
    {Text(u"emergency_vehicle_access"), TBuiltIn::EmergencyVehicleAccess},
    {Text(u"other_access"), TBuiltIn::OtherAccess},
    {Text(u"wrong_way"), TBuiltIn::WrongWay},
};

// A road's type has 5 bits (6 to 10), as its flags start at bit 11; a non-road's has 15. For the
// road word 0xA41 the shift gives 41 and the mask drops the one-way bit, leaving 9.
uint32_t FeatureTypeOf(uint32_t word) noexcept { return (word & 3) ? (word >> 6) & 31 : (word >> 6) & 0x7FFF; }

// A non-road's sub type fills bits 21 to 31 (0 to 2047). In a road those bits belong to the speed
// limit, gradient, direction and access flags, so a road reports 0.
uint32_t SubTypeOf(uint32_t word) noexcept { return (word & 3) ? 0 : word >> 21; }

// Clamps a number to the 32-bit range, truncating it; NaN gives 0.
int32_t ClampedInt32(double number) noexcept {
  if (!(number == number)) return 0;
  // Both limits are tested before the cast, because converting a double outside the int32_t range
  // is undefined behaviour.
  if (number <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (number >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(number);
}

}  // namespace

// The pointers are stored without copying their targets, which must therefore outlive the
// dictionary. Each may be null; the lookups then use a fallback or throw. A point's size counts as
// known from the start, so Size never measures its box.
CMapObjectDictionary::CMapObjectDictionary(uint64_t id, MapObjectType type, const Text& layer,
                                           VeldspireCore::FeatureInfo info, const Text& attributes,
                                           const MapObject* object, const Rect* rect,
                                           const VeldspireCore::Projection* projection,
                                           const MString* labelAttribute) noexcept
    : m_id(id),
      m_type(type),
      m_layer(layer),
      m_featureInfo(info),
      m_attributes(attributes),
      m_object(object),
      m_rect(rect),
      m_projection(projection),
      m_labelAttribute(labelAttribute),
      m_sizeKnown(type == MapObjectType::Point) {}

// The object must have a layer name, since it is dereferenced here, and must stay alive, since
// box, projection, area and length are fetched from it on demand.
CMapObjectDictionary::CMapObjectDictionary(const MapObject& object, const Rect* rect,
                                           const VeldspireCore::Projection* projection) noexcept
    : CMapObjectDictionary(object.Id(), object.Type(), Text(*object.LayerName()), object.FeatureInfo(),
                           object.StringAttributes(), &object, rect, projection) {}

bool CMapObjectDictionary::Find(const MString& name, ExpressionValue& value, const ExpressionValue* args,
                                size_t argCount) const {
  const size_t length = name.Length();
  if (length == 0) return false;
  const uint16_t first = name[0];
  // A leading "$" forces the attribute lookup, so "$@type" reads an attribute called "@type". A
  // lone "$" passes an empty name, which means the label.
  if (first == '$') return FindAttribute(name.Substring(1, length - 1), value, args, argCount);
  if (first == '@') return FindBuiltIn(name.Substring(1, length - 1), value);
  return FindAttribute(name, value, args, argCount);
}

bool CMapObjectDictionary::FindBuiltIn(const MString& name, ExpressionValue& value) const {
  const TBuiltInName* found = nullptr;
  for (const TBuiltInName& entry : KBuiltIns) {
    if (entry.name == name) {
      found = &entry;
      break;
    }
  }
  // An unknown "@" name throws, whereas an attribute the object lacks makes Find return false.
  if (!found) throw Result(KErrorVariableNotAllowed);

  // Bits 0 and 1 give the road kind and bits 2 to 5 the level. In a road, bits 6 to 10 are the
  // type, 11 to 14 flags, 15 to 22 the speed limit, 23 to 25 the gradient and 26 to 31 direction
  // and access.
  const uint32_t word = m_featureInfo.RawValue();
  const bool road = (word & 3) != 0;
  double number = 0;
  switch (found->variable) {
    case TBuiltIn::Type:
      number = static_cast<double>(static_cast<int32_t>(m_type));
      break;
    case TBuiltIn::FeatureType:
      number = FeatureTypeOf(word);
      break;
    case TBuiltIn::SubType:
      number = SubTypeOf(word);
      break;
    case TBuiltIn::Size:
      number = Size();
      break;
    case TBuiltIn::Area:
      number = Area();
      break;
    case TBuiltIn::Length:
      number = Length();
      break;
    case TBuiltIn::Layer:
      value = ExpressionValue(m_layer, KExpressionNumberNotGiven);
      return true;
    case TBuiltIn::Id:
      number = static_cast<double>(m_id);
      break;
    case TBuiltIn::FeatureTypeName:
      value = ExpressionValue(String(FeatureTypeName(static_cast<FeatureType>(FeatureTypeOf(word)))),
                              KExpressionNumberNotGiven);
      return true;
    case TBuiltIn::Level:
      // The left shift brings bit 5 to the sign position and the arithmetic right shift extends
      // it, giving -8 to 7. A word of 0x3C becomes 0xF0000000 and then -1.
      number = static_cast<int32_t>(word << 26) >> 28;
      break;
    case TBuiltIn::Bridge:
      number = (word & 3) == 1 ? 1 : 0;
      break;
    case TBuiltIn::Tunnel:
      number = (word & 3) == 2 ? 1 : 0;
      break;
    case TBuiltIn::SpeedLimit:
      number = road ? (word >> 15) & 0xFF : 0;
      break;
    case TBuiltIn::OneWay:
      number = RoadBit(word, 11, 0);
      break;
    case TBuiltIn::OneWayForward:
      // Bit 26 turns the direction round, so a one-way road is either forward or backward, and a
      // two-way road is neither whatever bit 26 holds.
      number = road && (word & (1u << 11)) && !(word & (1u << 26)) ? 1 : 0;
      break;
    case TBuiltIn::OneWayBackward:
      number = road && (word & (1u << 11)) && (word & (1u << 26)) ? 1 : 0;
      break;
    case TBuiltIn::DriveOnLeft:
      number = RoadBit(word, 12, 0);
      break;
    case TBuiltIn::DriveOnRight:
      number = road ? 1 - RoadBit(word, 12, 0) : 1;
      break;
    case TBuiltIn::Roundabout:
      number = RoadBit(word, 13, 0);
      break;
    case TBuiltIn::Toll:
      number = RoadBit(word, 14, 0);
      break;
    case TBuiltIn::Gradient:
      number = road ? (word >> 23) & 7 : 0;
      break;
    case TBuiltIn::Private: {
      // All three bits must be set: a road closed to motor vehicles but open to pedestrians is not
      // private. The emergency vehicle bit plays no part.
      const uint32_t noAccess = (1u << 27) | (1u << 28) | (1u << 29);
      number = road && (word & noAccess) == noAccess ? 1 : 0;
      break;
    }
    case TBuiltIn::PedestrianAccess:
      // Bits 27 to 30 record a ban, so they are inverted to report access; a non-road has no ban
      // and gives 1.
      number = road ? 1 - RoadBit(word, 27, 0) : 1;
      break;
    case TBuiltIn::CycleAccess:
      number = road ? 1 - RoadBit(word, 28, 0) : 1;
      break;
    case TBuiltIn::MotorVehicleAccess:
      number = road ? 1 - RoadBit(word, 29, 0) : 1;
      break;
    case TBuiltIn::EmergencyVehicleAccess:
      number = road ? 1 - RoadBit(word, 30, 0) : 1;
      break;
    case TBuiltIn::OtherAccess:
      // Unlike the four access bits before it, bit 31 is reported as it stands, and a non-road
      // gives 0.
      number = RoadBit(word, 31, 0);
      break;
    case TBuiltIn::WrongWay:
      number = RoadBit(word, 26, 0);
      break;
  }
  value = ExpressionValue(number);
  return true;
}

bool CMapObjectDictionary::FindAttribute(const MString& name, ExpressionValue& value, const ExpressionValue* args,
                                         size_t argCount) const {
  // These names are answered from the feature word first, so attributes stored under them are
  // never reached, and the arguments are ignored.
  if (name == Text(u"OsmType") || name == Text(u"FeatureType")) {
    value = ExpressionValue(static_cast<double>(FeatureTypeOf(m_featureInfo.RawValue())));
    return true;
  }
  // Plain "Type" is the sub type, while "@type" is the kind of map object.
  if (name == Text(u"Type")) {
    value = ExpressionValue(static_cast<double>(SubTypeOf(m_featureInfo.RawValue())));
    return true;
  }
  if (m_attributes.IsEmpty()) return false;
  Text text;
  if (name.IsEmpty()) {
    // The label, or the attribute that stands for it when the object has it.
    if (m_labelAttribute != nullptr) text = m_attributes.Attribute(*m_labelAttribute);
    // An object with attributes but no label still yields true with an empty text, unlike a
    // missing named key.
    if (text.IsEmpty()) text = m_attributes.Attribute(name);
  } else {
    // A key found has its value after "key="; an absent one is located
    // with all three positions equal.
    size_t keyStart, valueStart, end;
    m_attributes.FindStringAttrib(name, keyStart, valueStart, end);
    // A key present with an empty value passes this test, because its value starts after "key=",
    // and yields an empty text.
    if (valueStart <= keyStart) return false;
    text = m_attributes.Substring(valueStart, end - valueStart);
  }
  if (argCount > 0) {
    const int32_t index = ClampedInt32(args[0].number);
    const MString* separators = argCount >= 2 && args[1].IsString() ? &args[1].text : nullptr;
    const MString* singletons = argCount >= 3 && args[2].IsString() ? &args[2].text : nullptr;
    // The sign is tested before the cast, which would turn -1 into a huge index. The arguments are
    // the token index, separators and singletons; a missing or non-string set is passed as null.
    text = index < 0 ? Text() : text.Token(static_cast<size_t>(index), separators, singletons);
  }
  value = ExpressionValue(text, KExpressionNumberNotGiven);
  return true;
}

// Indexes 0 to 3 give the same values as "@type", "@feature_type", "@sub_type" and "@size".
// Another index returns false instead of throwing.
bool CMapObjectDictionary::Find(int index, ExpressionValue& value, const ExpressionValue* /*args*/,
                                size_t /*argCount*/) const {
  const uint32_t word = m_featureInfo.RawValue();
  switch (index) {
    case 0:
      value = ExpressionValue(static_cast<double>(static_cast<int32_t>(m_type)));
      return true;
    case 1:
      value = ExpressionValue(static_cast<double>(FeatureTypeOf(word)));
      return true;
    case 2:
      value = ExpressionValue(static_cast<double>(SubTypeOf(word)));
      return true;
    case 3:
      value = ExpressionValue(Size());
      return true;
    default:
      return false;
  }
}

// The size is the box's diagonal divided by 32, so a box 300 by 400 gives 500 / 32 = 15.625. It is
// worked out once and cached, and a rectangle given to the constructor takes precedence over the
// object's own box.
double CMapObjectDictionary::Size() const {
  if (m_sizeKnown) return m_size;
  Rect bounds;
  if (m_rect) {
    bounds = *m_rect;
  } else if (m_object) {
    bounds = m_object->CBox();
  } else {
    m_sizeKnown = true;
    m_size = 0;
    return 0;
  }
  // Converting before multiplying keeps the squares out of integer arithmetic, where a large box
  // could overflow.
  const double width = static_cast<double>(bounds.Width());
  const double height = static_cast<double>(bounds.Height());
  m_size = std::sqrt(width * width + height * height) / 32.0;
  m_sizeKnown = true;
  return m_size;
}

// One geometry pass fills both values, so asking for area and then length costs a single
// calculation. Without an object, or without a projection from either source, it throws.
void CMapObjectDictionary::GetAreaAndLength() const {
  if (m_areaAndLengthKnown) return;
  if (!m_object) throw Result(KErrorVariableNotAllowed);
  std::shared_ptr<VeldspireCore::Projection> own;
  const VeldspireCore::Projection* projection = m_projection;
  if (!projection) {
    // The local shared pointer keeps the object's projection alive until the calculation is done.
    own = m_object->Projection();
    projection = own.get();
  }
  if (!projection) throw Result(KErrorVariableNotAllowed);
  m_object->GetSphericalAreaAndLength(*projection, &m_area, &m_length);
  // The geodesic area is signed by the direction of the outer contour; a
  // style condition on the area must not depend on it.
  m_area = std::fabs(m_area);
  // Set last, so that a call that throws leaves the values unknown and the next one tries again.
  m_areaAndLengthKnown = true;
}

double CMapObjectDictionary::Area() const {
  GetAreaAndLength();
  return m_area;
}

double CMapObjectDictionary::Length() const {
  GetAreaAndLength();
  return m_length;
}

}  // namespace VeldspireCore
