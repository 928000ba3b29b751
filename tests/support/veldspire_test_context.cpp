/*
 * Prints the points of the recorded strokes as one line of text, so that a test can compare them
 * with a string.
 */
#include "support/veldspire_test_context.h"

#include <cstdio>

namespace VeldspireTest {

std::string TRecordingContext::StrokeText() const {
  std::string text;
  for (const TStroke& stroke : strokes) {
    if (!text.empty()) text += " |";
    for (const Contour& contour : stroke.path)
      for (const OutlinePoint& p : contour.PointVector()) {
        char point[64];
        // Coordinates count 64 to a pixel: 128,64 prints as "2,1" and 96,64 as "1.5,1".
        if (p.x % 64 == 0 && p.y % 64 == 0)
          std::snprintf(point, sizeof(point), " %d,%d", p.x / 64, p.y / 64);
        else
          std::snprintf(point, sizeof(point), " %g,%g", p.x / 64.0, p.y / 64.0);
        text += point;
      }
  }
  return text.empty() ? text : text.substr(1);
}

}  // namespace VeldspireTest
