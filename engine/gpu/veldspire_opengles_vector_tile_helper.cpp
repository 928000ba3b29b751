#include "gpu/veldspire_opengles_vector_tile_helper.h"

#include <QOpenGLFunctions>
#include <map>

#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_label_draw_data.h"
#include "gpu/veldspire_opengles_shaders.h"
#include "gpu/veldspire_opengles_textures.h"

namespace VeldspireCore {

void CBackgroundDrawGroup::AddTriangle(const PointFP& a, const PointFP& b, const PointFP& c) {
  for (const PointFP* p : {&a, &b, &c}) {
    m_vertices.push_back(float(p->x));
    m_vertices.push_back(float(p->y));
  }
}

void CBackgroundDrawGroup::AddRect(const RectFP& r) {
  AddTriangle(PointFP(r.minX, r.minY), PointFP(r.maxX, r.maxY), PointFP(r.minX, r.maxY));
  AddTriangle(PointFP(r.minX, r.minY), PointFP(r.maxX, r.minY), PointFP(r.maxX, r.maxY));
}

void CBackgroundDrawGroup::AddRectArray(const std::vector<RectFP>& rects) {
  m_vertices.reserve(m_vertices.size() + 12 * rects.size());
  for (const RectFP& rect : rects) AddRect(rect);
}

void CBackgroundDrawGroup::Draw() {
  if (m_vertices.empty()) return;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  gl.glUseProgram(m_shader->Program());
  m_shader->SetStyle(m_color);
  GLuint buffer = 0;
  gl.glGenBuffers(1, &buffer);
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const bool loaded = LoadArrayBuffer(m_vertices.data(), m_vertices.size() * sizeof(float));
  const GLuint position = GLuint(m_shader->vertexPosition);
  gl.glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  gl.glEnableVertexAttribArray(position);
  const size_t vertices = m_vertices.size() / 2;
  if (loaded && vertices <= size_t(INT32_MAX)) gl.glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices));
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glDisableVertexAttribArray(position);
  gl.glDeleteBuffers(1, &buffer);
}

COpenGLESVectorTileHelper::COpenGLESVectorTileHelper() {
  drawLabels = true;
  m_polygonShader = std::make_shared<CPolygonShader>();
  m_singleColorShader = std::make_shared<CSingleColorPolygonShader>();
  m_hachureShader = std::make_shared<CHachureShader>();
  m_lineShader = std::make_shared<CLineShader>();
  m_dashedLineShader = std::make_shared<CDashedLineShader>();
  m_alphaTextureShader = std::make_shared<CAlphaTextureShader>();
  m_colorTextureShader = std::make_shared<CColorTextureShader>();
  m_labelTextureShader = std::make_shared<CLabelTextureShader>();
  m_repeatingTextureShader = std::make_shared<CRepeatingTextureShader>();
  m_maxTextureSize = CurrentMaxTextureSize();
  TheOpenGLFunctions.glUseProgram(0);
}

COpenGLESVectorTileHelper::~COpenGLESVectorTileHelper() = default;

std::unique_ptr<CTileDrawData> COpenGLESVectorTileHelper::CreateDrawData(const CVectorTileMapStore& store) {
  (void)store;
  return std::make_unique<CTileDrawData>();
}

std::unique_ptr<CLabelDrawData> COpenGLESVectorTileHelper::CreateLabelDrawData(
    Framework& framework, const std::vector<CPositionedLabel>& labels, PositionedBitmap notices,
    const ViewState& viewState) {
  return std::make_unique<COpenGLESLabelDrawData>(framework, labels, std::move(notices), viewState,
                                                  m_labelTextureShader, m_maxTextureSize);
}

void COpenGLESVectorTileHelper::OnLocationIconChange(const Bitmap& icon, const RectFP& bounds) {
  (void)icon;
  (void)bounds;
}

void COpenGLESVectorTileHelper::OnStartDrawing(const TMapState& state, const std::vector<RectFP>& backgroundRects,
                                               Color outline, Color buildingBlend, Color border) {
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  m_viewWidth = std::max(state.viewState.Width, 1);
  m_viewHeight = std::max(state.viewState.Height, 1);
  // 1. Display pixels (origin top left, y down) to clip space.
  m_frameTransform = state.mapTransform3D;
  m_frameTransform.ReflectY(0);
  m_frameTransform.Scale(2.0 / m_viewWidth, 2.0 / m_viewHeight, 1);
  m_frameTransform.Translate(-1, 1, 0);
  // 2. Premultiplied blending.
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.glDepthFunc(GL_LEQUAL);
  gl.glViewport(0, 0, m_viewWidth, m_viewHeight);
  // 3. The border colour, opaque, not premultiplied.
  const uint32_t b = uint32_t(border);
  gl.glClearColor(float(b & 0xFF) / 255.0f, float((b >> 8) & 0xFF) / 255.0f, float((b >> 16) & 0xFF) / 255.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // 4.
  for (CShader* shader : std::initializer_list<CShader*>{m_polygonShader.get(), m_lineShader.get(),
                                                         m_dashedLineShader.get(), m_labelTextureShader.get()}) {
    shader->SetView(m_viewWidth, m_viewHeight);
  }
  m_polygonShader->SetBuildingColor(buildingBlend);
  // 5. Patterns move with the map unless it is rotated or in perspective.
  double anchorX = 0;
  double anchorY = 0;
  if (state.mapTransform3D.m[1] == 0.0 && state.mapTransform3D.m[15] == 1.0) {
    AffineTransform affine = state.mapTransform3D.Affine2DTransform();
    affine.Scale(1, -1);
    anchorX = -affine.tx;
    anchorY = -affine.ty;
  }
  m_repeatingTextureShader->patternAnchorX = anchorX;
  m_repeatingTextureShader->patternAnchorY = anchorY;
  // 6. Background of the missing tiles.
  if (!backgroundRects.empty()) {
    m_singleColorShader->SetTransform(m_frameTransform);
    CBackgroundDrawGroup group(m_singleColorShader, outline);
    group.AddRectArray(backgroundRects);
    group.Draw();
  }
}

void COpenGLESVectorTileHelper::DrawMasks(const std::vector<TFallbackMask>& masks) {
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  gl.glEnable(GL_STENCIL_TEST);
  gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl.glDepthMask(GL_FALSE);
  gl.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  std::map<int32_t, std::vector<RectFP>> levels;
  for (const TFallbackMask& mask : masks) levels[mask.zoom].push_back(mask.rect);
  m_singleColorShader->SetTransform(m_frameTransform);
  // Higher levels, drawn later, win where masks overlap.
  for (const auto& [zoom, rects] : levels) {
    gl.glStencilFunc(GL_ALWAYS, zoom, 0xFF);
    CBackgroundDrawGroup group(m_singleColorShader, Color(0));
    group.AddRectArray(rects);
    group.Draw();
  }
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.glDepthMask(GL_TRUE);
  gl.glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void COpenGLESVectorTileHelper::DrawLabels(const std::vector<const CLabelDrawData*>& labels) {
  for (const CLabelDrawData* data : labels) {
    if (const auto* label = dynamic_cast<const COpenGLESLabelDrawData*>(data)) label->Draw(m_frameTransform);
  }
}

void COpenGLESVectorTileHelper::DrawFrame(const std::vector<CTileDrawData*>& tiles,
                                          const std::vector<const CLabelDrawData*>& labels,
                                          const std::vector<TFallbackMask>& masks, bool draw3DBuildings) {
  (void)tiles;
  (void)draw3DBuildings;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  gl.glDisable(GL_STENCIL_TEST);
  if (!masks.empty()) DrawMasks(masks);
  gl.glDisable(GL_STENCIL_TEST);
  DrawLabels(labels);
  for (const CLabelDrawData* data : labels) {
    if (const auto* label = dynamic_cast<const COpenGLESLabelDrawData*>(data)) label->DrawNotices();
  }
}

}  // namespace VeldspireCore
