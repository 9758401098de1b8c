# The simulated reader library's own tests (the helper other tests drive it with is part of
# kycap_plugin_driver, tests/CMakeLists.txt).

# The engine, through the library's exports, against each simulated reader library.
kycap_add_test(sim_device_test SOURCES sim_device_test.cpp LIBS dpsim_engine kycap_alloc_hooks
  SIM)
# The real captures beside the repository, when they are there.
target_compile_definitions(sim_device_test PRIVATE
  KYCAP_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures")
add_dependencies(sim_device_test dpsim_reader dpsim_partial)
if(TARGET dpsim_reader_stdcall)
  add_dependencies(sim_device_test dpsim_reader_stdcall)
endif()

# The fingerprint generator and its sensor geometry, linked in directly.
kycap_add_test(fingerprint_generator_test SOURCES fingerprint_generator_test.cpp
  LIBS dpsim_generator)

# The settings as a Windows test host gives them, with SetEnvironmentVariableA, in a process
# of their own (nothing may load the simulator before the variable is set).
if(WIN32)
  kycap_add_test(process_environment_win32_test SOURCES process_environment_win32_test.cpp
    LIBS kycap_harness SIM)
endif()

# The demo cycle as the environment switches it on, in a run of its own against the first
# simulator variant.
list(GET KYCAP_TEST_SIMS 0 dpsim_first_variant)
string(REGEX REPLACE "^[^=]*=" "" dpsim_first_path "${dpsim_first_variant}")
add_test(NAME sim_device_test.environment
  COMMAND sim_device_test --gtest_filter=SimLibraryTest.DemoCycleFollowsTheEnvironment
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(sim_device_test.environment PROPERTIES
  ENVIRONMENT "KYCAP_SIM=${dpsim_first_path};DPSIM_AUTO_MS=40;DPSIM_SEED=9"
  TIMEOUT 300)
