// Object ids as texts of 16-bit units and back.
#include "find/veldspire_object_id_text.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/veldspire_string.h"

using namespace VeldspireCore;

namespace {

// Copies by length and does not stop at a zero unit, because zeros are part of these texts:
// 0x10000 is {1, 0}.
std::vector<uint16_t> Units(const MString& text) {
  return std::vector<uint16_t>(text.Data(), text.Data() + text.Length());
}

// The highest group of 16 bits comes first and leading zero groups are left out, but id 0 still
// has one unit.
TEST(ObjectIdTextTest, UnitsOfAnId) {
  struct Case {
    uint64_t id;
    std::vector<uint16_t> units;
  };
  const Case cases[] = {
      {0, {0}},
      {0xFFFF, {0xFFFF}},
      {0x10000, {1, 0}},
      {uint64_t(1) << 32, {1, 0, 0}},
      {uint64_t(1) << 48, {1, 0, 0, 0}},
      {~uint64_t(0), {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      // A zero middle group keeps its unit.
      {0x0000'0005'0000'D800, {5, 0, 0xD800}},
      {0x1234'0000'5678'0000, {0x1234, 0, 0x5678, 0}},
  };
  for (const Case& c : cases) {
    const String text = IdToString(c.id);
    EXPECT_EQ(Units(text), c.units) << std::hex << c.id;
    EXPECT_EQ(StringToId(text), c.id) << std::hex << c.id;
  }
}

TEST(ObjectIdTextTest, RandomIdsComeBack) {
  // The fixed seed gives the same ids on every run, so a failure can be repeated.
  std::mt19937_64 random(37);
  for (int i = 0; i < 100000; i++) {
    // Vary the number of significant groups as well as the bits.
    const uint64_t id = random() >> (random() % 64);
    const String text = IdToString(id);
    ASSERT_EQ(StringToId(text), id);
    if (id != 0) {
      ASSERT_NE(text[0], 0u) << "leading zero unit for " << id;
    }
  }
}

TEST(ObjectIdTextTest, LongAndEmptyTexts) {
  // Four units fill the 64 bits of an id, so of five only the last four count and 0xAAAA has no
  // effect.
  const uint16_t five[] = {0xAAAA, 1, 2, 3, 4};
  EXPECT_EQ(StringToId(Text(five, 5)), StringToId(Text(five + 1, 4)));
  EXPECT_EQ(StringToId(Text(five, 5)), 0x0001'0002'0003'0004u);
  EXPECT_EQ(StringToId(Text()), 0u);
}

}  // namespace
