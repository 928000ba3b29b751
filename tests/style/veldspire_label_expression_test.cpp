// Label expressions: compiled forms, the texts they give, style commands,
// the limits of a compilation, and the tokenizer.
#include "style/veldspire_label_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/veldspire_blend_style.h"
#include "style/veldspire_expression.h"
#include "support/veldspire_result_fixtures.h"
#include "support/veldspire_test_expressions.h"

using namespace VeldspireCore;
using namespace VeldspireTest;
using T = ExpressionOpType;

namespace {

// Without a context the call compiles into one of its own that ends with the call, so fonts and
// box styles cannot pile up between texts. Tests that check those lists, or the numbering of
// codes, must pass a context and keep it.
RpnExpression Compile(const char* text, LabelExpressionCompileContext* context = nullptr) {
  LabelExpressionCompileContext own;
  RpnExpression expression;
  ExpressionEvaluator(nullptr).CompileLabelExpression(context ? *context : own, String(text), expression);
  return expression;
}

// The compiled expression is thrown away, but what the compilation added to a given context stays
// there. LimitsOfOneCompilation depends on this to use up the last free font.
uint32_t CompileError(const char* text, LabelExpressionCompileContext* context = nullptr) {
  return ErrorOf([&] { Compile(text, context); });
}

// The evaluated label, as UTF-16 code units.
std::u16string Evaluate(const RpnExpression& expression, const TestDictionary& dictionary) {
  String text;
  ExpressionEvaluator(&dictionary).EvaluateString(expression, text);
  return text.CreateUtf16String();
}

// A readable form of an operation list: type numbers, with the text of
// pushes and the distance of jumps.
std::string Describe(const RpnExpression& expression) {
  // Operations are parted by single blanks, so an expression without operations gives the empty
  // string that the blank texts are expected to compile to.
  std::string out;
  for (const ExpressionOp& op : expression.ops) {
    if (!out.empty()) out += ' ';
    switch (op.type) {
      case T::PushString:
        out += "S'" + op.StringText().CreateUtf8String() + "'";
        break;
      case T::PushVariable:
        out += "V" + op.StringText().CreateUtf8String();
        break;
      case T::JumpIfTrue:
        out += "JT" + std::to_string(static_cast<int>(op.value));
        break;
      case T::JumpUnlessNonEmptyString:
        out += "JU" + std::to_string(static_cast<int>(op.value));
        break;
      case T::DropRepeatedText:
        out += "Drop";
        break;
      case T::ConcatText:
        out += "Cat";
        break;
      case T::ConcatNonEmpty:
        out += "CatNE";
        break;
      case T::ToText:
        out += "ToText";
        break;
      default:
        // A pushed number lands here too and shows its type, not its value: in "(population /
        // 1000) 'k'" the 1000 appears as 0, so this form does not check it.
        out += std::to_string(static_cast<int>(op.type));
        break;
    }
  }
  return out;
}

TEST(LabelExpressionTest, CompiledForms) {
  struct Case {
    const char* text;
    const char* ops;
  };
  // A jump's number counts the operations it skips. In "ref ' ' name" six operations follow JU6
  // and three follow JU3, so both lead to the end and an empty part ends the label. In
  // "name:en;name" JT1 skips just the second variable and lands on Drop, which serves both
  // alternatives.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"name", "Vname Drop"},
      {"name:en;name", "Vname:en JT1 Vname Drop"},
      {"name;", "Vname Drop"},
      {"$;$", "V$ Drop"},
      {";name", "V$ JT1 Vname Drop"},
      {"ref ' ' name", "Vref Drop JU6 S' ' CatNE JU3 Vname Drop CatNE"},
      {"name + ' (' + ref + ')'", "Vname Drop S' (' Cat Vref Drop Cat S')' Cat"},
      {"(population / 1000) 'k'", "Vpopulation 0 7 ToText Drop JU2 S'k' CatNE"},
      {"'it\\'s'", "S'it's'"},
      // Tabs and line breaks separate tokens like blanks.
      {"name\tref", "Vname Drop JU3 Vref Drop CatNE"},
      {"\nname\r", "Vname Drop"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(Compile(c.text)), c.ops) << c.text;
}

TEST(LabelExpressionTest, Texts) {
  TestDictionary street;
  street.Text("name", "Main Street").Text("$", "Label");
  TestDictionary bern;
  bern.Text("name", "Bern").Text("name:en", "Bern").Text("ref", "A1").Number("population", 25000);

  struct Case {
    const char* text;
    const TestDictionary* dictionary;
    const char* expected;
  };
  // Parts standing side by side depend on each other, parts joined by + do not: street has no ref,
  // so "name ' ' ref" gives nothing while "name + ' ' + ref" keeps "Main Street ". A text already
  // shown counts as empty: both names of bern are "Bern", which empties "name ' / ' name:en" but
  // leaves "Bern / " with +. Round brackets hold an ordinary expression, so 25000 / 1000 gives 25
  // before the 'k' is added.
  const Case cases[] = {
      {"ref ' ' name", &street, ""},
      {"name ' ' ref", &street, ""},
      {"name + ' ' + ref", &street, "Main Street "},
      {"name + ' (' + ref + ')'", &street, "Main Street ()"},
      {"ref ' ' name", &bern, "A1 Bern"},
      {"ref;name", &street, "Main Street"},
      {"$", &street, "Label"},
      {";name", &street, "Label"},
      {"name ' / ' name:en", &bern, ""},
      {"name:en + ' / ' + name", &bern, "Bern / "},
      {"(population / 1000) 'k'", &bern, "25k"},
      {"(ref .. 1)", &bern, "A11"},
      {"", &street, ""},
  };
  for (const Case& c : cases) {
    const std::u16string text = Evaluate(Compile(c.text), *c.dictionary);
    EXPECT_EQ(String(text.c_str()).CreateUtf8String(), c.expected) << c.text;
  }
}

TEST(LabelExpressionTest, StyleCommandsBecomePrivateUseCodes) {
  TestDictionary bern;
  bern.Text("ref", "A1");
  TestDictionary none;

  // One context serves all four compilations, and their order matters: each adds the next font, so
  // the font codes run from 0xF000 to 0xF003 in step with the entries 0 to 3 of the font list.
  LabelExpressionCompileContext context;
  context.baseFont.instance.size = 10;
  const RpnExpression size = Compile("{font-size:20}", &context);
  const RpnExpression mark = Compile("{-font-size:20}", &context);
  const RpnExpression box = Compile("{[border-width:1}ref{]}", &context);
  const RpnExpression plain = Compile("{}", &context);

  EXPECT_EQ(Evaluate(size, none), std::u16string({char16_t(0xF000)}));
  EXPECT_EQ(Evaluate(mark, none), std::u16string({char16_t(0xF800), char16_t(0xF001)}));
  // The box code comes before the font code, and 0xF7FF closes the box after its text. The font is
  // number 2 because the two commands compiled earlier took 0 and 1.
  EXPECT_EQ(Evaluate(box, bern), std::u16string({char16_t(0xF400), char16_t(0xF002), u'A', u'1', char16_t(0xF7FF)}));
  EXPECT_EQ(Evaluate(box, none), u"") << "an empty box vanishes with its marks";
  EXPECT_EQ(Evaluate(plain, none), std::u16string({char16_t(0xF003)}));

  // Every command adds a font, a copy of the label's font with the
  // command's properties.
  ASSERT_EQ(context.fonts.size(), 4u);
  EXPECT_EQ(context.fonts[0].instance.size, 20);
  // Neither the box command nor the empty command names a size, so their fonts keep the 10 of the
  // base font.
  EXPECT_EQ(context.fonts[2].instance.size, 10);
  EXPECT_EQ(context.fonts[3].instance.size, 10);
  ASSERT_EQ(context.textBoxStyles.size(), 1u);
  EXPECT_EQ(context.textBoxStyles[0].borderWidth, 1);
}

TEST(LabelExpressionTest, ABoxAtTheEndOfTheTextVanishes) {
  TestDictionary none;
  // A box left open at the end still compiles, unlike an unclosed brace or quote. In the second
  // text the 'a' disappears together with the empty box.
  for (const char* text : {"{[border-width:1}", "'a' {[border-width:1}"}) {
    LabelExpressionCompileContext context;
    EXPECT_EQ(Evaluate(Compile(text, &context), none), u"") << text;
  }
}

TEST(LabelExpressionTest, BlendStyleTintsFontsAndBoxes) {
  BlendStyle blend;
  blend.mainColor = 0xFF000000;
  blend.borderColor = 0xFF0000FF;
  blend.textColor = 0xFFFFFFFF;
  LabelExpressionCompileContext context;
  // The context holds a pointer, so the blend style has to live until the compilation is done.
  context.blendStyle = &blend;
  Compile("{[background-color:white;border-color:white;text-color:black}x{]}{font-size:20}", &context);
  ASSERT_EQ(context.fonts.size(), 2u);
  // The blend colours are opaque and therefore replace the white and black of the commands
  // completely: the main colour goes to the background, the border colour to the border and the
  // text colour to the font.
  EXPECT_EQ(context.textBoxStyles[0].backgroundColor, Color(0xFF000000));
  EXPECT_EQ(context.textBoxStyles[0].borderColor, Color(0xFF0000FF));
  EXPECT_EQ(context.fonts[0].color, Color(0xFFFFFFFF));
  EXPECT_EQ(context.fonts[1].color, Color(0)) << "a font without colour stays without";
}

TEST(LabelExpressionTest, LimitsOfOneCompilation) {
  LabelExpressionCompileContext context;
  // This leaves room for one font. The first compilation takes it and the second finds the list
  // full, which shows that the limit applies to the whole context and not to a single text.
  context.fonts.resize(KMaxLabelFonts - 1);
  EXPECT_EQ(CompileError("{font-size:20}", &context), KErrorNone);
  EXPECT_EQ(CompileError("{font-size:20}", &context), KErrorTooManyFonts);
  // The box check comes first.
  context.textBoxStyles.resize(KMaxLabelBoxStyles);
  EXPECT_EQ(CompileError("{[border-width:1}x{]}", &context), KErrorTooManyBoxStyles);
}

TEST(LabelExpressionTest, SyntaxErrors) {
  // These leave a quote, brace or bracket open, lack an operand, or close a box that was not
  // opened. The last entry is the exception that the loop handles apart.
  const char* cases[] = {
      "'unclosed", "{", "name {", "(population", "name +", "name{]}", "(1 +) x", ")",
  };
  for (const char* text : cases) {
    const uint32_t error = CompileError(text);
    if (std::string(text) == ")") {
      EXPECT_EQ(error, KErrorNone) << "a lone ')' is a word";
      continue;
    }
    EXPECT_EQ(error, KErrorCorrupt) << text;
  }
}

TEST(LabelExpressionTest, Tokens) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  // A quoted text keeps its quotes and inner blanks, and a style command keeps its braces, each as
  // one token. A leading ';' yields an empty token in front of it, the alternative that compiles
  // to the variable $. Brackets nest, and inside them the tokens are split further.
  const Case cases[] = {
      {"name + (a + 'b c') {font-size:2}", {"name", "+", "(", "a", "+", "'b c'", ")", "{font-size:2}"}},
      {";name;ref", {"", ";", "name", ";", "ref"}},
      {"name\t\tref\n", {"name", "ref"}},
      {"(x(1)) y", {"(", "x", "(", "1", ")", ")", "y"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tokens;
    for (const String& token : ExpressionEvaluator(nullptr).TokenizeLabelExpression(String(c.text)))
      tokens.push_back(token.CreateUtf8String());
    EXPECT_EQ(tokens, c.tokens) << c.text;
  }
  // After another word a ')' is an error, although alone it passes as a word. The check accepts a
  // Result with whatever code.
  EXPECT_THROW(ExpressionEvaluator(nullptr).TokenizeLabelExpression(String("a ) b")), Result);
}

TEST(LabelExpressionTest, CompilationDataFindsByFontAndText) {
  LabelCompilationData data;
  FontSpec font;
  font.instance.size = 14;
  auto expression = std::make_shared<RpnExpression>();
  data.compiled.push_back(FontAndLabelExpression{font, String("name"), expression});
  // The lookup hands back the stored pointer itself. Style commands copy the label's font into
  // what they compile, so the same text under a font differing just in style or colour must not
  // find this entry.
  EXPECT_EQ(data.FindCompiled(font, Text(u"name")), expression);
  EXPECT_EQ(data.FindCompiled(font, Text(u"ref")), nullptr);
  FontSpec bold = font;
  bold.style = FontStyleFlag::Bold;
  EXPECT_EQ(data.FindCompiled(bold, Text(u"name")), nullptr);
  FontSpec coloured = font;
  coloured.color = 0xFF000000;
  EXPECT_EQ(data.FindCompiled(coloured, Text(u"name")), nullptr);
}

}  // namespace
