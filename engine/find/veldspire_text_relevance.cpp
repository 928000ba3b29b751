// Text relevance: the relevance key of found objects, and the sorting and
// de-duplication of a list of found objects by it.
#include "find/veldspire_text_relevance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/veldspire_string.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

constexpr double KEarthRadiusMetres = 6378137;
// The largest address part type below a city; larger ones weigh fully.
constexpr int32_t KLargestPartialType = 36;

// The distance in kilometres on a sphere of the earth's equatorial radius,
// points in degrees.
double GreatCircleKilometres(const PointFP& a, const PointFP& b) {
  if (a.x == b.x && a.y == b.y) return 0;
  constexpr double KRadians = std::numbers::pi / 180;
  const double latA = a.y * KRadians;
  const double latB = b.y * KRadians;
  const double c = std::cos(latA) * std::cos(latB) * std::cos((b.x - a.x) * KRadians) + std::sin(latA) * std::sin(latB);
  if (c >= 1) return 0;
  return KEarthRadiusMetres * std::acos(std::max(c, -1.0)) * 0.001;
}

}  // namespace

TextRelevanceData::TextRelevanceData(const MapObject& object, const MString& text, const PointFP& location,
                                     const AbbreviationDictionary* abbreviations)
    : geoCodeType(static_cast<int32_t>(object.GeoCodeType())), matchGrade(object.MatchType(text, abbreviations)) {
  if (location.x == 0 || location.y == 0) return;
  // An object without a projection has no place in degrees: it ranks as if
  // it lay at the location.
  const std::shared_ptr<Projection> projection = object.Projection();
  if (!projection) return;
  distance = GreatCircleKilometres(location, projection->Inverse(object.CenterOfGravity()));
}

double TextRelevanceData::Weight() const noexcept {
  constexpr double KGradeShare[] = {0, 0.25, 0.5, 0.75, 1.0};
  const double match = matchGrade >= 1 && matchGrade <= 4 ? 0.3 * KGradeShare[matchGrade] : 0;
  const double type = geoCodeType > KLargestPartialType ? 0.5 : 0.5 * geoCodeType * (1.0 / 37);
  return match + type + 0.2 / (distance + 1);
}

int32_t TextRelevanceData::Key() const noexcept { return static_cast<int32_t>(std::lround((1 - Weight()) * 10000)); }

void SortAndDeduplicateOnTextRelevance(std::vector<std::unique_ptr<MapObject>>& objects, const MString& text,
                                       size_t first, const Outline* location,
                                       const AbbreviationDictionary* abbreviations) {
  if (objects.size() < first + 2) return;
  PointFP reference;
  if (location && !location->IsEmpty()) {
    if (const std::shared_ptr<Projection> projection = objects[0]->Projection())
      reference = projection->Inverse(location->CenterOfGravity());
  }
  for (size_t i = first; i < objects.size(); i++) {
    const TextRelevanceData relevance(*objects[i], text, reference, abbreviations);
    objects[i]->SetUserData(relevance.Key());
  }
  SortAndDeduplicate(objects, first);
}

void SortAndDeduplicate(std::vector<std::unique_ptr<MapObject>>& objects, size_t first) {
  if (objects.size() <= first) return;
  const auto begin = objects.begin() + static_cast<ptrdiff_t>(first);
  std::sort(begin, objects.end(), [](const std::unique_ptr<MapObject>& a, const std::unique_ptr<MapObject>& b) {
    if (a->Id() != b->Id()) return a->Id() < b->Id();
    return a->UserData() < b->UserData();
  });
  const auto end = std::unique(
      begin, objects.end(),
      [](const std::unique_ptr<MapObject>& a, const std::unique_ptr<MapObject>& b) { return a->Id() == b->Id(); });
  objects.erase(end, objects.end());
  std::sort(begin, objects.end(), MapObjectUserDataLessThan);
}

}  // namespace VeldspireCore
