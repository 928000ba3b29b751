// Route requests: route point sets and the wire form of requests, with
// damaged and hostile requests.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "routing/veldspire_route_param.h"
#include "support/veldspire_allocation_probe.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

// Puts route requests through their wire form and back. Written and ReadInto wrap RouteParam's
// Write and Read in memory streams, so a test can hold a request as plain bytes, change, cut or
// extend them and read the result. A request is a version, a profile index, the profile as XML
// with its length, the counted points, the iterations and a word of flags, in that order, and
// requests written by hand must keep to it. Failures arrive as codes through ErrorOf, and some
// tests check what the target still holds afterwards.
std::vector<uint8_t> Written(const RouteParam& param) {
  MemoryOutputStream stream;
  param.Write(stream);
  return stream.TakeBytes();
}

// The target is not reset first, so whatever it held is still there when Read starts. Tests use
// this to see whether old values are replaced or kept.
void ReadInto(RouteParam& param, const std::vector<uint8_t>& bytes) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  param.Read(stream);
}

RoutePointInternal MakePoint(int32_t x, int32_t y, double heading, Point vector, LocationMatchParam match) {
  RoutePointInternal p;
  p.Point = Point(x, y);
  p.Heading = heading;
  p.HeadingVector = vector;
  p.LocationMatch = match;
  return p;
}

// Doubles are compared exactly, since they travel as eight whole bytes and must not change on the
// way. Negative zero still equals zero here.
void ExpectSamePoint(const RoutePointInternal& a, const RoutePointInternal& b, size_t index) {
  EXPECT_EQ(a.Point, b.Point) << index;
  EXPECT_EQ(a.Heading, b.Heading) << index;
  EXPECT_EQ(a.HeadingVector, b.HeadingVector) << index;
  EXPECT_EQ(a.LocationMatch.PositionTolerance, b.LocationMatch.PositionTolerance) << index;
  EXPECT_EQ(a.LocationMatch.HeadingTolerance, b.LocationMatch.HeadingTolerance) << index;
  EXPECT_EQ(a.LocationMatch.MaxRoadDistance, b.LocationMatch.MaxRoadDistance) << index;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

TEST(RouteCoordSetTest, ConstructorsCopyThePointsAndTheMatchingParameters) {
  // In order: position tolerance, heading tolerance and greatest road distance.
  const LocationMatchParam match{3, 4, 50};
  EXPECT_TRUE(RouteCoordSet(std::vector<PointFP>{}, CoordType::Map, match).Points.empty());

  // Interleaved x and y values, 16 bytes from one point to the next.
  const double values[] = {1.5, -2, 3, 4.25, 5, 6};
  // Both pointers advance by two doubles at a time, so x reads 1.5, 3, 5 and y reads -2, 4.25, 6.
  const RouteCoordSet interleaved(CoordSet(values, values + 1, 16, 3), CoordType::MapMeter, match);
  const std::vector<PointFP> points = {{1.5, -2}, {3, 4.25}, {5, 6}};
  const RouteCoordSet fromArray(points.data(), points.size(), CoordType::Degree, match);
  const RouteCoordSet fromVector(points, CoordType::Display, match);
  EXPECT_EQ(interleaved.Type, CoordType::MapMeter);
  EXPECT_EQ(fromArray.Type, CoordType::Degree);
  EXPECT_EQ(fromVector.Type, CoordType::Display);
  for (const RouteCoordSet* set : {&interleaved, &fromArray, &fromVector}) {
    ASSERT_EQ(set->Points.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
      const RoutePoint& p = set->Points[i];
      EXPECT_EQ(p.Point, points[i]) << i;
      // The constructors are given no headings, so each point has 0 and is marked as not known.
      EXPECT_EQ(p.Heading, 0) << i;
      EXPECT_FALSE(p.HeadingKnown) << i;
      EXPECT_EQ(p.LocationMatch.MaxRoadDistance, 50) << i;
    }
  }
}

TEST(RouteParamTest, NewRequestWireForm) {
  RouteParam param;
  EXPECT_EQ(param.Profile, RouteProfile(RouteProfileType::Car));
  param.ProfileIndex = 3;
  const std::vector<uint8_t> bytes = Written(param);
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes[0], 2) << "version";
  EXPECT_EQ(bytes[1], 6) << "profile index 3 as a zig-zag varint";
  // Then the profile's length and bytes, no points, no iterations, and the
  // flags start fixed, end fixed and heading from arrival.
  MemoryOutputStream profile;
  ASSERT_EQ(param.Profile.WriteAsXml(profile), KErrorNone);
  const size_t length = profile.Bytes().size();
  // From 128 to 16383 the length itself takes two bytes, which puts the profile at offset 4. A
  // profile outside this range would make the offsets below wrong.
  ASSERT_GT(length, 127u);
  ASSERT_LT(length, 16384u);
  EXPECT_EQ(bytes.size(), 2 + 2 + length + 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 4 + static_cast<ptrdiff_t>(length)),
            profile.Bytes());
  // 22 is 2 + 4 + 16, so bits 1, 2 and 4 are set, while bit 0 for best order and bit 3 for
  // snapping to a junction are clear.
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 3, bytes.end()), (std::vector<uint8_t>{0, 0, 22}));
}

TEST(RouteParamTest, RoundTrips) {
  RouteParam param;
  param.ProfileIndex = 0xFFFFFFFF;
  param.Profile = RouteProfile(RouteProfileType::Hike);
  // These characters have a meaning in XML, so the name comes back whole only if it is escaped
  // when written.
  param.Profile.Name = "O'Neil <&>";
  // The second point uses both ends of the int32_t range, and its match has a value in the third
  // field alone.
  param.RoutePoints = {MakePoint(-5, 7, 359.5, Point(1024, 0), {}),
                       MakePoint(INT32_MIN, INT32_MAX, 0, Point(-1, -1023), {0, 0, 250}),
                       MakePoint(0, 0, 90, Point(0, 0), {8, 22.5, 100})};
  // Above INT32_MAX, so a signed 32-bit reading would spoil it.
  param.Iterations = 4000000000u;
  param.BestOrder = true;
  param.StartFixed = false;
  param.EndFixed = true;
  param.SnapToNearestJunction = true;
  param.HeadingFromArrival = false;

  RouteParam back;
  // Nine points are already there, so reading has to replace the list; adding to it would leave
  // twelve.
  back.RoutePoints.resize(9);
  ReadInto(back, Written(param));
  EXPECT_EQ(back.ProfileIndex, param.ProfileIndex);
  EXPECT_EQ(back.Profile, param.Profile);
  ASSERT_EQ(back.RoutePoints.size(), 3u);
  for (size_t i = 0; i < 3; i++) ExpectSamePoint(back.RoutePoints[i], param.RoutePoints[i], i);
  EXPECT_EQ(back.Iterations, param.Iterations);
  EXPECT_TRUE(back.BestOrder);
  EXPECT_FALSE(back.StartFixed);
  EXPECT_TRUE(back.EndFixed);
  EXPECT_TRUE(back.SnapToNearestJunction);
  EXPECT_FALSE(back.HeadingFromArrival);

  // An empty request reads back empty, replacing the points held.
  RouteParam empty;
  ReadInto(back, Written(empty));
  EXPECT_TRUE(back.RoutePoints.empty());
  EXPECT_EQ(back.Profile, empty.Profile);
  EXPECT_EQ(back.ProfileIndex, 0u);
  // The first read left StartFixed and HeadingFromArrival off and BestOrder and
  // SnapToNearestJunction on, so this shows that a read sets flags as well as clearing them.
  EXPECT_TRUE(back.StartFixed && back.EndFixed && back.HeadingFromArrival);
  EXPECT_FALSE(back.BestOrder || back.SnapToNearestJunction);
}

TEST(RouteParamTest, PointRecords) {
  struct Case {
    const char* name;
    LocationMatchParam match;
    size_t size;
  };
  // Point (300, -2) takes 2 + 1 bytes, the heading 8, vector (0, 1024) 1 + 2
  // and the presence 1; present values add 24.
  const Case cases[] = {
      {"all zero: presence 0, no doubles", {0, 0, 0}, 15},
      {"only the third value", {0, 0, 250}, 39},
      {"only the first value", {1, 0, 0}, 39},
      {"negative zero counts as zero", {-0.0, 0, 0}, 15},
  };
  for (const Case& c : cases) {
    // In zig-zag form 300 becomes 600 and 1024 becomes 2048, two bytes each, while -2 becomes 3
    // and takes one.
    const RoutePointInternal point = MakePoint(300, -2, 45, Point(0, 1024), c.match);
    MemoryOutputStream stream;
    point.Write(stream);
    EXPECT_EQ(stream.Bytes().size(), c.size) << c.name;
    // The presence byte follows 3 + 8 + 3 bytes, so it is at offset 14. A single value that is not
    // zero brings all three doubles, and 15 bytes grow to 39.
    EXPECT_EQ(stream.Bytes()[14], c.size == 15 ? 0 : 1) << c.name;
    // Starts with match values of its own, so a record with presence 0 has to clear them; if they
    // stayed, the comparison would fail.
    RoutePointInternal back = MakePoint(1, 1, 1, Point(1, 1), {1, 2, 3});
    MemoryInputStream in(stream.Bytes().data(), stream.Bytes().size());
    back.Read(in);
    ExpectSamePoint(back, point, 0);
    EXPECT_TRUE(in.AtEnd()) << c.name;
  }
  // Any presence value but 0 brings the three doubles.
  MemoryOutputStream stream;
  MakePoint(0, 0, 0, Point(), {}).Write(stream);
  std::vector<uint8_t> bytes = stream.TakeBytes();
  // With no match values the presence byte is the last one, so it can be changed in place and the
  // doubles added behind it.
  bytes.back() = 5;
  MemoryOutputStream doubles;
  for (double v : {1.0, 2.0, 3.0}) doubles.WriteDouble(v);
  bytes.insert(bytes.end(), doubles.Bytes().begin(), doubles.Bytes().end());
  MemoryInputStream in(bytes.data(), bytes.size());
  RoutePointInternal point;
  point.Read(in);
  // The heading tolerance is the second of the three doubles.
  EXPECT_EQ(point.LocationMatch.HeadingTolerance, 2);
}

TEST(RouteParamTest, DamagedRequestsFailWithACode) {
  RouteParam param;
  param.RoutePoints = {MakePoint(1, 2, 3, Point(4, 5), {6, 7, 8}), MakePoint(9, 10, 11, Point(), {})};
  const std::vector<uint8_t> whole = Written(param);

  // Version 3: nothing else is read.
  std::vector<uint8_t> version3 = whole;
  version3[0] = 3;
  MemoryInputStream stream(version3.data(), version3.size());
  RouteParam target;
  // A mark that shows whether the failed read has touched the target.
  target.ProfileIndex = 9;
  EXPECT_EQ(ErrorOf([&] { target.Read(stream); }), KErrorUnknownVersion);
  EXPECT_EQ(stream.Position(), 1);
  EXPECT_EQ(target.ProfileIndex, 9u);

  // Every request cut short fails, whatever it was cut after.
  for (size_t length = 0; length < whole.size(); length++) {
    RouteParam cut;
    const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
    EXPECT_NE(ErrorOf([&] { ReadInto(cut, prefix); }), KErrorNone) << "cut after " << length << " bytes";
  }

  // A profile index beyond 32 bits, and flags beyond 32 bits.
  EXPECT_EQ(ErrorOf([&] { ReadInto(target, {2, 0x80, 0x80, 0x80, 0x80, 0x20}); }), KErrorCorrupt);
  // The flags take up the last byte, so dropping it makes room for another flags word, here 2^36 -
  // 1.
  std::vector<uint8_t> longFlags(whole.begin(), whole.end() - 1);
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}) longFlags.push_back(b);
  EXPECT_EQ(ErrorOf([&] { ReadInto(target, longFlags); }), KErrorCorrupt);
  // Flag bits above 4 are ignored.
  std::vector<uint8_t> extraFlags(whole.begin(), whole.end() - 1);
  // The two bytes make 225 = 128 + 64 + 32 + 1. Among bits 0 to 4 just bit 0 is set, so best order
  // is on and the other flags are off.
  for (uint8_t b : {0xE1, 0x01}) extraFlags.push_back(b);
  RouteParam flags;
  ReadInto(flags, extraFlags);
  EXPECT_TRUE(flags.BestOrder);
  EXPECT_FALSE(flags.StartFixed || flags.EndFixed || flags.SnapToNearestJunction || flags.HeadingFromArrival);
}

TEST(RouteParamTest, UnparsableProfileGivesItsCode) {
  struct Case {
    const char* name;
    std::string profile;
    bool xmlError;
  };
  const Case cases[] = {
      {"malformed", "<VeldspireRouteProfile name='x'>", true},
      {"empty", "", true},
      {"misplaced element", "<VeldspireRouteProfile><override type='car'/></VeldspireRouteProfile>", false},
  };
  for (const Case& c : cases) {
    // A whole request written by hand: version 2, index 1, the profile, no points, no iterations
    // and flags 22. The rest is sound, so the code can come from the profile alone.
    MemoryOutputStream stream;
    stream.WriteUint(uint64_t(2));
    stream.WriteInt(int64_t(1));
    stream.WriteUtf8StringWithLength(c.profile);
    stream.WriteUint(uint64_t(0));
    stream.WriteUint(uint64_t(0));
    stream.WriteUint(uint64_t(22));
    RouteParam target;
    target.Profile = RouteProfile(RouteProfileType::Ski);
    const uint32_t code = ErrorOf([&] { ReadInto(target, stream.Bytes()); });
    // Text that is not well-formed XML gives a code from KErrorXmlBase up; well-formed XML with an
    // element in the wrong place gives KErrorCorrupt.
    if (c.xmlError)
      EXPECT_GE(code, KErrorXmlBase) << c.name;
    else
      EXPECT_EQ(code, KErrorCorrupt) << c.name;
    // The old profile must survive the failure, so a new one may replace it only after it has
    // parsed.
    EXPECT_EQ(target.Profile, RouteProfile(RouteProfileType::Ski)) << c.name;
  }
}

TEST(RouteParamTest, HostileCountsAllocateNothingLarge) {
  // 60 bytes that claim 2^40 route points.
  MemoryOutputStream stream;
  stream.WriteUint(uint64_t(2));
  stream.WriteInt(int64_t(0));
  stream.WriteUtf8StringWithLength(std::string("<VeldspireRouteProfile name='x'/>"));
  // Reserving room for this count would take terabytes, while reading point by point soon runs out
  // of data.
  stream.WriteUint(uint64_t(1) << 40);
  std::vector<uint8_t> points = stream.TakeBytes();
  while (points.size() < 60) points.push_back(2);
  ASSERT_EQ(points.size(), 60u);

  // 30 bytes that claim a profile of 2^60 bytes.
  MemoryOutputStream profile;
  profile.WriteUint(uint64_t(2));
  profile.WriteInt(int64_t(0));
  // The length claims 2^60 bytes, but just the short text added below follows it.
  profile.WriteUint(uint64_t(1) << 60);
  std::vector<uint8_t> longProfile = profile.TakeBytes();
  const std::vector<uint8_t> text = Bytes("<VeldspireRouteProfile/>");
  longProfile.insert(longProfile.end(), text.begin(), text.end());

  const bool measured = VeldspireTest::AllocationProbe::Available();
  // Kept in an optional so that measuring can end before the checks. The codes go into plain
  // variables until then, so allocations made by the checks are not counted.
  std::optional<VeldspireTest::AllocationProbe> probe(std::in_place);
  RouteParam target;
  const uint32_t pointsCode = ErrorOf([&] { ReadInto(target, points); });
  const uint32_t profileCode = ErrorOf([&] { ReadInto(target, longProfile); });
  // The stream reads in runs of 3 bytes too.
  VeldspireTest::ChunkedInputStream chunked(points, 3);
  const uint32_t chunkedCode = ErrorOf([&] { target.Read(chunked); });
  // Has to be read before the reset, which destroys the probe.
  const size_t largest = probe->Largest();
  probe.reset();

  EXPECT_EQ(pointsCode, KErrorEndOfData);
  EXPECT_EQ(chunkedCode, KErrorEndOfData);
  EXPECT_EQ(profileCode, KErrorEndOfData) << "the profile is taken as far as it goes; then the data end";
  // The codes above are checked in any case; the limit of 65536 bytes applies just where
  // allocations can be measured.
  if (measured)
    EXPECT_LT(largest, 1u << 16) << "largest allocation while reading";
  else
    GTEST_SKIP() << "allocation sizes are measured only in sanitized builds";
}
