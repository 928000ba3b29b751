// COpenGLESVectorTileHelper: the OpenGL ES 2 back end of the vector-tile
// server. Worker threads make draw data without GL; the GUI thread, with
// the context current, starts each frame (state, clear, background) and
// draws it (fallback masks in the stencil buffer, tile groups, labels,
// the location icon, notices). CBackgroundDrawGroup draws rectangles in one
// colour from a buffer the back end refills every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/veldspire_transform.h"
#include "gpu/veldspire_vector_tile_helper.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

class CAlphaTextureShader;
class CDrawGroup;
class CColorTextureShader;
class CDashedLineShader;
class CHachureShader;
class CLabelTextureShader;
class CLabelTexturePool;
class CLineShader;
class CPassState;
class CPolygonShader;
class CRepeatingTextureShader;
class CSingleColorPolygonShader;
class CStreamArrayBuffer;

class CBackgroundDrawGroup {
 public:
  CBackgroundDrawGroup(std::shared_ptr<CSingleColorPolygonShader> shader, Color color)
      : m_shader(std::move(shader)), m_color(color) {}
  void AddTriangle(const PointFP& a, const PointFP& b, const PointFP& c);
  void AddRect(const RectFP& rect);
  void AddRectArray(const std::vector<RectFP>& rects);
  // Writes the triangles into the buffer (left bound); false when that
  // fails.
  bool Upload(CStreamArrayBuffer& buffer) const;
  // Draws the uploaded vertices from `first` on, `count` of them, in the
  // group's colour; the caller has given the shader its transform.
  void DrawRange(const CStreamArrayBuffer& buffer, size_t first, size_t count) const;
  // Both for all the triangles.
  void Draw(CStreamArrayBuffer& buffer);
  const std::vector<float>& Vertices() const noexcept { return m_vertices; }

 private:
  std::shared_ptr<CSingleColorPolygonShader> m_shader;
  std::vector<float> m_vertices;
  Color m_color;
};

// The location icon: a texture on a quad round the location, turned with
// the heading; drawn only while the location is known and the route vector
// layer is shown.
class CLocationIconDrawGroup {
 public:
  // Uploads the icon (32-bit, bytes alpha, blue, green, red) when it has
  // pixels and fits the largest texture; otherwise the group holds no GL
  // object and never draws.
  CLocationIconDrawGroup(std::shared_ptr<CColorTextureShader> shader, const Bitmap& icon, const RectFP& rect,
                         int32_t maxTextureSize);
  ~CLocationIconDrawGroup();
  CLocationIconDrawGroup(const CLocationIconDrawGroup&) = delete;
  CLocationIconDrawGroup& operator=(const CLocationIconDrawGroup&) = delete;

  // The frame's heading on screen (radians clockwise from up), viewport,
  // location in display pixels and visibility.
  void SetFrame(double angle, int32_t width, int32_t height, const PointFP& position, bool visible);
  void Draw();
  uint32_t Texture() const noexcept { return m_texture; }
  bool Visible() const noexcept { return m_visible; }

 private:
  std::shared_ptr<CColorTextureShader> m_shader;
  RectFP m_rect;
  uint32_t m_texture = 0;
  uint32_t m_positionBuffer = 0;
  uint32_t m_cornerBuffer = 0;
  bool m_visible = false;
  PointFP m_position;
  double m_angle = 0;
  int32_t m_viewWidth = 256;
  int32_t m_viewHeight = 256;
};

class COpenGLESVectorTileHelper : public CVectorTileHelper {
 public:
  // Compiles the nine programs and reads the largest texture size; the GL
  // context must be current and TheOpenGLFunctions bound to it. A program
  // that does not build throws std::runtime_error.
  COpenGLESVectorTileHelper();
  ~COpenGLESVectorTileHelper() override;
  COpenGLESVectorTileHelper(const COpenGLESVectorTileHelper&) = delete;
  COpenGLESVectorTileHelper& operator=(const COpenGLESVectorTileHelper&) = delete;

  std::unique_ptr<CTileDrawData> CreateDrawData(const CVectorTileMapStore& store) override;
  std::unique_ptr<CLabelDrawData> CreateLabelDrawData(Framework& framework, const std::vector<CPositionedLabel>& labels,
                                                      PositionedBitmap notices, const ViewState& viewState) override;
  void OnLocationIconChange(const Bitmap& icon, const RectFP& bounds) override;
  void OnStartDrawing(const TMapState& state, const std::vector<RectFP>& backgroundRects, Color outline,
                      Color buildingBlend, Color border) override;
  void DrawFrame(const std::vector<CTileDrawData*>& tiles, const std::vector<const CLabelDrawData*>& labels,
                 const std::vector<TFallbackMask>& masks, bool draw3DBuildings) override;

  // GL_MAX_TEXTURE_SIZE as read when the back end was made; every texture
  // is checked against it. Tests may lower it.
  int32_t MaxTextureSize() const noexcept { return m_maxTextureSize; }
  void SetMaxTextureSize(int32_t size) noexcept { m_maxTextureSize = size; }
  // Map units to clip space for the current frame.
  const Transform3D& FrameTransform() const noexcept { return m_frameTransform; }

  const std::shared_ptr<CPolygonShader>& PolygonShader() const noexcept { return m_polygonShader; }
  const std::shared_ptr<CSingleColorPolygonShader>& SingleColorShader() const noexcept { return m_singleColorShader; }
  const std::shared_ptr<CRepeatingTextureShader>& RepeatingTextureShader() const noexcept {
    return m_repeatingTextureShader;
  }
  const std::shared_ptr<CLabelTextureShader>& LabelTextureShader() const noexcept { return m_labelTextureShader; }
  const std::shared_ptr<CLabelTexturePool>& LabelTexturePool() const noexcept { return m_labelTexturePool; }
  const CLocationIconDrawGroup* LocationIcon() const noexcept { return m_locationIcon.get(); }

 private:
  void DrawMasks(const std::vector<TFallbackMask>& masks);
  void DrawLabels(const std::vector<const CLabelDrawData*>& labels);

  Transform3D m_frameTransform;
  std::shared_ptr<CPolygonShader> m_polygonShader;
  std::shared_ptr<CSingleColorPolygonShader> m_singleColorShader;
  std::shared_ptr<CHachureShader> m_hachureShader;
  std::shared_ptr<CLineShader> m_lineShader;
  std::shared_ptr<CDashedLineShader> m_dashedLineShader;
  std::shared_ptr<CAlphaTextureShader> m_alphaTextureShader;
  std::shared_ptr<CColorTextureShader> m_colorTextureShader;
  std::shared_ptr<CLabelTextureShader> m_labelTextureShader;
  // Atlas textures for the next label sets; shared with the sets, which
  // may outlive the back end.
  std::shared_ptr<CLabelTexturePool> m_labelTexturePool;
  std::shared_ptr<CRepeatingTextureShader> m_repeatingTextureShader;
  std::unique_ptr<CLocationIconDrawGroup> m_locationIcon;
  // The icon and bounds the group above was made from. The styles of the
  // zoom levels mostly share one icon: a change of level with an equal icon
  // keeps the group and its texture instead of uploading them again.
  Bitmap m_locationIconSource;
  RectFP m_locationIconBounds;
  // The vertices of the background and of the fallback masks, refilled
  // every frame.
  std::unique_ptr<CStreamArrayBuffer> m_backgroundBuffer;
  std::unique_ptr<CStreamArrayBuffer> m_maskBuffer;
  // Collects the groups of the frame's tiles in drawing order and the
  // runs they form, unless the tiles are those of the frame before.
  void CollectGroups(const std::vector<CTileDrawData*>& tiles, bool draw3DBuildings);

  // The groups of the frame in drawing order, and the end of each run of
  // one layer group and level (3D buildings in runs of their own); kept
  // from frame to frame while the frame's tiles, their order, their
  // enabled layers and the building switch stay the same.
  std::vector<CDrawGroup*> m_frameGroups;
  std::vector<size_t> m_frameRunEnds;
  struct TGroupedTile {
    const CTileDrawData* data = nullptr;
    uint64_t serial = 0;
    const std::vector<bool>* enabled = nullptr;
    bool operator==(const TGroupedTile&) const = default;
  };
  std::vector<TGroupedTile> m_groupedTiles;
  std::vector<TGroupedTile> m_frameTiles;
  // The enabled-layer arrays of the grouped tiles, held so that another
  // array cannot come at the same address.
  std::vector<std::shared_ptr<const std::vector<bool>>> m_groupedEnabled;
  bool m_grouped3DBuildings = false;
  bool m_groupsKnown = false;
  // The groups' keys with their place in collection order, sorted.
  struct TGroupOrder {
    uint64_t key = 0;
    size_t index = 0;
  };
  std::vector<TGroupOrder> m_groupOrder;
  std::vector<CDrawGroup*> m_collected;
  // The GL state of the tile passes while a frame is drawn.
  std::unique_ptr<CPassState> m_passState;
  int32_t m_maxTextureSize = 64;
  int32_t m_viewWidth = 256;
  int32_t m_viewHeight = 256;
};

}  // namespace VeldspireCore
