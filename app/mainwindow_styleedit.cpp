// The main window's edit of the custom style sheet in the style-sheet
// editor: opening the editor on the current view, applying its result to
// the edited view when it closes, and ending the edit when that view goes.
#include "draw/veldspire_legend.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "styledialog.h"

using namespace VeldspireCore;

void MainWindow::on_actionEdit_Custom_Style_Sheet_triggered() {
  if (!currentMapForm || !currentMapForm->GetFramework() || styleSheetEditing) return;
  Framework& framework = *currentMapForm->GetFramework();
  if (customStyleSheet.empty()) customStyleSheet = framework.StyleSheetText(0);
  Result result;
  std::unique_ptr<Legend> legend = Legend::New(result, framework, 0);
  if (!legend) {
    ShowError("could not create Legend object", int(result.Code()));
    return;
  }
  styleDialog.reset();
  styleDialogForm = nullptr;
  auto dialog = std::make_unique<StyleDialog>(this, framework, std::string(customStyleSheet), std::move(legend));
  if (!dialog->ErrorMessage().empty()) {
    const std::string message =
        "style sheet parse error: " + dialog->ErrorMessage() + " at '" + dialog->ErrorContext() + "'";
    dialog.reset();
    ShowError(message.c_str(), 0);
    return;
  }
  styleDialog = std::move(dialog);
  styleDialogForm = editedMapForm = currentMapForm;
  connect(styleDialog.get(), &StyleDialog::ApplyStyleSheet, editedMapForm, &MapForm::ApplyStyleSheet);
  connect(styleDialog.get(), &QDialog::finished, this, &MainWindow::FinishEditingCustomStyleSheet);
  styleDialog->show();
  styleSheetEditing = true;
  UpdateStyleSheet();
}

void MainWindow::FinishEditingCustomStyleSheet(int result) {
  if (!styleDialog || !editedMapForm) return;
  const std::string text =
      result == QDialog::Accepted ? styleDialog->EditedStyleSheetText() : styleDialog->OriginalStyleSheetText();
  MapForm* form = editedMapForm;
  styleSheetEditing = false;
  editedMapForm = nullptr;
  form->ApplyStyleSheet(text);
  UpdateStyleSheet();
}

void MainWindow::OnStyleSheetViewClosing(MapForm* form) {
  // The editor holds the view's engine and a legend made for it: it goes
  // before them, and an edit still running ends without applying anything.
  if (!form || form != styleDialogForm) return;
  if (styleDialog) {
    disconnect(styleDialog.get(), nullptr, this, nullptr);
    styleDialog.reset();
  }
  styleDialogForm = nullptr;
  if (editedMapForm == form) {
    editedMapForm = nullptr;
    styleSheetEditing = false;
    UpdateStyleSheet();
  }
}
