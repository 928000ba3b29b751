#!/usr/bin/env bash
# Builds every fuzz target with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, and runs each target for the
# given number of seconds, two at a time:
#
#   bash scripts/fuzz.sh [seconds] [target...]
#
# Each target starts from its corpus in fuzz/corpus/<target>, its
# regressions, the seeds made by the writers and the seeds named in
# fuzz/targets.txt (copied into the build folder, never into the
# repository), with its dictionary fuzz/dict/<target>.dict when there is one.
# What a target finds (crash-*, leak-*, timeout-*, oom-*, slow-unit-*) goes
# to build/fuzz/findings/<target>/; build/fuzz/summary.txt lists the
# executions and findings of each target.
set -euo pipefail
cd "$(dirname "$0")/.."

RUN_SECONDS=${1:-600}
shift || true

bash scripts/setup.sh --fuzz

BUILD_DIR=${VELDSPIRE_FUZZ_BUILD_DIR:-build/fuzz}
PARALLEL=${VELDSPIRE_FUZZ_PARALLEL:-2}
SHARED_DATA=${VELDSPIRE_SHARED_DATA:-$PWD/../shared/data}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# The targets: the arguments, else every target of fuzz/targets.txt.
declare -A OUTSIDE_SEEDS=()
ALL_TARGETS=()
while read -r name seeds; do
  ALL_TARGETS+=("$name")
  OUTSIDE_SEEDS[$name]=$seeds
done < <(grep -E '^[a-z]' fuzz/targets.txt)
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ALL_TARGETS[@]}")

SAN="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DVELDSPIRE_BUILD_TESTS=ON -DVELDSPIRE_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target fuzz_seeds "${TARGETS[@]/#/fuzz_}"

BUILD_ABS=$(cd "$BUILD_DIR" && pwd)
rm -rf "$BUILD_ABS/seeds"
"$BUILD_ABS/fuzz/fuzz_seeds" "$BUILD_ABS/seeds" "${TARGETS[@]}"

# Copies the files under a folder whose names end in a suffix.
copy_outside_seeds() {
  local spec=$1 into=$2 folder suffix
  folder=${spec%:*}
  suffix=${spec##*:}
  case $folder in data/*) folder=$SHARED_DATA/${folder#data/} ;; esac
  if [ ! -d "$folder" ]; then
    echo "fuzz: seed folder $folder is absent, passed over" >&2
    return 0
  fi
  # Files of one name in several sub-folders are kept apart.
  local file
  while IFS= read -r -d '' file; do
    local relative=${file#"$folder"/}
    cp "$file" "$into/${relative//\//_}"
  done < <(find "$folder" -type f -name "*$suffix" -print0)
}

run_target() {
  local name=$1 work=$BUILD_ABS/run/$1
  rm -rf "$work/log" "$work/outside"
  mkdir -p "$work/corpus" "$work/outside" "$work/log" "$BUILD_ABS/findings/$name"
  for spec in ${OUTSIDE_SEEDS[$name]}; do copy_outside_seeds "$spec" "$work/outside"; done
  local dict=()
  [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="$PWD/fuzz/dict/$name.dict")
  local sources=("$work/corpus" "$work/outside" "$BUILD_ABS/seeds/$name")
  for folder in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
    [ -d "$folder" ] && sources+=("$PWD/$folder")
  done
  echo "fuzz: $name for ${RUN_SECONDS}s"
  (cd "$work/log" &&
    ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$BUILD_ABS/fuzz/fuzz_$name" -jobs=1 -workers=1 -max_total_time="$RUN_SECONDS" -timeout=1 \
      -rss_limit_mb=2048 -report_slow_units=1 -print_final_stats=1 \
      -artifact_prefix="$BUILD_ABS/findings/$name/" "${dict[@]}" "${sources[@]}" >/dev/null 2>&1 || true)
  local execs findings
  execs=$(grep -h 'stat::number_of_executed_units' "$work/log"/fuzz-*.log 2>/dev/null | awk '{s += $2} END {print s + 0}')
  findings=$(find "$BUILD_ABS/findings/$name" -type f | wc -l)
  echo "$name executions=$execs findings=$findings" | tee -a "$BUILD_ABS/summary.txt"
}

: >"$BUILD_ABS/summary.txt"
for name in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n || true; done
  run_target "$name" &
done
wait
echo "fuzz: summary in $BUILD_DIR/summary.txt"
cat "$BUILD_ABS/summary.txt"
