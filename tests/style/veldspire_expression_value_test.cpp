/*
 * Checks how an expression value gets its number from text and how it then behaves as truth, text
 * and operand of a comparison. ValueOfLiteral is tested first, with and without a caller's number
 * parser, because later tests build string values whose number is read from their text. A value is
 * undefined, a number or a string, and that type decides its truth and how it compares. String
 * values either view text held elsewhere or share ownership of it. The dictionary test at the end
 * returns views, so its entries must outlive the values found.
 */
#include "style/veldspire_expression_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "base/veldspire_result.h"
#include "style/veldspire_variable_dictionary.h"

using namespace VeldspireCore;

namespace {

// Reads "<digits>px" as ten times the digits, and nothing else.
double PixelsOnlyParser(const MString& text, size_t& used) {
  std::string s = text.CreateUtf8String();
  size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') digits++;
  // The rest after the digits must be exactly "px". The test for zero digits also keeps std::stod
  // from being given an empty string, for which it throws.
  if (digits == 0 || s.compare(digits, std::string::npos, "px") != 0) {
    // A used length of 0 tells the caller that the text was refused, which the returned 0 alone
    // could not.
    used = 0;
    return 0;
  }
  used = text.Length();
  // The factor makes the parser's work visible: "12px" gives 120, while a reading that just
  // skipped the unit would give 12.
  return std::stod(s.substr(0, digits)) * 10;
}

struct LiteralCase {
  const char* text;
  bool featureTypeNames;
  std::optional<double> strict;  // nullopt: fails with KErrorCorrupt
  double lenient;                // the value with noThrow
};

TEST(ExpressionValueTest, ValueOfLiteral) {
  // Text that starts like a number but goes wrong, such as "12,34", fails in strict mode, while
  // "abc" is plainly 0. Decimals may exceed 32 bits, as 4294967297 does, but hex digits form a
  // signed 32-bit value, so 0xFFFFFFFF is -1.
  const LiteralCase cases[] = {
      {"", false, 0, 0},
      {"123", false, 123, 123},
      {"-7", false, -7, -7},
      {"-", false, 0, 0},
      {"007", false, 7, 7},
      {"4294967297", false, 4294967297.0, 4294967297.0},
      {"1,234,567", false, 1234567, 1234567},
      {"1 234", false, 1234, 1234},
      {"-1,000", false, -1000, -1000},
      {"1,234 ", false, std::nullopt, 0},
      {"12,34", false, std::nullopt, 0},
      {"1,234.5", false, std::nullopt, 0},
      {"1.5e3", false, 1500, 1500},
      {".25", false, 0.25, 0.25},
      {"0x1A", false, 26, 26},
      {"0X1a", false, 26, 26},
      {"0xFFFFFFFF", false, -1, -1},
      {"0x", false, std::nullopt, 0},
      {"0x1G", false, std::nullopt, 0},
      {"#ff", false, 255, 255},
      {"#", false, 0, 0},
      {"#FFFFFFFF", false, -1, -1},
      {"#FF8000", false, 0xFF8000, 0xFF8000},
      {"#12345G", false, std::nullopt, 0},
      {"12px", false, std::nullopt, 0},
      {"true", false, 1, 1},
      {"false", true, 0, 0},
      {"True", false, 0, 0},
      {"abc", false, 0, 0},
      {" 5", false, 0, 0},
      {"railway", true, 24, 24},
      {"trunk road", true, 2, 2},
      {"zoo", true, 27119, 27119},
      {"Main Street", true, std::nullopt, 32767},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.text);
    String text{std::string(c.text)};
    EXPECT_EQ(ExpressionValue::ValueOfLiteral(text, true, c.featureTypeNames, {}), c.lenient);
    // Tests whether a value is present, not whether it is non-zero: "abc" holds 0 and is checked
    // here, and nullopt leads to the exception branch.
    if (c.strict) {
      EXPECT_EQ(ExpressionValue::ValueOfLiteral(text, false, c.featureTypeNames, {}), *c.strict);
    } else {
      try {
        ExpressionValue::ValueOfLiteral(text, false, c.featureTypeNames, {});
        ADD_FAILURE() << "no error";
      } catch (const Result& r) {
        EXPECT_EQ(r.Code(), KErrorCorrupt);
      }
    }
  }
}

TEST(ExpressionValueTest, ValueOfLiteralAsksTheNumberParserLast) {
  String withUnit{std::string("12px")};
  // Strict mode without a parser rejects "12px", so the 120 must come from PixelsOnlyParser.
  EXPECT_EQ(ExpressionValue::ValueOfLiteral(withUnit, false, false, PixelsOnlyParser), 120);
  // Grouped digits are cleaned before the parser sees them.
  String grouped{std::string("1 234px")};
  // The parser stops counting digits at a space and would refuse "1 234px" as written. It has to
  // receive "1234px" to return 12340.
  EXPECT_EQ(ExpressionValue::ValueOfLiteral(grouped, false, false, PixelsOnlyParser), 12340);
  // A plain number never reaches the parser.
  String plain{std::string("12")};
  EXPECT_EQ(ExpressionValue::ValueOfLiteral(plain, false, false, PixelsOnlyParser), 12);
}

TEST(ExpressionValueTest, StringValuesViewOrOwnTheirText) {
  String source{std::string("12px")};
  // Text is a bare view, so source must stay alive and unchanged while the value is used.
  ExpressionValue view(Text(source.Data(), source.Length()), KExpressionNumberNotGiven);
  EXPECT_EQ(view.type, ExpressionValueType::String);
  EXPECT_EQ(view.number, 0);  // not a number without a parser
  EXPECT_EQ(view.text.Data(), source.Data());
  EXPECT_FALSE(view.owner);

  ExpressionValue owned(String(std::string("25000")), KExpressionNumberNotGiven);
  EXPECT_EQ(owned.number, 25000);
  ASSERT_TRUE(owned.owner);
  // The view must point into the shared string itself. If it pointed to the string passed in, it
  // would dangle once that temporary is gone.
  EXPECT_EQ(owned.text.Data(), owned.owner->Data());

  // A given number wins over the text, which would read as 7.
  ExpressionValue given(String(std::string("7")), 3);
  EXPECT_EQ(given.number, 3);

  // An empty string has no characters to keep alive, so it needs no owner, yet it stays a string
  // and does not become undefined.
  ExpressionValue empty(String(), KExpressionNumberNotGiven);
  EXPECT_EQ(empty.type, ExpressionValueType::String);
  EXPECT_FALSE(empty.owner);
  EXPECT_EQ(empty.text.Length(), 0u);

  // Copies share the owned text; moving empties the source's owner.
  ExpressionValue copy = owned;
  EXPECT_EQ(copy.owner, owned.owner);
  EXPECT_EQ(copy.text.Data(), owned.text.Data());
  ExpressionValue moved;
  moved = std::move(copy);
  EXPECT_FALSE(copy.owner);
  // The two holders are owned and moved. A count of 3 would mean that the move had copied the
  // reference.
  EXPECT_EQ(moved.owner.use_count(), 2);

  ExpressionValue undefined;
  EXPECT_EQ(undefined.type, ExpressionValueType::Undefined);
  EXPECT_TRUE(std::isnan(undefined.number));
}

TEST(ExpressionValueTest, TruthValues) {
  const double nan = std::nan("");
  EXPECT_FALSE(ExpressionValue().IsTrue());
  EXPECT_FALSE(ExpressionValue(0.0).IsTrue());
  EXPECT_TRUE(ExpressionValue(-2.0).IsTrue());
  // NaN is true as a number, though an undefined value, whose number is also NaN, is false. The
  // type is what tells them apart.
  EXPECT_TRUE(ExpressionValue(nan).IsTrue());
  EXPECT_FALSE(ExpressionValue(String(), 0).IsTrue());
  // A string's truth depends on its having characters, so "0" is true even with the number 0.
  EXPECT_TRUE(ExpressionValue(String(std::string("0")), 0).IsTrue());
}

TEST(ExpressionValueTest, ToString) {
  struct Case {
    ExpressionValue value;
    const char* text;
    double number;
  };
  // The number is carried along beside the text, as 5 is for "abc". NaN and undefined are the
  // exceptions: both get the number 0.
  const Case cases[] = {
      {ExpressionValue(3.0), "3", 3},
      {ExpressionValue(0.1), "0.1", 0.1},
      {ExpressionValue(-0.5), "-0.5", -0.5},
      {ExpressionValue(1e20), "1e+20", 1e20},
      {ExpressionValue(std::nan("")), "nan", 0},
      {ExpressionValue(), "", 0},
      {ExpressionValue(String(std::string("abc")), 5), "abc", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpressionValue s = c.value.ToString();
    EXPECT_EQ(s.type, ExpressionValueType::String);
    EXPECT_EQ(s.text.CreateUtf8String(), c.text);
    EXPECT_EQ(s.number, c.number);
  }
}

TEST(ExpressionValueTest, OrderingAndEquality) {
  auto str = [](const char* text) { return ExpressionValue(String(std::string(text)), KExpressionNumberNotGiven); };
  const double nan = std::nan("");
  struct Case {
    const char* name;
    ExpressionValue a, b;
    bool greaterOrEqual;
  };
  // Two strings compare as texts, but one number makes both sides numbers: 2 >= "10" is false,
  // though as texts "2" would come after "10". NaN and undefined make >= false, so a false result
  // does not imply less.
  const Case cases[] = {
      {"abc >= ab", str("abc"), str("ab"), true},
      {"ab >= abc", str("ab"), str("abc"), false},
      {"B >= a (code units)", str("B"), str("a"), false},
      {"equal texts", str("x"), str("x"), true},
      {"2 >= '10' (numbers)", ExpressionValue(2.0), str("10"), false},
      {"'10' >= 9", str("10"), ExpressionValue(9.0), true},
      {"NaN >= 1", ExpressionValue(nan), ExpressionValue(1.0), false},
      {"undefined >= undefined", ExpressionValue(), ExpressionValue(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a >= c.b, c.greaterOrEqual) << c.name;

  EXPECT_TRUE(str("Main").Compare(str("MAIN"), StringMatchMethod::FoldCase));
  EXPECT_FALSE(str("Main").Compare(str("MAIN"), StringMatchMethod::Exact));
  EXPECT_TRUE(str("5").Compare(ExpressionValue(5.0), StringMatchMethod::Exact));
  EXPECT_FALSE(ExpressionValue().Compare(ExpressionValue(), StringMatchMethod::Exact));
}

TEST(VariableDictionaryTest, FindsTextsByNameOnly) {
  VariableDictionary dictionary;
  dictionary.entries[String(std::string("scale"))] = String(std::string("25000"));
  dictionary.entries[String(std::string("night"))] = String(std::string("yes"));

  ExpressionValue value;
  ASSERT_TRUE(dictionary.Find(String(std::string("scale")), value, nullptr, 0));
  EXPECT_EQ(value.type, ExpressionValueType::String);
  EXPECT_EQ(value.text.CreateUtf8String(), "25000");
  EXPECT_EQ(value.number, 25000);
  EXPECT_FALSE(value.owner);  // views the stored text

  // Reuses the value from the first lookup, so the number 0 also shows that the earlier 25000 was
  // replaced.
  ASSERT_TRUE(dictionary.Find(String(std::string("night")), value, nullptr, 0));
  EXPECT_EQ(value.number, 0);

  ExpressionValue missing;
  // One character short and one too many: a comparison that stopped at the shorter length would
  // wrongly match "scale".
  EXPECT_FALSE(dictionary.Find(String(std::string("scal")), missing, nullptr, 0));
  EXPECT_FALSE(dictionary.Find(String(std::string("scales")), missing, nullptr, 0));
  EXPECT_EQ(missing.type, ExpressionValueType::Undefined);
  // Looks up by index. It fails although the dictionary has entries, and leaves the value
  // undefined.
  EXPECT_FALSE(dictionary.Find(0, missing, nullptr, 0));
  EXPECT_EQ(missing.type, ExpressionValueType::Undefined);
}

}  // namespace
