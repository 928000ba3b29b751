// Address relevance: packing, weighing and ranking ratings, and rating
// streets, buildings and points of interest as an address search finds
// them.
#include "find/veldspire_address_relevance.h"

#include <cmath>

#include "base/veldspire_string_tokenizer.h"
#include "find/veldspire_text_relevance.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

constexpr uint32_t KMostMetres = 65535;
// A building confirmed neither by its "addr:street" nor by lying this
// close to the street (metres) is not on it.
constexpr uint32_t KMostBuildingDistance = 50;
// The street distance given to an interpolated building (metres).
constexpr uint32_t KInterpolatedDistance = 25;
// A building within this distance of its street (metres) weighs fully for
// nearness.
constexpr uint32_t KNearStreet = 20;
// The largest address-part type below a city; larger ones weigh fully.
constexpr int32_t KLargestPartialPlaceType = 36;
// Added to the key of an object whose street is marked reduced: above
// every key of an unmarked one (0 to 10,000).
constexpr int32_t KReducedStreetKey = 10001;
constexpr uint64_t KReducedStreetBit = uint64_t{1} << 56;

double GradeFactor(int32_t grade) noexcept { return grade >= 1 && grade <= 4 ? grade * 0.25 : 0; }

const Text KRatedAddrStreet(u"addr:street");
const Text KPostCode(u"pco");

// The text with the dictionary's words left out.
String Reduced(const MString& text, const AbbreviationDictionary& dictionary) {
  String reduced(text);
  reduced.Abbreviate(dictionary, true);
  return reduced;
}

// Whether either text matches the other.
bool EitherMatches(const MString& a, const MString& b) { return a.MatchType(b) > 0 || b.MatchType(a) > 0; }

// Whether a building's own street part names the searched street only once
// the dictionary's words are left out of both: neither the texts as they
// are nor their abbreviated forms match, the reduced ones do. The searched
// street comes with its abbreviated and reduced forms.
bool NamesStreetOnlyReduced(const MString& own, const MString& searched, const MString& abbreviatedSearched,
                            const MString& reducedSearched, const AbbreviationDictionary& dictionary) {
  if (EitherMatches(own, searched)) return false;
  String abbreviatedOwn(own);
  abbreviatedOwn.Abbreviate(dictionary, false);
  if (EitherMatches(abbreviatedOwn, abbreviatedSearched)) return false;
  return EitherMatches(Reduced(own, dictionary), reducedSearched);
}

// The text abbreviated by the dictionary.
String Abbreviated(const MString& text, const AbbreviationDictionary& dictionary) {
  String abbreviated(text);
  abbreviated.Abbreviate(dictionary, false);
  return abbreviated;
}

}  // namespace

AddressRelevanceData::AddressRelevanceData(int64_t packed) noexcept {
  const uint64_t bits = static_cast<uint64_t>(packed);
  buildingGrade = static_cast<int32_t>((bits >> 52) & 0xF);
  streetGrade = static_cast<int32_t>((bits >> 48) & 0xF);
  placeGrade = static_cast<int32_t>((bits >> 44) & 0xF);
  postCodeGrade = static_cast<int32_t>((bits >> 40) & 0xF);
  placeGeoCodeType = static_cast<int32_t>((bits >> 32) & 0xFF);
  streetDistance = static_cast<uint32_t>((bits >> 16) & 0xFFFF);
  placeDistance = static_cast<uint32_t>(bits & 0xFFFF);
  streetReduced = (bits & KReducedStreetBit) != 0;
}

int64_t AddressRelevanceData::ToInt64() const noexcept {
  const auto nibble = [](int32_t value, int shift) { return (static_cast<uint64_t>(value) & 0xF) << shift; };
  const auto distance = [](uint32_t metres) {
    return static_cast<uint64_t>(metres > KMostMetres ? KMostMetres : metres);
  };
  const uint64_t bits = nibble(buildingGrade, 52) | nibble(streetGrade, 48) | nibble(placeGrade, 44) |
                        nibble(postCodeGrade, 40) | ((static_cast<uint64_t>(placeGeoCodeType) & 0xFF) << 32) |
                        (distance(streetDistance) << 16) | distance(placeDistance) |
                        (streetReduced ? KReducedStreetBit : 0);
  return static_cast<int64_t>(bits);
}

double AddressRelevanceData::Weight() const noexcept {
  const double a = 0.3 * GradeFactor(buildingGrade);
  const double b = 0.2 * GradeFactor(streetGrade);
  const double c = GradeFactor(placeGrade) * 0.1;
  const double d = GradeFactor(postCodeGrade) * 0.1;
  const double m = placeGeoCodeType > KLargestPartialPlaceType ? 0.1 : placeGeoCodeType * 0.02702702702702703 * 0.1;
  // Nearness to the street counts in the measure of the building's match,
  // so that it can order buildings of one match grade but never lifts a
  // partial number ("12" for "12a", at most 0.225 + 0.075) above the whole
  // one on the same street (at least 0.3 and a little). A whole match
  // (grade 4, factor 1) weighs nearness in full.
  double o = 0;
  if (buildingGrade != 0 && streetGrade != 0)
    o = (streetDistance <= KNearStreet ? 0.1 : (1.0 / (double(streetDistance) - KNearStreet)) * 0.1) *
        GradeFactor(buildingGrade);
  const double r = placeGrade != 0 ? (1.0 / (placeDistance / 1000.0 + 1)) * 0.1 : 0;
  return (((((a + b) + c) + m) + d) + o) + r;
}

void SortAndDeduplicateOnAddressRelevance(std::vector<std::unique_ptr<MapObject>>& objects) {
  for (std::unique_ptr<MapObject>& object : objects) {
    const AddressRelevanceData data(object->UserData());
    const int32_t key = static_cast<int32_t>(std::lround((1 - data.Weight()) * 10000));
    object->SetUserData(data.streetReduced ? key + KReducedStreetKey : key);
  }
  SortAndDeduplicate(objects, 0);
}

PointFP DistortionAtMapPoint(const MapObject& object, const PointFP& point) {
  const std::shared_ptr<Projection> projection = object.Projection();
  if (!projection) return PointFP(1, 1);
  const PointFP k = projection->DistortionAtPoint(projection->Inverse(point));
  const auto usable = [](double f) { return std::isfinite(f) && f > 0; };
  return PointFP(usable(k.x) ? k.x : 1, usable(k.y) ? k.y : 1);
}

AddressRelevanceSetter::AddressRelevanceSetter(const AbbreviationDictionary& dictionary, const MString& city,
                                               const MString& street, const MString& building, const MString& postCode)
    : m_dictionary(&dictionary),
      m_city(city),
      m_street(street),
      m_building(building),
      m_postCode(postCode),
      m_buildingQuery(building, &dictionary),
      m_streetQuery(street, &dictionary),
      m_cityQuery(city, &dictionary),
      m_streetAbbreviated(Abbreviated(street, dictionary)),
      m_streetReduced(Reduced(street, dictionary)) {}

uint32_t AddressRelevanceSetter::Metres(double mapUnits, double scale) noexcept {
  const double metres = mapUnits * 0.03125 / scale;
  // Also the largest double of an empty path, and anything not a number.
  if (!(metres < KMostMetres + 0.5)) return KMostMetres;
  return static_cast<uint32_t>(std::lround(metres));
}

void AddressRelevanceSetter::SetCity(const MapObject& place) {
  if (place.Id() == m_placeId) return;
  m_placeId = place.Id();
  m_placeGeoCodeType = static_cast<int32_t>(place.GeoCodeType());
  m_placeGrade = m_cityQuery.Grade(place);
  m_placeCentre = place.CenterOfGravity();
  const PointFP k = DistortionAtMapPoint(place, m_placeCentre);
  m_placeScale = (k.x + k.y) / 2;
}

bool AddressRelevanceSetter::SetStreetRelevance(MapObject& street, const MapObject* place,
                                                const MapObject* postCodeObject) {
  const int32_t grade = m_streetQuery.Grade(street);
  if (grade == 0) {
    street.SetUserData(0);
    return false;
  }
  AddressRelevanceData data;
  data.streetGrade = grade;
  if (place) {
    SetCity(*place);
    data.placeGeoCodeType = m_placeGeoCodeType;
    data.placeGrade = m_placeGrade;
    data.placeDistance = Metres(street.DistanceFromPoint(m_placeCentre), m_placeScale);
  }
  if (postCodeObject && !m_postCode.IsEmpty())
    data.postCodeGrade = postCodeObject->StringAttributes().Attribute(KPostCode).MatchType(m_postCode);
  street.SetUserData(data.ToInt64());
  return true;
}

bool AddressRelevanceSetter::SetBuildingInCityRelevance(MapObject& building, const MapObject& place) {
  const int32_t grade = m_buildingQuery.Grade(building);
  if (grade == 0) {
    building.SetUserData(0);
    return false;
  }
  SetCity(place);
  AddressRelevanceData data;
  data.buildingGrade = grade;
  data.placeGrade = m_placeGrade;
  data.placeGeoCodeType = m_placeGeoCodeType;
  data.placeDistance = Metres(building.DistanceFromPoint(m_placeCentre), m_placeScale);
  building.SetUserData(data.ToInt64());
  return true;
}

bool AddressRelevanceSetter::BuildingGradeAccepted(const MapObject& building, bool fuzzy) const {
  return m_buildingQuery.Grade(building) >= (fuzzy ? 2 : 3);
}

bool AddressRelevanceSetter::SetBuildingInStreetRelevance(MapObject& building, const MapObject& street, bool fuzzy,
                                                          bool interpolated) {
  const int32_t grade = interpolated ? 2 : m_buildingQuery.Grade(building);
  if (grade < (fuzzy ? 2 : 3)) {
    building.SetUserData(0);
    return false;
  }
  bool confirmed = false;
  const Text own = building.StringAttributes().Attribute(KRatedAddrStreet);
  const Text label = street.Label();
  if (!(label == m_lastStreetName)) {
    m_lastStreetName = label;
    m_lastStreetReduced = Reduced(label, *m_dictionary);
  }
  const String& streetName = m_lastStreetReduced;
  if (!streetName.IsEmpty()) {
    const String named = Reduced(own, *m_dictionary);
    if (!named.IsEmpty()) {
      if (streetName.MatchType(named) <= 0 && named.MatchType(streetName) <= 0) {
        building.SetUserData(0);
        return false;
      }
      confirmed = true;
    }
  }
  AddressRelevanceData data(street.UserData());
  data.buildingGrade = grade;
  // A building on the street asked for ranks before one whose own street
  // only shares the words left after the dictionary's ("Im Täscherloch"
  // for "Täscherlochstrasse"), however near the street either stands.
  data.streetReduced =
      !own.IsEmpty() && NamesStreetOnlyReduced(own, m_street, m_streetAbbreviated, m_streetReduced, *m_dictionary);
  if (interpolated) {
    data.streetDistance = KInterpolatedDistance;
    building.SetUserData(data.ToInt64());
    return true;
  }
  const PointFP centre = building.CenterOfGravity();
  double scale = m_placeScale;
  if (m_placeId == 0) {
    const PointFP k = DistortionAtMapPoint(building, centre);
    scale = (k.x + k.y) / 2;
  }
  data.streetDistance = Metres(street.DistanceFromPoint(centre), scale);
  if (!confirmed && data.streetDistance > KMostBuildingDistance) {
    building.SetUserData(0);
    return false;
  }
  building.SetUserData(data.ToInt64());
  return true;
}

}  // namespace VeldspireCore
