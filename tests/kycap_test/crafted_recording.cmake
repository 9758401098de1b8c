# SETUP for run_tool.cmake: WORK/crafted.kycaprec, made by craft_recording (beside the tool, in
# test-only/) from the recording SETUP_ARGS names first, with the edit the rest of SETUP_ARGS
# gives (see tests/probes/craft_recording.cpp).
get_filename_component(bin "${TOOL}" DIRECTORY)
file(GLOB crafter "${bin}/test-only/craft_recording" "${bin}/test-only/craft_recording.exe")
if(NOT crafter)
  message(FATAL_ERROR "no craft_recording in ${bin}/test-only")
endif()
string(REPLACE "|" ";" edit "${SETUP_ARGS}")
list(POP_FRONT edit source)
set(craft ${crafter} "${source}" "${WORK}/crafted.kycaprec" ${edit})
if(EMULATOR)
  set(craft ${EMULATOR} ${craft})
endif()
execute_process(COMMAND ${craft} RESULT_VARIABLE crafted ERROR_VARIABLE why)
if(NOT crafted EQUAL 0)
  message(FATAL_ERROR "craft_recording ${SETUP_ARGS}: ${crafted} ${why}")
endif()
