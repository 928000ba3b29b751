// The colour picker and the save-file dialog, answered as a user would.
#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QWidget>

#include "util.h"
#include "veldspire_app_fixtures.h"

using namespace VeldspireAppTest;

// Runs PickColor and GetSaveFile through the Qt dialogs they open. While such a dialog is up, the
// timer of TModalAnswerer calls the handler set last, which fills the dialog in and ends it. A
// handler must therefore be set before the call it answers, and what it stores in captured locals
// is checked after that call has returned.
class AppDialogTest : public AppTest {};

TEST_F(AppDialogTest, PickColorStartsFromTheTextAndReturnsHex) {
  QWidget parent;
  TModalAnswerer answerer;
  QColor started;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto& colors = dynamic_cast<QColorDialog&>(dialog);
    started = colors.currentColor();
    colors.setCurrentColor(QColor(255, 0, 0, 255));
    colors.accept();
  });
  EXPECT_EQ(PickColor(parent, "#10203000", true), "#FF0000FF");
  EXPECT_EQ(started, QColor(0x10, 0x20, 0x30, 0));
  // Without alpha the start is opaque whatever the text says.
  EXPECT_EQ(PickColor(parent, "#10203000", false), "#FF0000");
  EXPECT_EQ(started, QColor(0x10, 0x20, 0x30, 255));
  EXPECT_EQ(QColorDialog::customColor(1), QColor(0x00, 0x9F, 0x7F));

  QLineEdit edit("#000000");
  EXPECT_TRUE(PickColor(parent, edit, false));
  EXPECT_EQ(edit.text(), "#FF0000");
  answerer.SetDialogHandler([](QDialog& dialog) { dialog.reject(); });
  // A rejected dialog gives an empty string; the overload for a line edit returns false instead
  // and leaves the edit's text alone.
  EXPECT_EQ(PickColor(parent, "red", false), "");
  edit.setText("blue");
  EXPECT_FALSE(PickColor(parent, edit, false));
  EXPECT_EQ(edit.text(), "blue");
}

TEST_F(AppDialogTest, GetSaveFileAddsTheExtension) {
  QWidget parent;
  TModalAnswerer answerer;
  QString filter;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto& files = dynamic_cast<QFileDialog&>(dialog);
    filter = files.nameFilters().join(';');
    files.setDirectory(m_folder.path());
    files.selectFile("notes");
    // QFileDialog makes accept protected while QDialog has it public, hence the cast. The call is
    // virtual, so QFileDialog's own accept still runs.
    static_cast<QDialog&>(files).accept();
  });
  std::string name = GetSaveFile(parent, "Save notes", "text files", "txt");
  EXPECT_EQ(filter, "text files (*.txt)");
  EXPECT_EQ(QString::fromStdString(name), m_folder.filePath("notes.txt"));
  answerer.SetDialogHandler([](QDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(GetSaveFile(parent, "Save notes", "text files", "txt"), "");
}
