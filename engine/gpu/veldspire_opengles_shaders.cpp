/*
 * Builds the GLSL programs of the GPU back end and turns a group's style and transform into the
 * uniforms they read. A shader's constructor hands two source strings to Construct, which compiles
 * and links them through CompileProgram, and then looks up its locations by name. At draw time
 * SetTransform must come first: it makes the program current, and the style setters write to
 * whichever program is current. The arithmetic sits in functions that only fill arrays, so a
 * caller can keep the values instead of uploading them. Failed builds release their GL objects
 * before the exception leaves.
 */
#include "gpu/veldspire_opengles_shaders.h"

#include <QOpenGLFunctions>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "geometry/veldspire_pen.h"
#include "geometry/veldspire_transform.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_vector_tile_map_store.h"
#include "graphics/veldspire_hachure.h"
#include "graphics/veldspire_paint.h"

namespace VeldspireCore {

namespace {

QOpenGLFunctions& Gl() { return TheOpenGLFunctions; }

// Enough for every code a context can hold at once; a context that keeps
// reporting one is not waited on for ever.
constexpr int KMaxPendingErrors = 64;

// Passes no varyings on: the fragment sources paired with it use a uniform colour or work from
// gl_FragCoord.
const char* const KPlainVertexSource = R"(
uniform mat4 u_vertex_transform;
attribute vec4 a_vertex_position;
void main() {
  gl_Position = u_vertex_transform * a_vertex_position;
}
)";

const char* const KColoredVertexSource = R"(
uniform mat4 u_vertex_transform;
attribute vec4 a_vertex_position;
attribute vec4 a_color;
varying vec4 v_color;
void main() {
  gl_Position = u_vertex_transform * a_vertex_position;
  v_color = a_color;
}
)";

// One float carries both line coordinates, as (x + 2) + 16 * (y + 2), with x from -2 to below 14.
// For example 36 unpacks to x = mod(36, 16) - 2 = 2 and y = floor(36 / 16) - 2 = 0. The code that
// writes a_uv must use the same packing.
const char* const KLineVertexSource = R"(
uniform mat4 u_vertex_transform;
attribute vec4 a_vertex_position;
attribute vec4 a_color;
varying vec4 v_color;
attribute float a_uv;
varying vec2 v_uv;
void main() {
  gl_Position = u_vertex_transform * a_vertex_position;
  v_color = a_color;
  v_uv.x = mod(a_uv, 16.0) - 2.0;
  v_uv.y = floor(a_uv / 16.0) - 2.0;
}
)";

// The sign of a_uv picks the side of the line and its magnitude is the distance along it: -5
// becomes (-2, 5) and 5 becomes (2, 5). Zero, negative zero included, counts as the positive side,
// so a vertex on the other side needs a value strictly below 0.
const char* const KDashedLineVertexSource = R"(
uniform mat4 u_vertex_transform;
attribute vec4 a_vertex_position;
attribute vec4 a_color;
varying vec4 v_color;
attribute float a_uv;
varying vec2 v_uv;
void main() {
  gl_Position = u_vertex_transform * a_vertex_position;
  v_color = a_color;
  if (a_uv < 0.0)
    v_uv.x = -2.0;
  else
    v_uv.x = 2.0;
  v_uv.y = abs(a_uv);
}
)";

// Labels are not perspective-corrected: the position is divided here, so
// that the texture coordinate is interpolated linearly on the screen.
const char* const KLabelTextureVertexSource = R"(
uniform mat4 u_vertex_transform;
attribute vec4 a_vertex_position;
attribute vec2 a_texture_coord;
varying vec2 v_texture_coord;
void main() {
  gl_Position = u_vertex_transform * a_vertex_position;
  if (gl_Position.w > 0.0)
    gl_Position = vec4(gl_Position.xyz / gl_Position.w, 1.0);
  v_texture_coord = a_texture_coord;
}
)";

// Corner code 0 is (0, 0), 1 is (1, 0), 2 is (0, 1), 3 is (1, 1).
const char* const KCornerCodedTextureVertexSource = R"(
uniform mat4 u_vertex_transform;
attribute vec4 a_vertex_position;
attribute float a_texture_coord;
varying vec2 v_texture_coord;
void main() {
  gl_Position = u_vertex_transform * a_vertex_position;
  v_texture_coord.x = mod(a_texture_coord, 2.0);
  v_texture_coord.y = floor(a_texture_coord / 2.0);
}
)";

const char* const KColoredFragmentSource = R"(
varying mediump vec4 v_color;
void main() {
  gl_FragColor = v_color;
}
)";

const char* const KUniformColorFragmentSource = R"(
uniform mediump vec4 u_color;
void main() {
  gl_FragColor = u_color;
}
)";

// Every u_interval pixels across the rotated axis a stroke of the width,
// with a one-pixel ramp at each edge; fixed to the window.
const char* const KHachureFragmentSource = R"(
uniform mediump vec4 u_color;
uniform highp float u_stroke_width;
uniform highp float u_interval;
uniform highp mat4 u_angle_transform;
void main() {
  highp vec4 p = u_angle_transform * gl_FragCoord;
  gl_FragColor = u_color;
  highp float x = mod(p.x, u_interval);
  if (x > u_stroke_width) {
    gl_FragColor = vec4(0.0);
  } else {
    if (x < 1.0)
      gl_FragColor *= x;
    x = u_stroke_width - x;
    if (x < 1.0)
      gl_FragColor *= x;
  }
}
)";

// Coverage falls to 0 over a band of u_line_width.y ending at distance
// u_line_width.x from the centre line.
const char* const KLineFragmentSource = R"(
uniform highp vec2 u_line_width;
varying highp vec2 v_uv;
varying mediump vec4 v_color;
void main() {
  gl_FragColor = v_color;
  highp float dist = u_line_width.x - length(v_uv);
  if (dist < u_line_width.y) {
    if (dist < 0.0)
      gl_FragColor = vec4(0.0);
    else
      gl_FragColor *= dist / u_line_width.y;
  }
}
)";

// The dash values are the cumulative ends of dash, gap, dash and gap in
// line widths; the last is the period. Dash ends are square.
const char* const KDashedLineFragmentSource = R"(
uniform highp vec2 u_line_width;
uniform highp float u_dash_array[4];
varying highp vec2 v_uv;
varying mediump vec4 v_color;
void main() {
  gl_FragColor = v_color;
  highp float phase = mod(v_uv.y, u_dash_array[3]);
  bool draw;
  if (phase < u_dash_array[0])
    draw = true;
  else if (phase < u_dash_array[1])
    draw = false;
  else if (phase < u_dash_array[2])
    draw = true;
  else
    draw = false;
  if (draw) {
    highp float dist = u_line_width.x - abs(v_uv.x);
    if (dist < u_line_width.y) {
      if (dist < 0.0)
        gl_FragColor = vec4(0.0);
      else
        gl_FragColor *= dist / u_line_width.y;
    }
  } else {
    gl_FragColor = vec4(0.0);
  }
}
)";

// Label bitmaps hold alpha, blue, green, red in memory and are uploaded as
// they are: reversed here. Fade (t, 0) scales every texel by t; (1 - t, t)
// keeps opaque texels while partly transparent ones fade.
const char* const KLabelTextureFragmentSource = R"(
uniform sampler2D s_texture;
uniform mediump vec2 u_fade_params;
varying mediump vec2 v_texture_coord;
void main() {
  mediump vec4 color = texture2D(s_texture, v_texture_coord).abgr;
  mediump float denom = max(0.001, 1.0 - color.a * u_fade_params.y);
  gl_FragColor = color * (u_fade_params.x / denom);
}
)";

// u_color arrives premultiplied, so scaling all four channels by the mask's alpha keeps the result
// premultiplied.
const char* const KAlphaTextureFragmentSource = R"(
uniform mediump vec4 u_color;
uniform sampler2D s_texture;
varying mediump vec2 v_texture_coord;
void main() {
  gl_FragColor = u_color * texture2D(s_texture, v_texture_coord).a;
}
)";

// Texels go out as stored, with neither tint nor channel reordering, so the texture must already
// be in red, green, blue, alpha order.
const char* const KColorTextureFragmentSource = R"(
uniform sampler2D s_texture;
varying mediump vec2 v_texture_coord;
void main() {
  gl_FragColor = texture2D(s_texture, v_texture_coord);
}
)";

// One texel per window pixel, the pattern's first row at the top, shifted
// by the anchor.
const char* const KRepeatingTextureFragmentSource = R"(
uniform sampler2D s_texture;
uniform mediump vec2 u_texture_size;
uniform mediump vec2 u_pattern_anchor;
void main() {
  highp vec2 texture_coord;
  texture_coord.x = mod(gl_FragCoord.x + u_pattern_anchor.x, u_texture_size.x) / u_texture_size.x;
  texture_coord.y = 1.0 - mod(gl_FragCoord.y + u_pattern_anchor.y, u_texture_size.y) / u_texture_size.y;
  gl_FragColor = texture2D(s_texture, texture_coord);
}
)";

// The info log of a shader or a program.
template <class LengthGetter, class LogGetter>
std::string InfoLog(uint32_t name, LengthGetter length, LogGetter log) {
  // Stays 0 if the query fails, which then yields an empty string.
  GLint size = 0;
  length(name, GL_INFO_LOG_LENGTH, &size);
  if (size <= 0) return std::string();
  // One byte more than GL reports and filled with zeros, so the text is terminated whatever the
  // driver writes.
  std::vector<char> text(size_t(size) + 1, '\0');
  GLsizei written = 0;
  log(name, size, &written, text.data());
  // The driver's count is clamped to the buffer, so a wrong one cannot make the string read past
  // its end.
  return std::string(text.data(), size_t(std::clamp<GLsizei>(written, 0, size)));
}

// Writes to the current program, so glUseProgram must have run before. The array is already
// column-major, and OpenGL ES 2 accepts only GL_FALSE for the transpose argument.
void UploadMatrix(int32_t location, const Transform3D& transform) {
  float matrix[16];
  TransformToGLMatrix(transform, matrix);
  Gl().glUniformMatrix4fv(location, 1, GL_FALSE, matrix);
}

void UploadLineWidth(int32_t location, float width, float drawnWidth, float scale) {
  float values[2];
  LineWidthValues(width, drawnWidth, scale, values);
  Gl().glUniform2f(location, values[0], values[1]);
}

}  // namespace

namespace KShaderSource {
const char* const KPlainVertex = KPlainVertexSource;
const char* const KUniformColorFragment = KUniformColorFragmentSource;
}  // namespace KShaderSource

// glGetError hands back one recorded code per call and clears it, hence the loop. Codes left by
// earlier, unrelated calls are taken too, so a caller that wants to judge its own calls has to
// empty the queue first.
bool CheckGL() {
  bool clean = true;
  for (int i = 0; i < KMaxPendingErrors; i++) {
    if (Gl().glGetError() == GL_NO_ERROR) break;
    clean = false;
  }
  return clean;
}

uint32_t CompileShader(uint32_t type, const std::string& source) {
  const GLuint shader = Gl().glCreateShader(type);
  if (shader == 0) return 0;
  // The version directive has to precede everything but blanks and comments, so it goes in as a
  // string of its own ahead of the source. GL joins the two, and the null length array tells it
  // that both are zero-terminated.
  const char* sources[2] = {"#version 100\n", source.c_str()};
  Gl().glShaderSource(shader, 2, sources, nullptr);
  Gl().glCompileShader(shader);
  GLint status = 0;
  Gl().glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != 0) return shader;
  const std::string log = InfoLog(
      shader, [](GLuint n, GLenum p, GLint* v) { Gl().glGetShaderiv(n, p, v); },
      [](GLuint n, GLsizei s, GLsizei* w, char* t) { Gl().glGetShaderInfoLog(n, s, w, t); });
  // The failed shader object would otherwise outlive the exception.
  Gl().glDeleteShader(shader);
  throw std::runtime_error("shader compilation failed: " + log);
}

// Takes over the program on failure: it is deleted whether the function throws or returns 0, so
// the caller must not delete it again.
uint32_t CheckLinkStatusAndReturnProgram(uint32_t program, bool throwOnFailure) {
  GLint status = 0;
  Gl().glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != 0) return program;
  if (!throwOnFailure) {
    Gl().glDeleteProgram(program);
    return 0;
  }
  // The log has to be read before the program is deleted, since the name is invalid afterwards.
  const std::string log = InfoLog(
      program, [](GLuint n, GLenum p, GLint* v) { Gl().glGetProgramiv(n, p, v); },
      [](GLuint n, GLsizei s, GLsizei* w, char* t) { Gl().glGetProgramInfoLog(n, s, w, t); });
  Gl().glDeleteProgram(program);
  throw std::runtime_error("shader program link failed: " + log);
}

uint32_t CompileProgram(const std::string& vertexSource, const std::string& fragmentSource) {
  const GLuint program = Gl().glCreateProgram();
  // Both start at 0 so that the handler below can delete whatever exists. If the fragment source
  // fails, only the vertex shader is left to delete, as CompileShader has already removed the
  // failed one.
  GLuint vertexShader = 0;
  GLuint fragmentShader = 0;
  try {
    vertexShader = CompileShader(GL_VERTEX_SHADER, vertexSource);
    fragmentShader = CompileShader(GL_FRAGMENT_SHADER, fragmentSource);
  } catch (...) {
    // Names of a failed build die at once (0 is ignored by GL).
    Gl().glDeleteShader(vertexShader);
    Gl().glDeleteProgram(program);
    throw;
  }
  // Creation can fail without an exception, and any of the three may then be 0. The others are
  // released here, so a return of 0 leaves nothing behind.
  if (program == 0 || vertexShader == 0 || fragmentShader == 0) {
    Gl().glDeleteShader(fragmentShader);
    Gl().glDeleteShader(vertexShader);
    Gl().glDeleteProgram(program);
    return 0;
  }
  // A binding takes effect only at the next link, so this has to stay ahead of glLinkProgram. The
  // other attributes get their locations from the linker and must be looked up.
  Gl().glBindAttribLocation(program, 0, "a_vertex_position");
  Gl().glAttachShader(program, vertexShader);
  Gl().glAttachShader(program, fragmentShader);
  Gl().glLinkProgram(program);
  // Attached shaders live on until the program goes.
  Gl().glDeleteShader(vertexShader);
  Gl().glDeleteShader(fragmentShader);
  // The shaders are only marked for deletion at this point, so if the link failed, deleting the
  // program frees them as well.
  return CheckLinkStatusAndReturnProgram(program, true);
}

// The colour is a copy, so premultiplying leaves the caller's one alone. The lowest byte of the
// packed value becomes values[0] and the highest values[3]; a byte of 51 gives 51 / 255 = 0.2.
void ColorValues(Color color, float values[4]) {
  color.PremultiplyAlpha();
  const uint32_t v = uint32_t(color);
  for (int i = 0; i < 4; i++) values[i] = float((v >> (8 * i)) & 0xFF) / 255.0f;
}

// (l, h) with h = 2 / (w / s) and l = (b / 2 + 1 / 2) h, b being the
// width (fill) or the border width (border).
void LineWidthValues(float width, float drawnWidth, float scale, float values[2]) {
  // The shader measures distance in units where half of `width` is 1, so h is one pixel in those
  // units. With width 4, scale 1 and drawnWidth 4, q = 4, h = 0.5 and l = 2.5 * 0.5 = 1.25:
  // coverage is full up to 0.75, half at the true edge of 1 and 0 at 1.25. Both width and scale
  // must be positive.
  const float q = width / scale;
  const double h = 2.0 / double(q);
  const double l = (double(drawnWidth) * 0.5 + 0.5) * h;
  values[0] = float(l);
  values[1] = float(h);
}

// Turns up to four dash lengths into running sums in line widths; entries beyond the fourth are
// ignored. Lengths 6 and 3 at width 3 give 2, 3, 3, 3: drawn below 2, a gap up to 3, then
// repeated. Without a dash array the result is 0, 0, 0, 1, for which the dashed shader draws
// nothing.
void DashValues(const TVectorObjectStyle& style, float values[4]) {
  const size_t n = style.dashArray ? std::min<size_t>(style.dashArray->Size(), 4) : 0;
  float sum = 0;
  for (size_t i = 0; i < n; i++) {
    sum += float((*style.dashArray)[i] / double(style.width));
    values[i] = sum;
  }
  // Repeating the last sum gives the unused dashes and gaps no length and leaves the period in
  // values[3], where the shader looks for it.
  for (size_t i = n; i < 4; i++) values[i] = sum;
  // A period that is not positive would make mod() meaningless.
  if (!(values[3] > 0)) values[3] = 1.0f;
}

// Applies to the current program; GL silently ignores a location of -1.
void SetUniformColor(int32_t location, Color color) {
  float values[4];
  ColorValues(color, values);
  Gl().glUniform4fv(location, 1, values);
}

// Sets the value that vertices get while no array is enabled at this location. It is context state
// rather than program state, so it stays in force when the program changes. Unlike a uniform, the
// location must be a valid one, because -1 turns into a huge index.
void SetAttributeColor(int32_t location, Color color) {
  float values[4];
  ColorValues(color, values);
  Gl().glVertexAttrib4f(GLuint(location), values[0], values[1], values[2], values[3]);
}

// The source is indexed row by row and GL expects columns, so this transposes: m[3], the x
// translation, lands in matrix[12].
void TransformToGLMatrix(const Transform3D& transform, float matrix[16]) {
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) matrix[c * 4 + r] = float(transform.m[r * 4 + c]);
  }
}

// When Construct throws, m_program is still 0 and this makes no GL call.
CShader::~CShader() {
  if (m_program) Gl().glDeleteProgram(m_program);
}

void CShader::SetView(double width, double height) {
  (void)width;
  (void)height;
}

void CShader::SetTransform(const Transform3D& transform) {
  Gl().glUseProgram(m_program);
  UploadMatrix(m_transformLocation, transform);
}

// Both kinds of failure, an exception or a 0 from CompileProgram, reach the caller as
// std::runtime_error, so a constructed shader has a linked program.
void CShader::Construct(const std::string& vertexSource, const std::string& fragmentSource) {
  m_program = CompileProgram(vertexSource, fragmentSource);
  if (m_program == 0) throw std::runtime_error("couldn't create shader program");
  m_transformLocation = Gl().glGetUniformLocation(m_program, "u_vertex_transform");
}

// Gives -1 for a name that the linked program does not use, which includes declared variables the
// GLSL compiler dropped.
int32_t CShader::Attribute(const char* name) const { return Gl().glGetAttribLocation(m_program, name); }
int32_t CShader::Uniform(const char* name) const { return Gl().glGetUniformLocation(m_program, name); }

CHachureShader::CHachureShader() {
  Construct(KPlainVertexSource, KHachureFragmentSource);
  vertexPosition = Attribute("a_vertex_position");
  color = Uniform("u_color");
  strokeWidth = Uniform("u_stroke_width");
  interval = Uniform("u_interval");
  angleTransform = Uniform("u_angle_transform");
}

// Leaves `values` untouched when it returns false, so the result has to be checked before they are
// read.
bool CHachureShader::Values(const TVectorObjectStyle& style, TValues& values) {
  const THachureParam* param = style.paintServer ? style.paintServer->HachureParam() : nullptr;
  if (!param) return false;
  ColorValues(param->color, values.color);
  // The extra pixel makes up for the one-pixel ramps at both edges. A width of 2 becomes 3: half
  // coverage on average over the first and last pixel and full coverage over the middle one, 2
  // pixels in total.
  values.strokeWidth = float(param->width) + 1.0f;
  values.interval = float(param->interval);
  Transform3D angle;
  angle.RotateZ(param->angle);
  TransformToGLMatrix(angle, values.angleTransform);
  return true;
}

void CHachureShader::SetStyle(const TVectorObjectStyle& style) {
  TValues values;
  // Without hatching the program keeps the uniforms of the last style set.
  if (!Values(style, values)) return;
  Gl().glUniform4fv(color, 1, values.color);
  Gl().glUniform1f(strokeWidth, values.strokeWidth);
  Gl().glUniform1f(interval, values.interval);
  Gl().glUniformMatrix4fv(angleTransform, 1, GL_FALSE, values.angleTransform);
}

CPolygonShader::CPolygonShader() {
  Construct(KColoredVertexSource, KColoredFragmentSource);
  vertexPosition = Attribute("a_vertex_position");
  vertexColor = Attribute("a_color");
}

CSingleColorPolygonShader::CSingleColorPolygonShader() {
  Construct(KPlainVertexSource, KUniformColorFragmentSource);
  vertexPosition = Attribute("a_vertex_position");
  color = Uniform("u_color");
}

void CSingleColorPolygonShader::SetStyle(Color c) { SetUniformColor(color, c); }

CLineShader::CLineShader() {
  Construct(KLineVertexSource, KLineFragmentSource);
  vertexPosition = Attribute("a_vertex_position");
  uv = Attribute("a_uv");
  vertexColor = Attribute("a_color");
  lineWidth = Uniform("u_line_width");
}

void CLineShader::SetStyle(const TVectorObjectStyle& style, float scale) {
  UploadLineWidth(lineWidth, style.width, style.width, scale);
}

// The border is wider or narrower only through the second argument; the unit stays tied to
// style.width, which the line coordinates are based on. Width 4 with border width 6 at scale 1
// gives 3.5 * 0.5 = 1.75, and so a true edge at 1.5, which is 6 / 4.
void CLineShader::SetBorderStyle(const TVectorObjectStyle& style, float scale) {
  UploadLineWidth(lineWidth, style.width, style.borderWidth, scale);
}

CDashedLineShader::CDashedLineShader() {
  Construct(KDashedLineVertexSource, KDashedLineFragmentSource);
  vertexPosition = Attribute("a_vertex_position");
  uv = Attribute("a_uv");
  vertexColor = Attribute("a_color");
  lineWidth = Uniform("u_line_width");
  dashArray = Uniform("u_dash_array");
}

// Both uniforms have to be set for each style, since SetBorderStyle overwrites the dash array of
// the same program.
void CDashedLineShader::SetStyle(const TVectorObjectStyle& style, float scale) {
  UploadLineWidth(lineWidth, style.width, style.width, scale);
  float values[4];
  DashValues(style, values);
  Gl().glUniform1fv(dashArray, 4, values);
}

void CDashedLineShader::SetBorderStyle(const TVectorObjectStyle& style, float scale) {
  UploadLineWidth(lineWidth, style.width, style.borderWidth, scale);
  // With all ends at 1 the period is 1 and the phase stays below the first end, so the border is
  // drawn unbroken even where the line itself has gaps.
  const float continuous[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Gl().glUniform1fv(dashArray, 4, continuous);
}

// Only looks up locations. The fade parameters start at 0 after linking, which makes every texel
// transparent, so the drawing code has to upload them.
CLabelTextureShader::CLabelTextureShader() {
  Construct(KLabelTextureVertexSource, KLabelTextureFragmentSource);
  texture = Uniform("s_texture");
  fadeParams = Uniform("u_fade_params");
  vertexPosition = Attribute("a_vertex_position");
  textureCoord = Attribute("a_texture_coord");
}

CAlphaTextureShader::CAlphaTextureShader() {
  Construct(KCornerCodedTextureVertexSource, KAlphaTextureFragmentSource);
  texture = Uniform("s_texture");
  vertexPosition = Attribute("a_vertex_position");
  textureCoord = Attribute("a_texture_coord");
  color = Uniform("u_color");
}

void CAlphaTextureShader::SetStyle(const TVectorObjectStyle& style) { SetUniformColor(color, style.color); }

CColorTextureShader::CColorTextureShader() {
  Construct(KCornerCodedTextureVertexSource, KColorTextureFragmentSource);
  texture = Uniform("s_texture");
  vertexPosition = Attribute("a_vertex_position");
  textureCoord = Attribute("a_texture_coord");
}

// The class has no setter for its own uniforms: the drawing code must upload the texture size and
// the anchor through these locations. The size must not be 0, as the fragment source divides by
// it.
CRepeatingTextureShader::CRepeatingTextureShader() {
  Construct(KPlainVertexSource, KRepeatingTextureFragmentSource);
  texture = Uniform("s_texture");
  vertexPosition = Attribute("a_vertex_position");
  textureSize = Uniform("u_texture_size");
  patternAnchor = Uniform("u_pattern_anchor");
}

}  // namespace VeldspireCore
