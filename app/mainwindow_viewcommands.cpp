// The main window's print and style-sheet commands, and the custom style
// sheet it keeps for every map view and stores in the settings.
#include <QFileDialog>
#include <QSettings>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_result.h"
#include "mainwindow.h"
#include "mapform.h"
#include "ui_mainwindow.h"
#include "util.h"

using namespace VeldspireCore;

void MainWindow::SetCustomStyleSheet(const std::string& text) {
  customStyleSheet = text;
  QSettings().setValue("customStyleSheet", QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void MainWindow::on_actionPrint_triggered() {
  if (currentMapForm) currentMapForm->Print(false);
}

void MainWindow::on_actionPrint_Preview_triggered() {
  if (currentMapForm) currentMapForm->Print(true);
}

void MainWindow::on_actionChoose_Style_Sheet_triggered() {
  if (currentMapForm) currentMapForm->ChooseStyleSheet();
}

void MainWindow::on_actionReload_Style_Sheet_triggered() {
  if (currentMapForm) currentMapForm->ReloadStyleSheet();
}

void MainWindow::on_actionUse_Custom_Style_Sheet_changed() {
  if (currentMapForm) currentMapForm->SetUseCustomStyleSheet(ui->actionUse_Custom_Style_Sheet->isChecked());
}

void MainWindow::on_actionSave_Custom_Style_Sheet_triggered() {
  const std::string name = GetSaveFile(*this, "Save Custom Style Sheet", "Veldspire style sheets", "vdstyle");
  if (name.empty()) return;
  // The text goes to a new file beside the target, which replaces it only
  // once it is complete: a failed save leaves an existing file whole.
  if (!WriteFileWhole(QString::fromStdString(name), customStyleSheet.data(), qint64(customStyleSheet.size())))
    ShowError("failed to save the style sheet to a file", 9);
}

void MainWindow::on_actionLoad_Custom_Style_Sheet_triggered() {
  const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Load Custom Style Sheet"), QString(),
                                                    QStringLiteral("Veldspire style sheets (*.vdstyle *.xml)"));
  if (name.isEmpty()) return;
  Result result;
  std::unique_ptr<SimpleFileInputStream> stream = SimpleFileInputStream::New(result, name.toStdString(), 65536);
  if (!stream) {
    ShowError("could not load style sheet", int(result.Code()));
    return;
  }
  std::string text;
  try {
    while (!stream->AtEnd()) {
      const uint8_t* data = nullptr;
      size_t length = 0;
      stream->Read(data, length);
      if (length == 0) break;
      text.append(reinterpret_cast<const char*>(data), length);
    }
  } catch (...) {
    ShowError("could not load style sheet", int(CurrentExceptionResult().Code()));
    return;
  }
  SetCustomStyleSheet(text);
  if (currentMapForm) currentMapForm->OnCustomStyleSheetLoaded();
}
