/*
 * Checks the text helpers for path names, prefixes and suffixes, percent encoding and line breaks.
 * The tests are tables of UTF-16 inputs with expected results. The path tests first split a name
 * and then replace its extension, which relies on the same idea of where an extension starts. The
 * line break tests first ask whether one position is a break and then search for the nearest one
 * on either side.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/veldspire_string.h"

namespace VeldspireCore {
namespace {

// A slash, a backslash or a colon ends the directory, which keeps that separator, so directory
// plus file name gives back the path. The extension includes its dot and is sought after the last
// separator, so the dot in /maps.d/ does not count. A dot at the very start of the path begins no
// extension, while one straight after a separator does.
TEST(PathNameTest, SplitsAtTheLastSeparator) {
  struct Case {
    const char16_t* path;
    const char16_t* directory;
    const char16_t* fileName;
    const char16_t* extension;
  };
  const Case cases[] = {
      {u"/maps/europe/uk.vdm1", u"/maps/europe/", u"uk.vdm1", u".vdm1"},
      {u"C:\\maps\\style.vdstyle", u"C:\\maps\\", u"style.vdstyle", u".vdstyle"},
      {u"C:style.xml", u"C:", u"style.xml", u".xml"},
      {u"uk.vdm1", u"", u"uk.vdm1", u".vdm1"},
      {u"archive.tar.gz", u"", u"archive.tar.gz", u".gz"},
      {u"/maps.d/readme", u"/maps.d/", u"readme", u""},
      {u"/maps/", u"/maps/", u"", u""},
      {u".profile", u"", u".profile", u""},
      {u"dir/.profile", u"dir/", u".profile", u".profile"},
      {u"name.", u"", u"name.", u"."},
      {u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    const String path(c.path);
    const std::string shown = path.CreateUtf8String();
    EXPECT_EQ(path.PathDirectory(), Text(c.directory)) << shown;
    EXPECT_EQ(path.PathFileName(), Text(c.fileName)) << shown;
    EXPECT_EQ(path.PathExtension(), Text(c.extension)) << shown;
  }
}

// The extension is passed as UTF-8 with its dot. Only the last one is replaced, an empty one
// removes it, and a name without an extension gets the new one appended.
TEST(PathNameTest, SetPathExtension) {
  struct Case {
    const char16_t* path;
    const char* extension;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"/maps/uk.vdm1", ".vdms", u"/maps/uk.vdms"},  {u"/maps.d/readme", ".txt", u"/maps.d/readme.txt"},
      {u"archive.tar.gz", "", u"archive.tar"},        {u".profile", ".bak", u".profile.bak"},
      {u"karte", ".gr\xC3\xBCn", u"karte.gr\u00FCn"},
  };
  for (const Case& c : cases) {
    String path(c.path);
    path.SetPathExtension(c.extension);
    EXPECT_EQ(path, Text(c.expected)) << c.extension;
  }
}

// One occurrence goes at most, so file.xml.xml keeps its first .xml. Case matters, and an affix
// longer than the text changes nothing.
TEST(TextUtilitiesTest, DeletePrefixAndSuffix) {
  struct Case {
    const char16_t* text;
    const char16_t* affix;
    const char16_t* withoutPrefix;
    const char16_t* withoutSuffix;
  };
  const Case cases[] = {
      {u"route/start", u"route/", u"start", u"route/start"},
      {u"file.xml.xml", u".xml", u"file.xml.xml", u"file.xml"},
      {u"abc", u"abc", u"", u""},
      {u"ab", u"abc", u"ab", u"ab"},
      {u"Route", u"route", u"Route", u"Route"},
      {u"abc", u"", u"abc", u"abc"},
  };
  for (const Case& c : cases) {
    String prefixed(c.text);
    prefixed.DeletePrefix(Text(c.affix));
    EXPECT_EQ(prefixed, Text(c.withoutPrefix)) << "prefix of " << String(c.text).CreateUtf8String();
    String suffixed(c.text);
    suffixed.DeleteSuffix(Text(c.affix));
    EXPECT_EQ(suffixed, Text(c.withoutSuffix)) << "suffix of " << String(c.text).CreateUtf8String();
  }
}

// The UTF-8 bytes are encoded, not the UTF-16 units, so the surrogate pair of U+1F600 gives four
// escapes. The underscore is escaped, while hyphen, dot and tilde stay.
TEST(TextUtilitiesTest, PercentEncode) {
  struct Case {
    const char16_t* text;
    const char* expected;
  };
  const Case cases[] = {
      {u"a b", "a%20b"},
      {u"\u00E9", "%C3%A9"},
      {u"AZaz09-.~", "AZaz09-.~"},
      {u"_/?&=+", "%5F%2F%3F%26%3D%2B"},
      {u"\U0001F600", "%F0%9F%98%80"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(c.text).PercentEncode(), c.expected) << c.expected;
  }
}

TEST(LineBreakTest, IsLineBreak) {
  struct Case {
    const char* name;
    const char16_t* text;
    // Names the gap before the unit at this index: in "a b" 1 lies before the space and 2 after
    // it. Position 0 is no break, but the end of a text that is not empty is one.
    size_t position;
    bool expected;
  };
  const Case cases[] = {
      {"inside a word", u"ab", 1, false},
      {"start of the text", u"ab", 0, false},
      {"end of the text", u"ab", 2, true},
      {"beyond the end", u"ab", 3, false},
      {"before a space", u"a b", 1, true},
      {"after a space", u"a b", 2, false},
      {"after a hyphen", u"a-b", 2, true},
      {"after a line feed", u"a\nb", 2, true},
      {"after a line separator", u"a\u2028b", 2, true},
      {"between ideographs", u"\u5730\u56FE", 1, true},
      {"before an ideographic full stop", u"\u5730\u3002", 1, false},
      {"before an ideographic comma", u"\u5730\u3001", 1, false},
      {"between hiragana", u"\u3042\u3044", 1, true},
      {"between katakana", u"\u30A2\u30A4", 1, true},
      {"after a small katakana a", u"\u30A1\u30A4", 1, false},
      {"after an ideographic full stop", u"\u3002\u5730", 1, false},
      {"after an opening bracket", u"\u5730\u300C\u5730", 2, false},
      {"before a closing bracket", u"\u5730\u300D", 1, false},
      {"before a small form comma", u"\u5730\uFE50", 1, false},
      {"Latin then ideograph", u"a\u5730", 1, true},
      {"ideograph then Latin", u"\u5730a", 1, true},
      {"after a compatibility ideograph", u"\uF900\u5730", 1, true},
      {"after a hangul syllable", u"\uAC00\uAC01", 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String(c.text).IsLineBreak(c.position), c.expected) << c.name;
  }
}

TEST(LineBreakTest, NearestBreaks) {
  // The breaks are at 3, before the space, at 8, after the hyphen, and at 13, the end.
  const String text(u"one two-three");
  struct Case {
    // A position that is itself a break is returned by both searches, so 8 gives 8 and 8, while 5
    // gives 3 and 8. The value size_t(-1) means that there is no break on that side.
    size_t position;
    size_t before;
    size_t after;
  };
  const Case cases[] = {
      {0, size_t(-1), 3}, {1, size_t(-1), 3}, {3, 3, 3},    {5, 3, 8},
      {8, 8, 8},          {10, 8, 13},        {13, 13, 13}, {14, 13, size_t(-1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text.LineBreakBefore(c.position), c.before) << "position " << c.position;
    EXPECT_EQ(text.LineBreakAfter(c.position), c.after) << "position " << c.position;
  }
  EXPECT_EQ(String().LineBreakAfter(0), size_t(-1)) << "an empty text has no break";
}

}  // namespace
}  // namespace VeldspireCore
