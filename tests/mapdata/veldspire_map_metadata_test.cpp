// The serialised form of MapMetaData.
#include <gtest/gtest.h>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "mapdata/veldspire_map_metadata.h"

using namespace VeldspireCore;

namespace {

MapMetaData Sample() {
  MapMetaData meta;
  meta.fileVersion = DataVersion(8, 3);
  meta.engineVersion = DataVersion(9, 5);
  meta.engineBuild = 300;
  meta.dataSetName = "Isle of Wight";
  meta.copyright = "\xc2\xa9 contributors";
  meta.projectionName = "Web Mercator";
  meta.projectionParameters = "+proj=merc";
  meta.layerNames = {"road", "water"};
  meta.pointFormat = 2;
  meta.extentMin = Point(-1, 64);
  // Uses both ends of the 32-bit range. The minimum is written as a subtraction because 2147483648
  // does not fit an int before the minus sign is applied.
  meta.extentMax = Point(2147483647, -2147483647 - 1);
  // These fractions are exact in binary, so the tests can compare for equality.
  meta.extentInDegrees = RectFP(-1.5, 50.5, -1.0, 51.0);
  meta.routeTableType = 11;
  return meta;
}

// The constructor does the parsing, and its exceptions pass through to the caller.
MapMetaData ReadBack(const std::vector<uint8_t>& bytes) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  return MapMetaData(stream);
}

}  // namespace

TEST(MapMetaDataTest, WritesTheExactRecord) {
  MapMetaData meta;
  meta.fileVersion = DataVersion(8, 3);
  meta.engineVersion = DataVersion(9, 5);
  meta.engineBuild = 300;
  meta.dataSetName = "A";
  meta.layerNames = {"r"};
  meta.extentMin = Point(-1, 64);
  meta.extentMax = Point(1, 0);
  meta.extentInDegrees = RectFP(1.0, 0, 0, -2.0);
  meta.drivingSideKnown = true;
  meta.flag3 = true;
  MemoryOutputStream out;
  meta.Write(out);
  // Integers are stored in groups of 7 bits, lowest first, with the high bit marking continuation:
  // 300 is 0x2C plus 2 * 128, hence 0xAC, 0x02. Zig-zag turns -1 into 1 and 64 into 128. Texts and
  // the layer list carry their length in front, and doubles are stored with the highest byte
  // first.
  const std::vector<uint8_t> expected = {
      0,                       // record format
      8,    3,    9,    5,     // versions
      0xAC, 0x02,              // build 300
      1,    'A',  0,    0, 0,  // name, copyright, projection name and parameters
      1,    1,    'r',         // layer names
      8,                       // point format
      1,    0x80, 0x01, 2, 0,  // extent: -1, 64, 1, 0 zig-zag
      0x3F, 0xF0, 0,    0, 0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,
      0,    0,    0,    0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0,  // degrees 1, 0, 0, -2
      0xFF, 0xFF, 0x03,                                            // route table type 65535
      12};                                                         // flags: driving side known, flag 3
  EXPECT_EQ(out.Bytes(), expected);
  // Reading the handwritten bytes as well keeps a matching mistake in writer and reader from
  // cancelling out.
  EXPECT_EQ(ReadBack(expected), meta);
}

TEST(MapMetaDataTest, RoundTripsWithEveryFlag) {
  for (uint32_t flags = 0; flags < 16; flags++) {
    MapMetaData meta = Sample();
    meta.routeDataHasGradients = flags & 1;
    meta.flag1 = flags & 2;
    meta.drivingSideKnown = flags & 4;
    meta.flag3 = flags & 8;
    MemoryOutputStream out;
    meta.Write(out);
    // The flags come last and fit one byte, with bits 1, 2, 4 and 8 in the order assigned above.
    EXPECT_EQ(out.Bytes().back(), flags);
    EXPECT_EQ(ReadBack(out.Bytes()), meta) << "flags " << flags;
  }
  MemoryOutputStream out;
  MapMetaData empty;
  empty.Write(out);
  const MapMetaData back = ReadBack(out.Bytes());
  EXPECT_EQ(back, empty);
  EXPECT_EQ(back.routeTableType, 65535);
}

TEST(MapMetaDataTest, RefusedRecords) {
  MemoryOutputStream out;
  Sample().Write(out);
  const std::vector<uint8_t> good = out.Bytes();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
  };
  std::vector<uint8_t> format1 = good;
  format1[0] = 1;
  // The build number starts after the format and four version bytes. Its fifth byte still
  // announces another one.
  std::vector<uint8_t> longBuild = {0, 8, 3, 9, 5, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  // The single flags byte is replaced by 0xF0, 0x01, which decodes to 0x70 + 128 = 240: bits 4 to
  // 7 set, the four known ones clear.
  std::vector<uint8_t> highFlags = good;
  highFlags.back() = 0xF0;
  highFlags.push_back(0x01);
  // The lone byte 1 shows that the format is checked before more is read, as otherwise the data
  // would run out first. Cutting 9 bytes removes flags, route table type and 7 bytes of the last
  // double, so the data ends inside a value.
  const Case cases[] = {
      {"record format 1", format1, KErrorUnknownVersion},
      {"record format 1 alone", {1}, KErrorUnknownVersion},
      {"build longer than 5 bytes", longBuild, KErrorCorrupt},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 9), KErrorEndOfData},
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    try {
      ReadBack(c.bytes);
    } catch (const Result& error) {
      code = error.Code();
    }
    EXPECT_EQ(code, c.code) << c.name;
  }
  // Flag bits above 3 are ignored.
  const MapMetaData flags = ReadBack(highFlags);
  EXPECT_FALSE(flags.routeDataHasGradients || flags.flag1 || flags.drivingSideKnown || flags.flag3);
}
