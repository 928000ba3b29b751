// MapForm: printing the view, with or without a preview.
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "framework/veldspire_framework.h"
#include "mainwindow.h"
#include "mapform.h"
#include "mapprintjob.h"

using namespace VeldspireCore;

void MapForm::Print(bool preview) {
  QPrinter printer(QPrinter::HighResolution);
  PrintWith(printer, preview);
}

void MapForm::PrintWith(QPrinter& printer, bool preview) {
  if (!framework) return;
  if (!preview) {
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(tr("Print Map"));
    if (dialog.exec() != QDialog::Accepted) return;
  }
  // The page is drawn by a copy of the engine, so that the view keeps its
  // own size, resolution and picture.
  Result result;
  std::unique_ptr<Framework> copy = framework->Copy(result, true, true);
  if (!copy) {
    mainWindow.ShowError("failed to make a Veldspire::Framework copy for printing", int(result.Code()));
    return;
  }
  const int dpi = printer.resolution();
  copy->SetResolutionDpi(dpi);
  MapPrintJob job(this, mainWindow, std::move(copy), framework->ViewState(), dpi);
  if (!job.RenderPageFor(printer)) return;
  if (preview) {
    QPrintPreviewDialog dialog(&printer, this);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, &job, &MapPrintJob::PaintPage);
    dialog.exec();
  } else {
    job.PaintPage(&printer);
  }
}
