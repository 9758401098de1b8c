# CHECK for run_tool.cmake after recordings_here.cmake: the recordings that were there are
# untouched, and besides them there is the one recording that record named, if any, and
# nothing else (no empty file, no folder left from a record that did not start).
foreach(planted "taken.kycaprec|an earlier recording" "taken-2.kycaprec|another earlier recording"
    "sessions/recording.kycaprec|a recording in a folder" "in.raw|not a folder")
  string(REPLACE "|" ";" planted "${planted}")
  list(GET planted 0 name)
  list(GET planted 1 content)
  file(READ "${WORK}/${name}" now)
  if(NOT now STREQUAL content)
    message(FATAL_ERROR "${name} was overwritten\n${shown}")
  endif()
endforeach()
file(GLOB_RECURSE present RELATIVE "${WORK}" LIST_DIRECTORIES true "${WORK}/*")
list(REMOVE_ITEM present taken.kycaprec taken-2.kycaprec sessions sessions/recording.kycaprec
  in.raw)
set(written "")
if(out MATCHES "records written to ([^\n]+)\n")
  file(TO_CMAKE_PATH "${CMAKE_MATCH_1}" written)
  file(READ "${WORK}/${written}" magic LIMIT 8 HEX)
  if(NOT magic STREQUAL "4b59434150524543") # "KYCAPREC"
    message(FATAL_ERROR "${written} is not a recording\n${shown}")
  endif()
  list(REMOVE_ITEM present "${written}")
  get_filename_component(folder "${written}" DIRECTORY)
  while(folder)
    list(REMOVE_ITEM present "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endif()
if(present)
  message(FATAL_ERROR "left besides the recording ${written}: ${present}\n${shown}")
endif()
