// UTF-16 text: the abstract text interface MString and its kinds (String,
// Text, TextBuffer), the code-point iterators and the conversions between
// UTF-8, UTF-16, UTF-32 and three Windows code pages.
//
// Lengths and positions count UTF-16 units. A count of -1 (KNulTerminated)
// means the source runs up to its terminating zero.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/veldspire_char.h"
#include "base/veldspire_result.h"
#include "base/veldspire_string_match_method.h"

namespace VeldspireCore {

class AbbreviationDictionary;
class BidiEngine;
class String;
class Text;
enum class BidiParDir : int;

// A count meaning "up to the terminating zero", or "no limit".
constexpr size_t KNulTerminated = static_cast<size_t>(-1);
// No units: MString::Replace with it deletes the range.
inline constexpr const uint16_t* KNoUnits = nullptr;

// An iterator over values (code points for MIter<int>). Iterators are local
// objects; they are never deleted through this interface.
template <typename T>
class MIter {
 public:
  // Stores the next value and returns 0, or returns KErrorEndOfData when
  // nothing is left.
  virtual Result Next(T& value) = 0;
  // Undoes the last step.
  virtual void Back() = 0;

 protected:
  ~MIter() = default;
};

// The abstract UTF-16 text. Every editing operation does nothing on a text
// that is not writable; every one accepts a source lying inside the text
// being changed.
class MString {
 public:
  virtual ~MString() = default;

  // The first unit (may be null when the length is 0).
  virtual const uint16_t* Data() const = 0;
  // The number of units the current storage holds; 0 when not writable.
  virtual size_t MaxWritableLength() const = 0;
  virtual bool Writable() const = 0;
  // The writable units, or null when not writable.
  virtual uint16_t* WritableText() = 0;
  // Makes the storage hold n units as far as it can and sets the length to
  // what it achieved. Units beyond the old length are undefined.
  virtual void ResizeBuffer(size_t n) = 0;

  size_t Length() const noexcept { return m_length; }
  bool IsEmpty() const noexcept { return m_length == 0; }
  uint16_t operator[](size_t index) const { return Data()[index]; }

  // Editing.
  void Set(const uint16_t* units, size_t count);
  void Set(const MString& text);
  void Set(const char* utf8, size_t byteCount = KNulTerminated);
  void Append(const MString& text);
  void Append(const uint16_t* units, size_t count);
  void Clear() { ResizeBuffer(0); }
  void Replace(size_t start, size_t end, const uint16_t* units, size_t count);
  // Replaces [start, end) by up to maxCodePoints code points of the
  // iterator; returns 0 or the first iterator error other than end of data.
  Result Replace(size_t start, size_t end, MIter<int>& iter, size_t maxCodePoints = KNulTerminated);
  // Replaces [start, end) by 8-bit text: UTF-8 when codePage is 0, else the
  // Windows code page 1251, 1252 or 1256 (any other leaves the text as it is).
  void Replace(size_t start, size_t end, const char* text, size_t byteCount, int codePage = 0);
  void ReplaceAndConvert(size_t start, size_t end, const char* text, size_t byteCount, int codePage);
  // Appends "key=value" (or "value" for an empty key) to a list separated
  // by ", ", unless the value is empty or itemCount has reached maxItems.
  void AppendCommaSeparated(const MString& key, const MString& value, size_t& itemCount, size_t maxItems);

  // Slicing: views into this text, valid while it is unchanged.
  Text Substring(size_t start, size_t length) const;
  Text First(size_t n) const;
  Text Last(size_t n) const;
  // Without leading and trailing spaces, tabs, line feeds and carriage returns.
  Text Trimmed() const;

  // Comparison by units.
  bool operator==(const MString& other) const;
  // Exact equality with NUL-terminated 8-bit text, one unit against one byte.
  bool operator==(const char* text) const;
  // -2 or 2 at the first differing unit (compared unsigned), -1 when this is
  // a proper prefix of the other, 1 when the other is a proper prefix of
  // this, 0 when equal.
  int Compare(const MString& other) const;
  // Orders texts by units, a prefix first (for ordered containers).
  bool operator<(const MString& other) const { return Compare(other) < 0; }

  // Comparison under a match method (veldspire_string_match.cpp). Results
  // are 0 when equal under the method; -2 or 2 at a differing code point;
  // -1 when this text is a proper prefix of the other; 1 when the other is a
  // proper prefix of this text, which counts as equal (0) with the Prefix flag.
  int Compare(const MString& other, StringMatchMethod method) const;
  int Compare(MIter<int>& other, StringMatchMethod method) const;
  int Compare(const uint16_t* units, size_t count, StringMatchMethod method) const;
  // Exact goes to CompareExact, exactly FoldCase to CompareFoldCase; any
  // other method decodes the text as UTF-8.
  int Compare(const char* utf8, size_t byteCount, StringMatchMethod method) const;
  static int Compare(MIter<int>& a, MIter<int>& b, StringMatchMethod method);
  // Each unit against one byte taken as a number (no UTF-8 decoding).
  int CompareExact(const char* text, size_t byteCount = KNulTerminated) const;
  // Ignoring case; ASCII is compared without decoding.
  int CompareFoldCase(const char* utf8, size_t byteCount = KNulTerminated) const;
  // Equality ignoring case with NUL-terminated UTF-8 text.
  bool operator%(const char* text) const { return CompareFoldCase(text) == 0; }
  // Three-way comparison that forgives up to maxDistance insertions,
  // deletions, substitutions and swaps of neighbours (at most 4 are
  // followed); a maxDistance below 1 compares exactly.
  static int FuzzyCompare(MIter<int>& a, MIter<int>& b, int maxDistance);
  static bool FuzzyMatch(MIter<int>& a, MIter<int>& b, int maxDistance);
  static bool FuzzyMatch(const char* a, const char* b, int maxDistance);
  // The index of the first occurrence of the pattern under the method, or
  // size_t(-1); end receives the index just after it (size_t(-1) when none).
  size_t Find(const MString& pattern, StringMatchMethod method, size_t* end = nullptr) const;
  // How well the query fits this text: 0 no match, 1 inside a word, 2 with
  // one or two wrong letters, 3 whole words or a listed house number, 4 the
  // whole text.
  int MatchType(const MString& query) const;
  // The whole text against a pattern in which '*' stands for any run of
  // units and '?' for one unit.
  bool WildMatch(const MString& pattern) const;
  bool WildMatch(const char* pattern) const;
  // Whether this layer name matches the pattern: "a/" matches "a" and every
  // layer below it; other patterns go to WildMatch. A null pattern is empty.
  bool LayerMatch(const MString& pattern) const;
  bool LayerMatch(const char* pattern) const;

  // Case (veldspire_string_case.cpp). The exceptions map words to the case
  // they keep in title case (1 lower case except as the first word, 2 as
  // written) and may be null.
  void SetCase(LetterCase letterCase, const std::map<String, int>* exceptions = nullptr);
  // Gives a lower-case first letter its title-case form.
  void SetSentenceCase();
  // Replaces Greek and Cyrillic letters by Latin ones, by Russian rules for
  // a null locale or one beginning "ru", Ukrainian rules for one beginning
  // "uk". Returns KErrorTextUnmodifiable or KErrorNotTransliterable, leaving
  // the text unchanged, or 0.
  Result Transliterate(const std::map<String, int>* exceptions, const char* locale);

  // Tokens and abbreviations (veldspire_string_tokenizer.cpp).
  // The token with that index, trimmed; separators default to ",", each
  // singleton is a token of its own, and no token is empty.
  Text Token(size_t index, const MString* separators = nullptr, const MString* singletons = nullptr) const;
  // Abbreviates the words found in the dictionary, or with remove set
  // deletes them.
  void Abbreviate(const AbbreviationDictionary& dictionary, bool remove);

  // Conversions.
  std::string CreateUtf8String() const;
  std::u16string CreateUtf16String() const;

  // Numbers at the start of the text (veldspire_number.cpp). Each parser
  // stops at the first unit that does not fit and stores the number of units
  // used in `length` when it is not null; none of them fails. Integers take
  // the digits 0 to 9, a to f and A to F below the radix, no white space and
  // no '+', and wrap on overflow; the signed forms take a leading '-'.
  int32_t ToInt32(size_t* length = nullptr, int radix = 10) const;
  int64_t ToInt64(size_t* length = nullptr, int radix = 10) const;
  uint32_t ToUint32(size_t* length = nullptr, int radix = 10) const;
  static int32_t ToInt32(const uint8_t* text, size_t byteCount, size_t* length, int radix);
  // A decimal floating-point number, as Strtod (veldspire_number.h) reads it.
  double ToDouble(size_t* length = nullptr) const;
  // A length in metres: numbers each with an optional unit ("m", "km", "mi",
  // "nmi", "in" or '"', "ft" or "'"; none means metres), added up; an unknown
  // unit ends the parse without its term.
  double ToDimension(size_t* length = nullptr) const;

  // Attribute strings (veldspire_attribute_string.cpp): the label up to the
  // first NUL, then entries each made of a NUL, a key, '=' and a value. Keys
  // are compared unit by unit; the empty key names the label.
  //
  // Locates an entry: for the empty key [0, end of the label); for a key
  // found, its key's start, the start of its value and the end of the entry;
  // for a key not found, the text's length in all three (0 in all three when
  // the text has 3 or more units but fewer than the key's length + 3).
  void FindStringAttrib(const MString& key, size_t& keyStart, size_t& valueStart, size_t& end) const;
  // The value of an entry (the label for the empty key); empty when absent.
  Text Attribute(const MString& key) const;
  Text Attribute(const String& key) const;
  // Steps through the label (with an empty key) and then the entries in
  // order: start with position 0; false when nothing is left.
  bool NextAttribute(size_t& position, Text& key, Text& value) const;
  // Sets, adds (at the end) or, with an empty value, deletes an entry; the
  // empty key sets the label.
  void SetAttribute(const MString& key, const MString& value);
  void SetAttribute(const String& key, const String& value);

  // Path names (veldspire_text_utilities.cpp); separators are '/', '\'
  // and ':'.
  // The part after the last separator.
  Text PathFileName() const;
  // The part up to and including the last separator.
  Text PathDirectory() const;
  // From the last '.' of the file name on, unless that '.' is the text's
  // first unit; empty when there is none.
  Text PathExtension() const;
  // Replaces the extension by UTF-8 text that carries its own '.'.
  void SetPathExtension(const char* extension);
  // Remove the text from the start or the end when it stands there exactly.
  void DeletePrefix(const MString& prefix);
  void DeleteSuffix(const MString& suffix);
  // The UTF-8 bytes with all but ASCII letters, digits, '-', '.' and '~'
  // written as '%' and two upper-case hexadecimal digits.
  std::string PercentEncode() const;
  // Whether a line may break before the unit at position.
  bool IsLineBreak(size_t position) const;
  // The nearest break position at or before (from position down to 1), or at
  // or after (from position up to the length) position; size_t(-1) when
  // there is none.
  size_t LineBreakBefore(size_t position) const;
  size_t LineBreakAfter(size_t position) const;

  // Bidirectional ordering (veldspire_bidi.cpp): rearranges a text that
  // holds right-to-left characters into display order, with Arabic shaping
  // and mirroring; any other text is left as it is. Without an engine a
  // fresh one orders the text as a paragraph of its own. With styleMarkers
  // the style markers U+F000 to U+F3FF stay in front of the units they
  // style. Throws Result 4 when the text is not writable and 5 when it
  // cannot hold the result (it is then unchanged).
  void Shape(BidiParDir direction, BidiEngine* engine, bool newParagraph, bool styleMarkers);

 protected:
  constexpr MString() noexcept = default;
  constexpr explicit MString(size_t length) noexcept : m_length(length) {}
  constexpr MString(const MString&) noexcept = default;
  MString& operator=(const MString&) noexcept = default;

  size_t m_length = 0;
};

// A view of UTF-16 text held elsewhere, which must outlive it. Never
// writable.
class Text final : public MString {
 public:
  constexpr Text() noexcept = default;
  Text(const uint16_t* units, size_t count) noexcept
      : MString(units ? (count == KNulTerminated ? NulLength(units) : count) : 0),
        m_text(reinterpret_cast<const char16_t*>(units)) {}
  // A view of a UTF-16 literal such as u"route"; constants made this way
  // are constant-initialised (constinit).
  constexpr Text(const char16_t* units, size_t count = KNulTerminated) noexcept
      : MString(units ? (count == KNulTerminated ? std::char_traits<char16_t>::length(units) : count) : 0),
        m_text(units) {}
  // A view of another text's units.
  explicit Text(const MString& text) noexcept : Text(text.Data(), text.Length()) {}
  constexpr Text(const Text&) noexcept = default;
  Text& operator=(const Text&) noexcept = default;

  const uint16_t* Data() const override { return reinterpret_cast<const uint16_t*>(m_text); }
  size_t MaxWritableLength() const override { return 0; }
  bool Writable() const override { return false; }
  uint16_t* WritableText() override { return nullptr; }
  void ResizeBuffer(size_t) override {}

 private:
  static size_t NulLength(const uint16_t* units) noexcept;

  const char16_t* m_text = nullptr;
};

// Owned UTF-16 text: up to 32 units inline, longer texts in a heap array
// whose capacity is a power of two of at least 64. The text returns to the
// inline buffer when it is cut back to 32 units or fewer.
class String final : public MString {
 public:
  static constexpr size_t KInlineCapacity = 32;

  String() noexcept : m_text(m_inline), m_capacity(KInlineCapacity) {}
  // From UTF-8 (byteCount -1: NUL-terminated).
  String(const char* utf8, size_t byteCount = KNulTerminated) : String() { MString::Set(utf8, byteCount); }
  String(const std::string& utf8) : String() { MString::Set(utf8.data(), utf8.size()); }
  // From UTF-16 units, copied unchanged (count -1: NUL-terminated).
  String(const char16_t* units, size_t count = KNulTerminated);
  String(const String& other) : String() { MString::Set(other); }
  String(const MString& other) : String() { MString::Set(other); }
  String(String&& other) noexcept : String() { TakeOver(other); }
  ~String() override { FreeHeap(); }

  String& operator=(const String& other);
  String& operator=(const MString& other);
  String& operator=(String&& other) noexcept;

  const uint16_t* Data() const override { return m_text; }
  size_t MaxWritableLength() const override { return m_capacity; }
  bool Writable() const override { return true; }
  uint16_t* WritableText() override { return m_text; }
  void ResizeBuffer(size_t n) override;

  // Equality of two owned texts, as MString's == tells, with the lengths
  // compared first and then the units read from the storage directly. Both
  // operands must be Strings exactly: no conversion makes one, so a
  // comparison with any other text (or with a String on one side only)
  // keeps MString's operators.
  template <class T>
  requires std::same_as<T, String>
  friend bool operator==(const T& a, const T& b) noexcept {
    const size_t length = a.m_length;
    return length == b.m_length && (length == 0 || std::memcmp(a.m_text, b.m_text, length * sizeof(uint16_t)) == 0);
  }

 private:
  void FreeHeap() noexcept {
    if (m_text != m_inline) delete[] m_text;
  }
  void TakeOver(String& other) noexcept;

  uint16_t m_inline[KInlineCapacity] = {};
  uint16_t* m_text;
  size_t m_capacity;
};

// Text in a fixed inline array of N units; whatever does not fit is cut
// without report.
template <size_t N>
class TextBuffer final : public MString {
 public:
  TextBuffer() noexcept = default;
  TextBuffer(const MString& text) { Set(text); }
  TextBuffer(const TextBuffer& other) : MString() { Set(other); }
  TextBuffer& operator=(const TextBuffer& other) {
    Set(other);
    return *this;
  }
  TextBuffer& operator=(const MString& other) {
    Set(other);
    return *this;
  }

  const uint16_t* Data() const override { return m_buffer; }
  size_t MaxWritableLength() const override { return N; }
  bool Writable() const override { return true; }
  uint16_t* WritableText() override { return m_buffer; }
  void ResizeBuffer(size_t n) override { m_length = n < N ? n : N; }

 private:
  uint16_t m_buffer[N];
};

// A String shared through a shared pointer, so that copies share one text.
// The text must not be changed while it is shared.
class RefCountedString : public std::shared_ptr<String> {
 public:
  RefCountedString() : std::shared_ptr<String>(std::make_shared<String>()) {}
  explicit RefCountedString(const char* utf8) : std::shared_ptr<String>(std::make_shared<String>(utf8)) {}
};

// Decodes UTF-8 (see Next); Back steps over continuation bytes.
class Utf8ToUtf32 final : public MIter<int> {
 public:
  Utf8ToUtf32(const char* bytes, size_t byteCount = KNulTerminated) noexcept;
  Utf8ToUtf32(const uint8_t* bytes, size_t byteCount = KNulTerminated) noexcept
      : Utf8ToUtf32(reinterpret_cast<const char*>(bytes), byteCount) {}
  // A lead byte below 0xE0 takes 1 following byte, below 0xF0 2, below 0xF8
  // 3, below 0xFC 4, else 5; following bytes give their low 6 bits
  // unchecked. Input ending inside a sequence gives end of data.
  Result Next(int& codePoint) override;
  void Back() override;

 private:
  const uint8_t* m_start;
  const uint8_t* m_pos;
  const uint8_t* m_end;
  bool m_atEnd = false;
};

// Reads UTF-16 units as code points: surrogate pairs are combined, every
// other unit (unpaired surrogates included) is returned unchanged.
class Utf16ToUtf32 final : public MIter<int> {
 public:
  Utf16ToUtf32(const uint16_t* units, size_t count = KNulTerminated) noexcept;
  explicit Utf16ToUtf32(const MString& text) noexcept : Utf16ToUtf32(text.Data(), text.Length()) {}
  Result Next(int& codePoint) override;
  void Back() override;

 private:
  const uint16_t* m_start;
  const uint16_t* m_pos;
  const uint16_t* m_end;
  bool m_atEnd = false;
};

// Reads 32-bit values unchanged (count -1: up to a zero value).
class Utf32Iter final : public MIter<int> {
 public:
  Utf32Iter(const int* values, size_t count = KNulTerminated) noexcept;
  Result Next(int& codePoint) override;
  void Back() override;

 private:
  const int* m_start;
  const int* m_pos;
  const int* m_end;
  bool m_atEnd = false;
};

// Reads a byte buffer as 16-bit values, two bytes at a time, each decoded by
// the derived class.
class TUint16BufferToInt32 : public MIter<int> {
 public:
  TUint16BufferToInt32(const uint8_t* bytes, size_t byteCount) noexcept
      : m_start(bytes), m_pos(bytes), m_end(bytes + byteCount) {}
  Result Next(int& codePoint) override;
  void Back() override;

 protected:
  ~TUint16BufferToInt32() = default;
  // The code point of the two bytes at bytes[0] and bytes[1].
  virtual int Decode(const uint8_t* bytes) const = 0;

 private:
  const uint8_t* m_start;
  const uint8_t* m_pos;
  const uint8_t* m_end;
  bool m_atEnd = false;
};

// Converts UTF-8 to UTF-16 into a local array (128 units inline, more on the
// heap). Values above U+10FFFF are dropped; input ending inside a sequence
// sets ResultCode to KErrorEndOfData and still writes the partial value.
class TUtf16Buffer {
 public:
  TUtf16Buffer(const char* bytes, size_t byteCount = KNulTerminated, size_t extraUnits = 0);
  TUtf16Buffer(const TUtf16Buffer&) = delete;
  TUtf16Buffer& operator=(const TUtf16Buffer&) = delete;

  const uint16_t* Data() const noexcept { return m_units; }
  uint16_t* Data() noexcept { return m_units; }
  size_t Length() const noexcept { return m_length; }
  // Room for byteCount + extraUnits units.
  size_t Capacity() const noexcept { return m_capacity; }
  Result ResultCode() const noexcept { return m_result; }

 private:
  static constexpr size_t KInlineCapacity = 128;

  size_t m_capacity;
  uint16_t* m_units;
  uint16_t m_inline[KInlineCapacity];
  std::unique_ptr<uint16_t[]> m_heap;
  size_t m_length = 0;
  Result m_result;
};

// Writes the iterator's code points as UTF-8 to out, or only counts when
// out is null; negative values and values above U+10FFFF become U+FFFF.
// Returns the number of bytes.
size_t Utf32ToUtf8(uint8_t* out, MIter<int>& iter);

// The Windows code pages 1252 (Western European), 1256 (Arabic) and 1251
// (Cyrillic), indexed by byte; unassigned bytes map to themselves.
extern const uint16_t TheCodePage1252Table[256];
extern const uint16_t TheCodePage1256Table[256];
extern const uint16_t TheCodePage1251Table[256];

}  // namespace VeldspireCore
