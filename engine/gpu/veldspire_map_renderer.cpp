#include "gpu/veldspire_map_renderer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_observer.h"
#include "gpu/veldspire_qt_map_renderer.h"
#include "gpu/veldspire_vector_tile_server.h"

namespace VeldspireCore {

namespace {

// The draw thread's period, drawing included, and the longest a disabled
// renderer's thread waits between frames.
constexpr std::chrono::nanoseconds KMapDrawPeriod(33'000'000);
constexpr std::chrono::nanoseconds KDisabledMapDrawPeriod(999'999'999);

}  // namespace

struct CMapDrawTask {
  CMapRendererImplementation* renderer = nullptr;
  std::atomic<bool> stop{false};
};

void RunMapDrawThread(CMapDrawTask* aTask);

// Observes the framework for its end. The Qt renderer inside holds the
// server with its back end, made in the context current on the thread that
// constructs (without a window) or on the draw thread (with one).
class CMapRendererImplementation : public MFrameworkObserver {
 public:
  CMapRendererImplementation(Framework& aFramework, const void* aWindow);
  ~CMapRendererImplementation() override;
  CMapRendererImplementation(const CMapRendererImplementation&) = delete;
  CMapRendererImplementation& operator=(const CMapRendererImplementation&) = delete;

  void Draw(bool aFromCaller);
  bool Enable(bool aEnable) noexcept { return m_enabled.exchange(aEnable); }
  bool Enabled() const noexcept { return m_enabled.load(); }
  // Ends the draw thread and the server's workers, which follow the
  // framework; nothing is drawn after it.
  void OnFrameworkDestroyed() override;

 private:
  // With m_mutex held: binds the window's context and makes the renderer.
  void Construct();
  // Stops and joins the draw thread (without m_mutex, which it takes to
  // draw), then deletes its task.
  void StopDrawThread();

  // Serialises construction, frames and teardown of every renderer.
  static std::mutex m_mutex;
  Framework* m_framework;
  const void* const m_window;
  std::unique_ptr<MEGLWindow> m_windowObject;
  std::unique_ptr<CQtMapRenderer> m_renderer;
  std::unique_ptr<CMapDrawTask> m_task;
  std::thread m_drawThread;
  std::atomic<bool> m_enabled{true};
};

std::mutex CMapRendererImplementation::m_mutex;

std::unique_ptr<MEGLWindow> CreateEGLWindow(const void*) { return nullptr; }

CMapRendererImplementation::CMapRendererImplementation(Framework& aFramework, const void* aWindow)
    : m_framework(&aFramework), m_window(aWindow) {
  const std::lock_guard lock(m_mutex);
  if (m_window) {
    // Without a window object the thread would have no context to draw
    // in: nothing is started.
    m_windowObject = CreateEGLWindow(m_window);
    if (!m_windowObject) throw Result(KErrorUnimplemented);
    m_task = std::make_unique<CMapDrawTask>();
    m_task->renderer = this;
    m_drawThread = std::thread(RunMapDrawThread, m_task.get());
  } else {
    Construct();
  }
}

CMapRendererImplementation::~CMapRendererImplementation() {
  StopDrawThread();
  const std::lock_guard lock(m_mutex);
  m_renderer.reset();
  m_windowObject.reset();
}

void CMapRendererImplementation::Construct() {
  if (m_windowObject) m_windowObject->MakeCurrent();
  m_renderer = std::make_unique<CQtMapRenderer>(*m_framework);
}

void CMapRendererImplementation::Draw(bool aFromCaller) {
  // The draw thread draws by itself.
  if (aFromCaller && m_window && m_enabled.load()) return;
  const std::lock_guard lock(m_mutex);
  if (!m_framework) return;
  if (m_windowObject) {
    if (!m_renderer) Construct();
    m_windowObject->MakeCurrent();
    m_renderer->Draw();
    m_windowObject->Present();
  } else if (m_renderer) {
    m_renderer->Draw();
  }
}

void CMapRendererImplementation::StopDrawThread() {
  if (!m_drawThread.joinable()) return;
  m_task->stop = true;
  m_drawThread.join();
  const std::lock_guard lock(m_mutex);
  m_task.reset();
}

void CMapRendererImplementation::OnFrameworkDestroyed() {
  StopDrawThread();
  const std::lock_guard lock(m_mutex);
  if (m_renderer && m_renderer->Server()) m_renderer->Server()->StopRunning();
  m_framework = nullptr;
}

void RunMapDrawThread(CMapDrawTask* aTask) {
  // The steady clock: a change of the wall clock neither stops the thread
  // nor makes it race.
  using TClock = std::chrono::steady_clock;
  TClock::time_point last = TClock::now();
  while (!aTask->stop.load()) {
    const TClock::time_point start = TClock::now();
    if (aTask->renderer->Enabled() || start - last > KDisabledMapDrawPeriod) {
      try {
        aTask->renderer->Draw(false);
      } catch (...) {
        // A renderer that cannot draw (its back end could not be made)
        // stops drawing; nothing may leave the thread.
        return;
      }
      last = TClock::now();
    }
    std::this_thread::sleep_until(start + KMapDrawPeriod);
  }
}

std::unique_ptr<MapRenderer> MapRenderer::New(Result& aError, Framework& aFramework, const void* aWindow) noexcept {
  aError = KErrorNone;
  try {
    return std::make_unique<MapRenderer>(aFramework, aWindow);
  } catch (...) {
    aError = CurrentExceptionResult();
    if (aError == KErrorNone) aError = KErrorGeneral;
    return nullptr;
  }
}

MapRenderer::MapRenderer(Framework& aFramework, const void* aWindow)
    : m_implementation(new CMapRendererImplementation(aFramework, aWindow)) {
  aFramework.AddObserver(m_implementation);
}

MapRenderer::~MapRenderer() = default;

void MapRenderer::Draw() { m_implementation->Draw(true); }

bool MapRenderer::Enable(bool aEnable) { return m_implementation->Enable(aEnable); }

}  // namespace VeldspireCore
