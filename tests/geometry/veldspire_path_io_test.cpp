/*
 * Checks the two stored forms of a path, a compact binary one and an XML one, by writing, reading
 * back and feeding damaged input. ContourSpec is the neutral form in between: MakeOutline builds
 * an outline from specs, BinaryOf or XmlOf writes it, ReadBinary or ReadXml reads it, and SpecOf
 * turns the result back into specs for comparison. Both formats store points after the first as
 * differences, so many expected values below are steps and not positions. Failures are compared as
 * codes, which ErrorOf takes from the call it runs.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

using VeldspireTest::Cub;
using VeldspireTest::On;
using VeldspireTest::Quad;

// Holds a contour's content as plain data, so that paths can be written as literals and compared
// member by member.
struct ContourSpec {
  bool closed;
  std::vector<OutlinePoint> points;
};

Outline MakeOutline(const std::vector<ContourSpec>& specs) {
  Outline outline;
  for (const auto& spec : specs) {
    Contour& c = outline.AppendContour();
    c.SetClosed(spec.closed);
    // The coordinates go in as doubles, which hold each 32-bit integer exactly, so INT32_MIN and
    // INT32_MAX arrive unchanged.
    for (const auto& p : spec.points) c.AppendPoint(double(p.x), double(p.y), p.type);
  }
  return outline;
}

std::vector<ContourSpec> SpecOf(const MPath& path) {
  std::vector<ContourSpec> result;
  // Works through the MPath interface, so it serves an Outline and a single Contour alike; the
  // latter gives one element.
  for (size_t i = 0; i < path.Contours(); i++) {
    const ContourView v = path.ContourByIndex(i);
    ContourSpec spec{v.Closed(), {}};
    for (size_t j = 0; j < v.Points(); j++) spec.points.push_back(v.Point(j));
    result.push_back(spec);
  }
  return result;
}

// Comparing whole vectors of ContourSpec needs this operator in the namespace of the type, where
// argument-dependent lookup finds it from inside the standard library.
bool operator==(const ContourSpec& a, const ContourSpec& b) { return a.closed == b.closed && a.points == b.points; }

std::vector<uint8_t> BinaryOf(const MPath& path) {
  MemoryOutputStream out;
  path.Write(out);
  return out.TakeBytes();
}

std::string XmlOf(const MPath& path) {
  MemoryOutputStream out;
  path.WriteAsXml(out);
  // Copies the bytes while the stream that holds them is still alive.
  return std::string(out.Bytes().begin(), out.Bytes().end());
}

Outline ReadBinary(const std::vector<uint8_t>& bytes) {
  MemoryInputStream in(bytes.data(), bytes.size());
  return Outline::Read(in);
}

Outline ReadXml(const std::string& text) {
  MemoryInputStream in(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return Outline::ReadFromXml(in);
}

struct RoundTripCase {
  const char* name;
  std::vector<ContourSpec> path;
};

const std::vector<RoundTripCase>& RoundTripCases() {
  // Order matters: the corruption tests pick entry 3, the quadratic control points, and entry 5,
  // the several contours, by index. No entry holds a closed contour without points, since neither
  // form brings one back from a round trip.
  static const std::vector<RoundTripCase> cases = {
      {"empty path", {}},
      {"open contour", {{false, {{0, 0}, {100, 0}, {100, -50}}}}},
      {"closed contour", {{true, {{-5, 7}, {100, 0}, {0, 100}}}}},
      {"quadratic control points", {{true, {{0, 0}, {50, 80, Quad}, {100, 0}, {150, -80, Quad}, {170, 10, Quad}}}}},
      {"cubic control points", {{false, {{0, 0}, {0, 10, Cub}, {10, 10, Cub}, {10, 0}}}}},
      {"several contours", {{true, {{1, 1}}}, {false, {{2, 2}, {3, 3, Quad}}}, {true, {{9, 9}, {8, 8}}}}},
      {"extreme coordinates",
       {{false, {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MIN}, {0, 0}}}}},
  };
  return cases;
}

TEST(PathBinaryFormTest, RoundTrips) {
  for (const auto& c : RoundTripCases()) {
    const Outline outline = MakeOutline(c.path);
    EXPECT_EQ(SpecOf(ReadBinary(BinaryOf(outline))), c.path) << c.name;
    // A single contour writes the contour form, which reads back alone.
    for (size_t i = 0; i < outline.Contours(); i++) {
      MemoryOutputStream out;
      outline.ContourAt(i).Write(out);
      MemoryInputStream in(out.Bytes().data(), out.Bytes().size());
      const Contour back = Contour::Read(in);
      EXPECT_EQ(SpecOf(back).front(), c.path[i]) << c.name << " contour " << i;
      // The reader must consume exactly what the writer produced, or a contour that follows in the
      // same stream would be read from the wrong place.
      EXPECT_TRUE(in.AtEnd()) << c.name;
    }
  }
}

TEST(PathBinaryFormTest, ExactBytes) {
  struct Case {
    const char* name;
    std::vector<ContourSpec> path;
    std::vector<uint8_t> bytes;
  };
  // The open case starts with one contour, two points and flags 0; then x = 1 becomes 0x02 and y =
  // -1 becomes 0x01. The step from x = 1 to 65 is 64, zig-zag 128, which takes two varint bytes,
  // 0x80 0x01, and the unchanged y gives 0x00. Flag value 1 means closed and 2 means typed. In the
  // typed case each point's type comes before its x and y.
  const Case cases[] = {
      {"empty path", {}, {0x00}},
      // The closed flag of an empty contour is not written.
      {"one empty closed contour", {{true, {}}}, {0x01, 0x00}},
      // On-curve points only: no types; differences as zig-zag varints.
      {"open on-curve", {{false, {{1, -1}, {65, -1}}}}, {0x01, 0x02, 0x00, 0x02, 0x01, 0x80, 0x01, 0x00}},
      {"closed on-curve", {{true, {{0, 0}}}}, {0x01, 0x01, 0x01, 0x00, 0x00}},
      // One control point makes every point carry its type.
      {"typed", {{false, {{0, 0}, {1, 1, Quad}}}}, {0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x02}},
  };
  for (const auto& c : cases) EXPECT_EQ(BinaryOf(MakeOutline(c.path)), c.bytes) << c.name;

  // A plain-point contour writes the same form without types.
  OnCurveContour plain;
  plain.AppendPoint({1, -1});
  plain.AppendPoint({65, -1});
  MemoryOutputStream out;
  plain.Write(out);
  // The same bytes as the open on-curve case without its leading contour count.
  EXPECT_EQ(out.Bytes(), (std::vector<uint8_t>{0x02, 0x00, 0x02, 0x01, 0x80, 0x01, 0x00}));

  // An empty closed contour reads back open.
  const Outline back = ReadBinary({0x01, 0x00});
  ASSERT_EQ(back.Contours(), 1u);
  EXPECT_FALSE(back.ContourAt(0).Closed());
}

TEST(PathBinaryFormTest, MalformedDataGivesItsCode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
  };
  // The overlong count has a continuation bit even in its fifth byte. The bytes 0xFE 0xFF 0xFF
  // 0xFF 0x1F are the varint 2^33 - 2, zig-zag for 4294967295, which no signed 32-bit coordinate
  // can hold. The huge counts are 2^32 - 1 and must end as missing data, so a reader cannot take a
  // count as proof that the points exist.
  const Case cases[] = {
      {"no data", {}, KErrorEndOfData},
      {"contour missing", {0x01}, KErrorEndOfData},
      {"points missing", {0x01, 0x03, 0x00, 0x00, 0x00}, KErrorEndOfData},
      {"count too long", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, KErrorCorrupt},
      {"coordinate beyond 32 bits", {0x01, 0x01, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x1F, 0x00}, KErrorCorrupt},
      {"huge point count", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00}, KErrorEndOfData},
      {"huge contour count", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00}, KErrorEndOfData},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { ReadBinary(c.bytes); }), c.code) << c.name;

  // Types and flags are stored as read; unknown flag bits are ignored.
  const Outline odd = ReadBinary({0x01, 0x01, 0x07, 0x05, 0x02, 0x04});
  ASSERT_EQ(odd.ContourAt(0).Points(), 1u);
  EXPECT_TRUE(odd.ContourAt(0).Closed());
  EXPECT_EQ(odd.ContourAt(0).Point(0), OutlinePoint(1, 2, static_cast<PointType>(5)));
}

TEST(PathBinaryFormTest, CorruptedDataNeverCrashes) {
  const std::vector<uint8_t> good = BinaryOf(MakeOutline(RoundTripCases()[3].path));
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; round++) {
    std::vector<uint8_t> bytes = good;
    // The new size runs from 0 to the full length, so some rounds damage bytes without cutting.
    // The loop below skips an empty vector, where the remainder by its size would divide by zero.
    bytes.resize(random() % (bytes.size() + 1));
    for (int k = 0; k < 3 && !bytes.empty(); k++) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    const uint32_t code = ErrorOf([&] { ReadBinary(bytes); });
    // Code 0 is allowed because damaged bytes can still form a valid path.
    EXPECT_TRUE(code == 0 || code == KErrorEndOfData || code == KErrorCorrupt) << "round " << round << ": " << code;
  }
}

TEST(PathXmlFormTest, WritesTheTriangle) {
  // From (100,0) to (0,100) the difference is -100,100, the last pair in the text.
  const Outline triangle = MakeOutline({{true, {{0, 0}, {100, 0}, {0, 100}}}});
  EXPECT_EQ(XmlOf(triangle), "<VeldspirePath><contour closed='yes'> 0,0 100,0 -100,100 </contour></VeldspirePath>");
  const Outline curves = MakeOutline({{false, {{5, 5}, {6, 4, Cub}}}, {true, {}}});
  // The cubic point carries its type 2 as a third number, while an on-curve point has none. The
  // empty closed contour leaves no element.
  EXPECT_EQ(XmlOf(curves), "<VeldspirePath><contour closed='no'> 5,5 1,-1,2 </contour></VeldspirePath>");
  EXPECT_EQ(XmlOf(Outline()), "<VeldspirePath></VeldspirePath>");
  // Differences beyond the 32-bit range are written in full.
  const Outline wide = MakeOutline({{false, {{INT32_MIN, 0}, {INT32_MAX, 0}}}});
  EXPECT_EQ(XmlOf(wide), "<VeldspirePath><contour closed='no'> -2147483648,0 4294967295,0 </contour></VeldspirePath>");
}

TEST(PathXmlFormTest, RoundTrips) {
  for (const auto& c : RoundTripCases()) {
    // Contours without points are left out of the XML form.
    std::vector<ContourSpec> expected;
    for (const auto& spec : c.path)
      if (!spec.points.empty()) expected.push_back(spec);
    EXPECT_EQ(SpecOf(ReadXml(XmlOf(MakeOutline(c.path)))), expected) << c.name;
  }
}

TEST(PathXmlFormTest, ReadsContourText) {
  struct Case {
    const char* text;
    uint32_t code;
    std::vector<OutlinePoint> points;
  };
  // An explicit type must be 1 or 2; on-curve points carry none, so 0 is refused. Once the comma
  // is there, a missing number counts as 0, as in "7," and "2,-". A minus sign can start the next
  // point without a space: "1,1-1,1" is (1,1) and then (0,2). Sums wrap at 32 bits, so 4294967295
  // reads as -1, and the writer's widest step from INT32_MIN lands on INT32_MAX again.
  const Case cases[] = {
      {"5,-3,2", 0, {{5, -3, Cub}}},
      {"1,2,0", KErrorCorrupt, {}},
      {"1,2,3", KErrorCorrupt, {}},
      {"1,2,", KErrorCorrupt, {}},
      {"7,", 0, {{7, 0}}},
      {"-", KErrorCorrupt, {}},
      {"5", KErrorCorrupt, {}},
      {"5;3", KErrorCorrupt, {}},
      {"10,10 -4,0", 0, {{10, 10}, {6, 10}}},
      {"1,1-1,1", 0, {{1, 1}, {0, 2}}},
      {"\n\t 3,4,1\r\n 1,1 ", 0, {{3, 4, Quad}, {4, 5}}},
      {",", 0, {{0, 0}}},
      {"2,-", 0, {{2, 0}}},
      {"", 0, {}},
      {"4294967295,0", 0, {{-1, 0}}},
  };
  for (const auto& c : cases) {
    const std::string xml = std::string("<VeldspirePath><contour>") + c.text + "</contour></VeldspirePath>";
    Outline outline;
    EXPECT_EQ(ErrorOf([&] { outline = ReadXml(xml); }), c.code) << c.text;
    if (c.code == 0) {
      ASSERT_EQ(outline.Contours(), 1u) << c.text;
      EXPECT_EQ(SpecOf(outline).front().points, c.points) << c.text;
    }
  }
}

TEST(PathXmlFormTest, Structure) {
  struct Case {
    const char* name;
    const char* xml;
    uint32_t code;
    std::vector<ContourSpec> path;
  };
  // Only the value yes closes a contour, and contours without points are kept, although the writer
  // leaves them out. The 1,1 inside meta becomes the first point of the contour, and 2,2 is then a
  // step from it to (3,3). A contour must be a direct child of the outermost VeldspirePath.
  const Case cases[] = {
      {"closed values",
       "<VeldspirePath><contour closed='yes'/><contour closed='no'/><contour closed='maybe'/>"
       "<contour other='yes'/></VeldspirePath>",
       0,
       {{true, {}}, {false, {}}, {false, {}}, {false, {}}}},
      {"other elements are ignored",
       "<VeldspirePath><meta>1,1 </meta><contour closed='yes'>2,2 <b/></contour></VeldspirePath>",
       0,
       // Text before a contour is read with that contour's text.
       {{true, {{1, 1}, {3, 3}}}}},
      {"contour inside contour", "<VeldspirePath><contour><contour/></contour></VeldspirePath>", KErrorCorrupt, {}},
      {"contour outside the path", "<root><contour/></root>", KErrorCorrupt, {}},
      {"contour in a nested path",
       "<VeldspirePath><VeldspirePath><contour/></VeldspirePath></VeldspirePath>",
       KErrorCorrupt,
       {}},
  };
  for (const auto& c : cases) {
    Outline outline;
    EXPECT_EQ(ErrorOf([&] { outline = ReadXml(c.xml); }), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(SpecOf(outline), c.path) << c.name;
    }
  }

  // Malformed XML gives the reader's XML error code.
  for (const char* bad : {"<VeldspirePath><contour>1,1</VeldspirePath>", "", "<VeldspirePath"}) {
    // The three texts are a mismatched end tag, no document at all and a tag cut off. The checks
    // accept a range, so the exact code stays open.
    const uint32_t code = ErrorOf([&] { ReadXml(bad); });
    EXPECT_GE(code, KErrorXmlBase) << bad;
    EXPECT_LE(code, KErrorXmlLast) << bad;
  }
}

TEST(PathXmlFormTest, CorruptedTextNeverCrashes) {
  const std::string good = XmlOf(MakeOutline(RoundTripCases()[5].path));
  const char alphabet[] = "<>/,- 0123456789'=contourVeldspirePathclosedyes\n";
  std::mt19937 random(11);
  for (int round = 0; round < 1000; round++) {
    std::string text = good;
    // Taking 1 off sizeof leaves out the terminating null character. The text keeps its length.
    for (int k = 0; k < 3; k++) text[random() % text.size()] = alphabet[random() % (sizeof alphabet - 1)];
    const uint32_t code = ErrorOf([&] { ReadXml(text); });
    // Unlike the binary form, running out of data is not an accepted code here.
    EXPECT_TRUE(code == 0 || code == KErrorCorrupt || (code >= KErrorXmlBase && code <= KErrorXmlLast))
        << "round " << round << ": " << code;
  }
}

}  // namespace
