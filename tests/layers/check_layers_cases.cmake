# Runs check_layers.cmake on small trees, one per case, and compares its
# verdict with the expected one: each tree holds one file of every layer
# (all legal) plus the case's file.
#
#   cmake -DQFK_CHECKER=<check_layers.cmake> -DQFK_WORK_DIR=<scratch> -P check_layers_cases.cmake

# file | its include line | "ok", or a piece of the report the checker must give
set(cases
  "src/core/uses_color.cpp|#include \"color/rgb.h\"|src/core/uses_color.cpp includes color/rgb.h: color is above core"
  "src/mono/uses_color.h|#include \"color/rgb.h\"|color is above mono"
  "src/convert/uses_pool.cpp|#include \"pool/pool.h\"|pool is above convert"
  "src/platform/uses_core.cpp|#include \"core/base.h\"|core is above platform"
  "include/qovaframekit/uses_core.h|#include \"core/base.h\"|core is above qovaframekit"
  "src/core/angled.cpp|#include <convert/step.h>|convert is above core"
  "src/color/spaced.cpp|  #  include \"convert/step.h\"|convert is above color"
  "src/extra/new_layer.cpp|#include \"core/base.h\"|src/extra/ is in no layer"
  "src/core/unknown.cpp|#include \"elsewhere/thing.h\"|which is in no layer"
  "src/color/uses_mono.cpp|#include \"mono/mono.h\"|ok"
  "src/pool/uses_convert.cpp|#include \"convert/step.h\"|ok"
  "src/platform/uses_public.cpp|#include \"qovaframekit/api.h\"|ok"
  "src/core/own_layer.cpp|#include \"core/base.h\"|ok"
  "src/core/beside.cpp|#include \"base.h\"|ok"
  "src/core/system.cpp|#include <boost/numeric/conversion/cast.hpp>|ok"
  "src/core/commented.cpp|// #include \"pool/pool.h\"|ok")

set(legal
  "include/qovaframekit/api.h|#include \"qovaframekit/other.h\""
  "src/platform/simd.h|#include \"qovaframekit/api.h\""
  "src/core/base.h|#include \"platform/simd.h\""
  "src/mono/mono.h|#include \"core/base.h\""
  "src/color/rgb.h|#include \"mono/mono.h\""
  "src/convert/step.h|#include \"color/rgb.h\""
  "src/pool/pool.h|#include \"convert/step.h\"")

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  math(EXPR index "${index} + 1")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 path)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  set(tree "${QFK_WORK_DIR}/case${index}")
  file(REMOVE_RECURSE "${tree}")
  foreach(entry IN LISTS legal)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 legal_path)
    list(GET parts 1 legal_line)
    file(WRITE "${tree}/${legal_path}" "${legal_line}\nint legal();\n")
  endforeach()
  file(WRITE "${tree}/${path}" "// a case\n${line}\nint probe();\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DQFK_SOURCE_DIR=${tree} -P "${QFK_CHECKER}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(report "${out}${err}")
  string(REGEX REPLACE "[ \t\r\n]+" " " report "${report}")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${path} (${line}): refused, should pass:\n${report}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${report}" "${expected}" at)
    if(result EQUAL 0 OR at LESS 0)
      message(SEND_ERROR "${path} (${line}): expected \"${expected}\", got (${result}):\n${report}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${QFK_WORK_DIR}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases wrong")
endif()
