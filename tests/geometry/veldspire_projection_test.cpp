/*
 * Checks Projection, which converts between geographic and map coordinates, against PROJ itself,
 * closed formulas and Ordnance Survey test points. ProjReference wraps the direct PROJ conversion,
 * and RandomPoints supplies repeatable input for the comparisons. The record tests send
 * definitions through bytes: Record builds a record, and ProjectionFromRecord turns one back into
 * a projection by way of the parameter readers and factories. Two tests compare the global
 * TheProjectionCount before and after their work, so nothing else may create or destroy
 * projections meanwhile.
 */
#include "geometry/veldspire_projection.h"

#include <proj.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "support/veldspire_ordnance_survey_points.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::KOrdnanceSurveyTestInput;
using VeldspireTest::KOrdnanceSurveyTestOutput;
using VeldspireTest::OrdnanceSurveyTestPoint;
using VeldspireTest::ReadOrdnanceSurveyTestPoints;

namespace {

constexpr double Pi = std::numbers::pi;
// Sphere radius in metres, equal to +a and +b in the spherical definitions below, so that formulas
// and projections describe the same sphere.
constexpr double R = 6378137;

// A conversion made by PROJ itself between two named systems, longitude
// (or easting) first; the reference the projections are checked against.
class ProjReference {
 public:
  ProjReference(const char* from, const char* to) {
    m_context = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(m_context, from, to, nullptr);
    if (raw) {
      // PROJ follows the axis order of each system, which is latitude first for EPSG:4326; the
      // normalized operation takes longitude first. It is a separate object, so the raw one can be
      // destroyed at once. If either step fails, m_operation is null.
      m_operation = proj_normalize_for_visualization(m_context, raw);
      proj_destroy(raw);
    }
  }
  ~ProjReference() {
    // The operation was made in the context, so it has to go first.
    if (m_operation) proj_destroy(m_operation);
    proj_context_destroy(m_context);
  }
  // Has to hold before Forward is called, which uses the operation without a check.
  bool Valid() const { return m_operation != nullptr; }
  PointFP Forward(const PointFP& p) const {
    // The height is 0, and HUGE_VAL as the time tells PROJ that no time is given.
    const PJ_COORD c = proj_trans(m_operation, PJ_FWD, proj_coord(p.x, p.y, 0, HUGE_VAL));
    return PointFP(c.xy.x, c.xy.y);
  }

 private:
  PJ_CONTEXT* m_context = nullptr;
  PJ* m_operation = nullptr;
};

std::vector<PointFP> RandomPoints(double minLon, double maxLon, double minLat, double maxLat, int count) {
  // The fixed seed makes a failure repeatable, and calls with the same ranges and count give the
  // same points.
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> lon(minLon, maxLon);
  std::uniform_real_distribution<double> lat(minLat, maxLat);
  std::vector<PointFP> points;
  for (int i = 0; i < count; i++) points.emplace_back(lon(random), lat(random));
  return points;
}

TEST(ProjectionTest, WebMercatorTakesTheFastPath) {
  // An unchanged count shows that this definition is handled without PROJ objects.
  const int32_t before = TheProjectionCount.load();
  // The braces matter: with parentheses this line would declare a function p that takes a String.
  const Projection p{String(KWebMercatorDefinition)};
  EXPECT_TRUE(p.IsWebMercator());
  EXPECT_EQ(TheProjectionCount.load(), before);
  EXPECT_EQ(p.ProjectHelper(PointFP(0, 0)), PointFP(0, 0));
  EXPECT_TRUE(p.SourceProjectionIsLatLong());
  EXPECT_FALSE(p.DestProjectionIsLatLong());
  // Mercator y grows without bound toward the poles. Latitude 89.999 is refused on both sides of
  // the equator while 89.998 still passes, so the limit lies between them.
  EXPECT_EQ(ErrorOf([&] { p.Project(PointFP(0, 89.999)); }), KErrorProjectionOverflow);
  EXPECT_EQ(ErrorOf([&] { p.Project(PointFP(0, -89.999)); }), KErrorProjectionOverflow);
  EXPECT_EQ(ErrorOf([&] { p.Project(PointFP(0, 89.998)); }), 0u);
}

TEST(ProjectionTest, WebMercatorAgreesWithProjEpsg3857) {
  const ProjReference reference("EPSG:4326", "EPSG:3857");
  ASSERT_TRUE(reference.Valid());
  const Projection p{String(KWebMercatorDefinition)};
  double worst = 0;
  for (const PointFP& q : RandomPoints(-180, 180, -85, 85, 2000)) {
    const PointFP mine = p.ProjectHelper(q);
    const PointFP theirs = reference.Forward(q);
    // Keeps just the largest difference, so that a systematic error gives one figure after the
    // loop and not thousands of messages.
    worst = std::max({worst, std::fabs(mine.x - theirs.x), std::fabs(mine.y - theirs.y)});
    const PointFP back = p.InverseHelper(mine);
    EXPECT_NEAR(back.x, q.x, 1e-9);
    EXPECT_NEAR(back.y, q.y, 1e-9);
  }
  EXPECT_LT(worst, 1e-6) << "largest difference from PROJ in metres";
}

// Exactly one reference applies to a case: with from set, to must be set as well and formula is
// not used; with from null, formula must be set. The ranges use PointFP as a pair, minimum in x
// and maximum in y.
struct ReferenceCase {
  const char* name;
  const char* definition;
  // A reference: either two PROJ system names or a closed formula.
  const char* from;
  const char* to;
  PointFP (*formula)(const PointFP&);
  PointFP lonRange, latRange;
};

PointFP Mercator15(const PointFP& p) {
  // Mercator's y is R * ln(tan(45 degrees + latitude / 2)), and p.y * Pi / 360 is that half
  // latitude in radians.
  return PointFP(R * (p.x - 15) * Pi / 180, R * std::log(std::tan(Pi / 4 + p.y * Pi / 360)));
}
PointFP Miller(const PointFP& p) {
  // Miller is Mercator taken at 4/5 of the latitude and stretched by 5/4: half of 0.8 * latitude
  // gives the factor 0.4.
  return PointFP(R * p.x * Pi / 180, 1.25 * R * std::log(std::tan(Pi / 4 + 0.4 * p.y * Pi / 180)));
}
PointFP PlateCarree(const PointFP& p) { return PointFP(R * p.x * Pi / 180, R * p.y * Pi / 180); }
PointFP Equidistant30(const PointFP& p) {
  // The standard parallel of 30 degrees shortens x by cos(30 degrees) and leaves y alone.
  return PointFP(R * (p.x - 10) * Pi / 180 * std::cos(Pi / 6), R * p.y * Pi / 180);
}

TEST(ProjectionTest, ProjectionsAgreeWithReferencesToAMillimetre) {
  // The formulas do not wrap longitudes, so their ranges stay within 180 degrees of the central
  // meridian: Mercator at 15 starts at -150, which is -165 from its meridian. UTM zone 33 is
  // centred on 33 * 6 - 183 = 15 degrees, so 9 to 21 reaches 3 degrees past either edge of the
  // zone. The WGS72 case starts from EPSG:4322, the geographic system on the same datum, so that
  // no datum shift enters the comparison.
  const ReferenceCase cases[] = {
      {"UTM 33 north",
       "+proj=utm +zone=33 +ellps=WGS84 +no_defs",
       "EPSG:4326",
       "EPSG:32633",
       nullptr,
       {9, 21},
       {0, 80}},
      {"UTM 33 south",
       "+proj=utm +zone=33 +south +ellps=WGS84 +no_defs",
       "EPSG:4326",
       "EPSG:32733",
       nullptr,
       {9, 21},
       {-80, 0}},
      {"UTM 33 north on WGS72",
       "+proj=utm +zone=33 +ellps=WGS72 +no_defs",
       "EPSG:4322",
       "EPSG:32233",
       nullptr,
       {9, 21},
       {0, 80}},
      {"Mercator at 15 degrees",
       "+proj=merc +lon_0=15 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs",
       nullptr,
       nullptr,
       Mercator15,
       {-150, 170},
       {-80, 80}},
      {"Miller",
       "+proj=mill +lon_0=0 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs",
       nullptr,
       nullptr,
       Miller,
       {-180, 180},
       {-85, 85}},
      {"plate carree", KPlateCarreeDefinition, nullptr, nullptr, PlateCarree, {-180, 180}, {-90, 90}},
      {"equidistant at 30 degrees",
       "+proj=eqc +lat_ts=30 +lon_0=10 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs",
       nullptr,
       nullptr,
       Equidistant30,
       {-170, 180},
       {-90, 90}},
  };
  for (const auto& c : cases) {
    const Projection p{String(c.definition)};
    EXPECT_FALSE(p.IsWebMercator()) << c.name;
    EXPECT_TRUE(p.SourceProjectionIsLatLong()) << c.name;
    EXPECT_FALSE(p.DestProjectionIsLatLong()) << c.name;
    // Stays null in the formula cases; the loop below chooses the reference by that.
    std::unique_ptr<ProjReference> reference;
    if (c.from) {
      reference = std::make_unique<ProjReference>(c.from, c.to);
      ASSERT_TRUE(reference->Valid()) << c.name;
    }
    double worst = 0;
    double worstBack = 0;
    for (const PointFP& q : RandomPoints(c.lonRange.x, c.lonRange.y, c.latRange.x, c.latRange.y, 300)) {
      const PointFP mine = p.ProjectHelper(q);
      const PointFP theirs = reference ? reference->Forward(q) : c.formula(q);
      worst = std::max({worst, std::fabs(mine.x - theirs.x), std::fabs(mine.y - theirs.y)});
      const PointFP back = p.InverseHelper(mine);
      worstBack = std::max({worstBack, std::fabs(back.x - q.x), std::fabs(back.y - q.y)});
    }
    EXPECT_LT(worst, 0.001) << c.name << ": largest difference in metres";
    // On the ground 1e-8 degrees is about 1.1 mm, at roughly 111 km to a degree, so both
    // directions are held to a similar accuracy.
    EXPECT_LT(worstBack, 1e-8) << c.name << ": largest round-trip difference in degrees";
  }
}

TEST(ProjectionTest, BritishNationalGridAgainstOrdnanceSurveyTestPoints) {
  VELDSPIRE_REQUIRE_SHARED_DATA(input, KOrdnanceSurveyTestInput);
  VELDSPIRE_REQUIRE_SHARED_DATA(output, KOrdnanceSurveyTestOutput);
  // The seven-parameter datum shift of the definition is good to a few
  // metres against the national transformation (within 5 m over the test
  // points, which reach from the Scilly Isles to Shetland); points off the
  // grid carry no expected value.
  const Projection p{String(KBritishNationalGridDefinition)};
  // Guards against an empty or wholly off-grid list, with which the loop would check nothing and
  // still pass.
  int compared = 0;
  for (const OrdnanceSurveyTestPoint& point : ReadOrdnanceSurveyTestPoints(input, output)) {
    if (!point.onGrid) continue;
    const PointFP q = p.ProjectHelper(point.degrees);
    EXPECT_NEAR(q.x, point.grid.x, 5) << point.id;
    EXPECT_NEAR(q.y, point.grid.y, 5) << point.id;
    compared++;
  }
  EXPECT_GT(compared, 30);
}

TEST(ProjectionTest, FactoriesMakeTheirDefinitions) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    std::unique_ptr<Projection> (*make)();
    const char* definition;
    bool webMercator;
  };
  // The UTM parameters are zone, north and ellipsoid code, with 1 for WGS72 and 9 for WGS66; south
  // adds +south and north adds nothing. The equidistant parameters are the central meridian and
  // then the standard parallel, the reverse of their order in the definition: {12.5, 45} gives
  // +lat_ts=45 +lon_0=12.5. Mercator at meridian 0 must give the Web Mercator definition word for
  // word.
  const Case cases[] = {
      {"UTM south on WGS72",
       [] {
         return Projection::NewUtmEllipsoidal({33, false, 1});
       },
       "+proj=utm +zone=33 +south +ellps=WGS72 +no_defs", false},
      {"UTM north on WGS66",
       [] {
         return Projection::NewUtmEllipsoidal({30, true, 9});
       },
       "+proj=utm +zone=30 +ellps=WGS66 +no_defs", false},
      {"Mercator at 0 is Web Mercator", [] { return Projection::NewMercator({0}); }, KWebMercatorDefinition, true},
      {"Mercator at 15", [] { return Projection::NewMercator({15}); },
       "+proj=merc +lon_0=15 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs", false},
      {"Miller at -2", [] { return Projection::NewMillerCylindrical({-2}); },
       "+proj=mill +lon_0=-2 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs", false},
      {"equidistant at 0 is plate carree", [] { return Projection::NewCylindricalEquidistant({}); },
       KPlateCarreeDefinition, false},
      {"equidistant, standard parallel first",
       [] {
         return Projection::NewCylindricalEquidistant({12.5, 45});
       },
       "+proj=eqc +lat_ts=45 +lon_0=12.5 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs", false},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<Projection> p = c.make();
    // The text has to match to the character, so numbers carry no spare digits: 15 and not 15.0.
    EXPECT_EQ(p->ParameterString().CreateUtf8String(), c.definition) << c.name;
    EXPECT_EQ(p->IsWebMercator(), c.webMercator) << c.name;
  }
}

// A projection record: the type, the parameter block, then the type's data.
std::vector<uint8_t> Record(uint32_t type, const std::function<void(OutputStream&)>& data) {
  // Type and block take 4 + 8 * 4 = 36 bytes. The block holds 0 to 7000 in steps of 1000, so a
  // reader that starts its data too early can be told by one of these numbers.
  MemoryOutputStream out;
  out.WriteUint32(type);
  for (uint32_t v = 0; v < 8; v++) out.WriteUint32(v * 1000);
  data(out);
  return out.TakeBytes();
}

// What a map-file reader makes of a record with the parameter readers and
// factories; null for the types that carry no projection.
std::unique_ptr<Projection> ProjectionFromRecord(const std::vector<uint8_t>& bytes) {
  MemoryInputStream in(bytes.data(), bytes.size());
  // Consumes the type alone. The branches that build a projection must get past the 32-byte block
  // themselves, through Read, SkipProjectionParam or the stream constructor.
  const uint32_t type = in.ReadUint32();
  switch (type) {
    case 2:
    case 3:
      throw Result(KErrorUnimplemented);
    case 4: {
      TCylindricalEquidistantParam p;
      p.Read(in);
      // The type 4 record in the test below has nothing after its block, and the parameters read
      // from it still give plate carree.
      return Projection::NewCylindricalEquidistant(p);
    }
    case 5: {
      TUtmEllipsoidalParam p;
      p.Read(in);
      return Projection::NewUtmEllipsoidal(p);
    }
    // Types 6 and 7 share one data layout, so the meridian is read once and the type then picks
    // the factory.
    case 6:
    case 7: {
      TMercatorParam p;
      p.Read(in);
      if (type == 6) return Projection::NewMercator(p);
      return Projection::NewMillerCylindrical({p.centralMeridian});
    }
    case 8:
      SkipProjectionParam(in);
      return std::make_unique<Projection>(String(KBritishNationalGridDefinition));
    case 9:
      SkipProjectionParam(in);
      return std::make_unique<Projection>(String(KPlateCarreeDefinition));
    case 10:
      // Expects the type to be consumed already and reads the block and the null-terminated
      // definition.
      return std::make_unique<Projection>(in);
    default:
      return nullptr;
  }
}

TEST(ProjectionRecordTest, EachTypeGivesItsDefinition) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    const char* definition;  // null: no projection
  };
  // Type 5 data is three bytes: zone, hemisphere and ellipsoid. Hemisphere 0 is south, and the 7
  // shows that north is not tied to the value 1. Types 6 and 7 hold the meridian as a signed
  // number of ten-millionths of a degree: 150000000 / 10000000 = 15, and -20000000, written as its
  // 32-bit two's complement, gives -2.
  const Case cases[] = {
      {"type 4", Record(4, [](OutputStream&) {}), KPlateCarreeDefinition},
      {"type 5, zone 33 south on WGS72",
       Record(5,
              [](OutputStream& o) {
                o.WriteUint8(33);
                o.WriteUint8(0);
                o.WriteUint8(1);
              }),
       "+proj=utm +zone=33 +south +ellps=WGS72 +no_defs"},
      {"type 5, zone 30 north on WGS84",
       Record(5,
              [](OutputStream& o) {
                o.WriteUint8(30);
                o.WriteUint8(7);
                o.WriteUint8(0);
              }),
       "+proj=utm +zone=30 +ellps=WGS84 +no_defs"},
      {"type 6 at 0", Record(6, [](OutputStream& o) { o.WriteUint32(0); }), KWebMercatorDefinition},
      {"type 6 at 15", Record(6, [](OutputStream& o) { o.WriteUint32(150000000); }),
       "+proj=merc +lon_0=15 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs"},
      {"type 7 at -2", Record(7, [](OutputStream& o) { o.WriteUint32(static_cast<uint32_t>(-20000000)); }),
       "+proj=mill +lon_0=-2 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs"},
      {"type 8", Record(8, [](OutputStream&) {}), KBritishNationalGridDefinition},
      {"type 9", Record(9, [](OutputStream&) {}), KPlateCarreeDefinition},
      {"type 10", Record(10, [](OutputStream& o) { o.WriteNullTerminatedString(String("+proj=laea +ellps=WGS84")); }),
       "+proj=laea +ellps=WGS84"},
      {"type 11", Record(11, [](OutputStream&) {}), nullptr},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<Projection> p = ProjectionFromRecord(c.record);
    if (!c.definition) {
      EXPECT_EQ(p, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->ParameterString().CreateUtf8String(), c.definition) << c.name;
  }
  EXPECT_EQ(ErrorOf([] { ProjectionFromRecord(Record(3, [](OutputStream&) {})); }), KErrorUnimplemented);
  // A record cut short fails with the stream's end of data.
  std::vector<uint8_t> cut = Record(5, [](OutputStream& o) { o.WriteUint8(33); });
  // The zone is present, but the hemisphere and ellipsoid bytes are missing.
  EXPECT_EQ(ErrorOf([&] { ProjectionFromRecord(cut); }), KErrorEndOfData);
  // WriteString adds no terminating null, so the reader meets the end of the data while looking
  // for it.
  cut = Record(10, [](OutputStream& o) { o.WriteString(String("+proj=merc")); });
  EXPECT_EQ(ErrorOf([&] { ProjectionFromRecord(cut); }), KErrorEndOfData);
}

TEST(ProjectionRecordTest, WrittenRecordsReadBack) {
  struct Case {
    const char* definition;
    uint32_t type;
    size_t size;
  };
  // Type and block account for 36 bytes. Plate carree as type 9 adds nothing, and Web Mercator as
  // type 6 adds a four-byte meridian, 40 in all. The UTM definition goes out as type 10 with its
  // text, 40 characters and a null.
  const Case cases[] = {
      {KWebMercatorDefinition, 6, 40},
      {KPlateCarreeDefinition, 9, 36},
      {"+proj=utm +zone=33 +ellps=WGS84 +no_defs", 10, 36 + 41},
  };
  for (const auto& c : cases) {
    const Projection p{String(c.definition)};
    MemoryOutputStream out;
    p.Write(out);
    const std::vector<uint8_t>& bytes = out.Bytes();
    ASSERT_EQ(bytes.size(), c.size) << c.definition;
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.ReadUint32(), c.type) << c.definition;
    // The written block is the same for these three types.
    const uint32_t block[8] = {65536, 0, 0, 65536, 0, 0, 111319, 181};
    for (uint32_t v : block) EXPECT_EQ(in.ReadUint32(), v) << c.definition;
    const std::unique_ptr<Projection> back = ProjectionFromRecord(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ParameterString().CreateUtf8String(), c.definition);
  }
  // A source definition given explicitly cannot be written, even if it is the default one. A
  // transform is refused too, unless it is the identity, which changes no coordinate.
  const String source(KDefaultSourceDefinition);
  const Projection withSource(String(KWebMercatorDefinition), &source);
  MemoryOutputStream out;
  EXPECT_EQ(ErrorOf([&] { withSource.Write(out); }), KErrorUnimplemented);
  const AffineTransform shift(1, 0, 0, 1, 5, 0);
  const Projection withTransform(String(KWebMercatorDefinition), nullptr, &shift);
  EXPECT_EQ(ErrorOf([&] { withTransform.Write(out); }), KErrorUnimplemented);
  const AffineTransform identity;
  const Projection withIdentity(String(KWebMercatorDefinition), nullptr, &identity);
  EXPECT_EQ(ErrorOf([&] { withIdentity.Write(out); }), 0u);
}

TEST(ProjectionTest, RejectedDefinitionsAndTheProjectionCount) {
  // Compared again after the rejected definitions: a constructor that throws must not leave its
  // projection counted.
  const int32_t before = TheProjectionCount.load();
  EXPECT_EQ(ErrorOf([] { Projection p{String("+proj=nonesuch +ellps=WGS84")}; }), KErrorUnimplemented);
  EXPECT_EQ(ErrorOf([] { Projection p{String("not a definition")}; }), KErrorUnimplemented);
  // Only PROJ parameter strings are definitions: names and codes that PROJ
  // would look up in its database are refused, also as a source.
  for (const char* text : {"EPSG:3857", "s=m +no_defs", "WGS 84 / Pseudo-Mercator", "", "   ",
                           "+pro*=merc +a=6378137 +b=6378137 +no_defs", "+ellps=WGS84 +units=m"})
    EXPECT_EQ(ErrorOf([&] { Projection p{String(text)}; }), KErrorUnimplemented) << text;
  const String named("EPSG:4326");
  EXPECT_EQ(ErrorOf([&] { Projection p(String(KPlateCarreeDefinition), &named); }), KErrorUnimplemented);
  // Leading spaces and another parameter ahead of +proj are accepted.
  EXPECT_NO_THROW(Projection{String("  +proj=eqc +R=6378137 +no_defs")});
  EXPECT_NO_THROW(Projection{String("+title=Plate +proj=eqc +R=6378137 +no_defs")});
  const String bad("+proj=nonesuch");
  // The main definition is valid here and only the source is bad, yet the count must come out
  // unchanged.
  EXPECT_EQ(ErrorOf([&] { Projection p(String(KPlateCarreeDefinition), &bad); }), KErrorUnimplemented);
  EXPECT_EQ(TheProjectionCount.load(), before);
  {
    Projection a{String(KPlateCarreeDefinition)};
    Projection b{String(KBritishNationalGridDefinition)};
    EXPECT_EQ(TheProjectionCount.load(), before + 2);
    // Remaking a projection as Web Mercator releases its PROJ objects.
    b.Construct(String(KWebMercatorDefinition));
    EXPECT_EQ(TheProjectionCount.load(), before + 1);
    // A projection whose remaking failed refuses to convert.
    EXPECT_EQ(ErrorOf([&] { a.Construct(String("+proj=nonesuch")); }), KErrorUnimplemented);
    // The failed remake has released the earlier projection as well, so a is left with none and
    // does not fall back to plate carree.
    EXPECT_EQ(TheProjectionCount.load(), before);
    EXPECT_EQ(ErrorOf([&] { a.ProjectHelper(PointFP(1, 1)); }), KErrorNoProjection);
  }
  // Neither object held PROJ objects when the block ended, so destroying them must not lower the
  // count a second time.
  EXPECT_EQ(TheProjectionCount.load(), before);
}

TEST(ProjectionTest, SourceDefinitionAndTransform) {
  // From plate carree metres to Web Mercator metres.
  const String source(KPlateCarreeDefinition);
  const Projection p(String(KWebMercatorDefinition), &source);
  // An explicit source in metres rules out the fast path, which starts from degrees, even though
  // the target is Web Mercator.
  EXPECT_FALSE(p.IsWebMercator());
  EXPECT_FALSE(p.SourceProjectionIsLatLong());
  // PlateCarree turns (10, 20) degrees into the metres this source expects, so both projections
  // must end at the same map point.
  const PointFP q = p.ProjectHelper(PlateCarree(PointFP(10, 20)));
  const Projection web{String(KWebMercatorDefinition)};
  const PointFP expected = web.ProjectHelper(PointFP(10, 20));
  EXPECT_NEAR(q.x, expected.x, 1e-6);
  EXPECT_NEAR(q.y, expected.y, 1e-6);

  // Source coordinates in tenths of a degree.
  const AffineTransform tenths(0.1, 0, 0, 0.1, 0, 0);
  const Projection scaled(String(KWebMercatorDefinition), nullptr, &tenths);
  // The transform is applied before projecting: (100, 200) becomes (10, 20) degrees, the point
  // used above. Going back needs its inverse, and a transform without one is refused on
  // construction.
  const PointFP s = scaled.ProjectHelper(PointFP(100, 200));
  EXPECT_NEAR(s.x, expected.x, 1e-6);
  EXPECT_NEAR(s.y, expected.y, 1e-6);
  const PointFP back = scaled.InverseHelper(s);
  EXPECT_NEAR(back.x, 100, 1e-9);
  EXPECT_NEAR(back.y, 200, 1e-9);

  const AffineTransform singular(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ErrorOf([&] { Projection x(String(KWebMercatorDefinition), nullptr, &singular); }), KErrorNoInverse);
}

TEST(ProjectionTest, ManyPointsAtOnceAsOneByOne) {
  // 700 points span several of the blocks PROJ is asked for at once.
  const std::vector<PointFP> points = RandomPoints(10, 20, 40, 60, 700);
  const AffineTransform tenths(0.1, 0, 0, 0.1, 0, 0);
  const String utm = Projection::NewUtmEllipsoidal({33, true, 0})->ParameterString();
  const std::unique_ptr<Projection> projections[] = {std::make_unique<Projection>(utm),
                                                     std::make_unique<Projection>(String(KWebMercatorDefinition)),
                                                     std::make_unique<Projection>(utm, nullptr, &tenths)};
  for (const auto& projection : projections) {
    // The last projection takes tenths of a degree, so its input is ten times larger to describe
    // the same places.
    const double unit = projection.get() == projections[2].get() ? 10 : 1;
    std::vector<double> xy;
    for (const PointFP& p : points) xy.insert(xy.end(), {p.x * unit, p.y * unit});
    // Coordinates are interleaved, with point i at 2 * i and 2 * i + 1. ProjectPoints takes the
    // number of points, not of doubles, and overwrites the array, so xy keeps the originals.
    std::vector<double> many = xy;
    projection->ProjectPoints(many.data(), points.size());
    for (size_t i = 0; i < points.size(); i++)
      ASSERT_EQ(PointFP(many[2 * i], many[2 * i + 1]), projection->Project(PointFP(xy[2 * i], xy[2 * i + 1]))) << i;

    // A point beyond the pole in the third block: its own error, and the
    // points before it converted.
    const size_t bad = 600;
    many = xy;
    // Index 2 * 600 + 1 = 1201 is the latitude of point 600.
    many[2 * bad + 1] = 95 * unit;
    // Taken before ProjectPoints overwrites the array, while it still holds the bad input.
    const Result alone = ErrorOf([&] { projection->Project(PointFP(many[2 * bad], many[2 * bad + 1])); });
    EXPECT_EQ(alone, KErrorProjectionOverflow);
    EXPECT_EQ(ErrorOf([&] { projection->ProjectPoints(many.data(), points.size()); }), alone);
    for (size_t i = 0; i < bad; i++)
      ASSERT_EQ(PointFP(many[2 * i], many[2 * i + 1]), projection->Project(PointFP(xy[2 * i], xy[2 * i + 1]))) << i;
  }
}

TEST(ProjectionTest, ScaledDegreesRectanglesAndContours) {
  const Projection p{String(KWebMercatorDefinition)};
  const PointFP east = p.Project(PointFP(180, 0));
  // A degree is 2097152 scaled units, so 180 degrees are 180 * 2097152 = 377487360.
  EXPECT_EQ(p.InverseToScaledDegrees(east), Point(377487360, 0));
  const PointFP m = p.ProjectFromScaledDegrees(Point(377487360 / 2, 0));
  EXPECT_NEAR(m.x, east.x / 2, 1e-6);
  // Beyond the 32-bit range of map units.
  EXPECT_EQ(ErrorOf([&] { p.ProjectFromScaledDegrees(Point(0, static_cast<int32_t>(89.998 * 2097152))); }),
            KErrorProjectionOverflow);
  // Beyond the 32-bit range of scaled degrees.
  EXPECT_EQ(ErrorOf([&] { p.InverseToScaledDegrees(PointFP(east.x * 6, 0)); }), KErrorProjectionOverflow);

  const RectFP r = p.ProjectRectFromScaledDegrees(Rect(-2097152, -2097152, 2097152, 2097152));
  // The rectangle spans -1 to 1 degree both ways, so (1, 1) gives its upper corner and symmetry
  // gives the lower one.
  const PointFP corner = p.Project(PointFP(1, 1));
  EXPECT_NEAR(r.maxX, corner.x, 1e-6);
  EXPECT_NEAR(r.maxY, corner.y, 1e-6);
  EXPECT_NEAR(r.minX, -corner.x, 1e-6);
  EXPECT_EQ(p.InverseRectToScaledDegrees(RectFP(corner.x * 0.5, corner.y * 0.5, corner.x, corner.y)).maxX, 2097152);
  const RectFP d = p.InverseRect(RectFP(-corner.x, -corner.y, corner.x, corner.y));
  EXPECT_NEAR(d.minX, -1, 1e-12);
  EXPECT_NEAR(d.maxY, 1, 1e-12);

  // The scaled-degree points A, A, B become two map points.
  Contour c;
  c.AppendPoint(OutlinePoint(2097152, 2097152, PointType::Quadratic));
  c.AppendPoint(OutlinePoint(2097152, 2097152));
  c.AppendPoint(OutlinePoint(4194304, 2097152));
  p.ProjectContour(c);
  // Both A points land on one map point, and the repeat is dropped. The type goes too: the first
  // point was quadratic and now equals an on-curve one.
  ASSERT_EQ(c.Points(), 2u);
  EXPECT_EQ(c.Point(0), OutlinePoint(RoundedPoint(corner)));
  EXPECT_EQ(c.Point(1).type, PointType::OnCurve);
  p.UnProjectContour(c);
  // Coming back does not restore the repeated point. Rounding to whole map units loses so little
  // here that the scaled degrees return exactly.
  EXPECT_EQ(c.Point(0), OutlinePoint(2097152, 2097152));
  EXPECT_EQ(c.Point(1), OutlinePoint(4194304, 2097152));

  Outline outline;
  Contour& oc = outline.AppendContour();
  oc.AppendPoint(OutlinePoint(100, 200, PointType::Cubic));
  // The 2 is a number of fractional bits: 100 / 4 = 25 and 200 / 4 = 50 degrees. Unlike
  // ProjectContour, this keeps the point type.
  outline.LatLongToMapCoordinates(p, 2);
  const PointFP expected = p.Project(PointFP(25, 50));
  EXPECT_EQ(outline.ContourAt(0).Point(0), OutlinePoint(RoundedPoint(expected), PointType::Cubic));
  outline.MapCoordinatesToLatLong(p, 2);
  EXPECT_EQ(outline.ContourAt(0).Point(0), OutlinePoint(100, 200, PointType::Cubic));
}

TEST(ProjectionTest, DistortionAndHeadingVectors) {
  const Projection web{String(KWebMercatorDefinition)};
  // Web Mercator stretches both axes by about 1 / cos(latitude).
  const PointFP at60 = web.DistortionAtPoint(PointFP(10, 60));
  // At 60 degrees the stretch is 1 / cos(60 degrees) = 2.
  EXPECT_NEAR(at60.x, 2, 0.01);
  EXPECT_NEAR(at60.y, 2, 0.02);
  const PointFP atEquator = web.DistortionAtPoint(PointFP(0, 0));
  EXPECT_NEAR(atEquator.x, 1, 1e-6);
  EXPECT_NEAR(atEquator.y, 1.0067, 1e-3);                         // the sphere against the ellipsoid's meridian
  const PointFP polar = web.DistortionAtPoint(PointFP(200, 95));  // clamped to 179.995, 89.99
  // The x stretch at the clamped latitude is about 1 / cos(89.99 degrees) = 5730, so 1000 is a
  // loose lower bound.
  EXPECT_GT(polar.x, 1000);

  struct Case {
    const char* name;
    double x, y;
    CoordType type;
    double heading;
    Point vector;
  };
  const PointFP mapPoint = web.Project(PointFP(5, 50));
  // A vector is 1024 long, with east in x and north in y: heading 225 gives 1024 * sin(225
  // degrees) = -724 in x and the same in y. A heading of -90 is accepted as west, while 400 and
  // display coordinates give (0, 0).
  const Case cases[] = {
      {"north", 5, 50, CoordType::Degree, 0, {0, 1024}},
      {"east", 5, 50, CoordType::Degree, 90, {1024, 0}},
      {"south-west", 5, 50, CoordType::Degree, 225, {-724, -724}},
      {"west, map units", mapPoint.x, mapPoint.y, CoordType::Map, -90, {-1024, 0}},
      {"near the pole", 5, 89, CoordType::Degree, 0, {0, 1024}},
      {"heading beyond 360", 5, 50, CoordType::Degree, 400, {0, 0}},
      {"display coordinates", 5, 50, CoordType::Display, 0, {0, 0}},
  };
  for (const auto& c : cases) {
    // A marker value: if it is still there afterwards, a zero vector has left the angle untouched.
    double angle = -99;
    EXPECT_EQ(web.HeadingVector(c.x, c.y, c.type, c.heading, &angle), c.vector) << c.name;
    if (c.vector == Point(0, 0)) {
      EXPECT_EQ(angle, -99) << c.name;
    }
  }
  double angle = 0;
  web.HeadingVector(5, 50, CoordType::Degree, 90, &angle);
  // East is a quarter turn clockwise from north and the angle counts the other way: 2 * Pi - Pi /
  // 2 = 1.5 * Pi.
  EXPECT_NEAR(angle, 1.5 * Pi, 1e-9);
}

TEST(ProjectionTest, SharedProjectionConvertsOnSeveralThreads) {
  const Projection p{String("+proj=utm +zone=32 +ellps=WGS84 +no_defs")};
  const std::vector<PointFP> points = RandomPoints(6, 12, 40, 60, 200);
  std::vector<PointFP> expected;
  // Computed on one thread first; the concurrent calls must match these values exactly, without a
  // tolerance.
  for (const PointFP& q : points) expected.push_back(p.ProjectHelper(q));
  // One counter for each thread, sized before the threads start, so no two threads write the same
  // element and no lock is needed.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    // The index t is captured by value because the loop changes it while the thread runs.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; round++) {
        for (size_t i = 0; i < points.size(); i++) {
          if (!(p.ProjectHelper(points[i]) == expected[i])) mismatches[t]++;
        }
      }
    });
  }
  // The counters may be read only after the threads have been joined.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
