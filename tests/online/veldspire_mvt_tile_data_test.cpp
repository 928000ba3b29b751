// Decoding vector tiles: the protocol-buffer reader, tile, layer, value and
// feature messages, geometry commands, the bounds that keep corrupt tiles
// from running away, and the conformance fixtures of the shared data with
// their expected decoding and verdicts.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_transform.h"
#include "online/veldspire_mvt_tile_data.h"
#include "online/veldspire_protobuf.h"
#include "support/veldspire_mvt_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// An error thrown by the TileData constructor passes straight through to the caller, which is what
// DecodeError builds on. The string has to live until the call returns, because the stream reads
// from its buffer.
Mvt::TileData Decode(const std::string& bytes) {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return Mvt::TileData(stream);
}

// The decoded tile is dropped at once; only the outcome counts, with KErrorNone standing for a
// decode that ended without an error.
uint32_t DecodeError(const std::string& bytes) {
  return ErrorOf([&] { Decode(bytes); });
}

std::string Utf8(const MString& text) { return text.CreateUtf8String(); }

// std::span has no equality operator, so the tests copy the values into a vector before comparing
// them.
std::vector<uint32_t> Ints(std::span<const uint32_t> values) { return {values.begin(), values.end()}; }

// One layer of one feature with the given feature fields.
std::string TileWithFeature(const ProtoWriter& feature, const ProtoWriter& layerFields = ProtoWriter()) {
  // The extra layer fields are written after the feature, so keys and values passed there come
  // later in the data than the tags that index them. A decoder that checked the indexes while
  // reading the feature would refuse valid tiles.
  ProtoWriter layer;
  layer.Varint(15, 2).Bytes(1, "l").Message(2, feature).Raw(layerFields.Data());
  return MvtTile({layer});
}

// Contours as "x,y x,y|x,y" with a trailing "c" for closed ones.
std::string ContoursText(const std::vector<Contour>& contours) {
  // The separator depends on whether text was already written, so an open contour without points
  // at the front would leave no trace in the result.
  std::string text;
  for (const Contour& contour : contours) {
    if (!text.empty()) text += '|';
    for (size_t i = 0; i < contour.Points(); i++) {
      if (i) text += ' ';
      text += std::to_string(contour.Point(i).x) + ',' + std::to_string(contour.Point(i).y);
    }
    if (contour.Closed()) text += 'c';
  }
  return text;
}

std::string DecodedGeometry(const std::vector<uint32_t>& geometry,
                            const AffineTransform& transform = AffineTransform()) {
  // A feature filled by hand, with no layer around it, is enough here. The caller's vector
  // outlives the local feature, so the integers stay valid for the whole decode.
  Mvt::TileData::Feature feature;
  feature.geometry = geometry;
  std::vector<Contour> contours;
  feature.DecodeGeometry(transform, contours);
  return ContoursText(contours);
}

}  // namespace

TEST(ProtoBuf, ReadsTagsPayloadsAndPackedRuns) {
  ProtoWriter w;
  // The fields cover the varint, length-delimited, 32-bit and 64-bit wire types. The packed run is
  // 8 bytes long, as 1 takes one byte, 300 two and 0xFFFFFFFF five.
  w.Varint(1, 300).Bytes(2, "abc").Packed(4, {1, 300, 0xFFFFFFFFu}).Fixed32(5, 7).Fixed64(6, 8).Varint(4, 9);
  const std::string& bytes = w.Data();
  MemoryInputStream s(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ProtoBuf::Tag tag = ProtoBuf::ReadTag(s);
  EXPECT_EQ(tag.field, 1u);
  EXPECT_EQ(tag.wireType, 0u);
  // A varint field reports length 0 because its size is not known until it is read. SkipField must
  // still consume the two bytes of 300 (AC 02), or the next ReadTag would take them for a key.
  EXPECT_EQ(tag.length, 0u);
  ProtoBuf::SkipField(s, tag);
  tag = ProtoBuf::ReadTag(s);
  EXPECT_EQ(tag.length, 3u);
  EXPECT_EQ(ProtoBuf::ReadPayloadAsString(s, tag), "abc");
  std::vector<uint32_t> values;
  tag = ProtoBuf::ReadTag(s);
  ProtoBuf::ReadPayloadToIntArray(s, tag, values);
  tag = ProtoBuf::ReadTag(s);
  EXPECT_EQ(tag.length, 4u);
  ProtoBuf::SkipField(s, tag);
  tag = ProtoBuf::ReadTag(s);
  EXPECT_EQ(tag.length, 8u);
  ProtoBuf::SkipField(s, tag);
  tag = ProtoBuf::ReadTag(s);
  // The array is appended to, not replaced: the single varint 9 lands behind the three values of
  // the packed run read earlier. A repeated field may thus arrive packed, unpacked or in a
  // mixture.
  ProtoBuf::ReadPayloadToIntArray(s, tag, values);
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 300, 0xFFFFFFFFu, 9}));
  EXPECT_TRUE(s.AtEnd());

  // The same read in runs of 3 bytes, so that payloads straddle runs.
  ChunkedInputStream chunked(std::vector<uint8_t>(bytes.begin(), bytes.end()), 3);
  // The first run ends with field 1. After that "abc" is split after its "a", and the two bytes of
  // 300 in the packed run fall into different runs, so both the string read and the varint read
  // have to carry on across a boundary.
  ProtoBuf::SkipField(chunked, ProtoBuf::ReadTag(chunked));
  tag = ProtoBuf::ReadTag(chunked);
  EXPECT_EQ(ProtoBuf::ReadPayloadAsString(chunked, tag), "abc");
  values.clear();
  ProtoBuf::ReadPayloadToIntArray(chunked, ProtoBuf::ReadTag(chunked), values);
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 300, 0xFFFFFFFFu}));
}

// Lengths are outside input: none may step backwards, reach past the data
// or make the reader allocate what the data do not hold.
TEST(ProtoBuf, RefusesLengthsAndWireTypesTheDataCannotHold) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t error;
  };
  // Two kinds of failure are told apart: a well-formed length that exceeds the data is
  // KErrorEndOfData, while a malformed encoding is KErrorCorrupt. Each varint byte carries 7 bits,
  // so 5 bytes are enough for a 32-bit key and 10 for a 64-bit length; the sixth and the eleventh
  // byte make those two cases corrupt, whatever value they would give.
  const Case cases[] = {
      // 2^64 - 1 as a length: as a signed number it would be -1.
      {"a length with the top bit set", ProtoWriter().Key(1, 2).RawVarint(~0ull).Data(), KErrorEndOfData},
      {"a length past the stream", ProtoWriter().Key(1, 2).RawVarint(1u << 30).Raw("ab").Data(), KErrorEndOfData},
      {"wire type 6", ProtoWriter().Key(1, 6).Data(), KErrorCorrupt},
      {"wire type 7", ProtoWriter().Key(1, 7).Data(), KErrorCorrupt},
      {"a key of 6 bytes", std::string("\x80\x80\x80\x80\x80\x01", 6), KErrorCorrupt},
      {"a length of 11 bytes", ProtoWriter().Key(1, 2).Raw(std::string(10, '\x80')).Raw("\x01").Data(), KErrorCorrupt},
  };
  for (const Case& c : cases) {
    MemoryInputStream s(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    // Each case has to fail in ReadTag itself, before a payload is touched, so that no caller gets
    // to act on a length that cannot be met.
    EXPECT_EQ(ErrorOf([&] { ProtoBuf::ReadTag(s); }), c.error) << c.name;
  }

  // A payload shorter than its length, seen by a tag read inside a message
  // that claims more than the stream holds.
  const std::string shortPayload = ProtoWriter().Key(1, 2).RawVarint(5).Raw("ab").Data();
  MemoryInputStream s(reinterpret_cast<const uint8_t*>(shortPayload.data()), shortPayload.size());
  // With 100 as the limit, the length 5 passes the check of the tag although just two bytes
  // follow. The shortage therefore has to be found by the payload read.
  ProtoBuf::Tag tag = ProtoBuf::ReadTag(s, 100);
  EXPECT_EQ(ErrorOf([&] { ProtoBuf::ReadPayloadAsString(s, tag); }), KErrorEndOfData);

  // A packed run whose last varint is cut off, and wire types that are no
  // integer field.
  std::vector<uint32_t> values;
  EXPECT_EQ(ErrorOf([&] {
              // The byte 1 is a complete varint, but 0x80 has its continuation bit set and the run
              // ends there.
              const uint8_t run[] = {1, 0x80};
              ProtoBuf::AppendPackedVarints(run, 2, values);
            }),
            KErrorCorrupt);
  const std::string fixed = ProtoWriter().Fixed32(1, 5).Data();
  MemoryInputStream f(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size());
  // One tag serves both calls below, since the refusal rests on its wire type and not on the bytes
  // that follow.
  tag = ProtoBuf::ReadTag(f);
  EXPECT_EQ(ErrorOf([&] { ProtoBuf::ReadPayloadToIntArray(f, tag, values); }), KErrorCorrupt);
  EXPECT_EQ(ErrorOf([&] { ProtoBuf::ReadPayloadAsString(f, tag); }), KErrorCorrupt);
}

TEST(MvtTileData, DecodesLayersValuesAndFeatures) {
  // An empty stream is a valid tile without layers, not an error.
  EXPECT_TRUE(Decode("").layers.empty());

  ProtoWriter values;
  // The field number inside each value message selects the type, and every type ends up as text.
  // Field 6 is zigzag coded, so 2 becomes 1. The same 64 set bits read as -1 in field 4 and as
  // 18446744073709551615 in field 5. The float 0.1f must come out as "0.1", without the digits a
  // conversion to double would add.
  values.Message(4, ProtoWriter().Fixed64(3, std::bit_cast<uint64_t>(3.0)))
      .Message(4, ProtoWriter().Fixed32(2, std::bit_cast<uint32_t>(0.1f)))
      .Message(4, ProtoWriter().Varint(6, 2))
      .Message(4, ProtoWriter().Varint(7, 1))
      .Message(4, ProtoWriter().Varint(4, ~0ull))
      .Message(4, ProtoWriter().Varint(5, ~0ull))
      .Message(4, ProtoWriter().Bytes(1, "Zürich"))
      .Message(4, ProtoWriter().Varint(7, 0));
  ProtoWriter layer;
  // The name is given twice because the last occurrence of a single field wins: "road" is
  // expected. Hyphens in keys are stored as underscores, so "name-en" is looked for as "name_en".
  layer.Bytes(1, "first").Bytes(1, "road").Bytes(3, "name-en").Bytes(3, "a-b-c").Raw(values.Data());
  // The id 2^40 does not fit in 32 bits and would be cut off by a narrower read. The tags are
  // pairs of key and value indexes: (0, 6) is name_en with "Zürich", and (1, 0) is a_b_c with "3".
  // Types are stored one lower than encoded, so 3 becomes 2.
  layer.Message(2, ProtoWriter().Varint(1, 1ull << 40).Packed(2, {0, 6, 1, 0}).Varint(3, 3).Packed(4, {9, 50, 34}));
  layer.Message(2, ProtoWriter().Varint(3, 0));
  // Here the geometry comes as three separate varints and must decode like the packed run above.
  // The type is absent, which gives -1 just as the explicit 0 of the feature before does.
  layer.Message(2, ProtoWriter().Varint(4, 9).Varint(4, 50).Varint(4, 34));
  // Unknown fields of every wire type, in the layer and the tile.
  layer.Varint(9, 1).Fixed32(10, 1).Fixed64(11, 1).Bytes(12, "x").Key(13, 3).Key(14, 4).Varint(15, 2);
  ProtoWriter tile;
  // The second layer sets its extent to 512, while the first leaves field 5 out and must get the
  // default of 4096. Fields 1 and 7 of the tile are skipped without disturbing the order of the
  // layers.
  tile.Varint(1, 5).Message(3, layer).Bytes(7, "skipped").Message(3, ProtoWriter().Bytes(1, "second").Varint(5, 512));

  const Mvt::TileData data = Decode(tile.Data());
  ASSERT_EQ(data.layers.size(), 2u);
  const Mvt::TileData::Layer& road = data.layers[0];
  EXPECT_EQ(Utf8(road.name), "road");
  EXPECT_EQ(road.extent, 4096u);
  ASSERT_EQ(road.keys.size(), 2u);
  EXPECT_EQ(Utf8(road.keys[0]), "name_en");
  EXPECT_EQ(Utf8(road.keys[1]), "a_b_c");
  std::vector<std::string> texts;
  for (const String& v : road.values) texts.push_back(Utf8(v));
  EXPECT_EQ(texts, (std::vector<std::string>{"3", "0.1", "1", "1", "-1", "18446744073709551615", "Zürich", "0"}));
  ASSERT_EQ(road.features.size(), 3u);
  EXPECT_EQ(road.features[0].id, 1ull << 40);
  EXPECT_EQ(road.features[0].type, 2);
  EXPECT_EQ(Ints(road.features[0].tags), (std::vector<uint32_t>{0, 6, 1, 0}));
  EXPECT_EQ(Ints(road.features[0].geometry), (std::vector<uint32_t>{9, 50, 34}));
  EXPECT_EQ(road.features[1].id, 0u);
  EXPECT_EQ(road.features[1].type, -1);
  EXPECT_EQ(road.features[2].type, -1);
  EXPECT_EQ(Ints(road.features[2].geometry), (std::vector<uint32_t>{9, 50, 34}));
  EXPECT_EQ(Utf8(data.layers[1].name), "second");
  EXPECT_EQ(data.layers[1].extent, 512u);
}

// A thread keeps the integer arrays of ended layers for its next layers:
// every layer, decoded after larger or smaller ones that are still alive
// or have ended, must keep seeing only its own tags and geometry while
// other tiles are decoded (an array still viewed must never be handed on).
TEST(MvtTileData, DecodesEachLayerAfterOthersAlike) {
  // The seed shifts both the coordinates and the value texts, so features at the same position
  // differ between tiles: the first one starts at 7 in one tile and at 100 in another. Integers
  // taken from the wrong array therefore show up in the comparison.
  const auto tileOf = [](size_t features, uint32_t seed) {
    std::vector<MvtFeature> list;
    for (size_t i = 0; i < features; i++) {
      const int32_t d = int32_t(seed + i);
      list.push_back(
          {i,
           2,
           {{"k" + std::to_string(i % 3), "v" + std::to_string(seed + i)}},
           {MvtCommand(1, 1), MvtParameter(d), MvtParameter(-d), MvtCommand(2, 1), MvtParameter(1), MvtParameter(2)}});
    }
    return MvtTile({MvtLayer("a", list), MvtLayer("b", list)});
  };
  // The integers are copied out, tags and geometry in turn for each feature, so that the result
  // can outlive the tile it came from.
  const auto integersOf = [](const Mvt::TileData& data) {
    std::vector<std::vector<uint32_t>> integers;
    for (const Mvt::TileData::Layer& layer : data.layers)
      for (const Mvt::TileData::Feature& feature : layer.features) {
        integers.emplace_back(feature.tags.begin(), feature.tags.end());
        integers.emplace_back(feature.geometry.begin(), feature.geometry.end());
      }
    return integers;
  };
  const std::string tiles[] = {tileOf(2000, 7), tileOf(3, 100), tileOf(500, 9), tileOf(1, 4)};
  std::vector<std::vector<std::vector<uint32_t>>> alone;
  // Each tile is a temporary that ends with its statement, so these reference results are taken
  // while no other tile of this test is alive.
  for (const std::string& bytes : tiles) alone.push_back(integersOf(Decode(bytes)));
  // In both orders; every second tile ends the ones alive before it.
  for (int round = 0; round < 2; round++) {
    // The index is kept with the tile so that it can be matched to its reference result, whatever
    // the order of decoding.
    std::vector<std::pair<size_t, std::unique_ptr<Mvt::TileData>>> alive;
    for (size_t n = 0; n < std::size(tiles); n++) {
      // Round 0 decodes 2000 and 3 features, ends both tiles, then decodes 500 and 1. Round 1 runs
      // backwards: 1 and 500, then 3 and 2000. Arrays left behind are thus followed by smaller as
      // well as larger needs.
      const size_t t = round == 0 ? n : std::size(tiles) - 1 - n;
      alive.emplace_back(t, std::make_unique<Mvt::TileData>(Decode(tiles[t])));
      // All living tiles are compared again after each decode, not just the newest, because an
      // array handed on too early would damage an older tile.
      for (const auto& [index, data] : alive)
        EXPECT_EQ(integersOf(*data), alone[index]) << "round " << round << " tile " << index << " after " << t;
      if (n % 2 == 1) alive.clear();
    }
  }
}

TEST(MvtTileData, RefusesCorruptTiles) {
  // This feature is well formed, so in the cases built on it the refusal comes from what is added
  // around it.
  const ProtoWriter point = ProtoWriter().Varint(3, 1).Packed(4, {9, 50, 34});
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t error;
  };
  // In the case of the feature longer than its layer, 60 zero bytes follow the layer, so the
  // stream could supply the claimed 50 and only the bound of the layer can refuse them. In the
  // varint case the layer claims 2 bytes while key and value need 3 (28 AC 02), so the last byte
  // lies outside. With one key and one value, index 1 is already out of range.
  const Case cases[] = {
      {"layer version 3", MvtTile({ProtoWriter().Varint(15, 3)}), KErrorCorrupt},
      {"a layers field that is a varint", ProtoWriter().Varint(3, 1).Data(), KErrorCorrupt},
      {"a name that is a varint", MvtTile({ProtoWriter().Varint(1, 1)}), KErrorCorrupt},
      {"a key that is a varint", MvtTile({ProtoWriter().Varint(3, 1)}), KErrorCorrupt},
      {"an extent that is a string", MvtTile({ProtoWriter().Bytes(5, "4096")}), KErrorCorrupt},
      {"a value of field 8", MvtTile({ProtoWriter().Message(4, ProtoWriter().Varint(8, 1))}), KErrorCorrupt},
      {"a value of field 0", MvtTile({ProtoWriter().Message(4, ProtoWriter().Varint(0, 1))}), KErrorCorrupt},
      {"a string value that is a varint", MvtTile({ProtoWriter().Message(4, ProtoWriter().Varint(1, 1))}),
       KErrorCorrupt},
      {"a feature id that is a string", TileWithFeature(ProtoWriter().Bytes(1, "x")), KErrorCorrupt},
      {"tags as floats", TileWithFeature(ProtoWriter().Fixed32(2, 0)), KErrorCorrupt},
      {"a key index beyond the keys",
       TileWithFeature(ProtoWriter(point).Packed(2, {1, 0}),
                       ProtoWriter().Bytes(3, "k").Message(4, ProtoWriter().Bytes(1, "v"))),
       KErrorCorrupt},
      {"a value index beyond the values",
       TileWithFeature(ProtoWriter(point).Packed(2, {0, 1}),
                       ProtoWriter().Bytes(3, "k").Message(4, ProtoWriter().Bytes(1, "v"))),
       KErrorCorrupt},
      {"a feature longer than its layer",
       MvtTile({ProtoWriter().Key(2, 2).RawVarint(50).Raw(point.Data())}) + std::string(60, '\0'), KErrorCorrupt},
      {"a varint running past its message",
       ProtoWriter().Key(3, 2).RawVarint(2).Raw(ProtoWriter().Varint(5, 300).Data()).Data(), KErrorCorrupt},
      {"a layer past the stream", ProtoWriter().Key(3, 2).RawVarint(100).Raw("\x0a\x01x").Data(), KErrorCorrupt},
      {"a layer length with the top bit set", ProtoWriter().Key(3, 2).RawVarint(~0ull).Data(), KErrorCorrupt},
      {"a stream ending inside a value", MvtTile({ProtoWriter().Varint(5, 300)}).substr(0, 4), KErrorCorrupt},
  };
  // Every case expects KErrorCorrupt, also those whose length passes the end of the stream:
  // ReadTag alone reports these as KErrorEndOfData, but to the user of a tile both mean corrupt
  // data.
  for (const Case& c : cases) EXPECT_EQ(DecodeError(c.bytes), c.error) << c.name;

  // Version 1 uses the same encoding and is read; a layer without a
  // version, name or extent is read too.
  EXPECT_EQ(DecodeError(MvtTile({ProtoWriter().Varint(15, 1)})), KErrorNone);
  // A layer message of zero bytes still counts as a layer.
  const Mvt::TileData bare = Decode(MvtTile({ProtoWriter()}));
  ASSERT_EQ(bare.layers.size(), 1u);
  EXPECT_TRUE(bare.layers[0].name.IsEmpty());
  // A last tag index without a partner is not used, so it is not checked.
  EXPECT_EQ(DecodeError(TileWithFeature(ProtoWriter(point).Packed(2, {0, 0, 7}),
                                        ProtoWriter().Bytes(3, "k").Message(4, ProtoWriter().Bytes(1, "v")))),
            KErrorNone);
}

TEST(MvtTileData, DecodesGeometryCommands) {
  // The transform only moves points, by 1000 in x and 2000 in y, so the expected texts show the
  // tile coordinates and prove that the mapping was applied.
  const AffineTransform shift(1, 0, 0, 1, 1000, 2000);
  struct Case {
    const char* name;
    std::vector<uint32_t> geometry;
    std::string contours;
  };
  // A command integer is count * 8 + id: 9 is one MoveTo, 17 two, 15 one ClosePath. Parameters are
  // zigzag-coded steps from the last point, so 50 is 25, 34 is 17 and 19 is -10. The first case is
  // therefore the point (25, 17), shown as 1025,2017 after the shift.
  const Case cases[] = {
      {"one point", {9, 50, 34}, "1025,2017"},
      {"two points of one MoveTo", {17, 10, 10, 4, 4}, "1005,2005|1007,2007"},
      {"a line", {9, 4, 4, MvtCommand(2, 2), 0, 10, 10, 0}, "1002,2002 1002,2007 1007,2007"},
      {"a repeated point is stored once", {9, 4, 4, MvtCommand(2, 3), 0, 0, 2, 0, 0, 0}, "1002,2002 1003,2002"},
      {"a square ring, closed and reversed",
       {9, 0, 0, MvtCommand(2, 3), 20, 0, 0, 20, 19, 0, 15},
       "1000,2010 1010,2010 1010,2000 1000,2000c"},
      {"a ring of one point is dropped", {9, 4, 4, MvtCommand(2, 2), 0, 0, 0, 0, 15}, ""},
      {"ClosePath first, or with count 0 or 2, is lenient",
       {MvtCommand(7, 0), 9, 0, 0, MvtCommand(2, 2), 2, 0, 0, 2, MvtCommand(7, 2), 9, 2, 2},
       "1001,2001 1001,2000 1000,2000c|1002,2002"},
      {"a command of count 0 with another id", {MvtCommand(3, 0), 9, 2, 2}, "1001,2001"},
  };
  // The square visits (0,0), (10,0), (10,10) and (0,10), and is stored from the last point to the
  // first. ClosePath leaves the cursor alone: in the lenient case the ring ends at (1,1), so the
  // following step of (1,1) gives (2,2), shown as 1002,2002. Single points survive as open
  // contours, but not as rings.
  for (const Case& c : cases) EXPECT_EQ(DecodedGeometry(c.geometry, shift), c.contours) << c.name;
  // The cursor wraps round in 32 bits; mapped points saturate.
  EXPECT_EQ(DecodedGeometry({9, 0xFFFFFFFEu, 0, 10, 2, 2}), "2147483647,0 -2147483648,1");
  // 0xFFFFFFFE is the zigzag form of 2147483647. In the call above, one more step to the right
  // wraps the cursor to -2147483648; here the shift by 1000 would exceed the range, so the mapped
  // x stays at 2147483647.
  EXPECT_EQ(DecodedGeometry({9, 0xFFFFFFFEu, 0}, shift), "2147483647,2000");

  struct Fault {
    const char* name;
    std::vector<uint32_t> geometry;
  };
  // 0x1FFFFFFF is the largest count that fits beside the 3-bit id. It must be checked against the
  // integers that remain, or memory could be reserved for points that do not exist. Commands 0 and
  // 3 fail here because of their count; with count 0, command 3 is accepted above.
  const Fault faults[] = {
      {"half a pair", {9, 50}},
      {"a count far beyond the parameters", {MvtCommand(2, 0x1FFFFFFF), 2, 2}},
      {"a point too few", {MvtCommand(1, 2), 2, 2}},
      {"command 3 with a count", {MvtCommand(3, 1), 2, 2}},
      {"command 0 with a count", {MvtCommand(0, 1), 2, 2}},
  };
  for (const Fault& f : faults) EXPECT_EQ(ErrorOf([&] { DecodedGeometry(f.geometry); }), KErrorCorrupt) << f.name;
}

namespace {

// The differences between a decoded tile and the fixture's tile.json, one
// line each; empty when they agree.
std::string CompareWithJson(const Mvt::TileData& data, const rapidjson::Value& json) {
  // A differing number of layers ends the comparison at once, as layers are paired by index.
  // Further down, lists are compared element by element only if their sizes agree, which keeps the
  // indexes in range.
  std::ostringstream out;
  if (!json.HasMember("layers")) return data.layers.empty() ? "" : "layer count differs\n";
  const auto layers = json["layers"].GetArray();
  if (layers.Size() != data.layers.size()) return "layer count differs\n";
  for (size_t l = 0; l < data.layers.size(); l++) {
    const Mvt::TileData::Layer& layer = data.layers[l];
    const rapidjson::Value& expected = layers[l];
    // A name or extent absent from the JSON stands for the default the decoder uses: an empty name
    // and 4096.
    const std::string name = expected.HasMember("name") ? expected["name"].GetString() : "";
    if (Utf8(layer.name) != name) out << "layer " << l << " name\n";
    const uint32_t extent = expected.HasMember("extent") ? expected["extent"].GetUint() : 4096;
    if (layer.extent != extent) out << "layer " << l << " extent\n";
    const auto keys = expected["keys"].GetArray();
    if (keys.Size() != layer.keys.size()) {
      out << "layer " << l << " key count\n";
    } else {
      for (size_t k = 0; k < keys.Size(); k++) {
        // The JSON holds the key as encoded, so the decoder's change from hyphen to underscore is
        // repeated here before comparing.
        std::string key = keys[k].GetString();
        for (char& ch : key)
          if (ch == '-') ch = '_';
        if (Utf8(layer.keys[k]) != key) out << "layer " << l << " key " << k << '\n';
      }
    }
    const auto values = expected["values"].GetArray();
    if (values.Size() != layer.values.size()) {
      out << "layer " << l << " value count\n";
    } else {
      for (size_t v = 0; v < values.Size(); v++) {
        // A value is an object whose first member names the type and holds the content. As "same"
        // starts out false, a type name not handled below is reported as a difference.
        const auto member = values[v].MemberBegin();
        const std::string kind = member->name.GetString();
        const rapidjson::Value& typed = member->value;
        const std::string text = Utf8(layer.values[v]);
        bool same = false;
        // A string of digits is written as a number in one fixture's JSON.
        if (kind == "string_value")
          same = text == (typed.IsString() ? typed.GetString() : std::to_string(typed.GetInt64()));
        // Numbers are compared by value, since the decoder's text and the JSON may spell them
        // differently. The JSON number is rounded to float first, as 0.1 as a double is not equal
        // to 0.1f. Text that is no number makes std::stof and its relatives throw.
        if (kind == "float_value") same = std::stof(text) == static_cast<float>(typed.GetDouble());
        if (kind == "double_value") same = std::stod(text) == typed.GetDouble();
        if (kind == "int_value" || kind == "sint_value") same = std::stoll(text) == typed.GetInt64();
        if (kind == "uint_value") same = std::stoull(text) == typed.GetUint64();
        if (kind == "bool_value") same = text == (typed.GetBool() ? "1" : "0");
        if (!same) out << "layer " << l << " value " << v << " (" << kind << ") is " << text << '\n';
      }
    }
    const auto features = expected["features"].GetArray();
    if (features.Size() != layer.features.size()) {
      out << "layer " << l << " feature count\n";
      continue;
    }
    for (size_t f = 0; f < features.Size(); f++) {
      const Mvt::TileData::Feature& feature = layer.features[f];
      const rapidjson::Value& e = features[f];
      if (feature.id != (e.HasMember("id") ? e["id"].GetUint64() : 0)) out << "feature " << f << " id\n";
      const int64_t type = e.HasMember("type") ? e["type"].GetInt64() : 0;
      // Types 1 to 3 are expected as 0 to 2, and anything else as -1.
      if (feature.type != (type >= 1 && type <= 3 ? type - 1 : -1)) out << "feature " << f << " type\n";
      // A member absent from the JSON gives an empty list, which matches a feature without tags or
      // geometry.
      auto uints = [&](const char* member) {
        std::vector<uint32_t> list;
        if (e.HasMember(member))
          for (const rapidjson::Value& v : e[member].GetArray()) list.push_back(v.GetUint());
        return list;
      };
      if (Ints(feature.tags) != uints("tags")) out << "feature " << f << " tags\n";
      if (Ints(feature.geometry) != uints("geometry")) out << "feature " << f << " geometry\n";
    }
  }
  return out.str();
}

// The geometry of every feature, decoded: 0 or the first failure's code.
uint32_t GeometryError(const Mvt::TileData& data) {
  // The contours are thrown away. The test on the error code takes any nonzero value as a failure,
  // which relies on KErrorNone being 0.
  for (const Mvt::TileData::Layer& layer : data.layers) {
    for (const Mvt::TileData::Feature& feature : layer.features) {
      std::vector<Contour> contours;
      const uint32_t error = ErrorOf([&] { feature.DecodeGeometry(AffineTransform(), contours); });
      if (error) return error;
    }
  }
  return KErrorNone;
}

}  // namespace

// The conformance fixtures: a valid tile decodes to its tile.json; a fatal
// one fails with 10, while decoding or, for commands that claim more points
// than they give, while decoding its geometry; the leniencies kept on
// purpose (no layer name or version, ClosePath anywhere with any count) and
// recoverable tiles decode.
TEST(MvtTileData, DecodesTheConformanceFixtures) {
  VELDSPIRE_REQUIRE_SHARED_DATA(dir, "mvt/fixtures");
  VELDSPIRE_REQUIRE_SHARED_DATA(summary, "mvt/fixtures-summary.tsv");
  // The ids are matched as text against the first column, so their leading zeros matter.
  const std::set<std::string> fatalGeometry = {"045", "051", "052", "058"};
  const std::set<std::string> lenient = {"014", "023", "024", "044", "047", "048", "061"};
  std::istringstream lines(ReadFileBytes(summary));
  std::string line;
  // The first line of the summary is read and dropped, so the loop starts at the second.
  std::getline(lines, line);
  int checked = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
    // The assertion ends the test before the third and fourth columns are read from a row that is
    // too short.
    ASSERT_GE(columns.size(), 4u) << line;
    const std::string& id = columns[0];
    const bool valid = columns[2] == "True";
    const std::string& verdict = columns[3];
    const std::string bytes = ReadFileBytes(dir + "/" + id + "/tile.mvt");
    SCOPED_TRACE("fixture " + id);
    checked++;
    // The two id sets are consulted before the valid flag, so a fixture listed in them is judged
    // by its geometry alone and not compared with its JSON. A recoverable tile that is neither
    // listed nor valid only has to decode.
    if (valid || verdict == "recoverable" || lenient.count(id) || fatalGeometry.count(id)) {
      Mvt::TileData data;
      ASSERT_EQ(ErrorOf([&] { data = Decode(bytes); }), KErrorNone);
      if (fatalGeometry.count(id)) {
        EXPECT_EQ(GeometryError(data), KErrorCorrupt);
      } else if (lenient.count(id)) {
        // 044's ClosePath is followed by a parameter read as a command whose
        // parameters are missing.
        EXPECT_EQ(GeometryError(data), id == "044" ? KErrorCorrupt : KErrorNone);
      } else if (valid) {
        rapidjson::Document json;
        const std::string text = ReadFileBytes(dir + "/" + id + "/tile.json");
        json.Parse(text.c_str(), text.size());
        ASSERT_FALSE(json.HasParseError());
        EXPECT_EQ(CompareWithJson(data, json), "");
        // 057 claims half a billion points and gives one.
        EXPECT_EQ(GeometryError(data), id == "057" ? KErrorCorrupt : KErrorNone);
      }
    } else {
      // Whatever reaches this branch must be marked fatal, so an unfamiliar verdict in the summary
      // fails the test instead of passing unnoticed.
      EXPECT_EQ(verdict, "fatal");
      EXPECT_EQ(DecodeError(bytes), KErrorCorrupt);
    }
  }
  // Without a minimum, an empty or shortened summary would run the loop too few times and still
  // pass.
  EXPECT_GE(checked, 70);
}
