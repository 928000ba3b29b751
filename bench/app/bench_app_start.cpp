// Start-up of the application zure on the sample town against Debian's
// Marble on its offline globe, side by side in one run.
//
// One Xvfb (1280 x 1024 x 24) serves the whole run. After one discarded
// warm-up launch of each, the two are launched alternately, each launch
// with fresh HOME and XDG folders. From the moment of the fork the screen is
// read from the X server (MIT-SHM) every KCaptureIntervalMs; the picture is
// settled when it has not changed for KSettleMs, and the launch's time is
// that of the first capture equal to the settled picture. At the settled
// picture the proportional set sizes (smaps_rollup) of the process and all
// its descendants are summed, and their peak resident sizes read.
//
// Every launch runs the first time a BM_AppStart case runs; each case then
// reports its own launches as repetitions with manual timing, so Google
// Benchmark gives their median. The settled pictures are written as PNG
// files for review into VELDSPIRE_BENCH_APP_PICTURES (default: a folder in
// the build folder). VELDSPIRE_BENCH_APP_LAUNCHES sets the number of timed
// launches of each (at least 5, the default).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QImage>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using AppStartClock = std::chrono::steady_clock;

constexpr int KScreenWidth = 1280;
constexpr int KScreenHeight = 1024;
constexpr int KCaptureIntervalMs = 10;
constexpr int KSettleMs = 1000;
constexpr int KLaunchTimeoutMs = 60000;
constexpr int KMinimumLaunches = 5;

struct TAppStartLaunch {
  double seconds = 0;         // exec to the first capture equal to the settled picture
  double pssMiB = 0;          // summed PSS of the process tree at the settled picture
  double peakRssMiB = 0;      // peak RSS of the process itself
  double treePeakRssMiB = 0;  // peak RSSes of the process tree, summed
  int processes = 0;
  int captures = 0;
};

struct TAppStartApp {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> extraEnv;
  std::vector<TAppStartLaunch> launches;
  size_t reported = 0;
};

struct TAppStartRun {
  std::string error;
  std::map<std::string, TAppStartApp> apps;
};

int AppStartLaunchCount() {
  const char* text = std::getenv("VELDSPIRE_BENCH_APP_LAUNCHES");
  int count = text ? std::atoi(text) : KMinimumLaunches;
  return count < KMinimumLaunches ? KMinimumLaunches : count;
}

std::string AppStartPictureDir() {
  const char* text = std::getenv("VELDSPIRE_BENCH_APP_PICTURES");
  return text && *text ? text : VELDSPIRE_BENCH_APP_PICTURES;
}

// The X server of the run and the shared-memory screen reader on it.
class CAppStartScreen {
 public:
  ~CAppStartScreen() { Stop(); }

  // Starts Xvfb on the first free display from :63 on.
  std::string Start() {
    for (int display = 63; display < 163; display++) {
      char lock[64], socket[64], name[16];
      std::snprintf(lock, sizeof(lock), "/tmp/.X%d-lock", display);
      std::snprintf(socket, sizeof(socket), "/tmp/.X11-unix/X%d", display);
      if (access(lock, F_OK) == 0 || access(socket, F_OK) == 0) continue;
      std::snprintf(name, sizeof(name), ":%d", display);
      m_display = name;
      break;
    }
    if (m_display.empty()) return "no free X display";
    const std::string screen = std::to_string(KScreenWidth) + "x" + std::to_string(KScreenHeight) + "x24";
    m_server = fork();
    if (m_server == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", m_display.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    for (int i = 0; i < 200 && !m_connection; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      xcb_connection_t* connection = xcb_connect(m_display.c_str(), nullptr);
      if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        continue;
      }
      m_connection = connection;
    }
    if (!m_connection) return "Xvfb did not start on " + m_display;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // The pointer in the bottom right corner, away from both windows, so
    // that no hover effect changes a picture.
    xcb_warp_pointer(m_connection, XCB_NONE, m_root, 0, 0, 0, 0, KScreenWidth - 1, KScreenHeight - 1);
    m_shmId = shmget(IPC_PRIVATE, size_t(KScreenWidth) * KScreenHeight * 4, IPC_CREAT | 0600);
    if (m_shmId < 0) return "no shared memory for the screen";
    m_pixels = static_cast<uint8_t*>(shmat(m_shmId, nullptr, 0));
    m_segment = xcb_generate_id(m_connection);
    xcb_generic_error_t* error =
        xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, m_segment, uint32_t(m_shmId), 0));
    // Marked for removal now: it goes when both sides have detached.
    shmctl(m_shmId, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      return "the X server refuses the shared-memory segment";
    }
    return {};
  }

  void Stop() {
    if (m_connection) {
      xcb_disconnect(m_connection);
      m_connection = nullptr;
    }
    if (m_pixels) {
      shmdt(m_pixels);
      m_pixels = nullptr;
    }
    if (m_server > 0) {
      kill(m_server, SIGTERM);
      waitpid(m_server, nullptr, 0);
      m_server = 0;
    }
  }

  const std::string& Display() const { return m_display; }

  // Reads the screen into the shared buffer; returns its hash, 0 on failure.
  uint64_t Capture() {
    xcb_shm_get_image_cookie_t cookie = xcb_shm_get_image(m_connection, m_root, 0, 0, KScreenWidth, KScreenHeight, ~0u,
                                                          XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0);
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(m_connection, cookie, nullptr);
    if (!reply) return 0;
    std::free(reply);
    // 64-bit words mixed by multiplication; the padding byte of each pixel
    // is ignored.
    const auto* words = reinterpret_cast<const uint64_t*>(m_pixels);
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0, n = size_t(KScreenWidth) * KScreenHeight / 2; i < n; i++)
      hash = (hash ^ (words[i] & 0x00FFFFFF00FFFFFFull)) * 0xFF51AFD7ED558CCDull + (hash >> 29);
    return hash | 1;
  }

  bool WritePicture(const std::string& path) const { return Picture().save(QString::fromStdString(path), "PNG"); }

  // A copy of the last capture.
  QImage Picture() const {
    return QImage(m_pixels, KScreenWidth, KScreenHeight, KScreenWidth * 4, QImage::Format_RGB32).copy();
  }

 private:
  std::string m_display;
  pid_t m_server = 0;
  xcb_connection_t* m_connection = nullptr;
  xcb_window_t m_root = 0;
  int m_shmId = -1;
  uint8_t* m_pixels = nullptr;
  xcb_shm_seg_t m_segment = 0;
};

// The process and all its descendants, from the parent ids in /proc.
std::vector<pid_t> AppStartProcessTree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold spaces and brackets.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(pid_t(std::stol(name)));
  }
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); i++)
    for (pid_t child : children[tree[i]]) tree.push_back(child);
  return tree;
}

// The value in kB of a "Key:  N kB" line of a /proc file; 0 when absent.
double AppStartProcKiB(const std::string& path, const std::string& key) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line))
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':')
      return std::atof(line.c_str() + key.size() + 1);
  return 0;
}

void AppStartEndTree(pid_t pid) {
  std::vector<pid_t> tree = AppStartProcessTree(pid);
  kill(-pid, SIGTERM);
  for (pid_t p : tree) kill(p, SIGTERM);
  const auto deadline = AppStartClock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0 && AppStartClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(-pid, SIGKILL);
  for (pid_t p : tree) kill(p, SIGKILL);
  waitpid(pid, &status, 0);
}

// One launch: fresh folders, fork, captures until settled, memory, end.
std::string AppStartLaunch(CAppStartScreen& screen, const TAppStartApp& app, uint64_t emptyHash,
                           const std::string& picture, TAppStartLaunch& result) {
  // The screen must be empty again after the previous launch.
  for (int i = 0; i < 500 && screen.Capture() != emptyHash; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (screen.Capture() != emptyHash) return "the screen did not clear before launching " + app.name;

  char dirTemplate[] = "/tmp/veldspire_app_start_XXXXXX";
  if (!mkdtemp(dirTemplate)) return "cannot make a home folder";
  const std::filesystem::path home = dirTemplate;
  for (const char* sub : {"config", "cache", "data", "state", "runtime"}) std::filesystem::create_directory(home / sub);
  chmod((home / "runtime").c_str(), 0700);
  std::vector<std::string> env = {"HOME=" + home.string(),
                                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "XDG_CACHE_HOME=" + (home / "cache").string(),
                                  "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_STATE_HOME=" + (home / "state").string(),
                                  "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                  "DISPLAY=" + screen.Display(),
                                  "QT_QPA_PLATFORM=xcb",
                                  "PATH=/usr/local/bin:/usr/bin:/bin",
                                  "LANG=C.UTF-8"};
  env.insert(env.end(), app.extraEnv.begin(), app.extraEnv.end());
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = app.argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = (home / "output.log").string();

  const auto start = AppStartClock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);

  // hash -> time of its first capture; the current picture and since when.
  std::map<uint64_t, double> firstSeen;
  // With VELDSPIRE_BENCH_APP_TRACE set, every distinct picture is kept and
  // written afterwards beside the settled one, named by its time in ms.
  const bool trace = std::getenv("VELDSPIRE_BENCH_APP_TRACE") != nullptr;
  std::vector<std::pair<double, QImage>> traced;
  uint64_t current = 0;
  double currentSince = 0;
  std::string error;
  int captures = 0;
  for (int tick = 1;; tick++) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(tick * KCaptureIntervalMs));
    const uint64_t hash = screen.Capture();
    const double now = std::chrono::duration<double>(AppStartClock::now() - start).count();
    captures++;
    if (hash == 0) {
      error = "the screen could not be read";
      break;
    }
    if (firstSeen.emplace(hash, now).second && trace && traced.size() < 100) traced.emplace_back(now, screen.Picture());
    if (hash != current) {
      current = hash;
      currentSince = now;
    } else if (hash != emptyHash && (now - currentSince) * 1000 >= KSettleMs) {
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      error = app.name + " ended before its window settled (see its output in a launch folder)";
      break;
    }
    if (now * 1000 > KLaunchTimeoutMs) {
      error = app.name + " did not settle within the time limit";
      break;
    }
    // A late tick is not made up: the next capture follows at once.
    const int late = int(now * 1000 / KCaptureIntervalMs);
    if (late > tick) tick = late;
  }
  if (error.empty()) {
    result.seconds = firstSeen[current];
    result.captures = captures;
    const std::vector<pid_t> tree = AppStartProcessTree(pid);
    result.processes = int(tree.size());
    for (pid_t p : tree) {
      const std::string proc = "/proc/" + std::to_string(p);
      result.pssMiB += AppStartProcKiB(proc + "/smaps_rollup", "Pss") / 1024;
      result.treePeakRssMiB += AppStartProcKiB(proc + "/status", "VmHWM") / 1024;
    }
    result.peakRssMiB = AppStartProcKiB("/proc/" + std::to_string(pid) + "/status", "VmHWM") / 1024;
    if (!picture.empty() && !screen.WritePicture(picture)) error = "cannot write " + picture;
  }
  AppStartEndTree(pid);
  for (const auto& [time, image] : traced)
    image.save(QString::fromStdString(picture + "." + std::to_string(int(time * 1000)) + ".png"), "PNG");
  if (error.empty()) std::filesystem::remove_all(home);
  return error;
}

// Every launch of the run, made once.
TAppStartRun& AppStartResults() {
  static TAppStartRun run = [] {
    TAppStartRun r;
    TAppStartApp zure{"zure", {VELDSPIRE_ZURE, VELDSPIRE_SAMPLE_TOWN}, {}, {}, 0};
    TAppStartApp marble{"marble", {"/usr/bin/marble"}, {}, {}, 0};
    // QtWebEngine refuses its sandbox to root.
    if (geteuid() == 0) marble.extraEnv.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    if (access(marble.argv[0].c_str(), X_OK) != 0) {
      r.error = "Marble is not installed (scripts/setup.sh --bench installs it)";
      return r;
    }
    CAppStartScreen screen;
    r.error = screen.Start();
    if (!r.error.empty()) return r;
    const uint64_t emptyHash = screen.Capture();
    const std::string pictures = AppStartPictureDir();
    std::filesystem::create_directories(pictures);
    const int launches = AppStartLaunchCount();
    for (int round = 0; round <= launches && r.error.empty(); round++) {
      for (TAppStartApp* app : {&zure, &marble}) {
        TAppStartLaunch launch;
        // Round 0 is the discarded warm-up; its picture is kept as well.
        const std::string picture = pictures + "/" + app->name + "_settled_" + std::to_string(round) + ".png";
        r.error = AppStartLaunch(screen, *app, emptyHash, picture, launch);
        if (!r.error.empty()) break;
        if (round > 0) app->launches.push_back(launch);
        std::fprintf(stderr, "%s launch %d%s: %.3f s, PSS %.1f MiB, peak RSS %.1f MiB, %d processes\n",
                     app->name.c_str(), round, round == 0 ? " (warm-up)" : "", launch.seconds, launch.pssMiB,
                     launch.peakRssMiB, launch.processes);
      }
    }
    std::fprintf(stderr, "settled pictures: %s\n", pictures.c_str());
    r.apps["zure"] = std::move(zure);
    r.apps["marble"] = std::move(marble);
    return r;
  }();
  return run;
}

void BM_AppStart(benchmark::State& state, const std::string& name) {
  TAppStartRun& run = AppStartResults();
  if (!run.error.empty()) {
    state.SkipWithError(run.error.c_str());
    for (auto _ : state) {
    }
    return;
  }
  TAppStartApp& app = run.apps[name];
  const TAppStartLaunch& launch = app.launches[app.reported % app.launches.size()];
  app.reported++;
  for (auto _ : state) state.SetIterationTime(launch.seconds);
  state.counters["pss_MiB"] = launch.pssMiB;
  state.counters["peak_rss_MiB"] = launch.peakRssMiB;
  state.counters["tree_peak_rss_MiB"] = launch.treePeakRssMiB;
  state.counters["processes"] = launch.processes;
  state.counters["captures"] = launch.captures;
}

const bool KAppStartRegistered = [] {
  const int launches = AppStartLaunchCount();
  for (const char* name : {"zure", "marble"})
    benchmark::RegisterBenchmark((std::string("BM_AppStart/") + name).c_str(), BM_AppStart, std::string(name))
        ->Iterations(1)
        ->Repetitions(launches)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
