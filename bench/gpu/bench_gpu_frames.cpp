// The GPU renderer's frames on the GUI thread: a scripted pan and zoom of a
// 1,920 x 1,080 view over the sample town and over Liechtenstein (the
// shared OSM extract converted by osm2vdm1), drawn with the standard style
// through CQtMapRenderer, one frame each 33 ms as the map view does, the
// tile and label threads building meanwhile. Each frame's time is that of
// Draw alone (snapshots, the uploads of the tiles and label sets that came
// in, and the GL calls; llvmpipe shades vertices on the calling thread);
// glFinish follows untimed, as a buffer swap would. Reported: the median,
// 99th percentile and largest frame, draw calls, vertices (indices for
// indexed draws) and GL state calls per frame (programs made current,
// uniforms, buffer binds and vertex array pointers among them), and, after jumps to other
// places, the frames and milliseconds until a frame left nothing to build
// (tiles, and tiles and label sets). The percentiles are also given without the warm-up: the
// first frames of the brand-new renderer, up to the one after which its
// tile threads first had nothing left to build (until then the view is
// not complete and its first tiles' uploads meet a driver that allocates
// everything afresh). Run it once with
// Mesa's no-op driver (GALLIUM_NOOP=1: GL calls validated, nothing drawn)
// and once with llvmpipe. Beside it: the software path's paint of the same
// views (Framework::MapBitmap), and frames of constant work timed the same
// way (the spread the machine itself gives).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <QOpenGLFunctions>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_gl_context.h"
#include "framework/veldspire_framework.h"
#include "gpu/veldspire_opengl_functions.h"
#include "gpu/veldspire_qt_map_renderer.h"
#include "gpu/veldspire_vector_tile_server.h"

using namespace VeldspireCore;

namespace {

constexpr int KFrameBenchFrames = 300;
constexpr std::chrono::milliseconds KFrameBenchPeriod(33);

struct TFrameBenchView {
  PointFP centre;
  double scale = 0;
};

struct TFrameBenchScript {
  std::string map;
  std::string error;
  std::vector<TFrameBenchView> views;
  std::vector<TFrameBenchView> jumps;
};

std::unique_ptr<Framework> FrameBenchFramework(const std::string& map, Result& result) {
  Framework::Param param;
  param.MapFileName = String(map);
  param.StyleSheetFileName = String(VELDSPIRE_STANDARD_STYLE);
  param.ViewWidth = VeldspireBench::KBenchGLWidth;
  param.ViewHeight = VeldspireBench::KBenchGLHeight;
  std::unique_ptr<Framework> framework = Framework::New(result, param);
  if (framework) framework->SetAnimateTransitions(false);
  return framework;
}

std::string FrameBenchCountry(std::string& error) {
  const std::string extract = std::string(VELDSPIRE_DEFAULT_SHARED_DATA) + "/osm/liechtenstein-latest.osm.pbf";
  if (!std::filesystem::exists(extract)) {
    error = "the shared test data's Liechtenstein extract is missing";
    return "";
  }
  std::filesystem::create_directories(VELDSPIRE_GPU_BENCH_DIR);
  const std::string map = std::string(VELDSPIRE_GPU_BENCH_DIR) + "/liechtenstein.vdm1";
  if (!std::filesystem::exists(map)) {
    const std::string convert = std::string("'") + VELDSPIRE_OSM2VDM1 + "' '" + extract + "' '" + map + "' > /dev/null";
    if (std::system(convert.c_str()) != 0) error = "osm2vdm1 failed";
  }
  return map;
}

// The views of a map: from its centre, panning 14 pixels east and 6 north
// a frame (turning back at the middle half of the map), zooming in by
// 1.5 levels and out again over the run; then four jumps to the quarters
// of the map a level nearer.
TFrameBenchScript MakeFrameBenchScript(int which) {
  TFrameBenchScript script;
  script.map = which == 0 ? std::string(VELDSPIRE_SAMPLE_TOWN) : FrameBenchCountry(script.error);
  if (!script.error.empty()) return script;
  Result result;
  std::unique_ptr<Framework> framework = FrameBenchFramework(script.map, result);
  if (!framework) {
    script.error = "the map cannot be opened (build zure_data): " + std::to_string(int(result));
    return script;
  }
  RectFP extent;
  framework->GetMapExtent(extent, CoordType::Map);
  const CVectorTileServer zooms(*framework, 1, 16);
  const double zoom0 = which == 0 ? 15.5 : 13.5;
  PointFP centre((extent.minX + extent.maxX) / 2, (extent.minY + extent.maxY) / 2);
  PointFP step(14, -6);
  for (int i = 0; i < KFrameBenchFrames; i++) {
    const double t = double(i) / KFrameBenchFrames;
    const double scale = zooms.ScaleDenominatorFromZoomLevel(zoom0 + 0.75 * (1 - std::cos(2 * M_PI * t)));
    framework->SetScaleDenominator(scale);
    framework->SetViewCenter(centre.x, centre.y, CoordType::Map);
    script.views.push_back({centre, scale});
    const PointFP next = framework->ConvertPointInternal(
        PointFP(VeldspireBench::KBenchGLWidth / 2 + step.x, VeldspireBench::KBenchGLHeight / 2 + step.y),
        CoordType::Display, CoordType::Map);
    const double w = extent.maxX - extent.minX;
    const double h = extent.maxY - extent.minY;
    if (next.x < extent.minX + w / 4 || next.x > extent.maxX - w / 4) step.x = -step.x;
    if (next.y < extent.minY + h / 4 || next.y > extent.maxY - h / 4) step.y = -step.y;
    centre = next;
  }
  for (const auto& [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.75}, {0.25, 0.75}, {0.75, 0.25}}) {
    const PointFP place(extent.minX + fx * (extent.maxX - extent.minX), extent.minY + fy * (extent.maxY - extent.minY));
    script.jumps.push_back({place, zooms.ScaleDenominatorFromZoomLevel(zoom0 + 1)});
  }
  return script;
}

const TFrameBenchScript& FrameBenchScript(int which) {
  static const TFrameBenchScript scripts[2] = {MakeFrameBenchScript(0), MakeFrameBenchScript(1)};
  return scripts[which];
}

// Counts the draw calls and vertices of every GL draw through the
// function table of the current context (shared by every user of it), and
// the calls that change the state a draw reads: programs, uniforms,
// constant attributes, vertex arrays, buffer and texture bindings,
// capabilities and the stencil function.
struct TFrameBenchCounts {
  static inline int64_t draws = 0;
  static inline int64_t vertices = 0;
  static inline int64_t stateCalls = 0;
  // The state calls by entry (N of TFrameBenchStateEntry).
  static inline std::array<int64_t, 18> entryCalls{};
  static inline int64_t uploadBytes = 0;
  static inline void(QOPENGLF_APIENTRYP drawArrays)(GLenum, GLint, GLsizei) = nullptr;
  static inline void(QOPENGLF_APIENTRYP drawElements)(GLenum, GLsizei, GLenum, const GLvoid*) = nullptr;

  static void QOPENGLF_APIENTRY DrawArrays(GLenum mode, GLint first, GLsizei count) {
    draws++;
    vertices += count;
    drawArrays(mode, first, count);
  }
  static void QOPENGLF_APIENTRY DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
    draws++;
    vertices += count;
    drawElements(mode, count, type, indices);
  }
};

// A table entry that counts its calls as state calls; N tells entries of
// the same type apart.
template <int N, class... A>
struct TFrameBenchStateEntry {
  static inline void(QOPENGLF_APIENTRYP real)(A...) = nullptr;
  static void QOPENGLF_APIENTRY Call(A... args) {
    TFrameBenchCounts::stateCalls++;
    TFrameBenchCounts::entryCalls[N]++;
    real(args...);
  }
  static void Count(void(QOPENGLF_APIENTRYP& entry)(A...), bool count) {
    if (count && !real) {
      real = entry;
      entry = Call;
    } else if (!count && real) {
      entry = real;
      real = nullptr;
    }
  }
};

// Counts the bytes that buffer and texture loads hand to the driver.
struct TFrameBenchUploads {
  static inline void(QOPENGLF_APIENTRYP bufferData)(GLenum, qopengl_GLsizeiptr, const void*, GLenum) = nullptr;
  static inline void(QOPENGLF_APIENTRYP bufferSubData)(GLenum, qopengl_GLintptr, qopengl_GLsizeiptr,
                                                       const void*) = nullptr;
  static inline void(QOPENGLF_APIENTRYP texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                                    const GLvoid*) = nullptr;
  static inline void(QOPENGLF_APIENTRYP texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                                                       const GLvoid*) = nullptr;
  static void QOPENGLF_APIENTRY BufferData(GLenum t, qopengl_GLsizeiptr n, const void* d, GLenum u) {
    if (d) TFrameBenchCounts::uploadBytes += n;
    bufferData(t, n, d, u);
  }
  static void QOPENGLF_APIENTRY BufferSubData(GLenum t, qopengl_GLintptr o, qopengl_GLsizeiptr n, const void* d) {
    TFrameBenchCounts::uploadBytes += n;
    bufferSubData(t, o, n, d);
  }
  static void QOPENGLF_APIENTRY TexImage2D(GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f,
                                           GLenum y, const GLvoid* d) {
    if (d) TFrameBenchCounts::uploadBytes += int64_t(w) * h * (f == GL_ALPHA ? 1 : 4);
    texImage2D(t, l, i, w, h, b, f, y, d);
  }
  static void QOPENGLF_APIENTRY TexSubImage2D(GLenum t, GLint l, GLint x, GLint yy, GLsizei w, GLsizei h, GLenum f,
                                              GLenum y, const GLvoid* d) {
    TFrameBenchCounts::uploadBytes += int64_t(w) * h * (f == GL_ALPHA ? 1 : 4);
    texSubImage2D(t, l, x, yy, w, h, f, y, d);
  }
  template <class F>
  static void Swap(F& entry, F& real, F counting, bool count) {
    if (count && !real) {
      real = entry;
      entry = counting;
    } else if (!count && real) {
      entry = real;
      real = nullptr;
    }
  }
};

template <int N, class... A>
void FrameBenchCountState(void(QOPENGLF_APIENTRYP& entry)(A...), bool count) {
  TFrameBenchStateEntry<N, A...>::Count(entry, count);
}

struct TFrameBenchTable : QOpenGLFunctions {
  // Swaps the draw and state entries of the current context's table for
  // the counting ones, or back.
  static void Count(bool count) {
    InitializeOpenGLFunctions();
    QOpenGLFunctionsPrivate* table = TheOpenGLFunctions.*(&TFrameBenchTable::d_ptr);
    FrameBenchCountState<0>(table->f.UseProgram, count);
    FrameBenchCountState<1>(table->f.Uniform1i, count);
    FrameBenchCountState<2>(table->f.Uniform1f, count);
    FrameBenchCountState<3>(table->f.Uniform2f, count);
    FrameBenchCountState<4>(table->f.Uniform1fv, count);
    FrameBenchCountState<5>(table->f.Uniform2fv, count);
    FrameBenchCountState<6>(table->f.Uniform4fv, count);
    FrameBenchCountState<7>(table->f.UniformMatrix4fv, count);
    FrameBenchCountState<8>(table->f.VertexAttrib4f, count);
    FrameBenchCountState<9>(table->f.VertexAttribPointer, count);
    FrameBenchCountState<10>(table->f.EnableVertexAttribArray, count);
    FrameBenchCountState<11>(table->f.DisableVertexAttribArray, count);
    FrameBenchCountState<12>(table->f.BindBuffer, count);
    FrameBenchCountState<13>(table->f.BindTexture, count);
    FrameBenchCountState<14>(table->f.ActiveTexture, count);
    FrameBenchCountState<15>(table->f.Enable, count);
    FrameBenchCountState<16>(table->f.Disable, count);
    FrameBenchCountState<17>(table->f.StencilFunc, count);
    TFrameBenchUploads::Swap(table->f.BufferData, TFrameBenchUploads::bufferData, TFrameBenchUploads::BufferData,
                             count);
    TFrameBenchUploads::Swap(table->f.BufferSubData, TFrameBenchUploads::bufferSubData,
                             TFrameBenchUploads::BufferSubData, count);
    TFrameBenchUploads::Swap(table->f.TexImage2D, TFrameBenchUploads::texImage2D, TFrameBenchUploads::TexImage2D,
                             count);
    TFrameBenchUploads::Swap(table->f.TexSubImage2D, TFrameBenchUploads::texSubImage2D,
                             TFrameBenchUploads::TexSubImage2D, count);
    if (count && !TFrameBenchCounts::drawArrays) {
      TFrameBenchCounts::drawArrays = table->f.DrawArrays;
      TFrameBenchCounts::drawElements = table->f.DrawElements;
      table->f.DrawArrays = TFrameBenchCounts::DrawArrays;
      table->f.DrawElements = TFrameBenchCounts::DrawElements;
    } else if (!count && TFrameBenchCounts::drawArrays) {
      table->f.DrawArrays = TFrameBenchCounts::drawArrays;
      table->f.DrawElements = TFrameBenchCounts::drawElements;
      TFrameBenchCounts::drawArrays = nullptr;
      TFrameBenchCounts::drawElements = nullptr;
    }
  }
};

// A framebuffer of the view's size with 8-bit colour, depth and stencil
// (fallback masks and 3D buildings need the last two), bound while it lives.
class CFrameBenchFramebuffer {
 public:
  CFrameBenchFramebuffer() {
    QOpenGLFunctions& f = TheOpenGLFunctions;
    f.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_previous);
    f.glGenFramebuffers(1, &m_framebuffer);
    f.glGenRenderbuffers(2, m_renderbuffers);
    f.glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[0]);
    f.glRenderbufferStorage(GL_RENDERBUFFER, 0x8058 /* GL_RGBA8_OES */, VeldspireBench::KBenchGLWidth,
                            VeldspireBench::KBenchGLHeight);
    f.glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[1]);
    f.glRenderbufferStorage(GL_RENDERBUFFER, 0x88F0 /* GL_DEPTH24_STENCIL8_OES */, VeldspireBench::KBenchGLWidth,
                            VeldspireBench::KBenchGLHeight);
    f.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffers[0]);
    f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[1]);
    f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[1]);
    m_complete = f.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  ~CFrameBenchFramebuffer() {
    QOpenGLFunctions& f = TheOpenGLFunctions;
    f.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_previous));
    f.glDeleteRenderbuffers(2, m_renderbuffers);
    f.glDeleteFramebuffers(1, &m_framebuffer);
  }
  CFrameBenchFramebuffer(const CFrameBenchFramebuffer&) = delete;
  CFrameBenchFramebuffer& operator=(const CFrameBenchFramebuffer&) = delete;
  bool Complete() const { return m_complete; }

 private:
  GLint m_previous = 0;
  GLuint m_framebuffer = 0;
  GLuint m_renderbuffers[2] = {};
  bool m_complete = false;
};

double FrameBenchPercentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size())) - 1));
  return values[index];
}

// The calling thread's processor time: a frame's own work, without the
// time other processes held the processor (the machine is shared). Frames
// are reported in both.
double FrameBenchThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// With VELDSPIRE_GPU_FRAME_DUMP set to a file name, every frame's figures
// go there as a table (a diagnosis of the slow frames): its start (seconds
// of CLOCK_MONOTONIC, to match samples of `perf record -k CLOCK_MONOTONIC`),
// wall and processor time, the thread's page faults and context switches
// (voluntary, involuntary) during Draw, draw calls, state calls and the
// bytes of buffer and texture loads. Jumps' frames are marked "j".
struct TFrameBenchDumpRow {
  double start, wall, cpu;
  long faults, voluntary, involuntary;
  int64_t draws, stateCalls, uploadBytes;
};

rusage FrameBenchUsage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage;
}

void FrameBenchDump(const std::vector<TFrameBenchDumpRow>& rows, size_t scripted) {
  const char* name = std::getenv("VELDSPIRE_GPU_FRAME_DUMP");
  if (!name || !*name) return;
  FILE* file = std::fopen(name, "a");
  if (!file) return;
  std::fprintf(file, "frame start_s wall_ms cpu_ms faults vcsw ivcsw draws state_calls upload_bytes\n");
  for (size_t i = 0; i < rows.size(); i++) {
    const TFrameBenchDumpRow& r = rows[i];
    std::fprintf(file, "%s%zu %.6f %.3f %.3f %ld %ld %ld %lld %lld %lld\n", i < scripted ? "" : "j", i, r.start, r.wall,
                 r.cpu, r.faults, r.voluntary, r.involuntary, (long long)r.draws, (long long)r.stateCalls,
                 (long long)r.uploadBytes);
  }
  std::fclose(file);
}

void SetFrameBenchView(Framework& framework, const TFrameBenchView& view) {
  framework.SetScaleDenominator(view.scale);
  framework.SetViewCenter(view.centre.x, view.centre.y, CoordType::Map);
}

// Arg: 0 the sample town, 1 Liechtenstein.
void BM_GpuFrames(benchmark::State& state) {
  const TFrameBenchScript& script = FrameBenchScript(int(state.range(0)));
  if (!script.error.empty()) return state.SkipWithError(script.error.c_str());
  if (!VeldspireBench::BenchGLContext()) return state.SkipWithError("no OpenGL ES context (run under xvfb-run)");
  const CFrameBenchFramebuffer framebuffer;
  if (!framebuffer.Complete()) return state.SkipWithError("no framebuffer with depth and stencil");
  Result result;
  std::unique_ptr<Framework> framework = FrameBenchFramework(script.map, result);
  SetFrameBenchView(*framework, script.views.front());
  std::unique_ptr<CQtMapRenderer> renderer = CQtMapRenderer::New(result, *framework);
  if (!renderer) return state.SkipWithError(("no renderer: " + std::to_string(int(result))).c_str());
  CVectorTileServer& server = *renderer->Server();
  using TClock = std::chrono::steady_clock;
  std::vector<double> frames;
  std::vector<double> cpu;
  std::vector<double> jumpFrames;
  std::vector<double> jumpTileFrames;
  std::vector<double> jumpMs;
  int64_t draws = 0;
  int64_t vertices = 0;
  int64_t stateCalls = 0;
  std::array<int64_t, 18> entryCalls{};
  size_t warmup = 0;
  std::vector<TFrameBenchDumpRow> dump;
  for (auto _ : state) {
    TFrameBenchTable::Count(true);
    TClock::time_point next = TClock::now();
    const auto frame = [&]() {
      next += KFrameBenchPeriod;
      const rusage usage0 = FrameBenchUsage();
      const int64_t draws0 = TFrameBenchCounts::draws;
      const int64_t state0 = TFrameBenchCounts::stateCalls;
      const int64_t bytes0 = TFrameBenchCounts::uploadBytes;
      const double cpuStart = FrameBenchThreadMs();
      timespec monotonic{};
      clock_gettime(CLOCK_MONOTONIC, &monotonic);
      const TClock::time_point start = TClock::now();
      renderer->Draw();
      const TClock::time_point end = TClock::now();
      cpu.push_back(FrameBenchThreadMs() - cpuStart);
      const rusage usage1 = FrameBenchUsage();
      dump.push_back({double(monotonic.tv_sec) + double(monotonic.tv_nsec) / 1e9,
                      std::chrono::duration<double, std::milli>(end - start).count(), cpu.back(),
                      usage1.ru_minflt - usage0.ru_minflt, usage1.ru_nvcsw - usage0.ru_nvcsw,
                      usage1.ru_nivcsw - usage0.ru_nivcsw, TFrameBenchCounts::draws - draws0,
                      TFrameBenchCounts::stateCalls - state0, TFrameBenchCounts::uploadBytes - bytes0});
      TheOpenGLFunctions.glFinish();
      std::this_thread::sleep_until(std::max(next, TClock::now()));
      return std::chrono::duration<double, std::milli>(end - start).count();
    };
    const std::array<int64_t, 18> entryCalls0 = TFrameBenchCounts::entryCalls;
    for (const TFrameBenchView& view : script.views) {
      SetFrameBenchView(*framework, view);
      const int64_t draws0 = TFrameBenchCounts::draws;
      const int64_t vertices0 = TFrameBenchCounts::vertices;
      const int64_t stateCalls0 = TFrameBenchCounts::stateCalls;
      frames.push_back(frame());
      draws += TFrameBenchCounts::draws - draws0;
      vertices += TFrameBenchCounts::vertices - vertices0;
      stateCalls += TFrameBenchCounts::stateCalls - stateCalls0;
      if (!warmup && server.TileTasks().Idle()) warmup = frames.size();
    }
    for (size_t n = 0; n < entryCalls.size(); n++) entryCalls[n] += TFrameBenchCounts::entryCalls[n] - entryCalls0[n];
    for (const TFrameBenchView& jump : script.jumps) {
      SetFrameBenchView(*framework, jump);
      const TClock::time_point start = TClock::now();
      int count = 0;
      int tilesDone = 0;
      do {
        frame();
        count++;
        if (!tilesDone && server.TileTasks().Idle()) tilesDone = count;
      } while (!(server.TileTasks().Idle() && server.LabelTasks().Idle() && !server.LabelUploadPending()) &&
               count < 600);
      jumpFrames.push_back(count);
      jumpTileFrames.push_back(tilesDone ? tilesDone : count);
      jumpMs.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
    }
    TFrameBenchTable::Count(false);
  }
  FrameBenchDump(dump, frames.size());
  const double median = FrameBenchPercentile(frames, 0.5);
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = FrameBenchPercentile(frames, 0.99);
  state.counters["max_ms"] = FrameBenchPercentile(frames, 1.0);
  state.counters["p99_over_median"] = median > 0 ? FrameBenchPercentile(frames, 0.99) / median : 0;
  // Processor time of the scripted frames (the jumps' frames come after).
  cpu.resize(frames.size());
  const double cpuMedian = FrameBenchPercentile(cpu, 0.5);
  state.counters["cpu_median_ms"] = cpuMedian;
  state.counters["cpu_p99_ms"] = FrameBenchPercentile(cpu, 0.99);
  state.counters["cpu_p99_over_median"] = cpuMedian > 0 ? FrameBenchPercentile(cpu, 0.99) / cpuMedian : 0;
  // The same without the warm-up.
  const std::vector<double> steady(frames.begin() + std::ptrdiff_t(std::min(warmup, frames.size())), frames.end());
  const std::vector<double> steadyCpu(cpu.begin() + std::ptrdiff_t(std::min(warmup, cpu.size())), cpu.end());
  const double steadyMedian = FrameBenchPercentile(steady, 0.5);
  const double steadyCpuMedian = FrameBenchPercentile(steadyCpu, 0.5);
  state.counters["warmup_frames"] = double(warmup);
  state.counters["steady_median_ms"] = steadyMedian;
  state.counters["steady_p99_ms"] = FrameBenchPercentile(steady, 0.99);
  state.counters["steady_p99_over_median"] = steadyMedian > 0 ? FrameBenchPercentile(steady, 0.99) / steadyMedian : 0;
  state.counters["steady_cpu_median_ms"] = steadyCpuMedian;
  state.counters["steady_cpu_p99_ms"] = FrameBenchPercentile(steadyCpu, 0.99);
  state.counters["steady_cpu_p99_over_median"] =
      steadyCpuMedian > 0 ? FrameBenchPercentile(steadyCpu, 0.99) / steadyCpuMedian : 0;
  state.counters["draws_per_frame"] = double(draws) / double(frames.size());
  // How much the work itself varies between the script's frames: draw
  // calls of the median and of the 99th-percentile frame.
  std::vector<double> frameDraws;
  for (size_t i = 0; i < frames.size() && i < dump.size(); i++) frameDraws.push_back(double(dump[i].draws));
  state.counters["draws_median"] = FrameBenchPercentile(frameDraws, 0.5);
  state.counters["draws_p99"] = FrameBenchPercentile(frameDraws, 0.99);
  state.counters["vertices_per_frame"] = double(vertices) / double(frames.size());
  state.counters["state_calls_per_frame"] = double(stateCalls) / double(frames.size());
  // Of them: programs made current, uniforms set, buffers bound and vertex
  // arrays pointed.
  state.counters["programs_per_frame"] = double(entryCalls[0]) / double(frames.size());
  int64_t uniforms = 0;
  for (size_t n = 1; n <= 7; n++) uniforms += entryCalls[n];
  state.counters["uniforms_per_frame"] = double(uniforms) / double(frames.size());
  state.counters["buffer_binds_per_frame"] = double(entryCalls[12]) / double(frames.size());
  state.counters["array_pointers_per_frame"] = double(entryCalls[9]) / double(frames.size());
  state.counters["jump_tile_frames_max"] = FrameBenchPercentile(jumpTileFrames, 1.0);
  state.counters["jump_frames_median"] = FrameBenchPercentile(jumpFrames, 0.5);
  state.counters["jump_frames_max"] = FrameBenchPercentile(jumpFrames, 1.0);
  state.counters["jump_ms_max"] = FrameBenchPercentile(jumpMs, 1.0);
  state.counters["threads"] = double(server.ThreadCount());
}
BENCHMARK(BM_GpuFrames)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The machine's own spread for a frame of constant work: the same copy of
// 1 MB, a fixed number of times, timed like a GPU frame (one each 33 ms,
// wall and processor time). Run beside BM_GpuFrames on the same cores, it
// shows the p99 over the median that no change to the drawing can go
// below there. Arg: the number of copies.
void BM_ConstantWorkFrames(benchmark::State& state) {
  std::vector<char> from(1 << 20, 1);
  std::vector<char> to(from.size(), 0);
  std::vector<double> frames;
  std::vector<double> cpu;
  using TClock = std::chrono::steady_clock;
  for (auto _ : state) {
    TClock::time_point next = TClock::now();
    for (int i = 0; i < KFrameBenchFrames; i++) {
      next += KFrameBenchPeriod;
      const double cpuStart = FrameBenchThreadMs();
      const TClock::time_point start = TClock::now();
      for (int64_t k = 0; k < state.range(0); k++) {
        from[size_t(k)]++;
        std::copy(from.begin(), from.end(), to.begin());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
      }
      frames.push_back(std::chrono::duration<double, std::milli>(TClock::now() - start).count());
      cpu.push_back(FrameBenchThreadMs() - cpuStart);
      std::this_thread::sleep_until(std::max(next, TClock::now()));
    }
  }
  const double median = FrameBenchPercentile(frames, 0.5);
  const double cpuMedian = FrameBenchPercentile(cpu, 0.5);
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = FrameBenchPercentile(frames, 0.99);
  state.counters["p99_over_median"] = median > 0 ? FrameBenchPercentile(frames, 0.99) / median : 0;
  state.counters["cpu_median_ms"] = cpuMedian;
  state.counters["cpu_p99_over_median"] = cpuMedian > 0 ? FrameBenchPercentile(cpu, 0.99) / cpuMedian : 0;
}
BENCHMARK(BM_ConstantWorkFrames)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond);

// The software path's paint of the same views, one after another.
void BM_SoftwareFrames(benchmark::State& state) {
  const TFrameBenchScript& script = FrameBenchScript(int(state.range(0)));
  if (!script.error.empty()) return state.SkipWithError(script.error.c_str());
  Result result;
  std::unique_ptr<Framework> framework = FrameBenchFramework(script.map, result);
  std::vector<double> frames;
  for (auto _ : state) {
    for (const TFrameBenchView& view : script.views) {
      SetFrameBenchView(*framework, view);
      const auto start = std::chrono::steady_clock::now();
      const BitmapView* bitmap = framework->MapBitmap(result);
      benchmark::DoNotOptimize(bitmap);
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["median_ms"] = FrameBenchPercentile(frames, 0.5);
  state.counters["p99_ms"] = FrameBenchPercentile(frames, 0.99);
  state.counters["max_ms"] = FrameBenchPercentile(frames, 1.0);
}
BENCHMARK(BM_SoftwareFrames)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
