// The map object as a whole: its state when new, its data set and its label
// contexts.
#include "draw/veldspire_map.h"

#include <gtest/gtest.h>

#include <memory>

#include "draw/veldspire_map_label_graphics.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_geometry.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_blend_style.h"
#include "mapdata/veldspire_feature_info.h"
#include "support/veldspire_map_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::WebMercatorMapDataSet;

namespace {

// Inserts a point into the data set's in-memory map.
void InsertPoint(FrameworkMapDataSet& dataSet, Point point) {
  // The id starts at zero on each call, so nothing that one insertion writes into it can reach the
  // next.
  uint64_t id = 0;
  dataSet.InsertPointMapObject(FrameworkMapDataSet::KInMemoryMapHandle, String("pins"), point, String(), FeatureInfo(),
                               id, false);
}

TEST(MapTest, NewMapWithoutDisplayArea) {
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{-3, -7}}) {
    auto dataSet = WebMercatorMapDataSet();
    CMap map(dataSet, width, height);
    SCOPED_TRACE(width);
    // Zero and negative sizes both read back as 0. The constructor thus allows an empty display,
    // whereas Resize, tested further down, raises each side to at least one pixel.
    EXPECT_EQ(map.DisplayWidth(), 0);
    EXPECT_EQ(map.DisplayHeight(), 0);
    EXPECT_EQ(map.Engine(), dataSet->Engine()->Engine());
    // The view is the identity reflected vertically: one map unit is a
    // 64th of a pixel and display y grows downwards.
    EXPECT_EQ(map.MapCoordinatesToDisplayPixels(PointFP(128, 64)), PointFP(2, -1));
    // A pixel covers 64 map units, which is 2 metres at 32 units to the metre. At 1:11339 that
    // makes a pixel about 0.176 mm wide.
    EXPECT_EQ(map.ScaleDenominator(), 11339);
    EXPECT_EQ(map.PixelSize(), 0.5);
    EXPECT_EQ(map.MinScaleDenominator(), 100);
    EXPECT_EQ(map.MaxScaleDenominator(), 1e9);
    EXPECT_EQ(map.LabelUpVector(), PointFP(0, 1));
    // Day mode, with a night set ready and no monochrome set yet.
    EXPECT_FALSE(map.NightMode());
    EXPECT_TRUE(map.CurrentBlendStyleSet().empty());
    EXPECT_FALSE(map.HasMonochromeSet());
    EXPECT_FALSE(map.Monochrome());
    EXPECT_EQ(map.NightModeColor(), Color(Text(u"ncsblue+0.75black")));
    // SetNightMode returns the mode that was in force before the call, so false means "was in day
    // mode" and not "refused". The three rows read next show that the switch took place.
    EXPECT_FALSE(map.SetNightMode(true));
    EXPECT_EQ(map.CurrentBlendStyleSet().size(), 3u);
    // With no sheet given the list still has one entry, and that entry is null. Code that walks
    // the list must expect this.
    EXPECT_EQ(map.StyleSheets().size(), 1u);
    EXPECT_EQ(map.StyleSheets()[0], nullptr);
    EXPECT_EQ(map.OutlineColor(), Color(0xFFFFFFFF));
    EXPECT_EQ(map.MapBorderColor(), Color(0xFFD3D3D3));
    EXPECT_TRUE(map.Locale().IsEmpty());
    EXPECT_TRUE(map.LocalizedNameKey().IsEmpty());
  }
}

TEST(MapTest, ReadsTheDataSet) {
  auto dataSet = WebMercatorMapDataSet();
  // Both minima of the extent come from this point. Its negative x shows that the extent is not
  // taken to start at zero.
  InsertPoint(*dataSet, Point(-3200, 6400));
  InsertPoint(*dataSet, Point(9600, 12800));
  CMap map(dataSet, 0, 0);
  EXPECT_EQ(map.Db(), dataSet->MainDb());
  EXPECT_EQ(map.MapDataBaseArray(), dataSet->MapDataBaseArray(nullptr));
  EXPECT_EQ(map.MapExtent(), dataSet->MapExtent());
  EXPECT_EQ(map.MapExtent().minX, -3200);
  EXPECT_EQ(map.MapExtent().minY, 6400);
  const int32_t generation = map.MapDataGeneration();
  // The point goes in through the data set and not through the map, which must still report a new
  // generation. Only a difference is checked, so the size of the step is left open.
  InsertPoint(*dataSet, Point(0, 0));
  EXPECT_NE(map.MapDataGeneration(), generation);
}

TEST(MapTest, FitsTheWholeDataSetWhenMade) {
  auto dataSet = WebMercatorMapDataSet();
  InsertPoint(*dataSet, Point(0, 0));
  // With 32 map units to the metre, these are 10000 m and 5000 m.
  InsertPoint(*dataSet, Point(32 * 10000, 32 * 5000));
  CMap map(dataSet, 500, 400);
  // The 10 by 5 km extent fills the display's width.
  const RectFP view = map.ViewAreaInMapCoordinates();
  EXPECT_LE(view.minX, 0);
  EXPECT_GE(view.maxX, 32 * 10000);
  EXPECT_LE(view.minY, 0);
  EXPECT_GE(view.maxY, 32 * 5000);
  // Width is the tighter side: 10 km over 500 pixels is 20 m a pixel, at which 5 km needs only 250
  // of the 400 rows. The view must hold the whole extent, so it may be slightly wider, here by up
  // to 1%.
  EXPECT_NEAR(view.Width(), 32 * 10000, 32 * 10000 * 0.01);
  const PointFP centre = map.ViewCenterInMapCoordinates();
  EXPECT_NEAR(centre.x, 32 * 5000, 1);
  EXPECT_NEAR(centre.y, 32 * 2500, 1);

  // A data set of one point is shown at the whole-map scale limit of 500.
  auto single = WebMercatorMapDataSet();
  InsertPoint(*single, Point(640, 640));
  CMap small(single, 500, 400);
  EXPECT_EQ(small.ScaleDenominator(), 500);
  // The middle is taken from the extent's own corners, so the check does not depend on how wide
  // the extent of a single point is.
  const RectFP extent = small.MapExtent();
  const PointFP shown =
      small.MapCoordinatesToDisplayPixels(PointFP((extent.minX + extent.maxX) / 2, (extent.minY + extent.maxY) / 2));
  EXPECT_NEAR(shown.x, 250, 1e-6);
  EXPECT_NEAR(shown.y, 200, 1e-6);
}

TEST(MapTest, LabelContextsFollowTheDisplaySize) {
  CMap map(WebMercatorMapDataSet(), 500, 400);
  C32BitColorBitmapGraphicsContext* label = map.LabelGc();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(map.LabelGc(), label) << "made once";
  ASSERT_NE(label->Bitmap(), nullptr);
  EXPECT_EQ(label->Bitmap()->Width(), 500);
  EXPECT_EQ(label->Bitmap()->Height(), 400);
  EXPECT_EQ(map.TestLabelGc()->Bounds(), Rect(0, 0, 500, 400));
  EXPECT_EQ(map.TestZGc()->Bounds(), Rect(0, 0, 500, 400));
  EXPECT_FALSE(map.TestZGc()->drawingMode);
  EXPECT_EQ(map.TestZGc()->level, 0u);

  // The test contexts test against the label context.
  const Rect box(10, 10, 20, 20);
  // Nothing is drawn yet, so the box is free. In drawing mode the test-Z context then marks the
  // box instead of testing it, and after that both test contexts answer Result(1) for the same
  // box.
  EXPECT_EQ(map.TestLabelGc()->DrawRect(box), KErrorNone);
  map.TestZGc()->drawingMode = true;
  // The level stays on the context after drawing mode ends, so the zero read after the resize
  // shows that this context was not kept.
  map.TestZGc()->level = 3;
  EXPECT_EQ(map.TestZGc()->DrawRect(box), KErrorNone);
  map.TestZGc()->drawingMode = false;
  EXPECT_EQ(map.TestLabelGc()->DrawRect(box), Result(1));
  EXPECT_EQ(map.TestZGc()->DrawRect(box), Result(1));
  // A bitmap cannot be tested this way, and the refusal is thrown as a Result, not returned like
  // the answers of DrawRect.
  EXPECT_THROW(map.TestZGc()->DrawBitmap(BitmapView(), Point()), Result);

  // A resize (to at least one pixel each way) makes all three anew.
  map.Resize(0, -5);
  EXPECT_EQ(map.DisplayWidth(), 1);
  EXPECT_EQ(map.DisplayHeight(), 1);
  EXPECT_EQ(map.LabelGc()->Bitmap()->Width(), 1);
  EXPECT_EQ(map.LabelGc()->Bitmap()->Height(), 1);
  EXPECT_EQ(map.TestLabelGc()->Bounds(), Rect(0, 0, 1, 1));
  EXPECT_EQ(map.TestZGc()->Bounds(), Rect(0, 0, 1, 1));
  EXPECT_EQ(map.TestZGc()->level, 0u) << "a new test-Z context";
}

TEST(MapTest, LocaleSetsTheLocalizedNameKey) {
  CMap map(WebMercatorMapDataSet(), 0, 0);
  map.SetLocale(String("de"));
  EXPECT_EQ(map.Locale(), Text(u"de"));
  EXPECT_EQ(map.LocalizedNameKey(), Text(u"name:de"));
  // An empty locale has to clear the key altogether; a bare "name:" prefix would be left if the
  // locale were simply appended.
  map.SetLocale(String());
  EXPECT_TRUE(map.LocalizedNameKey().IsEmpty());
}

}  // namespace
