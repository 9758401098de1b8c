# The simulated reader library: the helper other tests drive it with, and its own tests.
target_sources(kycap_test_support PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/SimReader.cpp)

kycap_add_test(sim_test SOURCES sim_test.cpp LIBS dpsim_generator kycap_alloc_hooks SIM)
add_dependencies(sim_test dpsim_reader dpsim_partial)
if(TARGET dpsim_reader_stdcall)
  add_dependencies(sim_test dpsim_reader_stdcall)
endif()
