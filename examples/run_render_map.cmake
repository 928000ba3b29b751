# The test of examples/render_map.cpp:
#   cmake -DCXX=<compiler> -DSOURCE_DIR=<source tree> -DRENDER_MAP=<program>
#         -DMAKETOWN=<maketown> -DWORK_DIR=<scratch> -P run_render_map.cmake
# 1. The program compiles with the engine's include folder alone, and none
#    of the headers it pulls in comes from Qt or names it.
# 2. On the sample town with the standard sheet it writes a PNG that
#    pngcheck accepts, at the size asked, not all of one colour.
foreach(var CXX SOURCE_DIR RENDER_MAP MAKETOWN WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_render_map.cmake: ${var} is not set")
  endif()
endforeach()

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "render_map example: ${what} failed (${code}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

step("listing the headers" ${CXX} -std=c++20 -I${SOURCE_DIR}/engine -MM ${SOURCE_DIR}/examples/render_map.cpp)
string(REPLACE "\\\n" " " headers "${step_output}")
string(REGEX MATCHALL "[^ \t\n]+\\.h" headers "${headers}")
foreach(header ${headers})
  if(NOT header MATCHES "^${SOURCE_DIR}/engine/")
    message(FATAL_ERROR "render_map example: ${header} lies outside the engine's include folder")
  endif()
  file(STRINGS ${header} qt REGEX "#include *[<\"]Q|[Qq][Tt][0-9]*/|QT_")
  if(qt)
    message(FATAL_ERROR "render_map example: ${header} names Qt: ${qt}")
  endif()
endforeach()

set(map ${WORK_DIR}/town.vdm1)
set(image ${WORK_DIR}/town.png)
step("writing the sample town" ${MAKETOWN} ${map})
step("drawing the map" ${RENDER_MAP} ${map} ${SOURCE_DIR}/style/standard.vdstyle ${image} 320 200 8000)
step("checking the image with pngcheck" pngcheck -q ${image})
# Debian's python3 with PIL (scripts/setup.sh) reads the image independently.
file(WRITE ${WORK_DIR}/read_image.py "import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert('RGBA')
print(image.size[0], image.size[1], len(set(image.getdata())))
")
step("reading the image back" /usr/bin/python3 ${WORK_DIR}/read_image.py ${image})
string(STRIP "${step_output}" read)
string(REPLACE " " ";" read "${read}")
list(GET read 0 width)
list(GET read 1 height)
list(GET read 2 colours)
if(NOT width EQUAL 320 OR NOT height EQUAL 200)
  message(FATAL_ERROR "render_map example: the image is ${width} x ${height}, not 320 x 200")
endif()
if(colours LESS 2)
  message(FATAL_ERROR "render_map example: the image is all of one colour")
endif()
message(STATUS "render_map example: ${width} x ${height} pixels in ${colours} colours")
