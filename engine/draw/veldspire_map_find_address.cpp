// Finding the objects that match a structured address. With a street the
// street search of every database answers (places and post codes first,
// then the streets near them and the buildings on them). Without one the
// places are found first, then the buildings and points of interest near
// each, narrowed by the island and the areas given; when no place is asked
// for or found, a plain find of the building, the post code or the area
// itself answers.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string_tokenizer.h"
#include "draw/veldspire_map.h"
#include "find/veldspire_address_relevance.h"
#include "find/veldspire_find.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_layer_search.h"
#include "find/veldspire_place_bounds.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

using ObjectList = std::vector<std::unique_ptr<MapObject>>;

// Every find of an address search ends after this many seconds.
constexpr double KAddressFindTimeOut = 0.5;
// The most objects a fallback find returns, however many are asked for.
constexpr uint64_t KMostFallbackObjects = 100;
constexpr uint64_t KNoLimit = std::numeric_limits<uint64_t>::max();
// A text this long (UTF-16 units) or shorter is never matched fuzzily near
// a place: too many short names lie within two edits of it.
constexpr size_t KShortestFuzzyText = 3;
// The place distance of a place found by name (the largest a relevance
// holds): it lies at no distance from itself, but ranks after every
// building and point of interest found in it.
constexpr uint32_t KPlaceOwnDistance = 65535;

// The area parts of an address, in the order in which they narrow a result.
enum TAreaPart : size_t { KIsland, KSubAdminArea, KAdminArea, KCountry };

struct TAreaSearch {
  const char* layers;
  const char* condition;
};

// The layers and the condition of each area part's search: "@" is the
// object type (2 a polygon), "@sub_type" a boundary's administrative level.
constexpr TAreaSearch KAreaSearches[] = {
    {"outline/", "@==2"},
    {"boundary/", "@==2 && @sub_type >= 5 && @sub_type <= 8"},
    {"boundary/", "@==2 && (@sub_type==3 || @sub_type==4)"},
    {"boundary/major", "@==2 && @sub_type==2"},
};
constexpr char KAreaAttributes[] = "$ name:* int_name alt_name";

// Where buildings and points of interest are sought, in a fallback find and
// near a place.
constexpr char KFallbackLayers[] = "building/ amenity/ tourism/ address/ land/ waterway/ railway/ aerialway/";
constexpr char KFallbackAttributes[] = "$ name:* int_name alt_name addr:housename addr:housenumber";
constexpr char KNearPlaceLayers[] = "building/,amenity/,tourism/,address/,land/,waterway/,railway/,aerialway/";
constexpr char KNearPlaceAttributes[] = "$,name:*,alt_name,int_name,addr:housename,addr:housenumber";

// The half-width, in map units before distortion, of the square searched
// round a point place of each kind.
struct TPlaceRadius {
  FeatureType type;
  int32_t radius;
};
constexpr TPlaceRadius KPlaceRadii[] = {
    {ThreeLetterFeatureType("cit"), 192000}, {ThreeLetterFeatureType("tow"), 96000},
    {ThreeLetterFeatureType("sub"), 48000},  {ThreeLetterFeatureType("vil"), 32000},
    {ThreeLetterFeatureType("loc"), 8000},
};
constexpr int32_t KOtherPlaceRadius = 16000;

int32_t PlaceRadius(FeatureInfo info) noexcept {
  if (info.IsRoute()) return KOtherPlaceRadius;
  for (const TPlaceRadius& entry : KPlaceRadii)
    if (entry.type == info.Type()) return entry.radius;
  return KOtherPlaceRadius;
}

const AbbreviationDictionary& DictionaryOf(const CMap::TEngineServices& engine) {
  static const AbbreviationDictionary none;
  return engine.abbreviations ? *engine.abbreviations : none;
}

// A find with the settings every address search shares: no condition, no
// merging, the time-out, and clip and location that limit nothing.
FindParam AddressFindParam(const char* layers, const char* attributes, const MString& text, StringMatchMethod method,
                           uint64_t limit) {
  FindParam param;
  param.MaxObjectCount = limit;
  param.Layers = String(layers);
  param.Attributes = String(attributes);
  param.Text = text;
  param.StringMatchMethod = method;
  param.TimeOut = KAddressFindTimeOut;
  return param;
}

ObjectList FindAreas(const std::vector<CMapDataBase*>& databases, TAreaPart part, const MString& text,
                     StringMatchMethod method, uint64_t limit) {
  FindParam param = AddressFindParam(KAreaSearches[part].layers, KAreaAttributes, text, method, limit);
  param.Condition = String(KAreaSearches[part].condition);
  return Find(databases, param, ClipRegion(), ClipRegion());
}

// Ranks the objects by their packed address relevance and keeps the best.
void RankAndCut(ObjectList& objects, size_t maxCount) {
  SortAndDeduplicateOnAddressRelevance(objects);
  if (objects.size() > maxCount) objects.resize(maxCount);
}

// Rates each place by how well its name matched (the grade in its user
// data), so that an exact name ranks above a loose one, and appends it.
void AppendRatedPlaces(ObjectList& result, ObjectList& places) {
  for (std::unique_ptr<MapObject>& place : places) {
    AddressRelevanceData rating;
    rating.placeGrade = static_cast<int32_t>(place->UserData());
    rating.placeGeoCodeType = static_cast<int32_t>(place->GeoCodeType());
    rating.placeDistance = KPlaceOwnDistance;
    place->SetUserData(rating.ToInt64());
    result.push_back(std::move(place));
  }
}

const Text KOwnStreet(u"addr:street");
const Text KOwnLocality(u"addr:city");
const Text KOwnPlace(u"addr:place");

// Whether a street search found a building (not only streets).
bool HoldsBuilding(const ObjectList& objects) {
  return std::any_of(objects.begin(), objects.end(), [](const std::unique_ptr<MapObject>& object) {
    return AddressRelevanceData(object->UserData()).buildingGrade != 0;
  });
}

// Whether a text names a place as a whole word or more, either way round
// ("Gamprin-Bendern" and "Bendern").
bool NamesPlace(const MString& a, const MString& b) {
  constexpr int KWholeWords = 3;
  return !a.IsEmpty() && !b.IsEmpty() && (a.MatchType(b) >= KWholeWords || b.MatchType(a) >= KWholeWords);
}

// Whether either text matches the other.
bool EitherNames(const MString& a, const MString& b) { return a.MatchType(b) > 0 || b.MatchType(a) > 0; }

// Keeps the objects that meet at least one of the areas, in order.
void KeepObjectsInAreas(ObjectList& objects, const ObjectList& areas) {
  const auto outside = [&areas](const std::unique_ptr<MapObject>& object) {
    const Rect box = object->CBox();
    return std::none_of(areas.begin(), areas.end(),
                        [&](const std::unique_ptr<MapObject>& area) { return object->Intersects(*area, &box); });
  };
  objects.erase(std::remove_if(objects.begin(), objects.end(), outside), objects.end());
}

}  // namespace

std::vector<std::unique_ptr<MapObject>> CMap::FindAddress(const Address& address, size_t maxCount, bool fuzzy) const {
  ObjectList result;
  if (maxCount == 0) return result;
  const StringMatchMethod method = fuzzy ? StringMatchMethod::Fuzzy : StringMatchMethod::Loose;
  const AbbreviationDictionary& dictionary = DictionaryOf(m_engineServices);

  // A street address: the street search of every database, once for the
  // locality and once more for the sub-locality when both are given.
  if (!address.Street.IsEmpty()) {
    FindStreetsParam param;
    param.building = address.Building.IsEmpty() ? address.Feature : address.Building;
    param.street = address.Street;
    param.city = address.Locality.IsEmpty() ? address.SubLocality : address.Locality;
    param.postCode = address.PostCode;
    param.method = method;
    result = FindStreetAddress(param);
    if (!address.Locality.IsEmpty() && !address.SubLocality.IsEmpty()) {
      param.city = address.SubLocality;
      ObjectList second = FindStreetAddress(param);
      if (result.empty()) {
        result = std::move(second);
      } else {
        for (std::unique_ptr<MapObject>& object : second) result.push_back(std::move(object));
      }
    }
    if (!param.building.IsEmpty() && !param.city.IsEmpty() && !HoldsBuilding(result))
      AppendBuildingsOfLocality(result, param, address);
    if (result.empty()) result = FindAddressInPlaceNamedAsStreet(address, param.building, method);
    RankAndCut(result, maxCount);
    return result;
  }

  const std::vector<CMapDataBase*> databases = DataBaseList();

  // The places by name, each with its match grade in its user data.
  ObjectList localities;
  ObjectList subLocalities;
  if (!address.Locality.IsEmpty())
    localities = FindCities(databases, method, address.Locality, ClipRegion(), dictionary);
  if (!address.SubLocality.IsEmpty())
    subLocalities = FindCities(databases, method, address.SubLocality, ClipRegion(), dictionary);

  // The buildings, then the points of interest, near each place.
  const struct {
    const String& text;
    const ObjectList& places;
    const String& placeText;
  } steps[] = {
      {address.Building, localities, address.Locality},
      {address.Building, subLocalities, address.SubLocality},
      {address.Feature, localities, address.Locality},
      {address.Feature, subLocalities, address.SubLocality},
  };
  const String none;
  for (const auto& step : steps) {
    if (step.text.IsEmpty()) continue;
    for (const std::unique_ptr<MapObject>& place : step.places) {
      ObjectList candidates = FindPointsOfInterestNearLocality(*place, method, step.text);
      AddressRelevanceSetter setter(dictionary, step.placeText, none, step.text, none);
      for (std::unique_ptr<MapObject>& candidate : candidates)
        if (setter.SetBuildingInCityRelevance(*candidate, *place)) result.push_back(std::move(candidate));
    }
  }

  // Then the places themselves.
  AppendRatedPlaces(result, localities);
  AppendRatedPlaces(result, subLocalities);

  if (!result.empty()) {
    // Narrowed by each area given that exists.
    const String* const areaParts[] = {&address.Island, &address.SubAdminArea, &address.AdminArea, &address.Country};
    for (size_t part = KIsland; part <= KCountry && !result.empty(); part++) {
      if (areaParts[part]->IsEmpty()) continue;
      const ObjectList areas = FindAreas(databases, TAreaPart(part), *areaParts[part], method, KNoLimit);
      if (!areas.empty()) KeepObjectsInAreas(result, areas);
    }
    RankAndCut(result, maxCount);
    return result;
  }

  // No place asked for, or none found: the building or point of interest,
  // the post code or the first area given, anywhere.
  const uint64_t limit = std::min<uint64_t>(maxCount, KMostFallbackObjects);
  if (!address.Building.IsEmpty() || !address.Feature.IsEmpty()) {
    const FindParam param =
        AddressFindParam(KFallbackLayers, KFallbackAttributes,
                         address.Building.IsEmpty() ? address.Feature : address.Building, method, limit);
    return VeldspireCore::Find(databases, param, ClipRegion(), ClipRegion());
  }
  if (!address.PostCode.IsEmpty()) {
    const FindParam param = AddressFindParam("postcode/", "pco", address.PostCode, StringMatchMethod::Exact, limit);
    return VeldspireCore::Find(databases, param, ClipRegion(), ClipRegion());
  }
  const String* const areaParts[] = {&address.Island, &address.SubAdminArea, &address.AdminArea, &address.Country};
  for (size_t part = KIsland; part <= KCountry; part++)
    if (!areaParts[part]->IsEmpty()) return FindAreas(databases, TAreaPart(part), *areaParts[part], method, limit);
  return result;
}

void CMap::AppendBuildingsOfLocality(std::vector<std::unique_ptr<MapObject>>& result, const FindStreetsParam& param,
                                     const Address& address) const {
  FindStreetsParam anywhere;
  anywhere.building = param.building;
  anywhere.street = param.street;
  anywhere.postCode = param.postCode;
  anywhere.method = param.method;
  ObjectList found = FindStreetAddress(anywhere);
  for (std::unique_ptr<MapObject>& object : found) {
    if (AddressRelevanceData(object->UserData()).buildingGrade == 0) continue;
    const Text own = object->StringAttributes().Attribute(KOwnLocality);
    if (NamesPlace(own, address.Locality) || NamesPlace(own, address.SubLocality)) result.push_back(std::move(object));
  }
}

std::vector<CMapDataBase*> CMap::DataBaseList() const {
  const std::shared_ptr<CMapDataBaseArray> array = MapDataBaseArray();
  std::vector<CMapDataBase*> databases;
  databases.reserve(array->size());
  for (const std::shared_ptr<CMapDataBase>& database : *array) databases.push_back(database.get());
  return databases;
}

std::vector<std::unique_ptr<MapObject>> CMap::FindAddressInPlaceNamedAsStreet(const Address& address,
                                                                              const MString& building,
                                                                              StringMatchMethod method) const {
  const AbbreviationDictionary& dictionary = DictionaryOf(m_engineServices);
  const std::vector<CMapDataBase*> databases = DataBaseList();
  ObjectList places = FindCities(databases, method, address.Street, ClipRegion(), dictionary);
  if (places.empty()) return places;

  // Of several places so called, those in the locality (or sub-locality)
  // given, when it names a place that holds any of them.
  const String& locality = address.Locality.IsEmpty() ? address.SubLocality : address.Locality;
  if (!locality.IsEmpty()) {
    const ObjectList holders = FindCities(databases, method, locality, ClipRegion(), dictionary);
    std::vector<PlaceBounds> bounds;
    bounds.reserve(holders.size());
    for (const std::unique_ptr<MapObject>& holder : holders) bounds.emplace_back(*holder, &databases, nullptr);
    const auto outside = [&bounds](const std::unique_ptr<MapObject>& place) {
      const Point at = RoundedPoint(place->CenterOfGravity());
      return std::none_of(bounds.begin(), bounds.end(),
                          [&at](const PlaceBounds& b) { return b.Contains(at, true).inInnerRadius; });
    };
    if (!std::all_of(places.begin(), places.end(), outside))
      places.erase(std::remove_if(places.begin(), places.end(), outside), places.end());
  }

  ObjectList result;
  if (building.IsEmpty()) {
    AppendRatedPlaces(result, places);
    return result;
  }
  // The buildings in each place (within its reach as a street search takes
  // it: 1 km about a hamlet's point) with the number or name asked for
  // whose own address names the text asked for or the place, as its street
  // or its place.
  const String none;
  AddressRelevanceSetter setter(dictionary, address.Street, none, building, none);
  for (const std::unique_ptr<MapObject>& place : places) {
    const PlaceBounds bounds(*place, &databases, nullptr);
    ObjectList candidates = FindPointsOfInterestInBox(bounds.SearchBounds(), method, building);
    for (std::unique_ptr<MapObject>& candidate : candidates) {
      const auto names = [&](const Text& own) {
        return EitherNames(own, address.Street) || EitherNames(own, place->Label());
      };
      const Text ownStreet = candidate->StringAttributes().Attribute(KOwnStreet);
      const Text ownPlace = candidate->StringAttributes().Attribute(KOwnPlace);
      if (!(!ownStreet.IsEmpty() && names(ownStreet)) && !(!ownPlace.IsEmpty() && names(ownPlace))) continue;
      if (setter.SetBuildingInCityRelevance(*candidate, *place)) result.push_back(std::move(candidate));
    }
  }
  return result;
}

std::vector<std::unique_ptr<MapObject>> CMap::FindStreetAddress(const FindStreetsParam& param) const {
  return FindStreets(*MapDataBaseArray(), param, DictionaryOf(m_engineServices));
}

std::vector<std::unique_ptr<MapObject>> CMap::FindPointsOfInterestNearLocality(const MapObject& place,
                                                                               StringMatchMethod method,
                                                                               const MString& text) const {
  Rect box = place.CBox();
  if (place.Type() == MapObjectType::Point) {
    // A square about the point, its sides stretched by the projection's
    // scale factors there so that it covers the same ground everywhere.
    const PointFP k = DistortionAtMapPoint(place, PointFP(box.minX, box.minY));
    const double radius = PlaceRadius(place.FeatureInfo());
    const int64_t hx = RoundToInt32(k.x * radius);
    const int64_t hy = RoundToInt32(k.y * radius);
    box = Rect(SaturateToInt32(box.minX - hx), SaturateToInt32(box.minY - hy), SaturateToInt32(box.minX + hx),
               SaturateToInt32(box.minY + hy));
  }
  return FindPointsOfInterestInBox(box, method, text);
}

std::vector<std::unique_ptr<MapObject>> CMap::FindPointsOfInterestInBox(const Rect& box, StringMatchMethod method,
                                                                        const MString& text) const {
  if (text.Length() <= KShortestFuzzyText)
    method = StringMatchMethod::FromBits(method.Bits() & ~static_cast<uint16_t>(StringMatchMethod::Flag::Fuzzy));
  FindParam param = AddressFindParam(KNearPlaceLayers, KNearPlaceAttributes, text, method, KNoLimit);
  param.Clip = Geometry(RectFP(box.minX, box.minY, box.maxX, box.maxY), CoordType::Map);
  return Find(param, nullptr);
}

}  // namespace VeldspireCore
