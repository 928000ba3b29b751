// Serialised map data: the header and layer selection of the writer, the
// round trip through an empty map and a merge into a full one, the older
// versions' type codes, and reads that fail at any point leaving the map
// as it was.
#include "import/veldspire_vdms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_stream.h"
#include "find/veldspire_find_param.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_user_data_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// Degrees are stored to 2^-22; read back in map units a point may move by
// a unit or two at these latitudes.
constexpr int32_t KDegreeTolerance = 2;

std::vector<uint8_t> Vdms(CMapDataBase& db, const FindParam& param = FindParam()) {
  MemoryOutputStream stream;
  db.WriteVdms(stream, param);
  return stream.TakeBytes();
}

// Reads the bytes as serialised map data; returns the code of the failure.
uint32_t ReadVdms(CMemoryMapDataBase& db, const std::vector<uint8_t>& bytes, size_t runLength = 7) {
  // Short runs, so that values straddle them.
  ChunkedInputStream stream(bytes, runLength);
  return VeldspireTest::ErrorOf([&] { db.Read(stream, FileType::SerializedMapData); });
}

// Serialised map data built by hand: the header of any version, then
// objects written in degrees.
class TVdmsFile {
 public:
  TVdmsFile(uint32_t version, uint64_t number1, uint64_t number2, const char* name, const char* copyright,
            std::vector<const char*> layers) {
    m_stream.Write(reinterpret_cast<const uint8_t*>("VDmS"), 4);
    m_stream.WriteUint(uint64_t{version});
    m_stream.WriteUint(number1);
    m_stream.WriteUint(number2);
    m_stream.WriteUtf8StringWithLength(String(name));
    m_stream.WriteUtf8StringWithLength(String(copyright));
    m_stream.WriteUint(uint64_t{layers.size()});
    for (const char* layer : layers) m_stream.WriteUtf8StringWithLength(String(layer));
    if (version == 2) m_stream.WriteUint(uint64_t{12345});
  }
  void Add(const MapObject& object) { ASSERT_EQ(object.Write(m_stream, WebMercatorProjection().get()), KErrorNone); }
  std::vector<uint8_t> Bytes() { return m_stream.Bytes(); }

 private:
  MemoryOutputStream m_stream;
};

std::vector<uint8_t> Bytes(const char* text) {
  const std::string s(text);
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

TEST(VdmsTest, WritesTheHeaderOfAnEmptyMap) {
  auto db = NewUserMap("Pins", "(c) me");
  std::vector<uint8_t> expected = Bytes("VDmS\x04");
  expected.insert(expected.end(), {0, 0, 4, 'P', 'i', 'n', 's', 6, '(', 'c', ')', ' ', 'm', 'e', 0});
  EXPECT_EQ(Vdms(*db), expected);
}

TEST(VdmsTest, WritesTheLayersThatTheListNamesInDatabaseOrder) {
  auto db = NewUserMap();
  const Outline point = Outline(Rect(3000000, 200000000, 3000000, 200000000));
  for (const char* layer : {"railway", "road", "rail", "road/minor", "river"}) {
    uint64_t id = 0;
    db->InsertMapObject(MapObjectType::Point, String(layer), point, String(layer), FeatureInfo(), id, false);
  }
  FindParam param;
  param.Layers = String("rail, road");
  const std::vector<uint8_t> bytes = Vdms(*db, param);

  MemoryInputStream stream(bytes.data(), bytes.size());
  TVdmsReader reader(stream);
  ASSERT_EQ(reader.Layers().size(), 2u);
  EXPECT_EQ(reader.Layers()[0], String("road"));
  EXPECT_EQ(reader.Layers()[1], String("rail"));

  auto read = NewUserMap();
  ASSERT_EQ(ReadVdms(*read, bytes), KErrorNone);
  std::set<std::string> labels;
  for (const TObjectRecord& object : UserMapState(*read).objects) labels.insert(object.attributes);
  EXPECT_EQ(labels, (std::set<std::string>{"rail", "road"}));
}

TEST(VdmsTest, ReadIntoAnEmptyMapRestoresItAndWritesBackAlike) {
  // A file with header numbers, as another map wrote it.
  auto sample = NewUserMap();
  AddSampleUserData(*sample);
  const TUserMapState original = UserMapState(*sample);
  TVdmsFile file(4, 7, 513, "My places", "(c) Someone", {"pushpin", "route", "road", "area"});
  for (const TObjectRecord& record : original.objects) file.Add(*sample->LoadObjectById(record.id));

  auto first = NewUserMap();
  ASSERT_EQ(ReadVdms(*first, file.Bytes()), KErrorNone);
  const TUserMapState read = UserMapState(*first);
  EXPECT_EQ(read.name, "My places");
  EXPECT_EQ(read.copyright, "(c) Someone");
  EXPECT_EQ(read.headerNumber1, 7);
  EXPECT_EQ(read.headerNumber2, 513);
  EXPECT_EQ(read.layers, original.layers);
  ExpectSameObjects(original.objects, read.objects, KDegreeTolerance, true);

  // Written and read into another empty map: the same again.
  auto second = NewUserMap();
  ASSERT_EQ(ReadVdms(*second, Vdms(*first)), KErrorNone);
  const TUserMapState again = UserMapState(*second);
  EXPECT_EQ(again.name, read.name);
  EXPECT_EQ(again.copyright, read.copyright);
  EXPECT_EQ(again.headerNumber1, 7);
  EXPECT_EQ(again.headerNumber2, 513);
  EXPECT_EQ(again.layers, read.layers);
  ExpectSameObjects(read.objects, again.objects, KDegreeTolerance, true);
}

TEST(VdmsTest, ReadingTheSameFileTwiceKeepsOneCopyOfEachObjectUnderNewIds) {
  auto sample = NewUserMap("Sample");
  AddSampleUserData(*sample);
  const std::vector<uint8_t> bytes = Vdms(*sample);

  auto db = NewUserMap("Mine", "mine");
  ASSERT_EQ(ReadVdms(*db, bytes), KErrorNone);
  const TUserMapState once = UserMapState(*db);
  EXPECT_EQ(once.name, "Sample");
  // Not empty any more: merged, the map's header kept; each object replaces
  // its copy under a new id.
  std::vector<uint8_t> renamed = bytes;
  renamed[9] = 'X';
  ASSERT_EQ(ReadVdms(*db, renamed), KErrorNone);
  const TUserMapState twice = UserMapState(*db);
  EXPECT_EQ(twice.name, "Sample");
  EXPECT_EQ(twice.layers, once.layers);
  ASSERT_EQ(twice.objects.size(), once.objects.size());
  for (const TObjectRecord& first : once.objects) {
    auto second = std::find_if(twice.objects.begin(), twice.objects.end(), [&](const TObjectRecord& record) {
      return record.layer == first.layer && record.attributes == first.attributes;
    });
    ASSERT_NE(second, twice.objects.end()) << first.attributes;
    EXPECT_NE(second->id, first.id) << first.attributes;
    ExpectSameObjects({first}, {*second}, 0, false);
  }
}

TEST(VdmsTest, OlderVersionsConvertTheirTypeCodes) {
  struct TCase {
    const char* layer;
    const char* attributes;
    uint32_t code;
  };
  const TCase cases[] = {{"road/motorway", "A5", 3}, {"road", "Main Street", 9}, {"water", "Neckar", 70}};
  for (const uint32_t version : {2u, 3u}) {
    TVdmsFile file(version, 0, 0, "", "", {"road"});
    for (const TCase& c : cases) {
      FeatureInfo stored;
      stored.SetField(FeatureInfo::Field::RawValue, c.code);
      file.Add(*MakeObject(MapObjectType::Line,
                           {{OutlinePoint(30000000, 200000000), OutlinePoint(30001000, 200001000)}}, c.attributes,
                           stored, c.layer, 1 + (&c - cases), WebMercatorProjection()));
    }
    auto db = NewUserMap();
    ASSERT_EQ(ReadVdms(*db, file.Bytes()), KErrorNone) << "version " << version;
    // Objects of layers that the header leaves out bring their layers.
    const TUserMapState state = UserMapState(*db);
    EXPECT_EQ(state.layers, (std::vector<std::string>{"road", "road/motorway", "water"}));
    EXPECT_EQ(state.objects.size(), 3u);
    for (const TCase& c : cases) {
      const FeatureInfo expected(String(c.layer), String(c.attributes), c.code);
      ASSERT_NE(expected.RawValue(), c.code) << c.layer << ": the case must show the conversion";
      EXPECT_EQ(db->LoadObjectById(1 + (&c - cases))->FeatureInfo().RawValue(), expected.RawValue())
          << "version " << version << ", " << c.layer;
    }
  }
}

// Objects without points have no place in the map: they are left out, so
// that nothing in the map's index is without a place either.
TEST(VdmsTest, ObjectsWithoutPointsAreLeftOut) {
  TVdmsFile file(4, 0, 0, "", "", {"road"});
  const OutlinePoint a(30000000, 200000000);
  const OutlinePoint b(30001000, 200001000);
  // Objects without contours and with empty contours only, two of each
  // alike, and a line with an empty contour before its points, which is
  // kept.
  file.Add(*MakeObject(MapObjectType::Line, {}, "", FeatureInfo(), "road", 1, WebMercatorProjection()));
  file.Add(*MakeObject(MapObjectType::Line, {}, "", FeatureInfo(), "road", 2, WebMercatorProjection()));
  file.Add(*MakeObject(MapObjectType::Polygon, {{}}, "", FeatureInfo(), "road", 3, WebMercatorProjection()));
  file.Add(*MakeObject(MapObjectType::Polygon, {{}}, "", FeatureInfo(), "road", 5, WebMercatorProjection()));
  file.Add(*MakeObject(MapObjectType::Line, {{}, {a, b}}, "", FeatureInfo(), "road", 4, WebMercatorProjection()));
  for (const bool empty : {true, false}) {
    auto db = NewUserMap();
    uint64_t id = 0;
    if (!empty) db->InsertPointMapObject(String("road"), Point(a.x, a.y), String(), FeatureInfo(), id, false);
    // Read twice, so that the second read meets the first one's objects.
    ASSERT_EQ(ReadVdms(*db, file.Bytes()), KErrorNone);
    ASSERT_EQ(ReadVdms(*db, file.Bytes()), KErrorNone);
    EXPECT_EQ(db->MapObjectCount(), empty ? 1u : 2u);
    auto again = NewUserMap();
    ASSERT_EQ(ReadVdms(*again, Vdms(*db)), KErrorNone);
    EXPECT_EQ(again->MapObjectCount(), db->MapObjectCount());
  }
}

TEST(VdmsTest, RefusesOtherDataAndVersions) {
  auto sample = NewUserMap();
  AddSampleUserData(*sample);
  const std::vector<uint8_t> good = Vdms(*sample);
  struct TCase {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t code;
  };
  std::vector<TCase> cases;
  for (size_t i = 0; i < 4; i++) {
    std::vector<uint8_t> bytes = good;
    bytes[i] ^= 0x20;
    cases.push_back({"signature byte " + std::to_string(i), bytes, KErrorCorrupt});
  }
  cases.push_back({"three bytes", Bytes("VDm"), KErrorCorrupt});
  cases.push_back({"nothing", {}, KErrorCorrupt});
  for (const uint8_t version : {0, 1, 5, 0x7F}) {
    std::vector<uint8_t> bytes = good;
    bytes[4] = version;
    cases.push_back({"version " + std::to_string(version), bytes, KErrorUnimplemented});
  }
  // A layer count far beyond the data fails at its end.
  std::vector<uint8_t> manyLayers = Bytes("VDmS\x04");
  manyLayers.insert(manyLayers.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 'a'});
  cases.push_back({"layer count", manyLayers, KErrorEndOfData});

  for (const TCase& c : cases) {
    auto db = NewUserMap("Mine");
    EXPECT_EQ(ReadVdms(*db, c.bytes), c.code) << c.name;
    EXPECT_TRUE(db->IsEmpty()) << c.name;
    EXPECT_EQ(db->Layers(), 0u) << c.name;
  }

  // Without a projection the objects cannot be placed.
  CMemoryMapDataBase noProjection;
  EXPECT_EQ(ReadVdms(noProjection, good), KErrorNoProjection);
  EXPECT_EQ(noProjection.Layers(), 0u);
}

TEST(VdmsTest, DataCutAnywhereLeaveTheMapAsItWas) {
  auto sample = NewUserMap("Sample", "(c) sample");
  AddSampleUserData(*sample);
  const std::vector<uint8_t> bytes = Vdms(*sample);

  // Where the header ends and where each object ends: the only places at
  // which the data may end.
  std::vector<size_t> ends;
  {
    MemoryInputStream stream(bytes.data(), bytes.size());
    TVdmsReader reader(stream);
    ends.push_back(static_cast<size_t>(stream.Position()));
    auto scratch = NewUserMap();
    while (reader.Next(*scratch)) ends.push_back(static_cast<size_t>(stream.Position()));
  }
  ASSERT_EQ(ends.size(), 7u);
  ASSERT_EQ(ends.back(), bytes.size());

  auto full = NewUserMap("Full");
  uint64_t id = 0;
  full->InsertPointMapObject(String("other"), Point(1000, 1000), String("kept"), FeatureInfo(), id, false);
  const TUserMapState fullBefore = UserMapState(*full);
  const TUserMapState emptyBefore = UserMapState(*NewUserMap("Empty"));
  for (size_t length = 0; length < bytes.size(); length++) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const size_t objects = static_cast<size_t>(std::find(ends.begin(), ends.end(), length) - ends.begin());
    for (const bool empty : {true, false}) {
      auto db = empty ? NewUserMap("Empty") : NewUserMap("Full");
      if (!empty) db->InsertPointMapObject(String("other"), Point(1000, 1000), String("kept"), FeatureInfo(), id, true);
      const uint32_t code = ReadVdms(*db, cut, 1 + length % 5);
      if (objects < ends.size()) {
        // A whole header and whole objects: a shorter file, read as such.
        EXPECT_EQ(code, KErrorNone) << "cut at " << length;
        EXPECT_EQ(db->MapObjectCount(), objects + (empty ? 0 : 1)) << "cut at " << length;
      } else {
        EXPECT_NE(code, KErrorNone) << "cut at " << length;
        EXPECT_EQ(UserMapState(*db), empty ? emptyBefore : fullBefore) << "cut at " << length;
      }
    }
  }
}

TEST(VdmsTest, WritesEveryObjectWithoutATimeLimit) {
  auto db = NewUserMap();
  Outline geometry;
  for (int32_t i = 0; i < 3000; i++) {
    geometry = Outline(Rect(30000000 + i * 100, 200000000, 30000000 + i * 100 + 50, 200000050));
    uint64_t id = 0;
    db->InsertMapObject(MapObjectType::Polygon, String(i % 2 ? "odd" : "even"), geometry, String(), FeatureInfo(), id,
                        false);
  }
  // A find parameter with a very short time-out still writes everything.
  FindParam param;
  param.TimeOut = 0.01;
  auto read = NewUserMap();
  ASSERT_EQ(ReadVdms(*read, Vdms(*db, param), 4096), KErrorNone);
  EXPECT_EQ(read->MapObjectCount(), 3000u);
}

TEST(VdmsTest, FilesAreReadWhileAnotherThreadLoadsTheMap) {
  auto sample = NewUserMap("Sample");
  AddSampleUserData(*sample);
  const std::vector<uint8_t> vdms = Vdms(*sample);
  MemoryOutputStream kmlStream;
  sample->WriteKml(kmlStream);
  const std::vector<uint8_t> kml = kmlStream.TakeBytes();

  auto db = NewUserMap();
  std::unique_ptr<CMapDataBase> copy = db->ThreadSafeCopy(false);
  std::atomic<bool> done{false};
  std::atomic<size_t> loaded{0};
  std::thread reader([&] {
    auto& other = static_cast<CMemoryMapDataBase&>(*copy);
    while (!done.load()) {
      other.Extent();
      for (size_t i = 0; i < other.Layers(); i++) {
        LayerDataParam request;
        request.layer = *other.LayerName(i);
        loaded += other.LoadLayerObjects(request).size();
      }
    }
  });
  size_t afterFirst = 0;
  for (int i = 0; i < 20; i++) {
    MemoryInputStream vdmsStream(vdms.data(), vdms.size());
    db->Read(vdmsStream, FileType::SerializedMapData);
    MemoryInputStream kmlInput(kml.data(), kml.size());
    db->Read(kmlInput, FileType::Kml);
    if (i == 0) afterFirst = db->MapObjectCount();
  }
  done = true;
  reader.join();
  // Each read replaced the copies the one before left.
  EXPECT_EQ(db->MapObjectCount(), afterFirst);
  EXPECT_GE(afterFirst, vdms.empty() ? 0u : 6u);
}
