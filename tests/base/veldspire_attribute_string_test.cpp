/*
 * Tests lookup, iteration and editing of attributes packed into one string: a label first, then
 * key=value entries, each preceded by a NUL unit. The label answers to the empty key, and an entry
 * without '=' has an empty value. Attributes turns a printable literal into such a string and
 * Shown turns an edited one back, so the tables can be read and compared as plain text. Each table
 * row builds its own string, so no edit carries over to the next row.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/veldspire_string.h"

namespace VeldspireCore {
namespace {

// Builds a text from UTF-8 in which '|' stands for NUL.
String Attributes(const char* text) {
  std::string s = text;
  for (char& c : s) {
    if (c == '|') c = '\0';
  }
  // Passes the std::string itself, whose size counts the embedded NULs; going through c_str()
  // would cut the text at the first one.
  return String(s);
}

// Inverse of Attributes. A real '|' in the text would look the same as a NUL here, so test texts
// must not contain one.
std::string Shown(const MString& text) {
  std::string s = text.CreateUtf8String();
  for (char& c : s) {
    if (c == '\0') c = '|';
  }
  return s;
}

// The offsets in FindStringAttribPositions are counted on this text, so changing it means
// recounting them.
const char* const KExample = "High Street|ref=A1|maxspeed=30";

TEST(AttributeStringTest, AttributeFindsValuesByExactKey) {
  const String example = Attributes(KExample);
  struct Case {
    const char* text;
    const char* key;
    const char* expected;
  };
  // Keys match whole and case-sensitively, and a value starts after the first '=', so url yields
  // a=b=c. An absent key and an empty value both give an empty result.
  const Case cases[] = {
      {KExample, "ref", "A1"},
      {KExample, "REF", ""},
      {KExample, "maxspeed", "30"},
      {KExample, "", "High Street"},
      {KExample, "re", ""},
      {KExample, "High Street", ""},
      {"Plain label", "", "Plain label"},
      {"Plain label", "ref", ""},
      {"", "", ""},
      {"", "ref", ""},
      {"x|url=a=b=c", "url", "a=b=c"},
      {"x|flag|y=2", "flag", ""},
      {"x|flag|y=2", "y", "2"},
      {"|ref=A1", "", ""},
      {"|ref=A1", "ref", "A1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Attributes(c.text).Attribute(String(c.key)).CreateUtf8String(), c.expected)
        << c.text << " key '" << c.key << "'";
  }
  EXPECT_EQ(example.Attribute("ref").CreateUtf8String(), "A1") << "a key given as 8-bit text";
}

TEST(AttributeStringTest, FindStringAttribPositions) {
  struct Case {
    const char* text;
    const char* key;
    // Offsets in units, with end exclusive. For maxspeed the key starts at 19, its 8 letters and
    // the '=' put the value at 28, and the value 30 ends at 30, the text length.
    size_t keyStart, valueStart, end;
  };
  const Case cases[] = {
      {KExample, "", 0, 0, 11},
      {KExample, "ref", 12, 16, 18},
      {KExample, "maxspeed", 19, 28, 30},
      {KExample, "lanes", 30, 30, 30},
      {"xy|flag", "flag", 3, 7, 7},
      {"x|flag", "flag", 0, 0, 0},  // 6 units, fewer than 4 + 3
      {"abcd", "ref", 0, 0, 0},     // 4 units, fewer than 3 + 3
      {"ab", "ref", 2, 2, 2},
  };
  for (const Case& c : cases) {
    // No row expects 99, so an output that the call leaves unset fails the comparison.
    size_t keyStart = 99;
    size_t valueStart = 99;
    size_t end = 99;
    Attributes(c.text).FindStringAttrib(String(c.key), keyStart, valueStart, end);
    EXPECT_EQ(keyStart, c.keyStart) << c.text << " key '" << c.key << "'";
    EXPECT_EQ(valueStart, c.valueStart) << c.text << " key '" << c.key << "'";
    EXPECT_EQ(end, c.end) << c.text << " key '" << c.key << "'";
  }
}

TEST(AttributeStringTest, NextAttributeIteratesInOrder) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  const Case cases[] = {
      {KExample, {{"", "High Street"}, {"ref", "A1"}, {"maxspeed", "30"}}},
      {"Label", {{"", "Label"}}},
      {"", {}},
      {"|a=1", {{"", ""}, {"a", "1"}}},
      {"L|flag|k=v=w", {{"", "L"}, {"flag", ""}, {"k", "v=w"}}},
  };
  for (const Case& c : cases) {
    const String text = Attributes(c.text);
    std::vector<std::pair<std::string, std::string>> seen;
    // The position carries the iteration state between calls and must start at 0.
    size_t position = 0;
    Text key;
    Text value;
    while (text.NextAttribute(position, key, value)) {
      seen.emplace_back(key.CreateUtf8String(), value.CreateUtf8String());
      // Ends the test if the iteration never finishes.
      ASSERT_LE(seen.size(), 10u) << c.text;
    }
    EXPECT_EQ(seen, c.pairs) << c.text;
    EXPECT_FALSE(text.NextAttribute(position, key, value)) << c.text << ": stays at the end";
  }
}

TEST(AttributeStringTest, SetAttributeSetsAddsAndDeletes) {
  struct Case {
    const char* name;
    const char* text;
    const char* key;
    const char* value;
    const char* expected;
  };
  // Deleting a keyed entry takes its separator along, but deleting the label keeps the one after
  // it; otherwise ref=A1 would become the label.
  const Case cases[] = {
      {"replace a value", KExample, "ref", "B2", "High Street|ref=B2|maxspeed=30"},
      {"replace with a longer value", KExample, "maxspeed", "120 mph", "High Street|ref=A1|maxspeed=120 mph"},
      {"add a key", KExample, "lanes", "2", "High Street|ref=A1|maxspeed=30|lanes=2"},
      {"delete an entry", KExample, "ref", "", "High Street|maxspeed=30"},
      {"delete the last entry", KExample, "maxspeed", "", "High Street|ref=A1"},
      {"delete an absent key", KExample, "lanes", "", KExample},
      {"rename the label", KExample, "", "Low Road", "Low Road|ref=A1|maxspeed=30"},
      {"label into an empty label", "|ref=A1", "", "Name", "Name|ref=A1"},
      {"delete the label", KExample, "", "", "|ref=A1|maxspeed=30"},
      {"add to an empty text", "", "ref", "A1", "|ref=A1"},
      {"label of an empty text", "", "", "Name", "Name"},
      {"add to a short text", "abcd", "ref", "A1", "abcd|ref=A1"},
      {"value to a key without '='", "x|flag|y=2", "flag", "on", "x|flag=on|y=2"},
      {"value to an empty value", "x|k=|y=2", "k", "v", "x|k=v|y=2"},
  };
  for (const Case& c : cases) {
    String text = Attributes(c.text);
    text.SetAttribute(String(c.key), String(c.value));
    EXPECT_EQ(Shown(text), c.expected) << c.name;
  }

  // The key and the value may be views of the text being changed.
  String text = Attributes("Name|a=xyz|b=1");
  // The key is "a" and the value "Name". The new value is one unit longer than xyz, so the tail
  // has to shift while both views point into the same text.
  text.SetAttribute(text.Substring(5, 1), text.Substring(0, 4));
  EXPECT_EQ(Shown(text), "Name|a=Name|b=1");
  // Adding an entry from views of a text on the heap that the edit moves.
  const std::string long40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  String grown(long40);
  grown.SetAttribute(grown.Substring(0, 3), grown.Substring(0, 40));
  EXPECT_EQ(Shown(grown), long40 + "|abc=" + long40);

  Text view(u"label");
  // An exception would also fail the test, so the call must leave the view alone without throwing.
  view.SetAttribute(String("k"), String("v"));
  EXPECT_EQ(view.CreateUtf8String(), "label") << "a text that is not writable is unchanged";
}

}  // namespace
}  // namespace VeldspireCore
