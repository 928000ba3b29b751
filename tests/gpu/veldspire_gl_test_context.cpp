#include "veldspire_gl_test_context.h"

#include <dlfcn.h>
#include <link.h>

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include "gpu/veldspire_opengl_functions.h"

namespace VeldspireTest {

namespace {

// Keeps every library loaded now in memory for the rest of the run: Qt
// unloads its platform plugin, and with it the GL driver, when the
// application ends, and what the driver keeps until the process ends could
// then no longer be told apart by its library in the leak check.
int GLTestPinLibrary(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name && info->dlpi_name[0] != 0) dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}

// The application object every Qt GUI class needs, made once for the
// whole test binary.
class TGLTestEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "gpu_gl_tests";
    static char* argv[] = {name, nullptr};
    m_application = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override {
    dl_iterate_phdr(GLTestPinLibrary, nullptr);
    m_application.reset();
  }

 private:
  std::unique_ptr<QGuiApplication> m_application;
};

testing::Environment* const GLTestEnvironment = testing::AddGlobalTestEnvironment(new TGLTestEnvironment);

}  // namespace

bool TGLPixels::WritePng(const std::string& path) const {
  QImage image(rgba.data(), width, height, width * 4, QImage::Format_RGBA8888_Premultiplied);
  return image.save(QString::fromStdString(path), "PNG");
}

CGLTestContext::CGLTestContext(int width, int height) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGLES);
  format.setVersion(2, 0);
  format.setOption(QSurfaceFormat::DebugContext);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  m_context = std::make_unique<QOpenGLContext>();
  m_context->setFormat(format);
  if (!m_context->create() || !m_context->isOpenGLES()) return;
  m_surface = std::make_unique<QOffscreenSurface>();
  m_surface->setFormat(m_context->format());
  m_surface->create();
  if (!m_context->makeCurrent(m_surface.get())) return;
  m_logger = std::make_unique<QOpenGLDebugLogger>();
  if (!m_logger->initialize()) return;
  QObject::connect(m_logger.get(), &QOpenGLDebugLogger::messageLogged, [this](const QOpenGLDebugMessage& message) {
    // Compilation errors are reported to the caller by the compiler's log.
    if (message.type() == QOpenGLDebugMessage::ErrorType &&
        message.source() != QOpenGLDebugMessage::ShaderCompilerSource)
      m_errors.push_back(message.message().toStdString());
  });
  m_logger->startLogging(QOpenGLDebugLogger::SynchronousLogging);
  VeldspireCore::InitializeOpenGLFunctions();
  Resize(width, height);
  m_valid = m_fbo && m_fbo->isValid();
}

CGLTestContext::~CGLTestContext() {
  if (m_context) m_context->makeCurrent(m_surface.get());
  m_fbo.reset();
  if (m_logger) m_logger->stopLogging();
  m_logger.reset();
  if (m_context) m_context->doneCurrent();
  m_context.reset();
  m_surface.reset();
}

void CGLTestContext::Resize(int width, int height) {
  MakeCurrent();
  m_fbo.reset();
  m_fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::CombinedDepthStencil);
  m_fbo->bind();
  m_width = width;
  m_height = height;
}

void CGLTestContext::MakeCurrent() {
  m_context->makeCurrent(m_surface.get());
  if (m_fbo) m_fbo->bind();
}

TGLPixels CGLTestContext::ReadBack() {
  TGLPixels pixels;
  pixels.width = m_width;
  pixels.height = m_height;
  std::vector<uint8_t> bottomUp(size_t(m_width) * size_t(m_height) * 4);
  // The table may have been bound to another context meanwhile.
  VeldspireCore::InitializeOpenGLFunctions();
  QOpenGLFunctions& gl = VeldspireCore::TheOpenGLFunctions;
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  pixels.rgba.resize(bottomUp.size());
  const size_t row = size_t(m_width) * 4;
  for (int y = 0; y < m_height; y++) {
    std::copy_n(bottomUp.data() + size_t(m_height - 1 - y) * row, row, pixels.rgba.data() + size_t(y) * row);
  }
  return pixels;
}

std::vector<std::string> CGLTestContext::TakeErrors() {
  VeldspireCore::InitializeOpenGLFunctions();
  for (int i = 0; i < 16; i++) {
    const GLenum code = VeldspireCore::TheOpenGLFunctions.glGetError();
    if (code == GL_NO_ERROR) break;
    m_errors.push_back("glGetError " + std::to_string(code));
  }
  std::vector<std::string> errors;
  errors.swap(m_errors);
  return errors;
}

}  // namespace VeldspireTest

void GLTest::SetUp() {
  gl = std::make_unique<VeldspireTest::CGLTestContext>(width, height);
  ASSERT_TRUE(gl->Valid()) << "no OpenGL ES 2 debug context with a framebuffer of depth and stencil";
}

void GLTest::TearDown() {
  if (!gl || !gl->Valid()) return;
  gl->MakeCurrent();
  const std::vector<std::string> errors = gl->TakeErrors();
  if (!expectGLErrors) {
    for (const std::string& error : errors) ADD_FAILURE() << "GL error: " << error;
  }
  // The context goes with the fixture, after the test's own GL objects.
}
