// The custom route profile of the main window: edited in the current map
// view's dialog, kept in the settings, saved to and loaded from files; and
// the command that deletes the current view's pushpins.
#include <QFileDialog>
#include <QSettings>

#include "base/veldspire_file_stream.h"
#include "base/veldspire_stream.h"
#include "mainwindow.h"
#include "mapform.h"
#include "util.h"

using namespace VeldspireCore;

void MainWindow::UpdateCustomRouteProfile() {
  MemoryOutputStream stream;
  if (customRouteProfile.WriteAsXml(stream) != KErrorNone) return;
  const std::vector<uint8_t>& bytes = stream.Bytes();
  QSettings settings;
  settings.setValue("customRouteProfile",
                    QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

void MainWindow::on_actionEdit_Custom_Route_Profile_triggered() {
  if (currentMapForm && currentMapForm->EditCustomRouteProfile(customRouteProfile)) UpdateCustomRouteProfile();
}

void MainWindow::on_actionSave_Custom_Route_Profile_triggered() {
  const std::string name = GetSaveFile(*this, "Save Route Profile", "Veldspire route profiles", "vdprofile");
  if (name.empty()) return;
  MemoryOutputStream stream;
  const Result written = customRouteProfile.WriteAsXml(stream);
  if (written != KErrorNone) {
    ShowError("failed to save the route to a file", int(written.Code()));
    return;
  }
  // The profile goes to a new file beside the target, which replaces it
  // only once it is complete: a failed save leaves an existing file whole.
  const std::vector<uint8_t>& bytes = stream.Bytes();
  if (!WriteFileWhole(QString::fromStdString(name), reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())))
    ShowError("failed to save the route to a file", 9);
}

void MainWindow::on_actionLoad_Custom_Route_Profile_triggered() {
  const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Load Route Profile"), QString(),
                                                    QStringLiteral("Veldspire route files (*.vdprofile)"));
  if (name.isEmpty()) return;
  Result result;
  std::unique_ptr<SimpleFileInputStream> stream = SimpleFileInputStream::New(result, name.toStdString(), 65536);
  if (!stream) {
    ShowError("could not load route profile", int(result.Code()));
    return;
  }
  RouteProfile profile(RouteProfileType::Car);
  try {
    result = profile.ReadFromXml(*stream);
  } catch (...) {
    result = CurrentExceptionResult();
  }
  if (result != KErrorNone) {
    ShowError("could not load route profile", int(result.Code()));
    return;
  }
  customRouteProfile = profile;
  UpdateCustomRouteProfile();
  if (currentMapForm) currentMapForm->OnCustomRouteProfileLoaded();
}

void MainWindow::on_actionDelete_Pushpins_triggered() {
  if (currentMapForm) currentMapForm->DeletePushpins();
}
