// The render cases of map drawing (tests/draw/render) drawn twice, by the
// software painter and on the GPU by the vector-tile server with the
// OpenGL ES back end into a framebuffer, at the scale of the nearest whole
// zoom level (between whole zoom levels the GPU scales its tiles). Pixels
// more than KRenderCaseChannelTolerance apart in a channel make a mask;
// eroded by one pixel (so that edges drawn half a pixel apart are
// forgiven) it must be empty outside the rectangles of the labels and
// notices, except in the cases of the exemption table below, which the
// GPU draws otherwise by design. Every label must show its bitmap on the
// GPU where the software label handler placed it.
//
// Both drawings are left in <build folder>/render/<case>/ as software.png
// and gpu.png, with gpu-difference.png: the two side by side and the
// differences (orange: differing pixels, red: those left after erosion,
// blue: label rectangles); a failure names them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_label_handler.h"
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

// Cases that the GPU draws otherwise by design: outside the label
// rectangles, at most `bound` pixels may stay in the eroded mask.
struct TGLRenderCaseExemption {
  const char* name;
  size_t bound;
  const char* reason;
};
constexpr TGLRenderCaseExemption KGLRenderCaseExemptions[] = {
    {"oblique_buildings", 13000,
     "the GPU draws buildings in 3D, seen from above, where the software draws them oblique"},
    {"polygon_paints", 1000, "the GPU anchors a pattern fill to the map, so that it moves with the map when panned"},
    {"standard_liechtenstein_10000", 10,
     "the GPU draws the end marks of a few bridges of paths and roads over streams, whose sides and marks the "
     "software painter leaves out"},
    {"standard_liechtenstein_25000", 10,
     "the GPU draws the end marks of a few bridges of paths and roads over streams, whose sides and marks the "
     "software painter leaves out"},
    {"standard_liechtenstein_25000_night", 10,
     "the GPU draws the end marks of a few bridges of paths and roads over streams, whose sides and marks the "
     "software painter leaves out"},
    {"standard_liechtenstein_500000", 3,
     "where two pieces of the country border meet, the GPU's translucent band shows a pixel deeper at their ends"},
    {"tilted_view", 7000, "the GPU draws buildings in 3D from the tilted camera, the software draws them oblique"},
    {"town_frame", 3700, "the GPU draws buildings in 3D, seen from above, where the software draws them oblique"},
};

const TGLRenderCaseExemption* GLRenderCaseExemption(const std::string& name) {
  for (const TGLRenderCaseExemption& exemption : KGLRenderCaseExemptions)
    if (name == exemption.name) return &exemption;
  return nullptr;
}

// A picture with one byte a pixel.
struct TGLRenderCaseMask {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> set;

  TGLRenderCaseMask(int w, int h) : width(w), height(h), set(size_t(w) * size_t(h)) {}
  bool At(int x, int y) const {
    // Outside the picture counts as set: erosion keeps differences along
    // the edges.
    if (x < 0 || y < 0 || x >= width || y >= height) return true;
    return set[size_t(y) * size_t(width) + size_t(x)] != 0;
  }
  void Set(int x, int y) { set[size_t(y) * size_t(width) + size_t(x)] = 1; }
  // Keeps the pixels whose eight neighbours are set too.
  TGLRenderCaseMask Eroded() const {
    TGLRenderCaseMask eroded(width, height);
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        bool all = true;
        for (int dy = -1; dy <= 1 && all; dy++)
          for (int dx = -1; dx <= 1 && all; dx++) all = At(x + dx, y + dy);
        if (all) eroded.Set(x, y);
      }
    }
    return eroded;
  }
};

// Premultiplied red, green and blue of a straight RGBA pixel.
std::array<int, 3> Premultiplied(const uint8_t* p) { return {p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255}; }

int LargestDifference(const std::array<int, 3>& a, const std::array<int, 4>& b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Three panels side by side, 8 pixels apart: the software drawing, the
// GPU drawing, and the software drawing faded to grey with the label
// rectangles tinted blue, the pixels that differ in orange and those left
// after erosion in red.
TRgbaImage DifferencePicture(const TRgbaImage& software, const TGLPixels& gpu, const TGLRenderCaseMask& raw,
                             const TGLRenderCaseMask& eroded, const std::vector<Rect>& labelRects) {
  constexpr uint32_t KGap = 8;
  const uint32_t w = software.width;
  const uint32_t h = software.height;
  TRgbaImage picture;
  picture.width = 3 * w + 2 * KGap;
  picture.height = h;
  picture.pixels.assign(size_t(picture.width) * h * 4, 255);
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      const uint8_t* s = &software.pixels[(size_t(y) * w + x) * 4];
      const std::array<int, 4> g = gpu.At(int(x), int(y));
      uint8_t* row = &picture.pixels[size_t(y) * picture.width * 4];
      std::copy_n(s, 4, row + size_t(x) * 4);
      for (int i = 0; i < 4; i++) row[size_t(w + KGap + x) * 4 + size_t(i)] = uint8_t(g[size_t(i)]);
      const uint8_t grey = uint8_t(160 + (s[0] + s[1] + s[2]) / 12);
      std::array<uint8_t, 3> colour = {grey, grey, grey};
      for (const Rect& r : labelRects) {
        if (int(x) >= r.minX && int(x) < r.maxX && int(y) >= r.minY && int(y) < r.maxY)
          colour = {uint8_t(grey * 3 / 4), uint8_t(grey * 3 / 4), 255};
      }
      if (raw.At(int(x), int(y))) colour = {255, 160, 0};
      if (eroded.At(int(x), int(y))) colour = {255, 0, 0};
      uint8_t* p = row + size_t(2 * (w + KGap) + x) * 4;
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
      p[3] = 255;
    }
  }
  return picture;
}

}  // namespace

struct GLRenderCaseTest : GLTest {
  // The software drawing and the GPU frame of a case, at the scale of the
  // nearest whole zoom level, with the labels the label handlers placed.
  void DrawCase(const std::string& name) {
    const TRenderCaseView view = ParseRenderCaseView(ReadCaseFile(name, "view.txt"));
    // One framework for each path: the GPU's notices are not drawn into
    // the map but handed to the label sets.
    TRenderCaseFramework software = OpenRenderCase(name, view);
    TRenderCaseFramework gpu = OpenRenderCase(name, view);
    Framework& gpuFramework = *gpu.framework;
    gpuFramework.SetAnimateTransitions(false);
    gpuFramework.DrawNoticesAutomatically(false);
    auto server = std::make_shared<CVectorTileServer>(gpuFramework, 2, 64);
    gpuFramework.AddObserver(server);
    zoom = std::round(server->ZoomLevelFromScaleDenominator(gpuFramework.ViewState().ScaleDenominator));
    const double scale = server->ScaleDenominatorFromZoomLevel(zoom);
    for (Framework* framework : {software.framework.get(), gpu.framework.get()}) {
      ASSERT_EQ(framework->SetScaleDenominator(scale), KErrorNone);
    }

    gl->Resize(view.width, view.height);
    auto helper = std::make_shared<CGLLabelCaptureHelper>();
    server->StartRunning(helper);
    ASSERT_TRUE(DrawUntilIdle(*server));
    // Past the labels' fade-in.
    server->Draw(CVectorTileServer::TClock::now() + std::chrono::seconds(1));
    gpuPixels = gl->ReadBack();
    server.reset();

    Result result;
    const BitmapView* bitmap = software.framework->MapBitmap(result);
    ASSERT_EQ(result, KErrorNone);
    softwareImage = RgbaOf(*bitmap);
    // The labels as the label thread's handler placed them for the GPU,
    // and as the software drawing placed them (the frame hands the label
    // thread its view in degrees: a label may round to the next pixel).
    labels = helper->Labels();
    softwareLabels.labels.clear();
    if (view.labels) {
      ASSERT_EQ(software.framework->DrawLabelsToLabelHandler(softwareLabels), KErrorNone);
    }
  }
  static std::string ReadCaseFile(const std::string& name, const char* file) {
    return ReadFileBytes(RenderCaseFolder(name) + "/" + file);
  }
  std::vector<Rect> LabelRects() const {
    std::vector<Rect> rects;
    for (const TLabelBitmap& label : labels) {
      rects.emplace_back(label.position.x, label.position.y, label.position.x + int32_t(label.bitmap.Width()),
                         label.position.y + int32_t(label.bitmap.Height()));
    }
    for (const TLabelBitmap& label : softwareLabels.labels) {
      rects.emplace_back(label.position.x, label.position.y, label.position.x + int32_t(label.bitmap.Width()),
                         label.position.y + int32_t(label.bitmap.Height()));
    }
    return rects;
  }

  double zoom = 0;
  TRgbaImage softwareImage;
  TGLPixels gpuPixels;
  std::vector<TLabelBitmap> labels;
  CLabelBitmapList softwareLabels;
};

TEST_F(GLRenderCaseTest, EveryCaseDrawsAsTheSoftwarePainterDraws) {
  const std::vector<std::string> names = RenderCaseNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE("render case " + name);
    try {
      DrawCase(name);
    } catch (const TRenderCaseSkipped& skipped) {
      RecordSkippedTest("GLRenderCaseTest render case " + name, skipped.what());
      continue;
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      continue;
    }
    if (HasFatalFailure()) return;
    ASSERT_EQ(int(softwareImage.width), gpuPixels.width);
    ASSERT_EQ(int(softwareImage.height), gpuPixels.height);
    const int w = gpuPixels.width;
    const int h = gpuPixels.height;
    const std::vector<Rect> labelRects = LabelRects();

    TGLRenderCaseMask raw(w, h);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        const uint8_t* s = &softwareImage.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
        if (LargestDifference(Premultiplied(s), gpuPixels.At(x, y)) > KRenderCaseChannelTolerance) raw.Set(x, y);
      }
    }
    TGLRenderCaseMask eroded = raw.Eroded();
    size_t left = 0;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        if (!eroded.At(x, y)) continue;
        const bool inLabel = std::any_of(labelRects.begin(), labelRects.end(), [&](const Rect& r) {
          return x >= r.minX && x < r.maxX && y >= r.minY && y < r.maxY;
        });
        if (inLabel) {
          eroded.set[size_t(y) * size_t(w) + size_t(x)] = 0;
        } else {
          left++;
        }
      }
    }

    // Where the labels are opaque the GPU shows them, each where the handler
    // placed it.
    const std::vector<std::string> missingLabels = CoveredLabelFaults(gpuPixels.Rgba(), true, labels);

    const std::filesystem::path output = RenderCaseOutputFolder(name);
    std::filesystem::create_directories(output);
    WriteRgbaPng((output / "software.png").string(), softwareImage);
    WriteRgbaPng((output / "gpu.png").string(), gpuPixels.Rgba());
    const std::filesystem::path differencePath = output / "gpu-difference.png";
    WriteRgbaPng(differencePath.string(), DifferencePicture(softwareImage, gpuPixels, raw, eroded, labelRects));

    // The cases on real maps keep a reviewed image of the GPU's drawing
    // too.
    if (!ParseRenderCaseView(ReadCaseFile(name, "view.txt")).map.empty()) {
      EXPECT_TRUE(MatchesRenderCase(gpuPixels.Rgba(), name, "expected_gpu.png"));
    }

    const TGLRenderCaseExemption* exemption = GLRenderCaseExemption(name);
    const size_t bound = exemption ? exemption->bound : 0;
    std::printf(
        "%-20s zoom %2.0f: %6zu pixels differ, %5zu after erosion outside %zu label rectangles (bound %zu)%s%s\n",
        name.c_str(), zoom, size_t(std::count(raw.set.begin(), raw.set.end(), 1)), left, labelRects.size(), bound,
        exemption ? ": " : "", exemption ? exemption->reason : "");
    EXPECT_LE(left, bound) << "the GPU drawing differs from the software drawing; see " << differencePath.string()
                           << " (red: differing after erosion, orange: differing, blue: label rectangles), "
                           << (output / "software.png").string() << " and " << (output / "gpu.png").string();
    for (const std::string& missing : missingLabels)
      ADD_FAILURE() << "on the GPU " << missing << "; see " << differencePath.string();
  }
}
