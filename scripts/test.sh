#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# The test build runs under AddressSanitizer and UndefinedBehaviorSanitizer
# and treats compiler warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check_layout.sh
bash scripts/format.sh --check

BUILD_DIR=${VELDSPIRE_BUILD_DIR:-build/test}
JOBS=${VELDSPIRE_JOBS:-$(nproc)}
# Let separate checkouts of the project share ccache results.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DVELDSPIRE_SANITIZE=ON \
  -DVELDSPIRE_WERROR=ON \
  -DVELDSPIRE_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" "$@"
