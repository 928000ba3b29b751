// MapForm: the style sheet the view draws with (index 0 of its engine's
// style sheets): chosen from a file, reloaded, or swapped for the
// application's custom style sheet and back.
//
// Every change is checked: a sheet that does not load or compile is
// reported ("error loading stylesheet" with the engine's code), and the
// engine then keeps drawing with the previous sheet, so the view's flags
// and the Style menu stay as they were too.
#include <QFileDialog>

#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"

using namespace VeldspireCore;

bool MapForm::SetStyleSheetText(const std::string& text) {
  if (!framework) return false;
  const Result result = framework->SetStyleSheet(text.data(), text.size(), 0);
  if (result != KErrorNone) {
    mainWindow.ShowError("error loading stylesheet", int(result.Code()));
    return false;
  }
  return true;
}

void MapForm::ChooseStyleSheet() {
  if (!framework) return;
  const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Choose Style Sheet"), QString(),
                                                    QStringLiteral("Veldspire style sheets (*.vdstyle *.xml)"));
  if (name.isEmpty()) return;
  const Result result = framework->SetStyleSheet(EngineString(name), 0);
  if (result != KErrorNone) {
    mainWindow.ShowError("error loading stylesheet", int(result.Code()));
    return;
  }
  CreateLegend();
  update();
}

void MapForm::ReloadStyleSheet() {
  if (!framework) return;
  const Result result = framework->ReloadStyleSheet(0);
  if (result != KErrorNone) {
    // The sheet as it was stays in use.
    mainWindow.ShowError("error loading stylesheet", int(result.Code()));
    return;
  }
  CreateLegend();
  update();
}

void MapForm::SetUseCustomStyleSheet(bool use) {
  if (use == useCustomStyleSheet || !framework) return;
  if (use) {
    std::shared_ptr<VeldspireCore::StyleSheetData> current = framework->StyleSheetData(0);
    // The first custom sheet starts as a copy of the view's own.
    if (mainWindow.CustomStyleSheet().empty()) mainWindow.SetCustomStyleSheet(framework->StyleSheetText(0));
    if (!SetStyleSheetText(mainWindow.CustomStyleSheet())) {
      // The menu's check mark goes back to the view's state.
      mainWindow.UpdateStyleSheet();
      return;
    }
    savedStyleSheetData = std::move(current);
  } else {
    const Result result =
        savedStyleSheetData ? framework->SetStyleSheet(savedStyleSheetData, 0) : Result(KErrorInvalidArgument);
    if (result != KErrorNone) {
      mainWindow.ShowError("error loading stylesheet", int(result.Code()));
      mainWindow.UpdateStyleSheet();
      return;
    }
  }
  useCustomStyleSheet = use;
  mainWindow.UpdateStyleSheet();
  CreateLegend();
  update();
}

void MapForm::ApplyStyleSheet(const std::string& styleSheet) {
  if (styleSheet.empty()) return;
  // The edited text is kept even when it does not compile: the user's
  // work is not lost, and the view goes on showing the last good sheet.
  mainWindow.SetCustomStyleSheet(styleSheet);
  if (!useCustomStyleSheet) {
    SetUseCustomStyleSheet(true);
    return;
  }
  if (!SetStyleSheetText(styleSheet)) return;
  CreateLegend();
  update();
}

void MapForm::OnCustomStyleSheetLoaded() {
  // An empty custom sheet (a file of 0 bytes) has nothing to show: the
  // view keeps its picture until a sheet is applied or switched on.
  if (!useCustomStyleSheet || mainWindow.CustomStyleSheet().empty()) return;
  SetStyleSheetText(mainWindow.CustomStyleSheet());
}
