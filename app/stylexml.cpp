/*
 * Scans style sheet text and converts it between raw, kept and escaped forms. The scans walk the
 * markup without a parser, either to find nesting that is too deep or to list the elements with
 * their offsets and parents. Decoding raw text gives the kept form, where a reference remains only
 * if replacing it would lose or change its meaning. Escaping lets those references through, and
 * the printer sends a node's text through both steps.
 */
#include "stylexml.h"

#include <cstring>
#include <rapidxml/rapidxml.hpp>

#include "base/veldspire_stream.h"

namespace {

// Bytes from 0x80 up count as name characters, so UTF-8 names pass without being decoded.
bool StyleXmlNameChar(unsigned char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80) return true;
  return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

bool StyleXmlWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of what follows an "&" at `at` to make a complete reference
// ("name;", "#digits;", "#xhex;"), 0 when it does not; for a character
// reference `code` receives its code point (-1 when out of range), for a
// named one -2.
size_t StyleXmlReferenceBody(const char* text, size_t length, size_t at, long* code) {
  size_t i = at;
  if (i < length && text[i] == '#') {
    i++;
    const bool hex = i < length && text[i] == 'x';
    if (hex) i++;
    const size_t digits = i;
    long value = 0;
    for (; i < length; i++) {
      const char c = text[i];
      int digit = -1;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      if (digit < 0) break;
      // Growth stops above 0x10FFFF, so a long run of digits cannot overflow: the largest value
      // reached is 0x10FFFF * 16 + 15.
      value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + digit;
    }
    if (i == digits || i >= length || text[i] != ';') return 0;
    if (code) *code = value > 0x10FFFF ? -1 : value;
    // The semicolon is counted: "#65;" returns 4 and sets code to 65.
    return i + 1 - at;
  }
  if (i >= length || !StyleXmlNameChar(static_cast<unsigned char>(text[i]), true)) return 0;
  while (i < length && StyleXmlNameChar(static_cast<unsigned char>(text[i]), false)) i++;
  if (i >= length || text[i] != ';') return 0;
  if (code) *code = -2;
  return i + 1 - at;
}

// The length of the reference at `at` ("&" to ";"), 0 when there is none.
size_t StyleXmlReferenceLength(const char* text, size_t length, size_t at, long* code) {
  if (at >= length || text[at] != '&') return 0;
  const size_t body = StyleXmlReferenceBody(text, length, at + 1, code);
  return body == 0 ? 0 : body + 1;
}

// Expects a code point that StyleXmlDecode has let through: above 0, not a surrogate, at most
// 0x10FFFF. For example, 0xE9 takes the two-byte branch and becomes C3 A9.
void StyleXmlAppendUtf8(std::string& out, long code) {
  const auto c = static_cast<unsigned long>(code);
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void StyleXmlPrintNode(std::string& out, const rapidxml::xml_node<char>& node, int indent) {
  out.append(size_t(indent), '\t');
  if (node.type() == rapidxml::node_data) {
    StyleXmlAppendEscaped(out, StyleXmlDecode(node.value(), node.value_size()));
  } else if (node.type() == rapidxml::node_cdata) {
    // CDATA content is literal, so whatever looks like a reference in it is protected first. It is
    // then written as ordinary escaped text, not as a CDATA section.
    StyleXmlAppendEscaped(out, StyleXmlFromLiteral(std::string(node.value(), node.value_size())));
  } else {
    out += '<';
    out.append(node.name(), node.name_size());
    for (const rapidxml::xml_attribute<char>* a = node.first_attribute(); a; a = a->next_attribute()) {
      out += ' ';
      out.append(a->name(), a->name_size());
      out += "=\"";
      StyleXmlAppendEscaped(out, StyleXmlDecode(a->value(), a->value_size()));
      out += '"';
    }
    const rapidxml::xml_node<char>* child = node.first_node();
    if (!child) {
      out += "/>";
    } else {
      out += '>';
      // A lone text child is written right against the tags, because a line break or indentation
      // here would become part of its text.
      if (!child->next_sibling() && child->type() == rapidxml::node_data) {
        StyleXmlAppendEscaped(out, StyleXmlDecode(child->value(), child->value_size()));
      } else {
        out += '\n';
        for (; child; child = child->next_sibling()) {
          if (child->type() == rapidxml::node_element || child->type() == rapidxml::node_data ||
              child->type() == rapidxml::node_cdata)
            StyleXmlPrintNode(out, *child, indent + 1);
        }
        out.append(size_t(indent), '\t');
      }
      out += "</";
      out.append(node.name(), node.name_size());
      out += '>';
    }
  }
  out += '\n';
}

}  // namespace

namespace {

// Start opens a level and End closes one; Empty is an element that opens none, and Other leaves
// the nesting alone.
enum class TStyleXmlMarkup { Other, Start, Empty, End };

// Classifies the markup whose "<" is at `open` and returns the index after
// it: comments, CDATA sections, declarations (a DOCTYPE with its internal
// subset) and processing instructions are Other; a start tag's quoted
// values may hold ">" and "/".
size_t StyleXmlMarkupEnd(const std::string& text, size_t open, TStyleXmlMarkup& kind) {
  const size_t n = text.size();
  const auto after = [&](const char* what, size_t from) {
    const size_t at = text.find(what, from);
    return at == std::string::npos ? n : at + std::strlen(what);
  };
  size_t i = open + 1;
  kind = TStyleXmlMarkup::Other;
  if (text.compare(i, 3, "!--") == 0) return after("-->", i + 3);
  if (text.compare(i, 8, "![CDATA[") == 0) return after("]]>", i + 8);
  if (text.compare(i, 8, "!DOCTYPE") == 0 && i + 8 < n && StyleXmlWhitespace(text[i + 8])) {
    // The internal subset in brackets may hold ">".
    i += 9;
    while (i < n && text[i] != '>') {
      if (text[i] == '[') {
        int brackets = 1;
        for (i++; i < n && brackets > 0; i++) brackets += text[i] == '[' ? 1 : text[i] == ']' ? -1 : 0;
      } else {
        i++;
      }
    }
    return i + 1;
  }
  if (i < n && text[i] == '!') return after(">", i);
  if (i < n && text[i] == '?') return after("?>", i);
  if (i < n && text[i] == '/') {
    kind = TStyleXmlMarkup::End;
    return after(">", i);
  }
  // Tells whether the last character before the closing bracket is an unquoted slash. In a tag
  // that ends with b="x/" the slash is quoted and the closing quote resets the flag, so the tag is
  // Start and not Empty.
  bool empty = false;
  char quote = 0;
  for (; i < n; i++) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '>') {
      break;
    } else {
      empty = c == '/';
      continue;
    }
    empty = false;
  }
  kind = empty ? TStyleXmlMarkup::Empty : TStyleXmlMarkup::Start;
  // Without a closing bracket i equals n here, so the result is n + 1, past the text;
  // StyleXmlElements tests for that.
  return i + 1;
}

// Reads the name and the attributes of the tag text between "<" and ">"
// (or "/>"); false when it is not a name followed by attributes.
bool StyleXmlReadTag(const std::string& text, size_t from, size_t to, TStyleXmlElement& element) {
  size_t i = from;
  const auto name = [&]() {
    const size_t first = i;
    while (i < to && !StyleXmlWhitespace(text[i]) && text[i] != '=' && text[i] != '/' && text[i] != '>') i++;
    return text.substr(first, i - first);
  };
  const auto blanks = [&]() {
    while (i < to && StyleXmlWhitespace(text[i])) i++;
  };
  element.name = name();
  if (element.name.empty()) return false;
  for (;;) {
    blanks();
    if (i >= to) return true;
    std::string attribute = name();
    if (attribute.empty()) return false;
    blanks();
    if (i >= to || text[i] != '=') return false;
    i++;
    blanks();
    if (i >= to || (text[i] != '\'' && text[i] != '"')) return false;
    const size_t close = text.find(text[i], i + 1);
    if (close == std::string::npos || close >= to) return false;
    // Values stay raw, references included, and a caller that needs the text decodes it. A
    // repeated attribute name is kept twice.
    element.attributes.emplace_back(std::move(attribute), text.substr(i + 1, close - i - 1));
    i = close + 1;
  }
}

}  // namespace

// Returns the offset of the first start tag deeper than maxDepth, counting the outermost element
// as depth 1. With maxDepth 2 a third nested start tag is reported, but an empty-element tag in
// its place is not. A counter replaces recursion, so stack use does not grow with the nesting.
size_t StyleXmlTooDeepAt(const std::string& text, int maxDepth) {
  int depth = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find('<', i);
    if (open == std::string::npos) break;
    TStyleXmlMarkup kind;
    i = StyleXmlMarkupEnd(text, open, kind);
    if (kind == TStyleXmlMarkup::End)
      depth--;
    else if (kind == TStyleXmlMarkup::Start && ++depth > maxDepth)
      return open;
  }
  return std::string::npos;
}

// Lists the elements in the order of their start tags, so a parent's index is smaller than its
// children's; CStyleSampleSheets relies on this when it walks the list backwards. An unreadable
// tag, a mismatched end tag or an unclosed element gives an empty list, not a partial one.
std::vector<TStyleXmlElement> StyleXmlElements(const std::string& text) {
  std::vector<TStyleXmlElement> elements;
  std::vector<int> open;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = text.find('<', i);
    if (at == std::string::npos) break;
    TStyleXmlMarkup kind;
    i = StyleXmlMarkupEnd(text, at, kind);
    if (kind == TStyleXmlMarkup::Other) continue;
    // Catches both unfinished forms: n + 1 from a start tag, and n without a closing bracket from
    // an end tag.
    if (i > text.size() || text[i - 1] != '>') return {};
    if (kind == TStyleXmlMarkup::End) {
      // Blanks may stand between the name and the bracket of an end tag, so they are cut off
      // before the names are compared.
      size_t last = i - 1;
      while (last > at + 2 && StyleXmlWhitespace(text[last - 1])) last--;
      if (open.empty() || text.compare(at + 2, last - at - 2, elements[size_t(open.back())].name) != 0) return {};
      elements[size_t(open.back())].end = i;
      open.pop_back();
      continue;
    }
    TStyleXmlElement element;
    element.start = at;
    // Provisional for a start tag: the matching end tag moves it, so that start and end enclose
    // the whole element.
    element.end = i;
    element.parent = open.empty() ? -1 : open.back();
    if (!StyleXmlReadTag(text, at + 1, kind == TStyleXmlMarkup::Empty ? i - 2 : i - 1, element)) return {};
    elements.push_back(std::move(element));
    if (kind == TStyleXmlMarkup::Start) open.push_back(int(elements.size() - 1));
  }
  if (!open.empty()) return {};
  return elements;
}

bool StyleXmlReferenceAt(const std::string& text, size_t at) {
  return StyleXmlReferenceLength(text.data(), text.size(), at, nullptr) != 0;
}

std::string StyleXmlDecode(const char* raw, size_t length) {
  static const struct {
    const char* entity;
    char character;
  } KPredefined[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length;) {
    long code = 0;
    const size_t reference = raw[i] == '&' ? StyleXmlReferenceLength(raw, length, i, &code) : 0;
    if (reference == 0) {
      out += raw[i++];
      continue;
    }
    char decoded = 0;
    for (const auto& entity : KPredefined) {
      if (reference == std::strlen(entity.entity) && std::memcmp(raw + i, entity.entity, reference) == 0)
        decoded = entity.character;
    }
    // False for named references (-2), numbers out of range (-1), zero and surrogates; of these,
    // only the predefined names are replaced.
    const bool character = code >= 0 && code != 0 && !(code >= 0xD800 && code <= 0xDFFF);
    // An "&" that would make what follows read as a reference stays as
    // written, and so do references the parser leaves alone.
    const bool ampersand = decoded == '&' || (character && code == '&');
    // Turning "&amp;lt;" into "&lt;" would make it read as a reference to "<" later, so it stays,
    // while "&amp; b" becomes "& b".
    if ((ampersand && StyleXmlReferenceBody(raw, length, i + reference, nullptr) != 0) || (!decoded && !character)) {
      out.append(raw + i, reference);
    } else if (decoded) {
      out += decoded;
    } else {
      StyleXmlAppendUtf8(out, code);
    }
    i += reference;
  }
  return out;
}

// Brings literal text into the form StyleXmlDecode gives: "&lt;" becomes "&amp;lt;", while an "&"
// that begins no reference stays. Without this step the literal characters would be taken for a
// reference when written out.
std::string StyleXmlFromLiteral(const std::string& literal) {
  std::string out;
  out.reserve(literal.size());
  for (size_t i = 0; i < literal.size(); i++) {
    if (literal[i] == '&' && StyleXmlReferenceAt(literal, i))
      out += "&amp;";
    else
      out += literal[i];
  }
  return out;
}

void StyleXmlAppendEscaped(std::string& out, const std::string& kept) {
  for (size_t i = 0; i < kept.size(); i++) {
    const char* entity = VeldspireCore::XmlEntity(kept[i]);
    // An "&" that begins a reference is already in written form; escaping it again would turn
    // "&amp;lt;" into "&amp;amp;lt;".
    if (entity && !(kept[i] == '&' && StyleXmlReferenceAt(kept, i)))
      out += entity;
    else
      out += kept[i];
  }
}

// The node starts without indentation, whatever its depth in the document, and the result ends
// with a line break.
std::string StyleXmlPrint(const rapidxml::xml_node<char>& node) {
  std::string out;
  StyleXmlPrintNode(out, node, 0);
  return out;
}
