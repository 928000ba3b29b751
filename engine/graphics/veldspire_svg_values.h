// Parsers of the SVG value syntaxes shared by the SVG reader, the style-sheet
// reader and the pens: dimensions with units, opacities, style attributes,
// number lists and transform lists. Every syntax error throws Result 10.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VeldspireCore {

class AffineTransform;
class MString;
class Text;

namespace Svg {

// Throws Result 10, the code of every SVG syntax error.
[[noreturn]] void Corrupt();

// Converts a value given in a unit the dimension parser does not know
// itself; implemented by the style-sheet reader and the ramp converter.
class MUnitConverter {
 public:
  // Replaces the value by its conversion for the unit, or throws.
  virtual void Convert(const MString& unit, double& value) const = 0;

 protected:
  MUnitConverter() = default;
  MUnitConverter(const MUnitConverter&) = default;
  MUnitConverter& operator=(const MUnitConverter&) = default;
  ~MUnitConverter() = default;
};

// How a dimension text is read. The defaults are those of an outermost svg
// element.
struct TDimensionParam {
  // Unit suffixes are interpreted; otherwise a suffix is skipped unread
  // (unless percentages are allowed, which switches units on too).
  bool unitsAllowed = true;
  // "value,minimum[,maximum]" is accepted: the magnitude is kept within the
  // limits and the sign restored.
  bool rangeAllowed = false;
  bool percentAllowed = false;
  double minimum = -2147483648.0;
  double maximum = 2147483647.0;
  double pointSize = 1;                           // pixels per point: "pt", "pc", "in", "cm", "mm"
  double emSize = 16;                             // pixels per "em"
  double exSize = 4;                              // pixels per "ex"
  double percentBase = 0;                         // the length that 100% stands for
  const MUnitConverter* unitConverter = nullptr;  // for any other unit
};

// Reads a number followed by an optional unit (spaces may stand between
// them); the unit runs to the next space, comma or the end. The result is
// kept within the parameters' minimum and maximum. `used`, when given,
// receives the number of units read.
double Dimension(const TDimensionParam& param, const MString& text, size_t* used = nullptr);

// An opacity: a number or a percentage, kept within 0..1, as 0..255.
int Opacity(const MString& text);

// Splits a style attribute ("name: value; name: value") into trimmed name
// and value views appended alternately; the views point into `style`. One
// ";" may end the text; a name followed by ":" at the end has an empty
// value.
void ParseStyleAttrib(std::vector<Text>& views, const MString& style);

// Appends the numbers of a number list: numbers separated by white space
// (spaces, tabs, carriage returns, line feeds) and single commas, each
// comma directly after a number; one comma may end the list. A token that
// is not wholly a number, a leading comma or two commas in a row throw
// Result 10.
void AppendNumberListToArray(std::vector<double>& numbers, const MString& text);
// The numbers of a number list, as AppendNumberListToArray reads them.
std::vector<double> NumberArray(const MString& text);

// The tokens of the list syntaxes (transform lists, path data, point
// lists): runs of characters separated by spaces, tabs, carriage returns and
// line feeds, where each of the given singleton characters is a token by
// itself.
class TListTokenizer {
 public:
  TListTokenizer(const MString& text, const char* singletons) noexcept;

  // The next token as the units [start, end); false at the end of the text.
  bool Next(size_t& start, size_t& end) noexcept;
  const uint16_t* Units() const noexcept { return m_units; }

 private:
  bool IsSingleton(uint16_t unit) const noexcept;

  const uint16_t* m_units;
  size_t m_length;
  const char* m_singletons;
  size_t m_pos = 0;
};

}  // namespace Svg

// Reads an SVG transform list ("translate(10) rotate(45 5 5)...") and puts
// the transforms it describes before `target`, so that the list's last
// function acts on coordinates first and the target's own transform last.
// "rotate" with one argument turns about (centreX, centreY).
void ApplyTransformAttribute(AffineTransform& target, const MString& list, double centreX, double centreY);

}  // namespace VeldspireCore
