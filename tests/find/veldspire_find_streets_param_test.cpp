// The wire form of street-search parameters.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "find/veldspire_find_streets_param.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

std::vector<uint8_t> WireForm(const FindStreetsParam& param) {
  MemoryOutputStream out;
  param.Write(out);
  return out.TakeBytes();
}

// Failures pass through to the caller, which the test of damaged forms depends on.
FindStreetsParam ReadBack(const std::vector<uint8_t>& bytes) {
  MemoryInputStream in(bytes.data(), bytes.size());
  FindStreetsParam param;
  param.Read(in);
  return param;
}

// The fields carry no tags and are known by their position alone. The unset city must therefore
// still take its zero byte, or the reader would take the post code for the city. A count gives
// bytes and not letters: "Straße" has six letters, but its ß takes two bytes.
TEST(FindStreetsParam, WireFormIsTheFieldsInOrder) {
  FindStreetsParam param;
  param.building = u"12";
  param.street = u"Straße";
  param.postCode = u"X";
  param.method = StringMatchMethod(StringMatchMethodFlag::Prefix, StringMatchMethodFlag::FoldCase);
  // Format 0; "12"; "Straße" in 7 UTF-8 bytes; no city; "X"; an empty
  // region as no contours; method 17.
  const std::vector<uint8_t> expected = {0, 2, '1', '2', 7, 'S', 't', 'r', 'a', 0xC3, 0x9F, 'e', 0, 1, 'X', 0, 17};
  EXPECT_EQ(WireForm(param), expected);
}

TEST(FindStreetsParam, ReadGivesBackWhatWasWritten) {
  FindStreetsParam param;
  param.building = u"Town Hall";
  param.street = u"Main Street";
  param.city = u"Zürich";
  param.postCode = u"8001";
  param.clip = ClipRegion(Rect(-100, 200, 3000, 4000));
  param.method = StringMatchMethod(StringMatchMethodFlag::FoldAccents, StringMatchMethodFlag::Fuzzy);

  // Members read replace what the param held.
  std::vector<uint8_t> bytes = WireForm(param);
  MemoryInputStream in(bytes.data(), bytes.size());
  FindStreetsParam back;
  // Must be gone after the read: a single text is replaced, unlike the lists of FindTextParam,
  // which grow.
  back.city = u"old";
  back.Read(in);
  EXPECT_EQ(back.building, param.building);
  EXPECT_EQ(back.street, param.street);
  EXPECT_EQ(back.city, param.city);
  EXPECT_EQ(back.postCode, param.postCode);
  EXPECT_TRUE(back.clip.IsRectangular());
  EXPECT_EQ(back.clip.Rect(), param.clip.Rect());
  EXPECT_EQ(back.method.Bits(), param.method.Bits());
  // Read takes exactly the bytes that Write made, so other data could follow in the same stream.
  EXPECT_TRUE(in.AtEnd());

  // A region that is not a rectangle comes back with its outline.
  Outline triangle;
  Contour& contour = triangle.AppendContour();
  for (const Point& p : {Point(0, 0), Point(1000, 0), Point(0, 700)}) contour.AppendPoint(OutlinePoint(p));
  contour.SetClosed(true);
  param.clip = ClipRegion(triangle);
  // The assignment puts a freshly read param in place of the rectangle held so far, so nothing of
  // the first read can help the checks below.
  back = ReadBack(WireForm(param));
  EXPECT_FALSE(back.clip.IsRectangular());
  EXPECT_EQ(back.clip.Rect(), param.clip.Rect());
}

// The cut form drops the last byte, which belongs to the method, the final field. The overlong
// method has six varint bytes, one more than the five that are accepted for a method in the text
// parameters.
TEST(FindStreetsParam, DamagedFormsFailWithTheirCodes) {
  const std::vector<uint8_t> good = WireForm(FindStreetsParam());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
  };
  const Case cases[] = {
      {"format 1", {1, 0, 0, 0, 0, 0, 0}, KErrorUnknownVersion},
      {"cut short", {good.begin(), good.end() - 1}, KErrorEndOfData},
      {"text longer than the data", {0, 9, 'a'}, KErrorEndOfData},
      {"overlong method", {0, 0, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, KErrorCorrupt},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { ReadBack(c.bytes); }), c.code) << c.name;

  // Only the six method flags are kept.
  EXPECT_EQ(ReadBack({0, 0, 0, 0, 0, 0, 0x41}).method.Bits(), 0x01);
}

// Shows what a param holds after a failed read. There is no rollback: fields are stored one after
// another as they are read, so a caller that catches the error may hold a mix of new and old
// values.
TEST(FindStreetsParam, EmptyFormAndPartialReads) {
  // Empty texts and region: six zero bytes, then the method.
  FindStreetsParam empty;
  empty.method = StringMatchMethod::Loose;
  // Loose is a set of several flags, which the method field carries together in one byte.
  EXPECT_EQ(WireForm(empty), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36}));

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
    uint16_t method;
    // The texts read before the failure, the rest left as they were.
    const char* building;
    const char* street;
  };
  // In the street row "b" is stored as the building, then the street promises 5 bytes where 1 is
  // left, so the street keeps "old". The bytes 0xFF 0x01 are 127 + 128 = 255, and keeping the low
  // six bits gives 0x3F. An error in the format number comes before any text is touched.
  const Case cases[] = {
      {"format 1", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, KErrorUnknownVersion, 0, "old", "old"},
      {"method 0xFF keeps 0x3F", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x01}, KErrorNone, 0x3F, "", ""},
      {"street shorter than its count", {0x00, 0x01, 'b', 0x05, 's'}, KErrorEndOfData, 0, "b", "old"},
      {"overlong format number", std::vector<uint8_t>(11, 0x80), KErrorCorrupt, 0, "old", "old"},
      {"missing method", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, KErrorEndOfData, 0, "", ""},
  };
  for (const Case& c : cases) {
    FindStreetsParam param;
    // A marker that tells a text that was read as empty from one that was never reached: the first
    // gives "", the second stays "old".
    param.building = String("old");
    param.street = String("old");
    EXPECT_EQ(ErrorOf([&] {
                MemoryInputStream in(c.bytes.data(), c.bytes.size());
                param.Read(in);
              }),
              c.code)
        << c.name;
    EXPECT_EQ(param.building, String(c.building)) << c.name;
    EXPECT_EQ(param.street, String(c.street)) << c.name;
    // After a failure the method is not compared, so its column holds a plain 0 in those rows.
    if (c.code == KErrorNone) {
      EXPECT_EQ(param.method.Bits(), c.method) << c.name;
    }
  }
}

}  // namespace
