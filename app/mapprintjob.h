// MapPrintJob: one printing of a map view. It owns a copy of the view's
// framework at the printer's resolution, draws the page from it (the view's
// map at the page's size with a legend box in the bottom right corner) and
// paints the page onto the printer; the preview asks for the page again on
// every change and gets the same image while the page's size is the same.
#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>
#include <memory>

#include "framework/veldspire_view_state.h"

class MainWindow;
class QPrinter;

namespace VeldspireCore {
class Framework;
}

class MapPrintJob : public QObject {
  Q_OBJECT

 public:
  // The page shows `view` (the screen view's state) drawn by `copy` at the
  // resolution `dpi`.
  MapPrintJob(QObject* parent, MainWindow& mainWindow, std::unique_ptr<VeldspireCore::Framework> copy,
              const VeldspireCore::ViewState& view, int dpi);
  ~MapPrintJob() override;

  // Draws the page image for a page of this size in device pixels (cut to
  // whole pixels). A failure is reported and leaves a null image.
  const QImage& RenderPage(double width, double height);
  const QImage& PageImage() const noexcept { return m_image; }
  // Draws the page for the printer's page rectangle and remembers that
  // rectangle; false when the page could not be drawn.
  bool RenderPageFor(QPrinter& printer);

 public slots:
  // Paints the page onto the printer at the top left of its page
  // rectangle; the page is drawn again first when that rectangle has
  // changed. Nothing is painted when the page cannot be drawn.
  void PaintPage(QPrinter* printer);

 private:
  MainWindow& m_mainWindow;
  std::unique_ptr<VeldspireCore::Framework> m_copy;
  VeldspireCore::ViewState m_view;
  int m_dpi = 0;
  QImage m_image;
  QRectF m_rect;
};
