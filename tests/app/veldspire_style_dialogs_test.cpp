// The dialogs of the style-sheet editor: attributes, lines, shapes and SVG
// icons, driven as a user would, and what each leaves in the edited item.
#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "attributedialog.h"
#include "enginestring.h"
#include "linestyledialog.h"
#include "polygonstyledialog.h"
#include "styledialog.h"
#include "svgdialog.h"
#include "ui_attributedialog.h"
#include "ui_linestyledialog.h"
#include "ui_polygonstyledialog.h"
#include "ui_svgdialog.h"
#include "veldspire_style_editor_fixture.h"

using namespace VeldspireAppTest;

namespace {

using StyleDialogsAttributes = std::map<std::string, std::string>;

// Types the text into the field and leaves it, as a user would.
void StyleDialogsType(QLineEdit& field, const QString& text) {
  field.setFocus();
  field.setText(text);
  // setText does not emit editingFinished, so the signal is sent by hand; without it nothing bound
  // to leaving the field would run.
  emit field.editingFinished();
}

// A pixmap's cache key changes when it is redrawn or replaced, so equal keys mean no redraw took
// place, which comparing pixels could not show.
qint64 StyleDialogsPictureKey(const QLabel& label) { return label.pixmap().cacheKey(); }

}  // namespace

// Tests open a dialog straight on an element of a small sheet, or let StyleDialog open it modally
// while a TModalAnswerer plays the user. The line and polygon dialogs write each change into the
// item at once, so its attributes are the result to check; the attribute dialog instead returns a
// map, and the SVG dialog a text.
class StyleDialogsTest : public StyleEditorTest {
 protected:
  // The one element named `name` in a sheet of one layer holding `body`.
  CStyleItem& Element(const std::string& body, const std::string& name) {
    // Each call replaces the model and the sheet in it, so finish with one element before asking
    // for the next.
    m_model = Model("<VeldspireStyleSheet><layer name='a'>" + body + "</layer></VeldspireStyleSheet>");
    std::vector<CStyleItem*> items = Items(m_model->Root(), name);
    EXPECT_EQ(items.size(), 1u);
    // A failed count does not stop a function that returns a value; at(0) then throws instead of
    // reading past an empty vector.
    return *items.at(0);
  }
  std::unique_ptr<CStyleModel> m_model;
};

TEST_F(StyleDialogsTest, AttributeDialogRowsAndTheAttributesItReturns) {
  StyleDialogsAttributes twenty;
  // Starting at 100 keeps the names equally long, so sorting them as text matches their number:
  // a100 is row 1 and a115 row 16.
  for (int i = 0; i < 20; i++) twenty["a" + std::to_string(100 + i)] = "v" + std::to_string(i);
  {
    // Sorted by name; the rows beyond 16 are held back and returned.
    AttributeDialog dialog(m_widget, "line", {{"b", "2"}, {"a", "1"}});
    Ui_AttributeDialog& ui = dialog.Form();
    EXPECT_EQ(ui.elementName->text(), "line");
    EXPECT_EQ(ui.name01->text(), "a");
    EXPECT_EQ(ui.text01->text(), "1");
    EXPECT_EQ(ui.name02->text(), "b");
    EXPECT_EQ(ui.name03->text(), "");
    // Two rows of one name: the lower one wins; an emptied row is gone.
    ui.name03->setText("a");
    ui.text03->setText("3");
    ui.text02->clear();
    // Row 2 still has the name b but no text, which is enough to drop it; rows 1 and 3 are both a,
    // and 3 wins.
    EXPECT_EQ(dialog.Attributes(), (StyleDialogsAttributes{{"a", "3"}}));
  }
  {
    AttributeDialog dialog(m_widget, "x", twenty);
    EXPECT_EQ(dialog.Form().name16->text(), "a115");
    EXPECT_EQ(dialog.Attributes(), twenty);
    dialog.Form().text01->setText("changed");
    dialog.Form().name16->clear();
    StyleDialogsAttributes expected = twenty;
    expected["a100"] = "changed";
    // Emptying a shown row takes out its own attribute only; a116 to a119, which have no row,
    // still come back.
    expected.erase("a115");
    EXPECT_EQ(dialog.Attributes(), expected);
  }
}

TEST_F(StyleDialogsTest, AttributeDialogPicksAColourInsideAValue) {
  TModalAnswerer answerer;
  AttributeDialog dialog(m_widget, "label", {{"glow", "#ff0000 2pt"}});
  dialog.show();
  QLineEdit& value = *dialog.Form().text01;
  QPushButton& pick = *dialog.Form().pickColorButton;
  struct Case {
    int start;
    int length;
    bool enabled;
  } cases[] = {{0, 7, true}, {0, 8, false}, {0, 0, false}, {1, 6, false}, {8, 3, false}};
  // Only a selection that is exactly one colour enables the button: 0+8 takes in the blank, 1+6
  // lacks the #, and 8+3 is "2pt".
  for (const Case& c : cases) {
    value.setSelection(c.start, c.length);
    EXPECT_EQ(pick.isEnabled(), c.enabled) << c.start << "+" << c.length;
  }
  // A button that took the focus would draw it away from the field whose selection it is about to
  // replace.
  EXPECT_EQ(pick.focusPolicy(), Qt::NoFocus);
  value.setSelection(0, 7);
  answerer.SetDialogHandler([](QDialog& shown) {
    auto& colors = dynamic_cast<QColorDialog&>(shown);
    // Alpha 128 is written as 80 in hex after the red, green and blue, which gives #0000FF80.
    colors.setCurrentColor(QColor(0, 0, 255, 128));
    colors.accept();
  });
  pick.click();
  EXPECT_EQ(value.text(), "#0000FF80 2pt");
  // The new text has nine characters instead of seven; the selection grows with it, so the button
  // can be used again at once.
  EXPECT_EQ(value.selectedText(), "#0000FF80");
  EXPECT_TRUE(pick.isEnabled());
  // Cancelled: nothing changes.
  answerer.SetDialogHandler([](QDialog& shown) { shown.reject(); });
  pick.click();
  EXPECT_EQ(value.text(), "#0000FF80 2pt");
}

TEST_F(StyleDialogsTest, LineDialogWritesEachFieldAndRedrawsOnlyOnChange) {
  CStyleItem& line = Element("<line fill='#ff0000' width='2' dashArray='4 4'/>", "line");
  LineStyleDialog dialog(m_widget, line, *m_legend);
  Ui_LineStyleDialog& ui = dialog.Form();
  QLabel* const scales[] = {ui.scale0, ui.scale1, ui.scale2, ui.scale3, ui.scale4,
                            ui.scale5, ui.scale6, ui.scale7, ui.scale8};
  const char* const texts[] = {"1:5000",   "1:10000",  "1:25000",   "1:50000",  "1:100000",
                               "1:250000", "1:500000", "1:1000000", "1:2500000"};
  for (int n = 0; n < 9; n++) EXPECT_EQ(scales[n]->text(), texts[n]);
  EXPECT_FALSE(ui.image0->pixmap().isNull());
  EXPECT_EQ(ui.lineColorText->text(), "#ff0000");
  EXPECT_EQ(ui.lineDashText->text(), "4 4");
  // isHidden tells a field hidden on purpose even though the dialog was never shown; isVisible
  // would be false for every field here.
  EXPECT_TRUE(ui.distanceText->isHidden());
  EXPECT_TRUE(ui.distanceLabel->isHidden());

  qint64 drawn = StyleDialogsPictureKey(*ui.image4);
  StyleDialogsType(*ui.lineWidthText, "2");
  // The field was left with the value it already had, so the picture is not drawn again.
  EXPECT_EQ(StyleDialogsPictureKey(*ui.image4), drawn);
  StyleDialogsType(*ui.lineWidthText, "8");
  EXPECT_EQ(std::string(line.Attribute("width")), "8");
  EXPECT_NE(StyleDialogsPictureKey(*ui.image4), drawn);
  drawn = StyleDialogsPictureKey(*ui.image4);
  StyleDialogsType(*ui.lineDashText, "");
  // An emptied field removes its attribute instead of leaving dashArray with an empty value.
  EXPECT_EQ(line.Attributes(), (StyleDialogsAttributes{{"fill", "#ff0000"}, {"width", "8"}}));
  EXPECT_NE(StyleDialogsPictureKey(*ui.image4), drawn);
  StyleDialogsType(*ui.opacityText, "0.5");
  StyleDialogsType(*ui.truncationAtEndText, "10%");
  EXPECT_EQ(std::string(line.Attribute("opacity")), "0.5");
  EXPECT_EQ(std::string(line.Attribute("truncationAtEnd")), "10%");

  // A highlight edits its distance too.
  CStyleItem& highlight = Element("<highlight width='3' distance='2pt'/>", "highlight");
  LineStyleDialog highlightDialog(m_widget, highlight, *m_legend);
  EXPECT_FALSE(highlightDialog.Form().distanceText->isHidden());
  EXPECT_EQ(highlightDialog.Form().distanceText->text(), "2pt");
  StyleDialogsType(*highlightDialog.Form().distanceText, "3pt");
  EXPECT_EQ(std::string(highlight.Attribute("distance")), "3pt");
}

TEST_F(StyleDialogsTest, CancelledLineDialogRestoresEveryAttributeAndOkRedrawsTheRow) {
  TModalAnswerer answerer;
  StyleDialog editor(&m_widget, Engine(),
                     "<VeldspireStyleSheet><layer name='a'><line fill='#ff0000' width='2'/></layer>"
                     "</VeldspireStyleSheet>",
                     NewLegend());
  CStyleItem& line = *Items(editor.Model().Root(), "line").at(0);
  const StyleDialogsAttributes before = line.Attributes();
  const qint64 sample = line.Sample()->cacheKey();
  int step = 0;
  bool finish = false;
  answerer.SetDialogHandler([&](QDialog& shown) {
    if (auto* colors = qobject_cast<QColorDialog*>(&shown)) {
      colors->setCurrentColor(QColor(0, 0, 255));
      colors->accept();
      return;
    }
    auto& dialog = dynamic_cast<LineStyleDialog&>(shown);
    // The handler is called again while the line dialog stays open: the first visit types and
    // queues the colour click, the next one closes the dialog once the colour is in.
    if (step++ == 0) {
      StyleDialogsType(*dialog.Form().lineWidthText, "9");
      StyleDialogsType(*dialog.Form().borderWidthText, "1");
      // The colour dialog opens from the line dialog's own loop.
      QMetaObject::invokeMethod(dialog.Form().lineColorButton, "click", Qt::QueuedConnection);
      return;
    }
    EXPECT_EQ(std::string(line.Attribute("fill")), "#0000FFFF");
    if (finish)
      dialog.accept();
    else
      dialog.reject();
  });
  editor.EditLine(line);
  // The fields had written 9, 1 and the new colour into the item while the dialog was open, so
  // rejecting has to put the old attributes back; the sample is not drawn again either.
  EXPECT_EQ(line.Attributes(), before);
  EXPECT_EQ(line.Sample()->cacheKey(), sample);

  // Back to 0, or the second run would skip the typing and go straight to closing.
  step = 0;
  finish = true;
  editor.EditLine(line);
  EXPECT_EQ(line.Attributes(), (StyleDialogsAttributes{{"borderWidth", "1"}, {"fill", "#0000FFFF"}, {"width", "9"}}));
  EXPECT_NE(line.Sample()->cacheKey(), sample);
}

TEST_F(StyleDialogsTest, PolygonDialogSwitchesHeightAndTurnsTheSample) {
  CStyleItem& shape = Element("<shape fill='#00ff00' border='#000000' borderWidth='1'/>", "shape");
  PolygonStyleDialog dialog(m_widget, shape, *m_legend);
  Ui_PolygonStyleDialog& ui = dialog.Form();
  EXPECT_EQ(ui.fillColorText->text(), "#00ff00");
  EXPECT_FALSE(ui.drawHeightCheckBox->isChecked());
  ASSERT_FALSE(ui.image->pixmap().isNull());
  const QImage flat = ui.image->pixmap().toImage();
  // The sample object stands 40 high.
  ASSERT_EQ(m_legend->Lines().size(), 1u);
  EXPECT_EQ(QtString(m_legend->Lines()[0].stringAttributes.Attribute(VeldspireCore::String("_t"))), "40");

  ui.drawHeightCheckBox->setChecked(true);
  EXPECT_EQ(std::string(shape.Attribute("height")), "yes");
  EXPECT_NE(ui.image->pixmap().toImage(), flat);
  // The legend is shared by the dialogs, so the turn used for the sample must not be left in its
  // settings.
  EXPECT_EQ(m_legend->Settings().polygonRotation, 0);
  ui.drawHeightCheckBox->setChecked(false);
  // Unchecking removes the attribute; it does not write a "no".
  EXPECT_EQ(shape.Attributes().count("height"), 0u);
  EXPECT_EQ(ui.image->pixmap().toImage(), flat);

  StyleDialogsType(*ui.borderWidthText, "");
  EXPECT_EQ(shape.Attributes(), (StyleDialogsAttributes{{"border", "#000000"}, {"fill", "#00ff00"}}));

  // Any other height value opens unchecked and stays until the box changes.
  CStyleItem& other = Element("<shape fill='red' height='Yes'/>", "shape");
  PolygonStyleDialog otherDialog(m_widget, other, *m_legend);
  // The match is exact: "Yes" does not count as "yes", and opening the dialog does not rewrite it.
  EXPECT_FALSE(otherDialog.Form().drawHeightCheckBox->isChecked());
  EXPECT_EQ(std::string(other.Attribute("height")), "Yes");
  CStyleItem& yes = Element("<shape fill='red' height='yes'/>", "shape");
  PolygonStyleDialog yesDialog(m_widget, yes, *m_legend);
  EXPECT_TRUE(yesDialog.Form().drawHeightCheckBox->isChecked());
}

TEST_F(StyleDialogsTest, SvgDialogMarksErrorsAndPicksWholeColours) {
  TModalAnswerer answerer;
  CStyleItem& svg = Element(
      "<icon id='i'><svg width='10' height='10'><rect width='10' height='10' fill='#ff0000'/></svg></icon>", "svg");
  SvgDialog dialog(m_widget, Engine(), svg);
  dialog.show();
  Ui_SvgDialog& ui = dialog.Form();
  EXPECT_EQ(dialog.SvgText(), svg.SvgText());
  EXPECT_FALSE(ui.svgImage->pixmap().isNull());
  EXPECT_FALSE(ui.pickColorButton->isEnabled());

  // The engine counts the error's place in bytes; the mark is placed in
  // characters.
  const QString broken = "<svg width='10' height='10'>\n<rect width='10' height='10' fill='#ff0000'\n</svg>";
  // Each umlaut takes two bytes, so in the second text the byte offset is two past the character
  // offset; used unconverted, it would put the mark two characters late.
  for (const QString& text : {broken, QString::fromUtf8("<svg width='10' height='10'><!-- \xC3\xA4\xC3\xB6 -->\n"
                                                        "<rect width='10' height='10' fill='#ff0000'\n</svg>")}) {
    ui.svgText->setPlainText(text);
    ui.updateButton->click();
    EXPECT_TRUE(ui.svgImage->pixmap().isNull());
    EXPECT_EQ(ui.svgImage->text().toStdString(), "error at line 3, column 0");
    ASSERT_EQ(ui.svgText->extraSelections().size(), 1);
    EXPECT_EQ(ui.svgText->extraSelections()[0].format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);
    // Two characters either side of the error.
    const QTextCursor mark = ui.svgText->extraSelections()[0].cursor;
    EXPECT_EQ(mark.selectionStart(), text.indexOf("</svg>") - 2);
    EXPECT_EQ(mark.selectionEnd(), text.indexOf("</svg>") + 2);
  }

  QString fixed = broken;
  fixed.replace("'#ff0000'\n", "'#ff0000'/>\n");
  ui.svgText->setPlainText(fixed);
  ui.updateButton->click();
  EXPECT_FALSE(ui.svgImage->pixmap().isNull());
  EXPECT_TRUE(ui.svgText->extraSelections().isEmpty());

  struct Case {
    const char* selected;
    int extra;
    bool enabled;
  } cases[] = {{"#ff0000", 0, true}, {"#ff0000", 1, false}, {"fill", 0, false}, {"'#ff0000", 0, false}};
  // A colour plus the quote after it or before it is refused, like plain text: the selection has
  // to be the seven characters alone.
  for (const Case& c : cases) {
    QTextCursor cursor(ui.svgText->document());
    // Positions in the document count a line break as one character, so an index into the plain
    // text can be used as it is.
    const int at = int(fixed.indexOf(c.selected));
    cursor.setPosition(at);
    cursor.setPosition(at + int(std::strlen(c.selected)) + c.extra, QTextCursor::KeepAnchor);
    ui.svgText->setTextCursor(cursor);
    EXPECT_EQ(ui.pickColorButton->isEnabled(), c.enabled) << c.selected << "+" << c.extra;
  }
  QTextCursor cursor(ui.svgText->document());
  cursor.setPosition(int(fixed.indexOf("#ff0000")));
  cursor.setPosition(int(fixed.indexOf("#ff0000")) + 7, QTextCursor::KeepAnchor);
  ui.svgText->setTextCursor(cursor);
  answerer.SetDialogHandler([](QDialog& shown) {
    auto& colors = dynamic_cast<QColorDialog&>(shown);
    colors.setCurrentColor(QColor(0, 0, 255));
    colors.accept();
  });
  ui.pickColorButton->click();
  // The picked colour is opaque and is written with six digits, unlike the #0000FFFF the line
  // dialog writes.
  EXPECT_TRUE(dialog.SvgText().find("fill='#0000FF'") != std::string::npos) << dialog.SvgText();
  EXPECT_EQ(ui.svgText->textCursor().selectedText(), "#0000FF");
  EXPECT_TRUE(ui.pickColorButton->isEnabled());
  // The preview is read without pressing the update button, as the pick redraws it; undo does the
  // same with the old colour.
  const QImage blue = ui.svgImage->pixmap().toImage();
  EXPECT_EQ(blue.pixelColor(blue.width() / 2, blue.height() / 2), QColor(0, 0, 255));
  ui.undoButton->click();
  EXPECT_EQ(ui.svgImage->pixmap().toImage().pixelColor(blue.width() / 2, blue.height() / 2), QColor(255, 0, 0));

  // So tall that no bitmap can hold it at the preview's width: the error
  // text shows.
  ui.svgText->setPlainText("<svg width='1' height='100000'><rect width='1' height='100000'/></svg>");
  ui.updateButton->click();
  EXPECT_TRUE(ui.svgImage->text().startsWith("error at line ")) << ui.svgImage->text().toStdString();
}

TEST_F(StyleDialogsTest, EditedSvgIsKeptOnlyWhenItParses) {
  TModalAnswerer answerer;
  StyleDialog editor(&m_widget, Engine(),
                     "<VeldspireStyleSheet><layer name='a'><icon id='i'><svg width='10' height='10'>"
                     "<rect width='10' height='10' fill='#ff0000'/></svg></icon></layer></VeldspireStyleSheet>",
                     NewLegend());
  CStyleItem& svg = *Items(editor.Model().Root(), "svg").at(0);
  const std::string before = svg.SvgText();
  QString text;
  // The handler reads text by reference, so each EditSvg call gets the string assigned just before
  // it.
  answerer.SetDialogHandler([&](QDialog& shown) {
    auto& dialog = dynamic_cast<SvgDialog&>(shown);
    dialog.Form().svgText->setPlainText(text);
    dialog.accept();
  });
  struct Case {
    const char* text;
    const char* box;
  } cases[] = {
      {"<svg width='10' height='10'><rect width='10' height='10'</svg>", "SVG parse error: expected > at '</svg>'"},
      {"<g/>", "the SVG text has no svg element; the icon is unchanged"},
  };
  for (const Case& c : cases) {
    text = c.text;
    editor.EditSvg(svg);
    ASSERT_FALSE(answerer.Boxes().empty());
    EXPECT_EQ(answerer.Boxes().back().text, c.box);
    // Both a text that fails to parse and one that has no svg element leave the item as it was.
    EXPECT_EQ(svg.SvgText(), before);
  }
  const size_t boxes = answerer.Boxes().size();
  // A comment before the element does not hide it.
  text = "<!-- blue --><svg width='10' height='20'><rect width='10' height='20' fill='#0000ff'/></svg>";
  editor.EditSvg(svg);
  EXPECT_EQ(answerer.Boxes().size(), boxes);
  // The item holds the parsed element written out anew: the comment is gone, quotes are double and
  // the child is indented by a tab.
  EXPECT_EQ(svg.SvgText(),
            "<svg width=\"10\" height=\"20\">\n\t<rect width=\"10\" height=\"20\" fill=\"#0000ff\"/>\n</svg>\n");
  ASSERT_NE(svg.Sample(), nullptr);
  EXPECT_EQ(svg.Sample()->height(), 64);
  // Too tall for any bitmap at the sample's width: the text is kept, the
  // picture stays the one before.
  const qint64 picture = svg.Sample()->cacheKey();
  text = "<svg width='1' height='1000'><rect width='1' height='1000'/></svg>";
  editor.EditSvg(svg);
  // No box appears, since the text parses; only the drawing fails, and the old picture's cache key
  // shows that it was kept.
  EXPECT_EQ(answerer.Boxes().size(), boxes);
  EXPECT_NE(svg.SvgText().find("height=\"1000\""), std::string::npos);
  ASSERT_NE(svg.Sample(), nullptr);
  EXPECT_EQ(svg.Sample()->cacheKey(), picture);
}
