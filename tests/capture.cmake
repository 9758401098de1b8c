# The capture engine: the loop, the reader connection, faults and stress, all through the
# simulated reader library; and two programs that are not tests, the soak run (scripts/soak)
# and the latency report (kycap-latency).

# What the capture tests, the soak and the latency tool share: a recording host and the
# expected image of a frame.
add_library(kycap_capture_harness STATIC capture_harness.cpp)
target_link_libraries(kycap_capture_harness
  PUBLIC kycap_core kycap_test_support kycap_includes PRIVATE kycap_warnings)
# Where /proc/self/fd lists this process's open files.
if(WIN32)
  target_compile_definitions(kycap_capture_harness PRIVATE KYCAP_PROC_SELF_FD=0)
else()
  target_compile_definitions(kycap_capture_harness PRIVATE KYCAP_PROC_SELF_FD=1)
endif()

# The reader libraries every one of them loads at run time.
set(KYCAP_CAPTURE_SIMS dpsim_reader)
if(TARGET dpsim_reader_stdcall)
  list(APPEND KYCAP_CAPTURE_SIMS dpsim_reader_stdcall)
endif()

kycap_add_test(capture_loop_test SOURCES capture_loop_test.cpp LIBS kycap_capture_harness
  SIM REALISTIC)
kycap_add_test(reader_connection_test SOURCES reader_connection_test.cpp
  LIBS kycap_capture_harness SIM REALISTIC)
kycap_add_test(capture_faults_test SOURCES capture_faults_test.cpp
  LIBS kycap_capture_harness kycap_alloc_hooks SIM REALISTIC)
kycap_add_test(capture_stress_test SOURCES capture_stress_test.cpp
  LIBS kycap_capture_harness kycap_alloc_hooks SIM REALISTIC)
foreach(t capture_loop_test reader_connection_test capture_faults_test capture_stress_test)
  add_dependencies(${t} ${KYCAP_CAPTURE_SIMS})
endforeach()

# kycap-soak: thousands of plug/unplug cycles and a long stream of frames (scripts/soak).
add_executable(kycap-soak soak_main.cpp)
target_link_libraries(kycap-soak PRIVATE kycap_capture_harness kycap_warnings)
add_dependencies(kycap-soak ${KYCAP_CAPTURE_SIMS})

# kycap-latency: the engine's response times and idle CPU, reported, not asserted.
if(WIN32)
  set(KYCAP_PROCESS_CPU ${PROJECT_SOURCE_DIR}/bench/process_cpu_win32.cpp)
else()
  set(KYCAP_PROCESS_CPU ${PROJECT_SOURCE_DIR}/bench/process_cpu_posix.cpp)
endif()
add_executable(kycap-latency ${PROJECT_SOURCE_DIR}/bench/engine_latency.cpp ${KYCAP_PROCESS_CPU})
target_include_directories(kycap-latency PRIVATE ${PROJECT_SOURCE_DIR}/bench
  ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kycap-latency PRIVATE kycap_capture_harness kycap_warnings)
add_dependencies(kycap-latency ${KYCAP_CAPTURE_SIMS})
