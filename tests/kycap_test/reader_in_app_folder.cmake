# SETUP for run_tool.cmake: the simulated reader library copied into WORK/app, the folder of an
# application that kycap info --app is pointed at; nowhere else on the search.
get_filename_component(bin "${TOOL}" DIRECTORY)
file(GLOB reader "${bin}/simulator/*dpFpFns.*")
list(FILTER reader INCLUDE REGEX "(so|dll)$")
if(NOT reader)
  message(FATAL_ERROR "no simulated reader library in ${bin}/simulator")
endif()
file(COPY ${reader} DESTINATION "${WORK}/app")
