// Tests of the SVG number lists and the dash arrays read from them.
#include "graphics/veldspire_svg_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_pen.h"

namespace VeldspireCore {
namespace {

TEST(SvgNumberList, Reads) {
  struct TCase {
    const char* text;
    std::vector<double> numbers;
  };
  const TCase cases[] = {
      {"5 3", {5, 3}},
      {"5,3", {5, 3}},
      {" 5 , 3 ,", {5, 3}},
      {"1e1\t2.5\r\n-3", {10, 2.5, -3}},
      {"", {}},
      {"  ", {}},
      {"0.5,0", {0.5, 0}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Svg::NumberArray(String(c.text)), c.numbers) << "'" << c.text << "'";
}

TEST(SvgNumberList, MalformedListsAreCorrupt) {
  for (const char* text : {",5", "5,,3", "5 , , 3", ",", "5 x", "5px", "abc", "1 2 -"}) {
    try {
      (void)Svg::NumberArray(String(text));
      ADD_FAILURE() << "'" << text << "' was accepted";
    } catch (const Result& result) {
      EXPECT_EQ(result.Code(), KErrorCorrupt) << "'" << text << "'";
    }
  }
  // Appending keeps what was there.
  std::vector<double> numbers = {1};
  Svg::AppendNumberListToArray(numbers, String("2 3"));
  EXPECT_EQ(numbers, (std::vector<double>{1, 2, 3}));
}

TEST(DashArray, FromText) {
  const DashArray dashes(String("10, 5 2"));
  EXPECT_EQ(dashes.Lengths(), (std::vector<double>{10, 5, 2}));
  EXPECT_EQ(dashes.Size(), 3u);
  EXPECT_EQ(dashes[1], 5);
  EXPECT_TRUE(DashArray(String("")).IsEmpty());
  EXPECT_THROW(DashArray(String("10,,5")), Result);
}

}  // namespace
}  // namespace VeldspireCore
