/*
 * Pins down how a feature's properties are packed into one 32-bit word and how that word is
 * changed, streamed, compared and built from older encodings. Tests start from a constructor or a
 * raw word, run one operation and compare the whole resulting word, so a bit disturbed in an
 * unrelated field fails too. The two lowest bits pick the layout: 3 is a plain route, 1 a bridge,
 * 2 a tunnel, and 0 a non-route, whose upper bits hold a wide type and a sub-type in place of road
 * attributes. Most tests walk a table of named cases, and the name is printed on failure.
 */
#include "mapdata/veldspire_feature_info.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;

namespace {

using F = FeatureInfo::Field;

// Packs three lower-case letters into a 15-bit type, five bits each with a = 1, so "zoo" is 26 *
// 1024 + 15 * 32 + 15 = 27119. Nothing is checked: the argument must hold at least three
// characters from a to z.
constexpr uint32_t Code(const char* letters) {
  return uint32_t((letters[0] - 'a' + 1) * 1024 + (letters[1] - 'a' + 1) * 32 + (letters[2] - 'a' + 1));
}

using VeldspireTest::RawFeatureInfo;

TEST(FeatureInfoTest, Construction) {
  struct Case {
    const char* name;
    FeatureInfo info;
    uint32_t word;
  };
  // The type sits from bit 6 up, so type 5 gives 5 << 6 = 0x140, plus 3 for a plain route: 0x143.
  // Types 0 to 31 are routes and have no room for a sub-type, which is dropped. A non-route's
  // sub-type starts at bit 21 and is clamped to 2047 here, whereas SetField masks it. The casts to
  // FeatureType matter, because a bare unsigned number selects the constructor that takes a
  // sub-type and leaves the type at 32.
  const Case cases[] = {
      {"default", FeatureInfo(), 0x800},
      {"primary road link", FeatureInfo(FeatureType(5)), 0x143},
      {"unknown route", FeatureInfo(FeatureType(31)), 0x7C3},
      {"route type ignores the sub-type", FeatureInfo(FeatureType(2), 7), 0x83},
      {"unknown non-route", FeatureInfo(FeatureType(32)), 0x800},
      {"building", FeatureInfo(FeatureType(Code("bui"))), Code("bui") << 6},
      {"sub-type", FeatureInfo(FeatureType(Code("bui")), 5), (Code("bui") << 6) | (5u << 21)},
      {"sub-type clamped", FeatureInfo(FeatureType(32), 5000), 0xFFE00800},
      {"sub-type alone", FeatureInfo(7u), 0x800 | (7u << 21)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.info.RawValue(), c.word) << c.name;
}

TEST(FeatureInfoTest, Accessors) {
  // Route layout: level in bits 2 to 5, type in bits 6 to 10, single flags from bit 11, speed
  // limit in bits 15 to 22 and gradient in bits 23 to 25. The low bits are 2, so this route is a
  // tunnel and not a bridge.
  const FeatureInfo road = RawFeatureInfo(0x2 | (5u << 2) | (12u << 6) | FeatureInfo::KOneWay |
                                          FeatureInfo::KOneWayBackward | FeatureInfo::KToll | (90u << 15) | (6u << 23));
  EXPECT_TRUE(road.IsRoute());
  EXPECT_TRUE(road.IsTunnel());
  EXPECT_FALSE(road.IsBridge());
  EXPECT_EQ(road.Level(), 5);
  EXPECT_EQ(road.Type(), 12);
  EXPECT_EQ(road.SubType(), 0u);
  EXPECT_EQ(road.SpeedLimit(), 90u);
  EXPECT_EQ(road.Gradient(), 6u);
  EXPECT_TRUE(road.OneWay());
  EXPECT_TRUE(road.OneWayBackward());
  EXPECT_TRUE(road.Toll());
  EXPECT_FALSE(road.Roundabout());
  EXPECT_FALSE(road.DriveOnLeft());

  // In a non-route the type takes bits 6 to 20 and the sub-type bits 21 to 31, which overlap the
  // route's flags and speed limit. The bits are set here, yet SpeedLimit and OneWay must report 0
  // and false, as they apply to routes alone. Level 0xF is read as a signed four-bit number, -1.
  const FeatureInfo place = RawFeatureInfo((Code("zoo") << 6) | (0xFu << 2) | (2047u << 21));
  EXPECT_FALSE(place.IsRoute());
  EXPECT_EQ(place.Type(), 27119);
  EXPECT_EQ(place.Level(), -1);
  EXPECT_EQ(place.SubType(), 2047u);
  EXPECT_EQ(place.SpeedLimit(), 0u);
  EXPECT_FALSE(place.OneWay());
  for (int level = -8; level <= 7; level++) {
    FeatureInfo info;
    // The cast turns -8 into 0xFFFFFFF8, and SetField has to take it as a signed number again. The
    // range -8 to 7 is exactly what four bits can hold.
    info.SetField(F::Level, uint32_t(level));
    EXPECT_EQ(info.Level(), level);
  }
}

TEST(FeatureInfoTest, SetField) {
  struct Step {
    F field;
    uint32_t value;
  };
  struct Case {
    const char* name;
    uint32_t start;
    std::vector<Step> steps;
    uint32_t word;
  };
  const uint32_t primary = 0x103;  // route type 4, two-way
  // Setting a field may change the kind of feature. Route attributes turn a non-route into a route
  // of type 31, keeping the level, while a sub-type or a type from 32 up turns a route into a
  // non-route of that type, or 32, and drops the road attributes. Out-of-range values differ by
  // field: the level is clamped (20 becomes 7), but speed, gradient and sub-type keep their low
  // bits, so 300 becomes 300 - 256 = 44 and 5000 becomes 5000 - 4096 = 904.
  const Case cases[] = {
      {"type 31 makes a route", 0x800, {{F::Type, 31}}, 0x7C3},
      {"type 32 on a route keeps only the level",
       primary,
       {{F::Level, 3}, {F::Toll, 1}, {F::Type, 32}},
       (3u << 2) | 0x800},
      {"a route type replaces the type only", primary | FeatureInfo::KToll, {{F::Type, 9}}, 0x243 | FeatureInfo::KToll},
      {"forward after backward",
       primary,
       {{F::OneWayBackward, 1}, {F::OneWayForward, 1}},
       primary | FeatureInfo::KOneWay},
      {"backward", primary, {{F::OneWayBackward, 1}}, primary | FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward},
      {"two-way again", primary, {{F::OneWayBackward, 1}, {F::OneWayForward, 0}}, primary},
      {"level below the range", primary, {{F::Level, uint32_t(-9)}}, primary | (8u << 2)},
      {"level above the range", primary, {{F::Level, 20}}, primary | (7u << 2)},
      {"level keeps a non-route", 0x800, {{F::Level, uint32_t(-1)}}, 0x800 | (15u << 2)},
      {"speed limit on a non-route", 0x800 | (3u << 2), {{F::SpeedLimit, 300}}, 0x7C3 | (3u << 2) | (44u << 15)},
      {"gradient masked", primary, {{F::Gradient, 9}}, primary | (1u << 23)},
      {"bridge on a non-route", 0x800, {{F::BridgeTunnel, 1}}, 0x7C1},
      {"tunnel", primary, {{F::BridgeTunnel, 2}}, 0x102},
      {"no longer a route", primary | FeatureInfo::KToll, {{F::BridgeTunnel, 0}}, 0x800},
      {"no public access", primary, {{F::NoPublicAccess, 0xFFFFFFFF}}, primary | (7u << 27)},
      {"public access again", primary | (7u << 27), {{F::NoPublicAccess, 0}}, primary},
      {"no vehicle access", primary, {{F::NoVehicleAccess, 0xFFFFFFFF}}, primary | (7u << 28)},
      {"single access flags",
       primary,
       {{F::NoPedestrians, 1},
        {F::NoCycles, 2},
        {F::NoMotorVehicles, 3},
        {F::NoEmergencyVehicles, 4},
        {F::OtherAccessRestricted, 5},
        {F::NoCycles, 0}},
       primary | (0x1Du << 27)},
      {"flags", primary, {{F::DriveOnLeft, 1}, {F::Roundabout, 1}, {F::Toll, 1}, {F::Roundabout, 0}}, primary | 0x5000},
      {"sub-type makes a non-route", primary, {{F::SubType, 5000}}, 0x800 | (904u << 21)},
      {"non-route type keeps the sub-type",
       0x800 | (9u << 21),
       {{F::Type, Code("zoo")}},
       (Code("zoo") << 6) | (9u << 21)},
      {"raw value", primary, {{F::RawValue, 0x12345678}}, 0x12345678},
      {"nothing", primary, {{F::None, 77}, {FeatureInfo::Field(20), 77}, {FeatureInfo::Field(-1), 77}}, primary},
  };
  for (const Case& c : cases) {
    FeatureInfo info = RawFeatureInfo(c.start);
    // Steps are applied in order to the same object, so a later one sees what the earlier ones
    // did. That is how "forward after backward" shows that choosing forward also clears the
    // backward bit.
    for (const Step& s : c.steps) info.SetField(s.field, s.value);
    EXPECT_EQ(info.RawValue(), c.word) << c.name;
  }
}

TEST(FeatureInfoTest, SetTypeKeepsTheKind) {
  FeatureInfo road(FeatureType(4));
  // Unlike SetField with F::Type, SetType refuses to cross between route and non-route. It reports
  // the mismatch through its result and leaves the word as it was, still 0x103 here.
  EXPECT_EQ(road.SetType(FeatureType(40)), Result(KErrorNotNonRouteFeatureInfo));
  EXPECT_EQ(road.RawValue(), 0x103u);
  EXPECT_EQ(road.SetType(FeatureType(7)), Result(KErrorNone));
  EXPECT_EQ(road.RawValue(), 0x1C3u);

  FeatureInfo place(FeatureType(Code("bar")), 12);
  EXPECT_EQ(place.SetType(FeatureType(5)), Result(KErrorNotRouteFeatureInfo));
  EXPECT_EQ(place.Type(), Code("bar"));
  EXPECT_EQ(place.SetType(FeatureType(Code("pub"))), Result(KErrorNone));
  EXPECT_EQ(place.Type(), Code("pub"));
  EXPECT_EQ(place.SubType(), 12u);
}

TEST(FeatureInfoTest, StreamForm) {
  // The words include 0, which is not the default of 0x800, and 0xFFFFFFFF, which needs the
  // longest form. Reading back must give the same bits without normalising them, and must use up
  // every byte written.
  const uint32_t words[] = {0, 0x143, 0x800, 0x12345678, 0xFFFFFFFF};
  for (uint32_t word : words) {
    MemoryOutputStream out;
    RawFeatureInfo(word).Write(out);
    const std::vector<uint8_t> bytes = out.TakeBytes();
    MemoryInputStream in(bytes.data(), bytes.size());
    FeatureInfo back;
    back.Read(in);
    EXPECT_EQ(back.RawValue(), word);
    EXPECT_TRUE(in.StreamEnd()) << word;
  }
  MemoryOutputStream out;
  FeatureInfo(FeatureType(5)).Write(out);
  // Seven bits go into each byte, lowest first, with the top bit set while more follow. 0x143
  // splits into 0x43, written as 0xC3, and 0x143 >> 7 = 2.
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0xC3, 0x02}));

  // A word takes at most five bytes.
  const uint8_t tooLong[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  MemoryInputStream in(tooLong, sizeof(tooLong));
  uint32_t code = 0;
  // Read reports bad data by throwing a Result, not by a return value. If nothing is thrown, code
  // keeps its 0.
  try {
    FeatureInfo info;
    info.Read(in);
  } catch (const Result& r) {
    code = r.Code();
  }
  EXPECT_EQ(code, KErrorCorrupt);
}

TEST(FeatureInfoTest, DirectionsAndWeights) {
  // Going along an arc backwards turns uphill into downhill, which is bit 25, the top bit of the
  // gradient: code 2 becomes 6. Bit 26, the one-way direction, is flipped only if the road is
  // one-way, so the two-way 0x103 changes in bit 25 alone.
  const uint32_t oneWay = 0x103 | FeatureInfo::KOneWay | (2u << 23);
  EXPECT_EQ(RawFeatureInfo(oneWay).ArcRouteInfo(true).RawValue(), oneWay);
  EXPECT_EQ(RawFeatureInfo(oneWay).ArcRouteInfo(false).RawValue(), oneWay ^ (1u << 25) ^ (1u << 26));
  EXPECT_EQ(RawFeatureInfo(0x103).ArcRouteInfo(false).RawValue(), 0x103u ^ (1u << 25));
  // A non-route has no direction: its sub-type stays.
  const uint32_t place = 0x800 | (1u << 25);
  EXPECT_EQ(RawFeatureInfo(place).ArcRouteInfo(false).RawValue(), place);

  const FeatureInfo road = RawFeatureInfo(0x143 | (6u << 23) | FeatureInfo::KToll | (80u << 15));
  // The index joins the type in bits 0 to 4, the argument in bit 5, the gradient from bit 6 and
  // the toll flag in bit 9. The speed limit of 80 is set to show that it plays no part. A
  // non-route gives 0 whatever the argument.
  EXPECT_EQ(road.WeightIndex(false), 5u | (6u << 6) | 512u);
  EXPECT_EQ(road.WeightIndex(true), 5u | 32u | (6u << 6) | 512u);
  EXPECT_EQ(FeatureInfo().WeightIndex(true), 0u);
}

TEST(FeatureInfoTest, DrawingOrder) {
  const FeatureInfo bridge = RawFeatureInfo(0x101 | FeatureInfo::KOneWay);
  const FeatureInfo tunnel = RawFeatureInfo(0x102);
  const FeatureInfo plain = RawFeatureInfo(0x103 | FeatureInfo::KDriveOnLeft | FeatureInfo::KToll);
  // Bridges get bit 28 and tunnels bit 27, above the direction flags, so the structure outweighs
  // the direction. The toll flag on the plain road must not show up in the value.
  EXPECT_EQ(bridge.TunnelsBridgesAndDirectionSortValue(), (1u << 28) | FeatureInfo::KOneWay);
  EXPECT_EQ(tunnel.TunnelsBridgesAndDirectionSortValue(), 1u << 27);
  EXPECT_EQ(plain.TunnelsBridgesAndDirectionSortValue(), FeatureInfo::KDriveOnLeft);
  EXPECT_EQ(FeatureInfo().TunnelsBridgesAndDirectionSortValue(), 0u);

  struct Case {
    const char* name;
    FeatureInfo a, b;
    int sign;
  };
  // A negative sign means that a sorts before b. The last two rows show that "bar" and "pub" are
  // ordered by sub-type and not by their type codes, so equal sub-types compare as equal.
  const Case cases[] = {
      {"bridge against plain", bridge, plain, -1},
      {"plain against tunnel", plain, tunnel, 1},
      {"a city against a town", FeatureInfo(FeatureType(Code("cit"))), FeatureInfo(FeatureType(Code("tow"))), -1},
      {"higher sub-type", FeatureInfo(FeatureType(Code("bar")), 9), FeatureInfo(FeatureType(Code("pub")), 3), 1},
      {"equal", FeatureInfo(FeatureType(Code("bar")), 3), FeatureInfo(FeatureType(Code("pub")), 3), 0},
  };
  for (const Case& c : cases) {
    const int32_t result = c.a.CompareForDisplay(c.b);
    // Only the sign of the comparison is fixed, so both results are reduced to -1, 0 or 1. The
    // keys are unsigned, so they are compared rather than subtracted.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.name;
    const uint64_t a = c.a.DisplayOrderKey(), b = c.b.DisplayOrderKey();
    EXPECT_EQ((a > b) - (a < b), c.sign) << c.name << ": the display order key";
  }
}

TEST(FeatureInfoTest, DisplayOrderKeysOrderAsTheComparison) {
  // Words of every kind: routes of every type on bridges, in tunnels and
  // one-way either way, and features of many types and sub-types.
  std::vector<FeatureInfo> infos;
  uint32_t state = 12345;
  for (int i = 0; i < 3000; i++) {
    // Unsigned arithmetic wraps, so the sequence is the same on every run. The two lowest bits
    // cycle through 2, 3, 0, 1, which makes every fourth word a non-route and spreads the rest
    // over plain roads, bridges and tunnels.
    state = state * 1103515245 + 12345;
    uint32_t word = state;
    // Random 15-bit types would seldom hit a city, so every third word has bits 6 to 20 replaced
    // by the code of "cit" or one of the six codes after it.
    if (i % 3 == 0) word = (word & ~0x1FFFC0u) | ((Code("cit") + i % 7) << 6);
    infos.push_back(RawFeatureInfo(word));
  }
  for (size_t i = 0; i < infos.size(); i++) {
    // Starting at i compares each word with itself too, which must give equality. The step of 7
    // cuts about 4.5 million pairs to some 640,000.
    for (size_t j = i; j < infos.size(); j += 7) {
      const int32_t result = infos[i].CompareForDisplay(infos[j]);
      const uint64_t a = infos[i].DisplayOrderKey(), b = infos[j].DisplayOrderKey();
      ASSERT_EQ((result > 0) - (result < 0), (a > b) - (a < b))
          << std::hex << infos[i].RawValue() << " against " << infos[j].RawValue();
    }
  }
}

TEST(FeatureInfoTest, FromArcFlags) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t word;
  };
  // Arc flags hold the type in bits 0 to 4, the gradient from bit 5, the direction in bits 8 and 9
  // and the speed from bit 12. Types 24, 25 and 27 are renumbered to 22, 23 and 31. Direction 3
  // means two-way with driving on the left. Motor vehicles are barred when bits 22 to 28 and 30
  // are all set, while bit 22 alone restricts nothing.
  const Case cases[] = {
      {"type", 5, 0x143},
      {"road", 24, (22u << 6) | 3},
      {"unpaved road", 25, (23u << 6) | 3},
      {"other", 27, 0x7C3},
      {"gradient", 4 | (5u << 5), 0x103 | (5u << 23)},
      {"one-way", 4 | (1u << 8), 0x103 | FeatureInfo::KOneWay},
      {"backward", 4 | (2u << 8), 0x103 | FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward},
      {"drive on left", 4 | (3u << 8), 0x103 | FeatureInfo::KDriveOnLeft},
      {"roundabout, toll, speed", 4 | (1u << 10) | (1u << 11) | (130u << 12),
       0x103 | FeatureInfo::KRoundabout | FeatureInfo::KToll | (130u << 15)},
      {"access", 4 | (1u << 29) | (1u << 21) | (1u << 31), 0x103 | (1u << 27) | (1u << 28) | (1u << 31)},
      {"no motor vehicles", 4 | 0x5FC00000, 0x103 | (1u << 29) | (1u << 30)},
      {"some vehicle bits", 4 | (1u << 22), 0x103},
  };
  for (const Case& c : cases) EXPECT_EQ(FeatureInfo::FromKArcFlags(c.flags).RawValue(), c.word) << c.name;
}

TEST(FeatureInfoTest, Gradients) {
  struct Case {
    int16_t start, end;
    int32_t length;
    int code;
  };
  // The code comes from the height difference as a percentage of the length: 1 gives 0, 4 gives 1,
  // 5 and 8 give 2, and 9 gives 3. A fall adds 4, so -4 in 100 is 5, but level ground stays 0. A
  // height of -32768 at either end, or a zero length, gives 0 instead of a steep slope or a
  // division by zero.
  const Case cases[] = {
      {100, 101, 100, 0},  {100, 99, 100, 4},   {100, 100, 100, 0}, {0, 4, 100, 1},  {0, 5, 100, 2},
      {0, 8, 100, 2},      {0, 9, 100, 3},      {0, -4, 100, 5},    {0, -8, 100, 6}, {0, -9, 100, 7},
      {-32768, 5, 100, 0}, {5, -32768, 100, 0}, {0, 50, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GradientCode(c.start, c.end, c.length), c.code) << c.start << " " << c.end << " " << c.length;
  const char* names[] = {"up0", "up1", "up2", "up3", "down0", "down1", "down2", "down3"};
  for (int i = 0; i < 8; i++) EXPECT_STREQ(GradientName(i), names[i]);
  EXPECT_STREQ(GradientName(8), "invalid gradient");
  EXPECT_STREQ(GradientName(-1), "invalid gradient");
}

TEST(FeatureInfoTest, SpeedLimits) {
  struct Case {
    const char* text;
    double kmh;
  };
  // Results are in km/h: 30 mph is 30 * 1.609344 = 48.28032. Spaces or underscores may precede the
  // unit, but an unknown unit or a trailing space makes the whole text 0. Country codes are
  // case-sensitive, so "de:urban" gives 0 where "DE:urban" gives 50.
  const Case cases[] = {
      {"30 mph", 48.28032},
      {"30_knots", 55.56},
      {"50 km/h", 50},
      {"50 kmh", 0},
      {"DE:urban", 50},
      {"UA:motorway", 130},
      {"none", 0},
      {"", 0},
      {"50", 50},
      {"60 kph", 60},
      {"70  _mph", 112.65408},
      {"50 mph ", 0},
      {"GB:nsl_single", 96.56064},
      {"RU:living street", 20},
      {"de:urban", 0},
      {"signals", 0},
      {"7.5", 7.5},
  };
  for (const Case& c : cases) EXPECT_NEAR(OsmSpeedLimit(String(c.text)), c.kmh, 1e-9) << c.text;
}

TEST(FeatureInfoTest, RoadTypeMasks) {
  struct Case {
    const char* layer;
    uint32_t mask;
  };
  // The layer name is matched up to the slash, so "road/minor" counts as "road" while "roads"
  // matches nothing and gives 0.
  const Case cases[] = {
      {"road", 0xFFFFFFFF}, {"road/minor", 0xFFFFFFFF},   {"roads", 0},         {"ferry/car", 0xFFFFFFFF},
      {"path", 0x1F03F},    {"aerialway/chair", 0x1F03F}, {"railway", 0x1F001}, {"gpx/track", 0xF000},
      {"track", 0xF000},    {"route/start", 0xF000},      {"nearby", 0xF000},   {"building", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RoadTypeMask(String(c.layer)), c.mask) << c.layer;
}

// Attributes: an empty label and the given key=value entries.
String AttributesOf(std::initializer_list<std::pair<const char*, const char*>> entries) {
  String text;
  for (const auto& [key, value] : entries) text.SetAttribute(String(key), String(value));
  return text;
}

TEST(FeatureInfoTest, OlderMapFiles) {
  // Letters counted from 0 in the top 15 bits of the type integer.
  auto letters = [](const char* l) {
    return (uint32_t(l[0] - 'a') << 27) | (uint32_t(l[1] - 'a') << 22) | (uint32_t(l[2] - 'a') << 17);
  };
  const String none;
  struct Case {
    const char* name;
    const char* layer;
    String attributes;
    uint32_t typeInteger;
    uint32_t word;
  };
  // How the type integer is read depends on the layer. Roads keep a class from bit 6, and some
  // classes also look at the "_su" attribute: class 4 is type 0 on asphalt but 23 on gravel. Paths
  // and railways map their letters to route types, with 31 for unknown letters, and may add access
  // limits. Other layers stay non-routes with a sub-type clamped to 2047. The level comes from
  // bits 12 to 15, and "30 mph" is stored as a whole 48.
  const Case cases[] = {
      {"pedestrian road", "road/", none, 40u << 6, 0x343 | (1u << 29)},
      {"gravel", "road/", AttributesOf({{"_su", "gravel"}}), 4u << 6, (23u << 6) | 3},
      {"asphalt", "road/", AttributesOf({{"_su", "asphalt"}}), 4u << 6, 3},
      {"no surface test for tracks", "road/", AttributesOf({{"_su", "dirt"}}), 20u << 6, (11u << 6) | 3},
      {"four-bit class", "road/", none, (8u << 8) | (1u << 6), (14u << 6) | 3},
      {"four-bit class with surface", "road/", AttributesOf({{"_su", "grass"}}), 1u << 6, (23u << 6) | 3},
      {"four-bit class without surface", "road/", none, 1u << 6, (4u << 6) | 3},
      {"in no class table", "road/", none, 57u << 6, 0x7C3},
      {"speed", "road/", AttributesOf({{"_s", "30 mph"}}), 4u << 6, 3 | (48u << 15)},
      {"bridge, one-way, toll", "road/", none, (4u << 6) | (1u << 16) | 0x10 | 0x2, 1 | 0x800 | 0x4000},
      {"tunnel, backward, roundabout", "road/", none, (4u << 6) | 1 | 0x20 | 0x4, 2 | 0x800 | 0x4000000 | 0x2000},
      {"drive on left", "road/", none, (4u << 6) | 0x30, 3 | 0x1000},
      {"access", "road/", none, (4u << 6) | (1u << 25) | (1u << 17) | (1u << 28),
       3 | (1u << 27) | (1u << 28) | (1u << 30) | (1u << 31)},
      {"every vehicle bit", "road/", none, (4u << 6) | 0xBDFC0000, 3 | (1u << 29) | (1u << 30)},
      {"level", "road/", none, (4u << 6) | (0xEu << 12), 3 | (0xEu << 2)},
      {"footway", "path/", none, letters("foo") | 0x10 | (2u << 12), 3 | 0x800 | (18u << 6) | (7u << 28) | (2u << 2)},
      {"railway", "railway/", none, letters("rly"), 3 | (24u << 6) | (15u << 27)},
      {"other path", "path/", none, letters("zzz"), 0x7C3},
      {"route keeps its level and sub-type", "route/", none, letters("hik") | (3u << 12) | 0x123,
       (3u << 2) | (Code("hik") << 6) | (0x123u << 21)},
      {"sub-type clamped", "route/", none, letters("hik") | 0x10FFF, (Code("hik") << 6) | (2047u << 21)},
      {"other layer", "building", none, letters("bui") | 0x201, (Code("bui") << 6) | (0x201u << 21)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FeatureInfo(String(c.layer), c.attributes, c.typeInteger).RawValue(), c.word) << c.name;
    // Passing the mask in place of the layer name must give the same word, so the mask has to
    // carry all that the constructor needs to know about the layer.
    EXPECT_EQ(FeatureInfo(RoadTypeMask(String(c.layer)), c.attributes, c.typeInteger).RawValue(), c.word) << c.name;
  }
}

}  // namespace
