// The view snapshots of the vector-tile server and their animation.
#include "gpu/veldspire_map_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_thread_safe_draw_param.h"
#include "navigation/veldspire_navigation_data.h"
#include "support/veldspire_framework_fixtures.h"

using namespace VeldspireCore;
using namespace std::chrono_literals;

// Hands a framework's view to a shared state with Set and reads back with Get the view to draw at
// a given time: one in between while an animation runs, the target once it is over. SetUp settles
// a view of scale 10000 at map point (160000, 160000) and hands it over at t0; the animation tests
// then change the framework, call Set and ask Animating before the next Get. Times are passed as
// arguments, counted from t0, so that no test waits.
struct MapStateTest : testing::Test {
  void SetUp() override {
    framework = VeldspireTest::NewFramework(map);
    ASSERT_TRUE(framework);
    framework->SetAnimateTransitions(true);
    ASSERT_EQ(framework->SetViewCenter(160000, 160000, CoordType::Map), KErrorNone);
    ASSERT_EQ(framework->SetScaleDenominator(10000), KErrorNone);
    shared.Set(*framework, t0);
    shared.Get(*framework, shown, t0);
  }
  // Sets the scale and reports the change at `when`.
  void Change(double scale, std::chrono::steady_clock::time_point when) {
    ASSERT_EQ(framework->SetScaleDenominator(scale), KErrorNone);
    shared.Set(*framework, when);
  }

  // Declared before the framework that is made from it, so that it is destroyed after it.
  VeldspireTest::FrameworkMapFile map;
  std::unique_ptr<Framework> framework;
  TThreadSafeMapState shared;
  TMapState shown;
  const std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
};

TEST_F(MapStateTest, SnapshotFollowsTheFramework) {
  EXPECT_EQ(shown.viewState, framework->ViewState());
  EXPECT_NEAR(shown.viewCenter.x, 160000, 1);
  EXPECT_NEAR(shown.viewCenter.y, 160000, 1);
  const RectFP bounds = shown.view.View().Bounds();
  EXPECT_LT(bounds.minX, 160000);
  EXPECT_GT(bounds.maxX, 160000);
  EXPECT_EQ(shown.flags, 0u) << "no navigation fix";
}

// The last navigation fix: its position in map units, and its heading in
// radians only when it has a course.
TEST_F(MapStateTest, TheNavigationFixComesFromTheFramework) {
  for (const bool course : {false, true}) {
    SCOPED_TRACE(course ? "with a course" : "without a course");
    NavigationData fix;
    fix.Validity =
        NavigationData::KPositionValid | NavigationData::KTimeValid | (course ? NavigationData::KCourseValid : 0);
    // The second fix is later and elsewhere, so a position left over from the first pass would not
    // match.
    fix.Time = course ? 100 : 10;
    fix.Course = 90;
    const double x = course ? 162000 : 161000;
    // A fix gives its position in degrees, so the map point is converted on the way in and must
    // come back within 1 map unit.
    fix.Position = framework->ConvertPointInternal(PointFP(x, 160000), CoordType::Map, CoordType::Degree);
    ASSERT_EQ(framework->Navigate(fix), KErrorNone);
    TMapState state;
    state.Set(*framework);
    EXPECT_NEAR(state.navigationPosition.x, x, 1);
    EXPECT_NEAR(state.navigationPosition.y, 160000, 1);
    NavigationData data;
    double heading = 0;
    ASSERT_EQ(framework->GetNavigationData(data, heading), KErrorNone);
    uint32_t expected = TMapState::KNavigationPositionValid;
    if (framework->LayerIsEnabled(String("route/vector"))) expected |= TMapState::KRouteVectorEnabled;
    if (course) {
      expected |= TMapState::KNavigationHeadingValid;
      // With a heading of 0, degrees and radians would be equal and the comparison below would
      // prove nothing.
      EXPECT_NE(heading, 0);
      EXPECT_DOUBLE_EQ(state.navigationHeading, heading * 0.017453292519943295);
    }
    EXPECT_EQ(state.flags, expected);
  }
}

TEST_F(MapStateTest, ZoomAnimatesWithinAFactorOfEight) {
  // The ratio to 10000 decides, in either direction: 50000 is 5 times as large and 1250 exactly an
  // eighth, so both animate, while 100000 and 1000 differ by a factor of 10 and snap.
  const struct {
    double scale;
    bool animates;
  } cases[] = {{50000, true}, {100000, false}, {1250, true}, {1000, false}};
  auto when = t0;
  for (const auto& c : cases) {
    when += 1s;
    // Each case first goes back to 10000 and reads a frame a second later, when the way back is
    // over. The change under test follows 2 s after this one, well clear of the 80 ms within which
    // it would snap.
    Change(10000, when);
    shared.Get(*framework, shown, when + 1s);
    when += 2s;
    Change(c.scale, when);
    EXPECT_EQ(shared.Animating(), c.animates) << c.scale;
    shared.Get(*framework, shown, when + 300ms);
    if (c.animates) {
      EXPECT_GT(std::abs(shown.viewState.ScaleDenominator - 10000), 1) << c.scale;
      EXPECT_GT(std::abs(shown.viewState.ScaleDenominator - c.scale), 1) << c.scale;
    } else {
      EXPECT_DOUBLE_EQ(shown.viewState.ScaleDenominator, c.scale);
    }
    shared.Get(*framework, shown, when + 600ms);
    EXPECT_DOUBLE_EQ(shown.viewState.ScaleDenominator, c.scale) << "ends at the target";
  }
}

TEST_F(MapStateTest, ChangesCloserThan80MsSnap) {
  Change(20000, t0 + 1s);
  EXPECT_TRUE(shared.Animating());
  Change(30000, t0 + 1s + 50ms);
  EXPECT_FALSE(shared.Animating()) << "50 ms after the previous change";
  Change(40000, t0 + 1s + 150ms);
  EXPECT_TRUE(shared.Animating()) << "100 ms after the previous change";
}

TEST_F(MapStateTest, PanningOutOfTheViewSnaps) {
  ASSERT_EQ(framework->Pan(100, 0), KErrorNone);
  shared.Set(*framework, t0 + 1s);
  EXPECT_TRUE(shared.Animating());
  // Reading at 3 s lets the first pan end, so that the long second pan alone decides the outcome.
  shared.Get(*framework, shown, t0 + 3s);
  ASSERT_EQ(framework->Pan(5000, 0), KErrorNone);
  shared.Set(*framework, t0 + 5s);
  EXPECT_FALSE(shared.Animating());
}

// A view of another size is shown at once, from the first frame after the
// change: a state of the old size drawn into the new framebuffer would show
// its centre elsewhere.
TEST_F(MapStateTest, AResizedViewSnaps) {
  const ViewState before = framework->ViewState();
  ASSERT_EQ(framework->Resize(before.Width / 2, before.Height), KErrorNone);
  shared.Set(*framework, t0 + 1s);
  EXPECT_FALSE(shared.Animating());
  // One millisecond in, an animation would still be near its start, so finding the whole new view
  // here shows that none ran.
  shared.Get(*framework, shown, t0 + 1s + 1ms);
  EXPECT_EQ(shown.viewState.Width, before.Width / 2);
  EXPECT_EQ(shown.viewState, framework->ViewState());
}

TEST_F(MapStateTest, WithoutAnimatedTransitionsEveryChangeSnaps) {
  framework->SetAnimateTransitions(false);
  Change(20000, t0 + 1s);
  EXPECT_FALSE(shared.Animating());
}

TEST_F(MapStateTest, InterpolationTakesTheShortWayRound) {
  TMapState a = shown;
  TMapState b = shown;
  // From 350 to 10 the way is 20 degrees up, and its middle, 360, is given as 0. From 10 to 350 it
  // is 20 down, so a quarter of it ends at 5. For a half turn both ways are equally long, and the
  // expected 270 settles on the way down from 0.
  const struct {
    double from;
    double to;
    double t;
    double expected;
  } cases[] = {{350, 10, 0.5, 0}, {10, 350, 0.25, 5}, {90, 180, 0.5, 135}, {0, 180, 0.5, 270}};
  for (const auto& c : cases) {
    a.viewState.RotationDegrees = c.from;
    b.viewState.RotationDegrees = c.to;
    const double rotation = a.Interpolate(*framework, b, c.t).viewState.RotationDegrees;
    EXPECT_NEAR(rotation, c.expected, 1e-9) << c.from << " to " << c.to;
    EXPECT_GE(rotation, 0);
    EXPECT_LT(rotation, 360);
  }
  // The size is not blended: it is the first state's at 0.25 and already the second's at 0.5.
  b.viewState.Width = a.viewState.Width * 2;
  EXPECT_EQ(a.Interpolate(*framework, b, 0.25).viewState.Width, a.viewState.Width);
  EXPECT_EQ(a.Interpolate(*framework, b, 0.5).viewState.Width, b.viewState.Width);
}

TEST_F(MapStateTest, DrawParamSnapshotFollowsTheFramework) {
  TThreadSafeDrawParam param;
  // Set returns whether the snapshot changed; a new one already agrees with a framework whose
  // layers have not been touched.
  EXPECT_FALSE(param.Set(*framework));
  ASSERT_EQ(framework->EnableLayer(String("land"), false), KErrorNone);
  EXPECT_TRUE(param.Set(*framework));
  EXPECT_FALSE(param.Set(*framework)) << "no change";
  EXPECT_EQ(param.DisabledLayers().count(String("land")), 1u);
}

namespace {

TEST(PerspectiveFrustumScaleTest, ClampsTheDeclination) {
  PerspectiveParam param;
  EXPECT_NEAR(PerspectiveFrustumScale(param)[0], 2.2693706, 1e-7);
  // Declinations are held within 25 to 90 degrees: 10 and -40 give the scale of 25, and 120 gives
  // that of 90.
  const struct {
    double declination;
    double same;
  } cases[] = {{10, 25}, {-40, 25}, {120, 90}};
  for (const auto& c : cases) {
    PerspectiveParam a;
    PerspectiveParam b;
    a.DeclinationDegrees = c.declination;
    b.DeclinationDegrees = c.same;
    EXPECT_EQ(PerspectiveFrustumScale(a), PerspectiveFrustumScale(b)) << c.declination;
  }
  param.DeclinationDegrees = 90;
  const auto values = PerspectiveFrustumScale(param);
  EXPECT_NEAR(values[0], 1, 1e-12);
  EXPECT_NEAR(values[3], 1, 1e-12);
}

}  // namespace
