// The OpenGL ES side of a tile's draw data: the draw passes of every kind
// of draw group, the upload of the vertex lists and bitmaps (Init) and the
// release of the GL objects.
#include <QOpenGLFunctions>
#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <type_traits>

#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_opengles_shaders.h"
#include "gpu/veldspire_opengles_textures.h"
#include "graphics/veldspire_bitmap.h"

namespace VeldspireCore {

namespace {

// The tile's eleven vertex lists, in the order they lie in its buffer.
enum TTileBuffer : size_t {
  // The values index bufferOffsets, which Init copies from the packed block. A list added or moved
  // here must therefore move in the packed offsets too, or PassArray points at another list's
  // bytes.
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

// One of the tile's vertex lists as a vertex array.
TPassArray PassArray(const COpenGLESVectorTileDrawData& data, TTileBuffer list, int32_t location, int32_t components,
                     GLenum type, bool normalised, int32_t stride) {
  // The offset counts bytes from the start of the tile's one buffer. Both it and bufferName come
  // from Init, so arrays can be built here after the upload and not before.
  return TPassArray{location, data.bufferName, components, type, normalised, stride, data.bufferOffsets[list]};
}

// One colour for a whole range travels as a constant vertex attribute instead of a list of equal
// values. GL reads the constant while the array at that location is disabled, which SetArrays sees
// to for locations it is not given.
void PassColor(CPassState& state, int32_t location, Color color) {
  float values[4];
  ColorValues(color, values);
  state.SetConstant(location, values);
}

// Polygon groups and repeated symbols: 16-bit positions, one colour.
void PassPolygons(CPassState& state, const CDrawGroup& group, CPolygonShader& shader, const TVertexRange& range,
                  Color color) {
  // All state is set ahead of Draw. A setter that changes something first flushes the triangles
  // waiting under the old state, so a setting made after Draw would not reach this range.
  state.SetSolid(false);
  state.SetTransform(shader, group.data.transform, &group.data);
  state.SetArrays({PassArray(group.data, KPolygonPositions, shader.vertexPosition, 2, GL_SHORT, false, 4)});
  PassColor(state, shader.vertexColor, color);
  state.Draw(range.first, range.count);
}

// Serves plain and dashed lines, which differ in the attribute that accompanies the positions: a
// signed byte per vertex for plain lines, a float for dashed ones. The flag border selects width
// and colour; the triangles are the same for both.
template <class Shader>
void PassLines(CPassState& state, const CDrawGroup& group, Shader& shader, const TVertexRange& range, bool border,
               TTileBuffer positions, TTileBuffer companion, GLenum companionType, GLsizei companionStride) {
  const TVectorObjectStyle& style = group.style;
  state.SetSolid(false);
  // Has to come before the SetUniform calls, which write to the program this call makes current.
  state.SetTransform(shader, group.data.transform, &group.data);
  float width[2];
  LineWidthValues(style.width, border ? style.borderWidth : style.width, group.data.scaleCorrection, width);
  state.SetUniform(shader.lineWidth, CPassState::TUniform::K2f, width, 2);
  if constexpr (std::is_same_v<Shader, CDashedLineShader>) {
    // A border is continuous.
    float dashes[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A border keeps the four ones. They are still handed to SetUniform, because a uniform stays
    // in its program and the dashes of the fill drawn before would otherwise show in the border.
    if (!border) DashValues(style, dashes);
    state.SetUniform(shader.dashArray, CPassState::TUniform::K1fv, dashes, 4);
  }
  state.SetArrays({PassArray(group.data, positions, shader.vertexPosition, 2, GL_SHORT, false, 4),
                   PassArray(group.data, companion, shader.uv, 1, companionType, false, companionStride)});
  PassColor(state, shader.vertexColor, border ? style.borderColor : style.color);
  state.Draw(range.first, range.count);
}

// A plan view's transform (no perspective row) keeps heights in display
// pixels as clip-space depth, which GL clips beyond 1: every building taller
// than a pixel lost its roof, and a higher face lay farther away. There,
// heights up to KPlanViewDepthPixels map into the depth range, higher
// nearer. A perspective camera gives depth of its own.
constexpr double KPlanViewDepthPixels = 1 << 20;

// With the last row exactly 0, 0, 0, 1 the clip w stays 1, so the scaled height is the final
// depth. A height of 1024 pixels gives -1024 / 1048576, about -0.001, which is nearer than the
// ground at 0. Any other last row marks a perspective view, and the transform is returned
// unchanged.
Transform3D PolyhedronDepthTransform(const Transform3D& transform) {
  const double* m = transform.m;
  if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1) return transform;
  Transform3D plan = transform;
  plan.Scale(1, 1, -1 / KPlanViewDepthPixels);
  return plan;
}

}  // namespace

// Forgets what was cached, so that the first setting of program, uniform, stencil or texture is
// sent again. Some GL state is assumed rather than set: blending on, depth test and culling off,
// no vertex array enabled and no array buffer bound. Code that draws between passes has to leave
// GL that way, since SetSolid(false) sends nothing right after this.
void CPassState::Begin() {
  m_programKnown = false;
  m_transforms.clear();
  m_uniforms.clear();
  m_arrays.fill(TPassArray{});
  m_enabled.fill(false);
  m_constantKnown.fill(false);
  m_arrayBuffer = 0;
  m_stencilKnown = false;
  m_solid = false;
  m_textureKnown = false;
  m_pendingCount = 0;
}

// The waiting triangles go first, while their arrays are still enabled. Afterwards arrays, buffer
// binding and blending are back at what Begin assumes; program, texture and stencil function stay
// as the last group left them.
void CPassState::End() {
  Flush();
  QOpenGLFunctions& gl = PassGl();
  for (int32_t location = 0; location < KMaxArrays; location++) {
    if (m_enabled[size_t(location)]) gl.glDisableVertexAttribArray(GLuint(location));
  }
  m_enabled.fill(false);
  if (m_arrayBuffer != 0) gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  m_arrayBuffer = 0;
  SetSolid(false);
}

// Sends the waiting range, if there is one. GL takes first and count as signed 32-bit numbers, so
// a range that ends beyond INT32_MAX is dropped. The limit is tested by subtraction, which cannot
// overflow once first is known to fit.
void CPassState::Flush() {
  const size_t first = m_pendingFirst;
  const size_t count = m_pendingCount;
  m_pendingCount = 0;
  if (count == 0 || first > size_t(INT32_MAX) || count > size_t(INT32_MAX) - first) return;
  PassGl().glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
}

// Collects instead of drawing: a range that starts where the waiting one ends is joined to it.
// Ranges (0, 30) and (30, 12) become one call for 42 vertices. This holds because setters flush
// before a change, so the waiting range belongs to the current state. Counts must be multiples of
// 3, or a joined range would shift the triangles behind it.
void CPassState::Draw(size_t first, size_t count) {
  if (count == 0) return;
  if (m_pendingCount != 0 && m_pendingFirst + m_pendingCount == first) {
    m_pendingCount += count;
    return;
  }
  Flush();
  m_pendingFirst = first;
  m_pendingCount = count;
}

// Makes the program current and loads its matrix. The matrix is recognised by owner and variant,
// not by its values, so a matrix that changes within a pass under the same owner and variant is
// not sent again. A caller that alters the owner's matrix needs a variant of its own, as the
// polyhedra do.
void CPassState::SetTransform(CShader& shader, const Transform3D& transform, const void* owner, int variant) {
  const uint32_t program = shader.Program();
  if (!m_programKnown || m_program != program) {
    Flush();
    PassGl().glUseProgram(program);
    m_program = program;
    m_programKnown = true;
  }
  // Uniforms belong to their program and survive a switch to another one. The last owner is
  // therefore remembered for each program, and returning to a program that still holds this tile's
  // matrix costs no upload.
  auto known = std::find_if(m_transforms.begin(), m_transforms.end(),
                            [program](const TProgramTransform& t) { return t.program == program; });
  if (known != m_transforms.end() && known->owner == owner && known->variant == variant) return;
  Flush();
  float matrix[16];
  TransformToGLMatrix(transform, matrix);
  PassGl().glUniformMatrix4fv(shader.TransformLocation(), 1, GL_FALSE, matrix);
  if (known == m_transforms.end()) known = m_transforms.insert(m_transforms.end(), TProgramTransform{});
  *known = TProgramTransform{program, owner, variant};
}

// Sends up to 16 floats to the current program unless it already holds them. GL reports a uniform
// the program does not use as location -1, which is skipped here. SetTransform must have run since
// Begin, as m_program is meaningless before it.
void CPassState::SetUniform(int32_t location, TUniform kind, const float* values, int32_t count) {
  if (location < 0 || count <= 0 || count > 16) return;
  const uint32_t program = m_program;
  auto known = std::find_if(m_uniforms.begin(), m_uniforms.end(), [program, location](const TUniformValue& u) {
    return u.program == program && u.location == location;
  });
  // Just the first count values are compared, so a location has to be set with the same kind and
  // count each time.
  if (known != m_uniforms.end() && std::equal(values, values + count, known->values.begin())) return;
  Flush();
  QOpenGLFunctions& gl = PassGl();
  switch (kind) {
    case TUniform::K1i:
      // Integers pass through the float cache like the other kinds. Floats hold whole numbers
      // exactly up to 2^24, far beyond a texture unit's number.
      gl.glUniform1i(location, GLint(values[0]));
      break;
    case TUniform::K1f:
      gl.glUniform1f(location, values[0]);
      break;
    case TUniform::K2f:
      gl.glUniform2f(location, values[0], values[1]);
      break;
    case TUniform::K4f:
      gl.glUniform4fv(location, 1, values);
      break;
    case TUniform::K1fv:
      gl.glUniform1fv(location, count, values);
      break;
    case TUniform::KMatrix4:
      gl.glUniformMatrix4fv(location, 1, GL_FALSE, values);
      break;
  }
  if (known == m_uniforms.end()) known = m_uniforms.insert(m_uniforms.end(), TUniformValue{});
  known->program = program;
  known->location = location;
  known->values.fill(0);
  std::copy(values, values + count, known->values.begin());
}

// Constant attribute values belong to the GL context and not to a program, so one remembered value
// per location serves all programs.
void CPassState::SetConstant(int32_t location, const float values[4]) {
  if (location < 0 || location >= KMaxArrays) return;
  std::array<float, 4>& known = m_constants[size_t(location)];
  if (m_constantKnown[size_t(location)] && std::equal(values, values + 4, known.begin())) return;
  Flush();
  PassGl().glVertexAttrib4f(GLuint(location), values[0], values[1], values[2], values[3]);
  std::copy(values, values + 4, known.begin());
  m_constantKnown[size_t(location)] = true;
}

// The list is the complete set of arrays for the next draws: a location missing from it is
// disabled. Left enabled, it would go on reading an earlier group's list instead of the constant,
// as the colour location would after an array of colours.
void CPassState::SetArrays(std::initializer_list<TPassArray> arrays) {
  std::array<bool, KMaxArrays> wanted{};
  for (const TPassArray& array : arrays) {
    if (array.location >= 0 && array.location < KMaxArrays) wanted[size_t(array.location)] = true;
  }
  QOpenGLFunctions& gl = PassGl();
  for (int32_t location = 0; location < KMaxArrays; location++) {
    if (m_enabled[size_t(location)] && !wanted[size_t(location)]) {
      Flush();
      gl.glDisableVertexAttribArray(GLuint(location));
      m_enabled[size_t(location)] = false;
    }
  }
  for (const TPassArray& array : arrays) {
    if (array.location < 0 || array.location >= KMaxArrays) continue;
    const size_t l = size_t(array.location);
    if (m_enabled[l] && m_arrays[l] == array) continue;
    Flush();
    // Disabling an array does not clear its pointer. When the same list comes back to a location,
    // enabling it is enough.
    if (!(m_arrays[l] == array)) {
      // glVertexAttribPointer records the buffer bound at the time of the call, so the binding has
      // to come first. Later binds do not disturb pointers already set.
      if (m_arrayBuffer != array.buffer) {
        gl.glBindBuffer(GL_ARRAY_BUFFER, array.buffer);
        m_arrayBuffer = array.buffer;
      }
      gl.glVertexAttribPointer(GLuint(array.location), array.components, array.type,
                               array.normalised ? GL_TRUE : GL_FALSE, array.stride,
                               reinterpret_cast<const void*>(array.offset));
      m_arrays[l] = array;
    }
    if (!m_enabled[l]) {
      gl.glEnableVertexAttribArray(GLuint(array.location));
      m_enabled[l] = true;
    }
    // A location read from an array has no known constant value after it.
    m_constantKnown[l] = false;
  }
}

// The compare mask is fixed at 0xFF, so function and reference are all that has to be remembered.
// A change flushes, which keeps earlier triangles under their own test.
void CPassState::SetStencil(uint32_t function, int32_t reference) {
  if (m_stencilKnown && m_stencilFunction == function && m_stencilReference == reference) return;
  Flush();
  PassGl().glStencilFunc(function, reference, 0xFF);
  m_stencilKnown = true;
  m_stencilFunction = function;
  m_stencilReference = reference;
}

// Switches between opaque buildings, sorted by depth, and flat groups, which blend over each other
// in drawing order. GL writes no depth while the depth test is off, so flat groups leave the depth
// buffer untouched.
void CPassState::SetSolid(bool solid) {
  if (m_solid == solid) return;
  Flush();
  QOpenGLFunctions& gl = PassGl();
  if (solid) {
    gl.glEnable(GL_DEPTH_TEST);
    gl.glEnable(GL_CULL_FACE);
    gl.glDisable(GL_BLEND);
  } else {
    gl.glEnable(GL_BLEND);
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_DEPTH_TEST);
  }
  m_solid = solid;
}

// Unit 0 is selected once after Begin and serves the whole pass, which matches the 0 the texture
// groups give their sampler uniforms.
void CPassState::BindTexture(uint32_t texture) {
  if (m_textureKnown && m_texture == texture) return;
  Flush();
  QOpenGLFunctions& gl = PassGl();
  if (!m_textureKnown) gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  m_textureKnown = true;
  m_texture = texture;
}

void CPolygonDrawGroup::DrawFirstPass(CPassState& state) { PassPolygons(state, *this, *shader, range, style.color); }

// Nothing to draw yet: the symbols and their borders both belong to the second pass.
void CRepeatedPolygonDrawGroup::DrawFirstPass(CPassState& state) { (void)state; }

void CRepeatedPolygonDrawGroup::DrawSecondPass(CPassState& state) {
  PassPolygons(state, *this, *shader, range, style.symbolColor);
  // The border is a range of its own in the same vertex list. It comes after the symbols and so
  // lies over them.
  if (borderRange.count > 0) PassPolygons(state, *this, *shader, borderRange, BorderColor(style));
}

// The buffer holds plain triangles for this group. Colour, stroke width, interval and angle reach
// the program as uniforms, so they need no vertex data.
void CHachureDrawGroup::DrawFirstPass(CPassState& state) {
  state.SetSolid(false);
  state.SetTransform(*shader, data.transform, &data);
  CHachureShader::TValues values;
  if (CHachureShader::Values(style, values)) {
    state.SetUniform(shader->color, CPassState::TUniform::K4f, values.color, 4);
    state.SetUniform(shader->strokeWidth, CPassState::TUniform::K1f, &values.strokeWidth, 1);
    state.SetUniform(shader->interval, CPassState::TUniform::K1f, &values.interval, 1);
    state.SetUniform(shader->angleTransform, CPassState::TUniform::KMatrix4, values.angleTransform, 16);
  }
  state.SetArrays({PassArray(data, KHachurePositions, shader->vertexPosition, 2, GL_SHORT, false, 4)});
  state.Draw(range.first, range.count);
}

void CRepeatingTextureDrawGroup::DrawFirstPass(CPassState& state) {
  // Also covers a tile whose textures were never made or have been released: the name list is then
  // empty and nothing is drawn.
  if (geometry.textureIndex >= data.textureNames.size()) return;
  state.SetSolid(false);
  state.SetTransform(*shader, data.transform, &data);
  const float unit = 0;
  const float size[2] = {geometry.textureWidth, geometry.textureHeight};
  // The pattern repeats every texture size, so whole repeats can be dropped, and that must happen
  // in double. An anchor of 100000003.25 with a width of 64 leaves 3.25, while as a float, with
  // steps of 8 at that size, it would lose the fraction and more. fmod keeps the sign, so a
  // negative anchor gives a negative rest.
  const float anchor[2] = {float(std::fmod(shader->patternAnchorX, double(geometry.textureWidth))),
                           float(std::fmod(shader->patternAnchorY, double(geometry.textureHeight)))};
  state.SetUniform(shader->texture, CPassState::TUniform::K1i, &unit, 1);
  state.SetUniform(shader->textureSize, CPassState::TUniform::K2f, size, 2);
  state.SetUniform(shader->patternAnchor, CPassState::TUniform::K2f, anchor, 2);
  state.SetArrays({PassArray(data, KRepeatingTexturePositions, shader->vertexPosition, 2, GL_SHORT, false, 4)});
  state.BindTexture(data.textureNames[geometry.textureIndex]);
  state.Draw(geometry.range.first, geometry.range.count);
}

void CTextureDrawGroup::DrawFirstPass(CPassState& state) {
  // The alpha shader wins when it is present and takes its colour from the style; otherwise the
  // colour shader draws the bitmap without one. A group with neither draws nothing.
  CShader* program = alphaShader ? static_cast<CShader*>(alphaShader.get()) : colorShader.get();
  if (!program) return;
  const int32_t position = alphaShader ? alphaShader->vertexPosition : colorShader->vertexPosition;
  const int32_t corner = alphaShader ? alphaShader->textureCoord : colorShader->textureCoord;
  state.SetSolid(false);
  state.SetTransform(*program, data.transform, &data);
  if (alphaShader) {
    float color[4];
    ColorValues(style.color, color);
    state.SetUniform(alphaShader->color, CPassState::TUniform::K4f, color, 4);
  }
  const float unit = 0;
  state.SetUniform(alphaShader ? alphaShader->texture : colorShader->texture, CPassState::TUniform::K1i, &unit, 1);
  state.SetArrays({PassArray(data, KTexturePositions, position, 2, GL_SHORT, false, 4),
                   PassArray(data, KTextureCornerCodes, corner, 1, GL_BYTE, false, 1)});
  // The group's k-th texture goes on the k-th quad it added.
  for (size_t k = 0; firstTexture + k < endTexture && firstTexture + k < data.textureNames.size(); k++) {
    state.BindTexture(data.textureNames[firstTexture + k]);
    // Quads hold six vertices each and are counted over the tile's whole texture list. With
    // firstQuad 2 and k 1 the draw starts at vertex 18. Binding a different texture has already
    // flushed the quad before, so neighbouring quads do not merge across textures.
    state.Draw(6 * (firstQuad + k), 6);
  }
}

// Lines draw their borders in the first pass and their fills in the
// second, so that every border of a run lies under every fill; the borders
// of areas draw in the first pass, each after its own area's fill, as the
// software painter draws an area's border with its fill.
void CLineDrawGroup::DrawFirstPass(CPassState& state) {
  // For an area's border the line itself is the border, so it is drawn with the style's width and
  // colour and not with borderWidth and borderColor.
  if (geometry.areaBorder) {
    if (style.width != 0.0f)
      PassLines(state, *this, *shader, geometry.range, false, KLinePositions, KLineUvCodes, GL_BYTE, 1);
    return;
  }
  if (style.borderWidth == 0.0f) return;
  PassLines(state, *this, *shader, geometry.range, true, KLinePositions, KLineUvCodes, GL_BYTE, 1);
}

void CLineDrawGroup::DrawSecondPass(CPassState& state) {
  // Area borders were drawn in the first pass; without this test they would be drawn twice and,
  // where translucent, come out darker or denser.
  if (geometry.areaBorder || style.width == 0.0f) return;
  PassLines(state, *this, *shader, geometry.range, false, KLinePositions, KLineUvCodes, GL_BYTE, 1);
}

// Follows the same two-pass order as the plain lines, with the dashed lists and a 4-byte float
// distance per vertex in place of the 1-byte code.
void CDashedLineDrawGroup::DrawFirstPass(CPassState& state) {
  if (geometry.areaBorder) {
    if (style.width != 0.0f)
      PassLines(state, *this, *shader, geometry.range, false, KDashedLinePositions, KDashedLineDistances, GL_FLOAT, 4);
    return;
  }
  if (style.borderWidth == 0.0f) return;
  PassLines(state, *this, *shader, geometry.range, true, KDashedLinePositions, KDashedLineDistances, GL_FLOAT, 4);
}

void CDashedLineDrawGroup::DrawSecondPass(CPassState& state) {
  if (geometry.areaBorder || style.width == 0.0f) return;
  PassLines(state, *this, *shader, geometry.range, false, KDashedLinePositions, KDashedLineDistances, GL_FLOAT, 4);
}

void CPolyhedronDrawGroup::DrawFirstPass(CPassState& state) {
  // 3D buildings are opaque; culling keeps the faces turned to the camera.
  state.SetSolid(true);
  // Variant 1 marks a matrix that may differ from the tile's own, although the owner is the same.
  state.SetTransform(*shader, PolyhedronDepthTransform(data.transform), &data, 1);
  // Positions are three floats, 12 bytes a vertex. Colours are three bytes, normalised so that 255
  // arrives in the shader as 1.0.
  state.SetArrays({PassArray(data, KPolyhedronPositions, shader->vertexPosition, 3, GL_FLOAT, false, 12),
                   PassArray(data, KPolyhedronColors, shader->vertexColor, 3, GL_UNSIGNED_BYTE, true, 3)});
  state.Draw(range.first, range.count);
}

// Once uploaded, the draw data has to be destroyed with the GL context current, because its names
// are deleted here.
COpenGLESVectorTileDrawData::~COpenGLESVectorTileDrawData() { ReleaseGL(); }

void COpenGLESVectorTileDrawData::ReleaseGL() noexcept {
  // A draw data never uploaded holds no GL object and may die on any
  // thread.
  if (bufferName == 0 && textureNames.empty()) return;
  QOpenGLFunctions& gl = PassGl();
  if (bufferName != 0) gl.glDeleteBuffers(1, &bufferName);
  bufferName = 0;
  if (!textureNames.empty()) gl.glDeleteTextures(GLsizei(textureNames.size()), textureNames.data());
  textureNames.clear();
}

// Success moves the vertex lists to leftovers, so a second call finds none and returns at once.
// The GL context must be current unless there is nothing to upload.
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
  gl.glGenBuffers(1, &bufferName);
  // Names made by an upload that fails are deleted at once, and the tile
  // is not tried again until the next style or map-data change.
  const auto fail = [&] {
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    CheckGL();
    ReleaseGL();
    vertexData.reset();
    return false;
  };
  // One buffer for all lists, loaded in one call from the block the tile
  // thread packed.
  gl.glBindBuffer(GL_ARRAY_BUFFER, bufferName);
  // Running out of memory in GL shows up as an error code and not as a return value, so glGetError
  // is asked as well.
  if (!LoadArrayBuffer(v.packed.data(), v.packed.size()) || gl.glGetError() != GL_NO_ERROR) return fail();
  // Copied because the packed block leaves this object at the end, while PassArray needs the
  // offsets at every draw.
  bufferOffsets = v.offsets;
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (!v.bitmaps.empty()) {
    if (v.bitmaps.size() > size_t(INT32_MAX)) return fail();
    // Filled with zeros first, so that a failure leaves no undefined name for ReleaseGL to delete;
    // GL ignores zeros there. Texture i belongs to bitmap i, the numbering that the groups'
    // textureIndex and firstTexture rely on.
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
  }
  // The vertex memory is handed on rather than freed here, and the empty vertexData marks the
  // upload as done.
  leftovers = std::move(vertexData);
  if (!CheckGL()) {
    ReleaseGL();
    return false;
  }
  return true;
}

}  // namespace VeldspireCore
