// The object tag of reverse geocoding and the part assignment of
// TAddressHelper: which part of the address an item may set, and when.
#include "find/veldspire_address_helper.h"

#include <cmath>
#include <limits>

#include "mapdata/veldspire_address.h"

namespace VeldspireCore {

namespace {

constinit const Text KRefKey(u"ref");
constinit const Text KHouseNameKey(u"addr:housename");
constinit const Text KHouseNumberKey(u"addr:housenumber");
constinit const Text KStreetKey(u"addr:street");
constinit const Text KIsInStreetKey(u"is_in:street");
constinit const Text KCityKey(u"addr:city");
constinit const Text KIsInCityKey(u"is_in:city");
constinit const Text KPlaceKey(u"_p");
// The post-code keys of address attributes, in the order they are tried
// here (an object's item tries "pco" first).
constinit const Text KAddressPostCodePath(u"addr:postcode;pco;pcol;pcor");
constinit const Text KPostcodeLayer(u"postcode");

constexpr int KTypeShift = 32;
// The type gets eight bits, so its value must stay within 0 to 255; a larger one would lose its
// high bits when the tag is written.
constexpr uint64_t KTypeMask = 0xFF;
constexpr uint64_t KNamedBit = uint64_t(1) << 40;

// HandleItem and HandleRoad compare these numbers and switch on them, so renumbering GeoCodeType
// changes which part an item sets and which candidate wins.
constexpr int32_t TypeValue(GeoCodeType type) noexcept { return static_cast<int32_t>(type); }

// Whether a post code holds more than one code.
bool IsPostCodeList(const MString& postCode) {
  // Either separator is enough: "1010;1020" is a list, "1010" is not. HandleItem refuses lists, as
  // they don't tell which code applies to the point.
  for (size_t i = 0; i < postCode.Length(); i++)
    if (postCode[i] == ';' || postCode[i] == ',') return true;
  return false;
}

}  // namespace

// The tag.

AddressObjectInfo::AddressObjectInfo(const MapObject& object) noexcept {
  const uint64_t data = static_cast<uint64_t>(object.UserData());
  // Narrowing keeps the low 32 bits, so the type and the named flag above them drop out.
  distance = static_cast<int32_t>(static_cast<uint32_t>(data));
  type = static_cast<GeoCodeType>((data >> KTypeShift) & KTypeMask);
  named = (data & KNamedBit) != 0;
}

void TagAddressObject(MapObject& object, double distance, GeoCodeType type, bool named) noexcept {
  // A distance is never negative; NaN and anything too large count as the
  // largest distance.
  const double metres = std::trunc(distance / 32);
  // Both tests below are false for NaN, which therefore keeps this starting value. A distance of
  // 100 map units gives 3.125, hence 3 metres.
  int32_t whole = std::numeric_limits<int32_t>::max();
  if (metres < 0)
    whole = 0;
  else if (metres <= std::numeric_limits<int32_t>::max())
    whole = static_cast<int32_t>(metres);
  // For 3200 map units, type 36 and a named object, the tag is 100 in the low half, 36 shifted up
  // by 32, and bit 40 set.
  uint64_t data = static_cast<uint32_t>(whole);
  data |= (static_cast<uint64_t>(TypeValue(type)) & KTypeMask) << KTypeShift;
  if (named) data |= KNamedBit;
  object.SetUserData(static_cast<UserData>(data));
}

bool IsNamedAddressObject(const MapObject& object) {
  size_t position = 0;
  Text key;
  Text value;
  while (object.NextStringAttribute(position, key, value)) {
    // The empty key holds the label. An empty label does not settle the matter, so the search goes
    // on to the other attributes.
    if (key.IsEmpty()) {
      if (!value.IsEmpty()) return true;
    } else if (key.First(5) == Text(u"name:") || key == KRefKey || key == KHouseNameKey || key == KHouseNumberKey) {
      return true;
    }
  }
  return false;
}

// The helper.

TAddressHelper::TAddressHelper(const ObjectVector* objects, const MapObject* target, Address& address,
                               const char* locale, const std::map<String, int>* caseWords)
    : m_objects(objects), m_address(&address), m_locale(locale), m_caseExceptions(caseWords) {
  // Must come after the initialisers, since SetTarget reads m_locale to build the own item.
  SetTarget(target);
}

// Leaves m_state alone: distances, ranks and the protected part of an earlier target stay in force
// until ResetState is called.
void TAddressHelper::SetTarget(const MapObject* target) {
  m_target = target;
  m_ownItem = target ? target->GeoCodeItem(m_locale) : GeoCodeItem();
  m_streetsAllowed = TypeValue(m_ownItem.type) < 32;
}

const TAddressHelper::ObjectVector& TAddressHelper::Objects() const noexcept {
  // A shared empty vector lets callers loop without a null check, and the returned reference stays
  // valid.
  static const ObjectVector none;
  return m_objects ? *m_objects : none;
}

void TAddressHelper::HandleItem(const GeoCodeItem& item, double distance, bool own) {
  if (item.name.IsEmpty() && item.postcode.IsEmpty()) return;
  Address& address = *m_address;
  TState& s = m_state;
  const int32_t type = TypeValue(item.type);

  // A locality candidate of rank r wins over a worse rank, or the same rank
  // further away.
  auto locality = [&](int32_t rank) -> String* {
    // Type 33 at distance 500 (rank 1) gives way to type 36 at 9000 (rank 0), and type 37 at
    // distance 0 (rank 2) then replaces neither. With rank and distance both equal, the earlier
    // candidate stays.
    if (rank > s.localityRank || (rank == s.localityRank && distance >= s.localityDistance)) return nullptr;
    s.localityRank = rank;
    s.localityDistance = distance;
    return &address.Locality;
  };

  String* part = nullptr;
  switch (type) {
    case 2:
    case 3:
      if (distance < s.buildingDistance) {
        s.buildingDistance = distance;
        part = &address.Building;
      }
      break;
    case 4:
      // Only a stopgap: buildingDistance is not touched, so a later item of type 2 or 3 can still
      // replace this name.
      if (address.Building.IsEmpty()) part = &address.Building;
      break;
    case 5:
    case 6:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
      // The higher type wins whatever its distance: type 17 at 90 replaces type 14 at 40. Among
      // equal types the first one offered stays, so the order of offers matters. A street taken at
      // distance 0 is exact and closes the part to further roads.
      if (m_streetsAllowed && type > s.streetType && s.streetDistance > 0) {
        s.streetType = type;
        s.streetDistance = distance;
        part = &address.Street;
      }
      break;
    case 9:
    case 10:
    case 23:
    case 24:
      if (type > s.featureType) {
        s.featureType = type;
        part = &address.Feature;
      }
      break;
    case 30:
    case 31:
    case 32:
    case 34:
      if (type > s.subLocalityType) {
        s.subLocalityType = type;
        part = &address.SubLocality;
      }
      break;
    // A town beats a village and a village a city: a city's area reaches
    // far beyond the places that belong to it.
    case 36:
      part = locality(0);
      break;
    case 33:
      part = locality(1);
      break;
    case 37:
      part = locality(2);
      break;
    case 28:
      part = locality(4);
      break;
    case 29:
      part = locality(5);
      break;
    case 35:
      // No bookkeeping here: the last candidate offered wins, unless the part is protected.
      part = &address.Island;
      break;
    case 38:
      part = &address.SubAdminArea;
      break;
    case 39:
      // Type 39 only fills a gap, while type 38 overwrites, so 38 wins in either order. Types 41
      // and 40 share the administrative area in the same way.
      if (address.SubAdminArea.IsEmpty()) part = &address.SubAdminArea;
      break;
    case 40:
      part = &address.AdminArea;
      break;
    case 41:
      if (address.AdminArea.IsEmpty()) part = &address.AdminArea;
      break;
    case 42:
    case 43:
      part = &address.Country;
      break;
    default:
      break;
  }

  // A protected part that is still empty may be filled by a later candidate; only text already
  // there is kept.
  if (part && !(part == s.protectedPart && !part->IsEmpty())) *part = item.name;
  if (own) s.protectedPart = part;

  // The type is compared before the distance: type 2 at 50 beats type 36 at 0. As postCodeType
  // starts at 37, items of a higher type never set the post code.
  if (!item.postcode.IsEmpty() &&
      (type < s.postCodeType || (type == s.postCodeType && distance < s.postCodeDistance)) &&
      !IsPostCodeList(item.postcode)) {
    address.PostCode = item.postcode;
    s.postCodeType = type;
    s.postCodeDistance = distance;
  }
}

void TAddressHelper::HandleItem(const MapObject& object, double distance) {
  HandleItem(object.GeoCodeItem(m_locale), distance, false);
  if (!(*object.LayerName() == KPostcodeLayer)) return;
  // Post-code data may name the place the code belongs to.
  GeoCodeItem place;
  place.type = GeoCodeType::AdminArea7;
  place.name = object.Label();
  // If this is empty too, the place has neither name nor post code, and HandleItem returns at
  // once.
  if (place.name.IsEmpty()) place.name = object.StringAttributes().Attribute(KPlaceKey);
  HandleItem(place, distance, false);
}

void TAddressHelper::GetAddressParts(const MapObject& object, Text& name, Text& number, Text& street, Text& city,
                                     Text& postCode, const char* locale, bool overwrite) {
  auto first = [&](const MString& key, const MString& otherKey) {
    const Text value = object.StringAttributeForLocale(key, locale);
    return value.IsEmpty() ? object.StringAttributeForLocale(otherKey, locale) : value;
  };
  // A missing attribute never clears an output, even with overwrite set.
  auto take = [overwrite](Text& output, const Text& found) {
    if (found.IsEmpty()) return;
    if (overwrite || output.IsEmpty()) output = found;
  };
  take(name, first(Text(), KHouseNameKey));
  take(number, object.StringAttributeForLocale(KHouseNumberKey, locale));
  take(street, first(KStreetKey, KIsInStreetKey));
  take(city, first(KCityKey, KIsInCityKey));
  take(postCode, object.StringAttributeUsingPath(KAddressPostCodePath, Text(), nullptr));
}

void TAddressHelper::HandleAddr(const MapObject& object, GeoCodeType type, double distance) {
  Text name;
  Text number;
  Text street;
  Text city;
  Text postCode;
  GetAddressParts(object, name, number, street, city, postCode, m_locale, true);

  GeoCodeItem item;
  item.type = type;
  item.name = BuildingName(name, number);
  item.postcode = postCode;

  // A street and a city that come with the post code just taken belong to
  // it, so they count as exact.
  const String previousPostCode = m_address->PostCode;
  HandleItem(item, distance, false);
  // Acceptance is detected by the text having changed, so an item repeating the current code keeps
  // its real distance. With a new code, a street offered at 60 counts as 0 and replaces one taken
  // at 20, but not one already exact.
  if (!(m_address->PostCode == previousPostCode)) distance = 0;

  if (!street.IsEmpty() && distance < m_state.streetDistance) {
    m_address->Street = street;
    // Recording a road type lets a later road of a higher type still replace this street, unless
    // its distance is 0.
    m_state.streetType = TypeValue(GeoCodeType::ResidentialRoad);
    m_state.streetDistance = distance;
  }
  if (!city.IsEmpty() && distance < m_state.localityDistance) {
    m_address->Locality = city;
    // Rank 0 is the best, so afterwards only a nearer candidate of rank 0 can win in HandleItem.
    m_state.localityRank = 0;
    m_state.localityDistance = distance;
  }
}

void TAddressHelper::HandleRoad(const MapObject* road, const MapObject* namedRoad, double distance) {
  if (!road) return;
  GeoCodeItem item = road->GeoCodeItem(m_locale);
  const int32_t type = TypeValue(item.type);
  // Without a made-up name, HandleItem would ignore a road that has no post code either. Types
  // outside 11 to 20 are passed on as they are.
  if (road != namedRoad && item.name.IsEmpty() && type >= 11 && type <= 20) {
    item.name = String("[unnamed ");
    item.name.Append(FeatureTypeName(road->FeatureInfo().Type()));
    item.name.Append(Text(u"]"));
    if (namedRoad) {
      item.name.Append(Text(u" near "));
      item.name.Append(namedRoad->GeoCodeItem(m_locale).name);
    }
  }
  HandleItem(item, distance, false);
}

// "Mill House" and "4" give "Mill House, 4"; with both empty the result is empty.
String TAddressHelper::BuildingName(const MString& name, const MString& number) {
  String text(name);
  if (!number.IsEmpty()) {
    if (!text.IsEmpty()) text.Append(Text(u", "));
    text.Append(number);
  }
  return text;
}

}  // namespace VeldspireCore
