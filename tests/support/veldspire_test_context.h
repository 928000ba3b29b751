// A graphics context for tests: it records the shapes and solid strokes it
// is asked to draw instead of drawing them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geometry/veldspire_outline.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireTest {

using namespace VeldspireCore;

class TRecordingContext : public GraphicsContext {
 public:
  struct TShape {
    Outline path;
    Paint paint;
  };
  struct TStroke {
    Outline path;
    std::optional<AffineTransform> transform;
    bool useStrokeClip;
    Paint paint;
    CircularPen pen;
  };

  // Dashed strokes go through the base, which needs an engine.
  explicit TRecordingContext(const Rect& bounds = Rect(0, 0, 100, 50), std::shared_ptr<CEngine> engine = nullptr)
      : GraphicsContext(std::move(engine), bounds, nullptr) {}

  Result DrawBitmap(const BitmapView& /*bitmap*/, const Point& topLeft) override {
    bitmaps.push_back(topLeft);
    return KErrorNone;
  }
  Result DrawShape(const MPath& path) override {
    shapes.push_back({Outline(path), CurrentPaint()});
    return shapeResult;
  }
  Result DrawTexture(const Texture& texture, const PointFP& point, const AffineTransform& transform) override {
    return GraphicsContext::DrawTexture(texture, point, transform);
  }
  void Clear() override {}
  // Dashed pens go through the base; solid strokes are recorded.
  Result DrawStroke(const MPath& path, const AffineTransform* transform, bool useStrokeClip) override {
    if (Pen().dashArray) return GraphicsContext::DrawStroke(path, transform, useStrokeClip);
    if (throwOnStroke) throw Result(throwOnStroke);
    strokes.push_back(
        {Outline(path), transform ? std::optional(*transform) : std::nullopt, useStrokeClip, CurrentPaint(), Pen()});
    return strokeResult;
  }

  using GraphicsContext::ClearChangeFlags;

  // The recorded strokes' points in whole pixels: "x,y x,y | x,y ...".
  std::string StrokeText() const;

  std::vector<Point> bitmaps;
  std::vector<TShape> shapes;
  std::vector<TStroke> strokes;
  Result shapeResult;
  Result strokeResult;
  uint32_t throwOnStroke = 0;
};

}  // namespace VeldspireTest
