// The main function of every area's test binary: runs the tests as
// GoogleTest's own main does, and records each skipped or disabled test
// (see RecordSkippedTest) for the test command to list at the end of its run.
// A build without ThreadSanitizer also records the tests that ran code on
// more than one thread (see RecordThreadedTest), which the test command runs
// again under ThreadSanitizer: given a folder of such lists
// (VELDSPIRE_SELECTED_TESTS), a binary runs only the tests of its list.
// Given a file name in VELDSPIRE_TEST_TIMES, a binary appends to it the
// processor and wall-clock time of each test and of each suite's set-up
// and tear-down, to find the tests that make a run long.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/veldspire_sanitizer_defaults.h"
#include "support/veldspire_test_data.h"

namespace {

// Every thread the process starts, counted on its way to the C library, or
// under AddressSanitizer to clang's runtime, which takes the call over
// itself. ThreadSanitizer's runs use the lists instead.
#if !defined(VELDSPIRE_THREAD_SANITIZER) && (!defined(VELDSPIRE_ADDRESS_SANITIZER) || defined(__clang__))
#define VELDSPIRE_COUNT_THREADS 1
std::atomic<uint64_t> TheThreadsStarted{0};
constexpr bool KThreadsCounted = true;
#else
constexpr bool KThreadsCounted = false;
#endif

uint64_t ThreadsStarted() {
#ifdef VELDSPIRE_COUNT_THREADS
  return TheThreadsStarted.load();
#else
  return 0;
#endif
}

// The threads the process has now, the main thread included.
int ThreadsRunning() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return 1;
}

// Records the tests during which the process ran more than one thread: a
// thread started by the test, by its suite's set-up, or still running
// from before (a library's own thread started by an earlier test).
class TThreadedTestRecorder final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestSuiteStart(const ::testing::TestSuite&) override { m_suiteStart = ThreadsStarted(); }
  void OnTestStart(const ::testing::TestInfo&) override {
    m_suiteThreads = ThreadsStarted() != m_suiteStart;
    m_testStart = ThreadsStarted();
    m_threadsAtStart = ThreadsRunning();
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (m_suiteThreads || ThreadsStarted() != m_testStart || m_threadsAtStart > 1 || ThreadsRunning() > 1)
      VeldspireTest::RecordThreadedTest(std::string(test.test_suite_name()) + "." + test.name());
  }

 private:
  uint64_t m_suiteStart = 0;
  uint64_t m_testStart = 0;
  bool m_suiteThreads = false;
  int m_threadsAtStart = 1;
};

bool IsDisabled(const char* name) { return std::string(name).rfind("DISABLED_", 0) == 0; }

class TSkippedTestRecorder final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const ::testing::TestResult& result = *test.result();
    if (!result.Skipped()) return;
    std::string reason;
    for (int i = 0; i < result.total_part_count(); i++) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.skipped()) reason = part.message();
    }
    VeldspireTest::RecordSkippedTest(std::string(test.test_suite_name()) + "." + test.name(), reason);
  }

  void OnTestProgramEnd(const ::testing::UnitTest& unitTest) override {
    for (int i = 0; i < unitTest.total_test_suite_count(); i++) {
      const ::testing::TestSuite& suite = *unitTest.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count(); j++) {
        const ::testing::TestInfo& test = *suite.GetTestInfo(j);
        if (IsDisabled(suite.name()) || IsDisabled(test.name()))
          VeldspireTest::RecordSkippedTest(std::string(suite.name()) + "." + test.name(), "disabled");
      }
    }
  }
};

double Seconds(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) * 1e-6; }

double ClockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Writes one line a test, "<suite>.<test> <processor s> <wall s>", and one
// a suite for the time outside its tests ("<suite>.(set-up/tear-down)"):
// a suite fixture's work shows there. The processor time is the whole
// process's, its threads and the programs it ran and waited for included.
class TTestTimeRecorder final : public ::testing::EmptyTestEventListener {
 public:
  explicit TTestTimeRecorder(const char* path) : m_file(std::fopen(path, "a")) {}
  ~TTestTimeRecorder() override {
    if (m_file) std::fclose(m_file);
  }

  void OnTestSuiteStart(const ::testing::TestSuite&) override {
    Mark(m_suiteStart);
    m_inTests = Times{};
  }
  void OnTestStart(const ::testing::TestInfo&) override { Mark(m_testStart); }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    Times end;
    Mark(end);
    m_inTests.processor += end.processor - m_testStart.processor;
    m_inTests.wall += end.wall - m_testStart.wall;
    Write(std::string(test.test_suite_name()) + "." + test.name(), end.processor - m_testStart.processor,
          end.wall - m_testStart.wall);
  }
  void OnTestSuiteEnd(const ::testing::TestSuite& suite) override {
    Times end;
    Mark(end);
    Write(std::string(suite.name()) + ".(set-up/tear-down)",
          end.processor - m_suiteStart.processor - m_inTests.processor, end.wall - m_suiteStart.wall - m_inTests.wall);
  }

 private:
  struct Times {
    double processor = 0;
    double wall = 0;
  };
  static void Mark(Times& times) {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    times.processor = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) + Seconds(children.ru_utime) + Seconds(children.ru_stime);
    times.wall = ClockSeconds(CLOCK_MONOTONIC);
  }
  void Write(const std::string& name, double processor, double wall) {
    if (!m_file) return;
    std::fprintf(m_file, "%s %.2f %.2f\n", name.c_str(), processor, wall);
    std::fflush(m_file);
  }

  std::FILE* m_file;
  Times m_suiteStart;
  Times m_testStart;
  Times m_inTests;
};

}  // namespace

#ifdef VELDSPIRE_COUNT_THREADS
#ifdef VELDSPIRE_ADDRESS_SANITIZER
// The runtime's own pthread_create is a weak name for this one.
extern "C" int __interceptor_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                                            void* argument);
#endif
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  TheThreadsStarted.fetch_add(1);
#ifdef VELDSPIRE_ADDRESS_SANITIZER
  return __interceptor_pthread_create(thread, attributes, start, argument);
#else
  using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const TCreate create = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  return create(thread, attributes, start, argument);
#endif
}
#endif

namespace {

// The tests of this binary's list in the folder VELDSPIRE_SELECTED_TESTS
// names (one name a line), as a GoogleTest filter; none without a list. A
// filter given on the command line is kept.
void SelectListedTests() {
  const char* folder = std::getenv("VELDSPIRE_SELECTED_TESTS");
  if (!folder || !*folder || GTEST_FLAG_GET(filter) != "*") return;
  std::ifstream list(std::string(folder) + "/" + program_invocation_short_name + ".txt");
  std::string filter;
  for (std::string name; std::getline(list, name);)
    if (!name.empty()) filter += (filter.empty() ? "" : ":") + name;
  GTEST_FLAG_SET(filter, filter.empty() ? std::string("-*") : filter);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  SelectListedTests();
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  listeners.Append(new TSkippedTestRecorder);
  if (KThreadsCounted && VeldspireTest::RecordingThreadedTests()) listeners.Append(new TThreadedTestRecorder);
  if (const char* times = std::getenv("VELDSPIRE_TEST_TIMES"); times && *times)
    listeners.Append(new TTestTimeRecorder(times));
  return RUN_ALL_TESTS();
}
