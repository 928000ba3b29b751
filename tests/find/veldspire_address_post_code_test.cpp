// The address helper's post-code data, post-code objects, building
// addresses and quick address.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "find/veldspire_address_helper.h"
#include "framework/veldspire_engine.h"
#include "mapdata/veldspire_address.h"
#include "support/veldspire_address_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The engine's case words title-case country names.
const CEngine& Engine() {
  // Built at the first call and kept until the program ends, so the pointers to its case words
  // that the helpers receive remain valid in each test.
  static const CEngine engine;
  return engine;
}

std::string Labelled(const Address& address) { return address.ToStringWithLabels().CreateUtf8String(); }

// Calls the step that spreads a post-code object's data over the address. "_a1" goes to the admin
// area, "_a2" to the sub-admin area, "_c" to the country by name and "_p" to the locality.
TEST(AddressPostCodeTest, FullPostCodeData) {
  // The rule for "GB" depends on the case of the letters, as the row with "gb" shows, while the
  // country name is found for either spelling.
  const struct {
    const char* title;
    const char* attributes;
    const char* subLocality;
    const char* locality;
    // The rank of the locality given beside it. "Ely" with rank 1 moves down to the sub-locality
    // when "_p" takes its place, but "Cambridge" with rank 2 is simply replaced.
    int32_t localityRank;
    const char* expected;
  } cases[] = {
      {"\"GB\" with \"_a2\" ending \" County\" loses the suffix and ignores \"_p\"",
       "|_c=GB|_p=Trumpington|_a1=England|_a2=Cambridgeshire County", "", "Cambridge", 2,
       "locality=Cambridge, sub-admin-area=Cambridgeshire, admin-area=England, country=Great Britain"},
      {"\"gb\" keeps the suffix and takes \"_p\", the locality moving to the sub-locality",
       "|_c=gb|_p=Trumpington|_a2=Cambridgeshire County", "", "Ely", 1,
       "sub-locality=Ely, locality=Trumpington, sub-admin-area=Cambridgeshire County, country=Great Britain"},
      {"other codes keep the suffix", "|_c=IE|_a2=Cork County", "", "", 5,
       "sub-admin-area=Cork County, country=Ireland"},
      {"locality rank 2 is replaced by \"_p\" without moving to the sub-locality", "|_c=FR|_p=Trumpington", "",
       "Cambridge", 2, "locality=Trumpington, country=France"},
      {"a \"_p\" equal to the locality moves nothing", "|_p=Ely", "", "Ely", 1, "locality=Ely"},
      {"a sub-locality already set stays", "|_p=Littleport", "Newtown", "Ely", 1,
       "sub-locality=Newtown, locality=Littleport"},
      {"country names are title-cased with the case words", "|_c=im", "", "", 5, "country=Isle of Man"},
      {"small words stay small inside the name", "|_c=BA", "", "", 5, "country=Bosnia and Herzegovina"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto object = AddressPoint(0, 0, FeatureOf("pco"), c.attributes, "postcode");
    Address address;
    // An empty text leaves the part unset, which is what lets a displaced locality move in.
    address.SubLocality = String(c.subLocality);
    address.Locality = String(c.locality);
    // Neither objects nor a target are needed, because the post-code object is handed over in the
    // call.
    TAddressHelper helper(nullptr, nullptr, address, nullptr, &Engine().CaseWords());
    helper.UseFullPostCodeData(address, *object, c.localityRank);
    EXPECT_EQ(Labelled(address), c.expected);
    // The rank is an argument of the call. The helper's own rank must remain at its starting value
    // even when the locality was replaced.
    EXPECT_EQ(helper.State().localityRank, TAddressHelper::TState().localityRank);
  }

  // Parts already set are kept.
  const auto object = AddressPoint(0, 0, FeatureOf("pco"), "|_c=GB|_a1=England|_a2=Devon County", "postcode");
  Address address;
  // The three presets contradict the object's "Devon County", "England" and "GB", so a part that
  // was overwritten would show at once.
  address.SubAdminArea = String("Powys");
  address.AdminArea = String("Wales");
  address.Country = String("United Kingdom");
  TAddressHelper helper(nullptr, nullptr, address, nullptr, &Engine().CaseWords());
  helper.UseFullPostCodeData(address, *object, 5);
  EXPECT_EQ(Labelled(address), "sub-admin-area=Powys, admin-area=Wales, country=United Kingdom");
}

// First a post-code object is chosen by distance and then, if it is a polygon holding the point, a
// point with fuller data is looked for inside it. The differing "_a1" values reveal whose data was
// used.
TEST(AddressPostCodeTest, PostCodeOfThePoint) {
  auto pcoPoint = [](double x, double y, const char* attributes) {
    return AddressPoint(x, y, FeatureOf("pco"), attributes, "postcode");
  };
  // Takes the centre on the x axis and half the side, both in metres.
  auto pcoSquare = [](double x, double half, const char* attributes) {
    return AddressSquare(x, 0, half, FeatureOf("pco"), attributes, "postcode");
  };
  const struct {
    const char* title;
    std::function<void(AddressScene&)> scene;
    const char* expected;
  } cases[] = {
      {"equal post-code distances take the first loaded",
       [&](AddressScene& s) {
         // Both points are 50 m away, so the order of these two calls decides the outcome.
         s.Add(pcoPoint(50, 0, "|pco=CB7 4AA|_a1=England"));
         s.Add(pcoPoint(0, 50, "|pco=CB7 4AB|_a1=Scotland"));
       },
       "admin-area=England, postcode=CB7 4AA"},
      {"the nearest post-code object is used",
       [&](AddressScene& s) {
         s.Add(pcoPoint(50, 0, "|pco=CB7 4AA|_a1=England"));
         // One metre nearer but loaded second: distance comes before the order of loading.
         s.Add(pcoPoint(0, 49, "|pco=CB7 4AB|_a1=Scotland"));
       },
       "admin-area=Scotland, postcode=CB7 4AB"},
      {"of two full-data points inside a post-code polygon the one with the same \"pco\" is used",
       [&](AddressScene& s) {
         // Has the right code and is loaded first, but lies 300 m out and so outside the polygon.
         // A search by code alone would end here.
         s.Add(pcoPoint(300, 0, "|pco=CB7 4AA|_a1=Outside"));
         // Holds the point and has a code but no further data, which is why a second object is
         // needed.
         s.Add(pcoSquare(0, 100, "|pco=CB7 4AA"));
         // As near as the matching point below and loaded before it, so only the comparison of the
         // codes can reject it.
         s.Add(pcoPoint(20, 0, "|pco=CB7 4AB|_a1=Wrong"));
         s.Add(pcoPoint(-20, 0, "|pco=CB7 4AA|_a1=England"));
       },
       "admin-area=England, postcode=CB7 4AA"},
      {"a post-code polygon away from the point gives its code only",
       [&](AddressScene& s) {
         // The near edge is at 130 - 100 = 30 m, so the polygon is near the point without holding
         // it.
         s.Add(pcoSquare(130, 100, "|pco=CB7 4AA"));
         // Lies at the polygon's centre with the same code, yet its "_a1" must not be used.
         s.Add(pcoPoint(130, 0, "|pco=CB7 4AA|_a1=England"));
       },
       "postcode=CB7 4AA"},
      {"a post-code object's \"_p\" is a rank-5 locality",
       [&](AddressScene& s) { s.Add(pcoPoint(0, 20, "|pco=CB7 4AA|_p=Ely|_c=GB")); },
       "locality=Ely, country=Great Britain, postcode=CB7 4AA"},
      {"no post-code object, nothing", [&](AddressScene& s) { s.Add(AddressPoint(0, 0, FeatureOf("tow"), "Ely")); },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    AddressScene scene;
    c.scene(scene);
    Address address;
    // There is no target. The distances come from the tags on the scene's objects.
    TAddressHelper helper(&scene.Objects(), nullptr, address, nullptr, &Engine().CaseWords());
    helper.GetAddressPartsFromPostCode();
    EXPECT_EQ(Labelled(address), c.expected);
  }
}

// For a building polygon, the object inside it that is nearest the reference point is taken first,
// and the building's own attributes then fill the parts still empty.
TEST(AddressPostCodeTest, BuildingAddress) {
  const struct {
    const char* title;
    std::function<void(AddressScene&)> scene;
    std::function<std::unique_ptr<MapObject>()> target;
    // The scene is laid out in metres but this point is in map units, hence the factor 32 in the
    // rows that move it.
    Point point;  // map units
    const char* expected;
  } cases[] = {
      {"a building polygon with no points inside takes only its own attributes",
       [](AddressScene& s) {
         // At 30 m it is outside the square, which reaches to 20 m, so number 14 must not appear.
         s.Add(AddressPoint(30, 0, FeatureOf("add"), "|addr:housenumber=14|addr:street=Station Road", "address"));
       },
       [] {
         return AddressSquare(0, 0, 20, FeatureOf("bui"),
                              "|addr:housenumber=12|addr:street=Mill Lane|addr:city=Ely|addr:postcode=CB7 4AA");
       },
       Point(0, 0), "building=12, street=Mill Lane, locality=Ely, postcode=CB7 4AA"},
      {"a point target takes only its own attributes",
       [](AddressScene& s) {
         // Stands at the very place of the target, but a point has no inside in which to look for
         // others.
         s.Add(AddressPoint(0, 0, FeatureOf("add"), "|addr:housenumber=14|addr:street=Station Road", "address"));
       },
       [] { return AddressPoint(0, 0, FeatureOf("sho"), "Corner Shop|addr:housenumber=3"); }, Point(0, 0),
       "building=Corner Shop, 3"},
      {"the address point inside nearest the point comes first, the building fills in",
       [](AddressScene& s) {
         // The reference is at x = 8 m, so this shop is 23 m away and the address point at 10 only
         // 2 m. "12a" wins, and the street and post code are filled in from the building.
         s.Add(AddressPoint(-15, 0, FeatureOf("sho"), "Bakery|addr:housenumber=12b"));
         s.Add(AddressPoint(10, 0, FeatureOf("add"), "|addr:housenumber=12a", "address"));
       },
       [] {
         return AddressSquare(0, 0, 20, FeatureOf("bui"), "|addr:housenumber=12|addr:street=Mill Lane|pco=CB7 4AA");
       },
       Point(8 * 32, 0), "building=12a, street=Mill Lane, postcode=CB7 4AA"},
      {"a building point inside nearest the point comes first",
       [](AddressScene& s) {
         // With the reference at x = -12 m the shop is 3 m away and the address point 22 m. The
         // shop's street is then already set when the building offers "Mill Lane".
         s.Add(AddressPoint(-15, 0, FeatureOf("sho"), "Bakery|addr:housenumber=12b|addr:street=Fore Hill"));
         s.Add(AddressPoint(10, 0, FeatureOf("add"), "|addr:housenumber=12a", "address"));
       },
       [] { return AddressSquare(0, 0, 20, FeatureOf("bui"), "|addr:housenumber=12|addr:street=Mill Lane"); },
       Point(-12 * 32, 0), "building=Bakery, 12b, street=Fore Hill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    AddressScene scene;
    c.scene(scene);
    const std::unique_ptr<MapObject> target = c.target();
    Address address;
    TAddressHelper helper(&scene.Objects(), target.get(), address, nullptr, &Engine().CaseWords());
    // The 7 is the distance at which the building is recorded. A value other than 0 shows that it
    // is really passed on.
    helper.GetBuildingAddress(&c.point, 7);
    EXPECT_EQ(Labelled(address), c.expected);
    EXPECT_EQ(helper.State().buildingDistance, 7);
  }

  // Without a point the building's centre is the reference: the address
  // point at 10 m is nearer than the building point at 15 m. The city taken
  // is exact, with rank 0.
  AddressScene scene;
  scene.Add(AddressPoint(-15, 0, FeatureOf("sho"), "Bakery|addr:housenumber=12b"));
  scene.Add(AddressPoint(10, 0, FeatureOf("add"), "|addr:housenumber=12a|addr:city=Ely", "address"));
  // Has no attributes, so both parts of the result come from the address point inside it.
  const auto building = AddressSquare(0, 0, 20, FeatureOf("bui"), "");
  Address address;
  TAddressHelper helper(&scene.Objects(), building.get(), address, nullptr, &Engine().CaseWords());
  helper.GetBuildingAddress(nullptr, 0);
  EXPECT_EQ(Labelled(address), "building=12a, locality=Ely");
  // Rank 0 is the one that nothing offered later can beat by rank.
  EXPECT_EQ(helper.State().localityRank, 0);
  EXPECT_EQ(helper.State().localityDistance, 0);

  // A more specific post code already taken keeps the building's street and
  // city out.
  const auto house = AddressSquare(0, 0, 20, FeatureOf("bui"),
                                   "|addr:housenumber=12|addr:street=Mill Lane|addr:city=Ely|addr:postcode=CB7 4AA");
  Address other;
  TAddressHelper first(nullptr, house.get(), other, nullptr, &Engine().CaseWords());
  // A post code of the Address type at 50 is offered first. The building's at 10 is nearer but of
  // a less specific type, so "CB7 4AB" stays, and the street and city that belong to the other
  // code are left out.
  first.HandleItem(GeoCodeItem{GeoCodeType::Address, String(), String("CB7 4AB")}, 50, false);
  first.GetBuildingAddress(nullptr, 10);
  EXPECT_EQ(Labelled(other), "building=12, postcode=CB7 4AB");

  // Without a target nothing happens.
  Address none;
  TAddressHelper empty(&scene.Objects(), nullptr, none, nullptr, &Engine().CaseWords());
  // The scene still holds its objects, so the empty result is due to the missing target.
  empty.GetBuildingAddress(nullptr, 0);
  EXPECT_EQ(Labelled(none), "");
}

// The quick address works from the target's own data and returns whether that is enough. What is
// needed depends on the target: a building needs number, street, city and an area or country, a
// county just an area.
TEST(AddressPostCodeTest, QuickAddress) {
  const struct {
    const char* title;
    std::function<std::unique_ptr<MapObject>()> target;
    // The return value. The parts found are written to the address even when it is false.
    bool complete;
    const char* expected;
  } cases[] = {
      {"a building with number, street, city and \"_c\" is complete",
       [] {
         // The "_c" code supplies the country, which is the one thing missing in the next case.
         return AddressSquare(0, 0, 10, FeatureOf("bui"),
                              "|addr:housenumber=12|addr:street=Mill Lane|addr:city=Ely|_c=GB");
       },
       true, "building=12, street=Mill Lane, locality=Ely, country=Great Britain"},
      {"without a country or area it is not",
       [] {
         return AddressSquare(0, 0, 10, FeatureOf("bui"), "|addr:housenumber=12|addr:street=Mill Lane|addr:city=Ely");
       },
       false, "building=12, street=Mill Lane, locality=Ely"},
      {"without a city it is not",
       [] { return AddressSquare(0, 0, 10, FeatureOf("bui"), "|addr:housenumber=12|addr:street=Mill Lane|_c=GB"); },
       false, "building=12, street=Mill Lane, country=Great Britain"},
      {"an object without address attributes gives only its own item",
       [] { return AddressPoint(0, 0, FeatureOf("sho"), "Corner Shop"); }, false, "building=Corner Shop"},
      {"a road with a city and a country is complete",
       [] { return AddressPoint(0, 0, RoadOf(10), "Mill Lane|addr:city=Ely|_c=GB", "road"); }, true,
       "street=Mill Lane, locality=Ely, country=Great Britain"},
      {"a village is its own sub-locality and needs a locality",
       [] { return AddressPoint(0, 0, FeatureOf("vil"), "Littleport|_c=FR|_p=Littleport"); }, true,
       "sub-locality=Littleport, locality=Littleport, country=France"},
      {"a village without one is not complete",
       [] { return AddressPoint(0, 0, FeatureOf("vil"), "Littleport|_c=GB|_p=Littleport"); }, false,
       "sub-locality=Littleport, country=Great Britain"},
      {"a town needs only its locality and an area",
       [] { return AddressPoint(0, 0, FeatureOf("tow"), "Soham|_a1=England"); }, true,
       "locality=Soham, admin-area=England"},
      {"a county needs only an area", [] { return AddressSquare(0, 0, 10, FeatureOf("bou", 6), "Cambridgeshire"); },
       true, "sub-admin-area=Cambridgeshire"},
  };
  // The two village rows differ in the country and the result: with "FR" the "_p" text becomes the
  // locality and the address is complete, with "GB" it is ignored and the locality stays empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::unique_ptr<MapObject> target = c.target();
    Address address;
    // The object collection is null, so nothing around the target can contribute.
    TAddressHelper helper(nullptr, target.get(), address, nullptr, &Engine().CaseWords());
    // Must come before the next check, as this call fills the address.
    EXPECT_EQ(helper.GetAddressFast(), c.complete);
    EXPECT_EQ(Labelled(address), c.expected);
  }

  Address address;
  TAddressHelper helper(nullptr, nullptr, address, nullptr, &Engine().CaseWords());
  // Without a target there is no data to judge, and the answer is false.
  EXPECT_FALSE(helper.GetAddressFast());
}

}  // namespace
