// Place bounds: radii and weighting by the kind of place, boundaries found
// by name, hulls of large outlines, containment, streets in places, the
// object finder and the streets near a place.
#include "find/veldspire_place_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_string.h"
#include "geometry/veldspire_clip.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

using Objects = std::vector<std::unique_ptr<MapObject>>;

// A polygon of `count` points on a circle of `radius` metres about (x, y)
// metres, every other point pulled in by `notch` metres.
std::unique_ptr<CBasicMapObject> Ring(double x, double y, double radius, int count, double notch, FeatureInfo info,
                                      const char* attributes, const char* layer) {
  // The square supplies only the feature info, attributes and layer. Its size does not matter, as
  // its contour is replaced below.
  auto object = AddressSquare(x, y, 1, info, attributes, layer);
  Contour& contour = object->ContourVector()[0];
  contour = Contour();
  // Has to follow the assignment above, which replaces the whole contour and with it the closed
  // state.
  contour.SetClosed(true);
  for (int i = 0; i < count; i++) {
    const double angle = 2 * M_PI * i / count;
    // With radius 3000 and notch 200 the points lie at 3000 m and 2800 m in turn, which gives an
    // outline with many dents for the hull to smooth.
    const double r = i % 2 ? radius - notch : radius;
    // Map units are 1/32 metre here, so 3000 m along x becomes 96000.
    contour.AppendPoint(OutlinePoint(static_cast<int32_t>(std::lround((x + r * std::cos(angle)) * 32)),
                                     static_cast<int32_t>(std::lround((y + r * std::sin(angle)) * 32))));
  }
  return object;
}

// A street from (x0, y0) to (x1, y1) metres.
std::unique_ptr<CBasicMapObject> Street(double x0, double y0, double x1, double y1, const char* name = "High Street",
                                        FeatureInfo info = RoadOf(10)) {
  // The name goes in as the attribute text. An empty one makes a street without a label, which the
  // street search is expected to skip.
  return AddressObject(MapObjectType::Line, {{PointFP(x0, y0), PointFP(x1, y1)}}, info, name, "road");
}

// Rounds to the nearest unit: -900 m becomes -28800.
Point Metres(double x, double y) {
  return Point(static_cast<int32_t>(std::lround(x * 32)), static_cast<int32_t>(std::lround(y * 32)));
}

// The lower corner has to come first, since the corners are not sorted here.
Rect MetresRect(double x0, double y0, double x1, double y1) {
  const Point a = Metres(x0, y0);
  const Point b = Metres(x1, y1);
  return Rect(a.x, a.y, b.x, b.y);
}

// An in-memory map holding copies of the objects.
std::unique_ptr<CMemoryMapDataBase> MapOf(const Objects& objects) {
  auto db = std::make_unique<CMemoryMapDataBase>();
  db->InsertMapObjects(objects, false);
  return db;
}

std::vector<std::string> PlaceLabels(const Objects& objects) {
  std::vector<std::string> labels;
  for (const auto& object : objects) labels.push_back(object->Label().CreateUtf8String());
  return labels;
}

}  // namespace

// The places lie at the origin and are asked about a point on the x axis. Beyond a distance that
// depends on the kind of place, the weighted distance is a multiple of the real one: 3,000 m from
// a village count as 30,000, 6,000 m from a town as 12,000. This is separate from the inner
// radius: 600 m from a locality are within its 1,000 m and still count as 30,000.
TEST(PlaceBounds, RadiiAndWeightingByKindOfPlace) {
  struct Case {
    const char* name;
    std::unique_ptr<CBasicMapObject> place;
    double inner;
    double outer;
    double at;  // metres from the centre along x
    double weighted;
    // A distance equal to the radius is inside: the post-code area has 50 m for both radii and
    // holds the point at 50 m.
    bool inInner;
    bool inOuter;
  };
  Case cases[] = {
      {"post-code point", AddressPoint(0, 0, FeatureOf("pco"), "|pco=EX1", "postcode"), 50, 16000, 60, 60, false, true},
      {"post-code area", AddressSquare(0, 0, 20, FeatureOf("pco"), "|pco=EX1", "postcode"), 50, 50, 50, 50, true, true},
      {"village at 1,500 m", AddressPoint(0, 0, FeatureOf("vil"), "Upton"), 1000, 8000, 1500, 1500, false, true},
      {"village at 3,000 m", AddressPoint(0, 0, FeatureOf("vil"), "Upton"), 1000, 8000, 3000, 30000, false, true},
      {"town at 6,000 m", AddressPoint(0, 0, FeatureOf("tow"), "Crediton"), 5000, 16000, 6000, 12000, false, true},
      {"city at 12,000 m", AddressPoint(0, 0, FeatureOf("cit"), "Exeter"), 10000, 16000, 12000, 12000, false, true},
      {"hamlet at 1,001 m", AddressPoint(0, 0, FeatureOf("ham"), "Nomansland"), 1000, 8000, 1001, 20020, false, true},
      {"locality at 600 m", AddressPoint(0, 0, FeatureOf("loc"), "The Moors"), 1000, 8000, 600, 30000, true, true},
      {"district at 5,001 m", AddressPoint(0, 0, FeatureOf("dst"), "Heavitree"), 1000, 8000, 5001, 10002, false, true},
      {"island, never weighted", AddressPoint(0, 0, FeatureOf("isl"), "Lundy"), 1000, 8000, 9000, 9000, false, false},
  };
  for (Case& c : cases) {
    // Without databases and finder no boundary is looked up, so the radii and the place's own
    // shape decide everything.
    const PlaceBounds bounds(*c.place, nullptr, nullptr);
    EXPECT_EQ(bounds.InnerRadius(), c.inner) << c.name;
    EXPECT_EQ(bounds.OuterRadius(), c.outer) << c.name;
    EXPECT_EQ(bounds.XScale(), 1.0 / 32) << c.name;  // no projection: scale 1
    // The false turns the outline test off, which is why inOutline is expected to be false in each
    // case, the post-code area included.
    const PlaceContainment at = bounds.Contains(Metres(c.at, 0), false);
    EXPECT_DOUBLE_EQ(at.distance, c.at) << c.name;
    EXPECT_DOUBLE_EQ(at.weightedDistance, c.weighted) << c.name;
    EXPECT_EQ(at.inInnerRadius, c.inInner) << c.name;
    EXPECT_EQ(at.inOuterRadius, c.inOuter) << c.name;
    EXPECT_FALSE(at.inOutline) << c.name;
    const Rect inner = bounds.SearchBounds();
    // The rectangle reaches one radius from the centre, in map units: 1,000 m give 32000. The
    // post-code area's own box reaches only 20 m and does not widen its 50 m.
    EXPECT_EQ(inner.maxX - bounds.Centre().x, std::lround(c.inner * 32)) << c.name;
    EXPECT_EQ(bounds.OuterSearchBounds().maxY - bounds.Centre().y, std::lround(c.outer * 32)) << c.name;
  }
}

TEST(PlaceBounds, ScalesByTheProjectionAndClampsNearThePole) {
  const std::shared_ptr<Projection> mercator = MercatorProjection();
  const PointFP at60 = mercator->Project(PointFP(3, 60));
  auto village = MakeObject(MapObjectType::Point, {{OutlinePoint(Point(at60.x, at60.y))}}, "Upton", FeatureOf("vil"),
                            "place", 1, mercator);
  const PlaceBounds bounds(*village, nullptr, nullptr);
  // A ground metre is about two projected metres at 60 degrees north.
  EXPECT_NEAR(bounds.XScale() * 64, 1, 0.01);
  // 1,000 m of inner radius times 2 for the latitude times 32 units per metre give 64000. The
  // tolerance of 700 is about one percent.
  EXPECT_NEAR(double(bounds.SearchBounds().maxX - bounds.Centre().x), 64000, 700);

  // 16 km about a city near the pole reach beyond the 32-bit range: the
  // rectangle stops at its ends instead of wrapping.
  const PointFP pole = mercator->Project(PointFP(0, 89.99));
  // The city's own position has to fit into 32 bits, both for its conversion to a Point and so
  // that the limit met below is reached by the radius alone.
  ASSERT_LT(pole.y, double(std::numeric_limits<int32_t>::max()));
  auto city = MakeObject(MapObjectType::Point, {{OutlinePoint(Point(0, pole.y))}}, "Nord", FeatureOf("cit"), "place", 1,
                         mercator);
  const PlaceBounds polar(*city, nullptr, nullptr);
  EXPECT_EQ(polar.OuterSearchBounds().maxY, std::numeric_limits<int32_t>::max());
  // The other edges are checked for sign or size, which a wrapped sum would get wrong: the centre
  // is at x = 0, so the left edge must be negative and the right one positive.
  EXPECT_LT(polar.OuterSearchBounds().minY, -1000000000);
  EXPECT_LT(polar.OuterSearchBounds().minX, 0);
  EXPECT_GT(polar.OuterSearchBounds().maxX, 0);
  EXPECT_TRUE(polar.SearchBounds().Contains(polar.Centre()));
}

TEST(PlaceBounds, FindsTheBoundaryByName) {
  Objects objects;
  // The boundaries differ in half-side and sub-type, so the box found tells which one was taken.
  // The database search is expected to take sub-type 6: it is lower than 8, 4 is passed over, and
  // 7 has another name.
  objects.push_back(AddressSquare(0, 0, 4000, FeatureOf("bou", 8), "Exeter", "boundary/minor"));
  // Lies 100 m east of the city's point, so that a centre taken from the boundary can be told from
  // one left at the city.
  objects.push_back(AddressSquare(100, 0, 3000, FeatureOf("bou", 6), "Exeter|name:en=Exeter", "boundary/minor"));
  objects.push_back(AddressSquare(0, 0, 2000, FeatureOf("bou", 4), "Exeter", "boundary/minor"));
  objects.push_back(AddressSquare(0, 0, 1000, FeatureOf("bou", 7), "Exmouth", "boundary/minor"));
  const auto db = MapOf(objects);
  // Holds plain pointers. The map stays owned by db, which has to live as long as the lookups.
  const std::vector<CMapDataBase*> databases{db.get()};

  auto city = AddressPoint(0, 0, FeatureOf("cit"), "Exeter");
  const PlaceBounds bounds(*city, &databases, nullptr);
  ASSERT_TRUE(bounds.HasOutline());
  // The centre at 100 m less and plus the half-side of 3,000 m gives -2900 and 3100 along x.
  EXPECT_EQ(bounds.Box(), MetresRect(-2900, -3000, 3100, 3000));
  EXPECT_EQ(bounds.Centre(), Metres(100, 0));
  // The search rectangles hold the box and the radii about the new centre.
  EXPECT_EQ(bounds.SearchBounds(), MetresRect(-9900, -10000, 10100, 10000));
  // Inside the outline counts as within the radii however far it is.
  const PlaceContainment corner = bounds.Contains(Metres(3000, 2900), true);
  EXPECT_TRUE(corner.inOutline && corner.inInnerRadius && corner.inOuterRadius);
  // The same point as above, so the difference comes only from the flag that asks for the outline
  // test.
  EXPECT_FALSE(bounds.Contains(Metres(3000, 2900), false).inOutline);

  // A place that is not a settlement, or no databases: no lookup.
  auto island = AddressPoint(0, 0, FeatureOf("isl"), "Exeter");
  EXPECT_FALSE(PlaceBounds(*island, &databases, nullptr).HasOutline());
  EXPECT_FALSE(PlaceBounds(*city, nullptr, nullptr).HasOutline());

  // Through a finder: the last of the lowest levels with the name.
  MapObjectFinder finder;
  for (const auto& object : objects) {
    Result result;
    // The finder takes ownership of what it is given, so it gets copies and the list keeps its
    // objects.
    finder.AddObject(object->Copy(result));
  }
  // The same city without databases, so the outline can come only from the finder.
  const PlaceBounds found(*city, nullptr, &finder);
  ASSERT_TRUE(found.HasOutline());
  // The sub-type 4 boundary: the finder takes any level.
  EXPECT_EQ(found.Box(), MetresRect(-2000, -2000, 2000, 2000));
}

TEST(PlaceBounds, ReplacesLargeOutlinesByTheirHull) {
  // A town drawn as a notched polygon of 600 points: its hull at the
  // detail of its box's larger side / 32.
  auto town = Ring(0, 0, 3000, 600, 200, FeatureOf("tow"), "Crediton", "place");
  const PlaceBounds bounds(*town, nullptr, nullptr);
  ASSERT_TRUE(bounds.HasOutline());
  // The ring is 6,000 m wide, or 192000 units, which makes the detail for the hull 6000 units.
  const Rect box = town->CBox();
  const Outline hull =
      Outline(*town).ConcaveHull(double(std::max(box.Width(), box.Height())) / 32, PolygonOrientation::None);
  // Makes sure that the hull really drops points. If it kept all 600, the comparisons below could
  // not tell it from the outline as drawn.
  ASSERT_LT(hull.PointCount(), 600u);
  EXPECT_EQ(bounds.Outline().PointCount(), hull.PointCount());
  EXPECT_TRUE(bounds.Outline() == hull);

  // A city point whose boundary has 600 points keeps them all: the
  // detail is that of the point's box, 0.
  Objects objects;
  // The same ring as the town above, so only the way it reaches the place differs: here it is
  // found as a boundary and is not the place's own shape.
  objects.push_back(Ring(0, 0, 3000, 600, 200, FeatureOf("bou", 8), "Exeter", "boundary/minor"));
  const auto db = MapOf(objects);
  const std::vector<CMapDataBase*> databases{db.get()};
  auto city = AddressPoint(0, 0, FeatureOf("cit"), "Exeter");
  const PlaceBounds withBoundary(*city, &databases, nullptr);
  ASSERT_TRUE(withBoundary.HasOutline());
  EXPECT_EQ(withBoundary.Outline().PointCount(), 600u);

  // 512 points are kept.
  auto small = Ring(0, 0, 3000, 512, 200, FeatureOf("tow"), "Crediton", "place");
  // Together with the 600 points above this brackets the limit: an outline of 512 points stays as
  // it is, one of 600 is replaced.
  EXPECT_EQ(PlaceBounds(*small, nullptr, nullptr).Outline().PointCount(), 512u);
}

// The same kind of place is tried as a point, where the 1,000 m inner radius decides, and as a
// square of 3,000 m half-side, where the outline does.
TEST(PlaceBounds, StreetIsInPlace) {
  auto village = AddressPoint(0, 0, FeatureOf("vil"), "Upton");
  auto square = AddressSquare(0, 0, 3000, FeatureOf("vil"), "Upton");
  struct Case {
    const char* name;
    // Plain pointers, because several cases share a place. The two places are declared before the
    // table and outlive it.
    const MapObject* place;
    std::unique_ptr<CBasicMapObject> street;
    bool in;
  };
  // The slanting street's box has its middle at (800, 400), about 894 m from the village, and is
  // in. The middle at (1200, 500) is 1,300 m away and is out. For the square the middle at (2500,
  // 2500) is about 3,536 m from the centre, far beyond the inner radius, but inside the outline.
  Case cases[] = {
      // The village's point lies outside the street's box, whose middle is
      // 500 m away: in the village.
      {"500 m from a village point", village.get(), Street(-200, 500, 200, 500), true},
      {"around the village point", village.get(), Street(-200, -100, 200, 100), true},
      {"800 m, slanting", village.get(), Street(700, 300, 900, 500), true},
      {"1,200 m from a village point", village.get(), Street(1100, 500, 1300, 500), false},
      {"box outside the inner rectangle", village.get(), Street(1050, 0, 1100, 0), false},
      {"inside the outline, 2.5 km from the centre", square.get(), Street(2400, 2400, 2600, 2600), true},
      {"outside the outline", square.get(), Street(3100, 0, 3200, 0), false},
  };
  for (Case& c : cases) {
    const PlaceBounds bounds(*c.place, nullptr, nullptr);
    EXPECT_EQ(StreetIsInPlace(bounds, *c.street), c.in) << c.name;
  }
}

TEST(MapObjectFinder, IndexesReferencePointsAndFindsObjectsInPlaces) {
  MapObjectFinder finder;
  // Given in map units, unlike the metres of the objects below, so its place among them is
  // practically the origin.
  finder.AddObject(MakeObject(MapObjectType::Point, {{{10, -3}}}, "A", FeatureOf("bui")));
  finder.AddObject(AddressPoint(500, 0, FeatureOf("bui"), "B"));
  finder.AddObject(AddressPoint(1500, 0, FeatureOf("bui"), "C"));
  finder.AddObject(AddressSquare(-900, 0, 50, FeatureOf("bui"), "D"));
  ASSERT_EQ(finder.ObjectArray().size(), 4u);
  EXPECT_EQ(MapObjectFinder::ReferencePoint(*finder.ObjectArray()[0]), Point(10, -3));
  // For a polygon the reference point is the middle of the square and not one of its corners.
  EXPECT_EQ(MapObjectFinder::ReferencePoint(*finder.ObjectArray()[3]), Metres(-900, 0));

  // A point has a box of one unit: found at its own position.
  std::vector<std::string> found;
  // The rectangle has no extent, so this also checks that its edges count as inside.
  finder.FindObjects(Rect(10, -3, 10, -3), [&](const MapObject* object) {
    found.push_back(object->Label().CreateUtf8String());
    return true;
  });
  EXPECT_EQ(found, (std::vector<std::string>{"A"}));

  auto village = AddressPoint(0, 0, FeatureOf("vil"), "Upton");
  const PlaceBounds bounds(*village, nullptr, nullptr);
  found.clear();
  // The village has no outline, so its 1,000 m inner radius decides: B at 500 m and D at 900 m are
  // in, C at 1,500 m is out.
  finder.FindObjectsInPlace(*village, bounds, [&](const MapObject* object, const MapObject* place) {
    EXPECT_EQ(place, village.get());
    found.push_back(object->Label().CreateUtf8String());
    return true;
  });
  // Sorted because the order in which the finder reports objects is not part of what is tested.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"A", "B", "D"}));

  // False ends the search.
  size_t calls = 0;
  // The first call compares 1 with 5 and returns false, so the search must end there although
  // three objects match.
  finder.FindObjectsInPlace(*village, bounds, [&](const MapObject*, const MapObject*) { return ++calls > 5; });
  EXPECT_EQ(calls, 1u);
}

TEST(MapObjectFinder, FindsNearbyPlacesNearestFirst) {
  // Five villages whose outer radius holds the building but whose inner
  // radius does not, and one that holds it within its inner radius.
  Objects places;
  // Listed out of order, so that the expected result shows sorting and not the order of insertion.
  // The village at 300 m is nearest but is left out, as its inner radius already holds the house.
  for (double x : {5000.0, -2500.0, 4000.0, 1500.0, 7000.0, 300.0})
    places.push_back(AddressPoint(x, 0, FeatureOf("vil"), "V"));
  // The tree stores plain pointers to these. Held through unique pointers, the bounds stay at
  // their addresses when the vector grows.
  std::vector<std::unique_ptr<PlaceBounds>> bounds;
  CRTree<const PlaceBounds*> tree;
  for (const auto& place : places) {
    bounds.push_back(std::make_unique<PlaceBounds>(*place, nullptr, nullptr));
    // The tree is keyed by the outer rectangles, so a search at the house meets the places whose
    // outer radius may reach it.
    const Rect& r = bounds.back()->OuterSearchBounds();
    const int min[2] = {r.minX, r.minY};
    const int max[2] = {r.maxX, r.maxY};
    tree.Insert(min, max, bounds.back().get());
  }
  MapObjectFinder finder;
  // The finder is used here only to own the house. The reference below is valid as long as the
  // finder lives.
  finder.AddObject(AddressPoint(0, 0, FeatureOf("bui"), "House"));
  const MapObject& house = *finder.ObjectArray()[0];

  std::vector<double> found;
  FindPlacesNearObject(
      house, tree,
      [&](const MapObject* object, const MapObject* place) {
        EXPECT_EQ(object, &house);
        // Turns the centre back into metres, so each village is known by the x it was made with.
        found.push_back(place->CenterOfGravity().x / 32);
      },
      2);
  // Weighted: 1,500 m stays 1,500, 2,500 m becomes 25,000.
  EXPECT_EQ(found, (std::vector<double>{1500, -2500}));
}

// The streets differ in type, name and distance, and each case lists which of them are handed
// over. The village is a point, so only streets near its 1,000 m inner radius can be found.
TEST(FindStreetsNearPlace, HandsOverTheNamedStreetsOfThePlace) {
  Objects objects;
  objects.push_back(Street(-300, 100, 300, 100, "High Street"));
  objects.push_back(Street(-300, 200, 300, 200, "High Street", RoadOf(0)));  // motorway
  objects.push_back(Street(-300, 250, 300, 250, "High Street", RoadOf(1)));  // motorway link
  objects.push_back(Street(-300, 300, 300, 300, ""));
  objects.push_back(Street(-300, 400, 300, 400, "Mill Lane"));
  // Two letters are swapped, so a search for High Street gets it only with fuzzy matching.
  objects.push_back(Street(-300, 500, 300, 500, "Hihg Street"));
  objects.push_back(Street(-300, 600, 300, 600, "Church Path", RoadOf(18)));  // a path
  // Has the right name but lies 5,000 m away, so no case may find it, not even the one whose clip
  // rectangle covers it.
  objects.push_back(Street(5000, 0, 5300, 0, "High Street"));
  const auto db = MapOf(objects);
  const std::vector<CMapDataBase*> databases{db.get()};
  auto village = AddressPoint(0, 0, FeatureOf("vil"), "Upton");

  struct Case {
    const char* name;
    const char* text;
    StringMatchMethod method;
    ClipRegion clip;
    std::vector<std::string> found;
  };
  // Four streets are labelled High Street, but the search by name expects one: the two motorway
  // types and the distant street drop out. The first clip keeps y from 350 to 450 and so only Mill
  // Lane at 400. The second covers the distant street but does not meet the village's area, so
  // nothing is left.
  const Case cases[] = {
      {"every named street",
       "",
       StringMatchMethod::Loose,
       ClipRegion(),
       {"High Street", "Mill Lane", "Hihg Street", "Church Path"}},
      {"by name", "High Street", StringMatchMethod::Loose, ClipRegion(), {"High Street"}},
      {"a path by name", "Church Path", StringMatchMethod::Loose, ClipRegion(), {"Church Path"}},
      {"fuzzy", "High Street", StringMatchMethod::Fuzzy, ClipRegion(), {"High Street", "Hihg Street"}},
      {"clip cuts the area", "", StringMatchMethod::Loose, ClipRegion(MetresRect(-500, 350, 500, 450)), {"Mill Lane"}},
      {"clip misses the area", "", StringMatchMethod::Loose, ClipRegion(MetresRect(4000, 0, 6000, 100)), {}},
  };
  for (const Case& c : cases) {
    Objects found;
    FindStreetsNearPlace(
        databases,
        [&](std::unique_ptr<MapObject> street) {
          // The street is handed over with its ownership, so it has to be moved into the list to
          // outlive the call.
          found.push_back(std::move(street));
          return true;
        },
        *village, c.method, String(c.text), c.clip);
    // Compares the order too, which is that of insertion into the map.
    EXPECT_EQ(PlaceLabels(found), c.found) << c.name;
  }

  // False ends the search.
  size_t calls = 0;
  // The callback returns false at its first call, so one street is handed over although four would
  // match.
  FindStreetsNearPlace(
      databases, [&](std::unique_ptr<MapObject>) { return ++calls > 5; }, *village, StringMatchMethod::Loose, String(),
      ClipRegion());
  EXPECT_EQ(calls, 1u);
}
