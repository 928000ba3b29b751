// The serialised form of compiled expressions.
#include "style/veldspire_rpn_expression.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/veldspire_stream.h"
#include "style/veldspire_expression.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_expressions.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
using T = ExpressionOpType;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Serialise(const RpnExpression& expression) {
  MemoryOutputStream stream;
  expression.Write(stream);
  return stream.Bytes();
}

RpnExpression Deserialise(const Bytes& bytes) {
  MemoryInputStream stream(bytes.data(), bytes.size());
  RpnExpression expression;
  expression.Read(stream);
  return expression;
}

void ExpectSameOp(const ExpressionOp& a, const ExpressionOp& b, const std::string& where) {
  EXPECT_EQ(a.type, b.type) << where;
  if (std::isnan(a.value))
    EXPECT_TRUE(std::isnan(b.value)) << where;
  else
    EXPECT_EQ(a.value, b.value) << where;
  EXPECT_EQ(std::signbit(a.value), std::signbit(b.value)) << where;
  EXPECT_EQ(a.StringText().CreateUtf8String(), b.StringText().CreateUtf8String()) << where;
  EXPECT_EQ(a.string == nullptr, b.string == nullptr) << where;
}

TEST(RpnExpressionTest, SerialisedBytesAndReadBack) {
  struct Case {
    const char* name;
    RpnExpression expression;
    Bytes bytes;
    // The value read back where the writer leaves it out.
    std::optional<double> valueReadBack;
  };
  const Case cases[] = {
      {"variable by name", Rpn({OpVariable("name")}), {0x01, 0x15, 0x01, 0x04, 'n', 'a', 'm', 'e'}, {}},
      {"variable by index", Rpn({OpVariable("@type", 3)}), {0x01, 0x15, 0x06, 0x05, '@', 't', 'y', 'p', 'e'}, {}},
      {"variable without name", Rpn({OpVariable("")}), {0x01, 0x11, 0x01}, {}},
      {"number 0", Rpn({OpNumber(0)}), {0x01, 0x00}, {}},
      {"number 3", Rpn({OpNumber(3)}), {0x01, 0x01, 0x06}, {}},
      {"number -1", Rpn({OpNumber(-1)}), {0x01, 0x01, 0x01}, {}},
      {"number 2.5", Rpn({OpNumber(2.5)}), {0x01, 0x02, 0x40, 0x04, 0, 0, 0, 0, 0, 0}, {}},
      {"number NaN", Rpn({OpNumber(std::nan(""))}), {0x01, 0x02, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0}, {}},
      // A negative zero keeps its sign: negating it must give +0 after
      // reading, as it does before writing.
      {"number -0 is a double", Rpn({OpNumber(-0.0)}), {0x01, 0x02, 0x80, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"string with number -0", Rpn({OpString("-", -0.0)}), {0x01, 0x0E, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x01, '-'}, {}},
      {"number 2^63 is a double",
       Rpn({OpNumber(9223372036854775808.0)}),
       {0x01, 0x02, 0x43, 0xE0, 0, 0, 0, 0, 0, 0},
       {}},
      {"string with number not given",
       Rpn({OpString("abc")}),
       {0x01, 0x0E, 0x7F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 'a', 'b', 'c'},
       {}},
      {"string with whole number", Rpn({OpString("abc", 1091)}), {0x01, 0x0D, 0x86, 0x11, 0x03, 'a', 'b', 'c'}, {}},
      {"empty string with number 0", Rpn({OpString("", 0)}), {0x01, 0x08}, {}},
      {"UTF-8 string", Rpn({OpString("\xC3\xA9", 0)}), {0x01, 0x0C, 0x02, 0xC3, 0xA9}, {}},
      {"equal writes no value", Rpn({Op(T::Equal, 7)}), {0x01, 0x80, 0x01}, 0},
      {"negate writes no value", Rpn({Op(T::Negate, 5)}), {0x01, 0x18}, 0},
      {"jump distance", Rpn({Op(T::JumpIfTrue, 2)}), {0x01, 0x99, 0x02, 0x04}, {}},
      {"jump of 0 writes no value", Rpn({Op(T::JumpIfFalse, 0)}), {0x01, 0xA0, 0x02}, {}},
      {"label jump with fraction",
       Rpn({Op(T::JumpUnlessNonEmptyString, 0.5)}),
       {0x01, 0xAA, 0x02, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0},
       {}},
      {"set test",
       Rpn({OpVariable("x"), OpNumber(1), OpNumber(2), OpNumber(2), Op(T::InSet)}),
       {0x05, 0x15, 0x01, 0x01, 'x', 0x01, 0x02, 0x01, 0x04, 0x01, 0x04, 0xB8, 0x01},
       {}},
      {"empty expression", Rpn({}), {0x00}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Serialise(c.expression), c.bytes) << c.name;
    RpnExpression back = Deserialise(c.bytes);
    ASSERT_EQ(back.ops.size(), c.expression.ops.size()) << c.name;
    for (size_t i = 0; i < back.ops.size(); i++) {
      ExpressionOp expected = c.expression.ops[i];
      if (c.valueReadBack) expected.value = *c.valueReadBack;
      ExpectSameOp(expected, back.ops[i], c.name);
    }
  }
}

TEST(RpnExpressionTest, ReadingRules) {
  // Type 2 with both value bits: only the integer is read, then the next
  // operation follows at once.
  RpnExpression both = Deserialise({0x02, 0x13, 0x06, 0x00});
  ASSERT_EQ(both.ops.size(), 2u);
  EXPECT_EQ(both.ops[0].type, T::PushVariable);
  EXPECT_EQ(both.ops[0].value, 3);
  EXPECT_EQ(both.ops[1].type, T::PushNumber);

  // A variable without a value looks its name up.
  RpnExpression named = Deserialise({0x01, 0x14, 0x01, 'a'});
  EXPECT_EQ(named.ops[0].value, -1);
  EXPECT_EQ(named.ops[0].StringText().CreateUtf8String(), "a");

  // Unknown operation codes are kept.
  RpnExpression unknown = Deserialise({0x01, 0xC8, 0x02});
  EXPECT_EQ(static_cast<uint32_t>(unknown.ops[0].type), 41u);
  EXPECT_EQ(Serialise(unknown), (Bytes{0x01, 0xC8, 0x02}));

  // Reading appends.
  RpnExpression appended = Rpn({OpNumber(1)});
  Bytes bytes = {0x01, 0x01, 0x04};
  MemoryInputStream stream(bytes.data(), bytes.size());
  appended.Read(stream);
  ASSERT_EQ(appended.ops.size(), 2u);
  EXPECT_EQ(appended.ops[1].value, 2);
}

TEST(RpnExpressionTest, LongTextsAreCut) {
  const size_t length = 70000;
  Bytes bytes = {0x01, 0x0C, 0xF0, 0xA2, 0x04};
  bytes.resize(bytes.size() + length, 'a');
  RpnExpression read = Deserialise(bytes);
  ASSERT_EQ(read.ops.size(), 1u);
  EXPECT_EQ(read.ops[0].StringText().Length(), KExpressionOpMaxTextLength);

  std::string text(length, 'b');
  ExpressionOp op(T::PushString, String(text), 0);
  EXPECT_EQ(op.StringText().Length(), KExpressionOpMaxTextLength);
  // Written with its cut length: 65,535 bytes after a three-byte count.
  Bytes written = Serialise(Rpn({op}));
  EXPECT_EQ(written.size(), 1 + 1 + 3 + KExpressionOpMaxTextLength);

  ExpressionOp cleared = op;
  cleared.SetString(String());
  EXPECT_EQ(cleared.string, nullptr);
  EXPECT_EQ(op.StringText().Length(), KExpressionOpMaxTextLength);  // copies keep the old text
}

TEST(RpnExpressionTest, CorruptInputFails) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t code;
  };
  const Case cases[] = {
      {"operation missing", {0x01}, KErrorEndOfData},
      {"integer missing", {0x01, 0x15}, KErrorEndOfData},
      {"double cut short", {0x01, 0x02, 0x40, 0x04}, KErrorEndOfData},
      {"string cut short", {0x01, 0x0C, 0x05, 'a'}, KErrorEndOfData},
      {"flags beyond 32 bits", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, KErrorCorrupt},
      // A count far beyond the data fails at the end of the data instead of
      // reserving room for it first.
      {"huge count", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}, KErrorEndOfData},
  };
  for (const Case& c : cases) {
    try {
      Deserialise(c.bytes);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Result& r) {
      EXPECT_EQ(r.Code(), c.code) << c.name;
    }
  }
}

// The results of one evaluation, an error code in place of both when it
// fails.
struct Evaluated {
  uint32_t error = KErrorNone;
  std::string text;
  bool logical = false;
};

Evaluated Evaluate(const RpnExpression& expression, TestDictionary& dictionary) {
  Evaluated result;
  ExpressionEvaluator evaluator(&dictionary);
  result.error = ErrorOf([&] {
    String text;
    evaluator.EvaluateString(expression, text);
    result.text = text.CreateUtf8String();
    result.logical = evaluator.EvaluateLogical(expression);
  });
  return result;
}

// Map data and server replies are outside input: any bytes either read
// and evaluate or fail with a result code, never worse.
TEST(RpnExpressionTest, ArbitraryBytesFailCleanly) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  TestDictionary dictionary;
  dictionary.Number("a", 1).Indexed(0, 2);
  int read = 0;
  int failed = 0;
  for (int round = 0; round < 3000; round++) {
    Bytes bytes(1 + next() % 40);
    for (uint8_t& b : bytes) b = next();
    // Mostly small operation counts and known operation codes.
    bytes[0] %= 12;
    for (size_t i = 1; i < bytes.size(); i += 3) bytes[i] &= 0x7F;
    SCOPED_TRACE(round);
    RpnExpression expression;
    const uint32_t readError = ErrorOf([&] { expression = Deserialise(bytes); });
    if (readError != KErrorNone) {
      // Bad bytes are reported as such, not as some other failure.
      EXPECT_TRUE(readError == KErrorCorrupt || readError == KErrorEndOfData) << readError;
      failed++;
      continue;
    }
    read++;
    // What was read writes out again and reads back as an expression that
    // writes the same bytes (values that an operation does not use are
    // left out) and evaluates alike.
    const Bytes written = Serialise(expression);
    RpnExpression again;
    ASSERT_EQ(ErrorOf([&] { again = Deserialise(written); }), KErrorNone);
    ASSERT_EQ(again.ops.size(), expression.ops.size());
    EXPECT_EQ(Serialise(again), written);
    const Evaluated first = Evaluate(expression, dictionary);
    const Evaluated second = Evaluate(again, dictionary);
    EXPECT_EQ(first.error, second.error);
    EXPECT_EQ(first.text, second.text);
    EXPECT_EQ(first.logical, second.logical);
    EXPECT_TRUE(first.error == KErrorNone || first.error == KErrorCorrupt || first.error == KErrorDivideByZero)
        << first.error;
  }
  // The bytes reach both the reader's errors and the evaluator.
  EXPECT_GT(read, 100);
  EXPECT_GT(failed, 100);
}

}  // namespace
