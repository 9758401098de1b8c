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
  # probe's hooks. Allocations 1 to 3: the object, then each of its two buffers.
  foreach(n 1 2 3)
    kycap_probe_scenario(plugin_allocation_${n}_fails --fail-allocation ${n} ${native}=0)
  endforeach()
endif()

# A host whose registration export calls initialize and finalize, in a folder of its own.
add_library(host_reentrant SHARED support/host_reentrant.cpp)
target_link_libraries(host_reentrant PRIVATE kycap_platform kycap_includes kycap_warnings)
set_target_properties(host_reentrant PROPERTIES OUTPUT_NAME halvirn
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/host-reentrant
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/host-reentrant
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/test-only/host-reentrant)
if(WIN32)
  set_target_properties(host_reentrant PROPERTIES PREFIX "")
  target_sources(host_reentrant PRIVATE support/host_reentrant.def)
  target_compile_definitions(host_reentrant PRIVATE HOST_EXPORT=)
  set(KYCAP_REENTRANT_HOST "test-only\\\\host-reentrant\\\\halvirn.dll")
else()
  set(KYCAP_REENTRANT_HOST "test-only/host-reentrant/libhalvirn.so")
endif()

# Unloading the initialised plugin, and initialize/finalize inside the attach: one probe
# process per scenario (see module_probe.cpp), against the first simulator variant.
list(GET KYCAP_TEST_SIMS 0 module_probe_sim)
string(REGEX REPLACE "^[^=]*=" "" module_probe_sim "${module_probe_sim}")
if(WIN32)
  add_executable(module_probe module_probe.cpp support/ProcessMemory_win32.cpp)
  target_link_libraries(module_probe PRIVATE psapi)
else()
  add_executable(module_probe module_probe.cpp support/ProcessMemory_posix.cpp)
endif()
target_link_libraries(module_probe PRIVATE kycap_platform kycap_includes kycap_warnings
  Threads::Threads)
target_compile_definitions(module_probe PRIVATE KYCAP_REENTRANT_HOST="${KYCAP_REENTRANT_HOST}"
  KYCAP_TEST_HOST_DIR="${KYCAP_TEST_HOST_DIR}")
add_dependencies(module_probe kycapdp halvirn host_reentrant dpsim_reader)
foreach(scenario attach-initialize attach-initialize-finalize unload-idle unload-capturing
    unload-destroyed reload-rounds)
  add_test(NAME module_probe.${scenario}
    COMMAND module_probe $<TARGET_FILE_NAME:kycapdp> ${module_probe_sim} ${scenario}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(module_probe.${scenario} PROPERTIES TIMEOUT 60)
endforeach()

# Where initialize finds dpFpFns.dll on Windows: a probe in a folder of its own, so that its
# application folder holds only what it puts there (see reader_search_probe_win32.cpp).
if(WIN32)
  add_executable(reader_search_probe reader_search_probe_win32.cpp)
  target_link_libraries(reader_search_probe PRIVATE kycap_core kycap_warnings)
  set_target_properties(reader_search_probe PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/reader-search)
  add_dependencies(reader_search_probe dpsim_reader)
  add_test(NAME reader_search_probe
    COMMAND reader_search_probe ..\\..\\simulator\\dpFpFns.dll
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/reader-search)
  set_tests_properties(reader_search_probe PROPERTIES TIMEOUT 60)
endif()

# The plugin's opt-in trace, against its own file in bin/.
if(WIN32)
  add_library(kycap_test_environment STATIC support/Environment_win32.cpp)
else()
  add_library(kycap_test_environment STATIC support/Environment_posix.cpp)
endif()
target_link_libraries(kycap_test_environment PUBLIC kycap_includes PRIVATE kycap_warnings)
kycap_add_test(trace_test SOURCES trace_test.cpp LIBS kycap_trace kycap_test_environment)
