# Installs the runtime library and the Python module into PREFIX and imports
# the module there, with nothing of the build tree on the path.
# PRELOAD, when set, is preloaded into the interpreter only (a sanitized build).
file(REMOVE_RECURSE ${PREFIX})
foreach(component qovaframekit_runtime qovaframekit_python)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                          --component ${component}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing ${component} failed")
  endif()
endforeach()
file(GLOB_RECURSE modules ${PREFIX}/*/qovaframekit.cpython-*.so)
file(GLOB_RECURSE stubs ${PREFIX}/*/qovaframekit.pyi)
list(LENGTH modules module_count)
list(LENGTH stubs stub_count)
if(NOT module_count EQUAL 1 OR NOT stub_count EQUAL 1)
  message(FATAL_ERROR "expected one module and one stub file under ${PREFIX}: ${modules} ${stubs}")
endif()
get_filename_component(module_dir ${modules} DIRECTORY)
set(probe_env "")
if(PRELOAD)
  set(probe_env "LD_PRELOAD=${PRELOAD}" "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"
                "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=LD_LIBRARY_PATH ${probe_env}
          PYTHONPATH=${module_dir} ${PYTHON} ${SOURCE_DIR}/installed_probe.py ${module_dir}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed module did not work")
endif()
