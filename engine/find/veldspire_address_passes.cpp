// TAddressHelper::GetAddress: the passes over the objects loaded around a
// point that complete an address: the polygons holding the point, the roads
// and address points near the target, the named places within reach, then
// the post code and the house number.
#include <algorithm>
#include <limits>

#include "base/veldspire_arithmetic.h"
#include "find/veldspire_address_helper.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_address.h"

namespace VeldspireCore {

namespace {

constinit const Text KPassRefKey(u"ref");
constinit const Text KPassHouseNumberKey(u"addr:housenumber");

constexpr FeatureType KAddressType = ThreeLetterFeatureType("add");
constexpr FeatureType KCityType = ThreeLetterFeatureType("cit");
constexpr FeatureType KTownType = ThreeLetterFeatureType("tow");
constexpr FeatureType KVillageType = ThreeLetterFeatureType("vil");
constexpr FeatureType KHamletType = ThreeLetterFeatureType("ham");
constexpr FeatureType KSuburbType = ThreeLetterFeatureType("sub");
constexpr FeatureType KNeighbourhoodType = ThreeLetterFeatureType("nei");

// The largest type of an administrative area, above which no area lies.
constexpr int32_t KLargestAreaType = 45;
// Roads this near the target (map units) are named after a labelled road.
constexpr double KLabelledRoadReach = 50;
// Objects further away (metres) do not take part in the road pass.
constexpr int32_t KRoadPassReach = 100;
// Targets whose box has a diagonal longer than this (metres) are too large
// to belong to one road.
constexpr double KLargeTargetDiagonal = 1000;

constexpr int32_t PassTypeValue(GeoCodeType type) noexcept { return static_cast<int32_t>(type); }

// Whether an object with a projection spans more than a kilometre corner to
// corner.
bool IsLargeTarget(const MapObject& target) {
  if (target.Type() == MapObjectType::Point) return false;
  const std::shared_ptr<Projection> projection = target.Projection();
  if (!projection) return false;
  const RectFP box = projection->InverseRect(RectFP(target.CBox()));
  const PointFP a(box.minX, box.minY);
  const PointFP b(box.maxX, box.maxY);
  return GreatCircleDistanceInMetersOnSphere(a, b) > KLargeTargetDiagonal;
}

// The best place of one group of the place pass.
struct TPlaceCandidate {
  const MapObject* object = nullptr;
  double distance;
  explicit TPlaceCandidate(double reach) noexcept : distance(reach) {}
  void Offer(const MapObject& candidate, double d) noexcept {
    if (d < distance) {
      object = &candidate;
      distance = d;
    }
  }
  // The distance to compare with, infinite when the group found nothing.
  double Compared() const noexcept { return object ? distance : std::numeric_limits<double>::infinity(); }
};

}  // namespace

void TAddressHelper::GetAddress(bool full) {
  if (!m_target) return;
  const MapObject& target = *m_target;
  Address& address = *m_address;
  const int32_t ownType = PassTypeValue(m_ownItem.type);
  const ObjectVector& objects = Objects();

  // 1. Start: the target's own item and attributes.
  bool localityKnown = false;
  const MapObject* buildingPolygon = nullptr;
  if (full) {
    localityKnown = !address.Locality.IsEmpty();
    if (ownType == PassTypeValue(GeoCodeType::LandFeature)) HandleItem(m_ownItem, 0, true);
  } else {
    if (ownType > 3) {
      HandleItem(m_ownItem, 0, true);
      // A place's own name is the sub-locality of its address.
      const bool place = ownType == 30 || ownType == 31 || ownType == 33;
      HandleAddr(target, place ? GeoCodeType::Suburb : m_ownItem.type, 0);
    } else {
      HandleAddr(target, m_ownItem.type, 0);
    }
    if (ownType == 3 && target.Type() == MapObjectType::Polygon) buildingPolygon = &target;
  }

  // 2. The polygons that hold the point; the smallest administrative area
  //    among them limits the places of step 4.
  const MapObject* limitingArea = nullptr;
  int32_t limitingType = KLargestAreaType;
  for (const std::unique_ptr<MapObject>& object : objects) {
    if (object->Type() != MapObjectType::Polygon || AddressObjectInfo(*object).distance != 0) continue;
    GeoCodeItem item = object->GeoCodeItem(m_locale);
    const int32_t type = PassTypeValue(item.type);
    if (!full && !buildingPolygon && target.Type() == MapObjectType::Point && type == 3) buildingPolygon = object.get();
    if (type <= ownType || item.name.IsEmpty()) continue;
    if (type > 37 && type < limitingType) {
      limitingType = type;
      limitingArea = object.get();
    }
    item.postcode.Clear();
    HandleItem(item, 0, false);
  }

  // 3. Roads and address points near the target, for targets that may lie
  //    on a road without being one, and for unnamed roads.
  const bool feature = ownType == 23 || ownType == 24;
  const bool roadPass = (feature && !IsLargeTarget(target)) || (ownType >= 1 && ownType <= 10) ||
                        (ownType >= 11 && ownType <= 16 && m_ownItem.name.IsEmpty());
  if (!full && roadPass) {
    const MapObject* addressPoint = nullptr;
    double addressValue = std::numeric_limits<double>::max();
    const MapObject* nearestRoad = nullptr;
    double nearestDistance = std::numeric_limits<double>::max();
    const MapObject* labelledRoad = nullptr;
    double labelledDistance = std::numeric_limits<double>::max();
    for (const std::unique_ptr<MapObject>& object : objects) {
      const AddressObjectInfo info(*object);
      if (!info.named || info.distance > KRoadPassReach) continue;
      const VeldspireCore::FeatureInfo featureInfo = object->FeatureInfo();
      if (!featureInfo.IsRoute()) {
        if (featureInfo.Type() != KAddressType) continue;
        // An address point on the building polygon beats every other; the
        // rest compete by their distance from it, or from the point.
        double value = 1000000.0 + info.distance;
        if (buildingPolygon) {
          const double d = buildingPolygon->DistanceFrom(*object);
          value = d == 0 ? info.distance : 1000000.0 + d;
        }
        if (value < addressValue) {
          addressPoint = object.get();
          addressValue = value;
        }
        continue;
      }
      if (featureInfo.IsTunnel()) continue;
      const double d = target.DistanceFrom(*object);
      if (d < nearestDistance) {
        nearestRoad = object.get();
        nearestDistance = d;
      }
      if (d < labelledDistance &&
          (!object->Label().IsEmpty() || !object->StringAttributes().Attribute(KPassRefKey).IsEmpty())) {
        labelledRoad = object.get();
        labelledDistance = d;
      }
    }
    const MapObject* road = labelledRoad && labelledDistance <= KLabelledRoadReach ? labelledRoad : nearestRoad;
    HandleRoad(road, labelledRoad, nearestDistance);
    if (addressPoint) HandleAddr(*addressPoint, m_ownItem.type, addressValue);
  }

  // 4. Named places within reach, each kind only for targets smaller than
  //    it; a place point stands for an area round it, so it competes as
  //    nearer than it lies.
  if (!localityKnown && ownType <= 36 && ownType != 35) {
    TPlaceCandidate nearPlace(1500);
    TPlaceCandidate village(3000);
    TPlaceCandidate town(15000);
    for (const std::unique_ptr<MapObject>& object : objects) {
      const VeldspireCore::FeatureInfo featureInfo = object->FeatureInfo();
      if (object->Contours() == 0 || featureInfo.IsRoute()) continue;
      const FeatureType type = featureInfo.Type();
      if (type != KCityType && type != KTownType && type != KVillageType && type != KHamletType &&
          type != KSuburbType && type != KNeighbourhoodType)
        continue;
      if (object->StringAttributeForLocale(Text(), m_locale).IsEmpty()) continue;
      if (limitingArea) {
        const ContourView contour = object->ContourByIndex(0);
        if (contour.Points() == 0) continue;
        const OutlinePoint first = contour.Point(0);
        if (!limitingArea->Contains(first.x, first.y)) continue;
      }
      const double d = AddressObjectInfo(*object).distance;
      const bool point = object->Type() == MapObjectType::Point;
      auto near = [&](double allowance) { return point ? std::max(1.0, d - allowance) : d; };
      if (type == KSuburbType || type == KNeighbourhoodType) {
        if (ownType <= 31) nearPlace.Offer(*object, d);
      } else if (type == KHamletType) {
        if (ownType <= 32) village.Offer(*object, d);
      } else if (type == KVillageType) {
        if (ownType <= 32) village.Offer(*object, near(250));
      } else if (type == KTownType) {
        if (ownType <= 35) town.Offer(*object, near(1500));
      } else {
        town.Offer(*object, near(3000));
      }
    }
    if (nearPlace.object && nearPlace.Compared() < village.Compared())
      HandleItem(*nearPlace.object, nearPlace.distance);
    if (town.object && town.Compared() < village.Compared())
      HandleItem(*town.object, town.distance);
    else if (village.object)
      HandleItem(*village.object, village.distance);
  }

  // 5. A sub-locality alone stands in for the locality.
  if (address.Locality.IsEmpty() && !address.SubLocality.IsEmpty()) {
    address.Locality = address.SubLocality;
    address.SubLocality.Clear();
    m_state.localityRank = 1;
  }

  // 6. The post code, and the house number of the building the point lies
  //    in.
  GetAddressPartsFromPostCode();
  if (buildingPolygon && ownType <= 3) {
    const Text number = buildingPolygon->StringAttributes().Attribute(KPassHouseNumberKey);
    if (target.StringAttributes().Attribute(KPassHouseNumberKey).IsEmpty() && !number.IsEmpty()) {
      if (!address.Building.IsEmpty()) address.Building.Append(Text(u", "));
      address.Building.Append(number);
    }
  }

  // 7. A target that is no building has no building part, and a road or
  //    path no feature beside its street.
  if (ownType > 3) {
    address.Building.Clear();
    if (ownType >= 5 && ownType <= 20 && !address.Street.IsEmpty()) address.Feature.Clear();
  } else if (!address.Street.IsEmpty()) {
    address.Feature.Clear();
  }
}

}  // namespace VeldspireCore
