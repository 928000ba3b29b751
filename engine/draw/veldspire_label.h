// CLabelInfo: one label while the map painter places it: its text (as the
// label expression gave it, case-converted, and as drawn), its measured
// extent, the text parameters and font it is drawn with, an optional text
// box for boxed or wrapped text, the object's icon, an optional pointer
// triangle and the path that turns horizontal text to the map's label
// up-vector. The painter owns two and refills them with Set for every
// object it labels.
//
// Positions handed to DrawText and FinishDrawingLabel are whole display
// pixels; the pointer triangle is in 64ths of a pixel; widths, ascents and
// descents are pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_flat_path.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_textbox.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class CEngine;
class CIcon;
class CLabelGraphicsContext;
class CMap;
class CMapStyle;
class GraphicsContext;
class MapObject;
class TLabelStyle;
class TLineStyle;
class TObjectStyle;
struct Line;
struct OutlinePoint;

// Formatting applied to a label's display text.
enum : uint32_t {
  KLabelAbbreviated = 1,
  KLabelInTextBox = 4,
};

// Label positions ("position" of a label style).
enum : int32_t {
  KLabelPositionNormal = 0,
  KLabelPositionCentralPath = 1,
  KLabelPositionCentralPathH = 2,
  KLabelPositionHorizontal = 3,
  KLabelPositionIcon = 4,
  KLabelPositionAbovePath = 5,
  KLabelPositionPoint = 6,
};

// The result of a point transformation that a perspective context cannot
// show.
constexpr int32_t KLabelPointNotShown = 6;

// Lengthens a line inside a polygon (64ths of a pixel) by `extension` at
// each end, but to at most `maxRatio` times its length; writes the two ends
// (on-curve, rounded) and returns the x of the second.
double ExtendLine(OutlinePoint* out, const Line& line, double extension, double maxRatio);

class CLabelInfo {
 public:
  static constexpr size_t KTextSize = 1024;

  CLabelInfo();
  ~CLabelInfo();
  CLabelInfo(const CLabelInfo&) = delete;
  CLabelInfo& operator=(const CLabelInfo&) = delete;

  // Fills the label for one object. A null label style leaves nothing to
  // draw; so does a disabled one when neither the object style has an icon
  // nor the line style has symbols.
  void Set(CMap& map, const TObjectStyle* objectStyle, const TLabelStyle* labelStyle, const TLineStyle& lineStyle,
           const MapObject& object);
  // The text parameters from the label style and the map style.
  void SetTextParam();
  // Derives the display text and extent again: bit 0 abbreviated, bit 2 in
  // a text box. Nothing changes when the flags are those applied and the
  // width is known. The text is abbreviated with the dictionary of the map
  // the label was set from, and not at all without an engine, which lays
  // out the text boxes.
  void Reformat(const std::shared_ptr<CEngine>& engine, uint32_t flags);
  // Draws (or, on the test-label context, tests) the text at a pixel
  // origin; `bounds` receives the drawn bounds. 0 free or drawn, 1
  // overlap, 2 outside, 3 a bend too sharp, 5 a character not drawn.
  int DrawText(GraphicsContext& gc, const Point& origin, Rect& bounds);
  // Draws an accepted label into the label context from the glyphs logged
  // since `logStart` (and its box decoration and pointer triangle), or
  // hands it to the context's label handler.
  int FinishDrawingLabel(CLabelGraphicsContext& labelGc, const Point& origin, const Rect& textBounds, int logStart);
  // Horizontal text is laid along a long segment whose up direction is `v`;
  // (0, 1) (upright) needs no path.
  void SetLabelUpVector(const PointFP& v);

  const MString& LabelText() const noexcept { return m_labelText; }
  const MString& DisplayText() const noexcept { return m_displayText; }
  const CTextBox* TextBox() const noexcept { return m_textBox.get(); }
  Color TextColor() const noexcept { return m_textColor; }
  uint32_t FormatFlags() const noexcept { return m_formatFlags; }
  const TTextBoxParam& TextParams() const noexcept { return m_textParam; }
  TTextBoxParam& TextParams() noexcept { return m_textParam; }
  double Width() const noexcept { return m_width; }
  double Ascent() const noexcept { return m_ascent; }
  double Descent() const noexcept { return m_descent; }
  const TLabelStyle* LabelStyle() const noexcept { return m_labelStyle; }
  const TObjectStyle* ObjectStyle() const noexcept { return m_objectStyle; }
  const TLineStyle* LineStyle() const noexcept { return m_lineStyle; }
  const std::shared_ptr<CIcon>& Icon() const noexcept { return m_icon; }
  Color IconColor() const noexcept { return m_iconColor; }
  const CFlatPath& UpVectorPath() const noexcept { return m_upVectorPath; }
  bool NothingToDraw() const noexcept { return m_nothingToDraw; }
  bool HasLineBreak() const noexcept { return m_hasLineBreak; }
  Font& LabelFont() noexcept { return m_font; }

  // Set by the painter after Set: 0 for a single label, 1 and 2 for the
  // first and second of a pair; whether other labels may cover this one's
  // object.
  int32_t labelIndex = 0;
  bool allowOtherLabels = true;
  // The pointer triangle from a label beside an icon to the object's point,
  // in use while hasTriangle is set.
  FixedSizeContour<3> triangle;
  bool hasTriangle = false;

 private:
  TextBuffer<KTextSize> m_labelText;
  TextBuffer<KTextSize> m_casedText;
  TextBuffer<KTextSize> m_displayText;
  std::shared_ptr<CMapStyle> m_mapStyle;
  // The abbreviations of the map's engine (null without one).
  const AbbreviationDictionary* m_abbreviations = nullptr;
  std::unique_ptr<CTextBox> m_textBox;
  Color m_textColor;
  uint32_t m_formatFlags = 0;
  TTextBoxParam m_textParam;
  double m_width = 0;
  double m_ascent = 0;
  double m_descent = 0;
  Font m_font;
  const TLabelStyle* m_labelStyle = nullptr;
  const TObjectStyle* m_objectStyle = nullptr;
  const TLineStyle* m_lineStyle = nullptr;
  std::shared_ptr<CIcon> m_icon;
  Color m_iconColor;
  CFlatPath m_upVectorPath;
  bool m_nothingToDraw = true;
  bool m_hasLineBreak = false;
  bool m_needsTextBox = false;
};

}  // namespace VeldspireCore
