// Render test of a whole frame: a park with an inset border and a pond,
// water, extruded buildings, and roads of two layers of one group with a
// bridge, a tunnel, a one-way road with its arrows and a highlight; and a
// labelled town: an area name, road names upright in both directions,
// points of interest with icons and pointer triangles, and a place name.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "draw/veldspire_map.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "mapdata/veldspire_feature_info.h"
#include "style/veldspire_draw_param.h"
#include "support/veldspire_painter_fixtures.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr char KTownFrameCase[] = "tests/draw/render/town_frame";
constexpr char KLabelledTownCase[] = "tests/draw/render/labelled_town";

std::string ReadStyle(const std::string& caseFolder) {
  std::ifstream file(SourceDir() + "/" + caseFolder + "/style.vdstyle");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The town of the case, placed by display pixels of a 256 x 192 view at 2
// pixels per metre.
PainterLayers TownFrameLayers(PainterMap& m) {
  const auto polygon = [&m](std::initializer_list<PointFP> pixels, std::vector<std::string> attributes = {}) {
    std::vector<Point> points;
    for (const PointFP& p : pixels) points.push_back(m.At(p.x, p.y));
    return PainterPolygon(points, std::move(attributes));
  };
  const auto line = [&m](std::initializer_list<PointFP> pixels, uint32_t info) {
    std::vector<Point> points;
    for (const PointFP& p : pixels) points.push_back(m.At(p.x, p.y));
    return PainterLine(points, {}, info);
  };
  Vdm1Object park = polygon({{10, 180}, {110, 180}, {110, 110}, {10, 110}});
  Vdm1Object pond = polygon({{40, 160}, {40, 130}, {80, 130}, {80, 160}});
  park.multiple = true;
  park.contours.push_back(pond.contours[0]);
  constexpr uint32_t KMinor = 0x280 | 3;
  constexpr uint32_t KMajorOneWay = 0x300 | 3 | FeatureInfo::KOneWay;
  return {
      {"park", {park}},
      {"water", {polygon({{150, 185}, {245, 185}, {245, 140}, {150, 140}})}},
      {"building",
       {polygon({{20, 80}, {60, 80}, {60, 50}, {20, 50}}, {"_t=12"}),
        polygon({{150, 80}, {200, 80}, {200, 40}, {175, 25}, {150, 40}}, {"_t=6"}),
        polygon({{210, 70}, {240, 70}, {240, 45}, {210, 45}})}},
      {"road/minor",
       {line({{0, 95}, {256, 95}}, KMinor), line({{130, 0}, {130, 60}}, KMinor),
        line({{130, 60}, {130, 130}}, (KMinor & ~3u) | FeatureInfo::KTunnel),
        line({{120, 192}, {140, 160}, {130, 130}}, KMinor)}},
      {"road/major",
       {line({{75, 0}, {75, 95}}, KMajorOneWay),
        line({{75, 95}, {75, 192}}, (KMajorOneWay & ~3u) | FeatureInfo::KBridge)}},
  };
}

TEST(MapPainterRenderTest, ATownFrame) {
  const std::string style = ReadStyle(KTownFrameCase);
  PainterMap placing({}, style, 256, 192, 2);
  PainterMap map(TownFrameLayers(placing), style, 256, 192, 2);
  auto param = std::make_shared<CMapDrawParam>();
  param->draw3DBuildings = true;
  C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), 256, 192);
  map.Map().Draw(gc, param);
  EXPECT_TRUE(MatchesReviewedImage(*gc.Bitmap(), KTownFrameCase));
}

PainterLayers LabelledTownLayers(PainterMap& m) {
  const auto at = [&m](std::initializer_list<PointFP> pixels) {
    std::vector<Point> points;
    for (const PointFP& p : pixels) points.push_back(m.At(p.x, p.y));
    return points;
  };
  return {
      {"park", {PainterPolygon(at({{10, 180}, {150, 180}, {150, 110}, {10, 110}}), {"name=Green Park"})}},
      {"road",
       {PainterLine(at({{0, 95}, {256, 95}}), {"name=Main Street"}),
        PainterLine(at({{200, 0}, {200, 192}}), {"name=North Road"}),
        PainterLine(at({{250, 150}, {160, 185}}), {"name=Back Lane"})}},
      {"poi",
       {PainterPoint(m.At(60, 40), {"name=Cafe"}), PainterPoint(m.At(70, 50), {"name=Bakery"}),
        PainterPoint(m.At(170, 130), {"name=Museum"})}},
      {"place", {PainterPoint(m.At(120, 20), {"name=Veldton"})}},
  };
}

TEST(MapPainterRenderTest, ALabelledTown) {
  const std::string style = ReadStyle(KLabelledTownCase);
  PainterMap placing({}, style, 256, 192, 2);
  PainterMap map(LabelledTownLayers(placing), style, 256, 192, 2);
  C32BitColorBitmapGraphicsContext gc(map.Map().Engine(), 256, 192);
  map.Map().Draw(gc, std::make_shared<CMapDrawParam>());
  EXPECT_TRUE(MatchesReviewedImage(*gc.Bitmap(), KLabelledTownCase));
}

}  // namespace
