/*
 * Checks how map objects of the basic, on-curve and array kinds are built, copied, described and
 * edited. Attributes are one text: a label, then key=value items separated by NUL, which the
 * fixtures write as "|"; label, locale, path and address lookups all read that text. Feature type,
 * sub-type, level and route flags share one packed word that drives names, descriptions and
 * merging. Geometry is reached through contour views that write straight into the object,
 * whichever point format it stores. Most tests are tables of cases run through a fresh object
 * each, so no state passes from one case to the next.
 */
#include "mapdata/veldspire_map_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "geometry/veldspire_projection.h"
#include "graphics/veldspire_typeface.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::Attributes;
using VeldspireTest::MakeObject;

namespace {

using VeldspireTest::Quad;

using VeldspireTest::RawFeatureInfo;

// Builds a feature word from a route type number and then sets the listed fields one by one. The
// braces around FeatureType(type) matter: with parentheses the line would declare a function named
// info and not a variable.
FeatureInfo Road(uint32_t type, std::initializer_list<std::pair<FeatureInfo::Field, uint32_t>> fields = {}) {
  FeatureInfo info{FeatureType(type)};
  for (const auto& [field, value] : fields) info.SetField(field, value);
  return info;
}

std::string Utf8(const MString& text) { return text.CreateUtf8String(); }

// Gives the number of points per contour in order, so one comparison checks how many contours
// there are, their sequence and their lengths.
std::vector<size_t> ContourSizes(const MPath& path) {
  std::vector<size_t> sizes;
  for (size_t i = 0; i < path.Contours(); i++) sizes.push_back(path.ContourByIndex(i).Points());
  return sizes;
}

TEST(MapObjectKindsTest, PointConstructorMakesAPointOrACircle) {
  const RefCountedString layer("pins");
  // The fourth argument is a radius and decides the kind of object: 0 keeps a single point, while
  // 50 further down turns the same position into a closed polygon.
  CBasicMapObject point(Point(100, -200), layer, VeldspireTest::MercatorProjection(), 0, 9);
  EXPECT_EQ(point.Type(), MapObjectType::Point);
  EXPECT_EQ(point.Id(), 9u);
  EXPECT_EQ(point.LayerName().get(), layer.get()) << "the layer name is shared, not copied";
  EXPECT_EQ(point.FeatureInfo().RawValue(), 0x800u);
  // An object built from a position starts with user data 0, whereas an array object starts with
  // -1. Code that tells the two values apart has to know which constructor ran.
  EXPECT_EQ(point.UserData(), 0);
  EXPECT_TRUE(point.StringAttributes().IsEmpty());
  EXPECT_EQ(point.Projection(), VeldspireTest::MercatorProjection());
  ASSERT_EQ(point.Contours(), 1u);
  ASSERT_EQ(point.ContourByIndex(0).Points(), 1u);
  EXPECT_EQ(point.ContourByIndex(0).Point(0), OutlinePoint(100, -200));

  CBasicMapObject circle(Point(100, -200), layer, nullptr, 50, 9);
  EXPECT_EQ(circle.Type(), MapObjectType::Polygon);
  ASSERT_EQ(circle.Contours(), 1u);
  const ContourView contour = circle.ContourByIndex(0);
  EXPECT_TRUE(contour.Closed());
  ASSERT_GT(contour.Points(), 4u);
  for (size_t i = 0; i < contour.Points(); i++) {
    const OutlinePoint p = contour.Point(i);
    // Control points of a curve lie off the circle itself, so only on-curve points are measured.
    // The centre is (100, -200), hence the plus sign in p.y + 200; a point at (150, -200) gives
    // hypot(50, 0) = 50. One unit is allowed for rounding to integers.
    if (p.type != PointType::OnCurve) continue;
    EXPECT_NEAR(std::hypot(p.x - 100, p.y + 200), 50, 1) << "point " << i;
  }
}

TEST(MapObjectKindsTest, BasicObjectFromAnotherObject) {
  auto source = MakeObject(MapObjectType::Line, {{{0, 0}, {10, 10, Quad}, {20, 0}}, {{5, 5}, {6, 6}}}, "A|ref=1",
                           Road(4), "road", 77, VeldspireTest::MercatorProjection());
  source->SetUserData(5);

  const RefCountedString other("other");
  // The arguments after the source are layer, radius and id. The radius of 100 has no effect here
  // because the source is a line, and the id of 0 means "keep the source's id", so 0 cannot be
  // assigned as an id this way.
  CBasicMapObject copy(*source, other, 100, 0);
  EXPECT_EQ(copy.Id(), 77u) << "id 0 takes the source's";
  EXPECT_EQ(copy.LayerName().get(), other.get());
  EXPECT_EQ(copy.Type(), MapObjectType::Line) << "only points become circles";
  EXPECT_TRUE(copy == *source) << "same contours and points";
  EXPECT_EQ(copy.StringAttributes(), source->StringAttributes());
  EXPECT_EQ(copy.FeatureInfo(), source->FeatureInfo());
  EXPECT_EQ(copy.UserData(), 0) << "user data is not copied";
  EXPECT_EQ(copy.Projection(), source->Projection());

  // Without a layer argument the source's layer name is shared, as the pointer comparison shows,
  // and an id other than 0 replaces the source's.
  CBasicMapObject sameLayer(*source, 0, 3);
  EXPECT_EQ(sameLayer.Id(), 3u);
  EXPECT_EQ(sameLayer.LayerName().get(), source->LayerName().get());

  auto point = MakeObject(MapObjectType::Point, {{{40, 50}}}, "Pin", RawFeatureInfo(0x800));
  CBasicMapObject circle(*point, 100, 0);
  EXPECT_EQ(circle.Type(), MapObjectType::Polygon);
  EXPECT_EQ(circle.LayerName().get(), point->LayerName().get());
  EXPECT_EQ(Utf8(circle.Label()), "Pin");
  ASSERT_EQ(circle.Contours(), 1u);
  EXPECT_NEAR(circle.CenterOfGravity().x, 40, 1);
  EXPECT_NEAR(circle.CenterOfGravity().y, 50, 1);
  // A radius of 100 gives a box 200 wide. The tolerance is two units because both sides of the box
  // may be rounded.
  EXPECT_NEAR(circle.CBox().Width(), 200, 2);

  // A point object without points has no position to draw around, so the circle is centred on the
  // origin and no error is raised.
  auto emptyPoint = MakeObject(MapObjectType::Point, {{}});
  CBasicMapObject aroundOrigin(*emptyPoint, 10, 0);
  EXPECT_EQ(aroundOrigin.Type(), MapObjectType::Polygon);
  EXPECT_NEAR(aroundOrigin.CenterOfGravity().x, 0, 1);
}

TEST(MapObjectKindsTest, ArrayObjectStartsEmpty) {
  auto array = std::make_unique<CBasicArrayMapObject>(RefCountedString("terrain"), nullptr, 4);
  EXPECT_EQ(array->Type(), MapObjectType::Array);
  EXPECT_EQ(array->FeatureInfo().RawValue(), 0x800u);
  // By default the user data is -1, which sorts before any value made from indexes of zero or
  // more. The optional last constructor argument replaces it, as the 12 below shows.
  EXPECT_EQ(array->UserData(), -1);
  EXPECT_EQ(array->Contours(), 0u);
  ASSERT_NE(array->Bitmap(), nullptr);
  EXPECT_EQ(array->Bitmap()->Width(), 0u);
  EXPECT_EQ(array->Bitmap()->Height(), 0u);
  ASSERT_NE(array->BitmapTransform(), nullptr);
  EXPECT_EQ(*array->BitmapTransform(), AffineTransform());
  EXPECT_EQ(std::make_unique<CBasicArrayMapObject>(RefCountedString("x"), nullptr, 4, 12)->UserData(), 12);

  auto line = MakeObject(MapObjectType::Line, {{{0, 0}, {1, 1}}});
  // The bitmap accessors exist on every kind of object but return null for anything except an
  // array, so callers holding a plain MapObject must test the pointer first.
  EXPECT_EQ(line->Bitmap(), nullptr);
  EXPECT_EQ(line->BitmapTransform(), nullptr);
  EXPECT_EQ(line->AttribSet(), nullptr);
}

// Copy looks at the points and not at the object type: a source without curve points becomes an
// on-curve object, which stores plain points, and one with curves stays a kind that can hold point
// types. An array object cannot be copied at all.
TEST(MapObjectKindsTest, CopyChoosesTheKindByCurves) {
  auto straight =
      MakeObject(MapObjectType::Polygon, {{{0, 0}, {10, 0}, {10, 10}}, {{2, 2}, {3, 2}, {3, 3}}}, "Park|leisure=yes",
                 RawFeatureInfo(0x12345800), "park", 42, VeldspireTest::MercatorProjection());
  straight->SetUserData(MakeUserData(3, 2));
  auto curved = MakeObject(MapObjectType::Line, {{{0, 0}, {5, 9, Quad}, {10, 0}}}, "River", Road(30), "water", 43);

  for (const MapObject* source : std::vector<const MapObject*>{straight.get(), curved.get()}) {
    SCOPED_TRACE(Utf8(*source->LayerName()));
    // The result starts as an error, so the check for KErrorNone proves that Copy sets it on
    // success as well as on failure.
    Result result = KErrorGeneral;
    std::unique_ptr<MapObject> copy = source->Copy(result);
    EXPECT_EQ(result, KErrorNone);
    ASSERT_TRUE(copy);
    const bool onCurve = dynamic_cast<COnCurveMapObject*>(copy.get()) != nullptr;
    EXPECT_EQ(onCurve, source == straight.get());
    // Equality compares contours and points across kinds, so an on-curve copy equals a basic
    // source although their storage differs. The closed flags are compared separately below.
    EXPECT_TRUE(*copy == *source);
    for (size_t i = 0; i < copy->Contours(); i++)
      EXPECT_EQ(copy->ContourByIndex(i).Closed(), source->ContourByIndex(i).Closed());
    EXPECT_EQ(copy->LayerName().get(), source->LayerName().get());
    EXPECT_EQ(copy->Type(), source->Type());
    EXPECT_EQ(copy->Id(), source->Id());
    // Copy keeps the user data, unlike the CBasicMapObject constructor that takes another object
    // and resets it to 0.
    EXPECT_EQ(copy->UserData(), source->UserData());
    EXPECT_EQ(copy->FeatureInfo(), source->FeatureInfo());
    EXPECT_EQ(copy->Projection(), source->Projection());
    EXPECT_EQ(copy->StringAttributes(), source->StringAttributes());
    EXPECT_EQ(copy->Label(), source->Label());
    // As the answer is true for an on-curve object too, MayHaveCurves cannot be used to find out
    // which kind Copy produced; the cast above does that.
    EXPECT_TRUE(copy->MayHaveCurves()) << "both kinds answer true";
  }

  CBasicArrayMapObject array(RefCountedString("a"), nullptr, 1);
  Result result = KErrorNone;
  // Failure is reported twice, by a null object and by the result code. The result begins as
  // KErrorNone here, so Copy must have overwritten it.
  EXPECT_EQ(array.Copy(result), nullptr);
  EXPECT_EQ(result, KErrorUnimplemented);
}

TEST(MapObjectKindsTest, NormalizeRemovesContoursShorterThanTheTypeNeeds) {
  const std::vector<OutlinePoint> p1 = {{0, 0}}, p2 = {{0, 0}, {1, 0}}, p3 = {{0, 0}, {1, 0}, {1, 1}},
                                  p5 = {{0, 0}, {4, 0}, {4, 4}, {2, 6}, {0, 4}};
  struct Case {
    MapObjectType type;
    std::vector<size_t> expected;
  } cases[] = {{MapObjectType::Polygon, {3, 5}},
               {MapObjectType::Line, {2, 3, 5}},
               {MapObjectType::Point, {1, 2, 3, 5}},
               {MapObjectType::Array, {0, 1, 2, 3, 5}}};
  for (const Case& c : cases) {
    auto object = MakeObject(c.type, {{}, p1, p2, p3, p5});
    object->Normalize();
    EXPECT_EQ(ContourSizes(*object), c.expected) << "type " << static_cast<int>(c.type);
  }
}

TEST(MapObjectKindsTest, ContoursAppendAndReverse) {
  COnCurveMapObject object(RefCountedString("l"), MapObjectType::Line, nullptr, 1);
  // AppendContour without an argument adds an empty contour and returns a view of it, through
  // which the first point is added.
  object.AppendContour().AppendPoint(OutlinePoint(1, 1));
  object.AppendContour(VeldspireTest::MakeOnCurveContour({{2, 2}, {3, 3}}, true));
  // Only the order of the contours is reversed, not the points inside them: the closed contour
  // moves to the front with its flag, and its point 1 is still (3, 3).
  object.ReverseContours();
  EXPECT_EQ(ContourSizes(object), (std::vector<size_t>{2, 1}));
  EXPECT_TRUE(object.ContourByIndex(0).Closed());
  EXPECT_EQ(object.ContourByIndex(0).Point(1), OutlinePoint(3, 3));
  EXPECT_FALSE(object.ContourByIndex(0).HasOutlinePoints()) << "the on-curve kind holds plain points";
}

TEST(MapObjectAttributesTest, LabelIsTheTextBeforeTheFirstNul) {
  struct Case {
    const char* attributes;
    const char* label;
  } cases[] = {
      {"Bridge Street|ref=A1", "Bridge Street"}, {"Bridge Street", "Bridge Street"}, {"", ""}, {"|ref=A1", ""}};
  for (const Case& c : cases) {
    auto object = MakeObject(MapObjectType::Line, {});
    object->SetStringAttributes(Attributes(c.attributes));
    EXPECT_EQ(Utf8(object->Label()), c.label) << c.attributes;
  }

  auto object = MakeObject(MapObjectType::Line, {}, "Old|ref=A1|name:de=Alt");
  // Replacing the label rewrites only the text before the first separator. The new label is longer
  // than the old one, so the items behind it have to move without being damaged.
  object->SetLabel(Text(u"New Name"));
  EXPECT_EQ(object->StringAttributes(), Attributes("New Name|ref=A1|name:de=Alt"));
  EXPECT_EQ(Utf8(object->Label()), "New Name");
  object->SetStringAttribute(Text(u"ref"), Text(u"B2"));
  // Setting an empty value removes the whole item, key included; it does not leave "name:de="
  // behind.
  object->SetStringAttribute(Text(u"name:de"), Text());
  EXPECT_EQ(object->StringAttributes(), Attributes("New Name|ref=B2"));
  // An empty key addresses the label, the same convention that the lookups and the attribute
  // iteration use.
  object->SetStringAttribute(Text(), Text(u"X"));
  EXPECT_EQ(Utf8(object->Label()), "X");

  // Edits through the writable text show in the label at once.
  MString* writable = object->WritableStringAttributes();
  ASSERT_NE(writable, nullptr);
  // The label follows at once because it is read from the attribute text on each call. A cached
  // label would still say "X" here.
  writable->Set(Attributes("Edited|k=v"));
  EXPECT_EQ(Utf8(object->Label()), "Edited");
}

// The path is a list of keys separated by semicolons, tried from left to right until one gives a
// usable value. An empty element stands for the default key at that position, and an empty default
// key means the label. So "nothing;;x" with an empty default finds the label before it reaches x,
// but with the default "nothing" it goes on and returns "X". When nothing matches the result is
// empty, without falling back to the label.
TEST(MapObjectAttributesTest, AttributeUsingPath) {
  // The fake typeface covers only Latin letters and the space. That makes "Athens" drawable and
  // the Greek name not, whatever fonts the machine has.
  auto engine = VeldspireTest::EngineWithFakeTypeface("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  Font font(engine, FontSpec());
  struct Case {
    const char* attributes;
    const char16_t* path;
    const char16_t* defaultKey;
    bool withFont;
    const char* expected;
  } cases[] = {
      {"Label|name=Name|name:fr=Nom", u"name:fr;name:de;", u"name", false, "Nom"},
      {"Label|name=Name", u"name:fr;name:de;", u"name", false, "Name"},
      {"Label|name:de=", u"name:fr;name:de;", u"name", false, ""},
      {"Label", u"name:fr;name:de;", u"name", false, ""},
      {"Label", u"name:fr;name:de;", u"", false, "Label"},
      {"Label|ref=A1", u"", u"", false, "Label"},
      {"Label|ref=A1", u";ref", u"missing", false, "A1"},
      {"Label|ref=A1", u"ref;;x", u"", false, "A1"},
      {"Label|x=X", u"nothing;;x", u"", false, "Label"},
      {"Label|x=X", u"nothing;;x", u"nothing", false, "X"},
      // The font cannot draw Greek, so the next key is tried.
      {"Label|name:el=\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1|name=Athens", u"name:el;name", u"", true, "Athens"},
      {"Label|name:el=\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1|name=Athens", u"name:el;name", u"", false,
       "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"},
      {"\xCE\x91|name:el=\xCE\x91", u"name:el;", u"", true, ""},
  };
  for (const Case& c : cases) {
    auto object = MakeObject(MapObjectType::Point, {{{0, 0}}}, c.attributes);
    // A null font switches the glyph check off, so the Greek name is returned as it is. With a
    // font the check also covers the label: in the last case both the Greek item and the Greek
    // label are passed over and the result is empty.
    const Text value = object->StringAttributeUsingPath(Text(c.path), Text(c.defaultKey), c.withFont ? &font : nullptr);
    EXPECT_EQ(Utf8(value), c.expected) << c.attributes << " path " << Utf8(Text(c.path));
  }
}

// The lookup goes from the most specific key to the least: for "name" and "en-GB" it tries
// name:en-GB, then name:en, then name. Shortening happens at the hyphen only, so "de" never
// matches name:d. With an empty key the localised items are those of "name", but the final
// fallback is the label, not the plain name item. A null or empty locale goes directly to the
// plain key.
TEST(MapObjectAttributesTest, AttributeForLocale) {
  struct Case {
    const char* attributes;
    const char16_t* key;
    const char* locale;
    const char* expected;
  } cases[] = {
      {"Label|name=Name|name:en=En|name:en-GB=Gb", u"name", "en-GB", "Gb"},
      {"Label|name=Name|name:en=En", u"name", "en-GB", "En"},
      {"Label|name=Name", u"name", "en-GB", "Name"},
      {"Label|name=Name", u"", "en-GB", "Label"},
      {"Label|name:de=De", u"", "de", "De"},
      {"Label|name:de=De", u"", "de-AT", "De"},
      {"Label|name:d=D", u"", "de", "Label"},
      {"Label|name:de=De", u"", nullptr, "Label"},
      {"Label|name:de=De", u"", "", "Label"},
      {"Label|addr:street=S|addr:street:fr=Rue", u"addr:street", "fr", "Rue"},
      {"Label|addr:street=S", u"addr:street", nullptr, "S"},
  };
  for (const Case& c : cases) {
    auto object = MakeObject(MapObjectType::Point, {{{0, 0}}}, c.attributes);
    EXPECT_EQ(Utf8(object->StringAttributeForLocale(Text(c.key), c.locale)), c.expected)
        << c.attributes << " locale " << (c.locale ? c.locale : "(null)");
  }
}

TEST(MapObjectAttributesTest, AttributePairsAndMap) {
  auto object = MakeObject(MapObjectType::Point, {{{0, 0}}}, "Label|a=1|b=2|a=3");
  std::vector<std::pair<std::string, std::string>> pairs;
  // The position is the cursor of the iteration and is advanced by each call. It has to start at
  // 0, which is why it is reset before the second object is read.
  size_t position = 0;
  Text key, value;
  while (object->NextStringAttribute(position, key, value)) pairs.emplace_back(Utf8(key), Utf8(value));
  EXPECT_EQ(pairs,
            (std::vector<std::pair<std::string, std::string>>{{"", "Label"}, {"a", "1"}, {"b", "2"}, {"a", "3"}}));

  const std::map<String, String> map = object->StringAttributeMap();
  // Four pairs give three entries because the key "a" occurs twice. The iteration above reports
  // both occurrences, so code that needs duplicates cannot work from the map.
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(Utf8(map.at(String(""))), "Label");
  EXPECT_EQ(Utf8(map.at(String("a"))), "3") << "a repeated key keeps its last value";

  auto empty = MakeObject(MapObjectType::Point, {{{0, 0}}});
  position = 0;
  // An empty text gives no pair at all, not a pair with an empty label.
  EXPECT_FALSE(empty->NextStringAttribute(position, key, value));
  EXPECT_TRUE(empty->StringAttributeMap().empty());
}

TEST(MapObjectAttributesTest, DimensionsAndSpeedLimits) {
  // Values without a unit are taken as metres, and units are converted: 3ft is 3 * 0.3048 = 0.9144
  // and 30 mph is 30 * 1.609344 = 48.28032 kph. A missing key and the word "none" both give 0, so
  // 0 cannot be told apart from "not given".
  auto building = MakeObject(MapObjectType::Polygon, {}, "|_t=12.5|_b=3ft|_s=30 mph|x=km");
  EXPECT_DOUBLE_EQ(building->Top(), 12.5);
  EXPECT_NEAR(building->Bottom(), 0.9144, 1e-9);
  EXPECT_DOUBLE_EQ(building->DimensionAttribute(Text(u"missing")), 0);
  EXPECT_NEAR(MapObject::SpeedLimit(building->StringAttributes()), 48.28032, 1e-9);
  EXPECT_DOUBLE_EQ(MapObject::SpeedLimit(Attributes("x|_s=none")), 0);

  auto road = MakeObject(MapObjectType::Line, {}, "", Road(4, {{FeatureInfo::Field::SpeedLimit, 50}}));
  EXPECT_DOUBLE_EQ(road->SpeedLimit(), 50);
  // There are two sources for a speed limit. The static function parses the _s item of a text,
  // while the member reads the field in the feature word. The building has _s=30 mph but is not a
  // route, so the member still returns 0.
  EXPECT_DOUBLE_EQ(building->SpeedLimit(), 0) << "a non-route has no speed limit";
}

// The sub-type takes the top 11 bits of the word, from bit 21 up, so 2047 is the largest value and
// 2048 is refused. Only words with the 0x800 bit, the non-routes, have a sub-type; 0x103 lacks the
// bit and gives KErrorUnimplemented. On either failure the word must stay as it was, and on
// success the low bits, such as 0x28 for the level, are kept.
TEST(MapObjectAttributesTest, SetSubType) {
  struct Case {
    uint32_t word;
    uint32_t subType;
    uint32_t result;
    uint32_t expectedWord;
  } cases[] = {
      {0x800 | 0x28, 5, KErrorNone, (5u << 21) | 0x800 | 0x28},  // the level is kept
      {(7u << 21) | 0x800, 2047, KErrorNone, (2047u << 21) | 0x800},
      {0x800, 2048, KErrorInvalidArgument, 0x800},
      {0x103, 1, KErrorUnimplemented, 0x103},
  };
  for (const Case& c : cases) {
    auto object = MakeObject(MapObjectType::Point, {{{0, 0}}}, "", RawFeatureInfo(c.word));
    EXPECT_EQ(object->SetSubType(c.subType), c.result) << std::hex << c.word;
    EXPECT_EQ(object->FeatureInfo().RawValue(), c.expectedWord) << std::hex << c.word;
  }
}

TEST(MapObjectAttributesTest, GenericNameIsTheFeatureTypeName) {
  auto object = MakeObject(MapObjectType::Line, {}, "", Road(4));
  // The name comes from the feature type and not from the empty label. Asking for "de" still gives
  // the English name.
  EXPECT_EQ(Utf8(object->GenericName("de")), "primary road");
}

TEST(MapObjectAddressTest, GeoCodeType) {
  // Non-route types pack three letters at five bits each, counted from a = 1: 2 * 1024 + 15 * 32 +
  // 21 = 2549. The second FeatureInfo argument in the cases below is the sub-type, which holds the
  // boundary's level.
  const uint32_t bou = 2549;
  struct Case {
    const char* name;
    MapObjectType type;
    FeatureInfo info;
    const char* layer;
    int expected;
  } cases[] = {
      {"bar", MapObjectType::Point, FeatureInfo(FeatureType(2 * 1024 + 1 * 32 + 18)), "x", 3},
      {"primary road", MapObjectType::Line, Road(4), "x", 18},
      {"boundary level 2", MapObjectType::Polygon, FeatureInfo(FeatureType(bou), 2), "x", 42},
      {"boundary level 1", MapObjectType::Polygon, FeatureInfo(FeatureType(bou), 1), "x", 44},
      {"boundary level 10", MapObjectType::Polygon, FeatureInfo(FeatureType(bou), 10), "x", 26},
      {"boundary level 11", MapObjectType::Polygon, FeatureInfo(FeatureType(bou), 11), "postcode", 0},
      {"boundary as a line", MapObjectType::Line, FeatureInfo(FeatureType(bou), 2), "x", 0},
      {"postcode layer", MapObjectType::Point, FeatureInfo(), "postcode", 25},
      {"address layer", MapObjectType::Point, FeatureInfo(), "address", 2},
      {"position layer", MapObjectType::Point, FeatureInfo(), "_position", 1},
      {"other layer", MapObjectType::Point, FeatureInfo(), "postcodes", 0},
  };
  // The feature type is looked at before the layer: a level 11 boundary gives 0 even in the
  // postcode layer, which gives 25 for an object without a type. Boundaries count only as
  // polygons, and a layer name has to match as a whole, so "postcodes" gives 0.
  for (const Case& c : cases) {
    auto object = MakeObject(c.type, {{{0, 0}, {1, 0}, {1, 1}}}, "", c.info, c.layer);
    EXPECT_EQ(static_cast<int>(object->GeoCodeType()), c.expected) << c.name;
  }
}

TEST(MapObjectAddressTest, GeoCodeItem) {
  const FeatureInfo building(FeatureType(2 * 1024 + 21 * 32 + 9));  // "bui"
  // A road's name is the label with the ref in brackets, or the ref alone if there is no label;
  // the residential road leaves its ref out. A building joins label, house name and house number
  // with commas, skipping those that are missing. The postcode may come from pco, addr:postcode or
  // pcol, and pcol is preferred to pcor. An object in the postcode layer uses its label as
  // postcode unless it has a pco item.
  struct Case {
    const char* name;
    FeatureInfo info;
    const char* layer;
    const char* attributes;
    const char* locale;
    const char* expectedName;
    const char* expectedPostcode;
  } cases[] = {
      {"road with ref", Road(4), "road", "High Street|ref=A1", nullptr, "High Street (A1)", ""},
      {"road without label", Road(4), "road", "|ref=A1", nullptr, "A1", ""},
      {"road ref for locale", Road(0), "road", "M|ref=M1|ref:de=A9", "de", "M (A9)", ""},
      {"residential road", Road(10), "road", "Lane|ref=X", nullptr, "Lane", ""},
      {"building", building, "b", "Villa|addr:housename=Rose|addr:housenumber=12|pco=AB1", nullptr, "Villa, Rose, 12",
       "AB1"},
      {"building without name", building, "b", "|addr:housenumber=12|addr:postcode=CD2", nullptr, "12", "CD2"},
      {"localised name", building, "b", "Haus|name:en=House|pcol=EF3|pcor=GH4", "en", "House", "EF3"},
      {"postcode object", FeatureInfo(), "postcode", "SW1A 1AA", nullptr, "SW1A 1AA", "SW1A 1AA"},
      {"postcode object with code", FeatureInfo(), "postcode", "Centre|pco=SW1", nullptr, "Centre", "SW1"},
  };
  for (const Case& c : cases) {
    auto object = MakeObject(MapObjectType::Point, {{{0, 0}}}, c.attributes, c.info, c.layer);
    const GeoCodeItem item = object->GeoCodeItem(c.locale);
    EXPECT_EQ(item.type, object->GeoCodeType()) << c.name;
    EXPECT_EQ(Utf8(item.name), c.expectedName) << c.name;
    EXPECT_EQ(Utf8(item.postcode), c.expectedPostcode) << c.name;
  }
}

// Two objects merge when object type, layer and feature type agree and either the label or the ref
// is the same. Route flags may differ, as the one-way case shows. An empty label or ref never
// counts as a match, since otherwise unnamed roads of the same type would all be joined.
TEST(MapObjectAddressTest, Mergeable) {
  FeatureInfo oneWay = Road(4, {{FeatureInfo::Field::OneWayForward, 1}});
  struct Case {
    const char* name;
    MapObjectType type;
    const char* layer;
    FeatureInfo info;
    const char* attributes;
    bool expected;
  } cases[] = {
      {"same label", MapObjectType::Line, "road", Road(4), "High Street", true},
      {"other route flags", MapObjectType::Line, "road", oneWay, "High Street|ref=Q", true},
      {"same ref", MapObjectType::Line, "road", Road(4), "Other|ref=A1", true},
      {"other label and ref", MapObjectType::Line, "road", Road(4), "Other|ref=B2", false},
      {"other type", MapObjectType::Polygon, "road", Road(4), "High Street", false},
      {"other layer", MapObjectType::Line, "road/minor", Road(4), "High Street", false},
      {"other road type", MapObjectType::Line, "road", Road(6), "High Street", false},
      {"no label or ref", MapObjectType::Line, "road", Road(4), "", false},
  };
  for (const Case& c : cases) {
    auto self = MakeObject(MapObjectType::Line, {}, "High Street|ref=A1", Road(4), "road");
    auto other = MakeObject(c.type, {}, c.attributes, c.info, c.layer);
    EXPECT_EQ(self->Mergeable(*other), c.expected) << c.name;
  }
  auto a = MakeObject(MapObjectType::Line, {}, "", Road(4));
  auto b = MakeObject(MapObjectType::Line, {}, "", Road(4));
  EXPECT_FALSE(a->Mergeable(*b)) << "unlabelled objects without ref";
}

// The short form is the attribute text, with its separators shown as "|", followed by layer,
// feature type name and a one-character sign for the object type. A type outside the enumeration
// gets no sign, so the bracket ends right after the comma.
TEST(MapObjectDescriptionTest, ShortDescription) {
  struct Case {
    MapObjectType type;
    const char* layer;
    FeatureInfo info;
    const char* attributes;
    const char* expected;
  } cases[] = {
      {MapObjectType::Point, "x", FeatureInfo(), "", "[x,unknown non-route,.]"},
      {MapObjectType::Line, "road", Road(4), "A|ref=1", "A|ref=1[road,primary road,-]"},
      {MapObjectType::Polygon, "land", FeatureInfo(FeatureType(23 * 1024 + 15 * 32 + 15)), "Wood", "Wood[land,wood,@]"},
      {MapObjectType::Array, "t", FeatureInfo(), "", "[t,unknown non-route,#]"},
      {static_cast<MapObjectType>(9), "t", FeatureInfo(), "", "[t,unknown non-route,]"},
  };
  for (const Case& c : cases) {
    auto object = MakeObject(c.type, {}, c.attributes, c.info, c.layer);
    EXPECT_EQ(object->Description(), c.expected);
  }
}

TEST(MapObjectDescriptionTest, VerboseDescription) {
  using F = FeatureInfo::Field;
  // A turn restriction packs each member as a 30-bit number v = id * 8 +
  // role bits into two units of 15 bits each, shifted left by one; bit 0
  // is set so that no unit is a NUL.
  auto restriction = [](std::initializer_list<uint32_t> values) {
    // For id 5 with role bits 1 the value is 5 * 8 + 1 = 41, giving the units 1 and 83. A value of
    // 2 to the 23rd needs the upper unit: 8388608 >> 15 = 256, so the units are 513 and 1.
    std::u16string units;
    for (uint32_t v : values) {
      units += static_cast<char16_t>(((v >> 15) << 1) | 1);
      units += static_cast<char16_t>(((v & 0x7FFF) << 1) | 1);
    }
    return String(units.data(), units.size());
  };
  // The driving side is given for roads open to motor traffic in type and not marked one-way, so
  // ferries, footways, cycleways and paths go without it. Bans on motor vehicles, cycles and
  // pedestrians are read together: one ban on cycles reads "no access for cycles", two bans leave
  // an "access only" phrase, and three give "no normal access". Attributes follow after a
  // semicolon, and items with an empty value, like "a=", are left out.
  struct Case {
    const char* name;
    MapObjectType type;
    FeatureInfo info;
    const char* attributes;
    const char* expected;
  } cases[] = {
      {"one-way primary road", MapObjectType::Line, Road(4, {{F::SpeedLimit, 50}, {F::OneWayForward, 1}}),
       "High Street|ref=A1",
       "id=7, High Street, layer=road, object type=line, feature type=primary road, speed limit=50 kph, one-way; "
       "High Street, ref=A1"},
      {"bridge with toll", MapObjectType::Line, Road(0, {{F::BridgeTunnel, 1}, {F::Toll, 1}, {F::Roundabout, 1}}), "",
       "id=7, layer=road, object type=line, feature type=motorway, bridge, toll, roundabout, drive on right"},
      {"tunnel driving left", MapObjectType::Line,
       Road(10, {{F::BridgeTunnel, 2}, {F::DriveOnLeft, 1}, {F::Level, static_cast<uint32_t>(-1)}}), "",
       "id=7, layer=road, object type=line, feature type=residential road, level=-1, tunnel, drive on left"},
      {"ferry: not a road", MapObjectType::Line, Road(14, {{F::NoPedestrians, 1}}), "",
       "id=7, layer=road, object type=line, feature type=vehicular ferry, no access for pedestrians"},
      {"footway", MapObjectType::Line, Road(19, {{F::NoMotorVehicles, 1}, {F::NoCycles, 1}}), "",
       "id=7, layer=road, object type=line, feature type=footway, pedestrian access only"},
      {"private road", MapObjectType::Line,
       Road(12, {{F::NoMotorVehicles, 1},
                 {F::NoCycles, 1},
                 {F::NoPedestrians, 1},
                 {F::NoEmergencyVehicles, 1},
                 {F::OtherAccessRestricted, 1}}),
       "",
       "id=7, layer=road, object type=line, feature type=service road, drive on right, no normal access, "
       "no access for emergency vehicles, other access rules"},
      {"cycle only", MapObjectType::Line, Road(17, {{F::NoMotorVehicles, 1}, {F::NoPedestrians, 1}}), "",
       "id=7, layer=road, object type=line, feature type=cycleway, cycle access only"},
      {"no motor vehicles", MapObjectType::Line, Road(18, {{F::NoMotorVehicles, 1}}), "",
       "id=7, layer=road, object type=line, feature type=path, pedestrian and cycle access only"},
      {"motor vehicles only", MapObjectType::Line, Road(0, {{F::NoCycles, 1}, {F::NoPedestrians, 1}}), "",
       "id=7, layer=road, object type=line, feature type=motorway, drive on right, motor vehicle access only"},
      {"no cycles", MapObjectType::Line, Road(2, {{F::NoCycles, 1}}), "",
       "id=7, layer=road, object type=line, feature type=trunk road, drive on right, no access for cycles"},
      {"non-route with sub-type and level", MapObjectType::Point, FeatureInfo(FeatureType(32), 7), "|a=|b=2",
       "id=7, layer=road, object type=point, feature type=unknown non-route, sub-type=7; b=2"},
      {"raw word with a road type", MapObjectType::Line, RawFeatureInfo(4 << 6), "",
       "id=7, layer=road, object type=line, feature type=primary road, drive on right"},
      {"invalid object type", static_cast<MapObjectType>(-1), FeatureInfo(), "",
       "id=7, layer=road, object type= [invalid object type], feature type=unknown non-route"},
  };
  for (const Case& c : cases) {
    auto object = MakeObject(c.type, {}, c.attributes, c.info, "road", 7);
    EXPECT_EQ(object->VerboseDescription(), c.expected) << c.name;
  }

  // The sub-type is 0 here and does not appear in the text, so a sub-type is listed only when it
  // is set. The level is then added to a copy of the word, which has no effect on the object until
  // SetFeatureInfo stores it.
  auto level = MakeObject(MapObjectType::Point, {}, "", FeatureInfo(FeatureType(32), 0), "road", 7);
  FeatureInfo withLevel = level->FeatureInfo();
  withLevel.SetField(F::Level, 3);
  level->SetFeatureInfo(withLevel);
  EXPECT_EQ(level->VerboseDescription(),
            "id=7, layer=road, object type=point, feature type=unknown non-route, level=3");

  // Turn restrictions: in the route items, and as one bracketed attribute.
  auto restricted = MakeObject(MapObjectType::Line, {}, "Main Road", Road(6), "road", 7);
  // The low three bits are the role: 0 is from, 1 is via, and 2 is to, with 4 adding "positive".
  // The value 9 * 8 + 2 + 4 = 78 therefore reads as id 9, "to positive". The id 2 to the 20th
  // checks that the upper unit is put back in the right place.
  restricted->SetStringAttribute(Text(u"_R"), restriction({5 * 8 + 1, 9 * 8 + 2 + 4, (1u << 20) * 8}));
  EXPECT_EQ(restricted->VerboseDescription(),
            "id=7, Main Road, layer=road, object type=line, feature type=secondary road, restricted turn, "
            "drive on right; Main Road, _R=[id=5 role=via, id=9 role=to positive, id=1048576 role=from]");

  // An array adds the size of its bitmap after the semicolon, where other objects list their
  // attributes.
  CBasicArrayMapObject array(RefCountedString("terrain"), nullptr, 3);
  array.SetBitmap(Bitmap(BitmapType::KMono8Bit, 4, 2));
  EXPECT_EQ(array.VerboseDescription(),
            "id=3, layer=terrain, object type=array, feature type=unknown non-route; bitmap width=4, height=2");
}

TEST(MapObjectGeometryTest, Center) {
  auto point = MakeObject(MapObjectType::Point, {{{7, 9}}});
  EXPECT_EQ(point->Center(), PointFP(7, 9));
  auto line = MakeObject(MapObjectType::Line, {{{0, 0}, {100, 0}, {100, 50}}});
  // The centre of a line is the point halfway along its length, not the middle of its box. The
  // length is 100 + 50 = 150, so the point 75 units along is (75, 0), while the box would give
  // (50, 25).
  EXPECT_EQ(line->Center(), PointFP(75, 0));
  auto square = MakeObject(MapObjectType::Polygon, {{{0, 0}, {40, 0}, {40, 40}, {0, 40}}});
  EXPECT_EQ(square->Center(), PointFP(20, 20));
}

TEST(MapObjectGeometryTest, ConvertTo32ndsScalesEveryPointKeepingTypes) {
  auto basic = MakeObject(MapObjectType::Line, {{{1, -2}, {3, 4, Quad}, {-5, 6}}, {{100000, -100000}}});
  ConvertTo32nds(*basic);
  EXPECT_EQ(VeldspireTest::PointsOf(basic->ContourByIndex(0)),
            (std::vector<OutlinePoint>{{32, -64}, {96, 128, Quad}, {-160, 192}}));
  EXPECT_EQ(basic->ContourByIndex(1).Point(0), OutlinePoint(3200000, -3200000));

  Result result;
  // The source is a temporary that is destroyed at the end of this statement, so the copy has to
  // own its points. Having no curves, it is the on-curve kind, and the scaling is thereby checked
  // for plain points as well as for typed ones.
  std::unique_ptr<MapObject> onCurve = MakeObject(MapObjectType::Polygon, {{{1, 1}, {2, 1}, {2, -2}}})->Copy(result);
  ConvertTo32nds(*onCurve);
  EXPECT_EQ(VeldspireTest::PointsOf(onCurve->ContourByIndex(0)),
            (std::vector<OutlinePoint>{{32, 32}, {64, 32}, {64, -64}}));
}

TEST(MapObjectGeometryTest, WritableContoursEditTheObjectInPlace) {
  auto object = MakeObject(MapObjectType::Line, {{{0, 0}, {1, 1, Quad}, {2, 0}}});
  // A view refers to the contour and holds no points of its own. Edits through it, and through a
  // copy of it, all reach the same object, as the point list below shows with changes from both.
  WritableContourView view = object->WritableContour(0);
  view.SetPoint(1, OutlinePoint(5, 5, PointType::Cubic));
  view.AppendPoint(OutlinePoint(9, 9));
  view.SetClosed(true);
  WritableContourView copy = view;
  copy.SetPoint(0, OutlinePoint(-1, -1));
  EXPECT_EQ(VeldspireTest::PointsOf(object->ContourByIndex(0)),
            (std::vector<OutlinePoint>{{-1, -1}, {5, 5, PointType::Cubic}, {2, 0}, {9, 9}}));
  EXPECT_TRUE(object->ContourByIndex(0).Closed());
  // Exactly one of the two data pointers is set, depending on how the object stores its points.
  // Code that wants direct access has to test which one is not null.
  EXPECT_NE(view.OutlinePointData(), nullptr);
  EXPECT_EQ(view.PointData(), nullptr);

  Result result;
  std::unique_ptr<MapObject> onCurve = MakeObject(MapObjectType::Line, {{{0, 0}, {1, 1}}})->Copy(result);
  WritableContourView plain = onCurve->WritableContour(0);
  // The on-curve kind has no room for a point type, so the position is stored and Quad is lost
  // without an error.
  plain.SetPoint(0, OutlinePoint(3, 4, Quad));
  EXPECT_EQ(onCurve->ContourByIndex(0).Point(0), OutlinePoint(3, 4)) << "plain points drop the type";
  EXPECT_EQ(plain.OutlinePointData(), nullptr);
  EXPECT_NE(plain.PointData(), nullptr);
}

// The adapter works on the caller's array and neither copies nor frees it, so the array must
// outlive it. Appending is silently ignored, as the unchanged size shows, while SetPoint writes
// through to the array.
TEST(MapObjectGeometryTest, SimpleContourDataOverAFixedArray) {
  Point points[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
  SimpleContourData data(points, 3, false);
  EXPECT_FALSE(data.MayHaveCurves());
  EXPECT_EQ(data.Contours(), 1u);
  data.AppendPoint(OutlinePoint(9, 9));
  EXPECT_EQ(data.Points(), 3u) << "the array cannot grow";
  data.SetPoint(0, OutlinePoint(7, 8, Quad));
  EXPECT_EQ(points[0], Point(7, 8));
  // The constructor is told only the count in use, 3, and not the real length of the array.
  // Raising the size to 4 is correct here because the array does have a fourth element; keeping
  // within it is up to the caller.
  data.SetSize(4);
  EXPECT_EQ(data.Point(3), OutlinePoint(4, 4));
  data.ReduceSizeTo(2);
  EXPECT_EQ(data.ContourByIndex(0).Points(), 2u);
  EXPECT_EQ(data.PointData(), points);
  EXPECT_EQ(data.OutlinePointData(), nullptr);

  // A view over a raw array points to its own adapter, also when copied.
  WritableContourView view(points, 2, true);
  WritableContourView copy = view;
  // Reassigning the original shows that the copy stands alone. If the copy still used the adapter
  // inside view, it would now report one open point at (3, 3) and not two closed ones.
  view = WritableContourView(points + 2, 1, false);
  EXPECT_EQ(copy.Points(), 2u);
  EXPECT_TRUE(copy.Closed());
  copy.SetPoint(1, OutlinePoint(-5, -5));
  EXPECT_EQ(points[1], Point(-5, -5));
  EXPECT_EQ(view.Point(0), OutlinePoint(3, 3));
}

// The style index is the low 32 bits and the layer request index the high 32 bits of a signed
// 64-bit value. A negative style such as -3 must not disturb the upper half, so request 7 still
// reads back as 7, and -1 gives -1 for the request as well.
TEST(MapObjectUserDataTest, OrderIsByLayerRequestThenStyle) {
  EXPECT_EQ(MakeUserData(5, 2), 0x0000000200000005);
  EXPECT_EQ(UserDataStyleIndex(MakeUserData(-3, 7)), -3);
  EXPECT_EQ(UserDataLayerRequestIndex(MakeUserData(-3, 7)), 7);
  EXPECT_EQ(UserDataLayerRequestIndex(-1), -1);

  std::vector<std::unique_ptr<MapObject>> objects;
  for (UserData data : {MakeUserData(0, 2), MakeUserData(4, 1), UserData(-1), MakeUserData(1, 1), MakeUserData(0, 0)}) {
    objects.push_back(MakeObject(MapObjectType::Point, {{{0, 0}}}));
    objects.back()->SetUserData(data);
  }
  // Because the request index is in the upper half, comparing the whole numbers sorts by request
  // first: style 4 of request 1 (0x100000004) comes before style 0 of request 2 (0x200000000), and
  // -1 comes first. The values are all different, so it does not matter that std::sort may reorder
  // equal elements.
  std::sort(objects.begin(), objects.end(), MapObjectUserDataLessThan);
  std::vector<UserData> order;
  for (const auto& object : objects) order.push_back(object->UserData());
  EXPECT_EQ(order, (std::vector<UserData>{-1, MakeUserData(0, 0), MakeUserData(1, 1), MakeUserData(4, 1),
                                          MakeUserData(0, 2)}));
}

}  // namespace
