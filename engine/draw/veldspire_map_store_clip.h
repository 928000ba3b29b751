// Clipping a vector tile's map store to the tile: lines and polygons are cut
// to the tile rectangle and the parts of their styles that the tile renderer
// draws as geometry of their own become objects: a copy of a line for each
// offset line of its style, and a line or ring polygon for the border of a
// polygon. Afterwards the user data of every line and polygon is its part
// number (KPart...), not its object style index.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_rect.h"

namespace VeldspireCore {

class AffineTransform;
class CLineStartDistances;
class FeatureInfo;
class MapObject;
class MString;
class String;
class TLineStyle;
class TObjectStyle;
struct OutlinePoint;

// Part numbers of clipped lines and polygons.
constexpr int64_t KPartOwnLine = 0;          // a line drawn with its style's line; a polygon without border
constexpr int64_t KPartBorderedPolygon = 1;  // a polygon whose border is a separate object
constexpr int64_t KPartBorder = 2;           // the border made from a polygon
// The outlines of the path symbols at a line's first and last points (a
// tunnel's mouths), to be stroked with the symbol's border.
constexpr int64_t KPartStartSymbol = 3;
constexpr int64_t KPartEndSymbol = 4;
// The two sides of a bridge with the end paths at their ends, to be
// stroked with the bridge's border before the lines.
constexpr int64_t KPartBridgeSide = 5;
// A bridge's shadow: the line moved by the shadow's offset, stroked with
// its width and paint before the sides.
constexpr int64_t KPartBridgeShadow = 6;
// The shapes of the path symbols at a line's first and last points, as
// polygons, to be filled with the symbol's fill.
constexpr int64_t KPartStartSymbolFill = 7;
constexpr int64_t KPartEndSymbolFill = 8;
constexpr int64_t KPartOffsetLine = 65536;  // + k: the copy of a line for the k-th offset line of its style

// The line style an object of the style is drawn with: the bridge's or the
// tunnel's where the object is one.
const TLineStyle& ObjectLineStyle(const TObjectStyle& style, const MapObject& object) noexcept;

// Places a symbol (64ths of a pixel, y down) at a line's end point `at`,
// its x axis pointing along the line to `towards`; the symbol of a line's
// last point is mirrored.
AffineTransform EndSymbolTransform(const OutlinePoint& at, const OutlinePoint& towards, bool mirror);

// Whether the offset lines of a line lie on the sides opposite to those
// their distances give: on a road driven on the left, or one-way against
// its direction.
bool OffsetLineSidesSwapped(const FeatureInfo& info) noexcept;

// The polygon attribute holding the rectangle (x0,y0,x1,y1 in map units) to
// which a polygon has already been clipped.
const String& ClipAttributeKey();

// Reads "x0,y0,x1,y1" as four 32-bit integers, each optionally preceded by
// white space and a sign; false (leaving `rect` alone) unless all four are
// read, a number out of the 32-bit range counting as not read.
bool ReadClipRectangle(const MString& text, Rect& rect);

// Clips the polygons of one object style and makes their borders.
class PolygonMapObjectClipper {
 public:
  // `scale`: map units per pixel of the style's widths.
  PolygonMapObjectClipper(const TObjectStyle& style, double scale);

  // Clips the polygon in place (it may become empty) and appends its border
  // object, if one is made, to `extra`. With `borderStarts`, every border
  // object made appends where its pieces start along the contours the
  // software painter dashes (the polygon's, or their offset path), for a
  // dashed border (other borders start where they are cut).
  void Clip(std::unique_ptr<MapObject>& polygon, std::vector<std::unique_ptr<MapObject>>& extra, const Rect& rect,
            CLineStartDistances* borderStarts = nullptr) const;

  bool DrawBorder() const noexcept { return m_drawBorder; }
  int32_t Margin() const noexcept { return m_margin; }
  // True when borders are open lines, false when they are ring polygons;
  // dashed borders are always lines, dashed as the software painter dashes
  // them.
  bool UsesLineMaker() const noexcept { return m_usesLineMaker; }

 private:
  std::unique_ptr<MapObject> MakeLine(const MapObject& polygon, const Rect* rect, CLineStartDistances* starts) const;
  std::unique_ptr<MapObject> MakeRing(const MapObject& polygon, const Rect* rect) const;

  bool m_drawBorder;
  bool m_dashedBorder;
  double m_scale;
  double m_halfWidth;
  double m_offset;
  int32_t m_margin;
  bool m_usesLineMaker;
};

}  // namespace VeldspireCore
