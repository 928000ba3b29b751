// The tokens of the rule-script language that "script" import rules are
// written in, and the error every stage of the language reports: a reason
// with the line and column of the script text where it arose.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace VeldspireCore {
namespace ImportRules {

// A failure to read or run a script. Lines and columns count from 1; a
// column counts characters, not bytes.
struct TScriptError {
  uint32_t line = 0;
  uint32_t column = 0;
  std::string reason;

  // "line L, column C: reason".
  std::string Description() const;
};

// Throws a TScriptError at a position.
[[noreturn]] void ThrowScriptError(uint32_t line, uint32_t column, std::string reason);

enum class TScriptTokenKind : uint8_t {
  End,
  // A line end: it ends a statement where one may end.
  NewLine,
  Name,
  Integer,
  Decimal,
  String,
  LeftBrace,
  RightBrace,
  LeftParenthesis,
  RightParenthesis,
  LeftBracket,
  RightBracket,
  Semicolon,
  Comma,
  Assign,
  Equal,
  NotEqual,
  Less,
  LessOrEqual,
  Greater,
  GreaterOrEqual,
  Plus,
  Minus,
  Times,
  Divide,
  Remainder,
  Not,
  And,
  Or
};

struct TScriptToken {
  TScriptTokenKind kind = TScriptTokenKind::End;
  uint32_t line = 1;
  uint32_t column = 1;
  // A name as written, or a string literal with its escapes resolved.
  std::string text;
  int64_t integer = 0;
  double decimal = 0;
};

// Splits script text into tokens, one at a time. Comments ("//" to the line
// end, "/*" to "*/") and spaces are skipped; a line end inside a block
// comment counts as one. A malformed token throws a TScriptError.
class CScriptTokenizer {
 public:
  explicit CScriptTokenizer(std::string_view text) noexcept : m_text(text) {}

  // The next token; End at the end of the text, and again after it.
  TScriptToken Next();

 private:
  void SkipSpaceAndComments(bool& lineEnded);
  void ReadNumber(TScriptToken& token);
  void ReadString(TScriptToken& token);
  char Peek(size_t ahead = 0) const noexcept {
    return m_position + ahead < m_text.size() ? m_text[m_position + ahead] : '\0';
  }
  // Moves past one byte, counting lines and characters.
  void Advance() noexcept;

  std::string_view m_text;
  size_t m_position = 0;
  uint32_t m_line = 1;
  uint32_t m_column = 1;
};

}  // namespace ImportRules
}  // namespace VeldspireCore
