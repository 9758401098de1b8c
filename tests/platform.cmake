kycap_add_test(platform_test SOURCES platform_test.cpp foreign_call_test.cpp LIBS kycap_platform)
if(NOT WIN32)
  kycap_add_test(reader_search_test SOURCES reader_search_posix_test.cpp LIBS kycap_platform)
endif()

# The product DLL's tables: PE32 for i386, system imports only, exactly one export.
if(WIN32)
  find_program(KYCAP_OBJDUMP NAMES i686-w64-mingw32-objdump)
  add_test(NAME dll_tables COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${KYCAP_OBJDUMP}
    -DDLL=$<TARGET_FILE:kycapdp> -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_dll_tables.cmake)
endif()

# The layering on the sources: lower layers include nothing above them, the public header
# stands alone, and OS checks stay in platform/ and the public header.
add_test(NAME layers COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
  -P ${CMAKE_CURRENT_SOURCE_DIR}/tools/check_layers.cmake)

# Where initialize finds dpFpFns.dll on Windows: a probe in a folder of its own, so that its
# application folder holds only what it puts there (see probes/reader_search_win32_probe.cpp).
if(WIN32)
  add_executable(reader_search_probe probes/reader_search_win32_probe.cpp)
  target_link_libraries(reader_search_probe PRIVATE kycap_core kycap_warnings)
  set_target_properties(reader_search_probe PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/reader-search)
  add_dependencies(reader_search_probe dpsim_reader)
  add_test(NAME reader_search_probe
    COMMAND reader_search_probe ..\\..\\simulator\\dpFpFns.dll
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin/test-only/reader-search)
  set_tests_properties(reader_search_probe PROPERTIES TIMEOUT 60)
endif()
