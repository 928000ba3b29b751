// Opening the style-sheet editor on the standard sheet: the editor's tree
// model built from the sheet's text with every line, shape and svg sample
// drawn (CStyleModel, as the editor's dialog builds it), for the view of
// the sample town at its opening scale. Runs offscreen unless
// QT_QPA_PLATFORM names another platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "base/veldspire_string.h"
#include "draw/veldspire_legend.h"
#include "framework/veldspire_framework.h"
#include "stylemodel.h"

using namespace VeldspireCore;

namespace {

void StyleEditorApplication() {
  static int argc = 1;
  static char name[] = "bench_app";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
}

void BM_StyleEditorOpening(benchmark::State& state) {
  StyleEditorApplication();
  const std::filesystem::path folder = std::filesystem::path(VELDSPIRE_ZURE).parent_path();
  Framework::Param param;
  param.MapFileName = String(VELDSPIRE_SAMPLE_TOWN);
  param.StyleSheetFileName = String((folder / "style" / "standard.vdstyle").string().c_str());
  param.FontFileName = String((folder / "font" / "DejaVuSans.ttf").string().c_str());
  param.ViewWidth = 1024;
  param.ViewHeight = 768;
  Result result;
  std::unique_ptr<Framework> framework = Framework::New(result, param);
  std::unique_ptr<Legend> legend = framework ? Legend::New(result, *framework, 0) : nullptr;
  if (!legend) {
    state.SkipWithError("the sample town's view could not be made");
    return;
  }
  const std::string text = framework->StyleSheetText(0);
  QWidget widget;
  for (auto _ : state) {
    CStyleModel model(widget, *framework, text, *legend);
    benchmark::DoNotOptimize(model.Root());
    if (!model.Root()) {
      state.SkipWithError("the standard sheet was not read");
      return;
    }
  }
}
BENCHMARK(BM_StyleEditorOpening)->Unit(benchmark::kMillisecond);

}  // namespace
