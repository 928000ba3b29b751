#include "mapprintjob.h"

#include <QPainter>
#include <QPrinter>

#include "base/veldspire_point.h"
#include "draw/veldspire_legend.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_graphics.h"
#include "mainwindow.h"
#include "util.h"

using namespace VeldspireCore;

namespace {

// The last line of the page's legend box.
const char16_t KMapPrintCredit[] = u"VELDSPIRE ZURE    veldspire.invalid";

}  // namespace

MapPrintJob::MapPrintJob(QObject* parent, MainWindow& mainWindow, std::unique_ptr<Framework> copy,
                         const VeldspireCore::ViewState& view, int dpi)
    : m_mainWindow(mainWindow), m_copy(std::move(copy)), m_view(view), m_dpi(dpi) {
  setObjectName(QStringLiteral("mapPrintJob"));
  // Given its parent once made, so that the parent hears of a print job.
  setParent(parent);
}

MapPrintJob::~MapPrintJob() = default;

const QImage& MapPrintJob::RenderPage(double width, double height) {
  m_image = QImage();
  const int w = int(width);
  const int h = int(height);
  Framework& copy = *m_copy;
  copy.SetViewLimits(1000, 0);
  copy.SetView(m_view);

  // The page at the printer's resolution is large (an A4 page at 1200 dpi
  // takes about half a gigabyte): a failure to make it is reported and
  // nothing is printed.
  Result result = copy.Resize(w, h);
  const BitmapView* map = result == KErrorNone ? copy.MapBitmap(result) : nullptr;
  if (!map || result != KErrorNone) {
    m_mainWindow.ShowError("failed to draw the map for printing", int(result.Code()));
    return m_image;
  }

  std::unique_ptr<Legend> legend =
      Legend::New(result, copy, Legend::KTitle | Legend::KScaleInTitle | Legend::KScaleLine);
  if (!legend) {
    m_mainWindow.ShowError("could not create Legend object when printing", int(result.Code()));
    return m_image;
  }
  legend->SetMinLineHeight(7, "pt");
  legend->SetFontSize(7, "pt");
  legend->AddTextLine(String());
  legend->SetTextColor(Color::FromRgba(178, 31, 41, 255));
  legend->AddTextLine(String(KMapPrintCredit));
  legend->SetBorder(Color::FromRgba(170, 170, 170, 255), 1, 4, "pt");
  legend->SetBackgroundColor(Color::FromRgba(255, 255, 255, 200));

  // The box stands an eighth of an inch inside the bottom right corner; a
  // box that cannot be drawn is left out without a word.
  std::unique_ptr<Bitmap> box = legend->CreateBitmap(result, 2, "in", Point(0, 0), 0);
  if (result == KErrorNone && box && box->Width() > 0 && box->Height() > 0) {
    const int margin = m_dpi / 8;
    const Point at(int(w - int(box->Width()) - margin), int(h - int(box->Height()) - margin));
    if (std::shared_ptr<GraphicsContext> gc = copy.MapGraphicsContext()) gc->DrawBitmap(*box, at);
  }

  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) {
    m_mainWindow.ShowError("failed to draw the map for printing", int(KErrorNoMemory));
    return m_image;
  }
  CopyBitmapToImage(*map, image);
  m_image = std::move(image);
  return m_image;
}

bool MapPrintJob::RenderPageFor(QPrinter& printer) {
  const QRectF rect = printer.pageRect(QPrinter::DevicePixel);
  if (RenderPage(rect.width(), rect.height()).isNull()) return false;
  m_rect = rect;
  return true;
}

void MapPrintJob::PaintPage(QPrinter* printer) {
  // Qt's fuzzy comparison: the same page gives the same image.
  if ((m_image.isNull() || printer->pageRect(QPrinter::DevicePixel) != m_rect) && !RenderPageFor(*printer)) return;
  QPainter painter(printer);
  painter.drawImage(0, 0, m_image);
}
