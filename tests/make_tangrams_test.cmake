# make_tangrams: --help and unknown options print the usage and make no folder (the
# icon it draws: icon_test). Run by CTest with TOOL, SCRATCH.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# option | exit code | where the usage goes
foreach(row "--help|0|out" "-h|0|out" "--bogus|2|err" "-x|2|err")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 option)
  list(GET row 1 code)
  list(GET row 2 stream)
  execute_process(COMMAND ${TOOL} ${option} WORKING_DIRECTORY ${SCRATCH}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL code)
    message(FATAL_ERROR "make_tangrams ${option}: exit ${result}, expected ${code}")
  endif()
  if(NOT "${${stream}}" MATCHES "usage: ")
    message(FATAL_ERROR "make_tangrams ${option}: no usage on std${stream}: '${out}' '${err}'")
  endif()
  file(GLOB made ${SCRATCH}/*)
  if(made)
    message(FATAL_ERROR "make_tangrams ${option} made ${made}")
  endif()
endforeach()
