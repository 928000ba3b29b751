// The nesting depth of XML text.
#include "base/veldspire_xml_nesting.h"

#include <cstring>
#include <string_view>

namespace VeldspireCore {

namespace {

// Where `token` next starts at or after `p`, or `end`.
const char* SkipTo(const char* p, const char* end, std::string_view token) noexcept {
  const std::string_view text(p, static_cast<size_t>(end - p));
  const size_t at = text.find(token);
  return at == std::string_view::npos ? end : p + at;
}

bool StartsWith(const char* p, const char* end, std::string_view token) noexcept {
  // The length is compared first, so memcmp never reads past `end`.
  return static_cast<size_t>(end - p) >= token.size() && std::memcmp(p, token.data(), token.size()) == 0;
}

}  // namespace

// One forward pass that keeps only a count. With limit 1, `<a><b/></a>` gives false, since the
// empty `b` opens no level, while `<a><b>` reaches depth 2 and gives true.
bool XmlNestsDeeperThan(const char* begin, const char* end, size_t limit) noexcept {
  size_t depth = 0;
  const char* p = begin;
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (!p || ++p >= end) return false;
    if (*p == '/') {
      // A stray end tag at depth 0 must not wrap the unsigned count.
      if (depth > 0) depth--;
      p = SkipTo(p, end, ">");
    } else if (*p == '?') {
      p = SkipTo(p, end, "?>");
    } else if (StartsWith(p, end, "!--")) {
      // The search starts behind the opening dashes, so they cannot serve as part of the closing
      // `-->`.
      p = SkipTo(p + 3, end, "-->");
    } else if (StartsWith(p, end, "![CDATA[")) {
      p = SkipTo(p + 8, end, "]]>");
    } else if (*p == '!') {
      // A declaration, with its internal subset in brackets.
      size_t brackets = 0;
      for (; p < end && !(*p == '>' && brackets == 0); p++) {
        if (*p == '[') brackets++;
        if (*p == ']' && brackets > 0) brackets--;
      }
    } else {
      char previous = 0;
      for (; p < end && *p != '>'; p++) {
        if (*p == '"' || *p == '\'') {
          const void* close = std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1));
          if (!close) return false;
          p = static_cast<const char*>(close);
        }
        // After a quoted value this is the closing quote, so the slash in `<a b="x/">` does not
        // make the tag empty.
        previous = *p;
      }
      if (p < end && previous == '/') continue;
      if (++depth > limit) return true;
    }
  }
  return false;
}

}  // namespace VeldspireCore
