// Render cases of map drawing: one folder for each case under
// tests/draw/render, compared with the reviewed image expected.png there
// with the tolerance below. A mismatch leaves the drawing and an image of
// its differences in <build folder>/render/<case>/ (actual.png and
// diff.png) and names them; with VELDSPIRE_UPDATE_RENDER=1 in the
// environment (never under continuous integration) the drawing is written
// as the case's expected.png instead, for review.
//
// A case's map is a short text, one object a line (a line starting with
// '#' is a comment):
//
//   <layer> point|line|polygon [info=...] [key=value ...] : x y, x y | x y, ...
//
// with coordinates in metres from the middle of the map (x east, y north),
// contours separated by '|' (the holes of a polygon), values with spaces in
// double quotes, and the feature info as numbers (decimal or 0x hex) and
// the words bridge, tunnel, road, oneway, backward and left joined by '+'
// (for example info=0x300+road+oneway). "label" sets the object's label;
// every other key becomes a string attribute.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_point.h"
#include "framework/veldspire_view_state.h"
#include "support/veldspire_painter_fixtures.h"
#include "support/veldspire_render_compare.h"

namespace VeldspireCore {
class BitmapView;
class Framework;
}  // namespace VeldspireCore

namespace VeldspireTest {

class TempFile;

// A pixel of a case differs when one of its channels is off by more than
// this; a case matches while no more than the fraction of its pixels
// differ.
constexpr int KRenderCaseChannelTolerance = 24;
constexpr double KRenderCaseDifferingFraction = 0.001;

// Map units a metre, and the map point (in map units) at the middle of the
// map that case coordinates are measured from.
constexpr int32_t KRenderCaseUnitsPerMetre = 32;
constexpr int32_t KRenderCaseMiddle = 160000;

// The map point of a case position in metres.
VeldspireCore::Point RenderCaseMapPoint(double xMetres, double yMetres);

// The layers of a case's map text in the order they first appear; throws
// std::runtime_error naming the line for a malformed one.
PainterLayers ParseRenderCaseMap(const std::string& text);

// The case's folder in the source tree and its output folder in the build
// folder.
std::string RenderCaseFolder(const std::string& name);
std::string RenderCaseOutputFolder(const std::string& name);

// A case's view, view.txt, one setting a line:
//
//   map town                  a real map instead of map.txt: the sample town
//                             that the build makes for the application, or
//   map osm NAME              the shared OSM extract osm/NAME converted by
//                             osm2vdm1 (once, into <build folder>/render/maps;
//                             a case without the shared data is skipped)
//   style standard            the application's standard style sheet and
//                             fonts instead of the case's style.vdstyle
//   size 256 256              the view in pixels (default 256 x 256)
//   centre 0 0                the view's centre in metres from the map's middle
//   lonlat 9.52 47.14         or in degrees (a real map)
//   scale 2000                the scale denominator (of the projection), or
//   groundScale 2000          the scale on the ground at the view's centre
//                             (what the style and the scale bar show), or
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
struct TRenderCaseNotice {
  bool on = false;
  uint32_t style = 0;
  bool metric = true;
  VeldspireCore::NoticeAnchor anchor = VeldspireCore::NoticeAnchor::TopLeft;
  double width = 0;
  std::string unit;
};

struct TRenderCaseIcon {
  std::string id;
  std::string file;
  VeldspireCore::Point hotSpot;
  VeldspireCore::Point labelPosition;
};

struct TRenderCaseProbe {
  int x = 0;
  int y = 0;
  std::string colour;
  int line = 0;
};

struct TRenderCaseView {
  // Empty for the case's map.txt, else "town" or "osm NAME".
  std::string map;
  // Empty for the case's style.vdstyle, else "standard".
  std::string style;
  int width = 256;
  int height = 256;
  VeldspireCore::PointFP centre;
  bool centreInDegrees = false;
  double scale = 0;
  double groundScale = 0;
  double pixelsPerMetre = 0;
  double dpi = 0;
  double rotation = 0;
  bool hasUp = false;
  VeldspireCore::PointFP up;
  bool night = false;
  bool monochrome = false;
  bool buildings = false;
  bool labels = true;
  bool perspective = false;
  VeldspireCore::PerspectiveParam camera;
  TRenderCaseNotice legend;
  TRenderCaseNotice scaleBar;
  bool hasCopyright = false;
  std::string copyright;
  std::vector<TRenderCaseIcon> icons;
  std::vector<TRenderCaseProbe> probes;
};

// Throws std::runtime_error naming the line for a malformed one.
TRenderCaseView ParseRenderCaseView(const std::string& text);

// A case that cannot be drawn here: its shared data is absent.
struct TRenderCaseSkipped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The file of a real map (a view's `map`): "town", the sample town of the
// application's data folder, or "osm NAME", the shared OSM extract NAME
// converted by osm2vdm1 into the build folder once for all tests. Throws
// TRenderCaseSkipped when the extract is absent (outside continuous
// integration) and std::runtime_error when the conversion fails.
std::string RenderCaseRealMap(const std::string& map);

// A case's framework on its map (written as a VDM1 file by the test
// writer, kept while the framework lives, or a real map), set up as the
// view says and not yet drawn. Throws std::runtime_error naming the step
// that failed, TRenderCaseSkipped when the case's shared data is absent
// (outside continuous integration).
struct TRenderCaseFramework {
  TRenderCaseFramework();
  TRenderCaseFramework(TRenderCaseFramework&&) noexcept;
  TRenderCaseFramework& operator=(TRenderCaseFramework&&) noexcept;
  ~TRenderCaseFramework();

  std::unique_ptr<TempFile> file;
  std::unique_ptr<VeldspireCore::Framework> framework;
};
TRenderCaseFramework OpenRenderCase(const std::string& name, const TRenderCaseView& view);

// The names of the case folders (those holding a map.txt, or a view.txt
// that names a real map), sorted.
std::vector<std::string> RenderCaseNames();

// Compares a drawing with the case's expected.png (see above).
::testing::AssertionResult MatchesRenderCase(const VeldspireCore::BitmapView& drawn, const std::string& name);
// The same for a picture in RGBA bytes and another reviewed image of the
// case (expected_gpu.png: the GPU's drawing), whose drawing and
// differences are left as actual_gpu.png and actual_gpu-diff.png.
::testing::AssertionResult MatchesRenderCase(const TRgbaImage& actual, const std::string& name,
                                             const std::string& expectedFile);

// The same for a drawing of any render test and its reviewed image
// `expected`, with the same tolerance: a mismatch leaves the drawing as
// <outputFolder>/<stem>.png and its differences beside it (diff.png, or
// <stem>-diff.png for another stem than "actual"), and the failure names
// them after `what`; VELDSPIRE_UPDATE_RENDER=1 writes the reviewed image
// instead (never under continuous integration).
::testing::AssertionResult MatchesReviewedDrawing(const TRgbaImage& actual, const std::string& expected,
                                                  const std::string& outputFolder, const std::string& stem,
                                                  const std::string& what);

}  // namespace VeldspireTest
