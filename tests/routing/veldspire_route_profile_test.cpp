// The built-in route profiles, profile comparison and weight copies, and
// the profile XML writer read back through the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "routing/veldspire_route_profile.h"

using namespace VeldspireCore;

namespace {

// A write failure is a non-fatal expectation, so the text written so far still comes back and the
// caller's own checks run on it.
std::string Written(const RouteProfile& profile) {
  MemoryOutputStream stream;
  EXPECT_EQ(profile.WriteAsXml(stream), KErrorNone);
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// Goes through the constructor that takes a stream, which has no result code to check;
// ReadFromXml, which returns one, has its own test below. The stream is only a local view of the
// text, and the cast is needed because it takes bytes and not chars.
RouteProfile Read(const std::string& xml) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
  return RouteProfile(stream);
}

// The search restarts one character after the last hit, not after its end, so overlapping hits
// count too: "aa" is found twice in "aaa". The tags counted here can't overlap themselves, so each
// counts once.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// The order ties three tables together: entry k belongs to KSettings[k] and to column k of
// KSpeedTable. A new type has to go in at the same place in all three.
const RouteProfileType KBuiltIn[] = {RouteProfileType::Car, RouteProfileType::Walk, RouteProfileType::Cycle,
                                     RouteProfileType::Hike, RouteProfileType::Ski};

// Speed and bonus per route type 0 to 31 for car, walk, cycle, hike and
// ski, as "speed/bonus", or "0" for neither.
const char* const KSpeedTable[32] = {
    "100/30 0 0 0 0",
    "80/0 0 0 0 0",
    "80/20 5/-2 15/-6 5/-2 0",
    "70/0 5/-2 15/-6 5/-2 0",
    "80/10 5/-1 15/-5 5/-1 0",
    "60/0 5/-1 15/-5 5/-1 0",
    "70/0 5/0 15/0 5/0 0",
    "50/0 5/0 15/0 5/0 0",
    "50/-10 5/0 15/0 5/0 0",
    "50/-20 5/0 15/2 5/1 2/-1",
    "40/-20 5/0 15/2 5/1 2/-1",
    "30/-30 5/0 15/-2 5/1 2/-1",
    "30/-20 5/0 15/2 5/1 2/-1",
    "20/-20 5/0 15/0 5/2 2/-1",
    "30/0 30/-29 30/-25 30/-29 30/-29",
    "0 30/-29 30/-25 30/-29 30/-29",
    "10/0 5/0 15/2 5/2 2/-1",
    "0 5/-4 15/4 5/-4 2/-1",
    "0 5/0 15/0 5/3 2/-1",
    "0 5/0 15/-10 5/3 2/-1",
    "0 5/0 15/-4 5/3 2/-1",
    "0 2/0 1/0 2/1 2/-1",
    "40/0 5/0 15/0 5/0 2/-1",
    "30/-30 5/0 10/0 5/0 2/-1",
    "0 0 0 0 0",
    "0 0 0 0 20/-10",
    "0 0 0 0 0",
    "0 0 0 0 20/-10",
    "0 0 0 0 30/15",
    "0 0 0 0 0",
    "0 0 0 0 0",
    "0 0 0 0 0",
};

// What a built-in profile sets apart from its speeds and bonuses, which stand in KSpeedTable.
struct TBuiltInSettings {
  const char* name;
  // Access bits as the XML tests name them: 0x04000000 is obeying one-way streets, 0x08000000
  // pedestrian, 0x10000000 bicycle and 0x20000000 motor vehicle. Cycle's 0x14000000 is thus
  // bicycle plus one-way, while walk ignores one-way streets.
  uint32_t access;
  // Turn, U-turn, cross-traffic turn and traffic light time, in this order.
  int32_t times[4];
  // A vector, so that one comparison with the profile's own vector checks its length as well as
  // its values.
  std::vector<double> gradientSpeed;
  // Bit n stands for route type n. Car's 0x3FF covers types 0 to 9; walk's 0xDF3FFC covers 2 to
  // 13, 16 to 20, 22 and 23, which makes the 19 elements the XML test counts.
  uint64_t gradientsApplyTo;
};

// Walk and hike differ here in name alone; what sets them apart is their columns in KSpeedTable.
// Cycle's mask is that of walk without bit 23.
const TBuiltInSettings KSettings[5] = {
    {"car", 0x24000000, {4, 300, 12, 10}, {0, -4, -8, -12, 0, 0, 0, 0}, 0x3FF},
    {"walk", 0x08000000, {2, 0, 4, 5}, {0, -0.5, -1, -1.5, 0, 0.5, 1, 1}, 0xDF3FFC},
    {"cycle", 0x14000000, {4, 2, 12, 10}, {0, -3, -6, -9, 0, 2, 4, 6}, 0x5F3FFC},
    {"hike", 0x08000000, {2, 0, 4, 5}, {0, -0.5, -1, -1.5, 0, 0.5, 1, 1}, 0xDF3FFC},
    {"ski", 0x0C000000, {0, 0, 12, 10}, {0, -4, -8, -12, 0, 0, 0, 0}, 0},
};

// A profile with every field away from its default.
RouteProfile CustomProfile() {
  // Starting from cycle makes no difference to the speeds, times and masks, as all of them are
  // overwritten below. A field added to the profile needs a line here too, or the round trip test
  // will not notice when the XML form loses it.
  RouteProfile p(RouteProfileType::Cycle);
  // Holds the characters that have to be escaped in an attribute; the apostrophe matters because
  // the writer puts its attributes in single quotes.
  p.Name = "O'Neil <&>";
  // The last bit, "other", has to be set because the vehicle has limits: writer and reader both
  // add it in that case, and without it here the profile read back would not compare equal.
  p.VehicleType.AccessFlags = 0x04000000 | 0x20000000 | 0x40000000 | 0x80000000;
  p.VehicleType.Weight = 7.5;
  p.VehicleType.AxleLoad = 2.25;
  p.VehicleType.DoubleAxleLoad = 4.1;
  p.VehicleType.TripleAxleLoad = 6.2;
  p.VehicleType.Height = 3.9;
  p.VehicleType.Width = 2.55;
  p.VehicleType.Length = 18.75;
  p.VehicleType.Hazmat = true;
  for (size_t i = 0; i < RouteProfile::KRouteTypes; i++) {
    // Thirds and sevenths have no exact binary form, so they survive the round trip only if the
    // writer prints enough digits. For index 0 the bonus is minus zero, which compares equal to
    // zero.
    p.Speed[i] = 1.5 + double(i) / 3;
    p.Bonus[i] = -double(i) / 7;
  }
  // On a road, 0x04000000 means that one-way streets need not be obeyed, the reverse of its sense
  // in the vehicle's access flags. Types 0, 10 and 40 cover an override of that bit alone, one
  // without it, and one on a custom type.
  p.RestrictionOverride[0] = 0x04000000;
  p.RestrictionOverride[10] = 0x08000000 | 0x10000000;
  p.RestrictionOverride[40] = 0x04000000 | 0x20000000 | 0x40000000;
  p.TurnTime = 7;
  p.UTurnTime = 99;
  p.CrossTrafficTurnTime = 17;
  p.TrafficLightTime = 23;
  p.Shortest = true;
  p.ShortestByTime = true;
  p.TollPenalty = 0.35;
  for (size_t i = 0; i < RouteProfile::KGradients; i++) {
    p.GradientSpeed[i] = -0.1 * double(i);
    p.GradientBonus[i] = 0.3 * double(i + 1);
  }
  // Bits 0, 2, 32 and 63: two named route types and the first and last custom ones, so a mask cut
  // to 32 bits would be noticed.
  p.GradientsApplyTo = 0x8000000100000005;
  return p;
}

// An output stream that fails on its first write with the given action.
template <class F>
class FailingStream : public OutputStream {
 public:
  // Lets the compiler deduce F from the lambda, whose type can't be written out.
  explicit FailingStream(F fail) : m_fail(fail) {}
  // Ignores the data; the action throws, and what it throws decides which error the writer has to
  // report.
  void Write(const uint8_t*, size_t) override { m_fail(); }

 private:
  F m_fail;
};

}  // namespace

// Checks each built-in profile against the tables above, then that everything the tables don't
// mention has its default value.
TEST(RouteProfileTest, BuiltInProfilesFollowTheirTables) {
  for (size_t k = 0; k < 5; k++) {
    const RouteProfile p(KBuiltIn[k]);
    const TBuiltInSettings& s = KSettings[k];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(p.Name, s.name);
    EXPECT_EQ(p.VehicleType.AccessFlags, s.access);
    EXPECT_EQ(p.TurnTime, s.times[0]);
    EXPECT_EQ(p.UTurnTime, s.times[1]);
    EXPECT_EQ(p.CrossTrafficTurnTime, s.times[2]);
    EXPECT_EQ(p.TrafficLightTime, s.times[3]);
    EXPECT_EQ(p.GradientSpeed, s.gradientSpeed);
    EXPECT_EQ(p.GradientBonus, std::vector<double>(8, 0.0));
    EXPECT_EQ(p.GradientsApplyTo, s.gradientsApplyTo);
    // Types 32 to 63 are the custom ones. The table has no rows for them, so they are expected to
    // have neither speed nor bonus.
    for (size_t type = 0; type < 64; type++) {
      double speed = 0;
      double bonus = 0;
      if (type < 32) {
        std::istringstream row(KSpeedTable[type]);
        std::string cell;
        // Reads k + 1 cells and keeps the last. For cycle, k = 2, the row of type 2 gives "80/20",
        // "5/-2" and then "15/-6", so speed 15 and bonus -6.
        for (size_t i = 0; i <= k; i++) row >> cell;
        // A lone "0" is not parsed and leaves both values at the 0 they started with.
        if (cell != "0") std::sscanf(cell.c_str(), "%lf/%lf", &speed, &bonus);
      }
      EXPECT_EQ(p.Speed[type], speed) << "route type " << type;
      EXPECT_EQ(p.Bonus[type], bonus) << "route type " << type;
      EXPECT_EQ(p.RestrictionOverride[type], 0u) << "route type " << type;
    }
    // Everything else keeps the defaults.
    RouteProfile defaults;
    defaults.Name = p.Name;
    // The access flags were checked against the table already. Copying them makes the comparison
    // below one of the vehicle limits and the hazmat flag alone.
    defaults.VehicleType.AccessFlags = p.VehicleType.AccessFlags;
    EXPECT_EQ(p.VehicleType, defaults.VehicleType);
    EXPECT_FALSE(p.Shortest || p.ShortestByTime);
    EXPECT_EQ(p.TollPenalty, 0);
  }
  // Any type that is not built in gives the car profile.
  for (int type : {5, -1, 1000})
    EXPECT_EQ(RouteProfile(static_cast<RouteProfileType>(type)), RouteProfile(RouteProfileType::Car)) << type;
  // A default profile is not the car profile: it has no name and no
  // speeds, and applies gradients to all but ferries and steps.
  const RouteProfile empty;
  EXPECT_EQ(empty.Name, "");
  EXPECT_EQ(empty.VehicleType.AccessFlags, 0x24000000u);
  // Bits 14, 15 and 21 are the ones cleared; the custom types, bits 32 to 63, are all set.
  EXPECT_EQ(empty.GradientsApplyTo, 0xFFFFFFFFFFDF3FFFu);
  EXPECT_EQ(empty.Speed, std::vector<double>(64, 0.0));
}

// Changes one field at a time and expects the comparison to see it. The cases take the ends of the
// arrays and of the mask, such as Speed[63], GradientBonus[7] and bit 63, where a loop that stops
// too early would show.
TEST(RouteProfileTest, ComparisonSeesEveryField) {
  const RouteProfile car(RouteProfileType::Car);
  EXPECT_EQ(car, RouteProfile(RouteProfileType::Car));
  EXPECT_FALSE(car == RouteProfile(RouteProfileType::Ski));
  struct Change {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*apply)(RouteProfile&);
  };
  const Change changes[] = {
      {"name", [](RouteProfile& p) { p.Name = "Car"; }},
      {"weight", [](RouteProfile& p) { p.VehicleType.Weight = 3.5; }},
      {"hazmat", [](RouteProfile& p) { p.VehicleType.Hazmat = true; }},
      {"custom speed", [](RouteProfile& p) { p.Speed[63] = 1; }},
      {"override", [](RouteProfile& p) { p.RestrictionOverride[5] = 0x04000000; }},
      {"traffic light time", [](RouteProfile& p) { p.TrafficLightTime = 11; }},
      {"shortest by time", [](RouteProfile& p) { p.ShortestByTime = true; }},
      {"toll penalty", [](RouteProfile& p) { p.TollPenalty = 0.5; }},
      {"gradient bonus", [](RouteProfile& p) { p.GradientBonus[7] = 1; }},
      {"gradient mask", [](RouteProfile& p) { p.GradientsApplyTo ^= uint64_t(1) << 63; }},
      {"NaN never equals itself", [](RouteProfile& p) { p.Bonus[0] = std::numeric_limits<double>::quiet_NaN(); }},
  };
  for (const Change& c : changes) {
    // Each case starts from a fresh copy, so an earlier change can't hide that a later one goes
    // unseen.
    RouteProfile changed = car;
    c.apply(changed);
    EXPECT_FALSE(changed == car) << c.name;
    // The extra check hangs on the case's name: rename the case and it is silently skipped. It
    // rules out a comparison by address or by raw bytes, which would find the profile equal to
    // itself.
    if (std::string(c.name).starts_with("NaN")) {
      EXPECT_FALSE(changed == changed) << c.name;
    }
  }
}

// Copying weights takes over speed, bonus, restriction override and the gradient bit of the source
// type.
TEST(RouteProfileTest, CopyWeights) {
  const RouteProfile car(RouteProfileType::Car);
  // 64 is the first index past the end, tried on either side; size_t(-1) is the largest index
  // there is.
  for (auto [from, to] : {std::pair<size_t, size_t>{3, 64}, {64, 3}, {size_t(-1), 0}}) {
    RouteProfile p = car;
    EXPECT_EQ(p.CopyWeights(from, to), KErrorInvalidArgument) << from << " to " << to;
    EXPECT_EQ(p, car) << "nothing changes";
  }

  RouteProfile p = car;
  // Car has no overrides of its own, so one is set to make its copying visible.
  p.RestrictionOverride[0] = 0x10000000;
  ASSERT_EQ(p.CopyWeights(0, 5), KErrorNone);
  EXPECT_EQ(p.Speed[5], 100);
  EXPECT_EQ(p.Bonus[5], 30);
  EXPECT_EQ(p.RestrictionOverride[5], 0x10000000u);
  EXPECT_EQ(p.GradientsApplyTo, 0x3FFu) << "route type 5 already had gradients; no other bit moves";
  // Type 0 has its gradient bit set and type 40 does not, so the copy has to add bit 40.
  ASSERT_EQ(p.CopyWeights(0, 40), KErrorNone);
  EXPECT_EQ(p.GradientsApplyTo, 0x3FFu | (uint64_t(1) << 40));

  p = car;
  // The opposite case: type 14 lies outside car's mask 0x3FF, so copying it to type 0 has to clear
  // a bit that was set.
  ASSERT_EQ(p.CopyWeights(14, 0), KErrorNone);
  EXPECT_EQ(p.Speed[0], 30);
  EXPECT_EQ(p.Bonus[0], 0);
  EXPECT_EQ(p.GradientsApplyTo, 0x3FEu) << "bit 0 cleared, bits 1 to 9 kept";
}

// Pins down the text itself, which a round trip can't do: a writer and a reader wrong in the same
// way would still agree.
TEST(RouteProfileXmlTest, WalkProfileDocument) {
  const std::string xml = Written(RouteProfile(RouteProfileType::Walk));
  EXPECT_TRUE(
      xml.starts_with("<VeldspireRouteProfile name='walk' turn_time='2' u_turn_time='0' "
                      "cross_traffic_turn_time='4' traffic_light_time='5' shortest='false' "
                      "shortest_by_time='false' obey_one_way='false' toll_penalty='0'>\n"))
      << xml;
  // Walk has no vehicle limits, so the element that carries them is left out and only the access
  // type is written.
  EXPECT_EQ(Count(xml, "<vehicle "), 1u);
  EXPECT_EQ(Count(xml, "<vehicle type='pedestrian'/>\n"), 1u);
  // Walk has speeds for types 2 to 23, which makes 22 elements; types with neither speed, bonus
  // nor override are not written.
  EXPECT_EQ(Count(xml, "<road "), 22u);
  EXPECT_EQ(Count(xml, "<road type='trunk road' speed='5' bonus='-2'/>\n"), 1u);
  EXPECT_EQ(Count(xml, "<road type='unpaved road' speed='5' bonus='0'/>\n"), 1u);
  EXPECT_EQ(Count(xml, "<gradients_apply_to type='"), 19u);
  EXPECT_EQ(Count(xml, "<gradients_apply_to type='living street'/>\n"), 1u);
  // Of the eight gradient speeds, those at index 0 and 4 are 0 and are left out.
  EXPECT_EQ(Count(xml, "<gradient type='"), 6u);
  for (const char* gradient :
       {"<gradient type='up1' speed='-0.5' bonus='0'/>\n", "<gradient type='up3' speed='-1.5' bonus='0'/>\n",
        "<gradient type='down3' speed='1' bonus='0'/>\n"})
    EXPECT_EQ(Count(xml, gradient), 1u) << gradient;
  EXPECT_TRUE(xml.ends_with("</VeldspireRouteProfile>\n"));
  // A profile with every route type in its gradient mask names them "all".
  RouteProfile all;
  // A default profile lacks the bits of ferries and steps, so the full mask has to be set by hand.
  all.GradientsApplyTo = ~uint64_t(0);
  EXPECT_EQ(Count(Written(all), "<gradients_apply_to "), 1u);
  EXPECT_EQ(Count(Written(all), "<gradients_apply_to type='all'/>"), 1u);
}

TEST(RouteProfileXmlTest, EveryProfileReadsBackEqual) {
  // Builds a profile from each type in the range through the constructor that takes a
  // RouteProfileType.
  std::vector<RouteProfile> profiles(std::begin(KBuiltIn), std::end(KBuiltIn));
  profiles.push_back(CustomProfile());
  for (const RouteProfile& p : profiles) {
    const std::string xml = Written(p);
    EXPECT_EQ(Read(xml), p) << xml;
  }
  // The name with an apostrophe, "<" and "&" is escaped, so the document
  // stays well formed.
  const std::string custom = Written(CustomProfile());
  EXPECT_NE(custom.find("name='O&apos;Neil &lt;&amp;&gt;'"), std::string::npos) << custom;
  EXPECT_NE(custom.find("<override type='motor_vehicle'/>"), std::string::npos);
  // Custom types count from 32, so custom8 is type 40: speed 1.5 + 40/3 and bonus -40/7, printed
  // with the digits needed to read back the same double.
  EXPECT_NE(custom.find("<road type='custom8' speed='14.833333333333334' bonus='-5.714285714285714' "
                        "obey_one_way='false'>"),
            std::string::npos);

  // What the form leaves out: the "other" bit of an override, an override
  // on route type 31 (its one-way override is kept) and access bits 0 to 25.
  RouteProfile lossy = CustomProfile();
  lossy.RestrictionOverride[3] = 0x80000000 | 0x08000000;
  // The one-way bit survives because it travels as an attribute of the road element, whereas the
  // bicycle bit needs an override element.
  lossy.RestrictionOverride[31] = 0x04000000 | 0x10000000;
  lossy.VehicleType.AccessFlags |= 0x00000101;
  const RouteProfile back = Read(Written(lossy));
  EXPECT_EQ(back.RestrictionOverride[3], 0x08000000u);
  EXPECT_EQ(back.RestrictionOverride[31], 0x04000000u);
  EXPECT_EQ(back.VehicleType.AccessFlags, CustomProfile().VehicleType.AccessFlags);
}

TEST(RouteProfileXmlTest, VehicleLimitsFollowTheOtherTag) {
  RouteProfile lorry(RouteProfileType::Car);
  // Only the limit is set, not the "other" bit; the writer has to add the bit to its own copy.
  lorry.VehicleType.Weight = 7.5;
  const std::string xml = Written(lorry);
  EXPECT_NE(xml.find("<vehicle type='motor_vehicle'/>\n<vehicle type='other'/>\n<vehicle weight='7.5' axleload='0' "
                     "doubleaxleload='0' tripleaxleload='0' height='0' width='0' length='0' hazmat='false'/>"),
            std::string::npos)
      << xml;
  // The bit added on writing is there after reading, so the profile read back differs from the
  // lorry that was written.
  EXPECT_EQ(Read(xml).VehicleType.AccessFlags, 0xA4000000u);
  // Each vehicle element normalises the vehicle: "other" alone is dropped
  // again, and comes back with the limits.
  const std::string root = "<VeldspireRouteProfile obey_one_way='true'><vehicle type='motor_vehicle'/>";
  EXPECT_EQ(Read(root + "<vehicle type='other'/></VeldspireRouteProfile>").VehicleType.AccessFlags, 0x24000000u);
  EXPECT_EQ(
      Read(root + "<vehicle type='other'/><vehicle weight='7.5'/></VeldspireRouteProfile>").VehicleType.AccessFlags,
      0xA4000000u);
  // The writer normalises its own copy: limits without the bit still write
  // it, the bit without limits does not.
  RouteProfile bitOnly(RouteProfileType::Car);
  bitOnly.VehicleType.AccessFlags |= 0x80000000;
  EXPECT_EQ(Count(Written(bitOnly), "other"), 0u);
}

TEST(RouteProfileXmlTest, ReadFromXmlKeepsTheProfileOnFailure) {
  const RouteProfile custom = CustomProfile();
  struct Case {
    const char* name;
    std::string xml;
    // Tells errors of the XML parser, with codes from KErrorXmlBase up, from well-formed documents
    // with an element in the wrong place, which give KErrorCorrupt.
    bool xmlError;
  };
  const Case cases[] = {
      {"unclosed", "<VeldspireRouteProfile name='x'>", true},
      {"empty", "", true},
      {"bad attribute quoting", "<VeldspireRouteProfile name='x/>", true},
      {"misplaced", "<VeldspireRouteProfile><override type='car'/></VeldspireRouteProfile>", false},
  };
  for (const Case& c : cases) {
    // The custom profile has nearly every field set, so a failed read that had already reset or
    // changed part of it would show in the comparison.
    RouteProfile p = custom;
    MemoryInputStream stream(reinterpret_cast<const uint8_t*>(c.xml.data()), c.xml.size());
    const Result result = p.ReadFromXml(stream);
    if (c.xmlError)
      EXPECT_GE(result.Code(), KErrorXmlBase) << c.name;
    else
      EXPECT_EQ(result.Code(), KErrorCorrupt) << c.name;
    EXPECT_EQ(p, custom) << c.name;
  }
  RouteProfile p = custom;
  // Walk sets far fewer fields than the custom profile, so values left over from before, such as
  // custom speeds or vehicle limits, would make the profiles differ.
  const std::string walk = Written(RouteProfile(RouteProfileType::Walk));
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(walk.data()), walk.size());
  EXPECT_EQ(p.ReadFromXml(stream), KErrorNone);
  EXPECT_EQ(p, RouteProfile(RouteProfileType::Walk)) << "a document that reads replaces the whole profile";
}

// Exceptions from the stream must not leave WriteAsXml but come back as codes: a thrown Result
// keeps its own code, bad_alloc becomes KErrorNoMemory and anything else, here an int,
// KErrorGeneral.
TEST(RouteProfileXmlTest, WriterReportsStreamFailures) {
  const RouteProfile car(RouteProfileType::Car);
  FailingStream io([] { throw Result(KErrorIo); });
  EXPECT_EQ(car.WriteAsXml(io), KErrorIo);
  FailingStream memory([] { throw std::bad_alloc(); });
  EXPECT_EQ(car.WriteAsXml(memory), KErrorNoMemory);
  FailingStream other([] { throw 42; });
  EXPECT_EQ(car.WriteAsXml(other), KErrorGeneral);
}
