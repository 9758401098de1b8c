# CHECK for run_tool.cmake with KYCAP_TRACE=trace.log: the trace holds what SETUP_ARGS' regular
# expressions match, each somewhere in it, and what stood in the file before (SETUP wrote the
# line "an earlier session") is still its first line. Every other line is one of the plugin's,
# with its time and thread: no image bytes, nothing else.
if(NOT EXISTS "${WORK}/trace.log")
  message(FATAL_ERROR "no trace.log written\n${shown}")
endif()
file(READ "${WORK}/trace.log" trace)
if(NOT trace MATCHES "^an earlier session\n")
  message(FATAL_ERROR "the trace did not append to what the file held:\n${trace}")
endif()
string(REGEX REPLACE "^an earlier session\n" "" lines "${trace}")
string(REGEX REPLACE "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9][0-9][0-9] kycapdp thread [0-9]+: [^\n]*\n" "" rest "${lines}")
if(NOT rest STREQUAL "")
  message(FATAL_ERROR "the trace holds more than the plugin's lines:\n${rest}")
endif()
foreach(expected ${SETUP_ARGS})
  if(NOT trace MATCHES "${expected}")
    message(FATAL_ERROR "the trace does not say '${expected}':\n${trace}")
  endif()
endforeach()
