#include "gpu/veldspire_opengles_label_draw_data.h"

#include <QOpenGLFunctions>
#include <algorithm>
#include <climits>

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_shaders.h"
#include "gpu/veldspire_opengles_textures.h"
#include "gpu/veldspire_texture_atlas.h"
#include "graphics/veldspire_32_bit_color_graphics.h"

namespace VeldspireCore {

namespace {

constexpr uint64_t KVerticesPerQuad = 6;

// Appends a quad's six vertices: corners (x, y), (x, y + h), (x + w,
// y + h), (x, y), (x + w, y + h), (x + w, y), given as the corners c0 =
// (x, y), c1 = (x + w, y + h), c2 = (x + w, y), c3 = (x, y + h).
void LabelAppendQuad(std::vector<float>& out, const PointFP corners[4]) {
  static constexpr int KOrder[6] = {0, 3, 1, 0, 1, 2};
  for (int k : KOrder) {
    out.push_back(float(corners[k].x));
    out.push_back(float(corners[k].y));
  }
}

void LabelAppendTextureQuad(std::vector<float>& out, double u0, double v0, double u1, double v1) {
  const double values[12] = {u0, v0, u0, v1, u1, v1, u0, v0, u1, v1, u1, v0};
  for (double v : values) out.push_back(float(v));
}

}  // namespace

COpenGLESLabelDrawData::COpenGLESLabelDrawData(Framework& framework, const std::vector<CPositionedLabel>& labels,
                                               PositionedBitmap notices, const ViewState& viewState,
                                               std::shared_ptr<CLabelTextureShader> shader, int32_t maxTextureSize)
    : m_temp(std::make_unique<TTempData>()), m_shader(std::move(shader)) {
  fadeX = 1.0f;
  fadeY = 0.0f;
  maxTextureSize = std::max(maxTextureSize, 64);
  // A notice bitmap that no texture can hold is not shown.
  if (notices.bitmap && !notices.bitmap->IsEmpty() && notices.bitmap->Width() <= uint32_t(maxTextureSize) &&
      notices.bitmap->Height() <= uint32_t(maxTextureSize)) {
    m_temp->notices = std::move(notices.bitmap);
    m_temp->noticePosition = notices.position;
  }

  const PointFP centre = framework.ConvertPointInternal(viewState.ViewCenterDegrees, CoordType::Degree, CoordType::Map);
  m_labelTransform.Translate(centre.x, centre.y, 0);

  RectFP view;
  if (framework.GetView(view, CoordType::Display) != KErrorNone) view = RectFP(0, 0, viewState.Width, viewState.Height);
  int32_t width = LabelAtlasSide(view.maxX - view.minX, maxTextureSize);
  int32_t height = LabelAtlasSide(view.maxY - view.minY, maxTextureSize);
  std::unique_ptr<C32BitColorBitmapGraphicsContext> context = framework.CreateGraphicsContext(width, height);
  std::unique_ptr<CTextureAtlas> atlas = std::make_unique<CTextureAtlas>(*context, labels);
  if (!atlas->AllPlaced()) {
    // One enlargement, within the largest texture; what still does not fit
    // is left out.
    const int32_t enlargedWidth = EnlargedLabelAtlasSide(width, maxTextureSize);
    const int32_t enlargedHeight = EnlargedLabelAtlasSide(height, maxTextureSize);
    if (enlargedWidth != width || enlargedHeight != height) {
      width = enlargedWidth;
      height = enlargedHeight;
      atlas.reset();
      context = framework.CreateGraphicsContext(width, height);
      atlas = std::make_unique<CTextureAtlas>(*context, labels);
    }
  }
  m_atlasWidth = width;
  m_atlasHeight = height;

  const std::vector<CTextureAtlas::TPlacement>& placements = atlas->Placements();
  m_labelVertexCount = KVerticesPerQuad * placements.size();
  m_noticeVertexCount = m_temp->notices ? KVerticesPerQuad : 0;
  const size_t values = size_t(m_labelVertexCount + m_noticeVertexCount) * 2;
  m_temp->positions.reserve(values);
  m_temp->textureCoords.reserve(values);
  for (const CTextureAtlas::TPlacement& placement : placements) {
    const Bitmap& bitmap = placement.second->bitmap;
    const double x = placement.second->position.x;
    const double y = placement.second->position.y;
    const double w = bitmap.Width();
    const double h = bitmap.Height();
    PointFP corners[4] = {PointFP(x, y), PointFP(x + w, y + h), PointFP(x + w, y), PointFP(x, y + h)};
    for (PointFP& corner : corners) {
      corner = framework.ConvertPointInternal(corner, CoordType::Display, CoordType::Map);
      corner.x -= centre.x;
      corner.y -= centre.y;
    }
    LabelAppendQuad(m_temp->positions, corners);
    const double u0 = placement.first.x / double(width);
    const double v0 = placement.first.y / double(height);
    LabelAppendTextureQuad(m_temp->textureCoords, u0, v0, (placement.first.x + w) / double(width),
                           (placement.first.y + h) / double(height));
  }
  // The atlas bitmap leaves the context in exchange for a small one.
  m_temp->atlas = context->SwapBitmap(std::make_unique<Bitmap>(BitmapType(BitmapType::KColor32Bit), 1, 1));
  atlas.reset();
  context.reset();

  if (m_temp->notices) {
    const double w = m_temp->notices->Width();
    const double h = m_temp->notices->Height();
    const double nx = m_temp->noticePosition.x;
    const double ny = m_temp->noticePosition.y;
    AffineTransform toClip;
    toClip.Scale(1, -1);
    toClip.Scale(2.0 / std::max(viewState.Width, 1), 2.0 / std::max(viewState.Height, 1));
    toClip.tx += -1;
    toClip.ty += 1;
    PointFP corners[4] = {PointFP(nx, ny), PointFP(nx + w, ny + h), PointFP(nx + w, ny), PointFP(nx, ny + h)};
    for (PointFP& corner : corners) toClip.Transform(corner);
    LabelAppendQuad(m_temp->positions, corners);
    LabelAppendTextureQuad(m_temp->textureCoords, 0, 0, 1, 1);
  }
}

COpenGLESLabelDrawData::~COpenGLESLabelDrawData() {
  if (m_atlasTexture == 0 && m_noticeTexture == 0 && m_positionBuffer == 0 && m_textureCoordBuffer == 0) return;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  const GLuint textures[2] = {m_atlasTexture, m_noticeTexture};
  gl.glDeleteTextures(2, textures);
  const GLuint buffers[2] = {m_positionBuffer, m_textureCoordBuffer};
  gl.glDeleteBuffers(2, buffers);
}

bool COpenGLESLabelDrawData::Init() {
  if (!m_temp) return true;
  // Vertex counts go to GL as its int type.
  if (m_labelVertexCount + m_noticeVertexCount > uint64_t(INT32_MAX)) return false;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  CheckGL();
  GLuint buffers[2] = {0, 0};
  gl.glGenBuffers(2, buffers);
  m_positionBuffer = buffers[0];
  m_textureCoordBuffer = buffers[1];
  bool loaded = true;
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_positionBuffer);
  loaded &= LoadArrayBuffer(m_temp->positions.data(), m_temp->positions.size() * sizeof(float));
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_textureCoordBuffer);
  loaded &= LoadArrayBuffer(m_temp->textureCoords.data(), m_temp->textureCoords.size() * sizeof(float));
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);

  gl.glGenTextures(1, &m_atlasTexture);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, m_atlasTexture);
  SetTextureParameters();
  const int32_t maxSize = std::max(m_atlasWidth, m_atlasHeight);
  loaded &= m_temp->atlas && LoadTexture(*m_temp->atlas, maxSize);
  if (m_temp->notices) {
    gl.glGenTextures(1, &m_noticeTexture);
    gl.glBindTexture(GL_TEXTURE_2D, m_noticeTexture);
    SetTextureParameters();
    loaded &= LoadTexture(*m_temp->notices,
                          std::max<int32_t>(int32_t(m_temp->notices->Width()), int32_t(m_temp->notices->Height())));
  }
  m_temp.reset();
  return CheckGL() && loaded;
}

void COpenGLESLabelDrawData::DrawRange(const Transform3D& transform, uint32_t texture, uint64_t first,
                                       uint64_t count) const {
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  const CLabelTextureShader& shader = *m_shader;
  m_shader->SetTransform(transform);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glUniform1i(shader.texture, 0);
  gl.glUniform2f(shader.fadeParams, fadeX, fadeY);
  const GLuint position = GLuint(shader.vertexPosition);
  const GLuint textureCoord = GLuint(shader.textureCoord);
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_positionBuffer);
  gl.glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  gl.glEnableVertexAttribArray(position);
  gl.glBindBuffer(GL_ARRAY_BUFFER, m_textureCoordBuffer);
  gl.glVertexAttribPointer(textureCoord, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  gl.glEnableVertexAttribArray(textureCoord);
  gl.glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glDisableVertexAttribArray(position);
  gl.glDisableVertexAttribArray(textureCoord);
}

void COpenGLESLabelDrawData::Draw(const Transform3D& frameTransform) const {
  if (m_labelVertexCount == 0 || m_atlasTexture == 0) return;
  Transform3D transform = m_labelTransform;
  transform.Concat(frameTransform);
  DrawRange(transform, m_atlasTexture, 0, m_labelVertexCount);
}

void COpenGLESLabelDrawData::DrawNotices() const {
  if (m_noticeVertexCount == 0 || m_noticeTexture == 0) return;
  DrawRange(Transform3D(), m_noticeTexture, m_labelVertexCount, m_noticeVertexCount);
}

}  // namespace VeldspireCore
