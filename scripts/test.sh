#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#
#   bash scripts/test.sh [ctest options]
#   bash scripts/test.sh --sanitize [ctest options]
#   bash scripts/test.sh --plain [ctest options]
#
# Without an option it is the continuous integration's command. It has two
# stages, each in a build folder of its own (both clang):
#
#   address  (build/asan) AddressSanitizer and UndefinedBehaviorSanitizer:
#            builds everything (the engine, the application, the tools,
#            every test binary, the fuzz targets, the benchmarks compiled as
#            a check only, every engine header compiled on its own) and runs
#            every test, the fuzz targets' corpora replayed with their time
#            limit among them;
#   thread   (build/tsan) ThreadSanitizer: every test that ran code on more
#            than one thread in the address stage (the area binaries record
#            them), the threaded tests that run many times over, and the
#            application's and the GPU renderers' threaded tests. Only the
#            test binaries of the engine areas whose code shares state
#            between threads (TSAN_AREAS below) are built, and of an area
#            that lists the files of its threaded tests (THREADED in
#            tests/<area>/CMakeLists.txt) only those files; when a test
#            that ran threads is not among them, the area's whole binary
#            is built and runs them. These binaries link a test support
#            library of only the support files they use. The tests run the
#            address build's OSM converter program.
#
# The thread build runs while the address tests run, at the lowest
# priority, so that it takes only what the tests leave of the processors,
# and at the command's own priority once the address tests end. The
# threaded repeats and the view-closing test start as soon as their
# binaries are built (the view-closing test, the longest, first), so that
# they do not keep one core busy alone at the end.
# With --sanitize the thread stage runs every test of the threaded areas
# whole. Some faults show only in one of them: the sanitizers keep freed
# memory untouched for a while, so a library that is not instrumented (Qt,
# Mesa) can read a freed object without a report; `--plain` builds without
# sanitizers (gcc, build/test) and runs every test, which turns such a read
# into a crash.
# Every build compiles every public engine header on its own and builds a
# project outside the tree against the installed engine (ctest's
# install_consumer). To keep them quick the engine areas and the test
# binaries are compiled in unity batches, and the test code without line
# tables and without optimisation (the engine keeps -O1 with line tables,
# so crash and sanitizer reports name its lines), with GoogleTest and the
# common standard headers precompiled; the header check reads the standard
# headers that a header includes itself precompiled.
#
# The conformance tests read the shared test data in ../shared/data beside
# the project (or the folder named by VELDSPIRE_SHARED_DATA). Without it
# they are skipped, except under continuous integration (CI=true), where a
# missing folder fails the run. The run ends with the list of skipped tests
# and the time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

MODE=ci
if [ "${1:-}" = --sanitize ]; then
  MODE=sanitize
  shift
elif [ "${1:-}" = --plain ]; then
  MODE=plain
  shift
fi

SHARED_DATA=${VELDSPIRE_SHARED_DATA:-$(cd .. && pwd)/shared/data}
if [ -n "${CI:-}" ] && [ "$CI" != false ] && [ "$CI" != 0 ] && [ ! -d "$SHARED_DATA" ]; then
  echo "test.sh: the shared test data folder $SHARED_DATA is missing; continuous integration runs every check against it" >&2
  exit 1
fi

# The time of each stage, listed at the end.
STAGE_TIMES=()
stage_started=$SECONDS
stage_name=
begin_stage() {
  stage_name=$1
  stage_started=$SECONDS
  echo
  echo "=== test.sh: $stage_name"
}
end_stage() {
  STAGE_TIMES+=("$(printf '%-58s %4d s' "$stage_name" $((SECONDS - stage_started)))")
}
# A failing step names itself.
trap 'echo "test.sh: failed in: ${stage_name:-set-up}" >&2' ERR

begin_stage "set-up, layout and format checks"
bash scripts/setup.sh
bash scripts/check_layout.sh
bash scripts/format.sh --check
end_stage

JOBS=${VELDSPIRE_JOBS:-$(nproc)}
# Let separate checkouts of the project share ccache results.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# The sanitized builds' precompiled test headers: ccache caches the files
# compiled with them only with these.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

PLAIN_DIR=${VELDSPIRE_BUILD_DIR:-build/test}
ASAN_DIR=${VELDSPIRE_ASAN_BUILD_DIR:-build/asan}
TSAN_DIR=${VELDSPIRE_TSAN_BUILD_DIR:-build/tsan}

# The engine areas whose code shares state between threads: their test
# binaries run in the ThreadSanitizer build the tests that ran code on more
# than one thread in the address stage (with --sanitize, whole). Add an
# area here when its code starts sharing state between threads. Every area
# is instrumented there: an inline function that several areas compile
# (a shared pointer's release, a vector's erase) is linked once, from any
# of them, and from an area left uninstrumented its atomic operations are
# unseen, which ThreadSanitizer reports as a race between the threads that
# shared the object (the icon list's test did).
TSAN_AREAS=(base geometry mapdata draw find routing navigation online import framework gpu)

# The test binaries are large (with line tables, sanitized or not): lld
# links them with about a third of the CPU time of the default linker. Ninja
# runs several links at once, so each uses one thread.
LINK_FLAGS="-fuse-ld=lld -Wl,--threads=1"

# configure <folder> <compiler> <test code flags> [cmake options]
configure() {
  local dir=$1 compiler=$2 test_flags=$3
  shift 3
  local cc=gcc cxx=g++
  [ "$compiler" = clang ] && cc=clang cxx=clang++
  cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_EXE_LINKER_FLAGS="$LINK_FLAGS" \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DVELDSPIRE_WERROR=ON \
    -DVELDSPIRE_BUILD_TESTS=ON \
    -DVELDSPIRE_BUILD_BENCH=ON \
    -DVELDSPIRE_UNITY_BUILD=ON \
    -DVELDSPIRE_TEST_CODE_FLAGS="$test_flags" "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log" >&2
    return 1
  }
}

begin_stage "configure"
mkdir -p "$(dirname "$PLAIN_DIR")" "$(dirname "$ASAN_DIR")" "$(dirname "$TSAN_DIR")"
if [ "$MODE" = plain ]; then
  configure "$PLAIN_DIR" gcc "-Og -g0" -DVELDSPIRE_SANITIZE=OFF -DVELDSPIRE_TSAN=OFF
else
  configure "$ASAN_DIR" clang "-O0 -g0" -DVELDSPIRE_SANITIZE=ON -DVELDSPIRE_TSAN=OFF -DVELDSPIRE_TEST_PCH=ON
  # The thread build runs the address build's OSM converter program (the
  # tests that convert extracts with it run it, not its code under test).
  asan_abs=$ASAN_DIR
  case $asan_abs in /*) ;; *) asan_abs=$PWD/$asan_abs ;; esac
  configure "$TSAN_DIR" clang "-O0 -g0" -DVELDSPIRE_SANITIZE=OFF -DVELDSPIRE_TSAN=ON -DVELDSPIRE_TEST_PCH=ON \
    -DVELDSPIRE_OSM2VDM1_PROGRAM="$asan_abs/tools/osm2vdm1/osm2vdm1"
fi
end_stage

# The test binaries write the tests they skip, and those that ran code on
# more than one thread, into these folders (see RecordSkippedTest and
# RecordThreadedTest in tests/support/veldspire_test_data.h); CTest's output
# goes to a log as well, for the tests it did not run.
RECORDS=$(mkdir -p build && cd build && pwd)/test-records
SKIPPED_DIR=$RECORDS/skipped
THREADED_DIR=$RECORDS/threaded
SELECTED_DIR=$RECORDS/selected
CTEST_LOG=$RECORDS/ctest.log
rm -rf "$RECORDS"
mkdir -p "$SKIPPED_DIR" "$THREADED_DIR" "$SELECTED_DIR"
: >"$CTEST_LOG"
export VELDSPIRE_SKIPPED_TESTS=$SKIPPED_DIR
export VELDSPIRE_SHARED_DATA=$SHARED_DATA

# Lists the skipped tests and the time of each stage once the run ends,
# whether it passes or fails, followed by CTest's last summary.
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
  echo
  echo "Stages (wall-clock time):"
  printf '  %s\n' "${STAGE_TIMES[@]}"
  grep -E '^[0-9]+% tests passed' "$CTEST_LOG" | sed 's/^/  ctest: /' || true
}
# The thread build runs while the address tests run; a failing run stops
# them.
background_pid=
on_exit() {
  if [ -n "$background_pid" ]; then
    kill -- "-$background_pid" 2>/dev/null || true
  fi
  list_skipped
}
trap on_exit EXIT

# run_ctest <folder> [ctest options]: the folder's tests, into the log.
run_ctest() {
  local dir=$1 status=0
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@" 2>&1 | tee -a "$CTEST_LOG" || status=$?
  return "$status"
}

# gcc 12's ThreadSanitizer, and clang 14's, cannot map their shadow memory
# when the kernel randomises more than 28 bits of the address space; the
# tests then run without address randomisation, which setarch passes on to
# ctest's children.
no_aslr=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi

area_targets() {
  local area
  for area in "$@"; do
    [ -f "tests/$area/CMakeLists.txt" ] && echo "${area}_tests"
  done
}
# The areas whose test files list those of their threaded tests (THREADED
# in tests/<area>/CMakeLists.txt): the thread build makes the smaller
# binary <area>_threaded_tests of them.
has_threaded_binary() {
  [ -f "tests/$1/CMakeLists.txt" ] && grep -q '^  THREADED$' "tests/$1/CMakeLists.txt"
}
# The thread build's binary of each area: the threaded one where there is
# one.
thread_targets() {
  local area
  for area in "$@"; do
    [ -f "tests/$area/CMakeLists.txt" ] || continue
    if has_threaded_binary "$area"; then echo "${area}_threaded_tests"; else echo "${area}_tests"; fi
  done
}
areas_regex() {
  local present=() area
  for area in "$@"; do
    [ -f "tests/$area/CMakeLists.txt" ] && present+=("$area")
  done
  (IFS='|'; echo "${present[*]}")
}

# The tests that run under ThreadSanitizer besides the area binaries.
tsan_extra_tests=()
tsan_extra_targets=()
# The turn-expanded router's matrix tests, 20 times over (tests/routing),
# the navigator's re-routing tests, 20 times over (tests/navigation), and
# the framework's navigation with the routing and loader threads, 10 times
# over (tests/framework).
[ -f tests/routing/CMakeLists.txt ] && tsan_extra_tests+=(routing_matrix)
[ -f tests/navigation/CMakeLists.txt ] && tsan_extra_tests+=(navigation_rerouting)
[ -f tests/framework/CMakeLists.txt ] && tsan_extra_tests+=(framework_navigation)
# The GPU renderers' threads with frames drawn and views closed (tests/gpu).
if [ -f tests/gpu/CMakeLists.txt ]; then
  tsan_extra_tests+=(gpu_gl_threads)
  tsan_extra_targets+=(gpu_gl_threaded_tests)
fi
# Map views closed while their routes are queued and running (tests/app).
if [ -f tests/app/CMakeLists.txt ]; then
  tsan_extra_tests+=(app_route_closing)
  tsan_extra_targets+=(app_route_closing_tests)
fi

if [ "$MODE" = plain ]; then
  begin_stage "plain: build everything (gcc)"
  cmake --build "$PLAIN_DIR" -j "$JOBS"
  end_stage
  begin_stage "plain: every test"
  run_ctest "$PLAIN_DIR" "$@"
  end_stage
  exit 0
fi

if [ "$MODE" = sanitize ]; then
  # Everything under AddressSanitizer and UndefinedBehaviorSanitizer, then
  # the threaded areas whole under ThreadSanitizer.
  begin_stage "address: build everything (clang)"
  cmake --build "$ASAN_DIR" -j "$JOBS"
  end_stage
  begin_stage "address: every test"
  run_ctest "$ASAN_DIR" "$@"
  end_stage
  begin_stage "thread: build the threaded areas' tests (clang)"
  # The whole binaries, and the threaded ones that the repeats run.
  mapfile -t tsan_targets < <(area_targets "${TSAN_AREAS[@]}"; thread_targets "${TSAN_AREAS[@]}")
  cmake --build "$TSAN_DIR" -j "$JOBS" --target "${tsan_targets[@]}" "${tsan_extra_targets[@]}"
  end_stage
  begin_stage "thread: the threaded areas' tests whole"
  "${no_aslr[@]}" ctest --test-dir "$TSAN_DIR" --output-on-failure -j "$JOBS" \
    -R "^($(areas_regex "${TSAN_AREAS[@]}")|$(IFS='|'; echo "${tsan_extra_tests[*]}"))\$" 2>&1 | tee -a "$CTEST_LOG"
  end_stage
  exit 0
fi

begin_stage "address: build everything (clang)"
cmake --build "$ASAN_DIR" -j "$JOBS"
end_stage

# The thread build, at the lowest priority in a process group of its own,
# while the address tests run: the tests leave processors idle at times (a
# few long tests run last, some wait for their servers and windows). It
# writes its log and, when it ends, its status and time. The threaded tests
# that do not depend on what the address tests record (the repeats and the
# view-closing test) run in the same group as soon as their binaries are
# built, the longest first, so that they do not keep one core busy alone
# at the end of the run; they write their own log and status.
mapfile -t tsan_targets < <(thread_targets "${TSAN_AREAS[@]}")
tsan_targets+=("${tsan_extra_targets[@]}")
TSAN_LOG=$RECORDS/tsan-build.log
EARLY_LOG=$RECORDS/tsan-early-tests.log
early_first=()
early_rest=()
for test in "${tsan_extra_tests[@]}"; do
  if [ "$test" = app_route_closing ]; then early_first+=("$test"); else early_rest+=("$test"); fi
done
thread_build() {
  local started status first_pid= first_status=0 rest_status=0
  started=$SECONDS
  status=0
  # early_tests <log> <test>...: the named tests of the thread build.
  early_tests() {
    local log=$1
    shift
    "${no_aslr[@]}" ctest --test-dir "$TSAN_DIR" --output-on-failure -j "$JOBS" \
      -R "^($(IFS='|'; echo "$*"))\$" >"$log" 2>&1
  }
  if [ ${#early_first[@]} -gt 0 ]; then
    cmake --build "$TSAN_DIR" -j "$JOBS" --target app_route_closing_tests >"$TSAN_LOG" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      early_tests "$EARLY_LOG.first" "${early_first[@]}" &
      first_pid=$!
    fi
  fi
  if [ "$status" -eq 0 ]; then
    cmake --build "$TSAN_DIR" -j "$JOBS" --target "${tsan_targets[@]}" >>"$TSAN_LOG" 2>&1 || status=$?
  fi
  echo "$status $((SECONDS - started))" >"$TSAN_LOG.status"
  started=$SECONDS
  if [ "$status" -eq 0 ] && [ ${#early_rest[@]} -gt 0 ]; then
    early_tests "$EARLY_LOG.rest" "${early_rest[@]}" || rest_status=$?
  fi
  if [ -n "$first_pid" ]; then
    wait "$first_pid" || first_status=$?
  fi
  cat "$EARLY_LOG.first" "$EARLY_LOG.rest" >"$EARLY_LOG" 2>/dev/null || true
  [ "$rest_status" -ne 0 ] || rest_status=$first_status
  echo "$rest_status $((SECONDS - started))" >"$EARLY_LOG.status"
}
rm -f "$TSAN_LOG.status" "$EARLY_LOG.status"
setsid --wait nice -n 19 bash -c "$(declare -f thread_build); $(declare -p TSAN_DIR JOBS TSAN_LOG EARLY_LOG \
  tsan_targets early_first early_rest no_aslr); thread_build" &
background_pid=$!

begin_stage "address: every test, the fuzz corpora included (the thread build runs meanwhile)"
VELDSPIRE_THREADED_TESTS=$THREADED_DIR run_ctest "$ASAN_DIR" "$@"
end_stage
# Nothing else runs now: the thread build takes the command's own priority
# again, so that other work on the machine does not starve it.
renice -n "$(nice)" -g "$background_pid" >/dev/null 2>&1 || true

# wait_for_build <log> <name>: waits for the build, shows its log and
# fails with it.
wait_for_build() {
  local log=$1 name=$2 status seconds
  begin_stage "$name: waiting for its build"
  while [ ! -f "$log.status" ]; do
    if ! kill -0 "$background_pid" 2>/dev/null; then
      echo "test.sh: the $name build ended without a status" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 2
  done
  read -r status seconds <"$log.status"
  end_stage
  cat "$log"
  STAGE_TIMES+=("$(printf '%-58s %4d s' "$name: build (in the background from the address tests on)" "$seconds")")
  if [ "$status" -ne 0 ]; then
    echo "test.sh: the $name build failed" >&2
    return "$status"
  fi
}

# Each area binary's tests that ran code on more than one thread in the
# address stage, one list a binary; a binary without such tests runs none.
for list in "$THREADED_DIR"/*.txt; do
  [ -f "$list" ] || continue
  while IFS= read -r line; do
    echo "${line#*: }" >>"$SELECTED_DIR/${line%%: *}.txt"
  done <"$list"
done
for list in "$SELECTED_DIR"/*.txt; do
  [ -f "$list" ] && sort -u -o "$list" "$list"
done

wait_for_build "$TSAN_LOG" thread

# The binary that runs each area's recorded tests: the area's threaded one
# when it holds every one of them, else the whole binary, built now (a test
# that ran threads in a file not listed as THREADED: list it there).
thread_tests=()
fallback_areas=()
for area in "${TSAN_AREAS[@]}"; do
  [ -f "tests/$area/CMakeLists.txt" ] || continue
  list=$SELECTED_DIR/${area}_tests.txt
  if ! has_threaded_binary "$area"; then
    thread_tests+=("$area")
    continue
  fi
  [ -f "$list" ] || continue
  missing=$(comm -23 "$list" <("${no_aslr[@]}" "$TSAN_DIR/tests/$area/${area}_threaded_tests" --gtest_list_tests |
    awk '/^[^ ]/ { suite = $1; next } { print suite $1 }' | sort -u))
  if [ -z "$missing" ]; then
    mv "$list" "$SELECTED_DIR/${area}_threaded_tests.txt"
    thread_tests+=("${area}_threaded")
  else
    echo "test.sh: tests that ran threads are not in ${area}_threaded_tests (add their files to THREADED in" \
      "tests/$area/CMakeLists.txt); the whole ${area}_tests runs them:" >&2
    printf '  %s\n' $missing >&2
    fallback_areas+=("$area")
    thread_tests+=("$area")
  fi
done
if [ ${#fallback_areas[@]} -gt 0 ]; then
  begin_stage "thread: build the whole binaries of ${fallback_areas[*]}"
  mapfile -t fallback_targets < <(area_targets "${fallback_areas[@]}")
  cmake --build "$TSAN_DIR" -j "$JOBS" --target "${fallback_targets[@]}"
  end_stage
fi

begin_stage "thread: the tests that ran threads (the repeats run meanwhile)"
echo "Tests run under ThreadSanitizer, by binary (those that ran more than one thread in the address stage):"
for list in "$SELECTED_DIR"/*.txt; do
  [ -f "$list" ] && echo "  $(basename "$list" .txt): $(wc -l <"$list") tests"
done
selected_status=0
VELDSPIRE_SELECTED_TESTS=$SELECTED_DIR "${no_aslr[@]}" ctest --test-dir "$TSAN_DIR" --output-on-failure -j "$JOBS" \
  -R "^($(IFS='|'; echo "${thread_tests[*]}"))\$" 2>&1 | tee -a "$CTEST_LOG" || selected_status=$?
end_stage

# The repeats and the view-closing test, begun as soon as they were built.
begin_stage "thread: waiting for the repeats and the view-closing test"
while [ ! -f "$EARLY_LOG.status" ]; do
  if ! kill -0 "$background_pid" 2>/dev/null; then
    echo "test.sh: the early thread tests ended without a status" >&2
    cat "$EARLY_LOG"* >&2 || true
    exit 1
  fi
  sleep 2
done
background_pid=
read -r early_status early_seconds <"$EARLY_LOG.status"
end_stage
echo "Tests run under ThreadSanitizer from the end of their build on: ${tsan_extra_tests[*]}"
tee -a "$CTEST_LOG" <"$EARLY_LOG"
STAGE_TIMES+=("$(printf '%-58s %4d s' "thread: the repeats after the build (view-closing test earlier)" "$early_seconds")")
if [ "$selected_status" -ne 0 ] || [ "$early_status" -ne 0 ]; then
  echo "test.sh: a test failed under ThreadSanitizer" >&2
  exit 1
fi
