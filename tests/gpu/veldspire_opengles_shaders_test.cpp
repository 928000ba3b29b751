// The nine shader programs: compilation, failures, the uniforms their
// setters upload (read back from GL) and what some of them draw.
#include "gpu/veldspire_opengles_shaders.h"

#include <QOpenGLFunctions>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_transform.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "graphics/veldspire_hachure.h"
#include "veldspire_gl_test_context.h"

using namespace VeldspireCore;

namespace {

// Reads a uniform back from the linked program. The vector starts at -999, so a query that GL
// refuses, such as one for location -1, leaves a value no test here expects instead of a plausible
// 0. GL writes as many floats as the uniform has components, so count must not be smaller than
// that.
std::vector<float> ShaderTestUniform(const CShader& shader, int32_t location, int count) {
  std::vector<float> values(size_t(count), -999.0f);
  TheOpenGLFunctions.glGetUniformfv(shader.Program(), location, values.data());
  return values;
}

// Array elements have locations of their own.
std::vector<float> ShaderTestArray(const CShader& shader, const char* name, int count) {
  std::vector<float> values;
  for (int i = 0; i < count; i++) {
    // GL looks up one element by its full name, such as "u_dash_array[2]"; a name the program
    // lacks gives location -1 and leaves value at -999.
    const std::string element = std::string(name) + "[" + std::to_string(i) + "]";
    const GLint location = TheOpenGLFunctions.glGetUniformLocation(shader.Program(), element.c_str());
    float value = -999.0f;
    TheOpenGLFunctions.glGetUniformfv(shader.Program(), location, &value);
    values.push_back(value);
  }
  return values;
}

// Draws two triangles covering the viewport from a client-side buffer of
// (x, y) clip positions and a companion attribute of `companionSize`.
void ShaderTestDrawQuad(int32_t position, int32_t companion, int companionSize,
                        const std::vector<float>& companionData) {
  // The triangles share the diagonal from (1, -1) to (-1, 1). The companion data has to give its
  // six values in this same vertex order.
  static const float positions[] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  GLuint buffers[2] = {0, 0};
  gl.glGenBuffers(2, buffers);
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof(positions), positions, GL_STATIC_DRAW);
  // The attribute keeps the buffer that is bound at this call, so binding buffers[1] below does
  // not redirect the positions. The stride of 8 bytes is two floats, and nullptr means offset 0 in
  // that buffer.
  gl.glVertexAttribPointer(GLuint(position), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  gl.glEnableVertexAttribArray(GLuint(position));
  // A location of -1 stands for a program without a companion attribute; cast to GLuint it would
  // be an invalid index.
  if (companion >= 0) {
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(companionData.size() * sizeof(float)), companionData.data(),
                    GL_STATIC_DRAW);
    gl.glVertexAttribPointer(GLuint(companion), companionSize, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl.glEnableVertexAttribArray(GLuint(companion));
  }
  gl.glDrawArrays(GL_TRIANGLES, 0, 6);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The enabled state outlives the draw: an array left on would still refer to a deleted buffer
  // when the next program draws.
  gl.glDisableVertexAttribArray(GLuint(position));
  if (companion >= 0) gl.glDisableVertexAttribArray(GLuint(companion));
  gl.glDeleteBuffers(2, buffers);
}

// A texture of RGBA texels, nearest sampling.
GLuint ShaderTestTexture(int w, int h, const std::vector<uint8_t>& texels) {
  QOpenGLFunctions& gl = TheOpenGLFunctions;
  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  // Unit 0 is the one the tests set their sampler uniforms to. The texture stays bound there on
  // return, and the caller deletes it.
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  // The default minifying filter reads mipmaps, and only level 0 is uploaded, so without this the
  // texture would be incomplete.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  return texture;
}

}  // namespace

TEST_F(GLTest, AllNineProgramsCompileLinkAndFindTheirLocations) {
  // GL reports -1 for a name that is not active in the linked program, so a location of at least 0
  // shows that the name exists and was not optimised away. Uniforms and attributes share one list
  // because both follow that rule.
  const auto expectLocations = [](const CShader& shader, std::vector<int32_t> locations, const char* name) {
    EXPECT_NE(shader.Program(), 0u) << name;
    EXPECT_GE(shader.TransformLocation(), 0) << name;
    for (size_t i = 0; i < locations.size(); i++) EXPECT_GE(locations[i], 0) << name << " location " << i;
  };
  CHachureShader hachure;
  expectLocations(hachure, {hachure.color, hachure.strokeWidth, hachure.interval, hachure.angleTransform}, "hachure");
  EXPECT_EQ(hachure.vertexPosition, 0) << "the position is attribute 0 in every program";
  CPolygonShader polygon;
  expectLocations(polygon, {polygon.vertexPosition, polygon.vertexColor}, "polygon");
  EXPECT_EQ(uint32_t(polygon.BuildingColor()), 0xFF000000u);
  CSingleColorPolygonShader single;
  expectLocations(single, {single.vertexPosition, single.color}, "single colour");
  CLineShader line;
  expectLocations(line, {line.vertexPosition, line.uv, line.vertexColor, line.lineWidth}, "line");
  CDashedLineShader dashed;
  expectLocations(dashed, {dashed.vertexPosition, dashed.uv, dashed.vertexColor, dashed.lineWidth, dashed.dashArray},
                  "dashed line");
  CLabelTextureShader label;
  expectLocations(label, {label.texture, label.fadeParams, label.vertexPosition, label.textureCoord}, "label");
  CAlphaTextureShader alpha;
  expectLocations(alpha, {alpha.texture, alpha.vertexPosition, alpha.textureCoord, alpha.color}, "alpha texture");
  CColorTextureShader colorTexture;
  expectLocations(colorTexture, {colorTexture.texture, colorTexture.vertexPosition, colorTexture.textureCoord},
                  "colour texture");
  CRepeatingTextureShader repeating;
  expectLocations(repeating,
                  {repeating.texture, repeating.vertexPosition, repeating.textureSize, repeating.patternAnchor},
                  "repeating texture");
  EXPECT_EQ(repeating.patternAnchorX, 0.0);
  for (const CShader* shader : std::initializer_list<const CShader*>{&hachure, &polygon, &single, &line, &dashed,
                                                                     &label, &alpha, &colorTexture, &repeating}) {
    EXPECT_EQ(TheOpenGLFunctions.glGetAttribLocation(shader->Program(), "a_vertex_position"), 0);
  }
}

TEST_F(GLTest, BrokenSourcesThrowWithTheDriversLog) {
  const struct {
    const char* vertex;
    const char* fragment;
    const char* prefix;
  } cases[] = {
      {KShaderSource::KPlainVertex, "void main() { gl_FragColor = undeclared; }", "shader compilation failed: "},
      {"void main( {", KShaderSource::KUniformColorFragment, "shader compilation failed: "},
      // Compiles, but the fragment reads a varying that no vertex source
      // writes with that type.
      {"uniform mat4 u_vertex_transform; attribute vec4 a_vertex_position; varying vec4 v_x;\n"
       "void main() { gl_Position = a_vertex_position; v_x = vec4(1.0); }",
       "varying mediump vec2 v_x; void main() { gl_FragColor = vec4(v_x, 0.0, 1.0); }", "shader program link failed: "},
  };
  for (const auto& c : cases) {
    try {
      CompileProgram(c.vertex, c.fragment);
      ADD_FAILURE() << c.vertex << " / " << c.fragment << " did not throw";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      // A search from position 0 backwards can only match at the start, so 0 means that the text
      // begins with the prefix. This is what tells a compile failure from a link failure.
      EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
      EXPECT_GT(text.size(), std::string(c.prefix).size()) << "the driver's log follows: " << text;
    }
  }
  EXPECT_TRUE(CheckGL()) << "a failed build leaves no GL error";
}

TEST_F(GLTest, SetTransformMakesTheProgramCurrentAndUploadsTheMatrix) {
  CLineShader line;
  CPolygonShader polygon;
  Transform3D transform;
  // Sixteen different values make a transposed upload visible: m[1] = 2 is row 0, column 1 and has
  // to arrive at matrix[4]. An identity matrix would look the same either way.
  for (int i = 0; i < 16; i++) transform.m[i] = i + 1;
  line.SetTransform(transform);
  GLint current = 0;
  TheOpenGLFunctions.glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(GLuint(current), line.Program());
  float matrix[16];
  TheOpenGLFunctions.glGetUniformfv(line.Program(), line.TransformLocation(), matrix);
  // GL matrices are column-major: element (row r, column c) at c * 4 + r.
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) EXPECT_EQ(matrix[c * 4 + r], float(transform.m[r * 4 + c])) << r << "," << c;
  }
  polygon.SetTransform(Transform3D());
  TheOpenGLFunctions.glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(GLuint(current), polygon.Program());
}

TEST_F(GLTest, LineSettersUploadWidthsAndDashes) {
  CLineShader line;
  CDashedLineShader dashed;
  TVectorObjectStyle style;
  style.width = 4;
  style.borderWidth = 6;
  line.SetTransform(Transform3D());
  line.SetStyle(style, 1.0f);
  std::vector<float> width = ShaderTestUniform(line, line.lineWidth, 2);
  // Half the width is 2, so h = 1 / 2 = 0.5 and width[0] = (4 / 2 + 1 / 2) * 0.5 = 1.25.
  EXPECT_FLOAT_EQ(width[1], 0.5f);
  EXPECT_FLOAT_EQ(width[0], 1.25f);
  line.SetBorderStyle(style, 2.0f);
  width = ShaderTestUniform(line, line.lineWidth, 2);
  // The divisor is still half the line's width, 2, and not half the border's, 3; only width[0]
  // takes the border width of 6.
  EXPECT_FLOAT_EQ(width[1], 1.0f) << "h = 2 / (4 / 2)";
  EXPECT_FLOAT_EQ(width[0], 3.5f) << "(6 / 2 + 1 / 2) h";

  // The expected elements are running sums of the dashes divided by the width of 4: {8, 4} gives 8
  // / 4 = 2 and 12 / 4 = 3, and the total fills the elements left over. Entries beyond the fourth
  // are ignored, so the two of 100 change nothing. A total that is not positive leaves 1 in the
  // last element, as {-4, -4} does with -1, -2, -2, 1.
  const struct {
    std::vector<double> dashes;
    std::vector<float> expected;
  } cases[] = {
      {{}, {0, 0, 0, 1}},     {{8, 4}, {2, 3, 3, 3}},      {{8, 4, 2, 2, 100, 100}, {2, 3, 3.5f, 4}},
      {{0, 0}, {0, 0, 0, 1}}, {{-4, -4}, {-1, -2, -2, 1}},
  };
  dashed.SetTransform(Transform3D());
  for (const auto& c : cases) {
    DashArray array(c.dashes);
    style.dashArray = &array;
    dashed.SetStyle(style, 1.0f);
    EXPECT_EQ(ShaderTestArray(dashed, "u_dash_array", 4), c.expected) << c.dashes.size() << " entries";
    const std::vector<float> dashedWidth = ShaderTestUniform(dashed, dashed.lineWidth, 2);
    EXPECT_FLOAT_EQ(dashedWidth[0], 1.25f);
    // SetStyle has just uploaded the dashes, so four ones show that the border call replaces them
    // instead of leaving the earlier array in force.
    dashed.SetBorderStyle(style, 1.0f);
    EXPECT_EQ(ShaderTestArray(dashed, "u_dash_array", 4), (std::vector<float>{1, 1, 1, 1})) << "continuous border";
  }
  // The last DashArray died with the loop body, so the pointer has to be dropped before the style
  // is used again.
  style.dashArray = nullptr;
  dashed.SetStyle(style, 1.0f);
  EXPECT_EQ(ShaderTestArray(dashed, "u_dash_array", 4), (std::vector<float>{0, 0, 0, 1})) << "no dash array";
}

TEST_F(GLTest, ColourSettersUploadPremultipliedColours) {
  // Alpha 0x80, blue 0x40, green 0x20, red 0xFF.
  const Color color(0x804020FFu);
  const float a = 128.0f / 255.0f;
  CSingleColorPolygonShader single;
  single.SetTransform(Transform3D());
  single.SetStyle(color);
  std::vector<float> values = ShaderTestUniform(single, single.color, 4);
  // Red is 0xFF, so premultiplied it equals alpha. Green is 32 * 128 / 255 = 16.06 and blue 64 *
  // 128 / 255 = 32.13, which is why those two are allowed a step of 1 / 255 for rounding.
  EXPECT_NEAR(values[0], a, 1e-6);
  EXPECT_NEAR(values[1], 16.0f / 255.0f, 1.0 / 255);
  EXPECT_NEAR(values[2], 32.0f / 255.0f, 1.0 / 255);
  EXPECT_NEAR(values[3], a, 1e-6);

  CAlphaTextureShader alpha;
  alpha.SetTransform(Transform3D());
  TVectorObjectStyle style;
  // An opaque colour is unchanged by premultiplying, so the result can be compared exactly.
  style.color = Color(0xFF0000FFu);
  alpha.SetStyle(style);
  values = ShaderTestUniform(alpha, alpha.color, 4);
  EXPECT_EQ(values, (std::vector<float>{1, 0, 0, 1}));

  CHachureShader hachure;
  hachure.SetTransform(Transform3D());
  const CHachure paint(Color(0xFF00FF00u), 2, 6, std::acos(-1.0) / 2);
  // The style's own colour is still the red set above, so the green read back shows that the paint
  // server supplies the colour. The style only points at paint, which has to outlive the SetStyle
  // call.
  style.paintServer = &paint;
  hachure.SetStyle(style);
  EXPECT_EQ(ShaderTestUniform(hachure, hachure.color, 4), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(ShaderTestUniform(hachure, hachure.strokeWidth, 1)[0], 3.0f) << "width + 1";
  EXPECT_EQ(ShaderTestUniform(hachure, hachure.interval, 1)[0], 6.0f);
  float matrix[16];
  TheOpenGLFunctions.glGetUniformfv(hachure.Program(), hachure.angleTransform, matrix);
  Transform3D rotation;
  rotation.RotateZ(std::acos(-1.0) / 2);
  float expected[16];
  TransformToGLMatrix(rotation, expected);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(matrix[i], expected[i]) << i;
}

TEST_F(GLTest, LabelFadeAndCornerCodesDraw) {
  QOpenGLFunctions& g = TheOpenGLFunctions;
  g.glViewport(0, 0, width, height);
  // With blending on, the old framebuffer content would mix in; without it the pixels read back
  // are the shader's own output, alpha included.
  g.glDisable(GL_BLEND);
  // Texels as label bitmaps hold them: alpha, blue, green, red. The left
  // one opaque, the right one of alpha 0.5 (premultiplied).
  const GLuint texture = ShaderTestTexture(2, 1, {255, 40, 80, 200, 128, 20, 40, 100});
  CLabelTextureShader label;
  // The expected values, in the order red, green, blue, alpha, follow texel * x / (1 - y * alpha).
  // For fade (0.5, 0.5) the opaque texel is scaled by 0.5 / 0.5 = 1 and keeps its red of 200,
  // while the half transparent one is scaled by 0.5 / 0.75 = 2 / 3, so its red of 100 becomes 67.
  const struct {
    float x;
    float y;
    std::array<int, 4> left;
    std::array<int, 4> right;
  } cases[] = {
      {0.5f, 0.0f, {100, 40, 20, 128}, {50, 20, 10, 64}},
      {0.5f, 0.5f, {200, 80, 40, 255}, {67, 27, 13, 85}},
      {1.0f, 0.0f, {200, 80, 40, 255}, {100, 40, 20, 128}},
  };
  for (const auto& c : cases) {
    label.SetTransform(Transform3D());
    // glUniform calls act on the current program, so SetTransform has to come first.
    g.glUniform1i(label.texture, 0);
    g.glUniform2f(label.fadeParams, c.x, c.y);
    ShaderTestDrawQuad(label.vertexPosition, label.textureCoord, 2, {0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1});
    const VeldspireTest::TGLPixels pixels = gl->ReadBack();
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(pixels.At(10, 32)[i], c.left[i], 1) << "fade " << c.x << "," << c.y << " left " << i;
      EXPECT_NEAR(pixels.At(50, 32)[i], c.right[i], 1) << "fade " << c.x << "," << c.y << " right " << i;
    }
  }
  g.glDeleteTextures(1, &texture);

  // Corner codes: a quad whose every vertex has code 3 samples (1, 1), the
  // top right texel of a 2 x 2 texture.
  const GLuint corners = ShaderTestTexture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 99, 199, 255});
  CColorTextureShader colorTexture;
  colorTexture.SetTransform(Transform3D());
  g.glUniform1i(colorTexture.texture, 0);
  // A code selects its corner as s = code % 2 and t = code / 2 rounded down: code 2 is (0, 1), the
  // third texel in upload order. Unlike the label shader, this one returns the bytes in their
  // stored order.
  for (const auto& [code, expected] : {std::pair{0.0f, std::array<int, 4>{255, 0, 0, 255}},
                                       {1.0f, {0, 255, 0, 255}},
                                       {2.0f, {0, 0, 255, 255}},
                                       {3.0f, {9, 99, 199, 255}}}) {
    ShaderTestDrawQuad(colorTexture.vertexPosition, colorTexture.textureCoord, 1, std::vector<float>(6, code));
    EXPECT_EQ(gl->ReadBack().At(32, 32), expected) << "corner code " << code;
  }
  g.glDeleteTextures(1, &corners);
}

TEST_F(GLTest, CheckGLTakesEveryPendingError) {
  expectGLErrors = true;
  // Nothing may be pending at the start, or an older error could account for the false result
  // below.
  EXPECT_TRUE(CheckGL());
  TheOpenGLFunctions.glEnable(0x1234);
  TheOpenGLFunctions.glBindBuffer(0x5678, 0);
  EXPECT_FALSE(CheckGL());
  EXPECT_TRUE(CheckGL()) << "the codes were taken";
  gl->TakeErrors();
}
