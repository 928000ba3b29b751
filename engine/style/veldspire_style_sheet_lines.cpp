// The style-sheet elements that set how lines are stroked: "line" and
// "highlight", with centre lines.
#include <memory>

#include "base/veldspire_result.h"
#include "style/veldspire_object_style.h"
#include "style/veldspire_style_sheet_handler.h"

namespace VeldspireCore {

// Reads the attributes twice: the first pass finds just the width, because percentages in the
// second depend on it. A highlight becomes the new head of the line's chain and is then filled
// through the same target pointer as a plain line.
void CStyleSheetHandler::StartLineElement(const Sax::MAttributes& attributes, bool highlight) {
  TObjectStyle& style = CurrentStyle();
  TLineStyle* target = &style.line;
  THighlightStyle* highlightStyle = nullptr;
  if (highlight) {
    // The chain may be shared with other styles: the new entry becomes its
    // head, and the entries already in it stay as they are.
    auto entry = std::make_shared<THighlightStyle>();
    entry->next = std::move(style.line.highlights);
    style.line.highlights = entry;
    highlightStyle = entry.get();
    target = highlightStyle;
  }

  Text name;
  Text value;
  const size_t count = attributes.Count();
  // A plain line is at least 1 wide. A highlight may be 0, and its percentages refer to the main
  // line's width.
  for (size_t i = 0; i < count; i++) {
    attributes.GetQName(name, i);
    if (name != "width") continue;
    attributes.GetValue(value, i);
    target->width =
        highlight ? Dimension(value, 0, 32767, true, style.line.width) : Dimension(value, 1, 32767, true, 0);
    break;
  }

  int opacity = -1;
  bool dashesGiven = false;
  std::shared_ptr<THighlightStyle> centreLine;
  // Creates the centre line when either of its attributes first needs it, so their order does not
  // matter and elements without them allocate nothing.
  auto centre = [&centreLine]() -> THighlightStyle& {
    if (!centreLine) {
      centreLine = std::make_shared<THighlightStyle>();
      centreLine->centreLine = true;
    }
    return *centreLine;
  };
  // Taken after the first pass: with width 10, a borderWidth of 20% is 2. For a highlight this is
  // still the main line's width.
  const double lineWidth = style.line.width;  // the base of percentages
  for (size_t i = 0; i < count; i++) {
    attributes.GetQName(name, i);
    attributes.GetValue(value, i);
    if (name == "fill") {
      target->color = Paint(value);
    } else if (name == "border") {
      target->borderColor = Paint(value);
    } else if (name == "borderWidth") {
      target->borderWidth = Dimension(value, 0, 32767, true, lineWidth);
    } else if (name == "opacity") {
      opacity = Opacity(value);
    } else if (name == "dashArray") {
      if (ReadDashArray(value, target->dashArray)) dashesGiven = true;
    } else if (name == "distance") {
      if (highlightStyle) highlightStyle->distance = Dimension(value, -32768, 32767, true, lineWidth);
    } else if (name == "centerLine") {
      centre().color = Paint(value);
    } else if (name == "centerLineWidth") {
      centre().width = Dimension(value, 0, 32767, true, lineWidth);
    } else if (name == "truncationAtStart") {
      target->truncationAtStart = Dimension(value, -32768, 32767, true, lineWidth);
    } else if (name == "truncationAtEnd") {
      target->truncationAtEnd = Dimension(value, -32768, 32767, true, lineWidth);
    }
  }

  if (opacity >= 0) {
    target->color.color.CombineAlpha(opacity);
    target->borderColor.color.CombineAlpha(opacity);
  }
  // Needs the final width, and runs only for dashes read here, because inherited ones have been
  // scaled already.
  if (dashesGiven) ScaleDashArray(target->dashArray, target->width);
  // The centre line is kept only if it fills at most a third of the line: a line of 6 takes one up
  // to 2 wide. Otherwise it is dropped with the local pointer.
  if (centreLine && target->width >= 2 && centreLine->width >= 0.25 && 3 * centreLine->width <= target->width) {
    // Goes to the head of the target's own chain, which for a highlight is not the chain that
    // holds it.
    centreLine->next = std::move(target->highlights);
    target->highlights = std::move(centreLine);
  }
}

}  // namespace VeldspireCore
