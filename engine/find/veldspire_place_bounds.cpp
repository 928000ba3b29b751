// Place bounds: the area test of a place, the finder of objects in places
// and the search for the streets of a place.
#include "find/veldspire_place_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/veldspire_string.h"
#include "find/veldspire_address_relevance.h"
#include "find/veldspire_find.h"
#include "find/veldspire_find_param.h"
#include "find/veldspire_map_object_match.h"
#include "geometry/veldspire_clip.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_object.h"

namespace VeldspireCore {

namespace {

// A boundary outline with more points than this is replaced by its hull.
constexpr size_t KMostOutlinePoints = 512;
// Boundaries of at least this sub-type are those of settlements.
constexpr uint32_t KLeastBoundaryLevel = 6;
// Above every level: no boundary found yet.
constexpr uint32_t KNoBoundaryLevel = 100;
// Kinds with this threshold also have a multiplier of 1, so their weighted distance is the plain
// distance either way.
constexpr double KNeverFar = 1e9;

// Radii and threshold are in metres; the multiplier is a plain factor that Contains applies to
// distances strictly above the threshold.
struct TPlaceKind {
  double inner;
  double outer;
  double farThreshold;
  double farMultiplier;
};

// The far values rank small places behind large ones when they are not close. At 1500 m a type 31
// place weighs 1500 * 20 = 30000, while a type 36 place at 4000 m still weighs 4000 and comes
// first.
TPlaceKind KindOf(const MapObject& place) {
  const int32_t type = static_cast<int32_t>(place.GeoCodeType());
  switch (type) {
    case 25:
      return {50, place.Type() == MapObjectType::Point ? 16000.0 : 50.0, KNeverFar, 1};
    case 36:
      return {5000, 16000, 5000, 2};
    case 26:
    case 27:
    case 31:
    case 32:
      return {1000, 8000, 1000, 20};
    case 28:
    case 33:
    case 34:
      return {1000, 8000, 2000, 10};
    case 29:
      return {1000, 8000, 5000, 2};
    case 30:
      return {1000, 8000, 500, 50};
    default:
      if (type >= 37) return {10000, 16000, KNeverFar, 1};
      return {1000, 8000, KNeverFar, 1};
  }
}

// Rounds half away from zero into 64 bits, far from overflowing when the
// result is added to a 32-bit coordinate.
int64_t RoundedUnits(double value) {
  constexpr double KLimit = 4.0e18;
  // Written as a negated comparison so that NaN also ends here; llround then gets only values that
  // fit 64 bits.
  if (!(value < KLimit)) return static_cast<int64_t>(KLimit);
  if (!(value > -KLimit)) return -static_cast<int64_t>(KLimit);
  return std::llround(value);
}

// The sum is taken in 64 bits because two large 32-bit coordinates would overflow. The division
// truncates towards zero, so -3 and 0 give -1.
Point Middle(const Rect& box) {
  return Point(static_cast<int32_t>((int64_t(box.minX) + box.maxX) / 2),
               static_cast<int32_t>((int64_t(box.minY) + box.maxY) / 2));
}

// Apart from the prefix the keys must match whole: "name:de" passes, "old_name" does not.
bool IsNameKey(const MString& key) {
  return key.IsEmpty() || key.First(5) == Text(u"name:") || key == Text(u"int_name") || key == Text(u"alt_name");
}

}  // namespace

// Centre, scales and radii are first set from the place's own box. If a boundary polygon is then
// found, box, centre and search rectangles are replaced, but the scales and the radii in map units
// stay those of the first centre.
PlaceBounds::PlaceBounds(const MapObject& place, const std::vector<CMapDataBase*>* databases, MapObjectFinder* finder)
    : m_place(&place) {
  const TPlaceKind kind = KindOf(place);
  m_innerRadius = kind.inner;
  m_outerRadius = kind.outer;
  m_farThreshold = kind.farThreshold;
  m_farMultiplier = kind.farMultiplier;
  m_box = place.CBox();
  m_centre = Middle(m_box);

  const PointFP k = DistortionAtMapPoint(place, PointFP(m_centre.x, m_centre.y));
  // A metre is 32 * k map units. With k = 2, a radius of 50 m becomes 3200 units, and the scale
  // 1/64 turns 3200 units back into 50 m.
  m_xScale = 1 / (32 * k.x);
  m_yScale = 1 / (32 * k.y);
  m_innerX = RoundedUnits(m_innerRadius * 32 * k.x);
  m_innerY = RoundedUnits(m_innerRadius * 32 * k.y);
  m_outerX = RoundedUnits(m_outerRadius * 32 * k.x);
  m_outerY = RoundedUnits(m_outerRadius * 32 * k.y);
  // These rectangles are final when the constructor returns below without an outline.
  SetSearchBounds();

  // Owns the objects a database search returns. `best` may point into it, so it has to live until
  // the outline has been taken.
  std::vector<std::unique_ptr<MapObject>> found;
  const MapObject* best = &place;
  // FindBoundary uses the finder without a check when there are no databases, so one of the two
  // must be given.
  if ((databases || finder) && place.Type() == MapObjectType::Point && FeatureTypeIsCity(place.FeatureInfo().Type()))
    best = FindBoundary(databases, finder, found);
  if (best->Type() != MapObjectType::Polygon) return;

  m_outline = *best;
  if (best->PointCount() > KMostOutlinePoints) {
    // m_box is still the place's own box here, as it is replaced only further down. A box 64000
    // units wide and less high gives a detail of 2000.
    const Rect& own = m_box;
    const double detail = static_cast<double>(std::max(own.Width(), own.Height())) / 32;
    VeldspireCore::Outline hull = m_outline.ConcaveHull(detail, PolygonOrientation::None);
    // An empty hull is dropped and the full outline stays in use, however many points it has.
    if (!hull.IsEmpty()) m_outline = std::move(hull);
  }
  m_hasOutline = true;
  m_box = m_outline.CBox();
  m_centre = Middle(m_box);
  // This overwrites both rectangles about the new centre, so the outline's box must be combined in
  // afterwards.
  SetSearchBounds();
  m_searchBounds.Combine(m_box);
  m_outerSearchBounds.Combine(m_box);
}

void PlaceBounds::SetSearchBounds() {
  const int64_t x = m_centre.x;
  const int64_t y = m_centre.y;
  m_searchBounds = Rect::Clamped(x - m_innerX, y - m_innerY, x + m_innerX, y + m_innerY);
  m_outerSearchBounds = Rect::Clamped(x - m_outerX, y - m_outerY, x + m_outerX, y + m_outerY);
}

// The result points to the place, into `found` or to an object of the finder, so it is valid only
// as long as its owner.
const MapObject* PlaceBounds::FindBoundary(const std::vector<CMapDataBase*>* databases, MapObjectFinder* finder,
                                           std::vector<std::unique_ptr<MapObject>>& found) const {
  const Text label = m_place->Label();
  // A place without a name has no boundary to find by name.
  if (label.IsEmpty()) return m_place;
  // Growing by one gives the box of a point an area: (100, 200) becomes 100 to 101 by 200 to 201.
  const Rect lookup = Rect::Clamped(m_box.minX, m_box.minY, int64_t(m_box.maxX) + 1, int64_t(m_box.maxY) + 1);
  const MapObject* best = m_place;
  uint32_t bestLevel = KNoBoundaryLevel;
  if (databases) {
    FindParam param;
    param.Layers = String("boundary/minor");
    param.Attributes = String("$,name:*,int_name,alt_name");
    param.Condition = String("@=2 and @sub_type>=6");
    param.Text = label;
    param.StringMatchMethod = StringMatchMethod::Exact;
    param.TimeOut = 0.5;
    found = Find(*databases, param, ClipRegion(lookup), ClipRegion());
    for (const std::unique_ptr<MapObject>& object : found) {
      const VeldspireCore::FeatureInfo info = object->FeatureInfo();
      // With >= the first object found wins among equal sub-types, and sub-types of 100 or more
      // are never taken.
      if (info.IsRoute() || info.SubType() < KLeastBoundaryLevel || info.SubType() >= bestLevel) continue;
      best = object.get();
      bestLevel = info.SubType();
    }
    return best;
  }
  finder->FindObjects(lookup, [&](const MapObject* object) {
    const uint32_t level = object->FeatureInfo().SubType();
    // A higher level cannot win, so its attributes are not read. Returning true goes on with the
    // search, since a later object may have a lower level.
    if (level > bestLevel) return true;
    size_t position = 0;
    Text key;
    Text value;
    while (object->NextStringAttribute(position, key, value)) {
      if (value == label && IsNameKey(key)) {
        best = object;
        bestLevel = level;
        break;
      }
    }
    return true;
  });
  return best;
}

// With both scales 1/32, a point 48000 units east and 64000 north is 1500 m and 2000 m away, so
// the distance is 2500 m. At a threshold of 1000 and a multiplier of 20 it weighs 50000.
// Coordinates become doubles before subtracting, which avoids 32-bit overflow.
PlaceContainment PlaceBounds::Contains(const Point& point, bool useOutline) const {
  PlaceContainment result;
  const double dx = (double(point.x) - m_centre.x) * m_xScale;
  const double dy = (double(point.y) - m_centre.y) * m_yScale;
  result.distance = std::sqrt(dx * dx + dy * dy);
  result.weightedDistance = result.distance > m_farThreshold ? result.distance * m_farMultiplier : result.distance;
  result.inInnerRadius = result.distance <= m_innerRadius;
  result.inOuterRadius = result.distance <= m_outerRadius;
  // The box test spares most outside points the costlier outline test. A hit changes only the
  // flags; both distances still run from the centre.
  if (useOutline && m_hasOutline && m_box.Contains(point) && m_outline.Contains(point.x, point.y))
    result.inInnerRadius = result.inOuterRadius = result.inOutline = true;
  return result;
}

void MapObjectFinder::AddObject(std::unique_ptr<MapObject> object) {
  Rect box = object->CBox();
  if (box.maxX <= box.minX || box.maxY <= box.minY)
    box = Rect::Clamped(box.minX, box.minY, int64_t(box.maxX) + 1, int64_t(box.maxY) + 1);
  const PointFP centre = object->CenterOfGravity();
  // Clamping keeps the cast to 32 bits defined. Going through uint32_t stops a negative y from
  // spreading its sign into the upper half: y = -1 fills only the lower 32 bits.
  const auto rounded = [](double v) {
    return static_cast<uint32_t>(static_cast<int32_t>(
        std::clamp<double>(std::round(v), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
  };
  object->SetUserData(static_cast<UserData>((uint64_t(rounded(centre.x)) << 32) | rounded(centre.y)));
  const int min[2] = {box.minX, box.minY};
  const int max[2] = {box.maxX, box.maxY};
  // The tree keeps bare pointers while m_objects owns the objects. Growth of the vector moves the
  // owners, not the objects, so the pointers stay valid.
  m_tree.Insert(min, max, object.get());
  m_objects.push_back(std::move(object));
}

// Gives a meaningful point only for objects whose user data holds the packed form written by
// AddObject; other user data would be read as coordinates all the same.
Point MapObjectFinder::ReferencePoint(const MapObject& object) noexcept {
  const uint64_t data = static_cast<uint64_t>(object.UserData());
  return Point(static_cast<int32_t>(static_cast<uint32_t>(data >> 32)),
               static_cast<int32_t>(static_cast<uint32_t>(data)));
}

void MapObjectFinder::FindObjects(const Rect& rect, const Callback& callback) const {
  const int min[2] = {rect.minX, rect.minY};
  const int max[2] = {rect.maxX, rect.maxY};
  m_tree.Search(min, max, [&callback](const MapObject* object) { return callback(object); });
}

// The rectangle search only picks candidates by box; the reference point decides. `place` is
// merely passed on to the callback, so the caller must give the bounds that belong to it.
void MapObjectFinder::FindObjectsInPlace(const MapObject& place, const PlaceBounds& bounds,
                                         const PlaceCallback& callback) const {
  FindObjects(bounds.SearchBounds(), [&](const MapObject* object) {
    if (!bounds.Contains(ReferencePoint(*object), true).inInnerRadius) return true;
    return callback(object, &place);
  });
}

bool StreetIsInPlace(const PlaceBounds& bounds, const MapObject& street) {
  const Rect box = street.CBox();
  // A place without an outline has a box without area (its point): its
  // inner search rectangle stands for it.
  if (!box.Intersects(bounds.HasOutline() ? bounds.Box() : bounds.SearchBounds())) return false;
  // One point stands for the whole street, so a long street that crosses the place but has its
  // box's middle outside is left out.
  return bounds.Contains(Middle(box), true).inInnerRadius;
}

void FindPlacesNearObject(const MapObject& object, const CRTree<const PlaceBounds*>& places,
                          const std::function<void(const MapObject* object, const MapObject* place)>& callback,
                          int maxCount) {
  // Also keeps a negative count from turning into a huge size_t in the comparison below.
  if (maxCount <= 0) return;
  const Point point = MapObjectFinder::ReferencePoint(object);
  const int min[2] = {point.x, point.y};
  // The search box is one unit wide, except at the largest coordinate, where adding 1 would
  // overflow.
  const int max[2] = {point.x == std::numeric_limits<int32_t>::max() ? point.x : point.x + 1,
                      point.y == std::numeric_limits<int32_t>::max() ? point.y : point.y + 1};
  struct TNear {
    double weightedDistance;
    const PlaceBounds* bounds;
  };
  std::vector<TNear> near;
  places.Search(min, max, [&](const PlaceBounds* bounds) {
    // The outline is ignored here, so a place whose outline holds the point is still reported when
    // the point lies between its two radii.
    const PlaceContainment c = bounds->Contains(point, false);
    if (!c.inOuterRadius || c.inInnerRadius) return true;
    // After the places of equal distance found before.
    const auto at = std::upper_bound(near.begin(), near.end(), c.weightedDistance,
                                     [](double d, const TNear& n) { return d < n.weightedDistance; });
    // The list stays sorted and drops its farthest entry when too long. With maxCount 2, weights
    // of 3000, 1000 and 2000 leave 1000 and 2000.
    near.insert(at, TNear{c.weightedDistance, bounds});
    if (near.size() > static_cast<size_t>(maxCount)) near.pop_back();
    return true;
  });
  for (const TNear& n : near) callback(&object, &n.bounds->Place());
}

// Each layer is searched in the place's rectangle, and each street must then pass the name test
// and StreetIsInPlace before the callback gets it.
void FindStreetsNearPlace(const std::vector<CMapDataBase*>& databases,
                          const std::function<bool(std::unique_ptr<MapObject>)>& callback, const MapObject& place,
                          StringMatchMethod method, const MString& text, const ClipRegion& clip) {
  const PlaceBounds bounds(place, &databases, nullptr);
  Rect area = bounds.SearchBounds();
  if (!clip.IsEmpty()) area.Intersection(clip.Rect());
  if (area.IsEmpty()) return;

  const bool fuzzy = method.AnyAreSet(StringMatchMethodFlag::Fuzzy);
  const MatchTypeQuery query(text, nullptr);
  // A named street or path (not a motorway (0) or its link (1): houses
  // stand on footways and cycleways too) whose name matches. The name
  // before the place's outline: few roads of a place match it, and the
  // outline test costs more than grading a name.
  const auto namedStreet = [&query, &text, fuzzy](const MapObject& object) {
    const FeatureType type = object.FeatureInfo().Type();
    if (type <= 1 || !(FeatureTypeIsRoad(type) || FeatureTypeIsPath(type)) || object.Label().IsEmpty()) return false;
    if (text.IsEmpty()) return true;
    const int32_t grade = query.Grade(object);
    // Grade 0 is no match; grade 2 counts only when the method is fuzzy, and other grades always
    // count.
    return grade != 0 && (grade != 2 || fuzzy);
  };
  LayerDataParam request;
  request.clipRegion = ClipRegion(area);
  request.purpose = KPurposeFind;
  // Databases that can test a record before reading its geometry read only
  // the streets kept; the test is repeated below for those that cannot.
  request.headerTest = namedStreet;
  // The request is shared by all searches and only its layer changes, while each layer gets a
  // context of its own. A search that fails skips just that layer.
  for (CMapDataBase* database : databases) {
    const size_t layers = database->Layers();
    for (size_t layer = 0; layer < layers; layer++) {
      if (!database->LayerMayContainRoutableObjects(layer)) continue;
      request.layer = *database->LayerName(layer);
      std::unique_ptr<CMapDataContext> context = database->NewContext();
      if (!context->Search(request)) continue;
      while (std::unique_ptr<MapObject> object = context->Next()) {
        if (!namedStreet(*object) || !StreetIsInPlace(bounds, *object)) continue;
        // Leaves the whole function, so the remaining layers and databases are not searched
        // either.
        if (!callback(std::move(object))) return;
      }
    }
  }
}

}  // namespace VeldspireCore
