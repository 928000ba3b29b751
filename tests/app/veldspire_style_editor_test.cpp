// The style-sheet editor run from the Style menu: Apply shows the edit on
// the map at once, Cancel takes it back, OK keeps it; texts that are no
// style sheets are reported once; double-clicked rows open the right
// dialog; and a view closed during the edit ends it without applying.
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSettings>
#include <QTreeView>

#include "attributedialog.h"
#include "linestyledialog.h"
#include "polygonstyledialog.h"
#include "styledialog.h"
#include "svgdialog.h"
#include "ui_styledialog.h"
#include "veldspire_style_editor_fixture.h"

using namespace VeldspireAppTest;

namespace {

size_t StyleEditorRedPixels(const QImage& image) {
  size_t count = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) count += image.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
  return count;
}

}  // namespace

class StyleEditorWindowTest : public StyleEditorTest {
 protected:
  // Opens the editor from the Style menu.
  StyleDialog* OpenEditor() {
    m_window->Ui().actionEdit_Custom_Style_Sheet->trigger();
    Settle(30);
    return m_window->CurrentStyleDialog();
  }
  // The item of the water layer's first shape.
  static CStyleItem* WaterShape(StyleDialog& dialog) {
    for (CStyleItem* layer : Items(dialog.Model().Root(), "layer")) {
      if (std::string(layer->Attribute("name")) != "water") continue;
      std::vector<CStyleItem*> shapes = Items(layer, "shape");
      return shapes.empty() ? nullptr : shapes.front();
    }
    return nullptr;
  }
  static void Click(StyleDialog& dialog, QDialogButtonBox::StandardButton which) {
    dialog.Form()->buttonBox->button(which)->click();
    Settle(30);
  }
};

TEST_F(StyleEditorWindowTest, ApplyShowsTheEditAtOnceAndCancelTakesItBack) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  const std::string own = Engine().StyleSheetText(0);
  const QImage before = Picture();
  ASSERT_EQ(StyleEditorRedPixels(before), 0u);

  StyleDialog* dialog = OpenEditor();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->OriginalStyleSheetText(), own);
  EXPECT_EQ(m_window->CustomStyleSheet(), own);
  EXPECT_TRUE(dialog->windowTitle().startsWith("edit the custom style sheet and apply it to "));
  EXPECT_TRUE(m_window->StyleSheetEditing());
  EXPECT_FALSE(ui.actionEdit_Custom_Style_Sheet->isEnabled());

  // Apply without edits sends the reformatted text and draws the same map.
  Click(*dialog, QDialogButtonBox::Apply);
  EXPECT_EQ(m_window->CustomStyleSheet(), dialog->EditedStyleSheetText());
  EXPECT_NE(m_window->CustomStyleSheet(), own);
  EXPECT_TRUE(m_form->UseCustomStyleSheet());
  EXPECT_TRUE(Picture() == before);

  CStyleItem* water = WaterShape(*dialog);
  ASSERT_NE(water, nullptr);
  water->SetAttribute("fill", "#ff0000");
  Click(*dialog, QDialogButtonBox::Apply);
  EXPECT_GT(StyleEditorRedPixels(Picture()), 1000u);
  EXPECT_TRUE(dialog->isVisible());

  // Cancel: the sheet the editor was opened with is back.
  Click(*dialog, QDialogButtonBox::Cancel);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(m_window->CustomStyleSheet(), own);
  EXPECT_EQ(StyleEditorRedPixels(Picture()), 0u);
  EXPECT_TRUE(Picture() == before);
  EXPECT_FALSE(m_window->StyleSheetEditing());
  EXPECT_TRUE(ui.actionEdit_Custom_Style_Sheet->isEnabled());

  // OK keeps the edit; the next edit starts from it.
  dialog = OpenEditor();
  ASSERT_NE(dialog, nullptr);
  WaterShape(*dialog)->SetAttribute("fill", "#ff0000");
  Click(*dialog, QDialogButtonBox::Ok);
  EXPECT_GT(StyleEditorRedPixels(Picture()), 1000u);
  EXPECT_EQ(QSettings().value("customStyleSheet").toString().toStdString(), dialog->EditedStyleSheetText());
  EXPECT_NE(m_window->CustomStyleSheet().find("<shape fill='#ff0000'/>"), std::string::npos);
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(StyleEditorWindowTest, TextsThatAreNoStyleSheetsGiveOneBoxAndNoEditor) {
  std::string deep = "<VeldspireStyleSheet>";
  for (int i = 0; i < 100000; i++) deep += "<layer>";
  struct Case {
    std::string text;
    QString box;
  } cases[] = {
      {"<other/>", "style sheet parse error: not a Veldspire style sheet at ''"},
      {"<VeldspireStyleSheet><layer x></VeldspireStyleSheet>",
       "style sheet parse error: expected = at '></VeldspireStyleSheet>'"},
      {deep, "style sheet parse error: elements nested more than 256 deep at '<layer><layer><layer><layer><lay'"},
  };
  for (const Case& c : cases) {
    TModalAnswerer answerer;
    m_window->SetCustomStyleSheet(c.text);
    EXPECT_EQ(OpenEditor(), nullptr);
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].title, "Information");
    EXPECT_EQ(answerer.Boxes()[0].text, c.box);
    EXPECT_FALSE(m_window->StyleSheetEditing());
    EXPECT_TRUE(m_window->Ui().actionEdit_Custom_Style_Sheet->isEnabled());
  }
}

TEST_F(StyleEditorWindowTest, DoubleClickedRowsOpenTheDialogOfTheirElement) {
  m_window->SetCustomStyleSheet(
      "<VeldspireStyleSheet><layer name='a'><line fill='red' width='2'/><highlight width='3' fill='blue'/>"
      "<shape fill='green'/><icon id='i'><svg width='4' height='4'><rect width='4' height='4'/></svg></icon>"
      "</layer></VeldspireStyleSheet>");
  StyleDialog* dialog = OpenEditor();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  QTreeView& tree = *dialog->Form()->styleTree;
  tree.expandAll();
  Settle(30);
  TModalAnswerer answerer;
  QString opened;
  answerer.SetDialogHandler([&](QDialog& shown) {
    opened = qobject_cast<LineStyleDialog*>(&shown)      ? "line"
             : qobject_cast<PolygonStyleDialog*>(&shown) ? "shape"
             : qobject_cast<SvgDialog*>(&shown)          ? "svg"
             : qobject_cast<AttributeDialog*>(&shown)    ? "attributes"
                                                         : "other";
    shown.reject();
  });
  struct Case {
    const char* element;
    const char* dialog;
  } cases[] = {{"line", "line"}, {"highlight", "attributes"}, {"shape", "shape"},
               {"svg", "svg"},   {"layer", "attributes"},     {"icon", "attributes"}};
  for (const Case& c : cases) {
    tree.expandAll();
    std::vector<CStyleItem*> items = Items(dialog->Model().Root(), c.element);
    ASSERT_EQ(items.size(), 1u) << c.element;
    for (int column : {0, 1}) {
      opened.clear();
      const QModelIndex index = IndexOf(dialog->Model(), items[0], column);
      tree.scrollTo(index);
      const QRect rect = tree.visualRect(index);
      ASSERT_TRUE(rect.isValid()) << c.element << " " << column;
      // The double click follows a click, as a user's does.
      QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
      QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
      Settle(30);
      tree.expandAll();
      EXPECT_EQ(opened, c.dialog) << c.element << " column " << column;
    }
  }
  // Rejected dialogs change nothing.
  EXPECT_EQ(dialog->EditedStyleSheetText(),
            CStyleModel(m_widget, Engine(), dialog->OriginalStyleSheetText(), *m_legend).EditedStyleSheetText());
}

TEST_F(StyleEditorWindowTest, ClosingTheEditedViewEndsTheEditWithoutApplying) {
  TModalAnswerer answerer;
  m_legend.reset();
  // A second view stays, so the Style menu stays to show the state.
  MapForm* edited = m_form;
  MapForm* other = Open(TownCopy(m_folder, "copy.vdm1"));
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, edited);
  QMdiSubWindow* editedWindow = nullptr;
  for (QMdiSubWindow* window : m_window->Ui().mdiArea->subWindowList())
    if (window->widget() == edited) editedWindow = window;
  ASSERT_NE(editedWindow, nullptr);
  m_window->Ui().mdiArea->setActiveSubWindow(editedWindow);
  Settle(30);

  StyleDialog* dialog = OpenEditor();
  ASSERT_NE(dialog, nullptr);
  WaterShape(*dialog)->SetAttribute("fill", "#ff0000");
  const std::string custom = m_window->CustomStyleSheet();
  // The other view becomes current; the edit still belongs to the first.
  m_window->Ui().mdiArea->activateNextSubWindow();
  Settle(30);
  ASSERT_EQ(m_window->CurrentMapForm(), other);
  EXPECT_FALSE(m_window->Ui().actionEdit_Custom_Style_Sheet->isEnabled());

  editedWindow->close();
  Settle(100);
  EXPECT_EQ(m_window->CurrentStyleDialog(), nullptr);
  EXPECT_FALSE(m_window->StyleSheetEditing());
  EXPECT_TRUE(m_window->Ui().actionEdit_Custom_Style_Sheet->isEnabled());
  EXPECT_EQ(m_window->CustomStyleSheet(), custom);
  EXPECT_FALSE(other->UseCustomStyleSheet());
  EXPECT_TRUE(answerer.Boxes().empty());

  // The editor opens again on the view that is left; closing the main
  // window with it open is clean too.
  m_form = other;
  ASSERT_NE(OpenEditor(), nullptr);
  m_window.reset();
}
