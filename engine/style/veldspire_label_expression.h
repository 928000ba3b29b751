// Label expressions: the small language in which a style sheet writes the
// text of a map label (first present attribute of a list, juxtaposed groups
// that appear only when complete, "+" joins, parenthesised expressions and
// style commands in braces), and their compilation into an RpnExpression.
//
// Style commands travel inside the evaluated label text as private-use code
// units that index the font list and the text-box-style list collected
// while the style is compiled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_label_codes.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_textbox.h"
#include "graphics/veldspire_typeface.h"
#include "style/veldspire_rpn_expression.h"

namespace VeldspireCore {

class BlendStyle;

// What label compilation reads and collects.
struct LabelExpressionCompileContext {
  double pixelsPerPoint = 1;                // display pixels per point (1/72 inch)
  FontSpec baseFont;                        // the font of the label being compiled
  const BlendStyle* blendStyle = nullptr;   // the current layer's blend style, or null
  std::vector<FontSpec> fonts;              // one per style command compiled
  std::vector<TextBoxStyle> textBoxStyles;  // one per box command compiled
};

// One compiled label expression, kept so that a text compiled again for the
// same font is not compiled twice.
struct FontAndLabelExpression {
  FontSpec font;
  String text;
  std::shared_ptr<RpnExpression> expression;
};

// The label state of one style compilation, shared by all its sheets.
struct LabelCompilationData : LabelExpressionCompileContext {
  // The expression compiled before for this font and text, or null.
  std::shared_ptr<RpnExpression> FindCompiled(const FontSpec& font, const MString& text) const;

  std::vector<FontAndLabelExpression> compiled;
};

// Whether two font specifications are equal in every field.
bool SameFontSpec(const FontSpec& a, const FontSpec& b) noexcept;

// The parser of one label expression. It reads label tokens itself and
// hands parenthesised parts to the expression parser.
class LabelCompiler {
 public:
  // Reads the first token. The text must outlive the compiler.
  LabelCompiler(LabelExpressionCompileContext& context, const MString& text, RpnExpression& expression);

  // One procedure per grammar rule; each starts at the current token and
  // leaves the first token it does not use current.
  void LabelExpression();
  void LabelConcatExpression();
  void LabelStringAndExpression();
  void LabelStringExpression();
  void LabelAttribPathExpression();
  // Returns whether the token stood for the label attribute.
  bool LabelAttribExpression(bool optional);
  void LabelStyleExpression();
  // Collects the font (and box style) of one command and appends its text.
  void ExecuteStyleCommand(const MString& command, bool box, bool dash);

  // Reads the next label token. At the end of the text: false, or
  // KErrorCorrupt when `mustExist`.
  bool NextLabelToken(bool mustExist);
  // The tokens of the rest of the text, switching to the expression
  // tokenizer inside parentheses.
  std::vector<String> TokenizeLabelExpression();

  // Whether the text has been read to its end.
  bool AtEnd() const noexcept { return m_atEnd; }

 private:
  uint16_t FirstUnit() const noexcept { return m_token.Length() ? m_token[0] : 0; }
  void Append(ExpressionOpType type);
  size_t AppendJump(ExpressionOpType type);
  // Points each jump just past the last operation.
  void ResolveJumps(const std::vector<size_t>& jumps);
  // Reads one token with the expression tokenizer.
  void NextExpressionToken();

  std::vector<ExpressionOp>& m_output;
  LabelExpressionCompileContext& m_context;
  const uint16_t* m_position;
  const uint16_t* m_end;
  Text m_token;
  String m_tokenBuffer;  // a quoted string with escapes, unescaped
  bool m_afterValue = false;
  bool m_atEnd = false;
  int m_depth = 0;  // nested boxes
};

}  // namespace VeldspireCore
