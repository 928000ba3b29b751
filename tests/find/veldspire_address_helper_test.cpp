// The object tag of reverse geocoding and the part assignment of the
// address helper: which candidate sets which part, and the bookkeeping that
// results.
#include "find/veldspire_address_helper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/veldspire_engine.h"
#include "mapdata/veldspire_address.h"
#include "support/veldspire_address_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// The tag packs three values into 64 bits: whole metres from bit 0, the type number from bit 32
// and the named flag at bit 40. A named type-33 object at 3100 m is therefore 3100 plus 33 shifted
// by 32 plus 1 shifted by 40. A change to this layout must be made in the writer and the reader
// together.
TEST(AddressObjectInfoTest, TagLayoutAndDistances) {
  // The rows probe the edges of the conversion. 31.99 units are just under one metre and must give
  // 0, so rounding to nearest would fail. 2147483647 m is the largest distance that fits, and one
  // metre more gives the same value instead of wrapping to a negative one.
  const struct {
    // There are 32 map units to a metre, hence the factor 32 in the rows that start from metres.
    double distance;  // map units
    GeoCodeType type;
    bool named;
    uint64_t userData;
  } cases[] = {
      // 3100.97 m truncates to 3100.
      {3100.97 * 32, GeoCodeType::Village, true, 3100 | (uint64_t(33) << 32) | (uint64_t(1) << 40)},
      // 0.4 m is 0 m: a polygon edge that near holds the point.
      {12.8, GeoCodeType::AdminArea6, false, uint64_t(38) << 32},
      {31.99, GeoCodeType::Building, false, uint64_t(3) << 32},
      {2147483647.0 * 32, GeoCodeType::Continent, false, 0x7FFFFFFF | (uint64_t(45) << 32)},
      {2147483648.0 * 32, GeoCodeType::Continent, false, 0x7FFFFFFF | (uint64_t(45) << 32)},
      // An empty path is at the largest double, an unmeasurable one at NaN.
      {std::numeric_limits<double>::max(), GeoCodeType::Motorway, true,
       0x7FFFFFFF | (uint64_t(20) << 32) | (uint64_t(1) << 40)},
      {std::nan(""), GeoCodeType::Address, false, 0x7FFFFFFF | (uint64_t(2) << 32)},
  };
  // One object is tagged again for each row, so a row must not depend on what the row before it
  // left behind.
  auto object = AddressPoint(0, 0, FeatureInfo(), "");
  for (const auto& c : cases) {
    // Sets each bit beforehand. A tag that was merely or-ed into the old value, or that left the
    // upper bits alone, would then differ from the expected number.
    object->SetUserData(-1);
    TagAddressObject(*object, c.distance, c.type, c.named);
    EXPECT_EQ(static_cast<uint64_t>(object->UserData()), c.userData) << c.distance;
    // Reads the tag back from the object, so the packing and the unpacking are checked against the
    // same row.
    const AddressObjectInfo info(*object);
    // The low 32 bits stop at 0x7FFFFFFF, the largest int32_t, so the cast yields no negative
    // distance even for the row at NaN.
    EXPECT_EQ(info.distance, static_cast<int32_t>(c.userData & 0xFFFFFFFF)) << c.distance;
    EXPECT_EQ(info.type, c.type) << c.distance;
    EXPECT_EQ(info.named, c.named) << c.distance;
  }
}

// A label, a translated name, a reference, a house name or a house number is enough to count as
// named, while a street or post code alone is not. The "nam" row shows that a key which is just
// the beginning of "name" does not match.
TEST(AddressObjectInfoTest, NamedObjects) {
  const struct {
    // The text before the first '|' is the label, and the key=value pairs follow it. A string that
    // starts with '|' thus describes an object without a label.
    const char* attributes;
    bool named;
  } cases[] = {
      {"Mill Lane", true},
      {"|name:fr=Rue du Moulin", true},
      {"|ref=A10", true},
      {"|addr:housename=Rose Cottage", true},
      {"|addr:housenumber=12", true},
      {"", false},
      {"|addr:street=Mill Lane|addr:postcode=CB7 4AA", false},
      {"|nam=Mill Lane", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNamedAddressObject(*AddressPoint(0, 0, FeatureInfo(), c.attributes)), c.named) << c.attributes;
}

// What a step offers to the helper.
enum class Offer {
  Item,     // HandleItem(item, distance, false)
  OwnItem,  // HandleItem(item, 0, true)
  Object,   // HandleItem(object, distance)
  Addr,     // HandleAddr(object, type, distance)
  Road      // HandleRoad(road of route type `type`, named road or null, distance)
};

// One struct serves the five kinds of offer, and a row names just the fields its offer reads.
// Designated initializers must follow the order of declaration, so moving a field here breaks rows
// that name it.
struct TStep {
  Offer offer = Offer::Item;
  // For a Road offer this is a route type, otherwise a GeoCodeType number. The two scales differ:
  // a road of route type 10 ends up as street type 14 in the bookkeeping.
  int type = 0;
  // Read by Item and OwnItem alone, as is the post code below. The offers that build an object
  // take their texts from the attributes.
  const char* name = "";
  const char* postcode = "";
  // In map-independent units of the helper's own scale; OwnItem ignores it and passes 0.
  double distance = 0;
  const char* attributes = "";
  // Read by Object alone, because Addr and Road steps put their objects into the "address" and
  // "road" layers whatever stands here.
  const char* layer = "place";
  // When set, a second road of route type 10 with this label is built and passed as the named
  // road; null passes no named road.
  const char* namedRoad = nullptr;
};

// The bookkeeping that differs from the starting values, as
// "street 14@0; locality 1@600; protected building".
std::string Describe(const TAddressHelper::TState& s, const Address& address) {
  // A freshly constructed state is the baseline. An untouched state therefore gives an empty text,
  // which the reset test below relies on, and a changed default needs no edit here.
  const TAddressHelper::TState start;
  std::string text;
  auto add = [&text](const std::string& item) { text += (text.empty() ? "" : "; ") + item; };
  // The largest double gets a word of its own because std::lround has no defined result for a
  // value that does not fit into a long.
  auto number = [](double value) {
    return value == std::numeric_limits<double>::max() ? std::string("max") : std::to_string(std::lround(value));
  };
  if (s.featureType != start.featureType) add("feature " + std::to_string(s.featureType));
  // Type and distance are printed as a pair as soon as one of them has moved, so a type set
  // without a distance would show up as "@max" instead of being hidden.
  if (s.streetType != start.streetType || s.streetDistance != start.streetDistance)
    add("street " + std::to_string(s.streetType) + "@" + number(s.streetDistance));
  if (s.localityRank != start.localityRank || s.localityDistance != start.localityDistance)
    add("locality " + std::to_string(s.localityRank) + "@" + number(s.localityDistance));
  if (s.subLocalityType != start.subLocalityType) add("sub-locality " + std::to_string(s.subLocalityType));
  if (s.postCodeType != start.postCodeType || s.postCodeDistance != start.postCodeDistance)
    add("postcode " + std::to_string(s.postCodeType) + "@" + number(s.postCodeDistance));
  // The building has a distance but no type in the state, so the '@' stands alone after the word.
  if (s.buildingDistance != start.buildingDistance) add("building @" + number(s.buildingDistance));
  // The protected part is a pointer to a member of the address, so its name is found by comparing
  // pointers. The address given here must be the very one the helper was built with; a copy would
  // match nothing.
  const std::pair<const String*, const char*> parts[] = {{&address.Building, "building"},
                                                         {&address.Feature, "feature"},
                                                         {&address.Street, "street"},
                                                         {&address.SubLocality, "sub-locality"},
                                                         {&address.Locality, "locality"},
                                                         {&address.Island, "island"},
                                                         {&address.SubAdminArea, "sub-admin-area"},
                                                         {&address.AdminArea, "admin-area"},
                                                         {&address.Country, "country"},
                                                         {&address.PostCode, "postcode"}};
  // A null protected part equals none of these pointers and adds no text.
  for (const auto& [part, name] : parts)
    if (s.protectedPart == part) add(std::string("protected ") + name);
  return text;
}

// Each row starts with an empty address and a new helper, applies its steps in order and then
// compares both the parts and the bookkeeping. Both are needed, since one can change without the
// other: a nearer building with a post code but no name empties the building part and still
// records its own distance 4.
TEST(AddressHelperTest, PartAssignment) {
  const struct {
    const char* title;
    // The target decides whether roads may set the street: "ham" allows it and "nei" does not.
    const char* target;  // the target's feature code, or "" for none
    // Order matters, because a later step must beat what the earlier ones recorded. For the
    // locality the lower rank wins before distance is looked at: a city at 10 has rank 2, so a
    // town at 9000 with rank 0 replaces it, while a village with rank 1 withstands a city.
    std::vector<TStep> steps;
    const char* parts;
    // In the order in which Describe lists the fields, not in the order of the steps.
    const char* state;
  } cases[] = {
      {"an item with neither name nor post code changes nothing, not even the protected part",
       "bui",
       {{.offer = Offer::OwnItem, .type = 3, .name = "12"}, {.offer = Offer::OwnItem, .type = 36}, {.type = 3}},
       "building=12",
       "building @0; protected building"},
      {"two buildings at 5 and 5 keep the first",
       "",
       {{.type = 3, .name = "First", .distance = 5}, {.type = 3, .name = "Second", .distance = 5}},
       "building=First",
       "building @5"},
      {"a nearer building replaces, even without a name",
       "",
       {{.type = 2, .name = "12", .distance = 5}, {.type = 3, .postcode = "CB7 4AA", .distance = 4}},
       "postcode=CB7 4AA",
       "postcode 3@4; building @4"},
      {"a farm names the building only while it is empty",
       "",
       {{.type = 4, .name = "Manor Farm", .distance = 50}, {.type = 4, .name = "Home Farm", .distance = 1}},
       "building=Manor Farm",
       ""},
      {"a road never sets the street for a target of type 32",
       "nei",
       {{.type = 14, .name = "Mill Lane", .distance = 10}, {.type = 20, .name = "M11", .distance = 1}},
       "",
       ""},
      {"a road sets the street for a target of type 31",
       "ham",
       {{.type = 14, .name = "Mill Lane", .distance = 10}},
       "street=Mill Lane",
       "street 14@10"},
      {"a more important road replaces the street, a lesser one does not",
       "",
       {{.type = 14, .name = "Mill Lane", .distance = 1},
        {.type = 18, .name = "Ely Road (A142)", .distance = 40},
        {.type = 16, .name = "Back Lane", .distance = 0}},
       "street=Ely Road (A142)",
       "street 18@40"},
      {"after HandleAddr set the street at distance 0 no road replaces it",
       "",
       {{.offer = Offer::Addr,
         .type = 3,
         .distance = 30,
         .attributes = "|addr:housenumber=12|addr:street=High Street|addr:postcode=CB7 4AA"},
        {.offer = Offer::Road, .type = 6, .distance = 1, .attributes = "Station Road"}},
       "building=12, street=High Street, postcode=CB7 4AA",
       "street 14@0; postcode 3@30; building @30"},
      {"a street from HandleAddr without a new post code keeps its distance",
       "",
       {{.offer = Offer::Addr, .type = 2, .distance = 30, .attributes = "|addr:street=High Street|addr:city=Ely"},
        {.offer = Offer::Road, .type = 6, .distance = 10, .attributes = "Station Road"}},
       "street=Station Road, locality=Ely",
       "street 17@10; locality 0@30"},
      {"post codes holding ';' or ',' are ignored",
       "",
       {{.type = 25, .postcode = "CB1 1AA;CB1 1AB"}, {.type = 25, .postcode = "CB1 1AA, CB1 1AB"}},
       "",
       ""},
      {"a type-3 post code replaces a type-25 one at any distance",
       "",
       {{.type = 25, .postcode = "CB7 4AA"},
        {.type = 3, .postcode = "CB7 9ZZ", .distance = 900},
        {.type = 25, .postcode = "CB7 4AB"}},
       "postcode=CB7 9ZZ",
       "postcode 3@900; building @900"},
      {"of post codes of one type the nearer wins; types above 37 give none",
       "",
       {{.type = 25, .postcode = "CB7 4AA", .distance = 90},
        {.type = 25, .postcode = "CB7 4AB", .distance = 20},
        {.type = 25, .postcode = "CB7 4AC", .distance = 20},
        {.type = 38, .name = "Cambridgeshire", .postcode = "CB", .distance = 0}},
       "sub-admin-area=Cambridgeshire, postcode=CB7 4AB",
       "postcode 25@20"},
      {"a village then a nearer city keeps the village",
       "",
       {{.type = 33, .name = "Ely", .distance = 600}, {.type = 37, .name = "Cambridge", .distance = 10}},
       "locality=Ely",
       "locality 1@600"},
      {"a city then a town at any distance gives the town",
       "",
       {{.type = 37, .name = "Cambridge", .distance = 10}, {.type = 36, .name = "Soham", .distance = 9000}},
       "locality=Soham",
       "locality 0@9000"},
      {"a city beats a municipality and a district whatever their distances",
       "",
       {{.type = 29, .name = "East Cambs", .distance = 0},
        {.type = 28, .name = "Witchford", .distance = 100},
        {.type = 37, .name = "Cambridge", .distance = 500},
        {.type = 37, .name = "Peterborough", .distance = 700}},
       "locality=Cambridge",
       "locality 2@500"},
      {"a \"postcode\" object with an empty label offers its \"_p\" as a rank-5 locality",
       "",
       {{.offer = Offer::Object, .distance = 40, .attributes = "|pco=CB7 4AA|_p=Ely", .layer = "postcode"}},
       "locality=Ely, postcode=CB7 4AA",
       "locality 5@40; postcode 25@40"},
      {"the sub-locality takes the highest type offered",
       "",
       {{.type = 31, .name = "Chettisham"}, {.type = 34, .name = "Newtown"}, {.type = 32, .name = "Cathedral"}},
       "sub-locality=Newtown",
       "sub-locality 34"},
      {"levels 5 and 3 only fill; levels 6, 4 and 2, countries and islands replace",
       "",
       {{.type = 39, .name = "East"},
        {.type = 39, .name = "South"},
        {.type = 38, .name = "Cambridgeshire"},
        {.type = 41, .name = "England"},
        {.type = 41, .name = "Wales"},
        {.type = 40, .name = "Scotland"},
        {.type = 43, .name = "United Kingdom"},
        {.type = 42, .name = "Great Britain"},
        {.type = 35, .name = "Isle of Ely"},
        {.type = 35, .name = "Isle of Thorney"}},
       "island=Isle of Thorney, sub-admin-area=Cambridgeshire, admin-area=Scotland, country=Great Britain",
       ""},
      {"a part written as the target's own is kept while its bookkeeping moves on",
       "par",
       {{.offer = Offer::OwnItem, .type = 23, .name = "Town Park"}, {.type = 24, .name = "River Ouse", .distance = 5}},
       "feature=Town Park",
       "feature 24; protected feature"},
      {"an empty protected part is still written",
       "par",
       {{.offer = Offer::OwnItem, .type = 23, .postcode = "CB7 4AA"},
        {.type = 24, .name = "River Ouse", .distance = 5}},
       "feature=River Ouse, postcode=CB7 4AA",
       "feature 24; postcode 23@0; protected feature"},
      {"a nameless service road alone gives \"[unnamed service road]\"",
       "",
       {{.offer = Offer::Road, .type = 12, .distance = 20}},
       "street=[unnamed service road]",
       "street 13@20"},
      {"a nameless residential road beside Mill Lane",
       "",
       {{.offer = Offer::Road, .type = 10, .distance = 20, .namedRoad = "Mill Lane"}},
       "street=[unnamed residential road] near Mill Lane",
       "street 14@20"},
      {"a nameless path is not named",
       "",
       {{.offer = Offer::Road, .type = 19, .distance = 20, .namedRoad = "Mill Lane"}},
       "",
       ""},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Declared before the helper, which is given the bare pointer, so that the target is destroyed
    // after it.
    std::unique_ptr<CBasicMapObject> target;
    // An empty code leaves the target null, and without a target streets are allowed.
    if (*c.target) target = AddressPoint(0, 0, FeatureOf(c.target), "");
    Address address;
    // The first argument is the object collection. It can be null here because the steps hand
    // their items and objects to the helper directly.
    TAddressHelper helper(nullptr, target.get(), address, nullptr, nullptr);
    // Keeps the objects of a case alive until its checks are done. Growth of the vector moves the
    // owning pointers but not the objects themselves.
    std::vector<std::unique_ptr<CBasicMapObject>> objects;
    for (const TStep& step : c.steps) {
      GeoCodeItem item;
      // Has a meaning for Item, OwnItem and Addr. In a Road step the number is a route type and
      // this item goes unused.
      item.type = static_cast<GeoCodeType>(step.type);
      item.name = String(step.name);
      item.postcode = String(step.postcode);
      switch (step.offer) {
        case Offer::Item:
          helper.HandleItem(item, step.distance, false);
          break;
        case Offer::OwnItem:
          // The last argument marks the item as the target's own, which makes the part it writes
          // the protected one.
          helper.HandleItem(item, 0, true);
          break;
        case Offer::Object:
          helper.HandleItem(*objects.emplace_back(AddressPoint(0, 0, FeatureInfo(), step.attributes, step.layer)),
                            step.distance);
          break;
        case Offer::Addr:
          // An address with a street and a new post code records the street at distance 0, so the
          // road at 1 in the next step cannot replace it. Without a post code the street distance
          // is left alone, and a road at 10 then takes over.
          helper.HandleAddr(*objects.emplace_back(AddressPoint(0, 0, FeatureInfo(), step.attributes, "address")),
                            item.type, step.distance);
          break;
        case Offer::Road: {
          // The reference is to the object and not to the vector's element, so it stays valid when
          // the named road is appended below.
          const MapObject& road = *objects.emplace_back(
              AddressPoint(0, 0, RoadOf(static_cast<uint32_t>(step.type)), step.attributes, "road"));
          const MapObject* named =
              step.namedRoad ? objects.emplace_back(AddressPoint(0, 0, RoadOf(10), step.namedRoad, "road")).get()
                             : nullptr;
          // The route type gives both the rank of the street and the wording for a nameless road:
          // 12 becomes type 13 and "[unnamed service road]", whereas 19 is given no name and sets
          // nothing.
          helper.HandleRoad(&road, named, step.distance);
          break;
        }
      }
    }
    EXPECT_EQ(address.ToStringWithLabels().CreateUtf8String(), c.parts);
    // Catches changes the parts do not show: the feature stays "Town Park" while the recorded
    // feature type has moved from 23 to 24.
    EXPECT_EQ(Describe(helper.State(), address), c.state);
  }
}

// Follows one helper through three targets, a town, a building and none, with a reset of the
// bookkeeping in between.
TEST(AddressHelperTest, TargetAndReset) {
  // Carries both a label and a post code, so that the three fields of the own item are filled from
  // the target.
  auto town = AddressPoint(0, 0, FeatureOf("tow"), "Soham|addr:postcode=CB7 5AA");
  auto building = AddressPoint(0, 0, FeatureOf("bui"), "|addr:housenumber=12");
  Address address;
  CEngine engine;
  // The helper is handed a pointer into the engine, so the engine is declared first and outlives
  // it.
  TAddressHelper helper(nullptr, town.get(), address, nullptr, &engine.CaseWords());
  EXPECT_EQ(helper.OwnItem().type, GeoCodeType::Town);
  EXPECT_EQ(helper.OwnItem().name.CreateUtf8String(), "Soham");
  EXPECT_EQ(helper.OwnItem().postcode.CreateUtf8String(), "CB7 5AA");
  EXPECT_FALSE(helper.StreetsAllowed());

  // A new target must replace the own item as a whole. The building has no label, so its name now
  // comes from the house number, and nothing of "Soham" may remain.
  helper.SetTarget(building.get());
  EXPECT_EQ(helper.Target(), building.get());
  EXPECT_EQ(helper.OwnItem().name.CreateUtf8String(), "12");
  EXPECT_TRUE(helper.StreetsAllowed());

  // Moves several fields off their starting values before the reset: this call sets the building
  // distance and the protected part, and the city after it the locality and the post code.
  helper.HandleItem(helper.OwnItem(), 0, true);
  helper.HandleItem(GeoCodeItem{GeoCodeType::City, String("Ely"), String("CB7 4AA")}, 10, false);
  // Makes sure there is something to reset, as the check after the reset would otherwise pass for
  // nothing.
  EXPECT_NE(Describe(helper.State(), address), "");
  helper.ResetState();
  EXPECT_EQ(Describe(helper.State(), address), "");
  // Checked separately because Describe says nothing about a pointer that matches none of the
  // parts it lists.
  EXPECT_EQ(helper.State().protectedPart, nullptr);

  // Taking the target away must also clear the own item, or the building would go on being
  // offered.
  helper.SetTarget(nullptr);
  EXPECT_EQ(helper.OwnItem().type, GeoCodeType::None);
  EXPECT_TRUE(helper.StreetsAllowed());
}

}  // namespace
