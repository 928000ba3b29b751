// Loading roads for a profile, rating roads against route points, the
// nearest-road search and the compass heading between two points.
#include "routing/veldspire_road_matching.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_line.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_nearest_road_info.h"
#include "routing/veldspire_profile_internal.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_cost.h"
#include "routing/veldspire_route_param.h"

namespace VeldspireCore::Router {

namespace {

constexpr double KMatchHalfTurn = std::numbers::pi;
constexpr double KRadiansPerDegree = 0.017453292519943295;
constexpr double KMetresPerMapUnit = 0.03125;
// The inverse of KMetresPerMapUnit. Both are powers of two and so exact in binary: 50 m is 1600
// map units, and 1600 map units are 50 m again.
constexpr double KMapUnitsPerMetre = 32;
// Stands for "no segment qualified". The searches below keep a road only when its rating is
// strictly less than the best so far, which starts at this value, so such a road is never chosen.
constexpr double KLargest = std::numeric_limits<double>::max();
// A match of heading takes this share of the distance off the rating; a
// match of name half of it (and a mismatch adds half).
constexpr double KHeadingBonus = 0.95;
constexpr double KNameBonus = 0.5;
// The access bits that close a road to a kind of traveller: pedestrians,
// cycles, motor vehicles, emergency vehicles and vehicles over a limit.
// Bit 26 of a road (one-way against its geometry) closes no road, so it
// takes no part: a one-way road stored backwards is an ordinary road.
constexpr uint32_t KClosingAccessBits = 0xF8000000;
constexpr uint32_t KPassengerFerry = 15;
constexpr uint32_t KVehicularFerry = 14;

bool IsFerry(FeatureInfo info) noexcept {
  const uint32_t type = info.Type();
  return type == KVehicularFerry || type == KPassengerFerry;
}

// An angle difference brought into -pi..pi by one step of a whole turn,
// made absolute.
double AbsoluteDifference(double a, double b) noexcept {
  // One step is enough only because both angles lie in -pi..pi, which keeps their difference
  // within two half turns. For 3.0 and -3.0 the difference 6.0 exceeds pi, becomes -0.283 and is
  // returned as 0.283, the short way round.
  double d = a - b;
  if (d > KMatchHalfTurn)
    d -= 2 * KMatchHalfTurn;
  else if (d < -KMatchHalfTurn)
    d += 2 * KMatchHalfTurn;
  return std::fabs(d);
}

}  // namespace

// A bit closes the road only when it is set in all three words: the road's own, the access mask of
// the road type's weight and the vehicle's flags. Clearing bit 27 in the weight's mask thus opens
// roads that carry bit 27 for that type alone. The weight is looked up before IsRoad is tested, so
// WeightIndex must be a valid index for other types too.
bool ClosedToProfile(const TExtendedRoadType& road, const TProfileInternal& profile) {
  const TProfileInternal::TWeight& weight = profile.Weights[road.WeightIndex()];
  return road.IsRoad() && (road.RouteInfo & weight.AccessMask & profile.Vehicle.AccessFlags & KClosingAccessBits) != 0;
}

bool ClosedToProfile(const MapObject& road, const TProfileInternal& profile) {
  return ClosedToProfile(TExtendedRoadType(road), profile);
}

bool RoadSearchTakes(const TExtendedRoadType& road, const TProfileInternal& profile, bool includeFerries,
                     bool includeRestricted) {
  // Tested before the access bits, so `includeRestricted` opens closed roads but never brings back
  // a type the profile forbids.
  if (profile.Weights[road.WeightIndex()].BaseWeight == KForbiddenWeight) return false;
  if (!includeRestricted && ClosedToProfile(road, profile)) return false;
  if (includeFerries) return true;
  FeatureInfo info;
  info.SetField(FeatureInfo::Field::RawValue, road.RouteInfo);
  return !IsFerry(info);
}

void LoadData(const std::vector<CMapDataBase*>& databases, std::vector<std::unique_ptr<MapObject>>& out,
              const Rect& area, const TProfileInternal* profile, bool includeFerries, bool includeRestricted,
              std::shared_ptr<MapDataStackAllocator> allocator) {
  for (CMapDataBase* db : databases) {
    if (!db) continue;
    db->LoadRoads(
        [&](std::unique_ptr<MapObject> object) {
          // Without a profile only the ferry test applies and `includeRestricted` has no effect.
          // An object that is turned down is freed when the callback returns, since the callback
          // owns it.
          if (profile ? !RoadSearchTakes(TExtendedRoadType(*object), *profile, includeFerries, includeRestricted)
                      : !includeFerries && IsFerry(object->FeatureInfo()))
            return true;
          // Only the address is kept, without ownership, so the database must outlive any use made
          // of the road's user data.
          object->SetUserData(static_cast<UserData>(reinterpret_cast<intptr_t>(db)));
          out.push_back(std::move(object));
          return true;
        },
        area, allocator);
  }
}

namespace {

// The rating of a road whose type word is `feature` (none: heading either
// way, no name) and whose name is `label`.
double RateRoad(const RoutePointInternal& point, const ContourView& road, const FeatureInfo* feature, const Text& label,
                const MString* name, TRoadDistanceRatingInfo* info) {
  // Reset first, so that a road with no qualifying segment leaves the defaults and not the result
  // of an earlier road.
  if (info) *info = TRoadDistanceRatingInfo();
  const bool hasHeading = point.HeadingVector.x != 0 || point.HeadingVector.y != 0;
  const double heading = hasHeading ? std::atan2(double(point.HeadingVector.y), double(point.HeadingVector.x)) : 0;
  // An empty name counts as no name. Otherwise it would differ from every label and add half the
  // distance to each named road beyond the heading-match distance.
  if (name && name->IsEmpty()) name = nullptr;
  LocationMatchParam match = point.LocationMatch;
  match.Normalize();
  const double headingDistance = match.PositionTolerance;
  const double tolerance = match.HeadingTolerance * KRadiansPerDegree;
  const double maxDistance = match.MaxRoadDistance;

  // The flags stay false when there is no type word or it is not a route's. Such a road is then
  // matched as two-way, with either heading accepted.
  bool oneWay = false;
  bool backwards = false;
  bool driveOnLeft = false;
  if (feature && feature->IsRoute()) {
    const uint32_t word = feature->RawValue();
    oneWay = word & FeatureInfo::KOneWay;
    backwards = word & FeatureInfo::KOneWayBackward;
    driveOnLeft = word & FeatureInfo::KDriveOnLeft;
  }
  const double px = point.Point.x;
  const double py = point.Point.y;

  double best = KLargest;
  double bestBonus = 0;
  const size_t n = road.Points();
  for (size_t i = 1; i < n; i++) {
    const OutlinePoint s = road.Point(i - 1);
    const OutlinePoint e = road.Point(i);
    const double dx = double(e.x) - s.x;
    const double dy = double(e.y) - s.y;
    // A segment without length has no direction, and atan2 would report it as running along +x. A
    // road whose points all coincide therefore gets no rating.
    if (dx == 0 && dy == 0) continue;
    double nearestX = 0;
    double nearestY = 0;
    const double d =
        std::sqrt(DistanceSquaredFromLineSegmentToPoint(s.x, s.y, e.x, e.y, px, py, &nearestX, &nearestY)) *
        KMetresPerMapUnit;
    if (d > maxDistance) continue;
    double bonus = 0;
    // The distance picks one of two rules, never both. Within the heading-match distance only the
    // heading counts: a match at 10 m rates 10 - 9.5 = 0.5 and beats a road 1 m away that runs the
    // wrong way. Beyond it only the name counts: at 40 m an equal name rates 20 and a different
    // one 60.
    if (d <= headingDistance) {
      if (hasHeading) {
        const double along = std::atan2(dy, dx);
        // Turned towards zero, so that the opposite direction also stays within -pi..pi, as
        // AbsoluteDifference needs: 0 becomes -pi, and -pi/2 becomes pi/2.
        const double against = along >= 0 ? along - KMatchHalfTurn : along + KMatchHalfTurn;
        const double alongDifference = AbsoluteDifference(along, heading);
        const double againstDifference = AbsoluteDifference(against, heading);
        const bool matches = oneWay ? (backwards ? againstDifference : alongDifference) <= tolerance
                                    : alongDifference <= tolerance || againstDifference <= tolerance;
        if (matches) bonus = -KHeadingBonus * d;
      }
    } else if (name && feature && !label.IsEmpty()) {
      bonus = name->Compare(label, StringMatchMethod::FoldCase) == 0 ? -KNameBonus * d : KNameBonus * d;
    }
    if (d + bonus < best) {
      best = d + bonus;
      bestBonus = bonus;
      if (info) {
        info->NearestPoint = PointFP(nearestX, nearestY);
        // The sign of the cross product of the segment and the vector to the point. For a segment
        // (10, 0) and a point 5 units higher in y it is 5 * 10 = 50, so the point is on the left.
        // A point exactly on the line gives 0 and counts as right.
        info->Left = (py - s.y) * dx - (px - s.x) * dy > 0;
        // On a one-way road the side does not matter, only the stored direction. On a two-way road
        // traffic on the left runs along the geometry where one drives on the left and against it
        // elsewhere. Without a type word the segment's own direction stands.
        const bool reversed = feature && (oneWay ? backwards : info->Left != driveOnLeft);
        const int64_t vx = int64_t(e.x) - s.x;
        const int64_t vy = int64_t(e.y) - s.y;
        info->Direction = reversed ? Point(static_cast<int32_t>(-vx), static_cast<int32_t>(-vy))
                                   : Point(static_cast<int32_t>(vx), static_cast<int32_t>(vy));
      }
    }
  }
  // Taken from the segment that won, so that a caller can get the plain distance back as rating
  // minus bonus, as GetNearestRoad does.
  if (info && best < KLargest) info->Bonus = bestBonus;
  return best;
}

}  // namespace

double RoadDistanceRating(const RoutePointInternal& point, const ContourView& road, const MapObject* object,
                          const MString* name, TRoadDistanceRatingInfo* info) {
  // Without an object there is neither type word nor label: a name changes nothing, and the
  // direction found is that of the geometry.
  if (!object) return RateRoad(point, road, nullptr, Text(), name, info);
  const FeatureInfo feature = object->FeatureInfo();
  return RateRoad(point, road, &feature, object->Label(), name, info);
}

double RoadDistanceRating(const RoutePointInternal& point, const ContourView& road, uint32_t word,
                          TRoadDistanceRatingInfo* info) {
  FeatureInfo feature;
  feature.SetField(FeatureInfo::Field::RawValue, word);
  return RateRoad(point, road, &feature, Text(), nullptr, info);
}

double LeastRoadDistanceRating(const RoutePointInternal& point, double metres) {
  const bool hasHeading = point.HeadingVector.x != 0 || point.HeadingVector.y != 0;
  // The heading bonus is the largest reduction there is: 20 m can rate as low as 20 - 19 = 1.
  // Without a heading the distance itself is the bound, which holds for ratings made without a
  // name.
  return hasHeading ? metres - KHeadingBonus * metres : metres;
}

bool StreetNameMatters(const RoutePointInternal& point, const std::vector<double>& ratings) {
  LocationMatchParam match = point.LocationMatch;
  match.Normalize();
  // Every segment's rating is at least 0. A rating at most half the
  // heading-match distance comes from a nearer segment, which no name
  // moves, and a farther one rates above it with any name. The margins
  // keep rounding on the safe side.
  const double fixedUpTo = 0.5 * match.PositionTolerance * (1 - 1e-9);
  const auto fixed = [fixedUpTo](double r) { return r <= fixedUpTo; };
  double worstOfBest = KLargest;
  size_t candidates = 0;
  for (const double r : ratings) {
    if (!(r < KLargest)) continue;
    candidates++;
    // The highest value the best rating can take whatever the name is: a fixed rating counts as it
    // is, any other as if its name differed.
    worstOfBest = std::min(worstOfBest, fixed(r) ? r : (1 + KNameBonus) * r * (1 + 1e-9));
  }
  // A single road in reach is the match whatever its rating.
  if (candidates < 2) return false;
  // Looks for a movable road that a matching name could bring level with that value. Beside a
  // fixed 8, a road rated 14 can fall to 7, so the name matters; one rated 18 falls only to 9.
  // When no rating is fixed, the lowest one passes this test by itself.
  for (const double r : ratings)
    if (r < KLargest && !fixed(r) && (1 - KNameBonus) * r * (1 - 1e-9) <= worstOfBest) return true;
  return false;
}

void GetNearestRoad(CMap& map, const std::string& locale, NearestRoadInfo& info, const RouteProfile& profile,
                    const PointFP& point, double heading, const LocationMatchParam& match) {
  info = NearestRoadInfo();
  LocationMatchParam normalized = match;
  normalized.Normalize();
  const CMapDataBase* main = map.Db();
  const std::shared_ptr<VeldspireCore::Projection> projection = main ? main->Projection() : nullptr;
  if (!projection) throw Result(KErrorNoProjection);

  // Distances are metres on the ground: the map's projection stretches
  // them, by latitude and direction, by its distortion at the point. The
  // roads are rated in a frame about the point scaled back to the ground.
  const PointFP distortion = projection->DistortionAtPoint(projection->Inverse(point));
  // A distortion that is not a positive finite number is replaced by 1, since it is divided by
  // below. The box grows with it: 50 m at a distortion of 2 reach 32 * 50 * 2 = 3200 map units.
  const double kx = std::isfinite(distortion.x) && distortion.x > 0 ? distortion.x : 1;
  const double ky = std::isfinite(distortion.y) && distortion.y > 0 ? distortion.y : 1;
  const double reachX = KMapUnitsPerMetre * normalized.MaxRoadDistance * kx;
  const double reachY = KMapUnitsPerMetre * normalized.MaxRoadDistance * ky;
  const Rect area(RectFP(point.x - reachX, point.y - reachY, point.x + reachX, point.y + reachY));
  const TProfileInternal compiled(profile, nullptr, nullptr);
  std::vector<CMapDataBase*> databases;
  const std::shared_ptr<CMapDataBaseArray> all = map.MapDataBaseArray();
  for (const std::shared_ptr<CMapDataBase>& db : *all) databases.push_back(db.get());
  std::vector<std::unique_ptr<MapObject>> roads;
  LoadData(databases, roads, area, &compiled, true, false, nullptr);

  RoutePointInternal routePoint;
  routePoint.Point = RoundedPoint(point);
  if (heading >= 0)
    routePoint.HeadingVector = projection->HeadingVector(point.x, point.y, CoordType::Map, heading, nullptr);
  routePoint.LocationMatch = normalized;
  const Point anchor = routePoint.Point;
  RoutePointInternal groundPoint = routePoint;
  // The heading is scaled like the roads, or the angles compared would belong to different frames.
  // With kx = 2 and ky = 1, (100, 100) becomes (50, 100), a turn from 45 to about 63 degrees.
  groundPoint.HeadingVector = RoundedPoint(PointFP(routePoint.HeadingVector.x / kx, routePoint.HeadingVector.y / ky));

  const MapObject* nearest = nullptr;
  double best = KLargest;
  double bestBonus = 0;
  Contour ground;
  for (const std::unique_ptr<MapObject>& road : roads) {
    if (road->Contours() == 0) continue;
    const ContourView line = road->ContourByIndex(0);
    ground.Clear();
    // Scaling about the anchor leaves the point itself in place, so its position serves both
    // frames. With the anchor at x = 1000 and kx = 2, a road point at 1400 moves to 1200: 200
    // units, or 6.25 m on the ground.
    for (size_t i = 0; i < line.Points(); i++) {
      const OutlinePoint q = line.Point(i);
      const Point scaled =
          RoundedPoint(PointFP(anchor.x + (double(q.x) - anchor.x) / kx, anchor.y + (double(q.y) - anchor.y) / ky));
      ground.AppendPoint(scaled.x, scaled.y, q.type);
    }
    TRoadDistanceRatingInfo rating;
    const double value = RoadDistanceRating(groundPoint, ground.ContourByIndex(0), road.get(), nullptr, &rating);
    // Also turns down roads without a qualifying segment, and ties, so the first of equal roads in
    // loading order stays. The fields of `info` below are written only for a new best.
    if (!(value < best)) continue;
    best = value;
    bestBonus = rating.Bonus;
    nearest = road.get();
    info.NearestPoint = RoundedPoint(PointFP(anchor.x + (rating.NearestPoint.x - anchor.x) * kx,
                                             anchor.y + (rating.NearestPoint.y - anchor.y) * ky));
    info.HeadingVector = PointFP(std::round(rating.Direction.x * kx), std::round(rating.Direction.y * ky));
    info.HeadingInDegrees = HeadingInDegrees(*projection, info.NearestPoint.x, info.NearestPoint.y,
                                             double(info.NearestPoint.x) + rating.Direction.x,
                                             double(info.NearestPoint.y) + rating.Direction.y, CoordType::Map);
    if (heading >= 0) {
      // Both vectors are in map units here. For a heading along +y and a road 5 units away at
      // greater x, the product is positive and the side is 2. A nearest point exactly on the
      // heading's line gives 0 and so side 1.
      const double cross = (info.NearestPoint.x - point.x) * routePoint.HeadingVector.y -
                           (info.NearestPoint.y - point.y) * routePoint.HeadingVector.x;
      info.Side = cross > 0 ? 2 : 1;
    }
  }
  if (!nearest) {
    info = NearestRoadInfo();
    throw Result(KErrorNotFound);
  }

  FeatureInfo word = nearest->FeatureInfo();
  info.Name = nearest->StringAttributeForLocale(Text(), locale.c_str());
  info.Ref = nearest->StringAttributeForLocale(Text(u"ref"), locale.c_str());
  // Takes the heading bonus out again: a road 8 m away with a matching heading rates 0.4 with a
  // bonus of -7.6, and 8 is reported.
  info.Distance = best - bestBonus;
  info.Path.AppendContour(nearest->ContourByIndex(0));
  // A road stored against its traffic is turned round and its bit cleared in the same step, so
  // that path and type word agree; doing only one would reverse the road for a reader of both. The
  // points are copied first because SetPoint overwrites the contour they come from.
  if (word.OneWayBackward()) {
    std::vector<OutlinePoint> points(info.Path.PointVector().rbegin(), info.Path.PointVector().rend());
    for (size_t i = 0; i < points.size(); i++) info.Path.SetPoint(i, points[i]);
    word.SetField(FeatureInfo::Field::RawValue, word.RawValue() & ~FeatureInfo::KOneWayBackward);
  }
  info.FeatureInfo = word;
}

double HeadingInDegrees(const Projection& projection, double x1, double y1, double x2, double y2, CoordType type) {
  if (type == CoordType::Degree) return AzimuthInDegrees(x1, y1, x2, y2);
  if (type != CoordType::Map) return 0;
  // Both ends go back to degrees first, because an angle measured on the map would carry the
  // projection's distortion.
  const PointFP a = projection.Inverse(PointFP(x1, y1));
  const PointFP b = projection.Inverse(PointFP(x2, y2));
  return AzimuthInDegrees(a.x, a.y, b.x, b.y);
}

}  // namespace VeldspireCore::Router
