/*
 * Draws map frames with OpenGL ES 2 from draw data made beforehand. OnStartDrawing must run before
 * DrawFrame in each frame: it computes the frame transform that the masks and labels use, clears
 * the buffers, paints the background and places the location icon. DrawFrame sorts the tiles'
 * groups, or keeps the order found for the frame before, marks fallback areas in the stencil
 * buffer and draws the groups in two passes, then labels, icon and notices. Shaders, the label
 * texture pool and the two stream buffers live as long as the helper and are reused from frame to
 * frame.
 */
#include "gpu/veldspire_opengles_vector_tile_helper.h"

#include <QOpenGLFunctions>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "gpu/veldspire_map_state.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_opengles_label_draw_data.h"
#include "gpu/veldspire_opengles_shaders.h"
#include "gpu/veldspire_opengles_textures.h"
#include "gpu/veldspire_vector_tile_map_store.h"

namespace VeldspireCore {

void CBackgroundDrawGroup::AddTriangle(const PointFP& a, const PointFP& b, const PointFP& c) {
  for (const PointFP* p : {&a, &b, &c}) {
    m_vertices.push_back(float(p->x));
    m_vertices.push_back(float(p->y));
  }
}

void CBackgroundDrawGroup::AddRect(const RectFP& r) {
  // Two triangles share the diagonal from the minimum to the maximum corner. Each rectangle thus
  // takes 6 vertices or 12 floats, which AddRectArray reserves and DrawMasks counts on.
  AddTriangle(PointFP(r.minX, r.minY), PointFP(r.maxX, r.maxY), PointFP(r.minX, r.maxY));
  AddTriangle(PointFP(r.minX, r.minY), PointFP(r.maxX, r.minY), PointFP(r.maxX, r.maxY));
}

void CBackgroundDrawGroup::AddRectArray(const std::vector<RectFP>& rects) {
  m_vertices.reserve(m_vertices.size() + 12 * rects.size());
  for (const RectFP& rect : rects) AddRect(rect);
}

bool CBackgroundDrawGroup::Upload(CStreamArrayBuffer& buffer) const {
  return buffer.Load(m_vertices.data(), m_vertices.size() * sizeof(float));
}

void CBackgroundDrawGroup::DrawRange(const CStreamArrayBuffer& buffer, size_t first, size_t count) const {
  // Positions are counted in vertices, not floats. GL takes them as signed 32-bit numbers, and the
  // subtraction tests the end of the range without overflowing.
  if (count == 0 || first > size_t(INT32_MAX) || count > size_t(INT32_MAX) - first) return;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  gl.glUseProgram(m_shader->Program());
  m_shader->SetStyle(m_color);
  // glVertexAttribPointer records the buffer bound at the time of the call, so the bind has to
  // come before it.
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffer.Name());
  const GLuint position = GLuint(m_shader->vertexPosition);
  gl.glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  gl.glEnableVertexAttribArray(position);
  gl.glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glDisableVertexAttribArray(position);
}

void CBackgroundDrawGroup::Draw(CStreamArrayBuffer& buffer) {
  if (m_vertices.empty()) return;
  const bool loaded = Upload(buffer);
  // Upload leaves the buffer bound when it succeeds, so the binding is cleared here before the
  // result is looked at; DrawRange binds it again by name.
  TheOpenGLFunctions.glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (loaded) DrawRange(buffer, 0, m_vertices.size() / 2);
}

CLocationIconDrawGroup::CLocationIconDrawGroup(std::shared_ptr<CColorTextureShader> shader, const Bitmap& icon,
                                               const RectFP& rect, int32_t maxTextureSize)
    : m_shader(std::move(shader)), m_rect(rect) {
  // Returning here or at the next check leaves the names at 0, which Draw and the destructor take
  // to mean that there is nothing to draw or delete.
  if (icon.ByteCount() == 0 || icon.Type().BitsPerPixel() != 32 || !icon.Data()) return;
  if (icon.Width() > uint32_t(maxTextureSize) || icon.Height() > uint32_t(maxTextureSize)) return;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  const float positions[12] = {float(rect.minX), float(rect.minY), float(rect.maxX), float(rect.maxY),
                               float(rect.minX), float(rect.maxY), float(rect.minX), float(rect.minY),
                               float(rect.maxX), float(rect.minY), float(rect.maxX), float(rect.maxY)};
  // One corner number for each vertex above, in the same order. Bit 0 stands for the maximum x and
  // bit 1 for the maximum y, so 3 is the corner (maxX, maxY) and 1 is (maxX, minY). Changing the
  // order of one array means changing the other.
  const int8_t corners[6] = {0, 3, 2, 0, 1, 3};
  GLuint buffers[2] = {0, 0};
  gl.glGenBuffers(2, buffers);
  m_positionBuffer = buffers[0];
  m_cornerBuffer = buffers[1];
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_positionBuffer);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof(positions), positions, GL_STATIC_DRAW);
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_cornerBuffer);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  Bitmap converted(icon);
  AbgrToRgba(converted);
  gl.glGenTextures(1, &m_texture);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, m_texture);
  SetTextureParameters();
  LoadTexture(converted, maxTextureSize);
}

CLocationIconDrawGroup::~CLocationIconDrawGroup() {
  // A group that made no GL objects goes without a GL call.
  if (m_texture == 0 && m_positionBuffer == 0 && m_cornerBuffer == 0) return;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  gl.glDeleteTextures(1, &m_texture);
  const GLuint buffers[2] = {m_positionBuffer, m_cornerBuffer};
  gl.glDeleteBuffers(2, buffers);
}

void CLocationIconDrawGroup::SetFrame(double angle, int32_t width, int32_t height, const PointFP& position,
                                      bool visible) {
  m_angle = angle;
  // Draw divides by both sides, so a view of size 0 is taken as 1.
  m_viewWidth = std::max(width, 1);
  m_viewHeight = std::max(height, 1);
  m_position = position;
  m_visible = visible;
}

void CLocationIconDrawGroup::Draw() {
  if (!m_visible || m_texture == 0) return;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  // The icon, drawn round its origin, turned by the heading less a quarter
  // turn, moved to the location and mapped from pixels to clip space.
  AffineTransform transform;
  transform.Rotate(m_angle);
  transform.Rotate(-std::acos(-1.0) / 2);
  transform.tx += m_position.x;
  transform.ty += m_position.y;
  // Display y runs down and clip y runs up, hence the flip. In a view of 800 by 400, a location at
  // (200, 100) becomes (200, -100), then (0.5, -0.5) after scaling, and (-0.5, 0.5) after the
  // shift by (-1, 1).
  transform.Scale(1, -1);
  transform.Scale(2.0 / m_viewWidth, 2.0 / m_viewHeight);
  transform.tx += -1;
  transform.ty += 1;
  m_shader->SetTransform(Transform3D(transform));
  gl.glUniform1i(m_shader->texture, 0);
  const GLuint position = GLuint(m_shader->vertexPosition);
  const GLuint corner = GLuint(m_shader->textureCoord);
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_positionBuffer);
  gl.glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  gl.glEnableVertexAttribArray(position);
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_cornerBuffer);
  // Not normalised, so the shader receives the corner numbers 0 to 3 as they are.
  gl.glVertexAttribPointer(corner, 1, GL_BYTE, GL_FALSE, 1, nullptr);
  gl.glEnableVertexAttribArray(corner);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, m_texture);
  gl.glDrawArrays(GL_TRIANGLES, 0, 6);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glDisableVertexAttribArray(position);
  gl.glDisableVertexAttribArray(corner);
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
  m_labelTexturePool = std::make_shared<CLabelTexturePool>();
  m_repeatingTextureShader = std::make_shared<CRepeatingTextureShader>();
  m_maxTextureSize = CurrentMaxTextureSize();
  m_backgroundBuffer = std::make_unique<CStreamArrayBuffer>();
  m_maskBuffer = std::make_unique<CStreamArrayBuffer>();
  m_passState = std::make_unique<CPassState>();
  TheOpenGLFunctions.glUseProgram(0);
}

// Defined here because the header only declares the types held by unique_ptr, and deleting them
// needs their full definitions.
COpenGLESVectorTileHelper::~COpenGLESVectorTileHelper() = default;

std::unique_ptr<CTileDrawData> COpenGLESVectorTileHelper::CreateDrawData(const CVectorTileMapStore& store) {
  TTileShaders shaders;
  shaders.polygon = m_polygonShader;
  shaders.hachure = m_hachureShader;
  shaders.line = m_lineShader;
  shaders.dashedLine = m_dashedLineShader;
  shaders.alphaTexture = m_alphaTextureShader;
  shaders.colorTexture = m_colorTextureShader;
  shaders.repeatingTexture = m_repeatingTextureShader;
  // This points into the polygon shader and is valid only while that shader lives; the shared
  // pointer in shaders.polygon refers to the same object.
  shaders.buildingColor = &m_polygonShader->buildingColor;
  auto data = std::make_unique<COpenGLESVectorTileDrawData>(store, shaders);
  // The limit is copied, so a later SetMaxTextureSize reaches only draw data made after it.
  data->maxTextureSize = m_maxTextureSize;
  return data;
}

std::unique_ptr<CLabelDrawData> COpenGLESVectorTileHelper::CreateLabelDrawData(
    Framework& framework, const std::vector<CPositionedLabel>& labels, PositionedBitmap notices,
    const ViewState& viewState) {
  return std::make_unique<COpenGLESLabelDrawData>(framework, labels, std::move(notices), viewState,
                                                  m_labelTextureShader, m_maxTextureSize, m_labelTexturePool);
}

namespace {

// Same size, pixel format and pixels (rows compared up to their last
// pixel).
bool SameIconPixels(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Type().Value() != b.Type().Value()) return false;
  // Two icons without pixels count as equal when size and format match; one with pixels never
  // equals one without.
  if (!a.Data() || !b.Data()) return !a.Data() && !b.Data();
  const size_t rowBytes = size_t(a.Type().MinRowBytes(int64_t(a.Width())));
  for (uint32_t y = 0; y < a.Height(); y++) {
    if (std::memcmp(a.Row(y), b.Row(y), rowBytes) != 0) return false;
  }
  return true;
}

}  // namespace

void COpenGLESVectorTileHelper::OnLocationIconChange(const Bitmap& icon, const RectFP& bounds) {
  if (m_locationIcon && bounds.minX == m_locationIconBounds.minX && bounds.minY == m_locationIconBounds.minY &&
      bounds.maxX == m_locationIconBounds.maxX && bounds.maxY == m_locationIconBounds.maxY &&
      SameIconPixels(icon, m_locationIconSource)) {
    return;
  }
  // The new group is made before the old one (and its GL objects) goes.
  auto group = std::make_unique<CLocationIconDrawGroup>(m_colorTextureShader, icon, bounds, m_maxTextureSize);
  // The source and bounds are stored only once the new group exists. If making it throws, the old
  // group and the values it is compared by still belong together. A new group is invisible until
  // the next OnStartDrawing calls SetFrame.
  m_locationIcon = std::move(group);
  m_locationIconSource = icon;
  m_locationIconBounds = bounds;
}

void COpenGLESVectorTileHelper::OnStartDrawing(const TMapState& state, const std::vector<RectFP>& backgroundRects,
                                               Color outline, Color buildingBlend, Color border) {
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  m_viewWidth = std::max(state.viewState.Width, 1);
  m_viewHeight = std::max(state.viewState.Height, 1);
  // 1. Display pixels (origin top left, y down) to clip space.
  m_frameTransform = state.mapTransform3D;
  // The top left display corner (0, 0) ends at (-1, 1). The bottom right corner (w, h) becomes (w,
  // -h), then (2, -2), and ends at (1, -1).
  m_frameTransform.ReflectY(0);
  m_frameTransform.Scale(2.0 / m_viewWidth, 2.0 / m_viewHeight, 1);
  m_frameTransform.Translate(-1, 1, 0);
  // 2. Premultiplied blending.
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // With depth testing on, a later draw at the same depth still passes, where GL's default GL_LESS
  // would reject it.
  gl.glDepthFunc(GL_LEQUAL);
  gl.glViewport(0, 0, m_viewWidth, m_viewHeight);
  // 3. The border colour, opaque, not premultiplied.
  const uint32_t b = uint32_t(border);
  // Red is in the lowest byte: 0xFF0080FF clears to red 255, green 128 and blue 0, and its alpha
  // byte is ignored.
  gl.glClearColor(float(b & 0xFF) / 255.0f, float((b >> 8) & 0xFF) / 255.0f, float((b >> 16) & 0xFF) / 255.0f, 1.0f);
  // glClear obeys the colour and depth write masks, so DrawMasks has to switch both on again
  // before the next frame. The cleared stencil value stays wherever no fallback mask is drawn.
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
    // The flip has negated ty, so negating it again restores the sign: a map shifted by (30, 50)
    // gives the anchor (-30, 50). For a rotated or perspective map the anchor stays at (0, 0).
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
    group.Draw(*m_backgroundBuffer);
  }
  // 7, 8. The location icon: its place and its heading on screen (one map
  // unit along the heading, clockwise from north, seen through the view).
  if (m_locationIcon) {
    Point3<double> p(state.navigationPosition.x, state.navigationPosition.y, 0);
    const double h = state.navigationHeading;
    // The angle is turned from clockwise from north to counterclockwise from east: heading 0 steps
    // by (0, 1) and a quarter turn by (1, 0). This must be computed before p is transformed, since
    // Transform changes its argument in place.
    Point3<double> q(p.x + std::cos(std::acos(-1.0) / 2 - h), p.y + std::sin(std::acos(-1.0) / 2 - h), 0);
    state.mapTransform3D.Transform(p);
    state.mapTransform3D.Transform(q);
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    // Display y runs down, so -dy points up: a step straight up gives 0 and one to the right gives
    // a quarter turn. When both points fall on the same spot there is no direction, and 0 is used.
    const double angle = dx == 0 && dy == 0 ? 0 : std::atan2(dx, -dy);
    m_locationIcon->SetFrame(angle, m_viewWidth, m_viewHeight, PointFP(p.x, p.y),
                             (state.flags & TMapState::KRouteVectorEnabled) != 0);
  }
}

void COpenGLESVectorTileHelper::DrawMasks(const std::vector<TFallbackMask>& masks) {
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  // GL writes stencil values only while the stencil test is enabled. The test stays on after this
  // method, because the tile passes compare against the masks.
  gl.glEnable(GL_STENCIL_TEST);
  // Only the stencil buffer may change here, so the colour the group is given below has no effect.
  gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl.glDepthMask(GL_FALSE);
  gl.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  // The map orders the levels by zoom, lowest first. Both loops below walk it in that order, which
  // keeps the vertex ranges in step with the buffer.
  std::map<int32_t, std::vector<RectFP>> levels;
  for (const TFallbackMask& mask : masks) levels[mask.zoom].push_back(mask.rect);
  m_singleColorShader->SetTransform(m_frameTransform);
  // All levels go into the buffer at once, each level's rectangles after
  // the lower levels'.
  CBackgroundDrawGroup group(m_singleColorShader, Color(0));
  for (const auto& level : levels) group.AddRectArray(level.second);
  const bool loaded = group.Upload(*m_maskBuffer);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Higher levels, drawn later, win where masks overlap.
  size_t first = 0;
  for (const auto& [zoom, rects] : levels) {
    // Six vertices for each rectangle. With two rectangles at zoom 5 and three at zoom 7, the
    // draws cover vertices 0 to 11 and then 12 to 29; where they overlap the stencil ends up
    // holding 7.
    const size_t count = 6 * rects.size();
    gl.glStencilFunc(GL_ALWAYS, zoom, 0xFF);
    if (loaded) group.DrawRange(*m_maskBuffer, first, count);
    first += count;
  }
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.glDepthMask(GL_TRUE);
  // From here on drawing tests the stencil without changing it, so the marks last through all the
  // tile passes.
  gl.glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void COpenGLESVectorTileHelper::DrawLabels(const std::vector<const CLabelDrawData*>& labels) {
  for (const CLabelDrawData* data : labels) {
    // The cast yields null for a null entry or another kind of label data, and such entries are
    // skipped.
    if (const auto* label = dynamic_cast<const COpenGLESLabelDrawData*>(data)) label->Draw(m_frameTransform);
  }
}

void COpenGLESVectorTileHelper::CollectGroups(const std::vector<CTileDrawData*>& tiles, bool draw3DBuildings) {
  m_frameTiles.clear();
  for (const CTileDrawData* tile : tiles) {
    // The serial is compared as well as the address, so a new tile placed where a deleted one was
    // is not taken for it.
    if (tile) m_frameTiles.push_back(TGroupedTile{tile, tile->serial, tile->enabledLayers.get()});
  }
  // The kept groups are raw pointers into the tiles and are reused without looking at the tiles'
  // group lists. Those lists must therefore not change while a tile keeps its serial.
  if (m_groupsKnown && m_grouped3DBuildings == draw3DBuildings && m_frameTiles == m_groupedTiles) return;
  // Cleared until the end of the rebuild, so that an exception on the way makes the next call
  // start over instead of using half-built lists.
  m_groupsKnown = false;
  m_groupedEnabled.clear();
  // 1, 2. The groups to draw, in key order; equal keys keep the tiles'
  // order. The keys are sorted with their places, not through the groups.
  m_collected.clear();
  m_groupOrder.clear();
  for (CTileDrawData* tile : tiles) {
    auto* data = dynamic_cast<COpenGLESVectorTileDrawData*>(tile);
    if (!data) continue;
    const std::vector<bool>* enabled = data->enabledLayers.get();
    if (enabled) m_groupedEnabled.push_back(data->enabledLayers);
    for (const std::unique_ptr<CDrawGroup>& group : data->groups) {
      if (!draw3DBuildings && VectorTileKeyIsExtruded(group->key)) continue;
      const uint64_t layer = VectorTileKeyLayerIndex(group->key);
      // No array means that every layer is on. A layer beyond the array's end counts as off: with
      // {true, false}, layer 0 is kept while layers 1 and 2 are skipped.
      if (enabled && (layer >= enabled->size() || !(*enabled)[layer])) continue;
      // The index is taken before the push, so it is the place the group gets in m_collected on
      // the next line.
      m_groupOrder.push_back(TGroupOrder{group->key, m_collected.size()});
      m_collected.push_back(group.get());
    }
  }
  std::sort(m_groupOrder.begin(), m_groupOrder.end(), [](const TGroupOrder& a, const TGroupOrder& b) {
    // std::sort may reorder equal elements, so the collection index settles ties. Keys 7, 3, 7
    // collected at 0, 1, 2 come out as indexes 1, 0, 2.
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  });
  m_frameGroups.clear();
  m_frameGroups.reserve(m_groupOrder.size());
  for (const TGroupOrder& order : m_groupOrder) m_frameGroups.push_back(m_collected[order.index]);
  // Runs of one layer group and level; 3D buildings start a run of their
  // own even after flat groups of their layer group and level.
  m_frameRunEnds.clear();
  for (size_t i = 0; i < m_frameGroups.size();) {
    const CDrawGroup& first = *m_frameGroups[i];
    size_t end = i + 1;
    while (end < m_frameGroups.size() && m_frameGroups[end]->layerGroup == first.layerGroup &&
           VectorTileKeyLevelField(m_frameGroups[end]->key) == VectorTileKeyLevelField(first.key) &&
           VectorTileKeyIsExtruded(m_frameGroups[end]->key) == VectorTileKeyIsExtruded(first.key)) {
      end++;
    }
    // Ends are exclusive, and each run starts where the one before ended: runs of two groups and
    // one group are stored as 2 and 3.
    m_frameRunEnds.push_back(end);
    i = end;
  }
  // Swapping keeps both vectors' storage for later frames; what is left in m_frameTiles is cleared
  // at the start of the next call.
  m_groupedTiles.swap(m_frameTiles);
  m_grouped3DBuildings = draw3DBuildings;
  m_groupsKnown = true;
}

void COpenGLESVectorTileHelper::DrawFrame(const std::vector<CTileDrawData*>& tiles,
                                          const std::vector<const CLabelDrawData*>& labels,
                                          const std::vector<TFallbackMask>& masks, bool draw3DBuildings) {
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  CollectGroups(tiles, draw3DBuildings);
  // 3, 4.
  gl.glDisable(GL_STENCIL_TEST);
  // Without masks the stencil test stays off, and setStencil below sets nothing.
  const bool useMasks = !masks.empty();
  if (useMasks) DrawMasks(masks);
  // 5, 6. Runs of one layer group and level: every first pass, then every
  // second pass, so borders lie under fills.
  // The passes set only the state that changes from one to the next and
  // join draws that continue each other in the same state.
  CPassState& state = *m_passState;
  state.Begin();
  const auto setStencil = [&](const CDrawGroup& group) {
    if (!useMasks) return;
    // A group with a correction below 1 is confined to the area marked with its own zoom: at zoom
    // 12 and correction 0.5 it shows only where DrawMasks left 12. Other groups draw regardless of
    // the marks.
    if (group.data.scaleCorrection < 1.0f) {
      state.SetStencil(GL_EQUAL, group.data.zoom);
    } else {
      state.SetStencil(GL_ALWAYS, 0);
    }
  };
  size_t i = 0;
  for (const size_t end : m_frameRunEnds) {
    for (size_t k = i; k < end; k++) {
      setStencil(*m_frameGroups[k]);
      m_frameGroups[k]->DrawFirstPass(state);
    }
    // The second pass waits until the whole run has had its first. With groups A and B the order
    // is A first, B first, A second, B second, so B's border cannot cover A's fill.
    for (size_t k = i; k < end; k++) {
      setStencil(*m_frameGroups[k]);
      m_frameGroups[k]->DrawSecondPass(state);
    }
    i = end;
  }
  // The pass state joins draws that follow on, so it is ended before the stencil test is switched
  // off and other code draws.
  state.End();
  // 7. Labels lie over everything of the map, 3D buildings included, as
  // the software painter composites them over its layers.
  gl.glDisable(GL_STENCIL_TEST);
  DrawLabels(labels);
  if (m_locationIcon) m_locationIcon->Draw();
  // Notices need a loop of their own after the icon: drawn along with the labels, they would end
  // up beneath it.
  for (const CLabelDrawData* data : labels) {
    if (const auto* label = dynamic_cast<const COpenGLESLabelDrawData*>(data)) label->DrawNotices();
  }
}

}  // namespace VeldspireCore
