// The main function of the application's tests: one Qt application for the
// whole run, made as zure makes its own, on the X server that xvfb-run
// starts; the secret store is left alone so that no test waits for one.
// Memory is checked for leaks before the application ends (below).
#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <gtest/gtest.h>

#include "keystore.h"
#include "util.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  PrepareOpenGl();
  QApplication application(argc, argv);
  PrepareApplication();
  KeyStore::SetUseSecretStore(false);
  int status = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  // Leaks are looked for while the GL driver is still loaded: once the
  // application is gone the driver is unloaded, and what it keeps could no
  // longer be told apart by its library. This check replaces the one at
  // exit.
  __lsan_do_leak_check();
#endif
  return status;
}
