// The render cases of map drawing: every folder under tests/draw/render
// that holds a map.txt is a case, drawn through a framework and compared
// with its reviewed image (support/veldspire_render_case.h). Beside the map
// and the style sheet (style.vdstyle) a case has view.txt, one setting a
// line:
//
//   size 256 256              the view in pixels (default 256 x 256)
//   centre 0 0                the view's centre in metres from the map's middle
//   scale 2000                the scale denominator, or
//   pixelsPerMetre 2          display pixels per projected metre
//   dpi 96                    the resolution
//   rotation 30               the view's rotation in degrees
//   up 0.5 0.866              the label up-vector ((0, 1) is up)
//   night / monochrome        the display modes
//   buildings                 draw buildings with their heights
//   nolabels                  draw no labels
//   camera 40 30 0 15         perspective: declination, field of view, height
//                             in metres (0: from the field of view), rotation
//   legend 15 topleft 40 mm   a legend of these style bits, anchor and width
//   scalebar metric|imperial bottomleft 30 mm
//   copyright Some text       the copyright notice
//   icon id file.png 6 6 0 -8 a bitmap icon from the folder: hot spot, label position
//   probe 12 30 #c8e6a0       a pixel and the colour the style gives it
//
// Probes are checked on the drawing itself, whatever the reviewed image
// holds, with the channel tolerance of the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_view_state.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_color.h"
#include "style/veldspire_draw_param.h"
#include "support/veldspire_render_case.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_stream_fixtures.h"
#include "support/veldspire_test_data.h"
#include "vdm1/veldspire_vdm1_writer.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr char KRenderCaseFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TRenderCaseNotice {
  bool on = false;
  uint32_t style = 0;
  bool metric = true;
  NoticeAnchor anchor = NoticeAnchor::TopLeft;
  double width = 0;
  std::string unit;
};

struct TRenderCaseIcon {
  std::string id;
  std::string file;
  Point hotSpot;
  Point labelPosition;
};

struct TRenderCaseProbe {
  int x = 0;
  int y = 0;
  std::string colour;
  int line = 0;
};

struct TRenderCaseView {
  int width = 256;
  int height = 256;
  PointFP centre;
  double scale = 0;
  double pixelsPerMetre = 0;
  double dpi = 0;
  double rotation = 0;
  bool hasUp = false;
  PointFP up;
  bool night = false;
  bool monochrome = false;
  bool buildings = false;
  bool labels = true;
  bool perspective = false;
  PerspectiveParam camera;
  TRenderCaseNotice legend;
  TRenderCaseNotice scaleBar;
  bool hasCopyright = false;
  std::string copyright;
  std::vector<TRenderCaseIcon> icons;
  std::vector<TRenderCaseProbe> probes;
};

NoticeAnchor RenderCaseAnchor(const std::string& name) {
  static const std::pair<const char*, NoticeAnchor> KAnchors[] = {
      {"topleft", NoticeAnchor::TopLeft},       {"topright", NoticeAnchor::TopRight},
      {"bottomleft", NoticeAnchor::BottomLeft}, {"bottomright", NoticeAnchor::BottomRight},
      {"topcentre", NoticeAnchor::TopCentre},   {"rightcentre", NoticeAnchor::RightCentre},
      {"leftcentre", NoticeAnchor::LeftCentre}, {"bottomcentre", NoticeAnchor::BottomCentre},
      {"centre", NoticeAnchor::Centre}};
  for (const auto& [text, anchor] : KAnchors)
    if (name == text) return anchor;
  throw std::runtime_error("the anchor '" + name + "'");
}

TRenderCaseView ParseRenderCaseView(const std::string& text) {
  TRenderCaseView view;
  std::stringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    number++;
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    bool good = true;
    if (key == "size") {
      good = bool(words >> view.width >> view.height);
    } else if (key == "centre") {
      good = bool(words >> view.centre.x >> view.centre.y);
    } else if (key == "scale") {
      good = bool(words >> view.scale);
    } else if (key == "pixelsPerMetre") {
      good = bool(words >> view.pixelsPerMetre);
    } else if (key == "dpi") {
      good = bool(words >> view.dpi);
    } else if (key == "rotation") {
      good = bool(words >> view.rotation);
    } else if (key == "up") {
      good = bool(words >> view.up.x >> view.up.y);
      view.hasUp = true;
    } else if (key == "night") {
      view.night = true;
    } else if (key == "monochrome") {
      view.monochrome = true;
    } else if (key == "buildings") {
      view.buildings = true;
    } else if (key == "nolabels") {
      view.labels = false;
    } else if (key == "camera") {
      view.perspective = true;
      good = bool(words >> view.camera.DeclinationDegrees >> view.camera.FieldOfViewDegrees >>
                  view.camera.HeightMeters >> view.camera.RotationDegrees);
    } else if (key == "legend" || key == "scalebar") {
      TRenderCaseNotice& notice = key == "legend" ? view.legend : view.scaleBar;
      notice.on = true;
      std::string kind;
      std::string anchor;
      good = bool(words >> kind >> anchor >> notice.width >> notice.unit);
      if (good) {
        notice.anchor = RenderCaseAnchor(anchor);
        if (key == "legend") {
          notice.style = uint32_t(std::stoul(kind));
        } else {
          good = kind == "metric" || kind == "imperial";
          notice.metric = kind == "metric";
        }
      }
    } else if (key == "copyright") {
      view.hasCopyright = true;
      std::getline(words >> std::ws, view.copyright);
    } else if (key == "icon") {
      TRenderCaseIcon icon;
      good = bool(words >> icon.id >> icon.file >> icon.hotSpot.x >> icon.hotSpot.y >> icon.labelPosition.x >>
                  icon.labelPosition.y);
      view.icons.push_back(icon);
    } else if (key == "probe") {
      TRenderCaseProbe probe;
      probe.line = number;
      good = bool(words >> probe.x >> probe.y >> probe.colour);
      view.probes.push_back(probe);
    } else {
      good = false;
    }
    if (!good) throw std::runtime_error("view line " + std::to_string(number) + ": '" + line + "'");
  }
  return view;
}

// The case's map written as a VDM1 file by the test writer.
std::unique_ptr<TempFile> RenderCaseMapFile(const PainterLayers& layers) {
  Vdm1Writer writer;
  writer.global->name = "Render case";
  int32_t tag = 0;
  for (const auto& [name, objects] : layers) {
    std::vector<Vdm1Item> items;
    for (const Vdm1Object& object : objects) items.push_back(Vdm1MakeItem(tag++, object));
    Vdm1Layer layer;
    layer.name = name;
    layer.data = Vdm1BuildTree(std::move(items), writer.global->extent, 64, true);
    writer.layers.push_back(std::move(layer));
  }
  return std::make_unique<TempFile>(writer.Write().bytes);
}

void ExpectOk(const Result& result, const char* what) {
  if (result != KErrorNone) throw std::runtime_error(std::string(what) + ": " + result.ToString());
}

// The case's drawing; the framework and the map file are kept for the
// lifetime of the bitmap.
struct TRenderCaseDrawing {
  std::unique_ptr<TempFile> file;
  std::unique_ptr<Framework> framework;
  const BitmapView* bitmap = nullptr;
};

TRenderCaseDrawing DrawRenderCase(const std::string& name, const TRenderCaseView& view) {
  const std::string folder = RenderCaseFolder(name);
  TRenderCaseDrawing drawing;
  drawing.file = RenderCaseMapFile(ParseRenderCaseMap(ReadFileBytes(folder + "/map.txt")));
  Framework::Param param;
  param.MapFileName = String(drawing.file->Path().c_str());
  param.StyleSheetText = ReadFileBytes(folder + "/style.vdstyle");
  param.FontFileName = String(KRenderCaseFont);
  param.ViewWidth = view.width;
  param.ViewHeight = view.height;
  Result result;
  drawing.framework = Framework::New(result, param);
  ExpectOk(result, "the framework");
  Framework& framework = *drawing.framework;
  if (view.dpi > 0) ExpectOk(framework.SetResolutionDpi(view.dpi), "the resolution");
  for (const TRenderCaseIcon& icon : view.icons)
    ExpectOk(framework.LoadIcon(String((folder + "/" + icon.file).c_str()), String(icon.id.c_str()), icon.hotSpot,
                                icon.labelPosition),
             "the icon");
  if (view.scale > 0) ExpectOk(framework.SetScaleDenominator(view.scale), "the scale");
  if (view.pixelsPerMetre > 0)
    ExpectOk(framework.Zoom(view.pixelsPerMetre / framework.Map()->ViewTransform().Scale()), "the zoom");
  const Point centre = RenderCaseMapPoint(view.centre.x, view.centre.y);
  ExpectOk(framework.SetViewCenter(centre.x, centre.y, CoordType::Map), "the centre");
  if (view.rotation != 0) ExpectOk(framework.SetRotation(view.rotation), "the rotation");
  if (view.hasUp) ExpectOk(framework.SetLabelUpVector(view.up), "the up-vector");
  if (view.night) framework.SetNightMode(true);
  if (view.monochrome) framework.SetMonochrome(true);
  if (view.buildings) framework.SetDraw3DBuildings(true);
  framework.DrawParam()->drawLabels = view.labels;
  if (view.perspective) {
    ExpectOk(framework.SetPerspectiveParam(view.camera), "the camera");
    ExpectOk(framework.SetPerspective(true), "the perspective");
  }
  if (view.legend.on) {
    std::unique_ptr<Legend> legend = Legend::New(result, framework, view.legend.style);
    ExpectOk(result, "the legend");
    ExpectOk(framework.SetLegend(NoticePosition(view.legend.anchor, view.legend.width, view.legend.unit.c_str()),
                                 std::move(legend)),
             "the legend notice");
  }
  if (view.scaleBar.on) {
    framework.SetMetricUnits(view.scaleBar.metric);
    ExpectOk(framework.SetScaleBar(view.scaleBar.anchor, view.scaleBar.width, view.scaleBar.unit.c_str()),
             "the scale bar");
  }
  if (view.hasCopyright) ExpectOk(framework.SetCopyrightNotice(String(view.copyright.c_str())), "the copyright");
  // New notices are not drawn with the map until told so.
  framework.DrawNoticesAutomatically(true);
  drawing.bitmap = framework.MapBitmap(result);
  ExpectOk(result, "the drawing");
  return drawing;
}

// The names of the case folders, sorted.
std::vector<std::string> RenderCaseNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(RenderCaseFolder("")))
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "map.txt"))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(RenderCaseTest, EveryCaseMatchesItsReviewedImageAndItsProbes) {
  const std::vector<std::string> names = RenderCaseNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE("render case " + name);
    const auto start = std::chrono::steady_clock::now();
    TRenderCaseView view;
    TRenderCaseDrawing drawing;
    try {
      view = ParseRenderCaseView(ReadFileBytes(RenderCaseFolder(name) + "/view.txt"));
      drawing = DrawRenderCase(name, view);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    EXPECT_FALSE(view.probes.empty()) << "every case checks a few pixels";
    const BitmapView& bitmap = *drawing.bitmap;
    EXPECT_TRUE(MatchesRenderCase(bitmap, name));
    for (const TRenderCaseProbe& probe : view.probes) {
      if (probe.x < 0 || probe.y < 0 || uint32_t(probe.x) >= bitmap.Width() || uint32_t(probe.y) >= bitmap.Height()) {
        ADD_FAILURE() << "view line " << probe.line << ": the probe lies outside the view";
        continue;
      }
      const Color drawn = bitmap.ColorFunction()(bitmap, uint32_t(probe.x), uint32_t(probe.y));
      const Color expected{String(probe.colour.c_str())};
      const int largest = std::max({std::abs(drawn.Red() - expected.Red()), std::abs(drawn.Green() - expected.Green()),
                                    std::abs(drawn.Blue() - expected.Blue())});
      EXPECT_LE(largest, KRenderCaseChannelTolerance)
          << "view line " << probe.line << ": the pixel (" << probe.x << ", " << probe.y << ") is " << std::hex
          << drawn.Value() << ", the style gives " << probe.colour;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("case_" + name + "_seconds", std::to_string(seconds));
  }
}

TEST(RenderCaseTest, AMapTextBecomesLayersOfObjectsInMetresFromTheMiddle) {
  const PainterLayers layers = ParseRenderCaseMap(
      "# a comment\n"
      "road line info=0x300+road+oneway name=\"Main Street\" : -10 0, 10 0.5\n"
      "park polygon _color=#ff0000 : 0 0, 4 0, 4 4 | 1 1, 2 1, 2 2\n"
      "road point label=Cafe : 1 -1\n");
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].first, "road");
  ASSERT_EQ(layers[0].second.size(), 2u);
  const Vdm1Object& road = layers[0].second[0];
  EXPECT_EQ(road.type, 1u);
  EXPECT_EQ(road.integerAttribute, 0x300u | 3u | 0x800u);
  EXPECT_EQ(road.attributes, Vdm1Attributes("", {"name=Main Street"}));
  ASSERT_EQ(road.contours.size(), 1u);
  EXPECT_EQ(road.contours[0][0], Point(KRenderCaseMiddle - 320, KRenderCaseMiddle));
  EXPECT_EQ(road.contours[0][1], Point(KRenderCaseMiddle + 320, KRenderCaseMiddle + 16));
  const Vdm1Object& park = layers[1].second[0];
  EXPECT_EQ(park.type, 2u);
  EXPECT_TRUE(park.multiple);
  EXPECT_EQ(park.contours.size(), 2u);
  EXPECT_EQ(layers[0].second[1].attributes, Vdm1Attributes("Cafe"));

  for (const char* bad : {"road line : 0 0, 1", "road curve : 0 0", "road line info=0x3+bridgework : 0 0, 1 1",
                          "road line name=\"open : 0 0", "road line 0 0, 1 1", "road point : 0 0 | 1 1"}) {
    EXPECT_THROW(ParseRenderCaseMap(std::string("\n") + bad), std::runtime_error) << bad;
  }
}

TEST(RenderCaseTest, ACaseToleratesSmallDifferencesAndLeavesItsImagesInTheBuildFolder) {
  // Changed drawings must never become the reviewed image.
  if (const char* update = std::getenv("VELDSPIRE_UPDATE_RENDER"); update && std::string(update) == "1")
    GTEST_SKIP() << "the reviewed images are being updated";
  // The polygon case's drawing, copied so that pixels can be changed: its
  // rows from 224 down are plain background.
  const std::string name = "polygon_paints";
  const TRenderCaseDrawing drawing =
      DrawRenderCase(name, ParseRenderCaseView(ReadFileBytes(RenderCaseFolder(name) + "/view.txt")));
  const auto changed = [&](Color colour, const Rect& area) {
    auto copy = std::make_unique<C32BitColorBitmapGraphicsContext>(drawing.framework->Map()->Engine(), 256, 256);
    EXPECT_EQ(copy->DrawBitmap(*drawing.bitmap, Point(0, 0)), KErrorNone);
    copy->SetColor(colour);
    EXPECT_EQ(copy->DrawRect(area), KErrorNone);
    return copy;
  };
  const std::filesystem::path output = RenderCaseOutputFolder(name);
  const std::filesystem::path source = RenderCaseFolder(name);
  // 24 darker in every channel over a large area, and 64 pixels (0.1%)
  // changed completely: both match.
  EXPECT_TRUE(MatchesRenderCase(*changed(Color(String("#dedbd5")), Rect(0, 224, 256, 256))->Bitmap(), name));
  EXPECT_TRUE(MatchesRenderCase(*changed(Color(String("#000000")), Rect(100, 230, 108, 238))->Bitmap(), name));
  // 72 pixels changed: the drawing and its differences are left in the
  // build folder and named; nothing is written beside the case.
  const ::testing::AssertionResult result =
      MatchesRenderCase(*changed(Color(String("#000000")), Rect(100, 230, 109, 238))->Bitmap(), name);
  EXPECT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("in 72 pixels"), std::string::npos) << message;
  for (const char* file : {"actual.png", "diff.png"}) {
    EXPECT_TRUE(std::filesystem::exists(output / file)) << file;
    EXPECT_NE(message.find((output / file).string()), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(source / file)) << file;
  }
  TRgbaImage difference;
  ASSERT_TRUE(DecodePngToRgba(ReadFileBytes((output / "diff.png").string()), difference));
  const uint8_t* red = &difference.pixels[(234 * 256 + 104) * 4];
  EXPECT_TRUE(red[0] > 200 && red[1] == 0 && red[2] == 0) << "a differing pixel is red";
  // A match removes what an earlier failure left.
  EXPECT_TRUE(MatchesRenderCase(*drawing.bitmap, name));
  EXPECT_FALSE(std::filesystem::exists(output / "actual.png"));
  EXPECT_FALSE(std::filesystem::exists(output / "diff.png"));
}
