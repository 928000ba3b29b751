/*
 * Checks the owning String, the read-only view Text, the fixed-size TextBuffer and the shared
 * RefCountedString. A String keeps up to 32 units inside the object and longer texts in a heap
 * array whose size is a power of two, and edits move it between the two. Many tests therefore
 * repeat one operation with lengths on both sides of that border, and look at the address and the
 * capacity as well as the units. Another recurring theme is a source that lies inside the text
 * being edited. The later tests cover slices, which are views into their parent, and ordering by
 * unit value.
 */
#include "base/veldspire_string.h"

#include <map>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace VeldspireCore;

namespace {

// The units of a text, for comparison with u"..." literals.
std::u16string Units(const MString& text) { return text.CreateUtf16String(); }

// A u"..." literal as the unit pointer that the editing operations take.
const uint16_t* U16(const char16_t* units) { return reinterpret_cast<const uint16_t*>(units); }

// A text of n units 'a', 'b', 'c', ... repeating over the alphabet.
String Alphabet(size_t n) {
  String s;
  // ResizeBuffer sets the length as well as the storage, so all n units can be written by index
  // afterwards.
  s.ResizeBuffer(n);
  for (size_t i = 0; i < n; i++) s.WritableText()[i] = static_cast<uint16_t>('a' + i % 26);
  return s;
}

// Whether the text's units lie inside the object itself (its inline buffer).
template <typename T>
bool UsesInlineStorage(const T& text) {
  auto data = reinterpret_cast<const char*>(text.Data());
  auto self = reinterpret_cast<const char*>(&text);
  // The end of the object is excluded; a heap array or the units of another object fall outside
  // the range.
  return data >= self && data < self + sizeof(T);
}

// --------------------------------------------------------------- storage

TEST(StringStorageTest, GrowsByPowersOfTwoAndReturnsInline) {
  // Exactly as many units as fit inside the object, so the next one forces the move to the heap.
  String s = Alphabet(32);
  EXPECT_EQ(s.MaxWritableLength(), 32u);
  EXPECT_TRUE(UsesInlineStorage(s));

  s.Append(U16(u"!"), 1);
  EXPECT_EQ(s.Length(), 33u);
  EXPECT_EQ(s.MaxWritableLength(), 64u);
  EXPECT_FALSE(UsesInlineStorage(s));
  EXPECT_EQ(s[32], u'!');

  // Shrinking brings the first ten units back into the object and gives up the heap array.
  s.ResizeBuffer(10);
  EXPECT_EQ(s.MaxWritableLength(), 32u);
  EXPECT_TRUE(UsesInlineStorage(s));
  EXPECT_EQ(Units(s), u"abcdefghij");
}

TEST(StringStorageTest, CapacityForEachRequestedLength) {
  struct Case {
    size_t length;
    size_t capacity;
  };
  // The capacity is the smallest power of two that holds the length, but at least 32: 33 units
  // need 64, 65 need 128, and 1024 fit exactly.
  const Case cases[] = {{0, 32}, {1, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}, {1000, 1024}, {1024, 1024}};
  for (const Case& c : cases) {
    String s;
    s.ResizeBuffer(c.length);
    EXPECT_EQ(s.Length(), c.length) << "length " << c.length;
    EXPECT_EQ(s.MaxWritableLength(), c.capacity) << "length " << c.length;
  }
}

TEST(StringStorageTest, ResizeWithinSameCapacityKeepsArray) {
  String s = Alphabet(40);
  const uint16_t* before = s.Data();
  // 40 and 64 units both belong to capacity 64, so the array must stay and pointers into it remain
  // good.
  s.ResizeBuffer(64);
  EXPECT_EQ(s.Data(), before);
  EXPECT_EQ(s.MaxWritableLength(), 64u);

  s.ResizeBuffer(65);
  EXPECT_EQ(s.MaxWritableLength(), 128u);
  // Only the first 40 units are compared, as the ones added by resizing were never written.
  EXPECT_EQ(Units(s.First(40)), Units(Alphabet(40)));

  // Shrinking to a smaller power-of-two class moves to a smaller array.
  s.ResizeBuffer(50);
  EXPECT_EQ(s.MaxWritableLength(), 64u);
  EXPECT_EQ(Units(s.First(40)), Units(Alphabet(40)));
}

TEST(StringStorageTest, OversizedRequestThrowsAndKeepsText) {
  String s(u"keep");
  // The next power of two is 2^62 units of two bytes, or 2^63 bytes, more than an array can have.
  EXPECT_THROW(s.ResizeBuffer((size_t(1) << 61) + 1), std::bad_array_new_length);
  EXPECT_THROW(s.ResizeBuffer(KNulTerminated), std::bad_array_new_length);
  // The request has to be refused before the old text is touched.
  EXPECT_EQ(Units(s), u"keep");
}

TEST(StringStorageTest, NewStringHasZeroedInlineBuffer) {
  String s;
  EXPECT_EQ(s.Length(), 0u);
  // Makes all 32 inline units part of the text without writing them, so the loop sees what the
  // constructor left there.
  s.ResizeBuffer(32);
  for (size_t i = 0; i < 32; i++) EXPECT_EQ(s[i], 0) << "unit " << i;
}

// --------------------------------------------------------------- construction

TEST(StringConstructionTest, FromEachSource) {
  const char utf8[] = "Z\xC3\xBCrich";  // "Zürich"
  // The length given with a source counts that source's own elements: 3 bytes of the UTF-8 text
  // are "Z" and one two-byte letter, and 2 units of the UTF-16 text are the same two letters. A
  // length also lets a NUL stand inside the text, and a null pointer gives an empty text.
  struct Case {
    const char* name;
    String text;
    std::u16string expected;
  };
  const Case cases[] = {
      {"utf8 nul-terminated", String(utf8), u"Zürich"},
      {"utf8 with length", String(utf8, 3), u"Zü"},
      {"std::string with NUL", String(std::string("a\0b", 3)), std::u16string(u"a\0b", 3)},
      {"char16_t nul-terminated", String(u"Zürich"), u"Zürich"},
      {"char16_t with length", String(u"Zürich", 2), u"Zü"},
      {"from a view", String(Text(u"view")), u"view"},
      {"null utf8", String(static_cast<const char*>(nullptr)), u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Units(c.text), c.expected) << c.name;
}

TEST(StringConstructionTest, CopiesAreIndependent) {
  // One length stored inline and one on the heap.
  for (size_t n : {5u, 100u}) {
    String a = Alphabet(n);
    String b(a);
    String c;
    c = a;
    // If a copy shared the array with a, this change would show up in it.
    a.Set(U16(u"x"), 1);
    EXPECT_EQ(Units(b), Units(Alphabet(n))) << n;
    EXPECT_EQ(Units(c), Units(Alphabet(n))) << n;
    String& alias = c;
    c = alias;  // self-assignment keeps the text
    EXPECT_EQ(Units(c), Units(Alphabet(n))) << n;
  }
}

TEST(StringConstructionTest, CopyAssignmentGivesTheSourcesUnitsAndStorageClass) {
  // Each source length into each target length, inline and on the heap
  // both ways: the target ends with the source's units and the storage its
  // length calls for, whatever it held before.
  struct Case {
    size_t length;
    size_t capacity;
  };
  const Case cases[] = {{0, 32}, {5, 32}, {32, 32}, {33, 64}, {100, 128}};
  for (const Case& from : cases) {
    for (const Case& to : cases) {
      const String source = Alphabet(from.length);
      String target;
      target.ResizeBuffer(to.length);
      // Filler that differs from the source, so that units left over from the old text would be
      // noticed.
      for (size_t i = 0; i < to.length; i++) target.WritableText()[i] = u'z';
      target = source;
      EXPECT_EQ(Units(target), Units(source)) << from.length << " into " << to.length;
      // The target does not hold on to a larger array it had before: its capacity follows the new
      // length.
      EXPECT_EQ(target.MaxWritableLength(), from.capacity) << from.length << " into " << to.length;
      EXPECT_EQ(UsesInlineStorage(target), from.length <= String::KInlineCapacity)
          << from.length << " into " << to.length;
    }
  }
}

TEST(StringConstructionTest, MoveTakesHeapArrayOrCopiesInlineUnits) {
  String heap = Alphabet(100);
  const uint16_t* array = heap.Data();
  String moved(std::move(heap));
  // The array changes owner without being copied, hence the same address. The source goes back to
  // an empty inline text that can still be used.
  EXPECT_EQ(moved.Data(), array);
  EXPECT_EQ(moved.MaxWritableLength(), 128u);
  EXPECT_EQ(heap.Length(), 0u);
  EXPECT_EQ(heap.MaxWritableLength(), 32u);
  EXPECT_TRUE(UsesInlineStorage(heap));

  String small(u"short");
  // Inline units live in the object itself and cannot be handed over, so they are copied, and the
  // source is emptied all the same.
  String moved2(std::move(small));
  EXPECT_EQ(Units(moved2), u"short");
  EXPECT_TRUE(UsesInlineStorage(moved2));
  EXPECT_EQ(small.Length(), 0u);

  // Move assignment frees the target's own heap array (a leak would be
  // reported by the sanitizer) and takes over the source's.
  String target = Alphabet(300);
  target = std::move(moved);
  EXPECT_EQ(target.Data(), array);
  EXPECT_EQ(Units(target), Units(Alphabet(100)));
  String& alias = target;
  // Moving a text onto itself through a reference must neither free nor empty it.
  target = std::move(alias);
  EXPECT_EQ(Units(target), Units(Alphabet(100)));
}

// --------------------------------------------------------------- editing

TEST(StringEditingTest, TextIsNeverChanged) {
  const char16_t source[] = u"fixed";
  Text t(source);
  // Text does not own its units, so each editing call returns without effect instead of failing.
  t.Set(U16(u"other"), 5);
  t.Append(t);
  t.Replace(0, 2, "xy", 2);
  t.Clear();
  EXPECT_EQ(Units(t), u"fixed");
  EXPECT_FALSE(t.Writable());
  EXPECT_EQ(t.MaxWritableLength(), 0u);
  EXPECT_EQ(t.WritableText(), nullptr);
}

TEST(StringEditingTest, SetFromInsideOwnText) {
  String inline_(u"hello world");
  // The source overlaps the destination, as five units move from offset 6 to the front of the same
  // buffer.
  inline_.Set(inline_.Data() + 6, 5);
  EXPECT_EQ(Units(inline_), u"world");

  // A heap text set from its own tail returns to the inline buffer.
  String heap = Alphabet(40);
  // Unit 30 is the letter with index 30 - 26 = 4, "e". The ten units have to be copied out before
  // the heap array that holds them is released.
  heap.Set(heap.Data() + 30, 10);
  EXPECT_EQ(Units(heap), u"efghijklmn");
  EXPECT_TRUE(UsesInlineStorage(heap));

  // A count reaching past the end of the text is cut at its end.
  String past(u"abcdef");
  // Only two units lie between offset 4 and the end, so two are taken and not ten.
  past.Set(past.Data() + 4, 10);
  EXPECT_EQ(Units(past), u"ef");

  String nul(u"xyz");
  nul.Set(U16(u"nul-terminated"), KNulTerminated);
  EXPECT_EQ(Units(nul), u"nul-terminated");
}

TEST(StringEditingTest, AppendToItselfDoubles) {
  // 3 units double within the object, 20 become 40 and move to the heap, and 40 become 80 and need
  // a larger array.
  for (size_t n : {3u, 20u, 40u}) {
    String s = Alphabet(n);
    s.Append(s);
    // Built from a separate text, so the expected value does not depend on appending a text to
    // itself.
    String expected = Alphabet(n);
    expected.Append(Alphabet(n));
    EXPECT_EQ(Units(s), Units(expected)) << n;
  }
  // A source inside the text stays valid when the text moves to a larger array.
  String s = Alphabet(40);
  // 40 + 32 = 72 units exceed the capacity of 64. The source lies in the old array, which must
  // live until its units are copied.
  s.Append(s.Data() + 8, 32);
  EXPECT_EQ(s.MaxWritableLength(), 128u);
  EXPECT_EQ(Units(s.Last(32)), Units(Alphabet(40).Last(32)));
}

TEST(StringEditingTest, ReplaceUnits) {
  struct Case {
    const char* name;
    std::u16string initial;
    size_t start;
    size_t end;
    std::u16string insert;
    std::u16string expected;
  };
  const std::u16string long40(40, u'x');
  // Positions are brought into range first: a start beyond the end becomes the length, an end
  // before the start becomes the start, and an end beyond the length is cut. So (10, 12) on "abc"
  // appends, and (3, 1) inserts at 3.
  const Case cases[] = {
      {"equal size", u"abcdef", 1, 3, u"XY", u"aXYdef"},
      {"grow", u"abcdef", 1, 2, u"XYZ", u"aXYZcdef"},
      {"shrink", u"abcdef", 1, 5, u"X", u"aXf"},
      {"delete", u"abcdef", 2, 4, u"", u"abef"},
      {"insert at front", u"abc", 0, 0, u"XY", u"XYabc"},
      {"start beyond end appends", u"abc", 10, 12, u"XY", u"abcXY"},
      {"end before start inserts", u"abcdef", 3, 1, u"X", u"abcXdef"},
      {"end beyond length cut", u"abcdef", 4, 99, u"X", u"abcdX"},
      {"grow onto heap", u"abcdef", 3, 3, long40, u"abc" + long40 + u"def"},
      {"shrink back inline", u"ab" + long40 + u"cd", 2, 42, u"-", u"ab-cd"},
  };
  for (const Case& c : cases) {
    String s(c.initial.c_str(), c.initial.size());
    s.Replace(c.start, c.end, U16(c.insert.c_str()), c.insert.size());
    EXPECT_EQ(Units(s), c.expected) << c.name;
    // Where the units live follows from the length after the edit, in both directions.
    EXPECT_EQ(UsesInlineStorage(s), s.Length() <= 32) << c.name;
  }
}

TEST(StringEditingTest, ReplaceFromInsideOwnText) {
  String s(u"abcdef");
  // Making room at the front shifts "def" from offset 3 to 6, so reading from the old place after
  // the shift would pick up wrong units.
  s.Replace(0, 0, s.Data() + 3, 3);  // the source moves while the text grows
  EXPECT_EQ(Units(s), u"defabcdef");

  String heap = Alphabet(40);
  heap.Replace(40, 40, heap.Data(), 40);  // grows from 64 to 128 units
  EXPECT_EQ(Units(heap.First(40)), Units(heap.Last(40)));

  String shrink(u"0123456789");
  // The source "789" straddles the end of the replaced range: "7" is overwritten and "89" belongs
  // to the tail. The result is "01", then "789", then the kept tail "89".
  shrink.Replace(2, 8, shrink.Data() + 7, 3);
  EXPECT_EQ(Units(shrink), u"0178989");
}

TEST(TextBufferTest, CutsWhatDoesNotFit) {
  TextBuffer<8> b;
  // There is no heap to grow into, so the units beyond the eighth are dropped.
  b.Set(String(u"0123456789"));
  EXPECT_EQ(Units(b), u"01234567");
  EXPECT_EQ(b.MaxWritableLength(), 8u);

  // Inserting into a full buffer changes nothing.
  b.Replace(0, 0, U16(u"XY"), 2);
  EXPECT_EQ(Units(b), u"01234567");

  // Replacing 1 unit by 3 in 7 units inserts only 2 and keeps the tail whole.
  TextBuffer<8> c(String(u"abcdefg"));
  // The full result would take 9 units. The inserted part gives way, not the tail, so "Z" is lost
  // and "cdefg" stays.
  c.Replace(1, 2, U16(u"XYZ"), 3);
  EXPECT_EQ(Units(c), u"aXYcdefg");

  // Appending fills up to the end.
  TextBuffer<8> d(String(u"abcdef"));
  // Two free units are left, and they take "XY".
  d.Append(String(u"XYZ"));
  EXPECT_EQ(Units(d), u"abcdefXY");

  // UTF-8 is cut too.
  TextBuffer<8> e;
  e.Set("a long UTF-8 text");
  EXPECT_EQ(Units(e), u"a long U");
  // The input is far longer than the buffer, so decoding has to stop at the capacity.
  e.Set(std::string(300, 'z').c_str());
  EXPECT_EQ(Units(e), u"zzzzzzzz");

  TextBuffer<8> f(d);
  f = c;
  EXPECT_EQ(Units(f), u"aXYcdefg");
}

TEST(StringEditingTest, AppendCommaSeparated) {
  String list;
  size_t count = 0;
  const size_t max = 3;
  struct Step {
    const char16_t* key;
    const char16_t* value;
    // The whole list after this step. The steps share one list and one count, so their order
    // matters.
    const char16_t* expected;
    size_t count;
  };
  const Step steps[] = {
      {u"", u"", u"", 0},                        // empty value: nothing
      {u"", u"Main Street", u"Main Street", 1},  // empty key: value alone
      {u"ref", u"A1", u"Main Street, ref=A1", 2},
      {u"lanes", u"", u"Main Street, ref=A1", 2},
      {u"maxspeed", u"50", u"Main Street, ref=A1, maxspeed=50", 3},
      {u"oneway", u"yes", u"Main Street, ref=A1, maxspeed=50", 3},  // maximum reached
  };
  for (const Step& s : steps) {
    // The count goes up only when something is added, so an empty value uses up none of the
    // maximum. Once the maximum is reached, further pairs are ignored.
    list.AppendCommaSeparated(String(s.key), String(s.value), count, max);
    EXPECT_EQ(Units(list), s.expected) << "value " << String(s.value).CreateUtf8String();
    EXPECT_EQ(count, s.count) << "value " << String(s.value).CreateUtf8String();
  }
}

// --------------------------------------------------------------- slicing

TEST(StringSlicingTest, SubstringFirstLast) {
  // The slices in the table point into these two texts, which therefore must outlive it and stay
  // unchanged.
  const String text(u"abcdef");
  const String four(u"wxyz");
  struct Case {
    const char* name;
    Text slice;
    std::u16string expected;
  };
  // A length reaching past the end is cut, so (5, 3) gives one unit. A start at the end or beyond
  // it gives an empty slice.
  const Case cases[] = {
      {"Substring(5, 3)", text.Substring(5, 3), u"f"},
      {"Substring(1, 2)", text.Substring(1, 2), u"bc"},
      {"Substring(2, -1)", text.Substring(2, KNulTerminated), u"cdef"},
      {"Substring(6, 1)", text.Substring(6, 1), u""},
      {"Substring(7, 1)", text.Substring(7, 1), u""},
      {"First(2)", text.First(2), u"ab"},
      {"First(10)", text.First(10), u"abcdef"},
      {"Last(2)", text.Last(2), u"ef"},
      {"Last(10) of 4", four.Last(10), u"wxyz"},
      {"Last(0)", text.Last(0), u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Units(c.slice), c.expected) << c.name;
  // A start beyond the end yields a view without units, not a pointer outside the text.
  EXPECT_EQ(text.Substring(7, 1).Data(), nullptr);
  EXPECT_EQ(text.Substring(1, 2).Data(), text.Data() + 1);  // a view, not a copy
}

TEST(StringSlicingTest, TrimmedDropsOnlyFourBlanks) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  };
  // Only space, tab, carriage return and line feed are dropped, and only at the two ends. Other
  // Unicode spaces such as U+00A0 and U+2003 stay.
  const Case cases[] = {
      {u"  a b \t\r\n", u"a b"}, {u"\n\r\t x", u"x"}, {u" \t ", u""}, {u"", u""}, {u"\u00A0a\u00A0", u"\u00A0a\u00A0"},
      {u"\u2003a ", u"\u2003a"},
  };
  for (const Case& c : cases) {
    String s(c.text);
    EXPECT_EQ(Units(s.Trimmed()), c.expected) << s.CreateUtf8String();
  }
}

// --------------------------------------------------------------- comparison

TEST(StringComparisonTest, CompareByUnsignedUnits) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int expected;
  };
  // The first differing unit decides before the length does, so "b" sorts after "abc". Units are
  // compared as unsigned: taken as a signed 16-bit number, 0xFFFF would be -1 and sort before "A".
  // Nothing is normalized, so a composed accent and its two-unit form differ.
  const Case cases[] = {
      {u"abc", u"abc", 0},  {u"", u"", 0},         {u"abc", u"abd", -2}, {u"abd", u"abc", 2},
      {u"ab", u"abc", -1},  {u"abc", u"ab", 1},    {u"", u"a", -1},      {u"a", u"", 1},
      {u"\uFFFF", u"A", 2}, {u"A", u"\uFFFF", -2}, {u"b", u"abc", 2},    {u"\u00E9", u"e\u0301", 2},
  };
  for (const Case& c : cases) {
    String a(c.a), b(c.b);
    EXPECT_EQ(a.Compare(b), c.expected) << a.CreateUtf8String() << " vs " << b.CreateUtf8String();
    EXPECT_EQ(a == b, c.expected == 0) << a.CreateUtf8String() << " vs " << b.CreateUtf8String();
  }
}

// Two owned texts compare equal exactly when their units are: on either
// side a String, a String seen as MString or a view of it, inline or on the
// heap, and with units left beyond a shortened text's length.
TEST(StringComparisonTest, EqualityAgreesAcrossTextKinds) {
  struct Case {
    String a;
    String b;
    bool expected;
  };
  // Resizing shortens the text but may leave "cd" in the buffer behind it, and comparison must not
  // look there.
  String cut(u"abcd");
  cut.ResizeBuffer(2);
  String longOther = Alphabet(1000);
  // The two long texts differ in the last unit only, so a comparison that stops early would call
  // them equal.
  longOther.WritableText()[999] = u'!';
  const Case cases[] = {
      {String(u"Main Street"), String(u"Main Street"), true},
      {String(u"Main Street"), String(u"Main Stroot"), false},
      {String(u"Main"), String(u"Main Street"), false},
      {String(), String(), true},
      {String(), String(u"a"), false},
      {String(u"a\0b", 3), String(u"a\0c", 3), false},
      {cut, String(u"ab"), true},
      {cut, String(u"abcd"), false},
      {Alphabet(1000), Alphabet(1000), true},
      {Alphabet(1000), longOther, false},
      {Alphabet(33), Alphabet(32), false},
  };
  for (const Case& c : cases) {
    // The references make the compiler choose the operators for the base type, so the mixed forms
    // below are tried as well.
    const MString& a = c.a;
    const MString& b = c.b;
    const Text view(c.b);
    const std::string label = c.a.CreateUtf8String() + " vs " + c.b.CreateUtf8String();
    EXPECT_EQ(c.a == c.b, c.expected) << label;
    EXPECT_EQ(c.b == c.a, c.expected) << label;
    EXPECT_EQ(c.a != c.b, !c.expected) << label;
    EXPECT_EQ(a == b, c.expected) << label;
    EXPECT_EQ(a == c.b, c.expected) << label;
    EXPECT_EQ(c.a == b, c.expected) << label;
    EXPECT_EQ(c.a == view, c.expected) << label;
    EXPECT_EQ(view == c.a, c.expected) << label;
    EXPECT_EQ(c.a.Compare(c.b) == 0, c.expected) << label;
  }
}

TEST(StringComparisonTest, EqualsEightBitText) {
  struct Case {
    const char16_t* text;
    const char* other;
    bool expected;
  };
  // Each byte stands for the unit of the same value and is not decoded as UTF-8. U+01E9 shares its
  // low byte with 0xE9 and still must differ, so whole units have to be compared.
  const Case cases[] = {
      {u"layer", "layer", true}, {u"Layer", "layer", false}, {u"lay", "layer", false},   {u"layer", "lay", false},
      {u"", "", true},           {u"\u00E9", "\xE9", true},  {u"\u01E9", "\xE9", false}, {u"a", "", false},
  };
  for (const Case& c : cases) {
    String s(c.text);
    EXPECT_EQ(s == c.other, c.expected) << s.CreateUtf8String() << " vs " << c.other;
  }
  // A text holding a NUL unit never equals NUL-terminated text.
  EXPECT_FALSE(String(u"a\0b", 3) == "a");
}

TEST(StringComparisonTest, OrderedContainersSortByUnits) {
  std::map<String, int> names;
  for (const char16_t* s : {u"b", u"ab", u"a", u"\u00E4", u"B"}) names[String(s)] = 0;
  std::vector<std::u16string> order;
  for (const auto& entry : names) order.push_back(Units(entry.first));
  // The order is that of the unit values: capital "B" is 0x42 and comes before "a", a prefix comes
  // before the longer text, and U+00E4 comes last.
  EXPECT_EQ(order, (std::vector<std::u16string>{u"B", u"a", u"ab", u"b", u"\u00E4"}));
}

// --------------------------------------------------------------- shared text

TEST(RefCountedStringTest, CopiesShareOneText) {
  RefCountedString layer("roads/major");
  RefCountedString copy = layer;
  // The copy points to the same text object, and only the count of owners goes up.
  EXPECT_EQ(copy.get(), layer.get());
  EXPECT_EQ(Units(*copy), u"roads/major");
  EXPECT_EQ(layer.use_count(), 2);

  RefCountedString empty;
  // A default-made one holds an empty text and no null pointer, so it can be dereferenced without
  // a check.
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_TRUE(empty->IsEmpty());
}

TEST(TextTest, ConstantViews) {
  // constinit lets this compile only if the view, its length included, is worked out at compile
  // time.
  static constinit const Text KLayer(u"route/start");
  EXPECT_EQ(KLayer.Length(), 11u);
  EXPECT_TRUE(KLayer == "route/start");
  Text part(u"abcdef", 3);
  EXPECT_EQ(Units(part), u"abc");
  Text empty;
  EXPECT_EQ(empty.Length(), 0u);
  EXPECT_EQ(empty.Data(), nullptr);
  // A view with no pointer equals an empty String, as equality depends on the units and not on the
  // address.
  EXPECT_TRUE(empty == String());
}

}  // namespace
