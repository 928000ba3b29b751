// MapRenderer: the engine's toolkit-free GPU renderer of a framework's map.
// Given a native window it would draw into it on a thread of its own about
// 30 times a second; no native window layer exists here, so it is made
// without one and draws, when asked, in the GL context current on the
// calling thread.
#pragma once

#include <memory>

#include "base/veldspire_result.h"

namespace VeldspireCore {

class CMapRendererImplementation;
class Framework;

// A native window's GL surface: bind its context to the calling thread,
// and present a finished frame.
class MEGLWindow {
 public:
  virtual ~MEGLWindow() = default;
  virtual void MakeCurrent() = 0;
  virtual void Present() = 0;
};

// The window object for a native window handle: none in this system.
std::unique_ptr<MEGLWindow> CreateEGLWindow(const void* aWindow);

class MapRenderer {
 public:
  // A renderer, or null with the failure's code in aError (0 on success):
  // KErrorUnimplemented for a window handle (no window object can be made
  // for it, and nothing is started); without one, the renderer is made in
  // the current context, KErrorGeneral when none is current; a thrown
  // Result gives its code, lack of memory KErrorNoMemory, anything else
  // KErrorGeneral.
  static std::unique_ptr<MapRenderer> New(Result& aError, Framework& aFramework, const void* aWindow) noexcept;
  // The same, throwing. Registers the renderer with the framework, which
  // tells it when it is destroyed: the renderer's threads end then and it
  // draws nothing more.
  MapRenderer(Framework& aFramework, const void* aWindow);
  // Releases the GL objects in the renderer's context.
  ~MapRenderer();
  MapRenderer(const MapRenderer&) = delete;
  MapRenderer& operator=(const MapRenderer&) = delete;

  // Draws one frame, unless the renderer's own thread draws (a window and
  // the renderer enabled). Renderers of the process draw one at a time.
  void Draw();
  // Sets whether the renderer's thread draws every frame (otherwise about
  // once a second); returns the previous setting (initially true).
  bool Enable(bool aEnable);

 private:
  std::shared_ptr<CMapRendererImplementation> m_implementation;
};

}  // namespace VeldspireCore
