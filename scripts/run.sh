#!/usr/bin/env bash
# Builds the application and starts it on the sample town Wrenmouth.
#
#   bash scripts/run.sh                    # on the desktop (under Xvfb when there is no display)
#   bash scripts/run.sh --screenshot FILE  # under Xvfb: writes FILE once the window has settled, then ends zure
#
# Installs what is missing (scripts/setup.sh) and builds in a folder of its
# own (VELDSPIRE_RUN_BUILD_DIR, default build/run), optimised and without
# the tests. Further arguments go to zure. The screenshot is taken from the
# X server (tools/capture), cut to the window.
set -euo pipefail
cd "$(dirname "$0")/.."

SCREENSHOT=""
if [ "${1:-}" = --screenshot ]; then
  if [ -z "${2:-}" ]; then
    echo "run.sh: --screenshot needs a file name" >&2
    exit 2
  fi
  SCREENSHOT=$(realpath -m -- "$2")
  shift 2
fi

bash scripts/setup.sh

BUILD_DIR=${VELDSPIRE_RUN_BUILD_DIR:-build/run}
JOBS=${VELDSPIRE_JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELDSPIRE_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target zure zure_capture zure_data

APP=$BUILD_DIR/app/zure
TOWN=$BUILD_DIR/app/maps/wrenmouth.vdm1
XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24")

if [ -n "$SCREENSHOT" ]; then
  # The capture run keeps its settings apart from the user's.
  SETTINGS=$(mktemp -d)
  trap 'rm -rf "$SETTINGS"' EXIT
  XDG_CONFIG_HOME=$SETTINGS QT_QPA_PLATFORM=xcb "${XVFB[@]}" \
    "$BUILD_DIR/tools/capture/zure_capture" "$SCREENSHOT" -- "$APP" "$TOWN" "$@"
  echo "run.sh: wrote $SCREENSHOT"
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  QT_QPA_PLATFORM=xcb exec "${XVFB[@]}" "$APP" "$TOWN" "$@"
else
  exec "$APP" "$TOWN" "$@"
fi
