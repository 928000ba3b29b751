// The program's entry point: prepares Qt, shows the main window and runs
// the event loop.
#include <QApplication>

#include "mainwindow.h"
#include "util.h"

int main(int argc, char** argv) {
  PrepareOpenGl();
  QApplication application(argc, argv);
  PrepareApplication();
  MainWindow mainWindow;
  mainWindow.show();
  return QApplication::exec();
}
