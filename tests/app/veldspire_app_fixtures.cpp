#include "veldspire_app_fixtures.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <algorithm>

#include "keystore.h"
#include "mainwindow.h"
#include "mapform.h"
#include "ui_mainwindow.h"

namespace VeldspireAppTest {

TModalAnswerer::TModalAnswerer(QMessageBox::StandardButton answer) : m_answer(answer) {
  m_timer.setInterval(10);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
  m_timer.start();
}

TModalAnswerer::~TModalAnswerer() { m_timer.stop(); }

size_t TModalAnswerer::CountContaining(const QString& part) const {
  size_t count = 0;
  for (const TShownBox& box : m_boxes) count += box.text.contains(part) ? 1 : 0;
  return count;
}

void TModalAnswerer::Answer() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    m_boxes.push_back({box->windowTitle(), box->text()});
    QAbstractButton* button = m_answer != QMessageBox::NoButton ? box->button(m_answer) : nullptr;
    if (!button) button = box->defaultButton();
    if (!button) button = box->button(QMessageBox::Yes);
    if (!button) button = box->button(QMessageBox::Ok);
    if (!button) button = box->escapeButton();
    if (button)
      button->click();
    else
      box->done(0);
  } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    if (m_dialogHandler)
      m_dialogHandler(*dialog);
    else
      dialog->reject();
  }
}

VeldspireCore::Bitmap BitmapOfImage(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  VeldspireCore::Bitmap bitmap(VeldspireCore::BitmapType::KColor32Bit, image.width(), image.height());
  for (int y = 0; y < image.height(); y++) {
    const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    uint8_t* p = bitmap.Row(uint32_t(y));
    for (int x = 0; x < image.width(); x++, p += 4) {
      p[0] = uint8_t(line[x] >> 24);
      p[1] = uint8_t(line[x]);
      p[2] = uint8_t(line[x] >> 8);
      p[3] = uint8_t(line[x] >> 16);
    }
  }
  return bitmap;
}

std::string SampleTown() { return VELDSPIRE_SAMPLE_TOWN; }

QString SampleTownName() { return QString::fromStdString(SampleTown()); }

QString TownCopy(const QTemporaryDir& folder, const QString& name) {
  QString path = folder.filePath(name);
  QFile::copy(SampleTownName(), path);
  return path;
}

void AppTest::SetUp() {
  ASSERT_TRUE(m_folder.isValid());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.filePath("settings"));
  KeyStore::ClearSession();
}

void AppTest::TearDown() {
  Settle();
  KeyStore::ClearSession();
}

void AppTest::Settle(int milliseconds) {
  // The thread sleeps while no event is queued, until a timer wakes it at
  // the end: a call of processEvents with a time limit returns at once when
  // nothing is queued, and a loop of them kept a processor busy throughout.
  if (milliseconds <= 0) return;
  const QDeadlineTimer deadline(milliseconds);
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  while (!deadline.hasExpired()) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Started again should it end a moment before the deadline.
    if (!wake.isActive()) wake.start(int(std::max<qint64>(deadline.remainingTime(), 1)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

std::unique_ptr<MainWindow> AppTest::ShownMainWindow() {
  TModalAnswerer welcome;
  auto window = std::make_unique<MainWindow>(QStringList({"zure", "-x"}), nullptr);
  window->setGeometry(0, 0, 800, 600);
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
  return window;
}

void AppTest::DrawInSoftware(MainWindow& window) {
  MapForm* form = window.CurrentMapForm();
  if (!form) return;
  // Until its GL context is made the view draws in software, and making it
  // switches the GPU on: wait for that first (the first context of the run
  // compiles the driver's shaders, which takes seconds under the
  // sanitizers, and longer still while other tests keep every core busy).
  QElapsedTimer clock;
  clock.start();
  while (!form->GraphicsAcceleration() && clock.elapsed() < 60000) Settle(10);
  // A context made again (the view's window laid out anew) switches the GPU
  // on again: switch it off until it stays off. Each round lets the queued
  // events run (the first one the software picture's paint) and waits a
  // little: the quiet rounds are most of the wait for a view, and a test
  // opens up to a hundred.
  QAction* action = window.Ui().actionGraphics_Acceleration;
  for (int quiet = 0; quiet < 3 && clock.elapsed() < 90000;) {
    if (action->isChecked()) {
      action->trigger();
      quiet = 0;
    }
    Settle(50);
    quiet += !form->GraphicsAcceleration();
  }
  EXPECT_FALSE(form->GraphicsAcceleration());
}

QString AppTest::SettingsFile() const { return QSettings().fileName(); }

std::function<void(QDialog&)> TypeFileName(const QString& name, QString* caption, QString* filters) {
  return [=](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    if (!files) {
      dialog.reject();
      return;
    }
    if (caption) *caption = files->windowTitle();
    if (filters) *filters = files->nameFilters().join(';');
    auto* edit = files->findChild<QLineEdit*>("fileNameEdit");
    if (!edit) {
      dialog.reject();
      return;
    }
    // The folder is chosen, then the name typed in the name field.
    const QFileInfo info(name);
    files->setDirectory(info.absolutePath());
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, info.fileName());
    // Accepted once this answer has returned, so that a question the
    // dialog asks (replacing a file) is answered too; a name the dialog
    // does not take leaves it open, and it is cancelled.
    QPointer<QDialog> open(&dialog);
    QTimer::singleShot(0, &dialog, [open] {
      if (open) open->accept();
      if (open && open->isVisible()) open->reject();
    });
  };
}

std::function<void(QDialog&)> Cancel() {
  return [](QDialog& dialog) { dialog.reject(); };
}

}  // namespace VeldspireAppTest
