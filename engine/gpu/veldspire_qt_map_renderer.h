// CQtMapRenderer: draws a framework's map on the GPU in a Qt OpenGL
// context, through a vector-tile server with the OpenGL ES back end. Made
// when the context is first current, asked to draw on every paint, and
// destroyed with its view; its GL objects are released in the context
// they were made in, also when that context goes first.
#pragma once

#include <memory>

#include "base/veldspire_result.h"

namespace VeldspireCore {

class CGLContextLink;
class CVectorTileServer;
class Framework;

// A vector-tile server for the framework (automatic thread count, a cache
// of 128 tiles), registered as the framework's observer; no thread runs.
std::shared_ptr<CVectorTileServer> CreateOpenGLESVectorTileServer(Framework& aFramework);
// Makes the OpenGL ES back end (compiling its programs in the current
// context, TheOpenGLFunctions bound to it) and starts the server's threads.
void StartOpenGLESVectorTileServer(CVectorTileServer& aServer);

class CQtMapRenderer {
 public:
  // A renderer in the current context, or null with the failure's code in
  // aError: a thrown Result's own, KErrorNoMemory when memory ran out,
  // KErrorGeneral for anything else (no context current, a program that
  // does not build). Nothing is thrown; aError is 0 on success.
  static std::unique_ptr<CQtMapRenderer> New(Result& aError, Framework& aFramework) noexcept;
  // The same, throwing. A context must be current.
  explicit CQtMapRenderer(Framework& aFramework);
  // Releases the server (its threads end once their tiles are built) in
  // the renderer's context, made current for it when another is.
  ~CQtMapRenderer();
  CQtMapRenderer(const CQtMapRenderer&) = delete;
  CQtMapRenderer& operator=(const CQtMapRenderer&) = delete;

  // Draws one frame in the current context; nothing when that is not the
  // renderer's (or sharing with it) or the renderer's context has gone.
  void Draw();
  // The server, null once the renderer's context has been destroyed (the
  // server was released in it as it went).
  const std::shared_ptr<CVectorTileServer>& Server() const noexcept { return m_server; }

 private:
  std::shared_ptr<CVectorTileServer> m_server;
  std::unique_ptr<CGLContextLink> m_context;
};

}  // namespace VeldspireCore
