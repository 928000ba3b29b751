// The parser of the rule-script language and the tree it makes. A script is
// one block, "{" statements "}"; statements end at ";" or a line end:
//   var name = expr            declares a local of the enclosing block
//   name = expr                assigns a local or a global variable
//   table[expr] = expr         sets an entry of a global table
//   function(expr, ...)        calls a function
//   if (expr) { ... } else if (expr) { ... } else { ... }
//   { ... }                    a nested block
// Expressions: string literals in double quotes (escapes \" \\ \n \t),
// integer and decimal literals, true and false, names of locals, globals and
// constants, table[expr], calls, unary - and !, and the binary operators
// * / %, + -, < <= > >=, == !=, &&, || in C's order of precedence, with
// parentheses. There are no loops, user functions, modules or evaluation of
// text, so the time of a run is linear in the size of the script.
//
// Names are resolved while parsing, against a TScriptEnvironment: an unknown
// name, a wrong kind of name, a nesting deeper than KMaxScriptNesting and
// every other fault of the text throw a TScriptError with its position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/veldspire_script_tokenizer.h"
#include "import/veldspire_script_value.h"

namespace VeldspireCore {
namespace ImportRules {

// Blocks, parentheses, unary operators, calls and table entries may nest
// this deep, so that neither parsing nor running can exhaust the stack.
constexpr int KMaxScriptNesting = 200;
// The most arguments a call may have.
constexpr size_t KMaxScriptArguments = 8;

// What a function parameter or a global variable accepts: any value
// (undefined too), a string, or a number in a range of integers (a double
// is truncated toward zero first).
struct TScriptParameter {
  enum TKind : uint8_t { EAny, EString, EInteger };
  TKind kind = EAny;
  int64_t min = 0;
  int64_t max = 0;

  static constexpr TScriptParameter Any() noexcept { return {EAny, 0, 0}; }
  static constexpr TScriptParameter String() noexcept { return {EString, 0, 0}; }
  static constexpr TScriptParameter Integer(int64_t min, int64_t max) noexcept { return {EInteger, min, max}; }
};

// A global name: a variable of one type, a table of values keyed by strings,
// or a constant.
struct TScriptGlobal {
  enum TKind : uint8_t { EVariable, ETable, EConstant };
  std::string name;
  TKind kind = EVariable;
  // What a variable accepts.
  TScriptParameter type;
  // The value of a constant.
  TScriptValue constant;
};

// One form of a host function; the forms of one name stand together in the
// environment's list and are told apart by their parameters.
struct TScriptFunction {
  std::string name;
  std::vector<TScriptParameter> parameters;
};

// The names a script can use besides its locals. The conversions to_string,
// to_int and to_double are the language's own.
struct TScriptEnvironment {
  std::vector<TScriptGlobal> globals;
  std::vector<TScriptFunction> functions;
};

enum class TScriptNodeKind : uint8_t {
  // Statements.
  Block,         // children: the statements
  Declare,       // index: the local's slot; child: the value
  AssignLocal,   // index: the slot; child: the value
  AssignGlobal,  // index: the global; child: the value
  AssignEntry,   // index: the table global; children: key, value
  If,            // children: condition, block, more pairs, then an else block when the count is odd
  // Expressions; a call is also a statement.
  Constant,  // index: the constant
  Local,     // index: the slot
  Global,    // index: the global variable
  Entry,     // index: the table global; child: the key
  Call,      // index: the first form of the function; children: the arguments
  Convert,   // index: 0 to_string, 1 to_int, 2 to_double; child: the argument
  Negate,    // child: the operand
  Not,       // child: the operand
  Chain      // children: operands joined by operators of one precedence; index: the first operator
};

struct TScriptNode {
  TScriptNodeKind kind = TScriptNodeKind::Block;
  uint32_t index = 0;
  // The children: `childCount` node numbers from `firstChild` in the
  // program's child list.
  uint32_t firstChild = 0;
  uint32_t childCount = 0;
  uint32_t line = 0;
  uint32_t column = 0;
};

// An operator of a chain, with its position.
struct TScriptChainOperator {
  TScriptOperator op;
  uint32_t line;
  uint32_t column;
};

// A parsed script: its nodes in one array (children before their parents,
// the root last), the constants and operators they refer to, and the number
// of local slots a run needs.
class CScriptProgram {
 public:
  // Parses the whole text, which must be one block. Throws TScriptError.
  static std::unique_ptr<CScriptProgram> Parse(std::string_view text, const TScriptEnvironment& environment);

  const TScriptEnvironment& Environment() const noexcept { return *m_environment; }
  const TScriptNode& Node(uint32_t index) const noexcept { return m_nodes[index]; }
  uint32_t Root() const noexcept { return uint32_t(m_nodes.size() - 1); }
  uint32_t Child(const TScriptNode& node, uint32_t i) const noexcept { return m_children[node.firstChild + i]; }
  const TScriptValue& Constant(uint32_t index) const noexcept { return m_constants[index]; }
  const TScriptChainOperator& ChainOperator(uint32_t index) const noexcept { return m_operators[index]; }
  size_t SlotCount() const noexcept { return m_slotCount; }
  size_t NodeCount() const noexcept { return m_nodes.size(); }
  // The position of the "}" that ends the script.
  uint32_t EndLine() const noexcept { return m_endLine; }
  uint32_t EndColumn() const noexcept { return m_endColumn; }

 private:
  friend class CScriptParser;
  explicit CScriptProgram(const TScriptEnvironment& environment) noexcept : m_environment(&environment) {}

  const TScriptEnvironment* m_environment;
  std::vector<TScriptNode> m_nodes;
  std::vector<uint32_t> m_children;
  std::vector<TScriptValue> m_constants;
  std::vector<TScriptChainOperator> m_operators;
  size_t m_slotCount = 0;
  uint32_t m_endLine = 0;
  uint32_t m_endColumn = 0;
};

}  // namespace ImportRules
}  // namespace VeldspireCore
