# The README's table of standard names is the output of
# `qovaframe formats --names`, so it cannot drift from the library.
# Variables: TOOL (the qovaframe program), README.
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND ${TOOL} formats --names RESULT_VARIABLE status OUTPUT_VARIABLE listing
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "qovaframe formats --names failed: ${err}")
endif()
file(READ "${README}" readme)
set(begin "<!-- qovaframe formats --names -->\n```\n")
set(end "```\n<!-- end of qovaframe formats --names -->")
string(FIND "${readme}" "${begin}" first)
string(FIND "${readme}" "${end}" last)
if(first EQUAL -1 OR last EQUAL -1)
  message(FATAL_ERROR "README.md has no block of qovaframe formats --names")
endif()
string(LENGTH "${begin}" beginLength)
math(EXPR start "${first} + ${beginLength}")
math(EXPR length "${last} - ${start}")
string(SUBSTRING "${readme}" ${start} ${length} block)
if(NOT block STREQUAL listing)
  message(FATAL_ERROR "README.md's names table differs from qovaframe formats --names; "
                      "paste the new output between the markers:\n${listing}")
endif()
