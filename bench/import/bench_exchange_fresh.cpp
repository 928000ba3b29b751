// GPX reading in fresh processes, as a user's import runs: each repetition
// starts this binary again, which reads the track of bench_exchange.cpp
// once and reports the time of that one read (after what a program does
// once before it reads files: the map's projection, GDAL's driver
// registration). So every page the read touches is new to its process, as
// it is the first time a program imports a file. Ours and GDAL's GPX
// driver each run as 10 processes; the figure is their median.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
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
// The descriptor on which a child writes its time, in seconds (a double).
constexpr int KResultDescriptor = 3;

void ReadOnceInChild(benchmark::State& state, bool gdal) {
  if (gdal)
    VeldspireBench::PrepareGdal();
  else
    VeldspireBench::PrepareOurs();
  const auto start = std::chrono::steady_clock::now();
  if (gdal)
    VeldspireBench::ReadTrackGdal(false);
  else
    VeldspireBench::ReadTrackOurs(false);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool written = write(KResultDescriptor, &seconds, sizeof seconds) == ssize_t(sizeof seconds);
  // The process has done its one read; nothing of the benchmark library's
  // own runs follows.
  (void)state;
  _exit(written ? 0 : 1);
}

// Runs one child that reads with the given side and returns its time, or a
// negative value when it failed.
double RunChild(bool gdal) {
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
  if (pipe(fds) != 0) return -1;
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
  double seconds = -1;
  if (pid > 0) {
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&seconds);
    while (got < sizeof seconds) {
      const ssize_t n = read(fds[0], bytes + got, sizeof seconds - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got != sizeof seconds) seconds = -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) seconds = -1;
  }
  close(fds[0]);
  return seconds;
}

void ReadInFreshProcess(benchmark::State& state, bool gdal) {
  // Written by this process, before any child reads them.
  VeldspireBench::ExchangeFiles();
  for (auto _ : state) {
    const double seconds = RunChild(gdal);
    if (seconds < 0) {
      state.SkipWithError("the child process did not report its read");
      return;
    }
    state.SetIterationTime(seconds);
  }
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
