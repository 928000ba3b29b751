// TAddressHelper: the parts that full post-code data carry, the post-code
// object of the point, the address of a building from the address points
// inside it, and the quick address of an object from its own attributes.
#include <limits>

#include "find/veldspire_address_helper.h"
#include "find/veldspire_country.h"
#include "mapdata/veldspire_address.h"

namespace VeldspireCore {

namespace {

constinit const Text KCountryCodeKey(u"_c");
constinit const Text KPostCodePlaceKey(u"_p");
constinit const Text KUpperAreaKey(u"_a1");
constinit const Text KLowerAreaKey(u"_a2");
constinit const Text KPostCodeKey(u"pco");
constinit const Text KCountySuffix(u" County");

constexpr FeatureType KPostCodeType = ThreeLetterFeatureType("pco");

constexpr int32_t PostCodeTypeValue(GeoCodeType type) noexcept { return static_cast<int32_t>(type); }

}  // namespace

void TAddressHelper::UseFullPostCodeData(Address& address, const MapObject& object, int32_t localityRank) {
  const Text attributes = object.StringAttributes();
  const Text code = attributes.Attribute(KCountryCodeKey);
  const Text place = attributes.Attribute(KPostCodePlaceKey);
  const Text upperArea = attributes.Attribute(KUpperAreaKey);
  const Text lowerArea = attributes.Attribute(KLowerAreaKey);
  // British post-code data name places that are not the postal town.
  const bool british = code == "GB";

  if (!code.IsEmpty() && address.Country.IsEmpty()) {
    address.Country = CodeToCountry(code);
    address.Country.SetCase(LetterCase::Title, m_caseExceptions);
  }
  if (!place.IsEmpty() && !british) {
    // A locality that came from a city is replaced; any other stays as the
    // sub-locality when there is room.
    if (localityRank != 2 && !(place == address.Locality) && address.SubLocality.IsEmpty())
      address.SubLocality = address.Locality;
    address.Locality = place;
  }
  if (address.AdminArea.IsEmpty() && !upperArea.IsEmpty()) address.AdminArea = upperArea;
  if (address.SubAdminArea.IsEmpty() && !lowerArea.IsEmpty()) {
    address.SubAdminArea = lowerArea;
    String& area = address.SubAdminArea;
    const size_t length = area.Length();
    if (british && length >= KCountySuffix.Length() && area.Last(KCountySuffix.Length()) == KCountySuffix)
      area.ResizeBuffer(length - KCountySuffix.Length());
  }
}

void TAddressHelper::GetAddressPartsFromPostCode() {
  const ObjectVector& objects = Objects();
  const MapObject* postCode = nullptr;
  int32_t distance = 0;
  for (const std::unique_ptr<MapObject>& object : objects) {
    const VeldspireCore::FeatureInfo info = object->FeatureInfo();
    if (info.IsRoute() || info.Type() != KPostCodeType) continue;
    const int32_t d = AddressObjectInfo(*object).distance;
    if (!postCode || d < distance) {
      postCode = object.get();
      distance = d;
    }
  }
  if (!postCode) return;
  HandleItem(*postCode, distance);

  if (postCode->Type() == MapObjectType::Point) {
    UseFullPostCodeData(*m_address, *postCode, m_state.localityRank);
  } else if (postCode->Type() == MapObjectType::Polygon && distance == 0) {
    // A post-code area holding the point: its full data are on the point
    // of the same code inside it.
    const Text code = postCode->StringAttributes().Attribute(KPostCodeKey);
    for (const std::unique_ptr<MapObject>& object : objects) {
      if (object->Type() != MapObjectType::Point || !(object->StringAttributes().Attribute(KPostCodeKey) == code))
        continue;
      if (postCode->DistanceFrom(*object) != 0) continue;
      UseFullPostCodeData(*m_address, *object, m_state.localityRank);
      break;
    }
  }
}

void TAddressHelper::GetBuildingAddress(const Point* point, double distance) {
  if (!m_target) return;
  const MapObject& target = *m_target;
  Text name;
  Text number;
  Text street;
  Text city;
  Text postCode;

  if (target.Type() == MapObjectType::Polygon) {
    // The address or building point inside the building nearest to the
    // point. A building point's parts win over the building's own; an
    // address point's only fill what the building lacks.
    const PointFP reference = point ? PointFP(point->x, point->y) : target.Center();
    const MapObject* chosen = nullptr;
    GeoCodeType chosenType = GeoCodeType::None;
    double nearest = std::numeric_limits<double>::max();
    for (const std::unique_ptr<MapObject>& object : Objects()) {
      if (object->Type() != MapObjectType::Point || object->Contours() == 0) continue;
      const GeoCodeType type = AddressObjectInfo(*object).type;
      if (type != GeoCodeType::Address && type != GeoCodeType::Building) continue;
      const ContourView contour = object->ContourByIndex(0);
      if (contour.Points() == 0) continue;
      const OutlinePoint first = contour.Point(0);
      if (!target.Contains(first.x, first.y)) continue;
      const double d = object->DistanceFromPoint(reference);
      if (d < nearest) {
        chosen = object.get();
        chosenType = type;
        nearest = d;
      }
    }
    if (chosen)
      GetAddressParts(*chosen, name, number, street, city, postCode, m_locale, chosenType == GeoCodeType::Building);
  }
  GetAddressParts(target, name, number, street, city, postCode, m_locale, false);

  GeoCodeItem item;
  item.type = GeoCodeType::Building;
  item.name = BuildingName(name, number);
  item.postcode = postCode;
  HandleItem(item, distance, false);

  // The street and the city belong to the building's post code: they are
  // used when that post code is the address's.
  if (m_address->PostCode == item.postcode) {
    if (!street.IsEmpty()) m_address->Street = street;
    if (!city.IsEmpty()) {
      m_address->Locality = city;
      m_state.localityRank = 0;
      m_state.localityDistance = 0;
    }
  }
}

bool TAddressHelper::GetAddressFast() {
  if (!m_target) return false;
  const int32_t ownType = PostCodeTypeValue(m_ownItem.type);
  const bool place = ownType == 30 || ownType == 31 || ownType == 33;
  HandleAddr(*m_target, place ? GeoCodeType::Suburb : m_ownItem.type, 0);
  UseFullPostCodeData(*m_address, *m_target, m_state.localityRank);

  const Address& address = *m_address;
  if (place || (ownType > 20 && ownType <= 37)) {
    if (address.Locality.IsEmpty()) return false;
  } else if (ownType <= 20) {
    if (address.Street.IsEmpty() || address.Locality.IsEmpty()) return false;
  }
  return !address.Island.IsEmpty() || !address.SubAdminArea.IsEmpty() || !address.AdminArea.IsEmpty() ||
         !address.Country.IsEmpty();
}

}  // namespace VeldspireCore
