/*
 * Turns the text of a label into operations for a stack evaluator, by recursive descent with one
 * token of lookahead. The constructor reads the first token; from then on the grammar methods test
 * `m_token`, append to the operation list they share and advance with NextLabelToken.
 * Parenthesised parts go to an Evaluation that writes to the same list, after which reading
 * resumes behind the ")". Style commands also add fonts and box styles to the context, and the
 * operations carry only code units that index them, so those lists must keep their order.
 */
#include "style/veldspire_label_expression.h"

#include "base/veldspire_result.h"
#include "graphics/veldspire_blend_style.h"
#include "graphics/veldspire_svg_font.h"
#include "graphics/veldspire_svg_values.h"
#include "style/veldspire_expression.h"
#include "style/veldspire_expression_parser.h"

namespace VeldspireCore {

namespace {

// Boxes nested deeper than this are refused, so that hostile text cannot
// exhaust the program stack (the same bound as the expression parser's).
constexpr int KMaxBoxNesting = 200;

// Whether a unit ends a word token.
bool EndsWord(uint16_t c) noexcept {
  switch (c) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '"':
    case '\'':
    case '+':
    case ';':
    case '{':
      return true;
    default:
      return false;
  }
}

// Blanks before a token. Tabs and line breaks count as blanks too: a token
// may not begin with one, since a word would then consume nothing.
bool IsBlank(uint16_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool SameFontSpec(const FontSpec& a, const FontSpec& b) noexcept {
  return a.style == b.style && a.scripts == b.scripts && a.name == b.name && a.instance == b.instance &&
         a.color == b.color;
}

std::shared_ptr<RpnExpression> LabelCompilationData::FindCompiled(const FontSpec& font, const MString& text) const {
  for (const FontAndLabelExpression& entry : compiled)
    if (entry.text == text && SameFontSpec(entry.font, font)) return entry.expression;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Tokens

LabelCompiler::LabelCompiler(LabelExpressionCompileContext& context, const MString& text, RpnExpression& expression)
    : m_output(expression.ops), m_context(context), m_position(text.Data()), m_end(text.Data() + text.Length()) {
  NextLabelToken(false);
}

// Skips blanks, then sets `m_token` to the next token and `m_position` just behind it.
// `m_afterValue` remembers whether the last token could be a list entry, which decides how a ";"
// is read: ";name" gives an empty token, ";" and "name", whereas "a;name" gives "a", ";" and
// "name".
bool LabelCompiler::NextLabelToken(bool mustExist) {
  const uint16_t* p = m_position;
  while (p < m_end && IsBlank(*p)) p++;
  m_position = p;
  if (p == m_end) {
    if (mustExist) throw Result(KErrorCorrupt);
    m_token = Text();
    m_atEnd = true;
    return false;
  }
  const uint16_t* e = p + 1;
  switch (*p) {
    case '"':
    case '\'': {
      // Strings read as the expression tokenizer reads them, escapes
      // included; the token keeps its quotes.
      Evaluation strings(nullptr, nullptr, {}, Text(p, static_cast<size_t>(m_end - p)));
      strings.NextToken(true);
      // Copied because `strings` ends with this block. The buffer is reused by the next quoted
      // string, so a view of this token must not be kept across a further read.
      m_tokenBuffer.Set(strings.Token());
      m_token = Text(m_tokenBuffer.Data(), m_tokenBuffer.Length());
      m_position = p + strings.Consumed();
      m_afterValue = false;
      return true;
    }
    case ')':
      m_afterValue = true;
      break;
    case ';':
      if (!m_afterValue) {
        // An empty token, standing for the label attribute; the ";" is read
        // by the next call.
        m_token = Text(p, 0);
        // Makes the next call return the ";" itself; otherwise it would hand out the same empty
        // token again, as `m_position` has not moved past the ";".
        m_afterValue = true;
        return true;
      }
      m_afterValue = false;
      break;
    case '(':
    case '+':
      m_afterValue = false;
      break;
    case '{':
      while (e < m_end && *e != '}') e++;
      if (e < m_end) e++;
      m_afterValue = false;
      break;
    default:
      while (e < m_end && !EndsWord(*e)) e++;
      m_afterValue = true;
      break;
  }
  m_token = Text(p, static_cast<size_t>(e - p));
  m_position = e;
  return true;
}

void LabelCompiler::NextExpressionToken() {
  Evaluation tokens(nullptr, nullptr, {}, Text(m_position, static_cast<size_t>(m_end - m_position)));
  if (!tokens.NextToken(false)) {
    m_token = Text();
    m_position = m_end;
    m_atEnd = true;
    return;
  }
  m_tokenBuffer.Set(tokens.Token());
  m_token = Text(m_tokenBuffer.Data(), m_tokenBuffer.Length());
  m_position += tokens.Consumed();
}

std::vector<String> LabelCompiler::TokenizeLabelExpression() {
  std::vector<String> tokens;
  int depth = 0;
  while (!m_atEnd) {
    tokens.emplace_back(m_token);
    if (m_token == "(") {
      depth++;
    } else if (m_token == ")") {
      if (depth == 0) throw Result(KErrorCorrupt);
      depth--;
      // NextExpressionToken leaves this flag alone, so it is set here for a ")" that ends the
      // outermost group: in "(a);b" the ";" is then a plain separator with no empty token before
      // it.
      m_afterValue = true;
    }
    if (depth > 0)
      NextExpressionToken();
    else
      NextLabelToken(false);
  }
  return tokens;
}

// ---------------------------------------------------------------------------
// Grammar

void LabelCompiler::Append(ExpressionOpType type) { m_output.emplace_back(type); }

size_t LabelCompiler::AppendJump(ExpressionOpType type) {
  m_output.emplace_back(type);
  return m_output.size() - 1;
}

// The distance counts from the operation after the jump: with six operations in the list, a jump
// at index 2 gets 6 - 3 = 3 and passes over indexes 3 to 5.
void LabelCompiler::ResolveJumps(const std::vector<size_t>& jumps) {
  const size_t count = m_output.size();
  for (size_t jump : jumps) m_output[jump].value = static_cast<double>(count - (jump + 1));
}

void LabelCompiler::LabelExpression() { LabelConcatExpression(); }

void LabelCompiler::LabelConcatExpression() {
  LabelStringAndExpression();
  while (m_token == "+") {
    // A "+" needs a right-hand side, so text that ends here is refused. Joining after each operand
    // groups from the left: "a + b + c" joins a and b first.
    NextLabelToken(true);
    LabelStringAndExpression();
    Append(ExpressionOpType::ConcatText);
  }
}

// Each further group is preceded by a jump, and all the jumps lead past the last join. For `"x"
// "y" "z"` the list is push, jump, push, join, jump, push, join, and the jumps at indexes 1 and 4
// get 5 and 2.
void LabelCompiler::LabelStringAndExpression() {
  LabelStringExpression();
  std::vector<size_t> jumps;
  // A "+" belongs to LabelConcatExpression and a "{]}" to the box that LabelStyleExpression is
  // reading, so both stay current.
  while (!m_atEnd && m_token != "+" && m_token != "{]}") {
    jumps.push_back(AppendJump(ExpressionOpType::JumpUnlessNonEmptyString));
    LabelStringExpression();
    Append(ExpressionOpType::ConcatNonEmpty);
  }
  ResolveJumps(jumps);
}

void LabelCompiler::LabelStringExpression() {
  const uint16_t c = FirstUnit();
  if (c == '"' || c == '\'') {
    m_output.emplace_back(ExpressionOpType::PushString, Text(m_token.Data() + 1, m_token.Length() - 2), 0);
    NextLabelToken(false);
  } else if (c == '{') {
    if (m_token.Length() < 2) throw Result(KErrorCorrupt);
    LabelStyleExpression();
  } else {
    LabelAttribPathExpression();
  }
}

// `name;ref` becomes push name, jump, push ref: the jump gets 3 - 2 = 1 and lands on the
// DropRepeatedText that closes the list.
void LabelCompiler::LabelAttribPathExpression() {
  if (m_atEnd) return;
  bool labelUsed = false;
  std::vector<size_t> jumps;
  for (;;) {
    const bool used = LabelAttribExpression(labelUsed);
    if (m_token != ";") break;
    // A repeated label attribute has emitted nothing, so it gets no jump either. `labelUsed` is
    // updated only afterwards, or the first label would lose its jump.
    if (!(labelUsed && used)) jumps.push_back(AppendJump(ExpressionOpType::JumpIfTrue));
    if (used) labelUsed = true;
    NextLabelToken(false);
    const uint16_t c = FirstUnit();
    if (m_atEnd || c == '"' || c == '\'' || c == '+' || c == '{') break;
  }
  // A list that ends with ";" has nothing to jump over.
  if (!jumps.empty() && jumps.back() == m_output.size() - 1) {
    // Removed from both lists, or ResolveJumps would write to an operation that is gone. `name;`
    // thus leaves just the push before the DropRepeatedText.
    m_output.pop_back();
    jumps.pop_back();
  }
  ResolveJumps(jumps);
  Append(ExpressionOpType::DropRepeatedText);
}

bool LabelCompiler::LabelAttribExpression(bool optional) {
  bool label = false;
  if (m_token == "(") {
    // The parenthesised part is read by the expression parser, from the
    // "(" on, up to and including its ")".
    const uint16_t* open = m_token.Data();
    // NextLabelToken leaves "(" as a view of the source text, so `open` can serve as the base for
    // the new position below. The parser appends straight to this compiler's operations.
    Evaluation parser(nullptr, &m_output, {}, Text(open, static_cast<size_t>(m_end - open)));
    parser.NextToken(true);
    parser.BracketedExpression();
    m_position = open + parser.Consumed();
    m_afterValue = true;
    Append(ExpressionOpType::ToText);
  } else if (m_token.Length() == 0 || m_token == "$") {
    // "$" is the name under which a map object's label is found.
    label = true;
    // `optional` means that the list has tried the label already, so it is not pushed twice.
    if (!optional) m_output.emplace_back(ExpressionOpType::PushVariable, Text(u"$"), -1);
  } else {
    m_output.emplace_back(ExpressionOpType::PushVariable, m_token, -1);
  }
  NextLabelToken(false);
  return label;
}

void LabelCompiler::LabelStyleExpression() {
  const size_t n = m_token.Length();
  const uint16_t second = m_token[1];
  // A token without its closing brace loses its last unit from the command.
  const size_t prefix = second == '[' || second == '-' ? 2 : 1;
  // For "{[red}" this gives 6 - 2 - 1 = 3 units, and for "{[" zero instead of an unsigned wrap.
  const size_t length = n >= prefix + 1 ? n - prefix - 1 : 0;
  // The command is copied: reading the next token may replace the view.
  const String command(Text(m_token.Data() + prefix, length));
  if (second != '[') {
    ExecuteStyleCommand(command, false, second == '-');
    NextLabelToken(false);
    return;
  }
  if (++m_depth > KMaxBoxNesting) throw Result(KErrorCorrupt);
  // The start codes must come before the content. `{[c}"x"{]}` yields push start and font codes,
  // push x, join, push end code, join.
  ExecuteStyleCommand(command, true, false);
  NextLabelToken(false);
  const size_t before = m_output.size();
  LabelExpression();
  // A box at the end of the text has no content: an empty text stands for
  // it, so that the box vanishes like any box without content.
  if (m_output.size() == before) m_output.emplace_back(ExpressionOpType::PushString, Text(), 0);
  Append(ExpressionOpType::ConcatNonEmpty);
  const uint16_t end = KLabelBoxEndCode;
  m_output.emplace_back(ExpressionOpType::PushString, Text(&end, 1), 0);
  Append(ExpressionOpType::ConcatNonEmpty);
  // Normally the "{]}"; whatever it is, it is passed over.
  NextLabelToken(false);
  m_depth--;
}

void LabelCompiler::ExecuteStyleCommand(const MString& command, bool box, bool dash) {
  uint16_t codes[2];
  size_t count = 0;
  if (box) {
    if (m_context.textBoxStyles.size() >= KMaxLabelBoxStyles) throw Result(KErrorTooManyBoxStyles);
    Svg::TDimensionParam dimensions;
    dimensions.rangeAllowed = true;
    dimensions.percentAllowed = true;
    dimensions.minimum = 0;
    dimensions.maximum = 32767;
    dimensions.percentBase = m_context.baseFont.instance.size;
    TextBoxStyle style;
    Svg::TextBoxStyle(style, command, dimensions);
    if (m_context.blendStyle) {
      style.backgroundColor.Blend(m_context.blendStyle->mainColor);
      style.borderColor.Blend(m_context.blendStyle->borderColor);
    }
    m_context.textBoxStyles.push_back(style);
    codes[count++] = static_cast<uint16_t>(KLabelBoxStartCode + m_context.textBoxStyles.size() - 1);
  } else if (dash) {
    codes[count++] = KLabelMarkCode;
  }

  if (m_context.fonts.size() >= KMaxLabelFonts) throw Result(KErrorTooManyFonts);
  // Each command starts from the base font and not from the one before it, so commands do not add
  // up and "{}" returns to the base font. Even that adds an entry to `fonts`.
  FontSpec font = m_context.baseFont;
  if (!command.IsEmpty()) {
    Svg::TDimensionParam dimensions;
    dimensions.minimum = 5;
    dimensions.maximum = 512;
    dimensions.pointSize = m_context.pixelsPerPoint;
    Svg::Font(font, command, dimensions);
  }
  if (m_context.blendStyle && font.color != 0) font.color.Blend(m_context.blendStyle->textColor);
  m_context.fonts.push_back(font);
  codes[count++] = static_cast<uint16_t>(KLabelFontCode + m_context.fonts.size() - 1);
  m_output.emplace_back(ExpressionOpType::PushString, Text(codes, count), 0);
}

// ---------------------------------------------------------------------------
// The evaluator's entries

void ExpressionEvaluator::CompileLabelExpression(LabelExpressionCompileContext& context, const MString& text,
                                                 RpnExpression& expression) {
  LabelCompiler compiler(context, text, expression);
  compiler.LabelExpression();
  // Refuses leftovers, such as the "{]}" in `"a"{]}` that no box opened. After a throw the
  // expression and the context may already hold entries from the part that was read.
  if (!compiler.AtEnd()) throw Result(KErrorCorrupt);
}

std::vector<String> ExpressionEvaluator::TokenizeLabelExpression(const MString& text) {
  LabelExpressionCompileContext context;
  RpnExpression expression;
  LabelCompiler compiler(context, text, expression);
  return compiler.TokenizeLabelExpression();
}

}  // namespace VeldspireCore
