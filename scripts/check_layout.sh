#!/usr/bin/env bash
# Checks the shape of the source tree:
#  - no source file is longer than 2,000 lines;
#  - the engine's areas (and the application on top of them) include only
#    their own area and the areas below it, apart from the named services
#    listed in SERVICES below: those upward includes are allowed file by
#    file, each for the exact header that declares the service;
#  - no engine file includes a Qt header except the .cpp files of the GPU
#    area's OpenGL ES back end listed in QT_FILES below, so that no engine
#    header pulls one in and the rest of the engine stays free of Qt.
# Tests, benchmarks and fuzz targets may include anything and are not
# checked for layering.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
fail() {
  echo "check_layout: $*"
  status=1
}

# The areas, lowest first, from engine/areas.txt (which the build reads
# too): an area may include its own headers and those of the areas before
# it. app/ (the desktop application, at the top of the tree) may include any
# engine header.
mapfile -t AREAS < <(grep -E '^[a-z]' engine/areas.txt)
AREAS+=(app)
for dir in engine/*/; do
  dir=${dir%/}
  grep -qx "${dir#engine/}" engine/areas.txt || fail "$dir is not in engine/areas.txt"
done

# The upward includes that are allowed: each is a service that a subsystem
# needs of a subsystem above it. One line per include:
#   <including file>  <included header>  <service names>  # <why>
# where <why> says in a line why the service lives above its user. Paths
# are relative to engine/. The including side may also be a whole
# area when every file of it may use the service, but a file is named
# wherever possible. The names are those through which the file uses the
# service; each must appear in the including file or, for a .cpp file, in
# the header of the same name beside it (which may declare the service's
# types forward). An entry that matches no include, or whose header is not
# above the including area, is an error too, so that the list stays exact.
# The list may only shrink: MAX_SERVICES is its length, and a type that a
# lower area needs moves down to it rather than adding an entry.
MAX_SERVICES=37
SERVICES="

graphics/veldspire_32_bit_color_graphics.cpp  framework/veldspire_engine.h  CEngine  # the engine lends the context its scan converter
graphics/veldspire_8_bit_mono_graphics.cpp    framework/veldspire_engine.h  CEngine  # the engine lends the context its scan converter
graphics/veldspire_graphics.cpp               framework/veldspire_engine.h  CEngine  # the engine lends every context its stroking envelope
graphics/veldspire_text.cpp                   framework/veldspire_engine.h  Typeface LogGlyph  # text takes its typefaces from the engine's cache and logs the glyphs it draws there
graphics/veldspire_textbox.cpp                framework/veldspire_engine.h  CEngine  # text boxes lay out with the engine's typefaces
graphics/veldspire_typeface.cpp               framework/veldspire_engine.h  CEngine  # glyphs and fallback typefaces come from the engine's caches
graphics/veldspire_label_graphics.cpp         framework/veldspire_engine.h  GlyphLog  # label contexts draw again the glyphs the engine logged

mapdata/veldspire_condition.h            style/veldspire_rpn_expression.h             RpnExpression  # a compiled style condition holds compiled expressions
mapdata/veldspire_condition.cpp          style/veldspire_expression.h                 ExpressionEvaluator  # style conditions are compiled and evaluated by the expression evaluator
mapdata/veldspire_condition.cpp          style/veldspire_layer_style.h                CLayerStyle  # a data request is compiled from the layer styles it serves
mapdata/veldspire_object_dictionary.h    style/veldspire_variable_dictionary.h        MVariableDictionary  # a map object is the dictionary of the expressions evaluated on it
mapdata/veldspire_map_data.cpp           routing/veldspire_route.h                    Route RouteParam  # a database turns a route into map objects
mapdata/veldspire_map_data.cpp           routing/veldspire_route_profile.h            RouteProfile  # route objects carry their profile
mapdata/veldspire_type1_route_tables.cpp routing/veldspire_route_profile.h            RouteProfile  # route tables store route profiles
mapdata/veldspire_map_object_editor.cpp  framework/veldspire_framework_map_dataset.h  FrameworkMapDataSet  # the object editor edits the objects of the framework's data set
mapdata/veldspire_memory_map_database.cpp  import/veldspire_vdms.h                   TVdmsReader  # the in-memory database reads serialised user data
mapdata/veldspire_memory_map_database.cpp  import/veldspire_kml.h                    ReadKmlPlacemarks TKmlPlacemark  # the in-memory database reads KML


draw/veldspire_map.cpp  framework/veldspire_framework_map_dataset.h  FrameworkMapDataSet  # a map draws the framework's data set
draw/veldspire_map.cpp  framework/veldspire_framework_engine.h       FrameworkEngine  # a map draws with the framework's engine
draw/veldspire_map.cpp  framework/veldspire_engine.h                 CEngine Abbreviations NoticeAbbreviations CaseWords MapDrawInterrupt GlyphLog  # a map takes once from its engine what drawing and the searches use of it
draw/veldspire_map_heights.cpp        framework/veldspire_framework_map_dataset.h  MapDataBaseArray  # heights come from the data set's databases
draw/veldspire_map_heights.cpp        routing/veldspire_route.h                    Route PointAtDistance  # the height profile runs along a route
draw/veldspire_navigation_state.h     routing/veldspire_navigator_observer.h       NavigationState  # the drawn navigation state is the navigator's
draw/veldspire_navigation_state.h     routing/veldspire_navigator_turn.h           NavigatorTurn  # the turns ahead are drawn as notices
draw/veldspire_legend.h               framework/veldspire_framework_observer.h     MFrameworkObserver  # the legend follows the framework it draws
draw/veldspire_tile_server.h          framework/veldspire_framework_observer.h     MFrameworkObserver  # the tile server follows the framework it serves
draw/veldspire_legend.cpp             framework/veldspire_framework.h              Framework CreateLegendFramework  # the legend draws its samples with a framework of its own
draw/veldspire_legend_lines.cpp       framework/veldspire_framework.h              MetricUnits  # the legend follows the framework's units
draw/veldspire_legend_bitmap.cpp      framework/veldspire_framework.h              SetBlendStyle SetScaleDenominator Resize InsertMapObject InsertPointMapObject DeleteMapObjects  # the legend's samples are drawn through a framework
draw/veldspire_legend_bitmap.cpp      routing/veldspire_route.h                    Route Profile  # the legend shows a route sample
draw/veldspire_legend_diagrams.cpp    framework/veldspire_framework.h              Map  # the diagrams read the framework's map
draw/veldspire_legend_diagrams.cpp    routing/veldspire_route.h                    PointAtDistance RoutePositionInfo  # the height diagram runs along the route

routing/veldspire_route_server.cpp       framework/veldspire_framework_map_dataset.h  FrameworkMapDataSet  # the route server routes on the framework's data set
routing/veldspire_route_server.cpp       online/veldspire_online_router.h             CreateOnlineRouter  # the route server makes the online router for an online map
routing/veldspire_turn_instructions.cpp  framework/veldspire_engine.h                 CEngine Abbreviations  # instructions use the engine's abbreviations

navigation/veldspire_openlr.cpp          framework/veldspire_framework.h              Framework  # OpenLR locations are matched on the framework's roads
navigation/veldspire_openlr_encoder.cpp  framework/veldspire_framework.h              Framework FindNearestRoad CreateRoute ConvertPointInternal  # the OpenLR encoder routes through the framework

"

# The engine files that may include Qt headers: the .cpp files of the
# OpenGL ES back end (a library of its own on Qt's GUI module), one a line,
# relative to engine/.
QT_FILES="
gpu/veldspire_opengl_functions.cpp
gpu/veldspire_opengles_draw_passes.cpp
gpu/veldspire_opengles_label_draw_data.cpp
gpu/veldspire_opengles_shaders.cpp
gpu/veldspire_opengles_textures.cpp
gpu/veldspire_opengles_vector_tile_helper.cpp
"
declare -A QT_ALLOWED=()
for qtFile in $QT_FILES; do
  [[ "$qtFile" == *.cpp ]] || fail "Qt file entry '$qtFile' is not a .cpp file"
  [ -e "engine/$qtFile" ] || fail "Qt file entry '$qtFile': engine/$qtFile does not exist"
  QT_ALLOWED[$qtFile]=1
done

declare -A RANK=()
for i in "${!AREAS[@]}"; do RANK[${AREAS[$i]}]=$i; done

# The allowed includes, keyed by "<including file or area>|<header>", with
# their service names; USED marks those that an include matched.
declare -A ALLOWED=()
declare -A USED=()
service_count=0
while read -r including header rest; do
  [ -n "$including" ] || continue
  service_count=$((service_count + 1))
  names=${rest%%#*}
  reason=${rest#*#}
  if [ "$reason" = "$rest" ] || [ -z "${reason// /}" ]; then
    fail "service entry '$including $header' gives no reason after '#'"
  fi
  key="$including|$header"
  if [ -n "${ALLOWED[$key]+x}" ]; then
    fail "service entry '$including $header' is listed twice"
    continue
  fi
  if [ -z "${names// /}" ]; then
    fail "service entry '$including $header' names no service"
    continue
  fi
  ALLOWED[$key]=$names
  from=${including%%/*}
  to=${header%%/*}
  if [ -z "${RANK[$from]+x}" ] || [ -z "${RANK[$to]+x}" ]; then
    fail "service entry '$including $header' names an unknown area"
  elif [ "${RANK[$to]}" -le "${RANK[$from]}" ]; then
    fail "service entry '$including $header' is not an upward include; remove it"
  fi
  [ -e "engine/$including" ] || fail "service entry '$including $header': engine/$including does not exist"
  [ -e "engine/$header" ] || fail "service entry '$including $header': engine/$header does not exist"
done <<<"$SERVICES"
if [ "$service_count" -gt "$MAX_SERVICES" ]; then
  fail "$service_count upward includes are listed, more than the $MAX_SERVICES allowed"
fi

# Source files, committed or not yet added (ignored files are left out).
source_files() {
  git ls-files --cached --others --exclude-standard "$@" 2>/dev/null | sort -u | while IFS= read -r f; do
    [ -f "$f" ] && echo "$f"
  done
}
# The source files that are layered: the engine's and the application's.
layered_files() {
  source_files 'engine/*.h' 'engine/*.hpp' 'engine/*.inl' 'engine/*.c' 'engine/*.cc' 'engine/*.cpp' \
    'app/*.h' 'app/*.hpp' 'app/*.inl' 'app/*.c' 'app/*.cc' 'app/*.cpp'
}

# One wc and one sed for all the files: a process per file would take far
# longer than the checks themselves.
while read -r lines file; do
  # wc ends each batch of files with their total.
  [ "$file" != total ] || continue
  if [ "$lines" -gt 2000 ]; then
    fail "$file has $lines lines (limit 2000)"
  fi
done < <(source_files 'engine/*.h' 'engine/*.cpp' 'app/*.h' 'app/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.cpp' \
  'tools/*.h' 'tools/*.cpp' | xargs -r -d '\n' wc -l)

# The includes of each layered file, one a line, keyed by the file.
declare -A INCLUDES=()
while IFS= read -r line; do
  file=${line%%:*}
  INCLUDES[$file]+=${line#*:}$'\n'
done < <(layered_files | xargs -r -d '\n' sed -n \
  -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/' \
  -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/' \
  -e 't found' -e 'd' -e ':found' -e 'F' -e 'p' | sed 'N;s/\n/:/')

while IFS= read -r file; do
  if [[ "$file" == app/* ]]; then
    area=app
    relative=$file
  else
    relative=${file#engine/}
    area=${relative%%/*}
    if [ "$area" = "$relative" ]; then
      fail "$file lies outside every area; engine sources go in engine/<area>/"
      continue
    fi
    if [ "$area" = app ]; then
      fail "$file: the application's sources go in app/, not engine/app/"
      continue
    fi
    if [ -z "${RANK[$area]+x}" ]; then
      fail "$file is in engine/$area/, which is not in the list of areas (engine/areas.txt)"
      continue
    fi
  fi
  own=${RANK[$area]}
  dir=${file%/*}
  while IFS= read -r inc; do
    [ -n "$inc" ] || continue
    # A path with ".." is resolved against the including file's folder.
    if [[ "$inc" == *..* ]]; then
      inc=$(realpath -m --relative-to=engine "$dir/$inc")
      [[ "$inc" == ../app/* ]] && inc=${inc#../}
    fi
    if [ "$area" != app ] && [ -z "${QT_ALLOWED[$relative]+x}" ] && [[ "$inc" =~ ^Q[A-Za-z]*(/|$) ]]; then
      fail "$file includes the Qt header $inc; Qt belongs to app/ and the .cpp files of the GPU back end (QT_FILES)"
      continue
    fi
    target=${inc%%/*}
    [ "$target" != "$inc" ] || continue
    [ -n "${RANK[$target]+x}" ] || continue
    [ "${RANK[$target]}" -gt "$own" ] || continue
    key=""
    if [ -n "${ALLOWED[$relative|$inc]+x}" ]; then
      key="$relative|$inc"
    elif [ -n "${ALLOWED[$area|$inc]+x}" ]; then
      key="$area|$inc"
    fi
    if [ -z "$key" ]; then
      fail "$file includes $inc, above its area '$area', and that include is not a listed service" \
        "(move a type that an interface passes by value down beside that interface, or declare it forward)"
      continue
    fi
    USED[$key]=1
    users=("$file")
    [[ "$file" == *.cpp && -e "${file%.cpp}.h" ]] && users+=("${file%.cpp}.h")
    for name in ${ALLOWED[$key]}; do
      grep -qw -- "$name" "${users[@]}" || fail "$file includes $inc for $name, which it does not use"
    done
  done <<<"${INCLUDES[$file]:-}"
done < <(layered_files)

for key in "${!ALLOWED[@]}"; do
  [ -n "${USED[$key]+x}" ] || fail "service entry '${key%%|*} ${key#*|}' matches no include; remove it"
done

exit $status
