# The plugin module (plugin/): registration with the host, at module load and by itself, and
# what a host may do to the module as a whole (load, attach, unload), each watched by a probe
# in a process of its own (tests/probes/).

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

kycap_add_test(registration_test SOURCES registration_test.cpp LIBS kycap_registration)
target_compile_definitions(registration_test PRIVATE KYCAP_NOEXPORT_HOST="${KYCAP_NOEXPORT_HOST}")
add_dependencies(registration_test halvirn halvirnjava host_noexport)

# Registration at module load: one probe process per scenario (see probes/registration_probe.cpp).
add_executable(registration_probe probes/registration_probe.cpp)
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
if(WIN32)
  # MinGW names a __stdcall export KyCapAddPlugin@4, without the underscore MSVC puts in front
  # and the plugin looks up: a host library built so registers nothing. The stand-in host's
  # .def line, the one docs/integration.md gives, exports the name MSVC would.
  find_program(KYCAP_OBJDUMP NAMES i686-w64-mingw32-objdump)
  add_library(host_mingw_plain SHARED ${PROJECT_SOURCE_DIR}/host/halvirn/halvirn.cpp)
  target_link_libraries(host_mingw_plain PRIVATE kycap_includes kycap_warnings)
  set_target_properties(host_mingw_plain PROPERTIES OUTPUT_NAME halvirn PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/host-mingw-plain
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/test-only/host-mingw-plain)
  add_dependencies(registration_probe host_mingw_plain)
  kycap_probe_scenario(mingw_plain_export_not_found test-only\\host-mingw-plain\\halvirn.dll=0)
  add_test(NAME host_export_names COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${KYCAP_OBJDUMP}
    -DWITH_DEF=$<TARGET_FILE:halvirn> -DPLAIN=$<TARGET_FILE:host_mingw_plain>
    -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_host_export_names.cmake)
endif()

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
# process per scenario (see probes/module_probe.cpp), against the first simulator variant.
list(GET KYCAP_TEST_SIMS 0 module_probe_sim)
string(REGEX REPLACE "^[^=]*=" "" module_probe_sim "${module_probe_sim}")
if(WIN32)
  add_executable(module_probe probes/module_probe.cpp support/ProcessMemory_win32.cpp)
  target_link_libraries(module_probe PRIVATE psapi)
else()
  add_executable(module_probe probes/module_probe.cpp support/ProcessMemory_posix.cpp)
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
