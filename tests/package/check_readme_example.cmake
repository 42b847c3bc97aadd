# README.md quotes an example program as it stands. Variables: README, EXAMPLE.
cmake_minimum_required(VERSION 3.20)
file(READ "${README}" readme)
file(READ "${EXAMPLE}" example)
string(FIND "${readme}" "```cpp\n${example}```" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not quote ${EXAMPLE} as it stands; copy the file into its code block again")
endif()
