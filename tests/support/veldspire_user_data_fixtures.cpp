/*
 * Builds small user maps in memory and turns a map's contents into plain records that tests can
 * compare and print. NewUserMap makes an empty map, and the Add functions fill one with objects
 * whose positions are written in degrees. UserMapState reads a map back layer by layer through
 * ObjectRecord, and ExpectSameObjects checks two lists of such records by position, so both must
 * be in the same order. Apart from these, TNumericLocale switches the process's numeric locale for
 * as long as it lives.
 */
#include "support/veldspire_user_data_fixtures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <initializer_list>

#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_map_object_fixtures.h"

using namespace VeldspireCore;

namespace VeldspireTest {

// The projection is built on the first call and shared from then on. DegreeContour projects with
// the same object that NewUserMap gives its maps, so the sample points are in those maps' units.
std::shared_ptr<Projection> WebMercatorProjection() {
  static const std::shared_ptr<Projection> projection = std::make_shared<Projection>(String(KWebMercatorDefinition));
  return projection;
}

std::unique_ptr<CMemoryMapDataBase> NewUserMap(const char* name, const char* copyright) {
  CWritableDataBaseParam param;
  param.projection = WebMercatorProjection();
  param.dataSetName = String(name);
  param.copyright = String(copyright);
  return std::make_unique<CMemoryMapDataBase>(param);
}

// The position is already in map units and skips the projection, unlike the samples given in
// degrees.
std::unique_ptr<CMemoryMapDataBase> UserMapHoldingOnePushpin() {
  auto db = NewUserMap("Mine");
  uint64_t id = 0;
  db->InsertPointMapObject(String("pushpin"), Point(30000000, 200000000), String("home"), FeatureInfo(), id, false);
  return db;
}

namespace {

// A contour of points given in degrees, in map units.
Contour DegreeContour(std::initializer_list<PointFP> degrees, bool closed) {
  // Each pair is x (east) first, then y (north). The projected point is rounded to whole map
  // units, so converting it back need not give exactly the degrees written here.
  Contour contour;
  for (const PointFP& p : degrees) contour.AppendPoint(OutlinePoint(RoundedPoint(WebMercatorProjection()->Project(p))));
  contour.SetClosed(closed);
  return contour;
}

// Elements of an initializer_list are const and cannot be moved out, so each contour is copied
// into the outline. The id stays local: callers that need it must read the object back.
void Insert(CMemoryMapDataBase& db, MapObjectType type, const char* layer, std::initializer_list<Contour> contours,
            const String& attributes, FeatureInfo info) {
  Outline geometry;
  for (const Contour& contour : contours) geometry.AppendContour(Contour(contour));
  uint64_t id = 0;
  db.InsertMapObject(type, String(layer), geometry, attributes, info, id, false);
}

}  // namespace

// The samples cover points, lines and polygons, with several parts, a hole, and text holding the
// characters that markup must escape (&, <, > and both quotes).
void AddSampleUserData(CMemoryMapDataBase& db) {
  Insert(db, MapObjectType::Point, "pushpin", {DegreeContour({{8.6934, 49.4122}}, false)},
         Attributes({"Mill & <Co>", "desc", "Drop 'here', \"now\" & <then>", "kind", "a&b<c>'d\"e"}), FeatureInfo());
  Insert(db, MapObjectType::Point, "pushpin", {DegreeContour({{8.7001, 49.4099}}, false)}, Attributes("|note=plain"),
         FeatureInfo());
  Insert(db, MapObjectType::Line, "route",
         {DegreeContour({{8.68, 49.40}, {8.69, 49.405}, {8.70, 49.41}}, false),
          DegreeContour({{8.71, 49.42}, {8.72, 49.425}}, false)},
         Attributes("Track 1|surface=gravel"), FeatureInfo(5u));
  Insert(db, MapObjectType::Line, "road", {DegreeContour({{8.66, 49.39}, {8.67, 49.395}}, false)},
         Attributes("Hauptstraße|ref=B37"), FeatureInfo(FeatureType(5)));
  // The outer ring anticlockwise, the hole clockwise.
  Insert(db, MapObjectType::Polygon, "area",
         {DegreeContour({{8.60, 49.30}, {8.64, 49.30}, {8.64, 49.33}, {8.60, 49.33}}, true),
          DegreeContour({{8.61, 49.31}, {8.61, 49.32}, {8.62, 49.32}, {8.62, 49.31}}, true)},
         Attributes("Lake|depth=12"), FeatureInfo(3u));
  Insert(db, MapObjectType::Polygon, "area", {DegreeContour({{8.50, 49.20}, {8.52, 49.20}, {8.51, 49.22}}, true)},
         Attributes(""), FeatureInfo());
}

// Names, keys and values here are outside ASCII, some mixed with markup characters, and the
// polygon has two holes, so contour order matters beyond the first hole.
void AddNonLatinUserData(CMemoryMapDataBase& db) {
  Insert(db, MapObjectType::Point, "pushpin", {DegreeContour({{8.6721, 49.4158}}, false)},
         Attributes({"Мельница «Старая» & <Ко>", "desc", "東京タワー 'と' \"塔\" & <下>", "вид", "水車 & 'мельница'"}),
         FeatureInfo());
  Insert(db, MapObjectType::Line, "route",
         {DegreeContour({{8.651, 49.401}, {8.655, 49.403}}, false),
          DegreeContour({{8.656, 49.404}, {8.659, 49.406}, {8.662, 49.405}}, false)},
         Attributes({"河边小路", "路面", "碎石 <粗>"}), FeatureInfo(7u));
  Insert(db, MapObjectType::Polygon, "area",
         {DegreeContour({{8.80, 49.50}, {8.86, 49.50}, {8.86, 49.54}, {8.80, 49.54}}, true),
          DegreeContour({{8.81, 49.51}, {8.81, 49.52}, {8.82, 49.52}, {8.82, 49.51}}, true),
          DegreeContour({{8.84, 49.51}, {8.84, 49.53}, {8.85, 49.53}, {8.85, 49.51}}, true)},
         Attributes({"Озеро", "глубина", "7"}), FeatureInfo());
}

TObjectRecord ObjectRecord(const MapObject& object) {
  TObjectRecord record;
  record.id = object.Id();
  record.layer = object.LayerName()->CreateUtf8String();
  record.type = static_cast<int32_t>(object.Type());
  record.info = object.FeatureInfo().RawValue();
  record.attributes = object.StringAttributes().CreateUtf8String();
  // Zero bytes inside the attributes become '|' so that the record prints in full as text. No byte
  // of a multi-byte UTF-8 character is zero, so other text is untouched.
  for (char& c : record.attributes)
    if (c == 0) c = '|';
  for (size_t i = 0; i < object.Contours(); i++) {
    const ContourView contour = object.ContourByIndex(i);
    std::vector<Point>& points = record.contours.emplace_back();
    for (size_t j = 0; j < contour.Points(); j++) points.push_back(contour.Point(j).ToPoint());
    // Pushed once per contour, so closed[i] always belongs to contours[i]; PrintTo relies on the
    // shared index.
    record.closed.push_back(contour.Closed());
  }
  return record;
}

TUserMapState UserMapState(CMemoryMapDataBase& db) {
  TUserMapState state;
  state.name = db.DataSetName().CreateUtf8String();
  state.copyright = db.Copyright().CreateUtf8String();
  state.headerNumber1 = db.SerializedHeaderNumber1();
  state.headerNumber2 = db.SerializedHeaderNumber2();
  for (size_t i = 0; i < db.Layers(); i++) {
    state.layers.push_back(db.LayerName(i)->CreateUtf8String());
    LayerDataParam request;
    request.layer = *db.LayerName(i);
    for (const std::unique_ptr<MapObject>& object : db.LoadLayerObjects(request))
      state.objects.push_back(ObjectRecord(*object));
  }
  return state;
}

// std::hex stays in force on a stream, so std::dec follows the info; without it the coordinates
// would print in hexadecimal too.
void PrintTo(const TObjectRecord& record, std::ostream* out) {
  *out << "{id " << record.id << ", " << record.layer << ", type " << record.type << ", info 0x" << std::hex
       << record.info << std::dec << ", '" << record.attributes << "'";
  for (size_t i = 0; i < record.contours.size(); i++) {
    *out << (record.closed[i] ? ", closed (" : ", open (");
    for (const Point& p : record.contours[i]) *out << " " << p.x << "," << p.y;
    *out << " )";
  }
  *out << "}";
}

void PrintTo(const TUserMapState& state, std::ostream* out) {
  *out << "name '" << state.name << "', copyright '" << state.copyright << "', header " << state.headerNumber1 << " "
       << state.headerNumber2 << ", layers";
  for (const std::string& layer : state.layers) *out << " " << layer;
  for (const TObjectRecord& record : state.objects) {
    *out << "\n  ";
    PrintTo(record, out);
  }
}

// The old name is copied before the second setlocale call, which may overwrite the string the
// first returned. If the named locale is not available, setlocale returns null and changes
// nothing, and m_set is false.
TNumericLocale::TNumericLocale(const char* name) : m_previous(std::setlocale(LC_NUMERIC, nullptr)) {
  m_set = std::setlocale(LC_NUMERIC, name) != nullptr;
}

TNumericLocale::~TNumericLocale() { std::setlocale(LC_NUMERIC, m_previous.c_str()); }

void ExpectSameObjects(const std::vector<TObjectRecord>& expected, const std::vector<TObjectRecord>& actual,
                       int32_t tolerance, bool sameIds) {
  // A failed ASSERT returns from this function only, so the calling test runs on. The size checks
  // must precede the loops, which index both sides by the expected sizes.
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); i++) {
    const TObjectRecord& e = expected[i];
    const TObjectRecord& a = actual[i];
    SCOPED_TRACE(::testing::PrintToString(e) + "\n read back as " + ::testing::PrintToString(a));
    if (sameIds) {
      EXPECT_EQ(e.id, a.id);
    }
    EXPECT_EQ(e.layer, a.layer);
    EXPECT_EQ(e.type, a.type);
    EXPECT_EQ(e.info, a.info);
    EXPECT_EQ(e.attributes, a.attributes);
    EXPECT_EQ(e.closed, a.closed);
    ASSERT_EQ(e.contours.size(), a.contours.size());
    for (size_t c = 0; c < e.contours.size(); c++) {
      ASSERT_EQ(e.contours[c].size(), a.contours[c].size());
      for (size_t p = 0; p < e.contours[c].size(); p++) {
        // The tolerance is inclusive and applies to each axis: with 1, 100 matches 101 but not
        // 102. Widening to 64 bits first keeps the difference of far-apart coordinates, such as
        // 2000000000 and -2000000000, from overflowing.
        EXPECT_LE(std::abs(int64_t(e.contours[c][p].x) - a.contours[c][p].x), tolerance);
        EXPECT_LE(std::abs(int64_t(e.contours[c][p].y) - a.contours[c][p].y), tolerance);
      }
    }
  }
}

}  // namespace VeldspireTest
