// Route profiles in XML: the content handler, the name readers, the
// constructor that parses a document and the writers.
#include "routing/veldspire_route_profile_xml.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/veldspire_format.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "routing/veldspire_route_profile.h"
#include "routing/veldspire_routing_io.h"

namespace VeldspireCore {

namespace {

using Router::KBicycle;
using Router::KMotorVehicle;
using Router::KObeyOneWay;
using Router::KPedestrian;
constexpr uint32_t KEmergency = 0x40000000;
constexpr uint32_t KOther = 0x80000000;
// Also stands for a "road" element without a type attribute, and is the handler's value before the
// first "road".
constexpr uint32_t KUnknownRouteType = 31;
constexpr size_t KPathRouteType = 18;
constexpr size_t KUnclassifiedRouteType = 9;

const char* BoolText(bool value) { return value ? "true" : "false"; }

// IsTrue and IsFalse are not opposites: any other text is neither. Each reader tests the one that
// departs from its default, so an unreadable value leaves the default in place.
bool IsTrue(const MString& value) { return value == "true" || value == "yes"; }
bool IsFalse(const MString& value) { return value == "false" || value == "no"; }

using Router::ForEachAttribute;

}  // namespace

void WriteTag(OutputStream& stream, const char* elementName, const char* typeValue) {
  Router::WriteText(stream, fmt::format("<{} type='{}'/>\n", elementName, typeValue));
}

namespace Router {

void WriteVehicleTypeAsXml(OutputStream& stream, const VehicleType& vehicle, const char* elementName) {
  // Works on a copy because normalising changes limits and bit 31, and the caller's vehicle is
  // const.
  VehicleType v = vehicle;
  NormalizeVehicleType(v);
  static constexpr std::pair<uint32_t, const char*> KKinds[] = {
      {KPedestrian, "pedestrian"}, {KBicycle, "bicycle"}, {KMotorVehicle, "motor_vehicle"}, {KEmergency, "emergency"}};
  // One tag per kind, so a vehicle for pedestrians and bicycles gives two elements. Reading ORs
  // them together again.
  for (const auto& [bit, name] : KKinds)
    if (v.AccessFlags & bit) WriteTag(stream, elementName, name);
  if (!(v.AccessFlags & KOther)) return;
  WriteTag(stream, elementName, "other");
  // The limits go into an element of their own without a type. StartVehicleElement writes into the
  // same VehicleType each time, so the kinds read from the earlier tags are kept.
  WriteText(stream, fmt::format("<vehicle weight='{}' axleload='{}' doubleaxleload='{}' tripleaxleload='{}' "
                                "height='{}' width='{}' length='{}' hazmat='{}'/>",
                                v.Weight, v.AxleLoad, v.DoubleAxleLoad, v.TripleAxleLoad, v.Height, v.Width, v.Length,
                                BoolText(v.Hazmat)));
}

void WriteRoadTypeFlagsAsXml(OutputStream& stream, uint64_t mask, const char* elementName) {
  // The short form needs all 64 bits. The header's default mask lacks bits 14, 15 and 21 and is
  // therefore written as 61 separate tags.
  if (mask == ~uint64_t(0)) {
    WriteTag(stream, elementName, "all");
    return;
  }
  for (uint32_t i = 0; i < RouteProfile::KRouteTypes; i++)
    if (mask & (uint64_t(1) << i)) WriteTag(stream, elementName, RouteTypeName(i).CreateUtf8String().c_str());
}

void ReadVehicleAccessFlagsFromXml(uint32_t& flags, const MString& name) {
  if (name == "all")
    flags |= KPedestrian | KBicycle | KMotorVehicle;
  else if (name == "pedestrian")
    flags |= KPedestrian;
  else if (name == "bicycle")
    flags |= KBicycle;
  else if (name == "motor_vehicle" || name == "all_motor" || name == "car")
    flags |= KMotorVehicle;
  else if (name == "emergency")
    flags |= KEmergency;
  else if (name == "other")
    flags |= KOther;
}

void ReadRoadTypeFlagFromXml(uint64_t& mask, const MString& name) {
  if (name == "all") {
    mask = ~uint64_t(0);
    return;
  }
  const uint32_t type = RouteTypeFromName(name);
  // The range check must come before the shift, since shifting a 64-bit value by 64 or more is
  // undefined.
  if (type < RouteProfile::KRouteTypes) mask |= uint64_t(1) << type;
}

void NormalizeVehicleType(VehicleType& v) noexcept {
  // Negative limits are raised to 0 first, so that the test below and the written XML treat them
  // as not given.
  for (double* limit : {&v.Weight, &v.AxleLoad, &v.DoubleAxleLoad, &v.TripleAxleLoad, &v.Height, &v.Width, &v.Length})
    *limit = std::max(*limit, 0.0);
  const bool restricted = v.Weight > 0 || v.AxleLoad > 0 || v.DoubleAxleLoad > 0 || v.TripleAxleLoad > 0 ||
                          v.Height > 0 || v.Width > 0 || v.Length > 0 || v.Hazmat;
  // The bit is set or cleared on every call, so it depends on the limits alone: a weight of 7.5
  // sets it, and a bit set by the name "other" without any limit is removed.
  if (restricted)
    v.AccessFlags |= KOther;
  else
    v.AccessFlags &= ~KOther;
}

}  // namespace Router

void CRouteProfileHandler::RequireOpen(uint32_t open) const {
  // Compares the whole set, not just the bits asked for. A "road" inside a "road" finds 5 (root
  // and road) instead of 1 and is refused, as is a second root inside the first.
  if (m_open != open) throw Result(KErrorCorrupt);
}

const CRouteProfileHandler::TElement* CRouteProfileHandler::FindElement(const MString& localName,
                                                                        const MString& qName) {
  // StartElement and EndElement both look up here, so the bit that is set and the bit that is
  // cleared cannot differ. A new element needs a row here and a bit of its own in the header's
  // enum.
  static constexpr TElement KElements[] = {
      {"VeldspireRouteProfile", KRoot, &CRouteProfileHandler::StartVeldspireRouteProfileElement},
      {"vehicle", KVehicle, &CRouteProfileHandler::StartVehicleElement},
      {"road", KRoad, &CRouteProfileHandler::StartRoadElement},
      {"override", KOverride, &CRouteProfileHandler::StartOverrideElement},
      {"gradients_apply_to", KGradientsApplyTo, &CRouteProfileHandler::StartGradientsApplyToElement},
      {"gradient", KGradient, &CRouteProfileHandler::StartGradientElement},
  };
  // Without namespace processing the name arrives as the qualified name.
  const MString& name = localName.IsEmpty() ? qName : localName;
  for (const TElement& element : KElements)
    if (name == element.name) return &element;
  return nullptr;
}

void CRouteProfileHandler::StartElement(const MString&, const MString& localName, const MString& qName,
                                        const Sax::MAttributes& attributes) {
  // An unknown element leaves no trace in m_open, so a known element nested in it is checked and
  // read as if the unknown one were not there.
  if (const TElement* element = FindElement(localName, qName)) (this->*element->start)(attributes);
}

void CRouteProfileHandler::EndElement(const MString&, const MString& localName, const MString& qName) {
  // m_roadType is not reset when a "road" ends. That is enough because StartOverrideElement reads
  // it only while the KRoad bit is set.
  if (const TElement* element = FindElement(localName, qName)) m_open &= ~element->flag;
}

void CRouteProfileHandler::StartVeldspireRouteProfileElement(const Sax::MAttributes& attributes) {
  RequireOpen(0);
  m_open |= KRoot;
  RouteProfile& p = m_profile;
  // The defaults of a new profile are a motor vehicle obeying one-way restrictions and gradients
  // on nearly all types. The elements only add bits, so both words must start at 0 or these
  // defaults would mix with what the document says.
  p.VehicleType.AccessFlags = 0;
  p.GradientsApplyTo = 0;
  // An attribute that is missing leaves its field as it was, so a document without turn_time keeps
  // the 4 seconds of the header.
  ForEachAttribute(attributes, [&p](const Text& name, const Text& value) {
    if (name == "name")
      p.Name = value.CreateUtf8String();
    else if (name == "turn_time")
      p.TurnTime = value.ToInt32();
    else if (name == "u_turn_time")
      p.UTurnTime = value.ToInt32();
    else if (name == "cross_traffic_turn_time")
      p.CrossTrafficTurnTime = value.ToInt32();
    else if (name == "traffic_light_time")
      p.TrafficLightTime = value.ToInt32();
    else if (name == "shortest") {
      if (IsTrue(value)) p.Shortest = true;
    } else if (name == "shortest_by_time") {
      if (IsTrue(value)) p.ShortestByTime = true;
    } else if (name == "obey_one_way") {
      // The flags were cleared above, so a root without this attribute gives a vehicle that
      // ignores one-way restrictions. For a "road" it is the reverse: there a missing attribute
      // means that they are obeyed.
      if (IsTrue(value)) p.VehicleType.AccessFlags |= KObeyOneWay;
    } else if (name == "toll_penalty") {
      p.TollPenalty = value.ToDouble();
    }
  });
}

void CRouteProfileHandler::StartVehicleElement(const Sax::MAttributes& attributes) {
  RequireOpen(KRoot);
  m_open |= KVehicle;
  VehicleType& v = m_profile.VehicleType;
  ForEachAttribute(attributes, [&v](const Text& name, const Text& value) {
    if (name == "type")
      Router::ReadVehicleAccessFlagsFromXml(v.AccessFlags, value);
    else if (name == "weight")
      v.Weight = value.ToDouble();
    else if (name == "axleload")
      v.AxleLoad = value.ToDouble();
    else if (name == "doubleaxleload")
      v.DoubleAxleLoad = value.ToDouble();
    else if (name == "tripleaxleload")
      v.TripleAxleLoad = value.ToDouble();
    else if (name == "height")
      v.Height = value.ToDouble();
    else if (name == "width")
      v.Width = value.ToDouble();
    else if (name == "length")
      v.Length = value.ToDouble();
    else if (name == "hazmat" && IsTrue(value))
      v.Hazmat = true;
  });
  // Waits until all attributes are read, since bit 31 depends on the limits together and
  // attributes may come in any order. In a written document the tag "other" loses the bit here,
  // and the following element with the limits sets it again.
  Router::NormalizeVehicleType(v);
}

void CRouteProfileHandler::StartRoadElement(const Sax::MAttributes& attributes) {
  RequireOpen(KRoot);
  m_open |= KRoad;
  // The values are gathered in locals because the type, which decides where they go, may come
  // after speed and bonus. A missing speed or bonus is stored as 0.
  uint32_t type = KUnknownRouteType;
  double speed = 0;
  double bonus = 0;
  bool obeyOneWay = true;
  ForEachAttribute(attributes, [&](const Text& name, const Text& value) {
    if (name == "type")
      type = RouteTypeFromName(value);
    else if (name == "speed")
      speed = value.ToDouble();
    else if (name == "bonus")
      bonus = value.ToDouble();
    else if (name == "obey_one_way")
      obeyOneWay = !IsFalse(value);
  });
  // Kept even when the type is out of range, so that the "override" elements inside this "road"
  // can see that and skip themselves instead of changing the previous road's type.
  m_roadType = type;
  if (type >= RouteProfile::KRouteTypes) return;
  m_profile.Speed[type] = speed;
  m_profile.Bonus[type] = bonus;
  // The sense is inverted: a set bit in the override word means that the restriction is ignored,
  // so obey_one_way='no' sets it. The other bits of the word are left for the "override" elements.
  if (obeyOneWay)
    m_profile.RestrictionOverride[type] &= ~KObeyOneWay;
  else
    m_profile.RestrictionOverride[type] |= KObeyOneWay;
}

void CRouteProfileHandler::StartOverrideElement(const Sax::MAttributes& attributes) {
  RequireOpen(KRoot | KRoad);
  m_open |= KOverride;
  // Type 31 keeps the speed and bonus of its "road" but takes no overrides, because it also stands
  // for a road that named no type.
  if (m_roadType == KUnknownRouteType || m_roadType >= RouteProfile::KRouteTypes) return;
  uint32_t& word = m_profile.RestrictionOverride[m_roadType];
  ForEachAttribute(attributes, [&word](const Text& name, const Text& value) {
    if (name == "type") Router::ReadVehicleAccessFlagsFromXml(word, value);
  });
}

void CRouteProfileHandler::StartGradientsApplyToElement(const Sax::MAttributes& attributes) {
  RequireOpen(KRoot);
  m_open |= KGradientsApplyTo;
  // Bits are added to the mask that the root element cleared, so several elements together form
  // the set.
  uint64_t& mask = m_profile.GradientsApplyTo;
  ForEachAttribute(attributes, [&mask](const Text& name, const Text& value) {
    if (name == "type") Router::ReadRoadTypeFlagFromXml(mask, value);
  });
}

void CRouteProfileHandler::StartGradientElement(const Sax::MAttributes& attributes) {
  RequireOpen(KRoot);
  m_open |= KGradient;
  // Stays -1 when no gradient name matches, and the element then changes nothing.
  int code = -1;
  bool typeSeen = false;
  double speed = 0;
  double bonus = 0;
  ForEachAttribute(attributes, [&](const Text& name, const Text& value) {
    // Only the first type attribute counts; a later one is passed over even if the first matched
    // no gradient.
    if (name == "type" && !typeSeen) {
      typeSeen = true;
      for (int i = 0; i < static_cast<int>(RouteProfile::KGradients); i++)
        if (value % GradientName(i)) code = i;
    } else if (name == "speed") {
      speed = value.ToDouble();
    } else if (name == "bonus") {
      bonus = value.ToDouble();
    }
  });
  if (code < 0) return;
  m_profile.GradientSpeed[static_cast<size_t>(code)] = speed;
  m_profile.GradientBonus[static_cast<size_t>(code)] = bonus;
}

Result RouteProfile::WriteAsXml(OutputStream& stream) const {
  // Exceptions from formatting or from the stream become the returned code. The text goes out
  // piece by piece, so a failure half way leaves what was already written in the stream.
  return Router::ResultOf([&] {
    std::string out;
    // Appends to the same string as the += and append calls below, so the order of these
    // statements is the order of the text.
    auto to = std::back_inserter(out);
    // The name is escaped like every other text the engine writes into an
    // attribute, so that any name reads back; the reader decodes entities.
    MemoryOutputStream name;
    name.WriteXmlText(String(Name));
    out += "<VeldspireRouteProfile name='";
    out.append(name.Bytes().begin(), name.Bytes().end());
    fmt::format_to(to,
                   "' turn_time='{}' u_turn_time='{}' cross_traffic_turn_time='{}' traffic_light_time='{}' "
                   "shortest='{}' shortest_by_time='{}' obey_one_way='{}' toll_penalty='{}'>\n",
                   TurnTime, UTurnTime, CrossTrafficTurnTime, TrafficLightTime, BoolText(Shortest),
                   BoolText(ShortestByTime), BoolText(VehicleType.AccessFlags & KObeyOneWay), TollPenalty);
    // The one-way bit travels as an attribute of this root tag because WriteVehicleTypeAsXml
    // leaves it out.
    Router::WriteText(stream, out);
    Router::WriteVehicleTypeAsXml(stream, VehicleType, "vehicle");
    for (uint32_t i = 0; i < KRouteTypes; i++) {
      const std::string type = RouteTypeName(i).CreateUtf8String();
      // A type with any override is written even at speed and bonus 0, or its override would be
      // lost. The word is split: the one-way bit becomes the inverted attribute, and the access
      // kinds become "override" tags inside the element.
      if (const uint32_t word = RestrictionOverride[i]) {
        Router::WriteText(stream, fmt::format("<road type='{}' speed='{}' bonus='{}' obey_one_way='{}'>\n", type,
                                              Speed[i], Bonus[i], BoolText(!(word & KObeyOneWay))));
        // The qualified name is needed because the member VehicleType hides the class of that name
        // here.
        VeldspireCore::VehicleType overrides;
        overrides.AccessFlags = word;
        Router::WriteVehicleTypeAsXml(stream, overrides, "override");
        Router::WriteText(stream, "</road>\n");
      } else if (Speed[i] != 0 || Bonus[i] != 0) {
        Router::WriteText(stream, fmt::format("<road type='{}' speed='{}' bonus='{}'/>\n", type, Speed[i], Bonus[i]));
      }
    }
    if (GradientsApplyTo) Router::WriteRoadTypeFlagsAsXml(stream, GradientsApplyTo, "gradients_apply_to");
    for (int i = 0; i < static_cast<int>(KGradients); i++) {
      const double speed = GradientSpeed[static_cast<size_t>(i)];
      const double bonus = GradientBonus[static_cast<size_t>(i)];
      // Codes with both values 0 are left out, since a newly read profile has 0 there anyway. The
      // same holds for the route types above.
      if (speed != 0 || bonus != 0)
        Router::WriteText(stream,
                          fmt::format("<gradient type='{}' speed='{}' bonus='{}'/>\n", GradientName(i), speed, bonus));
    }
    Router::WriteText(stream, "</VeldspireRouteProfile>\n");
  });
}

Result RouteProfile::ReadFromXml(InputStream& stream) {
  return Router::ResultOf([&] {
    // The document is read into a separate profile and moved over only once parsing has succeeded;
    // an exception skips the move, which keeps the old profile whole.
    RouteProfile profile(stream);
    *this = std::move(profile);
  });
}

RouteProfile::RouteProfile(InputStream& stream) {
  // The handler writes straight into this object, whose members already hold their defaults. If
  // Parse throws, the constructor fails and no half-filled profile comes into being.
  CRouteProfileHandler handler(*this);
  Sax::CXmlReader reader;
  reader.SetContentHandler(handler);
  reader.Parse(stream, nullptr);
  if (!Name.empty()) return;
  const uint32_t flags = VehicleType.AccessFlags;
  // The first match wins, so the order matters: a vehicle read from type 'all' has the pedestrian,
  // bicycle and motor vehicle bits and is named "cycle". On foot, type 18 is weighed against type
  // 9: the built-in hiking values give 8 against 6, so "hike", while the walking values give 5
  // against 5, so "walk".
  if (flags & KBicycle)
    Name = "cycle";
  else if (flags & KMotorVehicle)
    Name = "car";
  else if (flags & KPedestrian)
    Name = Speed[KPathRouteType] + Bonus[KPathRouteType] > Speed[KUnclassifiedRouteType] + Bonus[KUnclassifiedRouteType]
               ? "hike"
               : "walk";
  else if (flags & KEmergency)
    Name = "emergency";
  else
    Name = "other";
}

}  // namespace VeldspireCore
