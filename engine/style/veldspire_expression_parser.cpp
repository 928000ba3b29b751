/*
 * Parses expression text by recursive descent, computing each construct's value as it goes and,
 * when an operation list is given, appending compiled operations in postfix order. A grammar
 * method takes its operands from the next tighter level, then loops over its own operators, so
 * repeated operators group from the left. All methods share one token of lookahead: the caller
 * reads the first token before entering the grammar, and each method returns with the first token
 * it did not use. Malformed text leaves by a thrown Result, which can leave the operation list
 * partly filled.
 */
#include "style/veldspire_expression_parser.h"

#include "base/veldspire_char.h"
#include "base/veldspire_result.h"
#include "base/veldspire_small_array.h"
#include "style/veldspire_expression_operations.h"
#include "style/veldspire_variable_dictionary.h"

namespace VeldspireCore {

namespace {

// Nesting of brackets and prefix operators beyond this is refused, so that
// hostile text cannot exhaust the program stack.
constexpr int KMaxNesting = 200;

// Marks an empty jump chain; it is also the index handed back when nothing is being compiled.
constexpr size_t KNoJump = SIZE_MAX;

// One spelling of an operator. TokenIs compares it exactly, so the words are case-sensitive.
struct TOperatorWord {
  const char* word;
  ExpressionOpType type;
};

constexpr TOperatorWord KBitwiseOperators[] = {
    {"bitand", ExpressionOpType::BitAnd}, {"&", ExpressionOpType::BitAnd},   {"bitor", ExpressionOpType::BitOr},
    {"|", ExpressionOpType::BitOr},       {"xor", ExpressionOpType::BitXor}, {"^", ExpressionOpType::BitXor},
};

// Entry order is free here: NextToken has already taken the longest symbol, so "<=" never arrives
// as "<". A word operator needs a blank after a number, because in "5lt 3" the number token takes
// "lt" as its unit.
constexpr TOperatorWord KComparisonOperators[] = {
    {"lt", ExpressionOpType::Less},           {"<", ExpressionOpType::Less},
    {"le", ExpressionOpType::LessOrEqual},    {"<=", ExpressionOpType::LessOrEqual},
    {"eq", ExpressionOpType::Equal},          {"=", ExpressionOpType::Equal},
    {"==", ExpressionOpType::Equal},          {"neq", ExpressionOpType::NotEqual},
    {"!=", ExpressionOpType::NotEqual},       {"ge", ExpressionOpType::GreaterOrEqual},
    {">=", ExpressionOpType::GreaterOrEqual}, {"gt", ExpressionOpType::Greater},
    {">", ExpressionOpType::Greater},         {"eqc", ExpressionOpType::EqualFoldCase},
    {"eqa", ExpressionOpType::EqualFold},     {"eqf", ExpressionOpType::EqualFuzzy},
    {"eqw", ExpressionOpType::MatchWildcard},
};

constexpr TOperatorWord KShiftOperators[] = {
    {"<<", ExpressionOpType::ShiftLeft},
    {">>", ExpressionOpType::ShiftRight},
};

// ".." shares this level with + and -, so 1 + 2 .. 3 is (1 + 2) .. 3, the text "33".
constexpr TOperatorWord KAdditiveOperators[] = {
    {"+", ExpressionOpType::Add},
    {"-", ExpressionOpType::Subtract},
    {"..", ExpressionOpType::ConcatText},
};

constexpr TOperatorWord KMultiplicativeOperators[] = {
    {"*", ExpressionOpType::Multiply},
    {"/", ExpressionOpType::Divide},
    {"%", ExpressionOpType::Modulo},
    {"round", ExpressionOpType::Round},
};

bool IsHexDigit(uint16_t c) noexcept { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters that end a word token.
bool IsWordEnd(uint16_t c) noexcept {
  // The dot is included so that a..b splits into a, ".." and b. Digits are absent, so road2 stays
  // one word.
  switch (c) {
    case ' ':
    case '(':
    case ')':
    case '<':
    case '=':
    case '>':
    case '!':
    case '-':
    case '+':
    case '*':
    case '/':
    case '%':
    case '&':
    case '|':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
    case '.':
    case ';':
    case '#':
      return true;
    default:
      return false;
  }
}

// A number token: digits with at most one "." and one exponent, each
// followed by a digit, then a unit of lower-case letters.
const uint16_t* ScanNumber(const uint16_t* p, const uint16_t* end) noexcept {
  bool point = false;
  bool exponent = false;
  while (p < end) {
    uint16_t c = *p;
    // Looking one unit ahead leaves the dots of 1..2 to the concatenation operator, and lets 2em
    // end as the number 2 with the unit em instead of starting an exponent.
    bool digitFollows = p + 1 < end && IsAsciiDigit(p[1]);
    if (IsAsciiDigit(c)) {
      p++;
    } else if (c == '.' && !point && !exponent && digitFollows) {
      point = true;
      p++;
    } else if ((c == 'e' || c == 'E') && !exponent && digitFollows) {
      exponent = true;
      p++;
    } else {
      break;
    }
  }
  while (p < end && *p >= 'a' && *p <= 'z') p++;
  return p;
}

// A number cut toward zero to 32 bits; outside that range the smallest value.
int32_t Truncated32(double x) noexcept {
  // The open bounds admit fractions that still truncate into range, such as -2147483648.9. NaN
  // fails both tests. Unlike ExpressionInt32, a value too large also gives the smallest integer:
  // 3e9 becomes INT32_MIN here but INT32_MAX there.
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
  return INT32_MIN;
}

// The joined text of two values, in a new owned text.
ExpressionValue ConcatDirect(const ExpressionValue& left, const ExpressionValue& right) {
  ExpressionValue a = left.ToString();
  ExpressionValue b = right.ToString();
  // With one side empty, the other is returned as it stands, keeping its own number and storage.
  if (a.text.Length() == 0) return b;
  if (b.text.Length() == 0) return a;
  String joined(a.text);
  joined.Append(b.text);
  // The number is read anew from the joined text: 1 .. 2 gives "12" with the number 12, while "a"
  // .. "b" carries 0.
  return ExpressionValue(joined, KExpressionNumberNotGiven);
}

// The operation of the current token among a level's operators.
template <size_t N>
bool FindOperator(const Evaluation& parser, const TOperatorWord (&table)[N], ExpressionOpType& type) {
  // When nothing matches, `type` is left unset, so callers may use it only after a true result.
  for (const TOperatorWord& entry : table) {
    if (parser.TokenIs(entry.word)) {
      type = entry.type;
      return true;
    }
  }
  return false;
}

// Counts nesting for the lifetime of one bracketed or prefixed construct.
class TNestingGuard {
 public:
  explicit TNestingGuard(int& depth) : m_depth(depth) {
    // A constructor that throws gets no destructor call, so the count is taken back here before
    // the throw. Level 200 is accepted and level 201 refused.
    if (++m_depth > KMaxNesting) {
      --m_depth;
      throw Result(KErrorCorrupt);
    }
  }
  ~TNestingGuard() { --m_depth; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  // Refers to the parser's own counter, which therefore also returns to its old value when an
  // exception unwinds the parse.
  int& m_depth;
};

}  // namespace

// Reads no token yet: NextToken must run before any grammar method. The dictionary, output list
// and number parser are borrowed and must outlive this object.
Evaluation::Evaluation(const MVariableDictionary* dictionary, std::vector<ExpressionOp>* output,
                       const ExpressionNumberParser& parseNumber, const MString& text)
    : m_dictionary(dictionary),
      m_output(output),
      m_parseNumber(parseNumber),
      m_start(text.Data()),
      m_position(text.Data()),
      m_end(text.Data() + text.Length()) {}

bool Evaluation::NextToken(bool mustExist) {
  const uint16_t* p = m_position;
  while (p < m_end && *p == ' ') p++;
  m_position = p;
  m_tokenInBuffer = false;
  if (p == m_end) {
    if (mustExist) throw Result(KErrorCorrupt);
    m_token = Text();
    return false;
  }
  const uint16_t c = *p;
  // Starting one unit further on means that every token has at least one unit, so the parser
  // advances even on a character it does not know.
  const uint16_t* e = p + 1;
  // Zero stands for the end of the text, so the cases below can test the next unit without a
  // bounds check.
  const uint16_t following = e < m_end ? *e : 0;
  switch (c) {
    case '!':
    case '=':
      if (following == '=') e++;
      break;
    case '"':
    case '\'':
      ReadStringToken(p);
      return true;
    // A lone "#" is a complete token; ValueOfLiteral reads it as 0.
    case '#':
      while (e < m_end && IsHexDigit(*e)) e++;
      break;
    case '%':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case '[':
    case ']':
    case '{':
    case '}':
      break;
    case '.':
      // Three readings: ".." joins texts, ".5" is a number, and any other dot stands alone.
      if (following == '.')
        e++;
      else if (IsAsciiDigit(following))
        e = ScanNumber(p, m_end);
      break;
    case '<':
    case '>':
      if (following == c || following == '=') e++;
      break;
    case '&':
    case '|':
      if (following == c) e++;
      break;
    default:
      if (c == '0' && (following == 'x' || following == 'X')) {
        e++;
        while (e < m_end && IsHexDigit(*e)) e++;
      } else if (IsAsciiDigit(c)) {
        e = ScanNumber(p, m_end);
      } else {
        while (e < m_end && !IsWordEnd(*e)) e++;
      }
      break;
  }
  m_token = Text(p, static_cast<size_t>(e - p));
  m_position = e;
  return true;
}

// The first pass finds the closing quote and notes whether anything is escaped; only then is a
// second, copying pass made. A backslash escapes just the enclosing quote or another backslash,
// and before any other character it stays in the text.
void Evaluation::ReadStringToken(const uint16_t* start) {
  const uint16_t quote = *start;
  const uint16_t* p = start + 1;
  bool escaped = false;
  for (; p < m_end; p++) {
    if (*p == '\\' && p + 1 < m_end && (p[1] == quote || p[1] == '\\')) {
      escaped = true;
      p++;
    } else if (*p == quote) {
      break;
    }
  }
  if (p == m_end) throw Result(KErrorCorrupt);
  const uint16_t* close = p;
  m_position = close + 1;
  if (!escaped) {
    m_token = Text(start, static_cast<size_t>(m_position - start));
    return;
  }
  // The token keeps its quotes, so that both kinds of string token read alike.
  m_tokenBuffer.Clear();
  // `run` marks the start of the units not yet copied, opening quote included. At an escape the
  // units before the backslash are copied and `run` moves to the escaped unit, which the loop's
  // own increment then steps over, so it cannot start another escape. The source 'a\'b' thus
  // becomes the token 'a'b'.
  const uint16_t* run = start;
  for (p = start + 1; p < close; p++) {
    if (*p == '\\' && (p[1] == quote || p[1] == '\\')) {
      m_tokenBuffer.Append(run, static_cast<size_t>(p - run));
      run = ++p;
    }
  }
  m_tokenBuffer.Append(run, static_cast<size_t>(close + 1 - run));
  m_token = Text(m_tokenBuffer.Data(), m_tokenBuffer.Length());
  // Tells Value that the token views the buffer and not the source text, so a value that outlasts
  // the token needs its own copy.
  m_tokenInBuffer = true;
}

// The test for the word's end comes first, so a longer token never reads past the word; the last
// line rejects a token that is only its beginning. The empty token at the end of the text matches
// no operator, which is what ends the loops of every level.
bool Evaluation::TokenIs(const char* word) const noexcept {
  const uint16_t* units = m_token.Data();
  size_t length = m_token.Length();
  size_t i = 0;
  for (; i < length; i++)
    if (word[i] == 0 || units[i] != static_cast<unsigned char>(word[i])) return false;
  return word[i] == 0;
}

void Evaluation::Require(const char* word) const {
  if (!TokenIs(word)) throw Result(KErrorCorrupt);
}

void Evaluation::Append(ExpressionOpType type) {
  if (m_output) m_output->emplace_back(type);
}

void Evaluation::AppendOp(ExpressionOp&& op) {
  if (m_output) m_output->push_back(std::move(op));
}

size_t Evaluation::AppendChainedJump(ExpressionOpType type, size_t previous) {
  if (!m_output) return KNoJump;
  // Until the chain ends, each jump holds the index of the one before it.
  ExpressionOp jump(type);
  // Indexes are stored instead of pointers, because the list may move its elements as it grows. -1
  // marks the first jump of the chain.
  jump.value = previous == KNoJump ? -1 : static_cast<double>(previous);
  m_output->push_back(std::move(jump));
  return m_output->size() - 1;
}

// Must run right after the last operand's operations are appended, since the list's size is taken
// as the target. For a or b or c with one operation per operand, the jumps sit at 1 and 3 of 5
// operations and receive the distances 3 and 1.
void Evaluation::ResolveJumps(size_t last) {
  if (!m_output) return;
  const size_t count = m_output->size();
  while (last != KNoJump) {
    ExpressionOp& jump = (*m_output)[last];
    // The link has to be read before the distance overwrites it in the same field.
    size_t previous = jump.value < 0 ? KNoJump : static_cast<size_t>(jump.value);
    jump.value = static_cast<double>(count - (last + 1));
    last = previous;
  }
}

// Entry for a whole expression and for each bracket, set member, range bound and variable
// parameter; every entry counts as one nesting level.
ExpressionValue Evaluation::Expression() {
  TNestingGuard guard(m_depth);
  return OrExpression();
}

ExpressionValue Evaluation::OrExpression() {
  ExpressionValue left = AndExpression();
  size_t lastJump = KNoJump;
  while (TokenIs("or") || TokenIs("||")) {
    NextToken(true);
    // The jump goes between the two operands, and no separate operation is appended for "or".
    lastJump = AppendChainedJump(ExpressionOpType::JumpIfTrue, lastJump);
    // The right side is parsed even when the left is already true, since its tokens must be
    // consumed and its operations appended. In direct evaluation a division by zero there still
    // throws.
    ExpressionValue right = AndExpression();
    // The result becomes 1 or 0; an operand with no "or" after it keeps its own type and text.
    SetBool(left, left.IsTrue() || right.IsTrue());
  }
  ResolveJumps(lastJump);
  return left;
}

// Binds tighter than "or", so a or b and c is a or (b and c). Otherwise it works the same way,
// with jumps taken on false.
ExpressionValue Evaluation::AndExpression() {
  ExpressionValue left = BitwiseExpression();
  size_t lastJump = KNoJump;
  while (TokenIs("and") || TokenIs("&&")) {
    NextToken(true);
    lastJump = AppendChainedJump(ExpressionOpType::JumpIfFalse, lastJump);
    ExpressionValue right = BitwiseExpression();
    SetBool(left, left.IsTrue() && right.IsTrue());
  }
  ResolveJumps(lastJump);
  return left;
}

// Looser than comparison: 6 & 2 = 2 is read as 6 & (2 = 2). The three bit operations share this
// level, so 1 | 2 & 4 is (1 | 2) & 4.
ExpressionValue Evaluation::BitwiseExpression() {
  ExpressionValue left = ComparativeExpression();
  ExpressionOpType type;
  while (FindOperator(*this, KBitwiseOperators, type)) {
    NextToken(true);
    ExpressionValue right = ComparativeExpression();
    // Appended only after the right operand has been parsed, so the operations of both operands
    // come before their operator. The other binary levels keep the same order.
    Append(type);
    ApplyExpressionBinary(type, left, right);
  }
  return left;
}

// Comparisons and membership tests chain from the left: 3 > 2 > 1 is (3 > 2) > 1.
ExpressionValue Evaluation::ComparativeExpression() {
  ExpressionValue left = ShiftExpression();
  ExpressionOpType type;
  for (;;) {
    if (TokenIs("in") || TokenIs("notin")) {
      left = SetTest(std::move(left), TokenIs("notin"));
      continue;
    }
    if (!FindOperator(*this, KComparisonOperators, type)) break;
    NextToken(true);
    ExpressionValue right = ShiftExpression();
    Append(type);
    ApplyExpressionBinary(type, left, right);
  }
  return left;
}

// Called on "in" or "notin", when the tested value's operations are already appended. A range adds
// low, high and the test; a set adds its members, their count and the test, so x in {7, 8}
// compiles to x, 7, 8, 2, InSet.
ExpressionValue Evaluation::SetTest(ExpressionValue tested, bool negate) {
  NextToken(true);
  const bool range = TokenIs("[");
  if (!range && !TokenIs("{")) throw Result(KErrorCorrupt);
  NextToken(true);
  if (range) {
    // Without this check Value would take "]" for a variable name.
    if (TokenIs("]")) throw Result(KErrorCorrupt);
    ExpressionValue low = Expression();
    Require(",");
    NextToken(true);
    ExpressionValue high = Expression();
    Require("]");
    NextToken(false);
    Append(negate ? ExpressionOpType::NotInRange : ExpressionOpType::InRange);
    SetBool(tested, ExpressionInRange(tested, low, high) != negate);
    return tested;
  }
  size_t count = 0;
  bool found = false;
  // An empty set is allowed: "in" then gives 0 and "notin" 1. A comma may also stand before the
  // closing brace.
  while (!TokenIs("}")) {
    ExpressionValue member = Expression();
    // Members after a match are still parsed, because their tokens and operations are needed; only
    // the comparison is skipped.
    if (!found) found = ExpressionEqual(tested, member);
    count++;
    if (TokenIs(","))
      NextToken(true);
    else if (!TokenIs("}"))
      throw Result(KErrorCorrupt);
  }
  NextToken(false);
  AppendOp(ExpressionOp(static_cast<double>(count)));
  Append(negate ? ExpressionOpType::NotInSet : ExpressionOpType::InSet);
  SetBool(tested, found != negate);
  return tested;
}

ExpressionValue Evaluation::ShiftExpression() {
  ExpressionValue left = AdditiveExpression();
  ExpressionOpType type;
  while (FindOperator(*this, KShiftOperators, type)) {
    NextToken(true);
    ExpressionValue right = AdditiveExpression();
    Append(type);
    // Widening gives counts from 32 to 63 a defined result: 8 >> 33 is 0 and -8 >> 33 is -1. The
    // mask turns a count of -1 into 63.
    if (type == ExpressionOpType::ShiftRight) {
      // Direct evaluation shifts the 64-bit widened value by up to 63 places.
      int64_t shifted = static_cast<int64_t>(ExpressionInt32(left.number)) >> (ExpressionInt32(right.number) & 63);
      SetNumber(left, static_cast<double>(shifted));
    } else {
      ApplyExpressionBinary(type, left, right);
    }
  }
  return left;
}

ExpressionValue Evaluation::AdditiveExpression() {
  ExpressionValue left = MultiplicativeExpression();
  ExpressionOpType type;
  while (FindOperator(*this, KAdditiveOperators, type)) {
    NextToken(true);
    ExpressionValue right = MultiplicativeExpression();
    Append(type);
    if (type == ExpressionOpType::ConcatText)
      left = ConcatDirect(left, right);
    else
      ApplyExpressionBinary(type, left, right);
  }
  return left;
}

ExpressionValue Evaluation::MultiplicativeExpression() {
  ExpressionValue left = UnaryExpression();
  ExpressionOpType type;
  while (FindOperator(*this, KMultiplicativeOperators, type)) {
    NextToken(true);
    ExpressionValue right = UnaryExpression();
    Append(type);
    // The remainder works on integers, so its divisor is tested after truncation: 5 % 0.5 counts
    // as a remainder by zero, while 5 / 0.5 is an ordinary division.
    bool byZero = (type == ExpressionOpType::Divide && right.number == 0) ||
                  (type == ExpressionOpType::Modulo && ExpressionInt32(right.number) == 0);
    if (byZero) {
      // Compiling must not fail on a value that only evaluation will see.
      if (!m_output) throw Result(KErrorDivideByZero);
      // A placeholder that lets parsing go on; the real operation was appended above.
      SetNumber(left, 0);
    } else {
      ApplyExpressionBinary(type, left, right);
    }
  }
  return left;
}

ExpressionValue Evaluation::UnaryExpression() {
  // "-", "~" and "+" are told by their first unit, but "!" needs the whole token, because "!="
  // starts the same way.
  const uint16_t c = FirstUnit();
  ExpressionOpType type;
  if (c == '-')
    type = ExpressionOpType::Negate;
  else if (c == '~')
    type = ExpressionOpType::BitNot;
  else if (c == '+')
    type = ExpressionOpType::PushNumber;  // no operation of its own
  else if (TokenIs("!"))
    type = ExpressionOpType::LogicalNot;
  else
    return Value();

  TNestingGuard guard(m_depth);
  NextToken(true);
  // Recursing into this level lets prefixes stack, with the innermost applied and appended first:
  // - ! 0 computes ! 0 = 1, then -1.
  ExpressionValue operand = UnaryExpression();
  switch (type) {
    case ExpressionOpType::Negate:
      SetNumber(operand, -operand.number);
      break;
    case ExpressionOpType::BitNot:
      SetNumber(operand, ~Truncated32(operand.number));
      break;
    case ExpressionOpType::LogicalNot:
      SetBool(operand, !operand.IsTrue());
      break;
    default:
      // A plus sign returns its operand untouched, text included, and appends nothing.
      return operand;
  }
  Append(type);
  return operand;
}

ExpressionValue Evaluation::Value() {
  const uint16_t c = FirstUnit();
  if (c == '#' || c == '.' || IsAsciiDigit(c)) {
    // Only unquoted literals go to the caller's number parser, so only they can have units, and a
    // malformed one throws.
    double number = ExpressionValue::ValueOfLiteral(m_token, false, false, m_parseNumber);
    AppendOp(ExpressionOp(number));
    NextToken(false);
    return ExpressionValue(number);
  }
  if (c == '"' || c == '\'') {
    Text text(m_token.Data() + 1, m_token.Length() - 2);
    // Quoted text never fails to convert: '12' carries 12, an empty string 0, and an unknown name
    // the value 0x7FFF.
    double number = ExpressionValue::ValueOfLiteral(text, true, true, {});
    if (m_output) m_output->emplace_back(ExpressionOpType::PushString, text, number);
    // Unescaped text lives in the token buffer, which the next string reuses.
    ExpressionValue value = m_tokenInBuffer ? ExpressionValue(String(text), number) : ExpressionValue(text, number);
    NextToken(false);
    return value;
  }
  if (c == '(') {
    NextToken(true);
    ExpressionValue value = Expression();
    Require(")");
    NextToken(false);
    return value;
  }

  // Anything else names a variable, with optional bracketed parameters.
  const Text name = m_token;
  // `name` survives this read because a name token views the source text, not the token buffer.
  NextToken(false);
  CSmallArray<ExpressionValue, 4> parameters;
  // Each bracket holds one parameter, as in name[1][2]. Its operations are followed by
  // PushParameter, and the variable itself is pushed after the last one.
  while (TokenIs("[")) {
    NextToken(true);
    ExpressionValue parameter = Expression();
    Require("]");
    Append(ExpressionOpType::PushParameter);
    parameters.Append(std::move(parameter));
    NextToken(false);
  }
  ExpressionValue value;
  // Without a dictionary the value stays undefined, which is no error.
  if (m_dictionary) m_dictionary->Find(name, value, parameters.Data(), parameters.Size());
  if (m_output) m_output->emplace_back(ExpressionOpType::PushVariable, name, -1);
  return value;
}

// Stopping on ")" keeps Consumed() at the unit just after it: for "(1+2) km" that is 5, so the
// caller can go on from there with text that is no expression.
ExpressionValue Evaluation::BracketedExpression() {
  Require("(");
  NextToken(true);
  ExpressionValue value = Expression();
  Require(")");
  return value;
}

}  // namespace VeldspireCore
