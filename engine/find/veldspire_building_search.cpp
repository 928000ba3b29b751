// Buildings near a street and house-number interpolation: the building
// search that the street searches run on each street they found.
#include "find/veldspire_building_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/veldspire_rect.h"
#include "find/veldspire_address_relevance.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// 100 projected metres: how far beyond the street's box buildings are
// looked for.
constexpr int64_t KSearchMargin = 3200;
// 20 projected metres: a building farther from the street line counts for
// interpolation only when its "addr:street", if any, names the street.
constexpr double KNearLine = 640;
// 5 projected metres: the distance of an interpolated building from the
// street line, and the step per number beyond the numbered ends.
constexpr double KStep = 160;
constexpr FeatureType KBuildingType = ThreeLetterFeatureType("bui");

const Text KHouseNumber(u"addr:housenumber");
const Text KBuildingAddrStreet(u"addr:street");

int32_t Rounded(double v) {
  return static_cast<int32_t>(
      std::clamp<double>(std::round(v), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

double TNearestBuildingInfo::Position(const std::vector<TNearestBuildingInfo>& buildings, int number,
                                      RefCountedString& layer) {
  if (buildings.size() < 2) return -1;
  // A building that carries the number but was not accepted on the street
  // still shows where the number stands.
  for (const TNearestBuildingInfo& building : buildings) {
    if (building.number == number) {
      layer = building.layer;
      return building.position;
    }
  }
  const int64_t wanted = number;
  for (size_t i = 1; i < buildings.size(); i++) {
    const int64_t low = buildings[i - 1].number;
    const int64_t high = buildings[i].number;
    if ((low < wanted && wanted < high) || (low > wanted && wanted > high)) {
      const double position =
          double(wanted - low) / double(high - low) * (buildings[i].position - buildings[i - 1].position) +
          buildings[i - 1].position;
      if (position < 0) break;
      layer = buildings[i - 1].layer;
      return position;
    }
  }
  // Beyond the ends of a strictly monotonic numbering.
  const int64_t first = buildings.front().number;
  const int64_t last = buildings.back().number;
  const bool increasing = first < buildings[1].number;
  for (size_t i = 1; i < buildings.size(); i++) {
    const int64_t previous = buildings[i - 1].number;
    const int64_t current = buildings[i].number;
    if (increasing ? current <= previous : current >= previous) return -1;
  }
  const int64_t below = increasing ? first - wanted : wanted - first;
  const int64_t above = increasing ? wanted - last : last - wanted;
  if (below >= 1) return std::max(0.0, buildings.front().position - KStep * double(below));
  if (above >= 1) return buildings.back().position + KStep * double(above);
  return 0;
}

void CMapDataBase::FindBuildingsNearStreet(ObjectCallback callback, const MapObject& street,
                                           const FindBuildingsNearStreetParam& param, const AbbreviationDictionary&,
                                           AddressRelevanceSetter& setter) {
  const bool fuzzy = param.method.AnyAreSet(StringMatchMethodFlag::Fuzzy);
  const Rect box = street.CBox();
  const Rect area = Rect::Clamped(box.minX - KSearchMargin, box.minY - KSearchMargin, box.maxX + KSearchMargin,
                                  box.maxY + KSearchMargin);
  MultiLayerDataParam requests;
  for (const char16_t* layer : {u"building/", u"amenity/", u"tourism/", u"address/"}) {
    LayerDataParam& request = requests.items.emplace_back();
    request.layer = String(layer);
    request.clipRegion = ClipRegion(area);
    request.purpose = KPurposeFind;
    if (param.buildingLayerOnly) break;
  }
  // The number asked for, when the buildings' numbers can place it along
  // the street; candidates numbered below 1 are never used, so neither is
  // such a number.
  size_t length = 0;
  const int32_t number = param.building.ToInt32(&length, 10);
  const bool interpolating = length != 0 && number >= 1;
  // Databases that can test a record before reading its geometry read only
  // the objects that the building text grades high enough or, when a
  // number is to be placed, that carry a number to place it by; the others
  // would be neither accepted nor used.
  // The number first: it costs less than the grade, which the setter then
  // works out once for the objects kept.
  const auto mayCount = [&setter, fuzzy, interpolating](const MapObject& object) {
    if (interpolating) {
      size_t digits = 0;
      const int32_t own = object.StringAttributes().Attribute(KHouseNumber).ToInt32(&digits, 10);
      if (digits != 0 && own > 0) return true;
    }
    return setter.BuildingGradeAccepted(object, fuzzy);
  };
  for (LayerDataParam& request : requests.items) request.headerTest = mayCount;

  std::vector<std::unique_ptr<MapObject>> candidates;
  bool found = false;
  bool stopped = false;
  LoadObjects(
      [&](std::unique_ptr<MapObject> object) {
        if (!object) return true;
        if (!setter.SetBuildingInStreetRelevance(*object, street, fuzzy, false)) {
          candidates.push_back(std::move(object));
          return true;
        }
        found = true;
        stopped = !callback(std::move(object));
        return !stopped;
      },
      requests, nullptr, nullptr);
  if (found || candidates.empty() || !interpolating) return;
  if (std::unique_ptr<CBasicMapObject> building = FindInterpolatedBuildingNumber(street, candidates, number, setter))
    callback(std::move(building));
}

std::unique_ptr<CBasicMapObject> CMapDataBase::FindInterpolatedBuildingNumber(
    const MapObject& street, const std::vector<std::unique_ptr<MapObject>>& candidates, int number,
    AddressRelevanceSetter& setter) const {
  const Text name = street.Label();
  if (street.Contours() != 1 || name.IsEmpty()) return nullptr;
  const ContourView line = street.ContourByIndex(0);

  std::vector<TNearestBuildingInfo> left;
  std::vector<TNearestBuildingInfo> right;
  for (const std::unique_ptr<MapObject>& candidate : candidates) {
    const Text attributes = candidate->StringAttributes();
    size_t digits = 0;
    const int32_t candidateNumber = attributes.Attribute(KHouseNumber).ToInt32(&digits, 10);
    if (digits == 0 || candidateNumber <= 0) continue;
    double along = 0;
    bool leftSide = false;
    const double distance =
        line.DistanceFromPoint(candidate->Center(), nullptr, &along, &leftSide, nullptr, nullptr, false);
    if (distance > KNearLine) {
      const Text named = attributes.Attribute(KBuildingAddrStreet);
      if (!named.IsEmpty() && named.Compare(name, StringMatchMethod::FoldCase) != 0) continue;
    }
    (leftSide ? left : right).push_back(TNearestBuildingInfo{candidate->LayerName(), along, candidateNumber});
  }

  const auto sameParity = [number](const std::vector<TNearestBuildingInfo>& side) {
    return std::count_if(side.begin(), side.end(),
                         [number](const TNearestBuildingInfo& b) { return (b.number - number) % 2 == 0; });
  };
  bool useLeft = sameParity(left) > 1;
  bool useRight = sameParity(right) > 1;
  if (left.size() >= 2 && right.size() <= 1) useLeft = true;
  if (right.size() >= 2 && left.size() <= 1) useRight = true;
  if (useLeft) std::stable_sort(left.begin(), left.end());
  if (useRight) std::stable_sort(right.begin(), right.end());

  RefCountedString leftLayer;
  RefCountedString rightLayer;
  const double leftPosition = TNearestBuildingInfo::Position(left, number, leftLayer);
  const double rightPosition = TNearestBuildingInfo::Position(right, number, rightLayer);
  if (leftPosition == -1 && rightPosition == -1) return nullptr;

  double position = 0;
  bool onLeft = false;
  RefCountedString layer;
  if (useLeft && useRight) {
    onLeft = leftPosition != -1;
    position = onLeft ? leftPosition : rightPosition;
    layer = onLeft ? leftLayer : rightLayer;
  } else if (useLeft && leftPosition != -1) {
    position = leftPosition;
    onLeft = true;
    layer = leftLayer;
  } else if (useRight && rightPosition != -1) {
    position = rightPosition;
    layer = rightLayer;
  } else if (rightPosition != -1) {
    // The number belongs opposite the buildings whose numbering gave it.
    position = rightPosition;
    onLeft = true;
    layer = rightLayer;
  } else {
    position = leftPosition;
    layer = leftLayer;
  }

  const PointFP at = line.PointAtLength(position, onLeft ? KStep : -KStep);
  auto building = std::make_unique<CBasicMapObject>(Point(Rounded(at.x), Rounded(at.y)), layer, m_projection, 0, 0);
  building->SetFeatureInfo(FeatureInfo(KBuildingType));
  // Appended rather than summed: gcc's optimiser warns of an overlap
  // (-Wrestrict) in the sum of a literal and a temporary string.
  std::string houseNumber = "[";
  houseNumber += std::to_string(number);
  houseNumber += ']';
  building->SetStringAttribute(KHouseNumber, String(houseNumber));
  building->SetStringAttribute(KBuildingAddrStreet, name);
  setter.SetBuildingInStreetRelevance(*building, street, true, true);
  return building;
}

}  // namespace VeldspireCore
