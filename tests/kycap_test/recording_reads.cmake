# CHECK for run_tool.cmake after kycap record: the recording it names ("recording: N records
# written to FILE") is there, and kycap replay --list reads those N records from it, whole.
if(NOT out MATCHES "recording: ([0-9]+) records? written to ([^\n]+)\n")
  message(FATAL_ERROR "record named no recording\n${shown}")
endif()
set(count "${CMAKE_MATCH_1}")
file(TO_CMAKE_PATH "${CMAKE_MATCH_2}" written)
set(list ${TOOL} replay "${written}" --list)
if(EMULATOR)
  set(list ${EMULATOR} ${list})
endif()
execute_process(COMMAND ${list} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE listed
  OUTPUT_VARIABLE listing ERROR_VARIABLE listErrors)
string(REGEX REPLACE "[0-9a-f]+:(fixme|err|warn|trace):[^\n]*\n" "" listErrors "${listErrors}")
if(NOT listed EQUAL 0 OR NOT listing MATCHES "^recording: [^\n]*, ${count} records, [^\n]*\n")
  message(FATAL_ERROR "kycap replay ${written} --list: exit ${listed}, expected ${count} records\n"
    "${listing}${listErrors}\n${shown}")
endif()
