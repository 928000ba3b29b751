// Map icons: CIcon, the abstract icon that draws itself at a point, tests
// itself against placed labels, reports its bounds and repeats itself along
// a path; CBitmapIcon (a bitmap, normally rendered from SVG text at the
// needed rotation), CPathIcon (SVG path data with fill and border paints)
// and CTextIcon (a short text in a font).
//
// Positions for Draw and Test are whole pixels; paths given to the repeated
// drawing and outlines of path icons are in 64ths of a pixel; bounds are
// whole pixels relative to the icon's drawing point.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_flatten.h"
#include "geometry/veldspire_outline.h"
#include "geometry/veldspire_point_transformer.h"
#include "geometry/veldspire_transform.h"
#include "graphics/veldspire_paint.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class Bitmap;
class CBitmapIcon;
class CEngine;
class CLabelGraphicsContext;
class GraphicsContext;
class InputStream;
class MPath;

// Bits of the flags of CIcon::DrawRepeated.
constexpr unsigned KIconTestLabels = 2;    // test copies against, and draw them into, the label context
constexpr unsigned KIconAllowOutside = 4;  // copies partly outside the drawing area may be drawn

// What every copy of a repeated icon shares.
struct TRepeatedIconInfo {
  GraphicsContext* context = nullptr;  // where copies go when labels are not tested
  CLabelGraphicsContext* labelContext = nullptr;
  Rect bounds;  // where the copies are drawn, untransformed pixels (RepeatedIconBounds)
  Color color;  // bitmap icons: a mask colour; alpha 0 keeps their own colours
  bool testLabels = false;
  bool allowOutside = false;
  bool ignoreContextTransform = false;
};

// Where copies of a repeated icon may lie in a context: its untransformed
// bounds, within its clip unless it transforms points.
Rect RepeatedIconBounds(const GraphicsContext& context);

class CIcon {
 public:
  CIcon() = default;
  CIcon(const CIcon&) = delete;
  CIcon& operator=(const CIcon&) = delete;
  virtual ~CIcon() = default;

  // Draws the icon at the point; a colour with non-zero alpha overrides the
  // icon's own colours.
  virtual Result Draw(GraphicsContext& context, Point point, Color color) const = 0;
  // 0 when the icon at the point collides with nothing placed, otherwise
  // non-zero (2: outside the drawing area).
  virtual int Test(CLabelGraphicsContext& context, Point point, bool flag) const = 0;
  // The pixel bounds relative to the drawing point.
  virtual void GetBounds(Rect& bounds) const = 0;
  // Where a label for the icon is anchored, relative to its drawing point.
  virtual void GetLabelPos(Point& point) const;
  // A bitmap of the icon, or empty.
  virtual std::shared_ptr<VeldspireCore::Bitmap> Bitmap() const;
  // The icon as a bitmap icon, or null.
  virtual CBitmapIcon* BitmapIcon();
  // A distance in pixels that no part of the icon lies further from its
  // drawing point than.
  virtual double MaxDistanceFromOrigin() const;
  // Changes the text of a text icon; other icons ignore it.
  virtual void SetText(const MString& text);
  // Draws one copy of a repeated icon, turned and moved by `transform`
  // (translation in 64ths of a pixel), on the path piece from start to end
  // (64ths). Returns 0 or the status of the test or the drawing; 2 for a
  // copy not drawn because it would leave the drawing area.
  virtual int DrawRepeated(const TRepeatedIconInfo& info, const AffineTransform& transform, const PointFP& start,
                           const PointFP& end, bool test, bool draw) const = 0;
  // The icon's left extent in pixels, which places the first repeated copy.
  virtual double LeftEdge() const = 0;

  // Repeats the icon along a path (64ths of a pixel) every `interval`
  // pixels, turned to the path's direction (backwards with `reverse`); the
  // spacing continues across contours. An interval of 0 or less draws one
  // copy on the first segment. Flags: KIconTestLabels, KIconAllowOutside.
  // A path cut from a longer line starts `along` pixels along that line:
  // its copies keep the whole line's spacing, and the one copy of an
  // interval of 0 or less belongs to the piece at the line's start only.
  void DrawRepeated(GraphicsContext& context, CLabelGraphicsContext* labelContext, const MPath& path, bool reverse,
                    unsigned flags, double interval, Color color, double along = 0) const;

  String name;  // the name in the map's custom icon list; empty unless set
};

// Places copies of an icon along a flattened path.
class TIconTraverser final : public TFlattenTraverser {
 public:
  TIconTraverser(const CIcon& icon, TRepeatedIconInfo& info, double interval, double distance, bool reverse,
                 const double clip[4]) noexcept;

  void FlatMoveTo(const PointFP& point) override;
  void FlatLineTo(const PointFP& point) override;

 private:
  const CIcon* m_icon;
  TRepeatedIconInfo* m_info;
  double m_interval;  // 64ths
  double m_distance;  // from the last point passed to the next copy, 64ths
  bool m_reverse;
  double m_clip[4];  // left, top, right, bottom, 64ths
  PointFP m_lastPoint;
  bool m_singleDone = false;  // the one copy of an interval of 0 or less was offered
};

// Maps points through a graphics context's point transform.
class TGraphicsContextTransformer final : public MPointTransformer {
 public:
  explicit TGraphicsContextTransformer(GraphicsContext* context) noexcept : m_context(context) {}
  int32_t Transform(Point& point, int fractionalBits) override;

 private:
  GraphicsContext* m_context;
};

// An icon drawn from a bitmap: a ready one, or one rendered from SVG text
// for each rotation it is drawn at (the last rendering is kept).
class CBitmapIcon final : public CIcon {
 public:
  // The hot spot's and the label position's x and y as SVG dimensions
  // (units and percentages of the bitmap's size), each at most 8 units.
  struct TDimensionText {
    TextBuffer<8> hotSpotX;
    TextBuffer<8> hotSpotY;
    TextBuffer<8> labelPositionX;
    TextBuffer<8> labelPositionY;
  };

  // An icon from a ready bitmap, which it owns from then on.
  CBitmapIcon(std::unique_ptr<VeldspireCore::Bitmap> bitmap, const Point& hotSpot, const Point& labelPosition);
  // An icon from the SVG element held by the bytes [begin, end) of the
  // stream, whose closing tag lies beyond end; the stream's position is
  // kept. begin not before end throws Result 15, a short stream Result 3.
  // Nothing is rendered yet.
  CBitmapIcon(std::shared_ptr<CEngine> engine, InputStream& stream, size_t begin, size_t end, int pixelWidth,
              int pixelHeight, const TDimensionText& dimensions);

  using CIcon::DrawRepeated;
  Result Draw(GraphicsContext& context, Point point, Color color) const override;
  int Test(CLabelGraphicsContext& context, Point point, bool flag) const override;
  void GetBounds(Rect& bounds) const override;
  void GetLabelPos(Point& point) const override;
  std::shared_ptr<VeldspireCore::Bitmap> Bitmap() const override;
  CBitmapIcon* BitmapIcon() override { return this; }
  int DrawRepeated(const TRepeatedIconInfo& info, const AffineTransform& transform, const PointFP& start,
                   const PointFP& end, bool test, bool draw) const override;
  double LeftEdge() const override;

  // Renders the SVG text for the transform unless the kept rendering was
  // made for it; without SVG text the ready bitmap is used.
  void CreateBitmap(const AffineTransform& transform) const;

  const std::vector<uint8_t>& SvgText() const noexcept { return m_svgText; }
  const Point& HotSpot() const noexcept { return m_hotSpot; }

 private:
  // Draws the rendering with its top-left pixel at p, as a mask in `color`
  // when its alpha is not 0.
  Result DrawBitmapAt(GraphicsContext& context, const Point& p, Color color) const;

  std::shared_ptr<CEngine> m_engine;
  std::vector<uint8_t> m_svgText;
  int32_t m_pixelWidth = 0;
  int32_t m_pixelHeight = 0;
  mutable std::shared_ptr<VeldspireCore::Bitmap> m_bitmap;
  mutable AffineTransform m_bitmapTransform;
  TDimensionText m_dimensions;
  mutable Point m_hotSpot;
  mutable Point m_labelPosition;
  mutable bool m_placed = false;  // hot spot and label position read
  // The bounds of the plain rendering, which never change: worked out once
  // (for the icons of object styles while their style is compiled) and
  // then only read, also by the threads that share the style.
  mutable std::once_flag m_boundsOnce;
  mutable Rect m_bounds;
};

// An icon drawn from SVG path data with a fill and an optional border.
class CPathIcon final : public CIcon {
 public:
  // Path units of 1 become `size` pixels; the border is borderWidth x size
  // pixels wide (outside -32768..32767: Result 17); `mirror` negates x.
  CPathIcon(const MString& pathData, double size, const Paint& fill, const Paint& border, double borderWidth,
            bool mirror);

  using CIcon::DrawRepeated;
  Result Draw(GraphicsContext& context, Point point, Color color) const override;
  int Test(CLabelGraphicsContext& context, Point point, bool flag) const override;
  void GetBounds(Rect& bounds) const override { bounds = m_bounds; }
  double MaxDistanceFromOrigin() const override;
  int DrawRepeated(const TRepeatedIconInfo& info, const AffineTransform& transform, const PointFP& start,
                   const PointFP& end, bool test, bool draw) const override;
  double LeftEdge() const override { return m_leftEdge; }

  const Outline& IconOutline() const noexcept { return m_outline; }
  bool HasBorder() const noexcept { return m_hasBorder; }
  int32_t BorderHalfWidth() const noexcept { return m_borderHalfWidth; }
  const Paint& FillPaint() const noexcept { return m_fill; }
  // The border's paint and width in pixels.
  const Paint& BorderPaint() const noexcept { return m_border; }
  double BorderWidth() const noexcept { return m_borderWidth; }

 private:
  Outline m_outline;  // 64ths, the drawing point at the origin
  Paint m_fill;
  Paint m_border;
  double m_borderWidth = 0;       // pixels
  int32_t m_borderHalfWidth = 0;  // 64ths, rounded up
  bool m_hasBorder = false;
  double m_leftEdge = 0;  // pixels
  Rect m_bounds;
};

// An icon that draws a short text, centred on its drawing point.
class CTextIcon final : public CIcon {
 public:
  CTextIcon(const MString& text, const VeldspireCore::Font& font);

  using CIcon::DrawRepeated;
  Result Draw(GraphicsContext& context, Point point, Color color) const override;
  int Test(CLabelGraphicsContext& context, Point point, bool flag) const override;
  void GetBounds(Rect& bounds) const override { bounds = m_bounds; }
  // An empty text restores the text given at construction.
  void SetText(const MString& text) override;
  // A new icon of the same name, font and construction text, drawn through
  // `engine` and showing `text` (SetText's rule): an icon of the caller's
  // own, for a thread that must not change or draw this one.
  std::unique_ptr<CTextIcon> Copy(std::shared_ptr<CEngine> engine, const MString& text) const;
  int DrawRepeated(const TRepeatedIconInfo& info, const AffineTransform& transform, const PointFP& start,
                   const PointFP& end, bool test, bool draw) const override;
  double LeftEdge() const override { return m_bounds.minX; }

  const String& IconText() const noexcept { return m_text; }

 private:
  void Measure();

  String m_text;
  String m_defaultText;
  mutable VeldspireCore::Font m_font;
  Rect m_bounds;
};

}  // namespace VeldspireCore
