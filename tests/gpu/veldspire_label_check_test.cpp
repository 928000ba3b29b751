// The label check: the sample town and Liechtenstein (converted from the
// shared OpenStreetMap extract by the OSM converter) drawn with the
// application's standard style sheet, fonts and 3D buildings at whole
// zooms 12 to 18 and in perspective, in software and on the GPU (the
// vector-tile server with the OpenGL ES back end). For each view and each
// renderer every label placed is looked at: no two texts overlap, no text
// covers an icon, no text repeats nearer than its repeat distance, and the
// picture shows every label as it was drawn (nothing, 3D buildings
// included, lies over one). The two renderers place the same labels: at
// least 95 % of the texts in both, each within 2 pixels.
//
// Three views of each map are reviewed render cases: the pictures of both
// renderers are compared with tests/gpu/render/<case>/software.png and
// gpu.png; VELDSPIRE_UPDATE_RENDER=1 writes them again (after a change of
// the style sheet or the converter), to be looked at before committing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "draw/veldspire_map.h"
#include "draw/veldspire_placed_label.h"
#include "framework/veldspire_framework.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "graphics/veldspire_bitmap.h"
#include "support/veldspire_label_check.h"
#include "support/veldspire_render_case.h"
#include "support/veldspire_render_compare.h"
#include "support/veldspire_test_data.h"
#include "support/veldspire_vector_tile_recorder.h"
#include "veldspire_gl_label_capture.h"
#include "veldspire_gl_test_context.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

constexpr int KLabelCheckWidth = 512;
constexpr int KLabelCheckHeight = 384;

// One view of a map: a whole zoom level, flat or in perspective; views
// with a case name are reviewed render cases.
struct TLabelCheckView {
  int zoom;
  bool perspective;
  const char* reviewed;
};

// A framework on a map with the application's style sheet and fonts.
std::unique_ptr<Framework> AppFramework(const std::string& map) {
  const std::string app = VELDSPIRE_APP_DIR;
  Framework::Param param;
  param.MapFileName = String(map);
  param.StyleSheetFileName = String(app + "/style/standard.vdstyle");
  param.FontFileName = String(app + "/font/DejaVuSans.ttf");
  param.ViewWidth = KLabelCheckWidth;
  param.ViewHeight = KLabelCheckHeight;
  Result error;
  std::unique_ptr<Framework> framework = Framework::New(error, param);
  if (!framework) return nullptr;
  for (const char* font : {"DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSerif.ttf", "VozidoIcons.ttf"})
    framework->LoadFont(String(app + "/font/" + font));
  framework->SetDraw3DBuildings(true);
  framework->SetAnimateTransitions(false);
  return framework;
}

Result ShowView(Framework& framework, const PointFP& centre, double scale, bool perspective) {
  if (Result r = framework.SetPerspective(false)) return r;
  if (Result r = framework.SetViewCenter(centre.x, centre.y, CoordType::Degree)) return r;
  if (Result r = framework.SetScaleDenominator(scale)) return r;
  return perspective ? framework.SetPerspective(true) : Result(KErrorNone);
}

}  // namespace

struct GLLabelCheckTest : GLTest {
  // Checks every view of a map centred on `centre` (degrees; the middle of
  // its extent when not given), and compares the reviewed ones.
  void CheckMap(const std::string& name, const std::string& map, const PointFP* centre,
                const std::vector<TLabelCheckView>& views) {
    std::unique_ptr<Framework> software = AppFramework(map);
    std::unique_ptr<Framework> gpu = AppFramework(map);
    ASSERT_TRUE(software && gpu) << map;
    // The GPU's notices go to its label sets, not into the map.
    gpu->DrawNoticesAutomatically(false);
    PointFP middle;
    if (centre) {
      middle = *centre;
    } else {
      RectFP extent;
      ASSERT_EQ(software->GetMapExtent(extent, CoordType::Degree), KErrorNone);
      middle = PointFP((extent.minX + extent.maxX) / 2, (extent.minY + extent.maxY) / 2);
    }
    auto server = std::make_shared<CVectorTileServer>(*gpu, 2, 64);
    gpu->AddObserver(server);
    gl->Resize(KLabelCheckWidth, KLabelCheckHeight);
    auto helper = std::make_shared<CGLLabelCaptureHelper>();
    server->StartRunning(helper);

    for (const TLabelCheckView& view : views) {
      const std::string at =
          name + " at zoom " + std::to_string(view.zoom) + (view.perspective ? " in perspective" : "");
      SCOPED_TRACE(at);
      const double scale = server->ScaleDenominatorFromZoomLevel(view.zoom);
      ASSERT_EQ(ShowView(*software, middle, scale, view.perspective), KErrorNone);
      ASSERT_EQ(ShowView(*gpu, middle, scale, view.perspective), KErrorNone);

      // Software: the picture with the painter's log, and the labels as a
      // label handler receives them.
      CPlacedLabelList placed;
      software->Map()->SetPlacedLabelLog(&placed);
      Result result;
      const BitmapView* bitmap = software->MapBitmap(result);
      software->Map()->SetPlacedLabelLog(nullptr);
      ASSERT_EQ(result, KErrorNone);
      ASSERT_NE(bitmap, nullptr);
      const TRgbaImage picture = RgbaOf(*bitmap);
      CLabelBitmapList drawn;
      ASSERT_EQ(software->DrawLabelsToLabelHandler(drawn), KErrorNone);

      // GPU: the frame once everything is built and faded in, the one label
      // set it drew with its index, and the labels its handler received.
      ASSERT_TRUE(DrawUntilIdle(*server));
      server->Draw(CVectorTileServer::TClock::now() + std::chrono::seconds(1));
      const TRgbaImage frame = gl->ReadBack().Rgba();
      ASSERT_EQ(server->FrameLabelSets().size(), 1u) << "one label set a frame";
      const CLabelSet& set = *server->FrameLabelSets()[0];
      EXPECT_EQ(set.Spec().viewState, gpu->ViewState()) << "the frame's label set is its view's";

      const auto degrees = [&](const PointFP& display) {
        Result ignored;
        return software->ConvertPoint(ignored, display, CoordType::Display, CoordType::Degree);
      };
      for (const std::string& fault : PlacedLabelFaults(placed.labels, degrees)) ADD_FAILURE() << "software: " << fault;
      for (const std::string& fault : PlacedLabelFaults(set.Placed(), degrees)) ADD_FAILURE() << "GPU: " << fault;
      for (const std::string& fault : CoveredLabelFaults(picture, false, drawn.labels))
        ADD_FAILURE() << "software: " << fault;
      for (const std::string& fault : CoveredLabelFaults(frame, true, helper->Labels()))
        ADD_FAILURE() << "GPU: " << fault;

      const TLabelComparison same = CompareLabels(placed.labels, set.Placed());
      std::printf("%-40s %3zu texts in software, %3zu on the GPU, %3zu in both (%.1f %%), %zu apart\n", at.c_str(),
                  same.first, same.second, same.both, 100 * same.Shared(), same.apart.size());
      for (const std::string& text : same.onlyFirst) std::printf("  only in software: %s\n", text.c_str());
      for (const std::string& text : same.onlySecond) std::printf("  only on the GPU: %s\n", text.c_str());
      EXPECT_GE(same.Shared(), 0.95) << "the two renderers place other labels";
      for (const std::string& pair : same.apart) ADD_FAILURE() << "placed apart: " << pair;

      if (view.reviewed) {
        const std::string folder = SourceDir() + "/tests/gpu/render/" + view.reviewed;
        const std::string output = BuildDir() + "/render/" + view.reviewed;
        EXPECT_TRUE(MatchesReviewedDrawing(picture, folder + "/software.png", output, "software", at + " in software"));
        EXPECT_TRUE(MatchesReviewedDrawing(frame, folder + "/gpu.png", output, "gpu", at + " on the GPU"));
      }
    }
    server.reset();
  }
};

TEST_F(GLLabelCheckTest, TheTownsLabelsStandApartAndAlikeInBothRenderers) {
  const std::string town = std::string(VELDSPIRE_APP_DIR) + "/maps/wrenmouth.vdm1";
  VELDSPIRE_REQUIRE_FILE(town);
  CheckMap("the town", town, nullptr,
           {{12, false, nullptr},
            {13, false, "labels_town_13"},
            {14, false, nullptr},
            {15, false, "labels_town_15"},
            {16, false, nullptr},
            {17, false, "labels_town_17"},
            {18, false, nullptr},
            {16, true, nullptr}});
}

TEST_F(GLLabelCheckTest, LiechtensteinsLabelsStandApartAndAlikeInBothRenderers) {
  VELDSPIRE_REQUIRE_SHARED_DATA(extract, "osm/liechtenstein-latest.osm.pbf");
  const std::string map = RenderCaseRealMap("osm liechtenstein-latest.osm.pbf");
  // Vaduz, the Städtle.
  const PointFP vaduz(9.5215, 47.1393);
  CheckMap("Liechtenstein", map, &vaduz,
           {{12, false, nullptr},
            {13, false, "labels_liechtenstein_13"},
            {14, false, nullptr},
            {15, false, "labels_liechtenstein_15"},
            {16, false, nullptr},
            {17, false, "labels_liechtenstein_17"},
            {18, false, nullptr},
            {16, true, nullptr}});
}
