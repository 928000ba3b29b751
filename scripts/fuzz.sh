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
# executions, seconds and findings of each target. A timeout or slow input
# that runs well under a second alone was slowed by other work on the
# machine: it is set aside in findings/<target>/load/ and the run resumes.
#
# The routing targets also start from real roads: small pieces of the
# shared OSM extracts that the OSM tool converts at fuzz time (see
# route_map_seeds below).
#
# With VELDSPIRE_FUZZ_OWN_SEEDS=1 the seeds of fuzz/targets.txt that lie
# outside the repository (the shared test data, the system's fonts) and the
# real roads are left out, so that what the run finds derives from the repository's own inputs
# alone and may be merged into fuzz/corpus (scripts/fuzz_corpus.sh); such a
# run keeps what it finds in build/fuzz/run-own/<target>/corpus, apart from
# the other runs.
# VELDSPIRE_JOBS bounds the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

RUN_SECONDS=${1:-600}
shift || true

bash scripts/setup.sh

BUILD_DIR=${VELDSPIRE_FUZZ_BUILD_DIR:-build/fuzz}
PARALLEL=${VELDSPIRE_FUZZ_PARALLEL:-2}
# Inputs that take less than this alone were slowed by the machine's load.
LOAD_LIMIT_MS=${VELDSPIRE_FUZZ_LOAD_LIMIT_MS:-500}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# The targets: the arguments, else every target of fuzz/targets.txt.
declare -A OUTSIDE_SEEDS=()
ALL_TARGETS=()
while read -r name seeds; do
  ALL_TARGETS+=("$name")
  if [ "${VELDSPIRE_FUZZ_OWN_SEEDS:-0}" = 1 ]; then
    own=()
    for source in $seeds; do
      case $source in data/* | /*) ;; *) own+=("$source") ;; esac
    done
    seeds=${own[*]:-}
  fi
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
cmake --build "$BUILD_DIR" -j "${VELDSPIRE_JOBS:-$(nproc)}" --target fuzz_seeds osm2vdm1 "${TARGETS[@]/#/fuzz_}"

BUILD_ABS=$(cd "$BUILD_DIR" && pwd)

# Real roads for the routing targets: the OSM tool converts small pieces of
# the shared OSM extracts at fuzz time into maps of each target's kinds of
# route table (10: the A* tables; tiled kinds moved so that a degree line
# cuts the piece), which fuzz_seeds --maps packs into the target's inputs.
# They are never kept in the repository. A kind the tool does not write is
# passed over.
declare -A ROUTE_MAP_KINDS=([route_table]=10 [route_turn_expanded]=13 [route_compact]=18 [route_tech]="15 17"
  [route_ch]=11 [route_ch_standalone]=14 [route_ch_tiled]=16)
# Each piece: its name, the extract in the shared data and the box cut
# from it (west,south,east,north), which keeps the maps to tens of KB.
ROUTE_MAP_PIECES=(
  "bautzen osm/bautzen.osm 14.4079,51.1872,14.4160,51.1919"
  "krems osm/krems.osm.gz 15.6145,48.4080,15.6185,48.4105"
)
SHARED_DATA=${VELDSPIRE_SHARED_DATA:-$PWD/../shared/data}

route_map_seeds() {
  local name=$1 kinds=${ROUTE_MAP_KINDS[$1]:-} piece file box kind out shift args
  [ -n "$kinds" ] || return 0
  if [ ! -d "$SHARED_DATA/osm" ]; then
    echo "fuzz: $name: no shared OSM extracts, no real-road seeds" >&2
    return 0
  fi
  mkdir -p "$BUILD_ABS/route-maps"
  for piece in "${ROUTE_MAP_PIECES[@]}"; do
    read -r piece file box <<<"$piece"
    local cut=$BUILD_ABS/route-maps/$piece.osm
    if [ ! -f "$cut" ] &&
      ! osmium extract --overwrite -s complete_ways -b "$box" "$SHARED_DATA/$file" -o "$cut" >/dev/null 2>&1; then
      echo "fuzz: $name: cannot cut $file" >&2
      continue
    fi
    for kind in $kinds; do
      out=$BUILD_ABS/route-maps/$piece-$kind
      rm -rf "$out"
      mkdir -p "$out"
      args=(--route)
      case $kind in
        10) ;;
        16 | 17)
          shift=$(awk -v box="$box" 'BEGIN { split(box, v, ","); c = (v[1] + v[3]) / 2;
            r = c < 0 ? -int(-c + 0.5) : int(c + 0.5); printf "%.6f", r - c }')
          args+=(--route-table "$kind" --shift-longitude "$shift") ;;
        *) args+=(--route-table "$kind") ;;
      esac
      if ! "$BUILD_ABS/tools/osm2vdm1/osm2vdm1" "$cut" "$out/map.vdm1" "${args[@]}" >"$out/log" 2>&1; then
        echo "fuzz: $name: the OSM tool wrote no table $kind: $(tail -1 "$out/log")" >&2
        continue
      fi
      "$BUILD_ABS/fuzz/fuzz_seeds" --maps "$BUILD_ABS/seeds" "$name" "osm_${piece}_$kind" "$out"/*.vdm1
    done
  done
}

# The generated seeds of each target and copies of its seeds kept outside
# the repository.
rm -rf "$BUILD_ABS/seeds" "$BUILD_ABS/route-maps"
for name in "${TARGETS[@]}"; do
  "$BUILD_ABS/fuzz/fuzz_seeds" "$BUILD_ABS/seeds" "$name" ${OUTSIDE_SEEDS[$name]}
  [ "${VELDSPIRE_FUZZ_OWN_SEEDS:-0}" = 1 ] || route_map_seeds "$name"
done

# The time in milliseconds the target takes for one input, run alone: the
# shorter of two runs, as the first one also sets up the target's shared
# state.
replay_ms() {
  local name=$1 input=$2
  "$BUILD_ABS/fuzz/fuzz_$name" -timeout=10 -rss_limit_mb=2048 "$input" "$input" 2>&1 |
    sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p' | sort -n | head -1
}

# Sets a timeout or slow input aside in findings/<target>/load/ when, run
# alone, it takes well under the limit: on a busy machine the fuzzer's own
# clock counts time the target was waiting for a processor. Returns 1 for
# an input that is really slow.
set_aside_if_load() {
  local name=$1 input=$2 ms
  ms=$(replay_ms "$name" "$input")
  if [ -n "$ms" ] && [ "$ms" -lt "$LOAD_LIMIT_MS" ]; then
    mkdir -p "$BUILD_ABS/findings/$name/load"
    mv "$input" "$BUILD_ABS/findings/$name/load/"
    echo "fuzz: $name: $(basename "$input") takes ${ms} ms alone, set aside" >&2
    return 0
  fi
  return 1
}

RUN_DIR=$BUILD_ABS/run
[ "${VELDSPIRE_FUZZ_OWN_SEEDS:-0}" = 1 ] && RUN_DIR=$BUILD_ABS/run-own

run_target() {
  local name=$1 work=$RUN_DIR/$1
  local findings_dir=$BUILD_ABS/findings/$name
  rm -rf "$work/log"
  mkdir -p "$work/corpus" "$work/log" "$findings_dir"
  local dict=()
  [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="$PWD/fuzz/dict/$name.dict")
  local sources=("$work/corpus" "$BUILD_ABS/seeds/$name")
  for folder in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
    [ -d "$folder" ] && sources+=("$PWD/$folder")
  done
  echo "fuzz: $name for ${RUN_SECONDS}s"
  # The run resumes from its corpus after a timeout that came from the
  # machine's load, until the whole time is used; any other finding ends it.
  local started=$SECONDS attempt=0 left artifact real
  while :; do
    left=$((RUN_SECONDS - (SECONDS - started)))
    [ "$left" -ge 5 ] || break
    attempt=$((attempt + 1))
    mkdir -p "$work/log/$attempt"
    touch "$work/log/$attempt/start"
    (cd "$work/log/$attempt" &&
      ASAN_OPTIONS=detect_leaks=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$BUILD_ABS/fuzz/fuzz_$name" -jobs=1 -workers=1 -max_total_time="$left" -timeout=1 \
        -rss_limit_mb=2048 -report_slow_units=1 -print_final_stats=1 \
        -artifact_prefix="$findings_dir/" "${dict[@]}" "${sources[@]}" >/dev/null 2>&1 || true)
    real=0
    local resumable=0
    while IFS= read -r -d '' artifact; do
      case $(basename "$artifact") in
        timeout-*) if set_aside_if_load "$name" "$artifact"; then resumable=1; else real=1; fi ;;
        slow-unit-*) ;;
        *) real=1 ;;
      esac
    done < <(find "$findings_dir" -maxdepth 1 -type f -newer "$work/log/$attempt/start" -print0)
    [ "$real" = 0 ] && [ "$resumable" = 1 ] || break
  done
  for artifact in "$findings_dir"/slow-unit-*; do
    [ -f "$artifact" ] && set_aside_if_load "$name" "$artifact" || true
  done
  local execs findings seconds=$((SECONDS - started))
  execs=$(grep -h 'stat::number_of_executed_units' "$work/log"/*/fuzz-*.log 2>/dev/null | awk '{s += $2} END {print s + 0}')
  findings=$(find "$findings_dir" -maxdepth 1 -type f | wc -l)
  echo "$name executions=$execs seconds=$seconds runs=$attempt findings=$findings" | tee -a "$BUILD_ABS/summary.txt"
}

: >"$BUILD_ABS/summary.txt"
for name in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n || true; done
  run_target "$name" &
done
wait
echo "fuzz: summary in $BUILD_DIR/summary.txt"
cat "$BUILD_ABS/summary.txt"
