#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them. Arguments go to every
# benchmark binary, e.g. --benchmark_filter='BM_Fill|BM_RTreePeer'.
# Each binary's results are kept as JSON in $VELDSPIRE_BENCH_OUT (default
# <build>/results), and the tables comparing the engine with its peers are
# written to report.md there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --bench
BUILD_DIR=${VELDSPIRE_BENCH_DIR:-build/bench}
OUT_DIR=${VELDSPIRE_BENCH_OUT:-$BUILD_DIR/results}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELDSPIRE_BUILD_TESTS=OFF -DVELDSPIRE_BUILD_BENCH=ON -DVELDSPIRE_BENCH_APP=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
# The JavaScript peer of the vector-tile benchmark, beside its script.
if [ ! -d "$BUILD_DIR/bench/node/node_modules/@mapbox/vector-tile" ]; then
  npm install --prefix "$BUILD_DIR/bench/node" --no-save --no-audit --no-fund @mapbox/vector-tile@3 pbf@5 >/dev/null
fi
mkdir -p "$OUT_DIR"
rm -f "$OUT_DIR"/bench_*.json
for b in "$BUILD_DIR"/bench/bench_*; do
  [ -x "$b" ] || continue
  "$b" --benchmark_out="$OUT_DIR/$(basename "$b").json" --benchmark_out_format=json "$@"
done
python3 scripts/bench_report.py "$OUT_DIR"/bench_*.json > "$OUT_DIR/report.md"
echo "comparison tables: $OUT_DIR/report.md"
