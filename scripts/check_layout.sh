#!/usr/bin/env bash
# Checks the shape of the source tree:
#  - no source file is longer than 2,000 lines;
#  - an engine area includes only areas below it, apart from the named
#    services that call upward (listed in ALLOWED_UP below).
set -euo pipefail
cd "$(dirname "$0")/.."

status=0

# Areas from lowest to highest; an area may include any area at or below
# its own rank.
declare -A RANK=(
  [base]=0 [geometry]=1 [mapdata]=2 [style]=3 [graphics]=3 [draw]=4
  [find]=4 [routing]=4 [import]=4 [online]=4 [navigation]=5 [gpu]=5 [framework]=6
)
# Upward includes that the engine's service interfaces need:
# "<area>:<included header>".
ALLOWED_UP=(
  "geometry:graphics/"
  "geometry:framework/veldspire_engine_fwd.h"
  "mapdata:graphics/"
  "mapdata:style/"
  "mapdata:find/"
  "mapdata:routing/"
  "mapdata:framework/"
  "mapdata:draw/"
  "mapdata:import/"
  "style:draw/"
  "style:framework/"
  "graphics:style/"
  "graphics:draw/"
  "graphics:framework/"
)

while IFS= read -r file; do
  lines=$(wc -l < "$file")
  if [ "$lines" -gt 2000 ]; then
    echo "check_layout: $file has $lines lines (limit 2000)"
    status=1
  fi
done < <(git ls-files 'engine/*.h' 'engine/*.cpp' 'app/*.h' 'app/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.cpp' 2>/dev/null)

while IFS= read -r file; do
  area=${file#engine/}
  area=${area%%/*}
  [ -n "${RANK[$area]+x}" ] || continue
  own=${RANK[$area]}
  while IFS= read -r inc; do
    target=${inc%%/*}
    [ -n "${RANK[$target]+x}" ] || continue
    if [ "${RANK[$target]}" -gt "$own" ]; then
      ok=0
      for allowed in "${ALLOWED_UP[@]}"; do
        a_area=${allowed%%:*}
        a_path=${allowed#*:}
        if [ "$a_area" = "$area" ] && [[ "$inc" == "$a_path"* ]]; then ok=1; fi
      done
      if [ $ok -eq 0 ]; then
        echo "check_layout: $file includes $inc, above its area '$area'"
        status=1
      fi
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'engine/*.h' 'engine/*.cpp' 2>/dev/null)

exit $status
