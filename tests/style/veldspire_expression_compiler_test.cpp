// Compiling expression text, and evaluating it directly.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "style/veldspire_expression.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_expressions.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
using T = ExpressionOpType;

namespace {

// Checks that one expression text gives matching results by two routes: evaluated at once from the
// text, or compiled into a list of operations and then evaluated. Tables pair texts with expected
// numbers, strings and operation lists, and loops run every row through a new evaluator. Further
// tests cover syntax errors, division by zero, variable lookups with parameters, unit suffixes,
// bracketed expressions, deep nesting and pseudo-random text. Failures are compared as codes
// through ErrorOf. The evaluator is given the address of a dictionary, so each test declares the
// dictionary first and keeps it alive longer.
constexpr double KNoFeatureType = 32767;

// Reads "<digits>px" as ten times the digits.
double PixelParser(const MString& text, size_t& used) {
  // The parser sees only the number token: for "12px + 1" it must be handed "12px" alone, because
  // the comparison below demands that nothing follows "px".
  std::string s = text.CreateUtf8String();
  size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') digits++;
  // A used count of 0 reports that the text was not taken. It is set before the early return, so
  // the caller never reads a stale count.
  used = 0;
  if (digits == 0 || s.compare(digits, std::string::npos, "px") != 0) return 0;
  used = text.Length();
  // stod gets digits only and at least one of them, so it cannot fail for want of a number; "12px"
  // gives 12 * 10 = 120.
  return std::stod(s.substr(0, digits)) * 10;
}

// The expected values below depend on these entries. The zeros in a and flag drive the false
// branches, and @feature_type holds 24 because the literal 'railway' also has the number 24, which
// makes "@feature_type eq 'railway'" true.
TestDictionary MakeDictionary() {
  TestDictionary d;
  d.Number("a", 0).Number("b", 2).Number("c", 5).Number("x", 2).Number("y", 1).Number("flag", 0);
  d.Number("pi", 3.14159).Text("name", "Main Street").Number("@feature_type", 24).Number("@type", 1);
  return d;
}

// One row serves both routes. An empty compiled field means the compiled number must equal direct.
// A null textValue means direct evaluation must leave the text empty and the compiled text is not
// checked, while "" requires both texts to be empty.
struct ValueCase {
  const char* text;
  double direct;                   // the number of direct evaluation
  std::optional<double> compiled;  // where the compiled form differs
  const char* textValue;           // the text of a string result, else null
};

// Each row is evaluated directly, then compiled and evaluated again. Numbers are compared exactly,
// without a tolerance, so "pi round 2" must yield the same double as the literal 3.14.
TEST(ExpressionCompilerTest, CompiledAndDirectValues) {
  // Many rows pin precedence and grouping. "2 << 3 + 1" is 2 << 4 = 32, "1 = 1 & 2" is (1 = 1) & 2
  // = 0, and "1 | 2 ^ 3" runs left to right as 3 ^ 3 = 0. For and/or the direct form yields 0 or
  // 1, but the compiled form leaves the last operand tested: in "a and b or c", a is 0, so c is
  // pushed and 5 remains.
  const ValueCase cases[] = {
      {"2 + 3 * 4", 14, {}, nullptr},
      {"(2 + 3) * 4", 20, {}, nullptr},
      {"10 - 4 - 3", 3, {}, nullptr},
      {"2 * 3 % 4", 2, {}, nullptr},
      {"2 << 3 + 1", 32, {}, nullptr},
      {"1 << 2 < 5", 1, {}, nullptr},
      {"-16 >> 2", -4, {}, nullptr},
      {"-8 >> 33", -1, -4, nullptr},  // direct shifts the widened value, compiled counts modulo 32
      {"1 < 2 < 3", 1, {}, nullptr},
      {"3 > 2 > 1", 0, {}, nullptr},
      {"2 + 3 == 5", 1, {}, nullptr},
      {"1 = 1 & 2", 0, {}, nullptr},
      {"1 | 2 ^ 3", 0, {}, nullptr},
      {"12 bitand 10 bitor 1 xor 3", 10, {}, nullptr},
      {"a = 1 or b = 2 and c", 1, 5, nullptr},
      {"a and b or c", 1, 5, nullptr},
      {"1 and 2 and 3", 1, 3, nullptr},
      {"0 || ''", 0, {}, ""},
      {"b && 0", 0, {}, nullptr},
      {"x in {1, 2, 3}", 1, {}, nullptr},
      {"x notin {1, 2, 3}", 0, {}, nullptr},
      {"x in {1, 2, 3,}", 1, {}, nullptr},
      {"x in [1, 5]", 1, {}, nullptr},
      {"x in [3, 5]", 0, {}, nullptr},
      {"x notin [3, 5]", 1, {}, nullptr},
      {"x in [1,5] and y", 1, {}, nullptr},
      {"x in {} = 0", 1, {}, nullptr},
      {"x in {}", 0, {}, nullptr},
      {"x notin {}", 1, {}, nullptr},
      {"name in ['A', 'N']", 1, {}, nullptr},
      {"'abc' < 'abd'", 1, {}, nullptr},
      {"'10' > 9", 1, {}, nullptr},
      {"'10' > '9'", 0, {}, nullptr},
      {"'B' >= 'a'", 0, {}, nullptr},
      {"'abc' ge 'ab'", 1, {}, nullptr},
      {"'ab' <= 'ab'", 1, {}, nullptr},
      {"'ab' le 'ab'", 1, {}, nullptr},
      {"'ab' >= 'ab'", 1, {}, nullptr},
      {"'ab' < 'ab'", 0, {}, nullptr},
      {"'ab' > 'ab'", 0, {}, nullptr},
      {"name <= 'Main Street'", 1, {}, nullptr},
      {"name >= 'Main Street'", 1, {}, nullptr},
      {"name in ['Main Street', 'Main Street']", 1, {}, nullptr},
      {"'Main' eqc 'MAIN'", 1, {}, nullptr},
      {"'Main' eq 'MAIN'", 0, {}, nullptr},
      {"'Caf\xC3\xA9' eqa 'cafe'", 1, {}, nullptr},
      {"'Mainstreet' eqf 'Mianstreet'", 1, {}, nullptr},
      {"name eqw 'Main*'", 1, {}, nullptr},
      {"@feature_type eq 'railway'", 1, {}, nullptr},
      {"@type neq 1", 0, {}, nullptr},
      {"~ 5", -6, {}, nullptr},
      {"~(5)", -6, {}, nullptr},
      {"~ 3e9", 2147483647, -2147483648.0, nullptr},  // direct and compiled convert differently
      {"!flag", 1, {}, nullptr},
      {"!!2", 1, {}, nullptr},
      {"-x", -2, {}, nullptr},
      {"- x", -2, {}, nullptr},
      {"--x", 2, {}, nullptr},
      {"+x", 2, {}, nullptr},
      {"pi round 2", 3.14, {}, nullptr},
      {"7 / 2", 3.5, {}, nullptr},
      {"7 % 3", 1, {}, nullptr},
      {"#FF + 1", 256, {}, nullptr},
      {"0x1F", 31, {}, nullptr},
      {"1.5e3", 1500, {}, nullptr},
      {".5 * 4", 2, {}, nullptr},
      {"1 .. 2", 12, {}, "12"},
      {"'a' .. ''", KNoFeatureType, {}, "a"},
      {"name .. '!'", 0, {}, "Main Street!"},
      {"'It\\'s'", KNoFeatureType, {}, "It's"},
      {"\"a\\\\b\"", KNoFeatureType, {}, "a\\b"},
      {"'a\\nb'", KNoFeatureType, {}, "a\\nb"},
      {"'x\\'1' < 'y\\'2'", 1, {}, nullptr},
      {"'railway'", 24, {}, "railway"},
      {"'12'", 12, {}, "12"},
      {"+'abc'", 1091, {}, "abc"},
  };
  TestDictionary dictionary = MakeDictionary();
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    String text(c.text);
    ExpressionEvaluator evaluator(&dictionary);

    double direct = 0;
    String directText;
    bool directTruth = false;
    evaluator.Evaluate(text, &direct, &directText, &directTruth);
    EXPECT_EQ(direct, c.direct);
    EXPECT_EQ(directText.CreateUtf8String(), c.textValue ? c.textValue : "");
    // The logical entry point takes the text by itself, so it is held to the truth that Evaluate
    // reported for the same text.
    EXPECT_EQ(evaluator.EvaluateLogical(text), directTruth);

    RpnExpression expression;
    evaluator.Compile(text, expression);
    double compiled = 0;
    String compiledText;
    bool compiledTruth = false;
    evaluator.Evaluate(expression, &compiled, &compiledText, &compiledTruth);
    // Rows such as "1 and 2 and 3" set compiled to 3 while direct is 1. Only the number may differ
    // this way; the truth check below has no exception.
    EXPECT_EQ(compiled, c.compiled.value_or(c.direct));
    if (c.textValue) {
      EXPECT_EQ(compiledText.CreateUtf8String(), c.textValue);
    }
    // Both forms agree on the truth.
    EXPECT_EQ(compiledTruth, directTruth);
  }
}

// The meaning of value depends on the type. A jump holds how many following operations to skip, a
// pushed string holds its feature type number or KNoFeatureType, a variable holds -1 in these
// tables, and plain operators hold 0.
struct ExpectedOp {
  T type;
  double value;
  const char* text;  // null: no text
};

// Operands come before their operator. In "a or b or c" the first jump skips 3 operations (b, the
// second jump and c) and so lands past the end with a's value still in place. In "a and b or c"
// the jump after a skips only b and lands on JumpIfTrue, which tests a's value again.
TEST(ExpressionCompilerTest, Operations) {
  struct Case {
    const char* text;
    std::vector<ExpectedOp> ops;
  };
  // A set pushes its members and then their count, so "x in {}" still pushes 0, while a range
  // always has two bounds and needs no count. Parameters are pushed ahead of the variable that
  // takes them. Brackets and a unary plus leave no operation, and "1 / 0" is kept as a division
  // instead of being worked out.
  const Case cases[] = {
      {"2 + 3 * 4",
       {{T::PushNumber, 2, nullptr},
        {T::PushNumber, 3, nullptr},
        {T::PushNumber, 4, nullptr},
        {T::Multiply, 0, nullptr},
        {T::Add, 0, nullptr}}},
      {"(1)", {{T::PushNumber, 1, nullptr}}},
      {"a and b or c",
       {{T::PushVariable, -1, "a"},
        {T::JumpIfFalse, 1, nullptr},
        {T::PushVariable, -1, "b"},
        {T::JumpIfTrue, 1, nullptr},
        {T::PushVariable, -1, "c"}}},
      {"a or b or c",
       {{T::PushVariable, -1, "a"},
        {T::JumpIfTrue, 3, nullptr},
        {T::PushVariable, -1, "b"},
        {T::JumpIfTrue, 1, nullptr},
        {T::PushVariable, -1, "c"}}},
      {"a = 1 or b = 2 and c",
       {{T::PushVariable, -1, "a"},
        {T::PushNumber, 1, nullptr},
        {T::Equal, 0, nullptr},
        {T::JumpIfTrue, 5, nullptr},
        {T::PushVariable, -1, "b"},
        {T::PushNumber, 2, nullptr},
        {T::Equal, 0, nullptr},
        {T::JumpIfFalse, 1, nullptr},
        {T::PushVariable, -1, "c"}}},
      {"x in [1, 5]",
       {{T::PushVariable, -1, "x"},
        {T::PushNumber, 1, nullptr},
        {T::PushNumber, 5, nullptr},
        {T::InRange, 0, nullptr}}},
      {"x notin [1, 5]",
       {{T::PushVariable, -1, "x"},
        {T::PushNumber, 1, nullptr},
        {T::PushNumber, 5, nullptr},
        {T::NotInRange, 0, nullptr}}},
      {"x notin {'a', 'b'}",
       {{T::PushVariable, -1, "x"},
        {T::PushString, KNoFeatureType, "a"},
        {T::PushString, KNoFeatureType, "b"},
        {T::PushNumber, 2, nullptr},
        {T::NotInSet, 0, nullptr}}},
      {"x in {}", {{T::PushVariable, -1, "x"}, {T::PushNumber, 0, nullptr}, {T::InSet, 0, nullptr}}},
      {"-x", {{T::PushVariable, -1, "x"}, {T::Negate, 0, nullptr}}},
      {"- x", {{T::PushVariable, -1, "x"}, {T::Negate, 0, nullptr}}},
      {"+x", {{T::PushVariable, -1, "x"}}},
      {"!flag", {{T::PushVariable, -1, "flag"}, {T::LogicalNot, 0, nullptr}}},
      {"~ 5", {{T::PushNumber, 5, nullptr}, {T::BitNot, 0, nullptr}}},
      {"name[2][';']",
       {{T::PushNumber, 2, nullptr},
        {T::PushParameter, 0, nullptr},
        {T::PushString, KNoFeatureType, ";"},
        {T::PushParameter, 0, nullptr},
        {T::PushVariable, -1, "name"}}},
      {"1 / 0", {{T::PushNumber, 1, nullptr}, {T::PushNumber, 0, nullptr}, {T::Divide, 0, nullptr}}},
      {"1 .. 2", {{T::PushNumber, 1, nullptr}, {T::PushNumber, 2, nullptr}, {T::ConcatText, 0, nullptr}}},
      {"@feature_type eq 'railway'",
       {{T::PushVariable, -1, "@feature_type"}, {T::PushString, 24, "railway"}, {T::Equal, 0, nullptr}}},
      {"'It\\'s'", {{T::PushString, KNoFeatureType, "It's"}}},
      {"name:en", {{T::PushVariable, -1, "name:en"}}},
      {"", {{T::PushVariable, -1, nullptr}}},
      {"   ", {{T::PushVariable, -1, nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compiling needs no dictionary: names are stored as text in the PushVariable operation.
    ExpressionEvaluator evaluator(nullptr);
    RpnExpression expression;
    evaluator.Compile(String(c.text), expression);
    // This must be an ASSERT, since the loop below indexes both lists by the same i and would run
    // past the end of a shorter one.
    ASSERT_EQ(expression.ops.size(), c.ops.size());
    for (size_t i = 0; i < c.ops.size(); i++) {
      const ExpressionOp& op = expression.ops[i];
      EXPECT_EQ(op.type, c.ops[i].type) << "operation " << i;
      EXPECT_EQ(op.value, c.ops[i].value) << "operation " << i;
      if (c.ops[i].text)
        EXPECT_EQ(op.StringText().CreateUtf8String(), c.ops[i].text) << "operation " << i;
      else
        EXPECT_EQ(op.string, nullptr) << "operation " << i;
    }
  }
}

// Each text must fail on both routes with the same code. Some are close to valid forms: "~ 5" and
// "~(5)" are accepted but "~5" is not, "x in {}" is valid but "x in []" is not, and "12px" fails
// because this evaluator has no unit parser. In "'abc\\'" the backslash escapes the last quote, so
// the string never closes.
TEST(ExpressionCompilerTest, SyntaxErrors) {
  const char* const cases[] = {
      "1 +",   "(1",     "(1 + 2", "x in []", "x in 5",  "x in {1 2}", "x in [1 5]", "x in [1, 5", "x in {1,", "x in",
      "name[", "name[1", "'abc",   "\"abc",   "'abc\\'", "1 2 3",      "~5",         "12px",       "1e",       "0x",
      "..",    "1 and",  "a or",   "!",       "a[1)",    "1,234",      "(1 2)",      "a.b",
  };
  TestDictionary dictionary = MakeDictionary();
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ExpressionEvaluator evaluator(&dictionary);
    RpnExpression expression;
    EXPECT_EQ(ErrorOf([&] { evaluator.Compile(String(text), expression); }), KErrorCorrupt);
    EXPECT_EQ(ErrorOf([&] { evaluator.Evaluate(String(text), nullptr, nullptr, nullptr); }), KErrorCorrupt);
  }
}

TEST(ExpressionCompilerTest, TextLeftOver) {
  // One evaluator serves every text here, so a failed call must not disturb the calls after it.
  ExpressionEvaluator evaluator(nullptr);
  // One token left after a complete expression is as much an error as several.
  for (const char* text : {"1 2 3", "1 2", "a)", "x 3", "1 )", "(1) 2", "'a' 'b'", "1 + 2 ]"}) {
    RpnExpression expression;
    EXPECT_EQ(ErrorOf([&] { evaluator.Compile(String(text), expression); }), KErrorCorrupt) << text;
    EXPECT_EQ(ErrorOf([&] { evaluator.Evaluate(String(text), nullptr, nullptr, nullptr); }), KErrorCorrupt) << text;
  }
  for (const char* text : {"(1)", "((1 + 2))", "x", "'a' + 'b'"}) {
    RpnExpression expression;
    EXPECT_EQ(ErrorOf([&] { evaluator.Compile(String(text), expression); }), KErrorNone) << text;
  }
  RpnExpression expression;
  // The truth alone ignores what follows the expression.
  EXPECT_TRUE(evaluator.EvaluateLogical(String("1 2 3")));
}

// An operator is added only after its right operand. For "1 + (2 *" the list therefore holds the
// pushes of 1 and 2 but neither the multiply nor the add. A caller that catches the error must not
// take the list for empty or complete.
TEST(ExpressionCompilerTest, FailedCompileKeepsTheOperationsSoFar) {
  ExpressionEvaluator evaluator(nullptr);
  RpnExpression expression;
  EXPECT_EQ(ErrorOf([&] { evaluator.Compile(String("1 + (2 *"), expression); }), KErrorCorrupt);
  ASSERT_EQ(expression.ops.size(), 2u);
  EXPECT_EQ(expression.ops[1].value, 2);
}

// Empty or blank text is not a syntax error. It acts as a variable without a name, whose truth is
// false and whose number is DBL_MAX, the same number an unknown name gives.
TEST(ExpressionCompilerTest, EmptyTextIsAnUndefinedVariable) {
  TestDictionary dictionary;
  ExpressionEvaluator evaluator(&dictionary);
  RpnExpression expression;
  evaluator.Compile(String(""), expression);
  EXPECT_FALSE(evaluator.EvaluateLogical(expression));
  double number = 0;
  evaluator.Evaluate(String(" "), &number, nullptr, nullptr);
  EXPECT_EQ(number, DBL_MAX);
}

// Compile must succeed on each text, as the operands are not divided until evaluation. "7 % 0.5"
// belongs here because the remainder works on whole numbers, where 0.5 becomes 0, and "b - b"
// shows a zero divisor that is known only at run time.
TEST(ExpressionCompilerTest, DivisionByZeroFailsOnlyWhenEvaluated) {
  const char* const cases[] = {"1 / 0", "7 % 0.5", "1 / (b - b)", "2 * (1 % 0) + 1"};
  TestDictionary dictionary = MakeDictionary();
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ExpressionEvaluator evaluator(&dictionary);
    RpnExpression expression;
    evaluator.Compile(String(text), expression);
    EXPECT_EQ(ErrorOf([&] { evaluator.EvaluateLogical(expression); }), KErrorDivideByZero);
    EXPECT_EQ(ErrorOf([&] { evaluator.Evaluate(String(text), nullptr, nullptr, nullptr); }), KErrorDivideByZero);
    EXPECT_EQ(ErrorOf([&] { evaluator.EvaluateLogical(String(text)); }), KErrorDivideByZero);
  }
}

// Compile consults the dictionary about names, and an error raised there keeps its own code
// instead of turning into KErrorCorrupt. @type is a known name, so the failure comes from
// @nonsense.
TEST(ExpressionCompilerTest, DictionaryErrorsPassOutOfCompile) {
  TestDictionary dictionary = MakeDictionary();
  dictionary.RejectUnknownReservedNames();
  ExpressionEvaluator evaluator(&dictionary);
  RpnExpression expression;
  EXPECT_EQ(ErrorOf([&] { evaluator.Compile(String("@type = 1 and @nonsense = 2"), expression); }),
            KErrorVariableNotAllowed);
  EXPECT_EQ(ErrorOf([&] { evaluator.EvaluateLogical(String("@nonsense")); }), KErrorVariableNotAllowed);
  RpnExpression good;
  evaluator.Compile(String("@type = 1 and name"), good);
  // Since @type is 1, the jump is not taken and the text of name decides the result.
  EXPECT_TRUE(evaluator.EvaluateLogical(good));
}

TEST(ExpressionCompilerTest, VariableParameters) {
  TestDictionary dictionary;
  ExpressionEvaluator evaluator(&dictionary);
  // Only the dictionary's record of lookups matters here, so the returned truth is ignored.
  evaluator.EvaluateLogical(String("name[2]"));
  ASSERT_EQ(dictionary.lookups.size(), 1u);
  EXPECT_EQ(dictionary.lookups[0].name, "name");
  ASSERT_EQ(dictionary.lookups[0].parameters.size(), 1u);
  EXPECT_EQ(dictionary.lookups[0].parameters[0].type, ExpressionValueType::Number);
  EXPECT_EQ(dictionary.lookups[0].parameters[0].number, 2);

  // Compiled, the parameters reach the dictionary when evaluated too.
  RpnExpression expression;
  evaluator.Compile(String("name[1 + 1]['; '][k[5]]"), expression);
  // Drops the lookup made by the direct run above, along with whatever compiling recorded, so that
  // the counts below cover the evaluation alone.
  dictionary.lookups.clear();
  evaluator.EvaluateLogical(expression);
  // Parameters gather in one list that the next variable empties. The values 2, '; ' and 5 are
  // pushed before k is reached, so k receives all three. The undefined result of k is then the
  // only parameter left for name.
  ASSERT_EQ(dictionary.lookups.size(), 2u);
  EXPECT_EQ(dictionary.lookups[0].name, "k");
  EXPECT_EQ(dictionary.lookups[0].parameters.size(), 3u);  // the list runs on until a variable takes it
  EXPECT_EQ(dictionary.lookups[1].name, "name");
  ASSERT_EQ(dictionary.lookups[1].parameters.size(), 1u);
  EXPECT_EQ(dictionary.lookups[1].parameters[0].type, ExpressionValueType::Undefined);
}

// The unit parser is an optional second constructor argument. It is applied while the text is
// read, so the compiled operation already holds 120 and "12px + 1" gives 121.
TEST(ExpressionCompilerTest, NumbersWithUnits) {
  ExpressionEvaluator plain(nullptr);
  EXPECT_EQ(ErrorOf([&] { plain.EvaluateLogical(String("12px")); }), KErrorCorrupt);
  ExpressionEvaluator withUnits(nullptr, PixelParser);
  double number = 0;
  withUnits.Evaluate(String("12px + 1"), &number, nullptr, nullptr);
  EXPECT_EQ(number, 121);
  RpnExpression expression;
  withUnits.Compile(String("12px"), expression);
  ASSERT_EQ(expression.ops.size(), 1u);
  EXPECT_EQ(expression.ops[0].value, 120);
}

TEST(ExpressionCompilerTest, DirectOutputs) {
  TestDictionary dictionary = MakeDictionary();
  ExpressionEvaluator evaluator(&dictionary);
  double number = 0;
  // The outputs start with values that differ from the expected ones, which proves that Evaluate
  // overwrites all three even when the variable is unknown.
  String text("old");
  bool truth = true;
  evaluator.Evaluate(String("missing"), &number, &text, &truth);
  EXPECT_EQ(number, DBL_MAX);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_FALSE(truth);
  // Numbers are not formatted into the text output.
  text.Set("old");
  evaluator.Evaluate(String("b + 1"), &number, &text, &truth);
  EXPECT_EQ(number, 3);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_TRUE(truth);
}

TEST(ExpressionCompilerTest, BracketedExpressions) {
  TestDictionary dictionary = MakeDictionary();
  ExpressionEvaluator evaluator(&dictionary);
  std::vector<std::string> names;
  // The callback receives variable names in the order of the text, repeats included. It only
  // appends, so names must be cleared between calls.
  auto collect = [&](const MString& name) { names.push_back(name.CreateUtf8String()); };

  double number = 0;
  size_t length = 0;
  evaluator.EvaluateBracketedExpression(String("(b + 1) rest"), &number, nullptr, nullptr, &length, collect);
  EXPECT_EQ(number, 3);
  // The length runs from the start of the text through the closing bracket. "(b + 1)" is 7
  // characters, and in the next call the two leading blanks count as well: 2 + 15 = 17. Whatever
  // follows the bracket is ignored.
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(names, std::vector<std::string>{"b"});

  names.clear();
  String label;
  evaluator.EvaluateBracketedExpression(String("  (name .. b * b)x"), nullptr, &label, nullptr, &length, collect);
  // The product is formed before the text is joined, so b * b becomes 4 and is then appended to
  // "Main Street".
  EXPECT_EQ(label.CreateUtf8String(), "Main Street4");
  EXPECT_EQ(length, 17u);
  EXPECT_EQ(names, (std::vector<std::string>{"name", "b", "b"}));

  // With a callback the expression is compiled, so division by zero gives 0.
  evaluator.EvaluateBracketedExpression(String("(1 / 0)"), &number, nullptr, nullptr, nullptr, collect);
  // number still held 3 from the first call, so the 0 was written by this one.
  EXPECT_EQ(number, 0);
  EXPECT_EQ(ErrorOf([&] {
              // An empty callback selects direct evaluation, where the same text raises the error
              // instead of giving 0.
              evaluator.EvaluateBracketedExpression(String("(1 / 0)"), &number, nullptr, nullptr, nullptr, {});
            }),
            KErrorDivideByZero);

  // The text must open with a round bracket and close it. Empty text fails here, although Compile
  // accepts it.
  for (const char* bad : {"b + 1", "", "(b + 1", "[b]"}) {
    EXPECT_EQ(
        ErrorOf([&] { evaluator.EvaluateBracketedExpression(String(bad), nullptr, nullptr, nullptr, nullptr, {}); }),
        KErrorCorrupt)
        << bad;
  }
}

// Nesting needs a limit that reports KErrorCorrupt before recursion can use up the stack. Brackets
// are tried on the direct route and prefix operators on the compiling one, so both kinds of
// nesting must be counted. These tests fix the limit only loosely: 50 levels must pass and 100000
// must fail.
TEST(ExpressionCompilerTest, DeepNestingFailsCleanly) {
  ExpressionEvaluator evaluator(nullptr);
  const std::string deepBrackets = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_EQ(ErrorOf([&] { evaluator.EvaluateLogical(String(deepBrackets)); }), KErrorCorrupt);
  const std::string deepPrefixes = std::string(100000, '!') + "1";
  RpnExpression expression;
  EXPECT_EQ(ErrorOf([&] { evaluator.Compile(String(deepPrefixes), expression); }), KErrorCorrupt);
  // Ordinary nesting is fine.
  const std::string nested = std::string(50, '(') + "1" + std::string(50, ')');
  EXPECT_TRUE(evaluator.EvaluateLogical(String(nested)));
}

// Text built from the characters that matter to the tokenizer either
// compiles and evaluates or fails with a result code that says the text is
// bad; evaluating the whole text at once gives what its compiled form
// gives.
TEST(ExpressionCompilerTest, ArbitraryTextFailsCleanly) {
  // The letters are enough to spell and, or, xor, in, notin, bitand and bitor, as well as the
  // variables a, b and x, so random texts can form real operators and lookups.
  const char alphabet[] = " ()[]{},.<>=!-+*/%&|^~#'\"\\0123456789abexinotrd@_;:";
  // A fixed seed gives the same texts in every run, so a failing one can be reproduced.
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The multiplication wraps modulo 2^32, which is well defined for unsigned values. The upper
    // half is returned because the low bits of such a generator repeat after short cycles.
    return seed >> 16;
  };
  // KErrorVariableNotAllowed is left out because this dictionary was not told to reject unknown
  // reserved names, so a random name such as @x must not raise it.
  auto expected = [](uint32_t error) {
    return error == KErrorNone || error == KErrorCorrupt || error == KErrorDivideByZero;
  };
  TestDictionary dictionary = MakeDictionary();
  int compiled = 0;
  int rejected = 0;
  for (int round = 0; round < 3000; round++) {
    std::string text;
    // Lengths run from 0 to 23, so empty text is among the cases and counts as compiled.
    size_t length = next() % 24;
    for (size_t i = 0; i < length; i++) text += alphabet[next() % (sizeof(alphabet) - 1)];
    SCOPED_TRACE(text);
    ExpressionEvaluator evaluator(&dictionary);
    RpnExpression expression;
    const uint32_t compileError = ErrorOf([&] { evaluator.Compile(String(text), expression); });
    EXPECT_TRUE(expected(compileError)) << compileError;
    bool logical = false;
    const uint32_t textError = ErrorOf([&] { evaluator.Evaluate(String(text), nullptr, nullptr, &logical); });
    EXPECT_TRUE(expected(textError)) << textError;
    if (compileError != KErrorNone) {
      rejected++;
      // The two codes need not be equal here: direct evaluation may meet a division by zero before
      // it reaches the bad syntax.
      EXPECT_NE(textError, KErrorNone);
      continue;
    }
    compiled++;
    String label;
    // Only the error code is checked for the string form; its text is not compared with anything.
    EXPECT_TRUE(expected(ErrorOf([&] { evaluator.EvaluateString(expression, label); })));
    bool compiledLogical = false;
    const uint32_t compiledError = ErrorOf([&] { compiledLogical = evaluator.EvaluateLogical(expression); });
    EXPECT_EQ(compiledError, textError);
    // When both routes fail, compiledLogical keeps its initial false, so this also requires a
    // failing Evaluate to leave logical false.
    EXPECT_EQ(compiledLogical, logical);
  }
  // The text reaches both the compiler's errors and the evaluator.
  EXPECT_GT(compiled, 100);
  EXPECT_GT(rejected, 100);
}

}  // namespace
