// A one-pass XML reader that builds no document: it reads a NUL-terminated
// text as RapidXML's parse with its default flags does (the same texts are
// accepted, a failure is found at the same place, and the same entity
// references are expanded) and hands elements, attributes, character data
// and CDATA sections to a handler as it meets them. A reader that keeps
// only a few values of a large file needs no memory beyond the text this
// way, where the parser's document of a long GPS track holds several times
// the text's size.
//
// The grammar, as that parse reads it: the text is read up to its first
// NUL; a UTF-8 byte-order mark at the start is skipped; declarations,
// comments, processing instructions, DOCTYPE and other "<!" markup are
// passed over; end tags are not checked against their start tags; text of
// whitespace alone between two tags is no character data; character data
// and attribute values expand &amp; &apos; &quot; &gt; &lt; and numeric
// references (a reference to a code beyond U+10FFFF or without its ";" is a
// failure, any other "&" stays as it is).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VeldspireCore {

// One attribute of a start tag: its name and its value as it stands in the
// text; `references` tells that the value holds an "&" to expand.
struct TXmlAttribute {
  std::string_view name;
  const char* value;
  const char* valueEnd;
  bool references;
};

struct TXmlScanResult {
  enum class Status { Read, Malformed, TooDeep };
  Status status = Status::Read;
  // Where the text is not well formed (Malformed only).
  const char* where = nullptr;
};

namespace XmlScanDetail {

enum : uint8_t { KSpace = 1, KNameEnd = 2, KAttributeName = 4 };

constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; c++) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    uint8_t bits = space ? KSpace : 0;
    if (space || c == '/' || c == '>' || c == '?' || c == 0) bits |= KNameEnd;
    if (!(space || c == '/' || c == '<' || c == '>' || c == '=' || c == '?' || c == '!' || c == 0))
      bits |= KAttributeName;
    classes[static_cast<size_t>(c)] = bits;
  }
  return classes;
}
inline constexpr std::array<uint8_t, 256> KClasses = MakeClasses();

inline bool Is(char c, uint8_t bits) noexcept { return KClasses[static_cast<unsigned char>(c)] & bits; }
inline void SkipSpace(const char*& p) noexcept {
  while (Is(*p, KSpace)) ++p;
}
inline void SkipName(const char*& p) noexcept {
  while (!Is(*p, KNameEnd)) ++p;
}

// The value of a digit of a numeric reference; 255 for any other
// character. Decimal references take the letters a to f as digits too.
inline unsigned Digit(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 255;
}

// Bytes of the UTF-8 form of a code; 0 beyond U+10FFFF.
inline size_t CodedLength(unsigned long code) noexcept {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : code < 0x110000 ? 4 : 0;
}

inline void AppendCoded(std::string& out, unsigned long code) {
  const size_t length = CodedLength(code);
  char bytes[4];
  static constexpr unsigned char KLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  for (size_t i = length; i-- > 1;) {
    bytes[i] = static_cast<char>((code & 0x3F) | 0x80);
    code >>= 6;
  }
  bytes[0] = static_cast<char>(code | KLead[length]);
  out.append(bytes, length);
}

struct TMalformed {
  const char* where;
};

// Reads text from `p` up to `stop` or NUL, expanding references into `out`
// when it is given, and returns where it stopped. A failure is reported
// where the parser, which expands in place, would be writing or reading.
inline const char* ExpandText(const char* p, char stop, bool& references, std::string* out) {
  const char* const begin = p;
  while (*p != stop && *p && *p != '&') ++p;
  if (out) out->append(begin, p);
  if (*p != '&') return p;
  references = true;
  // Where the expanded text would be written in place.
  const char* dest = p;
  auto put = [&](const char* from, size_t count) {
    if (out) out->append(from, count);
    dest += count;
  };
  while (*p != stop && *p) {
    if (*p == '&') {
      switch (p[1]) {
        case 'a':
          if (p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
            put("&", 1);
            p += 5;
            continue;
          }
          if (p[2] == 'p' && p[3] == 'o' && p[4] == 's' && p[5] == ';') {
            put("'", 1);
            p += 6;
            continue;
          }
          break;
        case 'q':
          if (p[2] == 'u' && p[3] == 'o' && p[4] == 't' && p[5] == ';') {
            put("\"", 1);
            p += 6;
            continue;
          }
          break;
        case 'g':
        case 'l':
          if (p[2] == 't' && p[3] == ';') {
            put(p[1] == 'g' ? ">" : "<", 1);
            p += 4;
            continue;
          }
          break;
        case '#': {
          unsigned long code = 0;
          const unsigned long base = p[2] == 'x' ? 16 : 10;
          p += base == 16 ? 3 : 2;
          for (unsigned digit = Digit(*p); digit != 255; digit = Digit(*++p)) code = code * base + digit;
          const size_t length = CodedLength(code);
          if (length == 0) throw TMalformed{dest};
          if (out) AppendCoded(*out, code);
          dest += length;
          if (*p != ';') throw TMalformed{p};
          ++p;
          continue;
        }
        default:
          break;
      }
    }
    put(p, 1);
    ++p;
  }
  return p;
}

}  // namespace XmlScanDetail

// The text from `begin` to `end` as the parser would store it: references
// expanded when `references` is set (the scan has already found them
// sound). Appended to `out`.
inline void AppendXmlText(const char* begin, const char* end, bool references, std::string& out) {
  if (!references) {
    out.append(begin, end);
    return;
  }
  bool found = false;
  // The text ends at `end`, where the scan stopped on "<", a quote or NUL.
  XmlScanDetail::ExpandText(begin, *end, found, &out);
}

// Reads the text, which ends at a NUL, and calls the handler's
//   StartElement(std::string_view name, const TXmlAttribute* attributes, size_t count)
//   EndElement()           (the innermost open element ends; also after an empty one)
//   Text(const char* begin, const char* end, bool references)   (character data as it stands)
//   CData(const char* begin, const char* end)
// in document order. Elements holding others more than `maxDepth` deep end
// the read as TooDeep where the level beyond opens. The handler may throw.
template <class Handler>
TXmlScanResult ScanXml(const char* text, Handler& handler, size_t maxDepth) {
  using namespace XmlScanDetail;
  const char* p = text;
  std::vector<TXmlAttribute> attributes;
  size_t depth = 0;

  auto markup = [&]() {
    // After "<": an element, or markup that is passed over.
    switch (*p) {
      case '?':
        // A declaration or a processing instruction alike: up to "?>".
        ++p;
        while (p[0] != '?' || p[1] != '>') {
          if (!*p) throw TMalformed{p};
          ++p;
        }
        p += 2;
        return;
      case '!':
        if (p[1] == '-' && p[2] == '-') {
          p += 3;
          while (p[0] != '-' || p[1] != '-' || p[2] != '>') {
            if (!*p) throw TMalformed{p};
            ++p;
          }
          p += 3;
          return;
        }
        if (p[1] == '[' && p[2] == 'C' && p[3] == 'D' && p[4] == 'A' && p[5] == 'T' && p[6] == 'A' && p[7] == '[') {
          p += 8;
          const char* const begin = p;
          while (p[0] != ']' || p[1] != ']' || p[2] != '>') {
            if (!*p) throw TMalformed{p};
            ++p;
          }
          handler.CData(begin, p);
          p += 3;
          return;
        }
        if (p[1] == 'D' && p[2] == 'O' && p[3] == 'C' && p[4] == 'T' && p[5] == 'Y' && p[6] == 'P' && p[7] == 'E' &&
            Is(p[8], KSpace)) {
          p += 9;
          while (*p != '>') {
            if (*p == '[') {
              // The internal subset, brackets counted.
              ++p;
              for (int level = 1; level > 0; ++p) {
                if (*p == '[')
                  ++level;
                else if (*p == ']')
                  --level;
                else if (!*p)
                  throw TMalformed{p};
              }
            } else if (!*p) {
              throw TMalformed{p};
            } else {
              ++p;
            }
          }
          ++p;
          return;
        }
        ++p;
        while (*p != '>') {
          if (!*p) throw TMalformed{p};
          ++p;
        }
        ++p;
        return;
      default:
        break;
    }
    const char* const name = p;
    SkipName(p);
    if (p == name) throw TMalformed{p};
    const std::string_view elementName(name, static_cast<size_t>(p - name));
    SkipSpace(p);
    attributes.clear();
    while (Is(*p, KAttributeName)) {
      const char* const attributeName = p;
      ++p;
      while (Is(*p, KAttributeName)) ++p;
      const std::string_view nameView(attributeName, static_cast<size_t>(p - attributeName));
      SkipSpace(p);
      if (*p != '=') throw TMalformed{p};
      ++p;
      SkipSpace(p);
      const char quote = *p;
      if (quote != '\'' && quote != '"') throw TMalformed{p};
      ++p;
      const char* const value = p;
      bool references = false;
      p = ExpandText(p, quote, references, nullptr);
      if (*p != quote) throw TMalformed{p};
      attributes.push_back(TXmlAttribute{nameView, value, p, references});
      ++p;
      SkipSpace(p);
    }
    if (*p == '>') {
      ++p;
      if (++depth > maxDepth) return;
      handler.StartElement(elementName, attributes.data(), attributes.size());
    } else if (*p == '/') {
      ++p;
      if (*p != '>') throw TMalformed{p};
      ++p;
      handler.StartElement(elementName, attributes.data(), attributes.size());
      handler.EndElement();
    } else {
      throw TMalformed{p};
    }
  };

  try {
    if (static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
      p += 3;
    for (;;) {
      if (depth == 0) {
        SkipSpace(p);
        if (!*p) return {};
        if (*p != '<') throw TMalformed{p};
        ++p;
        markup();
        if (depth > maxDepth) return {TXmlScanResult::Status::TooDeep, nullptr};
        continue;
      }
      // The contents of an open element. Character data runs from the end
      // of the markup before it, whitespace included, unless only
      // whitespace stands before the next tag.
      const char* const contents = p;
      SkipSpace(p);
      if (*p != '<' && *p) {
        bool references = false;
        p = ExpandText(contents, '<', references, nullptr);
        handler.Text(contents, p, references);
      }
      if (!*p) throw TMalformed{p};
      if (p[1] == '/') {
        p += 2;
        SkipName(p);
        SkipSpace(p);
        if (*p != '>') throw TMalformed{p};
        ++p;
        --depth;
        handler.EndElement();
        continue;
      }
      ++p;
      markup();
      if (depth > maxDepth) return {TXmlScanResult::Status::TooDeep, nullptr};
    }
  } catch (const TMalformed& error) {
    return {TXmlScanResult::Status::Malformed, error.where};
  }
}

}  // namespace VeldspireCore
