/*
 * Checks the binary form of layer requests byte by byte, then reads the bytes back and compares
 * the fields. Two helpers carry a request to memory and back, and the reading one also demands
 * that the whole stream is used up. A list of requests is a format byte, a count and the items in
 * a row, so its expected bytes are put together from those of the single items. Damaged or
 * unsupported input has to end in a particular error code. A small map grid value gets the same
 * treatment at the end.
 */
#include "mapdata/veldspire_layer_request.h"

#include <gtest/gtest.h>

#include "base/veldspire_stream.h"
#include "mapdata/veldspire_condition.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;

namespace {

std::vector<uint8_t> BytesOf(const LayerDataParam& param) {
  MemoryOutputStream stream;
  param.Write(stream);
  return stream.TakeBytes();
}

LayerDataParam ReadParam(const std::vector<uint8_t>& bytes) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  LayerDataParam param(stream);
  EXPECT_TRUE(stream.AtEnd());
  return param;
}

// The tests change one field of this request at a time, so a difference in bytes or size can be
// traced to that field.
LayerDataParam RoadRequest() {
  LayerDataParam param;
  param.layer = String("road");
  param.clipRegion = ClipRegion(Rect(0, 0, 100, 50));
  param.clipOperation = TMapDataClipOperation(1);
  param.scaleDenominator = 25000;
  param.purpose = MapObjectPurpose(3);
  return param;
}

// The rectangle (0, 0)-(100, 50) as a path: one closed contour of four
// points, delta-coded.
const std::vector<uint8_t> KRectangleBytes = {0x01, 0x04, 0x01, 0x00, 0x00, 0xC8, 0x01,
                                              0x00, 0x00, 0x64, 0xC7, 0x01, 0x00};

TEST(LayerDataParamTest, WritesTheExactBytesAndReadsThemBack) {
  std::vector<uint8_t> expected = {0x04, 'r', 'o', 'a', 'd'};
  // In the path bytes each coordinate is a signed difference to the previous point, folded so that
  // small values of either sign stay short: 100 is stored as 200 (0xC8 0x01), 50 as 100 (0x64) and
  // -100 as 199 (0xC7 0x01).
  expected.insert(expected.end(), KRectangleBytes.begin(), KRectangleBytes.end());
  // Clip operation 1, the scale, purpose 3, and a zero for no condition. The scale takes seven
  // bits per byte, lowest first: 0x28 + 0x43 * 128 + 1 * 16384 = 25000.
  expected.insert(expected.end(), {0x01, 0xA8, 0xC3, 0x01, 0x03, 0x00});
  EXPECT_EQ(BytesOf(RoadRequest()), expected);

  const LayerDataParam read = ReadParam(expected);
  EXPECT_EQ(read.layer, String("road"));
  EXPECT_TRUE(read.clipRegion.IsRectangular()) << "a rectangle arrives as a rectangle region";
  EXPECT_EQ(read.clipRegion.Rect(), Rect(0, 0, 100, 50));
  EXPECT_EQ(read.clipOperation, 1u);
  EXPECT_EQ(read.scaleDenominator, 25000);
  EXPECT_EQ(read.purpose, 3u);
  EXPECT_EQ(read.condition, nullptr);
}

TEST(LayerDataParamTest, RegionsAndConditionsRoundTrip) {
  LayerDataParam empty;
  // Each of the six parts takes a single zero byte when it is empty.
  EXPECT_EQ(BytesOf(empty), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  const LayerDataParam emptyRead = ReadParam(BytesOf(empty));
  EXPECT_TRUE(emptyRead.clipRegion.IsEmpty());
  EXPECT_EQ(emptyRead.clipRegion.Outline().Contours(), 0u);

  LayerDataParam triangle = RoadRequest();
  triangle.clipRegion =
      ClipRegion(VeldspireTest::MakeOutline({VeldspireTest::MakeContour({{0, 0}, {90, 0}, {0, 60}}, true)}));
  std::vector<MapObjectTest> tests;
  tests.emplace_back(Text(u"@type == 1"), 0, 0);
  tests.emplace_back(Text(u"name == 'x'"), 1, 1);
  triangle.condition = std::make_shared<MapDataCondition>(std::move(tests));
  const LayerDataParam read = ReadParam(BytesOf(triangle));
  EXPECT_FALSE(read.clipRegion.IsRectangular());
  EXPECT_EQ(read.clipRegion.Rect(), Rect(0, 0, 90, 60));
  EXPECT_TRUE(read.clipRegion.Outline() == triangle.clipRegion.Outline());
  ASSERT_NE(read.condition, nullptr);
  ASSERT_EQ(read.condition->Tests().size(), 2u);
  EXPECT_EQ(read.condition->Tests()[1].NestingLevel(), 1);
  EXPECT_TRUE(read.condition->UsesStringAttributes());
  // Writing the copy again also covers what was not compared field by field.
  EXPECT_EQ(BytesOf(read), BytesOf(triangle));

  // A condition without tests travels as none.
  LayerDataParam noTests = RoadRequest();
  noTests.condition = std::make_shared<MapDataCondition>();
  EXPECT_EQ(BytesOf(noTests), BytesOf(RoadRequest()));
  EXPECT_EQ(ReadParam(BytesOf(noTests)).condition, nullptr);
}

TEST(LayerDataParamTest, NegativeScaleIsWrittenWideAndRefused) {
  LayerDataParam param = RoadRequest();
  param.scaleDenominator = -1;
  const std::vector<uint8_t> bytes = BytesOf(param);
  // 25000 takes three bytes. A negative value is widened to 64 bits first, and at seven bits per
  // byte that takes ten.
  EXPECT_EQ(bytes.size(), BytesOf(RoadRequest()).size() - 3 + 10);
  EXPECT_EQ(ErrorOf([&] { ReadParam(bytes); }), KErrorCorrupt);
}

TEST(MultiLayerDataParamTest, FormatAndItems) {
  MultiLayerDataParam request;
  request.items.push_back(RoadRequest());
  request.items.push_back(LayerDataParam());
  request.items.back().layer = String("water/");
  MemoryOutputStream out;
  request.Write(out);
  std::vector<uint8_t> expected = {0x04, 0x02};
  for (const LayerDataParam& item : request.items) {
    const std::vector<uint8_t> bytes = BytesOf(item);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(out.Bytes(), expected);

  MultiLayerDataParam read;
  // The leftover items show that reading replaces the list instead of adding to it.
  read.items.resize(5);
  MemoryInputStream in(out.Bytes().data(), out.Bytes().size());
  read.Read(in);
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].layer, String("road"));
  EXPECT_EQ(read.items[0].scaleDenominator, 25000);
  EXPECT_EQ(read.items[1].layer, String("water/"));

  const std::vector<uint8_t> emptyBytes = {0x04, 0x00};
  MemoryInputStream emptyIn(emptyBytes.data(), emptyBytes.size());
  read.Read(emptyIn);
  EXPECT_TRUE(read.items.empty());

  // The neighbours of format 4 on both sides are refused.
  for (uint8_t format : {3, 5}) {
    const std::vector<uint8_t> bytes = {format, 0x00};
    MemoryInputStream stream(bytes.data(), bytes.size());
    EXPECT_EQ(ErrorOf([&] { read.Read(stream); }), KErrorUnknownVersion) << "format " << int(format);
  }

  // A count that the data do not back ends in the stream's error, keeping
  // the items read.
  std::vector<uint8_t> overstated = {0x04, 0xE8, 0x07};
  const std::vector<uint8_t> item = BytesOf(RoadRequest());
  // The count bytes 0xE8 0x07 announce 1000 items, but only this one follows, so reading fails at
  // the second.
  overstated.insert(overstated.end(), item.begin(), item.end());
  MemoryInputStream overIn(overstated.data(), overstated.size());
  EXPECT_EQ(ErrorOf([&] { read.Read(overIn); }), KErrorEndOfData);
  ASSERT_EQ(read.items.size(), 1u);
  EXPECT_EQ(read.items[0].layer, String("road"));
}

TEST(MapGridTest, TwoBytes) {
  struct Case {
    uint32_t value;
    bool flag0;
    bool flag1;
    std::vector<uint8_t> bytes;
  } cases[] = {{0x1FF, true, false, {0xFF, 0x01}}, {7, false, true, {0x07, 0x02}}, {0, true, true, {0x00, 0x03}}};
  for (const Case& c : cases) {
    OLD::TMapGrid grid;
    grid.value = c.value;
    grid.flag0 = c.flag0;
    grid.flag1 = c.flag1;
    MemoryOutputStream out;
    grid.Write(out);
    EXPECT_EQ(out.Bytes(), c.bytes) << c.value;
    OLD::TMapGrid read;
    MemoryInputStream in(c.bytes.data(), c.bytes.size());
    read.Read(in);
    EXPECT_EQ(read.value, c.value & 0xFF);
    EXPECT_EQ(read.flag0, c.flag0);
    EXPECT_EQ(read.flag1, c.flag1);
  }
  const std::vector<uint8_t> one = {0x05};
  MemoryInputStream short_(one.data(), one.size());
  OLD::TMapGrid grid;
  EXPECT_EQ(ErrorOf([&] { grid.Read(short_); }), KErrorEndOfData);
}

}  // namespace
