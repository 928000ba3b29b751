/*
 * Makes the starting inputs of the fuzz targets by encoding small samples with the engine's own
 * writers, the test writers, or literal text and bytes. GeneratedSeeds looks the target up in the
 * table of Makers, and the maker found there appends named byte strings to the caller's list.
 * Where a target reads several forms, its maker puts a selector byte in front, often with Joined.
 * The routing makers go two ways: a town's tables pass through RouteTownSeeds, whole map files
 * through MapFileSeeds. HttpReplySeeds runs other makers and takes their seeds by position, so the
 * order in those makers matters.
 */
#include "fuzz_seeds.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_map.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_view_state.h"
#include "fuzz_image_seeds.h"
#include "fuzz_objects.h"
#include "fuzz_osm_seeds.h"
#include "fuzz_route_towns.h"
#include "fuzz_routing.h"
#include "fuzz_support.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_condition.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_data.h"
#include "mapdata/veldspire_map_metadata.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "mapdata/veldspire_sqlite_map_database.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "navigation/veldspire_navigator.h"
#include "routing/veldspire_route.h"
#include "routing/veldspire_route_info2.h"
#include "routing/veldspire_route_param.h"
#include "routing/veldspire_route_profile.h"
#include "style/veldspire_expression.h"
#include "support/veldspire_dbf_writer.h"
#include "support/veldspire_http_test_server.h"
#include "support/veldspire_map_test_server.h"
#include "support/veldspire_mvt_fixtures.h"
#include "support/veldspire_navigator_fixtures.h"
#include "support/veldspire_route_info2_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_test_town.h"
#include "support/veldspire_user_data_fixtures.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using VeldspireFuzz::SampleRoad;
using VeldspireFuzz::Written;

namespace VeldspireFuzz {

namespace {

using SeedMaker = std::function<void(std::vector<Seed>&)>;

// The bytes of `front` followed by those of `back`.
std::vector<uint8_t> Joined(std::vector<uint8_t> front, const std::vector<uint8_t>& back) {
  // The front is taken by value so that a caller can pass a braced selector byte: Joined({1},
  // record) gives the byte 1 followed by the record.
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// A stream program (see stream.cpp) with the data written by the output
// stream's encoders in the order the program reads them back.
void StreamSeeds(std::vector<Seed>& seeds) {
  // The data is written once and shared by three seeds that differ only in their first byte.
  // Adding or moving a write here needs the matching change in the program below, or the codes
  // after it read bytes meant for another type.
  MemoryOutputStream data;
  data.WriteUint8(7);
  data.WriteUint16(0x1234);
  data.WriteUint32LE(0xDEADBEEF);
  data.WriteDouble(3.25);
  data.WriteUint(uint64_t(300));
  data.WriteInt(-70000);
  data.WriteVdm1String("Straße");
  data.WriteUtf8StringWithLength(std::string("Ölweg"));
  data.WriteNullTerminatedString(String("Nord"));
  data.WriteString(String("line one\r\nline two\n"));
  const std::vector<uint8_t> program = {0, 1, 4, 12, 14, 16, 21, 24, 26, 29, 40, 29, 40, 30, 20, 0, 5, 28, 33, 32};
  for (uint8_t runLength : {0, 2, 6}) {
    // The header is the run length and then the program length, here 20, so the first seed starts
    // with the bytes 0 and 20. One byte holds the length, which limits a program to 255 codes.
    std::vector<uint8_t> bytes = {runLength, static_cast<uint8_t>(program.size())};
    bytes.insert(bytes.end(), program.begin(), program.end());
    bytes.insert(bytes.end(), data.Bytes().begin(), data.Bytes().end());
    seeds.push_back({"run" + std::to_string(runLength), std::move(bytes)});
  }
}

// A square with a hole, a line with a quadratic and a cubic curve, and a
// single point.
Outline SamplePath() {
  // The order of the contours matters to callers: PathBinarySeeds writes the contour at index 2 on
  // its own and expects the curve there. The other users take the whole outline as a clip region,
  // as XML, or as the shape of a stored object.
  Outline path;
  Contour& square = path.AppendContour();
  for (auto [x, y] : {std::pair{0, 0}, {3200, 0}, {3200, 3200}, {0, 3200}})
    square.AppendPoint(x, y, PointType::OnCurve);
  square.SetClosed(true);
  Contour& hole = path.AppendContour();
  // These points run the opposite way round from the square's, so the hole stays a hole under a
  // non-zero winding rule as well as under an even-odd one.
  for (auto [x, y] : {std::pair{800, 800}, {800, 1600}, {1600, 1600}}) hole.AppendPoint(x, y, PointType::OnCurve);
  hole.SetClosed(true);
  Contour& curve = path.AppendContour();
  curve.AppendPoint(-100, -100, PointType::OnCurve);
  // One quadratic control point sits between two on-curve points, and two cubic ones between the
  // next pair. A curve needs that many control points, so removing one point would leave a
  // malformed contour.
  curve.AppendPoint(0, -400, PointType::Quadratic);
  curve.AppendPoint(200, -100, PointType::OnCurve);
  curve.AppendPoint(300, 100, PointType::Cubic);
  curve.AppendPoint(500, 100, PointType::Cubic);
  curve.AppendPoint(600, -100, PointType::OnCurve);
  // The coordinates lie near the ends of the 32-bit range (2147483647), so the outline's extent is
  // huge although its other points stay within a few thousand units.
  path.AppendContour().AppendPoint(-2000000000, 2000000000, PointType::OnCurve);
  return path;
}

// Each input is a length byte, the key, and then the container made with that key. Two container
// forms and three plain lengths (0, 33 and 70000) give six seeds, named from "short0" to
// "long70000".
void EncryptedFileSeeds(std::vector<Seed>& seeds) {
  const std::string key = "veldspire-key";
  const std::vector<uint8_t> plain = VeldspireTest::PatternBytes(70000, 5);
  for (bool longForm : {false, true}) {
    for (size_t length : {size_t(0), size_t(33), plain.size()}) {
      // The key length is stored less 8, so the 13 characters here give 5. A key shorter than 8
      // would wrap round to a large byte and no longer match the characters that follow.
      std::vector<uint8_t> bytes = {static_cast<uint8_t>(key.size() - 8)};
      bytes.insert(bytes.end(), key.begin(), key.end());
      const std::vector<uint8_t> container = VeldspireTest::MakeEncryptedContainer(
          std::vector<uint8_t>(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(length)), key, longForm);
      bytes.insert(bytes.end(), container.begin(), container.end());
      seeds.push_back({(longForm ? "long" : "short") + std::to_string(length), std::move(bytes)});
    }
  }
}

void PathBinarySeeds(std::vector<Seed>& seeds) {
  const Outline path = SamplePath();
  seeds.push_back({"path", Joined({0}, Written(path))});
  // Selector 1 stands for a single contour, 0 for a whole outline. The contour at index 2 is the
  // curve, so this short record still holds on-curve, quadratic and cubic points.
  seeds.push_back({"contour", Joined({1}, Written(path.ContourAt(2)))});
}

void PathXmlSeeds(std::vector<Seed>& seeds) {
  MemoryOutputStream stream;
  SamplePath().WriteAsXml(stream);
  seeds.push_back({"path", stream.TakeBytes()});
}

// The first seed holds two records one after the other, the second only one. Scaling by 2 and -3
// mirrors as well as stretches, which gives the turned transform a negative determinant.
void TransformSeeds(std::vector<Seed>& seeds) {
  AffineTransform turned;
  turned.Rotate(0.3);
  turned.Scale(2, -3);
  seeds.push_back({"two", Joined(Written(turned), Written(AffineTransform(1, 0, 0, 1, 1e6, -5)))});
  // The determinant is 1 * 4 - 2 * 2 = 0, so this transform has no inverse.
  seeds.push_back({"singular", Written(AffineTransform(1, 2, 2, 4, 0, 0))});
}

void ProjectionRecordSeeds(std::vector<Seed>& seeds) {
  // Points to convert after each record: degrees and map units.
  MemoryOutputStream points;
  // The six numbers make three pairs. The second lies near the antimeridian and close to latitude
  // 85.05, where the Web Mercator square ends.
  for (double v : {7.5, 51.25, -179.9, -85.0, 1.5e7, 3e6}) points.WriteDouble(v);
  for (const char* definition :
       {KWebMercatorDefinition, KPlateCarreeDefinition, "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs"}) {
    // The number in the name is the size of the list so far, which gives definition0 to
    // definition2 only because GeneratedSeeds hands over an empty list.
    seeds.push_back({std::string("definition") + std::to_string(seeds.size()),
                     Joined(Written(Projection(String(definition))), points.Bytes())});
  }
  // These records are built by hand instead of from a definition: the type, eight zero words, and
  // then a tail that depends on the type. Type 5 gets three bytes, types 6 and 7 one more word,
  // and types 4 and 8 nothing.
  for (uint32_t type : {4u, 5u, 6u, 7u, 8u}) {
    MemoryOutputStream record;
    record.WriteUint32(type);
    for (int i = 0; i < 8; i++) record.WriteUint32(0);
    if (type == 5) {
      for (uint8_t b : {32, 1, 0}) record.WriteUint8(b);
    } else if (type == 6 || type == 7) {
      record.WriteUint32(75000000);
    }
    // The points follow the tail directly, so a record with a missing or extra tail byte would
    // shift all six doubles.
    seeds.push_back({"type" + std::to_string(type), Joined(record.TakeBytes(), points.Bytes())});
  }
}

// The same road is written in two encodings, and the leading byte tells the target which one
// follows: 0 for Write, 1 for WriteInMapCoords.
void MapObjectSeeds(std::vector<Seed>& seeds) {
  const CBasicMapObject& road = SampleRoad();
  MemoryOutputStream inDegrees;
  road.Write(inDegrees, nullptr);
  seeds.push_back({"degrees", Joined({0}, inDegrees.Bytes())});
  MemoryOutputStream inMapUnits;
  road.WriteInMapCoords(inMapUnits);
  seeds.push_back({"map_units", Joined({1}, inMapUnits.Bytes())});
}

// Packed replies of the online map server: two objects, and the metadata
// of a test map.
void MapServerReplySeeds(std::vector<Seed>& seeds) {
  // HttpReplySeeds takes these two seeds by position, objects first and metadata second, and drops
  // the one selector byte in front. Reordering them or lengthening that prefix would break its
  // replies.
  MemoryOutputStream objects;
  // The road is written twice into one stream before packing, so a reader has to go on after the
  // first object and stop at the end of the second.
  SampleRoad().WriteInMapCoords(objects);
  SampleRoad().WriteInMapCoords(objects);
  const std::string packed =
      VeldspireTest::MapTestServer::Pack(std::string(objects.Bytes().begin(), objects.Bytes().end()));
  seeds.push_back({"objects", Joined({0}, std::vector<uint8_t>(packed.begin(), packed.end()))});
  MapMetaData metadata;
  metadata.dataSetName = "Test map";
  metadata.projectionParameters = "+proj=merc +datum=WGS84";
  metadata.layerNames = {"road", "building"};
  metadata.extentMax = Point(320000, 320000);
  metadata.routeTableType = 13;
  const std::vector<uint8_t> record = Written(metadata);
  const std::string packedRecord = VeldspireTest::MapTestServer::Pack(std::string(record.begin(), record.end()));
  seeds.push_back({"metadata", Joined({1}, std::vector<uint8_t>(packedRecord.begin(), packedRecord.end()))});
}

// The number beside each text is its level in the tree. Levels 0, 1, 2, 1, 1, 0 make "@type == 2"
// a root with three children, the first of which has a child of its own, and the last entry a
// second root.
MapDataCondition SampleCondition() {
  std::vector<MapObjectTest> tests;
  const std::pair<const char*, int> texts[] = {{"@type == 2", 0},
                                               {"@feature_type in {3, 4, 24047}", 1},
                                               {"$ref neq '' and @area > 1000 and @length < 1e6", 2},
                                               {"@sub_type in [1, 2.5] or name eqf 'Hauptstrasse'", 1},
                                               {"@id in {1, 4}", 1},
                                               {"", 0}};
  for (const auto& [text, level] : texts) {
    try {
      // The index is the number of tests kept so far. An expression that does not compile is
      // reported and left out, and the ones after it still count up without a gap.
      tests.emplace_back(String(text), static_cast<int32_t>(tests.size()), level);
    } catch (const Result& result) {
      std::fprintf(stderr, "fuzz seeds: condition '%s' does not compile (%u)\n", text, result.Code());
    }
  }
  return MapDataCondition(std::move(tests));
}

void ConditionSeeds(std::vector<Seed>& seeds) { seeds.push_back({"tree", Written(SampleCondition())}); }

// The selector byte is 0 for a list of requests, 1 for a single request and 2 for a grid. The list
// holds one request with all its fields set and one with only a layer and a clip, so both an
// outline and a rectangle are written as clip regions.
void LayerRequestSeeds(std::vector<Seed>& seeds) {
  LayerDataParam request;
  request.layer = String("road/");
  request.clipRegion = ClipRegion(SamplePath());
  request.clipOperation = TMapDataClipOperation(2);
  request.scaleDenominator = 25000;
  request.purpose = MapObjectPurpose(1);
  request.condition = std::make_shared<MapDataCondition>(SampleCondition());
  MultiLayerDataParam requests;
  // The request is copied into the list here and written again on its own below, so a field set
  // after this line would show up only in the single seed.
  requests.items.push_back(request);
  LayerDataParam plain;
  plain.layer = String("building");
  plain.clipRegion = ClipRegion(Rect(0, 0, 1000, 2000));
  requests.items.push_back(plain);
  seeds.push_back({"several", Joined({0}, Written(requests))});
  seeds.push_back({"one", Joined({1}, Written(request))});
  OLD::TMapGrid grid;
  grid.value = 17;
  grid.flag1 = true;
  seeds.push_back({"grid", Joined({2}, Written(grid))});
}

void FindTextParamSeeds(std::vector<Seed>& seeds) {
  seeds.push_back({"default", Written(FindTextParam())});
  FindTextParam param;
  // The literal is cut after \x9F because a hexadecimal escape takes in every hex digit that
  // follows: joined up, the "e" would become part of the escape. The two bytes C3 9F are the UTF-8
  // form of the sharp s.
  param.text = String(
      "Hauptstra\xC3\x9F"
      "e 12");
  param.layers = {String("road/"), String("place"), String("poi*")};
  param.attributes = {String(), String("name:de"), String("ref")};
  param.clip = ClipRegion(Rect(-3200, 0, 64000, 12800));
  param.method = StringMatchMethod::Fuzzy;
  seeds.push_back({"rectangle", Written(param)});
  // Only the clip and the method change from here on; the text, layers and attributes of the
  // rectangle seed carry over into the outline seed.
  param.clip = ClipRegion(SamplePath());
  param.method = StringMatchMethod(StringMatchMethodFlag::Prefix, StringMatchMethodFlag::FoldCase);
  seeds.push_back({"outline", Written(param)});
}

void FindStreetsParamSeeds(std::vector<Seed>& seeds) {
  seeds.push_back({"default", Written(FindStreetsParam())});
  // One object is changed step by step and written after each stage, so every seed keeps what the
  // stage before it set. The city is emptied for the rectangle and stays empty for the outline,
  // while the street and post code appear in all three.
  FindStreetsParam param;
  param.street = String("High Street");
  param.city = String("Upton");
  param.postCode = String("UP1 1AA");
  param.building = String("5");
  param.method = StringMatchMethod::Loose;
  seeds.push_back({"village", Written(param)});
  param.clip = ClipRegion(Rect(-3200, 0, 64000, 12800));
  param.method = StringMatchMethod::Fuzzy;
  param.city = String();
  seeds.push_back({"rectangle", Written(param)});
  param.clip = ClipRegion(SamplePath());
  param.building = String("Town Hall");
  seeds.push_back({"outline", Written(param)});
}

// Each text is compiled and the resulting expression written in its binary form. A text that does
// not compile is skipped without a message, and because the index grows only on success the names
// still run on from expression0.
void RpnSeeds(std::vector<Seed>& seeds) {
  ExpressionEvaluator evaluator(nullptr);
  int index = 0;
  for (const char* text : {"1 + 2 * 3 - (4 / 5) % 6", "$ref neq '' and 'A' + $ref", "Type in {0, 5} and !(x << 2 | 5)",
                           "@size > 12 and name = 'Oak' or -16 >> 2", "'Caf\xC3\xA9' eqa 'cafe' xor 12 bitand 10",
                           "@feature_type eq 'railway' .. 'x'"}) {
    RpnExpression expression;
    try {
      evaluator.Compile(String(text), expression);
    } catch (const Result&) {
      continue;
    }
    seeds.push_back({"expression" + std::to_string(index++), Written(expression)});
  }
}

void BitmapSeeds(std::vector<Seed>& seeds) {
  for (uint32_t type : {BitmapType::KMono1Bit, BitmapType::KMono8Bit, BitmapType::KMono16Bit, BitmapType::KColor16Bit,
                        BitmapType::KColor24Bit, BitmapType::KColor32Bit, BitmapType::KPalette8Bit}) {
    std::shared_ptr<Palette> palette;
    // Only the 8-bit palette type gets a palette; the other types pass a null pointer to the
    // bitmap.
    if (type == BitmapType::KPalette8Bit) palette = std::make_shared<Palette>(Palette{0, 0xFF0000FF, 0x8000FF00});
    Bitmap bitmap(BitmapType(type), 5, 3, 0, palette);
    // Since 37 leaves 1 when divided by 3, the bytes run 0, 1, 2, 0, 1, 2 and so on. Each is thus
    // a valid index into the three-colour palette; a palette with fewer entries would need a
    // smaller divisor.
    for (size_t i = 0; i < bitmap.ByteCount(); i++) bitmap.Data()[i] = static_cast<uint8_t>(i * 37 % 3);
    MemoryOutputStream stream;
    bitmap.Write(stream);
    seeds.push_back({"type" + std::to_string(type), stream.TakeBytes()});
  }
}

// A VDM1 file with objects of every kind (points, lines with deltas and
// several contours, polygons, arrays in each storage form, string-table
// references) in a tree of several levels, and a route table.
void Vdm1ObjectSeeds(std::vector<Seed>& seeds) {
  using namespace VeldspireTest;
  const Rect extent(0, 0, 64000, 64000);
  std::vector<Vdm1Object> objects;
  for (int i = 0; i < 24; i++) {
    // The multipliers scatter the objects without random numbers, so every run gives the same
    // file: object 1 lands at 8919, 45729. A corner is at most 60999 and a size at most 970, which
    // together stay inside the 64000 extent.
    const int32_t x = 1000 + (i * 7919) % 60000;
    const int32_t y = 1000 + (i * 104729) % 60000;
    const int32_t size = 50 + i * 40;
    // Every fifth object from the fourth on is a raster; the others take
    // the four shapes in turn.
    Vdm1Object o = Vdm1ShapedObject(i % 5 == 4 ? 3 : i % 5, x, y, size);
    if (i % 5 == 3) {
      o = Vdm1Object();
      o.type = 3;
      // The bounds allow 32 map units for each of the 3 by 2 cells, and the array below holds
      // exactly six one-byte values to fill them. Width, height and values have to change
      // together.
      o.bounds = Rect(x, y, x + 32 * 3, y + 32 * 2);
      // The rasters are objects 3, 8, 13, 18 and 23, so i / 5 runs from 0 to 4 and the kinds come
      // out as 0, 1, 2, 3, 0. Each kind occurs at least once.
      o.array.kind = uint32_t(i / 5 % 4);
      o.array.bytesPerValue = 1;
      o.array.width = 3;
      o.array.height = 2;
      o.array.values = {1, 2, 3, 4, 5, 6};
    }
    o.countWidth = i % 3 == 0 ? 2 : 1;
    o.integerAttribute = uint32_t(0x143 + i);
    o.attributes = Vdm1Attributes("Object " + std::to_string(i), {"ref", "B" + std::to_string(i)});
    // The references are positions in the writer's string table, which is given exactly two
    // entries below. A shorter table would leave them pointing past its end.
    if (i % 4 == 1) o.stringReferences = {0, 1};
    objects.push_back(std::move(o));
  }
  std::vector<Vdm1Item> items;
  // The item number is the object's place in `objects`. The text index further down uses the same
  // number, so the two must agree for an indexed text to lead to its object.
  for (size_t i = 0; i < objects.size(); i++) items.push_back(Vdm1MakeItem(int32_t(i), objects[i]));
  // The flag switches several choices at once: the position width, the layer name, the shape of
  // the tree, the kind of route table and the form of the text index. Two passes cover both values
  // of each, though not every combination.
  for (bool split : {false, true}) {
    Vdm1Writer writer;
    writer.positionWidth = split ? 5 : 4;
    writer.global->extent = extent;
    writer.strings = std::vector<std::string>{"highway=primary", "name:de=Weg"};
    writer.palettes = std::vector<std::vector<uint32_t>>{{0xFF000000, 0xFF00FF00, 0xFFFFFFFF}};
    Vdm1Layer layer;
    layer.name = split ? "road" : "land";
    layer.data = Vdm1BuildTree(items, extent, 4, split, split ? 3 : 2);
    writer.layers.push_back(std::move(layer));
    Vdm1Object road;
    road.contours = {{{100, 100}, {900, 400}}};
    road.attributes = Vdm1Attributes("A1");
    road.integerAttribute = 0x143;
    // The route table carries its own copy of one road as a leaf, separate from the layer's
    // objects, so the table can be read without the layer tree.
    Vdm1RouteSubTable route;
    route.linkKind = 2;
    route.profile = Vdm1ProfileXml("fast");
    route.objects = Vdm1TreeNode::Leaf(1, Vdm1ObjectRecord(road));
    // The table's kind and the last argument both follow `split`; they have to match, or the
    // contents would be laid out for the other kind.
    writer.extraTables.push_back(
        {uint16_t(split ? KRouteTableCHTiled : KRouteTableCH), Vdm1RouteTableCH({route}, writer.Width(), split)});
    seeds.push_back({split ? "objects_banded" : "objects_halved", writer.Write().bytes});

    // The same map with a text index over the labels and the "ref"
    // attributes, with and without node values.
    Vdm1TextIndex index;
    // The names must be set before the loop, which passes them on to choose the attributes whose
    // texts are collected.
    index.attributeNames = {"name:de", "ref"};
    index.values = split;
    for (size_t i = 0; i < objects.size(); i++)
      for (Vdm1IndexedText& text : Vdm1IndexTexts(0, int32_t(i), *objects[i].attributes, index.attributeNames))
        index.texts.push_back(std::move(text));
    // The first file of this pass was written before this line, so it has no text index. The
    // second is the same writer with the index added.
    writer.textIndex = std::move(index);
    seeds.push_back({split ? "indexed_banded" : "indexed_halved", writer.Write().bytes});
  }
}

// A town with a text index and a street index, in a file of 8.3 and of
// 8.1 (street keys lower-cased).
void Vdm1StreetSeeds(std::vector<Seed>& seeds) {
  for (uint16_t minor : {3, 1}) {
    // One town per side keeps the file down to a single town, and only the minor version differs
    // between the two seeds, streets_8_3 and streets_8_1.
    VeldspireTest::TestTownParam param;
    param.townsPerSide = 1;
    param.minorVersion = minor;
    const VeldspireTest::TestTown town(param);
    seeds.push_back({"streets_8_" + std::to_string(minor), town.IndexedFile().bytes});
  }
}

// VDM1 files of the oldest and newest versions, with both position widths,
// strings, palettes, low-resolution levels and each kind of projection.
void Vdm1Seeds(std::vector<Seed>& seeds) {
  using VeldspireTest::Vdm1Writer;
  // Ten seeds come out of this maker: a plain file, a full one, two of version 4, four from
  // Vdm1ObjectSeeds and two from Vdm1StreetSeeds.
  Vdm1Writer plain = VeldspireTest::SimpleVdm1Writer({"road", "water"});
  seeds.push_back({"plain", plain.Write().bytes});

  Vdm1Writer full = VeldspireTest::SimpleVdm1Writer({"road/major", "building", "route/ways"}, 3, 12);
  full.positionWidth = 5;
  full.flags = 1;
  // The second string is cut for the same reason as in FindTextParamSeeds, since an "e" follows
  // the escape. The third is empty, so the table also holds an entry without characters.
  full.strings = std::vector<std::string>{"Main Street",
                                          "Hauptstra\xC3\x9F"
                                          "e",
                                          ""};
  full.palettes = std::vector<std::vector<uint32_t>>{{0xFF000000, 0xFFFFFFFF}, {0x80FF0000}};
  full.lowResolutionTable = true;
  VeldspireTest::Vdm1Level level;
  level.scaleThreshold = 50000;
  // The level gets as many layers as the file has, three. Only the first is given data, and the
  // others keep their defaults.
  level.layers.resize(3);
  level.layers[0].data = VeldspireTest::Vdm1TreeNode::Leaf(1, std::vector<uint8_t>(8, 3));
  full.levels.push_back(level);
  VeldspireTest::Vdm1TreeNode root = VeldspireTest::Vdm1TreeNode::Leaf(1, std::vector<uint8_t>(6, 9));
  // The root has one child under 100 and a null one under 200, so the writer meets both a link
  // that leads to a node and one that leads nowhere.
  root.children = {{100, std::make_shared<VeldspireTest::Vdm1TreeNode>(
                             VeldspireTest::Vdm1TreeNode::Leaf(2, std::vector<uint8_t>(10, 4)))},
                   {200, nullptr}};
  full.layers[1].data = root;
  // This projection is given as a text definition, whereas the version 4 files below set only a
  // type number.
  full.projection->type = 10;
  full.projection->text = "+proj=merc +a=6378137 +b=6378137 +no_defs";
  seeds.push_back({"full", full.Write().bytes});

  // Both files are version 4.1 with the directory reversed and differ only in the projection type,
  // which the seed name carries.
  for (uint32_t type : {5u, 7u}) {
    Vdm1Writer old = VeldspireTest::SimpleVdm1Writer({"land"});
    old.majorVersion = 4;
    old.minorVersion = 1;
    old.projection->type = type;
    old.reverseDirectory = true;
    seeds.push_back({"version4_projection" + std::to_string(type), old.Write().bytes});
  }
  Vdm1ObjectSeeds(seeds);
  Vdm1StreetSeeds(seeds);
}

// SQLite map databases written by the engine: an empty one and one with a
// point, a line and a polygon with attributes in two layers.
void SqliteSeeds(std::vector<Seed>& seeds) {
  for (bool withObjects : {false, true}) {
    VeldspireTest::TempPath path;
    {
      // The inner block ends the database's life before the file is read below. Read earlier, the
      // file could lack what an open connection had not yet written out.
      CWritableDataBaseParam param;
      param.projection = std::make_shared<Projection>(String(KWebMercatorDefinition));
      param.dataSetName = String("Walks");
      param.copyright = String("(c) walkers");
      param.fileName = String(path.Path().c_str());
      CSqliteDataBase database(nullptr, &param);
      if (withObjects) {
        const Outline line = SamplePath();
        Outline point;
        point.AppendContour().AppendPoint(100, 200, PointType::OnCurve);
        // The label and its attributes are one buffer parted by zero bytes. Its length is passed
        // as sizeof less 1, which is 27 and drops only the closing zero; a length found by looking
        // for the first zero would end after "Mill Lane".
        static const char labelled[] = "Mill Lane\0ref=B12\0access=no";
        FeatureInfo info;
        info.SetField(FeatureInfo::Field::RawValue, 0x80000001);
        uint64_t id = 0;
        database.InsertMapObject(MapObjectType::Point, String("poi"), point, String("Well"), FeatureInfo(), id, false);
        // The id goes back to 0 before each further insert, so that nothing an earlier call left
        // in it is handed to the next one.
        id = 0;
        database.InsertMapObject(MapObjectType::Line, String("road/minor"), line, String(labelled, sizeof labelled - 1),
                                 info, id, false);
        id = 0;
        // The polygon reuses the line's outline, so it too has the curve and the lone far-off
        // point, and it goes into the layer of the point.
        database.InsertMapObject(MapObjectType::Polygon, String("poi"), line, String(), info, id, false);
      }
    }
    const std::string bytes = VeldspireTest::ReadFileBytes(path.Path());
    seeds.push_back({withObjects ? "objects" : "empty", std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
}

// Sheets of the usual shape: defaults, a macro, conditional blocks, scale
// ranges, conditions and variables as entities, with the variables they use.
void StyleSeeds(std::vector<Seed>& seeds) {
  // The sheet uses roadFill and buildingScale as entities and tests mode. It also tests night,
  // which is not defined here, so one of its conditional blocks has no variable behind it.
  const std::string variables = "roadFill=white\nbuildingScale=50000\nmode=bright";
  const std::string sheet =
      "<VeldspireStyleSheet background=\"#f0ece0\" border=\"grey\">"
      "<defs><macro id=\"road\"><layer name=\"road/~kind~\" road=\"yes\"><line width=\"~width~\" "
      "fill=\"~fill~\" border=\"#707070\" borderWidth=\"1\"/>"
      "<condition exp=\"@feature_type == 3\"><line width=\"8m\"/></condition>"
      "<condition exp=\"highway in {'primary', 'secondary'}\"><line fill=\"orange\"/>"
      "<condition exp=\"oneway == 'yes'\"><highlight width=\"1\" distance=\"3\" fill=\"black\"/></condition>"
      "</condition></layer></macro><string id=\"title\">Walks</string></defs>"
      "<macro ref=\"road\" kind=\"primary\" width=\"4\" fill=\"&roadFill;\"/>"
      "<macro ref=\"road\" kind=\"track\" width=\"1pt\" fill=\"brown\"/>"
      "<if test=\"mode == 'bright'\"><layer name=\"water\"><line fill=\"blue\" opacity=\"0.5\"/></layer></if>"
      "<if test=\"night\"><layer name=\"lamp\"/></if>"
      "<layer name=\"building\"><scale max=\"&buildingScale;\"><line width=\"1\"/></scale>"
      "<scale min=\"1000\" max=\"20000\"><line width=\"2\" fill=\"none\"/></scale>"
      "<condition exp=\"@size > 10m\"><line width=\"2\"/></condition></layer>"
      "</VeldspireStyleSheet>";
  for (uint8_t flags : {0, 1, 6}) {
    // The input is a flags byte, a second byte of 5 plus the flags (5, 6 and 11), the variables, a
    // zero byte and the sheet. The zero marks where the variables end, so the variables cannot
    // contain one themselves.
    std::vector<uint8_t> bytes = {flags, uint8_t(5 + flags)};
    bytes.insert(bytes.end(), variables.begin(), variables.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), sheet.begin(), sheet.end());
    seeds.push_back({"sheet" + std::to_string(flags), std::move(bytes)});
  }
}

// Small tables: keyed records with a deleted one and blank fields, read as
// they are and with a key and code page chosen; descriptors ended by 0x0A;
// a record count claimed far beyond the file.
void DbfSeeds(std::vector<Seed>& seeds) {
  // Id 7 occurs three times, once in the record marked deleted with an asterisk, so a lookup by id
  // meets duplicates. The second record leaves out its date and has two bytes outside ASCII, which
  // read differently under different code pages.
  VeldspireTest::TDbfBuilder table;
  table.Field("id", 3, 'N').Field("NAME", 10).Field("DATE", 8, 'D');
  table.Record({"  7", "Mill Lane", "20240101"})
      .Record({"  3", " \xC4\xE0  "})
      .Record({"  7", "gone"}, '*')
      .Record({"  7", "", "19991231"});
  const std::vector<uint8_t> bytes = table.Bytes();
  seeds.push_back({"plain", bytes});
  // The closing zero is added as a character because a std::string made from a literal stops at
  // the first zero. It ends the key's name, and the table follows straight after it.
  const std::string parameters = std::string("\xFF\x01NAME") + '\0';
  seeds.push_back({"keyed", Joined(std::vector<uint8_t>(parameters.begin(), parameters.end()), bytes)});

  std::vector<uint8_t> endedBy0A = bytes;
  // The table header takes 32 bytes and each of the three field descriptors another 32, so byte
  // 128 is the one that ends the descriptors, normally 0x0D. The factor 3 has to follow the number
  // of fields added above.
  endedBy0A[32 + 3 * 32] = 0x0A;
  seeds.push_back({"ended_by_0a", endedBy0A});
  std::vector<uint8_t> claimsMore = bytes;
  // Only the count in the header changes: it now claims 8323072 records while the file still holds
  // four, so a reader must go by the file's size and not by the count.
  VeldspireTest::PutUint32LE(claimsMore, VeldspireTest::TDbfBuilder::KRecordCountOffset, 8323072);
  seeds.push_back({"claims_more", claimsMore});
}

// A lorry: a motor vehicle with limits, overrides on two route types and
// a name that needs escaping.
RouteProfile SampleProfile() {
  // Three makers share this profile: it is written alone as XML, as part of a route, and inside a
  // route request. A change here therefore alters seeds of three targets.
  RouteProfile profile(RouteProfileType::Car);
  profile.Name = "Lorry 'O&K' <7.5 t>";
  profile.VehicleType.Weight = 7.5;
  profile.VehicleType.Hazmat = true;
  profile.RestrictionOverride[12] = 0x04000000 | 0x20000000;
  profile.RestrictionOverride[40] = 0x08000000;
  profile.Speed[40] = 12.5;
  profile.GradientBonus[3] = -2;
  profile.TollPenalty = 0.25;
  profile.Shortest = true;
  return profile;
}

std::vector<uint8_t> ProfileXml(const RouteProfile& profile) {
  MemoryOutputStream stream;
  profile.WriteAsXml(stream);
  return stream.TakeBytes();
}

// The built-in profiles and a custom one.
void RouteProfileSeeds(std::vector<Seed>& seeds) {
  // The names stand in the order of the profile type's values 0 to 4, because the loop casts its
  // counter to the type. A name out of place would label the wrong profile.
  const char* names[] = {"car", "walk", "cycle", "hike", "ski"};
  for (int type = 0; type < 5; type++)
    seeds.push_back({names[type], ProfileXml(RouteProfile(static_cast<RouteProfileType>(type)))});
  seeds.push_back({"lorry", ProfileXml(SampleProfile())});
}

// A route of three segments in two sections, with turns of each kind.
void RouteXmlSeeds(std::vector<Seed>& seeds) {
  Route route(SampleProfile(), std::make_shared<Projection>(String(KWebMercatorDefinition)));
  const std::vector<Point> points = {
      {-473001, 214862715}, {-455123, 214872001}, {-432109, 214899999}, {-431000, 214912000}, {-420000, 214930000}};
  Turn roundabout;
  roundabout.Type = TurnType::BearRight;
  roundabout.Continue = false;
  roundabout.Roundabout = RoundaboutState::Exit;
  roundabout.TurnAngle = 31.5;
  roundabout.ExitNumber = 2;
  Turn ahead;
  ahead.Type = TurnType::Ahead;
  ahead.TurnAngle = -2;
  const Turn turns[] = {Turn(), roundabout, ahead};
  const char* names[] = {"Mill Lane", "O'Brien & Sons <Quay>", ""};
  for (size_t i = 0; i < 3; i++) {
    // The feature types come out as 10, 6 and 10, so the middle segment differs from its
    // neighbours.
    FeatureInfo info{FeatureType(10 - 4 * (i % 2))};
    // The segments are views into `points`: the first takes points 0 and 1, the second 1 and 2,
    // the third 2 to 4, so each starts where the one before ended. The section, i / 2, is 0, 0 and
    // 1.
    route.Segments.push_back(std::make_shared<RouteSegment>(
        info, String(names[i]), String(i == 1 ? "B&1" : ""), String(), 100.0 * double(i + 1), 12.5, 2.0,
        ContourView(points.data() + i, i == 2 ? 3 : 2, false), int(i / 2), turns[i], String()));
    // The totals follow from the segments: 100, 200 and 300 add up to 600. Each adds 14.5 to the
    // time, the sum of the 12.5 and 2.0 passed to it.
    route.Distance += 100.0 * double(i + 1);
    route.Time += 14.5;
  }
  // The path takes the five points once each, while the ends shared by neighbouring segments
  // appear twice among the segments.
  for (const Point& p : points) route.Path.AppendPoint(OutlinePoint(p));
  MemoryOutputStream stream;
  route.WriteAsXml(stream);
  seeds.push_back({"route", stream.TakeBytes()});
}

// A new request, and a best-order request through three points.
void RouteParamSeeds(std::vector<Seed>& seeds) {
  // The first seed is written before any field is set, so it shows the defaults; the second
  // changes the same object.
  RouteParam param;
  seeds.push_back({"new", Written(param)});
  param.ProfileIndex = 3;
  param.Profile = SampleProfile();
  RoutePointInternal start;
  start.Point = Point(1000, -2000);
  start.Heading = 90;
  start.HeadingVector = Point(1024, 0);
  RoutePointInternal via;
  via.Point = Point(5000, 7000);
  via.LocationMatch.MaxRoadDistance = 250;
  RoutePointInternal end;
  end.Point = Point(-3, 4);
  end.LocationMatch = LocationMatchParam{10, 30, 500};
  // The points are copied in here, after each has been given a different optional part: a heading
  // for the start, one matching limit for the middle, and a full set of matching values for the
  // end.
  param.RoutePoints = {start, via, end};
  param.Iterations = 20;
  param.BestOrder = true;
  param.EndFixed = false;
  seeds.push_back({"best_order", Written(param)});
}

// A tile of roads, parks and labels: a line, a polygon with a hole, a
// multi-point, and values of every kind.
void MvtTileSeeds(std::vector<Seed>& seeds) {
  using VeldspireTest::MvtCommand;
  using VeldspireTest::MvtFeature;
  // Coordinates are zigzag-coded steps from the last point, so 20 is +10 and 99 is -50. The first
  // ring is the square from 10,10 to 60,60. Closing a ring does not move the cursor, so the second
  // starts from 10,60: 40 and 61 are +20 and -31, giving 30,29. It runs the other way round inside
  // the square, which makes it a hole.
  const std::vector<uint32_t> ring = {
      MvtCommand(1, 1), 20, 20, MvtCommand(2, 3), 100, 0,  0,  100, 99, 0,  MvtCommand(7, 1),
      MvtCommand(1, 1), 40, 61, MvtCommand(2, 3), 0,   20, 20, 0,   0,  19, MvtCommand(7, 1)};
  // Each entry is an id, a geometry type (2 line, 3 polygon, 1 point), the attributes and the
  // commands. In the line, 18 is a line-to with two steps, leading from 0,0 to 200,15 and
  // 210,2015; in the last feature, 17 is a move-to with two points, 25,17 and 30,22.
  const std::vector<MvtFeature> roads = {
      {7, 2, {{"class", "primary"}, {"oneway", "true"}, {"name-en", "Mill Lane"}}, {9, 0, 0, 18, 400, 30, 20, 4000}},
      {8, 3, {{"class", "park"}}, ring},
      {9, 1, {{"name", "Ölmühle"}, {"maki", "cafe"}}, {17, 50, 34, 10, 10}}};
  // The values are a float of 0.1, a double of 3, a 64-bit integer with all bits set (-1), a
  // zigzag-coded 3 (-2) and a true boolean. MvtFeature above is given only strings, so these are
  // written by hand.
  VeldspireTest::ProtoWriter values;
  values.Message(4, VeldspireTest::ProtoWriter().Fixed32(2, 0x3DCCCCCD))
      .Message(4, VeldspireTest::ProtoWriter().Fixed64(3, 0x4008000000000000))
      .Message(4, VeldspireTest::ProtoWriter().Varint(4, ~0ull))
      .Message(4, VeldspireTest::ProtoWriter().Varint(6, 3))
      .Message(4, VeldspireTest::ProtoWriter().Varint(7, 1));
  // The second layer has a name and values but no features. Its values are appended raw because
  // they already carry their field tags; wrapping them again would nest them one level too deep.
  const std::string tile = VeldspireTest::MvtTile(
      {VeldspireTest::MvtLayer("road", roads), VeldspireTest::ProtoWriter().Bytes(1, "values").Raw(values.Data())});
  seeds.push_back({"roads", std::vector<uint8_t>(tile.begin(), tile.end())});
}

std::vector<uint8_t> TextBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A perspective view with every field away from its default.
ViewState SampleViewState() {
  ViewState state;
  state.Width = 1920;
  state.Height = 1080;
  state.ViewCenterDegrees = PointFP(13.404954, 52.520008);
  state.ScaleDenominator = 25000;
  state.RotationDegrees = 33.5;
  state.Perspective = true;
  PerspectiveParam& p = state.PerspectiveParameters;
  p.PositionDegrees = PointFP(-0.1276, 51.5072);
  p.AutoPosition = false;
  p.HeightMeters = 350;
  p.AzimuthDegrees = 270;
  p.AutoAzimuth = false;
  p.DeclinationDegrees = 45;
  p.RotationDegrees = -10;
  p.FieldOfViewDegrees = 60;
  return state;
}

// The default view state, a perspective one, and one whose text starts
// with a byte-order mark and a declaration.
void ViewStateSeeds(std::vector<Seed>& seeds) {
  seeds.push_back({"default", TextBytes(ViewState().ToXml())});
  seeds.push_back({"perspective", TextBytes(SampleViewState().ToXml())});
  seeds.push_back({"declared", TextBytes("\xEF\xBB\xBF<?xml version='1.0'?>\n" + SampleViewState().ToXml())});
}

void PerspectiveParamSeeds(std::vector<Seed>& seeds) {
  seeds.push_back({"default", TextBytes(PerspectiveParam().ToXml())});
  seeds.push_back({"sample", TextBytes(SampleViewState().PerspectiveParameters.ToXml())});
}

// The sample user data as serialised map data, and as the older versions
// 2 (with its extra number) and 3 would hold its first objects.
void VdmsSeeds(std::vector<Seed>& seeds) {
  auto db = VeldspireTest::NewUserMap("Sample", "(c) sample");
  VeldspireTest::AddSampleUserData(*db);
  MemoryOutputStream current;
  db->WriteVdms(current, FindParam());
  seeds.push_back({"sample", current.TakeBytes()});
  // The older versions are put together field by field, since WriteVdms above produces the current
  // form. The two differ only in the version number and in the extra zero that version 2 has after
  // the layer name.
  for (const uint64_t version : {2, 3}) {
    MemoryOutputStream older;
    // The length of 4 writes the letters without the literal's closing zero.
    older.Write(reinterpret_cast<const uint8_t*>("VDmS"), 4);
    older.WriteUint(version);
    older.WriteUint(uint64_t(7));
    older.WriteUint(uint64_t(513));
    older.WriteUtf8StringWithLength(String("Old"));
    older.WriteUtf8StringWithLength(String());
    older.WriteUint(uint64_t(1));
    older.WriteUtf8StringWithLength(String("road"));
    if (version == 2) older.WriteUint(uint64_t(0));
    // The result is used without a check, so both ids must belong to objects that
    // AddSampleUserData creates.
    for (const uint64_t id : {0x100000000ull, 0x100000002ull}) db->LoadObjectById(id)->Write(older, nullptr);
    seeds.push_back({"version" + std::to_string(version), older.TakeBytes()});
  }
}

// The sample user data as KML.
void KmlSeeds(std::vector<Seed>& seeds) {
  auto db = VeldspireTest::NewUserMap("Sample");
  VeldspireTest::AddSampleUserData(*db);
  MemoryOutputStream stream;
  db->WriteKml(stream);
  seeds.push_back({"sample", stream.TakeBytes()});
}

// Waypoints, a track of two segments and a route, after a byte-order mark.
void GpxSeeds(std::vector<Seed>& seeds) {
  // The first name uses an entity and the second a CDATA section, so both ways of writing text are
  // read. The second track segment has a single point, too few for a line.
  const std::string text =
      "\xEF\xBB\xBF<?xml version='1.0'?><gpx version='1.1'><wpt lat='49.5' lon='8.5'><name>A &amp; B</name></wpt>"
      "<trk><name><![CDATA[T]]></name><trkseg><trkpt lat='1' lon='2'/><trkpt lat='1.5' lon='2.5'/></trkseg>"
      "<trkseg><trkpt lat='3' lon='4'/></trkseg></trk><rte><rtept lat='-5' lon='-6'/></rte></gpx>";
  seeds.push_back({"sample", std::vector<uint8_t>(text.begin(), text.end())});
}

// DATEX II publications: closures, a speed limit and a rerouting with
// binary and GML lines, wrapped in a SOAP envelope, a malformed payload, and
// a speed limit that is no number.
void Datex2Seeds(std::vector<Seed>& seeds) {
  const std::string binary =
      "<groupOfLocations><locationContainedInGroup><locationExtension><openlr><binary>"
      "CwRbWyNG9RpsCQCb/jsbtAT/6/+jK1lE</binary></openlr></locationExtension></locationContainedInGroup>"
      "</groupOfLocations>";
  // The first position is repeated, so the line begins with a piece of zero length before it moves
  // on to the third pair.
  const std::string gml =
      "<groupOfLocations><locationContainedInItinerary><locLinearLocation><gmlLineString><locGmlLineString>"
      "<posList>52.5 13.4 52.5 13.4 52.6 13.5</posList></locGmlLineString></gmlLineString></locLinearLocation>"
      "</locationContainedInItinerary></groupOfLocations>";
  // All three seeds wrap these same four records. They differ in how a reader finds its data: the
  // second uses prefixed element names, the third carries its id on an inner element as idG, and
  // the fourth has a speed limit that parses as a floating-point value but is not a finite one.
  const std::string records =
      "<situation><situationRecord id='a'><networkManagementType>roadClosed</networkManagementType>" + binary +
      "</situationRecord><d2:situationRecord id='b'><d2:speedLimit>60</d2:speedLimit>" + gml +
      "</d2:situationRecord><situationRecord><roadManagement idG='c'><validity><validityStatus>active"
      "</validityStatus></validity><reroutingManagementType>x</reroutingManagementType></roadManagement>" +
      gml + "</situationRecord><situationRecord id='d'><speedLimit>nan</speedLimit>" + gml +
      "</situationRecord></situation>";
  const std::string model = "<d2LogicalModel><payloadPublication>" + records + "</payloadPublication></d2LogicalModel>";
  auto add = [&seeds](const std::string& name, const std::string& text) { seeds.push_back({name, TextBytes(text)}); };
  add("plain", "<?xml version='1.0'?>\n" + model);
  add("soap", "<SOAP:Envelope><SOAP:Body>" + model + "</SOAP:Body></SOAP:Envelope>");
  add("payload", "<D2Payload>" + records + "</D2Payload>");
}

// OpenLR binary lines: the white paper's, two points with both offsets, a
// polygon and a circle.
void OpenLrBinarySeeds(std::vector<Seed>& seeds) {
  const std::pair<const char*, const char*> lines[] = {{"white_paper", "CwRbWyNG9RpsCQCb/jsbtAT/6/+jK1lE"},
                                                       {"two_points", "CwNhbCU+jzPLAwD0/34zGw=="},
                                                       {"peer_line", "CwRbWyNG9RJMCQCb/jsSAA=="},
                                                       {"polygon", "EwRERSLYLicQAAAAACcQJxBOIHUwTiA="},
                                                       {"circle", "AwRERSLYLgEs"}};
  for (const auto& [name, text] : lines) seeds.push_back({name, DecodeBase64(text)});
  std::vector<uint8_t> offsets = DecodeBase64("CwRbWyNG9RJMCQCb/jsSAA==");
  // The two bits set in the last byte announce the two offsets, and the two bytes pushed next
  // supply them. The flags and the bytes belong together: with only one of them changed, the
  // record's length would not match what it announces.
  offsets.back() |= 0x60;
  offsets.push_back(128);
  offsets.push_back(64);
  seeds.push_back({"offsets", offsets});
}

// The route requests of the routing targets' seeds, taken in turn: a route
// alone, with a range, with a matrix, with both, and all through a server.
constexpr uint8_t KRouteSeedFlags[] = {0x04, 0x11, 0x26, 0x3B, 0x74};

// The requests of seeds made of whole map files: a route with a range and
// a matrix from the router, then from a route server.
constexpr uint8_t KRouteMapSeedFlags[] = {0x3B, 0x74};

// Turns whole map files into two seeds, one for each entry of KRouteMapSeedFlags. Without points,
// RouteMapFilesBytes picks two on the map itself. The flags end up in the name in decimal, as in
// "file_59" and "file_116".
std::vector<Seed> MapFileSeeds(const std::string& target, const std::string& name,
                               const std::vector<std::vector<uint8_t>>& files, const std::vector<Point>& points = {}) {
  std::vector<Seed> seeds;
  // With no files there is no map to pick points from, so the target simply gets no seeds of this
  // sort.
  if (files.empty()) return seeds;
  // The tiled targets read the files of two tiles, the others one.
  const size_t count = target == "route_ch_tiled" || target == "route_tech" ? 2 : 1;
  const std::vector<uint8_t> rest = RouteMapFilesBytes(files, count, points);
  for (uint8_t flags : KRouteMapSeedFlags) {
    // The flag byte (route_table: shifted past its table-12 bit) and, for
    // the others, the variant byte asking for files.
    std::vector<uint8_t> input;
    // This target has no variant byte, and bit 0 of its flag byte is taken, so 0x3B becomes 0x76
    // and 0x74 becomes 0xE8. A flag value above 0x7F would lose its top bit in the shift.
    if (target == "route_table")
      input = {uint8_t(flags << 1)};
    else
      input = {flags, KRouteFuzzFiles};
    input.insert(input.end(), rest.begin(), rest.end());
    seeds.push_back({name + "_" + std::to_string(flags), std::move(input)});
  }
  return seeds;
}

// Maps of the street grid the OSM tool's conversion writes for the kind.
void OsmToolSeeds(std::vector<Seed>& seeds, const std::string& target, int kind) {
  // The kind is part of the name because route_tech calls this twice, for 15 and 17, and the seeds
  // would otherwise share their names.
  for (Seed& seed : MapFileSeeds(target, "osm_tool" + std::to_string(kind), OsmToolRouteFiles(kind)))
    seeds.push_back(std::move(seed));
}

// Tables of the fuzz target's town written by its graph, with and without
// table 12 and its road types; the town's map file whole; the OSM tool's
// map.
void RouteTableSeeds(std::vector<Seed>& seeds) {
  const VeldspireTest::RoadMapSpec spec = VeldspireTest::RouteTableTown();
  // The graph gets a plain pointer to this map, so the map has to be declared first and outlive
  // it.
  const std::unique_ptr<CMapDataBase> source = VeldspireTest::SourceMap(spec);
  const AStar::CRouteInfo graph(nullptr, {source.get()}, false, true, nullptr, nullptr);
  const VeldspireTest::StoredTables tables = VeldspireTest::WrittenTables(graph);
  seeds.push_back({"tables", VeldspireTest::RouteTableFuzzInput(tables.table10, tables.table12)});
  seeds.push_back({"table10", VeldspireTest::RouteTableFuzzInput(tables.table10, std::nullopt)});
  // Only the first four bytes of table 12 are kept, which leaves out the road types after them.
  // The table must be at least that long.
  const std::vector<uint8_t> lights(tables.table12.begin(), tables.table12.begin() + 4);
  seeds.push_back({"lights", VeldspireTest::RouteTableFuzzInput(tables.table10, lights)});
  // Routes with a range and a matrix (the flag byte's upper bits).
  for (uint8_t flags : KRouteSeedFlags) {
    std::vector<uint8_t> input = VeldspireTest::RouteTableFuzzInput(tables.table10, tables.table12);
    // The flags are added with an OR because the first byte already says whether table 12 is
    // present: 0x11 becomes 0x22, and bit 0 stays as it was.
    input[0] |= uint8_t(flags << 1);
    seeds.push_back({"route" + std::to_string(flags), std::move(input)});
  }
  // A copy of the town gets the tables stored in the file itself, so this seed goes through the
  // map reader, while the seeds above hand the tables over directly.
  VeldspireTest::RoadMapSpec stored = spec;
  stored.routeTables = {{10, tables.table10}, {12, tables.table12}};
  for (Seed& seed : MapFileSeeds("route_table", "file", {VeldspireTest::Vdm1RoadMapWriter(stored).Write().bytes}))
    seeds.push_back(std::move(seed));
  OsmToolSeeds(seeds, "route_table", 10);
}

// Each variant of a town with its own tables.
template <class Town>
void RouteTownSeeds(std::vector<Seed>& seeds, const std::vector<uint8_t>& variants,
                    const std::function<const Town&(uint8_t)>& town) {
  for (size_t k = 0; k < variants.size(); k++) {
    // The flags repeat after five variants, so of eight the last three reuse the first three
    // requests, and a target with two variants sees only 0x04 and 0x11. The first of these routes
    // from point 0 to 1; the second routes from 1 to 0 and asks for a range.
    const uint8_t flags = KRouteSeedFlags[k % std::size(KRouteSeedFlags)];
    seeds.push_back(
        {"variant" + std::to_string(variants[k]), RouteTablesFuzzInput(flags, variants[k], town(variants[k]).tables)});
  }
}

int SeedWidth(uint8_t variant) { return variant & KRouteFuzzWide ? 5 : 4; }

// The town's map files whole, with its own tables.
void Vdm1TownFileSeeds(std::vector<Seed>& seeds, const std::string& target, const std::string& name,
                       const Vdm1RouteFuzzTown& town) {
  for (Seed& seed : MapFileSeeds(target, name, Vdm1RouteFuzzFiles(town, town.tables))) seeds.push_back(std::move(seed));
}

void RouteTurnExpandedSeeds(std::vector<Seed>& seeds) {
  // The lambda spells out its reference return type. Without it the town would be returned as a
  // copy, and the reference handed on by std::function would refer to a temporary that is gone.
  RouteTownSeeds<Vdm1RouteFuzzTown>(seeds, {0, KRouteFuzzWide}, [](uint8_t v) -> const Vdm1RouteFuzzTown& {
    return TurnExpandedFuzzTown(SeedWidth(v));
  });
  Vdm1TownFileSeeds(seeds, "route_turn_expanded", "file", TurnExpandedFuzzTown(4));
  OsmToolSeeds(seeds, "route_turn_expanded", 13);
}

void RouteCompactSeeds(std::vector<Seed>& seeds) {
  RouteTownSeeds<Vdm1RouteFuzzTown>(
      seeds, {0, KRouteFuzzWide}, [](uint8_t v) -> const Vdm1RouteFuzzTown& { return CompactFuzzTown(SeedWidth(v)); });
  // The whole-file seed uses five-byte positions here, where the turn-expanded one uses four, so
  // between them both widths are read from complete files.
  Vdm1TownFileSeeds(seeds, "route_compact", "file", CompactFuzzTown(5));
  OsmToolSeeds(seeds, "route_compact", 18);
}

void RouteTechSeeds(std::vector<Seed>& seeds) {
  // The eight variants are all combinations of the three low bits. Variant 3 is a contracted
  // hierarchy in one table with five-byte positions; variant 6 is contracted and tiled with
  // four-byte ones.
  RouteTownSeeds<Vdm1RouteFuzzTown>(seeds, {0, 1, 2, 3, 4, 5, 6, 7}, [](uint8_t v) -> const Vdm1RouteFuzzTown& {
    return TechFuzzTown((v & KRouteFuzzTiled) != 0, (v & KRouteFuzzContracted) != 0, SeedWidth(v));
  });
  Vdm1TownFileSeeds(seeds, "route_tech", "file15", TechFuzzTown(false, true, 4));
  Vdm1TownFileSeeds(seeds, "route_tech", "file17", TechFuzzTown(true, true, 5));
  OsmToolSeeds(seeds, "route_tech", 15);
  OsmToolSeeds(seeds, "route_tech", 17);
}

SeedMaker RouteChSeeds(const std::string& target, int kind) {
  // The name and kind are captured by value because the returned maker is kept in a static table
  // long after this call has ended. The tiled bit is absent from the variants: here the kind alone
  // decides on tiling.
  return [target, kind](std::vector<Seed>& seeds) {
    RouteTownSeeds<ChRouteFuzzTown>(seeds, {0, 1, 2, 3}, [kind](uint8_t v) -> const ChRouteFuzzTown& {
      return ChFuzzTown(kind, (v & KRouteFuzzContracted) != 0, SeedWidth(v));
    });
    OsmToolSeeds(seeds, target, kind);
  };
}

// GPX on the navigator's crossing: a route of three points a little off
// the roads, as a stream, and a track with a detour up North Road and
// back, as a document; and the route XML the navigator makes of the first.
void NavigatorGpxSeeds(std::vector<Seed>& seeds) {
  const std::shared_ptr<CMap> map = VeldspireTest::NavigatorCrossing();
  // The element name also picks the wrapper: "rtept" gives a route, anything else a track with one
  // segment.
  const auto gpx = [&map](const char* element, const std::vector<Point>& points) {
    std::string text = "<?xml version='1.0'?><gpx version='1.1' creator='seed'>";
    text += std::string(element) == "rtept" ? "<rte><name>Seed</name>" : "<trk><trkseg>";
    for (const Point& p : points) {
      // The points are given in map units and GPX wants degrees, with y as the latitude and x as
      // the longitude.
      const PointFP d = map->Db()->MapCoordinatesToDegrees(PointFP(p.x, p.y));
      char point[160];
      std::snprintf(point, sizeof point, "<%s lat='%.9f' lon='%.9f'><ele>3</ele></%s>", element, d.y, d.x, element);
      text += point;
    }
    text += std::string(element) == "rtept" ? "</rte>" : "</trkseg></trk>";
    return text + "</gpx>";
  };
  const std::string route = gpx("rtept", {Point(101000, 100100), Point(110100, 103000), Point(110050, 112000)});
  std::vector<Point> track;
  // The step equals the divisor, so x / 640 grows by one each time and the track swings between
  // 300 units off the road and on it: 101000 gives 157, which is odd, hence y 100300, and 101640
  // gives 158, hence 100000.
  for (int32_t x = 101000; x <= 110000; x += 640) track.emplace_back(x, 100000 + (x / 640 % 2) * 300);
  for (int32_t y = 100000; y <= 106400; y += 640) track.emplace_back(110000, y);
  // The way back starts at the turning point again, and the last stretch starts at the crossing
  // again. The track therefore holds two pairs of equal neighbouring points, with no direction
  // between them.
  for (int32_t y = 106400; y >= 100000; y -= 640) track.emplace_back(110000, y);
  for (int32_t x = 110000; x <= 125000; x += 640) track.emplace_back(x, 100000);
  seeds.push_back({"route", Joined({0}, TextBytes(route))});
  seeds.push_back({"track", Joined({1}, TextBytes(gpx("trkpt", track)))});
  CNavigator navigator(map, map, RouterType::AStar);
  // Should the navigator report a failure, only this last seed is lost; the two GPX seeds are
  // already in the list.
  try {
    const std::unique_ptr<Route> made =
        navigator.CreateRouteFromXml(RouteProfile(RouteProfileType::Car), String(route));
    MemoryOutputStream xml;
    made->WriteAsXml(xml);
    seeds.push_back({"route_xml", Joined({1}, xml.TakeBytes())});
  } catch (const Result& result) {
    std::fprintf(stderr, "fuzz seeds: no route on the crossing (%u)\n", result.Code());
  }
}

// Answers of the online services: a directions answer of two steps (the
// polyline of the format's own example), a search answer of two points, a
// reverse-geocoding answer, and a polyline alone.
void MapboxJsonSeeds(std::vector<Seed>& seeds) {
  // The line goes into the JSON text as it is. That works because it has no quotation mark and no
  // backslash; a line with either would need escaping there, but not in the bare polyline seed.
  const std::string line = "_p~iF~ps|U_ulLnnqC_mqNvxq`@";
  std::string steps;
  // Two equal steps are joined by a comma before the second. Their durations of 10.5 and distances
  // of 100 add up to the 21 and 200 given for the whole route.
  for (int i = 0; i < 2; i++) {
    steps += std::string(i ? "," : "") + R"({"duration":10.5,"distance":100,"geometry":")" + line +
             R"(","name":"Main Street","driving_side":"right","intersections":[{"bearings":[0,90]},)"
             R"({"bearings":[0,90,180],"mapbox_streets_v8":{"class":"street"}}],"maneuver":{"bearing_before":0,)"
             R"("bearing_after":90,"type":"turn","modifier":"left","instruction":"Turn left"}})";
  }
  const std::string directions =
      R"({"code":"Ok","routes":[{"weight":123.5,"duration":21,"distance":200,"legs":[{"steps":[)" + steps +
      R"(]}]}],"waypoints":[]})";
  // This piece stops after the geometry's comma with the feature still open; whoever uses it has
  // to add the properties and the closing brace.
  const std::string point = R"({"type":"Feature","geometry":{"type":"Point","coordinates":[13.4,52.5,34.0]},)";
  const std::string search = R"({"type":"FeatureCollection","features":[)" + point +
                             R"("properties":{"feature_type":"poi","name":"Rathaus","name_preferred":"Town Hall",)"
                             R"("full_address":"Markt 1, Berlin"}},)" +
                             R"({"type":"Feature","geometry":{"type":"Point","coordinates":[13,52]},)"
                             R"("properties":{"feature_type":"place"}}]})";
  const std::string reverse = R"({"type":"FeatureCollection","features":[)" + point +
                              R"("properties":{"context":{"address":{"name":"Markt 1","address_number":"1",)"
                              R"("street_name":"Markt"},"street":{"name":"Markt"},"postcode":{"name":"10115"},)"
                              R"("place":{"name":"Berlin"},"locality":{"name":"Mitte"},"region":{"name":"Berlin"},)"
                              R"("country":{"name":"Deutschland","country_code":"DE"}}}}]})";
  // The selector byte tells the target which answer follows: 0 directions, 1 search, 2 reverse
  // geocoding and 3 a polyline without any JSON around it.
  seeds.push_back({"directions", Joined({0}, TextBytes(directions))});
  seeds.push_back({"search", Joined({1}, TextBytes(search))});
  seeds.push_back({"reverse", Joined({2}, TextBytes(reverse))});
  seeds.push_back({"polyline", Joined({3}, TextBytes(line))});
}

// Raw HTTP replies for the clients: the map server's packed metadata and
// objects (whole, chunked, gzip-encoded), a route as route XML and as a
// code, a byte range's total, a vector tile compressed, and a redirect.
void HttpReplySeeds(std::vector<Seed>& seeds) {
  // Builds a complete reply. The header lines passed in must each end with a line break, since the
  // length line is put straight after them. The body is taken as it will be sent, so a compressed
  // one is counted at its compressed size.
  const auto reply = [](const std::string& head, const std::string& body, bool chunked = false) {
    std::string text = "HTTP/1.1 200 OK\r\n" + head;
    if (!chunked) return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    text += "Transfer-Encoding: chunked\r\n\r\n";
    // Chunks hold up to 50 bytes and carry their size in hexadecimal: a body of 120 bytes goes out
    // as 32, 32 and 14. The chunk of size 0 after the loop ends the reply, also for an empty body.
    for (size_t at = 0; at < body.size(); at += 50) {
      const std::string piece = body.substr(at, 50);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      text += size + piece + "\r\n";
    }
    return text + "0\r\n\r\n";
  };
  std::vector<Seed> packed;
  MapServerReplySeeds(packed);
  // Drops the selector byte that the map server target needs, because a reply on the wire does not
  // have it.
  const auto body = [](const Seed& seed) { return std::string(seed.bytes.begin() + 1, seed.bytes.end()); };
  const std::string objects = body(packed[0]);
  const std::string metadata = body(packed[1]);
  const auto add = [&seeds](uint8_t operation, const std::string& name, const std::string& text) {
    seeds.push_back({name, Joined({operation}, TextBytes(text))});
  };
  add(0, "metadata", reply("Content-Type: application/octet-stream\r\n", metadata));
  add(1, "objects_chunked", reply("", objects, true));
  // The body is packed by the map server's own method first and compressed for HTTP on top, so a
  // client has to undo both in the reverse order.
  add(3, "objects_gzip", reply("Content-Encoding: gzip\r\n", VeldspireTest::Gzip(objects)));
  add(4, "roads", reply("Connection: close\r\n", objects));
  std::vector<Seed> routes;
  RouteXmlSeeds(routes);
  // A route seed has no selector byte in front, so the whole of it is taken, unlike the packed
  // bodies above.
  const std::string routeXml(routes[0].bytes.begin(), routes[0].bytes.end());
  add(2, "route", reply("", VeldspireTest::MapTestServer::Pack(routeXml)));
  add(2, "route_code", reply("", VeldspireTest::MapTestServer::Pack("59")));
  // The reply holds one byte, as its range 0-0 says, and the total of 123456 stands only in the
  // range header. The content length of 1 must not be mistaken for it.
  add(5, "length", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/123456\r\nContent-Length: 1\r\n\r\nV");
  std::vector<Seed> tiles;
  MvtTileSeeds(tiles);
  const std::string tile(tiles[0].bytes.begin(), tiles[0].bytes.end());
  add(6, "tile", reply("Content-Encoding: gzip\r\n", VeldspireTest::Gzip(tile)));
  // Names ending in .invalid are reserved and never resolve, so a client that follows the redirect
  // cannot reach a real server.
  add(6, "redirect", "HTTP/1.1 302 Found\r\nLocation: http://tiles.invalid/a.mvt\r\nContent-Length: 0\r\n\r\n");
}

const std::map<std::string, SeedMaker>& Makers() {
  // The table is built on the first call and kept, and a maker runs only when its target is asked
  // for. The routing names given to RouteChSeeds are repeated as arguments and must equal their
  // keys, because MapFileSeeds compares the name to decide how many files the target reads. Two
  // targets share the tile maker.
  static const std::map<std::string, SeedMaker> makers = {
      {"stream", StreamSeeds},
      {"encrypted_file", EncryptedFileSeeds},
      {"path_binary", PathBinarySeeds},
      {"path_xml", PathXmlSeeds},
      {"transform", TransformSeeds},
      {"projection_record", ProjectionRecordSeeds},
      {"map_object", MapObjectSeeds},
      {"layer_request", LayerRequestSeeds},
      {"find_text_param", FindTextParamSeeds},
      {"find_streets_param", FindStreetsParamSeeds},
      {"condition", ConditionSeeds},
      {"rpn", RpnSeeds},
      {"bitmap", BitmapSeeds},
      {"vdm1", Vdm1Seeds},
      {"sqlite", SqliteSeeds},
      {"style", StyleSeeds},
      {"dbf", DbfSeeds},
      {"route_profile", RouteProfileSeeds},
      {"route_xml", RouteXmlSeeds},
      {"route_param", RouteParamSeeds},
      {"vdms", VdmsSeeds},
      {"kml", KmlSeeds},
      {"gpx", GpxSeeds},
      {"navigator_gpx", NavigatorGpxSeeds},
      {"route_table", RouteTableSeeds},
      {"route_turn_expanded", RouteTurnExpandedSeeds},
      {"route_compact", RouteCompactSeeds},
      {"route_tech", RouteTechSeeds},
      {"route_ch", RouteChSeeds("route_ch", 11)},
      {"route_ch_standalone", RouteChSeeds("route_ch_standalone", 14)},
      {"route_ch_tiled", RouteChSeeds("route_ch_tiled", 16)},
      {"png", PngSeeds},
      {"jpeg", JpegSeeds},
      {"map_server_reply", MapServerReplySeeds},
      {"mvt_tile", MvtTileSeeds},
      {"mvt_convert", MvtTileSeeds},
      {"mapbox_json", MapboxJsonSeeds},
      {"http_reply", HttpReplySeeds},
      {"view_state", ViewStateSeeds},
      {"perspective_param", PerspectiveParamSeeds},
      {"datex2", Datex2Seeds},
      {"openlr_binary", OpenLrBinarySeeds},
  };
  return makers;
}

}  // namespace

std::vector<Seed> GeneratedSeeds(const std::string& target) {
  std::vector<Seed> seeds;
  auto it = Makers().find(target);
  // A name without a maker gives an empty list and no error.
  if (it != Makers().end()) it->second(seeds);
  return seeds;
}

// Opens MapFileSeeds to callers outside and passes no points, so the route ends are chosen from
// the map's own roads.
std::vector<Seed> RouteMapFileSeeds(const std::string& target, const std::string& name,
                                    const std::vector<std::vector<uint8_t>>& files) {
  return MapFileSeeds(target, name, files);
}

std::vector<std::string> SeedSourceFiles(std::string source) {
  std::string suffix;
  const size_t colon = source.rfind(':');
  // Only a colon with no slash after it starts a suffix: "maps/roads:.bin" becomes the path
  // "maps/roads" and the ending ".bin", while in "a:b/c" the colon is part of the path.
  if (colon != std::string::npos && source.find('/', colon) == std::string::npos) {
    suffix = source.substr(colon + 1);
    source.resize(colon);
  }
  if (source.rfind("data/", 0) == 0) {
    // The five characters of "data/" are replaced by the place of the shared test data. If that
    // lookup finds nothing, the list is empty.
    source = VeldspireTest::SharedDataPath(source.substr(5));
    if (source.empty()) return {};
  }
  std::vector<std::string> files;
  std::error_code error;
  // The calls that take an error code do not throw for a missing path, so an unknown source gives
  // an empty list. A source that is itself a file is taken whatever its ending.
  if (std::filesystem::is_regular_file(source, error)) {
    files.push_back(source);
  } else if (std::filesystem::is_directory(source, error)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
      const std::string path = entry.path().string();
      // An empty suffix matches every name. Files whose own name starts with a dot are left out,
      // but folders of that sort are still searched.
      if (entry.is_regular_file() && path.ends_with(suffix) && entry.path().filename().string()[0] != '.')
        files.push_back(path);
    }
  }
  // A directory is walked in no particular order, so sorting keeps the list the same from run to
  // run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace VeldspireFuzz
