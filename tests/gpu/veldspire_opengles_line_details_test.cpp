// Lines that cross tile edges, read back from two neighbouring tiles: a
// dash pattern runs on across the edge from the line's first point, as
// the software painter dashes a line; a tunnel has its mouths at the
// line's two ends and none where the tiles cut it; a bridge has its sides
// and the end paths at their ends.
#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "mapdata/veldspire_feature_info.h"
#include "veldspire_gl_test_context.h"
#include "veldspire_gl_tile_fixture.h"

using namespace VeldspireCore;

namespace {

constexpr int KLineDetailsRow = 24;

bool LineDetailsBlue(const std::array<int, 4>& p) { return p[2] > 200 && p[0] < 80 && p[1] < 80; }
bool LineDetailsRed(const std::array<int, 4>& p) { return p[0] > 200 && p[1] < 80 && p[2] < 80; }

}  // namespace

struct GLLineDetailsTest : GLTileTest {
  // Opens the sheet with the view (w x 48 pixels at zoom 16) centred on the
  // east edge of a tile; the edge's display x.
  double OpenAtTileEdge(const std::string& sheet, int w) {
    Open(sheet);
    const RectFP bounds = KeyAt(160000, 160000, 16, 1).Address().Bounds();
    Open(sheet, "", PointFP(bounds.maxX, 160000));
    state = View(w, 48, 16);
    return framework->ConvertPointInternal(PointFP(bounds.maxX, 160000), CoordType::Map, CoordType::Display).x;
  }
  // The frame of the two tiles on either side of the edge, also written
  // to line_details/<name>.png in the working folder to be looked at.
  VeldspireTest::TGLPixels DrawBothSides(double edge, const std::string& name) {
    std::unique_ptr<CTileDrawData> west = MemoryTile(state, 16, edge - 8, KLineDetailsRow);
    std::unique_ptr<CTileDrawData> east = MemoryTile(state, 16, edge + 8, KLineDetailsRow);
    helper->OnStartDrawing(state, {}, Color(0), Color(0), KTileTestClear);
    helper->DrawFrame({west.get(), east.get()}, {}, {}, false);
    VeldspireTest::TGLPixels pixels = gl->ReadBack();
    std::filesystem::create_directories("line_details");
    pixels.WritePng("line_details/" + name + ".png");
    return pixels;
  }
  // The display x of the map point that a display x was stored as.
  double StoredX(double x) const {
    const PointFP m = MapAt(x, KLineDetailsRow);
    return framework
        ->ConvertPointInternal(PointFP(std::lround(m.x), std::lround(m.y)), CoordType::Map, CoordType::Display)
        .x;
  }

  TMapState state;
};

// A red line 4 pixels wide dashed 8 on, 8 off (dashes are given in line
// widths), crossing the edge either
// way: along its middle row every pixel is red in the first half of each
// 16 pixels from the line's first point, and clear in the second (pixels
// within one of a dash's end are not looked at). Each tile's piece
// starting the pattern anew would put gaps where dashes belong beyond the
// edge.
TEST_F(GLLineDetailsTest, ADashPatternRunsOnAcrossTileEdges) {
  const struct {
    const char* name;
    double from, to;  // display x relative to the edge
  } cases[] = {
      {"eastwards", -60, 60},
      {"westwards", 52, -68},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double edge =
        OpenAtTileEdge("<layer name=\"path\"><line width=\"4\" fill=\"#ff0000\" dashArray=\"2 2\"/></layer>", 160);
    ASSERT_GT(edge, 70);
    Insert("path", {PointFP(edge + c.from, KLineDetailsRow), PointFP(edge + c.to, KLineDetailsRow)}, false);
    const VeldspireTest::TGLPixels pixels = DrawBothSides(edge, std::string("dashes_") + c.name);
    const double start = StoredX(edge + c.from);
    const double direction = c.to > c.from ? 1 : -1;
    std::string expected;
    std::string drawn;
    for (int x = int(edge) - 50; x <= int(edge) + 50; x++) {
      const double phase = std::fmod((x + 0.5 - start) * direction + 1600, 16);
      if (std::fabs(phase - 8) < 1 || phase < 1 || phase > 15) continue;
      expected += phase < 8 ? '#' : '.';
      drawn += LineDetailsRed(pixels.At(x, KLineDetailsRow)) ? '#' : '.';
    }
    EXPECT_EQ(drawn, expected);
  }
}

// A tunnel (grey, 6 pixels wide, blue mouths) across the edge: its two
// ends are blue, the line where the tiles cut it stays grey.
TEST_F(GLLineDetailsTest, ATunnelHasItsMouthsAtItsEndsOnly) {
  const double edge = OpenAtTileEdge(
      "<layer name=\"road\"><line width=\"6\" fill=\"#808080\"/>"
      "<tunnel fade=\"0\" fill=\"#808080\" mouth=\"#0000ff\" mouthPath=\"M -400 -400 L 0 0 L 400 -400\"/></layer>",
      160);
  FeatureInfo tunnel;
  tunnel.SetField(FeatureInfo::Field::BridgeTunnel, FeatureInfo::KTunnel);
  Insert("road", {PointFP(edge - 50, KLineDetailsRow), PointFP(edge + 40, KLineDetailsRow)}, false, "", tunnel);
  const VeldspireTest::TGLPixels pixels = DrawBothSides(edge, "tunnel");
  EXPECT_TRUE(LineDetailsBlue(pixels.At(int(edge) - 50, KLineDetailsRow))) << "the mouth at the start";
  EXPECT_TRUE(LineDetailsBlue(pixels.At(int(edge) + 39, KLineDetailsRow))) << "the mouth at the end";
  for (int x : {int(edge) - 2, int(edge), int(edge) + 1, int(edge) - 20}) {
    const std::array<int, 4> p = pixels.At(x, KLineDetailsRow);
    EXPECT_NEAR(p[0], 0x80, 2) << "the tunnel's own colour at " << x;
    EXPECT_NEAR(p[2], 0x80, 2) << "the tunnel's own colour at " << x;
  }
}

// A bridge (grey, 6 pixels wide) 12 pixels wide with blue sides 2 pixels
// wide across the edge: the sides run 6 pixels either side of the middle,
// on both tiles, with an end path at each end of each side.
TEST_F(GLLineDetailsTest, ABridgeHasItsSidesAcrossTileEdges) {
  const double edge = OpenAtTileEdge(
      "<layer name=\"road\"><line width=\"6\" fill=\"#808080\"/>"
      "<bridge border=\"#0000ff\" width=\"200%\" borderWidth=\"2\" endPath=\"M 0 0 L -1600 1600\"/></layer>",
      160);
  FeatureInfo bridge;
  bridge.SetField(FeatureInfo::Field::BridgeTunnel, FeatureInfo::KBridge);
  Insert("road", {PointFP(edge - 50, KLineDetailsRow), PointFP(edge + 40, KLineDetailsRow)}, false, "", bridge);
  const VeldspireTest::TGLPixels pixels = DrawBothSides(edge, "bridge");
  for (int x : {int(edge) - 30, int(edge) - 1, int(edge) + 1, int(edge) + 20}) {
    EXPECT_TRUE(LineDetailsBlue(pixels.At(x, KLineDetailsRow - 6))) << "the north side at " << x;
    EXPECT_TRUE(LineDetailsBlue(pixels.At(x, KLineDetailsRow + 6))) << "the south side at " << x;
    EXPECT_NEAR(pixels.At(x, KLineDetailsRow)[0], 0x80, 2) << "the bridge's line at " << x;
  }
  // The end path (1600 of 1024 units a line width: 9.4 pixels either way,
  // mirrored as bridge ends are) points out and along the bridge at 45°,
  // at both ends of each side.
  for (const int end : {int(edge) - 50, int(edge) + 40}) {
    const int along = end < edge ? 5 : -5;
    for (const int out : {-11, 11}) {
      EXPECT_TRUE(LineDetailsBlue(pixels.At(end + along, KLineDetailsRow + out))) << "an end path at " << end;
      EXPECT_FALSE(LineDetailsBlue(pixels.At(end - along, KLineDetailsRow + out))) << "turned back at " << end;
    }
  }
}
