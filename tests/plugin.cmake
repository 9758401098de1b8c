# The plugin module (plugin/): registration with the host, at module load and by itself, and
# what a host may do to the module as a whole (load, attach, unload), each watched by a probe
# in a process of its own (tests/probes/).

# kycap_test_host(target folder variable source...): a library by the native host's name in
# bin/test-only/<folder>/ (which holds what only the tests use), and in <variable> its path
# from bin/.
function(kycap_test_host target folder variable)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME halvirn
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/${folder}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/${folder}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib/test-only/${folder})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    set(${variable} "test-only\\\\${folder}\\\\halvirn.dll" PARENT_SCOPE)
  else()
    set(${variable} "test-only/${folder}/libhalvirn.so" PARENT_SCOPE)
  endif()
endfunction()

# A host library without the registration export.
kycap_test_host(host_noexport host-noexport KYCAP_NOEXPORT_HOST support/host_noexport.cpp)
target_link_libraries(host_noexport PRIVATE kycap_includes kycap_warnings)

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
  kycap_test_host(host_mingw_plain host-mingw-plain mingw_plain_host
    ${PROJECT_SOURCE_DIR}/host/halvirn/halvirn.cpp)
  target_link_libraries(host_mingw_plain PRIVATE kycap_includes kycap_warnings)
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
kycap_test_host(host_reentrant host-reentrant KYCAP_REENTRANT_HOST support/host_reentrant.cpp)
target_link_libraries(host_reentrant PRIVATE kycap_platform kycap_includes kycap_warnings)
if(WIN32)
  target_sources(host_reentrant PRIVATE support/host_reentrant.def)
  target_compile_definitions(host_reentrant PRIVATE HOST_EXPORT=)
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
