// Matching points to roads: loading the routable roads of several databases
// for a profile, rating how well a road matches a route point (distance,
// heading, name), finding the road nearest to a point, and the compass
// heading between two points. Every router's point matching and the
// framework's nearest-road query use these.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "mapdata/veldspire_stack_allocator.h"

namespace VeldspireCore {

class CMap;
class CMapDataBase;
class ContourView;
class LocationMatchParam;
class MapObject;
class MString;
class NearestRoadInfo;
class Projection;
class RouteProfile;
class RoutePointInternal;
enum class CoordType : int32_t;

namespace Router {

class TExtendedRoadType;
class TProfileInternal;

// Appends to `out` the routable roads of every database, in order, that lie
// in the area, each with the address of its database in its user data.
// With a profile, roads the profile forbids are left out and, unless
// `includeRestricted`, so are roads closed to the profile's vehicle by an
// access bit (27 to 31) that the profile does not override for the road's
// route type. Unless `includeFerries`, ferries (type 14 or 15) are left
// out. Failures of the databases pass on; the objects appended before stay.
void LoadData(const std::vector<CMapDataBase*>& databases, std::vector<std::unique_ptr<MapObject>>& out,
              const Rect& area, const TProfileInternal* profile, bool includeFerries, bool includeRestricted,
              std::shared_ptr<MapDataStackAllocator> allocator);

// Whether the road is closed to the profile's vehicle (a private road, for
// example), as LoadData judges it without `includeRestricted`.
bool ClosedToProfile(const TExtendedRoadType& road, const TProfileInternal& profile);
bool ClosedToProfile(const MapObject& road, const TProfileInternal& profile);
// Whether LoadData with `profile` takes a road of this type: not of a type
// the profile forbids, nor closed to it unless `includeRestricted`, nor a
// ferry unless `includeFerries`.
bool RoadSearchTakes(const TExtendedRoadType& road, const TProfileInternal& profile, bool includeFerries,
                     bool includeRestricted);

// Whether a road of `rating` (RoadDistanceRating), closed or not to the
// profile, matches a route point better than the best so far: a lower
// rating, or an equal one unless the best is open and this road closed.
// So a point where an open and a closed road meet (a junction, or roads
// drawn one over the other) is on the open road, whichever the databases
// give first: whether a leg may use the closed roads there must not depend
// on the order in which the roads are read.
inline bool BetterRoadMatch(double rating, bool closed, double bestRating, bool bestClosed) noexcept {
  return rating < bestRating || (rating == bestRating && (!closed || bestClosed));
}

// What RoadDistanceRating found on the best segment of a road.
class TRoadDistanceRatingInfo {
 public:
  // Map units; the largest double when no segment qualified.
  PointFP NearestPoint{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  // The segment's vector, turned into the direction in which traffic
  // moves on the point's side of the road, truncated to integers.
  Point Direction;
  // Metres: 0 or negative for a match of heading or name, positive for a
  // name that differs.
  double Bonus = 0;
  // The point lies to the left of the segment as digitised.
  bool Left = false;
};

// How well the road matches the route point: for each segment within the
// point's largest road distance, its distance in metres plus a bonus: 0.95
// of the distance off for a segment within the heading-match distance
// whose direction (either way on a two-way road, the permitted way on a
// one-way road) is within the heading tolerance; beyond the heading-match
// distance, half the distance off when `name` equals the object's label
// ignoring case, half the distance on when it differs. The lowest sum (the
// first of equal ones) is returned and described in `info`; the largest
// double when no segment qualifies. `object`, `name` and `info` may be null.
double RoadDistanceRating(const RoutePointInternal& point, const ContourView& road, const MapObject* object,
                          const MString* name, TRoadDistanceRatingInfo* info);
// The same for a road known by its type word alone, rated without a name.
double RoadDistanceRating(const RoutePointInternal& point, const ContourView& road, uint32_t word,
                          TRoadDistanceRatingInfo* info);

// The least rating a road `metres` from the point can have: its distance
// less the heading bonus, when the point has a heading.
double LeastRoadDistanceRating(const RoutePointInternal& point, double metres);

// Whether a street name could change which of several roads matches the
// point best, given their ratings without a name (RoadDistanceRating with
// a null name; the largest double for roads that do not qualify). A name
// moves a road's rating only on segments beyond the heading-match distance,
// and by at most half of their distance either way: when every road that
// could come level with the best is rated on nearer segments alone, the
// best roads are the same whatever the name, and a caller need not look
// the name up.
bool StreetNameMatters(const RoutePointInternal& point, const std::vector<double>& ratings);

// Fills `info` with the road nearest to the point (map units) that the
// profile may use (ferries included, roads closed to its vehicle not),
// within the largest road distance of `match`, with its name and reference
// in the locale. With a heading (degrees, 0 or more) roads running that
// way are preferred and the side is set. KErrorNotFound, with `info` reset,
// when no road is in range; KErrorNoProjection when the map's main
// database has no projection. Failures of the databases pass on.
void GetNearestRoad(CMap& map, const std::string& locale, NearestRoadInfo& info, const RouteProfile& profile,
                    const PointFP& point, double heading, const LocationMatchParam& match);

// The azimuth on the WGS84 ellipsoid from the first point to the second, in
// degrees clockwise from north (-180 to 180), for points in degrees
// (CoordType::Degree) or map units (CoordType::Map, converted through the
// projection); 0 for any other coordinate type.
double HeadingInDegrees(const Projection& projection, double x1, double y1, double x2, double y2, CoordType type);

}  // namespace Router
}  // namespace VeldspireCore
