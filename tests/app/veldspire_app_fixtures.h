// Fixtures of the application's tests: a settings folder of its own for
// each test, and a helper that answers the modal boxes the application
// shows (also while a window is being constructed) and records them.
#pragma once

#include <memory>

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/veldspire_bitmap.h"

class MainWindow;
class QImage;

namespace VeldspireAppTest {

// A box that was shown: its title and text.
struct TShownBox {
  QString title;
  QString text;
};

// While it exists, every modal message box is recorded and answered with
// `answer` (by default the box's default or escape button, else Yes or
// Ok); other modal dialogs are rejected.
class TModalAnswerer {
 public:
  explicit TModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::NoButton);
  ~TModalAnswerer();
  const std::vector<TShownBox>& Boxes() const noexcept { return m_boxes; }
  void SetAnswer(QMessageBox::StandardButton answer) noexcept { m_answer = answer; }
  // Other modal dialogs go to this handler instead of being rejected; it
  // ends the dialog itself.
  void SetDialogHandler(std::function<void(QDialog&)> handler) { m_dialogHandler = std::move(handler); }
  // The boxes whose text contains the part.
  size_t CountContaining(const QString& part) const;

 private:
  void Answer();
  QTimer m_timer;
  QMessageBox::StandardButton m_answer;
  std::vector<TShownBox> m_boxes;
  std::function<void(QDialog&)> m_dialogHandler;
};

// A file dialog answered as a user does: the folder chosen, the name
// typed into the file-name field, the dialog accepted; its caption and
// filters are recorded. Another dialog is rejected.
std::function<void(QDialog&)> TypeFileName(const QString& name, QString* caption = nullptr, QString* filters = nullptr);
// Any dialog cancelled.
std::function<void(QDialog&)> Cancel();

// A Qt image as an engine bitmap, for the render comparisons.
VeldspireCore::Bitmap BitmapOfImage(const QImage& image);

// The sample town and a file that does not exist.
std::string SampleTown();
QString SampleTownName();
// Copies of the sample town under other names in the test's folder.
QString TownCopy(const QTemporaryDir& folder, const QString& name);

// Each test reads and writes the settings of a folder of its own.
class AppTest : public ::testing::Test {
 public:
  // Lets queued events (layout, paints, deferred deletes) run.
  static void Settle(int milliseconds = 50);

 protected:
  void SetUp() override;
  void TearDown() override;
  // A view draws on the GPU once its GL context exists. Tests that read the
  // software picture switch the current view to software drawing as a user
  // does, with View > Graphics Acceleration; this also spares the machine
  // the 30 frames a second of the software GL driver.
  static void DrawInSoftware(MainWindow& window);
  // A main window of 800 x 600 at the screen's corner, shown and exposed
  // (the welcome box answered); null when it was not exposed.
  static std::unique_ptr<MainWindow> ShownMainWindow();
  QString SettingsFile() const;
  QTemporaryDir m_folder;
};

}  // namespace VeldspireAppTest
