// MapForm: the legend and scale-bar panel and the turn-instruction panel
// over the map.
#include "base/veldspire_arithmetic.h"
#include "draw/veldspire_legend.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_color.h"
#include "mainwindow.h"
#include "mapform.h"

using namespace VeldspireCore;

// Builds the two panels that the engine draws over the map and hands each one to the framework,
// which owns it from then on. Both methods turn the view's switches into style bits, let
// Legend::New make the panel, and report a failed creation or a failed hand-over in an error box.
// The switches are read at the moment of the call.
void MapForm::CreateLegend() {
  if (!framework) return;
  // Title and scale always; the samples with the legend, the scale bar
  // with the scale switch.
  const uint32_t style =
      (drawScale ? Legend::KScaleLine : 0) | (drawLegend ? Legend::KTitle | Legend::KScaleInTitle | Legend::KSampleLines
                                                         : Legend::KTitle | Legend::KScaleInTitle);
  Result result;
  std::unique_ptr<Legend> legend = Legend::New(result, *framework, style);
  if (!legend) {
    mainWindow.ShowError("could not create Legend object", int(result.Code()));
    return;
  }
  // The engine's default insets stay.
  result = framework->SetLegend(NoticePosition(NoticeAnchor::TopRight, 2.5, "in"), std::move(legend));
  if (result != KErrorNone) mainWindow.ShowError("could not create Legend object", int(result.Code()));
}

void MapForm::CreateTurnInstructions() {
  if (!framework) return;
  Result result;
  std::unique_ptr<Legend> legend = Legend::New(
      result, *framework, showHeightProfile ? Legend::KTurnLook | Legend::KHeightProfile : Legend::KTurnLook);
  // Returning here never reaches SetTurnInstructions, so a failed creation does not touch the
  // panel the framework already has.
  if (!legend) {
    mainWindow.ShowError("error creating turn instructions", int(result.Code()));
    return;
  }
  legend->SetBackgroundColor(Color(String("#FFFC")));
  legend->SetDiagramColor(Color::FromRgba(170, 170, 170, 255));
  // The switch that adds KHeightProfile above also picks 100 mm instead of 50 here.
  const NoticePosition position(NoticeAnchor::TopLeft, showHeightProfile ? 100 : 50, "mm", 15, "mm", 4, "mm");
  result = framework->SetTurnInstructions(position, std::move(legend), false);
  if (result != KErrorNone) mainWindow.ShowError("error creating turn instructions", int(result.Code()));
}
