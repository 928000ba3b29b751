// CLabelInfo: filling a label for an object, formatting and measuring its
// text, and drawing it (tested, then finished from the glyph log).
#include "draw/veldspire_label.h"

#include <algorithm>
#include <cmath>

#include "base/veldspire_bidi.h"
#include "base/veldspire_char.h"
#include "base/veldspire_label_codes.h"
#include "draw/veldspire_map.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_graphics.h"
#include "graphics/veldspire_icon.h"
#include "graphics/veldspire_label_graphics.h"
#include "graphics/veldspire_label_handler.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_object_dictionary.h"
#include "style/veldspire_expression.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

// Stands for unlimited line length in the text parameters, outside the layout of a text box.
constexpr int32_t KNoLineLimit = INT32_MAX;

// Whether the first box-start code of `text` (at index 0) is closed only by
// its last unit: counting from 1 over the inner units, opening codes add
// one and closing codes take one away; the pair encloses the whole text
// unless the count falls to 0 after an inner unit other than the last.
bool BoxPairEnclosesText(const MString& text) {
  const size_t length = text.Length();
  int64_t depth = 1;
  for (size_t i = 1; i + 1 < length; i++) {
    const uint16_t c = text[i];
    if (IsLabelBoxStartCode(c))
      depth++;
    else if (c == KLabelBoxEndCode)
      depth--;
    // In start, a, end, b, end (5 units) the count reaches 0 at index 2, and 2 + 2 < 5 gives
    // false: the first box closes early. The caller has already checked that the last unit is a
    // closing code.
    if (depth <= 0 && i + 2 < length) return false;
  }
  return true;
}

// Restores a label context's own bitmap and clip after a bitmap of its own
// was swapped in, also when drawing throws.
class TLabelBitmapSwap {
 public:
  TLabelBitmapSwap(GraphicsContext& gc, std::unique_ptr<Bitmap> bitmap)
      : m_gc(gc), m_clip(gc.Clip()), m_own(gc.SwapBitmap(std::move(bitmap))) {
    const VeldspireCore::Bitmap* swapped = gc.Bitmap();
    // The saved clip is in the coordinates of the context's own bitmap, so the swapped-in one gets
    // a clip over its whole area.
    gc.SetClip(Rect(0, 0, swapped->Width(), swapped->Height()));
  }
  ~TLabelBitmapSwap() {
    if (m_own) Restore();
  }
  TLabelBitmapSwap(const TLabelBitmapSwap&) = delete;
  TLabelBitmapSwap& operator=(const TLabelBitmapSwap&) = delete;

  // Gives the caller the bitmap that was drawn into, and puts the context's own bitmap and clip
  // back before the scope ends.
  std::unique_ptr<Bitmap> Restore() {
    std::unique_ptr<Bitmap> swapped = m_gc.SwapBitmap(std::move(m_own));
    m_gc.SetClip(m_clip);
    return swapped;
  }

 private:
  GraphicsContext& m_gc;
  // Declared before m_own, so it is initialised first and the clip is read before the bitmaps are
  // swapped.
  Rect m_clip;
  std::unique_ptr<Bitmap> m_own;
};

// Detaches a label handler from a context for a while.
class TDetachedLabelHandler {
 public:
  explicit TDetachedLabelHandler(CLabelGraphicsContext& gc) : m_gc(gc), m_handler(gc.LabelHandler()) {
    gc.SetLabelHandler(nullptr);
  }
  // Runs on every way out of the scope, including an early return of an error and an exception.
  ~TDetachedLabelHandler() { m_gc.SetLabelHandler(m_handler); }
  TDetachedLabelHandler(const TDetachedLabelHandler&) = delete;
  TDetachedLabelHandler& operator=(const TDetachedLabelHandler&) = delete;

 private:
  CLabelGraphicsContext& m_gc;
  MLabelHandler* m_handler;
};

}  // namespace

CLabelInfo::CLabelInfo() = default;
CLabelInfo::~CLabelInfo() = default;

void CLabelInfo::Set(CMap& map, const TObjectStyle* objectStyle, const TLabelStyle* labelStyle,
                     const TLineStyle& lineStyle, const MapObject& object) {
  // Set first, so that both early returns below leave a label with nothing to draw.
  m_nothingToDraw = true;
  m_formatFlags = 0;
  hasTriangle = false;
  // Nothing of an earlier object stays, also when this one is not labelled.
  m_labelText.Clear();
  m_casedText.Clear();
  m_displayText.Clear();
  m_textBox.reset();
  m_icon.reset();
  // Reformat skips its work when the flags are unchanged and the width is positive. A width left
  // from an earlier object would make it keep that object's format.
  m_width = m_ascent = m_descent = 0;
  m_labelStyle = nullptr;
  if (!labelStyle) return;
  const bool objectHasIcon = objectStyle && (objectStyle->icon || !objectStyle->iconRefAttrib.IsEmpty());
  const bool lineHasSymbols = lineStyle.repeatedSymbol || lineStyle.startSymbol || lineStyle.endSymbol;
  if (!labelStyle->enabled && !objectHasIcon && !lineHasSymbols) return;

  m_mapStyle = map.Style();
  m_abbreviations = map.EngineServices().abbreviations;
  // From here the label holds plain pointers to the caller's styles, which must live as long as
  // the label is used for this object.
  m_labelStyle = labelStyle;
  m_objectStyle = objectStyle;
  m_lineStyle = &lineStyle;
  allowOtherLabels = labelStyle->allowOtherLabels;
  labelIndex = 0;
  m_hasLineBreak = false;
  m_needsTextBox = false;
  // The text path may point at a flat path of an earlier object.
  m_textParam.path = nullptr;

  const std::shared_ptr<CEngine>& engine = map.Engine();
  if (labelStyle->enabled) {
    m_font = Font(engine, labelStyle->font);
    m_textColor = labelStyle->color;
    if (!labelStyle->colorAttrib.IsEmpty()) {
      const Text value = object.StringAttributes().Attribute(labelStyle->colorAttrib);
      if (!value.IsEmpty()) {
        // A value that starts with a digit, such as 255, is read as a number, and other text goes
        // to the colour's text constructor. A missing or empty attribute keeps the style's colour.
        if (value[0] >= '0' && value[0] <= '9')
          m_textColor = Color(value.ToUint32());
        else
          m_textColor = Color(value);
      }
    }
    if (labelStyle->expression) {
      CMapObjectDictionary dictionary(object.Id(), object.Type(), Text(*object.LayerName()), object.FeatureInfo(),
                                      Text(object.StringAttributes()), &object, nullptr, nullptr,
                                      &map.LocalizedNameKey());
      ExpressionEvaluator evaluator(&dictionary);
      evaluator.EvaluateString(*labelStyle->expression, m_labelText);
      for (size_t i = 0; i < m_labelText.Length(); i++) {
        // Line breaks and box codes are looked for in the evaluated text, because either one makes
        // the first Reformat below lay out a text box.
        const uint16_t c = m_labelText[i];
        if (c == '\n') m_hasLineBreak = true;
        if (IsLabelBoxStartCode(c)) m_needsTextBox = true;
      }
    }
  }

  m_width = m_ascent = m_descent = 0;
  if (!m_labelText.IsEmpty()) {
    // Must come before Reformat, which measures with these parameters and looks up box styles in
    // them.
    SetTextParam();
    // The cased text is kept apart from the display text, so that Reformat can start again from it
    // with other flags.
    m_casedText = m_labelText;
    if (labelStyle->letterCase != 0)
      m_casedText.SetCase(static_cast<LetterCase>(labelStyle->letterCase), map.EngineServices().caseWords);
    Reformat(engine, m_hasLineBreak || m_needsTextBox ? uint32_t(KLabelInTextBox) : 0u);
  }

  m_iconColor = Color();
  if (objectStyle) m_icon = map.GetIconInfo(m_iconColor, *objectStyle, object);

  // With neither text nor icon, only a repeated symbol placed like a label counts. A line style
  // with just start or end symbols passes the early test above but still ends with nothing to
  // draw.
  if (!m_labelText.IsEmpty() || m_icon)
    m_nothingToDraw = false;
  else
    m_nothingToDraw = !(lineStyle.repeatedSymbol && (lineStyle.symbolFlags & SymbolFlag::PlacedLikeLabel));
}

void CLabelInfo::SetTextParam() {
  m_textParam = TTextBoxParam();
  const TLabelStyle& style = *m_labelStyle;
  m_textParam.maxLength = KNoLineLimit;
  // Set does not clear the up-vector path, so it carries over from object to object until
  // SetLabelUpVector changes it.
  m_textParam.path = m_upVectorPath.LineCount() > 0 ? &m_upVectorPath : nullptr;
  m_textParam.pathStart = 0;
  m_textParam.maxTurn = 0.5;
  m_textParam.baseline = static_cast<TextBaseline>(style.baseline);
  m_textParam.baselineOffset = style.baselineOffset;
  m_textParam.letterSpacing = style.letterSpacing;
  m_textParam.wordSpacing = style.wordSpacing;
  // A positive copyFit is both the greatest stretch and the switch for fitting to the path;
  // otherwise the limit is 4 and the flag stays off.
  m_textParam.maxStretch = style.copyFit > 0 ? style.copyFit : 4.0;
  m_textParam.flags = style.copyFit > 0 ? KTextFlagFitToPath : 0;
  if (m_mapStyle) {
    m_textParam.fontCount = m_mapStyle->fonts.size();
    // The font and box style pointers lead into vectors of the map style, which m_mapStyle keeps
    // alive.
    m_textParam.fonts = m_mapStyle->fonts.empty() ? nullptr : m_mapStyle->fonts.data();
    m_textParam.boxStyleCount = m_mapStyle->textBoxStyles.size();
    m_textParam.boxStyles = m_mapStyle->textBoxStyles.empty() ? nullptr : m_mapStyle->textBoxStyles.data();
  }
  m_textParam.align = static_cast<Align>(style.align);
  m_textParam.paragraphDirection = static_cast<BidiParDir>(style.shapingDirection);
  m_textParam.leading = style.leading;
}

void CLabelInfo::Reformat(const std::shared_ptr<CEngine>& engine, uint32_t flags) {
  if (!m_labelStyle) return;
  // The flags alone do not suffice: they are 0 both for plain formatted text and for a label not
  // yet formatted, and the width tells these apart.
  if (flags == m_formatFlags && m_width > 0) return;
  const TLabelStyle& style = *m_labelStyle;
  m_formatFlags = 0;
  // Starting from the cased text each time lets a later call without KLabelAbbreviated bring the
  // full words back.
  m_displayText = m_casedText;
  m_textBox.reset();
  if (flags & KLabelAbbreviated) {
    if (engine && m_abbreviations) m_displayText.Abbreviate(*m_abbreviations, false);
    // Recorded even when there was no dictionary to apply, so that the same request is not worked
    // through again.
    m_formatFlags |= KLabelAbbreviated;
  }
  const BidiParDir direction = static_cast<BidiParDir>(style.shapingDirection);

  // Measured without the path: the extent of the text laid straight.
  TextBuffer<KTextSize> measured(m_displayText);
  if (style.shaping) measured.Shape(direction, nullptr, true, true);
  const CFlatPath* path = m_textParam.path;
  m_textParam.path = nullptr;
  TextMetrics metrics;
  m_font.DrawText(nullptr, measured, PointFP(0, 0), m_textParam, metrics);
  m_textParam.path = path;
  m_width = metrics.advanceLength;
  // Y grows downwards from the baseline, so bounds from -9 to 3 give an ascent of 9 and a descent
  // of 3.
  m_ascent = -metrics.bounds.minY;
  m_descent = metrics.bounds.maxY;

  if (flags & KLabelInTextBox) {
    double wrapWidth = style.wrapWidth;
    TLineBreakMode mode = TLineBreakMode::Nearest;
    // Text without line breaks of its own is split near its middle when two lines are asked for or
    // no wrap width is given. A width of 120 with wrapWidth 0 gives 60, and with wrapLines 2 and
    // wrapWidth 80 it gives 80. In other cases the style's wrap width is used as it is.
    if (!(m_width <= 0 || m_hasLineBreak) && (style.wrapLines == 2 || style.wrapWidth <= 0)) {
      wrapWidth = std::max(style.wrapWidth, m_width / 2);
      mode = TLineBreakMode::PreferAfter;
    }
    const double rounded = std::ceil(wrapWidth);
    // Rounded up and clamped while still a double, since converting a value outside the int32_t
    // range is undefined.
    int32_t limit = rounded >= double(KNoLineLimit) ? KNoLineLimit : int32_t(std::max(rounded, double(INT32_MIN)));
    // Text with its own line breaks and no wrap width is then broken only at those. The other mode
    // needs no such test: half of a positive width rounds up to at least 1.
    if (mode == TLineBreakMode::Nearest && limit < 1) limit = KNoLineLimit;
    m_textParam.maxLength = limit;

    static const TextBoxStyle KNoBoxStyle;
    const TextBoxStyle* boxStyle = &KNoBoxStyle;
    Text boxText(m_displayText);
    const size_t length = m_displayText.Length();
    // The outer pair of codes is taken off only if it names a known box style and encloses the
    // whole text; its style then becomes that of the box itself. Otherwise the codes stay in the
    // text handed to the box. The length test comes first and keeps `length - 2` from wrapping.
    if (length > 1 && IsLabelBoxStartCode(m_displayText[0]) &&
        size_t(m_displayText[0] - KLabelBoxStartCode) < m_textParam.boxStyleCount &&
        m_displayText[length - 1] == KLabelBoxEndCode && BoxPairEnclosesText(m_displayText)) {
      boxStyle = &m_textParam.boxStyles[m_displayText[0] - KLabelBoxStartCode];
      boxText = Text(m_displayText.Data() + 1, length - 2);
    }
    m_textBox = CTextBox::New(engine, m_font.spec, m_textParam, *boxStyle, boxText, mode);
    m_formatFlags |= KLabelInTextBox;
    // The limit served only the layout of this box; later measuring of the text as one line must
    // not be wrapped by it.
    m_textParam.maxLength = KNoLineLimit;
    m_width = m_textBox->width;
    m_ascent = m_textBox->ascent;
    m_descent = m_textBox->height - m_textBox->ascent;
  } else if (style.shaping) {
    // Plain text is drawn straight from m_displayText, so here the shaping is applied to it in
    // place.
    m_displayText.Shape(direction, nullptr, true, true);
  }
}

void CLabelInfo::SetLabelUpVector(const PointFP& v) {
  // Cleared before the test, so that upright text drops an earlier path. The text parameters take
  // up a new path at the next SetTextParam.
  m_upVectorPath.Clear();
  if (v.x == 0 && v.y == 1) return;
  // The components are swapped to turn the up direction into the writing direction: an up vector
  // of (1, 0) gives a line from (0, 0) to (0, 1000000).
  m_upVectorPath.AppendLine(PointFP(0, 0), PointFP(v.y * 1000000.0, v.x * 1000000.0));
}

int CLabelInfo::DrawText(GraphicsContext& gc, const Point& origin, Rect& bounds) {
  if (m_textBox) {
    bounds = Rect();
    return m_textBox->Draw(gc, m_textParam, origin, Point(0, 0), false, &bounds);
  }
  TextMetrics metrics;
  const int result = m_font.DrawText(&gc, m_displayText, PointFP(origin.x, origin.y), m_textParam, metrics);
  bounds = metrics.bounds;
  return result;
}

// Needs a label style, so Set must have got past its early returns. Without a handler everything
// goes to the label layer. With one, plain text goes through the glyph log alone, while a box or
// triangle is also drawn into a bitmap for the handler.
int CLabelInfo::FinishDrawingLabel(CLabelGraphicsContext& labelGc, const Point& origin, const Rect& textBounds,
                                   int logStart) {
  const TLabelStyle& style = *m_labelStyle;
  labelGc.SetColor(m_textColor);
  const PointFP glowOffset(style.glowOffsetX, style.glowOffsetY);
  labelGc.SetGlow(style.glowColor, style.glowWidth, glowOffset);
  MLabelHandler* handler = labelGc.LabelHandler();

  if (!handler) {
    if (m_textBox) {
      const int r = m_textBox->Draw(labelGc, m_textParam, origin, Point(0, 0), true, nullptr);
      if (r != 0) return r;
    }
    labelGc.DrawColoredLoggedText(logStart);
    if (hasTriangle) {
      labelGc.SetColor(style.triangleColor);
      labelGc.DrawShape(triangle);
      labelGc.SetColor(m_textColor);
    }
    return 0;
  }
  if (!m_textBox && !hasTriangle) {
    labelGc.DrawColoredLoggedText(logStart);
    return 0;
  }

  // A box's glyphs are marked on the label layer from the log first:
  // drawing the box into a bitmap of its own below logs them again, at
  // places within that bitmap, which are not the label's.
  if (m_textBox) {
    TDetachedLabelHandler detached(labelGc);
    const int r = m_textBox->Draw(labelGc, m_textParam, origin, Point(0, 0), true, nullptr);
    if (r != 0) return r;
    labelGc.DrawColoredLoggedText(logStart);
  }

  // A box or a triangle reaches the handler as one bitmap of their bounds,
  // grown by the glow's reach around a box.
  Rect box = m_textBox ? textBounds : Rect();
  if (hasTriangle) {
    for (size_t i = 0; i < 3; i++) {
      // Shifting by 6 turns 64ths into whole pixels, so 130 becomes pixel 2, and the rectangle
      // from 2 to 3 covers it.
      const Point corner(triangle[i].x >> 6, triangle[i].y >> 6);
      box.Combine(Rect(corner.x, corner.y, corner.x + 1, corner.y + 1));
    }
  }
  if (m_textBox) {
    const int64_t reach = GlowReach(style.glowColor, style.glowWidth, glowOffset);
    // Capped while still 64 bits wide, so that the narrowing and the sums on the next line stay in
    // range for ordinary positions.
    const int32_t grow = int32_t(std::min<int64_t>(reach, 1 << 20));
    box = Rect(box.minX - grow, box.minY - grow, box.maxX + grow, box.maxY + grow);
  }
  if (box.IsEmpty()) return 0;
  std::unique_ptr<Bitmap> bitmap;
  {
    TLabelBitmapSwap swap(labelGc,
                          std::make_unique<Bitmap>(BitmapType::KColor32Bit, int(box.Width()), int(box.Height())));
    if (m_textBox)
      m_textBox->Draw(labelGc, m_textParam, Point(origin.x - box.minX, origin.y - box.minY), Point(0, 0), false,
                      nullptr);
    if (hasTriangle) {
      FixedSizeContour<3> moved = triangle;
      // The bitmap's origin is in pixels and the triangle in 64ths: with minX 10, a corner at 700
      // moves to 60.
      for (size_t i = 0; i < 3; i++) moved[i] = Point(moved[i].x - box.minX * 64, moved[i].y - box.minY * 64);
      labelGc.SetColor(style.triangleColor);
      labelGc.DrawShape(moved);
      labelGc.SetColor(m_textColor);
    }
    // The context gets its own bitmap and clip back before the handler is called.
    bitmap = swap.Restore();
  }
  (*handler)(*bitmap, Point(box.minX, box.minY));
  // Plain text beside a triangle reaches the handler as glyphs of its own.
  if (!m_textBox) labelGc.DrawColoredLoggedText(logStart);
  // The triangle is already in the handler's bitmap, so it is now drawn on the label layer with
  // the handler detached.
  TDetachedLabelHandler detached(labelGc);
  if (hasTriangle) {
    labelGc.SetColor(style.triangleColor);
    labelGc.DrawShape(triangle);
    labelGc.SetColor(m_textColor);
  }
  return 0;
}

}  // namespace VeldspireCore
