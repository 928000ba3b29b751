// The wire forms of map objects.
#include <gtest/gtest.h>

#include <cmath>

#include "base/veldspire_stream.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "support/veldspire_geometry_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::ErrorOf;
using VeldspireTest::FixtureMapDataBase;
using VeldspireTest::MakeObject;
using VeldspireTest::MercatorProjection;

namespace {

using VeldspireTest::Quad;

// Splices literal header and trailer bytes around a geometry block that is produced at run time.
// Parts are appended in argument order, so that order is the field order of the expected record.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> bytes;
  for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Runs the path's own writer on its geometry alone. Expected records built from it fix where the
// geometry sits among the other fields, while the encoding of the points is taken as the writer
// gives it.
std::vector<uint8_t> GeometryBytes(const MPath& path) {
  MemoryOutputStream stream;
  path.Write(stream);
  return stream.TakeBytes();
}

std::vector<uint8_t> InMapCoords(const MapObject& object) {
  MemoryOutputStream stream;
  object.WriteInMapCoords(stream);
  return stream.TakeBytes();
}

// The stream is given only a pointer and a size, so the byte vector has to stay alive and
// unchanged until the call returns. The database supplies what the record does not hold: the
// projection and the shared layer names.
std::unique_ptr<MapObject> ReadInMapCoords(const std::vector<uint8_t>& bytes, CMapDataBase& database) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  return CBasicMapObject::NewObjectInMapCoords(stream, database);
}

// Compares what both wire forms carry. User data is left to the callers, because the degree form
// drops it, and the closed flags are checked separately from the geometry comparison. The loop
// stops at the smaller contour count, so an object that came back with too few contours gives a
// failed expectation and not an index out of range.
void ExpectSameObject(const MapObject& read, const MapObject& written, const char* name) {
  EXPECT_EQ(read.Id(), written.Id()) << name;
  EXPECT_EQ(*read.LayerName(), *written.LayerName()) << name;
  EXPECT_EQ(read.Type(), written.Type()) << name;
  EXPECT_EQ(read.FeatureInfo(), written.FeatureInfo()) << name;
  EXPECT_EQ(read.StringAttributes(), written.StringAttributes()) << name;
  EXPECT_TRUE(read == written) << name << ": geometry";
  for (size_t i = 0; i < read.Contours() && i < written.Contours(); i++)
    EXPECT_EQ(read.ContourByIndex(i).Closed(), written.ContourByIndex(i).Closed()) << name << " contour " << i;
}

TEST(MapObjectWireFormTest, MapCoordinateFormBytes) {
  auto object = MakeObject(MapObjectType::Point, {{{100, -50}}}, "", FeatureInfo(), "pins", 5);
  object->SetUserData(MakeUserData(5, 2));
  // The fields in order are id 5, the layer name with its length, type 0 for a point, the feature
  // word, an empty attribute text, the geometry and the user data. The feature word 0x800 takes
  // two varint bytes: 0x80 holds seven zero bits and 0x10 adds 16 * 128 = 2048. The user data is
  // two signed numbers in zigzag form, style index first: 5 becomes 0x0A and 2 becomes 0x04.
  const std::vector<uint8_t> expected =
      Concat({{0x05, 0x04, 'p', 'i', 'n', 's', 0x00, 0x80, 0x10, 0x00}, GeometryBytes(*object), {0x0A, 0x04}});
  EXPECT_EQ(InMapCoords(*object), expected);

  // "pins" is the second layer on purpose: the name has to be found by its text, and the pointer
  // comparison with index 1 below would fail if the reader simply took the first layer.
  FixtureMapDataBase database(MercatorProjection(), {"road", "pins"});
  std::unique_ptr<MapObject> read = ReadInMapCoords(expected, database);
  ExpectSameObject(*read, *object, "point");
  EXPECT_EQ(read->UserData(), MakeUserData(5, 2));
  EXPECT_EQ(read->LayerName().get(), database.LayerName(1).get()) << "the database's layer name is shared";
  // This compares pointers, so it holds only while MercatorProjection hands out the same instance
  // on each call. The record itself has no projection; the object gets the database's.
  EXPECT_EQ(read->Projection(), MercatorProjection());
}

TEST(MapObjectWireFormTest, MapCoordinateFormRoundTrips) {
  std::vector<std::unique_ptr<MapObject>> objects;
  // The line combines a curve point, negative coordinates, an empty contour between two filled
  // ones and an id of 48 bits. The attribute literal is split before the final "e" because a hex
  // escape takes as many hex digits as follow, so \x9F and "e" would otherwise merge into one
  // escape.
  objects.push_back(MakeObject(MapObjectType::Line, {{{0, 0}, {10, 20, Quad}, {-30, 40}}, {}, {{5, 5}, {6, -6}}},
                               "High Street|ref=A1|name:de=Hauptstra\xC3\x9F"
                               "e",
                               FeatureInfo(FeatureType(4)), "road", 0xFFFFFFFFFFFFull));
  objects.back()->SetUserData(MakeUserData(-7, 3));
  objects.push_back(MakeObject(MapObjectType::Polygon, {{{0, 0}, {100, 0}, {100, 100}}, {{1, 1}, {2, 1}, {2, 2}}},
                               "Wood", FeatureInfo(FeatureType(24047), 12), "land/forest", 2));
  // With -1 both halves of the user data are negative, so the signed encoding has to bring back
  // the sign of each.
  objects.back()->SetUserData(-1);
  objects.push_back(MakeObject(MapObjectType::Point, {}, "", FeatureInfo(), "empty", 0));
  FixtureMapDataBase database(MercatorProjection(), {"road"});

  for (const auto& object : objects) {
    const char* name = "object";
    std::unique_ptr<MapObject> read = ReadInMapCoords(InMapCoords(*object), database);
    ASSERT_TRUE(read);
    ExpectSameObject(*read, *object, name);
    EXPECT_EQ(read->UserData(), object->UserData());
  }
  EXPECT_EQ(database.Layers(), 1u) << "objects of unknown layers do not add layers";
  // A name the database does not know still arrives intact: the object then keeps a layer name of
  // its own, not one shared with the database.
  std::unique_ptr<MapObject> land = ReadInMapCoords(InMapCoords(*objects[1]), database);
  EXPECT_EQ(*land->LayerName(), String("land/forest"));
}

TEST(MapObjectWireFormTest, DegreeForm) {
  const std::shared_ptr<Projection> projection = MercatorProjection();
  // About 13.4 degrees east and 52.5 north, in map units.
  const PointFP berlin = projection->Project(PointFP(13.4, 52.5));
  auto object = MakeObject(MapObjectType::Line,
                           {{{RoundToInt32(berlin.x), RoundToInt32(berlin.y)},
                             {RoundToInt32(berlin.x) + 3200, RoundToInt32(berlin.y) - 6400}}},
                           "Unter den Linden", FeatureInfo(FeatureType(6)), "road", 31);
  object->SetUserData(MakeUserData(5, 2));

  // Without a projection of its own the object takes the caller's.
  MemoryOutputStream stream;
  EXPECT_EQ(object->Write(stream, projection.get()), KErrorNone);
  FixtureMapDataBase database(projection, {"water", "road"});
  // The input stream reads straight from the output stream's buffer, so nothing more may be
  // written to that output while the reader is in use.
  MemoryInputStream in(stream.Bytes().data(), stream.Bytes().size());
  std::unique_ptr<MapObject> read = CBasicMapObject::New(in, database);
  // Reaching the end exactly shows that reader and writer agree on the length of the record. A
  // field that only one of them handled would leave bytes over or run short.
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(read->Id(), 31u);
  EXPECT_EQ(read->LayerName().get(), database.LayerName(1).get());
  EXPECT_EQ(read->FeatureInfo(), object->FeatureInfo());
  EXPECT_EQ(read->StringAttributes(), object->StringAttributes());
  EXPECT_EQ(read->UserData(), -1) << "the degree form carries no user data";
  ASSERT_EQ(read->Contours(), 1u);
  ASSERT_EQ(read->ContourByIndex(0).Points(), 2u);
  for (size_t i = 0; i < 2; i++) {
    const OutlinePoint a = read->ContourByIndex(0).Point(i);
    const OutlinePoint b = object->ContourByIndex(0).Point(i);
    // The coordinates go from map units to fixed-point degrees and back, with rounding on the way,
    // so an exact match cannot be expected. Two map units are allowed for it.
    EXPECT_NEAR(a.x, b.x, 2) << "point " << i;
    EXPECT_NEAR(a.y, b.y, 2) << "point " << i;
  }

  // The geometry is written in degrees times 2 to the 22nd.
  Outline degrees(*object);
  // The conversion changes the outline in place, so it works on a copy and the object stays in map
  // units. With 22 fractional bits 13.4 degrees becomes about 13.4 * 4194304 = 56203673.6, and the
  // tolerance of 1e-6 degrees is roughly four such steps.
  degrees.MapCoordinatesToLatLong(*projection, 22);
  EXPECT_NEAR(degrees.ContourAt(0).PointVector()[0].x / 4194304.0, 13.4, 1e-6);
  const std::vector<uint8_t> geometry = GeometryBytes(degrees);
  // The geometry is the last field of the degree form, as no user data follows it, so it can be
  // compared with the tail of the record. The size check must come first: stepping back from the
  // end by more than the buffer holds is undefined.
  ASSERT_GE(stream.Bytes().size(), geometry.size());
  EXPECT_TRUE(std::equal(geometry.begin(), geometry.end(), stream.Bytes().end() - geometry.size()));

  // The object's own projection wins over the caller's.
  auto projected = MakeObject(MapObjectType::Point, {{{0, 0}}}, "", FeatureInfo(), "p", 1, projection);
  MemoryOutputStream own;
  // A null caller projection is accepted here because the object has one. The Failures test makes
  // the same call on an object without a projection and gets KErrorNoProjection.
  EXPECT_EQ(projected->Write(own, nullptr), KErrorNone);
}

TEST(MapObjectWireFormTest, ArrayObjects) {
  auto array = std::make_unique<CBasicArrayMapObject>(RefCountedString("terrain-height-metres/1"), nullptr, 9,
                                                      MakeUserData(1, 4));
  Bitmap bitmap(BitmapType::KMono8Bit, 3, 2);
  // Each sample encodes its own position as 10 * y + x, so a swapped row and column or a wrong row
  // stride shows up. Column 2 of row 1 must read back as 12.
  for (uint32_t y = 0; y < 2; y++)
    for (uint32_t x = 0; x < 3; x++) bitmap.Row(y)[x] = static_cast<uint8_t>(10 * y + x);
  array->SetBitmap(std::move(bitmap));
  // The transform maps pixels to map units with y flipped. The far corner (3, 2) lands on (1000 +
  // 3 * 32, 2000 - 2 * 32) = (1096, 1936), which is why the rectangle appended below has those
  // bounds.
  array->SetBitmapTransform(AffineTransform(32, 0, 0, -32, 1000, 2000));
  array->SetStringAttributes(VeldspireTest::Attributes("Heights|unit=m"));
  array->AppendContour(VeldspireTest::MakeRectangle(1000, 1936, 1096, 2000));

  MemoryOutputStream degrees;
  // The refusal comes before the first byte is written, so a caller can go on using the stream
  // after this error.
  EXPECT_EQ(array->Write(degrees, MercatorProjection().get()), KErrorUnimplemented);
  EXPECT_TRUE(degrees.Bytes().empty()) << "nothing is written";

  FixtureMapDataBase database(MercatorProjection(), {});
  std::unique_ptr<MapObject> read = ReadInMapCoords(InMapCoords(*array), database);
  ExpectSameObject(*read, *array, "array");
  EXPECT_EQ(read->UserData(), MakeUserData(1, 4));
  ASSERT_NE(read->BitmapTransform(), nullptr);
  EXPECT_EQ(*read->BitmapTransform(), AffineTransform(32, 0, 0, -32, 1000, 2000));
  const BitmapView* readBitmap = read->Bitmap();
  ASSERT_NE(readBitmap, nullptr);
  ASSERT_EQ(readBitmap->Width(), 3u);
  ASSERT_EQ(readBitmap->Height(), 2u);
  EXPECT_EQ(readBitmap->Row(1)[2], 12);

  // An array read without bitmap comes back with an empty one.
  auto empty = std::make_unique<CBasicArrayMapObject>(RefCountedString("t"), nullptr, 1);
  // The reader supplies a bitmap object of zero size and a default transform, not null pointers,
  // so code handling arrays can dereference both.
  std::unique_ptr<MapObject> emptyRead = ReadInMapCoords(InMapCoords(*empty), database);
  EXPECT_EQ(emptyRead->Bitmap()->Width(), 0u);
  EXPECT_EQ(*emptyRead->BitmapTransform(), AffineTransform());
}

TEST(MapObjectWireFormTest, Failures) {
  auto line = MakeObject(MapObjectType::Line, {{{0, 0}, {10, 10}}}, "A|b=c", FeatureInfo(FeatureType(4)), "road", 3);
  MemoryOutputStream unprojected;
  EXPECT_EQ(line->Write(unprojected, nullptr), KErrorNoProjection);

  FixtureMapDataBase withoutProjection(nullptr, {"road"});
  FixtureMapDataBase database(MercatorProjection(), {"road"});
  const std::vector<uint8_t> bytes = InMapCoords(*line);
  // The same bytes are valid for the other database. Reading fails because an object in map
  // coordinates is tied to the database's projection and this database has none.
  EXPECT_EQ(ErrorOf([&] { ReadInMapCoords(bytes, withoutProjection); }), KErrorNoProjection);

  // Object types above 3, and arrays in the degree form, are refused.
  std::vector<uint8_t> badType = bytes;
  badType[6] = 4;  // id, layer length, "road", type
  EXPECT_EQ(ErrorOf([&] { ReadInMapCoords(badType, database); }), KErrorUnimplemented);
  std::vector<uint8_t> arrayInDegrees = bytes;
  // Type 3 is the array type. The map coordinate reader accepts it, so this refusal belongs to the
  // degree reader, and it comes at the type field before the later fields are interpreted.
  arrayInDegrees[6] = 3;
  EXPECT_EQ(ErrorOf([&] {
              MemoryInputStream stream(arrayInDegrees.data(), arrayInDegrees.size());
              CBasicMapObject::New(stream, database);
            }),
            KErrorUnimplemented);

  // A stream cut anywhere inside an object fails with end of data or a
  // corrupt varint, leaving no object.
  for (size_t length = 1; length < bytes.size(); length++) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
    const uint32_t code = ErrorOf([&] { ReadInMapCoords(cut, database); });
    EXPECT_TRUE(code == KErrorEndOfData || code == KErrorCorrupt) << "cut at " << length << ": " << code;
  }

  // Indexes beyond 32 bits are refused.
  MemoryOutputStream big;
  // The last two bytes are the two user data numbers, one byte each for this object. They are
  // replaced by 2 to the 40th and 0, so the record is complete and well formed, and only the range
  // check on the first number can reject it.
  big.Write(bytes.data(), bytes.size() - 2);
  big.WriteInt(int64_t(1) << 40);
  big.WriteInt(0);
  EXPECT_EQ(ErrorOf([&] { ReadInMapCoords(big.Bytes(), database); }), KErrorCorrupt);
}

// Records stand back to back with no count and no separator. Each read must therefore consume
// exactly its own record, or the next id would be taken from the wrong byte and the loop would not
// finish cleanly at the end of the data.
TEST(MapObjectWireFormTest, StreamOfObjectsEndsWithTheData) {
  FixtureMapDataBase database(MercatorProjection(), {"road"});
  MemoryOutputStream stream;
  for (uint64_t id = 1; id <= 3; id++)
    MakeObject(MapObjectType::Line, {{{0, 0}, {int32_t(id), 0}}}, "", FeatureInfo(), "road", id)
        ->WriteInMapCoords(stream);
  MemoryInputStream in(stream.Bytes().data(), stream.Bytes().size());
  std::vector<uint64_t> ids;
  while (!in.AtEnd()) ids.push_back(CBasicMapObject::NewObjectInMapCoords(in, database)->Id());
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3}));
}

}  // namespace
