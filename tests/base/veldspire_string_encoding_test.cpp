/*
 * Checks how text passes between UTF-8, UTF-16, UTF-32 and three single-byte code pages. Most
 * tests walk a table: bytes, units or code points go in through an iterator or a conversion, and
 * what comes out is compared with the expected values. The iterators follow one protocol: Next
 * stores a value and returns KErrorNone until the data ends, and Back undoes one step. Reading
 * uses an iterator up, so a test that needs the same data twice builds a second one. Malformed
 * input has its own rows, which pin the exact result for broken sequences too.
 */
#include "base/veldspire_string.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace VeldspireCore;

namespace {

std::u16string Utf16Of(const MString& text) { return text.CreateUtf16String(); }

// Every code point the iterator yields up to the end of data.
std::vector<int> Drain(MIter<int>& iter) {
  // Any result other than KErrorNone stops the loop, an error as well as the end of data. The
  // iterator stays where it stopped, so callers can go on to test Back from there.
  std::vector<int> values;
  int c;
  while (iter.Next(c) == KErrorNone) values.push_back(c);
  return values;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  // Room for two digits, a space and the terminating NUL.
  char buffer[4];
  // The bytes are read as unsigned char because a negative char would be sign-extended: 0xC3 would
  // then print as FFFFFFC3 and be cut by the buffer.
  for (unsigned char b : bytes) {
    snprintf(buffer, sizeof buffer, "%02X ", b);
    out += buffer;
  }
  return out;
}

// --------------------------------------------------------------- UTF-8 decoding

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::vector<int> iterated;    // Utf8ToUtf32 up to end of data
  std::u16string setUnits;      // Set(const char*) through TUtf16Buffer
  std::u16string replaceUnits;  // Replace with UTF-8 through the iterator
  bool truncated;               // TUtf16Buffer reports end of data
};

// Sends each byte string through the iterator, TUtf16Buffer, the String constructor and Replace.
// The ways part in two situations. A sequence cut by the end of data is dropped by the iterator
// and Replace, while the buffer keeps the bits gathered so far: F0 9F 98 gives (0x1F << 6) | 0x18
// = 0x07D8. A value above 0x10FFFF is left out by the buffer but becomes 0xFFFF in Replace.
TEST(Utf8DecodingTest, IteratorSetAndReplaceAgreeOnValidAndDifferOnMalformedInput) {
  // Continuation bytes are masked, not checked: C3 41 gives (0x03 << 6) | 0x01 = 0xC1. Expected
  // texts that hold a NUL are built with an explicit length, since the plain literal would end at
  // the NUL.
  const Utf8Case cases[] = {
      {"ascii", "abc", {'a', 'b', 'c'}, u"abc", u"abc", false},
      {"two bytes", "\xC3\xA9", {0xE9}, u"\u00E9", u"\u00E9", false},
      {"three bytes", "\xE2\x82\xAC", {0x20AC}, u"\u20AC", u"\u20AC", false},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}, u"\U0001F600", u"\U0001F600", false},
      {"surrogate value passes", "\xED\xA0\x80", {0xD800}, u"\xD800", u"\xD800", false},
      {"overlong NUL", "\xC0\x80x", {0, 'x'}, std::u16string(u"\0x", 2), std::u16string(u"\0x", 2), false},
      {"continuation unchecked", "\xC3\x41", {0xC1}, u"\u00C1", u"\u00C1", false},
      {"stray continuation is a lead", "\x80\x80", {0}, std::u16string(1, u'\0'), std::u16string(1, u'\0'), false},
      {"lone lead at end", "a\xC3", {'a'}, u"a\x0003", u"a", true},
      {"cut four-byte sequence", "\xF0\x9F\x98", {}, u"\x07D8", u"", true},
      {"five bytes above U+10FFFF", "\xF8\x88\x80\x80\x80z", {0x200000, 'z'}, u"z", u"\xFFFFz", false},
      {"largest in range", "\xF4\x8F\xBF\xBF", {0x10FFFF}, u"\U0010FFFF", u"\U0010FFFF", false},
      {"just above range", "\xF4\x90\x80\x80", {0x110000}, u"", u"\xFFFF", false},
  };
  for (const Utf8Case& c : cases) {
    Utf8ToUtf32 iter(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Drain(iter), c.iterated) << c.name;

    TUtf16Buffer buffer(c.bytes.data(), c.bytes.size());
    // Compared by length, because the units may contain a zero and no terminator is relied on.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.Data()), buffer.Length()), c.setUnits) << c.name;
    EXPECT_EQ(buffer.ResultCode() == KErrorEndOfData, c.truncated) << c.name;

    String set(c.bytes);
    EXPECT_EQ(Utf16Of(set), c.setUnits) << c.name;
    // Long texts are decoded straight into the string's own storage.
    String longSet(std::string(200, '.') + c.bytes);
    EXPECT_EQ(Utf16Of(longSet), std::u16string(200, u'.') + c.setUnits) << c.name << " (long)";

    // Replace(1, 1) inserts between the brackets, so the closing bracket shows that the tail
    // survives whatever number of units the bytes turn into.
    String replaced(u"[]");
    replaced.Replace(1, 1, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Utf16Of(replaced), u"[" + c.replaceUnits + u"]") << c.name;
  }
}

TEST(Utf8DecodingTest, NulTerminatedCountsAndLongMixedText) {
  // KNulTerminated in place of a size makes the reader stop at the zero byte.
  Utf8ToUtf32 iter("A\xC3\xA9", KNulTerminated);
  EXPECT_EQ(Drain(iter), (std::vector<int>{'A', 0xE9}));

  // More than 128 ASCII bytes before the first non-ASCII one: the plain
  // prefix is copied, the rest decoded after it.
  std::string text(200, 'x');
  text += "\xC3\xA9";
  text += std::string(50, 'y');
  String s(u"<>");
  s.Replace(1, 1, text.c_str(), KNulTerminated);
  std::u16string expected = u"<" + std::u16string(200, u'x') + u"\u00E9" + std::u16string(50, u'y') + u">";
  EXPECT_EQ(Utf16Of(s), expected);
}

TEST(Utf8DecodingTest, BackStepsOverContinuationBytes) {
  // Six bytes make three code points of one, three and two bytes, so Back has to pass over
  // continuation bytes to find each lead byte.
  const char bytes[] = "a\xE2\x82\xAC\xC3\xA9";
  Utf8ToUtf32 iter(bytes);
  int c;
  ASSERT_EQ(iter.Next(c), KErrorNone);
  ASSERT_EQ(iter.Next(c), KErrorNone);
  ASSERT_EQ(iter.Next(c), KErrorNone);
  EXPECT_EQ(c, 0xE9);
  // The end has not been reported yet, so this step moves the position at once and the same
  // character is read again.
  iter.Back();
  ASSERT_EQ(iter.Next(c), KErrorNone);
  EXPECT_EQ(c, 0xE9);
  EXPECT_EQ(iter.Next(c), KErrorEndOfData);
  iter.Back();  // only clears the end flag
  iter.Back();  // back over the two-byte sequence
  iter.Back();  // back over the three-byte sequence
  ASSERT_EQ(iter.Next(c), KErrorNone);
  EXPECT_EQ(c, 0x20AC);
  // The position is behind the three-byte sequence at offset 4. The first step goes to offset 1,
  // the second to 0, and the third has nothing left to undo.
  iter.Back();
  iter.Back();
  iter.Back();  // never before the start
  ASSERT_EQ(iter.Next(c), KErrorNone);
  EXPECT_EQ(c, 'a');
}

// --------------------------------------------------------------- UTF-16 and UTF-32 iterators

TEST(Utf16IteratorTest, PairsAndUnpairedSurrogates) {
  struct Case {
    const char* name;
    std::u16string units;
    std::vector<int> expected;
  };
  // A high surrogate joins only with a low one directly after it: D83D DE00 gives 0x10000 + (0x3D
  // << 10) + 0x200 = 0x1F600. Everything else comes out as its own value, so of two highs before a
  // low only the second is combined.
  const Case cases[] = {
      {"pair", u"a\U0001F600b", {'a', 0x1F600, 'b'}},
      {"high surrogate last", u"a\xD83D", {'a', 0xD83D}},
      {"lone low surrogate", u"\xDE00x", {0xDE00, 'x'}},
      {"high then non-low", u"\xD83Dx", {0xD83D, 'x'}},
      {"reversed pair", u"\xDE00\xD83D", {0xDE00, 0xD83D}},
      {"two highs then low", u"\xD83D\xD83D\xDE00", {0xD83D, 0x1F600}},
      {"largest", u"\U0010FFFF", {0x10FFFF}},
  };
  for (const Case& c : cases) {
    Utf16ToUtf32 iter(reinterpret_cast<const uint16_t*>(c.units.data()), c.units.size());
    EXPECT_EQ(Drain(iter), c.expected) << c.name;
  }
  // A pair cut by the count is not combined.
  const std::u16string pair = u"\U0001F600";
  Utf16ToUtf32 cut(reinterpret_cast<const uint16_t*>(pair.data()), 1);
  EXPECT_EQ(Drain(cut), std::vector<int>{0xD83D});
}

TEST(Utf16IteratorTest, BackOverPairsAndAfterEnd) {
  String s(u"a\U0001F600");
  Utf16ToUtf32 iter(s);
  int c;
  ASSERT_EQ(iter.Next(c), KErrorNone);
  ASSERT_EQ(iter.Next(c), KErrorNone);
  EXPECT_EQ(iter.Next(c), KErrorEndOfData);
  iter.Back();  // clears the end flag only
  iter.Back();  // back over both units of the pair
  ASSERT_EQ(iter.Next(c), KErrorNone);
  EXPECT_EQ(c, 0x1F600);

  // A low surrogate after any surrogate is stepped over together with it.
  String odd(u"\xDC00\xDC01");
  Utf16ToUtf32 iter2(odd);
  ASSERT_EQ(iter2.Next(c), KErrorNone);
  ASSERT_EQ(iter2.Next(c), KErrorNone);
  // From unit 2 this lands on unit 0, although Next had read the two units one at a time. Back and
  // Next are therefore not exact opposites on unpaired surrogates.
  iter2.Back();
  ASSERT_EQ(iter2.Next(c), KErrorNone);
  EXPECT_EQ(c, 0xDC00);
}

TEST(Utf32IterTest, ZeroTerminatedAndBack) {
  // Only zero ends the data; the negative value is handed through unchanged.
  const int values[] = {0x41, 0x1F600, -5, 0};
  Utf32Iter iter(values);
  EXPECT_EQ(Drain(iter), (std::vector<int>{0x41, 0x1F600, -5}));
  // The first step clears the end state, the second goes back over -5.
  iter.Back();
  iter.Back();
  int c;
  ASSERT_EQ(iter.Next(c), KErrorNone);
  EXPECT_EQ(c, -5);

  // With a count the reader stops after two values and does not look for the zero.
  Utf32Iter counted(values, 2);
  EXPECT_EQ(Drain(counted), (std::vector<int>{0x41, 0x1F600}));
}

// A big-endian reading of the byte pairs.
class TBigEndianUnits final : public TUint16BufferToInt32 {
 public:
  using TUint16BufferToInt32::TUint16BufferToInt32;

 protected:
  // The subclass supplies only the byte order, the base class does the stepping. For 0x20, 0xAC
  // this is (0x20 << 8) | 0xAC = 0x20AC.
  int Decode(const uint8_t* bytes) const override { return (bytes[0] << 8) | bytes[1]; }
};

TEST(Uint16BufferIteratorTest, ReadsPairsAndIgnoresOddByte) {
  // Five bytes hold two whole pairs; the fifth has no partner and must not be read as a unit.
  const uint8_t bytes[] = {0x00, 0x41, 0x20, 0xAC, 0xFF};
  TBigEndianUnits iter(bytes, sizeof bytes);
  EXPECT_EQ(Drain(iter), (std::vector<int>{0x41, 0x20AC}));
  iter.Back();
  iter.Back();
  int c;
  ASSERT_EQ(iter.Next(c), KErrorNone);
  EXPECT_EQ(c, 0x20AC);
  // Two steps reach the start from behind the second pair, the third must stay there.
  iter.Back();
  iter.Back();
  iter.Back();
  ASSERT_EQ(iter.Next(c), KErrorNone);
  EXPECT_EQ(c, 0x41);
}

// --------------------------------------------------------------- replacing from an iterator

TEST(IteratorReplaceTest, SupplementaryCharactersAcrossChunks) {
  std::vector<int> points;
  // The values run from 0x10000 to 0x10000 + 299 * 37 = 0x12B37, so each takes a surrogate pair.
  for (int i = 0; i < 300; i++) points.push_back(0x10000 + i * 37);
  Utf32Iter iter(points.data(), points.size());
  String s(u"ab--cd");
  EXPECT_EQ(s.Replace(2, 4, iter), KErrorNone);
  // The two dashes are gone and 300 pairs have come in: 2 + 600 + 2 units.
  ASSERT_EQ(s.Length(), 604u);
  EXPECT_EQ(Utf16Of(s.First(2)), u"ab");
  EXPECT_EQ(Utf16Of(s.Last(2)), u"cd");
  // The slice is a view into s, so its pointer outlives the temporary Text as long as s is not
  // edited.
  Utf16ToUtf32 back(s.Substring(2, 600).Data(), 600);
  EXPECT_EQ(Drain(back), points);
}

TEST(IteratorReplaceTest, ValueMappingAndLimit) {
  const int values[] = {-2, 0x41, 0xFFFF, 0x110000, 0x10FFFF};
  Utf32Iter all(values, 5);
  String s;
  s.Replace(0, 0, all);
  // -2 ends up as 0xFFFE, its low 16 bits, and 0x110000 as 0xFFFF, while 0x10FFFF becomes a pair.
  // The literal is split because a hex escape swallows every hex digit after it, and the A would
  // be taken into \xFFFE.
  EXPECT_EQ(Utf16Of(s),
            u"\xFFFE"
            u"A\xFFFF\xFFFF\U0010FFFF");

  Utf32Iter limited(values, 5);
  String t(u"xyz");
  // Only "y" is replaced, by the first two values.
  t.Replace(1, 2, limited, 2);
  EXPECT_EQ(Utf16Of(t),
            u"x\xFFFE"
            u"Az");
  int c;
  ASSERT_EQ(limited.Next(c), KErrorNone);  // the rest is left in the iterator
  EXPECT_EQ(c, 0xFFFF);

  // An empty iterator still deletes the range.
  Utf32Iter none(values, 0);
  t.Replace(0, 2, none);
  EXPECT_EQ(Utf16Of(t), u"Az");
}

// Yields 'a' a number of times, then fails.
class TFailingIter final : public MIter<int> {
 public:
  explicit TFailingIter(int good) : m_good(good) {}
  Result Next(int& c) override {
    // The error leaves c unwritten and comes again on every later call.
    if (m_good == 0) return KErrorCorrupt;
    m_good--;
    c = 'a';
    return KErrorNone;
  }
  void Back() override {}

 private:
  int m_good;
};

TEST(IteratorReplaceTest, IteratorErrorIsReturned) {
  // Three good values come before the error, so Replace has to pass the error on and not mistake
  // it for the end of data. What the text then holds is not checked.
  TFailingIter failing(3);
  String s(u"text");
  EXPECT_EQ(s.Replace(0, 0, failing), KErrorCorrupt);

  TFailingIter unused(0);
  Text view(u"view");
  EXPECT_EQ(view.Replace(0, 0, unused), KErrorNone);  // not writable: nothing is read
}

// --------------------------------------------------------------- UTF-8 encoding

TEST(Utf8EncodingTest, CodePointsToBytes) {
  struct Case {
    int codePoint;
    std::string bytes;
  };
  // The rows sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000. Values outside the Unicode range, negative ones included, are written as the
  // three bytes of 0xFFFF.
  const Case cases[] = {
      {0x41, "\x41"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBF"},
      {-1, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    // With a null output the function only counts bytes. Counting uses up the iterator, so the
    // writing pass needs its own.
    Utf32Iter counter(&c.codePoint, 1);
    EXPECT_EQ(Utf32ToUtf8(nullptr, counter), c.bytes.size()) << std::hex << c.codePoint;
    uint8_t out[8] = {};
    Utf32Iter writer(&c.codePoint, 1);
    size_t n = Utf32ToUtf8(out, writer);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), n)), Hex(c.bytes)) << std::hex << c.codePoint;
  }
}

TEST(Utf8EncodingTest, CreateUtf8StringRoundTripsAndKeepsUnpairedSurrogates) {
  // The literal is broken before "e" because that letter is a hex digit and would extend the
  // escape \x9F.
  const std::string text =
      "Stra\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xD8\xA7";
  EXPECT_EQ(String(text).CreateUtf8String(), text);
  EXPECT_EQ(Hex(String(u"a\xD800z").CreateUtf8String()), Hex("a\xED\xA0\x80z"));
  // A low surrogate before a high one is no pair, so each is encoded alone in three bytes.
  EXPECT_EQ(Hex(String(u"\xDC00\xD800").CreateUtf8String()), Hex("\xED\xB0\x80\xED\xA0\x80"));
  EXPECT_EQ(String().CreateUtf8String(), "");
  EXPECT_EQ(String(u"\U0001F600").CreateUtf16String(), u"\U0001F600");
}

TEST(Utf16BufferTest, InlineHeapAndReservedUnits) {
  TUtf16Buffer small("abc", KNulTerminated, 5);
  EXPECT_EQ(small.Length(), 3u);
  // Three bytes of text plus the five units asked for in reserve.
  EXPECT_EQ(small.Capacity(), 8u);
  EXPECT_EQ(small.ResultCode(), KErrorNone);

  std::string big(300, 'q');
  big += "\xC3\xA9";
  TUtf16Buffer large(big.data(), big.size(), 10);
  EXPECT_EQ(large.Length(), 301u);
  // Capacity is counted from the bytes, not the decoded units: 302 bytes plus 10 make 312,
  // although the last two bytes give a single unit.
  EXPECT_EQ(large.Capacity(), 312u);
  EXPECT_EQ(large.Data()[300], 0xE9);

  TUtf16Buffer none(nullptr, KNulTerminated);
  EXPECT_EQ(none.Length(), 0u);
}

// --------------------------------------------------------------- code pages

TEST(CodePageTest, TablesFollowThePublishedCodePages) {
  struct Case {
    int codePage;
    uint8_t byte;
    uint16_t unit;
  };
  // Bytes to which code page 1252 assigns no character, such as 0x81 and 0x8D, map to the unit of
  // the same value.
  const Case cases[] = {
      {1252, 0x80, 0x20AC}, {1252, 0x9F, 0x0178}, {1252, 0x8A, 0x0160}, {1252, 0xE9, 0x00E9}, {1252, 0x81, 0x0081},
      {1252, 0x8D, 0x008D}, {1252, 0x8F, 0x008F}, {1252, 0x90, 0x0090}, {1252, 0x9D, 0x009D}, {1256, 0x80, 0x20AC},
      {1256, 0x81, 0x067E}, {1256, 0xC7, 0x0627}, {1256, 0xE1, 0x0644}, {1256, 0xFF, 0x06D2}, {1256, 0xFD, 0x200E},
      {1251, 0xC0, 0x0410}, {1251, 0xFF, 0x044F}, {1251, 0xA8, 0x0401}, {1251, 0xB9, 0x2116}, {1251, 0x88, 0x20AC},
      {1251, 0x98, 0x0098},
  };
  for (const Case& c : cases) {
    String s;
    const char byte = static_cast<char>(c.byte);
    // The length of 1 is required, as no NUL follows this single char.
    s.Replace(0, 0, &byte, 1, c.codePage);
    ASSERT_EQ(s.Length(), 1u) << c.codePage << " byte " << int(c.byte);
    EXPECT_EQ(s[0], c.unit) << c.codePage << " byte " << int(c.byte);
  }
  // The lower half of each table must be plain ASCII.
  for (const uint16_t* table : {TheCodePage1252Table, TheCodePage1256Table, TheCodePage1251Table}) {
    for (int b = 0; b < 0x80; b++) EXPECT_EQ(table[b], b);
  }
}

TEST(CodePageTest, ReplaceWithCodePages) {
  struct Case {
    const char* name;
    int codePage;
    const char* bytes;
    std::u16string expected;
  };
  // An unknown code page leaves the text alone when there are bytes to convert, yet empty input
  // still deletes the range. Code page 0 decodes UTF-8.
  const Case cases[] = {
      {"1252 euro", 1252,
       "\x80"
       "5",
       u"a\u20AC"
       u"5d"},
      {"1251 word", 1251, "\xcc\xe8\xf0", u"a\u041C\u0438\u0440d"},
      {"unknown code page", 437, "\x80", u"abcd"},
      {"1252 empty deletes", 1252, "", u"ad"},
      {"437 empty deletes", 437, "", u"ad"},
      {"utf-8", 0, "\xC3\xA9", u"a\u00E9d"},
  };
  for (const Case& c : cases) {
    String s(u"abcd");
    s.Replace(1, 3, c.bytes, KNulTerminated, c.codePage);
    EXPECT_EQ(Utf16Of(s), c.expected) << c.name;
  }
  // Many bytes at once (beyond the local chunk).
  std::string bytes(500, '\xE9');
  String s;
  // In code page 1251 the letters from 0xC0 follow U+0410 in order, so 0xE9 gives 0x0410 + 0x29 =
  // 0x0439.
  s.ReplaceAndConvert(0, 0, bytes.data(), bytes.size(), 1251);
  EXPECT_EQ(Utf16Of(s), std::u16string(500, u'\u0439'));
}

}  // namespace
