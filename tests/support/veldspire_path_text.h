// Paths and traversals as short texts, so that tests compare whole results
// in one readable expectation.
#pragma once

#include <string>

#include "base/veldspire_point.h"
#include "geometry/veldspire_contour.h"

namespace VeldspireTest {

// A path as text: each contour in brackets, "C" for closed or "O" for open,
// then its points "x,y" with the suffix "q" for a quadratic and "c" for a
// cubic control point, e.g. "[C 0,0 10,0 5,5q] [O 1,1 2,2]".
std::string PathText(const VeldspireCore::MPath& path);

// A traverser that records the steps it receives, e.g. "M0,0 L10,0 Q5,5
// 10,10 C1,1 2,2 3,3".
struct TRecordingTraverser {
  std::string steps;

  void MoveTo(const VeldspireCore::Point& p);
  void LineTo(const VeldspireCore::Point& p);
  void QuadraticTo(const VeldspireCore::Point& c, const VeldspireCore::Point& e);
  void CubicTo(const VeldspireCore::Point& c1, const VeldspireCore::Point& c2, const VeldspireCore::Point& e);
};

}  // namespace VeldspireTest
