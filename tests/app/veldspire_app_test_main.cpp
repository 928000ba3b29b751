// The main function of the application's tests: one Qt application for the
// whole run, made as zure makes its own, on the X server that xvfb-run
// starts; the secret store is left alone so that no test waits for one.
// The application is ended before memory is checked for leaks (below).
#include <dlfcn.h>
#include <link.h>

#include <QApplication>
#include <memory>

#if defined(VELDSPIRE_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include <gtest/gtest.h>

#include "keystore.h"
#include "support/veldspire_sanitizer_defaults.h"
#include "util.h"

namespace {

// Keeps every library loaded now in memory for the rest of the run. Qt
// unloads its platform plugin, and with it the GL driver, when the
// application ends; what the driver keeps until the process ends could
// then no longer be told apart by its library in the leak check.
int AppTestPinLibrary(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && info->dlpi_name[0] != 0) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  PrepareOpenGl();
  auto application = std::make_unique<QApplication>(argc, argv);
  PrepareApplication();
  KeyStore::SetUseSecretStore(false);
  int status = RUN_ALL_TESTS();
  dl_iterate_phdr(AppTestPinLibrary, nullptr);
  // Ending the application ends its font database, which frees the
  // fontconfig configuration it loaded.
  application.reset();
#if defined(VELDSPIRE_ADDRESS_SANITIZER)
  __lsan_do_leak_check();
#endif
  return status;
}
