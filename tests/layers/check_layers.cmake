# Checks that every library source looks only down the layers:
#
#   qovaframekit/ (public headers) -> platform -> core -> mono -> color
#                                  -> convert -> pool
#
# A file may include headers of its own layer and of the layers below it,
# never of one above. Angle-bracket includes outside the library are left
# alone; a quoted include must name a layer (or be a file beside the one
# that includes it), and every directory under src/ must be in the table,
# so a new one is placed before it is used.
#
#   cmake -DQFK_SOURCE_DIR=<checkout> -P check_layers.cmake
if(NOT QFK_SOURCE_DIR)
  message(FATAL_ERROR "pass -DQFK_SOURCE_DIR=<checkout>")
endif()

# Lowest first.
set(layers qovaframekit platform core mono color convert pool)

function(layer_rank name out)
  list(FIND layers "${name}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

set(problems "")
set(checked 0)

file(GLOB layer_dirs LIST_DIRECTORIES true "${QFK_SOURCE_DIR}/src/*")
set(roots "")
foreach(dir IN LISTS layer_dirs)
  if(IS_DIRECTORY "${dir}")
    get_filename_component(name "${dir}" NAME)
    layer_rank("${name}" rank)
    if(rank LESS 0)
      list(APPEND problems "src/${name}/ is in no layer: add it to the table in check_layers.cmake")
    else()
      list(APPEND roots "src/${name}")
    endif()
  endif()
endforeach()
if(IS_DIRECTORY "${QFK_SOURCE_DIR}/include/qovaframekit")
  list(APPEND roots "include/qovaframekit")
endif()

foreach(root IN LISTS roots)
  get_filename_component(own "${root}" NAME)
  layer_rank("${own}" own_rank)
  file(GLOB_RECURSE files RELATIVE "${QFK_SOURCE_DIR}"
       "${QFK_SOURCE_DIR}/${root}/*.h" "${QFK_SOURCE_DIR}/${root}/*.cpp")
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${QFK_SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      set(quote "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      if(NOT header MATCHES "^([^/]+)/")
        continue()  # a file beside this one, or a system header
      endif()
      layer_rank("${CMAKE_MATCH_1}" rank)
      if(rank LESS 0)
        if(quote STREQUAL "\"")
          list(APPEND problems "${file} includes \"${header}\", which is in no layer")
        endif()
      elseif(rank GREATER own_rank)
        list(APPEND problems "${file} includes ${header}: ${CMAKE_MATCH_1} is above ${own}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  list(APPEND problems "no sources found under ${QFK_SOURCE_DIR}/src")
endif()
if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${count} include(s) against the layers:\n  ${text}")
endif()
message(STATUS "layers: ${checked} files look only down")
