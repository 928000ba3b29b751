// GPX reading in fresh processes, as a user's import runs: each repetition
// starts this binary again, which reads the track of bench_exchange.cpp
// once and reports the time of that one read (after what a program does
// once before it reads files: the map's projection, GDAL's driver
// registration). So every page the read touches is new to its process, as
// it is the first time a program imports a file. Ours and GDAL's GPX
// driver each run as 10 processes; the figure is their median. The time
// of a read is the processor time its process spent on it, in user and
// kernel mode (page faults included), so that other programs sharing the
// core do not count; the wall-clock time is reported beside it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_exchange_data.h"

extern char** environ;

namespace {

// Set in the environment of a child process: the side it reads with.
constexpr const char* KChildVariable = "VELDSPIRE_BENCH_FRESH_READ";
// The descriptor on which a child writes its times, in seconds.
constexpr int KResultDescriptor = 3;

struct TReadTimes {
  double processor = -1;
  double wall = -1;
};

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void ReadOnceInChild(benchmark::State& state, bool gdal) {
  if (gdal)
    VeldspireBench::PrepareGdal();
  else
    VeldspireBench::PrepareOurs();
  const auto start = std::chrono::steady_clock::now();
  const double processorStart = ProcessorSeconds();
  if (gdal)
    VeldspireBench::ReadTrackGdal(false);
  else
    VeldspireBench::ReadTrackOurs(false);
  TReadTimes times;
  times.processor = ProcessorSeconds() - processorStart;
  times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool written = write(KResultDescriptor, &times, sizeof times) == ssize_t(sizeof times);
  // The process has done its one read; nothing of the benchmark library's
  // own runs follows.
  (void)state;
  _exit(written ? 0 : 1);
}

// Runs one child that reads with the given side and returns its times,
// negative when it failed.
TReadTimes RunChild(bool gdal) {
  const std::string filter = std::string("--benchmark_filter=^BM_ReadTrackOnce/") + (gdal ? "gdal" : "ours") + "/gpx$";
  std::vector<std::string> environment;
  for (char** e = environ; *e; e++) environment.emplace_back(*e);
  environment.push_back(std::string(KChildVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filterArgument = filter;
  char* argv[] = {program.data(), filterArgument.data(), nullptr};

  int fds[2];
  if (pipe(fds) != 0) return TReadTimes();
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    // The child's own report goes nowhere; a failure shows as a missing time.
    if (dup2(fds[1], KResultDescriptor) < 0 ||
        (devNull >= 0 && (dup2(devNull, STDOUT_FILENO) < 0 || dup2(devNull, STDERR_FILENO) < 0)))
      _exit(127);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  close(fds[1]);
  if (devNull >= 0) close(devNull);
  TReadTimes times;
  if (pid > 0) {
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&times);
    while (got < sizeof times) {
      const ssize_t n = read(fds[0], bytes + got, sizeof times - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof times)
      times = TReadTimes();
  }
  close(fds[0]);
  return times;
}

void ReadInFreshProcess(benchmark::State& state, bool gdal) {
  // Written by this process, before any child reads them.
  VeldspireBench::ExchangeFiles();
  double wall = 0;
  for (auto _ : state) {
    const TReadTimes times = RunChild(gdal);
    if (times.processor < 0) {
      state.SkipWithError("the child process did not report its read");
      return;
    }
    state.SetIterationTime(times.processor);
    wall += times.wall;
  }
  state.counters["wall_ms"] = benchmark::Counter(wall * 1e3, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * VeldspireBench::KTrackPoints);
}

const bool KRegistered = [] {
  const bool child = std::getenv(KChildVariable) != nullptr;
  for (const bool gdal : {false, true}) {
#ifndef VELDSPIRE_BENCH_GDAL
    if (gdal) continue;
#endif
    const std::string side = gdal ? "gdal" : "ours";
    if (child) {
      benchmark::RegisterBenchmark(("BM_ReadTrackOnce/" + side + "/gpx").c_str(), ReadOnceInChild, gdal);
    } else {
      benchmark::RegisterBenchmark(("BM_ReadTrackFresh/" + side + "/gpx").c_str(), ReadInFreshProcess, gdal)
          ->UseManualTime()
          ->Iterations(1)
          ->Repetitions(10)
          ->ReportAggregatesOnly(true)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
