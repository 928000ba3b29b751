#include "gpu/veldspire_qt_map_renderer.h"

#include "framework/veldspire_framework.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_opengles_vector_tile_helper.h"
#include "gpu/veldspire_vector_tile_server.h"

namespace VeldspireCore {

std::shared_ptr<CVectorTileServer> CreateOpenGLESVectorTileServer(Framework& aFramework) {
  std::shared_ptr<CVectorTileServer> server = std::make_shared<CVectorTileServer>(aFramework, 0, 128);
  aFramework.AddObserver(server);
  return server;
}

void StartOpenGLESVectorTileServer(CVectorTileServer& aServer) {
  aServer.StartRunning(std::make_shared<COpenGLESVectorTileHelper>());
}

std::unique_ptr<CQtMapRenderer> CQtMapRenderer::New(Result& aError, Framework& aFramework) noexcept {
  aError = KErrorNone;
  try {
    return std::make_unique<CQtMapRenderer>(aFramework);
  } catch (...) {
    aError = CurrentExceptionResult();
    if (aError == KErrorNone) aError = KErrorGeneral;
    return nullptr;
  }
}

CQtMapRenderer::CQtMapRenderer(Framework& aFramework) {
  // The back end compiles its programs through the table, bound to this
  // context before anything is made.
  if (!InitializeOpenGLFunctions()) throw Result(KErrorGeneral);
  m_server = CreateOpenGLESVectorTileServer(aFramework);
  m_context = std::make_unique<CGLContextLink>([this] { m_server.reset(); });
  // A failure here destroys the server (stopping any thread it started)
  // with the context still current.
  StartOpenGLESVectorTileServer(*m_server);
}

CQtMapRenderer::~CQtMapRenderer() {
  if (m_context) m_context->Release();
}

void CQtMapRenderer::Draw() {
  if (!m_server || !m_context->BindCurrent()) return;
  m_server->Draw();
}

}  // namespace VeldspireCore
