#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#
#   bash scripts/test.sh [ctest options]
#   bash scripts/test.sh --sanitize [ctest options]
#
# The plain run builds without sanitizers (warnings are errors) and runs
# every test: it is the continuous integration's command and stays quick on
# two cores. With --sanitize the build runs under AddressSanitizer and
# UndefinedBehaviorSanitizer instead, and the tests of threaded code run once
# more under ThreadSanitizer; run it before handing in changes to threaded
# code or to code that handles memory by hand. Some faults show only in one
# of the two: the sanitizers keep freed memory untouched for a while, so a
# library that is not instrumented (Qt, Mesa) can read a freed object
# without a report, which the plain build turns into a crash.
# Both also compile the benchmarks (the sanitized build checks their syntax
# only) and every public engine header on its own, and build a project
# outside the tree against the installed engine (ctest's install_consumer).
# To keep them quick the engine areas and the test binaries are compiled in
# unity batches, and the test code with -Og and without line tables (the
# engine keeps -O1 -g1, so crash and sanitizer reports name its lines).
#
# The conformance tests read the shared test data in ../shared/data beside
# the project (or the folder named by VELDSPIRE_SHARED_DATA). Without it
# they are skipped, except under continuous integration (CI=true), where a
# missing folder fails the run. The run ends with the list of skipped tests.
set -euo pipefail
cd "$(dirname "$0")/.."

SANITIZE=OFF
if [ "${1:-}" = --sanitize ]; then
  SANITIZE=ON
  shift
fi

SHARED_DATA=${VELDSPIRE_SHARED_DATA:-$(cd .. && pwd)/shared/data}
if [ -n "${CI:-}" ] && [ "$CI" != false ] && [ "$CI" != 0 ] && [ ! -d "$SHARED_DATA" ]; then
  echo "test.sh: the shared test data folder $SHARED_DATA is missing; continuous integration runs every check against it" >&2
  exit 1
fi

bash scripts/setup.sh
bash scripts/check_layout.sh
bash scripts/format.sh --check

if [ "$SANITIZE" = ON ]; then
  BUILD_DIR=${VELDSPIRE_BUILD_DIR:-build/asan}
else
  BUILD_DIR=${VELDSPIRE_BUILD_DIR:-build/test}
fi
JOBS=${VELDSPIRE_JOBS:-$(nproc)}
# Let separate checkouts of the project share ccache results.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# The test binaries are large (with line tables, sanitized or not): lld
# links them with about a third of the CPU time of the default linker. Ninja
# runs several links at once, so each uses one thread.
LINK_FLAGS="-fuse-ld=lld -Wl,--threads=1"

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_EXE_LINKER_FLAGS="$LINK_FLAGS" \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DVELDSPIRE_SANITIZE="$SANITIZE" \
  -DVELDSPIRE_WERROR=ON \
  -DVELDSPIRE_BUILD_TESTS=ON \
  -DVELDSPIRE_BUILD_BENCH=ON \
  -DVELDSPIRE_UNITY_BUILD=ON \
  -DVELDSPIRE_TEST_CODE_FLAGS="-Og -g0"
cmake --build "$BUILD_DIR" -j "$JOBS"

# The test binaries write the tests they skip into this folder (see
# RecordSkippedTest in tests/support/veldspire_test_data.h); CTest's output
# goes to a log as well, for the tests it did not run.
SKIPPED_DIR=$(cd "$BUILD_DIR" && pwd)/skipped-tests
CTEST_LOG=$(cd "$BUILD_DIR" && pwd)/ctest.log
rm -rf "$SKIPPED_DIR"
mkdir -p "$SKIPPED_DIR"
: >"$CTEST_LOG"
export VELDSPIRE_SKIPPED_TESTS=$SKIPPED_DIR
export VELDSPIRE_SHARED_DATA=$SHARED_DATA

# Lists the skipped tests once the run ends, whether it passes or fails,
# followed by CTest's last summary as the closing line.
list_skipped() {
  local skipped not_run all
  skipped=$(cat "$SKIPPED_DIR"/*.txt 2>/dev/null | sort -u || true)
  not_run=$(sed -n '/^The following tests did not run:/,/^$/{/^[[:space:]]*[0-9]/p}' "$CTEST_LOG" |
    sed 's/^[[:space:]]*[0-9]* - /ctest: /' | sort -u || true)
  all=$(printf '%s\n%s\n' "$skipped" "$not_run" | sed '/^$/d' || true)
  echo
  if [ -z "$all" ]; then
    echo "Skipped tests: none"
  else
    echo "Skipped tests ($(printf '%s\n' "$all" | wc -l)):"
    printf '%s\n' "$all" | sed 's/^/  /'
  fi
  grep -E '^[0-9]+% tests passed' "$CTEST_LOG" | tail -1 || true
}
# The ThreadSanitizer build below runs while the tests run; a failing run
# stops it.
tsan_build_pid=
on_exit() {
  if [ -n "$tsan_build_pid" ]; then
    kill -- "-$tsan_build_pid" 2>/dev/null || true
  fi
  list_skipped
}
trap on_exit EXIT

if [ "$SANITIZE" != ON ]; then
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@" 2>&1 | tee -a "$CTEST_LOG"
  exit 0
fi

# The test binaries of the areas whose code shares state between threads are
# built again under ThreadSanitizer, in a build folder of their own, and run
# whole; any report fails the run (TSAN_OPTIONS are set by each test). Areas
# without tests yet are skipped. Add an area here when its code starts
# sharing state between threads.
TSAN_AREAS=(base geometry mapdata draw find routing navigation online import framework gpu)
TSAN_BUILD_DIR=${VELDSPIRE_TSAN_BUILD_DIR:-build/tsan}
tsan_targets=()
tsan_tests=()
for area in "${TSAN_AREAS[@]}"; do
  if [ -f "tests/$area/CMakeLists.txt" ]; then
    tsan_targets+=("${area}_tests")
    tsan_tests+=("$area")
  fi
done
cmake -S . -B "$TSAN_BUILD_DIR" -G Ninja \
  -DCMAKE_EXE_LINKER_FLAGS="$LINK_FLAGS" \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DVELDSPIRE_TSAN=ON \
  -DVELDSPIRE_WERROR=ON \
  -DVELDSPIRE_BUILD_TESTS=ON \
  -DVELDSPIRE_UNITY_BUILD=ON \
  -DVELDSPIRE_TEST_CODE_FLAGS="-Og -g0"
# The application's binary for its one test under ThreadSanitizer (below).
if [ -f tests/app/CMakeLists.txt ]; then
  tsan_targets+=(app_route_closing_tests)
fi
# The OpenGL ES tests' binary as well, for its threaded renderer tests
# (below).
if [ -f tests/gpu/CMakeLists.txt ]; then
  tsan_targets+=(gpu_gl_tests)
fi
# The tests leave cores idle at times (a few long tests run last, some wait
# for their servers and windows): the ThreadSanitizer build runs meanwhile
# at the lowest priority, in a process group of its own, so that it takes
# only the time the tests leave. Its output follows the tests'.
TSAN_BUILD_LOG=$(cd "$TSAN_BUILD_DIR" && pwd)/build.log
setsid --wait nice -n 19 cmake --build "$TSAN_BUILD_DIR" -j "$JOBS" --target "${tsan_targets[@]}" >"$TSAN_BUILD_LOG" 2>&1 &
tsan_build_pid=$!

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@" 2>&1 | tee -a "$CTEST_LOG"

tsan_build_status=0
wait "$tsan_build_pid" || tsan_build_status=$?
tsan_build_pid=
cat "$TSAN_BUILD_LOG"
if [ "$tsan_build_status" -ne 0 ]; then
  echo "test.sh: the ThreadSanitizer build failed" >&2
  exit "$tsan_build_status"
fi
# The turn-expanded router's matrix tests, 20 times over (tests/routing).
if [[ " ${tsan_tests[*]} " == *" routing "* ]]; then
  tsan_tests+=(routing_matrix)
fi
# The navigator's re-routing tests, 20 times over (tests/navigation).
if [[ " ${tsan_tests[*]} " == *" navigation "* ]]; then
  tsan_tests+=(navigation_rerouting)
fi
# The framework's navigation with the routing and loader threads, 10 times
# over (tests/framework).
if [[ " ${tsan_tests[*]} " == *" framework "* ]]; then
  tsan_tests+=(framework_navigation)
fi
# The GPU renderers' threads with frames drawn and views closed
# (tests/gpu).
if [[ " ${tsan_tests[*]} " == *" gpu "* ]]; then
  tsan_tests+=(gpu_gl_threads)
fi
# Map views closed while their routes are queued and running (tests/app).
if [ -f tests/app/CMakeLists.txt ]; then
  tsan_tests+=(app_route_closing)
fi
tsan_regex="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
# gcc 12's ThreadSanitizer cannot map its shadow memory when the kernel
# randomises more than 28 bits of the address space; the tests then run
# without address randomisation, which setarch passes on to ctest's children.
no_aslr=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi
"${no_aslr[@]}" ctest --test-dir "$TSAN_BUILD_DIR" --output-on-failure -j "$JOBS" -R "$tsan_regex" 2>&1 |
  tee -a "$CTEST_LOG"
