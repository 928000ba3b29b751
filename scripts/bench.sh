#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --bench
BUILD_DIR=${VELDSPIRE_BENCH_DIR:-build/bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELDSPIRE_BUILD_TESTS=OFF -DVELDSPIRE_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
for b in "$BUILD_DIR"/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
