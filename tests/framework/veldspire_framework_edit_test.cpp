/*
 * Drives the framework's interactive editing calls through display positions and checks what ends
 * up in the in-memory map. An edit starts with a new line or polygon, continues by moving and
 * adding the current point, and ends by inserting the object into a named layer. Until then the
 * object sits in the editor's own layer, and without one the calls on the current object answer
 * KErrorNotFound. Positions pass from display pixels to whole map units, so expected values are
 * rounded the same way before they are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "mapdata/veldspire_map_object.h"
#include "mapdata/veldspire_map_object_editor.h"
#include "support/veldspire_command_tool.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_dataset_fixtures.h"

using namespace VeldspireCore;
using VeldspireTest::CommandOutput;
using VeldspireTest::FrameworkMapFile;
using VeldspireTest::LayerObjects;
using VeldspireTest::NewFramework;

// The map is declared before the framework so that it is destroyed after it; members are destroyed
// in reverse order.
struct FrameworkEditTest : testing::Test {
  void SetUp() override {
    framework = NewFramework(map);
    // A fatal failure in SetUp keeps the test body from running, so the tests use the framework
    // without checking it again.
    ASSERT_TRUE(framework);
  }
  // Counts the objects of one layer in the database at index 0, where both the object being edited
  // and the stored lines are found.
  size_t ObjectsIn(const char* layer) { return LayerObjects(*framework->MapDataSet()->MapDb(0, false), layer).size(); }

  FrameworkMapFile map;  // Web Mercator
  std::unique_ptr<Framework> framework;
};

TEST_F(FrameworkEditTest, NothingBeingEdited) {
  EXPECT_EQ(framework->EditMoveCurrentPoint(PointFP(10, 10)), KErrorNotFound);
  EXPECT_EQ(framework->EditAddCurrentPoint(), KErrorNotFound);
  EXPECT_EQ(framework->EditDeleteCurrentPoint(), KErrorNotFound);
  EXPECT_EQ(framework->EditDeleteCurrentObject(), KErrorNotFound);
  uint64_t id = 0;
  EXPECT_EQ(framework->EditInsertCurrentObject(String("roads"), id, false), KErrorNotFound);
  // Both start at 1 so that the zeros expected below can only come from the call, which clears its
  // outputs even when it fails.
  double area = 1;
  double length = 1;
  EXPECT_EQ(framework->EditGetCurrentObjectAreaAndLength(area, length), KErrorNotFound);
  EXPECT_EQ(area, 0);
  EXPECT_EQ(length, 0);

  // Three kinds of handle: the main map is known but read-only, an unknown handle is a bad
  // argument, and the in-memory map is accepted.
  EXPECT_EQ(framework->EditSetWritableMap(Framework::MainMapHandle()), KErrorReadOnlyMapDataBase);
  EXPECT_EQ(framework->EditSetWritableMap(0x12345), KErrorInvalidArgument);
  EXPECT_EQ(framework->EditSetWritableMap(Framework::MemoryMapHandle()), KErrorNone);
}

TEST_F(FrameworkEditTest, DrawingALineAndStoringIt) {
  // A new line already has a second point that follows the first move. Adding a point fixes that
  // one and starts the next, so a line of three points takes two moves with one add between them.
  ASSERT_EQ(framework->EditNewLineObject(PointFP(20, 20)), KErrorNone);
  ASSERT_EQ(framework->EditMoveCurrentPoint(PointFP(120, 40)), KErrorNone);
  ASSERT_EQ(framework->EditAddCurrentPoint(), KErrorNone);
  ASSERT_EQ(framework->EditMoveCurrentPoint(PointFP(200, 200)), KErrorNone);
  // While it is being drawn the line is an ordinary object of the edit layer; storing it must take
  // it out again, which is checked after the insertion.
  EXPECT_EQ(ObjectsIn(CMapObjectEditor::KEditLayer), 1u);
  ASSERT_EQ(framework->EditSetCurrentObjectStringAttribute(String("name"), String("Path")), KErrorNone);

  // The layer "edit" is refused, and the line stays being edited.
  uint64_t id = 0;
  EXPECT_EQ(framework->EditInsertCurrentObject(String("edit"), id, false), KErrorInvalidArgument);
  EXPECT_EQ(framework->EditInsertCurrentObject(String(), id, false), KErrorInvalidArgument);
  // Success here proves that the two refused insertions did not end the edit. The move shifts only
  // the last point, so the check of the first point below still holds.
  EXPECT_EQ(framework->EditMoveCurrentPoint(PointFP(210, 200)), KErrorNone);

  ASSERT_EQ(framework->EditInsertCurrentObject(String("paths"), id, false), KErrorNone);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(ObjectsIn(CMapObjectEditor::KEditLayer), 0u);
  const std::vector<std::unique_ptr<MapObject>> paths =
      LayerObjects(*framework->MapDataSet()->MapDb(0, false), "paths");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->Type(), MapObjectType::Line);
  // The first point is where the display point (20, 20) shows.
  Result result;
  // The conversion gives fractions of a map unit but stored points are whole, so the expected
  // point is rounded before the comparison.
  const PointFP start = framework->ConvertPoint(result, PointFP(20, 20), CoordType::Display, CoordType::Map);
  ASSERT_EQ(result, KErrorNone);
  EXPECT_EQ(paths[0]->ContourByIndex(0).Point(0).x, RoundedPoint(start).x);
  EXPECT_EQ(paths[0]->ContourByIndex(0).Point(0).y, RoundedPoint(start).y);
  // A successful insertion ends the edit, so there is no current point left to move.
  EXPECT_EQ(framework->EditMoveCurrentPoint(PointFP(10, 10)), KErrorNotFound);
}

TEST_F(FrameworkEditTest, SelectingSearchesHalfAMillimetreAtLeast) {
  // At 254 dpi half a millimetre is 5 pixels.
  ASSERT_EQ(framework->SetResolutionDpi(254), KErrorNone);
  // The line is level at y = 100 from x = 50 to x = 200. Seen from x = 120 its nearest part is
  // straight above, so the distance is simply y - 100.
  ASSERT_EQ(framework->EditNewLineObject(PointFP(50, 100)), KErrorNone);
  ASSERT_EQ(framework->EditMoveCurrentPoint(PointFP(200, 100)), KErrorNone);

  const struct {
    double y;
    double radius;
    Result expected;
  } cases[] = {
      {104, 0.1, KErrorNone},      // 0.1 mm counts as 0.5 mm: 5 pixels
      {106, 0.1, KErrorNotFound},  //
      {106, 1, KErrorNone},        // 10 pixels
      {111, 1, KErrorNotFound},
  };
  // With 10 pixels to the millimetre, 104 is 4 pixels away and within 5, while 106 is 6 away and
  // outside. A radius of 1 mm reaches 10 pixels, so 106 is found and 111, at 11 pixels, is not.
  for (const auto& c : cases)
    EXPECT_EQ(framework->EditSelectNearestPoint(PointFP(120, c.y), c.radius), c.expected) << c.y << " " << c.radius;
}

// A polygon drawn through display positions measures what GeographicLib's
// Planimeter gives for its corners on the ellipsoid.
TEST_F(FrameworkEditTest, APolygonsAreaAndLengthAgreeWithPlanimeter) {
  VELDSPIRE_REQUIRE_TOOL("Planimeter");
  ASSERT_EQ(framework->SetScaleDenominator(250000), KErrorNone);
  ASSERT_EQ(framework->SetViewCenter(8.5, 50.1, CoordType::Degree), KErrorNone);
  // The outline is concave at (120, 160), so a measure taken from the convex hull would not pass.
  const std::vector<PointFP> corners = {{30, 40}, {220, 25}, {240, 210}, {120, 160}, {40, 230}};
  ASSERT_EQ(framework->EditNewPolygonObject(corners[0]), KErrorNone);
  for (size_t i = 1; i < corners.size(); i++) {
    // The new polygon's second point is already there to be moved, so the first round adds none.
    // Five corners take four moves and three adds.
    if (i > 1) {
      ASSERT_EQ(framework->EditAddCurrentPoint(), KErrorNone);
    }
    ASSERT_EQ(framework->EditMoveCurrentPoint(corners[i]), KErrorNone);
  }
  double area = 0;
  double length = 0;
  ASSERT_EQ(framework->EditGetCurrentObjectAreaAndLength(area, length), KErrorNone);

  // The corners as stored: whole map units, in degrees.
  std::ostringstream input;
  // The default of six significant digits would leave a latitude near 50 only four decimals, steps
  // of about 11 metres.
  input.precision(12);
  for (const PointFP& corner : corners) {
    Result result;
    const PointFP m = framework->ConvertPoint(result, corner, CoordType::Display, CoordType::Map);
    ASSERT_EQ(result, KErrorNone);
    const Point rounded = RoundedPoint(m);
    const PointFP degrees =
        framework->ConvertPoint(result, PointFP(rounded.x, rounded.y), CoordType::Map, CoordType::Degree);
    ASSERT_EQ(result, KErrorNone);
    // Planimeter reads latitude before longitude, hence y first. The backslash and n stay as two
    // characters for the shell's printf to turn into a line end.
    input << degrees.y << ' ' << degrees.x << "\\n";
  }
  const std::string output = CommandOutput("printf '" + input.str() + "' | Planimeter");
  int count = 0;
  double perimeter = 0;
  double expectedArea = 0;
  ASSERT_EQ(std::sscanf(output.c_str(), "%d %lf %lf", &count, &perimeter, &expectedArea), 3) << output;
  ASSERT_EQ(count, 5);
  // Makes sure that the polygon has a real extent, since the tolerances below shrink with the
  // expected values.
  EXPECT_GT(std::abs(expectedArea), 1e7);
  // Planimeter signs the area by the direction of the corners, while the editor's figure is
  // expected to be positive, so the sign is dropped.
  EXPECT_NEAR(area, std::abs(expectedArea), 1e-3 * std::abs(expectedArea));
  EXPECT_NEAR(length, perimeter, 1e-3 * perimeter);
}
