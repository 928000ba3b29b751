// TPlacedLabel and MPlacedLabelLog: the labels and icons a drawing placed,
// one by one, as they were accepted, for whoever keeps an index of them (the
// label sets of the vector-tile server keep theirs; checks of the drawing
// read it).
#pragma once

#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

// One placed label, or an icon placed without a label (empty text). Boxes
// are in display pixels of the drawing.
struct TPlacedLabel {
  // The label's text before any abbreviation or wrapping.
  String text;
  // Each glyph's ink: the box of its pixels covered at least half.
  std::vector<Rect> glyphs;
  // The box of the glyphs' ink; empty for an icon alone.
  Rect bounds;
  // The icon drawn with the label (position "icon"), or the icon alone;
  // empty when there is none.
  Rect icon;
  // The middle of the text in projected metres, and the label style's
  // repeat distance in metres on the ground (0: none).
  PointFP middle;
  double repeatMetres = 0;
  // Laid along a path (a line or a polygon's central path).
  bool onPath = false;
};

class MPlacedLabelLog {
 public:
  virtual ~MPlacedLabelLog() = default;
  // Called once for every label and every icon placed, on the drawing
  // thread, while the drawing goes on.
  virtual void OnPlaced(const TPlacedLabel& label) = 0;

 protected:
  MPlacedLabelLog() = default;
  MPlacedLabelLog(const MPlacedLabelLog&) = default;
  MPlacedLabelLog& operator=(const MPlacedLabelLog&) = default;
};

// A log that keeps what it is told.
class CPlacedLabelList : public MPlacedLabelLog {
 public:
  void OnPlaced(const TPlacedLabel& label) override { labels.push_back(label); }
  std::vector<TPlacedLabel> labels;
};

}  // namespace VeldspireCore
