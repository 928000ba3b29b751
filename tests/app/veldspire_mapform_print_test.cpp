// Printing the map view: to a PDF file at 150 dpi through the print dialog,
// read back with pdftoppm; cancelling; the preview; a page that cannot be
// drawn.
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSet>

#include "mapprintjob.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_render_compare.h"
#include "veldspire_mapview_fixture.h"

using namespace VeldspireAppTest;

namespace {

// Counts the print jobs made on an object: each holds the framework copy
// the page is drawn with.
class TPrintJobCounter : public QObject {
 public:
  int jobs = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded &&
        qobject_cast<MapPrintJob*>(static_cast<QChildEvent*>(event)->child()) != nullptr)
      jobs++;
    return QObject::eventFilter(watched, event);
  }
};

bool PrintTestNear(QRgb pixel, int red, int green, int blue, int tolerance) {
  return std::abs(qRed(pixel) - red) <= tolerance && std::abs(qGreen(pixel) - green) <= tolerance &&
         std::abs(qBlue(pixel) - blue) <= tolerance;
}

}  // namespace

class MapFormPrintTest : public MapViewTest {};

TEST_F(MapFormPrintTest, PrintsOnePageWithTheMapAndTheLegendBox) {
  VELDSPIRE_REQUIRE_TOOL("pdftoppm");
  VELDSPIRE_REQUIRE_TOOL("pdfinfo");
  TModalAnswerer answerer;
  TPrintJobCounter counter;
  m_form->installEventFilter(&counter);
  const QString pdf = m_folder.filePath("map.pdf");
  QRect paper;
  QRect page;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto* print = qobject_cast<QPrintDialog*>(&dialog);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->windowTitle(), "Print Map");
    QPrinter& printer = *print->printer();
    printer.setResolution(150);
    // The user types the file's name into the dialog.
    auto* name = dialog.findChild<QLineEdit*>("filename");
    ASSERT_NE(name, nullptr);
    name->setText(pdf);
    dialog.accept();
    paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    page = printer.pageRect(QPrinter::DevicePixel).toRect();
  });
  m_window->Ui().actionPrint->trigger();
  m_form->removeEventFilter(&counter);
  EXPECT_EQ(counter.jobs, 1);
  for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
  ASSERT_TRUE(QFile::exists(pdf));
  EXPECT_NE(VeldspireTest::CommandOutput("pdfinfo '" + pdf.toStdString() + "'").find("Pages:           1\n"),
            std::string::npos);
  const QString png = m_folder.filePath("page");
  VeldspireTest::CommandOutput("pdftoppm -r 150 -png -singlefile '" + pdf.toStdString() + "' '" + png.toStdString() +
                               "'");
  const QImage image = QImage(png + ".png").convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(image.isNull());
  ASSERT_GE(image.width(), paper.width() - 1);
  ASSERT_GE(image.height(), paper.height() - 1);

  // The map fills the page rectangle: beyond it the paper is white, inside
  // it the town has many colours.
  const QPoint origin = page.topLeft() - paper.topLeft();
  EXPECT_EQ(image.pixel(origin.x() / 2, origin.y() + page.height() / 2), qRgb(255, 255, 255));
  QSet<QRgb> colors;
  for (int y = origin.y(); y < origin.y() + page.height(); y += 13)
    for (int x = origin.x(); x < origin.x() + page.width(); x += 11) colors.insert(image.pixel(x, y));
  EXPECT_GT(colors.size(), 50);

  // The legend box's grey border stands an eighth of an inch (150 / 8 =
  // 18 pixels) inside the page's right and bottom edges.
  const int right = origin.x() + page.width() - 1;
  const int bottom = origin.y() + page.height() - 1;
  const auto isBorder = [&](int x, int y) { return PrintTestNear(image.pixel(x, y), 170, 170, 170, 40); };
  int borderX = -1;
  for (int x = right; x > right - 100 && borderX < 0; x--)
    if (isBorder(x, bottom - 60)) borderX = x;
  int borderY = -1;
  for (int y = bottom; y > bottom - 100 && borderY < 0; y--)
    if (isBorder(right - 100, y)) borderY = y;
  EXPECT_NEAR(right - borderX, 18, 2);
  EXPECT_NEAR(bottom - borderY, 18, 2);

  // The credit line, in its dark red, inside the box.
  // The credit line in dark red inside the box (the PDF keeps the page as
  // a compressed image: its small letters come back blurred, so the hue is
  // checked here and the colour itself on the page image below).
  int reddish = 0;
  for (int y = bottom - 120; y < borderY; y++)
    for (int x = right - 320; x < borderX; x++) {
      const QRgb pixel = image.pixel(x, y);
      reddish += qRed(pixel) > qGreen(pixel) + 60 && std::abs(qGreen(pixel) - qBlue(pixel)) < 30 ? 1 : 0;
    }
  EXPECT_GT(reddish, 200);
  if (HasFailure()) image.save(m_folder.filePath("page-failed.png"));
}

TEST_F(MapFormPrintTest, CancellingPrintsNothingAndCopiesNothing) {
  TModalAnswerer answerer;
  TPrintJobCounter counter;
  m_form->installEventFilter(&counter);
  QString named;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto* name = dialog.findChild<QLineEdit*>("filename");
    if (name) {
      name->setText(m_folder.filePath("cancelled.pdf"));
      named = name->text();
    }
    dialog.reject();
  });
  m_window->Ui().actionPrint->trigger();
  EXPECT_FALSE(named.isEmpty());
  EXPECT_FALSE(QFile::exists(m_folder.filePath("cancelled.pdf")));
  EXPECT_EQ(counter.jobs, 0);
  EXPECT_TRUE(answerer.Boxes().empty());
  m_form->removeEventFilter(&counter);
}

TEST_F(MapFormPrintTest, PreviewDrawsAgainForANewOrientationOnly) {
  TModalAnswerer answerer;
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(150);
  printer.setPageOrientation(QPageLayout::Portrait);
  QSize portrait;
  QSize landscape;
  bool reused = false;
  bool drawnAgain = false;
  int credit = 0;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    auto* preview = dialog.findChild<QPrintPreviewWidget*>();
    auto* job = m_form->findChild<MapPrintJob*>();
    if (!qobject_cast<QPrintPreviewDialog*>(&dialog) || !preview || !job) {
      ADD_FAILURE() << "no preview of a print job";
      dialog.reject();
      return;
    }
    portrait = job->PageImage().size();
    const qint64 first = job->PageImage().cacheKey();
    // The page image holds the credit line in its own colour.
    const QImage page = job->PageImage().convertToFormat(QImage::Format_RGB32);
    for (int y = page.height() * 3 / 4; y < page.height(); y++)
      for (int x = page.width() / 2; x < page.width(); x++) credit += PrintTestNear(page.pixel(x, y), 178, 31, 41, 3);
    preview->updatePreview();
    reused = job->PageImage().cacheKey() == first;
    preview->setLandscapeOrientation();
    landscape = job->PageImage().size();
    drawnAgain = job->PageImage().cacheKey() != first;
    dialog.reject();
  });
  m_form->PrintWith(printer, true);
  EXPECT_TRUE(reused);
  EXPECT_TRUE(drawnAgain);
  EXPECT_GT(portrait.height(), portrait.width());
  EXPECT_EQ(landscape, portrait.transposed());
  EXPECT_GT(credit, 10);
  for (const TShownBox& box : answerer.Boxes()) ADD_FAILURE() << box.text.toStdString();
}

TEST_F(MapFormPrintTest, APageThatCannotBeDrawnIsReportedAndNothingIsPrinted) {
  TModalAnswerer answerer;
  // A strip of paper taller than the engine's largest view.
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(150);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(m_folder.filePath("strip.pdf"));
  printer.setPageSize(QPageSize(QSizeF(2, 250), QPageSize::Inch));
  bool previewShown = false;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    previewShown = true;
    dialog.reject();
  });
  m_form->PrintWith(printer, true);
  EXPECT_FALSE(previewShown);
  EXPECT_FALSE(QFile::exists(m_folder.filePath("strip.pdf")));
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_TRUE(answerer.Boxes()[0].text.startsWith("failed to draw the map for printing: "));
}

TEST_F(MapFormPrintTest, PrintedPageMatchesItsReviewedImage) {
  TModalAnswerer answerer;
  // A small page at a low resolution keeps the reviewed image small.
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(100);
  printer.setPageSize(QPageSize(QPageSize::A6));
  printer.setPageOrientation(QPageLayout::Portrait);
  QImage page;
  answerer.SetDialogHandler([&](QDialog& dialog) {
    if (auto* job = m_form->findChild<MapPrintJob*>()) page = job->PageImage();
    dialog.reject();
  });
  m_form->PrintWith(printer, true);
  ASSERT_FALSE(page.isNull());
  EXPECT_TRUE(VeldspireTest::MatchesReviewedImage(BitmapOfImage(page), "tests/app/render/printed_page"));
  EXPECT_TRUE(answerer.Boxes().empty());
}
