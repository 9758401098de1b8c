# Measuring programs over the capture engine and the simulated reader library, built in the
# presets that build the tests; they drive the plugin with the tests' kycap_plugin_driver
# (tests/CMakeLists.txt). tests/capture.cmake includes this.

# kycap-soak: thousands of plug/unplug cycles and a long stream of frames (scripts/soak).
add_executable(kycap-soak ${CMAKE_CURRENT_LIST_DIR}/engine_soak.cpp)
target_link_libraries(kycap-soak PRIVATE kycap_plugin_driver kycap_warnings)
add_dependencies(kycap-soak ${KYCAP_CAPTURE_SIMS})

# kycap-latency: the engine's response times and idle CPU, reported, not asserted.
add_executable(kycap-latency ${CMAKE_CURRENT_LIST_DIR}/engine_latency.cpp
  ${CMAKE_CURRENT_LIST_DIR}/machine_floor.cpp)
target_include_directories(kycap-latency PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kycap-latency PRIVATE kycap_plugin_driver kycap_os kycap_warnings)
add_dependencies(kycap-latency ${KYCAP_CAPTURE_SIMS})

# kycap-loadcost: what loading the plugin module costs, against loading the stand-in host.
add_executable(kycap-loadcost ${CMAKE_CURRENT_LIST_DIR}/module_load_cost.cpp)
target_include_directories(kycap-loadcost PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kycap-loadcost PRIVATE kycap_plugin_driver kycap_os kycap_warnings)
target_compile_definitions(kycap-loadcost PRIVATE KYCAP_PLUGIN_FILE="$<TARGET_FILE_NAME:kycapdp>")
add_dependencies(kycap-loadcost kycapdp halvirn)
