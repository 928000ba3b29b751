// The XML texts of the style-sheet editor: the nesting check made before a
// text is parsed, the form in which the editor keeps attribute values and
// character data, and the printing of an svg element's subtree.
//
// The parser runs without entity translation, so the editor sees values as
// they are written. It keeps them decoded, except that every reference the
// parser would not resolve itself (a style-sheet variable such as "&road;",
// or a "&amp;" that would otherwise turn what follows into one) stays as
// written: an "&" that starts a complete reference in a kept value is a
// reference, any other "&" is the character. Writing a kept value back
// escapes the other special characters and leaves those references intact,
// so a sheet edited and written again means what it meant before.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace rapidxml {
template <class Ch>
class xml_node;
}

// Elements nested deeper than this are refused before parsing: the parser,
// the tree and the writer all recurse once per level.
inline constexpr int KStyleXmlMaxDepth = 256;

// The offset of the first start tag that opens an element deeper than
// `maxDepth` levels, or std::string::npos. Markup is skipped as the parser
// skips it: comments, CDATA sections, declarations (a DOCTYPE with its
// internal subset), processing instructions and quoted attribute values.
size_t StyleXmlTooDeepAt(const std::string& text, int maxDepth = KStyleXmlMaxDepth);

// One element of a text: where it begins (its "<") and ends (after its end
// tag, or after the "/>" of an empty element), its name, its parent (an
// index into the list, -1 for none) and its attributes as written.
struct TStyleXmlElement {
  size_t start = 0;
  size_t end = 0;
  std::string name;
  int parent = -1;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// The elements of the text in document order, markup skipped as by
// StyleXmlTooDeepAt; empty when the text is not one well-nested document
// (an end tag that closes no element or another one, an element left
// open, a start tag that cannot be read).
std::vector<TStyleXmlElement> StyleXmlElements(const std::string& text);

// Whether `text` holds a complete entity or character reference ("&name;",
// "&#digits;", "&#xhex;") at `at`.
bool StyleXmlReferenceAt(const std::string& text, size_t at);

// The kept form of text read without entity translation.
std::string StyleXmlDecode(const char* raw, size_t length);
// The kept form of literal text (a CDATA section).
std::string StyleXmlFromLiteral(const std::string& literal);
// Appends a kept value as XML text: "&" (unless it starts a reference), "<",
// ">", the quotation mark and the apostrophe written as entities.
void StyleXmlAppendEscaped(std::string& out, const std::string& kept);

// An element parsed without entity translation, printed as the editor shows
// svg elements: each element on a line of its own, indented by a tab a
// level, attributes in double quotes, a lone text child on the element's
// own line; character data is written as escaped text.
std::string StyleXmlPrint(const rapidxml::xml_node<char>& node);
