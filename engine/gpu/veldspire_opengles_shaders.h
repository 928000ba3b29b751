// The nine OpenGL ES 2 shader programs (GLSL ES 1.00) of the GPU back end,
// each wrapped in a class derived from CShader that compiles and links it
// and looks up its locations, with the setters that turn a group's style
// into uniforms; and the GL helpers of the whole back end. Everything here
// needs the GL context current on the calling thread, and every GL call
// goes through TheOpenGLFunctions. GL names and locations are held as
// uint32_t and int32_t (GLuint and GLint), so this header needs no GL one.
#pragma once

#include <cstdint>
#include <string>

#include "gpu/veldspire_opengles_draw_data.h"
#include "graphics/veldspire_color.h"

namespace VeldspireCore {

class Transform3D;
struct TVectorObjectStyle;

// Takes the pending GL error codes; true when there was none. Stops after
// a bounded number of codes, so that a context that keeps reporting one
// (a lost context) cannot hold the caller for ever.
bool CheckGL();
// A compiled shader of the type (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER)
// from the source, given after "#version 100\n"; 0 when no shader object
// could be made. A source that does not compile throws std::runtime_error
// "shader compilation failed: " followed by the driver's log.
uint32_t CompileShader(uint32_t type, const std::string& source);
// The program when it is linked; otherwise, with `throwOnFailure`, throws
// std::runtime_error "shader program link failed: " followed by the log,
// and without it deletes the program and returns 0.
uint32_t CheckLinkStatusAndReturnProgram(uint32_t program, bool throwOnFailure);
// A linked program with the position at attribute 0, or 0 when a shader
// object could not be made.
uint32_t CompileProgram(const std::string& vertexSource, const std::string& fragmentSource);
// Uploads a colour, premultiplied, as four floats of 0 to 1 (red, green,
// blue, alpha) to a uniform or, with `attribute`, as a constant attribute.
void SetUniformColor(int32_t location, Color color);
void SetAttributeColor(int32_t location, Color color);
// The transform as a column-major float matrix for glUniformMatrix4fv.
void TransformToGLMatrix(const Transform3D& transform, float matrix[16]);
// The values that the setters below upload, for callers that keep them:
// a colour premultiplied as four floats of 0 to 1; u_line_width of a line
// of `width` drawn `drawnWidth` wide (the width itself, or the border
// width) at the scale correction; u_dash_array of a style's dashes.
void ColorValues(Color color, float values[4]);
void LineWidthValues(float width, float drawnWidth, float scale, float values[2]);
void DashValues(const TVectorObjectStyle& style, float values[4]);

class CShader {
 public:
  CShader() = default;
  virtual ~CShader();
  CShader(const CShader&) = delete;
  CShader& operator=(const CShader&) = delete;
  // Called with the viewport size at the start of every frame.
  virtual void SetView(double width, double height);

  // Makes the program current and uploads the vertex transform.
  void SetTransform(const Transform3D& transform);
  uint32_t Program() const noexcept { return m_program; }
  int32_t TransformLocation() const noexcept { return m_transformLocation; }

 protected:
  // Compiles and links; throws std::runtime_error on failure.
  void Construct(const std::string& vertexSource, const std::string& fragmentSource);
  int32_t Attribute(const char* name) const;
  int32_t Uniform(const char* name) const;

  uint32_t m_program = 0;
  int32_t m_transformLocation = -1;
};

// Hatched areas: strokes fixed to the window.
class CHachureShader : public CShader {
 public:
  CHachureShader();
  // The style's hatching (its paint server must have one).
  void SetStyle(const TVectorObjectStyle& style);
  struct TValues {
    float color[4];
    float strokeWidth;
    float interval;
    float angleTransform[16];
  };
  // The uniform values of the style's hatching; false without one.
  static bool Values(const TVectorObjectStyle& style, TValues& values);

  int32_t vertexPosition = -1;
  int32_t color = -1;
  int32_t strokeWidth = -1;
  int32_t interval = -1;
  int32_t angleTransform = -1;
};

// Areas and 3D buildings with a colour per vertex or one constant colour.
class CPolygonShader : public CShader {
 public:
  CPolygonShader();
  Color BuildingColor() const noexcept { return buildingColor.Get(); }
  void SetBuildingColor(Color c) noexcept { buildingColor.Set(c); }

  int32_t vertexPosition = -1;
  int32_t vertexColor = -1;
  // The colour 3D buildings are blended with: written by the GUI thread
  // at every frame start, read by the tile threads as they build.
  TAtomicColor buildingColor;
};

// Background rectangles and fallback masks.
class CSingleColorPolygonShader : public CShader {
 public:
  CSingleColorPolygonShader();
  void SetStyle(Color c);

  int32_t vertexPosition = -1;
  int32_t color = -1;
};

// Solid lines: coverage from the distance to the centre line.
class CLineShader : public CShader {
 public:
  CLineShader();
  void SetStyle(const TVectorObjectStyle& style, float scale);
  void SetBorderStyle(const TVectorObjectStyle& style, float scale);

  int32_t vertexPosition = -1;
  int32_t uv = -1;
  int32_t vertexColor = -1;
  int32_t lineWidth = -1;
};

// Dashed lines: dash, gap, dash, gap along the line.
class CDashedLineShader : public CShader {
 public:
  CDashedLineShader();
  void SetStyle(const TVectorObjectStyle& style, float scale);
  void SetBorderStyle(const TVectorObjectStyle& style, float scale);

  int32_t vertexPosition = -1;
  int32_t uv = -1;
  int32_t vertexColor = -1;
  int32_t lineWidth = -1;
  int32_t dashArray = -1;
};

// Label and notice textures (bytes alpha, blue, green, red), faded.
class CLabelTextureShader : public CShader {
 public:
  CLabelTextureShader();

  int32_t texture = -1;
  int32_t fadeParams = -1;
  int32_t vertexPosition = -1;
  int32_t textureCoord = -1;
};

// 8-bit masks tinted with the style's colour, on corner-coded quads.
class CAlphaTextureShader : public CShader {
 public:
  CAlphaTextureShader();
  void SetStyle(const TVectorObjectStyle& style);

  int32_t texture = -1;
  int32_t vertexPosition = -1;
  int32_t textureCoord = -1;
  int32_t color = -1;
};

// Colour textures on corner-coded quads.
class CColorTextureShader : public CShader {
 public:
  CColorTextureShader();

  int32_t texture = -1;
  int32_t vertexPosition = -1;
  int32_t textureCoord = -1;
};

// Patterns laid out in window pixels from an anchor.
class CRepeatingTextureShader : public CShader {
 public:
  CRepeatingTextureShader();

  // Written by the back end at every frame start.
  double patternAnchorX = 0;
  double patternAnchorY = 0;
  int32_t texture = -1;
  int32_t vertexPosition = -1;
  int32_t textureSize = -1;
  int32_t patternAnchor = -1;
};

// The GLSL sources, for tests that build programs of their own.
namespace KShaderSource {
extern const char* const KPlainVertex;
extern const char* const KUniformColorFragment;
}  // namespace KShaderSource

}  // namespace VeldspireCore
