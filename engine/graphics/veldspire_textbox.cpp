/*
 * Builds a label out of nested boxes and draws it. CVerticalTextBox makes CTextLine objects until
 * the text is used up; each line cuts its text into chunks, which become CPlainTextBox runs or,
 * for an embedded box, another CVerticalTextBox. All measuring and breaking happens during
 * construction, and Draw only hands offsets down the tree. The current font, the bidi state and
 * the paragraph flag pass by reference from line to line, so lines must be built in text order.
 */
#include "graphics/veldspire_textbox.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/veldspire_bidi.h"
#include "base/veldspire_label_codes.h"
#include "framework/veldspire_engine.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_flat_path.h"
#include "graphics/veldspire_graphics.h"

namespace VeldspireCore {

namespace {

constexpr uint16_t KLineFeed = 0x000A;
// As a line width this turns off measuring and breaking, and Align ignores it.
constexpr int32_t KNoLimit = INT32_MAX;

// The free blocks of one thread, linked through their first word, returned
// to the general allocator when the thread ends.
struct TextBoxPool {
  void* head = nullptr;
  ~TextBoxPool() {
    while (head) {
      // The link lies inside the block, so it must be read before the block is freed.
      void* next = *static_cast<void**>(head);
      ::operator delete(head);
      head = next;
    }
  }
};

thread_local TextBoxPool TheTextBoxPool;

}  // namespace

void* CTextBox::operator new(size_t size) {
  TextBoxPool& pool = TheTextBoxPool;
  // Pooled blocks all have the full KPoolBlockSize, so a freed one serves a box of any smaller
  // class. Larger requests bypass the pool.
  if (size > KPoolBlockSize) return ::operator new(size);
  if (pool.head) {
    void* block = pool.head;
    pool.head = *static_cast<void**>(block);
    return block;
  }
  return ::operator new(KPoolBlockSize);
}

void CTextBox::operator delete(void* block, size_t size) noexcept {
  TextBoxPool& pool = TheTextBoxPool;
  if (!block) return;
  // The size decides where the block goes, so it must be the size given to operator new. A pooled
  // block joins the list of the thread that deletes it.
  if (size > KPoolBlockSize) {
    ::operator delete(block);
    return;
  }
  *static_cast<void**>(block) = pool.head;
  pool.head = block;
}

std::unique_ptr<CTextBox> CTextBox::New(std::shared_ptr<CEngine> engine, const FontSpec& font,
                                        const TTextBoxParam& param, const TextBoxStyle& style, const MString& text,
                                        TLineBreakMode mode) {
  return std::unique_ptr<CTextBox>(new CVerticalTextBox(std::move(engine), font, param, style, text, mode));
}

size_t TextBreakPosition(const MString& chunk, size_t fitted, TLineBreakMode mode) {
  // The value that stands for no break on that side. Each mode falls back to the other side and
  // last to the fitted count, so a break may lie beyond what fits.
  constexpr size_t KNone = static_cast<size_t>(-1);
  const size_t before = chunk.LineBreakBefore(fitted);
  const size_t after = chunk.LineBreakAfter(fitted);
  switch (mode) {
    case TLineBreakMode::PreferAfter:
      return after != KNone ? after : before != KNone ? before : fitted;
    case TLineBreakMode::Nearest: {
      if (before == fitted) return fitted;
      if (before == KNone) return after != KNone ? after : fitted;
      if (after == KNone) return before;
      auto visible = [&chunk](size_t from, size_t to) {
        size_t count = 0;
        for (size_t i = from; i < to; i++) {
          const uint16_t u = chunk[i];
          // Spaces and font codes do not weigh in the choice between the two breaks.
          if (u != 0x20 && !IsLabelFontCode(u)) count++;
        }
        return count;
      };
      // Compares what would move to the next line with what would stick out. With 3 units before
      // and 5 after, the earlier break wins; a tie takes the later one.
      return visible(before, fitted) < visible(fitted, after) ? before : after;
    }
    case TLineBreakMode::PreferBefore:
    default:
      return before != KNone ? before : after != KNone ? after : fitted;
  }
}

CVerticalTextBox::CVerticalTextBox(std::shared_ptr<CEngine> engine, const FontSpec& aFont, const TTextBoxParam& param,
                                   const TextBoxStyle& aStyle, const MString& text, TLineBreakMode mode)
    : CTextBox(aFont), style(aStyle) {
  Construct(engine, param, text, mode);
}

CVerticalTextBox::~CVerticalTextBox() = default;

void CVerticalTextBox::Construct(const std::shared_ptr<CEngine>& engine, const TTextBoxParam& param,
                                 const MString& text, TLineBreakMode mode) {
  width = 0;
  height = 0;
  BidiEngine bidi;
  // Follows the font codes from line to line. It may come to point at the font inside an earlier
  // line, so the finished lines must stay alive while later ones are built.
  const FontSpec* currentFont = &font;
  bool newParagraph = true;
  const int wrapWidth = static_cast<int>(std::ceil(style.width));
  const size_t length = text.Length();
  size_t pos = 0;
  while (pos < length) {
    size_t end = pos;
    std::unique_ptr<CTextLine> line(
        new CTextLine(engine, currentFont, param, wrapWidth, text, pos, end, bidi, newParagraph, mode));
    width = std::max(width, line->width);
    height += line->height;
    lines.push_back(std::move(line));
    // Every line consumes text; this guards against a stall all the same.
    pos = end > pos ? end : pos + 1;
  }
  // Needs the width of the widest line, so it waits until all lines exist, and it runs before the
  // frame is added to the width.
  for (const auto& line : lines) line->Align(param.align, width);

  // The frame on each side, in whole pixels. Draw repeats this sum, and the two must agree or the
  // text leaves its place in the frame.
  const int32_t m = static_cast<int32_t>(std::ceil(style.margin + style.borderWidth + style.padding));
  width += 2 * m;
  height += 2 * m;

  // The ascent is the distance from the top of the box to the baseline it is placed by. A lone
  // line uses its own baseline unless centring is asked for.
  if (!param.centreSingleLine && lines.size() == 1) {
    ascent = m + lines[0]->ascent;
    return;
  }
  int32_t top = m;
  bool marked = false;
  for (const auto& line : lines) {
    if (line->marked) {
      marked = true;
      ascent = top + line->ascent;
    } else if (!marked) {
      top += line->height;
    }
  }
  // Without a mark the middle of the box sits on the baseline.
  if (!marked) ascent = height / 2;
}

int CVerticalTextBox::Draw(GraphicsContext& context, const TextParam& param, const Point& point, const Point& offset,
                           bool skipText, Rect* bounds) {
  TextParam drawParam = param;
  const bool visible = style.borderWidth > 0 || style.backgroundColor.Alpha() != 0;
  std::unique_ptr<CFlatPath> tangent;
  if (param.path && visible) {
    // On a path a visible box is drawn along a tangent, so frame and text share one straight line.
    // With pathStart 10, offset 5 and width 40 the length is 50 and its middle lies at 35.
    const double lineLength = 2.0 * offset.x + width;
    const double distance = (param.flags & KTextFlagReversePath)
                                ? param.path->Length() - param.pathStart - lineLength / 2
                                : param.pathStart + lineLength / 2;
    tangent = param.path->TangentPath(distance, lineLength);
    // Borrowed from tangent, which must live until the lines are drawn. The tangent begins where
    // the text does, so the start becomes 0.
    drawParam.path = tangent.get();
    drawParam.pathStart = 0;
  }

  if (visible) {
    const bool borderShows = style.borderWidth > 0 && style.borderColor.Alpha() != 0;
    // Leads from the baseline to the centre line of the box: a height of 40 and an ascent of 25
    // give -25 + 20 = -5, which is 5 pixels up.
    PointFP shift(offset.x, offset.y - ascent + height / 2.0);
    PointFP ends[2];
    if (!tangent) {
      ends[0] = PointFP(RoundToInt32(64.0 * point.x), RoundToInt32(64.0 * point.y));
      ends[1] = PointFP(RoundToInt32(64.0 * (static_cast<double>(point.x) + width)), RoundToInt32(64.0 * point.y));
      // Outline coordinates are 64ths of a pixel. The stroke is centred on the outline, so half
      // the border is taken off too: margin 2 and border 1 move each end in by 128 + 32 = 160.
      ends[0].x += 64 * style.margin;
      ends[1].x -= 64 * style.margin;
      if (borderShows) {
        ends[0].x += 32 * style.borderWidth;
        ends[1].x -= 32 * style.borderWidth;
      }
    } else {
      // The sub-path is already inset by the margin and half the border.
      const double inset = style.borderWidth / 2 + style.margin;
      std::unique_ptr<Contour> centre = tangent->SubPath(inset, width - 2 * inset);
      if (centre->Points() >= 2) {
        const OutlinePoint first = centre->Point(0);
        const OutlinePoint last = centre->Point(centre->Points() - 1);
        ends[0] = PointFP(first.x + 64.0 * point.x, first.y + 64.0 * point.y);
        ends[1] = PointFP(last.x + 64.0 * point.x, last.y + 64.0 * point.y);
      }
      const LineFP& line = tangent->Line(0);
      PointFP direction = line.end - line.start;
      // Walking backwards, the text runs against the direction of the tangent, so the direction is
      // turned round.
      if (param.flags & KTextFlagReversePath) {
        direction = PointFP(-direction.x, -direction.y);
        shift.x = -shift.x;
      }
      const double angle = direction.x == 0 && direction.y == 0 ? 0 : std::atan2(direction.y, direction.x);
      AffineTransform rotation;
      rotation.Rotate(angle);
      // The shift is in the text's own axes and must be turned to the line before it is added to
      // points on the path.
      rotation.Transform(shift);
    }
    const double sx = RoundToInt32(64 * shift.x);
    const double sy = RoundToInt32(64 * shift.y);
    Contour shape;
    shape.MakeRoundedRectangle(ends[0].x + sx, ends[0].y + sy, ends[1].x + sx, ends[1].y + sy,
                               64 * (height - 2 * style.margin - 1.5 * style.borderWidth), 64 * style.borderRadius);

    const Paint saved = context.CurrentPaint();
    context.SetColor(style.backgroundColor);
    CircularPen pen;
    pen.width = style.borderWidth;
    pen.cap = LineCap::Round;
    pen.join = LineJoin::Round;
    pen.miterLimit = 2;
    context.SetPen(pen);
    const Result status = context.DrawShapeAndStroke(shape, Paint(style.borderColor), nullptr);
    // Put back before the status is looked at, so the caller's paint also returns when drawing
    // failed.
    context.SetPaint(saved);

    if (bounds) {
      Rect box = shape.CBox();
      if (style.borderColor.Alpha() != 0) {
        // Half the border in 64ths, the part of the stroke outside the outline.
        const int32_t grow = RoundToInt32(32 * style.borderWidth);
        box = Rect(box.minX - grow, box.minY - grow, box.maxX + grow, box.maxY + grow);
      }
      // Changes 64ths to pixels, rounding outwards: a minimum of 130 gives 1 and a maximum of 130
      // gives 3.
      bounds->Combine(Rect((box.minX - 63) >> 6, (box.minY - 63) >> 6, (box.maxX + 63) >> 6, (box.maxY + 63) >> 6));
    }
    if (status.Code()) return static_cast<int>(status.Code());
  }

  const int32_t m = static_cast<int32_t>(std::ceil(style.margin + style.borderWidth + style.padding));
  const int32_t x = offset.x + m;
  // The offset names the baseline, so the ascent is taken off to reach the top. Each line is then
  // given its own baseline.
  int32_t y = offset.y + m - ascent;
  for (const auto& line : lines) {
    const int status = line->Draw(context, drawParam, point, Point(x, y + line->ascent), skipText, bounds);
    if (status) return status;
    y += line->height;
  }
  return 0;
}

CTextLine::CTextLine(const std::shared_ptr<CEngine>& engine, const FontSpec*& currentFont, const TTextBoxParam& param,
                     int wrapWidth, const MString& text, size_t start, size_t& end, BidiEngine& bidi,
                     bool& newParagraph, TLineBreakMode mode)
    : CTextBox(*currentFont) {
  Construct(engine, currentFont, param, wrapWidth, text, start, end, bidi, newParagraph, mode);
}

// Finds the piece of text from start that one box can hold. The flags are cleared first; when
// nothing is left it returns false and end stays unchanged.
bool CTextLine::NextChunk(const MString& text, size_t start, size_t& end, bool& isBox, bool& newline, bool& isMarker,
                          bool& hasArabic) {
  isBox = newline = isMarker = hasArabic = false;
  const size_t length = text.Length();
  if (start >= length) return false;
  const uint16_t* units = text.Data();
  size_t i = start;
  if (IsLabelBoxStartCode(units[i])) {
    isBox = true;
    // Counts open boxes, so inner end codes do not close the outer one: two starts followed by two
    // ends go 1, 2, 1, and the second end closes the chunk.
    int depth = 1;
    for (i = start + 1; i < length; i++) {
      const uint16_t u = units[i];
      if (IsLabelBoxStartCode(u)) {
        depth++;
      } else if (u == KLabelBoxEndCode) {
        if (depth == 1) {
          end = i + 1;
          // The line feed is reported but not included; the next line steps over it.
          newline = end < length && units[end] == KLineFeed;
          return true;
        }
        depth--;
      }
    }
    // A box that is never closed takes the rest of the text.
    end = length;
    return true;
  }
  if (units[i] == KLabelMarkCode) {
    isMarker = true;
    i++;
  }
  for (; i < length; i++) {
    const uint16_t u = units[i];
    if (u == KLineFeed) {
      newline = true;
      break;
    }
    // A mark is accepted only as the first unit of a chunk, so a later one starts a new chunk.
    if (u == KLabelMarkCode || IsLabelBoxStartCode(u)) break;
    if (u >= 0x0600 && u <= 0x0900) hasArabic = true;
  }
  end = i;
  return true;
}

void CTextLine::Align(VeldspireCore::Align align, int boxWidth) {
  if (boxWidth <= 0 || boxWidth == KNoLimit) return;
  switch (align) {
    case VeldspireCore::Align::Center:
      // In a box 100 wide, a line of 60 is moved by 20 here and by 40 for Right.
      xOffset = (boxWidth - width) / 2;
      break;
    case VeldspireCore::Align::Standard:
      if (rightToLeft) xOffset = boxWidth - width;
      break;
    case VeldspireCore::Align::Reverse:
      if (!rightToLeft) xOffset = boxWidth - width;
      break;
    case VeldspireCore::Align::Right:
      xOffset = boxWidth - width;
      break;
    default:
      break;
  }
}

namespace {

// The number of units of a chunk that fit, measured on its shaped form:
// Arabic is shaped (in display order) and the ligature placeholders are
// dropped before measuring, and the count is mapped back to the chunk.
int MeasureFit(Font& font, const MString& chunk, bool hasArabic, const TextParam& param, size_t& fitted) {
  TextMetrics metrics;
  if (!hasArabic) {
    const int status = font.DrawText(nullptr, chunk, Point2<double>(0, 0), param, metrics);
    fitted = metrics.count;
    return status;
  }
  // Shaping overwrites the units, so it works on a copy and leaves the chunk in its logical order.
  String copy(chunk);
  uint16_t* units = copy.WritableText();
  const size_t length = copy.Length();
  std::reverse(units, units + length);
  BidiEngine::ShapeArabic(units, length);
  std::reverse(units, units + length);
  std::vector<size_t> removed;
  size_t kept = 0;
  for (size_t i = 0; i < length; i++) {
    if (units[i] == 0xFFFF) {
      removed.push_back(i);
    } else {
      units[kept++] = units[i];
    }
  }
  copy.ResizeBuffer(kept);
  const int status = font.DrawText(nullptr, copy, Point2<double>(0, 0), param, metrics);
  // Each placeholder before the fitted point moves it one unit on.
  const size_t k = metrics.count;
  fitted = k;
  // With placeholders at 1 and 4 and three units fitting, the one at 1 raises the count to 4. The
  // one at 4 is not below 3 + 1, so the result is 4: units 0, 2 and 3 and the placeholder.
  for (size_t j = 0; j < removed.size() && removed[j] < k + j; j++) fitted = k + j + 1;
  return status;
}

}  // namespace

void CTextLine::Construct(const std::shared_ptr<CEngine>& engine, const FontSpec*& currentFont,
                          const TTextBoxParam& param, int wrapWidth, const MString& text, size_t start, size_t& end,
                          BidiEngine& bidi, bool& newParagraph, TLineBreakMode mode) {
  int32_t lineWidth = wrapWidth;
  // A wrap width of 0 or less means none was set; the general limit then applies.
  if (lineWidth <= 0 || lineWidth >= param.maxLength) lineWidth = param.maxLength;
  const size_t length = text.Length();
  const uint16_t* units = text.Data();
  size_t pos = start;
  if (pos < length) {
    if (units[pos] == KLineFeed || units[pos] == KLabelMarkCode) {
      // Takes the line feed that ended the line before. Just one is taken, so two in a row leave
      // an empty line.
      pos++;
    } else {
      while (pos < length && units[pos] == 0x20) pos++;
    }
  }

  int32_t maxDescent = 0;
  bool lineFeedAfter = false;
  for (;;) {
    // Made before the chunk is scanned: font codes inside the chunk take effect here from the next
    // chunk on, while DrawText follows them within it.
    Font chunkFont(engine, *currentFont);
    size_t chunkEnd = pos;
    bool isBox = false;
    bool isMarker = false;
    bool hasArabic = false;
    if (!NextChunk(text, pos, chunkEnd, isBox, lineFeedAfter, isMarker, hasArabic)) break;
    size_t chunkStart = pos;
    if (isMarker) {
      marked = true;
      chunkStart++;
    }
    std::unique_ptr<CTextBox> chunk;
    bool full = false;
    if (isBox) {
      const size_t index = units[pos] - KLabelBoxStartCode;
      const TextBoxStyle boxStyle = index < param.boxStyleCount ? param.boxStyles[index] : TextBoxStyle();
      size_t nestedEnd = chunkEnd;
      // An unclosed box has no end code to drop.
      if (nestedEnd > pos + 1 && units[nestedEnd - 1] == KLabelBoxEndCode) nestedEnd--;
      pos = chunkEnd;
      // An empty box adds nothing; the line goes on unless it is full or a line feed follows.
      if (nestedEnd <= chunkStart + 1) {
        if (width < lineWidth && !lineFeedAfter) continue;
        break;
      }
      const Text nested = text.Substring(chunkStart + 1, nestedEnd - chunkStart - 1);
      // An embedded box is wrapped by its own style's width, not by the room left here, and is
      // never split between lines.
      chunk.reset(new CVerticalTextBox(engine, chunkFont.spec, param, boxStyle, nested, TLineBreakMode::PreferBefore));
    } else {
      const Text c = text.Substring(chunkStart, chunkEnd - chunkStart);
      size_t n = c.Length();
      if (lineWidth != KNoLimit) {
        TextParam measure = param;
        // What earlier chunks used is gone from the room left for this one.
        measure.maxLength = lineWidth - width;
        measure.path = nullptr;
        size_t fitted = 0;
        if (MeasureFit(chunkFont, c, hasArabic, measure, fitted) != 0) {
          // The chunk cannot be measured: drop it and end the line.
          pos = chunkEnd;
          break;
        }
        n = TextBreakPosition(c, fitted, mode);
      }
      full = n < c.Length();
      pos = chunkStart + n;
      // Looks backwards for the last font code within the part this line takes. Codes behind the
      // break are left to the next line.
      for (size_t i = n; i > 0; i--) {
        const uint16_t u = c[i - 1];
        if (!IsLabelFontCode(u)) continue;
        if (u == KLabelBaseFontCode) {
          currentFont = &font;
        } else if (static_cast<size_t>(u - KLabelFontCode) < param.fontCount) {
          currentFont = &param.fonts[u - KLabelFontCode].spec;
        }
        break;
      }
      chunk.reset(new CPlainTextBox(chunkFont, param, c.First(n), bidi, newParagraph));
    }
    width += chunk->width;
    ascent = std::max(ascent, chunk->ascent);
    // Ascent and descent are widened separately, as all chunks share a baseline: 10 over 3 beside
    // 8 over 5 makes 15.
    maxDescent = std::max(maxDescent, chunk->height - chunk->ascent);
    chunks.push_back(std::move(chunk));
    if (full || width >= lineWidth || lineFeedAfter) break;
  }

  int32_t leading = 0;
  // Leading is added only while text remains, so the last line has none. The automatic value is 2
  // below 24 pixels and then a twelfth: 3 for 36.
  if (pos < length) {
    leading = param.leading;
    if (leading == TTextBoxParam::KAutomaticLeading) {
      const int32_t pixelSize = Font(engine, *currentFont).Metrics().pixelSize;
      leading = pixelSize < 24 ? 2 : pixelSize / 12;
    }
  }
  height = maxDescent + ascent + leading;
  // An odd bidi level means right to left. It is read after the chunks, because shaping them
  // updates the engine; Align uses it later.
  rightToLeft = (bidi.Level() & 1) != 0;
  newParagraph = lineFeedAfter;
  end = pos;
}

int CTextLine::Draw(GraphicsContext& context, const TextParam& param, const Point& point, const Point& offset,
                    bool skipText, Rect* bounds) {
  int32_t x = offset.x + xOffset;
  // Keeps the text from starting before the path: with pathStart 5.5 an x of -8 becomes -6, and
  // DrawText treats the remaining -0.5 as 0.
  if (x < 0 && param.path && x + param.pathStart < 0) x = -static_cast<int32_t>(std::ceil(param.pathStart));
  for (const auto& chunk : chunks) {
    const int status = chunk->Draw(context, param, point, Point(x, offset.y), skipText, bounds);
    if (status) return status;
    x += chunk->width;
  }
  return 0;
}

CPlainTextBox::CPlainTextBox(Font& aFont, const TTextBoxParam& param, const MString& aText, BidiEngine& bidi,
                             bool newParagraph)
    : CTextBox(aFont.spec), text(aText) {
  // Shaped before it is measured, so the width belongs to the very units that Draw uses.
  text.Shape(param.paragraphDirection, &bidi, newParagraph, true);
  TextParam measure = param;
  // The break has been chosen already and may lie beyond the line width, so no limit may cut the
  // text here.
  measure.maxLength = KNoLimit;
  measure.path = nullptr;
  TextMetrics metrics;
  aFont.DrawText(nullptr, text, Point2<double>(0, 0), measure, metrics);
  width = static_cast<int32_t>(std::ceil(metrics.endPoint.x));
  const FontMetrics& m = aFont.Metrics();
  // The cap height is negated to give a distance above the baseline: -7 with an offset of 3 leaves
  // an ascent of 4.
  ascent = -m.capHeight - RoundToInt32(m.BaselineOffset(param.baseline) + param.baselineOffset);
  height = param.baseline == TextBaseline::CentralCaps ? -m.capHeight : m.pixelSize;
}

int CPlainTextBox::Draw(GraphicsContext& context, const TextParam& param, const Point& point, const Point& offset,
                        bool skipText, Rect* bounds) {
  if (skipText) return 0;
  TextParam drawParam = param;
  drawParam.maxLength = KNoLimit;
  // The flag would stretch each chunk along the path by itself, away from the widths measured for
  // it.
  drawParam.flags &= static_cast<uint8_t>(~KTextFlagFitToPath);
  // The offset went into the ascent when the box was measured. On a path the field carries the
  // vertical offset instead.
  drawParam.baselineOffset = 0;
  Font drawFont(context.Engine(), font);
  Point2<double> position(point.x, point.y);
  if (param.path) {
    // Along a path, the horizontal offset becomes distance walked and the vertical one distance
    // from the path.
    drawParam.pathStart += offset.x;
    drawParam.baselineOffset = offset.y;
  } else {
    position = Point2<double>(static_cast<double>(point.x) + offset.x, static_cast<double>(point.y) + offset.y);
  }
  TextMetrics metrics;
  const int status = drawFont.DrawText(&context, text, position, drawParam, metrics);
  // Merged even when drawing stopped early, so glyphs drawn before the failure are covered.
  if (bounds) bounds->Combine(metrics.bounds);
  return status;
}

}  // namespace VeldspireCore
