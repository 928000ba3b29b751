// Reading route profiles from their XML form.
#include <gtest/gtest.h>

#include <string>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

// The profile is built while the stream and the text it reads from are both alive; the caller gets
// a finished value.
RouteProfile ReadProfile(const std::string& xml) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  return RouteProfile(stream);
}

// The profile itself is thrown away; only the error raised while it is being constructed matters.
uint32_t ReadError(const std::string& xml) {
  return ErrorOf([&] { ReadProfile(xml); });
}

// Both parts go in as they are, without escaping, so the caller has to supply quoted attributes
// and well-formed elements.
std::string Root(const std::string& attributes, const std::string& body) {
  return "<VeldspireRouteProfile " + attributes + ">" + body + "</VeldspireRouteProfile>";
}

}  // namespace

// One document with every known element, mixed with input the reader has to tolerate: an unknown
// attribute and element, an unknown gradient name, upper case in a gradient name and "yes" and
// "no" for booleans. The other profile test file uses the same suite name, so a test name must not
// appear in both when they are linked into one program.
TEST(RouteProfileXmlTest, ReadsEveryElement) {
  const RouteProfile p = ReadProfile(
      Root("name='lorry' turn_time='6' u_turn_time='120' cross_traffic_turn_time='15' traffic_light_time='20' "
           "shortest='yes' shortest_by_time='true' obey_one_way='true' toll_penalty='0.25' colour='red'",
           "<vehicle type='motor_vehicle'/><vehicle type='emergency'/>"
           "<vehicle weight='7.5' height='-3' hazmat='true'/>"
           "<road type='motorway' speed='90' bonus='10'/>"
           "<road type='residential road' speed='30' bonus='-5' obey_one_way='no'>"
           "<override type='pedestrian'/><override type='bicycle'/></road>"
           "<gradients_apply_to type='motorway'/><gradients_apply_to type='custom3'/>"
           "<gradient type='UP2' speed='-3' bonus='-1'/><gradient type='down9' speed='5'/>"
           "<unknown type='x'/>"));
  EXPECT_EQ(p.Name, "lorry");
  EXPECT_EQ(p.TurnTime, 6);
  EXPECT_EQ(p.UTurnTime, 120);
  EXPECT_EQ(p.CrossTrafficTurnTime, 15);
  EXPECT_EQ(p.TrafficLightTime, 20);
  EXPECT_TRUE(p.Shortest);
  EXPECT_TRUE(p.ShortestByTime);
  EXPECT_DOUBLE_EQ(p.TollPenalty, 0.25);
  // One-way, motor vehicle, emergency, and "other" for the limits.
  EXPECT_EQ(p.VehicleType.AccessFlags, 0x04000000u | 0x20000000u | 0x40000000u | 0x80000000u);
  // The limits element comes after the two access types and adds to them; it does not replace what
  // they set.
  EXPECT_DOUBLE_EQ(p.VehicleType.Weight, 7.5);
  EXPECT_DOUBLE_EQ(p.VehicleType.Height, 0) << "negative limits become 0";
  EXPECT_TRUE(p.VehicleType.Hazmat);
  EXPECT_DOUBLE_EQ(p.Speed[0], 90);
  EXPECT_DOUBLE_EQ(p.Bonus[0], 10);
  // A road element without obey_one_way and without override children leaves its override at 0.
  EXPECT_EQ(p.RestrictionOverride[0], 0u);
  EXPECT_DOUBLE_EQ(p.Speed[10], 30);
  EXPECT_DOUBLE_EQ(p.Bonus[10], -5);
  // obey_one_way='no' on the road sets 0x04000000, and the two override children add pedestrian
  // and bicycle. At the root the same attribute sets its bit when it is true.
  EXPECT_EQ(p.RestrictionOverride[10], 0x04000000u | 0x08000000u | 0x10000000u);
  // Naming single types starts from an empty mask, not from the default one; custom3 is bit 32 + 3
  // = 35.
  EXPECT_EQ(p.GradientsApplyTo, (uint64_t(1) << 0) | (uint64_t(1) << 35));
  EXPECT_DOUBLE_EQ(p.GradientSpeed[2], -3);
  EXPECT_DOUBLE_EQ(p.GradientBonus[2], -1);
  // "down9" carries a speed of 5, which must not end up in the last gradient, index 7.
  EXPECT_DOUBLE_EQ(p.GradientSpeed[7], 0) << "an unknown gradient name has no effect";
  EXPECT_DOUBLE_EQ(p.Speed[5], 0) << "route types not named stay 0";
}

// The expected name follows from the access and roads that were read: a pedestrian with a speed on
// an ordinary road is "walk", one with a speed on a path is "hike".
TEST(RouteProfileXmlTest, NamesAccessNamesAndUnknownTypes) {
  struct Case {
    const char* name;
    std::string xml;
    // The name the reader is expected to give the profile; the field called name only labels the
    // case in failure messages.
    std::string profileName;
    uint32_t access;
  };
  const Case cases[] = {
      {"all", Root("", "<vehicle type='all'/>"), "cycle", 0x38000000},
      {"car", Root("", "<vehicle type='car'/>"), "car", 0x20000000},
      {"all_motor", Root("", "<vehicle type='all_motor'/>"), "car", 0x20000000},
      {"walker on roads", Root("", "<vehicle type='pedestrian'/><road type='unclassified road' speed='5'/>"), "walk",
       0x08000000},
      {"walker on paths", Root("", "<vehicle type='pedestrian'/><road type='path' speed='5' bonus='1'/>"), "hike",
       0x08000000},
      {"emergency", Root("", "<vehicle type='emergency'/>"), "emergency", 0x40000000},
      {"nothing", Root("", ""), "other", 0},
      {"another root leaves the default", "<Profile name='x'/>", "car", 0x24000000},
  };
  // For "all" the flags 0x38000000 are pedestrian, bicycle and motor vehicle together, and the
  // name chosen is "cycle". A document with a foreign root is not an error, but nothing in it is
  // taken over, its name attribute included.
  for (const Case& c : cases) {
    const RouteProfile p = ReadProfile(c.xml);
    EXPECT_EQ(p.Name, c.profileName) << c.name;
    EXPECT_EQ(p.VehicleType.AccessFlags, c.access) << c.name;
  }
  // An unknown road type is route type 31; so is a road with no type.
  const RouteProfile unknown =
      ReadProfile(Root("", "<road type='hovercraft' speed='50'/><gradients_apply_to type='hovercraft'/>"));
  EXPECT_DOUBLE_EQ(unknown.Speed[31], 50);
  // The same fallback holds for the mask: an unknown type sets bit 31 and doesn't widen it to all
  // types.
  EXPECT_EQ(unknown.GradientsApplyTo, uint64_t(1) << 31);
  const RouteProfile all = ReadProfile(Root("", "<gradients_apply_to type='all'/>"));
  // "all" includes ferries and steps, which the mask of a default profile leaves out.
  EXPECT_EQ(all.GradientsApplyTo, ~uint64_t(0));
  // Overrides on the unknown route type are ignored.
  const RouteProfile ignored = ReadProfile(Root("", "<road type='hovercraft'><override type='bicycle'/></road>"));
  EXPECT_EQ(ignored.RestrictionOverride[31], 0u);
}

// The misplaced documents are all well-formed XML, so the parser accepts them and the profile
// reader itself has to refuse them: a second root, a vehicle without a root, an override outside a
// road, a vehicle inside a road and a gradient inside another.
TEST(RouteProfileXmlTest, MisplacedElementsAndBadXml) {
  const char* misplaced[] = {
      "<VeldspireRouteProfile><VeldspireRouteProfile/></VeldspireRouteProfile>",
      "<vehicle type='car'/>",
      "<VeldspireRouteProfile><override type='car'/></VeldspireRouteProfile>",
      "<VeldspireRouteProfile><road type='path'><vehicle type='car'/></road></VeldspireRouteProfile>",
      "<VeldspireRouteProfile><gradient type='up1'><gradient type='up2'/></gradient></VeldspireRouteProfile>",
  };
  for (const char* xml : misplaced) EXPECT_EQ(ReadError(xml), KErrorCorrupt) << xml;
  // Here the parser fails first, and its own code comes through instead of KErrorCorrupt.
  EXPECT_GE(ReadError("<VeldspireRouteProfile name='x'>"), KErrorXmlBase);
  EXPECT_GE(ReadError(""), KErrorXmlBase);
}
