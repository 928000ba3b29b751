/*
 * Checks drawn labels by their rectangles and by their pixels. PlacedLabelFaults holds each text
 * against the icons and the other texts, CoveredLabelFaults composes the label bitmaps again and
 * compares them with the finished picture, and CompareLabels pairs the equal texts of two
 * drawings. The three are independent and keep no state between calls. Findings come back as
 * readable lines for the test to print, so an empty list means that nothing was found.
 */
#include "support/veldspire_label_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "base/veldspire_arithmetic.h"

using namespace VeldspireCore;

namespace VeldspireTest {

namespace {

// The comparisons are strict, so boxes that only touch do not intersect: one ending at x = 10 and
// one starting at x = 10 are apart.
bool Intersect(const Rect& a, const Rect& b) {
  return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

bool GlyphsMeet(const TPlacedLabel& a, const TPlacedLabel& b) {
  // The bounds are compared first to avoid testing every pair of glyphs; this relies on the bounds
  // enclosing all glyphs of the label.
  if (!Intersect(a.bounds, b.bounds)) return false;
  for (const Rect& g : a.glyphs)
    for (const Rect& h : b.glyphs)
      if (Intersect(g, h)) return true;
  return false;
}

bool GlyphsMeet(const TPlacedLabel& label, const Rect& box) {
  if (!Intersect(label.bounds, box)) return false;
  return std::any_of(label.glyphs.begin(), label.glyphs.end(), [&](const Rect& g) { return Intersect(g, box); });
}

std::string Where(const Rect& r) {
  return "(" + std::to_string(r.minX) + ", " + std::to_string(r.minY) + ")-(" + std::to_string(r.maxX) + ", " +
         std::to_string(r.maxY) + ")";
}

std::string Named(const TPlacedLabel& label) {
  return "\"" + label.text.CreateUtf8String() + "\" " + Where(label.bounds);
}

// Converting to double before adding avoids integer overflow and keeps half pixels: edges 3 and 6
// give 4.5.
PointFP Middle(const Rect& r) { return PointFP((double(r.minX) + r.maxX) / 2, (double(r.minY) + r.maxY) / 2); }

}  // namespace

std::vector<std::string> PlacedLabelFaults(const std::vector<TPlacedLabel>& placed,
                                           const std::function<PointFP(const PointFP&)>& degrees) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < placed.size(); i++) {
    const TPlacedLabel& a = placed[i];
    if (a.text.IsEmpty()) continue;
    // The inner loop covers the whole list, not just the labels after i, because an icon entry
    // without text may stand before or after the text that covers it.
    for (size_t j = 0; j < placed.size(); j++) {
      const TPlacedLabel& b = placed[j];
      if (j == i) continue;
      if (b.text.IsEmpty()) {
        if (!b.icon.IsEmpty() && GlyphsMeet(a, b.icon))
          faults.push_back("the text " + Named(a) + " covers the icon at " + Where(b.icon));
        continue;
      }
      // Pairs of texts are symmetric, so each is looked at once, with a as the earlier label and b
      // as the later.
      if (j < i) continue;
      if (GlyphsMeet(a, b)) faults.push_back("the texts " + Named(a) + " and " + Named(b) + " overlap");
      // The later of two copies keeps its style's repeat distance from the
      // earlier.
      if (a.text == b.text && b.repeatMetres > 0) {
        const PointFP p = degrees(Middle(a.bounds)), q = degrees(Middle(b.bounds));
        const double distance = GreatCircleDistanceInMetersUsingEllipsoid(p.x, p.y, q.x, q.y);
        // The 5 % margin means that with a repeat distance of 1000 m a copy 940 m away is reported
        // and one 960 m away is not.
        if (distance < 0.95 * b.repeatMetres)
          faults.push_back("the text " + Named(b) + " repeats " + Named(a) + " " + std::to_string(int(distance)) +
                           " m away, nearer than its repeat distance of " + std::to_string(int(b.repeatMetres)) + " m");
      }
    }
  }
  return faults;
}

std::vector<std::string> CoveredLabelFaults(const TRgbaImage& picture, bool premultiplied,
                                            const std::vector<TLabelBitmap>& labels) {
  const int w = int(picture.width);
  const int h = int(picture.height);
  // The labels composed in their order, premultiplied: where they are
  // opaque, the picture must show them.
  std::vector<std::array<int, 4>> composed(size_t(w) * size_t(h), std::array<int, 4>{0, 0, 0, 0});
  for (const TLabelBitmap& label : labels) {
    for (uint32_t y = 0; y < label.bitmap.Height(); y++) {
      const uint8_t* row = label.bitmap.Row(y);
      for (uint32_t x = 0; x < label.bitmap.Width(); x++) {
        const int px = label.position.x + int(x);
        const int py = label.position.y + int(y);
        // Labels may reach over the picture's edge; only the part inside is composed.
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        const uint8_t* p = row + 4 * x;  // alpha, blue, green, red
        std::array<int, 4>& c = composed[size_t(py) * size_t(w) + size_t(px)];
        const std::array<int, 4> source = {p[3], p[2], p[1], p[0]};
        // Premultiplied source-over: what lies beneath is weakened by the new pixel's alpha. A
        // source of 100 with alpha 128 over 200 gives 100 + 200 * 127 / 255 = 199, and an opaque
        // pixel stays opaque (128 + 127 = 255).
        for (size_t i = 0; i < 4; i++) c[i] = source[i] + c[i] * (255 - p[0]) / 255;
      }
    }
  }
  std::vector<std::string> faults;
  for (const TLabelBitmap& label : labels) {
    size_t opaque = 0, missed = 0;
    const int x0 = std::max(0, label.position.x), y0 = std::max(0, label.position.y);
    const int x1 = std::min(w, label.position.x + int(label.bitmap.Width()));
    const int y1 = std::min(h, label.position.y + int(label.bitmap.Height()));
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        const std::array<int, 4>& c = composed[size_t(y) * size_t(w) + size_t(x)];
        // Where the composed labels are translucent the map shows through, so no colour can be
        // expected there. The comparison uses all labels composed, so a label hidden by a later
        // label is not reported here.
        if (c[3] < 255) continue;
        opaque++;
        const uint8_t* p = &picture.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
        int largest = 0;
        for (size_t i = 0; i < 3; i++) {
          // Straight colours are brought to the premultiplied form of the composed ones: 200 with
          // alpha 128 becomes 100.
          const int shown = premultiplied ? p[i] : p[i] * p[3] / 255;
          largest = std::max(largest, std::abs(shown - c[i]));
        }
        if (largest > 24) missed++;
      }
    }
    // The division is in integers: of 100 opaque pixels 6 must be missed, but below 20 opaque
    // pixels a single one is enough. A label with no opaque pixels is never reported, as 0 > 0 is
    // false.
    if (missed > opaque / 20) {
      faults.push_back("the label at (" + std::to_string(label.position.x) + ", " + std::to_string(label.position.y) +
                       ") is covered: " + std::to_string(missed) + " of its " + std::to_string(opaque) +
                       " opaque pixels do not show");
    }
  }
  return faults;
}

TLabelComparison CompareLabels(const std::vector<TPlacedLabel>& first, const std::vector<TPlacedLabel>& second,
                               double tolerance) {
  TLabelComparison result;
  // These point into the caller's vectors, and the pairs below hold indices into a and b, so none
  // of them may change during the comparison.
  std::vector<const TPlacedLabel*> a, b;
  for (const TPlacedLabel& label : first)
    if (!label.text.IsEmpty()) a.push_back(&label);
  for (const TPlacedLabel& label : second)
    if (!label.text.IsEmpty()) b.push_back(&label);
  result.first = a.size();
  result.second = b.size();
  // Pairs of one text, nearest first.
  struct TPair {
    double distance;
    size_t i, j;
  };
  std::vector<TPair> pairs;
  for (size_t i = 0; i < a.size(); i++) {
    for (size_t j = 0; j < b.size(); j++) {
      if (a[i]->text != b[j]->text) continue;
      const PointFP p = Middle(a[i]->bounds), q = Middle(b[j]->bounds);
      pairs.push_back(TPair{std::hypot(p.x - q.x, p.y - q.y), i, j});
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const TPair& x, const TPair& y) { return x.distance < y.distance; });
  std::vector<bool> usedA(a.size()), usedB(b.size());
  // Greedy pairing: the shortest distance takes its two copies, and longer pairs using either are
  // skipped. With one copy at x = 0 in the first drawing and copies at 1 and 30 in the second, 0
  // pairs with 1 and the copy at 30 ends in onlySecond.
  for (const TPair& pair : pairs) {
    if (usedA[pair.i] || usedB[pair.j]) continue;
    usedA[pair.i] = usedB[pair.j] = true;
    result.both++;
    // A pair beyond the tolerance still counts in both, so it lowers no share and appears only in
    // apart.
    if (pair.distance > tolerance)
      result.apart.push_back(Named(*a[pair.i]) + " and " + Where(b[pair.j]->bounds) + " " +
                             std::to_string(pair.distance) + " px apart");
  }
  for (size_t i = 0; i < a.size(); i++)
    if (!usedA[i]) result.onlyFirst.push_back(Named(*a[i]));
  for (size_t j = 0; j < b.size(); j++)
    if (!usedB[j]) result.onlySecond.push_back(Named(*b[j]));
  return result;
}

}  // namespace VeldspireTest
