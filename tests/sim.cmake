# The simulated reader library: the helper other tests drive it with, and its own tests.
target_sources(kycap_test_support PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/SimReader.cpp)

kycap_add_test(sim_test SOURCES sim_test.cpp LIBS dpsim_engine kycap_alloc_hooks SIM)
# The real captures beside the repository, when they are there.
target_compile_definitions(sim_test PRIVATE
  KYCAP_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures")
add_dependencies(sim_test dpsim_reader dpsim_partial)
if(TARGET dpsim_reader_stdcall)
  add_dependencies(sim_test dpsim_reader_stdcall)
endif()

# The demo cycle as the environment switches it on, in a run of its own against the first
# simulator variant.
list(GET KYCAP_TEST_SIMS 0 dpsim_first_variant)
string(REGEX REPLACE "^[^=]*=" "" dpsim_first_path "${dpsim_first_variant}")
add_test(NAME sim_test.environment
  COMMAND sim_test --gtest_filter=SimLibraryTest.DemoCycleFollowsTheEnvironment
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_tests_properties(sim_test.environment PROPERTIES
  ENVIRONMENT "KYCAP_SIM=${dpsim_first_path};DPSIM_AUTO_MS=40;DPSIM_SEED=9"
  TIMEOUT 300)
