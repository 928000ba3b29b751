// Find parameters: the defaults of a general find, and the wire form of
// text-search parameters.
#include "find/veldspire_find_param.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

std::vector<uint8_t> Written(const FindTextParam& param) {
  MemoryOutputStream stream;
  param.Write(stream);
  return stream.TakeBytes();
}

// Starts from a fresh param, so the result holds just what the bytes give. Bytes left over after
// the method go unnoticed here.
FindTextParam ReadParam(const std::vector<uint8_t>& bytes) {
  FindTextParam param;
  MemoryInputStream stream(bytes.data(), bytes.size());
  param.Read(stream);
  return param;
}

}  // namespace

// Clip and Location each start with one empty contour, not with none. Code that fills them can
// therefore push points into contours[0] at once, as the nearby test below does.
TEST(FindParam, Defaults) {
  const FindParam param;
  EXPECT_EQ(param.MaxObjectCount, std::numeric_limits<uint64_t>::max());
  for (const Geometry* geometry : {&param.Clip, &param.Location}) {
    ASSERT_EQ(geometry->contours.size(), 1u);
    EXPECT_TRUE(geometry->contours[0].empty());
    EXPECT_EQ(geometry->coordType, CoordType::Map);
    EXPECT_FALSE(geometry->closed);
  }
  EXPECT_TRUE(param.Layers.IsEmpty() && param.Attributes.IsEmpty() && param.Text.IsEmpty());
  EXPECT_TRUE(param.Condition.IsEmpty());
  EXPECT_EQ(param.StringMatchMethod, StringMatchMethod::Exact);
  EXPECT_FALSE(param.Merge);
  EXPECT_EQ(param.TimeOut, 0.5);
}

// Each text and list is preceded by its count. Points are written as differences from the point
// before, in zig-zag form: n becomes 2n when it is not negative and 2|n| - 1 when it is, so +20 is
// written as 40, or 0x28, and small steps either way stay within one byte.
TEST(FindTextParam, WritesTheWireForm) {
  FindTextParam param;
  param.text = String("Ab");
  param.layers = {String("road/")};
  // The empty name stands for the label and still takes its place in the list, as a text of zero
  // bytes.
  param.attributes = {String(), String("ref")};
  // A rectangle has no form of its own: it goes out as its four corners, and the closed flag
  // stands in for a fifth point back at the start.
  param.clip = ClipRegion(Rect(0, 0, 10, 20));
  param.method = StringMatchMethod(StringMatchMethodFlag::Prefix, StringMatchMethodFlag::FoldCase);
  const std::vector<uint8_t> expected = {
      0x00,                                  // format
      0x02, 'A',  'b',                       // text
      0x01, 0x05, 'r',  'o', 'a', 'd', '/',  // one layer
      0x02, 0x00, 0x03, 'r', 'e', 'f',       // the label and "ref"
      0x01, 0x04, 0x01,                      // one closed contour of 4 points, no types
      0x00, 0x00,                            // (0, 0)
      0x14, 0x00,                            // +10, +0 (zig-zag 20, 0)
      0x00, 0x28,                            // +0, +20
      0x13, 0x00,                            // -10, +0 (zig-zag 19)
      0x11,                                  // prefix and fold case
  };
  EXPECT_EQ(Written(param), expected);

  // The empty region has no contours.
  const std::vector<uint8_t> empty = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // One zero byte each for the format, the counts of text, layers, attributes and contours, and
  // the method.
  EXPECT_EQ(Written(FindTextParam()), empty);
}

// The accented letters and the negative and large coordinates take the round trip through UTF-8
// sequences and varints of several bytes, which the small values of the test above hardly touch.
TEST(FindTextParam, ReadsWhatWasWritten) {
  FindTextParam param;
  param.text = String(u"Caf\u00e9 M\u00fcller");
  param.layers = {String("road/"), String("place")};
  param.attributes = {String(), String("name:de")};
  param.clip = ClipRegion(Rect(-5000, 200, 7000, 90000));
  param.method = StringMatchMethod::Fuzzy;
  const FindTextParam back = ReadParam(Written(param));
  EXPECT_EQ(back.text, param.text);
  EXPECT_EQ(back.layers, param.layers);
  EXPECT_EQ(back.attributes, param.attributes);
  // Only points were written, so Read has to recognise the four corners as a rectangle again.
  EXPECT_TRUE(back.clip.IsRectangular());
  EXPECT_EQ(back.clip.Rect(), param.clip.Rect());
  EXPECT_EQ(back.method, param.method);

  // A region of another shape comes back as that outline.
  FindTextParam triangle;
  Outline outline;
  Contour& contour = outline.AppendContour();
  for (const Point& p : {Point(0, 0), Point(100, 0), Point(50, 80)}) contour.AppendPoint(OutlinePoint(p));
  contour.SetClosed(true);
  triangle.clip = ClipRegion(outline);
  const FindTextParam triangleBack = ReadParam(Written(triangle));
  EXPECT_FALSE(triangleBack.clip.IsRectangular());
  // For a region of another shape Rect() gives the bounds: the corners (0, 0), (100, 0) and (50,
  // 80) span 100 by 80.
  EXPECT_EQ(triangleBack.clip.Rect(), Rect(0, 0, 100, 80));
  EXPECT_EQ(triangleBack.clip.Outline().PointCount(), 3u);

  // Lists read are appended to what the param holds.
  FindTextParam appended;
  appended.layers = {String("water")};
  const std::vector<uint8_t> bytes = Written(param);
  MemoryInputStream again(bytes.data(), bytes.size());
  // A param that is read into twice therefore gathers the layers of both reads. Use a fresh one
  // where only the new data is wanted.
  appended.Read(again);
  EXPECT_EQ(appended.layers, (std::vector<String>{String("water"), String("road/"), String("place")}));
}

// Three kinds of failure are told apart: a format other than 0 is an unknown version, a number
// with too many bytes is corrupt, and data that stops early is at its end.
TEST(FindTextParam, RefusesBadData) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t error;
    // Looked at only in the rows that expect no error.
    uint16_t method;
  };
  // Varints carry 7 bits a byte, lowest first. The five-byte method starts with 0xC8, which gives
  // 0x48, and keeping the low 6 bits leaves 0x08. A sixth byte is refused even though the value
  // would be 0. The huge attribute count is 2^64 - 1: two empty names are read from the zero bytes
  // that follow, and then the data ends.
  const Case cases[] = {
      {"format 1", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, KErrorUnknownVersion, 0},
      {"method 0x41 keeps its low 6 bits", {0x00, 0x00, 0x00, 0x00, 0x00, 0x41}, KErrorNone, 0x01},
      {"method of 5 varint bytes", {0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x80, 0x80, 0x80, 0x00}, KErrorNone, 0x08},
      {"method of 6 varint bytes",
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
       KErrorCorrupt,
       0},
      {"overlong format number", std::vector<uint8_t>(11, 0x80), KErrorCorrupt, 0},
      {"text shorter than its count", {0x00, 0x05, 'a', 'b'}, KErrorEndOfData, 0},
      // A count of 2^63 layers with nothing after it: read one by one, it
      // ends at the data's end without reserving anything.
      {"huge layer count",
       {0x00, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       KErrorEndOfData,
       0},
      {"huge attribute count",
       {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00},
       KErrorEndOfData,
       0},
      {"missing method", {0x00, 0x00, 0x00, 0x00, 0x00}, KErrorEndOfData, 0},
  };
  for (const Case& c : cases) {
    FindTextParam param;
    // ErrorOf turns a failed read into its code and gives KErrorNone when nothing fails, so good
    // and bad rows share one check.
    EXPECT_EQ(ErrorOf([&] {
                MemoryInputStream stream(c.bytes.data(), c.bytes.size());
                param.Read(stream);
              }),
              c.error)
        << c.name;
    if (c.error == KErrorNone) {
      EXPECT_EQ(param.method.Bits(), c.method) << c.name;
    }
  }
}

// A nearby find: at most 64 objects near the location with the text, and a
// feature-type condition only for a type given.
TEST(FindNearbyParamTest, ConvertsToAFindParam) {
  FindNearbyParam nearby;
  nearby.Text = String("Cafe");
  // Relies on the location starting with one empty contour.
  nearby.Location.contours[0].push_back(OutlinePointFP{});
  nearby.Location.contours[0][0].x = 7.5;
  nearby.Location.coordType = CoordType::Degree;
  nearby.Location.closed = true;

  // The cap of 64 replaces the unlimited default. The position goes into Location alone while Clip
  // stays empty, so the point serves as a place to search near and not as a boundary. Its
  // coordinate type and closed flag must come along, or the degrees would be taken for map units.
  const FindParam any(nearby);
  EXPECT_EQ(any.MaxObjectCount, 64u);
  EXPECT_TRUE(any.Condition.IsEmpty());
  EXPECT_TRUE(any.Clip.contours.size() == 1 && any.Clip.contours[0].empty());
  EXPECT_EQ(any.Location.contours.size(), 1u);
  EXPECT_EQ(any.Location.contours[0].size(), 1u);
  EXPECT_EQ(any.Location.coordType, CoordType::Degree);
  EXPECT_TRUE(any.Location.closed);
  EXPECT_EQ(any.Text, String("Cafe"));
  EXPECT_TRUE(any.Layers.IsEmpty() && any.Attributes.IsEmpty() && !any.Merge);
  EXPECT_EQ(any.TimeOut, 0.5);

  nearby.Type = FeatureTypeFromName(String("waypoint"));
  // An unknown name would give the invalid type. Stopping here shows that as the cause, and not a
  // wrong condition below.
  ASSERT_NE(nearby.Type, KInvalidFeatureType);
  // The type travels as text: its name in single quotes, inside a condition expression.
  EXPECT_EQ(FindParam(nearby).Condition, String("@feature_type='waypoint'"));
}
