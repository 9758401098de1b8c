# The capture engine: the loop, the reader connection, faults and stress, all through the
# simulated reader library.

# The reader libraries every one of them loads at run time.
set(KYCAP_CAPTURE_SIMS dpsim_reader)
if(TARGET dpsim_reader_stdcall)
  list(APPEND KYCAP_CAPTURE_SIMS dpsim_reader_stdcall)
endif()

kycap_add_test(capture_loop_test SOURCES capture_loop_test.cpp LIBS kycap_harness
  SIM REALISTIC)
kycap_add_test(reader_connection_test SOURCES reader_connection_test.cpp LIBS kycap_harness
  SIM REALISTIC)
kycap_add_test(capture_faults_test SOURCES capture_faults_test.cpp
  LIBS kycap_harness kycap_alloc_hooks SIM REALISTIC)
kycap_add_test(capture_stress_test SOURCES capture_stress_test.cpp
  LIBS kycap_harness kycap_alloc_hooks SIM REALISTIC)
kycap_add_test(capture_trace_test SOURCES capture_trace_test.cpp
  LIBS kycap_harness kycap_test_environment SIM)
foreach(t capture_loop_test reader_connection_test capture_faults_test capture_stress_test
    capture_trace_test)
  add_dependencies(${t} ${KYCAP_CAPTURE_SIMS})
endforeach()

# The soak run and the latency report, built with the tests though they are not tests.
include(${PROJECT_SOURCE_DIR}/bench/engine_tools.cmake)

# The engine against what real reader libraries and systems do (display buffer drawn into by
# a library thread, events and waits refused, messages queued on the worker).
if(WIN32)
  add_library(kycap_thread_messages STATIC support/ThreadMessages_win32.cpp)
  target_link_libraries(kycap_thread_messages PUBLIC user32)
else()
  add_library(kycap_thread_messages STATIC support/ThreadMessages_posix.cpp)
endif()
target_link_libraries(kycap_thread_messages PUBLIC kycap_includes PRIVATE kycap_warnings)
kycap_add_test(capture_robustness_test SOURCES capture_robustness_test.cpp
  LIBS kycap_harness kycap_thread_messages SIM)
add_dependencies(capture_robustness_test ${KYCAP_CAPTURE_SIMS})
# Reader libraries that lack a function the plugin can do without.
if(WIN32)
  set(lib dpFpFns.dll)
else()
  set(lib libdpFpFns.so)
endif()
kycap_add_test(missing_function_test SOURCES missing_function_test.cpp LIBS kycap_harness
  SIMS "without-setupUIlink=test-only/sim-without-setupuilink/${lib}"
  "without-getConnectedDeviceInfo=test-only/sim-without-getconnecteddeviceinfo/${lib}")
add_dependencies(missing_function_test dpsim_without_FT_setupUIlink
  dpsim_without_FT_getConnectedDeviceInfo)

# finalize on a window thread that a callback sends to.
kycap_add_test(finalize_wait_test SOURCES finalize_wait_test.cpp
  LIBS kycap_harness kycap_thread_messages SIM)
add_dependencies(finalize_wait_test ${KYCAP_CAPTURE_SIMS})

# The plugin object's interface and its lifecycle, through the fixtures of tests/support.
kycap_add_test(interface_test SOURCES interface_test.cpp LIBS kycap_harness SIM REALISTIC)
add_dependencies(interface_test ${KYCAP_SIM_TARGETS})

kycap_add_test(lifecycle_test SOURCES lifecycle_test.cpp
  LIBS kycap_harness kycap_alloc_hooks kycap_thread_blocker SIM REALISTIC)
add_dependencies(lifecycle_test ${KYCAP_SIM_TARGETS})
