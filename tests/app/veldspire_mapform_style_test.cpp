// Style sheets in the map view through the Style menu: choosing and
// reloading a file, switching to the custom style sheet and back, applying
// edited text, and saving and loading the custom style sheet. A sheet that
// does not load is reported once and leaves the picture and the menu as
// they were.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>

#include "veldspire_mapview_fixture.h"

using namespace VeldspireAppTest;

namespace {

// The pixels of the water colour a test sheet gives (pure red).
size_t StyleTestRedPixels(const QImage& image) {
  size_t count = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) count += image.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
  return count;
}

bool StyleTestWrite(const QString& path, const std::string& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

}  // namespace

class MapViewStyleTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    if (!m_form) return;
    m_own = Engine().StyleSheetText(0);
    m_red = m_own;
    const std::string water = "<layer name=\"water\">\n    <shape fill=\"#aad3df\"/>";
    const size_t at = m_red.find(water);
    ASSERT_NE(at, std::string::npos);
    m_red.replace(at, water.size(), "<layer name=\"water\">\n    <shape fill=\"#ff0000\"/>");
  }
  // Answers the next file dialogs with the path (a save dialog gets the
  // folder and the name).
  // `chosen`, when given, runs once the choice is made, before the dialog
  // closes.
  void AnswerFileDialogsWith(TModalAnswerer& answerer, const QString& path,
                             const std::function<void()>& chosen = nullptr) {
    answerer.SetDialogHandler([path, chosen](QDialog& dialog) {
      auto* files = qobject_cast<QFileDialog*>(&dialog);
      if (!files) {
        dialog.reject();
        return;
      }
      files->setDirectory(QFileInfo(path).absolutePath());
      files->selectFile(QFileInfo(path).fileName());
      // Accepted from the dialog's own loop, so that a question it asks
      // (replace an existing file?) reaches the answerer too.
      QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
      if (chosen) chosen();
    });
  }
  std::string m_own;
  std::string m_red;
};

TEST_F(MapViewStyleTest, CustomSheetStartsAsTheViewsOwnAndSwitchingOffRestoresIt) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  const auto own = Engine().StyleSheetData(0);
  const QImage before = Picture();
  EXPECT_TRUE(m_window->CustomStyleSheet().empty());

  ui.actionUse_Custom_Style_Sheet->setChecked(true);
  EXPECT_TRUE(m_form->UseCustomStyleSheet());
  EXPECT_EQ(m_window->CustomStyleSheet(), m_own);
  EXPECT_EQ(QSettings().value("customStyleSheet").toString().toStdString(), m_own);
  EXPECT_FALSE(ui.actionChoose_Style_Sheet->isEnabled());
  EXPECT_FALSE(ui.actionReload_Style_Sheet->isEnabled());
  EXPECT_NE(Engine().StyleSheetData(0), own);
  EXPECT_TRUE(Picture() == before);

  ui.actionUse_Custom_Style_Sheet->setChecked(false);
  EXPECT_FALSE(m_form->UseCustomStyleSheet());
  EXPECT_EQ(Engine().StyleSheetData(0), own);
  EXPECT_TRUE(ui.actionChoose_Style_Sheet->isEnabled());
  EXPECT_TRUE(Picture() == before);
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapViewStyleTest, AppliedTextSwitchesTheCustomSheetOnAndABrokenOneChangesNothing) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  const QImage own = Picture();
  EXPECT_EQ(StyleTestRedPixels(own), 0u);
  const std::string broken = "<VeldspireStyleSheet><layer name='water'><shape fill='#00ff00'/>";

  // Off: a broken text is kept as the custom text, but the view stays on
  // its own sheet and the menu unchecked.
  m_form->ApplyStyleSheet(broken);
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("error loading stylesheet: "))
      << answerer.Boxes()[0].text.toStdString();
  EXPECT_FALSE(m_form->UseCustomStyleSheet());
  EXPECT_FALSE(ui.actionUse_Custom_Style_Sheet->isChecked());
  EXPECT_EQ(m_window->CustomStyleSheet(), broken);
  EXPECT_TRUE(Picture() == own);

  // A good text switches it on, and the menu follows.
  m_form->ApplyStyleSheet(m_red);
  EXPECT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(m_form->UseCustomStyleSheet());
  EXPECT_TRUE(ui.actionUse_Custom_Style_Sheet->isChecked());
  const QImage red = Picture();
  EXPECT_GT(StyleTestRedPixels(red), 1000u);

  // On: a broken text gives one box; picture and check mark stay.
  m_form->ApplyStyleSheet(broken);
  EXPECT_EQ(answerer.Boxes().size(), 2u);
  EXPECT_TRUE(m_form->UseCustomStyleSheet());
  EXPECT_TRUE(ui.actionUse_Custom_Style_Sheet->isChecked());
  EXPECT_TRUE(Picture() == red);

  // An empty text changes nothing at all.
  m_form->ApplyStyleSheet(m_red);
  m_form->ApplyStyleSheet(std::string());
  EXPECT_EQ(m_window->CustomStyleSheet(), m_red);
  EXPECT_TRUE(Picture() == red);

  // Switching on a custom text that does not compile: one box, still off.
  ui.actionUse_Custom_Style_Sheet->setChecked(false);
  m_window->SetCustomStyleSheet(broken);
  ui.actionUse_Custom_Style_Sheet->setChecked(true);
  EXPECT_EQ(answerer.Boxes().size(), 3u);
  EXPECT_FALSE(m_form->UseCustomStyleSheet());
  EXPECT_FALSE(ui.actionUse_Custom_Style_Sheet->isChecked());
  EXPECT_TRUE(Picture() == own);
}

TEST_F(MapViewStyleTest, ChooseAndReloadReportAFileThatDoesNotLoad) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  const auto own = Engine().StyleSheetData(0);
  const QString path = m_folder.filePath("red.vdstyle");
  ASSERT_TRUE(StyleTestWrite(path, m_red));
  AnswerFileDialogsWith(answerer, path);
  ui.actionChoose_Style_Sheet->trigger();
  EXPECT_TRUE(answerer.Boxes().empty());
  const QImage red = Picture();
  EXPECT_GT(StyleTestRedPixels(red), 1000u);

  // The file changes: a reload shows it; a broken file is reported once
  // and the sheet as it was stays.
  std::string plain = m_red;
  plain.replace(plain.find("#ff0000"), 7, "#aad3df");
  ASSERT_TRUE(StyleTestWrite(path, plain));
  ui.actionReload_Style_Sheet->trigger();
  EXPECT_EQ(StyleTestRedPixels(Picture()), 0u);
  ASSERT_TRUE(StyleTestWrite(path, m_red.substr(0, m_red.size() / 2)));
  ui.actionReload_Style_Sheet->trigger();
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("error loading stylesheet: "));
  EXPECT_EQ(StyleTestRedPixels(Picture()), 0u);

  // Choosing that file also fails once and changes nothing.
  const auto chosen = Engine().StyleSheetData(0);
  ui.actionChoose_Style_Sheet->trigger();
  EXPECT_EQ(answerer.Boxes().size(), 2u);
  EXPECT_EQ(Engine().StyleSheetData(0), chosen);

  // A file chosen while the custom sheet is shown replaces it; switching
  // the custom sheet off brings back the sheet kept when it was switched
  // on.
  ASSERT_TRUE(StyleTestWrite(path, m_red));
  ui.actionUse_Custom_Style_Sheet->setChecked(true);
  m_form->ChooseStyleSheet();
  EXPECT_GT(StyleTestRedPixels(Picture()), 1000u);
  ui.actionUse_Custom_Style_Sheet->setChecked(false);
  EXPECT_EQ(Engine().StyleSheetData(0), chosen);
  EXPECT_NE(Engine().StyleSheetData(0), own);
  EXPECT_EQ(answerer.Boxes().size(), 2u);

  // A cancelled dialog does nothing.
  answerer.SetDialogHandler([](QDialog& dialog) { dialog.reject(); });
  ui.actionChoose_Style_Sheet->trigger();
  EXPECT_EQ(Engine().StyleSheetData(0), chosen);
  EXPECT_EQ(answerer.Boxes().size(), 2u);
}

TEST_F(MapViewStyleTest, SaveAndLoadCustomStyleSheetRoundTripAFile) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  m_window->SetCustomStyleSheet(m_red);
  const QString saved = m_folder.filePath("mine.vdstyle");
  // The name is typed without its extension.
  AnswerFileDialogsWith(answerer, m_folder.filePath("mine"));
  ui.actionSave_Custom_Style_Sheet->trigger();
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), m_red);
  file.close();

  // Loading it with the custom sheet on shows it in the view at once.
  ui.actionUse_Custom_Style_Sheet->setChecked(true);
  m_window->SetCustomStyleSheet(m_own);
  m_form->OnCustomStyleSheetLoaded();
  EXPECT_EQ(StyleTestRedPixels(Picture()), 0u);
  AnswerFileDialogsWith(answerer, saved);
  ui.actionLoad_Custom_Style_Sheet->trigger();
  EXPECT_EQ(m_window->CustomStyleSheet(), m_red);
  EXPECT_EQ(QSettings().value("customStyleSheet").toString().toStdString(), m_red);
  EXPECT_GT(StyleTestRedPixels(Picture()), 1000u);
  EXPECT_TRUE(answerer.Boxes().empty());

  // A file of 0 bytes gives an empty custom sheet; the view keeps its
  // picture.
  const QString empty = m_folder.filePath("empty.vdstyle");
  ASSERT_TRUE(StyleTestWrite(empty, ""));
  AnswerFileDialogsWith(answerer, empty);
  ui.actionLoad_Custom_Style_Sheet->trigger();
  EXPECT_TRUE(m_window->CustomStyleSheet().empty());
  EXPECT_TRUE(QSettings().value("customStyleSheet").toString().isEmpty());
  EXPECT_GT(StyleTestRedPixels(Picture()), 1000u);
  EXPECT_TRUE(answerer.Boxes().empty());

  // A target that cannot be written: its folder goes away once the name
  // is chosen (a folder without write permission would not stop a test run
  // as root).
  m_window->SetCustomStyleSheet(m_red);
  const QString gone = m_folder.filePath("gone");
  ASSERT_TRUE(QDir().mkpath(gone));
  AnswerFileDialogsWith(answerer, gone + "/lost", [gone] { QDir(gone).removeRecursively(); });
  ui.actionSave_Custom_Style_Sheet->trigger();
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("failed to save the style sheet to a file: "));
  EXPECT_TRUE(answerer.Boxes()[0].text.endsWith("(error code 9)")) << answerer.Boxes()[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(gone + "/lost.vdstyle"));

  // Saving over an existing file, once the user agrees, replaces it whole.
  m_window->SetCustomStyleSheet(m_own);
  answerer.SetAnswer(QMessageBox::Yes);
  AnswerFileDialogsWith(answerer, saved);
  ui.actionSave_Custom_Style_Sheet->trigger();
  EXPECT_EQ(answerer.CountContaining("already exists"), 1u);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll().toStdString(), m_own);
}
