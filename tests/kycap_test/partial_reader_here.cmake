# SETUP for run_tool.cmake: the reader library with FT_init and FT_terminate only, copied into
# WORK, the tool's current folder, where the system's library search finds it (Linux: with
# LD_LIBRARY_PATH=.; Windows searches the current folder itself).
get_filename_component(bin "${TOOL}" DIRECTORY)
file(GLOB partial "${bin}/test-only/sim-partial/*dpFpFns.*")
list(FILTER partial INCLUDE REGEX "(so|dll)$")
if(NOT partial)
  message(FATAL_ERROR "no partial reader library in ${bin}/test-only/sim-partial")
endif()
file(COPY ${partial} DESTINATION "${WORK}")
