// Lines that cross tile edges, read back from two neighbouring tiles: a
// dash pattern runs on across the edge from the line's first point, as
// the software painter dashes a line; a tunnel has its mouths at the
// line's two ends and none where the tiles cut it; a bridge has its sides
// and the end paths at their ends; symbols along a line and dashes along
// an area's border stand where the software painter puts them.
#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_feature_info.h"
#include "support/veldspire_render_compare.h"
#include "veldspire_gl_test_context.h"
#include "veldspire_gl_tile_fixture.h"

using namespace VeldspireCore;

namespace {

constexpr int KLineDetailsRow = 24;
// The feature info of a road (one of the route bits set).
constexpr uint32_t KLineDetailsRoad = 0x80000001;

bool LineDetailsBlue(const std::array<int, 4>& p) { return p[2] > 200 && p[0] < 80 && p[1] < 80; }
bool LineDetailsRed(const std::array<int, 4>& p) { return p[0] > 200 && p[1] < 80 && p[2] < 80; }

// '#' for a red pixel, '.' for one plainly not red, '?' between (an edge).
char LineDetailsRedMark(const std::array<int, 4>& p) {
  if (LineDetailsRed(p)) return '#';
  return p[0] < 150 || p[1] > 150 || p[2] > 150 ? '.' : '?';
}

// The columns of `drawn` that differ from `expected` where the expected
// mark is the same on both neighbours (edges drawn a pixel apart are
// forgiven), as a line with '^' under each.
std::string LineDetailsMismatches(const std::string& expected, const std::string& drawn) {
  std::string marks(expected.size(), ' ');
  bool any = false;
  for (size_t x = 1; x + 1 < expected.size(); x++) {
    const char e = expected[x];
    if (e == '?' || expected[x - 1] != e || expected[x + 1] != e || drawn[x] == e) continue;
    marks[x] = '^';
    any = true;
  }
  return any ? marks : std::string();
}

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

  // The red marks along a row from x0 to x1 of the GPU frame and of the
  // software painter's picture of the same view.
  void RedRows(const VeldspireTest::TGLPixels& gpu, int y, int x0, int x1, std::string& drawn, std::string& expected) {
    Result result;
    const BitmapView* bitmap = framework->MapBitmap(result);
    ASSERT_EQ(result, KErrorNone);
    const VeldspireTest::TRgbaImage software = VeldspireTest::RgbaOf(*bitmap);
    ASSERT_EQ(int(software.width), gpu.width);
    drawn.clear();
    expected.clear();
    for (int x = x0; x <= x1; x++) {
      const uint8_t* p = &software.pixels[(size_t(y) * software.width + size_t(x)) * 4];
      expected += LineDetailsRedMark({p[0], p[1], p[2], p[3]});
      drawn += LineDetailsRedMark(gpu.At(x, y));
    }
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

// Symbols along a line crossing the edge stand where the software painter
// puts them along the whole line (red on a grey line, read along its
// middle; blue symbols have red borders, which are not drawn in the
// symbol's colour): repeated symbols every 14 pixels and one-way arrows keep their
// spacing across the edge, a single copy and the symbols at the start and
// end stand at the line's ends only. Each tile's piece placing its symbols
// anew from where it starts moved them at the edge or added some there.
TEST_F(GLLineDetailsTest, SymbolsAlongALineStandWhereTheSoftwarePainterPutsThem) {
  constexpr char KSquare[] = "maxScale=\"100000000\" path=\"M -512 -512 L 512 -512 L 512 512 L -512 512 z\"";
  const std::string repeated = std::string("<repeatedSymbol fill=\"#ff0000\" width=\"4\" gap=\"3584\" ") + KSquare;
  const struct {
    const char* name;
    std::string symbols;
    uint32_t info;
    double from, to;  // display x relative to the edge
  } cases[] = {
      {"repeated eastwards", repeated + "/>", 0, -61, 57},
      {"repeated westwards", repeated + "/>", 0, 52, -63},
      {"one-way arrows",
       "<oneWayArrow fill=\"#ff0000\" width=\"5\" gap=\"2662\" maxScale=\"100000000\" "
       "path=\"M -512 -512 L 512 0 L -512 512 z\"/>",
       KLineDetailsRoad | FeatureInfo::KOneWay, -58, 61},
      {"one-way arrows backwards",
       "<oneWayArrow fill=\"#ff0000\" width=\"5\" gap=\"2662\" maxScale=\"100000000\" "
       "path=\"M -512 -512 L 512 0 L -512 512 z\"/>",
       KLineDetailsRoad | FeatureInfo::KOneWay | FeatureInfo::KOneWayBackward, -58, 61},
      {"repeated with a border of their own colour",
       std::string("<repeatedSymbol fill=\"#0000ff\" border=\"#ff0000\" borderWidth=\"384\" width=\"16\" "
                   "gap=\"3584\" ") +
           KSquare + "/>",
       0, -61, 57},
      {"a single copy", std::string("<repeatedSymbol fill=\"#ff0000\" width=\"4\" gap=\"0\" ") + KSquare + "/>", 0, -40,
       50},
      {"start and end symbols",
       std::string("<startSymbol fill=\"#ff0000\" width=\"6\" ") + KSquare +
           "/><endSymbol fill=\"#ff0000\" width=\"8\" maxScale=\"100000000\" path=\"M -512 -512 L 512 0 L -512 512 "
           "z\"/>",
       0, -45, 52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double edge = OpenAtTileEdge(
        "<layer name=\"road\" road=\"yes\"><line width=\"2\" fill=\"#808080\">" + c.symbols + "</line></layer>", 160);
    ASSERT_GT(edge, 70);
    Insert("road", {PointFP(edge + c.from, KLineDetailsRow), PointFP(edge + c.to, KLineDetailsRow)}, false, "",
           VeldspireTest::RawFeatureInfo(c.info));
    const VeldspireTest::TGLPixels pixels = DrawBothSides(edge, std::string("symbols_") + c.name);
    std::string drawn, expected;
    RedRows(pixels, KLineDetailsRow, int(edge) - 70, int(edge) + 70, drawn, expected);
    EXPECT_NE(expected.find('#'), std::string::npos) << "the software painter draws symbols";
    EXPECT_EQ(LineDetailsMismatches(expected, drawn), "") << "software " << expected << "\nGPU      " << drawn;
  }
}

// An area's dashed red border crossing the edge: along its top and bottom
// sides the dashes stand where the software painter puts them, its pattern
// running once round the polygon (or the path offset from it) from its
// first point. Each tile's border pieces starting the pattern anew put
// dashes where the software's gaps are. Wide borders with an offset or a
// translucent colour, which a solid border draws as rings, are dashed
// alike.
TEST_F(GLLineDetailsTest, ADashedAreaBorderRunsOnAcrossTileEdges) {
  struct TCase {
    const char* name;
    const char* border;
    int offset;
  } const cases[] = {
      {"plain", "border=\"#ff0000\" borderWidth=\"2\"", 0},
      {"offset", "border=\"#ff0000\" borderWidth=\"2\" borderOffset=\"3\"", 3},
      {"wide_offset", "border=\"#ff0000\" borderWidth=\"4\" borderOffset=\"3\"", 3},
      {"wide_translucent", "border=\"#ff0000e0\" borderWidth=\"4\"", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double edge = OpenAtTileEdge(
        std::string("<layer name=\"area\"><shape fill=\"#00000000\" ") + c.border + " dashArray=\"3 2\"/></layer>",
        160);
    ASSERT_GT(edge, 70);
    Insert("area", {PointFP(edge - 57, 10), PointFP(edge + 63, 10), PointFP(edge + 63, 38), PointFP(edge - 57, 38)},
           true);
    const VeldspireTest::TGLPixels pixels = DrawBothSides(edge, std::string("dashed_border_") + c.name);
    for (const int y : {10 - c.offset, 38 + c.offset}) {
      SCOPED_TRACE(y);
      std::string drawn, expected;
      RedRows(pixels, y, int(edge) - 54, int(edge) + 60, drawn, expected);
      EXPECT_NE(expected.find('.'), std::string::npos) << "the software painter draws gaps";
      EXPECT_NE(expected.find('#'), std::string::npos) << "the software painter draws dashes";
      EXPECT_EQ(LineDetailsMismatches(expected, drawn), "") << "software " << expected << "\nGPU      " << drawn;
    }
  }
}
