# SETUP for run_tool.cmake: a reader library the build made, copied where a test wants it found.
# SETUP_ARGS: the build folder beside the tool that holds it (simulator, recorder,
# test-only/sim-partial), then the folder under WORK to copy it into ("." for WORK itself, the
# tool's current folder, which such a test puts on the library search path; "app" for the folder
# of an application that kycap info --app is pointed at).
string(REPLACE "|" ";" args "${SETUP_ARGS}")
list(GET args 0 from)
list(GET args 1 into)
get_filename_component(bin "${TOOL}" DIRECTORY)
file(GLOB library "${bin}/${from}/*dpFpFns.*")
list(FILTER library INCLUDE REGEX "(so|dll)$")
if(NOT library)
  message(FATAL_ERROR "no reader library in ${bin}/${from}")
endif()
file(COPY ${library} DESTINATION "${WORK}/${into}")
