// Paint (a colour or a paint server) and the paint servers' interface, with
// Pattern, the server that repeats a bitmap.
#pragma once

#include <cstdint>
#include <memory>

#include "base/veldspire_string.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_color.h"

namespace VeldspireCore {

struct THachureParam;

// A source of a colour for every pixel: hatching, a repeated bitmap or a
// gradient. Servers are immutable once built and shared by shared pointer.
// Colours are premultiplied by alpha.
class PaintServer {
 public:
  virtual ~PaintServer() = default;

  // The colour of pixel (x, y).
  virtual VeldspireCore::Color Color(int x, int y) const = 0;
  // A bitmap that tiles the pattern, or null.
  virtual const Bitmap* Texture() const = 0;
  // A copy tinted by `color`.
  virtual std::shared_ptr<PaintServer> Blended(VeldspireCore::Color color) const = 0;
  // The 256 colours of a gradient, or null.
  virtual const VeldspireCore::Color* Ramp() const { return nullptr; }
  // The parameters of a hachure, or null.
  virtual const THachureParam* HachureParam() const { return nullptr; }
  // The colours of `count` pixels of row y from column x on, the same as
  // Color gives for each: one call per run of pixels instead of per pixel.
  virtual void Colors(int x, int y, int count, VeldspireCore::Color* colors) const;
  // The run of pixels whose colours the drawing contexts fetch at a time.
  static constexpr int KColorRun = 64;

  // The identifier its creator gave (an "id" attribute), or empty.
  const String& Name() const noexcept { return m_name; }
  void SetName(const MString& name) { m_name = name; }

 protected:
  PaintServer() = default;
  PaintServer(const PaintServer&) = default;
  PaintServer& operator=(const PaintServer&) = default;

 private:
  String m_name;
};

// What fills and strokes are drawn with: a plain colour, or a paint server
// whose colours are used instead (the colour then matters only to code that
// looks at it directly).
class Paint {
 public:
  Paint() noexcept = default;
  Paint(VeldspireCore::Color color) noexcept : color(color) {}
  Paint(VeldspireCore::Color color, std::shared_ptr<PaintServer> server) noexcept
      : color(color), paintServer(std::move(server)) {}

  // Blends the colour with `blend` (Color::Blend with one argument) and
  // replaces the paint server by its tinted copy.
  void SetBlendColor(const VeldspireCore::Color& blend);

  VeldspireCore::Color color;
  std::shared_ptr<PaintServer> paintServer;
};

// A bitmap repeated over the whole plane, shifted by an offset.
class Pattern final : public PaintServer {
 public:
  Pattern(std::shared_ptr<Bitmap> bitmap, int offsetX, int offsetY);

  VeldspireCore::Color Color(int x, int y) const override;
  const Bitmap* Texture() const override { return m_bitmap.get(); }
  // Patterns are not tinted: a copy sharing the bitmap, offsets and name.
  std::shared_ptr<PaintServer> Blended(VeldspireCore::Color color) const override;
  void Colors(int x, int y, int count, VeldspireCore::Color* colors) const override;

 private:
  std::shared_ptr<Bitmap> m_bitmap;
  BitmapView::ColorFunctionType m_reader;
  int32_t m_offsetX;
  int32_t m_offsetY;
};

}  // namespace VeldspireCore
