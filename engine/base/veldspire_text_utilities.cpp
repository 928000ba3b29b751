// Path names, prefix and suffix removal, percent-encoding and line-break
// opportunities of texts.
#include "base/veldspire_char.h"
#include "base/veldspire_format.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {

namespace {

constexpr bool IsPathSeparator(uint16_t unit) noexcept { return unit == '/' || unit == '\\' || unit == ':'; }

// The position after the last separator, or 0 when there is none.
size_t FileNameStart(const MString& text) noexcept {
  const uint16_t* units = text.Data();
  // i is one past the unit looked at, which lets an unsigned counter stop at 0. In "a/b.c" the
  // separator is unit 1 and the result is 2.
  for (size_t i = text.Length(); i > 0; --i) {
    if (IsPathSeparator(units[i - 1])) return i;
  }
  return 0;
}

// The position of the extension's '.', or the length when there is none.
size_t ExtensionStart(const MString& text) noexcept {
  const uint16_t* units = text.Data();
  const size_t nameStart = FileNameStart(text);
  for (size_t i = text.Length(); i > nameStart; --i) {
    // The search ends at the file name, so the point in "a.b/c" is not taken. A point that is the
    // first unit of the text starts no extension.
    if (units[i - 1] == '.') return i - 1 == 0 ? text.Length() : i - 1;
  }
  return text.Length();
}

bool IsUnreserved(uint8_t c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '~';
}

}  // namespace

Text MString::PathFileName() const {
  const size_t start = FileNameStart(*this);
  return Substring(start, Length() - start);
}

// Keeps the closing separator: "a/b.c" splits into "a/" and "b.c", which joined give the text
// again.
Text MString::PathDirectory() const { return First(FileNameStart(*this)); }

// The point is included; without an extension the result is empty.
Text MString::PathExtension() const {
  const size_t start = ExtensionStart(*this);
  return Substring(start, Length() - start);
}

void MString::SetPathExtension(const char* extension) {
  if (!Writable()) return;
  const size_t start = ExtensionStart(*this);
  // The new extension must bring its own point, as the old one is replaced too. Null or "" removes
  // the extension; where there was none, the new one is appended.
  Replace(start, Length(), extension ? extension : "", KNulTerminated);
}

void MString::DeletePrefix(const MString& prefix) {
  const size_t n = prefix.Length();
  // The length is tested before First(n) is taken. Only one occurrence goes: "ab" off "ababc"
  // leaves "abc".
  if (n == 0 || n > Length() || First(n) != prefix) return;
  Replace(0, n, KNoUnits, 0);
}

void MString::DeleteSuffix(const MString& suffix) {
  const size_t n = suffix.Length();
  if (n == 0 || n > Length() || Last(n) != suffix) return;
  Replace(Length() - n, Length(), KNoUnits, 0);
}

std::string MString::PercentEncode() const {
  const std::string utf8 = CreateUtf8String();
  std::string encoded;
  // A byte becomes at most three characters, so the string never has to grow.
  encoded.reserve(utf8.size() * 3);
  for (char ch : utf8) {
    // Char may be signed; as unsigned, the UTF-8 bytes of é come out as %C3%A9.
    const auto c = static_cast<uint8_t>(ch);
    if (IsUnreserved(c)) {
      encoded.push_back(ch);
    } else {
      fmt::format_to(std::back_inserter(encoded), "%{:02X}", c);
    }
  }
  return encoded;
}

bool MString::IsLineBreak(size_t position) const {
  const size_t length = Length();
  if (position == 0 || position > length) return false;
  if (position == length) return true;
  const uint32_t previous = Data()[position - 1];
  const uint32_t next = Data()[position];
  // The break lies before the space, not after it: "a b" can break at 1 but not at 2.
  if (next == ' ') return true;
  if (previous == '-' || previous == '\n' || previous == 0x2028 || previous == 0x2029) return true;
  if (previous <= 0x2E7F && next <= 0x3000) return false;
  // These units may not begin a line, so they stay with the unit before.
  switch (next) {
    case 0x3001:
    case 0x3002:
    case 0xFE0C:
    case 0xFE0E:
    case 0xFE10:
    case 0xFE11:
    case 0xFE12:
    case 0xFE50:
    case 0xFE52:
    case 0xFE61:
    case 0xFE64:
      return false;
    default:
      break;
  }
  // No break just after an opening bracket or just before a closing one.
  if ((Char(static_cast<int32_t>(previous)).Category() & KCategoryPs) != 0 ||
      (Char(static_cast<int32_t>(next)).Category() & KCategoryPe) != 0) {
    return false;
  }
  // By the script of the unit before: ideographs and kana break; their
  // punctuation and symbols do not.
  if (previous <= 0x2FFF) return true;
  if (previous <= 0x303F) return false;
  if (previous <= 0x309F) return true;
  if (previous <= 0x30A1) return false;
  if (previous <= 0x30FA) return true;
  if (previous <= 0x33FF) return false;
  if (previous <= 0x4DBF) return true;
  if (previous <= 0x4DFF) return false;
  if (previous <= 0x9FFF) return true;
  // Surrogates fall outside this range, so a pair is not split.
  return previous >= 0xF900 && previous <= 0xFAFF;
}

size_t MString::LineBreakBefore(size_t position) const {
  // The position itself is tried first; size_t(-1) means no break down to 1.
  for (size_t p = position; p >= 1; --p) {
    if (IsLineBreak(p)) return p;
  }
  return size_t(-1);
}

size_t MString::LineBreakAfter(size_t position) const {
  // The end of a non-empty text is a break, so this fails only for an empty text or a position
  // past the end.
  for (size_t p = position; p <= Length(); ++p) {
    if (IsLineBreak(p)) return p;
  }
  return size_t(-1);
}

}  // namespace VeldspireCore
