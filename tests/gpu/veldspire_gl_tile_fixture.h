// The fixture of the tile read-backs: a framework of a small map with a
// style, a vector-tile server for its styles and keys, and the OpenGL ES
// back end, with the draw data of single tiles placed in a view.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "geometry/veldspire_outline.h"
#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "gpu/veldspire_vector_tile_server.h"
#include "graphics/veldspire_color.h"
#include "support/veldspire_framework_fixtures.h"
#include "support/veldspire_map_object_fixtures.h"
#include "veldspire_gl_test_context.h"

// The land of the map file, filled and bordered.
inline constexpr char KGLTileTestSheet[] =
    "<layer name=\"land\"><shape fill=\"#c04080\" border=\"#208040\" borderWidth=\"2\"/></layer>";

// Expects the read-back pixel within 1 of the colour (red, green, blue,
// alpha).
inline void ExpectTilePixel(const VeldspireTest::TGLPixels& pixels, int x, int y, std::array<int, 4> expected,
                            const std::string& what) {
  const std::array<int, 4> p = pixels.At(x, y);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(p[i], expected[i], 1) << what << " at " << x << "," << y << " channel " << i;
}

// The clear colour of the tile read-backs: opaque (0x10, 0x20, 0x30).
inline const VeldspireCore::Color KTileTestClear(0xFF302010u);

struct GLTileTest : GLTest {
  void SetUp() override {
    GLTest::SetUp();
    Open(KGLTileTestSheet);
  }
  // A framework of the map (the land, or the file given) with the style.
  void Open(const std::string& sheet, const std::string& path = "",
            VeldspireCore::PointFP centre = VeldspireCore::PointFP(160000, 160000)) {
    server.reset();
    VeldspireCore::Framework::Param param = map.Param();
    if (!path.empty()) param.MapFileName = VeldspireCore::String(path);
    param.StyleSheetText = VeldspireTest::FrameworkSheet(sheet);
    VeldspireCore::Result result;
    framework = VeldspireCore::Framework::New(result, param);
    ASSERT_TRUE(framework) << int(result);
    framework->SetAnimateTransitions(false);
    ASSERT_EQ(framework->SetViewCenter(centre.x, centre.y, VeldspireCore::CoordType::Map), VeldspireCore::KErrorNone);
    server = std::make_unique<VeldspireCore::CVectorTileServer>(*framework, 1, 16);
    if (!helper) helper = std::make_unique<VeldspireCore::COpenGLESVectorTileHelper>();
  }
  // A view of the size at the zoom level, with a framebuffer to match.
  VeldspireCore::TMapState View(int w, int h, double zoom) {
    gl->Resize(w, h);
    EXPECT_EQ(framework->Resize(w, h), VeldspireCore::KErrorNone);
    EXPECT_EQ(framework->SetScaleDenominator(server->ScaleDenominatorFromZoomLevel(zoom)), VeldspireCore::KErrorNone);
    VeldspireCore::TMapState state;
    state.Set(*framework);
    return state;
  }
  // The draw data of a tile, placed in the frame of the state at the zoom.
  std::unique_ptr<VeldspireCore::CTileDrawData> Tile(const VeldspireCore::VectorTileSpec& key,
                                                     const VeldspireCore::TMapState& state, int32_t frameZoom) {
    std::shared_ptr<VeldspireCore::FrameworkMapDataSet> dataSet = framework->MapDataSet();
    std::shared_ptr<VeldspireCore::CMapStyle> style = server->GetStyleSheet(key, *dataSet);
    VeldspireCore::CVectorTileMapStore store(*dataSet, key, style);
    std::unique_ptr<VeldspireCore::CTileDrawData> data = helper->CreateDrawData(store);
    data->style = style;
    data->zoom = key.zoom;
    data->transform = VeldspireCore::VectorTileTransform(key.Address(), state);
    data->scaleCorrection = float(1 / std::exp2(frameZoom - key.zoom));
    data->enabledLayers = std::shared_ptr<const std::vector<bool>>(server->DrawParam().CreateEnabledLayerArray(*style));
    return data;
  }
  VeldspireCore::VectorTileSpec KeyAt(double x, double y, int32_t zoom, int32_t kind = 0) {
    const VeldspireCore::VectorTileXYZ a(VeldspireCore::PointFP(x, y), zoom);
    return VeldspireCore::VectorTileSpec{a.x, a.y, zoom, kind, server->StyleGeneration()};
  }
  // A point of the display in map units.
  VeldspireCore::PointFP MapAt(double x, double y) const {
    return framework->ConvertPointInternal(VeldspireCore::PointFP(x, y), VeldspireCore::CoordType::Display,
                                           VeldspireCore::CoordType::Map);
  }
  // Inserts an object of the in-memory map through the display points
  // given (a polygon when closed).
  void Insert(const char* layer, std::initializer_list<VeldspireCore::PointFP> displayPoints, bool closed,
              const char* attributes = "", VeldspireCore::FeatureInfo info = VeldspireCore::FeatureInfo()) {
    VeldspireCore::Outline path;
    VeldspireCore::Contour& contour = path.AppendContour();
    for (const VeldspireCore::PointFP& p : displayPoints) {
      const VeldspireCore::PointFP m = MapAt(p.x, p.y);
      contour.AppendPoint(VeldspireCore::OutlinePoint(int32_t(std::lround(m.x)), int32_t(std::lround(m.y))));
    }
    contour.SetClosed(closed);
    uint64_t id = 0;
    framework->MapDataSet()->InsertMapObject(
        0, closed ? VeldspireCore::MapObjectType::Polygon : VeldspireCore::MapObjectType::Line,
        VeldspireCore::String(layer), path, VeldspireTest::Attributes(attributes), info, id, false);
  }
  // The tile of the in-memory map at a display point (by default the
  // view's centre), uploaded.
  std::unique_ptr<VeldspireCore::CTileDrawData> MemoryTile(const VeldspireCore::TMapState& state, int32_t zoom,
                                                           double x = -1, double y = -1) {
    const VeldspireCore::PointFP at = MapAt(x < 0 ? gl->Width() / 2.0 : x, y < 0 ? gl->Height() / 2.0 : y);
    std::unique_ptr<VeldspireCore::CTileDrawData> tile = Tile(KeyAt(at.x, at.y, zoom, 1), state, zoom);
    EXPECT_TRUE(tile->Init());
    return tile;
  }

  VeldspireTest::FrameworkMapFile map;
  std::unique_ptr<VeldspireCore::Framework> framework;
  std::unique_ptr<VeldspireCore::CVectorTileServer> server;
  std::unique_ptr<VeldspireCore::COpenGLESVectorTileHelper> helper;
};
