/*
 * PathText walks a finished path contour by contour, while TRecordingTraverser adds one step to
 * its text with each call it receives. Both write coordinates through AppendPoint, so a point
 * reads alike in either text.
 */
#include "support/veldspire_path_text.h"

#include <initializer_list>

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

void AppendPoint(std::string& text, const Point& p) {
  text += std::to_string(p.x);
  text += ',';
  text += std::to_string(p.y);
}

void AppendStep(std::string& steps, char op, std::initializer_list<Point> points) {
  // The separator goes before a step, not after it, so the text never ends in a space; the letter
  // joins its first point, as in "M0,0 Q5,5 10,10".
  if (!steps.empty()) steps += ' ';
  steps += op;
  bool first = true;
  for (const Point& p : points) {
    if (!first) steps += ' ';
    first = false;
    AppendPoint(steps, p);
  }
}

}  // namespace

std::string PathText(const MPath& path) {
  std::string text;
  for (size_t i = 0; i < path.Contours(); i++) {
    const ContourView view = path.ContourByIndex(i);
    if (!text.empty()) text += ' ';
    text += view.Closed() ? "[C" : "[O";
    for (size_t j = 0; j < view.Points(); j++) {
      const OutlinePoint p = view.Point(j);
      // Each point brings its own leading space, so a contour without points reads "[C]" or "[O]".
      text += ' ';
      AppendPoint(text, p.ToPoint());
      if (p.type == PointType::Quadratic) text += 'q';
      if (p.type == PointType::Cubic) text += 'c';
    }
    text += ']';
  }
  return text;
}

void TRecordingTraverser::MoveTo(const Point& p) { AppendStep(steps, 'M', {p}); }
void TRecordingTraverser::LineTo(const Point& p) { AppendStep(steps, 'L', {p}); }
void TRecordingTraverser::QuadraticTo(const Point& c, const Point& e) { AppendStep(steps, 'Q', {c, e}); }
void TRecordingTraverser::CubicTo(const Point& c1, const Point& c2, const Point& e) {
  AppendStep(steps, 'C', {c1, c2, e});
}

}  // namespace VeldspireTest
