// Test helpers for the scan converter and the graphics contexts: a raster
// that records the runs it receives, and outlines built from point lists.
#pragma once

#include <string>
#include <vector>

#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_aa_render.h"

namespace VeldspireTest {
using namespace VeldspireCore;

// One contour given as points in 64ths of a pixel.
struct TContourSpec {
  std::vector<OutlinePoint> points;
  bool closed = true;
};

Outline MakeOutline(const std::vector<TContourSpec>& contours);

// A raster over a clip rectangle that keeps the coverage of every pixel and
// checks the runs it is given: inside the clip, 1 to 32 per call, in
// increasing x, coverage 1..255, no pixel drawn twice.
class TCoverageRaster : public MRaster {
 public:
  explicit TCoverageRaster(const Rect& clip);
  virtual ~TCoverageRaster() = default;

  void DrawSpan(int y, int count, const TRasterSpan* spans) override;
  const Rect& Clip() const override { return m_clip; }

  // The coverage of a pixel; 0 outside the clip.
  int At(int x, int y) const;
  // Every violation found, one per line; empty when all was well.
  const std::string& Errors() const { return m_errors; }
  int Calls() const { return static_cast<int>(m_callSizes.size()); }
  const std::vector<int>& CallSizes() const { return m_callSizes; }
  // The runs received for a row, in order, over all calls.
  std::vector<TRasterSpan> RowSpans(int y) const;
  // All runs as text, in the order received.
  std::string AllSpans() const { return m_log; }
  const std::vector<uint8_t>& Snapshot() const { return m_coverage; }

 private:
  Rect m_clip;
  int m_width;
  int m_height;
  std::vector<uint8_t> m_coverage;
  std::vector<uint8_t> m_drawn;
  std::vector<std::vector<TRasterSpan>> m_rows;
  std::vector<int> m_callSizes;
  std::string m_errors;
  std::string m_log;
};

// A path that counts how often its first contour is asked for, which is
// once per walk of the path.
class TCountingPath : public MPath {
 public:
  explicit TCountingPath(Outline outline) : m_outline(std::move(outline)) {}
  int Walks() const { return m_walks; }
  size_t Contours() const override { return m_outline.Contours(); }
  ContourView ContourByIndex(size_t index) const override {
    if (index == 0) m_walks++;
    return m_outline.ContourByIndex(index);
  }
  bool MayHaveCurves() const override { return true; }

 private:
  Outline m_outline;
  mutable int m_walks = 0;
};

}  // namespace VeldspireTest
