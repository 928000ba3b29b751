#!/usr/bin/env bash
# Renews the kept corpus of fuzz targets, fuzz/corpus/<target>/, from what
# the fuzzer finds:
#
#   bash scripts/fuzz_corpus.sh [seconds] [target...]
#
# runs scripts/fuzz.sh for the given seconds per target (0 merges what
# earlier runs found) seeded only by the repository's own inputs, so that
# nothing derived from the shared test data or the system's fonts enters the
# repository, then merges the target's corpus and the run's finds with
# libFuzzer's -merge=1: only inputs that reach code the generated seeds and
# the regressions do not reach are kept, each at most 64 KiB long. Where the
# kept inputs of a target come to more than 1 MiB, the largest are left out
# until they fit. An input kept from the old corpus keeps its name. Review the result (git status) before committing
# it.
set -euo pipefail
cd "$(dirname "$0")/.."

RUN_SECONDS=${1:-180}
shift || true
MAX_BYTES=${VELDSPIRE_CORPUS_MAX_BYTES:-65536}
MAX_TOTAL=${VELDSPIRE_CORPUS_MAX_TOTAL:-1048576}
BUILD_DIR=${VELDSPIRE_FUZZ_BUILD_DIR:-build/fuzz}

TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || mapfile -t TARGETS < <(grep -E '^[a-z]' fuzz/targets.txt | awk '{print $1}')

if [ "$RUN_SECONDS" -gt 0 ]; then
  VELDSPIRE_FUZZ_OWN_SEEDS=1 bash scripts/fuzz.sh "$RUN_SECONDS" "${TARGETS[@]}"
fi

BUILD_ABS=$(cd "$BUILD_DIR" && pwd)

# Merges the old corpus and the run's finds of a target into
# build/fuzz/merge/<target>/kept, taking inputs of at most the given length.
merge_target() {
  local name=$1 limit=$2 work=$BUILD_ABS/merge/$1 folder
  rm -rf "$work"
  mkdir -p "$work/known" "$work/candidates" "$work/kept"
  # What the replay feeds the target anyway: its generated seeds and
  # regressions.
  [ -d "$BUILD_ABS/seeds/$name" ] && find "$BUILD_ABS/seeds/$name" -type f -exec cp -t "$work/known" {} +
  [ -d "fuzz/regressions/$name" ] && find "fuzz/regressions/$name" -type f -exec cp -t "$work/known" {} +
  ls "$work/known" >"$work/known.txt"
  for folder in "fuzz/corpus/$name" "$BUILD_ABS/run-own/$name/corpus"; do
    [ -d "$folder" ] || continue
    find "$folder" -type f -size -$((limit + 1))c -exec cp -t "$work/candidates" {} +
  done
  (cd "$work" && "$BUILD_ABS/fuzz/fuzz_$name" -merge=1 -timeout=10 -rss_limit_mb=2048 known candidates \
    >merge.log 2>&1) || {
    echo "fuzz_corpus: merging $name failed, see $work/merge.log" >&2
    exit 1
  }
  for file in "$work/known"/*; do
    grep -qxF "$(basename "$file")" "$work/known.txt" || mv "$file" "$work/kept/"
  done
}

for name in "${TARGETS[@]}"; do
  merge_target "$name" "$MAX_BYTES"
  kept=$BUILD_ABS/merge/$name/kept
  total=$(find "$kept" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  dropped=0
  while [ "$total" -gt "$MAX_TOTAL" ]; do
    largest=$(find "$kept" -type f -printf '%s %p\n' | sort -n | tail -1)
    rm "${largest#* }"
    total=$((total - ${largest%% *}))
    dropped=$((dropped + 1))
  done
  # The kept inputs, under their old names where they had one.
  declare -A old_names=()
  if [ -d "fuzz/corpus/$name" ]; then
    while read -r sum path; do old_names[$sum]=$(basename "$path"); done < <(sha1sum "fuzz/corpus/$name"/*)
  fi
  rm -rf "fuzz/corpus/$name"
  mkdir -p "fuzz/corpus/$name"
  for file in "$BUILD_ABS/merge/$name/kept"/*; do
    [ -f "$file" ] || continue
    sum=$(sha1sum "$file" | cut -d' ' -f1)
    cp "$file" "fuzz/corpus/$name/${old_names[$sum]:-$sum}"
  done
  unset old_names
  rmdir --ignore-fail-on-non-empty "fuzz/corpus/$name"
  count=$(find "fuzz/corpus/$name" -type f 2>/dev/null | wc -l)
  echo "fuzz_corpus: $name: $count inputs, $total bytes ($dropped large ones left out)"
done
