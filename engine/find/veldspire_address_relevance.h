// Address relevance: how well a street, building or point of interest
// found by an address search answers the query (the grades of its
// building, street, place and post-code parts), what kind of place it lies
// in and how far it lies from the street and from the place's centre.
// AddressRelevanceSetter rates objects while a search runs and packs the
// rating into their user data; SortAndDeduplicateOnAddressRelevance turns
// the ratings into sort keys and ranks the objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_string.h"
#include "find/veldspire_map_object_match.h"

namespace VeldspireCore {

class AbbreviationDictionary;
class MapObject;

// The rating of one found object. In its packed form (the user data of
// the object) the grades take 4 bits each, the building's at bits 52-55,
// the street's at 48-51, the place's at 44-47 and the post code's at
// 40-43; the place's address-part type bits 32-39; the street distance
// bits 16-31 and the place distance bits 0-15, each distance saturating at
// 65,535 m. Bit 56 marks a building whose own street part names the
// searched street only once the dictionary's words are left out; bits
// 57-63 are 0.
class AddressRelevanceData {
 public:
  AddressRelevanceData() = default;
  // Unpacks the packed form.
  explicit AddressRelevanceData(int64_t packed) noexcept;

  // The packed form. Grades and the type are cut to their fields, so that
  // no value can spill into another.
  int64_t ToInt64() const noexcept;
  // 0 to 1: 0.3 for the building grade, 0.2 for the street grade, 0.1
  // each for the place and post-code grades (a quarter per grade), 0.1 for
  // the size of the place (a city and above weigh all of it), 0.1 for
  // nearness to the street (of a building found on a street, a quarter per
  // building grade, so that nearness never outweighs a better number) and
  // 0.1 for nearness to the place's centre (of an object found in a place).
  double Weight() const noexcept;

  // Match grades, 0 (none) to 4 (the whole name).
  int32_t buildingGrade = 0;
  int32_t streetGrade = 0;
  int32_t placeGrade = 0;
  int32_t postCodeGrade = 0;
  // The address-part type of the place the object was found in; 0 none.
  int32_t placeGeoCodeType = 0;
  // Metres from a building's centre of gravity to its street.
  uint32_t streetDistance = 0;
  // Metres from the object to the centre of gravity of its place.
  uint32_t placeDistance = 0;
  // The building's "addr:street" names the searched street only once the
  // dictionary's words are left out of both ("Im Täscherloch" for
  // "Täscherlochstrasse"): it ranks after every object that is not so
  // marked, whatever their weights.
  bool streetReduced = false;
};

// Ranks objects whose user data hold packed relevance: each object's user
// data become its key, round((1 - weight) x 10,000) (0 the best), plus
// 10,001 when the street is marked reduced, then of the objects with one
// id only the one with the smallest key is kept and the rest are sorted by
// ascending key.
void SortAndDeduplicateOnAddressRelevance(std::vector<std::unique_ptr<MapObject>>& objects);

// The projection's x and y scale factors (projected metres per ground
// metre) at a point in map units of the object's projection; (1, 1) for an
// object without a projection, or where the projection gives no usable
// factor.
PointFP DistortionAtMapPoint(const MapObject& object, const PointFP& point);

// Rates the objects of one address query. The texts are viewed, not
// copied: the strings given to the constructor, and the dictionary, must
// outlive the setter. The place last taken is cached by its id, so that
// the streets of one place compute its data once. One search on one thread
// uses a setter.
class AddressRelevanceSetter {
 public:
  AddressRelevanceSetter(const AbbreviationDictionary& dictionary, const MString& city, const MString& street,
                         const MString& building, const MString& postCode);

  // Takes the place's id, address-part type, grade against the city text,
  // centre of gravity and the mean scale factor of its projection there;
  // nothing when the place's id is the one taken last (the first place
  // taken is never one of id 0).
  void SetCity(const MapObject& place);
  // A street whose name matches the street text, with the place (and its
  // distance to the street) and the post code it was found in (either may
  // be null). True, with the packed rating in the street's user data, when
  // the street is accepted; false, with user data 0, when its name does not
  // match.
  bool SetStreetRelevance(MapObject& street, const MapObject* place, const MapObject* postCodeObject);
  // A building or point of interest in a place, matching the building text.
  bool SetBuildingInCityRelevance(MapObject& building, const MapObject& place);
  // A building beside a street that carries its own rating (from
  // SetStreetRelevance): accepted when its grade is at least 3 (2 when
  // fuzzy; an interpolated building grades 2) and its "addr:street", when
  // both it and the street's name (dictionary words left out) are not
  // empty, names the street; and then when that name confirmed it or it
  // stands at most 50 m from the street. An interpolated building gets
  // street distance 25 m. A building whose "addr:street" matches the
  // street text only without the dictionary's words is marked so
  // (AddressRelevanceData::streetReduced).
  bool SetBuildingInStreetRelevance(MapObject& building, const MapObject& street, bool fuzzy, bool interpolated);
  // Whether the building text grades the object high enough to be accepted
  // beside a street (SetBuildingInStreetRelevance's first test; the rest
  // needs the object's geometry).
  bool BuildingGradeAccepted(const MapObject& building, bool fuzzy) const;

  // The place data taken last.
  uint64_t PlaceId() const noexcept { return m_placeId; }
  int32_t PlaceGeoCodeType() const noexcept { return m_placeGeoCodeType; }
  int32_t PlaceGrade() const noexcept { return m_placeGrade; }
  const PointFP& PlaceCentre() const noexcept { return m_placeCentre; }
  double PlaceScale() const noexcept { return m_placeScale; }

 private:
  // A distance in map units as whole ground metres at the scale,
  // saturating at 65,535.
  static uint32_t Metres(double mapUnits, double scale) noexcept;

  const AbbreviationDictionary* m_dictionary;
  Text m_city;
  Text m_street;
  Text m_building;
  Text m_postCode;
  // The texts graded against every object found: the building against the
  // buildings, the street against the streets, the city against the
  // places.
  MatchTypeQuery m_buildingQuery;
  MatchTypeQuery m_streetQuery;
  MatchTypeQuery m_cityQuery;
  // The street text abbreviated and with the dictionary's words left out.
  String m_streetAbbreviated;
  String m_streetReduced;
  // The name of the street last beside which a building was rated, and
  // that name with the dictionary's words left out.
  String m_lastStreetName;
  String m_lastStreetReduced;
  uint64_t m_placeId = 0;
  int32_t m_placeGeoCodeType = 0;
  int32_t m_placeGrade = 0;
  PointFP m_placeCentre;
  double m_placeScale = 1.0;
};

}  // namespace VeldspireCore
