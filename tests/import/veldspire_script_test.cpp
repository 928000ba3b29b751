// The rule-script language on its own: values and operators, statements and
// scopes, the positions of errors, and the limits that keep a run bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/veldspire_script_evaluator.h"
#include "import/veldspire_script_parser.h"
#include "import/veldspire_script_value.h"

using namespace VeldspireCore::ImportRules;

namespace {

using P = TScriptParameter;

// Globals: result (any value), text (strings), small (an integer 0 to 9),
// table (a table), ONE (the constant 1). Functions: fail() always fails,
// note(any) records its argument, pick(string) and pick(string, integer
// 0 to 9) return their arguments joined.
const TScriptEnvironment& TestEnvironment() {
  // Built once and then shared, so programs and evaluators of different tests refer to the same
  // object. The order of the push_back calls matters: positions serve as indexes, for the globals
  // in KResult and KTable and for the functions in TTestHost::Call.
  static const TScriptEnvironment environment = [] {
    TScriptEnvironment e;
    e.globals.push_back({"result", TScriptGlobal::EVariable, P::Any(), {}});
    e.globals.push_back({"text", TScriptGlobal::EVariable, P::String(), {}});
    e.globals.push_back({"small", TScriptGlobal::EVariable, P::Integer(0, 9), {}});
    e.globals.push_back({"table", TScriptGlobal::ETable, {}, {}});
    e.globals.push_back({"ONE", TScriptGlobal::EConstant, {}, TScriptValue(1)});
    e.functions.push_back({"fail", {}});
    e.functions.push_back({"note", {P::Any()}});
    e.functions.push_back({"pick", {P::String()}});
    e.functions.push_back({"pick", {P::String(), P::Integer(0, 9)}});
    return e;
  }();
  return environment;
}

// These must follow the order in which TestEnvironment adds its globals, where result comes first
// and table fourth.
constexpr size_t KResult = 0;
constexpr size_t KTable = 3;

class TTestHost : public MScriptHost {
 public:
  // `function` is the index in the environment: 0 is fail, 1 is note, and 2 and 3 are the two
  // forms of pick. Adding a function anywhere but at the end shifts these cases.
  TScriptValue Call(size_t function, const TScriptArguments& arguments) override {
    const size_t count = arguments.Count();
    switch (function) {
      case 0:
        // The host knows no position in the script. The tests receive a TScriptError with line and
        // column, so the position is added on the evaluator's side.
        throw TScriptValueError{"failed on purpose"};
      case 1:
        notes.push_back(arguments[0]);
        // A default value is undefined, so note is of use as a statement and not as an operand.
        return TScriptValue();
      default:
        // Serves both forms of pick and tells them apart by the number of arguments. The second
        // has been fitted to an integer by then, so pick("a", 7.9) gives "a#7".
        return arguments[0].String() + (count == 2 ? "#" + arguments[1].ToText() : std::string());
    }
  }
  std::vector<TScriptValue> notes;
};

// Runs a script's body; the value of "result" afterwards.
TScriptValue RunScript(const std::string& body, CScriptEvaluator& evaluator, TTestHost& host) {
  // The braces make the body a block. They also push everything on the first line one column to
  // the right, which the expected positions of errors take into account.
  const auto program = CScriptProgram::Parse("{" + body + "}", TestEnvironment());
  evaluator.Run(*program, host);
  // Taken from the evaluator and not from the program, since globals live there and outlast the
  // run.
  return evaluator.Variable(KResult);
}

// A fresh evaluator and host, so that nothing set by one case can be seen by the next.
TScriptValue RunScript(const std::string& body) {
  CScriptEvaluator evaluator(TestEnvironment());
  TTestHost host;
  return RunScript(body, evaluator, host);
}

// The error of parsing and running a script's body.
TScriptError ErrorOf(const std::string& body) {
  // Errors of the parser and of the run arrive as the same type, so the caller cannot tell from
  // this which stage refused the script. Other exceptions pass through and fail the test.
  CScriptEvaluator evaluator(TestEnvironment());
  TTestHost host;
  try {
    RunScript(body, evaluator, host);
  } catch (const TScriptError& error) {
    return error;
  }
  // The text is cut because some bodies are thousands of characters long. The empty error returned
  // below makes the caller's comparisons fail too, so a missing error does not pass silently.
  ADD_FAILURE() << "no error for: " << body.substr(0, 80);
  return {};
}

std::string RepeatedText(const std::string& text, size_t count) {
  std::string result;
  for (size_t i = 0; i < count; i++) result += text;
  return result;
}

TEST(ScriptLanguageTest, ValuesOfExpressions) {
  struct TCase {
    const char* body;
    TScriptValue expected;
  };
  // The precedence case works out as 2 + 12 - ((10 / 5) % 3), which is 14 - 2 = 12. Integer
  // division and remainder truncate towards zero, so -7 % 3 is -1. The large comparison needs
  // integers kept as such: 9007199254740993 is 2 to the 53rd plus 1, and as doubles both sides
  // would be equal. The cases with fail() on the right succeed just because it is not called.
  const TCase cases[] = {
      // Literals.
      {"result = 42", 42},
      {"result = 2.5", 2.5},
      {"result = \"a\\\"b\\\\c\\nd\\te\"", "a\"b\\c\nd\te"},
      {"result = \"$ {} $x\"", "$ {} $x"},
      {"result = true", true},
      {"result = ONE", 1},
      // C precedence, parentheses, unary operators.
      {"result = 2 + 3 * 4 - 10 / 5 % 3", 12},
      {"result = (2 + 3) * 4", 20},
      {"result = -2 * -3", 6},
      {"result = - -7", 7},
      {"result = !true || !false && false", false},
      {"result = 1 + 2 == 3 && 2 < 3 == true", true},
      {"result = 7 / 2", 3},
      {"result = -7 % 3", -1},
      {"result = 7 / 2.0", 3.5},
      {"result = 1 + 0.5", 1.5},
      {"result = 7.5 % 2", 1.5},
      {"result = 9223372036854775807 - 1 + 1", INT64_MAX},
      // Strings: joining and ordering by bytes.
      {"result = \"ab\" + \"cd\"", "abcd"},
      {"result = \"ab\" < \"b\"", true},
      {"result = \"\" < \"a\"", true},
      {"result = \"B\" < \"a\"", true},
      // Comparisons of numbers of both kinds.
      {"result = 3 == 3.0", true},
      {"result = 2 <= 1.5", false},
      {"result = 9007199254740993 > 9007199254740992", true},
      // Undefined compares only equal to undefined.
      {"result = table[\"missing\"] == table[\"other\"]", true},
      {"result = table[\"missing\"] != 0", true},
      {"result = \"\" == table[\"missing\"]", false},
      {"result = true == false", false},
      // && and || skip the right operand when the left one decides.
      {"result = false && fail()", false},
      {"result = true || fail()", true},
      {"result = true || fail() || fail()", true},
      // Conversions.
      {"result = to_string(2.5) + to_string(3.0) + to_string(-4) + to_string(true)", "2.53-4true"},
      {"result = to_int(\"-12\")", -12},
      {"result = to_int(\"2.9\")", 2},
      {"result = to_int(-2.9)", -2},
      {"result = to_double(\"1.25\")", 1.25},
      {"result = to_double(3)", 3.0},
      {"result = to_string(0.1 + 0.2)", "0.30000000000000004"},
      // Functions: forms chosen by count, numbers fitted to integers.
      {"result = pick(\"a\")", "a"},
      {"result = pick(\"a\", 7.9)", "a#7"},
      {"note(1); result = 1", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      const TScriptValue value = RunScript(c.body);
      // The kind is compared separately because text alone is ambiguous: the double 3.0 is written
      // as "3", as the integer is. Without this line a result of the wrong kind could pass.
      EXPECT_EQ(value.Kind(), c.expected.Kind());
      EXPECT_EQ(value.ToText(), c.expected.ToText());
    } catch (const TScriptError& error) {
      // An error is reported as a failure of this case, and the loop goes on with the next.
      ADD_FAILURE() << error.Description();
    }
  }
}

TEST(ScriptLanguageTest, StatementsScopesAndLayout) {
  struct TCase {
    const char* name;
    // A string and not a literal, since two of the bodies are put together by RepeatedText.
    std::string body;
    TScriptValue expected;
  };
  // In the shadowing case the block sets result to its own x, 2, and afterwards the outer x is 1
  // again, giving 2 * 10 + 1 = 21. A declaration enters its name after its value is read, so the
  // inner x becomes 5 + 1. The sum of 100000 terms shows that a chain of equal operators does not
  // count as nesting, while 190 parentheses stay below the limit of 200 levels.
  const TCase cases[] = {
      {"if chain takes the first true branch",
       "var x = 2\nif (x == 1) { result = \"one\" } else if (x == 2) { result = \"two\" } else if (x == 2) { result = "
       "\"again\" } else { result = \"other\" }",
       "two"},
      {"else branch", "if (false) { result = 1 } else { result = 2 }", 2},
      {"else on the next line", "if (false) {\n result = 1\n}\nelse\n{\n result = 2\n}", 2},
      {"if without else that is false", "result = 0; if (1 > 2) { result = 1 }", 0},
      {"statements after an if on its line", "if (true) { result = 1 } result = result + 1", 2},
      {"semicolons and empty statements", ";;var a = 1;; var b = 2; result = a + b;", 3},
      {"expression continued after an operator", "result = 1 +\n 2 *\n 3", 7},
      {"line ends inside parentheses", "result = (1\n + 2\n)", 3},
      {"line ends inside arguments", "result = pick(\n\"a\",\n 3\n)", "a#3"},
      {"comments", "// one\nresult = /* two\nthree */ 4 // five\n/* six */", 4},
      {"inner block shadows and ends", "var x = 1\n{ var x = 2\n result = x }\nresult = result * 10 + x", 21},
      {"declaration reads the outer local of its name", "var x = 5\n{ var x = x + 1\n result = x }", 6},
      {"assignment reaches the outer local", "var x = 5\nif (true) { x = 6 }\nresult = x", 6},
      {"locals in if branches", "if (true) { var y = 3\n result = y } else { var y = 4\n result = y }", 3},
      {"local changes its kind", "var v = 1\nv = \"s\"\nresult = v", "s"},
      {"table entries", "table[\"k\"] = 5; table[\"k\" + \"2\"] = table[\"k\"] * 2; result = table[\"k2\"]", 10},
      {"text global takes strings", "text = \"t\"; result = text", "t"},
      {"integer global takes a double in range", "small = 9.5; result = small", 9},
      {"non-ASCII text", "result = \"Grüße\" + \"→\"", "Grüße→"},
      {"a long sum is one chain", "result = 0" + RepeatedText(" + 1", 100000), 100000},
      {"deep nesting within the limit", "result = " + RepeatedText("(", 190) + "1" + RepeatedText(")", 190), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const TScriptValue value = RunScript(c.body);
      EXPECT_EQ(value.Kind(), c.expected.Kind());
      EXPECT_EQ(value.ToText(), c.expected.ToText());
    } catch (const TScriptError& error) {
      ADD_FAILURE() << error.Description();
    }
  }
}

TEST(ScriptLanguageTest, ErrorsNameTheirPosition) {
  // Positions count in the whole text, whose first character is the "{"
  // before the body.
  struct TCase {
    std::string body;
    uint32_t line;
    uint32_t column;
    std::string reason;  // a part of the reason
  };
  const TCase cases[] = {
      // Syntax.
      {"result = 1 result = 2", 1, 13, "expected ';' or a line end"},
      {"result = ", 1, 11, "expected a value"},
      {"result = (1 + 2", 1, 17, "expected ')'"},
      {"{ result = 1", 1, 1, "'{' without a matching '}'"},
      {"result = 1 }{", 1, 14, "expected the end of the script"},
      {"result = 1 +", 1, 14, "expected a value"},
      {"result = 2 ** 3", 1, 14, "expected a value"},
      {"result = 1 & 2", 1, 13, "unexpected character '&'"},
      {"result = a.size()", 1, 12, "unexpected character '.'"},
      {"result = 1.", 1, 12, "unexpected character '.' after a number"},
      {"result = 12ab", 1, 13, "after a number"},
      {"result = 99999999999999999999", 1, 11, "64-bit range"},
      {"result = \"abc", 1, 11, "unterminated string"},
      {"result = \"a\nb\"", 1, 11, "unterminated string"},
      {"result = \"x${y}\"", 1, 13, "'${'"},
      {"result = \"\\q\"", 1, 12, "unknown escape"},
      {"/* never closed", 1, 2, "unterminated comment"},
      {"result = 1 // fine\n  x + 1", 2, 5, "'=', '(' or '['"},
      {"1 + 2", 1, 2, "expected a statement"},
      {"else { }", 1, 2, "'else' without 'if'"},
      {"if true { }", 1, 5, "expected '('"},
      {"if (true) result = 1", 1, 12, "expected '{'"},
      {"result += 1", 1, 9, "expected '=', '(' or '['"},
      {"var = 1", 1, 6, "expected a name after 'var'"},
      {"var x", 1, 7, "expected '='"},
      {"pick(\"a\" \"b\")", 1, 11, "expected ')' or ','"},
      {"note(1, 2, 3, 4, 5, 6, 7, 8, 9)", 1, 31, "more than 8 arguments"},
      // Names.
      {"result = nothing", 1, 11, "unknown name 'nothing'"},
      {"\n\n  nothing = 1", 3, 3, "unknown name 'nothing'"},
      {"nothing()", 1, 2, "unknown function 'nothing'"},
      {"var x = 1; var x = 2", 1, 17, "declared twice"},
      {"var result = 1", 1, 6, "cannot name a local"},
      {"var true = 1", 1, 6, "cannot name a local"},
      {"{ var x = 1 }\nresult = x", 2, 10, "unknown name 'x'"},
      {"ONE = 2", 1, 2, "cannot be assigned"},
      {"table = 2", 1, 2, "cannot be assigned"},
      {"result = table", 1, 16, "expected '[' after 'table'"},
      {"result[1] = 2", 1, 2, "'result' is not a table"},
      {"to_int(1, 2)", 1, 2, "takes one argument"},
      // What the language leaves out on purpose.
      {"use(\"module.chai\")", 1, 2, "'use' is not supported"},
      {"eval(\"commit()\")", 1, 2, "'eval' is not supported"},
      {"while (true) { }", 1, 2, "'while' is not supported"},
      {"for (var i = 0; i < 2; i = i + 1) { }", 1, 2, "'for' is not supported"},
      {"def f() { }", 1, 2, "'def' is not supported"},
      {"result = fun() { }", 1, 11, "'fun' is not supported"},
      // Limits.
      {"result = " + RepeatedText("(", 10000) + "1" + RepeatedText(")", 10000), 1, 210, "nested more than 200 levels"},
      {RepeatedText("{", 300) + RepeatedText("}", 300), 1, 201, "nested more than 200 levels"},
      {"result = " + RepeatedText("-", 500) + "1", 1, 210, "nested more than 200 levels"},
      {"var s = \"0123456789abcdef\"\n" + RepeatedText("s = s + s\n", 20), 18, 7, "more than 1048576 bytes"},
      // Values of the wrong kinds and failed operations.
      {"result = 1 + \"a\"", 1, 13, "'+' cannot take integer and string"},
      {"result = \"a\" < 1", 1, 15, "'<' cannot take string and integer"},
      {"result = true < false", 1, 16, "'<' cannot take bool and bool"},
      {"result = 1 == \"1\"", 1, 13, "'==' cannot take integer and string"},
      {"result = -\"a\"", 1, 11, "'-' cannot take string"},
      {"result = !1", 1, 11, "'!' cannot take integer"},
      {"result = 1 && true", 1, 13, "'&&' cannot take integer"},
      {"result = true && 1", 1, 16, "'&&' cannot take bool and integer"},
      {"if (1) { }", 1, 6, "a condition must be a bool, not integer"},
      {"if (table[\"x\"]) { }", 1, 6, "a condition must be a bool, not undefined"},
      {"result = 9223372036854775807 + 1", 1, 31, "integer overflow"},
      {"result = -9223372036854775807 - 2", 1, 32, "integer overflow"},
      {"result = 4611686018427387904 * 2", 1, 31, "integer overflow"},
      {"result = 1 / 0", 1, 13, "division by zero"},
      {"result = 1 % 0", 1, 13, "division by zero"},
      {"result = 1.5 / 0", 1, 15, "division by zero"},
      {"result = 1.0e3", 1, 14, "after a number"},
      {"result = 1000000000000000000.0 * 1000000000000000000.0" + RepeatedText(" * 1000000000000000000.0", 20), 1, 417,
       "number out of range"},
      {"table[1] = 2", 1, 2, "a key of 'table' must be a string, not integer"},
      {"result = table[true]", 1, 11, "a key of 'table' must be a string"},
      {"text = 1", 1, 2, "'text' cannot hold integer"},
      {"small = 10", 1, 2, "'small' cannot hold integer"},
      {"small = \"1\"", 1, 2, "'small' cannot hold string"},
      // Functions: forms, kinds of arguments, failures of the host.
      {"pick()", 1, 2, "'pick' does not take 0 arguments"},
      {"pick(1)", 1, 2, "'pick' cannot take (integer)"},
      {"pick(\"a\", 10)", 1, 2, "'pick' cannot take (string, integer)"},
      {"pick(\"a\", -0.5 - 1)", 1, 2, "'pick' cannot take (string, double)"},
      {"pick(\"a\", true)", 1, 2, "'pick' cannot take (string, bool)"},
      {"pick(table[\"x\"])", 1, 2, "'pick' cannot take (undefined)"},
      {"\n  fail()", 2, 3, "failed on purpose"},
      {"result = to_int(\"12 \")", 1, 11, "to_int: \"12 \" is not a number"},
      {"result = to_int(\"\")", 1, 11, "is not a number"},
      {"result = to_double(\"x1\")", 1, 11, "is not a number"},
      {"result = to_int(\"" + RepeatedText("ü", 30) + "\")", 1, 11,
       "to_int: \"" + RepeatedText("ü", 20) + "\"... is not a number"},
      {"result = to_int(1.0e300)", 1, 21, "after a number"},
      {"result = to_string(table[\"x\"])", 1, 11, "to_string cannot take undefined"},
      // A position counts characters, not bytes.
      {"result = \"ü→\" + 1", 1, 16, "'+' cannot take string and integer"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    // Both stages are covered by one call: names and syntax are wrong before anything runs, while
    // kinds and values fail during the run. The environment is the same for each case, but the
    // evaluator is new.
    const TScriptError error = ErrorOf(c.body);
    EXPECT_EQ(error.line, c.line) << error.Description();
    // Characters are counted and not bytes. In the last case the plus is at column 16, although
    // the two letters before it take five bytes in UTF-8 and a byte count would give 19.
    EXPECT_EQ(error.column, c.column) << error.Description();
    // Looks for a part of the reason, so wording around it may change without breaking the case.
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << error.Description();
  }
}

// A run is not a transaction: when it fails, earlier effects on the host and on the globals stay.
// A caller that wants all or nothing has to arrange that itself.
TEST(ScriptLanguageTest, ErrorsDuringARunKeepWhatRanBefore) {
  CScriptEvaluator evaluator(TestEnvironment());
  TTestHost host;
  EXPECT_THROW(RunScript("note(1); table[\"a\"] = 1; fail(); note(2)", evaluator, host), TScriptError);
  // One note means that the statement before the failure ran and the one after it did not.
  ASSERT_EQ(host.notes.size(), 1u);
  // The evaluator is still usable after the exception, and the entry set before the failure can be
  // found in its table.
  EXPECT_NE(evaluator.Table(KTable).Find("a"), nullptr);
  // Arguments are evaluated left to right before the call.
  host.notes.clear();
  // pick succeeds, then fail() throws while the argument of note is still being worked out. The
  // outer call therefore does not reach the host, and the list stays empty.
  EXPECT_THROW(RunScript("note(pick(\"a\") + to_string(fail()))", evaluator, host), TScriptError);
  EXPECT_TRUE(host.notes.empty());
}

// One evaluator runs two programs in turn, the second twice. The variable goes 1, 3, 5 and the
// table entry 1, 2, 3, which works only if both survive from one run to the next.
TEST(ScriptLanguageTest, GlobalsLastBetweenRunsAndLocalsDoNot) {
  CScriptEvaluator evaluator(TestEnvironment());
  TTestHost host;
  const auto first = CScriptProgram::Parse("{ var n = 1\n result = n\n table[\"runs\"] = 1 }", TestEnvironment());
  // Reads result and the table entry before setting them, so it depends on the first program
  // having run on the same evaluator. On a fresh one, adding to an undefined value would not give
  // these numbers.
  const auto second = CScriptProgram::Parse(
      "{ var m = 2\n result = result + m\n table[\"runs\"] = table[\"runs\"] + 1 }", TestEnvironment());
  evaluator.Run(*first, host);
  evaluator.Run(*second, host);
  evaluator.Run(*second, host);
  EXPECT_EQ(evaluator.Variable(KResult), TScriptValue(5));
  // Find gives a null pointer for a missing key, so this must stop the test before the next line
  // follows the pointer.
  ASSERT_NE(evaluator.Table(KTable).Find("runs"), nullptr);
  EXPECT_EQ(*evaluator.Table(KTable).Find("runs"), TScriptValue(3));
  // One local is declared in the first program, so one slot is needed; globals take none.
  EXPECT_EQ(first->SlotCount(), 1u);
}

// Tests the conversion on its own, without a script around it. The same rule decides whether a
// call such as pick("a", 7.9) or an assignment to small is accepted.
TEST(ScriptLanguageTest, NumbersFitIntegerParameters) {
  struct TCase {
    TScriptValue value;
    TScriptParameter parameter;
    bool fits;
    // The expected value after fitting; it has no meaning when `fits` is false.
    int64_t integer;
  };
  // The fraction is cut off first and the range checked afterwards: -0.99 becomes 0 and fits 0 to
  // 9, while -1.0 stays -1 and does not. At the far ends, 1e19 lies beyond the 64-bit range of
  // about 9.22e18, whereas the lowest integer is an exact double and is taken. Strings, bools and
  // undefined are not turned into numbers, not even "1".
  const TCase cases[] = {
      {TScriptValue(5), P::Integer(0, 9), true, 5},
      {TScriptValue(9.99), P::Integer(0, 9), true, 9},
      {TScriptValue(-0.99), P::Integer(0, 9), true, 0},
      {TScriptValue(-1.0), P::Integer(0, 9), false, 0},
      {TScriptValue(10), P::Integer(0, 9), false, 0},
      {TScriptValue(4294967295.5), P::Integer(0, 4294967295), true, 4294967295},
      {TScriptValue(1e19), P::Integer(INT64_MIN, INT64_MAX), false, 0},
      {TScriptValue(-9223372036854775808.0), P::Integer(INT64_MIN, INT64_MAX), true, INT64_MIN},
      {TScriptValue("1"), P::Integer(0, 9), false, 0},
      {TScriptValue(true), P::Integer(0, 9), false, 0},
      {TScriptValue(), P::Integer(0, 9), false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value.ToText());
    // A copy, because fitting replaces the value in place and the table is constant.
    TScriptValue value = c.value;
    EXPECT_EQ(FitScriptParameter(value, c.parameter), c.fits);
    // What the value holds after a refusal is left unchecked here.
    if (c.fits) {
      EXPECT_EQ(value, TScriptValue(c.integer));
    }
  }
  TScriptValue undefined;
  // A parameter of any kind accepts undefined too, so note(table["x"]) is a valid call, while
  // pick(table["x"]) is refused because its parameter wants a string.
  EXPECT_TRUE(FitScriptParameter(undefined, P::Any()));
  EXPECT_FALSE(FitScriptParameter(undefined, P::String()));
}

}  // namespace
