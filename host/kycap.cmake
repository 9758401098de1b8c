# kycap, the command-line host, and kycap-sheet, the demo's contact-sheet helper.

# Debian's libstb-dev; its folder holds nothing but stb's headers, so the cross build may use
# it too.
find_path(KYCAP_STB_INCLUDE_DIR stb_image_write.h PATHS /usr/include/stb NO_CMAKE_FIND_ROOT_PATH)
if(NOT KYCAP_STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image_write.h not found: install Debian's libstb-dev")
endif()

if(WIN32)
  set(KYCAP_TOOL_OS_SOURCE kycap_os_win32.cpp)
else()
  set(KYCAP_TOOL_OS_SOURCE kycap_os_posix.cpp)
endif()

# Everything but main, so that the tests can drive the commands in-process.
add_library(kycap_tool STATIC
  kycap_cli.cpp kycap_codes.cpp kycap_files.cpp kycap_png.cpp kycap_stb.cpp
  kycap_events.cpp kycap_timeline.cpp kycap_host.cpp kycap_reader.cpp kycap_sim_finger.cpp
  kycap_capture.cpp kycap_info.cpp kycap_correct.cpp kycap_frame_file.cpp
  ${KYCAP_TOOL_OS_SOURCE})
target_include_directories(kycap_tool SYSTEM PUBLIC ${KYCAP_STB_INCLUDE_DIR})
target_link_libraries(kycap_tool PUBLIC kycap_imaging kycap_platform kycap_includes
  PRIVATE dpsim_generator kycap_warnings)
target_compile_definitions(kycap_tool PRIVATE
  KYCAP_PLUGIN_FILE="$<TARGET_FILE_NAME:kycapdp>" KYCAP_HOST_FILE="$<TARGET_FILE_NAME:halvirn>")
find_package(Threads REQUIRED)
target_link_libraries(kycap_tool PUBLIC Threads::Threads)
if(WIN32)
  target_link_libraries(kycap_tool PUBLIC version shell32)
endif()

add_executable(kycap kycap_main.cpp)
target_link_libraries(kycap PRIVATE kycap_tool kycap_warnings)
if(WIN32)
  kycap_version_resource(kycap kycap.exe "KyCap" "Command-line host for the KyCap capture plugin")
endif()

# kycap loads these at run time from the layout it ships in: the plugin beside it, the
# stand-in host library in kycap-host/ (a folder of its own, so that nobody mistakes it for
# the SDK's host library), the simulated reader in simulator/.
set(KYCAP_STANDIN_HOST_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/kycap-host)
add_custom_command(TARGET kycap POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KYCAP_STANDIN_HOST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:halvirn> ${KYCAP_STANDIN_HOST_DIR}/
  COMMENT "Placing the stand-in host library beside kycap")
add_dependencies(kycap kycapdp halvirn dpsim_reader)

add_executable(kycap-sheet kycap_sheet_main.cpp)
target_link_libraries(kycap-sheet PRIVATE kycap_tool kycap_warnings)
