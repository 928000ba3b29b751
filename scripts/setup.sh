#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need.
# Only missing packages are installed, and apt-get update runs only when
# something is missing, so a second run does nothing. While another program
# holds the package manager's lock, apt-get waits for it up to ten minutes
# (VELDSPIRE_APT_LOCK_TIMEOUT seconds). A step that fails ends the script
# with a line naming the step, after the failing program's own messages.
set -euo pipefail

PACKAGES=(
  # toolchain; ca-certificates lets npm and git reach their servers over
  # HTTPS on a minimal system
  build-essential g++ cmake ninja-build pkg-config git ccache clang-format ca-certificates
  # lld links the large sanitized test binaries in a third of the default
  # linker's time (scripts/test.sh)
  lld
  # clang with the sanitizer runtimes and libFuzzer builds the sanitized
  # stages of the test command and the fuzz targets; llvm's symbolizer names
  # the lines of their reports
  clang libclang-rt-14-dev llvm
  # libraries the engine and the application link
  qt6-base-dev libqt6opengl6-dev qtkeychain-qt6-dev libcurl4-gnutls-dev libsqlite3-dev
  libproj-dev proj-data zlib1g-dev libpng-dev libjpeg-dev libfreetype-dev
  libexpat1-dev libfmt-dev libpolyclipping-dev rapidjson-dev librapidxml-dev
  nettle-dev libglu1-mesa-dev
  # data, fonts and test tools
  unicode-data fonts-dejavu-core fonts-urw-base35 fonts-droid-fallback
  googletest libgtest-dev libgmock-dev xvfb xauth pngcheck sqlite3 iso-codes gdal-bin
  # python3 with PIL reads the written map images back independently
  python3 python3-pil
  # gpsbabel reads the route GPX files back independently (with ogr2ogr)
  gpsbabel
  # every locale, so that the readers of GPX and KML are checked under one
  # that writes a decimal comma (de_DE.UTF-8)
  locales-all
  # the time zones the navigator's clock for fixes without time is checked
  # in (Europe/Berlin, America/New_York)
  tzdata
  # AGG, the peer rasterizer the scan converter's coverage is checked against
  libagg-dev
  # PROJ's cs2cs and GeographicLib's GeodSolve check the map's coordinate
  # conversions and distances
  proj-bin geographiclib-tools
  # Routino's planetsplitter and router make the GPX tracks on real roads
  # that the navigator rebuilds on the map's roads
  routino
  # Boost.Graph's Dijkstra (header only) checks the routers' search template
  libboost-graph-dev
  # GLM (header only) builds the perspective camera independently
  libglm-dev
  # pdftoppm renders the pages the application prints to PDF, so that the
  # printed map and its legend box can be checked
  poppler-utils
  # xmllint places the errors of faulty style sheets independently
  libxml2-utils
  # tesseract reads the text of drawn notices back
  tesseract-ocr
  # hunspell with its dictionaries checks the spelling of the turn
  # instructions in every language they are written in
  hunspell hunspell-de-de hunspell-fr hunspell-es hunspell-pt-pt hunspell-sv
  # Node.js runs openlr-js, the OpenLR peer of the traffic tests (installed
  # from tools/openlr below)
  nodejs
  # Google Benchmark and the other peer libraries the benchmarks are compared
  # with: the test build compiles the benchmarks so that they cannot rot.
  # The vector-tile decoder's peers: Google protobuf with its compiler and
  # protozero.
  libbenchmark-dev libcairo2-dev libspatialindex-dev
  # libxml2, the DATEX II reader's peer
  libxml2-dev
  libprotobuf-dev protobuf-compiler libprotozero-dev
  # libosmium (header only, with protozero above) reads OpenStreetMap extracts in the
  # OSM converter under tools/; osmium-tool counts their tags independently and
  # cuts the small pieces of real roads the routing fuzz targets start from
  libosmium2-dev osmium-tool
  # the application's data files: the DejaVu Oblique and Italic faces, the
  # icon font's builder (FontForge with its Python) and fc-scan, which checks
  # the icon font
  fonts-dejavu-extra fontforge-nox fontconfig
)

if [ "${1:-}" = "--bench" ]; then
  # python3 for the comparison tables; nodejs (above) runs
  # @mapbox/vector-tile
  PACKAGES+=(python3)
  # GDAL's C API, the peer of the GPX and KML readers
  PACKAGES+=(libgdal-dev)
  # Mapnik, the peer of the country tile benchmark, with shapeindex and
  # ogr2ogr, which make its input
  PACKAGES+=(libmapnik-dev mapnik-utils gdal-bin)
  # Routino (planetsplitter and its library), the peer of the routing
  # benchmark on the OSM extracts
  PACKAGES+=(routino libroutino-dev)
  # GNU time, which measures the peak memory of planetsplitter and osm2vdm1
  # in that benchmark
  PACKAGES+=(time)
  # Marble with its offline globe, the peer of the application's start-up
  # benchmark, and perf, which profiles that start
  # (the benchmark reads the screen through XCB's shared-memory extension)
  PACKAGES+=(marble marble-data linux-perf libxcb-shm0-dev)
fi
# Some nodejs builds bring their own npm.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

# Ends the script, naming the step that failed and its exit status.
fail() {
  echo "setup.sh: $1 failed (exit status $2)${3:+: $3}" >&2
  exit 1
}

# Ends the script, naming the step that failed and its exit status.
fail() {
  echo "setup.sh: $1 failed (exit status $2)${3:+: $3}" >&2
  exit 1
}

# The OpenLR peer of the traffic tests, at the versions its lock file pins.
# npm's messages are kept and shown when it fails.
install_openlr_peer() {
  local dir wanted log status=0
  dir="$(dirname "$0")/../tools/openlr"
  wanted=$(sed -n 's/.*"openlr-js": *"\([^"]*\)".*/\1/p' "$dir/package.json" | head -n 1)
  if grep -q "\"version\": *\"$wanted\"" "$dir/node_modules/openlr-js/package.json" 2>/dev/null; then
    return 0
  fi
  echo "Installing openlr-js $wanted into $dir"
  command -v npm >/dev/null 2>&1 || fail "installing openlr-js $wanted" 127 "npm is not installed"
  log=$(mktemp)
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    rm -f "$log"
    fail "installing openlr-js $wanted with npm ci in $dir" "$status" \
      "npm's messages are above (its registry is ${npm_config_registry:-$(npm config get registry 2>/dev/null || echo unknown)})"
  fi
  rm -f "$log"
}

# One dpkg-query for every package; those it does not list as installed are
# missing.
declare -A installed=()
while read -r p status; do
  [[ "$status" != *" ok installed" ]] || installed[$p]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]+x}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  install_openlr_peer
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 ||
    fail "installing the missing packages (${missing[*]})" 1 "run as root, or install sudo"
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# apt-get waits for dpkg's lock instead of failing at once while another
# apt-get or an automatic update holds it.
LOCK_TIMEOUT=${VELDSPIRE_APT_LOCK_TIMEOUT:-600}
APT=(apt-get -o "DPkg::Lock::Timeout=$LOCK_TIMEOUT")

# apt-get update, which does not wait for the lock of the package lists
# (the timeout above covers dpkg's locks only): while another program holds
# that lock it is tried again every 5 s, up to the same time.
apt_update() {
  local deadline=$((SECONDS + LOCK_TIMEOUT)) log status waiting=
  log=$(mktemp)
  while :; do
    status=0
    LC_ALL=C "${SUDO[@]}" "${APT[@]}" update -qq 2>"$log" || status=$?
    if [ "$status" -ne 0 ] && grep -q 'Could not get lock' "$log" && [ "$SECONDS" -lt "$deadline" ]; then
      [ -n "$waiting" ] || echo "Waiting for the lock of the package lists: $(grep -m1 'Could not get lock' "$log")"
      waiting=1
      sleep 5
      continue
    fi
    cat "$log" >&2
    rm -f "$log"
    return "$status"
  done
}

status=0
apt_update || status=$?
[ "$status" -eq 0 ] || fail "apt-get update" "$status" "apt-get's messages are above"
"${SUDO[@]}" "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" || status=$?
[ "$status" -eq 0 ] || fail "apt-get install of ${missing[*]}" "$status" "apt-get's messages are above"
install_openlr_peer
