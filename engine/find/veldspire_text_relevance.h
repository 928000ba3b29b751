// Ranking found objects by how well they answer the search text and how
// near they lie to a reference location, and removing objects found more
// than once. The rank goes into each object's user data as a relevance key,
// 0 (most relevant) to 10000, so that sorting compares plain integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"

namespace VeldspireCore {

class AbbreviationDictionary;
class MapObject;
class MString;
class Outline;

// What the relevance of one object is made of.
class TextRelevanceData {
 public:
  // `location` is in degrees (x longitude, y latitude); a location with x
  // or y equal to 0 counts as none, and so does an object without a
  // projection: the distance is then 0. `abbreviations` may be null.
  TextRelevanceData(const MapObject& object, const MString& text, const PointFP& location,
                    const AbbreviationDictionary* abbreviations);

  // 0 to 1: 0.3 for the match grade (a quarter of it per grade), 0.5 for
  // the size of the place (its address part type, city and above giving
  // all of it) and 0.2 for nearness (0.2 / (1 + kilometres)).
  double Weight() const noexcept;
  // round((1 - weight) x 10000), halves away from zero.
  int32_t Key() const noexcept;

  // The object's address part type (larger for larger places).
  int32_t geoCodeType = 0;
  // MapObject::MatchType of the text, 0 to 4.
  int32_t matchGrade = 0;
  // The great-circle distance in kilometres from the location to the
  // object's centre of gravity.
  double distance = 0;
};

// Writes the relevance key of every object from index `first` on into its
// user data and calls SortAndDeduplicate. The reference location is the
// centre of gravity of `location` (may be null: none), converted to degrees
// through the projection of the object at index 0; there is none when that
// object has no projection. A list of fewer than first + 2 objects is left
// as it is. Objects before `first` are never touched.
void SortAndDeduplicateOnTextRelevance(std::vector<std::unique_ptr<MapObject>>& objects, const MString& text,
                                       size_t first, const Outline* location,
                                       const AbbreviationDictionary* abbreviations);

// From index `first` on: of the objects with one id only the one with the
// smallest user data is kept, and the rest are sorted by user data
// (signed), smallest first; the order of equal user data is not defined.
void SortAndDeduplicate(std::vector<std::unique_ptr<MapObject>>& objects, size_t first);

}  // namespace VeldspireCore
