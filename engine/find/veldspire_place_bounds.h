// Place bounds: whether a street or a building belongs to a named place
// (a city, a village, a post-code area) that the map gives as a point or as
// a boundary polygon. PlaceBounds turns one place into an area test: a
// centre, an inner and an outer radius by the kind of place, the boundary
// outline found by name when there is one, and the search rectangles made
// from them. MapObjectFinder indexes objects already found, so that those
// in a place can be looked up; StreetIsInPlace and FindStreetsNearPlace
// test streets against a place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string_match_method.h"
#include "geometry/veldspire_outline.h"
#include "mapdata/veldspire_rtree.h"

namespace VeldspireCore {

class ClipRegion;
class CMapDataBase;
class MapObject;
class MapObjectFinder;
class MString;

// Where a point lies relative to a place.
struct PlaceContainment {
  // Metres from the place's centre.
  double distance = 0;
  // The distance times the place's far multiplier when it exceeds the far
  // threshold.
  double weightedDistance = 0;
  bool inInnerRadius = false;
  bool inOuterRadius = false;
  // Within the boundary outline (which puts the point within both radii).
  bool inOutline = false;
};

class PlaceBounds {
 public:
  // The bounds of the place (which must outlive them). Radii by the place's
  // address-part type: a post code 50 m inside and 50 m outside (16 km when
  // it is a point), a city and larger 10/16 km, a town 5/16 km, anything
  // smaller 1/8 km. A point settlement looks for its boundary (a
  // "boundary/minor" polygon of sub-type 6 or more with its name; the
  // lowest sub-type wins) in the databases when given, else among the
  // finder's objects; a polygon place is its own outline. An outline of
  // more than 512 points is replaced by its concave hull at the detail of
  // the place's own box (its larger side / 32). Scales come from the
  // place's projection at the centre (scale 1 without one); rectangles are
  // computed in 64 bits and clamped to the 32-bit range.
  PlaceBounds(const MapObject& place, const std::vector<CMapDataBase*>* databases, MapObjectFinder* finder);

  // The area within the inner radius of the centre, grown to hold the
  // outline's box when there is an outline.
  const Rect& SearchBounds() const noexcept { return m_searchBounds; }
  // The same for the outer radius.
  const Rect& OuterSearchBounds() const noexcept { return m_outerSearchBounds; }
  // Distances from the centre; with `useOutline`, a point inside the
  // outline counts as inside both radii.
  PlaceContainment Contains(const Point& point, bool useOutline) const;
  // Whether the rectangle overlaps the place's box with positive area.
  bool Intersects(const Rect& rect) const noexcept { return m_box.Intersects(rect); }

  const MapObject& Place() const noexcept { return *m_place; }
  double InnerRadius() const noexcept { return m_innerRadius; }
  double OuterRadius() const noexcept { return m_outerRadius; }
  const Point& Centre() const noexcept { return m_centre; }
  // The outline's box when there is an outline, else the place's.
  const Rect& Box() const noexcept { return m_box; }
  bool HasOutline() const noexcept { return m_hasOutline; }
  const VeldspireCore::Outline& Outline() const noexcept { return m_outline; }
  // Metres per map unit in x and y at the centre.
  double XScale() const noexcept { return m_xScale; }
  double YScale() const noexcept { return m_yScale; }

 private:
  // Looks for the boundary of a point settlement; the place itself when
  // none is found. `found` keeps the objects a database search returned.
  const MapObject* FindBoundary(const std::vector<CMapDataBase*>* databases, MapObjectFinder* finder,
                                std::vector<std::unique_ptr<MapObject>>& found) const;
  // The search rectangles about the centre.
  void SetSearchBounds();

  const MapObject* m_place;
  Rect m_searchBounds;
  Rect m_outerSearchBounds;
  double m_innerRadius = 0;
  double m_outerRadius = 0;
  Point m_centre;
  Rect m_box;
  VeldspireCore::Outline m_outline;
  bool m_hasOutline = false;
  double m_xScale = 1.0 / 32;
  double m_yScale = 1.0 / 32;
  // Radii in map units in x and y.
  int64_t m_innerX = 0;
  int64_t m_innerY = 0;
  int64_t m_outerX = 0;
  int64_t m_outerY = 0;
  double m_farThreshold = 1e9;
  double m_farMultiplier = 1;
};

// A spatial index over objects that the caller found and hands over. Each
// object's user data is set to its reference point, its centre of gravity
// rounded to whole map units: x in the upper 32 bits, y in the lower.
class MapObjectFinder {
 public:
  using Callback = std::function<bool(const MapObject*)>;
  using PlaceCallback = std::function<bool(const MapObject* found, const MapObject* place)>;

  MapObjectFinder() = default;
  MapObjectFinder(const MapObjectFinder&) = delete;
  MapObjectFinder& operator=(const MapObjectFinder&) = delete;

  // Takes the object over and indexes it under its box (grown by 1 in x
  // and y when it has no area).
  void AddObject(std::unique_ptr<MapObject> object);
  // Calls back with every object whose box meets the rectangle (edges
  // included) until the callback returns false.
  void FindObjects(const Rect& rect, const Callback& callback) const;
  // Calls back with every object in the bounds' search rectangle whose
  // reference point lies within the inner radius of the place (or inside
  // its outline) until the callback returns false.
  void FindObjectsInPlace(const MapObject& place, const PlaceBounds& bounds, const PlaceCallback& callback) const;
  // The objects in the order added.
  const std::vector<std::unique_ptr<MapObject>>& ObjectArray() const noexcept { return m_objects; }

  // The reference point kept in an object's user data.
  static Point ReferencePoint(const MapObject& object) noexcept;

 private:
  CRTree<const MapObject*> m_tree;
  std::vector<std::unique_ptr<MapObject>> m_objects;
};

// Whether the street lies in the place: its box must overlap the place's
// outline box, or for a place without an outline the inner search
// rectangle, with positive area, and the middle of its box must lie within
// the inner radius or inside the outline.
bool StreetIsInPlace(const PlaceBounds& bounds, const MapObject& street);

// Calls back, nearest first by weighted distance, for at most `maxCount`
// places of the tree (searched at the object's reference point) whose
// outer radius holds that point but whose inner radius does not.
void FindPlacesNearObject(const MapObject& object, const CRTree<const PlaceBounds*>& places,
                          const std::function<void(const MapObject* object, const MapObject* place)>& callback,
                          int maxCount);

// Hands the callback the named roads (not motorways or their links) and
// paths of the databases' layers that may hold roads, in the place's inner
// search rectangle (cut to the clip region's rectangle when it is not
// empty), that lie in the place and, when the text is not empty, whose
// names match it (not fuzzily unless the method is fuzzy). The callback
// takes each object over; false ends the search.
void FindStreetsNearPlace(const std::vector<CMapDataBase*>& databases,
                          const std::function<bool(std::unique_ptr<MapObject>)>& callback, const MapObject& place,
                          StringMatchMethod method, const MString& text, const ClipRegion& clip);

}  // namespace VeldspireCore
