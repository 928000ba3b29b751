// Tiles of a real map: Heidelberg's old town (bus.osm.pbf) converted by the
// OSM converter and drawn through the raster tile server with the standard
// style sheet. Probe points come from the converted objects: a street shows
// its road colour, a building the building colour, and street names are
// drawn along their streets; labels-only mosaics at zooms 12 to 17 show no
// label cut at a tile edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_file_stream.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_tile_server.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_type1_map_database.h"
#include "osm2vdm1/veldspire_osm_converter.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_tile_mosaic.h"
#include "support/veldspire_vdm1_read.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

// The old town converted into the build folder and seen through a
// framework with the application's standard sheet and font; its tile
// server draws 256-pixel tiles in blocks of 2 x 2.
class BusTilesFixture {
 public:
  explicit BusTilesFixture(const std::string& osmPath) {
    m_mapPath = BuildDir() + "/tests/tools/bus_tiles.vdm1";
    Vdm1MapBuilder builder = OsmMapBuilder("bus");
    ReadOsmFile(osmPath, builder);
    WriteMapFile(m_mapPath, builder.Write().bytes);
    db = std::make_unique<CType1MapDataBase>(std::make_unique<SimpleFileInputStream>(m_mapPath, 65536));

    const std::string app = VELDSPIRE_APP_DIR;
    Framework::Param param;
    param.MapFileName = String(m_mapPath);
    param.StyleSheetFileName = String(app + "/style/standard.vdstyle");
    param.FontFileName = String(app + "/font/DejaVuSans.ttf");
    Result error;
    framework = Framework::New(error, param);
    if (!framework) throw error;
    server = std::make_unique<CTileServer>(framework->Map(), framework->DrawParam(), KSize, 1);
  }

  // The objects of a layer.
  std::vector<std::unique_ptr<MapObject>> Layer(const char* layer) const {
    return Vdm1Load(*db, Vdm1ClipRequest(Rect(), layer));
  }

  static constexpr int KSize = 256;
  std::unique_ptr<CType1MapDataBase> db;
  std::unique_ptr<Framework> framework;
  std::unique_ptr<CTileServer> server;

 private:
  std::string m_mapPath;
};

namespace {

constexpr int KProbeZoom = 17;

// A place in map units as a tile of the zoom and a pixel in it.
struct TTilePixel {
  int x = 0, y = 0;       // the tile
  double px = 0, py = 0;  // the pixel, from the tile's top-left corner
};

TTilePixel TilePixelOf(const PointFP& point, int zoom) {
  const TileColumnRow tile = TileAt(KTileSchemeWebMercator, point, zoom);
  const RectFP bounds = TileBounds(KTileSchemeWebMercator, tile.column, tile.row, zoom);
  TTilePixel at;
  at.x = tile.column;
  at.y = tile.row;
  at.px = (point.x - bounds.minX) / (bounds.maxX - bounds.minX) * BusTilesFixture::KSize;
  at.py = (bounds.maxY - point.y) / (bounds.maxY - bounds.minY) * BusTilesFixture::KSize;
  return at;
}

const uint8_t* RgbaAt(const TRgbaImage& image, int x, int y) {
  return &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
}

// Whether the pixel is opaque and within 2 of the colour in each channel.
bool HasColour(const uint8_t* p, uint32_t rgb) {
  const int want[3] = {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
  for (int c = 0; c < 3; c++)
    if (std::abs(p[c] - want[c]) > 2) return false;
  return p[3] == 255;
}

double SquaredDistanceToSegment(const PointFP& p, const PointFP& a, const PointFP& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
  const double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return ex * ex + ey * ey;
}

bool InsideRing(const std::vector<Point>& ring, const PointFP& p) {
  bool inside = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const PointFP a(ring[i].x, ring[i].y), b(ring[j].x, ring[j].y);
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

constexpr uint32_t KMinorRoadFill = 0xFFFFFF;
constexpr uint32_t KBuildingFill = 0xD9D0C9;
constexpr uint32_t KStreetNameColour = 0x333333;
constexpr uint32_t KResidential = 10;

}  // namespace

TEST(OsmTilesTest, HeidelbergTilesShowStreetsBuildingsAndNames) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/bus.osm.pbf");
  BusTilesFixture bus(path);
  const std::string out = BuildDir() + "/tests/tools/bus_z17_";
  TileBitmapParam noLabels;
  noLabels.drawLabels = false;

  // The middle of the longest stretch of a two-way residential street on
  // the ground is drawn in the minor road colour.
  const auto minor = bus.Layer("road/minor");
  PointFP streetPoint;
  double longest = 0;
  for (const auto& street : minor) {
    const FeatureInfo info = street->FeatureInfo();
    if (info.Type() != KResidential || (info.RawValue() & 3) != 3 || (info.RawValue() & FeatureInfo::KOneWay)) continue;
    for (const auto& line : Vdm1Geometry(*street))
      for (size_t i = 1; i < line.size(); i++) {
        const double length = std::hypot(double(line[i].x) - line[i - 1].x, double(line[i].y) - line[i - 1].y);
        if (length > longest) {
          longest = length;
          streetPoint = PointFP((double(line[i].x) + line[i - 1].x) / 2, (double(line[i].y) + line[i - 1].y) / 2);
        }
      }
  }
  ASSERT_GT(longest, 0);
  const TTilePixel street = TilePixelOf(streetPoint, KProbeZoom);
  const TRgbaImage streetTile = RgbaOf(bus.server->DrawTile(KProbeZoom, street.x, street.y, &noLabels));
  WriteRgbaPng(out + "street.png", streetTile);
  const uint8_t* streetPixel = RgbaAt(streetTile, int(street.px), int(street.py));
  EXPECT_TRUE(HasColour(streetPixel, KMinorRoadFill))
      << "street at " << street.px << ", " << street.py << ": " << int(streetPixel[0]) << " " << int(streetPixel[1])
      << " " << int(streetPixel[2]) << " " << int(streetPixel[3]);

  // Inside the largest building whose centre of vertices lies well inside
  // its ring and away from every line (a footpath through a courtyard or
  // a passage would be drawn over it), the building colour.
  const double pixel = TileBounds(KTileSchemeWebMercator, 0, 0, KProbeZoom).Width() / BusTilesFixture::KSize;
  std::vector<std::pair<PointFP, PointFP>> lines;  // in map units
  for (const char* layer : {"road/minor", "road/mid", "road/major", "path", "railway", "waterway"})
    for (const auto& object : bus.Layer(layer))
      for (const auto& line : Vdm1Geometry(*object))
        for (size_t i = 1; i < line.size(); i++)
          lines.emplace_back(PointFP(line[i - 1].x, line[i - 1].y), PointFP(line[i].x, line[i].y));
  const auto awayFrom = [](const std::vector<std::pair<PointFP, PointFP>>& segments, const PointFP& p,
                           double distance) {
    return std::none_of(segments.begin(), segments.end(), [&](const auto& segment) {
      return SquaredDistanceToSegment(p, segment.first, segment.second) < distance * distance;
    });
  };
  PointFP centre;
  double largestArea = 0;
  for (const auto& building : bus.Layer("building")) {
    const auto rings = Vdm1Geometry(*building);
    const double area = std::abs(Vdm1RingArea2(rings[0]));
    if (rings.size() != 1 || area <= largestArea) continue;
    PointFP mean;
    for (const Point& p : rings[0]) mean = PointFP(mean.x + p.x, mean.y + p.y);
    mean = PointFP(mean.x / rings[0].size(), mean.y / rings[0].size());
    std::vector<std::pair<PointFP, PointFP>> edges;
    for (size_t i = 1; i < rings[0].size(); i++)
      edges.emplace_back(PointFP(rings[0][i - 1].x, rings[0][i - 1].y), PointFP(rings[0][i].x, rings[0][i].y));
    edges.emplace_back(PointFP(rings[0].back().x, rings[0].back().y), PointFP(rings[0][0].x, rings[0][0].y));
    if (!InsideRing(rings[0], mean) || !awayFrom(edges, mean, 4 * pixel) || !awayFrom(lines, mean, 12 * pixel))
      continue;
    largestArea = area;
    centre = mean;
  }
  ASSERT_GT(largestArea, 0);
  const TTilePixel building = TilePixelOf(centre, KProbeZoom);
  const TRgbaImage buildingTile = RgbaOf(bus.server->DrawTile(KProbeZoom, building.x, building.y, &noLabels));
  WriteRgbaPng(out + "building.png", buildingTile);
  const uint8_t* buildingPixel = RgbaAt(buildingTile, int(building.px), int(building.py));
  EXPECT_TRUE(HasColour(buildingPixel, KBuildingFill))
      << "building at " << building.px << ", " << building.py << ": " << int(buildingPixel[0]) << " "
      << int(buildingPixel[1]) << " " << int(buildingPixel[2]) << " " << int(buildingPixel[3]);

  // The street's block of 2 x 2 tiles with labels only: street names,
  // every one of their pixels close to a named street of its tile. A name
  // is written once within its repeat distance, which may leave a single
  // tile without one; the block holds the street's.
  TileBitmapParam labelsOnly;
  labelsOnly.drawMapObjects = false;
  labelsOnly.drawBackground = false;
  size_t namePixels = 0, awayFromStreets = 0;
  for (int tileY = street.y & ~1; tileY <= (street.y | 1); tileY++)
    for (int tileX = street.x & ~1; tileX <= (street.x | 1); tileX++) {
      const TRgbaImage labels = RgbaOf(bus.server->DrawTile(KProbeZoom, tileX, tileY, &labelsOnly));
      if (tileX == street.x && tileY == street.y) WriteRgbaPng(out + "labels.png", labels);
      const RectFP bounds = TileBounds(KTileSchemeWebMercator, tileX, tileY, KProbeZoom);
      const double k = BusTilesFixture::KSize / (bounds.maxX - bounds.minX);
      const auto pixel = [&](const Point& p) { return PointFP((p.x - bounds.minX) * k, (bounds.maxY - p.y) * k); };
      std::vector<std::pair<PointFP, PointFP>> namedSegments;  // in the tile's pixels
      for (const char* layer : {"road/minor", "road/mid", "road/major"})
        for (const auto& road : bus.Layer(layer)) {
          if (road->Label().Length() == 0) continue;
          for (const auto& line : Vdm1Geometry(*road))
            for (size_t i = 1; i < line.size(); i++) namedSegments.emplace_back(pixel(line[i - 1]), pixel(line[i]));
        }
      for (int y = 0; y < BusTilesFixture::KSize; y++)
        for (int x = 0; x < BusTilesFixture::KSize; x++) {
          if (!HasColour(RgbaAt(labels, x, y), KStreetNameColour)) continue;
          namePixels++;
          const PointFP p(x + 0.5, y + 0.5);
          const bool near = std::any_of(namedSegments.begin(), namedSegments.end(), [&](const auto& segment) {
            return SquaredDistanceToSegment(p, segment.first, segment.second) < 12.0 * 12.0;
          });
          awayFromStreets += !near;
        }
    }
  EXPECT_GT(namePixels, 50u);
  EXPECT_EQ(awayFromStreets, 0u) << "of " << namePixels << " name pixels";
}

// Labels-only tiles of the old town at zooms 12 to 17, 4 x 4 around its
// middle, drawn tile by tile and in meta tiles of 2 x 2: each label is
// whole inside its drawing.
TEST(OsmTilesTest, HeidelbergLabelsAreNotCutAtTileEdges) {
  VELDSPIRE_REQUIRE_SHARED_DATA(path, "osm/bus.osm.pbf");
  BusTilesFixture bus(path);
  // The extent reaches far beyond the old town: the middle of its
  // buildings.
  std::vector<double> xs, ys;
  for (const auto& building : bus.Layer("building")) {
    const Point first = Vdm1Geometry(*building)[0][0];
    xs.push_back(first.x);
    ys.push_back(first.y);
  }
  std::nth_element(xs.begin(), xs.begin() + ptrdiff_t(xs.size() / 2), xs.end());
  std::nth_element(ys.begin(), ys.begin() + ptrdiff_t(ys.size() / 2), ys.end());
  const PointFP centre(xs[xs.size() / 2], ys[ys.size() / 2]);
  const TTileMosaic layout{4, BusTilesFixture::KSize, 64};
  size_t labelPixels = 0;
  for (int zoom = 12; zoom <= 17; zoom++) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    const TileColumnRow tile = TileAt(KTileSchemeWebMercator, centre, zoom);
    const int x0 = (tile.column - 2) & ~1, y0 = (tile.row - 2) & ~1;
    for (const int level : {0, 1}) {
      CTileServer server(bus.framework->Map(), bus.framework->DrawParam(), layout.tileSize, level);
      const TLabelSeams seams = CheckLabelSeams(
          server, layout, zoom, x0, y0, level,
          BuildDir() + "/tests/tools/bus_mosaic_" + std::to_string(zoom) + "_level" + std::to_string(level));
      EXPECT_EQ(seams.differingPixels, 0u) << "meta level " << level << ": pictures written for a look at where "
                                           << "labels were cut";
      labelPixels += seams.labelPixels;
    }
  }
  EXPECT_GT(labelPixels, 40000u);
}
