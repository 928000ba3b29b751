// Exchange with other mapping tools: KML and SQLite files the engine
// writes, read by GDAL (over libkml), gpsbabel and the sqlite3 shell; and
// GPX and KML that gpsbabel and GDAL write from the shared GPX files, read
// back by the engine's readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_sax.h"
#include "base/veldspire_stream.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_projection.h"
#include "import/veldspire_gpx.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_layer_request.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_memory_map_database.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_sqlite_tool.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_user_data_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

// A placemark as a reader sees it: name, description, data items and the
// rings or line of its geometry in degrees.
struct TExchangePlacemark {
  std::string name;
  std::string description;
  std::map<std::string, std::string> data;
  std::vector<std::vector<PointFP>> rings;
};

// The placemarks the KML writer makes of the database, with each point
// where the database's projection puts it in degrees: a line gives one per
// contour, a polygon one with the holes turned the other way round.
std::vector<TExchangePlacemark> ExchangeExpectedPlacemarks(CMemoryMapDataBase& db) {
  std::vector<TExchangePlacemark> placemarks;
  const Projection& projection = *db.Projection();
  auto ring = [&](const ContourView& contour, bool closed, bool reversed) {
    std::vector<PointFP> points;
    const size_t n = contour.Points();
    for (size_t i = 0; i < n; i++) {
      const OutlinePoint p = contour.Point(reversed ? n - 1 - i : i);
      points.push_back(projection.Inverse(PointFP(p.x, p.y)));
    }
    if (closed && n > 1) points.push_back(points.front());
    return points;
  };
  for (size_t layer = 0; layer < db.Layers(); layer++) {
    LayerDataParam request;
    request.layer = *db.LayerName(layer);
    for (const std::unique_ptr<MapObject>& object : db.LoadLayerObjects(request)) {
      TExchangePlacemark base;
      base.name = object->Label().CreateUtf8String();
      size_t position = 0;
      Text key;
      Text value;
      while (object->NextStringAttribute(position, key, value)) {
        if (key.IsEmpty()) continue;
        if (String(key) == String("desc"))
          base.description = String(value).CreateUtf8String();
        else
          base.data[String(key).CreateUtf8String()] = String(value).CreateUtf8String();
      }
      const FeatureInfo info = object->FeatureInfo();
      const bool typed = !info.IsRoute() && info.SubType() != 0;
      if (typed) base.data["Type"] = std::to_string(info.SubType());
      switch (object->Type()) {
        case MapObjectType::Point:
          placemarks.push_back(base);
          placemarks.back().rings.push_back(ring(object->ContourByIndex(0), false, false));
          break;
        case MapObjectType::Line:
          // One placemark, a line of several contours holding them all.
          placemarks.push_back(base);
          for (size_t i = 0; i < object->Contours(); i++)
            placemarks.back().rings.push_back(ring(object->ContourByIndex(i), false, false));
          break;
        case MapObjectType::Polygon:
          placemarks.push_back(base);
          for (size_t i = 0; i < object->Contours(); i++) {
            const ContourView contour = object->ContourByIndex(i);
            placemarks.back().rings.push_back(ring(contour, true, !(contour.Area() > 0)));
          }
          break;
        default:
          break;
      }
    }
  }
  return placemarks;
}

// The rings of a WKT geometry with three coordinates a point: each
// innermost parenthesis is one ring.
std::vector<std::vector<PointFP>> ExchangeWktRings(const std::string& wkt) {
  std::vector<std::vector<PointFP>> rings;
  size_t open = std::string::npos;
  for (size_t i = 0; i < wkt.size(); i++) {
    if (wkt[i] == '(') open = i;
    if (wkt[i] != ')' || open == std::string::npos) continue;
    const std::vector<double> numbers = NumbersInText(std::string_view(wkt).substr(open + 1, i - open - 1));
    std::vector<PointFP>& ring = rings.emplace_back();
    for (size_t k = 0; k + 2 < numbers.size(); k += 3) ring.push_back(PointFP(numbers[k], numbers[k + 1]));
    open = std::string::npos;
  }
  return rings;
}

// What GDAL's libkml driver reads from a KML file, coordinates in full.
std::vector<TExchangePlacemark> ExchangeGdalPlacemarks(const std::string& path) {
  std::istringstream output(
      CommandOutput("LC_ALL=C ogrinfo -ro -al -q --config OGR_WKT_PRECISION 17 --config OGR_SKIP "
                    "KML '" +
                    path + "' 2>&1"));
  static const std::vector<std::string> KLibkmlFields = {"tessellate", "extrude",      "visibility", "begin", "end",
                                                         "timestamp",  "altitudeMode", "drawOrder",  "icon"};
  std::vector<TExchangePlacemark> placemarks;
  std::string line;
  while (std::getline(output, line)) {
    if (line.rfind("OGRFeature(", 0) == 0) placemarks.emplace_back();
    if (placemarks.empty() || line.rfind("  ", 0) != 0) continue;
    TExchangePlacemark& placemark = placemarks.back();
    const size_t type = line.find(" (");
    const size_t equals = line.find(") = ");
    if (type != std::string::npos && equals != std::string::npos && type < equals) {
      const std::string name = line.substr(2, type - 2);
      const std::string value = line.substr(equals + 4);
      if (name == "Name")
        placemark.name = value;
      else if (name == "description")
        placemark.description = value;
      else if (std::find(KLibkmlFields.begin(), KLibkmlFields.end(), name) == KLibkmlFields.end())
        placemark.data[name] = value;
    } else if (line.rfind("  POINT", 0) == 0 || line.rfind("  LINESTRING", 0) == 0 ||
               line.rfind("  MULTILINESTRING", 0) == 0 || line.rfind("  POLYGON", 0) == 0) {
      placemark.rings = ExchangeWktRings(line);
    }
  }
  return placemarks;
}

// The GPX that gpsbabel writes from a file in `format`: waypoints with
// names and tracks as lists of points.
struct TExchangeGpsbabelData {
  std::vector<std::pair<std::string, PointFP>> waypoints;
  std::vector<std::vector<PointFP>> tracks;
};

PointFP ExchangeLatLon(const std::string& tag) {
  auto number = [&](const char* name) {
    const size_t at = tag.find(std::string(name) + "=\"");
    return at == std::string::npos ? NAN : std::stod(tag.substr(at + std::string(name).size() + 2));
  };
  return PointFP(number("lon"), number("lat"));
}

TExchangeGpsbabelData ExchangeGpsbabelRead(const std::string& path, const char* format) {
  std::istringstream output(
      CommandOutput("gpsbabel -i " + std::string(format) + " -f '" + path + "' -o gpx,gpxver=1.1 -F - 2>&1"));
  TExchangeGpsbabelData data;
  std::string line;
  bool inWaypoint = false;
  while (std::getline(output, line)) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line.rfind("<wpt ", 0) == 0) {
      data.waypoints.push_back({"", ExchangeLatLon(line)});
      inWaypoint = true;
    } else if (line.rfind("</wpt>", 0) == 0) {
      inWaypoint = false;
    } else if (inWaypoint && line.rfind("<name>", 0) == 0) {
      data.waypoints.back().first = line.substr(6, line.find("</name>") - 6);
    } else if (line.rfind("<trkseg>", 0) == 0) {
      data.tracks.emplace_back();
    } else if (line.rfind("<trkpt ", 0) == 0 && !data.tracks.empty()) {
      data.tracks.back().push_back(ExchangeLatLon(line));
    }
  }
  return data;
}

void ExchangeExpectSamePoints(const std::vector<PointFP>& actual, const std::vector<PointFP>& expected,
                              double tolerance, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); i++) {
    if (tolerance == 0) {
      EXPECT_EQ(actual[i].x, expected[i].x) << what << " point " << i;
      EXPECT_EQ(actual[i].y, expected[i].y) << what << " point " << i;
    } else {
      EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << what << " point " << i;
      EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << what << " point " << i;
    }
  }
}

std::unique_ptr<CMemoryMapDataBase> ExchangeUserMap() {
  auto db = NewUserMap("Exchange");
  AddSampleUserData(*db);
  AddNonLatinUserData(*db);
  return db;
}

}  // namespace

// ---------------------------------------------------------------------------
// KML the engine writes

TEST(ExchangeTest, GdalReadsEveryPlacemarkOfTheWrittenKml) {
  VELDSPIRE_REQUIRE_TOOL("ogrinfo");
  auto db = ExchangeUserMap();
  TempPath path;
  const std::string file = path.Path() + ".kml";
  db->Write(String(file.c_str()), FileType::Kml);
  const std::vector<TExchangePlacemark> expected = ExchangeExpectedPlacemarks(*db);
  const std::vector<TExchangePlacemark> read = ExchangeGdalPlacemarks(file);
  std::filesystem::remove(file);
  ASSERT_EQ(read.size(), expected.size());
  // Each of the two routes of two contours is one placemark.
  ASSERT_EQ(expected.size(), 9u);
  for (size_t i = 0; i < expected.size(); i++) {
    SCOPED_TRACE("placemark " + std::to_string(i) + " " + expected[i].name);
    EXPECT_EQ(read[i].name, expected[i].name);
    EXPECT_EQ(read[i].description, expected[i].description);
    // GDAL makes field names of the data names, each byte beyond ASCII
    // becoming '_'; the values come through whole.
    std::map<std::string, std::string> data;
    for (const auto& [key, value] : expected[i].data) {
      std::string name = key;
      for (char& c : name)
        if (static_cast<unsigned char>(c) >= 0x80) c = '_';
      data[name] = value;
    }
    EXPECT_EQ(read[i].data, data);
    // The shortest forms read back as the same doubles.
    ASSERT_EQ(read[i].rings.size(), expected[i].rings.size());
    for (size_t r = 0; r < expected[i].rings.size(); r++)
      ExchangeExpectSamePoints(read[i].rings[r], expected[i].rings[r], 0, "ring " + std::to_string(r));
  }
}

TEST(ExchangeTest, GpsbabelReadsThePointsAsWaypointsAndTheLinesAsTracks) {
  VELDSPIRE_REQUIRE_TOOL("gpsbabel");
  auto db = ExchangeUserMap();
  TempPath path;
  db->Write(String(path.Path().c_str()), FileType::Kml);
  const std::vector<TExchangePlacemark> expected = ExchangeExpectedPlacemarks(*db);
  const TExchangeGpsbabelData read = ExchangeGpsbabelRead(path.Path(), "kml");

  // gpsbabel writes nine decimals: within half a unit of the last.
  constexpr double KNineDecimals = 0.51e-9;
  std::vector<const TExchangePlacemark*> points;
  // Each contour of a line is a track.
  std::vector<std::pair<std::string, const std::vector<PointFP>*>> lines;
  for (const TExchangePlacemark& p : expected) {
    if (p.rings.size() == 1 && p.rings[0].size() == 1) points.push_back(&p);
    const bool open = std::all_of(p.rings.begin(), p.rings.end(), [](const std::vector<PointFP>& ring) {
      return ring.size() > 1 && ring.front() != ring.back();
    });
    if (open)
      for (const std::vector<PointFP>& ring : p.rings) lines.emplace_back(p.name, &ring);
  }
  ASSERT_EQ(points.size(), 3u);
  ASSERT_EQ(lines.size(), 5u);
  ASSERT_EQ(read.waypoints.size(), points.size());
  for (size_t i = 0; i < points.size(); i++) {
    // A point without a name gets one of gpsbabel's making.
    if (!points[i]->name.empty()) {
      std::string name = points[i]->name;
      for (auto [from, to] : {std::pair<std::string, std::string>{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}}) {
        for (size_t at = name.find(from); at != std::string::npos; at = name.find(from, at + to.size()))
          name.replace(at, from.size(), to);
      }
      EXPECT_EQ(read.waypoints[i].first, name) << "waypoint " << i;
    }
    ExchangeExpectSamePoints({read.waypoints[i].second}, points[i]->rings[0], KNineDecimals,
                             "waypoint " + std::to_string(i));
  }
  // Polygons come after the lines as tracks of their rings.
  ASSERT_GE(read.tracks.size(), lines.size());
  for (size_t i = 0; i < lines.size(); i++)
    ExchangeExpectSamePoints(read.tracks[i], *lines[i].second, KNineDecimals, "track " + lines[i].first);
}

// ---------------------------------------------------------------------------
// SQLite export

TEST(ExchangeTest, TheSqliteShellFindsTheExportSoundWithAgreeingLayersAndBounds) {
  auto db = ExchangeUserMap();
  TempPath path;
  db->WriteVdsql(String(path.Path()));
  EXPECT_EQ(SqliteTool(path.Path(), "PRAGMA integrity_check"), "ok\n");

  // Each object's layer and bounds, a point's box one unit wide, as the
  // shell gives them (the export numbers the objects anew).
  std::vector<std::string> expected;
  for (size_t layer = 0; layer < db->Layers(); layer++) {
    LayerDataParam request;
    request.layer = *db->LayerName(layer);
    for (const std::unique_ptr<MapObject>& object : db->LoadLayerObjects(request)) {
      Rect box = object->CBox();
      if (box.minX >= box.maxX || box.minY >= box.maxY) box.maxX++, box.maxY++;
      expected.push_back(db->LayerName(layer)->CreateUtf8String() + "|" + std::to_string(box.minX) + "|" +
                         std::to_string(box.maxX) + "|" + std::to_string(box.minY) + "|" + std::to_string(box.maxY));
    }
  }
  EXPECT_EQ(expected.size(), 9u);
  EXPECT_EQ(SqliteTool(path.Path(), "SELECT count(*) FROM veldspire_object"), std::to_string(expected.size()) + "\n");
  std::istringstream rows(SqliteTool(path.Path(),
                                     "SELECT l.layer_name, b.min_x, b.max_x, b.min_y, b.max_y FROM veldspire_object o "
                                     "JOIN veldspire_layer l ON l.layer_id = o.layer_id "
                                     "JOIN veldspire_bounds b ON b.id = o.id"));
  std::vector<std::string> read;
  for (std::string row; std::getline(rows, row);) read.push_back(row);
  std::sort(read.begin(), read.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(read, expected);
}

// ---------------------------------------------------------------------------
// Back the other way: files the peers write from the shared GPX files

namespace {

// A waypoint, track or route as a name and its points in map units.
using TExchangeItem = std::pair<std::string, std::vector<Point>>;

struct TExchangeItems {
  std::vector<TExchangeItem> waypoints;
  std::vector<TExchangeItem> tracks;
  std::vector<TExchangeItem> routes;
};

// What the GPX reader reads from a file; false when it refuses it.
bool ExchangeReadGpx(const std::string& path, TExchangeItems& items) {
  CGpxData data;
  FileLocation location;
  if (ErrorOf([&] { ReadGpx(data, *WebMercatorProjection(), ReadFileBytes(path), location); }) != KErrorNone)
    return false;
  for (const CWayPoint& w : data.waypoints) items.waypoints.push_back({w.name.CreateUtf8String(), {w.point}});
  for (const CTrack& t : data.tracks) items.tracks.push_back({t.name.CreateUtf8String(), t.points});
  for (const CTrack& t : data.routes) items.routes.push_back({t.name.CreateUtf8String(), t.points});
  return true;
}

// The peers write nine decimals or more: the points in map units agree
// within one unit of rounding. With `namesUnnamed` the peer gives items
// without a name one of its own making.
void ExchangeExpectSameItems(const std::vector<TExchangeItem>& actual, const std::vector<TExchangeItem>& expected,
                             const std::string& what, bool namesUnnamed = false) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); i++) {
    if (!namesUnnamed || !expected[i].first.empty()) {
      EXPECT_EQ(actual[i].first, expected[i].first) << what << " " << i;
    }
    ASSERT_EQ(actual[i].second.size(), expected[i].second.size()) << what << " " << i << " " << expected[i].first;
    for (size_t k = 0; k < expected[i].second.size(); k++) {
      EXPECT_NEAR(actual[i].second[k].x, expected[i].second[k].x, 1) << what << " " << i << " point " << k;
      EXPECT_NEAR(actual[i].second[k].y, expected[i].second[k].y, 1) << what << " " << i << " point " << k;
    }
  }
}

std::vector<std::string> ExchangeSharedGpxFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".gpx") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

TEST(ExchangeTest, GpxThePeersWriteFromTheSharedFilesReadsTheSame) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "gpx_kml");
  VELDSPIRE_REQUIRE_TOOL("gpsbabel");
  VELDSPIRE_REQUIRE_TOOL("ogr2ogr");
  const std::vector<std::string> files = ExchangeSharedGpxFiles(folder);
  ASSERT_GE(files.size(), 29u);
  TempPath out;
  size_t compared = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    TExchangeItems original;
    ASSERT_TRUE(ExchangeReadGpx(file, original));
    const std::string commands[] = {
        "gpsbabel -i gpx -f '" + file + "' -o gpx,gpxver=1.1 -F '" + out.Path() + "'",
        // GDAL's GPX driver keeps what the schema has no element for as
        // extensions.
        "ogr2ogr -f GPX -dsco GPX_USE_EXTENSIONS=YES '" + out.Path() + "' '" + file + "' waypoints routes tracks",
    };
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      std::filesystem::remove(out.Path());
      CommandOutput(command + " 2>&1");
      TExchangeItems read;
      ASSERT_TRUE(ExchangeReadGpx(out.Path(), read)) << ReadFileBytes(out.Path()).substr(0, 2000);
      // gpsbabel names unnamed waypoints ("WPT001").
      ExchangeExpectSameItems(read.waypoints, original.waypoints, "waypoints", command.starts_with("gpsbabel"));
      ExchangeExpectSameItems(read.tracks, original.tracks, "tracks");
      ExchangeExpectSameItems(read.routes, original.routes, "routes");
      compared += original.waypoints.size() + original.tracks.size() + original.routes.size();
    }
  }
  EXPECT_GE(compared, 200u);
}

namespace {

// The point and line placemarks the KML reader reads from a file, as
// names and points; false when it refuses the file.
bool ExchangeReadKml(const std::string& path, std::vector<TExchangeItem>& points, std::vector<TExchangeItem>& lines,
                     uint32_t& code) {
  auto db = NewUserMap();
  const std::string bytes = ReadFileBytes(path);
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  code = ErrorOf([&] { db->Read(stream, FileType::Kml); });
  if (code != KErrorNone) return false;
  for (size_t layer = 0; layer < db->Layers(); layer++) {
    LayerDataParam request;
    request.layer = *db->LayerName(layer);
    for (const std::unique_ptr<MapObject>& object : db->LoadLayerObjects(request)) {
      TExchangeItem item{object->Label().CreateUtf8String(), {}};
      for (size_t c = 0; c < object->Contours(); c++) {
        const ContourView contour = object->ContourByIndex(c);
        for (size_t i = 0; i < contour.Points(); i++) item.second.push_back(contour.Point(i).ToPoint());
      }
      (object->Type() == MapObjectType::Point ? points : lines).push_back(item);
    }
  }
  return true;
}

}  // namespace

TEST(ExchangeTest, KmlThePeersWriteFromTheSharedFilesReadsEveryPlacemark) {
  VELDSPIRE_REQUIRE_SHARED_DATA(folder, "gpx_kml");
  VELDSPIRE_REQUIRE_TOOL("gpsbabel");
  VELDSPIRE_REQUIRE_TOOL("ogr2ogr");
  // The peers put the items in folders and layers of their own order:
  // compare them sorted.
  auto sorted = [](std::vector<TExchangeItem> items) {
    auto key = [](const TExchangeItem& item) {
      const Point first = item.second.empty() ? Point() : item.second.front();
      return std::make_tuple(item.first, item.second.size(), first.x, first.y);
    };
    std::sort(items.begin(), items.end(),
              [&](const TExchangeItem& a, const TExchangeItem& b) { return key(a) < key(b); });
    return items;
  };
  TempPath out;
  size_t compared = 0;
  for (const std::string& file : ExchangeSharedGpxFiles(folder)) {
    SCOPED_TRACE(file);
    TExchangeItems original;
    ASSERT_TRUE(ExchangeReadGpx(file, original));
    bool emptyItem = false;
    for (const std::vector<TExchangeItem>* items : {&original.tracks, &original.routes})
      for (const TExchangeItem& item : *items) emptyItem |= item.second.empty();
    struct Peer {
      std::string command;
      // gpsbabel leaves tracks and routes without points out, names
      // unnamed waypoints and puts a track's or route's name on a folder
      // around its placemark, which it calls "Path"; GDAL writes them as
      // placemarks without a geometry or with empty coordinates, which the
      // KML reader refuses.
      bool writesEmptyItems;
    } peers[] = {
        {"gpsbabel -i gpx -f '" + file + "' -o kml,points=0,prec=9 -F '" + out.Path() + "'", false},
        {"ogr2ogr -f KML '" + out.Path() + "' '" + file + "' waypoints routes tracks", true},
    };
    for (const Peer& peer : peers) {
      SCOPED_TRACE(peer.command);
      std::filesystem::remove(out.Path());
      CommandOutput(peer.command + " 2>&1");
      std::vector<TExchangeItem> read;
      uint32_t code = 0;
      const bool ok = ExchangeReadKml(out.Path(), read, read, code);
      if (peer.writesEmptyItems && emptyItem) {
        EXPECT_TRUE(code == KErrorUnimplemented || code == KErrorInvalidArgument) << code;
        continue;
      }
      ASSERT_TRUE(ok) << "code " << code;

      // What the reader makes of the placemarks: a contour keeps no point
      // repeated in a row, and a placemark with the layer, label and bounds
      // of one before replaces it (gpsbabel styles waypoints and lines
      // apart, which makes them layers of their own; GDAL's placemarks
      // have no style and share one layer).
      std::vector<TExchangeItem> expected;
      std::vector<bool> expectedLine;
      auto add = [&](TExchangeItem item, bool line) {
        if (line && !peer.writesEmptyItems) item.first = "Path";
        if (!line && item.first.empty() && !peer.writesEmptyItems) {
          for (const TExchangeItem& r : read)
            if (r.second.size() == 1 && r.first != "Path" && std::abs(r.second[0].x - item.second[0].x) <= 1 &&
                std::abs(r.second[0].y - item.second[0].y) <= 1)
              item.first = r.first;
        }
        item.second.erase(std::unique(item.second.begin(), item.second.end()), item.second.end());
        if (item.second.empty()) return;
        for (size_t i = expected.size(); i-- > 0;) {
          const TExchangeItem& e = expected[i];
          if ((peer.writesEmptyItems || expectedLine[i] == line) && e.first == item.first &&
              e.second.front() == item.second.front() && e.second.back() == item.second.back() &&
              e.second.size() == item.second.size()) {
            expected.erase(expected.begin() + i);
            expectedLine.erase(expectedLine.begin() + i);
          }
        }
        expected.push_back(item);
        expectedLine.push_back(line);
      };
      for (const TExchangeItem& w : original.waypoints) add(w, false);
      for (const TExchangeItem& t : original.tracks) add(t, true);
      for (const TExchangeItem& r : original.routes) add(r, true);
      ExchangeExpectSameItems(sorted(read), sorted(expected), "placemarks");
      compared += read.size();
    }
  }
  EXPECT_GE(compared, 100u);
}
