# CHECK for run_tool.cmake after a kycap record that found no reader library: nothing was
# recorded, so no file is left in WORK (a retry would otherwise add recording-2.kycaprec, ...).
file(GLOB left "${WORK}/*.kycaprec")
if(left)
  message(FATAL_ERROR "record left ${left} behind\n${shown}")
endif()
