// The map view's display switches as the View and Route menus set them:
// the legend and scale-bar panel, night mode and monochrome, the debug
// layers and the turn-instruction panel, read from the view's picture.
#include <QRect>

#include "graphics/veldspire_bitmap.h"
#include "support/veldspire_render_compare.h"
#include "util.h"
#include "veldspire_mapview_fixture.h"

using namespace VeldspireAppTest;

namespace {

// The box around the pixels where two pictures of one size differ; empty
// when they are equal.
QRect SwitchTestDifference(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < a.height(); y++)
    for (int x = 0; x < a.width(); x++)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

// The share of the pixels that differ.
double SwitchTestChangedShare(const QImage& a, const QImage& b) {
  size_t changed = 0;
  for (int y = 0; y < a.height(); y++)
    for (int x = 0; x < a.width(); x++) changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return double(changed) / (double(a.width()) * a.height());
}

}  // namespace

class MapViewSwitchesTest : public MapViewTest {
 protected:
  // The engine's own map, without the panels the view composes over it.
  QImage EngineMap() {
    VeldspireCore::Result result;
    const VeldspireCore::BitmapView* bitmap = Engine().MapBitmap(result);
    QImage image(int(bitmap->Width()), int(bitmap->Height()), QImage::Format_ARGB32_Premultiplied);
    CopyBitmapToImage(*bitmap, image);
    return image.convertToFormat(QImage::Format_RGB32);
  }
};

TEST_F(MapViewSwitchesTest, LegendAndScaleShowAPanelAtTopRightOfTheirOwnStyle) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  EXPECT_FALSE(Engine().LegendEnabled());
  EXPECT_EQ(SwitchTestDifference(Picture(), EngineMap()), QRect());

  // The panel is 2.5 in wide, 3 mm from the top and right edges.
  const double dpi = Engine().ResolutionDpi();
  const double width = 2.5 * dpi;
  const double inset = 3 / 25.4 * dpi;
  struct {
    bool legend, scale;
    const char* name;
  } const cases[] = {{true, false, "legend"}, {false, true, "scale"}, {true, true, "both"}};
  std::map<std::string, QRect> panels;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.actionLegend->setChecked(c.legend);
    ui.actionScale->setChecked(c.scale);
    EXPECT_EQ(m_form->DrawLegend(), c.legend);
    EXPECT_EQ(m_form->DrawScale(), c.scale);
    EXPECT_TRUE(Engine().LegendEnabled());
    const QImage picture = Picture();
    const QRect panel = SwitchTestDifference(picture, EngineMap());
    ASSERT_FALSE(panel.isEmpty());
    EXPECT_NEAR(panel.width(), width, 3);
    EXPECT_NEAR(picture.width() - 1 - panel.right(), inset, 3);
    EXPECT_NEAR(panel.top(), inset, 3);
    panels[c.name] = panel;
  }
  // Title and scale (3) grow by the samples (7), by the scale bar (11), or
  // by both (15).
  EXPECT_LT(panels["scale"].height(), panels["legend"].height());
  EXPECT_LT(panels["legend"].height(), panels["both"].height());
  EXPECT_GT(panels["both"].height(), panels["scale"].height() + panels["legend"].height() / 2);

  // Imperial units give the scale bar other numbers.
  const QImage metric = Picture();
  ui.actionMetric_Units->setChecked(false);
  EXPECT_FALSE(SwitchTestDifference(Picture(), metric).isEmpty());
  ui.actionMetric_Units->setChecked(true);

  ui.actionLegend->setChecked(false);
  ui.actionScale->setChecked(false);
  EXPECT_FALSE(Engine().LegendEnabled());
  EXPECT_EQ(SwitchTestDifference(Picture(), EngineMap()), QRect());
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapViewSwitchesTest, ViewWithLegendAndScaleMatchesItsReviewedImage) {
  TModalAnswerer answerer;
  m_window->Ui().actionLegend->setChecked(true);
  m_window->Ui().actionScale->setChecked(true);
  EXPECT_TRUE(VeldspireTest::MatchesReviewedImage(BitmapOfImage(Picture()), "tests/app/render/legend_panel"));
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapViewSwitchesTest, NightModeAndMonochromeChangeTheColoursAndExcludeEachOther) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  const QImage day = Picture();

  ui.actionNight_Mode->trigger();
  EXPECT_TRUE(m_form->NightMode());
  const QImage night = Picture();
  EXPECT_GT(SwitchTestChangedShare(day, night), 0.5);
  // Night mode darkens the map.
  double dayLight = 0;
  double nightLight = 0;
  for (int y = 0; y < day.height(); y += 5)
    for (int x = 0; x < day.width(); x += 5) {
      dayLight += qGray(day.pixel(x, y));
      nightLight += qGray(night.pixel(x, y));
    }
  EXPECT_LT(nightLight, 0.8 * dayLight);

  ui.actionMonochrome->trigger();
  EXPECT_TRUE(m_form->Monochrome());
  EXPECT_FALSE(m_form->NightMode());
  EXPECT_FALSE(ui.actionNight_Mode->isChecked());
  const QImage mono = Picture();
  size_t grey = 0;
  for (int y = 0; y < mono.height(); y += 3)
    for (int x = 0; x < mono.width(); x += 3) {
      const QRgb p = mono.pixel(x, y);
      grey += std::abs(qRed(p) - qGreen(p)) <= 8 && std::abs(qGreen(p) - qBlue(p)) <= 8 ? 1 : 0;
    }
  EXPECT_GT(double(grey) / ((mono.width() / 3 + 1) * (mono.height() / 3 + 1)), 0.9);

  ui.actionNight_Mode->trigger();
  EXPECT_TRUE(m_form->NightMode());
  EXPECT_FALSE(m_form->Monochrome());
  EXPECT_FALSE(ui.actionMonochrome->isChecked());
  EXPECT_EQ(SwitchTestChangedShare(Picture(), night), 0);
  ui.actionNight_Mode->trigger();
  EXPECT_EQ(SwitchTestChangedShare(Picture(), day), 0);
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapViewSwitchesTest, DebugLayersSetTheStyleVariableAndTheDebugBlockFollows) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  // Close in, where the buildings are drawn.
  ASSERT_EQ(Engine().SetScaleDenominator(5000), VeldspireCore::KErrorNone);
  // The debug block outlines buildings in magenta (anti-aliased).
  const auto magenta = [](const QImage& image) {
    size_t count = 0;
    for (int y = 0; y < image.height(); y++)
      for (int x = 0; x < image.width(); x++) {
        const QRgb p = image.pixel(x, y);
        count += qRed(p) > 200 && qGreen(p) < 100 && qBlue(p) > 200 ? 1 : 0;
      }
    return count;
  };
  const QImage plain = Picture();
  EXPECT_EQ(magenta(plain), 0u);
  const auto debugValue = [&]() -> std::string {
    const auto& variables = Engine().StyleSheetVariables();
    const auto found = variables.find(VeldspireCore::String("DEBUG"));
    return found == variables.end() ? "(none)" : found->second.CreateUtf8String();
  };

  ui.actionEnable_debug_layers->setChecked(true);
  EXPECT_TRUE(m_form->DebugLayers());
  EXPECT_EQ(debugValue(), "1");
  // The building outlines of the debug block.
  EXPECT_GT(magenta(Picture()), 200u);

  // Off is the empty text, which no longer sets the variable.
  ui.actionEnable_debug_layers->setChecked(false);
  EXPECT_FALSE(m_form->DebugLayers());
  EXPECT_EQ(debugValue(), "(none)");
  EXPECT_EQ(SwitchTestChangedShare(Picture(), plain), 0);
  EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(MapViewSwitchesTest, TurnInstructionPanelFollowsSimulatedRoutingAndTheHeightProfile) {
  TModalAnswerer answerer;
  Ui_MainWindow& ui = m_window->Ui();
  // Made with the view, but shown only when asked for.
  EXPECT_FALSE(Engine().TurnInstructionsEnabled());
  EXPECT_NE(Engine().TurnInstructionLegend(), nullptr);
  ui.actionHeight_Profile->trigger();
  EXPECT_TRUE(m_form->ShowHeightProfile());
  EXPECT_TRUE(Engine().TurnInstructionsEnabled());
  ui.actionSimulate_Routing->trigger();
  ui.actionHeight_Profile->trigger();
  EXPECT_TRUE(Engine().TurnInstructionsEnabled());
  ui.actionSimulate_Routing->trigger();
  EXPECT_FALSE(Engine().TurnInstructionsEnabled());
  EXPECT_TRUE(answerer.Boxes().empty());
}
