# The installed package seen from outside, one step per MODE:
#   install       cmake --install the build into PREFIX and check the files
#   find_package  build and run the consumer through find_package(qovaframekit)
#   pkg_config    build and run the consumer through pkg-config
# Variables: MODE, BUILD_DIR, PREFIX, WORK_DIR, SOURCE_DIR, LIBDIR, INCLUDEDIR,
# BINDIR, DOCDIR, TOOLS (whether the qovaframe command was built), VERSION,
# SOVERSION, CXX, GENERATOR, SANITIZE.
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}")
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
  set(expected
      ${INCLUDEDIR}/qovaframekit/qovaframekit.h
      ${INCLUDEDIR}/qovaframekit/frame.h
      ${LIBDIR}/libqovaframekit.so
      ${LIBDIR}/libqovaframekit.so.${SOVERSION}
      ${LIBDIR}/libqovaframekit.so.${VERSION}
      ${LIBDIR}/cmake/qovaframekit/qovaframekitConfig.cmake
      ${LIBDIR}/cmake/qovaframekit/qovaframekitConfigVersion.cmake
      ${LIBDIR}/cmake/qovaframekit/qovaframekitTargets.cmake
      ${LIBDIR}/pkgconfig/qovaframekit.pc
      ${DOCDIR}/LICENSE)
  if(TOOLS)
    list(APPEND expected ${BINDIR}/qovaframe)
  endif()
  foreach(file ${expected})
    if(NOT EXISTS "${PREFIX}/${file}")
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  # The installed tool runs from the prefix.
  if(TOOLS)
    run("${PREFIX}/${BINDIR}/qovaframe" formats --size 8x8)
  endif()
  # The exported target carries the public headers and oneTBB, nothing of
  # the build tree.
  file(READ "${PREFIX}/${LIBDIR}/cmake/qovaframekit/qovaframekitTargets.cmake" targets)
  foreach(leak qovaframekit_objects qovaframekit_internal "${SOURCE_DIR}" "${BUILD_DIR}")
    string(FIND "${targets}" "${leak}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the exported targets mention ${leak}")
    endif()
  endforeach()
  string(FIND "${targets}" "TBB::tbb" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the exported target does not bring oneTBB along")
  endif()

elseif(MODE STREQUAL "find_package")
  set(build "${WORK_DIR}/find_package")
  file(REMOVE_RECURSE "${build}")
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/package/consumer" -B "${build}"
      -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX}
      "-DCMAKE_CXX_FLAGS=${sanitize_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags}")
  run(${CMAKE_COMMAND} --build "${build}")
  run("${build}/consumer")
  message(STATUS "${run_output}")

elseif(MODE STREQUAL "pkg_config")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  run(${PKG_CONFIG} --cflags --libs qovaframekit)
  string(STRIP "${run_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(READ "${PREFIX}/${LIBDIR}/pkgconfig/qovaframekit.pc" pc)
  if(NOT pc MATCHES "\nLicense: Apache-2.0\n")
    message(FATAL_ERROR "the .pc file names no licence")
  endif()
  run(${PKG_CONFIG} --variable=libdir qovaframekit)
  string(STRIP "${run_output}" libdir)
  file(REAL_PATH "${libdir}" libdir)
  if(NOT libdir STREQUAL "${PREFIX}/${LIBDIR}")
    message(FATAL_ERROR "pkg-config points at ${libdir}, not at ${PREFIX}/${LIBDIR}")
  endif()
  separate_arguments(sanitize UNIX_COMMAND "${sanitize_flags}")
  set(program "${WORK_DIR}/pkg_config_consumer")
  run(${CXX} -std=c++20 ${sanitize} "${SOURCE_DIR}/tests/package/consumer/consumer.cpp"
      -o "${program}" ${flags} "-Wl,-rpath,${libdir}")
  run("${program}")
  message(STATUS "${run_output}")

else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
