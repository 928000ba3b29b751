// The OpenGL ES side of a tile's draw data: the draw passes of every kind
// of draw group, the upload of the vertex lists and bitmaps (Init) and the
// release of the GL objects.
#include <QOpenGLFunctions>
#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_opengles_shaders.h"
#include "gpu/veldspire_opengles_textures.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

namespace {

// The tile's eleven buffers, in the order of its vertex lists.
enum TTileBuffer : size_t {
  KPolygonPositions,
  KLinePositions,
  KLineUvCodes,
  KDashedLinePositions,
  KDashedLineDistances,
  KPolyhedronPositions,
  KPolyhedronColors,
  KHachurePositions,
  KTexturePositions,
  KTextureCornerCodes,
  KRepeatingTexturePositions,
};

QOpenGLFunctions& PassGl() { return TheOpenGLFunctions; }

// Binds one of the tile's buffers and describes an attribute in it.
void PassAttribute(const COpenGLESVectorTileDrawData& data, TTileBuffer buffer, int32_t location, GLint components,
                   GLenum type, bool normalised, GLsizei stride) {
  QOpenGLFunctions& gl = PassGl();
  gl.glBindBuffer(GL_ARRAY_BUFFER, data.bufferNames[buffer]);
  gl.glVertexAttribPointer(GLuint(location), components, type, normalised ? GL_TRUE : GL_FALSE, stride, nullptr);
  gl.glEnableVertexAttribArray(GLuint(location));
}

void PassEnd(std::initializer_list<int32_t> locations) {
  QOpenGLFunctions& gl = PassGl();
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  for (int32_t location : locations) gl.glDisableVertexAttribArray(GLuint(location));
}

// Draws a range of vertices; nothing for an empty one or one beyond GL's
// int types.
void PassDraw(size_t first, size_t count) {
  if (count == 0 || first > size_t(INT32_MAX) || count > size_t(INT32_MAX) - first) return;
  PassGl().glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
}

// Polygon groups and repeated symbols: 16-bit positions, one colour.
void PassPolygons(const CDrawGroup& group, CPolygonShader& shader, const TVertexRange& range, Color color) {
  shader.SetTransform(group.data.transform);
  PassAttribute(group.data, KPolygonPositions, shader.vertexPosition, 2, GL_SHORT, false, 4);
  SetAttributeColor(shader.vertexColor, color);
  PassDraw(range.first, range.count);
  PassEnd({shader.vertexPosition});
}

template <class Shader>
void PassLines(const CDrawGroup& group, Shader& shader, const TVertexRange& range, bool border, TTileBuffer positions,
               TTileBuffer companion, GLenum companionType, GLsizei companionStride) {
  const TVectorObjectStyle& style = group.style;
  shader.SetTransform(group.data.transform);
  if (border) {
    shader.SetBorderStyle(style, group.data.scaleCorrection);
  } else {
    shader.SetStyle(style, group.data.scaleCorrection);
  }
  PassAttribute(group.data, positions, shader.vertexPosition, 2, GL_SHORT, false, 4);
  PassAttribute(group.data, companion, shader.uv, 1, companionType, false, companionStride);
  SetAttributeColor(shader.vertexColor, border ? style.borderColor : style.color);
  PassDraw(range.first, range.count);
  PassEnd({shader.vertexPosition, shader.uv});
}

// A plan view's transform (no perspective row) keeps heights in display
// pixels as clip-space depth, which GL clips beyond 1: every building taller
// than a pixel lost its roof, and a higher face lay farther away. There,
// heights up to KPlanViewDepthPixels map into the depth range, higher
// nearer. A perspective camera gives depth of its own.
constexpr double KPlanViewDepthPixels = 1 << 20;

Transform3D PolyhedronDepthTransform(const Transform3D& transform) {
  const double* m = transform.m;
  if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1) return transform;
  Transform3D plan = transform;
  plan.Scale(1, 1, -1 / KPlanViewDepthPixels);
  return plan;
}

// Loads one vertex list into its buffer; false on a GL error.
template <class T>
bool InitLoadList(GLuint buffer, const std::vector<T>& list) {
  QOpenGLFunctions& gl = PassGl();
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  if (!LoadArrayBuffer(list.data(), list.size() * sizeof(T))) return false;
  return gl.glGetError() == GL_NO_ERROR;
}

}  // namespace

void CPolygonDrawGroup::DrawFirstPass() { PassPolygons(*this, *shader, range, style.color); }

void CRepeatedPolygonDrawGroup::DrawFirstPass() {}

void CRepeatedPolygonDrawGroup::DrawSecondPass() { PassPolygons(*this, *shader, range, style.symbolColor); }

void CHachureDrawGroup::DrawFirstPass() {
  shader->SetTransform(data.transform);
  shader->SetStyle(style);
  PassAttribute(data, KHachurePositions, shader->vertexPosition, 2, GL_SHORT, false, 4);
  PassDraw(range.first, range.count);
  PassEnd({shader->vertexPosition});
}

void CRepeatingTextureDrawGroup::DrawFirstPass() {
  if (geometry.textureIndex >= data.textureNames.size()) return;
  QOpenGLFunctions& gl = PassGl();
  shader->SetTransform(data.transform);
  gl.glUniform1i(shader->texture, 0);
  gl.glUniform2f(shader->textureSize, geometry.textureWidth, geometry.textureHeight);
  gl.glUniform2f(shader->patternAnchor, float(std::fmod(shader->patternAnchorX, double(geometry.textureWidth))),
                 float(std::fmod(shader->patternAnchorY, double(geometry.textureHeight))));
  PassAttribute(data, KRepeatingTexturePositions, shader->vertexPosition, 2, GL_SHORT, false, 4);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, data.textureNames[geometry.textureIndex]);
  PassDraw(geometry.range.first, geometry.range.count);
  PassEnd({shader->vertexPosition});
}

void CTextureDrawGroup::DrawFirstPass() {
  CShader* program = alphaShader ? static_cast<CShader*>(alphaShader.get()) : colorShader.get();
  if (!program) return;
  QOpenGLFunctions& gl = PassGl();
  const int32_t position = alphaShader ? alphaShader->vertexPosition : colorShader->vertexPosition;
  const int32_t corner = alphaShader ? alphaShader->textureCoord : colorShader->textureCoord;
  program->SetTransform(data.transform);
  if (alphaShader) alphaShader->SetStyle(style);
  gl.glUniform1i(alphaShader ? alphaShader->texture : colorShader->texture, 0);
  PassAttribute(data, KTexturePositions, position, 2, GL_SHORT, false, 4);
  PassAttribute(data, KTextureCornerCodes, corner, 1, GL_BYTE, false, 1);
  // The group's k-th texture goes on the k-th quad it added.
  for (size_t k = 0; firstTexture + k < endTexture && firstTexture + k < data.textureNames.size(); k++) {
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, data.textureNames[firstTexture + k]);
    PassDraw(6 * (firstQuad + k), 6);
  }
  PassEnd({position, corner});
}

// Lines draw their borders in the first pass and their fills in the
// second, so that every border of a run lies under every fill; the borders
// of areas draw in the first pass, each after its own area's fill, as the
// software painter draws an area's border with its fill.
void CLineDrawGroup::DrawFirstPass() {
  if (geometry.areaBorder) {
    if (style.width != 0.0f) PassLines(*this, *shader, geometry.range, false, KLinePositions, KLineUvCodes, GL_BYTE, 1);
    return;
  }
  if (style.borderWidth == 0.0f) return;
  PassLines(*this, *shader, geometry.range, true, KLinePositions, KLineUvCodes, GL_BYTE, 1);
}

void CLineDrawGroup::DrawSecondPass() {
  if (geometry.areaBorder || style.width == 0.0f) return;
  PassLines(*this, *shader, geometry.range, false, KLinePositions, KLineUvCodes, GL_BYTE, 1);
}

void CDashedLineDrawGroup::DrawFirstPass() {
  if (geometry.areaBorder) {
    if (style.width != 0.0f)
      PassLines(*this, *shader, geometry.range, false, KDashedLinePositions, KDashedLineDistances, GL_FLOAT, 4);
    return;
  }
  if (style.borderWidth == 0.0f) return;
  PassLines(*this, *shader, geometry.range, true, KDashedLinePositions, KDashedLineDistances, GL_FLOAT, 4);
}

void CDashedLineDrawGroup::DrawSecondPass() {
  if (geometry.areaBorder || style.width == 0.0f) return;
  PassLines(*this, *shader, geometry.range, false, KDashedLinePositions, KDashedLineDistances, GL_FLOAT, 4);
}

void CPolyhedronDrawGroup::DrawFirstPass() {
  QOpenGLFunctions& gl = PassGl();
  // 3D buildings are opaque; culling keeps the faces turned to the camera.
  gl.glEnable(GL_DEPTH_TEST);
  gl.glEnable(GL_CULL_FACE);
  gl.glDisable(GL_BLEND);
  shader->SetTransform(PolyhedronDepthTransform(data.transform));
  PassAttribute(data, KPolyhedronPositions, shader->vertexPosition, 3, GL_FLOAT, false, 12);
  PassAttribute(data, KPolyhedronColors, shader->vertexColor, 3, GL_UNSIGNED_BYTE, true, 3);
  PassDraw(range.first, range.count);
  PassEnd({shader->vertexPosition, shader->vertexColor});
  gl.glEnable(GL_BLEND);
  gl.glDisable(GL_CULL_FACE);
  gl.glDisable(GL_DEPTH_TEST);
}

COpenGLESVectorTileDrawData::~COpenGLESVectorTileDrawData() { ReleaseGL(); }

void COpenGLESVectorTileDrawData::ReleaseGL() noexcept {
  // A draw data never uploaded holds no GL object and may die on any
  // thread.
  const bool holdsNames =
      std::any_of(bufferNames.begin(), bufferNames.end(), [](uint32_t n) { return n != 0; }) || !textureNames.empty();
  if (!holdsNames) return;
  QOpenGLFunctions& gl = PassGl();
  gl.glDeleteBuffers(GLsizei(bufferNames.size()), bufferNames.data());
  bufferNames.fill(0);
  if (!textureNames.empty()) gl.glDeleteTextures(GLsizei(textureNames.size()), textureNames.data());
  textureNames.clear();
}

bool COpenGLESVectorTileDrawData::Init() {
  if (!vertexData) return true;
  TempData& v = *vertexData;
  // Nothing to draw: no GL object at all.
  if (v.Empty()) {
    vertexData.reset();
    return true;
  }
  QOpenGLFunctions& gl = PassGl();
  CheckGL();
  gl.glGenBuffers(GLsizei(bufferNames.size()), bufferNames.data());
  // Names made by an upload that fails are deleted at once, and the tile
  // is not tried again until the next style or map-data change.
  const auto fail = [&] {
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    CheckGL();
    ReleaseGL();
    vertexData.reset();
    return false;
  };
  if (!InitLoadList(bufferNames[KPolygonPositions], v.polygonPositions) ||
      !InitLoadList(bufferNames[KLinePositions], v.linePositions) ||
      !InitLoadList(bufferNames[KLineUvCodes], v.lineUvCodes) ||
      !InitLoadList(bufferNames[KDashedLinePositions], v.dashedLinePositions) ||
      !InitLoadList(bufferNames[KDashedLineDistances], v.dashedLineDistances) ||
      !InitLoadList(bufferNames[KPolyhedronPositions], v.polyhedronPositions) ||
      !InitLoadList(bufferNames[KPolyhedronColors], v.polyhedronColors) ||
      !InitLoadList(bufferNames[KHachurePositions], v.hachurePositions)) {
    return fail();
  }
  if (!v.bitmaps.empty()) {
    if (!InitLoadList(bufferNames[KTexturePositions], v.texturePositions) ||
        !InitLoadList(bufferNames[KTextureCornerCodes], v.textureCornerCodes) ||
        !InitLoadList(bufferNames[KRepeatingTexturePositions], v.repeatingTexturePositions)) {
      return fail();
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (v.bitmaps.size() > size_t(INT32_MAX)) return fail();
    textureNames.assign(v.bitmaps.size(), 0);
    gl.glGenTextures(GLsizei(textureNames.size()), textureNames.data());
    for (size_t i = 0; i < v.bitmaps.size(); i++) {
      gl.glBindTexture(GL_TEXTURE_2D, textureNames[i]);
      SetTextureParameters();
      const Bitmap& bitmap = *v.bitmaps[i];
      bool loaded = false;
      if (bitmap.Width() > uint32_t(maxTextureSize) || bitmap.Height() > uint32_t(maxTextureSize)) {
        // A map bitmap larger than any texture is drawn reduced.
        loaded = LoadTexture(ReduceBitmapToFit(bitmap, maxTextureSize), maxTextureSize);
      } else {
        loaded = LoadTexture(bitmap, maxTextureSize);
      }
      if (!loaded || gl.glGetError() != GL_NO_ERROR) return fail();
    }
  } else {
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  leftovers = std::move(vertexData);
  if (!CheckGL()) {
    ReleaseGL();
    return false;
  }
  return true;
}

}  // namespace VeldspireCore
