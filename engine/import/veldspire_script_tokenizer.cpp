// Splitting rule scripts into tokens.
#include "import/veldspire_script_tokenizer.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace VeldspireCore {
namespace ImportRules {

namespace {

// Plain range checks, unlike the functions of <cctype>, do not depend on the locale and accept a
// negative char, so bytes above 0x7F are simply neither digits nor letters.
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
// ASCII only: a name with an accented letter stops at that letter, which is then reported as
// unexpected.
bool IsNameStart(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNamePart(char c) noexcept { return IsNameStart(c) || IsDigit(c); }

// A character for a message: printable ASCII as itself, others by number.
std::string Shown(char c) {
  // A plain char may be signed; without the cast the first byte of "é" could be -61 instead of
  // 0xC3. Such a character is shown by that one byte, as "byte 0xC3".
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02X}", byte);
}

}  // namespace

std::string TScriptError::Description() const { return fmt::format("line {}, column {}: {}", line, column, reason); }

// Never returns; functions with a result end in a call to it without a return statement.
void ThrowScriptError(uint32_t line, uint32_t column, std::string reason) {
  throw TScriptError{line, column, std::move(reason)};
}

// The one place where position, line and column move, so they stay in step. It does not check for
// the end of the text: a character must be left.
void CScriptTokenizer::Advance() noexcept {
  const auto byte = static_cast<unsigned char>(m_text[m_position++]);
  if (byte == '\n') {
    m_line++;
    m_column = 1;
  } else if ((byte & 0xC0) != 0x80) {
    // The bytes after the first of a UTF-8 sequence belong to its character.
    m_column++;
  }
}

// Passes everything that means nothing to the parser and reports whether a line ended on the way.
// A "//" comment stops before its line end, which the next round then counts; a carriage return is
// a plain space, so a CRLF pair counts as one line end.
void CScriptTokenizer::SkipSpaceAndComments(bool& lineEnded) {
  lineEnded = false;
  while (m_position < m_text.size()) {
    const char c = Peek();
    if (c == '\n') {
      lineEnded = true;
      Advance();
    } else if (c == ' ' || c == '\t' || c == '\r') {
      Advance();
    } else if (c == '/' && Peek(1) == '/') {
      while (m_position < m_text.size() && Peek() != '\n') Advance();
    } else if (c == '/' && Peek(1) == '*') {
      // Kept so that an unterminated comment is reported where it opens, not at the end of the
      // text.
      const uint32_t line = m_line;
      const uint32_t column = m_column;
      Advance();
      Advance();
      for (;;) {
        if (m_position >= m_text.size()) ThrowScriptError(line, column, "unterminated comment");
        if (Peek() == '*' && Peek(1) == '/') break;
        // A comment over several lines separates statements just as a line end does.
        if (Peek() == '\n') lineEnded = true;
        Advance();
      }
      Advance();
      Advance();
    } else {
      return;
    }
  }
}

// Returns the next token, with a run of space that holds a line end counted as one. That token
// uses up the whole run, so the following call starts directly at the next token or at the end.
TScriptToken CScriptTokenizer::Next() {
  bool lineEnded = false;
  const uint32_t startLine = m_line;
  const uint32_t startColumn = m_column;
  SkipSpaceAndComments(lineEnded);
  TScriptToken token;
  if (lineEnded) {
    // Line ends and comments in a row make one token, where the first began.
    token.kind = TScriptTokenKind::NewLine;
    token.line = startLine;
    token.column = startColumn;
    return token;
  }
  token.line = m_line;
  token.column = m_column;
  // Relies on a fresh token having the kind End. Nothing is consumed, so further calls give the
  // end again.
  if (m_position >= m_text.size()) return token;
  const char c = Peek();
  if (IsNameStart(c)) {
    const size_t start = m_position;
    while (IsNamePart(Peek())) Advance();
    token.kind = TScriptTokenKind::Name;
    // Keywords get no kind of their own; the parser tells them apart by this text.
    token.text.assign(m_text.substr(start, m_position - start));
    return token;
  }
  if (IsDigit(c)) {
    ReadNumber(token);
    return token;
  }
  if (c == '"') {
    ReadString(token);
    return token;
  }
  // Operators and punctuation: the two-character ones first.
  struct TOperator {
    char first;
    // Zero marks a token of one character.
    char second;
    TScriptTokenKind kind;
  };
  // The first match wins, so the longer tokens must come first: with "<" ahead of "<=", the text
  // "<=" would give Less and then Assign. A single "&" or "|" matches no entry and is refused.
  static constexpr TOperator KOperators[] = {{'=', '=', TScriptTokenKind::Equal},
                                             {'!', '=', TScriptTokenKind::NotEqual},
                                             {'<', '=', TScriptTokenKind::LessOrEqual},
                                             {'>', '=', TScriptTokenKind::GreaterOrEqual},
                                             {'&', '&', TScriptTokenKind::And},
                                             {'|', '|', TScriptTokenKind::Or},
                                             {'{', 0, TScriptTokenKind::LeftBrace},
                                             {'}', 0, TScriptTokenKind::RightBrace},
                                             {'(', 0, TScriptTokenKind::LeftParenthesis},
                                             {')', 0, TScriptTokenKind::RightParenthesis},
                                             {'[', 0, TScriptTokenKind::LeftBracket},
                                             {']', 0, TScriptTokenKind::RightBracket},
                                             {';', 0, TScriptTokenKind::Semicolon},
                                             {',', 0, TScriptTokenKind::Comma},
                                             {'=', 0, TScriptTokenKind::Assign},
                                             {'<', 0, TScriptTokenKind::Less},
                                             {'>', 0, TScriptTokenKind::Greater},
                                             {'+', 0, TScriptTokenKind::Plus},
                                             {'-', 0, TScriptTokenKind::Minus},
                                             {'*', 0, TScriptTokenKind::Times},
                                             {'/', 0, TScriptTokenKind::Divide},
                                             {'%', 0, TScriptTokenKind::Remainder},
                                             {'!', 0, TScriptTokenKind::Not}};
  for (const TOperator& op : KOperators) {
    if (c != op.first || (op.second != 0 && Peek(1) != op.second)) continue;
    Advance();
    if (op.second != 0) Advance();
    token.kind = op.kind;
    return token;
  }
  ThrowScriptError(token.line, token.column, "unexpected character " + Shown(c));
}

// Expects the token's position to be set, as range errors point to the start of the number. A sign
// is a separate token and never part of the digits.
void CScriptTokenizer::ReadNumber(TScriptToken& token) {
  const size_t start = m_position;
  while (IsDigit(Peek())) Advance();
  bool decimal = false;
  // A point belongs to the number only with a digit after it, so "1." is refused below.
  if (Peek() == '.' && IsDigit(Peek(1))) {
    decimal = true;
    Advance();
    while (IsDigit(Peek())) Advance();
  }
  // Keeps "12ab" from being read as 12 and a name. "1.2.3" fails at its second point, and "1e5" at
  // the "e", since there is no exponent form.
  if (IsNamePart(Peek()) || Peek() == '.')
    ThrowScriptError(m_line, m_column, "unexpected character " + Shown(Peek()) + " after a number");
  const char* first = m_text.data() + start;
  const char* last = m_text.data() + m_position;
  if (decimal) {
    token.kind = TScriptTokenKind::Decimal;
    const auto [end, error] = std::from_chars(first, last, token.decimal);
    // Also demands that the conversion used all the characters scanned above.
    if (error != std::errc() || end != last || !std::isfinite(token.decimal))
      ThrowScriptError(token.line, token.column, "number out of range");
  } else {
    token.kind = TScriptTokenKind::Integer;
    const auto [end, error] = std::from_chars(first, last, token.integer);
    if (error != std::errc() || end != last)
      ThrowScriptError(token.line, token.column, "integer out of the 64-bit range");
  }
}

// Stores the text with its escapes replaced and without the quotes. Other bytes are copied one by
// one, so UTF-8 sequences arrive unchanged.
void CScriptTokenizer::ReadString(TScriptToken& token) {
  token.kind = TScriptTokenKind::String;
  Advance();
  for (;;) {
    // A string cannot run over a line end; the error points to its opening quote.
    if (m_position >= m_text.size() || Peek() == '\n')
      ThrowScriptError(token.line, token.column, "unterminated string");
    const char c = Peek();
    if (c == '"') {
      Advance();
      return;
    }
    // Refused only as a pair; a "$" before anything else is an ordinary character.
    if (c == '$' && Peek(1) == '{')
      ThrowScriptError(m_line, m_column, "'${' in a string: text in strings is not evaluated");
    if (c != '\\') {
      token.text.push_back(c);
      Advance();
      continue;
    }
    // Taken before the backslash is passed, so that an unknown escape is reported at the
    // backslash.
    const uint32_t line = m_line;
    const uint32_t column = m_column;
    Advance();
    switch (Peek()) {
      case '"':
        token.text.push_back('"');
        break;
      case '\\':
        token.text.push_back('\\');
        break;
      case 'n':
        token.text.push_back('\n');
        break;
      case 't':
        token.text.push_back('\t');
        break;
      default:
        ThrowScriptError(line, column, "unknown escape in a string (known: \\\" \\\\ \\n \\t)");
    }
    Advance();
  }
}

}  // namespace ImportRules
}  // namespace VeldspireCore
