# The part, peer and fuzzer settings as a user spells them, each configured
# in a build folder of its kind and checked by what the configure says.
# Variables: SOURCE_DIR, WORK_DIR, CXX, GENERATOR.
#
# In "found" every package of this machine may be found; in
# "hidden" OpenCV, libyuv and libpng are kept out of sight, as on a machine
# without them. A machine without Google Benchmark cannot show the peer
# settings, so the test is skipped there.
cmake_minimum_required(VERSION 3.20)

set(hide -DCMAKE_DISABLE_FIND_PACKAGE_OpenCV=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON
         -DLIBYUV_INCLUDE_DIR= -DLIBYUV_LIBRARY=)

# configure(FOLDER OUT_STATUS OUT_TEXT settings...): configures the library
# with the tests left out and the given settings.
function(configure folder status_var text_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/${folder}" -G "${GENERATOR}"
            -DCMAKE_CXX_COMPILER=${CXX} -DQOVAFRAMEKIT_BUILD_TESTS=OFF ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${status_var} ${status} PARENT_SCOPE)
  set(${text_var} "${out}${err}" PARENT_SCOPE)
endfunction()

# expect(FOLDER EXPECTED_STATUS PATTERN settings...): the configure with these
# settings ends with the status (0 or "fails") and its output matches PATTERN.
set(failures "")
function(expect folder expected pattern)
  configure(${folder} status text ${ARGN})
  string(REPLACE ";" " " settings "${ARGN}")
  if(expected STREQUAL "fails")
    set(ok FALSE)
    if(NOT status EQUAL 0)
      set(ok TRUE)
    endif()
  else()
    set(ok FALSE)
    if(status EQUAL 0)
      set(ok TRUE)
    endif()
  endif()
  string(REGEX REPLACE "[ \n]+" " " flat "${text}")
  if(NOT ok OR NOT flat MATCHES "${pattern}")
    list(APPEND failures "${folder}: ${settings}: expected ${expected} and '${pattern}', got status ${status}:\n${text}")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}/found" "${WORK_DIR}/hidden" "${WORK_DIR}/clang")
configure(found status text -DQOVAFRAMEKIT_BUILD_BENCH=AUTO -DQOVAFRAMEKIT_BUILD_TOOLS=OFF)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the plain configure failed:\n${text}")
endif()
if(NOT text MATCHES "qfk_bench peers:")
  message("SKIPPED: Google Benchmark is not installed, so the peer settings show nothing")
  return()
endif()

set(bench -DQOVAFRAMEKIT_BUILD_BENCH=ON -DQOVAFRAMEKIT_BUILD_TOOLS=OFF)
set(none "qfk_bench peers: OpenCV FALSE, libyuv FALSE")

# Every false word turns the peers off, even where they are installed.
foreach(off OFF off FALSE No 0)
  expect(found 0 "${none}" ${bench} -DQOVAFRAMEKIT_BENCH_PEERS=${off})
endforeach()

# Without the peers: AUTO leaves them out, every true word insists.
expect(hidden 0 "${none}" ${bench} ${hide} -DQOVAFRAMEKIT_BENCH_PEERS=AUTO)
expect(hidden 0 "${none}" ${bench} ${hide} -DQOVAFRAMEKIT_BENCH_PEERS=auto)
foreach(on ON TRUE yes 1)
  expect(hidden fails "QOVAFRAMEKIT_BENCH_PEERS is ON but OpenCV" ${bench} ${hide}
         -DQOVAFRAMEKIT_BENCH_PEERS=${on})
endforeach()

# The tool's libpng: AUTO says what it left out, ON and its other spellings
# insist, OFF does not look.
expect(hidden 0 "BUILD_TOOLS left out: libpng" ${hide} -DQOVAFRAMEKIT_BUILD_BENCH=OFF
       -DQOVAFRAMEKIT_BUILD_TOOLS=AUTO)
foreach(on ON true 1)
  expect(hidden fails "QOVAFRAMEKIT_BUILD_TOOLS is ON but libpng" ${hide}
         -DQOVAFRAMEKIT_BUILD_BENCH=OFF -DQOVAFRAMEKIT_BUILD_TOOLS=${on})
endforeach()

# A word that is none of these stops the configure instead of reading as OFF.
expect(hidden fails "QOVAFRAMEKIT_BENCH_PEERS is 'sometimes'; it takes ON, OFF or AUTO"
       ${bench} ${hide} -DQOVAFRAMEKIT_BENCH_PEERS=sometimes)
expect(hidden fails "QOVAFRAMEKIT_BUILD_TOOLS is 'AUOT'; it takes ON, OFF or AUTO"
       ${hide} -DQOVAFRAMEKIT_BUILD_BENCH=OFF -DQOVAFRAMEKIT_BUILD_TOOLS=AUOT)

# The fuzzers with clang: without a sanitizer the coverage hooks have no
# runtime, so the configure says what to add instead of the link failing.
find_program(CLANG clang++-14)
if(CLANG)
  expect(clang fails "The fuzzers need a sanitizer: add -DQOVAFRAMEKIT_SANITIZE=address,undefined"
         -DCMAKE_CXX_COMPILER=${CLANG} -DQOVAFRAMEKIT_BUILD_BENCH=OFF -DQOVAFRAMEKIT_BUILD_TOOLS=OFF
         -DQOVAFRAMEKIT_BUILD_FUZZERS=ON)
endif()

if(failures)
  string(REPLACE ";" "\n\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
