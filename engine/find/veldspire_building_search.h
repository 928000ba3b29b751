// Buildings near a street: the buildings, amenities, tourist objects and
// address points beside a found street whose house number or name matches
// the building text, and, when none does but the text is a number, a point
// made for that number by interpolating between the numbered buildings
// along the street on the side where its parity belongs. The search itself
// is CMapDataBase::FindBuildingsNearStreet and
// CMapDataBase::FindInterpolatedBuildingNumber
// (veldspire_building_search.cpp).
#pragma once

#include <vector>

#include "base/veldspire_string.h"
#include "base/veldspire_string_match_method.h"

namespace VeldspireCore {

// What to look for beside a street.
class FindBuildingsNearStreetParam {
 public:
  // The house number or building name.
  String building;
  // Only the fuzzy flag is read: with it a building grade of 2 is enough,
  // without it 3 is needed.
  StringMatchMethod method;
  // Only the layer "building/"; otherwise also "amenity/", "tourism/" and
  // "address/".
  bool buildingLayerOnly = false;
};

// One numbered building beside a street.
class TNearestBuildingInfo {
 public:
  // The position along the street (map units from its start) for the
  // number: between the neighbours whose numbers bracket it (interpolated
  // in 64-bit floating point, `layer` set to the first neighbour's), or
  // the position of the first building with that very number (`layer` set
  // to its), or beyond the ends of a strictly monotonic numbering by 160
  // map units per number (at least 0; `layer` unchanged). -1 for fewer
  // than two buildings or numbers that are not monotonic.
  static double Position(const std::vector<TNearestBuildingInfo>& buildings, int number, RefCountedString& layer);

  // The building's layer, shared with the building.
  RefCountedString layer;
  // Map units along the street line from its start to the point nearest
  // the building.
  double position = 0;
  int32_t number = 0;

  // Ordered by position alone.
  friend bool operator<(const TNearestBuildingInfo& a, const TNearestBuildingInfo& b) noexcept {
    return a.position < b.position;
  }
};

}  // namespace VeldspireCore
