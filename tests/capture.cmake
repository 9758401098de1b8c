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
foreach(t capture_loop_test reader_connection_test capture_faults_test capture_stress_test)
  add_dependencies(${t} ${KYCAP_CAPTURE_SIMS})
endforeach()

# The soak run and the latency report, built with the tests though they are not tests.
include(${PROJECT_SOURCE_DIR}/bench/engine_tools.cmake)
