// Parsers of the SVG value syntaxes shared by the SVG reader, the style-sheet
// reader and the pens.
#pragma once

#include <vector>

namespace VeldspireCore {

class MString;

namespace Svg {

// Appends the numbers of a number list: numbers separated by white space
// (spaces, tabs, carriage returns, line feeds) and single commas, each
// comma directly after a number; one comma may end the list. A token that
// is not wholly a number, a leading comma or two commas in a row throw
// Result 10.
void AppendNumberListToArray(std::vector<double>& numbers, const MString& text);
// The numbers of a number list, as AppendNumberListToArray reads them.
std::vector<double> NumberArray(const MString& text);

}  // namespace Svg
}  // namespace VeldspireCore
