/*
 * Puts labels and an optional notice bitmap on the screen as textured quads. The constructor makes
 * no GL call itself: it packs the label bitmaps into one atlas and computes the vertices of both
 * kinds of quad into a temporary block. InitStep then carries that block to GL, sending the atlas
 * in bands within a byte budget until it reports completion, and Init does the same in one call.
 * After that, Draw moves the labels with the map while DrawNotices keeps the notices fixed to the
 * screen. A small pool passes atlas textures from one draw data to a later one of equal size.
 */
#include "gpu/veldspire_opengles_label_draw_data.h"

#include <QOpenGLFunctions>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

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
  // Indices into corners that give the triangles (c0, c3, c1) and (c0, c1, c2), which share the
  // diagonal from c0 to c1.
  static constexpr int KOrder[6] = {0, 3, 1, 0, 1, 2};
  for (int k : KOrder) {
    out.push_back(float(corners[k].x));
    out.push_back(float(corners[k].y));
  }
}

// Follows the vertex order of LabelAppendQuad. GL pairs the two lists by vertex number, so a
// change of order in one has to be made in the other.
void LabelAppendTextureQuad(std::vector<float>& out, double u0, double v0, double u1, double v1) {
  const double values[12] = {u0, v0, u0, v1, u1, v1, u0, v0, u1, v1, u1, v0};
  for (double v : values) out.push_back(float(v));
}

}  // namespace

COpenGLESLabelDrawData::COpenGLESLabelDrawData(Framework& framework, const std::vector<CPositionedLabel>& labels,
                                               PositionedBitmap notices, const ViewState& viewState,
                                               std::shared_ptr<CLabelTextureShader> shader, int32_t maxTextureSize,
                                               std::shared_ptr<CLabelTexturePool> texturePool)
    : m_temp(std::make_unique<TTempData>()), m_shader(std::move(shader)), m_texturePool(std::move(texturePool)) {
  fadeX = 1.0f;
  fadeY = 0.0f;
  // Keeps the limit positive for the casts to unsigned and the atlas sizes that follow.
  maxTextureSize = std::max(maxTextureSize, 64);
  // A notice bitmap that no texture can hold is not shown.
  if (notices.bitmap && !notices.bitmap->IsEmpty() && notices.bitmap->Width() <= uint32_t(maxTextureSize) &&
      notices.bitmap->Height() <= uint32_t(maxTextureSize)) {
    m_temp->notices = std::move(notices.bitmap);
    m_temp->noticePosition = notices.position;
  }

  // Vertices are stored relative to the view's centre, and this transform adds the centre back.
  // The subtraction happens in double: a map coordinate of 16777217 has no float of its own, but
  // less a centre of 16777216 it is exactly 1.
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
    // If both sides are already at their limit, a second attempt would give the same result and is
    // skipped.
    if (enlargedWidth != width || enlargedHeight != height) {
      width = enlargedWidth;
      height = enlargedHeight;
      // The old atlas works on the old context, so it has to go before that context is replaced.
      atlas.reset();
      context = framework.CreateGraphicsContext(width, height);
      atlas = std::make_unique<CTextureAtlas>(*context, labels);
    }
  }
  m_atlasWidth = width;
  m_atlasHeight = height;

  const std::vector<CTextureAtlas::TPlacement>& placements = atlas->Placements();
  // Three placed labels and a notice give 24 vertices, which are 48 floats in each of the two
  // lists.
  m_labelVertexCount = KVerticesPerQuad * placements.size();
  m_noticeVertexCount = m_temp->notices ? KVerticesPerQuad : 0;
  const size_t values = size_t(m_labelVertexCount + m_noticeVertexCount) * 2;
  m_temp->positions.reserve(values);
  m_temp->textureCoords.reserve(values);
  int32_t bottom = 0;
  for (const CTextureAtlas::TPlacement& placement : placements) {
    const Bitmap& bitmap = placement.second->bitmap;
    bottom = std::max<int32_t>(bottom, placement.first.y + int32_t(bitmap.Height()));
    const double x = placement.second->position.x;
    const double y = placement.second->position.y;
    const double w = bitmap.Width();
    const double h = bitmap.Height();
    PointFP corners[4] = {PointFP(x, y), PointFP(x + w, y + h), PointFP(x + w, y), PointFP(x, y + h)};
    // Corners are converted one by one, because a rectangle on the display need not be parallel to
    // the map's axes when the view is turned.
    for (PointFP& corner : corners) {
      corner = framework.ConvertPointInternal(corner, CoordType::Display, CoordType::Map);
      corner.x -= centre.x;
      corner.y -= centre.y;
    }
    LabelAppendQuad(m_temp->positions, corners);
    // Texture coordinates are fractions of the full atlas size, not of the rows kept below. A
    // label 64 wide at x 128 in an atlas 512 wide runs from 0.25 to 0.375.
    const double u0 = placement.first.x / double(width);
    const double v0 = placement.first.y / double(height);
    LabelAppendTextureQuad(m_temp->textureCoords, u0, v0, (placement.first.x + w) / double(width),
                           (placement.first.y + h) / double(height));
  }
  // The atlas bitmap leaves the context in exchange for a small one.
  m_temp->atlas = context->SwapBitmap(std::make_unique<Bitmap>(BitmapType(BitmapType::KColor32Bit), 1, 1));
  atlas.reset();
  context.reset();
  // Only the rows down to the lowest label, and the empty row under it,
  // are kept (the large empty rest is freed here, not on the GUI thread).
  m_atlasUsedRows = std::min(bottom + 1, height);
  const Bitmap& full = *m_temp->atlas;
  // With the lowest label ending above row 100 of 512, 101 rows are copied. The texture keeps its
  // full height, and one from the pool may still hold older pixels further down, from which the
  // empty row separates the labels.
  if (m_atlasUsedRows < int32_t(full.Height()) && full.Data()) {
    auto used = std::make_unique<Bitmap>(full.Type(), int(full.Width()), m_atlasUsedRows);
    // The two bitmaps may pad their rows differently, so the smaller row size bounds the copy.
    const size_t rowBytes = size_t(std::min(full.RowBytes(), used->RowBytes()));
    for (int32_t y = 0; y < m_atlasUsedRows; y++) std::memcpy(used->Row(uint32_t(y)), full.Row(uint32_t(y)), rowBytes);
    m_temp->atlas = std::move(used);
  }

  if (m_temp->notices) {
    const double w = m_temp->notices->Width();
    const double h = m_temp->notices->Height();
    const double nx = m_temp->noticePosition.x;
    const double ny = m_temp->noticePosition.y;
    AffineTransform toClip;
    // Turns display pixels with y downwards into clip coordinates with y upwards. The offsets are
    // added after the scaling and so count in clip units: in a view of 800 by 600 the point (200,
    // 150) becomes (-0.5, 0.5).
    toClip.Scale(1, -1);
    toClip.Scale(2.0 / std::max(viewState.Width, 1), 2.0 / std::max(viewState.Height, 1));
    toClip.tx += -1;
    toClip.ty += 1;
    PointFP corners[4] = {PointFP(nx, ny), PointFP(nx + w, ny + h), PointFP(nx + w, ny), PointFP(nx, ny + h)};
    for (PointFP& corner : corners) toClip.Transform(corner);
    // Appended after all labels, because DrawNotices starts reading at m_labelVertexCount.
    LabelAppendQuad(m_temp->positions, corners);
    LabelAppendTextureQuad(m_temp->textureCoords, 0, 0, 1, 1);
  }
}

CLabelTexturePool::~CLabelTexturePool() {
  for (const TEntry& entry : m_textures) TheOpenGLFunctions.glDeleteTextures(1, &entry.texture);
}

// Hands the texture over to the caller, or returns 0 when none has exactly this size. Its old
// pixels are still in it.
uint32_t CLabelTexturePool::Take(int32_t width, int32_t height) {
  for (auto it = m_textures.begin(); it != m_textures.end(); ++it) {
    if (it->width != width || it->height != height) continue;
    const uint32_t texture = it->texture;
    m_textures.erase(it);
    return texture;
  }
  return 0;
}

// Takes ownership of the texture. Two at most are kept; new ones join at the end, so the front is
// the oldest. The GL context must be current, since making room deletes a texture.
void CLabelTexturePool::Give(uint32_t texture, int32_t width, int32_t height) {
  if (texture == 0) return;
  constexpr size_t KKept = 2;
  if (m_textures.size() >= KKept) {
    // The oldest goes.
    TheOpenGLFunctions.glDeleteTextures(1, &m_textures.front().texture);
    m_textures.erase(m_textures.begin());
  }
  m_textures.push_back(TEntry{texture, width, height});
}

COpenGLESLabelDrawData::~COpenGLESLabelDrawData() {
  // Without GL objects no GL call is made, so a draw data that was never uploaded needs no context
  // to be destroyed.
  if (m_atlasTexture == 0 && m_noticeTexture == 0 && m_positionBuffer == 0 && m_textureCoordBuffer == 0) return;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  // A complete atlas goes back to the pool; one that failed or was cut
  // short is deleted.
  if (m_texturePool && m_atlasTexture != 0 && !m_temp && !m_uploadFailed) {
    m_texturePool->Give(m_atlasTexture, m_atlasWidth, m_atlasHeight);
    m_atlasTexture = 0;
  }
  // A name given to the pool is 0 by now, and GL ignores zeros when deleting.
  const GLuint textures[2] = {m_atlasTexture, m_noticeTexture};
  gl.glDeleteTextures(2, textures);
  const GLuint buffers[2] = {m_positionBuffer, m_textureCoordBuffer};
  gl.glDeleteBuffers(2, buffers);
}

bool COpenGLESLabelDrawData::Init() {
  // With this budget the first band covers all rows, so a single step either finishes or fails.
  size_t unlimited = SIZE_MAX;
  return InitStep(unlimited) == TUploadStep::KDone;
}

// Call again while it returns KMore, with the GL context current. The budget in bytes is reduced
// by the atlas rows sent; the vertex lists and the notice bitmap are not counted. Draw tests for a
// texture and not for completion, so the caller must wait for KDone before drawing.
TUploadStep COpenGLESLabelDrawData::InitStep(size_t& bytes) {
  if (m_uploadFailed) return TUploadStep::KFailed;
  if (!m_temp) return TUploadStep::KDone;
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  const auto fail = [&] {
    // The GL names stay in place; the destructor deletes them and, because of the flag, keeps the
    // atlas out of the pool.
    m_temp.reset();
    m_uploadFailed = true;
    CheckGL();
    return TUploadStep::KFailed;
  };
  const Bitmap* atlas = m_temp->atlas.get();
  // A negative row count means the set-up is still to be done. It becomes 0 once buffers and
  // textures exist, so later steps go straight to the rows.
  if (m_rowsUploaded < 0) {
    // Vertex counts go to GL as its int type.
    if (m_labelVertexCount + m_noticeVertexCount > uint64_t(INT32_MAX)) return fail();
    // Checked before any GL object is made: the upload reads 4 bytes for each of m_atlasWidth
    // pixels in a row, and a smaller or different bitmap would be read past its end.
    if (!atlas || !atlas->Data() || atlas->Type().BitsPerPixel() != 32 || int64_t(atlas->Width()) != m_atlasWidth ||
        int64_t(atlas->Height()) > m_atlasHeight || atlas->RowBytes() < int32_t(atlas->Width()) * 4 ||
        m_atlasHeight < 1) {
      return fail();
    }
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

    // The atlas's storage at its full size (a kept texture of that size
    // when there is one), its rows to follow.
    m_atlasTexture = m_texturePool ? m_texturePool->Take(m_atlasWidth, m_atlasHeight) : 0;
    gl.glActiveTexture(GL_TEXTURE0);
    // A texture from the pool needs neither storage nor parameters, as both belong to the texture
    // object and are kept with it.
    if (m_atlasTexture == 0) {
      gl.glGenTextures(1, &m_atlasTexture);
      gl.glBindTexture(GL_TEXTURE_2D, m_atlasTexture);
      SetTextureParameters();
      gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_atlasWidth, m_atlasHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    if (m_temp->notices) {
      gl.glGenTextures(1, &m_noticeTexture);
      gl.glBindTexture(GL_TEXTURE_2D, m_noticeTexture);
      SetTextureParameters();
      // The bitmap's own longer side serves as the limit, since the constructor has already
      // dropped notices larger than a texture may be.
      loaded &= LoadTexture(*m_temp->notices,
                            std::max<int32_t>(int32_t(m_temp->notices->Width()), int32_t(m_temp->notices->Height())));
    }
    if (!loaded || !CheckGL()) return fail();
    m_rowsUploaded = 0;
  }
  const int32_t rows = int32_t(atlas->Height());
  const size_t rowBytes = size_t(atlas->RowBytes());
  if (m_rowsUploaded < rows) {
    const size_t fit = rowBytes ? bytes / rowBytes : size_t(rows);
    // Sends as many whole rows as fit the budget, but at least one, so that a small budget still
    // makes progress. With rows of 4096 bytes and a budget of 10000, two rows go and 1808 bytes
    // remain.
    const int32_t band = int32_t(std::clamp<size_t>(fit, 1, size_t(rows - m_rowsUploaded)));
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, m_atlasTexture);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // OpenGL ES 2.0 has no setting for a source row longer than the image, so rows go up in one
    // call when they have no padding.
    if (rowBytes == size_t(m_atlasWidth) * 4) {
      gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, m_rowsUploaded, m_atlasWidth, band, GL_RGBA, GL_UNSIGNED_BYTE,
                         atlas->Row(uint32_t(m_rowsUploaded)));
    } else {
      // Padded rows one at a time.
      for (int32_t y = m_rowsUploaded; y < m_rowsUploaded + band; y++) {
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, m_atlasWidth, 1, GL_RGBA, GL_UNSIGNED_BYTE, atlas->Row(uint32_t(y)));
      }
    }
    m_rowsUploaded += band;
    const size_t used = size_t(band) * rowBytes;
    bytes = bytes > used ? bytes - used : 0;
    if (m_rowsUploaded < rows) return CheckGL() ? TUploadStep::KMore : fail();
  }
  // Emptying m_temp marks the upload as complete, both for the next InitStep and for the
  // destructor.
  leftovers = std::move(m_temp);
  return CheckGL() ? TUploadStep::KDone : fail();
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
  // The narrowing casts lose nothing, because InitStep refuses more than INT32_MAX vertices in
  // total.
  gl.glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
  // Leaves no buffer bound and no array enabled, the state that CPassState::Begin takes for
  // granted.
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glDisableVertexAttribArray(position);
  gl.glDisableVertexAttribArray(textureCoord);
}

void COpenGLESLabelDrawData::Draw(const Transform3D& frameTransform) const {
  if (m_labelVertexCount == 0 || m_atlasTexture == 0) return;
  Transform3D transform = m_labelTransform;
  // The labels' offset applies first and the frame's transform after it, so uploaded labels follow
  // a moving map without being built again.
  transform.Concat(frameTransform);
  DrawRange(transform, m_atlasTexture, 0, m_labelVertexCount);
}

void COpenGLESLabelDrawData::DrawNotices() const {
  if (m_noticeVertexCount == 0 || m_noticeTexture == 0) return;
  // The identity transform suffices, as the constructor stored the notice's corners in clip
  // coordinates.
  DrawRange(Transform3D(), m_noticeTexture, m_labelVertexCount, m_noticeVertexCount);
}

}  // namespace VeldspireCore
