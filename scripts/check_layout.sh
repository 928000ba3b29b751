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

# The areas, lowest first: an area may include its own headers and those of
# the areas before it. Every folder under engine/ must be listed here; a new
# area takes its place in this order before its first file is committed.
# app/ (the desktop application, at the top of the tree) may include any
# engine header.
AREAS=(base geometry graphics mapdata style draw find routing navigation online import framework gpu app)

# The upward includes that are allowed: each is a service that a subsystem
# needs of a subsystem above it. One line per include:
#   <including file>  <included header>  <service names>
# Paths are relative to engine/. The including side may also be a whole
# area when every file of it may use the service, but a file is named
# wherever possible. The names are those through which the file uses the
# service; each must appear in the including file or, for a .cpp file, in
# the header of the same name beside it (which may declare the service's
# types forward). An entry that matches no include, or whose header is not
# above the including area, is an error too, so that the list stays exact.
SERVICES="
geometry/veldspire_central_path.cpp      graphics/veldspire_8_bit_mono_graphics.h     C8BitMonoBitmapGraphicsContext DrawShape
geometry/veldspire_central_path.cpp      graphics/veldspire_bitmap.h                  Bitmap
geometry/veldspire_clipper.cpp           graphics/veldspire_pen.h                     LineCap
geometry/veldspire_envelope.cpp          graphics/veldspire_pen.h                     CircularPen LineCap
geometry/veldspire_horizontal_paths.cpp  graphics/veldspire_graphics.h                GraphicsContext Transform2D InverseTransform2D
geometry/veldspire_medial_axis.cpp       graphics/veldspire_graphics.h                GraphicsContext
geometry/veldspire_medial_axis.cpp       graphics/veldspire_bitmap.h                  BitmapView

graphics/veldspire_32_bit_color_graphics.cpp  framework/veldspire_engine.h  CEngine
graphics/veldspire_8_bit_mono_graphics.cpp    framework/veldspire_engine.h  CEngine
graphics/veldspire_graphics.cpp               framework/veldspire_engine.h  CEngine
graphics/veldspire_text.cpp                   framework/veldspire_engine.h  Typeface LogGlyph
graphics/veldspire_textbox.cpp                framework/veldspire_engine.h  CEngine
graphics/veldspire_typeface.cpp               framework/veldspire_engine.h  CEngine
graphics/veldspire_icon.cpp                   draw/veldspire_label_handler.h  MLabelHandler
graphics/veldspire_icon_path.cpp              draw/veldspire_label_handler.h  MLabelHandler
graphics/veldspire_label_graphics.cpp         framework/veldspire_engine.h  LoggedGlyph GlyphLogIndex
graphics/veldspire_label_graphics.cpp         draw/veldspire_label_handler.h  MLabelHandler

mapdata/veldspire_condition.h            style/veldspire_rpn_expression.h             RpnExpression
mapdata/veldspire_condition.cpp          style/veldspire_expression.h                 ExpressionEvaluator
mapdata/veldspire_condition.cpp          style/veldspire_layer_style.h                CLayerStyle
mapdata/veldspire_object_dictionary.h    style/veldspire_variable_dictionary.h        MVariableDictionary
mapdata/veldspire_height.cpp             find/veldspire_layer_search.h                FindInLayers
mapdata/veldspire_type1_text_search.cpp  find/veldspire_find_param.h                  FindTextParam
mapdata/veldspire_type1_street_search.cpp  find/veldspire_find_streets_param.h        FindStreetsParam
mapdata/veldspire_type1_street_search.cpp  find/veldspire_address_relevance.h         AddressRelevanceSetter SetStreetRelevance
mapdata/veldspire_type1_street_search.cpp  find/veldspire_object_id_text.h            IdToString
mapdata/veldspire_type1_street_search.cpp  find/veldspire_street_search.h             ReportStreetsOrBuildings
mapdata/veldspire_map_data.cpp           routing/veldspire_route.h                    Route RouteParam
mapdata/veldspire_map_data.cpp           routing/veldspire_route_profile.h            RouteProfile
mapdata/veldspire_type1_route_tables.cpp routing/veldspire_route_profile.h            RouteProfile
mapdata/veldspire_map_object_editor.cpp  framework/veldspire_framework_map_dataset.h  FrameworkMapDataSet
mapdata/veldspire_memory_map_database.cpp  import/veldspire_vdms.h                   TVdmsReader
mapdata/veldspire_memory_map_database.cpp  import/veldspire_kml.h                    ReadKmlPlacemarks TKmlPlacemark

style/veldspire_style_sheet_handler.cpp  draw/veldspire_icon_list.h                   iconList

draw/veldspire_map.cpp  framework/veldspire_framework_map_dataset.h  FrameworkMapDataSet
draw/veldspire_map.cpp  framework/veldspire_framework_engine.h       FrameworkEngine
draw/veldspire_map_heights.cpp        framework/veldspire_framework_map_dataset.h  MapDataBaseArray
draw/veldspire_map_heights.cpp        routing/veldspire_route.h                    Route PointAtDistance
draw/veldspire_navigation_state.h     navigation/veldspire_navigator_observer.h    NavigationState
draw/veldspire_navigation_state.h     navigation/veldspire_navigator_turn.h        NavigatorTurn
draw/veldspire_legend.h               framework/veldspire_framework_observer.h     MFrameworkObserver
draw/veldspire_tile_server.h          framework/veldspire_framework_observer.h     MFrameworkObserver
draw/veldspire_legend.cpp             framework/veldspire_framework.h              Framework CreateLegendFramework
draw/veldspire_legend_lines.cpp       framework/veldspire_framework.h              MetricUnits
draw/veldspire_legend_bitmap.cpp      framework/veldspire_framework.h              SetBlendStyle SetScaleDenominator Resize InsertMapObject InsertPointMapObject DeleteMapObjects
draw/veldspire_legend_bitmap.cpp      routing/veldspire_route.h                    Route Profile
draw/veldspire_legend_diagrams.cpp    framework/veldspire_framework.h              Map
draw/veldspire_legend_diagrams.cpp    routing/veldspire_route.h                    PointAtDistance RoutePositionInfo
draw/veldspire_notice.cpp             framework/veldspire_engine.h                 NoticeAbbreviations
draw/veldspire_map_address.cpp        find/veldspire_address_helper.h              TAddressHelper TagAddressObject
draw/veldspire_map_find.cpp           find/veldspire_find.h                        Find
draw/veldspire_map_find_address.cpp   find/veldspire_address_relevance.h           AddressRelevanceSetter AddressRelevanceData SortAndDeduplicateOnAddressRelevance DistortionAtMapPoint
draw/veldspire_map_find_address.cpp   find/veldspire_find.h                        Find
draw/veldspire_map_find_address.cpp   find/veldspire_find_param.h                  FindParam FindStreetsParam
draw/veldspire_map_find_address.cpp   find/veldspire_layer_search.h                FindCities FindStreets
draw/veldspire_map_find_address.cpp   find/veldspire_place_bounds.h                PlaceBounds
draw/veldspire_map_find_address.cpp   framework/veldspire_engine.h                 CEngine Abbreviations
draw/veldspire_map_find.cpp           find/veldspire_find_param.h                  FindParam
draw/veldspire_map_find.cpp           find/veldspire_merge.h                       Merge
draw/veldspire_map_painter.cpp  framework/veldspire_engine.h          CEngine SetMapDrawInterrupt MapDrawInterrupted CheckMapDrawInterrupt
draw/veldspire_label.cpp  framework/veldspire_engine.h          CEngine Abbreviations CaseWords
draw/veldspire_map_painter_labels.cpp  framework/veldspire_engine.h  GlyphLogIndex LoggedGlyph

find/veldspire_address_helper.cpp  framework/veldspire_engine.h  CEngine CaseWords

routing/veldspire_route_param.h          navigation/veldspire_location_match_param.h  LocationMatchParam
routing/veldspire_astar_router.cpp       navigation/veldspire_openlr.h                RoadClassAndFormOfWayFromFeatureInfo
routing/veldspire_astar_router.cpp       navigation/veldspire_traffic.h               LRPoint
routing/veldspire_turn_router.cpp        navigation/veldspire_openlr.h                RoadClassAndFormOfWayFromFeatureInfo
routing/veldspire_turn_router.cpp        navigation/veldspire_traffic.h               LRPoint
routing/veldspire_compact_router.cpp     navigation/veldspire_openlr.h                RoadClassAndFormOfWayFromFeatureInfo
routing/veldspire_compact_router.cpp     navigation/veldspire_traffic.h               LRPoint
routing/veldspire_route_server.cpp       framework/veldspire_framework_map_dataset.h  FrameworkMapDataSet
routing/veldspire_route_server.cpp       navigation/veldspire_traffic.h               LRPoint
routing/veldspire_route_server.cpp       online/veldspire_online_router.h             CreateOnlineRouter
routing/veldspire_road_matching.cpp      framework/veldspire_nearest_road_info.h      NearestRoadInfo
routing/veldspire_route_instructions.cpp navigation/veldspire_navigator_turn.h        NavigatorTurn
routing/veldspire_turn_instructions.cpp  framework/veldspire_engine.h                 CEngine Abbreviations
routing/veldspire_turn_instructions.cpp  navigation/veldspire_navigator_turn.h        NavigatorTurn

navigation/veldspire_navigator_gpx.cpp   import/veldspire_gpx.h                       ReadGpx CGpxData
navigation/veldspire_navigator_gpx.cpp   framework/veldspire_nearest_road_info.h      NearestRoadInfo
navigation/veldspire_openlr.cpp          framework/veldspire_framework.h              Framework
navigation/veldspire_openlr_encoder.cpp  framework/veldspire_framework.h              Framework FindNearestRoad CreateRoute ConvertPointInternal
navigation/veldspire_openlr_encoder.cpp  framework/veldspire_nearest_road_info.h     NearestRoadInfo

online/veldspire_mvt_object_input.h      import/veldspire_object_input.h              CObjectInput
online/veldspire_mvt_conversion.cpp      import/veldspire_object_input.h              CObjectOutput ApplyRuleArray
online/veldspire_mvt_conversion.cpp      import/veldspire_import_rules.h              MayCommit
online/veldspire_mvt_database.cpp        import/veldspire_import_rules.h              CRuleSet ReadFromXml FileTypeRuleArray HasPureRuns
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
while read -r including header names; do
  [ -n "$including" ] || continue
  key="$including|$header"
  if [ -n "${ALLOWED[$key]+x}" ]; then
    fail "service entry '$including $header' is listed twice"
    continue
  fi
  if [ -z "$names" ]; then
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
      fail "$file is in engine/$area/, which is not in the list of areas (AREAS in $0)"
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
