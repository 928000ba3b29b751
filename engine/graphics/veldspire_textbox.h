// Text boxes: a text of one or more lines, with font changes and nested
// boxes given by control codes, laid out once (CTextBox::New) and drawn any
// number of times, straight or along a path, optionally inside a rounded
// rectangle with a background and a border.
//
// Control codes: U+000A ends a line; U+F000 + i selects font i of the
// parameters' list and U+F3FF the font the line began with; U+F400 + i
// opens a nested box with box style i and U+F7FF closes it; U+F800 marks the
// line that gives the box its reference line.
//
// Layout is in whole pixels. A box's origin is its top-left corner; its
// ascent is the distance from the top down to its reference line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_bidi.h"
#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

class CEngine;
class GraphicsContext;

// Horizontal alignment of the lines of a box.
enum class Align : int32_t { Center = 0, Standard = 1, Reverse = 2, Left = 3, Right = 4 };

// Where a text run that does not fit is broken.
enum class TLineBreakMode : int32_t { PreferBefore = 0, PreferAfter = 1, Nearest = 2 };

// The look of a box; all lengths in pixels, all zero when not given.
struct TextBoxStyle {
  double width = 0;  // wrap width, rounded up; 0 or less: wrap at maxLength
  double padding = 0;
  double margin = 0;
  Color backgroundColor;
  Color borderColor;
  double borderWidth = 0;
  double borderRadius = 0;
};

// The parameters of a text box: the text parameters and the box's own.
struct TTextBoxParam : TextParam {
  Align align = Align::Center;
  BidiParDir paragraphDirection{};
  // Pixels below each line but the last; KAutomaticLeading for automatic.
  int32_t leading = KAutomaticLeading;
  size_t boxStyleCount = 0;
  const TextBoxStyle* boxStyles = nullptr;
  // When false a one-line box takes its line's reference line.
  bool centreSingleLine = false;

  static constexpr int32_t KAutomaticLeading = INT32_MIN;
};

// A laid-out block of text.
class CTextBox {
 public:
  CTextBox(const CTextBox&) = delete;
  CTextBox& operator=(const CTextBox&) = delete;
  virtual ~CTextBox() = default;

  // A new box laid out from the text.
  static std::unique_ptr<CTextBox> New(std::shared_ptr<CEngine> engine, const FontSpec& font,
                                       const TTextBoxParam& param, const TextBoxStyle& style, const MString& text,
                                       TLineBreakMode mode);

  // Draws the block with the left end of its reference line at point +
  // offset, or along the parameters' path. With skipText only backgrounds
  // and borders are drawn. Grows bounds by what was drawn. Returns 0 or the
  // first non-zero drawing status.
  virtual int Draw(GraphicsContext& context, const TextParam& param, const Point& point, const Point& offset,
                   bool skipText, Rect* bounds) = 0;
  virtual size_t LineCount() const { return 1; }

  // Boxes, lines and runs come from a per-thread pool of 288-byte blocks.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size) noexcept;

  static constexpr size_t KPoolBlockSize = 288;

  FontSpec font;
  int32_t width = 0;
  int32_t height = 0;
  int32_t ascent = 0;
  int32_t xOffset = 0;

 protected:
  CTextBox() = default;
  explicit CTextBox(const FontSpec& aFont) : font(aFont) {}
};

class CTextLine;

// Lines stacked top to bottom.
class CVerticalTextBox final : public CTextBox {
 public:
  CVerticalTextBox(std::shared_ptr<CEngine> engine, const FontSpec& font, const TTextBoxParam& param,
                   const TextBoxStyle& style, const MString& text, TLineBreakMode mode);
  ~CVerticalTextBox() override;

  int Draw(GraphicsContext& context, const TextParam& param, const Point& point, const Point& offset, bool skipText,
           Rect* bounds) override;
  size_t LineCount() const override { return lines.size(); }

  TextBoxStyle style;
  std::vector<std::unique_ptr<CTextLine>> lines;

 private:
  void Construct(const std::shared_ptr<CEngine>& engine, const TTextBoxParam& param, const MString& text,
                 TLineBreakMode mode);
};

// One line: runs and nested boxes in text order.
class CTextLine final : public CTextBox {
 public:
  // Lays out the line starting at start; end receives where the next line
  // begins. currentFont and newParagraph carry over from line to line.
  CTextLine(const std::shared_ptr<CEngine>& engine, const FontSpec*& currentFont, const TTextBoxParam& param,
            int wrapWidth, const MString& text, size_t start, size_t& end, BidiEngine& bidi, bool& newParagraph,
            TLineBreakMode mode);

  int Draw(GraphicsContext& context, const TextParam& param, const Point& point, const Point& offset, bool skipText,
           Rect* bounds) override;

  // Finds the chunk starting at start: a nested box, or a run up to a line
  // feed, a mark or a box opener. False when start is the text's end.
  static bool NextChunk(const MString& text, size_t start, size_t& end, bool& isBox, bool& newline, bool& isMarker,
                        bool& hasArabic);
  // Sets xOffset for the alignment within a box of the given width.
  void Align(VeldspireCore::Align align, int boxWidth);

  std::vector<std::unique_ptr<CTextBox>> chunks;
  bool rightToLeft = false;
  bool marked = false;

 private:
  void Construct(const std::shared_ptr<CEngine>& engine, const FontSpec*& currentFont, const TTextBoxParam& param,
                 int wrapWidth, const MString& text, size_t start, size_t& end, BidiEngine& bidi, bool& newParagraph,
                 TLineBreakMode mode);
};

// One run of text in one starting font, in visual order.
class CPlainTextBox final : public CTextBox {
 public:
  CPlainTextBox(Font& font, const TTextBoxParam& param, const MString& text, BidiEngine& bidi, bool newParagraph);

  int Draw(GraphicsContext& context, const TextParam& param, const Point& point, const Point& offset, bool skipText,
           Rect* bounds) override;

  String text;
};

// Where a chunk of text is broken: k units fit; the result is the number of
// units taken.
size_t TextBreakPosition(const MString& chunk, size_t fitted, TLineBreakMode mode);

}  // namespace VeldspireCore
