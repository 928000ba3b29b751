// The label check: what one drawing placed, label by label (the painter's
// log, engine/draw/veldspire_placed_label.h), looked at as a reader of the
// map would. Faults are texts that overlap, labels over icons, a text
// repeated nearer than its repeat distance, and labels that the finished
// picture does not show as they were drawn (something drawn over them).
// The two renderers' lists are compared text by text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/veldspire_point.h"
#include "draw/veldspire_placed_label.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_label_handler.h"
#include "support/veldspire_render_compare.h"

namespace VeldspireTest {

// Overlapping texts (any glyph of one over any glyph of another), texts
// over icons (their own as well: an icon stands beside its label), and a
// text placed again nearer to an earlier copy than its repeat distance,
// one line each naming the texts and places. Distances on the ground are
// measured on the ellipsoid between the middles of the texts, which
// `degrees` turns from display pixels into longitude and latitude; a
// repeat counts when it is nearer than 95 % of the distance (the drawing
// measures it at the view's centre).
std::vector<std::string> PlacedLabelFaults(
    const std::vector<VeldspireCore::TPlacedLabel>& placed,
    const std::function<VeldspireCore::PointFP(const VeldspireCore::PointFP&)>& degrees);

// A label's bitmap where a label handler received it.
struct TLabelBitmap {
  VeldspireCore::Bitmap bitmap;
  VeldspireCore::Point position;
};

// A label handler that keeps what it receives.
class CLabelBitmapList : public VeldspireCore::MLabelHandler {
 public:
  void operator()(const VeldspireCore::BitmapView& bitmap, const VeldspireCore::Point& topLeft) override {
    labels.push_back(TLabelBitmap{VeldspireCore::Bitmap(bitmap), topLeft});
  }
  std::vector<TLabelBitmap> labels;
};

// The labels whose opaque pixels a picture (straight RGBA) does not show:
// something was drawn over them. A label counts when more than a twentieth
// of its opaque pixels are off by more than 24 in a channel; `premultiplied`
// tells that the picture's colours are premultiplied (a GPU read-back).
std::vector<std::string> CoveredLabelFaults(const TRgbaImage& picture, bool premultiplied,
                                            const std::vector<TLabelBitmap>& labels);

// Two drawings' texts compared: a text is in both when each has a copy of
// it (copies paired nearest first); a pair lies apart when the middles of
// their boxes are more than `tolerance` pixels apart.
struct TLabelComparison {
  size_t first = 0;   // texts of the first drawing
  size_t second = 0;  // texts of the second
  size_t both = 0;
  std::vector<std::string> onlyFirst;
  std::vector<std::string> onlySecond;
  std::vector<std::string> apart;
  // Texts in both over the texts of either.
  double Shared() const noexcept {
    const size_t all = first + second - both;
    return all == 0 ? 1.0 : double(both) / double(all);
  }
};
TLabelComparison CompareLabels(const std::vector<VeldspireCore::TPlacedLabel>& first,
                               const std::vector<VeldspireCore::TPlacedLabel>& second, double tolerance = 2);

}  // namespace VeldspireTest
