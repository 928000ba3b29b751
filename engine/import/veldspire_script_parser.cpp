// Parsing rule scripts into a tree, with names resolved.
#include "import/veldspire_script_parser.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace VeldspireCore {
namespace ImportRules {

namespace {

// Words of the larger scripting languages that rule scripts leave out on
// purpose: they would bring loops, user functions, module loading or the
// evaluation of text.
constexpr std::string_view KUnsupportedWords[] = {
    "while",   "for",  "do",     "def",   "fun",     "return",    "break",       "continue",
    "class",   "attr", "try",    "catch", "finally", "throw",     "switch",      "case",
    "default", "auto", "global", "use",   "eval",    "eval_file", "load_module", "GLOBAL"};

// The position in this list becomes the index of the Convert node (0, 1 or 2), so the order is
// part of the tree's meaning and must agree with whatever reads that index.
constexpr std::string_view KConversions[] = {"to_string", "to_int", "to_double"};

// The words with a meaning of their own in the grammar. None of them can name a local, and of
// these only true and false can stand as a value.
bool IsKeyword(std::string_view name) noexcept {
  return name == "var" || name == "if" || name == "else" || name == "true" || name == "false";
}

// The match is exact and case-sensitive, which is why the list holds both "global" and "GLOBAL".
bool IsUnsupported(std::string_view name) noexcept {
  return std::find(std::begin(KUnsupportedWords), std::end(KUnsupportedWords), name) != std::end(KUnsupportedWords);
}

// The precedence levels of the binary operators, loosest first.
constexpr int KLevelCount = 6;

// Answers for one level at a time: an operator of another level gives false and leaves `op`
// untouched, so ParseLevel stops there and hands the token back to a looser level. For "*" level 4
// says no and level 5 says yes. The levels in the table must run from 0 to KLevelCount - 1.
bool OperatorOfLevel(TScriptTokenKind kind, int level, TScriptOperator& op) noexcept {
  struct TEntry {
    TScriptTokenKind kind;
    int level;
    TScriptOperator op;
  };
  static constexpr TEntry KEntries[] = {{TScriptTokenKind::Or, 0, TScriptOperator::Or},
                                        {TScriptTokenKind::And, 1, TScriptOperator::And},
                                        {TScriptTokenKind::Equal, 2, TScriptOperator::Equal},
                                        {TScriptTokenKind::NotEqual, 2, TScriptOperator::NotEqual},
                                        {TScriptTokenKind::Less, 3, TScriptOperator::Less},
                                        {TScriptTokenKind::LessOrEqual, 3, TScriptOperator::LessOrEqual},
                                        {TScriptTokenKind::Greater, 3, TScriptOperator::Greater},
                                        {TScriptTokenKind::GreaterOrEqual, 3, TScriptOperator::GreaterOrEqual},
                                        {TScriptTokenKind::Plus, 4, TScriptOperator::Plus},
                                        {TScriptTokenKind::Minus, 4, TScriptOperator::Minus},
                                        {TScriptTokenKind::Times, 5, TScriptOperator::Times},
                                        {TScriptTokenKind::Divide, 5, TScriptOperator::Divide},
                                        {TScriptTokenKind::Remainder, 5, TScriptOperator::Remainder}};
  for (const TEntry& entry : KEntries) {
    if (entry.kind == kind && entry.level == level) {
      op = entry.op;
      return true;
    }
  }
  return false;
}

// Words a token for the "found ..." part of a message. Names and symbols are quoted as written,
// while numbers and strings are given only by their sort.
std::string Describe(const TScriptToken& token) {
  switch (token.kind) {
    case TScriptTokenKind::End:
      return "the end of the script";
    case TScriptTokenKind::NewLine:
      return "a line end";
    case TScriptTokenKind::Name:
      return fmt::format("'{}'", token.text);
    case TScriptTokenKind::Integer:
    case TScriptTokenKind::Decimal:
      return "a number";
    case TScriptTokenKind::String:
      return "a string";
    default:
      break;
  }
  // Indexed by the distance of the kind from LeftBrace, so the texts must follow the order of the
  // token kinds from there on, one for each. Distance 0 gives "{" and distance 1 gives "}". A kind
  // added to the enumeration needs its text at the same place here, or a case above.
  static constexpr const char* KTexts[] = {"{",  "}", "(",  ")", "[", "]", ";", ",", "=", "==", "!=", "<",
                                           "<=", ">", ">=", "+", "-", "*", "/", "%", "!", "&&", "||"};
  return fmt::format("'{}'",
                     KTexts[static_cast<size_t>(token.kind) - static_cast<size_t>(TScriptTokenKind::LeftBrace)]);
}

}  // namespace

// Recursive descent over the tokens, one token of look-ahead.
class CScriptParser {
 public:
  // Reads no token yet; m_token means something only after the first Advance in ParseProgram.
  CScriptParser(std::string_view text, CScriptProgram& program) : m_tokenizer(text), m_program(program) {}

  // Accepts one block with nothing but line ends and comments around it, and fills the program as
  // it goes.
  void ParseProgram() {
    Advance();
    SkipNewLines();
    if (m_token.kind != TScriptTokenKind::LeftBrace) Unexpected("'{'");
    // The returned number can be dropped because the outermost block adds its node after
    // everything inside it, and so becomes the last node, which is what Root returns. Nothing may
    // add a node after this call.
    ParseBlock();
    SkipNewLines();
    if (m_token.kind != TScriptTokenKind::End) Unexpected("the end of the script");
  }

 private:
  // Counts one level of nesting while it lives.
  class TNesting {
   public:
    // With a limit of 200 the 200th open level passes and the 201st throws. When this constructor
    // throws, its destructor does not run and the count stays raised, which no longer matters
    // since the error ends the whole parse.
    TNesting(CScriptParser& parser, const TScriptToken& at) : m_parser(parser) {
      if (++m_parser.m_nesting > KMaxScriptNesting)
        ThrowScriptError(at.line, at.column, fmt::format("nested more than {} levels deep", KMaxScriptNesting));
    }
    ~TNesting() { m_parser.m_nesting--; }
    // A copy would lower the count a second time when destroyed.
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

   private:
    CScriptParser& m_parser;
  };

  // Line ends count only outside parentheses and brackets.
  void Advance() {
    // Takes at least one token, then drops line ends while a group is open. The depth is consulted
    // for the token being fetched, so callers must change m_groupDepth before they advance past a
    // bracket, not after.
    do {
      m_token = m_tokenizer.Next();
    } while (m_token.kind == TScriptTokenKind::NewLine && m_groupDepth > 0);
  }
  void SkipNewLines() {
    while (m_token.kind == TScriptTokenKind::NewLine) Advance();
  }
  // Reports the current token and its position, so it has to be called before that token is
  // passed.
  [[noreturn]] void Unexpected(std::string_view expected) const {
    ThrowScriptError(m_token.line, m_token.column, fmt::format("expected {}, found {}", expected, Describe(m_token)));
  }
  // Only checks; the token stays current and the caller advances past it.
  void Expect(TScriptTokenKind kind, std::string_view text) const {
    if (m_token.kind != kind) Unexpected(text);
  }
  // Refuses the words that the language does not have.
  void CheckWord(const TScriptToken& token) const {
    if (IsUnsupported(token.text))
      ThrowScriptError(token.line, token.column,
                       fmt::format("'{}' is not supported in import scripts (they have no loops, functions, "
                                   "modules or evaluation of text)",
                                   token.text));
  }

  // Returns the number of the new node. The child numbers are copied to the end of the shared list
  // as one unbroken run, which is why callers gather them first and add the parent last. With 4
  // numbers in the list, children {2, 5} give firstChild 4 and childCount 2.
  uint32_t AddNode(TScriptNodeKind kind, uint32_t index, const std::vector<uint32_t>& children, uint32_t line,
                   uint32_t column) {
    TScriptNode node;
    node.kind = kind;
    node.index = index;
    node.firstChild = uint32_t(m_program.m_children.size());
    node.childCount = uint32_t(children.size());
    node.line = line;
    node.column = column;
    m_program.m_children.insert(m_program.m_children.end(), children.begin(), children.end());
    m_program.m_nodes.push_back(node);
    return uint32_t(m_program.m_nodes.size() - 1);
  }
  // Each use gets an entry of its own; equal constants are not merged.
  uint32_t AddConstant(TScriptValue value, const TScriptToken& at) {
    m_program.m_constants.push_back(std::move(value));
    return AddNode(TScriptNodeKind::Constant, uint32_t(m_program.m_constants.size() - 1), {}, at.line, at.column);
  }

  // Gives null for an unknown name and then leaves `index` alone. The first global of that name
  // wins. The pointer leads into the environment's own list.
  const TScriptGlobal* FindGlobal(std::string_view name, uint32_t& index) const {
    const auto& globals = m_program.Environment().globals;
    for (size_t i = 0; i < globals.size(); i++) {
      if (globals[i].name == name) {
        index = uint32_t(i);
        return &globals[i];
      }
    }
    return nullptr;
  }
  bool FindLocal(std::string_view name, uint32_t& slot) const {
    // Searching from the back finds the innermost declaration first. With an outer "a" in slot 0
    // and an inner "a" in slot 1, the inner block sees slot 1, and slot 0 is found again once that
    // block has ended.
    for (auto it = m_locals.rbegin(); it != m_locals.rend(); ++it) {
      if (it->first == name) {
        slot = it->second;
        return true;
      }
    }
    return false;
  }

  // Statements.

  // A block, with its own scope for the locals it declares.
  uint32_t ParseBlock() {
    // Held until the block returns, so nested blocks add up with parentheses, calls and unary
    // operators against one limit.
    TNesting nesting(*this, m_token);
    const TScriptToken start = m_token;
    // Locals from this position on belong to this block. ParseDeclaration looks for duplicates
    // from here, and the resize below cuts the list back to it.
    m_scopeStarts.push_back(m_locals.size());
    Advance();
    std::vector<uint32_t> statements;
    for (;;) {
      while (m_token.kind == TScriptTokenKind::NewLine || m_token.kind == TScriptTokenKind::Semicolon) Advance();
      if (m_token.kind == TScriptTokenKind::RightBrace) break;
      // The error points at the opening brace, since the end of the text says little about which
      // block was left open.
      if (m_token.kind == TScriptTokenKind::End)
        ThrowScriptError(start.line, start.column, "'{' without a matching '}'");
      // A simple statement must be followed by a separator or the closing brace, so "{ a = 1 }" is
      // accepted on one line. After a nested block or an "if" the next statement may follow at
      // once.
      bool needsEnd = true;
      statements.push_back(ParseStatement(needsEnd));
      if (needsEnd && m_token.kind != TScriptTokenKind::NewLine && m_token.kind != TScriptTokenKind::Semicolon &&
          m_token.kind != TScriptTokenKind::RightBrace)
        Unexpected("';' or a line end after the statement");
    }
    // The last block to end is the script's own.
    m_program.m_endLine = m_token.line;
    // Taken while the token is still the closing brace; the Advance below replaces it.
    m_program.m_endColumn = m_token.column;
    // The names go out of scope here, but their slots stay counted in the program.
    m_locals.resize(m_scopeStarts.back());
    m_scopeStarts.pop_back();
    const uint32_t block = AddNode(TScriptNodeKind::Block, 0, statements, start.line, start.column);
    Advance();
    return block;
  }

  // `needsEnd` becomes false for the statements that end with a block.
  uint32_t ParseStatement(bool& needsEnd) {
    if (m_token.kind == TScriptTokenKind::LeftBrace) {
      needsEnd = false;
      return ParseBlock();
    }
    if (m_token.kind != TScriptTokenKind::Name)
      Unexpected("a statement (a declaration, an assignment, a call, 'if' or a block)");
    // A copy, because Advance overwrites m_token while the name and its position are still needed
    // for lookups, messages and the node.
    const TScriptToken name = m_token;
    CheckWord(name);
    if (name.text == "var") return ParseDeclaration();
    if (name.text == "if") {
      needsEnd = false;
      return ParseIf();
    }
    if (name.text == "else") ThrowScriptError(name.line, name.column, "'else' without 'if'");
    Advance();
    // A name before "(" is taken as a function without looking at locals or globals, so a function
    // may share its name with one of them.
    if (m_token.kind == TScriptTokenKind::LeftParenthesis) return ParseCall(name);
    uint32_t index = 0;
    const TScriptGlobal* global = FindGlobal(name.text, index);
    if (m_token.kind == TScriptTokenKind::LeftBracket) {
      // Locals need no look here: ParseDeclaration refuses the name of a global, so no local can
      // hide a table.
      if (!global || global->kind != TScriptGlobal::ETable)
        ThrowScriptError(name.line, name.column, fmt::format("'{}' is not a table", name.text));
      const uint32_t key = ParseIndex();
      const uint32_t value = ParseAssignedValue();
      return AddNode(TScriptNodeKind::AssignEntry, index, {key, value}, name.line, name.column);
    }
    if (m_token.kind != TScriptTokenKind::Assign) Unexpected(fmt::format("'=', '(' or '[' after '{}'", name.text));
    uint32_t slot = 0;
    // The braces make a child list of one element. The value is parsed before AddNode is entered,
    // so its nodes and child numbers are already in place.
    if (FindLocal(name.text, slot))
      return AddNode(TScriptNodeKind::AssignLocal, slot, {ParseAssignedValue()}, name.line, name.column);
    if (!global) ThrowScriptError(name.line, name.column, fmt::format("unknown name '{}'", name.text));
    // Stops both constants and whole tables; a table changes only through its entries.
    if (global->kind != TScriptGlobal::EVariable)
      ThrowScriptError(name.line, name.column, fmt::format("'{}' cannot be assigned", name.text));
    return AddNode(TScriptNodeKind::AssignGlobal, index, {ParseAssignedValue()}, name.line, name.column);
  }

  // "=" and the value after it.
  uint32_t ParseAssignedValue() {
    Expect(TScriptTokenKind::Assign, "'='");
    Advance();
    // A value may start on a later line than its "=".
    SkipNewLines();
    return ParseExpression();
  }

  // Starts at "var" and leaves the token after the value as the current one.
  uint32_t ParseDeclaration() {
    const TScriptToken start = m_token;
    Advance();
    if (m_token.kind != TScriptTokenKind::Name) Unexpected("a name after 'var'");
    const TScriptToken name = m_token;
    CheckWord(name);
    uint32_t index = 0;
    // Locals may hide locals of outer blocks, but never a global, whatever its kind.
    if (IsKeyword(name.text) || FindGlobal(name.text, index))
      ThrowScriptError(name.line, name.column, fmt::format("'{}' cannot name a local", name.text));
    // Only the current block's own locals are compared, so an outer local of the same name is no
    // duplicate.
    for (size_t i = m_scopeStarts.back(); i < m_locals.size(); i++) {
      if (m_locals[i].first == name.text)
        ThrowScriptError(name.line, name.column, fmt::format("'{}' is declared twice in one block", name.text));
    }
    Advance();
    // The value is read before the local exists, so it may use an outer
    // local of the same name.
    const uint32_t value = ParseAssignedValue();
    // Every declaration takes a fresh slot and none is reused after its block ends: two blocks
    // side by side with one local each use slots 0 and 1. The final count is therefore enough for
    // all locals of a run.
    const uint32_t slot = uint32_t(m_program.m_slotCount++);
    m_locals.emplace_back(name.text, slot);
    return AddNode(TScriptNodeKind::Declare, slot, {value}, start.line, start.column);
  }

  // Collects a whole if / else if / else sequence into one node instead of nesting each "else if"
  // in the one before, so a long sequence does not use up nesting levels. One "if", one "else if"
  // and an "else" give 2 + 2 + 1 = 5 children, and the odd count is what shows the last block to
  // be the else.
  uint32_t ParseIf() {
    const TScriptToken start = m_token;
    std::vector<uint32_t> children;
    for (;;) {
      // At "if".
      Advance();
      children.push_back(ParseParenthesized());
      SkipNewLines();
      Expect(TScriptTokenKind::LeftBrace, "'{' after the condition");
      children.push_back(ParseBlock());
      // Lets "else" stand on a later line. If there is none, the line ends are already consumed,
      // which is why this statement must not ask ParseBlock for a separator.
      SkipNewLines();
      if (m_token.kind != TScriptTokenKind::Name || m_token.text != "else") break;
      Advance();
      SkipNewLines();
      // The token is still "if" here, as the top of the loop expects.
      if (m_token.kind == TScriptTokenKind::Name && m_token.text == "if") continue;
      Expect(TScriptTokenKind::LeftBrace, "'{' or 'if' after 'else'");
      children.push_back(ParseBlock());
      break;
    }
    return AddNode(TScriptNodeKind::If, 0, children, start.line, start.column);
  }

  // Expressions.

  uint32_t ParseExpression() { return ParseLevel(0); }

  // Operands joined by the operators of one precedence level make one chain
  // node, so that long sums do not make deep trees.
  uint32_t ParseLevel(int level) {
    // Past the tightest binary level only unary operators and single values are left.
    if (level == KLevelCount) return ParseUnary();
    const uint32_t first = ParseLevel(level + 1);
    TScriptOperator op;
    // A single operand is returned as it is, so an expression without operators passes all levels
    // without adding chain nodes.
    if (!OperatorOfLevel(m_token.kind, level, op)) return first;
    std::vector<uint32_t> operands{first};
    // The operands may hold chains of their own, so this chain's operators
    // are stored together once they are all known.
    std::vector<TScriptChainOperator> operators;
    // Takes every operator of this level in a row; there is always one operand more than
    // operators. Tighter operators were already consumed by the operand, looser ones end the loop.
    while (OperatorOfLevel(m_token.kind, level, op)) {
      operators.push_back({op, m_token.line, m_token.column});
      Advance();
      // An expression goes on after a line end only when the operator comes before it: "1 +" with
      // "2" on the next line is one sum, while "1" followed by a line starting with "+" ends the
      // statement after 1, unless a group is open.
      SkipNewLines();
      operands.push_back(ParseLevel(level + 1));
    }
    // In 1 + 2 * 3 - 4 the inner chain stores "*" as operator 0 while the outer one is still being
    // read. The outer chain then stores "+" and "-" together as 1 and 2, with firstOperator 1 and
    // three operands: 1, the inner chain and 4.
    const uint32_t firstOperator = uint32_t(m_program.m_operators.size());
    m_program.m_operators.insert(m_program.m_operators.end(), operators.begin(), operators.end());
    // The chain takes the position of its leftmost operand; its operators keep their own.
    const TScriptNode head = m_program.m_nodes[first];
    return AddNode(TScriptNodeKind::Chain, firstOperator, operands, head.line, head.column);
  }

  // Binds tighter than any binary operator: "-a * b" negates only a, and "!a == b" compares the
  // result of "!a". A negative number has no literal of its own and becomes a Negate node over a
  // constant.
  uint32_t ParseUnary() {
    if (m_token.kind != TScriptTokenKind::Minus && m_token.kind != TScriptTokenKind::Not) return ParsePrimary();
    // Each sign in a run such as "!!a" is a recursion of its own, so each counts as a level.
    TNesting nesting(*this, m_token);
    const TScriptToken op = m_token;
    Advance();
    SkipNewLines();
    const uint32_t operand = ParseUnary();
    return AddNode(op.kind == TScriptTokenKind::Minus ? TScriptNodeKind::Negate : TScriptNodeKind::Not, 0, {operand},
                   op.line, op.column);
  }

  // Parses one operand: a literal, a parenthesized expression, a call or a resolved name. The
  // token is copied first because the position is needed after advancing.
  uint32_t ParsePrimary() {
    const TScriptToken token = m_token;
    switch (token.kind) {
      case TScriptTokenKind::Integer:
        Advance();
        return AddConstant(token.integer, token);
      case TScriptTokenKind::Decimal:
        Advance();
        return AddConstant(token.decimal, token);
      case TScriptTokenKind::String:
        Advance();
        // Measured on the text with its escapes already replaced, so "\n" counts as one byte.
        if (token.text.size() > KMaxScriptStringLength)
          ThrowScriptError(token.line, token.column,
                           fmt::format("a string of more than {} bytes", KMaxScriptStringLength));
        return AddConstant(TScriptValue(token.text), token);
      case TScriptTokenKind::LeftParenthesis:
        return ParseParenthesized();
      case TScriptTokenKind::Name:
        break;
      default:
        Unexpected("a value");
    }
    CheckWord(token);
    if (token.text == "true" || token.text == "false") {
      Advance();
      return AddConstant(token.text == "true", token);
    }
    // Leaves var, if and else, since true and false were handled above.
    if (IsKeyword(token.text)) Unexpected("a value");
    Advance();
    if (m_token.kind == TScriptTokenKind::LeftParenthesis) return ParseCall(token);
    uint32_t slot = 0;
    // Must come before the check for an unknown name below, since a local is never in the
    // environment's list.
    if (FindLocal(token.text, slot)) return AddNode(TScriptNodeKind::Local, slot, {}, token.line, token.column);
    uint32_t index = 0;
    const TScriptGlobal* global = FindGlobal(token.text, index);
    if (!global) ThrowScriptError(token.line, token.column, fmt::format("unknown name '{}'", token.text));
    switch (global->kind) {
      case TScriptGlobal::EConstant:
        // A named constant is replaced by its value right here, so the tree holds no trace of the
        // name and a run needs no lookup.
        return AddConstant(global->constant, token);
      case TScriptGlobal::EVariable:
        return AddNode(TScriptNodeKind::Global, index, {}, token.line, token.column);
      default:
        break;
    }
    // A table is not a value by itself; only its entries can be read.
    if (m_token.kind != TScriptTokenKind::LeftBracket) Unexpected(fmt::format("'[' after '{}'", token.text));
    return AddNode(TScriptNodeKind::Entry, index, {ParseIndex()}, token.line, token.column);
  }

  // "(" expression ")".
  uint32_t ParseParenthesized() {
    Expect(TScriptTokenKind::LeftParenthesis, "'('");
    TNesting nesting(*this, m_token);
    // Raised before advancing, so that a line end straight after "(" is already dropped.
    m_groupDepth++;
    Advance();
    const uint32_t value = ParseExpression();
    Expect(TScriptTokenKind::RightParenthesis, "')'");
    // Lowered before advancing, because the token after ")" may be the line end that closes the
    // statement. In the other order that line end would be swallowed and the next statement would
    // seem to follow on the same line.
    m_groupDepth--;
    Advance();
    return value;
  }

  // "[" expression "]".
  uint32_t ParseIndex() {
    TNesting nesting(*this, m_token);
    // The depth is changed before each Advance for the same reason as in ParseParenthesized.
    m_groupDepth++;
    Advance();
    const uint32_t key = ParseExpression();
    Expect(TScriptTokenKind::RightBracket, "']'");
    m_groupDepth--;
    Advance();
    return key;
  }

  // The arguments of a call, at "(", and the function they go to.
  uint32_t ParseCall(const TScriptToken& name) {
    TNesting nesting(*this, m_token);
    m_groupDepth++;
    Advance();
    std::vector<uint32_t> arguments;
    // An empty list is allowed, but after a comma an argument must follow: "f(1,)" fails at the
    // ")".
    if (m_token.kind != TScriptTokenKind::RightParenthesis) {
      for (;;) {
        // Checked before the next argument is read, so eight pass and a ninth is reported where it
        // begins.
        if (arguments.size() == KMaxScriptArguments)
          ThrowScriptError(m_token.line, m_token.column, fmt::format("more than {} arguments", KMaxScriptArguments));
        arguments.push_back(ParseExpression());
        if (m_token.kind != TScriptTokenKind::Comma) break;
        Advance();
      }
    }
    Expect(TScriptTokenKind::RightParenthesis, "')' or ','");
    m_groupDepth--;
    Advance();
    // The language's own conversions are tried first, so an environment function with one of their
    // names cannot be reached.
    const auto conversion = std::find(std::begin(KConversions), std::end(KConversions), name.text);
    if (conversion != std::end(KConversions)) {
      if (arguments.size() != 1)
        ThrowScriptError(name.line, name.column, fmt::format("{} takes one argument", name.text));
      return AddNode(TScriptNodeKind::Convert, uint32_t(conversion - std::begin(KConversions)), arguments, name.line,
                     name.column);
    }
    // The node keeps the first form of the name. Neither the number nor the kinds of the arguments
    // are compared with the forms here, so a call that fits none of them still parses.
    const auto& functions = m_program.Environment().functions;
    for (size_t i = 0; i < functions.size(); i++) {
      if (functions[i].name == name.text)
        return AddNode(TScriptNodeKind::Call, uint32_t(i), arguments, name.line, name.column);
    }
    ThrowScriptError(name.line, name.column, fmt::format("unknown function '{}'", name.text));
  }

  CScriptTokenizer m_tokenizer;
  CScriptProgram& m_program;
  // The look-ahead: the first token not yet consumed.
  TScriptToken m_token;
  // Levels open now, counted by TNesting over all nesting constructs together, not only brackets.
  int m_nesting = 0;
  // Open parentheses and brackets, inside which line ends are spaces.
  int m_groupDepth = 0;
  // The locals in scope, innermost last, and where each open block's own
  // locals begin.
  std::vector<std::pair<std::string, uint32_t>> m_locals;
  std::vector<size_t> m_scopeStarts;
};

// The program keeps a pointer to `environment`, which must outlive it. Its constructor is private,
// so make_unique cannot be used here. If parsing throws, the unique_ptr frees the unfinished
// program.
std::unique_ptr<CScriptProgram> CScriptProgram::Parse(std::string_view text, const TScriptEnvironment& environment) {
  std::unique_ptr<CScriptProgram> program(new CScriptProgram(environment));
  CScriptParser parser(text, *program);
  parser.ParseProgram();
  return program;
}

}  // namespace ImportRules
}  // namespace VeldspireCore
