/*
 * Checks how condition texts compile into MapObjectTest values, how these match map objects, and
 * how a MapDataCondition picks a style index from a list of them. Where no table states the
 * expected truth, EvaluatedInFull supplies it by running the plain evaluator over the object's
 * dictionary, so a fast form must give the evaluator's answer. SampleObjects provides the objects
 * for such comparisons, while TestBytes and ReadTest build tests directly from their wire form.
 * The dictionary tests fix the values that variables and attributes give to expressions.
 */
#include "mapdata/veldspire_condition.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_object_dictionary.h"
#include "style/veldspire_expression.h"
#include "style/veldspire_layer_style.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_test_expressions.h"

using namespace VeldspireCore;
using VeldspireTest::MakeObject;
using Kind = MapObjectTest::Kind;
using Selector = MapObjectTest::Selector;

namespace {

using VeldspireTest::RawFeatureInfo;

// Works out to 23552 + 480 + 15 = 24047, the number written out in the expressions below.
constexpr uint32_t KWood = 23 * 1024 + 15 * 32 + 15;

// Objects of every type with route and non-route words.
std::vector<std::unique_ptr<MapObject>> SampleObjects() {
  // The ids run from 1 to 7 in list order. Tests rely on this: they take objects[1] for the road
  // with id 2 and list matching ids in ascending order.
  std::vector<std::unique_ptr<MapObject>> objects;
  objects.push_back(MakeObject(MapObjectType::Point, {{{0, 0}}}, "Pin", FeatureInfo(), "pins", 1));
  // The text before the first bar is the label and the rest are key=value attributes. This is the
  // one sample with a "ref", which the text comparison test needs.
  objects.push_back(MakeObject(MapObjectType::Line, {{{0, 0}, {320, 240}}}, "High Street|ref=A1",
                               FeatureInfo(FeatureType(4)), "road", 2));
  objects.push_back(MakeObject(MapObjectType::Line, {{{0, 0}, {10, 0}}}, "", FeatureInfo(FeatureType(24)), "rail", 3));
  // This wood and the next share a feature type and differ in their second number, 5 against 9, so
  // that sub-type conditions can tell them apart.
  objects.push_back(MakeObject(MapObjectType::Polygon, {{{0, 0}, {90, 0}, {90, 90}}}, "Wood",
                               FeatureInfo(FeatureType(KWood), 5), "land", 4));
  objects.push_back(MakeObject(MapObjectType::Polygon, {{{0, 0}, {9, 0}, {9, 9}}}, "",
                               FeatureInfo(FeatureType(KWood), 9), "land", 5));
  // The raw word carries the feature type number 3, which conditions such as "OsmType == 3" look
  // for, and leaves the lowest bits at zero.
  objects.push_back(MakeObject(MapObjectType::Line, {{{0, 0}, {5, 5}}}, "", RawFeatureInfo(3 << 6), "odd", 6));
  // Built directly rather than through MakeObject, so its feature information has to be set in a
  // separate step afterwards.
  objects.push_back(std::make_unique<CBasicArrayMapObject>(RefCountedString("terrain"), nullptr, 7));
  objects.back()->SetFeatureInfo(FeatureInfo(FeatureType(32), 3));
  return objects;
}

// The truth of the expression compiled against the object's own dictionary
// and evaluated in full.
bool EvaluatedInFull(const MString& expression, const MapObject& object) {
  const CMapObjectDictionary dictionary(object);
  // The evaluator is given the dictionary by address, so the dictionary is declared first and
  // outlives it. Compiling and evaluating with the plain evaluator bypasses the fast kinds of
  // MapObjectTest, which makes the result an independent measure for them.
  ExpressionEvaluator evaluator(&dictionary);
  RpnExpression compiled;
  evaluator.Compile(expression, compiled);
  return evaluator.EvaluateLogical(compiled);
}

// The number of a feature type's name.
int32_t Named(const char16_t* name) { return FeatureTypeFromName(Text(name)); }

// Gives access to tests that are made from an operator list rather than from text, such as one
// that never matches.
MapObjectTest ReadTest(const std::vector<uint8_t>& bytes) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  return MapObjectTest(stream);
}

// Spells out the wire layout by hand: style index, then nesting level, then expression. Comparing
// the output of Write with these bytes catches a change of order that a round trip alone would
// miss.
std::vector<uint8_t> TestBytes(int32_t styleIndex, int64_t level, const RpnExpression& expression) {
  MemoryOutputStream stream;
  stream.WriteInt(styleIndex);
  // The level is a signed 64-bit argument so that a caller can pass -1, which becomes the largest
  // unsigned 64-bit number and must be refused on reading.
  stream.WriteUint(static_cast<uint64_t>(level));
  expression.Write(stream);
  return stream.TakeBytes();
}

// Fixes which texts are reduced to a comparison with stored numbers and which stay with the
// evaluator. The form of the text matters, not just its meaning: "@type == 2" is a fast form, but
// "2 == @type" is not.
TEST(MapObjectTestTest, FastFormsAreRecognised) {
  struct Case {
    const char16_t* expression;
    Kind kind;
    // For Kind::Expression the selector still follows a type variable in the text, so "@type ==
    // @sub_type" expects SubType although the evaluator decides the match.
    Selector selector;
    // The literal of an Equal test; rows of other kinds expect 0.
    int32_t value;
    // Holds the members of a set in the order written, or the bounds of ranges in pairs. A text is
    // stored as its number, and the shortened name 'gla' gives the same number as 'glacier'.
    std::vector<uint32_t> numbers;
    // True when the expression reads an attribute, as "name" or "$name" does; the built-in
    // variables in this table do not set it.
    bool usesAttributes;
    // Set by @area and @length but not by @size, which the dictionary can also work out from a
    // bounding rectangle without the object.
    bool usesAreaOrLength;
  } cases[] = {
      {u"", Kind::Always, Selector::ObjectType, 0, {}, false, false},
      {u"@type == 2", Kind::Equal, Selector::ObjectType, 2, {}, false, false},
      {u"@type = 0", Kind::Equal, Selector::ObjectType, 0, {}, false, false},
      {u"@ == 2", Kind::Equal, Selector::ObjectType, 2, {}, false, false},
      {u"2 == @type", Kind::Expression, Selector::ObjectType, 0, {}, false, false},
      {u"@feature_type == 24047", Kind::Equal, Selector::FeatureType, 24047, {}, false, false},
      {u"OsmType == 4", Kind::Equal, Selector::FeatureType, 4, {}, false, false},
      {u"RoadType == 4", Kind::Equal, Selector::FeatureType, 4, {}, false, false},
      {u"Type == 5", Kind::Equal, Selector::SubType, 5, {}, false, false},
      {u"@feature_type in {3, 5, 9, 11, 13}", Kind::Set, Selector::FeatureType, 0, {3, 5, 9, 11, 13}, false, false},
      {u"@sub_type in {}", Kind::Set, Selector::SubType, 0, {}, false, false},
      {u"@sub_type in [3, 9]", Kind::Ranges, Selector::SubType, 0, {3, 9}, false, false},
      {u"@type == 1 and name == 'x'", Kind::Expression, Selector::ObjectType, 0, {}, true, false},
      {u"@type == 1 and @area > 5", Kind::Expression, Selector::ObjectType, 0, {}, false, true},
      {u"@length > 5", Kind::Expression, Selector::ObjectType, 0, {}, false, true},
      {u"$name", Kind::Expression, Selector::ObjectType, 0, {}, true, false},
      {u"@size > 12", Kind::Expression, Selector::ObjectType, 0, {}, false, false},
      {u"@type notin {1, 2}", Kind::Expression, Selector::ObjectType, 0, {}, false, false},
      // A type variable is a number: text literals compared with it count by
      // their numbers, a feature type's name by the type's, a text naming
      // none by 0x7FFF.
      {u"OsmType == 'glacier'", Kind::Equal, Selector::FeatureType, Named(u"glacier"), {}, false, false},
      {u"OsmType in {'park', 'wood', 'gla'}",
       Kind::Set,
       Selector::FeatureType,
       0,
       {uint32_t(Named(u"park")), uint32_t(Named(u"wood")), uint32_t(Named(u"glacier"))},
       false,
       false},
      {u"Type == '5'", Kind::Equal, Selector::SubType, 5, {}, false, false},
      {u"@sub_type in ['3', '9']", Kind::Ranges, Selector::SubType, 0, {3, 9}, false, false},
      {u"@type == 'x'", Kind::Equal, Selector::ObjectType, 0x7FFF, {}, false, false},
      // Only a type variable compared with integer literals, or texts of
      // integer numbers, is decided without the evaluator.
      {u"@type == @sub_type", Kind::Expression, Selector::SubType, 0, {}, false, false},
      {u"@type == 1.5", Kind::Expression, Selector::ObjectType, 0, {}, false, false},
      {u"@type == '1.5'", Kind::Expression, Selector::ObjectType, 0, {}, false, false},
      {u"OsmType == 'wood' or OsmType == 'park'", Kind::Expression, Selector::FeatureType, 0, {}, false, false},
      {u"name == 'wood'", Kind::Expression, Selector::ObjectType, 0, {}, true, false},
      {u"@type in {1, @sub_type}", Kind::Expression, Selector::SubType, 0, {}, false, false},
      {u"@sub_type in [1, 2.5]", Kind::Expression, Selector::SubType, 0, {}, false, false},
      {u"@type in {1, 1e10}", Kind::Expression, Selector::ObjectType, 0, {}, false, false},
  };
  for (const Case& c : cases) {
    const std::string name = String(c.expression).CreateUtf8String();
    // The style index and nesting level are different and not zero, so swapped or dropped
    // constructor arguments would show.
    const MapObjectTest test(Text(c.expression), 4, 1);
    EXPECT_EQ(test.StyleIndex(), 4) << name;
    EXPECT_EQ(test.NestingLevel(), 1) << name;
    EXPECT_EQ(test.TestKind(), c.kind) << name;
    EXPECT_EQ(test.TestSelector(), c.selector) << name;
    EXPECT_EQ(test.Value(), c.value) << name;
    EXPECT_EQ(std::vector<uint32_t>(test.Numbers().begin(), test.Numbers().end()), c.numbers) << name;
    EXPECT_EQ(test.UsesStringAttributes(), c.usesAttributes) << name;
    EXPECT_EQ(test.UsesAreaOrLength(), c.usesAreaOrLength) << name;
  }
}

// Guards against the shortcuts changing an answer: each expression is matched with each sample
// object and compared with the full evaluation. The list includes corner cases such as an empty
// set, the reversed range [9, 3] and the empty text, along with some expressions that have no fast
// form.
TEST(MapObjectTestTest, FastFormsAgreeWithFullEvaluation) {
  const char16_t* expressions[] = {
      u"@type == 2",
      u"@ == 1",
      u"@type = 0",
      u"@type == 3",
      u"@feature_type in {3, 4, 24047}",
      u"@feature_type in {}",
      u"@feature_type == 24",
      u"@sub_type in [3, 9]",
      u"@sub_type in [9, 3]",
      u"@sub_type in [0, 0]",
      u"OsmType == 3",
      u"Type in {0, 5}",
      u"@type in [1, 2]",
      u"@type == 1.5",
      u"@type == @sub_type",
      // Text literals, by their numbers.
      u"OsmType == 'wood'",
      u"OsmType == 'woo'",
      u"@feature_type in {'glacier', 'wood', 'park'}",
      u"OsmType in {'glacier', 'park'}",
      u"Type == '5'",
      u"Type in {'9', '3'}",
      u"@sub_type in ['3', '9']",
      u"@type == 'x'",
      u"@type == ''",
      u"@type == '2'",
  };
  const auto objects = SampleObjects();
  // "RoadType" reads the feature type in a test, though a dictionary looks
  // it up by name as an attribute.
  EXPECT_TRUE(MapObjectTest(Text(u"RoadType == 4"), 0, 0).Matches(*objects[1], nullptr));
  // The added "and" sends the expression through the evaluator, so this covers the reading of
  // RoadType there, while the line before covers the fast form.
  EXPECT_TRUE(MapObjectTest(Text(u"RoadType == 4 and @id == 2"), 0, 0).Matches(*objects[1], nullptr));
  for (const char16_t* expression : expressions) {
    const MapObjectTest test(Text(expression), 0, 0);
    for (const auto& object : objects) {
      EXPECT_EQ(test.Matches(*object, nullptr), EvaluatedInFull(Text(expression), *object))
          << String(expression).CreateUtf8String() << " on object " << object->Id();
      // The overload taking a ready dictionary must give the same answer as the one taking the
      // object.
      const CMapObjectDictionary dictionary(*object);
      EXPECT_EQ(test.Matches(dictionary), test.Matches(*object, nullptr)) << String(expression).CreateUtf8String();
    }
  }
}

// In code unit order the layers run land, odd, pins, rail, road, terrain. Hence nothing is below
// 'land', and the range from 'odd' to 'rail' also takes in pins.
TEST(MapObjectTestTest, TextsCompareInCodeUnitOrderWithEqualTextsInclusive) {
  // The sample objects' layers: pins, road, rail, land, land, odd, terrain.
  struct Case {
    const char16_t* expression;
    // Ids are in the order of the samples, so each list must be ascending. In the "ref" row the
    // objects without that attribute must not match.
    std::vector<uint64_t> ids;  // the objects that match
  } cases[] = {
      {u"@layer <= 'land'", {4, 5}},           {u"@layer < 'land'", {}},
      {u"@layer >= 'road'", {2, 7}},           {u"@layer > 'road'", {7}},
      {u"@layer in ['land', 'land']", {4, 5}}, {u"@layer in ['odd', 'rail']", {1, 3, 6}},
      {u"ref <= 'A1' and ref >= 'A1'", {2}},
  };
  const auto objects = SampleObjects();
  for (const Case& c : cases) {
    const MapObjectTest test(Text(c.expression), 0, 0);
    std::vector<uint64_t> matched;
    for (const auto& object : objects) {
      if (test.Matches(*object, nullptr)) matched.push_back(object->Id());
    }
    EXPECT_EQ(matched, c.ids) << String(c.expression).CreateUtf8String();
  }
}

TEST(MapObjectTestTest, RangeListsReadFromTheWireAreFastRanges) {
  using VeldspireTest::Op;
  using VeldspireTest::OpNumber;
  using VeldspireTest::OpVariable;
  // Operands come before their operator: the variable, the bounds, the number of ranges, then
  // InRanges. Here a count of 2 covers the four bounds 3, 4 and 8, 9, so a sub-type of 5 lies in
  // neither range.
  const RpnExpression ranges = VeldspireTest::Rpn({OpVariable("@sub_type"), OpNumber(3), OpNumber(4), OpNumber(8),
                                                   OpNumber(9), OpNumber(2), Op(ExpressionOpType::InRanges)});
  const MapObjectTest test = ReadTest(TestBytes(1, 0, ranges));
  EXPECT_EQ(test.TestKind(), Kind::Ranges);
  EXPECT_EQ(test.TestSelector(), Selector::SubType);
  EXPECT_EQ(std::vector<uint32_t>(test.Numbers().begin(), test.Numbers().end()), (std::vector<uint32_t>{3, 4, 8, 9}));
  for (const auto& object : SampleObjects()) {
    const CMapObjectDictionary dictionary(*object);
    // The operator list is evaluated directly, without a MapObjectTest, so the stored ranges are
    // checked against an independent result.
    EXPECT_EQ(test.Matches(*object, nullptr), ExpressionEvaluator(&dictionary).EvaluateLogical(ranges))
        << "object " << object->Id();
  }

  // A count that does not fit the bounds is left to the evaluator.
  const RpnExpression odd = VeldspireTest::Rpn(
      {OpVariable("@sub_type"), OpNumber(3), OpNumber(4), OpNumber(2), Op(ExpressionOpType::InRanges)});
  // A count of 2 calls for four bounds, but only two are there, so the numbers cannot be taken as
  // pairs. Reading still succeeds, and the evaluator is left to deal with the expression.
  EXPECT_EQ(ReadTest(TestBytes(1, 0, odd)).TestKind(), Kind::Expression);
}

// Errors must surface when a test is constructed, not when it first meets an object. The first
// text leaves operands over; the others name unknown built-in variables, the last one behind a
// valid comparison.
TEST(MapObjectTestTest, CompileErrors) {
  struct Case {
    const char16_t* expression;
    uint32_t code;
  } cases[] = {
      {u"@type == 2 3 4", KErrorCorrupt},
      {u"@bogus == 1", KErrorVariableNotAllowed},
      {u"@type == 1 and @nothing", KErrorVariableNotAllowed},
  };
  for (const Case& c : cases) {
    try {
      MapObjectTest test(Text(c.expression), 0, 0);
      // Reached only if the constructor did not throw; without it a text accepted by mistake would
      // pass unnoticed.
      ADD_FAILURE() << "no error for " << String(c.expression).CreateUtf8String();
    } catch (const Result& result) {
      EXPECT_EQ(result.Code(), c.code) << String(c.expression).CreateUtf8String();
    }
  }
}

TEST(MapObjectTestTest, CompilingPassesTheNumberParserOn) {
  size_t calls = 0;
  auto parser = [&calls](const MString& text, size_t& length) {
    calls++;
    // The parser reports through the length how many characters it used. Zero means that it found
    // no number, and the returned 4.0 then has no meaning.
    length = text == Text(u"4x") ? 2 : 0;
    return 4.0;
  };
  const MapObjectTest test(Text(u"@feature_type == 4x"), 0, 0, parser);
  EXPECT_GT(calls, 0u);
  // The parsed "4x" counts as an integer literal like any other, so the test still takes the fast
  // form with the value 4.
  EXPECT_EQ(test.TestKind(), Kind::Equal);
  EXPECT_EQ(test.Value(), 4);
}

TEST(MapObjectTestTest, WireForm) {
  // An always-matching test is written as the single number 1 and a
  // never-matching one as 0; both read back without an expression.
  MemoryOutputStream out;
  // An empty text gives the always-matching kind, and the style index of -1 shows that negative
  // indexes survive writing.
  MapObjectTest(Text(), -1, 2).Write(out);
  EXPECT_EQ(out.Bytes(), TestBytes(-1, 2, VeldspireTest::Rpn({VeldspireTest::OpNumber(1)})));
  const MapObjectTest always = ReadTest(out.Bytes());
  EXPECT_EQ(always.TestKind(), Kind::Always);
  EXPECT_EQ(always.StyleIndex(), -1);
  EXPECT_EQ(always.NestingLevel(), 2);
  EXPECT_TRUE(always.Expression().ops.empty());

  // The never-matching kind is obtained here by reading the constant 0, and its expression is
  // dropped just as for the constant 1.
  const MapObjectTest never = ReadTest(TestBytes(3, 0, VeldspireTest::Rpn({VeldspireTest::OpNumber(0)})));
  EXPECT_EQ(never.TestKind(), Kind::Never);
  EXPECT_TRUE(never.Expression().ops.empty());
  EXPECT_FALSE(never.Matches(*SampleObjects()[0], nullptr));
  // As the expression is gone after reading, Write has to recreate the constant 0 from the kind
  // alone.
  MemoryOutputStream neverOut;
  never.Write(neverOut);
  EXPECT_EQ(neverOut.Bytes(), TestBytes(3, 0, VeldspireTest::Rpn({VeldspireTest::OpNumber(0)})));

  // Other kinds keep their expression and derive the rest again.
  const char16_t* expressions[] = {u"@type == 2", u"@feature_type in {3, 5, 9, 11, 13}", u"@sub_type in [3, 9]",
                                   u"@type == 1 and name == 'x'", u"@area > 2"};
  // One expression for each remaining kind, with two for Kind::Expression: one that sets the
  // attribute flag and one that sets the area flag. Only the index, level and expression are on
  // the wire, so the checks below show that the rest is worked out again on reading.
  for (const char16_t* expression : expressions) {
    const MapObjectTest test(Text(expression), 7, 3);
    MemoryOutputStream stream;
    test.Write(stream);
    const MapObjectTest read = ReadTest(stream.Bytes());
    const std::string name = String(expression).CreateUtf8String();
    EXPECT_EQ(read.StyleIndex(), 7) << name;
    EXPECT_EQ(read.NestingLevel(), 3) << name;
    EXPECT_EQ(read.TestKind(), test.TestKind()) << name;
    EXPECT_EQ(read.TestSelector(), test.TestSelector()) << name;
    EXPECT_EQ(read.Value(), test.Value()) << name;
    EXPECT_EQ(std::vector<uint32_t>(read.Numbers().begin(), read.Numbers().end()),
              std::vector<uint32_t>(test.Numbers().begin(), test.Numbers().end()))
        << name;
    EXPECT_EQ(read.UsesStringAttributes(), test.UsesStringAttributes()) << name;
    EXPECT_EQ(read.UsesAreaOrLength(), test.UsesAreaOrLength()) << name;
    MemoryOutputStream again;
    // Writing the test that was read must give the same bytes, so repeated saving does not alter
    // it.
    read.Write(again);
    EXPECT_EQ(again.Bytes(), stream.Bytes()) << name;
  }

  // A nesting level beyond 32 bits is refused.
  try {
    // The level -1 is stored as the largest unsigned 64-bit number, so it lies outside the 32-bit
    // range and must be refused rather than cut down.
    ReadTest(TestBytes(0, -1, VeldspireTest::Rpn({VeldspireTest::OpNumber(1)})));
    ADD_FAILURE() << "a negative level was read";
  } catch (const Result& result) {
    EXPECT_EQ(result.Code(), KErrorCorrupt);
  }
}

TEST(MapObjectDictionaryTest, BuiltInVariables) {
  // A one-way road on a bridge, against the geometry, level -1, 50 km/h,
  // gradient code 5, toll, roundabout, no pedestrians, other rules.
  const uint32_t roadWord = 1 | (0xF << 2) | (4 << 6) | (1u << 11) | (1u << 13) | (1u << 14) | (50u << 15) |
                            (5u << 23) | (1u << 26) | (1u << 27) | (1u << 31);
  // The feature type starts at bit 6 and the sub-type at bit 21. KWood, 24047, needs 15 bits and
  // so fills bits 6 to 20 without touching the sub-type 9.
  const uint32_t woodWord = (KWood << 6) | (9u << 21);
  auto road =
      MakeObject(MapObjectType::Line, {{{0, 0}, {10, 0}}}, "High Street|ref=A1", RawFeatureInfo(roadWord), "road", 77);
  auto wood =
      MakeObject(MapObjectType::Polygon, {{{0, 0}, {10, 0}, {10, 10}}}, "Wood", RawFeatureInfo(woodWord), "land", 78);
  // Each variable is read from two objects, so that a value taken from the wrong bits of the word
  // shows on at least one of them. The wood has no road bits set, which also gives the values for
  // an object that is not a road.
  struct Case {
    const char* name;
    double road;
    double wood;
  } cases[] = {
      {"@", 1, 2},
      {"@type", 1, 2},
      {"@feature_type", 4, KWood},
      {"@sub_type", 0, 9},
      {"@id", 77, 78},
      {"@level", -1, 0},
      {"@bridge", 1, 0},
      {"@tunnel", 0, 0},
      {"@speed_limit", 50, 0},
      {"@one_way", 1, 0},
      {"@one_way_forward", 0, 0},
      {"@one_way_backward", 1, 0},
      {"@drive_on_left", 0, 0},
      {"@drive_on_right", 1, 1},
      {"@roundabout", 1, 0},
      {"@toll", 1, 0},
      {"@gradient", 5, 0},
      {"@private", 0, 0},
      {"@pedestrian_access", 0, 1},
      {"@cycle_access", 1, 1},
      {"@motor_vehicle_access", 1, 1},
      {"@emergency_vehicle_access", 1, 1},
      {"@other_access", 1, 0},
      {"@wrong_way", 1, 0},
      {"OsmType", 4, KWood},
      {"FeatureType", 4, KWood},
      {"Type", 0, 9},
  };
  const CMapObjectDictionary roadDictionary(*road);
  const CMapObjectDictionary woodDictionary(*wood);
  for (const Case& c : cases) {
    ExpressionValue value;
    // Find reports success separately from the value, so a variable that is 0 still has to be
    // found.
    ASSERT_TRUE(roadDictionary.Find(String(c.name), value, nullptr, 0)) << c.name;
    EXPECT_EQ(value.number, c.road) << c.name << " of the road";
    ASSERT_TRUE(woodDictionary.Find(String(c.name), value, nullptr, 0)) << c.name;
    EXPECT_EQ(value.number, c.wood) << c.name << " of the wood";
  }

  // Bits 27 to 29 are all set here and make @private 1. The road above has only bit 27 of these
  // three and expects 0, so a single access rule does not make a road private.
  const uint32_t privateWord = 3 | (12 << 6) | (7u << 27);
  auto privateRoad = MakeObject(MapObjectType::Line, {}, "", RawFeatureInfo(privateWord));
  ExpressionValue value;
  ASSERT_TRUE(CMapObjectDictionary(*privateRoad).Find(Text(u"@private"), value, nullptr, 0));
  EXPECT_EQ(value.number, 1);

  struct TextCase {
    const char* name;
    const char* expected;
  } texts[] = {{"@layer", "road"}, {"@feature_type_name", "primary road"}};
  // These variables give texts, so the kind of the value is checked as well. The type name must
  // belong to the feature type number 4 of the road word.
  for (const TextCase& c : texts) {
    ASSERT_TRUE(roadDictionary.Find(String(c.name), value, nullptr, 0)) << c.name;
    EXPECT_TRUE(value.IsString()) << c.name;
    EXPECT_EQ(value.text.CreateUtf8String(), c.expected) << c.name;
  }

  // An unknown name starting with "@" throws, while a missing attribute merely makes Find return
  // false. A misspelt built-in variable is thus reported instead of being taken for an absent
  // attribute.
  try {
    roadDictionary.Find(Text(u"@bogus"), value, nullptr, 0);
    ADD_FAILURE() << "an unknown built-in variable was found";
  } catch (const Result& result) {
    EXPECT_EQ(result.Code(), KErrorVariableNotAllowed);
  }

  // By index: type, feature type, sub-type, size.
  const double byIndex[] = {2, KWood, 9};
  for (int index = 0; index < 3; index++) {
    ASSERT_TRUE(woodDictionary.Find(index, value, nullptr, 0)) << index;
    EXPECT_EQ(value.number, byIndex[index]) << index;
  }
  ASSERT_TRUE(woodDictionary.Find(3, value, nullptr, 0));
  EXPECT_DOUBLE_EQ(value.number, woodDictionary.Size());
  // Indexes just past either end are reported as not found and do not throw, unlike an unknown
  // name.
  EXPECT_FALSE(woodDictionary.Find(4, value, nullptr, 0));
  EXPECT_FALSE(woodDictionary.Find(-1, value, nullptr, 0));
}

TEST(MapObjectDictionaryTest, Attributes) {
  auto object = MakeObject(MapObjectType::Point, {{{0, 0}}},
                           "Label|name=Name|list=a;b;c|csv=x, y|empty=", FeatureInfo(), "test", 123);
  // A label key changes what "$" means: this dictionary returns the attribute "name", while the
  // plain one returns the label in front of the first bar. The key is passed by address, so it is
  // kept in a named variable.
  const String labelKey("name");
  const CMapObjectDictionary dictionary(object->Id(), object->Type(), Text(*object->LayerName()), object->FeatureInfo(),
                                        object->StringAttributes(), object.get(), nullptr, nullptr, &labelKey);
  const CMapObjectDictionary plain(*object);
  // An attribute that is present but empty is found with an empty text, which differs from a
  // missing one. The empty name is not found either, although "$" alone is.
  struct Case {
    const char* name;
    const CMapObjectDictionary* dictionary;
    bool found;
    const char* expected;
  } cases[] = {
      {"name", &plain, true, "Name"},   {"$name", &plain, true, "Name"}, {"$", &plain, true, "Label"},
      {"$", &dictionary, true, "Name"}, {"empty", &plain, true, ""},     {"missing", &plain, false, ""},
      {"$missing", &plain, false, ""},  {"", &plain, false, ""},
  };
  for (const Case& c : cases) {
    ExpressionValue value;
    EXPECT_EQ(c.dictionary->Find(String(c.name), value, nullptr, 0), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_TRUE(value.IsString()) << c.name;
    EXPECT_EQ(value.text.CreateUtf8String(), c.expected) << c.name;
  }

  // Arguments cut the value to a token.
  const String semicolon(";");
  // The first argument is the token's number counted from zero, and the second, if it is a text,
  // is the separator. So token 1 of "a;b;c" is "b".
  struct TokenCase {
    const char* name;
    std::vector<ExpressionValue> args;
    const char* expected;
  } tokens[] = {
      {"list", {ExpressionValue(1.0), ExpressionValue(Text(semicolon), KExpressionNumberNotGiven)}, "b"},
      {"list", {ExpressionValue(2.9), ExpressionValue(Text(semicolon), KExpressionNumberNotGiven)}, "c"},
      {"csv", {ExpressionValue(1.0)}, "y"},
      {"csv", {ExpressionValue(-1.0)}, ""},
      {"csv", {ExpressionValue(1e20)}, ""},
      {"csv", {ExpressionValue(1.0), ExpressionValue(5.0)}, "y"},
  };
  // The attribute counts as found even when the token does not exist: -1 and 1e20 give an empty
  // text. A number of 2.9 is cut to 2, the space in "x, y" is trimmed, and a separator given as
  // the number 5 leaves the comma in use.
  for (const TokenCase& c : tokens) {
    ExpressionValue value;
    ASSERT_TRUE(plain.Find(String(c.name), value, c.args.data(), c.args.size())) << c.name;
    EXPECT_EQ(value.text.CreateUtf8String(), c.expected) << c.name << " token " << c.args[0].number;
  }

  // Without attributes no attribute is found.
  auto bare = MakeObject(MapObjectType::Point, {{{0, 0}}});
  // The object was made without a label or attributes, so even "$" has nothing to return and Find
  // must say so.
  ExpressionValue value;
  EXPECT_FALSE(CMapObjectDictionary(*bare).Find(Text(u"$"), value, nullptr, 0));
}

TEST(MapObjectDictionaryTest, SizeAreaAndLength) {
  auto point = MakeObject(MapObjectType::Point, {{{5, 5}}});
  EXPECT_EQ(CMapObjectDictionary(*point).Size(), 0);
  auto line = MakeObject(MapObjectType::Line, {{{10, 10}, {330, 250}}});
  // The line's bounds are 320 by 240 and give 12.5. The rectangle below has sides twice as long
  // and gives 25, so the size grows with the sides and not with the area.
  EXPECT_DOUBLE_EQ(CMapObjectDictionary(*line).Size(), 12.5);
  const Rect bounds(0, 0, 640, 480);
  EXPECT_DOUBLE_EQ(CMapObjectDictionary(*line, &bounds).Size(), 25) << "a rectangle stands for the bounds";
  // Without an object or a rectangle the size is 0, whereas the area in the same position throws.
  EXPECT_EQ(
      CMapObjectDictionary(1, MapObjectType::Line, Text(), FeatureInfo(), Text(), nullptr, nullptr, nullptr).Size(), 0);

  // A square of 1 km in map units near the equator.
  auto square = MakeObject(MapObjectType::Polygon, {{{0, 0}, {32000, 0}, {32000, 32000}, {0, 32000}}}, "",
                           FeatureInfo(), "land", 1, VeldspireTest::MercatorProjection());
  double area = 0, length = 0;
  // The object's own calculation is the expected value, so the dictionary must pass it on
  // unchanged. The separate check against 1e6 with a margin of one percent keeps both from being
  // wrong together.
  square->GetSphericalAreaAndLength(*VeldspireTest::MercatorProjection(), &area, &length);
  const CMapObjectDictionary dictionary(*square);
  EXPECT_DOUBLE_EQ(dictionary.Area(), area);
  EXPECT_DOUBLE_EQ(dictionary.Length(), length);
  EXPECT_NEAR(dictionary.Area(), 1e6, 1e4);

  // The same square running clockwise has the same area.
  auto clockwise = MakeObject(MapObjectType::Polygon, {{{0, 0}, {0, 32000}, {32000, 32000}, {32000, 0}}}, "",
                              FeatureInfo(), "land", 1, VeldspireTest::MercatorProjection());
  EXPECT_DOUBLE_EQ(CMapObjectDictionary(*clockwise).Area(), area);
  // Matches the clockwise square through an expression, where a negative area would fail the
  // comparison.
  EXPECT_TRUE(MapObjectTest(Text(u"@area > 900000"), 0, 0).Matches(*clockwise, nullptr));

  // A projection given to the dictionary serves an object without one.
  auto unprojected = MakeObject(MapObjectType::Polygon, {{{0, 0}, {32000, 0}, {32000, 32000}, {0, 32000}}});
  EXPECT_DOUBLE_EQ(CMapObjectDictionary(*unprojected, nullptr, VeldspireTest::MercatorProjection().get()).Area(), area);

  // Area needs both a geometry and a projection. This dictionary has the object but no projection,
  // and the next one has a projection but no object, so each lacks exactly one of them.
  const CMapObjectDictionary noProjection(*unprojected);
  const CMapObjectDictionary noObject(1, MapObjectType::Polygon, Text(), FeatureInfo(), Text(), nullptr, nullptr,
                                      VeldspireTest::MercatorProjection().get());
  for (const CMapObjectDictionary* d : {&noProjection, &noObject}) {
    try {
      d->Area();
      ADD_FAILURE() << "area without object or projection";
    } catch (const Result& result) {
      EXPECT_EQ(result.Code(), KErrorVariableNotAllowed);
    }
  }
}

TEST(MapDataConditionTest, TreePicksTheDeepestMatchOnThePathOfFirstMatches) {
  // Levels 0, 1, 2, 1, 0 with style indexes 10 to 14.
  std::vector<MapObjectTest> tests;
  // The list holds a tree in order: a test is followed by its children, which have a level one
  // higher. Tests 11 and 13 are children of 10, and 12 is a child of 11.
  tests.emplace_back(Text(u"@id in {1, 2, 3, 6, 7}"), 10, 0);
  tests.emplace_back(Text(u"@id in {1, 2, 6}"), 11, 1);
  tests.emplace_back(Text(u"@id == 1"), 12, 2);
  tests.emplace_back(Text(u"@id in {3, 6}"), 13, 1);
  tests.emplace_back(Text(u"@id in {1, 4}"), 14, 0);
  const MapDataCondition condition(std::move(tests));
  struct Case {
    uint64_t id;
    int32_t expected;
    const char* why;
  } cases[] = {
      {1, 12, "the grandchild matches"},   {2, 11, "the child matches, the grandchild does not"},
      {3, 13, "the second child matches"}, {6, 11, "two siblings match: the first wins"},
      {7, 10, "no child matches"},         {4, 14, "the first test fails, its children are skipped"},
      {5, -1, "nothing matches"},
  };
  for (const Case& c : cases) {
    auto object = MakeObject(MapObjectType::Point, {{{0, 0}}}, "", FeatureInfo(), "test", c.id);
    EXPECT_EQ(condition.MatchedStyleIndex(*object, nullptr, nullptr), c.expected) << c.why;
    const CMapObjectDictionary dictionary(*object);
    const MapObjectTest* first = condition.Tests().data();
    // The matcher works on a pointer range and returns a pointer into it, or null when nothing
    // matches, which is turned into -1 here to compare with the condition's own answer.
    const MapObjectTest* matched = MapDataConditionMatcher(dictionary).MatchedTest(first, first + 5);
    EXPECT_EQ(matched ? matched->StyleIndex() : -1, c.expected) << c.why;
  }
}

TEST(MapDataConditionTest, ConstructionFlagsAndAllTestsFail) {
  // An empty text gives a condition without any test, whereas a MapObjectTest made from an empty
  // text always matches. With no test to pass, AllTestsFail is true.
  EXPECT_TRUE(MapDataCondition(Text()).Tests().empty());
  EXPECT_TRUE(MapDataCondition(Text()).AllTestsFail());
  // A condition made from one text gets the style index 0 and level 0, so a match is reported as 0
  // and a miss as -1.
  const MapDataCondition single(Text(u"@type == 1"));
  ASSERT_EQ(single.Tests().size(), 1u);
  EXPECT_EQ(single.Tests()[0].StyleIndex(), 0);
  EXPECT_EQ(single.Tests()[0].NestingLevel(), 0);
  EXPECT_FALSE(single.AllTestsFail());

  const MapObjectTest never = ReadTest(TestBytes(0, 0, VeldspireTest::Rpn({VeldspireTest::OpNumber(0)})));
  EXPECT_TRUE(MapDataCondition(std::vector<MapObjectTest>{never, never}).AllTestsFail());
  // Each flag is set if at least one test of the list needs it: here the second test needs
  // attributes and the third needs the length.
  const MapDataCondition mixed(
      std::vector<MapObjectTest>{never, MapObjectTest(Text(u"name"), 1, 0), MapObjectTest(Text(u"@length > 1"), 2, 1)});
  EXPECT_FALSE(mixed.AllTestsFail());
  EXPECT_TRUE(mixed.UsesStringAttributes());
  EXPECT_TRUE(mixed.UsesAreaOrLength());
  EXPECT_FALSE(single.UsesStringAttributes());
  EXPECT_FALSE(single.UsesAreaOrLength());
}

TEST(MapDataConditionTest, MatchingAnObjectGivenByItsParts) {
  // Both tests are at level 0, so they are alternatives tried in order. The big rectangle passes
  // the size limit and gives 3. The small one does not and falls through to the layer test, which
  // gives 4, or -1 for the layer "sea".
  std::vector<MapObjectTest> tests;
  tests.emplace_back(Text(u"@size > 12 and name = 'Oak'"), 3, 0);
  tests.emplace_back(Text(u"@layer = 'land'"), 4, 0);
  const MapDataCondition condition(std::move(tests));
  const String attributes = VeldspireTest::Attributes("Wood|name=Oak");
  const Rect big(0, 0, 320, 240), small(0, 0, 32, 24);
  EXPECT_EQ(condition.MatchedStyleIndex(1, MapObjectType::Polygon, String("land"), FeatureInfo(), attributes, big), 3);
  EXPECT_EQ(condition.MatchedStyleIndex(1, MapObjectType::Polygon, String("land"), FeatureInfo(), attributes, small),
            4);
  EXPECT_EQ(condition.MatchedStyleIndex(1, MapObjectType::Polygon, String("sea"), FeatureInfo(), attributes, small),
            -1);

  // Area needs the object.
  const MapDataCondition byArea(Text(u"@area > 1"));
  try {
    // The rectangle is enough for @size but cannot stand in for the geometry, so @area must throw
    // instead of counting as no match.
    byArea.MatchedStyleIndex(1, MapObjectType::Polygon, String("land"), FeatureInfo(), attributes, big);
    ADD_FAILURE() << "area without an object";
  } catch (const Result& result) {
    EXPECT_EQ(result.Code(), KErrorVariableNotAllowed);
  }
}

TEST(MapDataConditionTest, MadeFromALayerStyle) {
  // The default always-true style, then a nested pair.
  CLayerStyle style;
  // Appended behind the style that a new CLayerStyle already holds, which is why three tests are
  // expected below and the first of them is the default.
  style.styles.push_back(
      std::make_unique<CConditionalLayerStyle>(MapObjectTest(Text(u"name = 'Oak'"), 1, 0), TObjectStyle()));
  style.styles.push_back(
      std::make_unique<CConditionalLayerStyle>(MapObjectTest(Text(u"@length > 1"), 2, 1), TObjectStyle()));
  const MapDataCondition condition(style);
  ASSERT_EQ(condition.Tests().size(), 3u);
  // The tests must keep the order of the styles, since the nesting levels have a meaning only in
  // that order.
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(condition.Tests()[i].StyleIndex(), style.styles[i]->test.StyleIndex()) << i;
    EXPECT_EQ(condition.Tests()[i].NestingLevel(), style.styles[i]->test.NestingLevel()) << i;
  }
  EXPECT_TRUE(condition.UsesStringAttributes());
  EXPECT_TRUE(condition.UsesAreaOrLength());
  EXPECT_TRUE(MapDataCondition(CLayerStyle()).Tests().size() == 1 &&
              !MapDataCondition(CLayerStyle()).UsesStringAttributes());
}

// The four tests cover equality, a set, an evaluated expression and an always-matching test, at
// two levels, so both the kinds and the tree have to survive.
TEST(MapDataConditionTest, WireFormRoundTrips) {
  std::vector<MapObjectTest> tests;
  tests.emplace_back(Text(u"@type == 2"), 0, 0);
  tests.emplace_back(Text(u"@feature_type in {3, 4}"), 1, 1);
  tests.emplace_back(Text(u"name == 'x' or @size > 5"), 2, 1);
  tests.emplace_back(Text(), 3, 0);
  const MapDataCondition condition(std::move(tests));
  MemoryOutputStream out;
  condition.Write(out);
  ASSERT_FALSE(out.Bytes().empty());
  EXPECT_EQ(out.Bytes()[0], 4) << "the test count comes first";

  MemoryInputStream in(out.Bytes().data(), out.Bytes().size());
  const MapDataCondition read(in);
  // Reading must use up exactly the bytes written, because a condition that took too few or too
  // many would misplace whatever follows it in a longer stream.
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(read.Tests().size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(read.Tests()[i].StyleIndex(), condition.Tests()[i].StyleIndex()) << i;
    EXPECT_EQ(read.Tests()[i].NestingLevel(), condition.Tests()[i].NestingLevel()) << i;
    EXPECT_EQ(read.Tests()[i].TestKind(), condition.Tests()[i].TestKind()) << i;
  }
  EXPECT_TRUE(read.UsesStringAttributes());
  // Beyond comparing fields, the condition that was read must choose the same style for each
  // sample object.
  for (const auto& object : SampleObjects())
    EXPECT_EQ(read.MatchedStyleIndex(*object, nullptr, nullptr), condition.MatchedStyleIndex(*object, nullptr, nullptr))
        << "object " << object->Id();

  MemoryOutputStream emptyOut;
  MapDataCondition().Write(emptyOut);
  // An empty condition is just its count, a single zero byte.
  EXPECT_EQ(emptyOut.Bytes(), std::vector<uint8_t>{0});
}

TEST(MapDataConditionTest, CompilingOnSeveralThreadsAtOnce) {
  // Shared by all the threads and only read by them; each condition is local to the loop that
  // compiles it.
  auto object = MakeObject(MapObjectType::Line, {{{0, 0}, {10, 0}}}, "A|name=x", FeatureInfo(FeatureType(4)));
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes to its own element without a lock and
  // the vector never moves.
  std::vector<int> results(4, 0);
  for (int t = 0; t < 4; t++) {
    // The thread number is captured by value because the loop goes on changing its variable, while
    // the rest is captured by reference and outlives the threads.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; i++) {
        const MapDataCondition condition(Text(u"@type == 1 and name == 'x' and @size > 0"));
        // Adds 1 when the style index is 0, the index of a condition made from one text, so 50
        // correct rounds give 50.
        results[t] += condition.MatchedStyleIndex(*object, nullptr, nullptr) == 0;
      }
    });
  }
  // The results may be read only after all threads have been joined, and a thread object destroyed
  // while still joinable would end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<int>(4, 50));
}

}  // namespace
