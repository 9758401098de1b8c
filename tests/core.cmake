# Tests of the plugin core: the interface and lifecycle of the plugin object, registration at
# module load, the reader library binding and the worker thread.

find_package(Threads REQUIRED)

# Counting and failing allocations, for the tests that link it (see AllocationHooks.h).
add_library(kycap_alloc_hooks STATIC support/AllocationHooks.cpp)
target_link_libraries(kycap_alloc_hooks PUBLIC kycap_includes PRIVATE kycap_warnings)

# Makes thread creation fail on purpose, where the platform allows it.
if(WIN32)
  add_library(kycap_thread_blocker STATIC support/ThreadStartBlocker_win32.cpp)
else()
  add_library(kycap_thread_blocker STATIC support/ThreadStartBlocker_linux.cpp)
endif()
target_link_libraries(kycap_thread_blocker PUBLIC kycap_includes Threads::Threads
  PRIVATE kycap_warnings)

# A library by the native host's name without the registration export, in a folder of its own
# (under bin/test-only/, which holds what only the tests use).
add_library(host_noexport SHARED support/host_noexport.cpp)
target_link_libraries(host_noexport PRIVATE kycap_includes kycap_warnings)
set_target_properties(host_noexport PROPERTIES OUTPUT_NAME halvirn
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/host-noexport
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/host-noexport
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/test-only/host-noexport)
if(WIN32)
  set_target_properties(host_noexport PROPERTIES PREFIX "")
  set(KYCAP_NOEXPORT_HOST "test-only\\\\host-noexport\\\\halvirn.dll")
else()
  set(KYCAP_NOEXPORT_HOST "test-only/host-noexport/libhalvirn.so")
endif()

kycap_add_test(allocation_hooks_test SOURCES allocation_hooks_test.cpp LIBS kycap_alloc_hooks)
kycap_add_test(worker_thread_test SOURCES worker_thread_test.cpp
  LIBS kycap_thread kycap_thread_blocker)
kycap_add_test(pdll_test SOURCES pdll_test.cpp LIBS kycap_reader)
add_dependencies(pdll_test halvirn)

# The simulated reader libraries a test loads by path.
set(KYCAP_SIM_TARGETS dpsim_reader)
if(WIN32)
  list(APPEND KYCAP_SIM_TARGETS dpsim_reader_stdcall)
  set(KYCAP_PARTIAL_SIM "test-only\\\\sim-partial\\\\dpFpFns.dll")
else()
  set(KYCAP_PARTIAL_SIM "test-only/sim-partial/libdpFpFns.so")
endif()

kycap_add_test(dpinter_test SOURCES dpinter_test.cpp LIBS kycap_reader SIM)
target_compile_definitions(dpinter_test PRIVATE KYCAP_PARTIAL_SIM="${KYCAP_PARTIAL_SIM}")
add_dependencies(dpinter_test ${KYCAP_SIM_TARGETS} dpsim_partial)

kycap_add_test(interface_test SOURCES interface_test.cpp LIBS kycap_harness SIM REALISTIC)
add_dependencies(interface_test ${KYCAP_SIM_TARGETS})

kycap_add_test(lifecycle_test SOURCES lifecycle_test.cpp
  LIBS kycap_harness kycap_alloc_hooks kycap_thread_blocker SIM REALISTIC)
add_dependencies(lifecycle_test ${KYCAP_SIM_TARGETS})

kycap_add_test(registration_test SOURCES registration_test.cpp LIBS kycap_registration)
target_compile_definitions(registration_test PRIVATE KYCAP_NOEXPORT_HOST="${KYCAP_NOEXPORT_HOST}")
add_dependencies(registration_test halvirn halvirnjava host_noexport)

# Registration at module load: one probe process per scenario (see registration_probe.cpp).
add_executable(registration_probe registration_probe.cpp)
target_link_libraries(registration_probe PRIVATE kycap_platform kycap_alloc_hooks kycap_includes
  kycap_warnings Threads::Threads)
add_dependencies(registration_probe kycapdp halvirn halvirnjava host_noexport)
target_compile_definitions(registration_probe PRIVATE KYCAP_TEST_HOST_DIR="${KYCAP_TEST_HOST_DIR}")
# kycap_probe_scenario(tag args...): the probe's arguments after the plugin's file name.
function(kycap_probe_scenario tag)
  add_test(NAME registration_probe.${tag}
    COMMAND registration_probe $<TARGET_FILE_NAME:kycapdp> ${ARGN}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(registration_probe.${tag} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endfunction()
set(native ${KYCAP_TEST_HOST_DIR}$<TARGET_FILE_NAME:halvirn>)
set(java ${KYCAP_TEST_HOST_DIR}$<TARGET_FILE_NAME:halvirnjava>)
set(noexport ${KYCAP_NOEXPORT_HOST})
kycap_probe_scenario(no_host)
kycap_probe_scenario(native_only ${native}=1)
kycap_probe_scenario(java_only ${java}=1)
kycap_probe_scenario(both_native_used ${java}=0 ${native}=1)
kycap_probe_scenario(noexport_only ${noexport}=none)
kycap_probe_scenario(noexport_java_not_tried ${noexport}=none ${java}=0)
if(NOT WIN32)
  # The DLL keeps its own operator new on Windows; on Linux the module's allocations reach the
  # probe's hooks. Allocations 1 to 4: the object, then each of its three buffers.
  foreach(n 1 2 3 4)
    kycap_probe_scenario(plugin_allocation_${n}_fails --fail-allocation ${n} ${native}=0)
  endforeach()
endif()
