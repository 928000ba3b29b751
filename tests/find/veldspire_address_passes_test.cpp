// The gathering passes of the address helper over objects laid out around
// the point (0, 0): the target's own data, the polygons holding the point,
// the roads and address points near the target, the places within reach,
// and the final tidying.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "find/veldspire_address_helper.h"
#include "mapdata/veldspire_address.h"
#include "support/veldspire_address_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A county boundary polygon (administrative level 6).
FeatureInfo County() { return FeatureOf("bou", 6); }

// The labelled address that GetAddress gathers for the target, starting
// from `address`.
std::string Gather(const AddressScene& scene, const MapObject& target, bool full, Address address = Address(),
                   TAddressHelper::TState* state = nullptr) {
  // The address was passed by value, so the helper fills this function's copy. A caller's preset
  // address stays as it was and can be used for another run.
  TAddressHelper helper(&scene.Objects(), &target, address, nullptr, nullptr);
  // True selects the full mode, false the object mode.
  helper.GetAddress(full);
  // Copied out because the helper, and its state with it, ends with this function.
  if (state) *state = helper.State();
  return address.ToStringWithLabels().CreateUtf8String();
}

// With no objects in the scene, what appears can come from the target alone. The object mode uses
// its name and address attributes. The full mode leaves the shop, the village and the lake with
// nothing, and the park with its name and post code but without street and city.
TEST(AddressPassesTest, TargetAloneWithoutObjects) {
  const struct {
    const char* title;
    // A function, so that each target is built inside the loop and released at the end of its
    // case.
    std::function<std::unique_ptr<MapObject>()> target;
    const char* objectMode;
    const char* fullMode;
  } cases[] = {
      {"a park gives its name and its address attributes",
       [] {
         // The third argument is half the side in metres, so this park measures 100 m by 100 m.
         return AddressSquare(0, 0, 50, FeatureOf("par"),
                              "Town Park|addr:street=Mill Lane|addr:city=Ely|addr:postcode=CB7 4AA");
       },
       "feature=Town Park, street=Mill Lane, locality=Ely, postcode=CB7 4AA", "feature=Town Park, postcode=CB7 4AA"},
      {"a shop gives its name and number, not as its own item",
       [] { return AddressPoint(0, 0, FeatureOf("sho"), "Corner Shop|addr:housenumber=3|addr:street=Fore Hill"); },
       "building=Corner Shop, 3, street=Fore Hill", ""},
      {"a village's own name is its locality and, as a suburb, its sub-locality",
       [] { return AddressPoint(0, 0, FeatureOf("vil"), "Littleport|addr:postcode=CB6 1AA"); },
       "sub-locality=Littleport, locality=Littleport, postcode=CB6 1AA", ""},
      {"a lake is a feature beside its street",
       [] { return AddressSquare(0, 0, 50, FeatureOf("wat"), "Roswell Pits|addr:street=Roswell View"); },
       "feature=Roswell Pits, street=Roswell View", ""},
  };
  const AddressScene none;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Held in a variable because both modes run on the same object, each with an empty address of
    // its own.
    const std::unique_ptr<MapObject> target = c.target();
    EXPECT_EQ(Gather(none, *target, false), c.objectMode);
    EXPECT_EQ(Gather(none, *target, true), c.fullMode);
  }

  // Without a target nothing happens.
  Address address;
  // Set beforehand so that the check can tell "nothing happened" from "the address was cleared";
  // both modes must leave it in place.
  address.Building = String("12");
  TAddressHelper helper(&none.Objects(), nullptr, address, nullptr, nullptr);
  helper.GetAddress(false);
  helper.GetAddress(true);
  EXPECT_EQ(address.ToStringWithLabels().CreateUtf8String(), "building=12");
}

// A polygon holds the point when its tagged distance is 0 whole metres, which lets in a polygon
// whose edge passes just beside the point.
TEST(AddressPassesTest, PolygonsHoldingThePoint) {
  // Has no text, so it adds no part of its own and the results come from the scene.
  const auto position = AddressPoint(0, 0, FeatureOf("pos"), "", "_position");

  // An edge 0.4 m from the point is at 0 whole metres: the polygon holds
  // the point; an edge 1.1 m away does not.
  AddressScene near;
  // The near edge lies at 1000.40625 - 1000 = 0.40625 m, which is exactly 13 map units; 13 / 32
  // truncates to 0.
  near.Add(AddressSquare(1000.40625, 0, 1000, County(), "Cambridgeshire"));
  // Confirms that the scene has tagged the object with the distance this case is built on, before
  // the address is looked at.
  EXPECT_EQ(AddressObjectInfo(*near.Objects()[0]).distance, 0);
  EXPECT_EQ(Gather(near, *position, true), "sub-admin-area=Cambridgeshire");
  AddressScene far;
  // Here the edge is at 1.1 m, which truncates to 1, and the polygon no longer counts as holding
  // the point.
  far.Add(AddressSquare(1001.1, 0, 1000, County(), "Cambridgeshire"));
  EXPECT_EQ(Gather(far, *position, true), "");

  // A building inside a building adds nothing; a polygon's post code is
  // not used; an unnamed polygon is passed over.
  AddressScene scene;
  // The squares share one centre and grow tenfold from 30 m to 300,000 m of half side, so each
  // holds the point and the order from small to large is plain.
  scene.Add(AddressSquare(0, 0, 30, FeatureOf("bui"), "Old Hall|addr:housenumber=1"));
  // Its post code must be missing from the expected text although its name is used.
  scene.Add(AddressSquare(0, 0, 300, FeatureOf("par"), "Jubilee Gardens|pco=CB7 4AA"));
  // Smaller than the named county below. It has to be skipped without claiming the part, or
  // "Cambridgeshire" would be shut out.
  scene.Add(AddressSquare(0, 0, 3000, County(), ""));
  scene.Add(AddressSquare(0, 0, 30000, County(), "Cambridgeshire"));
  scene.Add(AddressSquare(0, 0, 300000, FeatureOf("bou", 4), "England"));
  // Lies inside "Old Hall" and has no text of its own, so a building part in the result could come
  // only from the outer building.
  const auto building = AddressSquare(0, 0, 10, FeatureOf("bui"), "");
  EXPECT_EQ(Gather(scene, *building, false),
            "feature=Jubilee Gardens, sub-admin-area=Cambridgeshire, admin-area=England");
  // A park target takes no park around it, only what is larger.
  const auto park = AddressSquare(0, 0, 100, FeatureOf("par"), "Cherry Orchard");
  EXPECT_EQ(Gather(scene, *park, true), "feature=Cherry Orchard, sub-admin-area=Cambridgeshire, admin-area=England");
}

// Covers which targets look for roads and address points at all, how far they look, and which
// candidate then wins.
TEST(AddressPassesTest, RoadsAndAddressPoints) {
  // Roads along the x axis at the given y (metres).
  auto road = [](double y, const char* attributes, uint32_t bridgeOrTunnel = FeatureInfo::KPlainRoute) {
    // The line runs along the axis from -100 to 100, so its distance from the point is simply y.
    // Route type 10 is the one worded as a residential road when it has no name.
    return AddressObject(MapObjectType::Line, {{PointFP(-100, y), PointFP(100, y)}}, RoadOf(10, bridgeOrTunnel),
                         attributes, "road");
  };
  const struct {
    const char* title;
    // Fills an empty scene. The order of the calls is the order of loading.
    std::function<void(AddressScene&)> scene;
    std::function<std::unique_ptr<MapObject>()> target;
    const char* expected;
  } cases[] = {
      {"a named road target gets no road pass",
       [&](AddressScene& s) {
         // This road and the address point below are well within reach, so their absence from the
         // result shows that the pass was not run.
         s.Add(road(1, "High Street"));
         s.Add(AddressPoint(0, 10, FeatureOf("add"), "|addr:housenumber=7|addr:postcode=CB7 4AA", "address"));
       },
       [&] { return road(0, "Mill Lane"); }, "street=Mill Lane"},
      {"an unnamed road target is named after a labelled road within 50 map units",
       [&](AddressScene& s) {
         // At 16 map units this is the nearest road, but a tunnel does not lend its name to the
         // target.
         s.Add(road(0.5, "Tunnel Road", FeatureInfo::KTunnel));
         // At 24 map units it is next, yet it has a translated name and no label, so the search
         // goes on.
         s.Add(road(0.75, "|name:fr=Rue Haute"));
         // At 32 map units this is the first labelled plain road, and it lies within the limit of
         // 50.
         s.Add(road(1, "High Street"));
         // Gives its post code but not its number, since a road target has no building part.
         s.Add(AddressPoint(0, 10, FeatureOf("add"), "|addr:housenumber=7|addr:postcode=CB7 4AA", "address"));
       },
       [&] { return road(0, ""); }, "street=High Street, postcode=CB7 4AA"},
      {"a labelled road further away names the nearest road after it",
       [&](AddressScene& s) {
         // 20 m are 640 map units, far over the limit of 50, so this name can serve only as the
         // "near" part of a description.
         s.Add(road(20, "High Street"));
         s.Add(road(2, "|name:fr=Rue Haute"));
         // The nearest road decides the wording. Being nameless and residential, it gives
         // "[unnamed residential road]", to which the labelled road is added.
         s.Add(road(1, ""));
       },
       [&] { return road(0, ""); }, "street=[unnamed residential road] near High Street"},
      {"an unnamed secondary road target gets no road pass", [&](AddressScene& s) { s.Add(road(1, "High Street")); },
       [&] {
         return AddressObject(MapObjectType::Line, {{PointFP(-100, 0), PointFP(100, 0)}}, RoadOf(6), "", "road");
       },
       ""},
      {"objects over 100 m away take no part",
       [&](AddressScene& s) {
         // Just over the limit of 100 m, as is the address point at 120 m. The shop is left with
         // its own name.
         s.Add(road(101, "High Street"));
         s.Add(AddressPoint(0, 120, FeatureOf("add"), "|addr:housenumber=7|addr:postcode=CB7 4AA", "address"));
       },
       [&] { return AddressPoint(0, 0, FeatureOf("sho"), "Corner Shop"); }, "building=Corner Shop"},
      {"the address point on the building polygon wins whatever the tag distances",
       [&](AddressScene& s) {
         // Spans x from -100 to 10 and so holds the target at 0 as well as the address point at
         // -90, but not the one at 11.
         s.Add(AddressObject(MapObjectType::Polygon,
                             {{PointFP(-100, -10), PointFP(10, -10), PointFP(10, 10), PointFP(-100, 10)}},
                             FeatureOf("bui"), "|addr:housenumber=12"));
         // Much the nearer of the two address points, but 1 m outside the polygon, so it must
         // lose.
         s.Add(AddressPoint(11, 0, FeatureOf("add"),
                            "|addr:housenumber=14|addr:street=Station Road|addr:postcode=CB7 9ZZ", "address"));
         s.Add(AddressPoint(-90, 0, FeatureOf("add"),
                            "|addr:housenumber=12|addr:street=Mill Lane|addr:postcode=CB7 4AA", "address"));
       },
       [&] { return AddressPoint(0, 0, FeatureOf("sho"), "Corner Shop"); },
       "building=Corner Shop, 12, street=Mill Lane, postcode=CB7 4AA"},
      {"without a building polygon the nearest address point wins",
       [&](AddressScene& s) {
         // The same two points without the polygon: now 11 m beats 90 m. The shop's own number 3
         // stays, and the address point adds just the street and the post code.
         s.Add(AddressPoint(11, 0, FeatureOf("add"),
                            "|addr:housenumber=14|addr:street=Station Road|addr:postcode=CB7 9ZZ", "address"));
         s.Add(AddressPoint(-90, 0, FeatureOf("add"),
                            "|addr:housenumber=12|addr:street=Mill Lane|addr:postcode=CB7 4AA", "address"));
       },
       [&] { return AddressPoint(0, 0, FeatureOf("sho"), "Corner Shop|addr:housenumber=3"); },
       "building=Corner Shop, 3, street=Station Road, postcode=CB7 9ZZ"},
      {"a park of 500 m has a road pass", [&](AddressScene& s) { s.Add(road(60, "Mill Lane")); },
       [&] {
         // The sides are 500 m and the road at 60 m runs through the park. Together with the next
         // case this brackets the size up to which a park gets a road pass.
         return AddressObject(MapObjectType::Polygon,
                              {{PointFP(-250, -250), PointFP(250, -250), PointFP(250, 250), PointFP(-250, 250)}},
                              FeatureOf("par"), "Town Park", "land", MercatorProjection());
       },
       "feature=Town Park, street=Mill Lane"},
      {"a park of 2 km has none", [&](AddressScene& s) { s.Add(road(60, "Mill Lane")); },
       [&] {
         // The same road and the same park name with sides of 2 km, so the size alone makes the
         // difference.
         return AddressObject(
             MapObjectType::Polygon,
             {{PointFP(-1000, -1000), PointFP(1000, -1000), PointFP(1000, 1000), PointFP(-1000, 1000)}},
             FeatureOf("par"), "Town Park", "land", MercatorProjection());
       },
       "feature=Town Park"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    AddressScene scene;
    c.scene(scene);
    // The target is a temporary that lives until the end of this statement, long enough for the
    // helper, which is gone once Gather returns.
    EXPECT_EQ(Gather(scene, *c.target(), false), c.expected);
  }
}

// Point places compete with a distance reduced by an allowance for their kind: 250 m for a
// village, 1,500 m for a town and 3,000 m for a city. An area competes at its real distance.
TEST(AddressPassesTest, PlacesWithinReach) {
  struct TPlace {
    const char* code;
    const char* name;
    // In metres. The places have one coordinate at 0, so the other is the distance of a point from
    // the target.
    double x;
    double y = 0;
    bool area = false;  // a square of side 200 m whose near edge lies at x
  };
  // With the allowances, a village at 1,000 m counts as 750. A town at 2,000 m counts as 500 and
  // wins; at 4,000 m it counts as 2,500 and loses. The reach is tested on the reduced value too,
  // with 13,000 inside and 15,100 outside.
  const struct {
    const char* title;
    // The kind of target limits the offers: a village is offered towns and cities, a town is
    // offered cities, and a city or an island nothing.
    const char* target;
    std::vector<TPlace> places;
    const char* expected;
  } cases[] = {
      {"a village point at 3,100 m competes as 2,850 and beats a hamlet at 2,900 m",
       "pos",
       {{"ham", "Chettisham", 0, 2900}, {"vil", "Fordham", 3100}},
       "locality=Fordham"},
      {"a village area competes at its own distance",
       "pos",
       {{"ham", "Chettisham", 0, 2800}, {"vil", "Fordham", 2900, 0, true}},
       "locality=Chettisham"},
      {"a city point at 16,000 m competes as 13,000 and counts",
       "pos",
       {{"cit", "Cambridge", 16000}},
       "locality=Cambridge"},
      {"a town point at 16,600 m competes as 15,100 and does not", "pos", {{"tow", "Soham", 16600}}, ""},
      {"the city beats the town out of reach",
       "pos",
       {{"tow", "Soham", 16600}, {"cit", "Cambridge", 0, 16000}},
       "locality=Cambridge"},
      {"a suburb at 800 m beside a village at 600 m is not offered",
       "pos",
       {{"sub", "Newtown", 800}, {"vil", "Stuntney", 0, 600}},
       "locality=Stuntney"},
      {"a suburb nearer than the village is offered",
       "pos",
       {{"sub", "Newtown", 300}, {"vil", "Stuntney", 0, 600}},
       "sub-locality=Newtown, locality=Stuntney"},
      {"a town nearer than the village is offered instead",
       "pos",
       {{"vil", "Stuntney", 1000}, {"tow", "Soham", 0, 2000}},
       "locality=Soham"},
      {"a village nearer than the town is offered instead",
       "pos",
       {{"vil", "Stuntney", 1000}, {"tow", "Soham", 0, 4000}},
       "locality=Stuntney"},
      {"a village target is offered only towns and cities",
       "vil",
       {{"sub", "Newtown", 300}, {"ham", "Chettisham", 500}, {"vil", "Stuntney", 200}, {"tow", "Soham", 0, 5000}},
       "locality=Soham"},
      {"a village target with no town or city near",
       "vil",
       {{"sub", "Newtown", 300}, {"ham", "Chettisham", 500}, {"vil", "Stuntney", 200}},
       ""},
      {"a town target is offered cities", "tow", {{"cit", "Cambridge", 10000}}, "locality=Cambridge"},
      {"a city target is offered nothing", "cit", {{"tow", "Soham", 2000}}, ""},
      {"an island target is offered nothing", "isl", {{"tow", "Soham", 2000}}, ""},
      {"an unnamed place is passed over", "pos", {{"tow", "", 1000}, {"tow", "Soham", 0, 2000}}, "locality=Soham"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    AddressScene scene;
    // An area is centred 100 m beyond x with a half side of 100 m, which puts its near edge at x:
    // for 2,900 the centre is at 3,000.
    for (const TPlace& p : c.places) {
      const std::string label = p.name;
      if (p.area)
        scene.Add(AddressSquare(p.x + 100, p.y, 100, FeatureOf(p.code), label.c_str()));
      else
        scene.Add(AddressPoint(p.x, p.y, FeatureOf(p.code), label.c_str()));
    }
    // Nameless, so that a locality in the result must come from the places and not from the
    // target.
    const auto target = AddressPoint(0, 0, FeatureOf(c.target), "");
    EXPECT_EQ(Gather(scene, *target, true), c.expected);
  }

  // A lone hamlet ends in the locality with rank 1.
  AddressScene hamlet;
  // The nearest thing to a locality in this scene, and it is taken with the same rank that a
  // village gets.
  hamlet.Add(AddressPoint(1000, 0, FeatureOf("ham"), "Chettisham"));
  const auto position = AddressPoint(0, 0, FeatureOf("pos"), "", "_position");
  TAddressHelper::TState state;
  // This call also fills the state that is read in the next check, so the two must stay in this
  // order.
  EXPECT_EQ(Gather(hamlet, *position, true, Address(), &state), "locality=Chettisham");
  EXPECT_EQ(state.localityRank, 1);

  // In the object mode a town target keeps its own name as the locality
  // whatever city it is offered.
  AddressScene city;
  // Counts as 7,000 m and is within reach. The nameless town target above takes such a city, so
  // here it is the town's own name that keeps it out.
  city.Add(AddressPoint(10000, 0, FeatureOf("cit"), "Cambridge"));
  const auto town = AddressPoint(0, 0, FeatureOf("tow"), "Soham");
  EXPECT_EQ(Gather(city, *town, false), "locality=Soham");

  // A locality already known in the full mode stops the place pass.
  Address known;
  // Without this the same scene gives "Chettisham", as checked above.
  known.Locality = String("Ely");
  EXPECT_EQ(Gather(hamlet, *position, true, known), "locality=Ely");

  // Places outside the smallest administrative area holding the point are
  // passed over: the nearer town lies south of the county.
  AddressScene county;
  // The southern edge is at y = -1000, so the county holds the point and the town at 8,000 but not
  // the one at -3,000.
  county.Add(
      AddressObject(MapObjectType::Polygon,
                    {{PointFP(-20000, -1000), PointFP(20000, -1000), PointFP(20000, 20000), PointFP(-20000, 20000)}},
                    County(), "Cambridgeshire"));
  // Holds both towns. If the larger area were used as the limit, the nearer town would be let in.
  county.Add(
      AddressObject(MapObjectType::Polygon,
                    {{PointFP(-90000, -90000), PointFP(90000, -90000), PointFP(90000, 90000), PointFP(-90000, 90000)}},
                    FeatureOf("bou", 4), "England"));
  // By distance alone this town would win, 1,500 against 6,500 after the allowance.
  county.Add(AddressPoint(0, -3000, FeatureOf("tow"), "Mildenhall"));
  county.Add(AddressPoint(0, 8000, FeatureOf("tow"), "Soham"));
  EXPECT_EQ(Gather(county, *position, true), "locality=Soham, sub-admin-area=Cambridgeshire, admin-area=England");
}

// The scene is empty and the targets are nameless, so a part missing at the end was removed by the
// tidying.
TEST(AddressPassesTest, FinalClearing) {
  const struct {
    const char* target;
    const char* expected;
  } cases[] = {
      // A road has no building, and no feature beside its street.
      {"primary", "street=Mill Lane"},
      // A feature keeps itself beside the street.
      {"par", "feature=Mill Pond, street=Mill Lane"},
      // A building keeps its building part and drops the feature.
      {"bui", "building=12, street=Mill Lane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Built anew for each case with building, feature and street filled, a mixture from which each
    // kind of target keeps a different selection.
    Address address;
    address.Building = String("12");
    address.Feature = String("Mill Pond");
    address.Street = String("Mill Lane");
    const auto target = AddressPoint(0, 0, FeatureOf(c.target), "");
    EXPECT_EQ(Gather(AddressScene(), *target, true, address), c.expected);
  }
}

}  // namespace
