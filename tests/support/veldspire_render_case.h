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
#include <string>

#include <gtest/gtest.h>

#include "base/veldspire_point.h"
#include "support/veldspire_painter_fixtures.h"

namespace VeldspireCore {
class BitmapView;
}

namespace VeldspireTest {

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

// Compares a drawing with the case's expected.png (see above).
::testing::AssertionResult MatchesRenderCase(const VeldspireCore::BitmapView& drawn, const std::string& name);

}  // namespace VeldspireTest
