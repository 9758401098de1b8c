# SETUP for run_tool.cmake: the recorder copied into WORK/app, as it stays in an application's
# folder when nobody removes it after a recording.
get_filename_component(bin "${TOOL}" DIRECTORY)
file(GLOB recorder "${bin}/recorder/*dpFpFns.*")
list(FILTER recorder INCLUDE REGEX "(so|dll)$")
if(NOT recorder)
  message(FATAL_ERROR "no recorder in ${bin}/recorder")
endif()
file(COPY ${recorder} DESTINATION "${WORK}/app")
