/*
 * Checks that view states and their nested perspective parameters survive a trip through XML text,
 * and that they compare and sort consistently. Random states are written, read back and compared,
 * while fixed texts pin the exact output, the lenient reading rules and the inputs that are
 * refused. A refused text must leave the target object as it was. The ordering tests cover NaN,
 * which the plain comparison operators of doubles cannot sort.
 */
#include "framework/veldspire_view_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/veldspire_command_tool.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;

namespace {

constexpr double KNaN = std::numeric_limits<double>::quiet_NaN();

ViewState RandomViewState(std::mt19937_64& random) {
  // Finite doubles of every magnitude, sign and bit pattern.
  std::uniform_int_distribution<uint64_t> bits;
  // Draws 64 random bits and retries when they form an infinity or a NaN, about one draw in 2048
  // (all eleven exponent bits set). Such values could not make the round trip: they read back as 0
  // or are refused, and NaN does not even equal itself.
  auto number = [&] {
    for (;;) {
      const uint64_t b = bits(random);
      double value;
      std::memcpy(&value, &b, sizeof value);
      if (std::isfinite(value)) return value;
    }
  };
  // This is the accepted range: widths of 0 and 32768 are refused on reading.
  std::uniform_int_distribution<int32_t> size(1, 32767);
  std::bernoulli_distribution flag;
  ViewState state;
  state.Width = size(random);
  state.Height = size(random);
  // C++ does not fix which argument is evaluated first, so the two coordinates may swap between
  // compilers for the same seed. The tests only need finite values and do not depend on it.
  state.ViewCenterDegrees = PointFP(number(), number());
  state.ScaleDenominator = number();
  state.RotationDegrees = number();
  state.Perspective = flag(random);
  PerspectiveParam& p = state.PerspectiveParameters;
  p.PositionDegrees = PointFP(number(), number());
  p.AutoPosition = flag(random);
  p.HeightMeters = number();
  p.AzimuthDegrees = number();
  p.AutoAzimuth = flag(random);
  p.DeclinationDegrees = number();
  p.RotationDegrees = number();
  p.FieldOfViewDegrees = number();
  return state;
}

TEST(ViewStateTest, TextReadsBackEqual) {
  std::mt19937_64 random(41);
  for (int i = 0; i < 10000; i++) {
    const ViewState state = RandomViewState(random);
    const std::string xml = state.ToXml();
    ASSERT_EQ(ViewState(xml.c_str()), state) << xml;
    // The nested element must also be readable on its own, as a complete text.
    ASSERT_EQ(PerspectiveParam(state.PerspectiveParameters.ToXml().c_str()), state.PerspectiveParameters);
  }
}

TEST(ViewStateTest, TextIsTheTemplate) {
  ViewState state;
  state.Width = 800;
  state.Height = 600;
  state.ViewCenterDegrees = PointFP(13.4, 52.5);
  state.ScaleDenominator = 25000;
  // 0.1 has no exact binary form, so it shows the 17 significant digits that bring any double back
  // unchanged; 25000 and 52.5 stay short.
  state.RotationDegrees = 0.1;
  state.PerspectiveParameters.AutoAzimuth = false;
  EXPECT_EQ(state.ToXml(),
            "<VeldspireViewState width_in_pixels='800' height_in_pixels='600' "
            "view_center_degrees='13.4,52.5' scale_denominator='25000' rotation_degrees='0.10000000000000001' "
            "perspective='false'><VeldspirePerspectiveParam position_degrees='0,0' auto_position='true' "
            "height_meters='0' azimuth_degrees='0' auto_azimuth='false' declination_degrees='30' "
            "rotation_degrees='0' field_of_view_degrees='22.5'/></VeldspireViewState>");

  VELDSPIRE_REQUIRE_TOOL("xmllint");
  std::mt19937_64 random(7);
  const VeldspireTest::TempFile file(RandomViewState(random).ToXml());
  // The word "valid" is echoed only when xmllint succeeds, and 2>&1 puts its messages into the
  // compared output, so a failure shows the reason.
  EXPECT_EQ(VeldspireTest::CommandOutput("xmllint --noout " + file.Path() + " 2>&1 && echo valid"), "valid\n");
}

TEST(ViewStateTest, ReadingCases) {
  // Without a perspective child the defaults stay; only "true" is true;
  // letters are no number; attributes not named are ignored; a leading
  // byte-order mark is skipped.
  const ViewState state(
      "\xEF\xBB\xBF<?xml version='1.0'?><VeldspireViewState width_in_pixels='640' perspective='yes' "
      "scale_denominator='abc' rotation_degrees=' 12.5 ' colour='red' view_center_degrees='1.5,-2'/>");
  EXPECT_EQ(state.Width, 640);
  // No height is given in the text, so this is the default.
  EXPECT_EQ(state.Height, 256);
  EXPECT_FALSE(state.Perspective);
  EXPECT_EQ(state.ScaleDenominator, 0);
  // Blanks around a number are ignored.
  EXPECT_EQ(state.RotationDegrees, 12.5);
  EXPECT_EQ(state.ViewCenterDegrees, PointFP(1.5, -2));
  EXPECT_EQ(state.PerspectiveParameters, PerspectiveParam());

  // Missing perspective attributes keep their defaults; numbers that are
  // not finite read 0.
  const PerspectiveParam param(
      "<VeldspirePerspectiveParam auto_position='false' height_meters='1e999' declination_degrees='inf' "
      "field_of_view_degrees='nan' azimuth_degrees='45'/>");
  EXPECT_FALSE(param.AutoPosition);
  EXPECT_TRUE(param.AutoAzimuth);
  // 1e999 is too large for a double and reads 0 here, whereas an overflowing coordinate in a point
  // makes the whole text corrupt.
  EXPECT_EQ(param.HeightMeters, 0);
  EXPECT_EQ(param.DeclinationDegrees, 0);
  EXPECT_EQ(param.FieldOfViewDegrees, 0);
  EXPECT_EQ(param.AzimuthDegrees, 45);
  EXPECT_EQ(param.RotationDegrees, 0);
}

TEST(ViewStateTest, BadTextsGive10AndChangeNothing) {
  std::string nested;
  for (int i = 0; i < 100000; i++) nested += "<a>";
  // Well formed, and an unknown attribute is otherwise ignored, so only the length of over 5000
  // characters can get it refused.
  const std::string big = "<VeldspireViewState colour='" + std::string(5000, 'x') + "'/>";
  const char* const texts[] = {
      nullptr,
      "",
      "<VeldspireViewState",
      "<OtherState width_in_pixels='10'/>",
      "<VeldspireViewState width_in_pixels='0'/>",
      "<VeldspireViewState width_in_pixels='32768'/>",
      "<VeldspireViewState height_in_pixels='-5'/>",
      "<VeldspireViewState height_in_pixels='12px'/>",
      "<VeldspireViewState height_in_pixels='99999999999999999999'/>",
      "<VeldspireViewState view_center_degrees='12.5'/>",
      "<VeldspireViewState view_center_degrees='nan,1'/>",
      "<VeldspireViewState view_center_degrees='1,inf'/>",
      "<VeldspireViewState view_center_degrees='1,1e400'/>",
      "<VeldspireViewState><VeldspirePerspectiveParam position_degrees='3'/></VeldspireViewState>",
      nested.c_str(),
      big.c_str(),
  };
  ViewState before;
  // Values unlike the defaults reveal both a partial write and a reset to defaults.
  before.Width = 99;
  before.ViewCenterDegrees = PointFP(4, 5);
  for (const char* text : texts) {
    ViewState state = before;
    // The null check is needed because a std::string must not be built from a null pointer; the
    // cut to 80 characters keeps the 300,000-character nested text out of the message.
    EXPECT_EQ(state.ReadFromXml(text), KErrorCorrupt) << (text ? std::string(text).substr(0, 80) : "null");
    EXPECT_EQ(state, before);
  }
  // A constructor has no return value for the error, so it throws a Result instead.
  EXPECT_THROW(ViewState("<x/>"), Result);

  PerspectiveParam param;
  param.AzimuthDegrees = 10;
  for (const char* text : {"<VeldspireViewState/>", "<VeldspirePerspectiveParam position_degrees='1;2'/>",
                           "<VeldspirePerspectiveParam position_degrees='1,'/>", nested.c_str()}) {
    PerspectiveParam read = param;
    EXPECT_EQ(read.ReadFromXml(text), KErrorCorrupt);
    EXPECT_EQ(read, param);
  }
  // The largest accepted text is read.
  std::string longest = "<VeldspireViewState width_in_pixels='32767' colour='";
  // The 3 reserves room for the closing quote, slash and bracket, so the text ends exactly at the
  // limit.
  longest += std::string(KMaxViewStateXmlLength - longest.size() - 3, 'x') + "'/>";
  ASSERT_EQ(longest.size(), KMaxViewStateXmlLength);
  ViewState state;
  EXPECT_EQ(state.ReadFromXml(longest.c_str()), KErrorNone);
  EXPECT_EQ(state.Width, 32767);
}

TEST(ViewStateTest, OrderingIsStrictAndWeakWithNaN) {
  ViewState a;
  ViewState b = a;
  // Only a nested field differs, 30 against the default 22.5, so the comparison has to reach into
  // the perspective parameters.
  b.PerspectiveParameters.FieldOfViewDegrees = 30;
  EXPECT_NE(a, b);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);

  // NaN sorts after every number, in any field; two NaNs are equivalent
  // (neither before the other) though not equal.
  std::vector<ViewState> states;
  // Each value yields two states, one with it in the scale and one with it in a nested coordinate
  // while the scale is 1, twelve in all.
  for (double value : {KNaN, 3.0, -1.0, KNaN, 0.0, std::numeric_limits<double>::infinity()}) {
    ViewState s;
    s.ScaleDenominator = value;
    states.push_back(s);
    s.ScaleDenominator = 1;
    s.PerspectiveParameters.PositionDegrees.y = value;
    states.push_back(s);
  }
  for (const ViewState& x : states) {
    EXPECT_FALSE(x < x);
    for (const ViewState& y : states) {
      if (x < y) {
        EXPECT_FALSE(y < x);
      }
      for (const ViewState& z : states) {
        if (x < y && y < z) {
          EXPECT_TRUE(x < z);
        }
      }
    }
  }
  // std::sort requires a strict weak ordering, which is why the loops above test irreflexivity,
  // asymmetry and transitivity first.
  std::sort(states.begin(), states.end());
  // The scale is compared before the nested position; otherwise a state with scale 1 and a NaN
  // coordinate would be last.
  EXPECT_TRUE(std::isnan(states.back().ScaleDenominator));
  EXPECT_EQ(states.front().ScaleDenominator, -1);
  ViewState nan;
  nan.ScaleDenominator = KNaN;
  EXPECT_NE(nan, nan);
  EXPECT_FALSE(nan < nan);
}

}  // namespace
