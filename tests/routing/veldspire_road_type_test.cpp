// Road types: limits and custom route types read from roads of real map
// databases (in-memory and VDM1), the serial form across data versions,
// numbering by a road-type set, arc lengths against GeographicLib's
// GeodSolve, and the vehicle limit test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_geometry.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_road_type.h"
#include "routing/veldspire_route_profile.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_router_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireCore::Router;
using VeldspireTest::ErrorOf;
using VeldspireTest::MemoryRoadMap;
using VeldspireTest::RoadObjects;
using VeldspireTest::RoadSpec;
using VeldspireTest::RoadWord;
using VeldspireTest::Vdm1RoadMap;

namespace {

// Route type given to RoadWord for most roads here. The weight index test expects it back
// unchanged as the lowest part of the index, so changing it means changing the index of 10 there.
constexpr uint32_t KResidentialType = 10;
// A road's limit attributes count only with this bit in its word: the first test gives the same
// attributes to a road without it and expects zeros.
constexpr uint32_t KLimitBits = FeatureInfo::KOtherAccessRestricted;
// Shared by roads whose geometry does not matter. Roads of one map then lie on top of each other,
// so the tests tell them apart by their order in RoadObjects, not by place.
const std::vector<Point> KLine = {{1000, 1000}, {5000, 1000}};

// Both kinds of database holding the roads.
std::vector<std::pair<const char*, std::shared_ptr<CMapDataBase>>> Databases(const std::vector<RoadSpec>& roads) {
  return {{"in-memory", MemoryRoadMap(roads)}, {"VDM1", Vdm1RoadMap(roads)}};
}

// Each case is built into both kinds of database beside a second road, and the road type
// constructed from the first road is compared field by field with the case.
TEST(RoadTypeTest, LimitsAndCustomTypesComeFromTheRoadsAttributes) {
  struct Case {
    const char* name;
    uint32_t word;
    std::vector<std::string> attributes;
    // The case rows list their expected numbers in this order, with the flags last.
    float weight, axle, doubleAxle, tripleAxle, height, width, length;
    uint8_t flags;
  };
  const uint32_t road = RoadWord(KResidentialType);
  const uint32_t limited = RoadWord(KResidentialType, KLimitBits);
  // Height and width are each given twice, and the smaller value is expected: 3.8 of 4.0 and 3.8,
  // and 2.2 of 2.5 and 2.2. The length of 40 ft becomes 40 * 0.3048 = 12.192 m.
  const std::vector<std::string> all = {
      "_maxweight=7.5",          "_maxaxleload=10", "_maxdoubleaxleload=18", "_maxtripleaxleload=24", "_maxheight=4.0",
      "_maxheight:physical=3.8", "_w=2.5",          "_maxwidth=2.2",         "_maxlength=40 ft",      "_hazmat=no"};
  // Custom type 5 gives flags 0x96 = 37 * 4 + 2: bit 1 says there is a custom type, and the bits
  // above hold 32 + 5 = 37. Bit 0 is set by _hazmat=no, which makes 0x97. Custom types 32 and -1
  // and text leave the flags at 0. A custom type is read without the limit bit, while _hazmat=no
  // needs it. The key maxweight without its underscore is not a limit.
  const Case cases[] = {
      {"every limit", limited, all, 7.5f, 10, 18, 24, 3.8f, 2.2f, float(40 * 0.3048), 1},
      {"limits without bit 31", road, all, 0, 0, 0, 0, 0, 0, 0, 0},
      {"physical height alone", limited, {"_maxheight:physical=3.8"}, 0, 0, 0, 0, 3.8f, 0, 0, 0},
      {"zero and negative limits", limited, {"_maxweight=0", "_maxheight=-2", "_w=0"}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"hazmat other than no", limited, {"_hazmat=yes", "maxweight=3"}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"custom type 5", road, {"_custom_route_type=5"}, 0, 0, 0, 0, 0, 0, 0, 0x96},
      {"custom type 5 with hazmat", limited, {"_custom_route_type=5", "_hazmat=no"}, 0, 0, 0, 0, 0, 0, 0, 0x97},
      {"custom type 32", road, {"_custom_route_type=32"}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"custom type -1", road, {"_custom_route_type=-1"}, 0, 0, 0, 0, 0, 0, 0, 0},
      {"custom type not a number", road, {"_custom_route_type=lane"}, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<RoadSpec> roads = {{"road", KLine, c.attributes, c.word}};
    // A label that looks like a limit is still the label.
    roads.push_back({"_maxheight=2", KLine, {}, limited});
    for (auto& [kind, db] : Databases(roads)) {
      const auto objects = RoadObjects(*db);
      // Stops the test here on a wrong count, because both objects are indexed below.
      ASSERT_EQ(objects.size(), 2u) << kind;
      const TExtendedRoadType t(*objects[0]);
      const std::string name = std::string(c.name) + " (" + kind + ")";
      EXPECT_EQ(t.RouteInfo, c.word) << name;
      // A road type made from an object has no partner yet; the pairing is done by TRoadTypeSet.
      EXPECT_EQ(t.ReverseIndex, 0u) << name;
      EXPECT_FLOAT_EQ(t.MaxWeight, c.weight) << name;
      EXPECT_FLOAT_EQ(t.MaxAxleLoad, c.axle) << name;
      EXPECT_FLOAT_EQ(t.MaxDoubleAxleLoad, c.doubleAxle) << name;
      EXPECT_FLOAT_EQ(t.MaxTripleAxleLoad, c.tripleAxle) << name;
      EXPECT_FLOAT_EQ(t.MaxHeight, c.height) << name;
      EXPECT_FLOAT_EQ(t.MaxWidth, c.width) << name;
      EXPECT_FLOAT_EQ(t.MaxLength, c.length) << name;
      EXPECT_EQ(t.Flags, c.flags) << name;
      // This road does carry the limit bit, so its height of 0 shows that the label was not read
      // as an attribute, and not merely that limits were switched off.
      EXPECT_EQ(TExtendedRoadType(*objects[1]).MaxHeight, 0.0f) << name;
    }
  }
}

// The index is 512 for toll, plus 64 times the gradient class, plus the route type. Toll, class 3
// and type 10 give 512 + 192 + 10 = 714. A custom type takes the place of the route type as 32
// plus its number, so type 5 with toll gives 512 + 37 = 549. A non-road has index 0 even with a
// custom type.
TEST(RoadTypeTest, WeightIndexTakesRouteTypeGradientAndToll) {
  struct Case {
    const char* name;
    uint32_t word;
    uint8_t flags;
    uint32_t index;
  };
  const uint32_t gradient3 = 3u << FeatureInfo::KGradientShift;
  const Case cases[] = {
      {"plain residential road", RoadWord(KResidentialType), 0, 10},
      {"toll road of gradient class 3", RoadWord(KResidentialType, FeatureInfo::KToll | gradient3), 0,
       512 + 64 * 3 + 10},
      {"gradient class 7", RoadWord(2, 7u << FeatureInfo::KGradientShift), 0, 64 * 7 + 2},
      {"custom type 5", RoadWord(KResidentialType, FeatureInfo::KToll), 0x96, 512 + 37},
      {"non-road", FeatureInfo().RawValue(), 0, 0},
      {"non-road with custom type", FeatureInfo().RawValue(), 0x96, 0},
  };
  for (const Case& c : cases) {
    TExtendedRoadType t;
    t.RouteInfo = c.word;
    t.Flags = c.flags;
    EXPECT_EQ(t.WeightIndex(), c.index) << c.name;
  }
}

// Goes from the current form, written and read back, to the flag byte on both sides of version
// 8.4, then the older word of major version 7, and last a corrupt word.
TEST(RoadTypeTest, SerialFormFollowsTheDataVersion) {
  TExtendedRoadType t;
  t.RouteInfo = RoadWord(KResidentialType, KLimitBits | FeatureInfo::KToll);
  // Too large for one byte, so a reader that took a single byte for the index would be caught.
  t.ReverseIndex = 300;
  t.MaxWeight = 7.5f;
  t.MaxHeight = 3.8f;
  t.MaxLength = 12.25f;
  t.Flags = 0x97;
  for (bool withReverse : {true, false}) {
    MemoryOutputStream out;
    t.WriteSerialized(out, withReverse);
    MemoryInputStream in(out.Bytes().data(), out.Bytes().size());
    const TExtendedRoadType back(in, withReverse, DataVersion(8, 4));
    EXPECT_EQ(back, t) << withReverse;
    EXPECT_EQ(back.Flags, t.Flags) << withReverse;
    // Checked apart because equality leaves the reverse index out. When it is not written, the
    // reader must leave 0 and not expect it in the data.
    EXPECT_EQ(back.ReverseIndex, withReverse ? 300u : 0u);
    // The reader must use up exactly what the writer wrote; otherwise whatever follows in a stream
    // would be read from the wrong place.
    EXPECT_TRUE(in.AtEnd()) << withReverse;
  }

  // The flag byte: a hazardous-goods boolean up to 8.3, the flags after.
  struct Case {
    uint16_t major, minor;
    uint8_t byte;
    uint8_t flags;
  };
  // Byte 2 tells the two readings apart: it has no hazardous-goods meaning up to 8.3 and gives 0,
  // while from 8.4 it is kept as 2.
  const Case cases[] = {{8, 3, 2, 0}, {8, 3, 1, 1}, {8, 4, 2, 2}, {8, 4, 0x97, 0x97}, {7, 9, 2, 0}, {9, 0, 3, 3}};
  for (const Case& c : cases) {
    TExtendedRoadType stored = t;
    stored.Flags = c.byte;
    MemoryOutputStream out;
    stored.WriteSerialized(out, false);
    MemoryInputStream in(out.Bytes().data(), out.Bytes().size());
    const TExtendedRoadType back(in, false, DataVersion(c.major, c.minor));
    // Only the flags are compared, since for 7.9 the route word written here is read as the older
    // arc flags and converted.
    EXPECT_EQ(back.Flags, c.flags) << c.major << "." << c.minor << " byte " << int(c.byte);
  }

  // Major version 7 and before store the older arc-flag word.
  const uint32_t arcFlags = 4 | (1u << 8) | (1u << 11);
  // Written by hand because WriteSerialized takes no data version: the word, the seven limits as
  // floats, then the hazardous-goods byte.
  MemoryOutputStream old;
  old.WriteUint(uint64_t(arcFlags));
  for (int i = 0; i < 7; i++) old.WriteFloat(0);
  old.WriteUint8(1);
  MemoryInputStream in(old.Bytes().data(), old.Bytes().size());
  const TExtendedRoadType converted(in, false, DataVersion(7, 2));
  EXPECT_EQ(converted.RouteInfo, FeatureInfo::FromKArcFlags(arcFlags).RawValue());
  EXPECT_EQ(converted.Flags, TExtendedRoadType::KFlagNoHazmat);

  // A word of more than five bytes is corrupt.
  const uint8_t longWord[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  MemoryInputStream bad(longWord, sizeof longWord);
  // The error has to come from the over-long word itself, five bytes with the high bit set and a
  // sixth, as nothing follows it in the data.
  EXPECT_EQ(ErrorOf([&] { TExtendedRoadType(bad, false, DataVersion(8, 4)); }), KErrorCorrupt);
}

TEST(RoadTypeTest, OrderingComparesEveryFieldButTheReverseIndex) {
  TExtendedRoadType a{FeatureInfo(FeatureType(KResidentialType))};
  TExtendedRoadType b = a;
  b.ReverseIndex = 9;
  // The set relies on this: a road type is found again whatever partner index it has been given.
  EXPECT_EQ(a, b);
  b.MaxLength = 1;
  EXPECT_LT(a, b);
  // A limit that is not a number orders as no limit.
  b = a;
  b.MaxWidth = std::nanf("");
  // Plain float comparison would call a NaN unequal to 0 and neither less nor greater than any
  // number, which would break a sorted lookup.
  EXPECT_EQ(a, b);
  // Custom-type flag before the custom type, which comes before limits.
  b = a;
  // Custom type 0: 32 * 4 + 2 = 0x82.
  b.Flags = 0x82;
  a.MaxWeight = 100;
  // The weights alone would order these the other way, 100 against 0, so the result shows that the
  // flag is compared first.
  EXPECT_LT(a, b);
  // Copies the weight of 100 too, so that the two differ only in the hazardous-goods flag.
  b = a;
  b.Flags = TExtendedRoadType::KFlagNoHazmat;
  EXPECT_LT(a, b);
}

// Index 0 holds the default road type from the start. A new road type takes the next two indices,
// itself and then its reverse, each holding the other's index. The roads here give 1 and 2, then 3
// and 4, then 5 alone, because its partner is index 0: six entries in all.
TEST(RoadTypeTest, SetNumbersRoadTypesInPairsWithTheirReverse) {
  const uint32_t oneWay = RoadWord(KResidentialType, FeatureInfo::KOneWay);
  const std::vector<RoadSpec> roads = {{"one-way", KLine, {}, oneWay},
                                       {"same one-way", KLine, {}, oneWay},
                                       {"limited", KLine, {"_maxweight=7.5"}, RoadWord(KResidentialType, KLimitBits)},
                                       {"downhill unclassified", KLine, {}, RoadWord(9, FeatureInfo::KDownhill)}};
  for (auto& [kind, db] : Databases(roads)) {
    const auto objects = RoadObjects(*db);
    TRoadTypeSet set;
    EXPECT_EQ(set.Size(), 1u);
    const uint32_t first = set.AddRouteInfo(*objects[0], objects[0]->FeatureInfo());
    EXPECT_EQ(first, 1u) << kind;
    EXPECT_EQ(set.AddRouteInfo(*objects[1], objects[1]->FeatureInfo()), first) << kind;
    // The same road seen against its direction finds the partner made along with it and adds
    // nothing.
    EXPECT_EQ(set.AddRouteInfo(*objects[0], objects[0]->FeatureInfo().ArcRouteInfo(false)), first + 1) << kind;
    const uint32_t limited = set.AddRouteInfo(*objects[2], objects[2]->FeatureInfo());
    EXPECT_EQ(limited, 3u) << kind;
    // The default road type seen the other way becomes the partner of
    // index 0 instead of being taken for the default itself.
    const uint32_t downhill = set.AddRouteInfo(*objects[3], objects[3]->FeatureInfo());
    EXPECT_EQ(downhill, 5u) << kind;
    EXPECT_EQ(set.AddRouteInfo(*objects[3], objects[3]->FeatureInfo()), downhill) << kind;

    const auto array = set.Array();
    ASSERT_EQ(array->size(), 6u) << kind;
    EXPECT_EQ((*array)[0].RouteInfo, RoadWord(9)) << kind;
    EXPECT_EQ((*array)[0].ReverseIndex, 5u) << kind;
    EXPECT_EQ((*array)[5].ReverseIndex, 0u) << kind;
    EXPECT_EQ((*array)[5].RouteInfo, RoadWord(9, FeatureInfo::KDownhill)) << kind;
    EXPECT_EQ((*array)[1].RouteInfo, oneWay) << kind;
    EXPECT_EQ((*array)[1].ReverseIndex, 2u) << kind;
    // Seen the other way, a road's word has the backward one-way bit and the downhill bit flipped
    // and is otherwise the same.
    EXPECT_EQ((*array)[2].RouteInfo, oneWay ^ FeatureInfo::KOneWayBackward ^ FeatureInfo::KDownhill) << kind;
    EXPECT_EQ((*array)[2].ReverseIndex, 1u) << kind;
    EXPECT_FLOAT_EQ((*array)[3].MaxWeight, 7.5f) << kind;
    // Limits hold in both directions, so the partner carries them too.
    EXPECT_FLOAT_EQ((*array)[4].MaxWeight, 7.5f) << kind;
    EXPECT_EQ((*array)[4].ReverseIndex, 3u) << kind;
  }
}

// ArcDistance against GeodSolve.

struct TPolyline {
  std::vector<PointFP> degrees;  // as generated
  std::vector<Point> points;     // in map units, rounded
  std::vector<PointFP> exact;    // the degrees of the rounded points
};

// GeodSolve's length of each polyline, run once over all their segments.
std::vector<double> GeodSolveLengths(const std::vector<std::vector<PointFP>>& lines, const std::string& name) {
  const std::string input = VeldspireTest::BuildDir() + "/" + name + ".txt";
  {
    // The enclosing block closes the file, so that all of it is written before GeodSolve reads it.
    std::ofstream file(input);
    // Seventeen significant digits bring a double back exactly, so the text adds no error to the
    // comparison.
    file.precision(17);
    // One segment to a line, latitude before longitude as GeodSolve reads them, hence y before x.
    // A line of fewer than two points writes nothing and gets length 0 below.
    for (const auto& line : lines)
      for (size_t i = 1; i < line.size(); i++)
        file << line[i - 1].y << ' ' << line[i - 1].x << ' ' << line[i].y << ' ' << line[i].x << '\n';
  }
  // With -i GeodSolve solves the inverse problem, printing both azimuths and then the distance in
  // metres for each segment.
  std::istringstream output(VeldspireTest::CommandOutput("GeodSolve -i -p 9 < '" + input + "'"));
  std::vector<double> lengths;
  for (const auto& line : lines) {
    double total = 0;
    for (size_t i = 1; i < line.size(); i++) {
      double azimuth1 = 0, azimuth2 = 0, s12 = 0;
      output >> azimuth1 >> azimuth2 >> s12;
      total += s12;
    }
    // A stream that has failed stays failed, so output that is short or unreadable gives -1 for
    // this line and for those after it, which the caller tests for.
    lengths.push_back(output ? total : -1);
  }
  return lengths;
}

TEST(RoadTypeTest, ArcDistanceEqualsGeodSolve) {
  VELDSPIRE_REQUIRE_TOOL("GeodSolve");
  // The projection of both databases; the VDM1 map's extent is small, so
  // its lines are short.
  const std::shared_ptr<CMapDataBase> memory = MemoryRoadMap({});
  const std::shared_ptr<CMapDataBase> vdm1 = Vdm1RoadMap({{"road", KLine, {}, RoadWord(KResidentialType)}});
  // A fixed seed, so that a failing line can be met again on the next run.
  std::mt19937_64 random(110574);
  struct TSet {
    const char* name;
    std::shared_ptr<CMapDataBase> db;
    double spread;  // degrees between neighbours
    double latitudeRange;
  };
  for (const TSet& s : {TSet{"in-memory", memory, 1.0, 70}, TSet{"VDM1", vdm1, 0.001, 0}}) {
    // Used only where latitudeRange is 0: every line of the VDM1 map starts here, while in-memory
    // lines start anywhere in the range.
    const PointFP centre = s.db->MapCoordinatesToDegrees(PointFP(160000, 160000));
    std::uniform_real_distribution<double> latitude(-s.latitudeRange, s.latitudeRange);
    // A line has at most 8 points and so 7 steps of up to a degree. Starting within 170 it stays
    // within 177, clear of the 180 degree meridian; latitudes stay within 77.
    std::uniform_real_distribution<double> longitude(-170, 170);
    std::uniform_real_distribution<double> step(-s.spread, s.spread);
    std::uniform_int_distribution<int> count(2, 8);
    std::vector<TPolyline> lines(1000);
    for (TPolyline& line : lines) {
      PointFP p = s.latitudeRange > 0 ? PointFP(longitude(random), latitude(random)) : centre;
      const int n = count(random);
      for (int i = 0; i < n; i++) {
        line.degrees.push_back(p);
        const PointFP map = s.db->DegreesToMapCoordinates(p);
        line.points.emplace_back(RoundToInt32(map.x), RoundToInt32(map.y));
        // ArcDistance sees only the rounded points, so turning them back into degrees lets
        // GeodSolve measure the very same line, and the tolerance can be tight.
        line.exact.push_back(s.db->MapCoordinatesToDegrees(PointFP(line.points.back().x, line.points.back().y)));
        p = PointFP(p.x + step(random), p.y + step(random));
      }
    }
    std::vector<std::vector<PointFP>> generated, exact;
    for (const TPolyline& line : lines) {
      generated.push_back(line.degrees);
      exact.push_back(line.exact);
    }
    const std::vector<double> expectedGenerated = GeodSolveLengths(generated, std::string("arc_distance_") + s.name);
    const std::vector<double> expectedExact = GeodSolveLengths(exact, std::string("arc_distance_exact_") + s.name);
    for (size_t k = 0; k < lines.size(); k++) {
      const TPolyline& line = lines[k];
      const double got = ArcDistance(*s.db, line.points.data(), line.points.data() + line.points.size());
      std::vector<OutlinePoint> outline;
      for (const Point& p : line.points) outline.emplace_back(p.x, p.y);
      // The overload for outline points must give the same double, not just a near one.
      EXPECT_EQ(ArcDistance(*s.db, outline.data(), outline.data() + outline.size()), got) << s.name << " " << k;
      ASSERT_GE(expectedExact[k], 0) << "GeodSolve gave no length";
      EXPECT_NEAR(got, expectedExact[k], 1e-5) << s.name << " line " << k;
      // Rounding each point to a map unit (1/32 of a projected metre, at
      // most as much on the ground) moves it by at most 0.023 m, and the
      // length by at most twice that per point.
      EXPECT_NEAR(got, expectedGenerated[k], 0.045 * double(line.points.size())) << s.name << " line " << k;
    }
  }

  // One degree of latitude at the equator, and a single point.
  const PointFP north = memory->DegreesToMapCoordinates(PointFP(0, 1));
  const Point degree[] = {Point(0, 0), Point(RoundToInt32(north.x), RoundToInt32(north.y))};
  // The end pointer is one past the last point, so degree + 2 takes both points, and below degree
  // + 1 is a single point and degree an empty range; both of those measure 0.
  EXPECT_NEAR(ArcDistance(*memory, degree, degree + 2), 110574.39, 0.05);
  const double oracle = GeodSolveLengths({{PointFP(0, 0), PointFP(0, 1)}}, "arc_distance_degree")[0];
  EXPECT_NEAR(ArcDistance(*memory, degree, degree + 2), oracle, 0.05);
  EXPECT_EQ(ArcDistance(*memory, degree, degree + 1), 0.0);
  EXPECT_EQ(ArcDistance(*memory, degree, degree), 0.0);
}

TEST(RoadTypeTest, ArcDistanceNeedsAProjection) {
  VeldspireTest::FixtureMapDataBase db(nullptr, {});
  const Point points[] = {Point(0, 0), Point(100, 0)};
  // Without a projection map units cannot be turned into degrees, so this has to fail and not
  // return a length.
  EXPECT_EQ(ErrorOf([&] { ArcDistance(db, points, points + 2); }), KErrorNoProjection);
}

// The vehicle limit test.

TEST(RoadTypeTest, VehicleLimitsForbidRoadsWithOtherRestrictions) {
  const uint32_t limited = RoadWord(KResidentialType, KLimitBits);
  // The lorry is over both limits of the low bridge, and over the weight, axle load and length of
  // the weak one. The unmarked road has limits it would break too, but not the bit that makes them
  // count.
  const std::vector<RoadSpec> roads = {
      {"low bridge", KLine, {"_maxheight=3.9", "_maxheight:physical=3.8", "_maxwidth=2.1", "_w=2.0"}, limited},
      {"weak bridge", KLine, {"_maxweight=7.5", "_maxaxleload=4", "_maxlength=12 m", "_hazmat=no"}, limited},
      {"unmarked", KLine, {"_maxheight=3.9", "_maxweight=7.5"}, RoadWord(KResidentialType)}};
  VehicleType lorry;
  lorry.AccessFlags = 0x24000000 | KLimitBits;
  lorry.Weight = 12;
  lorry.AxleLoad = 5;
  lorry.Height = 4;
  lorry.Width = 2.5;
  lorry.Length = 16;
  lorry.Hazmat = true;
  // The van copies the lorry's access flags, so it is let through for its size and load alone: 3.5
  // against 7.5, 2.5 against 3.8, 1.9 against 2.0.
  VehicleType van = lorry;
  van.Weight = 3.5;
  van.AxleLoad = 2;
  van.Height = 2.5;
  van.Width = 1.9;
  van.Length = 6;
  van.Hazmat = false;

  for (auto& [kind, db] : Databases(roads)) {
    const auto objects = RoadObjects(*db);
    ASSERT_EQ(objects.size(), 3u);
    VehicleType record;
    // A leftover value that the call must clear.
    record.Weight = 99;
    EXPECT_TRUE(ForbiddenByOtherAccessFlag(*objects[0], lorry, &record)) << kind;
    // Compared as a double: a limit that had passed through a float would be about 3.79999995 and
    // fail.
    EXPECT_DOUBLE_EQ(record.Height, 3.8) << kind;
    EXPECT_DOUBLE_EQ(record.Width, 2.0) << kind;
    EXPECT_EQ(record.Weight, 0) << kind << ": the record starts as a default vehicle";
    EXPECT_EQ(record.AccessFlags, 0x24000000u) << kind;
    EXPECT_FALSE(record.Hazmat) << kind;

    EXPECT_TRUE(ForbiddenByOtherAccessFlag(*objects[1], lorry, &record)) << kind;
    EXPECT_DOUBLE_EQ(record.Weight, 7.5) << kind;
    EXPECT_DOUBLE_EQ(record.AxleLoad, 4) << kind;
    EXPECT_DOUBLE_EQ(record.Length, 12) << kind;
    // The same record is used again, so a height of 0 shows that the low bridge's 3.8 is gone.
    EXPECT_EQ(record.Height, 0) << kind;
    EXPECT_TRUE(record.Hazmat) << kind;
    EXPECT_TRUE(ForbiddenByOtherAccessFlag(*objects[1], lorry, nullptr)) << kind;

    for (size_t i = 0; i < 3; i++) {
      EXPECT_FALSE(ForbiddenByOtherAccessFlag(*objects[i], van, &record)) << kind << " road " << i;
      // A road that is allowed also resets the record, here from the weak bridge's limits to a
      // default vehicle.
      EXPECT_EQ(record, VehicleType()) << kind << " road " << i;
    }
    // Without bit 31 the road's limits are not looked at.
    EXPECT_FALSE(ForbiddenByOtherAccessFlag(*objects[2], lorry, nullptr)) << kind;

    // Through the database by id.
    EXPECT_TRUE(ForbiddenByOtherAccessFlag(db.get(), objects[0]->Id(), lorry)) << kind;
    EXPECT_FALSE(ForbiddenByOtherAccessFlag(db.get(), objects[0]->Id(), van)) << kind;
    // Object id 0 and a null database both answer that the road is not forbidden, unlike an
    // unknown id, which is an error below.
    EXPECT_FALSE(ForbiddenByOtherAccessFlag(db.get(), 0, lorry)) << kind;
    EXPECT_FALSE(ForbiddenByOtherAccessFlag(nullptr, objects[0]->Id(), lorry)) << kind;
  }
  // A failure of the database passes on.
  const auto memory = MemoryRoadMap(roads);
  EXPECT_EQ(ErrorOf([&] { ForbiddenByOtherAccessFlag(memory.get(), 12345, lorry); }), KErrorNotFound);
}

}  // namespace
