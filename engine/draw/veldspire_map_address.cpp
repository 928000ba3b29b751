// The address of a point on the map: the objects around it are loaded from
// every database and tagged, the object that best represents the point (a
// building, a small feature, a road or path, a large feature, or the bare
// position) is chosen, and the address helper fills the address from it
// and the objects around.
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "draw/veldspire_map.h"
#include "find/veldspire_address_helper.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_address.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

namespace {

// The layers loaded around a point, each group within a square of the
// half-width (map units) and at the scale that suits it.
struct TAddressLayerGroup {
  const char* layers[5];
  int32_t halfWidth;
  int32_t scaleDenominator;
};

constexpr TAddressLayerGroup KAddressLayerGroups[] = {
    {{"address/", "building/"}, 3200, 2500},
    {{"amenity/", "tourism/", "road/", "railway/", "path/"}, 8000, 2500},
    {{"land/", "waterway/"}, 32000, 25000},
    {{"place/minor"}, 96000, 25000},
    {{"outline/", "boundary/", "place/major", "postcode"}, 480000, 250000},
};

constexpr int32_t KNoDistance = std::numeric_limits<int32_t>::max();
// Features up to this area (square metres) are small; points and lines
// count as this area.
constexpr double KSmallFeatureArea = 100000;
constexpr double KPointOrLineArea = 10000;
// Metres: a named road this near stands for the nearest road; a building
// or feature this near is taken as the point's own.
constexpr int32_t KNamedRoadReach = 50;
constexpr int32_t KNearReach = 10;

int32_t TypeValue(GeoCodeType type) noexcept { return static_cast<int32_t>(type); }

// Whether an object without a name can give nothing of its type: types 26
// and up and the named-only kinds below them.
bool NeedsName(int32_t type) noexcept {
  if (type >= 26) return true;
  switch (type) {
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 21:
    case 22:
    case 23:
    case 24:
      return true;
    default:
      return false;
  }
}

// Whether the object can give an address part: no array, a type above 1,
// and a name where the type needs one.
bool CanGiveAddressPart(const MapObject& object) {
  if (object.Type() == MapObjectType::Array) return false;
  const int32_t type = TypeValue(object.GeoCodeType());
  return type > 1 && (!NeedsName(type) || IsNamedAddressObject(object));
}

// One candidate of the point's target: the nearest object of its kind.
struct TAddressCandidate {
  const MapObject* object = nullptr;
  int32_t distance = KNoDistance;
  // The object's area in square metres; not a number until it is measured.
  double area = std::numeric_limits<double>::quiet_NaN();

  // Takes the object when it is strictly nearer (so the first loaded wins
  // ties).
  void Offer(const MapObject& candidate, int32_t d) noexcept {
    if (d < distance) {
      object = &candidate;
      distance = d;
    }
  }
  // The same, and between equal distances the smaller area wins. `measure`
  // gives an area, not a number when it cannot be measured; it is asked only
  // for a tie, since measuring a polygon on the ellipsoid is slow.
  template <typename TMeasure>
  void OfferWithArea(const MapObject& candidate, int32_t d, TMeasure&& measure) {
    if (d > distance || (d == distance && !object)) return;
    if (d == distance) {
      const double candidateArea = measure(candidate);
      if (std::isnan(area)) area = measure(*object);
      if (!(candidateArea < area)) return;
      object = &candidate;
      area = candidateArea;
      return;
    }
    object = &candidate;
    distance = d;
    area = std::numeric_limits<double>::quiet_NaN();
  }
};

// Whether a polygon's area in square metres is clearly at most `limit`
// (1) or clearly above it (0), from its area in the plane and the scale of
// the projection at its centre; -1 when only measuring on the ellipsoid can
// tell (an area within 10 % of the limit, open contours, or a scale that
// varies much across the polygon). On polygons of up to a few kilometres
// the two areas differ by well under 0.1 %.
int ClearlyAtMost(const MapObject& polygon, double limit) {
  const std::shared_ptr<Projection> projection = polygon.Projection();
  if (!projection) return -1;
  const size_t contours = polygon.Contours();
  for (size_t c = 0; c < contours; c++)
    if (!polygon.ContourByIndex(c).Closed()) return -1;
  const Rect box = polygon.CBox();
  // Square metres of the ground per square map unit (a 32nd of a projected
  // metre) at a point.
  const auto groundPerUnit = [&projection](const PointFP& point) {
    const PointFP k = projection->DistortionAtPoint(projection->Inverse(point));
    const double product = k.x * k.y * 1024;
    return std::isfinite(product) && product > 0 ? 1 / product : std::numeric_limits<double>::quiet_NaN();
  };
  const double centre = groundPerUnit(PointFP((double(box.minX) + box.maxX) / 2, (double(box.minY) + box.maxY) / 2));
  const double corner1 = groundPerUnit(PointFP(box.minX, box.minY));
  const double corner2 = groundPerUnit(PointFP(box.maxX, box.maxY));
  const auto near = [centre](double f) { return f > centre * 0.8 && f < centre * 1.25; };
  if (!near(corner1) || !near(corner2)) return -1;
  const double estimate = std::abs(polygon.MPath::Area()) * centre;
  if (!std::isfinite(estimate)) return -1;
  if (estimate < limit * 0.9) return 1;
  if (estimate > limit * 1.1) return 0;
  return -1;
}

// The area of a polygon feature in square metres; not a number when it
// cannot be measured.
double MeasuredArea(const MapObject& object) {
  Result result;
  const double area = object.Area(result);
  return result == KErrorNone ? area : std::numeric_limits<double>::quiet_NaN();
}

// The point, which must be finite: a coordinate that is not a number or
// infinite would otherwise stand for some arbitrary place.
PointFP FinitePoint(const PointFP& point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) throw Result(KErrorInvalidArgument);
  return point;
}

}  // namespace

std::vector<std::unique_ptr<MapObject>> CMap::LoadObjectsNeededToGetAddress(const Point& point) const {
  MultiLayerDataParam request;
  for (const TAddressLayerGroup& group : KAddressLayerGroups) {
    // Widened in 64 bits and cut to the plane, so that a point near its
    // edge cannot wrap round.
    const int64_t h = group.halfWidth;
    const Rect square(SaturateToInt32(point.x - h), SaturateToInt32(point.y - h), SaturateToInt32(point.x + h),
                      SaturateToInt32(point.y + h));
    for (const char* layer : group.layers) {
      if (!layer) break;
      LayerDataParam& item = request.items.emplace_back();
      item.layer = String(layer);
      item.clipRegion = ClipRegion(square);
      item.clipOperation = TMapDataClipOperation(1);
      item.scaleDenominator = group.scaleDenominator;
      // What would be dropped below is passed over before its geometry is
      // read and clipped (land use without a name, unnamed boundaries).
      item.headerTest = CanGiveAddressPart;
    }
  }

  std::vector<std::unique_ptr<MapObject>> loaded;
  for (const std::shared_ptr<CMapDataBase>& db : *MapDataBaseArray()) {
    db->LoadObjects(
        [&loaded](std::unique_ptr<MapObject> object) {
          loaded.push_back(std::move(object));
          return true;
        },
        request, nullptr, nullptr);
  }

  std::vector<std::unique_ptr<MapObject>> kept;
  kept.reserve(loaded.size());
  const PointFP p(point.x, point.y);
  for (std::unique_ptr<MapObject>& object : loaded) {
    if (!CanGiveAddressPart(*object)) continue;
    TagAddressObject(*object, object->DistanceFromPoint(p), object->GeoCodeType(), IsNamedAddressObject(*object));
    kept.push_back(std::move(object));
  }
  return kept;
}

Address CMap::GetAddress(double x, double y, CoordType coordType, GraphicsContext* gc, const char* locale,
                         bool full) const {
  // A main database with a geocoder of its own answers for the point, in
  // degrees; nothing is loaded then.
  if (CMapDataBase* db = Db(); db && db->CanReverseGeocode()) {
    const PointFP degrees = FinitePoint(ConvertPoint(PointFP(x, y), coordType, CoordType::Degree, gc));
    return db->ReverseGeocode(degrees.x, degrees.y, locale);
  }

  const PointFP mapPoint = FinitePoint(ConvertPoint(PointFP(x, y), coordType, CoordType::Map, gc));
  const Point p = RoundedPoint(mapPoint);
  const std::vector<std::unique_ptr<MapObject>> objects = LoadObjectsNeededToGetAddress(p);

  // The candidates, each the nearest of its kind. Besides the nearest road
  // the distance of the second-nearest is kept: a building farther than
  // that is given up for the roads, whatever order the roads came in.
  TAddressCandidate building;
  TAddressCandidate road;
  TAddressCandidate namedRoad;
  TAddressCandidate path;
  TAddressCandidate smallFeature;
  TAddressCandidate largeFeature;
  int32_t secondRoadDistance = KNoDistance;
  for (const std::unique_ptr<MapObject>& object : objects) {
    const AddressObjectInfo info(*object);
    const int32_t t = TypeValue(info.type);
    const int32_t d = info.distance;
    if (t == 3 || (t == 2 && object->Type() == MapObjectType::Point)) {
      building.Offer(*object, d);
    } else if (t >= 11 && t <= 20) {
      if (object->FeatureInfo().IsTunnel()) continue;
      if (d < road.distance) {
        secondRoadDistance = road.distance;
      } else if (d < secondRoadDistance) {
        secondRoadDistance = d;
      }
      road.Offer(*object, d);
      if (info.named) namedRoad.Offer(*object, d);
    } else if (t == 5) {
      path.Offer(*object, d);
    } else if (t == 4 || t == 23 || t == 24) {
      bool small = true;
      if (object->Type() == MapObjectType::Polygon) {
        // Measured on the ellipsoid only when the plane cannot tell which
        // kind it is. A polygon whose area cannot be measured is no feature
        // candidate; it does not fail the whole address.
        const int clearly = ClearlyAtMost(*object, KSmallFeatureArea);
        if (clearly < 0) {
          const double area = MeasuredArea(*object);
          if (std::isnan(area)) continue;
          small = area <= KSmallFeatureArea;
        } else {
          small = clearly == 1;
        }
      }
      const auto measure = [](const MapObject& feature) {
        return feature.Type() == MapObjectType::Polygon ? MeasuredArea(feature) : KPointOrLineArea;
      };
      (small ? smallFeature : largeFeature).OfferWithArea(*object, d, measure);
    }
  }

  if (namedRoad.object && namedRoad.distance <= KNamedRoadReach) road.object = namedRoad.object;
  const int32_t buildingDistance = building.distance;
  if (building.object && buildingDistance > secondRoadDistance) building.object = nullptr;

  Address address;
  TAddressHelper helper(&objects, nullptr, address, locale, m_engineServices.caseWords);
  std::unique_ptr<CBasicMapObject> position;
  const MapObject* target = nullptr;
  auto setTarget = [&](const MapObject* object) {
    if (object == target) return;
    target = object;
    helper.SetTarget(object);
  };
  auto takeFeature = [&] {
    address.Building.Clear();
    setTarget(smallFeature.object);
  };
  // A road or path; else a feature; else the bare position.
  auto takeRoadOrPath = [&] {
    const MapObject* chosen = path.distance < road.distance ? path.object : road.object;
    if (!chosen) chosen = smallFeature.object;
    if (!chosen) chosen = largeFeature.object;
    if (!chosen) {
      position = std::make_unique<CBasicMapObject>(p, RefCountedString("_position"), nullptr, 0, 0);
      position->SetFeatureInfo(FeatureInfo(ThreeLetterFeatureType("pos")));
      chosen = position.get();
    }
    setTarget(chosen);
  };
  // The path, road or small feature, whichever is nearer.
  auto takePathRoadOrFeature = [&] {
    const MapObject* chosen = path.distance < road.distance ? path.object : road.object;
    if (!chosen) chosen = smallFeature.object;
    if (!chosen) {
      takeRoadOrPath();
      return;
    }
    setTarget(chosen);
  };
  // Keeps the building unless it lies more than 10 m away and a small
  // feature is clearly nearer than the named road.
  auto keepBuildingOrTakeFeature = [&] {
    if (buildingDistance > KNearReach && smallFeature.object &&
        int64_t(smallFeature.distance) + KNearReach < int64_t(namedRoad.distance))
      takeFeature();
  };
  // Without a building: a feature clearly nearer than the named road, else
  // the roads.
  auto withoutBuilding = [&] {
    if (buildingDistance <= KNearReach || !smallFeature.object)
      takeRoadOrPath();
    else if (int64_t(namedRoad.distance) <= int64_t(smallFeature.distance) + KNearReach)
      takePathRoadOrFeature();
    else
      takeFeature();
  };

  if (building.object) {
    setTarget(building.object);
    helper.GetBuildingAddress(&p, buildingDistance);
    if (address.Building.IsEmpty()) {
      if (buildingDistance > KNearReach)
        withoutBuilding();
      else
        takeRoadOrPath();
    } else if (buildingDistance == 0) {
      // The point lies in the building.
    } else if (!namedRoad.object || namedRoad.object->Label() == address.Street) {
      keepBuildingOrTakeFeature();
    } else {
      // The named road nearest to the building, which may not be the one
      // nearest to the point.
      const MapObject* nearest = nullptr;
      double nearestDistance = std::numeric_limits<double>::max();
      for (const std::unique_ptr<MapObject>& object : objects) {
        const AddressObjectInfo info(*object);
        const int32_t t = TypeValue(info.type);
        if (!info.named || t < 5 || t > 20) continue;
        const double d = object->DistanceFrom(*building.object);
        if (d < nearestDistance) {
          nearest = object.get();
          nearestDistance = d;
        }
      }
      if (nearest == namedRoad.object) {
        keepBuildingOrTakeFeature();
      } else {
        address.Clear();
        helper.ResetState();
        if (!smallFeature.object || buildingDistance <= KNearReach)
          takeRoadOrPath();
        else if (int64_t(smallFeature.distance) + KNearReach < int64_t(namedRoad.distance))
          takeFeature();
        else
          takePathRoadOrFeature();
      }
    }
  } else {
    withoutBuilding();
  }

  if (address.Street.IsEmpty()) {
    if (road.object && target != path.object)
      helper.HandleRoad(road.object, namedRoad.object, road.distance);
    else
      helper.HandleRoad(path.object, nullptr, path.distance);
  }
  if (full) helper.GetAddress(true);
  return address;
}

Address CMap::GetAddress(const MapObject& object, const char* locale) const {
  const Point p = RoundedPoint(object.Center());
  const std::vector<std::unique_ptr<MapObject>> objects = LoadObjectsNeededToGetAddress(p);
  Address address;
  TAddressHelper helper(&objects, &object, address, locale, m_engineServices.caseWords);
  helper.GetAddress(false);
  return address;
}

Address CMap::GetAddressFast(bool& haveAddress, const MapObject& object, const char* locale) const {
  Address address;
  TAddressHelper helper(nullptr, &object, address, locale, m_engineServices.caseWords);
  haveAddress = helper.GetAddressFast();
  return address;
}

}  // namespace VeldspireCore
