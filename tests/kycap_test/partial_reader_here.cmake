# SETUP for run_tool.cmake: the reader library with FT_init and FT_terminate only, copied into
# WORK, the tool's current folder, which the test puts on the library search path
# (LD_LIBRARY_PATH on Linux, PATH through WINEPATH under Wine).
get_filename_component(bin "${TOOL}" DIRECTORY)
file(GLOB partial "${bin}/test-only/sim-partial/*dpFpFns.*")
list(FILTER partial INCLUDE REGEX "(so|dll)$")
if(NOT partial)
  message(FATAL_ERROR "no partial reader library in ${bin}/test-only/sim-partial")
endif()
file(COPY ${partial} DESTINATION "${WORK}")
