// Conformance of the SVG interpreter with the resvg test suite in the
// shared data (svg/<group>/<case>.svg with a reference <case>.png).
//
// Each case is drawn at its reference image's size and both images are
// put over white. A pixel differs when one of its channels differs by more
// than KChannelTolerance; a case passes when at most KPixelTolerance of its
// pixels differ. The pass count of every group is printed and must not
// fall below the count recorded in KGroups, which is the count the
// interpreter reaches today: any case that stops passing fails the test.
// A case that starts to pass raises the count, which is then recorded.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_stream.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_freetype_accessor.h"
#include "graphics/veldspire_svg.h"
#include "support/veldspire_font_fixtures.h"
#include "support/veldspire_test_data.h"

using namespace VeldspireCore;

namespace {

constexpr int KChannelTolerance = 64;
constexpr double KPixelTolerance = 0.02;

struct TGroup {
  const char* folder;  // below svg/
  int minimumPasses;
};

// The groups of the features the SVG interpreter covers, with the number
// of cases that pass (259 in all). The engine reads its own subset of SVG, so many cases
// fail by design; the main reasons, by group:
// - shapes: negative radii, bad numbers, bad path or point data and unknown
//   units ("rem", "vw", "q"...) are errors that give no picture instead of
//   being skipped; "mm" and "ex" follow the engine's point size and quarter
//   em; missing ellipse radii draw nothing; arc flags must be separate
//   numbers; arcs with too small radii are left to the arc builder, which
//   does not enlarge them; children of shapes are drawn.
// - structure: "use" elements and CSS style sheets are not interpreted, so
//   the "use" and "style" cases that pass are those that look the same
//   without them; no namespaces, clipping or preserveAspectRatio; nested
//   svg "x" and "y" move the picture left and up; elements inside "defs"
//   are drawn; an svg without a size is 64 by 64.
// - painting: colours are the engine's colour syntax (no rgb(), hsl(),
//   currentColor or fallbacks); no "color", "fill-rule", "stroke-dashoffset"
//   or patterns; opacities of a parent do not reach a child's own paint;
//   circles start at the top, so dashes fall elsewhere; caps, joins and
//   miter limits are the stroke envelope's.
// - paint servers: object-bounding-box gradients take lengths (not
//   fractions) measured from the user-space origin; no focal points or
//   "href" inheritance; the stops' ramp is the gradient server's.
constexpr TGroup KGroups[] = {
    {"shapes/circle", 5},
    {"shapes/ellipse", 6},
    {"shapes/line", 10},
    {"shapes/path", 42},
    {"shapes/polygon", 2},
    {"shapes/polyline", 2},
    {"shapes/rect", 20},
    {"structure/defs", 3},
    {"structure/g", 1},
    {"structure/style", 5},
    {"structure/style-attribute", 3},
    {"structure/svg", 15},
    {"structure/transform", 19},
    {"structure/use", 21},
    {"painting/color", 0},
    {"painting/fill", 19},
    {"painting/fill-opacity", 5},
    {"painting/fill-rule", 1},
    {"painting/opacity", 7},
    {"painting/stroke", 7},
    {"painting/stroke-dasharray", 4},
    {"painting/stroke-dashoffset", 0},
    {"painting/stroke-linecap", 7},
    {"painting/stroke-linejoin", 5},
    {"painting/stroke-miterlimit", 2},
    {"painting/stroke-opacity", 5},
    {"painting/stroke-width", 4},
    {"paint-servers/linearGradient", 17},
    {"paint-servers/radialGradient", 7},
    {"paint-servers/stop", 15},
};

std::shared_ptr<CEngine> EngineWithFont() {
  auto engine = std::make_shared<CEngine>();
  if (VeldspireTest::FileExists(VeldspireTest::KDejaVuSans)) {
    engine->LoadTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadTypefaceResource(String(VeldspireTest::KDejaVuSans));
  }
  return engine;
}

std::unique_ptr<Bitmap> RenderFile(const std::shared_ptr<CEngine>& engine, const std::string& path, int width,
                                   int height) {
  const std::string bytes = VeldspireTest::ReadFileBytes(path);
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  CSvgXmlHandler handler(engine, width, height);
  return handler.Parse(stream, AffineTransform(), nullptr);
}

// The colour of a pixel over white, as red, green and blue. Grey images
// without alpha are read as opaque grey levels.
void OverWhite(const BitmapView& bitmap, BitmapView::ColorFunctionType read, unsigned x, unsigned y, int rgb[3]) {
  if (bitmap.Type() == BitmapType::KMono8Bit) {
    rgb[0] = rgb[1] = rgb[2] = bitmap.Row(y)[x];
    return;
  }
  const Color c = read(bitmap, x, y);  // premultiplied
  const int transparent = 255 - c.Alpha();
  rgb[0] = std::min(255, c.Red() + transparent);
  rgb[1] = std::min(255, c.Green() + transparent);
  rgb[2] = std::min(255, c.Blue() + transparent);
}

// The share of pixels that differ.
double DifferingShare(const BitmapView& drawn, const BitmapView& reference) {
  const BitmapView::ColorFunctionType read_drawn = drawn.ColorFunction();
  const BitmapView::ColorFunctionType read_reference = reference.ColorFunction();
  size_t differing = 0;
  for (unsigned y = 0; y < reference.Height(); y++) {
    for (unsigned x = 0; x < reference.Width(); x++) {
      int a[3];
      int b[3];
      OverWhite(drawn, read_drawn, x, y, a);
      OverWhite(reference, read_reference, x, y, b);
      for (int i = 0; i < 3; i++) {
        if (std::abs(a[i] - b[i]) > KChannelTolerance) {
          differing++;
          break;
        }
      }
    }
  }
  return double(differing) / (double(reference.Width()) * reference.Height());
}

std::vector<std::filesystem::path> SvgFiles(const std::filesystem::path& folder, bool recursive) {
  std::vector<std::filesystem::path> files;
  auto take = [&](const std::filesystem::directory_entry& entry) {
    if (entry.is_regular_file() && entry.path().extension() == ".svg") files.push_back(entry.path());
  };
  if (recursive) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) take(entry);
  } else {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) take(entry);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(SvgConformanceTest, GroupsRenderCloseToTheirReferences) {
  VELDSPIRE_REQUIRE_SHARED_DATA(root, "svg");
  const std::shared_ptr<CEngine> engine = EngineWithFont();
  int all_passed = 0;
  int all_cases = 0;
  for (const TGroup& group : KGroups) {
    const std::filesystem::path folder = std::filesystem::path(root) / group.folder;
    if (!std::filesystem::is_directory(folder)) {
      ADD_FAILURE() << group.folder << " is missing";
      continue;
    }
    int passed = 0;
    int cases = 0;
    std::string failing;
    for (const std::filesystem::path& svg : SvgFiles(folder, false)) {
      std::filesystem::path png = svg;
      png.replace_extension(".png");
      if (!std::filesystem::exists(png)) continue;
      cases++;
      const std::string png_bytes = VeldspireTest::ReadFileBytes(png.string());
      MemoryInputStream png_stream(reinterpret_cast<const uint8_t*>(png_bytes.data()), png_bytes.size());
      const Bitmap reference(png_stream);
      const std::unique_ptr<Bitmap> drawn =
          RenderFile(engine, svg.string(), int(reference.Width()), int(reference.Height()));
      const bool pass = drawn && drawn->Width() == reference.Width() && drawn->Height() == reference.Height() &&
                        DifferingShare(*drawn, reference) <= KPixelTolerance;
      if (pass)
        passed++;
      else
        failing += " " + svg.stem().string();
    }
    std::printf("%-30s %3d of %3d pass; failing:%s\n", group.folder, passed, cases, failing.c_str());
    EXPECT_GE(passed, group.minimumPasses) << group.folder;
    if (passed > group.minimumPasses)
      std::printf("  more than the %d recorded: record the new count\n", group.minimumPasses);
    all_passed += passed;
    all_cases += cases;
  }
  std::printf("all groups: %d of %d pass\n", all_passed, all_cases);
}

TEST(SvgConformanceTest, NoFileCrashes) {
  VELDSPIRE_REQUIRE_SHARED_DATA(root, "svg");
  const std::shared_ptr<CEngine> engine = EngineWithFont();
  int files = 0;
  int drawn = 0;
  for (const std::filesystem::path& svg : SvgFiles(root, true)) {
    files++;
    // Anything but a Result (which gives no bitmap) would come out here.
    EXPECT_NO_THROW({
      if (RenderFile(engine, svg.string(), 200, 200)) drawn++;
    }) << svg;
  }
  std::printf("%d files read, %d drawn\n", files, drawn);
  EXPECT_GT(files, 500);
}

}  // namespace
