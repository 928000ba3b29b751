// Replays inputs through a fuzz target in the normal test build:
//
//   fuzz_replay <target> <source>...
//
// feeds the target its generated seeds, then every file of each source (see
// SeedSourceFiles); a missing folder of the repository (a target without
// regressions) is passed over. A source in the shared test data that is
// absent is recorded as skipped, and fails the replay under continuous
// integration.
//
// Every input has a time limit, KInputCpuSeconds of processor time: an
// input over it fails the replay at once, named, instead of passing slowly.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_seeds.h"
#include "support/veldspire_test_data.h"

#define VELDSPIRE_FUZZ_TARGET(name) extern "C" int VeldspireFuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef VELDSPIRE_FUZZ_TARGET

namespace {

// The time limit of one input, and its margin. In the sanitized test build
// the slowest input of any target (seeds, corpus, regressions and shared
// data) takes under 0.1 s of processor time, so the limit leaves a margin
// of ten times that for a slower machine, while a fault that takes work out of
// bounds (such as cutting a long line far outside the clip into dashes one
// by one) runs for many seconds and is caught. Processor time of the whole
// process is measured, so that time spent waiting for a processor on a
// machine busy with other work does not count.
constexpr double KInputCpuSeconds = 1.0;
// An input that waits instead of working is stopped after this much real
// time.
constexpr double KInputWallSeconds = 30.0;

struct TargetEntry {
  const char* name;
  int (*run)(const uint8_t* data, size_t size);
};

const TargetEntry KTargets[] = {
#define VELDSPIRE_FUZZ_TARGET(name) {#name, VeldspireFuzz_##name},
#include "fuzz_targets.inc"
#undef VELDSPIRE_FUZZ_TARGET
};

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs the inputs one by one and ends the process, naming the input, when
// one runs over the time limit.
class TTimedReplay {
 public:
  explicit TTimedReplay(const TargetEntry& target) : m_target(target), m_watch([this] { Watch(); }) {}

  ~TTimedReplay() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
    }
    m_wake.notify_all();
    m_watch.join();
  }

  void Run(const std::string& input, const std::vector<uint8_t>& bytes) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_input = input;
      m_cpuStart = ProcessCpuSeconds();
      m_wallStart = std::chrono::steady_clock::now();
      m_running = true;
    }
    m_target.run(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    const double seconds = ProcessCpuSeconds() - m_cpuStart;
    if (seconds > KInputCpuSeconds) Fail(seconds);
    if (seconds > m_slowestSeconds) {
      m_slowestSeconds = seconds;
      m_slowest = input;
    }
    m_count++;
  }

  size_t Count() const { return m_count; }
  const std::string& Slowest() const { return m_slowest; }
  double SlowestSeconds() const { return m_slowestSeconds; }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_finished) {
      m_wake.wait_for(lock, std::chrono::milliseconds(20));
      if (!m_running) continue;
      const double seconds = ProcessCpuSeconds() - m_cpuStart;
      const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - m_wallStart;
      if (seconds > KInputCpuSeconds || wall.count() > KInputWallSeconds) Fail(seconds);
    }
  }

  // Called with the mutex held.
  [[noreturn]] void Fail(double seconds) const {
    std::fprintf(stderr,
                 "fuzz_replay %s: FAILED: the input %s took over %.2f s (%.2f s of processor time so far); the "
                 "limit is %.2f s of processor time, %.0f s in all\n",
                 m_target.name, m_input.c_str(), KInputCpuSeconds, seconds, KInputCpuSeconds, KInputWallSeconds);
    std::fflush(stderr);
    std::_Exit(1);
  }

  const TargetEntry& m_target;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::string m_input;
  double m_cpuStart = 0;
  std::chrono::steady_clock::time_point m_wallStart;
  bool m_running = false;
  bool m_finished = false;
  size_t m_count = 0;
  std::string m_slowest;
  double m_slowestSeconds = 0;
  std::thread m_watch;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_replay <target> <source>...\n");
    return 2;
  }
  const TargetEntry* target = nullptr;
  for (const TargetEntry& entry : KTargets)
    if (std::strcmp(entry.name, argv[1]) == 0) target = &entry;
  if (!target) {
    std::fprintf(stderr, "fuzz_replay: no target '%s'\n", argv[1]);
    return 2;
  }

  TTimedReplay replay(*target);
  for (const VeldspireFuzz::Seed& seed : VeldspireFuzz::GeneratedSeeds(target->name))
    replay.Run("generated seed " + seed.name, seed.bytes);
  for (int i = 2; i < argc; i++) {
    const std::string source = argv[i];
    const std::vector<std::string> files = VeldspireFuzz::SeedSourceFiles(source);
    if (files.empty() && source.rfind("data/", 0) == 0) {
      const std::string relative = source.substr(5, source.rfind(':') - 5);
      const std::string why = VeldspireTest::MissingSharedDataMessage(relative);
      std::fprintf(stderr, "fuzz_replay %s: %s\n", target->name, why.c_str());
      if (VeldspireTest::RunningUnderCi()) return 1;
      VeldspireTest::RecordSkippedTest(std::string("fuzz_") + target->name + " seeds " + source, why);
    }
    for (const std::string& path : files) {
      const std::string bytes = VeldspireTest::ReadFileBytes(path);
      // A copy of exactly the file's size, so that reading past the input
      // is caught as it is under the fuzzer.
      std::fprintf(stderr, "%s\n", path.c_str());
      replay.Run(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
  }
  std::printf("fuzz_replay %s: %zu inputs replayed, the slowest %s in %.3f s of processor time\n", target->name,
              replay.Count(), replay.Slowest().c_str(), replay.SlowestSeconds());
  return replay.Count() ? 0 : 1;
}
