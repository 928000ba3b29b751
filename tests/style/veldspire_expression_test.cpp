// Evaluation of compiled expressions.
#include "style/veldspire_expression.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "support/veldspire_test_expressions.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
using T = ExpressionOpType;

namespace {

// The three expected results are given separately because none follows from another: the text
// "Main" has the number 0 and is still true, while the number NaN can be true or false depending
// on the value's type.
struct EvalCase {
  const char* name;
  RpnExpression expression;
  double number;  // NaN: expect NaN
  const char* text;
  bool truth;
};

// Runs one row through both entry points of the same evaluator. Evaluate and EvaluateLogical must
// agree on the truth value, and running the same expression a second time must not be disturbed by
// the first run.
void ExpectResult(ExpressionEvaluator& evaluator, const EvalCase& c) {
  double number = 0;
  String text;
  // Starts as the opposite of the expected value, so an Evaluate that leaves this output unwritten
  // fails the check.
  bool truth = !c.truth;
  evaluator.Evaluate(c.expression, &number, &text, &truth);
  // NaN is unequal even to itself, so EXPECT_EQ could not pass for such a row. Other numbers are
  // compared exactly, without a tolerance: rounding 1.25 to one place must give the same double as
  // the literal 1.3.
  if (std::isnan(c.number))
    EXPECT_TRUE(std::isnan(number)) << c.name << ": " << number;
  else
    EXPECT_EQ(number, c.number) << c.name;
  EXPECT_EQ(text.CreateUtf8String(), c.text) << c.name;
  EXPECT_EQ(truth, c.truth) << c.name;
  EXPECT_EQ(evaluator.EvaluateLogical(c.expression), c.truth) << c.name;
}

// Serves both as an operand and as the expected number of an undefined result. The two are not the
// same to the evaluator: LogicalNot gives 0 for a NaN number but 1 for a missing variable.
const double NaN = std::nan("");

// Operands are pushed in written order and an operator takes them from the top, so 6, 4, Subtract
// is 6 - 4 = 2. Sets and ranges put their count last: in 2, 1, 2, 3, 3, InSet the final 3 says
// that three members lie below it, with the tested 2 under those. InRanges counts pairs, so 5, 1,
// 3, 4, 6, 2 tests 5 against 1..3 and 4..6. Halves round upwards, which takes 2.5 to 3 but -2.5 to
// -2.
TEST(ExpressionEvaluatorTest, Operations) {
  // A jump distance counts from the operation after the jump. In the first or chain JumpIfTrue 3
  // stands at index 1 and lands at index 5, the end, keeping "Main" as the result. When JumpIfTrue
  // or JumpIfFalse does not jump it drops its value, or two values would be left over.
  // JumpUnlessNonEmptyString keeps it, since ConcatText still needs "x" to make "xy". Among the
  // integer rows, 3e9 acts as 2147483647 in BitNot, whose complement is -2147483648.
  const EvalCase cases[] = {
      {"subtract", Rpn({OpNumber(6), OpNumber(4), Op(T::Subtract)}), 2, "2", true},
      {"zero alone", Rpn({OpNumber(0)}), 0, "0", false},
      {"negate", Rpn({OpNumber(2.5), Op(T::Negate)}), -2.5, "-2.5", true},
      {"multiply", Rpn({OpNumber(6), OpNumber(7), Op(T::Multiply)}), 42, "42", true},
      {"divide", Rpn({OpNumber(1), OpNumber(4), Op(T::Divide)}), 0.25, "0.25", true},
      {"add strings adds numbers", Rpn({OpString("2"), OpString("3"), Op(T::Add)}), 5, "5", true},
      {"remainder takes the dividend's sign", Rpn({OpNumber(-7), OpNumber(2), Op(T::Modulo)}), -1, "-1", true},
      {"remainder of the smallest integer by -1", Rpn({OpNumber(-2147483648.0), OpNumber(-1), Op(T::Modulo)}), 0, "0",
       false},
      {"round 1.25 to 1 place", Rpn({OpNumber(1.25), OpNumber(1), Op(T::Round)}), 1.3, "1.3", true},
      {"round 2.5", Rpn({OpNumber(2.5), OpNumber(0), Op(T::Round)}), 3, "3", true},
      {"round -2.5 half up", Rpn({OpNumber(-2.5), OpNumber(0), Op(T::Round)}), -2, "-2", true},
      {"round pi to 2 places", Rpn({OpNumber(3.14159), OpNumber(2), Op(T::Round)}), 3.14, "3.14", true},
      {"shift left past 32 bits", Rpn({OpNumber(1), OpNumber(40), Op(T::ShiftLeft)}), 1099511627776.0, "1099511627776",
       true},
      {"shift left by an out-of-range count", Rpn({OpNumber(1), OpNumber(3e9), Op(T::ShiftLeft)}), 0, "0", false},
      {"shift left a negative value", Rpn({OpNumber(-1), OpNumber(4), Op(T::ShiftLeft)}), -16, "-16", true},
      {"arithmetic shift right", Rpn({OpNumber(-16), OpNumber(2), Op(T::ShiftRight)}), -4, "-4", true},
      {"shift right count is taken modulo 32", Rpn({OpNumber(8), OpNumber(33), Op(T::ShiftRight)}), 4, "4", true},
      {"bit not", Rpn({OpNumber(5), Op(T::BitNot)}), -6, "-6", true},
      {"bit not of a large number", Rpn({OpNumber(3e9), Op(T::BitNot)}), -2147483648.0, "-2147483648", true},
      {"bit and", Rpn({OpNumber(12), OpNumber(10), Op(T::BitAnd)}), 8, "8", true},
      {"bit xor", Rpn({OpNumber(12), OpNumber(10), Op(T::BitXor)}), 6, "6", true},
      {"bit or", Rpn({OpNumber(12), OpNumber(10), Op(T::BitOr)}), 14, "14", true},
      {"logical not of undefined", Rpn({OpVariable("missing"), Op(T::LogicalNot)}), 1, "1", true},
      {"logical not of NaN", Rpn({OpNumber(NaN), Op(T::LogicalNot)}), 0, "0", false},
      {"logical not of a text", Rpn({OpString("x"), Op(T::LogicalNot)}), 0, "0", false},
      {"texts in code-unit order", Rpn({OpString("abc"), OpString("abd"), Op(T::Less)}), 1, "1", true},
      {"text and number compare as numbers", Rpn({OpString("10"), OpNumber(9), Op(T::Greater)}), 1, "1", true},
      {"two texts compare as texts", Rpn({OpString("10"), OpString("9"), Op(T::Greater)}), 0, "0", false},
      {"prefix orders first", Rpn({OpString("ab"), OpString("abc"), Op(T::LessOrEqual)}), 1, "1", true},
      {"greater or equal texts", Rpn({OpString("b"), OpString("b"), Op(T::GreaterOrEqual)}), 1, "1", true},
      {"equal texts are less or equal", Rpn({OpString("b"), OpString("b"), Op(T::LessOrEqual)}), 1, "1", true},
      {"equal texts are not less", Rpn({OpString("b"), OpString("b"), Op(T::Less)}), 0, "0", false},
      {"equal texts are not greater", Rpn({OpString("b"), OpString("b"), Op(T::Greater)}), 0, "0", false},
      {"greater text is not less or equal", Rpn({OpString("c"), OpString("b"), Op(T::LessOrEqual)}), 0, "0", false},
      {"smaller text is not greater or equal", Rpn({OpString("a"), OpString("b"), Op(T::GreaterOrEqual)}), 0, "0",
       false},
      {"equal texts need equal case", Rpn({OpString("Main"), OpString("MAIN"), Op(T::Equal)}), 0, "0", false},
      {"not equal", Rpn({OpString("a"), OpString("b"), Op(T::NotEqual)}), 1, "1", true},
      {"fold case", Rpn({OpString("Main"), OpString("MAIN"), Op(T::EqualFoldCase)}), 1, "1", true},
      {"fold accents", Rpn({OpString("Caf\xC3\xA9"), OpString("cafe"), Op(T::EqualFold)}), 1, "1", true},
      {"fuzzy swap", Rpn({OpString("Mainstreet"), OpString("Mianstreet"), Op(T::EqualFuzzy)}), 1, "1", true},
      {"wildcard match", Rpn({OpString("abc"), OpString("a*c"), Op(T::MatchWildcard)}), 1, "1", true},
      {"wildcard mismatch", Rpn({OpString("abcd"), OpString("a*c"), Op(T::MatchWildcard)}), 0, "0", false},
      {"wildcard of numbers compares numbers", Rpn({OpNumber(3), OpNumber(3), Op(T::MatchWildcard)}), 1, "1", true},
      {"undefined equals nothing", Rpn({OpVariable("m"), OpVariable("m"), Op(T::Equal)}), 0, "0", false},
      {"undefined unequal to everything", Rpn({OpVariable("m"), OpNumber(1), Op(T::NotEqual)}), 1, "1", true},
      {"undefined is not less", Rpn({OpVariable("m"), OpNumber(1), Op(T::Less)}), 0, "0", false},
      {"undefined in a set", Rpn({OpVariable("m"), OpNumber(1), OpNumber(1), Op(T::InSet)}), 0, "0", false},
      {"set member", Rpn({OpNumber(2), OpNumber(1), OpNumber(2), OpNumber(3), OpNumber(3), Op(T::InSet)}), 1, "1",
       true},
      {"set non-member", Rpn({OpNumber(4), OpNumber(1), OpNumber(2), OpNumber(3), OpNumber(3), Op(T::InSet)}), 0, "0",
       false},
      {"empty set", Rpn({OpNumber(2), OpNumber(0), Op(T::InSet)}), 0, "0", false},
      {"not in empty set", Rpn({OpNumber(2), OpNumber(0), Op(T::NotInSet)}), 1, "1", true},
      {"set of texts", Rpn({OpString("b"), OpString("a"), OpString("b"), OpNumber(2), Op(T::InSet)}), 1, "1", true},
      {"text in a set of numbers", Rpn({OpString("5"), OpNumber(5), OpNumber(1), Op(T::InSet)}), 1, "1", true},
      {"text range", Rpn({OpString("m"), OpString("a"), OpString("z"), Op(T::InRange)}), 1, "1", true},
      {"text above range", Rpn({OpString("zz"), OpString("a"), OpString("z"), Op(T::InRange)}), 0, "0", false},
      {"text on the lower bound", Rpn({OpString("a"), OpString("a"), OpString("z"), Op(T::InRange)}), 1, "1", true},
      {"text on the upper bound", Rpn({OpString("z"), OpString("a"), OpString("z"), Op(T::InRange)}), 1, "1", true},
      {"not in range", Rpn({OpString("zz"), OpString("a"), OpString("z"), Op(T::NotInRange)}), 1, "1", true},
      {"range bounds are inclusive", Rpn({OpNumber(9), OpNumber(3), OpNumber(9), Op(T::InRange)}), 1, "1", true},
      {"in second of two ranges",
       Rpn({OpNumber(5), OpNumber(1), OpNumber(3), OpNumber(4), OpNumber(6), OpNumber(2), Op(T::InRanges)}), 1, "1",
       true},
      {"between two ranges",
       Rpn({OpNumber(3.5), OpNumber(1), OpNumber(3), OpNumber(4), OpNumber(6), OpNumber(2), Op(T::InRanges)}), 0, "0",
       false},
      {"not in ranges",
       Rpn({OpNumber(3.5), OpNumber(1), OpNumber(3), OpNumber(4), OpNumber(6), OpNumber(2), Op(T::NotInRanges)}), 1,
       "1", true},
      {"or chain gives the first true operand",
       Rpn({OpString("Main"), Op(T::JumpIfTrue, 3), OpVariable("b"), Op(T::JumpIfTrue, 1), OpVariable("c")}), 0, "Main",
       true},
      {"or chain of false operands gives the last", Rpn({OpNumber(0), Op(T::JumpIfTrue, 1), OpString("")}), 0, "",
       false},
      {"and chain gives the last operand", Rpn({OpNumber(1), Op(T::JumpIfFalse, 1), OpNumber(2)}), 2, "2", true},
      {"and chain stops at a false operand", Rpn({OpNumber(0), Op(T::JumpIfFalse, 1), OpNumber(2)}), 0, "0", false},
      {"non-empty text goes on",
       Rpn({OpString("x"), Op(T::JumpUnlessNonEmptyString, 2), OpString("y"), Op(T::ConcatText)}), 0, "xy", true},
      {"empty text jumps", Rpn({OpString(""), Op(T::JumpUnlessNonEmptyString, 2), OpString("y"), Op(T::ConcatText)}), 0,
       "", false},
      {"concatenate numbers", Rpn({OpNumber(1), OpNumber(2), Op(T::ConcatText)}), 12, "12", true},
      {"concatenate with undefined", Rpn({OpString("a"), OpVariable("m"), Op(T::ConcatText)}), 0, "a", true},
      {"to text", Rpn({OpNumber(3), Op(T::ToText)}), 3, "3", true},
      {"concatenate two non-empty texts", Rpn({OpString("a"), OpString("b"), Op(T::ConcatNonEmpty)}), 0, "ab", true},
      {"concatenate with an empty text", Rpn({OpString("a"), OpString(""), Op(T::ConcatNonEmpty)}), NaN, "", false},
      {"concatenate with a number", Rpn({OpString("a"), OpNumber(1), Op(T::ConcatNonEmpty)}), NaN, "", false},
      {"string number read from its text", Rpn({OpString("25")}), 25, "25", true},
      {"string number given", Rpn({OpString("25", 7)}), 7, "25", true},
      {"missing variable", Rpn({OpVariable("missing")}), NaN, "", false},
      {"unknown operations do nothing", Rpn({OpNumber(5), Op(static_cast<T>(41)), Op(static_cast<T>(1000))}), 5, "5",
       true},
  };
  // Stays without entries, so names such as "missing" and "m" come out undefined in the rows that
  // use them.
  TestDictionary dictionary;
  for (const EvalCase& c : cases) {
    // An evaluator can carry texts from one evaluation to the next, as the test of repeated texts
    // shows, so each row gets its own.
    ExpressionEvaluator evaluator(&dictionary);
    ExpectResult(evaluator, c);
  }
}

// Malformed expressions must end in a Result with the right code, not in a read below the stack or
// a step outside the operation list.
TEST(ExpressionEvaluatorTest, Failures) {
  struct FailCase {
    const char* name;
    RpnExpression expression;
    uint32_t code;
  };
  // A set needs its members plus the tested value: a count of 4 needs five values below it but
  // finds four. Three ranges need 3 * 2 + 1 = 7 values and find five. For a count of 2147483647
  // the same sum exceeds a 32-bit int, so the check must not wrap round. Modulo works on integers,
  // so a divisor of 0.5 becomes 0. A jump of -1 would land on itself and repeat without end.
  const FailCase cases[] = {
      {"no operations", Rpn({}), KErrorCorrupt},
      {"too few values", Rpn({OpNumber(1), Op(T::Add)}), KErrorCorrupt},
      {"two values left", Rpn({OpNumber(1), OpNumber(2)}), KErrorCorrupt},
      {"unary on empty stack", Rpn({Op(T::Negate)}), KErrorCorrupt},
      {"divide by zero", Rpn({OpNumber(1), OpNumber(0), Op(T::Divide)}), KErrorDivideByZero},
      {"remainder by a fraction of one", Rpn({OpNumber(7), OpNumber(0.5), Op(T::Modulo)}), KErrorDivideByZero},
      {"set count above members", Rpn({OpNumber(2), OpNumber(1), OpNumber(2), OpNumber(3), OpNumber(4), Op(T::InSet)}),
       KErrorCorrupt},
      {"negative set count", Rpn({OpNumber(2), OpNumber(-1), Op(T::InSet)}), KErrorCorrupt},
      {"set without tested value", Rpn({OpNumber(1), OpNumber(1), Op(T::InSet)}), KErrorCorrupt},
      {"ranges count above pairs",
       Rpn({OpNumber(5), OpNumber(1), OpNumber(3), OpNumber(4), OpNumber(6), OpNumber(3), Op(T::InRanges)}),
       KErrorCorrupt},
      {"huge ranges count", Rpn({OpNumber(5), OpNumber(2147483647), Op(T::InRanges)}), KErrorCorrupt},
      {"range needs three values", Rpn({OpNumber(1), OpNumber(2), Op(T::InRange)}), KErrorCorrupt},
      {"jump of zero", Rpn({OpNumber(1), Op(T::JumpIfTrue, 0), OpNumber(2)}), KErrorCorrupt},
      {"backward jump", Rpn({OpNumber(0), Op(T::JumpIfFalse, -1), OpNumber(2)}), KErrorCorrupt},
      {"jump past the end", Rpn({OpNumber(1), Op(T::JumpIfTrue, 1)}), KErrorCorrupt},
      {"jump without value", Rpn({Op(T::JumpUnlessNonEmptyString, 1), OpNumber(1)}), KErrorCorrupt},
      {"to text of nothing", Rpn({Op(T::ToText)}), KErrorCorrupt},
  };
  for (const FailCase& c : cases) {
    // No row reads a variable, so a null dictionary is enough here.
    ExpressionEvaluator evaluator(nullptr);
    // These three starting values differ from the ones checked after the throw, so a failing
    // Evaluate has to reset its outputs: 1 becomes DBL_MAX, "old" becomes empty and true becomes
    // false.
    double number = 1;
    String text("old");
    bool truth = true;
    try {
      evaluator.Evaluate(c.expression, &number, &text, &truth);
      // ADD_FAILURE records the failure without leaving the function, so the output checks and the
      // remaining rows still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Result& r) {
      // The code matters as well as the throw: a zero divisor in a well-formed expression is
      // reported apart from a corrupt one.
      EXPECT_EQ(r.Code(), c.code) << c.name;
    }
    // The outputs keep their entry values.
    EXPECT_EQ(number, DBL_MAX) << c.name;
    EXPECT_TRUE(text.IsEmpty()) << c.name;
    EXPECT_FALSE(truth) << c.name;
  }
}

// A variable can be looked up by name or, when the operation carries an index, by that index. Both
// ways must cope with a null dictionary.
TEST(ExpressionEvaluatorTest, NullDictionaryMakesEveryVariableUndefined) {
  ExpressionEvaluator evaluator(nullptr);
  double number = 0;
  // The number starts at 0, so NaN shows that it was written. The null pointers show that a caller
  // may leave out the outputs it does not need.
  evaluator.Evaluate(Rpn({OpVariable("a")}), &number, nullptr, nullptr);
  EXPECT_TRUE(std::isnan(number));
  // Index 0 is a real index and takes the index path. The undefined result counts as false.
  EXPECT_FALSE(evaluator.EvaluateLogical(Rpn({OpVariable("a", 0)})));
}

// PushParameter takes the top value off the stack and sets it aside for the next variable, so
// parameters are written before the name they belong to and do not count as operands of Add.
TEST(ExpressionEvaluatorTest, VariablesByNameAndIndexWithParameters) {
  TestDictionary dictionary;
  dictionary.Number("a", 4).Indexed(3, 7);
  ExpressionEvaluator evaluator(&dictionary);
  // name[2][';'] + a + (index 3)
  RpnExpression expression = Rpn({OpNumber(2), Op(T::PushParameter), OpString(";"), Op(T::PushParameter),
                                  OpVariable("name"), OpVariable("a"), Op(T::Add), OpVariable("@size", 3), Op(T::Add)});
  double number = 0;
  // The missing "name" does not stop the evaluation. It counts as NaN, adding 4 and 7 leaves NaN,
  // and the two later variables are still looked up.
  evaluator.Evaluate(expression, &number, nullptr, nullptr);
  EXPECT_TRUE(std::isnan(number));  // "name" is missing
  // ASSERT rather than EXPECT, because the lines below index into lookups and would read past its
  // end if there were fewer than three.
  ASSERT_EQ(dictionary.lookups.size(), 3u);
  EXPECT_EQ(dictionary.lookups[0].name, "name");
  ASSERT_EQ(dictionary.lookups[0].parameters.size(), 2u);
  // Parameters arrive in the order they were pushed and keep their kind: the first as a number,
  // the second as text.
  EXPECT_EQ(dictionary.lookups[0].parameters[0].number, 2);
  EXPECT_EQ(dictionary.lookups[0].parameters[1].text.CreateUtf8String(), ";");
  EXPECT_EQ(dictionary.lookups[1].name, "a");
  // An empty list shows that "name" used up the parameters. Otherwise 2 and ";" would be passed on
  // to "a" too.
  EXPECT_TRUE(dictionary.lookups[1].parameters.empty());
  // The operation holds both the name "@size" and the index 3, and the lookup goes by the index.
  EXPECT_EQ(dictionary.lookups[2].index, 3);

  // The expression refers to variables and keeps no values from the first run, so the same object
  // picks up the new entry: 1 + 4 + 7 = 12.
  dictionary.Number("name", 1);
  evaluator.Evaluate(expression, &number, nullptr, nullptr);
  EXPECT_EQ(number, 12);
}

TEST(ExpressionEvaluatorTest, DictionaryErrorsPassOut) {
  TestDictionary dictionary;
  // Makes the lookup of "@nonsense" fail with an error instead of giving undefined.
  dictionary.RejectUnknownReservedNames();
  ExpressionEvaluator evaluator(&dictionary);
  try {
    // An undefined operand would simply make this comparison false and return normally, so a
    // thrown Result is the one sign that the name was refused.
    evaluator.EvaluateLogical(Rpn({OpVariable("@nonsense"), OpNumber(1), Op(T::Equal)}));
    ADD_FAILURE() << "no error";
  } catch (const Result& r) {
    // The dictionary's own code must arrive unchanged, not replaced by KErrorCorrupt.
    EXPECT_EQ(r.Code(), KErrorVariableNotAllowed);
  }
}

// Unlike Evaluate, which reports an expression without operations as corrupt, EvaluateString turns
// it into an empty text.
TEST(ExpressionEvaluatorTest, EvaluateStringJoinsLabelParts) {
  const std::string longPart(40, 'x');
  struct Case {
    const char* name;
    RpnExpression expression;
    std::string text;
  };
  // The long row joins 40 + 1 + 40 = 81 characters, which makes the joined text outgrow short
  // storage. In the row that uses a joined part twice, both "abcd" results are on the stack
  // together before the last ConcatText, so making the second must not overwrite the first.
  const Case cases[] = {
      {"empty expression", Rpn({}), ""},
      {"short parts joined in place",
       Rpn({OpString("Main"), OpString(" "), Op(T::ConcatText), OpString("Street"), Op(T::ConcatText)}), "Main Street"},
      {"text and number", Rpn({OpString("A"), OpNumber(1), Op(T::ConcatText)}), "A1"},
      {"parts longer than the spare room",
       Rpn({OpString(longPart.c_str()), OpString("-"), Op(T::ConcatText), OpString(longPart.c_str()),
            Op(T::ConcatText)}),
       longPart + "-" + longPart},
      {"joined part used twice",
       Rpn({OpString("ab"), OpString("cd"), Op(T::ConcatNonEmpty), OpString("ab"), OpString("cd"),
            Op(T::ConcatNonEmpty), Op(T::ConcatText)}),
       "abcdabcd"},
      {"number", Rpn({OpNumber(2.5)}), "2.5"},
  };
  for (const Case& c : cases) {
    ExpressionEvaluator evaluator(nullptr);
    // The old content must be replaced, not appended to. For the empty expression this means that
    // the text has to be cleared.
    String text("previous");
    evaluator.EvaluateString(c.expression, text);
    EXPECT_EQ(text.CreateUtf8String(), c.text) << c.name;
    // A fixed buffer gives the same text while it fits.
    TextBuffer<128> buffer;
    // The longest row has 81 characters and fits in 128. This is also a second run on the same
    // evaluator, so text joined in the first run must not leak into it.
    evaluator.EvaluateString(c.expression, buffer);
    EXPECT_EQ(buffer.CreateUtf8String(), c.text) << c.name;
  }
}

// The memory of texts belongs to the evaluator, so the order of these calls matters: each one
// depends on what the same evaluator has already let through.
TEST(ExpressionEvaluatorTest, RepeatedTextsAreDroppedAcrossEvaluations) {
  ExpressionEvaluator evaluator(nullptr);
  String text;
  evaluator.EvaluateString(Rpn({OpString("main street"), Op(T::DropRepeatedText)}), text);
  EXPECT_EQ(text.CreateUtf8String(), "main street");
  // Differs from the first text in case alone and is still a repeat. A dropped text gives an empty
  // result, not an error.
  evaluator.EvaluateString(Rpn({OpString("Main Street"), Op(T::DropRepeatedText)}), text);
  EXPECT_EQ(text.CreateUtf8String(), "");
  evaluator.EvaluateString(Rpn({OpString("High Street"), Op(T::DropRepeatedText)}), text);
  EXPECT_EQ(text.CreateUtf8String(), "High Street");
  // Numbers are never dropped.
  evaluator.EvaluateString(Rpn({OpNumber(1), Op(T::DropRepeatedText)}), text);
  // The second 1 would come out empty if numbers were remembered like texts.
  evaluator.EvaluateString(Rpn({OpNumber(1), Op(T::DropRepeatedText)}), text);
  EXPECT_EQ(text.CreateUtf8String(), "1");
  // A new evaluator starts afresh.
  ExpressionEvaluator other(nullptr);
  // The first evaluator has already met this text, so getting it back in full shows that the
  // memory is not shared between evaluators.
  other.EvaluateString(Rpn({OpString("Main Street"), Op(T::DropRepeatedText)}), text);
  EXPECT_EQ(text.CreateUtf8String(), "Main Street");
}

TEST(ExpressionEvaluatorTest, LongExpressionsUseAHeapStack) {
  // 40 numbers added up: more pushes than the stack holds inline.
  RpnExpression expression;
  // Pushing every number before the first Add makes the stack 40 deep. Adding after each push
  // would keep it at two and miss the case.
  for (int i = 1; i <= 40; i++) expression.ops.emplace_back(static_cast<double>(i));
  // Each Add replaces two values by one, so 40 numbers need 39 of them. One fewer would leave two
  // values and one more would find too few, and both are corrupt expressions.
  for (int i = 1; i < 40; i++) expression.ops.emplace_back(T::Add);
  ExpressionEvaluator evaluator(nullptr);
  double number = 0;
  evaluator.Evaluate(expression, &number, nullptr, nullptr);
  // 40 * 41 / 2 = 820. A value lost or changed while the stack grows would alter the sum.
  EXPECT_EQ(number, 820);
}

}  // namespace
