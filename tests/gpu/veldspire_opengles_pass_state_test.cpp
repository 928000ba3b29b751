// The GL state of the tile passes, read back and counted: draws join only
// where one continues the other with nothing changed between them, what
// one draw leaves (a colour array, a constant colour) does not reach the
// next, and End leaves the state as the other drawers expect it.
#include <QOpenGLFunctions>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_draw_data.h"
#include "gpu/veldspire_opengles_shaders.h"
#include "veldspire_gl_test_context.h"

using namespace VeldspireCore;

namespace {

// Counts the draw calls made through TheOpenGLFunctions while it lives.
class CPassStateDrawCounter : QOpenGLFunctions {
 public:
  CPassStateDrawCounter() {
    s_draws = 0;
    QOpenGLFunctionsPrivate* table = TheOpenGLFunctions.*(&CPassStateDrawCounter::d_ptr);
    s_real = table->f.DrawArrays;
    table->f.DrawArrays = Count;
  }
  ~CPassStateDrawCounter() {
    QOpenGLFunctionsPrivate* table = TheOpenGLFunctions.*(&CPassStateDrawCounter::d_ptr);
    table->f.DrawArrays = s_real;
  }
  CPassStateDrawCounter(const CPassStateDrawCounter&) = delete;
  CPassStateDrawCounter& operator=(const CPassStateDrawCounter&) = delete;
  int Draws() const { return s_draws; }

 private:
  static void QOPENGLF_APIENTRY Count(GLenum mode, GLint first, GLsizei count) {
    s_draws++;
    s_real(mode, first, count);
  }
  static inline int s_draws = 0;
  static inline void(QOPENGLF_APIENTRYP s_real)(GLenum, GLint, GLsizei) = nullptr;
};

constexpr std::array<int, 4> KRed = {255, 0, 0, 255};
constexpr std::array<int, 4> KGreen = {0, 255, 0, 255};
constexpr std::array<int, 4> KNone = {0, 0, 0, 0};

}  // namespace

// Four quads side by side, each a quarter of the view wide (x from 0 to
// 4, y from 0 to 1 in vertex units), in two buffers of the same vertices,
// with a green colour per vertex in a third.
struct GLPassStateTest : GLTest {
  void SetUp() override {
    GLTest::SetUp();
    std::vector<int16_t> positions;
    for (int16_t q = 0; q < 4; q++) {
      const int16_t x0 = q;
      const int16_t x1 = int16_t(q + 1);
      for (int16_t v : {x0, int16_t(0), x1, int16_t(0), x1, int16_t(1), x0, int16_t(0), x1, int16_t(1), x0, int16_t(1)})
        positions.push_back(v);
    }
    const std::vector<uint8_t> colours(24 * 3, 0);
    std::vector<uint8_t> green = colours;
    for (size_t i = 1; i < green.size(); i += 3) green[i] = 255;
    QOpenGLFunctions& f = TheOpenGLFunctions;
    f.glViewport(0, 0, width, height);
    f.glGenBuffers(3, buffers);
    for (int b = 0; b < 2; b++) {
      f.glBindBuffer(GL_ARRAY_BUFFER, buffers[b]);
      f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * 2), positions.data(), GL_STATIC_DRAW);
    }
    f.glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(green.size()), green.data(), GL_STATIC_DRAW);
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // x from 0 to 4 and y from 0 to 1 onto clip space.
    transform.m[0] = 0.5;
    transform.m[3] = -1;
    transform.m[5] = 2;
    transform.m[7] = -1;
  }
  void TearDown() override {
    TheOpenGLFunctions.glDeleteBuffers(3, buffers);
    GLTest::TearDown();
  }

  GLuint buffers[3] = {};
  Transform3D transform;
};

TEST_F(GLPassStateTest, DrawsJoinOnlyWhereNothingChangesBetweenThem) {
  // One draw of a quad: from buffer 0 or 1 (its positions read from
  // `offset` quads on), for owner 0 or 1 (of the same transform), in a
  // constant colour or from the green colour array.
  struct TStep {
    int quad;
    std::array<int, 4> colour;
    int buffer = 0;
    int owner = 0;
    bool colourArray = false;
    int offset = 0;
  };
  const struct {
    const char* name;
    std::vector<TStep> steps;
    int draws;
    std::array<std::array<int, 4>, 4> quads;
  } cases[] = {
      {"one colour throughout", {{0, KRed}, {1, KRed}, {2, KRed}, {3, KRed}}, 1, {KRed, KRed, KRed, KRed}},
      {"the colour changes", {{0, KRed}, {1, KRed}, {2, KGreen}, {3, KGreen}}, 2, {KRed, KRed, KGreen, KGreen}},
      {"a quad left out", {{0, KRed}, {2, KRed}, {3, KRed}}, 2, {KRed, KNone, KRed, KRed}},
      {"another buffer", {{0, KRed}, {1, KRed, 1}}, 2, {KRed, KRed, KNone, KNone}},
      {"the same buffer from another offset", {{0, KRed}, {1, KRed, 0, 0, false, 1}}, 2, {KRed, KNone, KRed, KNone}},
      {"another owner's transform", {{0, KRed}, {1, KRed, 0, 1}}, 2, {KRed, KRed, KNone, KNone}},
      {"a colour array between constant colours",
       {{0, KRed}, {1, KGreen, 0, 0, true}, {2, KRed}},
       3,
       {KRed, KGreen, KRed, KNone}},
  };
  CPolygonShader shader;
  CPassState state;
  const int owners[2] = {0, 1};
  for (const auto& c : cases) {
    QOpenGLFunctions& f = TheOpenGLFunctions;
    f.glClearColor(0, 0, 0, 0);
    f.glClear(GL_COLOR_BUFFER_BIT);
    const CPassStateDrawCounter counter;
    state.Begin();
    for (const TStep& step : c.steps) {
      state.SetTransform(shader, transform, &owners[step.owner]);
      const TPassArray position{shader.vertexPosition,      buffers[step.buffer], 2, GL_SHORT, false, 4,
                                size_t(step.offset) * 6 * 4};
      if (step.colourArray) {
        state.SetArrays({position, TPassArray{shader.vertexColor, buffers[2], 3, GL_UNSIGNED_BYTE, true, 3}});
      } else {
        state.SetArrays({position});
        float colour[4];
        for (int i = 0; i < 4; i++) colour[i] = float(step.colour[size_t(i)]) / 255.0f;
        state.SetConstant(shader.vertexColor, colour);
      }
      state.Draw(size_t(6 * step.quad), 6);
    }
    state.End();
    EXPECT_EQ(counter.Draws(), c.draws) << c.name;
    const VeldspireTest::TGLPixels pixels = gl->ReadBack();
    for (int q = 0; q < 4; q++) {
      const std::array<int, 4> p = pixels.At(q * width / 4 + width / 8, height / 2);
      EXPECT_EQ(p, c.quads[size_t(q)]) << c.name << ": quad " << q;
    }
  }
}

TEST_F(GLPassStateTest, EndLeavesNoArrayEnabledNoBufferBoundAndBlendingOn) {
  CPolygonShader shader;
  CPassState state;
  QOpenGLFunctions& f = TheOpenGLFunctions;
  f.glEnable(GL_BLEND);
  state.Begin();
  state.SetSolid(true);
  state.SetTransform(shader, transform, this);
  state.SetArrays({TPassArray{shader.vertexPosition, buffers[0], 2, GL_SHORT, false, 4},
                   TPassArray{shader.vertexColor, buffers[2], 3, GL_UNSIGNED_BYTE, true, 3}});
  state.Draw(0, 6);
  EXPECT_TRUE(f.glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(f.glIsEnabled(GL_BLEND));
  state.End();
  GLint locations = 0;
  f.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &locations);
  for (GLuint location = 0; location < GLuint(std::min<GLint>(locations, CPassState::KMaxArrays)); location++) {
    GLint enabled = 1;
    f.glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0) << "location " << location;
  }
  GLint bound = -1;
  f.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_TRUE(f.glIsEnabled(GL_BLEND));
  EXPECT_FALSE(f.glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(f.glIsEnabled(GL_CULL_FACE));
}
